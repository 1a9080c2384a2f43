/*
 * Answers seeking calls on a filter by finding an object upstream that offers IMediaSeeking and
 * passing the call to it. GetCurrentPosition first asks the virtual GetMediaTime, and goes
 * upstream only when that fails. The base version always fails, so a plain pass-through forwards
 * every question. The renderer's version returns times that its filter registers per sample,
 * resets or sets at the end of the stream. Those times and their valid flag are shared between
 * threads under m_lock.
 */
#include "platform/dshow/PosPassThru.h"

namespace {

// The filter that owns pin, referenced.
IBaseFilter* OwnerOfPin(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return nullptr;
    return info.pFilter;
}

// The first connected input pin of filter, referenced.
IPin* FirstConnectedInput(IBaseFilter* filter) {
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    // Next hands out each pin with a reference: the pin that ends the loop keeps it for the
    // caller, the others give it back.
    while (!found && e->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d = PINDIR_OUTPUT;
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT && SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // The peer is asked for only to prove that the pin is connected, so its reference goes
            // back at once.
            peer->Release();
            found = pin;
        } else {
            pin->Release();
        }
    }
    e->Release();
    return found;
}

}  // namespace

CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* hr, IPin* pin)
    : CUnknown(name, outer), m_pin(pin) {
    if (!pin && hr) *hr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    // The outer filter owns this object through its non-delegating IUnknown. Handing out the
    // delegating one here would send the outer's reference counting back to itself.
    if (riid == IID_IUnknown) return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), object);
    *object = nullptr;
    return E_NOINTERFACE;
}

// Each round asks the peer pin, then its filter, then moves to whatever feeds that filter's first
// connected input. For a renderer behind a decoder behind a file source, round one tries the
// decoder's output pin and the decoder, round two the source's output pin and the source. The
// limit of 16 rounds ends the walk even if the connections form a loop.
HRESULT CPosPassThru::Upstream(IMediaSeeking** seeking) {
    *seeking = nullptr;
    if (!m_pin) return E_POINTER;
    IPin* peer = nullptr;
    if (FAILED(m_pin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    // The output pin, else its filter; a filter that does not seek passes it on up its input.
    for (int depth = 0; peer && depth < 16; ++depth) {
        if (SUCCEEDED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking))) && *seeking) {
            peer->Release();
            return S_OK;
        }
        IBaseFilter* filter = OwnerOfPin(peer);
        peer->Release();
        peer = nullptr;
        if (!filter) break;
        if (SUCCEEDED(filter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking))) && *seeking) {
            filter->Release();
            return S_OK;
        }
        IPin* in = FirstConnectedInput(filter);
        filter->Release();
        if (!in) break;
        // The result is not checked: peer was cleared above, so an unconnected pin leaves it null
        // and the loop ends.
        in->ConnectedTo(&peer);
        in->Release();
    }
    // Still set only when the rounds ran out with one more peer in hand.
    if (peer) peer->Release();
    *seeking = nullptr;
    return E_NOTIMPL;
}

HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

// Ends the calling method, so argument checks and local answers must come before it. The upstream
// interface is looked up for each call and released after it, so a changed connection is noticed
// by the next call.
#define FORWARD(call)                          \
    IMediaSeeking* up = nullptr;               \
    const HRESULT found = Upstream(&up);       \
    if (FAILED(found)) return found;           \
    const HRESULT hr = up->call;               \
    up->Release();                             \
    return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    FORWARD(GetCapabilities(capabilities));
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* duration) {
    if (!duration) return E_POINTER;
    FORWARD(GetDuration(duration));
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* stop) {
    if (!stop) return E_POINTER;
    FORWARD(GetStopPosition(stop));
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    if (SUCCEEDED(GetMediaTime(current, nullptr))) return S_OK;
    FORWARD(GetCurrentPosition(current));
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
    FORWARD(SetPositions(current, currentFlags, stop, stopFlags));
}

#undef FORWARD

CRendererPosPassThru::CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* hr, IPin* pin)
    : CPosPassThru(name, outer, hr, pin) {
    InitializeCriticalSection(&m_lock);
}

CRendererPosPassThru::~CRendererPosPassThru() { DeleteCriticalSection(&m_lock); }

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    LONGLONG start = 0, end = 0;
    // Only S_OK counts as having a media time; any other result falls back to the stream time.
    if (sample->GetMediaTime(&start, &end) == S_OK) return RegisterMediaTime(start, end);
    REFERENCE_TIME s = 0, e = 0;
    const HRESULT hr = sample->GetTime(&s, &e);
    if (FAILED(hr)) return VFW_E_MEDIA_TIME_NOT_SET;
    // A start without a stop time counts as a moment.
    return RegisterMediaTime(s, hr == VFW_S_NO_STOP_TIME ? s : e);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG start, LONGLONG end) {
    CDsAutoLock lock(&m_lock);
    m_start = start;
    m_end = end;
    m_set = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    CDsAutoLock lock(&m_lock);
    // Clearing the flag is enough, since the stored times are read only while it is set.
    m_set = false;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    LONGLONG stop = 0;
    // The upstream question is asked before the other overload takes m_lock, so no foreign code
    // runs under it.
    return EOS(SUCCEEDED(GetStopPosition(&stop)) ? &stop : nullptr);
}

HRESULT CRendererPosPassThru::EOS(const LONGLONG* stop) {
    CDsAutoLock lock(&m_lock);
    if (stop) {
        // Both ends get the stop position, because GetCurrentPosition reads the start. If the last
        // sample ran from 9 s to 10 s and the stop is 10 s, the position moves from 9 s to 10 s.
        m_start = m_end = *stop;
    } else {
        // Without an upstream answer the stream ended where its last sample did.
        if (!m_set) return VFW_E_MEDIA_TIME_NOT_SET;
        m_start = m_end;
    }
    m_set = true;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    CDsAutoLock lock(&m_lock);
    // This failure is what makes GetCurrentPosition ask upstream. Either pointer may be null when
    // the caller wants one time only.
    if (!m_set) return VFW_E_MEDIA_TIME_NOT_SET;
    if (start) *start = m_start;
    if (end) *end = m_end;
    return S_OK;
}
