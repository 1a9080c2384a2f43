#include "surfaces/TrackMidiOutput.h"

#include <new>

#include "foundation/DebugLog.h"

HRESULT CTrackMidiOutput::Create(IUnknown* document, CTrackMidiOutput** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!document) return E_POINTER;
    auto* c = new (std::nothrow) CTrackMidiOutput;
    if (!c) return E_OUTOFMEMORY;
    if (!c->IsUsable()) {
        delete c;
        return E_OUTOFMEMORY;
    }
    c->AddRef();
    const HRESULT hr = c->Initialize(GUID_NULL, document);
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

HRESULT CTrackMidiOutput::SetMessageKind(LONG kind) {
    m_kind = kind;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetControllerNumber(WORD number) {
    m_controller = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetFirstParamNumber(WORD number) {
    m_first = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetSecondParamNumber(WORD number) {
    m_second = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetChannel(WORD channel) {
    m_channel = channel;
    return S_OK;
}

STDMETHODIMP CTrackMidiOutput::OnNotify(double value) {
    if (m_inactive || m_pendingRemoval) return S_FALSE;
    m_lastValue = value;
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "track MIDI output: values are kept, not sent (no MIDI output path)");
    return S_OK;
}

STDMETHODIMP CTrackMidiOutput::OnAddEnvelope(DWORD, _MP_ENVELOPE_SEGMENT*, LONGLONG, LONGLONG) {
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "track MIDI output: envelopes are not turned into MIDI (absent)");
    return E_NOTIMPL;
}
