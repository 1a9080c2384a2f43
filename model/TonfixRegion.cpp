#include "model/TonfixRegion.h"

#include <new>

#include "platform/com/ClassRegistry.h"
#include "platform/win/Errors.h"

CClipFxHost* CClipFxHost::Create() { return new (std::nothrow) CClipFxHost(); }

CClipFxHost::~CClipFxHost() {
    if (m_plugIn) m_plugIn->Release();
}

ULONG CClipFxHost::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CClipFxHost::CreatePlugIn() {
    if (m_plugIn) return S_FALSE;
    IUnknown* made = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_TonfixPlugIn, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                        reinterpret_cast<void**>(&made));
    if (FAILED(hr)) return hr;
    if (!made) return E_FAIL;
    m_plugIn = made;
    return S_OK;
}

HRESULT CClipFxHost::RemovePlugIn() {
    if (!m_plugIn) return S_FALSE;
    IUnknown* gone = m_plugIn;
    m_plugIn = nullptr;
    gone->Release();
    return S_OK;
}

HRESULT CClipFxHost::GetPlugIn(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = m_plugIn;
    if (!m_plugIn) return S_FALSE;
    m_plugIn->AddRef();
    return S_OK;
}
