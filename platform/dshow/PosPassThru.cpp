#include "platform/dshow/PosPassThru.h"

STDMETHODIMP CPosPassThru::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IMediaSeeking) return E_NOINTERFACE;
    *object = static_cast<IMediaSeeking*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CPosPassThru::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CPosPassThru::Upstream(IMediaSeeking** seeking) {
    *seeking = nullptr;
    IPin* peer = nullptr;
    if (FAILED(m_input->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
    if (FAILED(hr) || !*seeking) {
        *seeking = nullptr;
        PIN_INFO info{};
        if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
            hr = info.pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
            info.pFilter->Release();
        }
    }
    peer->Release();
    if (FAILED(hr) || !*seeking) {
        *seeking = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

#define PASS_UPSTREAM(call)                       \
    IMediaSeeking* seeking = nullptr;             \
    const HRESULT found = Upstream(&seeking);     \
    if (FAILED(found)) return found;              \
    const HRESULT hr = seeking->call;             \
    seeking->Release();                           \
    return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* capabilities) { PASS_UPSTREAM(GetCapabilities(capabilities)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* duration) { PASS_UPSTREAM(GetDuration(duration)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* stop) { PASS_UPSTREAM(GetStopPosition(stop)); }
STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* current) { PASS_UPSTREAM(GetCurrentPosition(current)); }
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    PASS_UPSTREAM(SetPositions(current, currentFlags, stop, stopFlags));
}

#undef PASS_UPSTREAM
