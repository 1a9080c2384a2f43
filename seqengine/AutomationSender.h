// The sequencer's side of automation playback: when the transport starts, a rendering run of the
// engine project's automation document begins; every window the playback pump fills is sent to
// the document ahead of the time it sounds (so each envelope reaches its connections before the
// audio that plays it); the stop ends the run. Times handed in are musical times (ticks << 16).
//
// Begin and End run where the transport starts and stops, under the sequencer's lock; Send and
// Relocate on the play thread inside the pump. The object relies on that lock and has none of its
// own. Send allocates nothing and takes no lock of its own (the renderer only tries its locks).
#pragma once

#include <atomic>

#include "foundation/AutomationRendererFaces.h"
#include "platform/win/Types.h"

class CSeqClockManagers;

// What the sender asks about the engine project.
struct IAutomationSendHost {
    // The engine project's automation document with a reference: E_FAIL without a project,
    // E_NOINTERFACE without an engine document or automation.
    virtual HRESULT GetAutomationDoc(fwauto::IAutomationDoc** doc) = 0;
    virtual BOOL HasProject() = 0;
    // A musical time of the project as reference time (100 ns units).
    virtual LONGLONG MusicalToRefTime(LONGLONG fixedTicks) = 0;
    // TRUE with the loop's musical times while the project loops.
    virtual BOOL GetLoop(LONGLONG* startFixed, LONGLONG* endFixed) = 0;
    // MIDI recording, or automation recording alone: either keeps the automation's record mode.
    virtual BOOL IsRecording() = 0;
    // On the audio clock with the render engine stopped: TRUE with the audio graph's position as
    // reference time (the renderer then starts again there).
    virtual BOOL GetAudioRestartClock(LONGLONG* refTime) = 0;
    // How far past each window its envelopes go out (reference time): a window kept back while
    // another thread held the document or a group goes out with the next one, and the audio
    // renders its buffers ahead of the clock, so what one window covers must already have gone
    // out with the window before. Asked when a run begins.
    virtual LONGLONG GetSendAhead() = 0;

protected:
    ~IAutomationSendHost() = default;
};

// What the playback pump hands over for each window it fills.
struct IPumpAutomation {
    // from, to and halfWindow as musical times; loop: the window continues from the loop start.
    virtual BOOL Send(LONGLONG from, LONGLONG to, BOOL loop, LONGLONG halfWindow) = 0;
    // Playback jumped to a position that is not the loop start: the run goes on from there, its
    // next window sending the values at that position first.
    virtual void Relocate(LONGLONG fixedTicks) = 0;
    // Playback continues from the loop start: the next window (sent with the loop flag) is a
    // preroll, giving the values at the loop start first; the clock runs on.
    virtual void RestartLoop() = 0;

protected:
    ~IPumpAutomation() = default;
};

class AutomationSender final : public IPumpAutomation {
public:
    explicit AutomationSender(IAutomationSendHost* host) : m_host(host) {}
    ~AutomationSender() { Release(); }
    AutomationSender(const AutomationSender&) = delete;
    AutomationSender& operator=(const AutomationSender&) = delete;

    BOOL Init() { return TRUE; }
    // FALSE when the document refuses the run. A project without an automation document has no
    // envelopes to play: TRUE, nothing held (said once).
    BOOL Begin(LONGLONG startFixed);
    BOOL Send(LONGLONG from, LONGLONG to, BOOL loop, LONGLONG lookAhead) override;
    void Relocate(LONGLONG fixedTicks) override;
    void RestartLoop() override { m_firstSend.store(TRUE, std::memory_order_relaxed); }
    BOOL End();
    int GetRecordedCount();
    BOOL Release();

    // The clock the next send carries (reference time), and the start of the current run.
    LONGLONG GetRenderClock() const { return m_clock.load(std::memory_order_relaxed); }
    LONGLONG GetRunStart() const { return m_runStart.load(std::memory_order_relaxed); }
    BOOL IsRunning() const { return m_renderer.load(std::memory_order_acquire) && m_running.load() ? TRUE : FALSE; }

private:
    IAutomationSendHost* m_host;
    fwauto::IAutomationDoc* m_doc = nullptr;
    // Read by the play thread: set before a run starts and cleared only after it ended.
    std::atomic<fwauto::IAutomationRenderer2*> m_renderer{nullptr};
    std::atomic<BOOL> m_running{FALSE};
    fwauto::AUTOMATION_RECORDMODE m_savedRecordMode = fwauto::AUTOMATION_RECORDMODE_DISABLED;
    std::atomic<LONGLONG> m_clock{0};
    std::atomic<LONGLONG> m_runStart{0};
    std::atomic<BOOL> m_firstSend{FALSE};
    std::atomic<LONGLONG> m_relocateTo{-1};
    // The run's send-ahead (reference time), set when it begins.
    std::atomic<LONGLONG> m_sendAhead{0};
};

// The sender's questions answered by the clock managers' engine project and host.
class CSeqAutomationSendHost final : public IAutomationSendHost {
public:
    explicit CSeqAutomationSendHost(CSeqClockManagers* set) : m_set(set) {}
    HRESULT GetAutomationDoc(fwauto::IAutomationDoc** doc) override;
    BOOL HasProject() override;
    LONGLONG MusicalToRefTime(LONGLONG fixedTicks) override;
    BOOL GetLoop(LONGLONG* startFixed, LONGLONG* endFixed) override;
    BOOL IsRecording() override;
    BOOL GetAudioRestartClock(LONGLONG* refTime) override;
    LONGLONG GetSendAhead() override;

private:
    CSeqClockManagers* m_set;
};

class CSeq;

// The project's automation document with a reference, as the sender asks for it: E_FAIL without
// a project, E_NOINTERFACE without an engine document or automation.
HRESULT GetProjectAutomationDoc(CSeq* project, fwauto::IAutomationDoc** doc);

// What the look-ahead of automation is made of, for a project.
struct IAutomationLookAheadSource {
    // The MIDI-effect look-ahead in ticks: 0 when no MIDI effect needs one.
    virtual LONG GetMfxLookAheadTicks(CSeq* project) = 0;
    // The lowest tempo of the project's tempo map in beats per minute (1000 for an empty map).
    virtual float GetLowestTempo(CSeq* project) = 0;
    // The pump lead value (GetLookaheadMsec).
    virtual LONG GetPumpLead() = 0;
    // The audio settings' output buffer count and the engine's buffer size in frames, both of
    // device 0, and the engine document's rate; FALSE without audio settings or when a query fails.
    virtual BOOL GetAudioBuffering(CSeq* project, LONG* buffers, LONG* frames, LONG* rate) = 0;

protected:
    ~IAutomationLookAheadSource() = default;
};

// How far ahead automation must be sent, in 100 ns units: the MIDI part (whole quarter notes of
// the MIDI-effect look-ahead at the lowest tempo, plus the pump lead) or, when it is larger, the
// audio part (the output buffers' frames at the document's rate). 0 without a project.
LONGLONG GetAutomationLookAhead(CSeq* project, IAutomationLookAheadSource* source);
