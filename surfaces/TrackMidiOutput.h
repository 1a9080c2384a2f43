// The MIDI output connection of a track's parameter: a parameter connection in the automation
// document that describes one MIDI message (controller, numbered parameter or a message without
// number) on one channel of the track's output port. The built-in ones are the four controllers
// every MIDI track has; they are made again with the track and never saved with it.
#pragma once

#include <atomic>

#include "model/EnvelopeParamConnection.h"
#include "surfaces/ConnectionPlayWindow.h"
#include "surfaces/MidiOutRecord.h"
#include "model/engine/TrackMidiOutConnection.h"
#include "model/Track.h"

class CTrack;

class CTrackMidiOutput final : public CParamConnection<CTrackMidiOutConnection> {
public:
    // A connection registered with the document, with one reference. E_POINTER without out or
    // document, E_OUTOFMEMORY, or the registration's failure (nothing is left behind).
    static HRESULT Create(IUnknown* document, CTrackMidiOutput** out, const GUID& id = GUID_NULL);

    HRESULT SetMessageKind(LONG kind) override;
    HRESULT SetControllerNumber(WORD number) override;
    HRESULT SetFirstParamNumber(WORD number) override;
    HRESULT SetSecondParamNumber(WORD number) override;
    HRESULT SetChannel(WORD channel) override;
    void SetPendingRemoval(BOOL pending) override { m_pendingRemoval.store(pending ? TRUE : FALSE); }
    BOOL IsPendingRemoval() override { return m_pendingRemoval.load(); }

    void SetTrack(CTrack* track) { m_track = track; }
    void SetPort(LONG port) { m_port = port; }
    LONG GetPort() const { return m_port; }
    void SetBuiltIn(BOOL builtIn) { m_builtIn = builtIn; }
    BOOL IsBuiltIn() const { return m_builtIn; }
    // While inactive the connection takes no values.
    void SetActive(BOOL active) { m_inactive.store(active ? FALSE : TRUE); }
    BOOL IsActive() const { return !m_inactive.load(); }
    LONG GetMessageKind() const { return m_kind; }
    WORD GetControllerNumber() const { return m_controller; }
    WORD GetNrpnNumber() const { return m_first; }
    WORD GetRpnNumber() const { return m_second; }
    WORD GetChannel() const { return m_channel; }
    // The last value its group handed it; -1 before the first.
    double GetLastValue() const { return m_lastValue; }
    // The connection as saved, and a saved one taken back (its message, value mapping and
    // attributes; an empty category is the track's). The attribute calls' first failure.
    HRESULT GetRecord(MidiOutRecord* record);
    HRESULT ApplyRecord(const MidiOutRecord& record);
    // The pump's window (play thread): opened before the window's envelopes are sent, closed after.
    void OpenPlayWindow(LONG from, LONG to, BOOL restart, IConnectionEventSink* sink);
    void ClosePlayWindow() { m_window.Close(); }

    STDMETHOD(OnAdvise)(IParamConnection*) override { return S_OK; }
    STDMETHOD(OnUnadvise)(IParamConnection*) override { return S_OK; }
    // Sends the group's value to the track's output at once (see the source).
    STDMETHOD(OnNotify)(double value) override;
    STDMETHOD(OnModeChange)(LONG) override { return S_OK; }
    STDMETHOD(OnReset)() override { return S_OK; }
    // While a pump window is open (on the thread that opened it), the envelope sent for it plays
    // into the window's sink as the connection's messages: a controller or channel aftertouch at
    // the ticks where its 7-bit value changes; an RPN, NRPN or the wheel (14 bits) at each
    // segment's ends and every sampling step between where the value moved by more than the
    // smallest step since the last message (the sequencer's decimation settings, read when the
    // connection is made). Values due before the window (a send kept back) play at its start.
    // Sent at another time or from another thread (a resend to a connection that joined late),
    // nothing plays: the next window's send carries the envelope.
    STDMETHOD(OnAddEnvelope)(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG end) override;
    STDMETHOD(OnFlushEnvelope)(LONGLONG, LONGLONG) override { return S_OK; }
    STDMETHOD(OnEnableGroup)(BOOL) override { return S_OK; }
    STDMETHOD(OnEnableRecord)(BOOL) override { return S_OK; }
    STDMETHOD(OnInitRecord)() override { return S_OK; }
    STDMETHOD(OnEndRecord)() override { return S_OK; }
    STDMETHOD(OnPunchIn)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnPunchOut)(LONGLONG, PUNCH_TYPE) override { return S_OK; }
    STDMETHOD(OnGangAdvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }
    STDMETHOD(OnGangUnadvise)(IParamConnectionGroup*, IParamGang*) override { return S_OK; }

private:
    CTrackMidiOutput();
    ~CTrackMidiOutput() override = default;
    // The message for a value in [0, 1], on the connection's channel.
    CEvent MakeEvent(double value) const;
    // The value moved by the group's offset (a fader's gains multiply), within [0, 1].
    double WithOffset(double value, double offset) const;
    // The short messages of a value on the channel (four for an RPN or NRPN); their count.
    int ValueMessages(double value, LONG channel, DWORD* messages) const;

    CTrack* m_track = nullptr;  // not counted
    LONG m_port = 0;
    LONG m_kind = 0;
    WORD m_controller = 0;
    WORD m_first = 0;
    WORD m_second = 0;
    WORD m_channel = 0;
    BOOL m_builtIn = FALSE;
    // Set on the user-interface thread, read where values and envelopes arrive (the play thread).
    std::atomic<BOOL> m_inactive{TRUE};
    std::atomic<BOOL> m_pendingRemoval{FALSE};
    double m_lastValue = -1.0;
    CConnectionPlayWindow m_window;  // the play thread's
    LONG m_playedValue = -1;  // the value played last; -1 after a restart
    LONG m_playedTick = 0;    // and its tick
    double m_playedLevel = 0.0;  // the value in [0, 1] the last 14-bit message stood for
    // Sampling of 14-bit envelopes: the step in ticks and the smallest change played.
    LONG m_tickStep = 40;
    double m_minStep = 1.0 / 128;
    // What the connection keeps of a saved one without using it (the system-exclusive frame, the
    // note, the value curve and range, the punch, the tick offset).
    MidiOutRecord m_kept;
};
