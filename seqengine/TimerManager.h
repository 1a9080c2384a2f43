// Timer managers: one policy object per sync mode (0 internal clock, 1 MIDI clock, 2 MIDI time
// code, 3 audio clock) through which the transport starts, positions, services and stops
// playback. A manager keeps the sequencer core's timer, the audio engine and the video player in
// step and fills the core's two play windows through the playback pump. CTimeAdvise lets the
// audio engine drive the core's timer from its sample clock.
//
// The managers reach their neighbours through the services record handed to CTimerManagers: the
// core's timer and transport face, the bound project, the engine transport and the media side.
#pragma once

#include <atomic>

#include "foundation/SpinLock.h"
#include "foundation/SyncTarget.h"
#include "platform/win/Types.h"
#include "seqengine/SeqCore.h"

class CTimerManager;

// The sequencer core's timer, sync mode and transport state, as the managers drive them. Windows
// are the core's two play blocks: startTick, endTick, word1 (first), wrap, word2 (looped), filled
// (ready, cleared by the core once played), readIndex and writeIndex (the two further words).
struct ITimerCore {
    // ---- Transport state -------------------------------------------------------------------
    virtual SeqPlayBuffer* GetWindow(int which) = 0;  // 0 window A, 1 window B
    // 0 none, 1 the core plays A, 2 it plays B.
    virtual int GetCurrentWindow() = 0;
    virtual void SetCurrentWindow(int index) = 0;
    // While set, Service refuses to pump.
    virtual BOOL GetStopFlag() = 0;
    virtual void SetStopFlag(BOOL on) = 0;
    virtual LONG GetNowTicks() = 0;
    virtual DWORD GetTransportClock() = 0;
    virtual WORD GetTransportFlags() = 0;

    // ---- Sync mode and transport -----------------------------------------------------------
    virtual BOOL SetSyncMode(int mode, const SeqSyncRecord& params) = 0;
    virtual BOOL Start(LONG ticks) = 0;
    virtual void Stop() = 0;
    virtual void Locate(LONG ticks) = 0;
    virtual void SetAudioEngineInUse(BOOL inUse) = 0;
    virtual void SetAudioSampleRate(int rate) = 0;
    virtual void SetSyncTempo(DWORD tempo) = 0;
    virtual BOOL IsSyncStopped() = 0;
    virtual void ConfirmSyncLock() = 0;
    virtual BOOL TakeSyncStart(LONG* ticks) = 0;
    virtual BOOL IsSyncActive() = 0;
    virtual LONG GetSyncOffset() = 0;
    // Halt handshake: 1 halt requested, 2 acknowledged by the audio side.
    virtual int GetSyncState() = 0;
    virtual void SetSyncState(int state) = 0;
    virtual BOOL IsSyncIdle() = 0;

    // ---- Timer clock (microseconds times the timebase) -----------------------------------------
    virtual void PauseTimer() = 0;
    virtual void ResumeTimer() = 0;
    virtual void ResetTimerTime(LONGLONG time) = 0;
    virtual void SlewTimerTo(LONGLONG time) = 0;
    virtual void AdvanceTimerTo(LONGLONG time) = 0;
    virtual DWORD GetTimerTimebase() = 0;

protected:
    ~ITimerCore() = default;
};

