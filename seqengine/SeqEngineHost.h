// The sequencer host: which project is bound to the engine, whether the transport plays or
// records, which clock manager drives it, and the transport commands of the UI thread (start with
// count-in and external-sync waiting, stop, recording, the periodic poll, the play-list advance,
// song position). The host is made once by the composition root with the services it has; a
// service that is not built yet is an absent object that refuses (see the Absent classes).
#pragma once

#include <atomic>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqCore.h"
#include "seqengine/ThruRoutes.h"

class CSeq;
class CTrack;
class CMidiOutDev;
class COpenMidiOutputs;
class COpenMidiInputs;
struct ISeqProjectLink;
class CSeqPortList;
class CPlaybackPump;
class CPumpQueues;

// The clock managers as the host and the transport drive them: one per clock source (0 internal,
// 1 MIDI clock, 2 MIDI time code, 3 audio).
struct ISeqTimerManager {
    virtual BOOL IsExternalSync() = 0;
    virtual BOOL SupportsLoop() = 0;
    virtual BOOL SupportsCountIn() = 0;
    virtual BOOL UsesMetronome() = 0;
    virtual BOOL CanStartAnywhere() = 0;
    virtual void SetSampleRate(LONG rate) = 0;
    // External managers: the master stopped; internal and audio: nothing is left to play.
    virtual BOOL HasClockStopped() = 0;
    // Opens the clock for the bound project; FALSE when it cannot.
    virtual BOOL Open(CSeq* project) = 0;
    virtual void Close() = 0;
    virtual BOOL Locate(LONG tick, BOOL relocate) = 0;
    virtual BOOL Start(LONG tick) = 0;
    virtual void Stop() = 0;
    // Fills the core's play blocks that are free (first: the blocks of a start).
    virtual BOOL Pump(BOOL first) = 0;
    virtual void SetTempo(LONG hundredthsBpm) = 0;
    virtual BOOL OnRecordStart(BOOL playing) = 0;
    virtual BOOL OnRecordStop(BOOL playing) = 0;
    // The transport's position in whole ticks while it runs.
    virtual LONG GetNowTick() = 0;
    // The performance-counter milliseconds of the last tick; 0 or less when unknown.
    virtual LONGLONG GetLastTickTime() = 0;

protected:
    ~ISeqTimerManager() = default;
};

class CTimeMaster;

// What the host asks of the audio engine (its root, render engine and current document).
struct ISeqHostAudio {
    virtual BOOL HasWaveDev() = 0;
    virtual BOOL IsIdle() = 0;
    virtual BOOL IsStreaming() = 0;
    // Either of the engine's busy queries (a loop change must wait).
    virtual BOOL IsBusy() = 0;
    // The sequencer as time master (audio follows MIDI), or the audio clock's advise object.
    virtual void SetTimeSources(CTimeMaster* master, BOOL audioClockAdvise, BOOL third) = 0;
    // The project's audio document becomes current (null: none).
    virtual void SetCurrentAudioDocument(CSeq* project, BOOL keepTime) = 0;
    virtual void SetLoopRange(LONGLONG startSamples, LONGLONG endSamples) = 0;
    virtual void ClearLoopRange() = 0;
    // Runs the engine (countIn FALSE: from where it stands). countIn TRUE: the recording that
    // starts at samplePosition counts in for countInSamples first, the engine's clock holding
    // the sequencer at the position until the count-in has played.
    virtual HRESULT Run(BOOL countIn, LONGLONG samplePosition, LONGLONG countInSamples) = 0;
    virtual HRESULT StopRecording() = 0;
    // The output latency in milliseconds; FALSE when it cannot be read.
    virtual BOOL GetOutputLatency(LONG* milliseconds) = 0;

protected:
    ~ISeqHostAudio() = default;
};

