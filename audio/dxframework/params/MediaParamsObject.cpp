/*
 * Passes parameter calls from a host to the plug-in's parameter set, and passes capture and
 * value-change notices first to that set and then to the host's callback. Faces are lent out
 * through GetFilterFace, and a face asked for anything but IUnknown turns back to the filter. The
 * owner and the set are held as plain pointers without a reference, so DetachOwner must run before
 * the filter goes, and SetPlugIn with null before the set does.
 */
#include "audio/dxframework/params/MediaParamsObject.h"

#include <new>

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/Filter.h"

HRESULT CMediaParams::Create(CMediaParams** object, IBaseFilter* owner) {
    if (!object || !owner) return E_POINTER;
    *object = new (std::nothrow) CMediaParams(owner);
    return *object ? S_OK : E_OUTOFMEMORY;
}

CMediaParams::~CMediaParams() {
    if (m_callback) m_callback->Release();
}

HRESULT CMediaParams::GetFilterFace(REFIID riid, void** object) {
    // Each interface is a separate base with its own vtable, so the cast must pick the pointer
    // that matches the identifier.
    if (riid == IID_IMediaParams) return GetInterface(static_cast<IMediaParams*>(this), object);
    if (riid == IID_IMediaParamInfo) return GetInterface(static_cast<IMediaParamInfo*>(this), object);
    if (riid == IID_IMediaParamsSetUICallback) return GetInterface(static_cast<IMediaParamsSetUICallback*>(this), object);
    if (riid == IID_IMediaParamsUICallback) return GetInterface(static_cast<IMediaParamsUICallback*>(this), object);
    return E_NOINTERFACE;
}

STDMETHODIMP CMediaParams::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        // The reference a later Release through this pointer removes is this object's own.
        *object = static_cast<IMediaParams*>(this);
        AddRef();
        return S_OK;
    }
    // After DetachOwner only the IUnknown branch above still succeeds.
    if (!m_owner) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return m_owner->QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) CMediaParams::AddRef() { return ++m_ref; }

STDMETHODIMP_(ULONG) CMediaParams::Release() {
    // The count is copied first because no member may be read after the delete.
    const ULONG left = --m_ref;
    if (left == 0) delete this;
    return left;
}

// Expands to the rest of a method body, returns included, so nothing placed after it would run.
// The set is looked up on every call, so SetPlugIn takes effect at once.
#define FORWARD(call)                  \
    if (!m_plugIn) return E_FAIL;      \
    return m_plugIn->call;

STDMETHODIMP CMediaParams::GetParamCount(DWORD* count) { FORWARD(GetParamCount(count)) }
STDMETHODIMP CMediaParams::GetParamInfo(DWORD index, MP_PARAMINFO* info) { FORWARD(GetParamInfo(index, info)) }
STDMETHODIMP CMediaParams::GetParamText(DWORD index, WCHAR** text) { FORWARD(GetParamText(index, text)) }
STDMETHODIMP CMediaParams::GetNumTimeFormats(DWORD* count) { FORWARD(GetNumTimeFormats(count)) }
STDMETHODIMP CMediaParams::GetSupportedTimeFormat(DWORD index, GUID* format) {
    FORWARD(GetSupportedTimeFormat(index, format))
}
STDMETHODIMP CMediaParams::GetCurrentTimeFormat(GUID* format, DWORD* timeData) {
    FORWARD(GetCurrentTimeFormat(format, timeData))
}
STDMETHODIMP CMediaParams::GetParam(DWORD index, MP_DATA* value) { FORWARD(GetParam(index, value)) }
STDMETHODIMP CMediaParams::SetParam(DWORD index, MP_DATA value) { FORWARD(SetParam(index, value)) }
STDMETHODIMP CMediaParams::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) {
    FORWARD(FlushEnvelope(index, start, end))
}
STDMETHODIMP CMediaParams::SetTimeFormat(GUID format, DWORD timeData) { FORWARD(SetTimeFormat(format, timeData)) }

STDMETHODIMP CMediaParams::AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) {
    // An empty envelope succeeds before the pointer and the plug-in are looked at, so it works
    // even with neither.
    if (segments == 0) return S_OK;
    if (!envelope) return E_POINTER;
    FORWARD(AddEnvelope(index, segments, envelope))
}

#undef FORWARD

STDMETHODIMP CMediaParams::SetUICallback(IMediaParamsUICallback* callback) {
    // The new callback is referenced before the old one is released, so setting the same one again
    // cannot destroy it in between. Null just clears it.
    if (callback) callback->AddRef();
    if (m_callback) m_callback->Release();
    m_callback = callback;
    return S_OK;
}

STDMETHODIMP CMediaParams::BeginCapture(DWORD* indices, DWORD count) {
    if (m_plugIn) {
        const HRESULT hr = m_plugIn->OnBeginCapture(indices, count);
        if (FAILED(hr)) return hr;
    }
    // With no callback registered the move still counts as a success.
    return m_callback ? m_callback->BeginCapture(indices, count) : S_OK;
}

STDMETHODIMP CMediaParams::ValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) {
    if (m_plugIn) {
        const HRESULT hr = m_plugIn->OnValuesChanged(indices, count, values);
        if (FAILED(hr)) return hr;
    }
    return m_callback ? m_callback->ValuesChanged(indices, count, values) : S_OK;
}

STDMETHODIMP CMediaParams::EndCapture(DWORD* indices, DWORD count) {
    if (m_plugIn) {
        const HRESULT hr = m_plugIn->OnEndCapture(indices, count);
        if (FAILED(hr)) return hr;
    }
    return m_callback ? m_callback->EndCapture(indices, count) : S_OK;
}