// The project bound to the engine, as the managers read it.
struct ITimerProject {
    virtual BOOL HasProject() = 0;
    // Tempo map conversions at 1000 units per second.
    virtual LONG TicksToMsec(LONG ticks) = 0;
    virtual LONG MsecToTicks(LONG msec) = 0;
    virtual LONGLONG TicksToRefTime(LONG ticks) = 0;
    virtual DWORD GetCurrentTempo() = 0;
    // The SMPTE format (0..5) and start offset in frames.
    virtual LONG GetSmpteFormat() = 0;
    virtual LONG GetSmpteOffsetFrames() = 0;
    // The pump look-ahead in milliseconds.
    virtual int GetPumpLookaheadMsec() = 0;
    // Both loop switches on; the loop ends in ticks, rounded half up.
    virtual BOOL IsLoopOn() = 0;
    virtual LONG GetLoopStartTicks() = 0;
    virtual LONG GetLoopEndTicks() = 0;
    // The project's current time.
    virtual LONG GetNowTicks() = 0;
    virtual LONGLONG GetNowSamples() = 0;
    virtual LONGLONG GetNowRefTime() = 0;
    virtual BOOL UsesAudioEngine() = 0;
    virtual BOOL HasAudioLink() = 0;
    virtual BOOL IsAudioTopologyRunning() = 0;
    // The project's engine critical section, only ever tried.
    virtual BOOL TryEnterEngineLock() = 0;
    virtual void LeaveEngineLock() = 0;
    // The metronome: click while recording, audio click on, a click soft-synth context, and
    // switching that context off on the audio topology.
    virtual BOOL IsMetronomeClickWhileRecording() = 0;
    virtual BOOL IsAudioClickOn() = 0;
    virtual BOOL HasMetronomeSynth() = 0;
    virtual void DisableMetronomeSynth() = 0;

protected:
    ~ITimerProject() = default;
};

// The sequencer engine's transport around the managers.
struct ITimerTransport {
    virtual BOOL IsSequencerBusy() = 0;
    // The playback pump over one window.
    virtual BOOL PumpPlaybackWindow(SeqPlayBuffer* window) = 0;
    virtual CTimerManager* GetCurrentTimerManager() = 0;
    virtual void ClearCountInFlag() = 0;
    virtual BOOL IsRecording() = 0;
    virtual void MmcLocate(LONG ticks) = 0;
    virtual void MmcStop() = 0;
    virtual void MmcFollowLocate(LONG ticks, BOOL recording) = 0;
    // Automation playback from a fixed-point tick time (ticks << 16).
    virtual BOOL BeginAutomationPlayback(LONGLONG fixedTicks) = 0;
    virtual void EndAutomationPlayback() = 0;
    // The core's start has just cleared the tracks' play records (mute bits, key and velocity
    // offsets): they are set again here, before the first window is handed to the timer.
    virtual void RestoreTrackPlayState() = 0;

protected:
    ~ITimerTransport() = default;
};

// The audio engine and the video player.
struct ITimerMedia {
    virtual BOOL HasVideoWithLength() = 0;
    virtual BOOL IsVideoStartPending() = 0;
    virtual void MarkVideoStartPending() = 0;
    virtual BOOL UpdateVideoPlayback(BOOL start, int flag) = 0;
    virtual BOOL StartVideoAt(LONGLONG samples) = 0;
    virtual void RepositionMedia() = 0;
    virtual HRESULT StartAudioRecording() = 0;
    virtual HRESULT StopAudioRecording() = 0;
    virtual void RequestVideoOffset(LONGLONG refTime) = 0;
    virtual BOOL SyncVideoToEngine() = 0;
    virtual BOOL IsMediaPlaying() = 0;
    virtual BOOL IsVideoPlaying() = 0;
    virtual void SetEngineLastError(HRESULT hr) = 0;
    // The video player's stop, position (reference time), cue, play range and refresh.
    virtual void StopVideo() = 0;
    virtual void SetVideoPosition(LONGLONG refTime) = 0;
    virtual void CueVideo() = 0;
    virtual HRESULT GetVideoPlayRange(LONGLONG* start, LONGLONG* stop) = 0;
    virtual HRESULT SetVideoPlayRange(LONGLONG start, LONGLONG stop) = 0;
    virtual void RefreshVideo() = 0;

protected:
    ~ITimerMedia() = default;
};