// What the host asks of the MIDI plug-in side: the host contexts of a bound project's synths,
// effects and click, the audio click, and the MIDI input thread.
struct ISeqHostPlugIns {
    virtual void DetachProject(CSeq* project) = 0;
    virtual void AttachProject(CSeq* project) = 0;
    // The project's soft-synth context hears that it is bound.
    virtual void NotifyEngineBinding(CSeq* project) = 0;
    virtual void NotifyStartTick(CSeq* project, LONG tick) = 0;
    virtual void NotifyCountIn(CSeq* project, LONG countInTicks, LONGLONG samples) = 0;
    // The click object of the audio metronome: whether there is an active one, and on/off.
    virtual BOOL HasAudioClick(CSeq* project) = 0;
    virtual void SetAudioClick(CSeq* project, BOOL on) = 0;
    virtual void SuspendInputThread() = 0;
    virtual void ResumeInputThread() = 0;

protected:
    ~ISeqHostPlugIns() = default;
};

// The play thread of the engine.
struct ISeqPlayThreadControl {
    virtual void Resume() = 0;
    virtual void Suspend() = 0;

protected:
    ~ISeqPlayThreadControl() = default;
};

// The sync output settings of a project.
struct SeqSyncSettings {
    BOOL clockOut = FALSE;
    BOOL songPosition = FALSE;
    BOOL alwaysStart = FALSE;
    BOOL timeCodeOut = FALSE;
    LONG delayUnits = 0;  // after a song position, units of 54 ms
    std::vector<BYTE> clockPorts;
    std::vector<BYTE> timeCodePorts;
};

// What the host asks of a project beyond the model's own faces: its clock source, sync settings,
// stop request and recording layer.
struct ISeqHostProject {
    virtual int GetClockSource(CSeq* project) = 0;
    virtual BOOL SetClockSource(CSeq* project, int source) = 0;
    virtual void GetSyncSettings(CSeq* project, SeqSyncSettings* out) = 0;
    virtual BOOL UsesAudioEngine(CSeq* project) = 0;
    virtual BOOL IsStopRequested(CSeq* project) = 0;
    virtual void MarkStopped(CSeq* project) = 0;
    virtual BOOL SendsControllerResets(CSeq* project) = 0;
    virtual void PrepareForPlayback(CSeq* project) = 0;
    virtual void ResetForPlayback(CSeq* project) = 0;
    virtual void SendMachineControlSetup(CSeq* project) = 0;
    virtual void RefreshRemoteOutputs(CSeq* project) = 0;
    // Recording: FALSE from the prepare and the arm when the project cannot record.
    virtual BOOL PrepareRecording(CSeq* project) = 0;
    virtual BOOL ArmRecording(CSeq* project) = 0;
    virtual void FlushRecording(CSeq* project, LONG tick) = 0;
    virtual void FinishRecording(CSeq* project, LONG tick, BOOL keep) = 0;

protected:
    ~ISeqHostProject() = default;
};

// The sync-wait display of a start; each operation returns TRUE to abort.
struct ISeqStartFeedback {
    virtual BOOL ShowCountIn(LONG beatsLeft) = 0;
    virtual BOOL WaitForMidiClock() = 0;
    virtual BOOL WaitForTimeCode(LONG format) = 0;
    virtual BOOL ShowTimeCode(LONG hours, LONG minutes, LONG seconds, LONG frames) = 0;
    virtual BOOL WaitForOtherSync() = 0;

protected:
    ~ISeqStartFeedback() = default;
};

