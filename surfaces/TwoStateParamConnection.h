// The on/off parameter of a MIDI track in the automation document: its automated mute. A value
// above 0.5 is on. A change of the group's value re-sends the track's state to the sequencer; an
// envelope played in a pump window is sampled on the sequencer's decimation step, and each
// crossing of 0.5 becomes a mute state event of the track at its tick.
#pragma once

#include <atomic>

#include "model/ParamConnectionTemplate.h"
#include "surfaces/ConnectionPlayWindow.h"

class CTrack;

class CTwoStateParamConnection final : public CParamConnection<IParamConnection> {
public:
    // A connection registered with the document, with one reference. E_POINTER without out or
    // document, E_OUTOFMEMORY, or the registration's failure (nothing is left behind).
    static HRESULT Create(IUnknown* document, CTwoStateParamConnection** out);

    void SetTrack(CTrack* track) { m_track = track; }
    // Passive: changes are only recorded, envelopes play nothing.
    void SetPassive(BOOL passive) { m_passive.store(passive ? TRUE : FALSE); }
    // The side of 0.5 the connection last saw.
    BOOL IsOn() const { return m_lastValue.load() > 0.5 ? TRUE : FALSE; }
    // The pump's window (play thread): opened before the window's envelopes are sent, closed after.
    void OpenPlayWindow(LONG from, LONG to, IConnectionEventSink* sink) { m_window.Open(m_track, from, to, sink); }
    void ClosePlayWindow() { m_window.Close(); }

    STDMETHOD(GetParamInfo)(_MP_PARAMINFO* info) override;
    STDMETHOD(OnAdvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnModeChange)(LONG) override { return S_OK; }
    STDMETHOD(OnReset)() override { return OnNotify(0.0); }
    // While a window is open on this thread, the envelope's crossings of 0.5 play into it.
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override;
    // A punch window's crossings make no events (what is recorded there replaces them).
    STDMETHOD(OnPunchIn)(LONGLONG start, PUNCH_TYPE) override;
    STDMETHOD(OnPunchOut)(LONGLONG end, PUNCH_TYPE) override;
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

private:
    CTwoStateParamConnection() = default;
    ~CTwoStateParamConnection() override = default;
    // A sampled point: inside the punch window only seen; a crossing becomes a state event.
    void Point(IConnectionEventSink* sink, LONG tick, double value);
    // The reference time as the track's project's tick, -1 without a time server.
    LONG TickOfRefTime(LONGLONG ref) const;

    CTrack* m_track = nullptr;  // not counted
    // Set on the editing thread, read on the play thread.
    std::atomic<BOOL> m_passive{FALSE};
    std::atomic<BOOL> m_punched{FALSE};
    std::atomic<LONG> m_punchStart{-1}, m_punchEnd{-1};
    std::atomic<double> m_lastValue{0.0};
    CConnectionPlayWindow m_window;  // the play thread's
    LONG m_tickStep = 40;
};