// Neither an audio engine nor a video player: no video is loaded, the engine side refuses to
// start and record (said once, when made), and with no video there is no offset to apply.
class CAbsentTimerMedia final : public ITimerMedia {
public:
    CAbsentTimerMedia();
    BOOL HasVideoWithLength() override { return FALSE; }
    BOOL IsVideoStartPending() override { return FALSE; }
    void MarkVideoStartPending() override {}
    BOOL UpdateVideoPlayback(BOOL, int) override { return FALSE; }
    BOOL StartVideoAt(LONGLONG) override { return FALSE; }
    void RepositionMedia() override {}
    HRESULT StartAudioRecording() override;
    HRESULT StopAudioRecording() override;
    void RequestVideoOffset(LONGLONG) override {}
    BOOL SyncVideoToEngine() override { return TRUE; }
    BOOL IsMediaPlaying() override { return FALSE; }
    BOOL IsVideoPlaying() override { return FALSE; }
    void SetEngineLastError(HRESULT hr) override { m_lastError.store(hr); }
    void StopVideo() override {}
    void SetVideoPosition(LONGLONG) override {}
    void CueVideo() override {}
    HRESULT GetVideoPlayRange(LONGLONG*, LONGLONG*) override;
    HRESULT SetVideoPlayRange(LONGLONG, LONGLONG) override;
    void RefreshVideo() override {}
    HRESULT GetLastError() const { return m_lastError.load(); }

private:
    std::atomic<HRESULT> m_lastError{0};
};

struct TimerServices {
    ITimerCore* core = nullptr;
    ITimerProject* project = nullptr;
    ITimerTransport* transport = nullptr;
    ITimerMedia* media = nullptr;
};

// Timer time of a sample position: samples x timebase x 1,000,000 / rate, truncated (the
// timebase's low 16 bits). 0 for a rate of 0 or less.
LONGLONG SamplesToTimerTime(LONGLONG samples, LONG rate, DWORD timebase);
// The five sync parameters of a SMPTE format (0..5; any other is taken as 30 fps) and offset.
SeqSyncRecord BuildSyncParams(LONG smpteFormat, LONG offsetFrames);

class CTimerManagers;

class CTimerManager {
public:
    virtual ~CTimerManager() = default;
    CTimerManager(const CTimerManager&) = delete;
    CTimerManager& operator=(const CTimerManager&) = delete;

    virtual BOOL IsExternalSync() = 0;
    virtual BOOL CanLoop() = 0;
    virtual BOOL CanCountIn() = 0;
    virtual BOOL UsesMetronome() = 0;
    virtual BOOL CanSendSongPosition() = 0;
    virtual BOOL ReservedCapability() = 0;
    virtual void SetSampleRate(int rate) {}
    virtual BOOL IsDone();
    virtual void Prepare() = 0;
    // The engine shuts its pump down; there is nothing to undo.
    virtual void Release() {}
    // 1 on success, 0 on failure (the transport then calls Stop).
    virtual BOOL Start(LONG ticks, int flag);
    virtual void Locate(LONG ticks) = 0;
    // S_OK; E_FAIL while stopping; E_ACCESSDENIED while the project's engine lock is held.
    virtual HRESULT Service(int catchUp) = 0;
    virtual void Stop() = 0;
    virtual BOOL OnRecordStart();
    virtual BOOL OnRecordStop();
    virtual void SetTempo(DWORD tempo) {}

    // The mode number the manager gives the core.
    int GetMode() const { return m_mode; }

    // Forwarders for the transport's external-sync chase.
    void ConfirmSyncLock();
    BOOL TakeSyncStart(LONG* ticks);
    BOOL IsSyncActive();
    LONG GetSyncOffset();
    // Transport-state accessors.
    void GetTransportNowTicks(LONG* out);
    DWORD GetTransportClock();
    WORD GetTransportFlags();
    void ResetTransportState();

    BOOL IsPlaying() const { return m_bPlaying.load(std::memory_order_acquire); }
    BOOL IsAudioInUse() const { return m_bAudioInUse.load(std::memory_order_acquire); }
    BOOL IsVideoInUse() const { return m_bVideoInUse.load(std::memory_order_acquire); }
    BOOL IsVideoLoopResync() const { return m_bVideoLoopResync.load(std::memory_order_acquire); }

protected:
    CTimerManager(CTimerManagers* set, int mode);

    void PrepareCommon();
    void SetAudioInUse(BOOL on);
    void SelectSyncMode();
    HRESULT ServiceCommon(int catchUp);
    // The external clocks' pass: a failure goes to the engine's last error, and video follows.
    HRESULT ServiceExternalClock(int catchUp);
    void StopCommon();
    BOOL MediaInUse() const { return IsAudioInUse() || IsVideoInUse(); }
    BOOL RecordForward(BOOL start);
    void PumpWindow(SeqPlayBuffer* window, LONG start, WORD first, WORD wrap);