// The services not built yet. Each says once, when made, that it is absent.
class CAbsentSeqHostAudio final : public ISeqHostAudio {
public:
    CAbsentSeqHostAudio();
    BOOL HasWaveDev() override { return FALSE; }
    BOOL IsIdle() override { return TRUE; }
    BOOL IsStreaming() override { return FALSE; }
    BOOL IsBusy() override { return FALSE; }
    void SetTimeSources(CTimeMaster*, BOOL, BOOL) override {}
    void SetCurrentAudioDocument(CSeq*, BOOL) override {}
    void SetLoopRange(LONGLONG, LONGLONG) override {}
    void ClearLoopRange() override {}
    HRESULT Run(BOOL, LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT StopRecording() override { return E_NOTIMPL; }
    BOOL GetOutputLatency(LONG*) override { return FALSE; }
};
// Not final: a program with only some of the plug-in side (its input thread) builds on it.
class CAbsentSeqHostPlugIns : public ISeqHostPlugIns {
public:
    CAbsentSeqHostPlugIns();
    virtual ~CAbsentSeqHostPlugIns() = default;
    void DetachProject(CSeq*) override {}
    void AttachProject(CSeq*) override {}
    void NotifyEngineBinding(CSeq*) override {}
    void NotifyStartTick(CSeq*, LONG) override {}
    void NotifyCountIn(CSeq*, LONG, LONGLONG) override {}
    BOOL HasAudioClick(CSeq*) override { return FALSE; }
    void SetAudioClick(CSeq*, BOOL) override {}
    void SuspendInputThread() override {}
    void ResumeInputThread() override {}
};
// The project's side as far as the model offers it: the clock source through the engine's project
// link (internal without one), no sync outputs, no recording layer (recording is refused).
class CModelSeqHostProject final : public ISeqHostProject {
public:
    explicit CModelSeqHostProject(ISeqProjectLink* link);
    // Editing thread, before the engine starts: the link the engine starts with.
    void SetLink(ISeqProjectLink* link) { m_link = link; }
    int GetClockSource(CSeq* project) override;
    BOOL SetClockSource(CSeq*, int) override { return FALSE; }
    void GetSyncSettings(CSeq*, SeqSyncSettings* out) override;
    BOOL UsesAudioEngine(CSeq* project) override;
    BOOL IsStopRequested(CSeq*) override { return FALSE; }
    void MarkStopped(CSeq*) override {}
    BOOL SendsControllerResets(CSeq*) override { return TRUE; }
    void PrepareForPlayback(CSeq*) override {}
    void ResetForPlayback(CSeq*) override {}
    void SendMachineControlSetup(CSeq*) override {}
    void RefreshRemoteOutputs(CSeq*) override {}
    BOOL PrepareRecording(CSeq*) override { return TRUE; }  // nothing is armed: nothing to prepare
    BOOL ArmRecording(CSeq*) override { return FALSE; }
    void FlushRecording(CSeq*, LONG) override {}
    void FinishRecording(CSeq*, LONG, BOOL) override {}

private:
    ISeqProjectLink* m_link;
};

struct IAutomationLookAheadSource;

struct SeqHostServices {
    ISeqCore* core = nullptr;
    CPlaybackPump* pump = nullptr;
    // By clock source; a null slot is a clock this program does not have (binding it fails).
    ISeqTimerManager* timers[4] = {nullptr, nullptr, nullptr, nullptr};
    ISeqHostAudio* audio = nullptr;
    ISeqHostPlugIns* plugIns = nullptr;
    ISeqPlayThreadControl* playThread = nullptr;
    ISeqHostProject* project = nullptr;
    // What the automation look-ahead is made of; null: envelopes go with each window only.
    IAutomationLookAheadSource* automationLookAhead = nullptr;
    // The engine's opened hardware outputs and its project link, which its port lists count by
    // (null outputs: none open; a null link: the engine bound's).
    COpenMidiOutputs* openOutputs = nullptr;
    ISeqProjectLink* projectLink = nullptr;
    // The engine's opened hardware inputs, whose channel words it clears (null: none).
    COpenMidiInputs* openInputs = nullptr;
};

class CSeqEngineHost;

// The core's host: conversions through the bound project's tempo map and input echo to tracks.
class CSeqHost final : public ISeqHost {
public:
    explicit CSeqHost(CSeqEngineHost* host) : m_host(host) {}
    void DeliverThru(DWORD message, UINT device) override;
    // Frame alignment: the tick of a time code frame, rounded up to 240 ticks.
    LONG TickForFrame(LONG frame) override;
    // The SMPTE frame at a tick and the milliseconds from the tick to it; -1 without a project.
    LONG FrameForTick(LONG tick, LONG* frame) override;
    LONG MetronomeCountAt(LONG tick) override;

private:
    CSeqEngineHost* m_host;
};

// The sequencer's clock as the audio engine asks for it when MIDI is the master.
class CTimeMaster {
public:
    explicit CTimeMaster(ISeqCore* core) : m_core(core) {}
    DWORD GetFirst() { return m_core ? m_core->GetTimeKeepingFirst() : 0; }
    DWORD GetSecond() { return m_core ? m_core->GetTimeKeepingSecond() : 0; }
    ULONGLONG GetThird() { return m_core ? static_cast<ULONGLONG>(m_core->GetTimeKeepingThird()) * 1000000ULL : 0; }

private:
    ISeqCore* m_core;
};

// The reference clock that the engine and video follow.
class CRefTimeSource {
public:
    explicit CRefTimeSource(CSeqEngineHost* host) : m_host(host) {}
    LONGLONG GetSamplePosition();
    LONGLONG GetMilliseconds();
    // Mode 3 when the engine project clocks from audio through the audio manager, else 0.
    void RefreshMode();
    int GetMode() const { return m_mode; }

private:
    CSeqEngineHost* m_host;
    int m_mode = 0;
    LONG m_cachedTick = -1;
    LONGLONG m_cachedMs = 0;
};

class CSeqEngineHost {
public:
    explicit CSeqEngineHost(const SeqHostServices& services);
    ~CSeqEngineHost();
    CSeqEngineHost(const CSeqEngineHost&) = delete;
    CSeqEngineHost& operator=(const CSeqEngineHost&) = delete;

