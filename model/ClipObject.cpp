#include "model/ClipObject.h"

#include <algorithm>
#include <atomic>
#include <new>

CClip::CClip() : m_id(GUID_NULL) { CoCreateGuid(&m_id); }

HRESULT CClip::Create(IClip** out, LONG) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CClip;
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CClip::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClip) {
        *object = static_cast<IClip*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClip::AddRef() {
    return static_cast<ULONG>(std::atomic_ref<volatile LONG>(m_refCount).fetch_add(1) + 1);
}

STDMETHODIMP_(ULONG) CClip::Release() {
    const LONG n = std::atomic_ref<volatile LONG>(m_refCount).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CClip::GetId(GUID* out) {
    if (!out) return E_POINTER;
    *out = m_id;
    return S_OK;
}

STDMETHODIMP CClip::SetTrack(CTrack* track) {
    m_track = track;
    return S_OK;
}

STDMETHODIMP CClip::SetSampleRange(LONG startSample, LONG endSample) {
    m_startSample = startSample;
    m_endSample = endSample;
    return S_OK;
}

STDMETHODIMP CClip::SetFadePoints(LONG fadeInEnd, LONG fadeOutStart) {
    if (m_locked) return S_FALSE;
    const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(m_endSample) - m_startSample);
    const LONGLONG in = static_cast<LONGLONG>(std::max<LONG>(fadeInEnd, 0)) - m_startSample;
    const LONGLONG out = static_cast<LONGLONG>(m_endSample) - std::max<LONG>(fadeOutStart, 0);
    m_fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, length));
    m_fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, length));
    return S_OK;
}

STDMETHODIMP CClip::GetFadePoints(LONG* fadeInEnd, LONG* fadeOutStart) {
    if (!fadeInEnd || !fadeOutStart) return E_INVALIDARG;
    *fadeInEnd = m_startSample + m_fadeIn;
    *fadeOutStart = m_endSample - m_fadeOut;
    return S_OK;
}

STDMETHODIMP CClip::GetFadeLengths(LONG* fadeIn, LONG* fadeOut) {
    if (!fadeIn || !fadeOut) return E_INVALIDARG;
    *fadeIn = m_fadeIn;
    *fadeOut = m_fadeOut;
    return S_OK;
}

STDMETHODIMP CClip::SetFadeCurves(LONG fadeInCurve, LONG fadeOutCurve) {
    auto known = [](LONG c) { return c == -2 || c == 1 || c == 2 ? c : 1; };
    m_fadeInCurve = known(fadeInCurve);
    m_fadeOutCurve = known(fadeOutCurve);
    return S_OK;
}

STDMETHODIMP CClip::GetFadeCurves(LONG* fadeInCurve, LONG* fadeOutCurve) {
    if (!fadeInCurve || !fadeOutCurve) return E_INVALIDARG;
    *fadeInCurve = m_fadeInCurve;
    *fadeOutCurve = m_fadeOutCurve;
    return S_OK;
}

STDMETHODIMP CClip::AttachStream(CStream* s) {
    if (!s || std::find(m_streams.begin(), m_streams.end(), s) != m_streams.end()) return E_INVALIDARG;
    try {
        m_streams.push_back(s);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CClip::DetachStream(CStream* s) {
    auto it = std::find(m_streams.begin(), m_streams.end(), s);
    if (it == m_streams.end()) return E_INVALIDARG;
    m_streams.erase(it);
    if (m_streams.empty()) OnLastStreamDetached();
    return S_OK;
}

STDMETHODIMP CClip::CopyPropertiesFrom(IClip* source) {
    CClip* from = dynamic_cast<CClip*>(source);
    if (!from) return E_INVALIDARG;
    m_name = from->m_name;
    m_flags = from->m_flags;
    m_musicalPreference = from->m_musicalPreference;
    m_musicalLocked = from->m_musicalLocked;
    m_startSample = from->m_startSample;
    m_endSample = from->m_endSample;
    m_fadeIn = from->m_fadeIn;
    m_fadeOut = from->m_fadeOut;
    m_fadeInCurve = from->m_fadeInCurve;
    m_fadeOutCurve = from->m_fadeOutCurve;
    return S_OK;
}

STDMETHODIMP CClip::SetFlags(DWORD mask, DWORD bits) {
    m_flags = (m_flags & ~mask) | bits;
    return S_OK;
}

STDMETHODIMP CClip::SetOrdinal(LONG ordinal) {
    m_ordinal = ordinal;
    return S_OK;
}

STDMETHODIMP CClip::GetAudioSource(IAudioSource** out) {
    if (!out) return E_POINTER;
    *out = nullptr;  // audio sources come with the audio clip layer
    return S_FALSE;
}