    CTimerManagers* m_set;
    const TimerServices& m_svc;
    const int m_mode;
    std::atomic<BOOL> m_bPlaying{FALSE};
    std::atomic<BOOL> m_bAudioInUse{FALSE};
    std::atomic<BOOL> m_bVideoInUse{FALSE};
    std::atomic<BOOL> m_bVideoLoopResync{FALSE};
};

class CInternalTimerManager final : public CTimerManager {
public:
    explicit CInternalTimerManager(CTimerManagers* set) : CTimerManager(set, 0) {}
    BOOL IsExternalSync() override { return FALSE; }
    BOOL CanLoop() override { return TRUE; }
    BOOL CanCountIn() override { return TRUE; }
    BOOL UsesMetronome() override { return TRUE; }
    BOOL CanSendSongPosition() override { return TRUE; }
    BOOL ReservedCapability() override { return TRUE; }
    BOOL IsDone() override;
    void Prepare() override;
    void Locate(LONG ticks) override;
    HRESULT Service(int catchUp) override;
    void Stop() override;
    BOOL OnRecordStart() override { return RecordForward(TRUE); }
    BOOL OnRecordStop() override { return RecordForward(FALSE); }
    void SetTempo(DWORD tempo) override;
};

class CMidiTimerManager final : public CTimerManager {
public:
    explicit CMidiTimerManager(CTimerManagers* set) : CTimerManager(set, 1) {}
    BOOL IsExternalSync() override { return TRUE; }
    BOOL CanLoop() override { return FALSE; }
    BOOL CanCountIn() override { return FALSE; }
    BOOL UsesMetronome() override { return TRUE; }
    BOOL CanSendSongPosition() override { return FALSE; }
    BOOL ReservedCapability() override { return FALSE; }
    void Prepare() override;
    void Locate(LONG ticks) override;
    HRESULT Service(int catchUp) override;
    void Stop() override;
    BOOL OnRecordStart() override { return RecordForward(TRUE); }
    BOOL OnRecordStop() override { return RecordForward(FALSE); }
};

class CSmpteTimerManager final : public CTimerManager {
public:
    explicit CSmpteTimerManager(CTimerManagers* set) : CTimerManager(set, 2) {}
    BOOL IsExternalSync() override { return TRUE; }
    BOOL CanLoop() override { return FALSE; }
    BOOL CanCountIn() override { return FALSE; }
    BOOL UsesMetronome() override { return TRUE; }
    BOOL CanSendSongPosition() override { return TRUE; }
    BOOL ReservedCapability() override { return FALSE; }
    void Prepare() override;
    void Locate(LONG ticks) override;
    HRESULT Service(int catchUp) override;
    void Stop() override;
    BOOL OnRecordStart() override { return RecordForward(TRUE); }
    BOOL OnRecordStop() override { return RecordForward(FALSE); }
};

class CAudioTimerManager final : public CTimerManager {
public:
    explicit CAudioTimerManager(CTimerManagers* set) : CTimerManager(set, 3) {}
    BOOL IsExternalSync() override { return FALSE; }
    BOOL CanLoop() override { return TRUE; }
    BOOL CanCountIn() override { return TRUE; }
    BOOL UsesMetronome() override { return TRUE; }
    BOOL CanSendSongPosition() override { return TRUE; }
    BOOL ReservedCapability() override { return TRUE; }
    void SetSampleRate(int rate) override;
    BOOL IsDone() override;
    void Prepare() override;
    void Locate(LONG ticks) override;
    HRESULT Service(int catchUp) override;
    void Stop() override;
    BOOL OnRecordStart() override;
    BOOL OnRecordStop() override;

    int GetSampleRate() const { return m_nSampleRate.load(std::memory_order_acquire); }
    LONGLONG GetLastSamplePos() const { return m_nLastSamplePos.load(std::memory_order_acquire); }

private:
    friend class CTimeAdvise;
    std::atomic<int> m_nSampleRate{0};
    // 64 bits: a 32-bit sample count wraps negative within hours.
    std::atomic<LONGLONG> m_nLastSamplePos{0};
};