    // ---- Binding ---------------------------------------------------------------------------
    // FALSE while busy (nothing changes), for an unknown clock source or a clock this program
    // does not have (nothing stays bound), and when the clock cannot open (the project stays
    // bound, MIDI input runs again).
    BOOL SetEngineSeq(CSeq* project, BOOL keepTime);
    CSeq* GetEngineSeq() const { return m_engineSeq.load(std::memory_order_acquire); }
    // Playing and the core has not halted the transport. A halt raises the stop request.
    BOOL IsSequencerBusy();
    ISeqTimerManager* GetCurrentTimerManager() const { return m_timer; }
    // The engine's opened hardware outputs it was made with (null: those of the engine bound).
    COpenMidiOutputs* GetOpenOutputs() const { return m_services.openOutputs; }
    ISeqProjectLink* GetProjectLink() const { return m_services.projectLink; }
    int GetCurrentTimerKind() const;

    // ---- MIDI remote ---------------------------------------------------------------------------
    // While the shift note (0..127) or controller (128 + number) is held, each note-on of another
    // note goes to the window as kMidiRemoteMessage with the note number, and not to recording.
    static constexpr UINT kMidiRemoteMessage = 0x8065;
    void SetMidiRemoteTarget(HWND window, int shiftCode);
    void ClearMidiRemoteTarget();

    // ---- Output state ------------------------------------------------------------------------
    void SendControllerResets();
    // Every MIDI output silenced, on its channels not masked (a soft synth's on all 16): with
    // noteOffs, first a note-off of every key, then the wheel centred and the controllers of held
    // and sounding notes reset, ending with all notes off. FALSE when no output took a message.
    BOOL SendPanic(BOOL noteOffs);
    void SendTrackOutputState(CTrack* track);
    void ResendAllTrackOutputState(CSeq* project);
    // From inside the clock's start, between the core's reset of the play records and the first
    // window: every track of the engine project to every output. The busy test is not asked
    // there (the core may still hold the end of the last run).
    void SendAllTrackOutputStateAtStart();
    void SetEchoCurrentTrack(LONG trackId);
    // UI thread, after anything that may change how MIDI thru is echoed (tracks added or removed,
    // a track's output, channel, offsets, echo or input filter, the inputs' channel words): the
    // timer pass's thru table and the live echo's track table are rebuilt from the bound project
    // and swapped in when they differ.
    void RefreshThruRoutes();
    CThruRoutes& GetThruRoutes() { return m_thru; }
    LONG GetEchoCurrentTrack() const { return m_currentTrack.load(std::memory_order_acquire); }
    void ClearChannelMasks();
    // The starting controllers of the MIDI tracks (volume, pan, reverb and chorus sends, as a file
    // gives them) to their outputs on the track's channel, or the channel of its first channel
    // event when its events keep their own.
    void SendStartingControllers(CSeq* project);

