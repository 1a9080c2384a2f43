/*
 * Builds the generic connection code for the interfaces that use it and adds the envelope
 * connection on top. Create makes and initializes an envelope connection, then ties it to a
 * target; from then on the On... callbacks and the envelope queries go straight to that target,
 * while the remaining behaviour comes from the base. ExchangeTargets can later redirect two
 * connections without rebuilding either.
 */
#include "model/EnvelopeParamConnection.h"
#include "model/ParamConnectionImpl.h"

#include "model/engine/TrackMidiOutConnection.h"

// Explicit instantiation emits the template's members in this source, which is why the
// implementation header is included here.
template class CParamConnection<IParamConnectionEnvelope>;
// A track's MIDI output connections (made by the remote-control side) share the generic state.
template class CParamConnection<CTrackMidiOutConnection>;
// The audio families and the track connections of the remote-control side.
template class CParamConnection<IParamConnection>;

// ---- the envelope connection ----

HRESULT CParamConnectionEnvelope::Create(CParamConnectionEnvelope** out, IUnknown* document, CPCEDescendent* target,
                                         IUnknown* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!document || !target) return E_POINTER;
    auto* c = new (std::nothrow) CParamConnectionEnvelope;
    if (!c) return E_OUTOFMEMORY;
    if (!c->IsUsable()) {
        delete c;
        return E_OUTOFMEMORY;
    }
    HRESULT hr = c->SetOuter(outer);
    if (FAILED(hr)) {
        delete c;
        return hr;
    }
    // This is the reference the caller receives through *out, so a successful Create adds no
    // other.
    c->AddRef();
    hr = c->CParamConnection::Initialize(GUID_NULL, document);
    if (FAILED(hr)) {
        if (outer) outer->Release();  // the reference taken above went to the outer object
        delete c;
        return hr;
    }
    // Target and *out are filled in only after Initialize succeeded; on each failure after the
    // null check of out, the caller finds *out null.
    c->m_target = target;
    *out = c;
    return S_OK;
}

STDMETHODIMP CParamConnectionEnvelope::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IParamConnectionEnvelope) {
        *object = static_cast<IParamConnectionEnvelope*>(this);
        AddRef();
        return S_OK;
    }
    return CParamConnection::QueryInterface(riid, object);
}

// The return inside the macro leaves the calling method, so the target's result reaches the caller
// unchanged, and a connection without a target answers E_UNEXPECTED. The do/while makes each use a
// single statement.
#define FORWARD(call)                        \
    do {                                     \
        if (!m_target) return E_UNEXPECTED;  \
        return m_target->call;               \
    } while (0)

STDMETHODIMP CParamConnectionEnvelope::OnAdvise(IParamConnection* member) { FORWARD(OnAdvise(member)); }
STDMETHODIMP CParamConnectionEnvelope::OnUnadvise(IParamConnection* member) { FORWARD(OnUnadvise(member)); }
STDMETHODIMP CParamConnectionEnvelope::OnNotify(double value) { FORWARD(OnNotify(value)); }
STDMETHODIMP CParamConnectionEnvelope::OnReset() { FORWARD(OnReset()); }
STDMETHODIMP CParamConnectionEnvelope::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                                     LONGLONG end) {
    FORWARD(OnAddEnvelope(count, segments, start, end));
}
STDMETHODIMP CParamConnectionEnvelope::OnFlushEnvelope(LONGLONG start, LONGLONG end) { FORWARD(OnFlushEnvelope(start, end)); }
STDMETHODIMP CParamConnectionEnvelope::OnInitRecord() { FORWARD(OnInitRecord()); }
STDMETHODIMP CParamConnectionEnvelope::OnEndRecord() { FORWARD(OnEndRecord()); }
STDMETHODIMP CParamConnectionEnvelope::OnPunchIn(LONGLONG start, PUNCH_TYPE punchType) { FORWARD(OnPunchIn(start, punchType)); }
STDMETHODIMP CParamConnectionEnvelope::OnPunchOut(LONGLONG end, PUNCH_TYPE punchType) { FORWARD(OnPunchOut(end, punchType)); }
STDMETHODIMP CParamConnectionEnvelope::GetEnvelope(LONGLONG start, LONGLONG end, DWORD* count,
                                                   _MP_ENVELOPE_SEGMENT** segments, DWORD kept) {
    FORWARD(GetEnvelope(start, end, count, segments, kept));
}
STDMETHODIMP CParamConnectionEnvelope::GetValueAt(LONGLONG* refTime, double* value) { FORWARD(GetValueAt(refTime, value)); }

#undef FORWARD

// The target hears of changed attributes only when a lock is released, and after the base has done
// its part, so changes made under one lock are announced together. The result is the base's; a
// missing target is no error here.
STDMETHODIMP CParamConnectionEnvelope::Lock(BOOL lock) {
    const HRESULT hr = CParamConnection::Lock(lock);
    if (!lock && SUCCEEDED(hr) && m_target) m_target->OnAttributesChanged();
    return hr;
}

// Swaps the bare pointers without calling either target, so nobody is notified; a null target
// simply moves to the other connection, and exchanging with itself changes nothing.
HRESULT CParamConnectionEnvelope::ExchangeTargets(CParamConnectionEnvelope* other) {
    if (!other) return E_INVALIDARG;
    CPCEDescendent* t = m_target;
    m_target = other->m_target;
    other->m_target = t;
    return S_OK;
}