// The audio engine's time-advise sink in the audio sync mode; runs on the audio thread. Handed
// to the engine as its sync target it answers both faces: the engine's reports drive the
// sequencer's timer, and the sequencer's millisecond clock is the reference the engine follows.
// It lives as long as its managers: references are not counted.
class CTimeAdvise final : public ISyncPositionSink, public ISyncReferenceClock {
public:
    explicit CTimeAdvise(CTimerManagers* set) : m_set(set) {}
    CTimeAdvise(const CTimeAdvise&) = delete;
    CTimeAdvise& operator=(const CTimeAdvise&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The IUnknown the engine is handed (the position face's).
    IUnknown* GetUnknown() { return static_cast<ISyncPositionSink*>(this); }

    // ISyncPositionSink, by the slots of the engine's table: start, report, stopped (the
    // pause slot: nothing to do) and drained (the halt slot).
    void PositionAtStart(LONGLONG position) override { OnStart(position); }
    void PositionReport(LONGLONG position, LONG offsetFrames, DWORD) override {
        m_reports.fetch_add(1, std::memory_order_relaxed);
        OnAdvise(position, offsetFrames, 0);
    }
    void Stopped() override { OnPause(); }
    void Drained() override { OnHalt(); }
    // ISyncReferenceClock: the core's transport clock in milliseconds, carried past its 32-bit
    // wrap.
    LONGLONG GetTime() override;
    LONGLONG GetTicksPerSecond() override { return 1000; }

    void OnStart(LONGLONG samplePos);
    void OnAdvise(LONGLONG samplePos, LONGLONG sampleOffset, int reserved);
    void OnPause() {}
    void OnStop();
    // Asks a core that was told to halt (sync state 1) to come to rest (2), without waiting, and
    // marks the video picture for a refresh: S_OK. Called on the audio thread.
    HRESULT OnHalt();
    // On the user-interface thread's idle: after a halt, with video in use, the picture shows the
    // project's time (the play range is set to it for the refresh and put back). TRUE when it did.
    BOOL RefreshVideoIfDue();

    // The engine's position reports taken since the object was made (for meters and tests).
    LONG GetReportCount() const { return m_reports.load(std::memory_order_relaxed); }

    // Set by the project's transport code when its position jumps.
    void SetResync() { m_bResync.store(TRUE, std::memory_order_release); }
    BOOL GetResync() const { return m_bResync.load(std::memory_order_acquire); }

private:
    CTimerManagers* m_set;
    std::atomic<BOOL> m_bResync{FALSE};
    std::atomic<ULONGLONG> m_clock{0};
    std::atomic<bool> m_clockRead{false};
    std::atomic<LONG> m_reports{0};
    std::atomic<bool> m_videoRefreshDue{false};
};

// The four managers, the time-advise sink and the state they share. The engine makes one and
// keeps it for its life.
class CTimerManagers {
public:
    explicit CTimerManagers(const TimerServices& services);
    CTimerManagers(const CTimerManagers&) = delete;
    CTimerManagers& operator=(const CTimerManagers&) = delete;

    // 0 internal, 1 MIDI, 2 SMPTE, 3 audio; null for any other value.
    CTimerManager* GetTimerManager(int mode);
    CAudioTimerManager* GetAudioTimerManager() { return &m_audio; }
    CTimeAdvise* GetTimeAdvise() { return &m_advise; }
    const TimerServices& GetServices() const { return m_services; }

    // Set by the project when its current time moves during playback.
    void RequestRelocate() { m_relocate.store(TRUE, std::memory_order_release); }
    BOOL IsRelocateRequested() const { return m_relocate.load(std::memory_order_acquire); }

private:
    friend class CTimerManager;
    friend class CTimeAdvise;
    TimerServices m_services;
    std::atomic<BOOL> m_transportKnown{FALSE};
    std::atomic<BOOL> m_relocate{FALSE};
    LONG m_lastServicedTicks = 0;  // under the service lock
    CSpinLock m_serviceLock;
    CInternalTimerManager m_internal;
    CMidiTimerManager m_midi;
    CSmpteTimerManager m_smpte;
    CAudioTimerManager m_audio;
    CTimeAdvise m_advise;
};