    // ---- Host service slots ---------------------------------------------------------------------
    HRESULT SetMfxHostServices(IUnknown* services) { return StoreSlot(&m_mfxServices, services); }
    HRESULT SetTrackHostServices(IUnknown* services) { return StoreSlot(&m_trackServices, services); }
    HRESULT GetMfxHostServices(IUnknown** out) { return ReadSlot(m_mfxServices, out); }
    HRESULT GetTrackHostServices(IUnknown** out) { return ReadSlot(m_trackServices, out); }

    // ---- Transport -------------------------------------------------------------------------------
    BOOL StartPlayback(ISeqStartFeedback* feedback, LONG* outStartTick);
    BOOL StopPlayback(BOOL keepRecording);
    BOOL BeginRecording();
    BOOL EndRecording();
    // 0 nothing happened, 1 playback stopped, 2 stopped and the next play-list project started.
    int PollTransport();
    BOOL SwitchToPendingProject();
    BOOL AdvancePlayList();
    void SetPendingProject(CSeq* project) { m_pending = project; }
    CSeq* GetPendingProject() const { return m_pending; }
    void SetPunchRange(LONG in, LONG out);
    BOOL GetPunchRange(LONG* in, LONG* out) const;
    void ClearPunch() { m_punch = FALSE; }
    // Sends the position to the clock outputs when the project sends song positions; returns the
    // current tick (rounded to a sixteenth when asked). deadline: GetTickCount plus the delay.
    LONG SendSongPosition(LONG* now, BOOL roundToSixteenth, DWORD* deadline);
    // A new loop record for the project (fixed ticks); FALSE while the audio engine cannot take
    // it during playback.
    BOOL SetLoopRegion(CSeq* project, BOOL on, LONGLONG startFixed, LONGLONG endFixed);
    void NotifyTempoChange(LONG hundredthsBpm);
    void ResetPumpForLocate();
    BOOL IsPlaying() const { return m_playing.load(std::memory_order_acquire); }
    BOOL IsRecording() const { return m_recording.load(std::memory_order_acquire); }
    // Automation recording for the next playback, with no MIDI recording: set before the start,
    // cleared by the stop.
    void SetAutomationRecording(BOOL on) { m_automationRecording.store(on, std::memory_order_release); }
    BOOL IsAutomationRecording() const { return m_automationRecording.load(std::memory_order_acquire); }
    BOOL IsStopRequest() const { return m_stopRequest.load(std::memory_order_acquire); }
    // Why the transport last stopped, or is stopping, of its own accord: kStopByEngine once the
    // core ran dry or the project asked to stop, kStopAtEnd at the project's or the loop's end;
    // kStopByUser (0) while nothing did. A start clears it, and so does the program once it has
    // handled a stop. Asking looks at the core first, so a core that ran dry since the last poll
    // is seen.
    enum : LONG { kStopByUser = 0, kStopByEngine = 1, kStopAtEnd = 2 };
    LONG GetStopReason() {
        IsSequencerBusy();
        return m_stopReason.load(std::memory_order_acquire);
    }
    void ClearStopReason() { m_stopReason.store(kStopByUser, std::memory_order_release); }
    BOOL IsMidiInputEnabled() const { return m_midiInputEnabled.load(std::memory_order_acquire); }
    void SetMidiInputEnabled(BOOL on) { m_midiInputEnabled.store(on ? TRUE : FALSE, std::memory_order_release); }

    // ---- Metronome -------------------------------------------------------------------------------
    BOOL IsMetronomeClickDue();
    // MIDI clocks (40 ticks) from the bar start; 0 on a bar's first beat.
    LONG GetMetronomeBeatOffset(LONG tick);
    SeqMetronomeSettings FillMetronomeSettings();

    // The current tick: the transport's while it plays, else the project's.
    LONG GetCurrentTick();
    ISeqHost* GetCoreHost() { return &m_coreHost; }
    // The engine project as the device lists see it, for the engine's objects.
    IPortProjectOwner* GetPortOwner() { return &m_portOwner; }
    CTimeMaster* GetTimeMaster() { return &m_timeMaster; }
    CRefTimeSource* GetRefTimeSource() { return &m_refTime; }
    const SeqHostServices& GetServices() const { return m_services; }

private:
    void SendTrackOutputState(CTrack* track, BOOL starting);
    void ReshapeQueuedBlocks(BOOL loopOn, LONG start, LONG end);
    HRESULT StoreSlot(IUnknown** slot, IUnknown* value);
    static HRESULT ReadSlot(IUnknown* slot, IUnknown** out);
    void ApplySyncPorts(CSeq* project);
    void DetachProject(CSeq* project);
    void AttachProject(CSeq* project);
    void StartMidiMetronome(LONG tick);
    // Sent through the ports given (a router port sends on through them).
    void ChannelReset(int port, CMidiOutDev* dev, BOOL full, CSeqPortList& ports);
    BOOL Stop();
    void QueueStopNotice(LONG tick, DWORD mode);
    // The pump's transport requests carried out on this thread, where no window runs.
    void CarryOutPumpRequests();

    // Told by the device lists when the outputs change under the bound project.
    struct PortOwner final : IPortProjectOwner {
        explicit PortOwner(CSeqEngineHost* host) : host(host) {}
        CSeq* GetPortProject() override { return host->GetEngineSeq(); }
        void ApplySyncPorts(CSeq* project) override { host->ApplySyncPorts(project); }
        CSeqEngineHost* host;
    };

    SeqHostServices m_services;
    PortOwner m_portOwner{this};
    CAbsentSeqHostAudio* m_absentAudio = nullptr;
    CAbsentSeqHostPlugIns* m_absentPlugIns = nullptr;
    CModelSeqHostProject* m_modelProject = nullptr;
    CSeqHost m_coreHost;
    CTimeMaster m_timeMaster;
    CRefTimeSource m_refTime;

    std::atomic<CSeq*> m_engineSeq{nullptr};
    CSeq* m_lastBound = nullptr;
    ISeqTimerManager* m_timer = nullptr;
    std::atomic<BOOL> m_playing{FALSE};
    std::atomic<BOOL> m_recording{FALSE};
    std::atomic<BOOL> m_automationRecording{FALSE};
    std::atomic<BOOL> m_stopRequest{FALSE};
    std::atomic<LONG> m_stopReason{kStopByUser};
    std::atomic<BOOL> m_midiInputEnabled{TRUE};
    std::atomic<LONG> m_currentTrack{-1};
    CSeq* m_pending = nullptr;
    // Read by the input thread without a lock.
    std::atomic<BOOL> m_punch{FALSE};
    std::atomic<LONG> m_punchIn{0};
    std::atomic<LONG> m_punchOut{0};
    int m_pendingPoll = 0;
    BOOL m_audioMetronome = FALSE;
    LONG m_tempoIndex = -1;
    LONG m_meterIndex = -1;
    IUnknown* m_mfxServices = nullptr;
    IUnknown* m_trackServices = nullptr;
    int m_sendResetsToSynths = -1;  // "SendResetsToSoftSynths", read once
    CThruRoutes m_thru;
};
