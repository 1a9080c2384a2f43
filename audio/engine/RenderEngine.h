// The engine's one render service: binds the current audio document to the devices, owns the
// recorder, the media-sample allocator, the optional mix scheduler and the disk thread, and runs
// the graph's transport (stopped, paused, running) with the nested preview.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/AudWorkerThread.h"
#include "audio/engine/EngineServices.h"
#include "foundation/CritSec.h"
#include "platform/win/Types.h"

class CMixWidth;

class CAudConfig;
class CAudDocument;

struct IAudioRenderEngine {
    // Counted: whoever is handed the engine by the root gives its reference back. The root
    // deletes the engine once its own and every handed-out reference are back, so a reference
    // is given back before its thread waits on the engine's close.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT Open() = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT OnEngineEvent(LONG code, HRESULT hr, LONG parameter) = 0;
    virtual LONG IsStreamIdle() = 0;
    virtual HRESULT IsIdle() = 0;
    virtual LONG HasActiveTrack() = 0;
    virtual LONG IsInTake() = 0;
    virtual LONG IsInputArmed(LONG input) = 0;
    virtual BOOL CanRender() = 0;
    virtual LONG TakeStopRequest() = 0;
    virtual LONG IsScrubbing() = 0;
    virtual HRESULT GetState(LONG* state) = 0;
    virtual HRESULT SetState(LONG state) = 0;
    virtual HRESULT GetDocument(CAudDocument** document) = 0;
    virtual HRESULT SetDocument(CAudDocument* document) = 0;
    virtual HRESULT GetAllocator(IUnknown** allocator) = 0;
    virtual HRESULT ResetTakeOffset() = 0;
    virtual LONG IsHoldSet() = 0;
    virtual HRESULT SetHold(BOOL flag) = 0;
    virtual HRESULT BeginPreview(LONG mode) = 0;
    virtual HRESULT EndPreview() = 0;
    virtual HRESULT IsPreviewPlaying() = 0;
    // Whether the graph may be changed now: 1 while it may, 0 while the engine streams (an edit
    // of the graph waits for the stop), E_ACCESSDENIED without a document. Callers take any
    // value but 0 as allowed.
    virtual HRESULT GetEditState() = 0;
    // Renders the current document offline from the engine's position: job is an
    // OfflineRenderRequest (audio/engine/OfflineRender.h); the main mix goes to its capture.
    virtual HRESULT RenderOffline(void* job) = 0;
    virtual HRESULT RestartDevices() = 0;
    // The device selection no longer matches the open devices (the last leave of an edit of the
    // streamed graph): the devices are closed and opened again on the disk thread once no edit
    // is open (the mark is set now; the edit holds the graph lock).
    virtual HRESULT RestartChangedDevices() = 0;

protected:
    ~IAudioRenderEngine() = default;
};

class CRenderEngine final : public IAudioRenderEngine, public IAudThreadClient {
public:
    enum : LONG { kStopped = 0, kPaused = 1, kRunning = 2 };

    // services: completed (no null slot). config: the "Aud" section (disk buffer sizes).
    // mixThreadsOn, mixThreadCount: "EnableMixThreads" and "MixThreadCount".
    static HRESULT Create(const EngineServices& services, const CAudConfig* config, BOOL mixThreadsOn,
                          DWORD mixThreadCount, CRenderEngine** engine);
    ~CRenderEngine();
    CRenderEngine(const CRenderEngine&) = delete;
    CRenderEngine& operator=(const CRenderEngine&) = delete;

    // ---- IAudioRenderEngine ----
    ULONG AddRef() override { return ULONG((m_refs.fetch_add(1, std::memory_order_relaxed) + 1) & kRefMask); }
    ULONG Release() override;
    // The references not yet given back (the creator's first one included).
    LONG RefCount() const { return LONG(m_refs.load(std::memory_order_acquire) & kRefMask); }
    // Returns once every reference is given back, asleep until the last release wakes it.
    void WaitForLastRelease();
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT OnEngineEvent(LONG code, HRESULT hr, LONG parameter) override;
    LONG IsStreamIdle() override;
    HRESULT IsIdle() override;
    LONG HasActiveTrack() override;
    LONG IsInTake() override;
    LONG IsInputArmed(LONG input) override;
    BOOL CanRender() override;
    LONG TakeStopRequest() override;
    LONG IsScrubbing() override;
    HRESULT GetState(LONG* state) override;
    HRESULT SetState(LONG state) override;
    HRESULT GetDocument(CAudDocument** document) override;
    HRESULT SetDocument(CAudDocument* document) override;
    HRESULT GetAllocator(IUnknown** allocator) override;
    HRESULT ResetTakeOffset() override;
    LONG IsHoldSet() override;
    HRESULT SetHold(BOOL flag) override;
    HRESULT BeginPreview(LONG mode) override;
    HRESULT EndPreview() override;
    HRESULT IsPreviewPlaying() override;
    HRESULT GetEditState() override;
    HRESULT RenderOffline(void* job) override;
    HRESULT RestartDevices() override;
    HRESULT RestartChangedDevices() override;
    // A restart of changed devices is marked and not yet served.
    BOOL IsDeviceRestartMarked() const { return m_reopenRequest.load(std::memory_order_acquire); }

    // ---- Disk thread (IAudThreadClient) ----
    DWORD Run() override;
    HRESULT StartDiskThread();
    HRESULT StopDiskThread();
    // The disk thread's priority as last asked for (0 without a thread); E_UNEXPECTED while the
    // worker is paused. The disk thread applies a new priority at its next cycle.
    int GetDiskThreadPriority();
    HRESULT SetDiskThreadPriority(int priority);
    // The intervals of one disk cycle, in milliseconds, for a source format.
    static DWORD PlaybackIntervalMs(LONG diskBufBytes, LONG bitsPerSample, LONG sampleRate);
    // Mix threads for "MixThreadCount" (0: one fewer than the processors); 0 makes no scheduler.
    static LONG MixThreadsFor(DWORD setting, LONG processors) { return setting ? LONG(setting) : processors - 1; }
    static DWORD RecordIntervalMs(LONG diskRecBufKb, LONG pageSize, LONG bitsPerSample, LONG sampleRate);
    // The engine reference clock the render engine holds (null without one); not AddRef'ed.
    IUnknown* GetReferenceClock() const { return m_clock; }
    // The event the disk thread waits on (the audio thread's disk-wake event).
    void SetDiskWaitHandle(HANDLE handle);

    // ---- Transport ----
    HRESULT Start(LONG position, BOOL noRecord, BOOL streamMode);
    HRESULT Pause(LONG recordMode);
    HRESULT RunGraph();
    HRESULT Stop();
    HRESULT StopAll();
    HRESULT StopGraph();
    HRESULT SetPosition(LONG position);
    HRESULT PositionGraph(LONG position, BOOL recorder);
    HRESULT PunchIn();
    HRESULT PunchOut();
    // The next start that records at position counts in for frames first (rounded up to whole
    // device buffers): the devices start that much before the position, the streams play only
    // what counts in (the click) and wait at the position, and the sync target's position
    // reports begin there once the count-in has played. Any start that records takes it.
    void ArmCountIn(LONG position, LONG frames);
    void DisarmCountIn() { m_countInArmed.store(FALSE, std::memory_order_release); }
    BOOL IsCountInArmed() const { return m_countInArmed.load(std::memory_order_acquire); }
    // A counted-in start runs and its count-in has not ended yet.
    BOOL IsCountingIn() const { return m_countingIn.load(std::memory_order_acquire); }

    // ---- Other operations ----
    HRESULT AllocMediaSample(IUnknown** sample, LONG size, const char* label);
    HRESULT EnableMixThreads(BOOL flag);
    void SetBreak(BOOL flag);
    IRenderGraph* GetGraph();
    // Locks the current document's graph and answers it (null, nothing locked, without one).
    // Holding it, the document stays current: a switch takes the old graph's lock first. The
    // graph's lock always comes before the transport's.
    IRenderGraph* LockCurrentGraph();
    IEngineRecorder* GetRecorder() { return m_recorder; }
    BOOL IsStarted() const { return m_started.load(std::memory_order_acquire); }
    BOOL IsDiskThreadRunning() const { return m_diskRunning.load(); }
    BOOL HasMixScheduler() const { return m_mix != nullptr; }
    LONG GetPreviewNesting() const { return m_previewNesting; }
    LONG GetPosition() const { return m_position; }
    // Where the devices play now (the facade's position).
    HRESULT GetDevicePosition(LONGLONG* position) { return m_services.devices->GetPosition(position); }
    // The width the engine mixes at: its device set's (null without one: 32).
    const CMixWidth* MixWidth() const;
    // With the ASIO driver kind a device failure only breaks the stream.
    void SetAsioDriver(BOOL asio) { m_asioDriver = asio; }
    // "ExtraPluginBufs", handed to the allocator at each start.
    void SetExtraPluginBuffers(LONG count) { m_extraPluginBuffers = count; }
    // The graph asks for a stop once streaming ended; the application takes it in its idle time.
    void RequestStop() { m_stopRequest.store(TRUE); }
    // The audio thread asks for a device restart; the disk thread restarts them, as the restart
    // takes the transport lock and starts the devices.
    void RequestRestart() { m_restartRequest.store(TRUE, std::memory_order_release); }

private:
    // What the output source tells of a count-in, on the audio thread.
    class CountInNotice final : public ICountInCallback {
    public:
        explicit CountInNotice(CRenderEngine& engine) : m_engine(engine) {}
        void CountInPassed(LONGLONG position) override;
        void CountInEnded() override;

    private:
        CRenderEngine& m_engine;
    };

    CRenderEngine(const EngineServices& services, const CAudConfig* config);
    HRESULT RecordSetup(LONG position, BOOL streamMode);
    // A play pass streams and a take is punched in: the armed inputs' files are made and the
    // recorder records from then on, with no take yet.
    HRESULT OpenStreamingRecordPass();
    void RaiseBreak();
    void ServeRestartRequest();
    // Under the transport lock: the devices closed, opened and run again while streaming.
    HRESULT ReopenDevices();

    EngineServices m_services;
    const CAudConfig* m_config;
    std::atomic<LONG> m_state{kStopped};
    std::atomic<BOOL> m_started{FALSE};
    BOOL m_pendingPunch = FALSE;
    std::atomic<BOOL> m_countInArmed{FALSE};
    std::atomic<LONG> m_countInPosition{0};
    std::atomic<LONG> m_countInFrames{0};
    std::atomic<BOOL> m_countingIn{FALSE};
    CountInNotice m_countInNotice{*this};
    BOOL m_previewActive = FALSE;
    BOOL m_previewStarted = FALSE;
    LONG m_previewNesting = 0;
    CCritSec m_lock;
    std::atomic<CAudDocument*> m_document{nullptr};
    IEngineSampleAllocator* m_allocator = nullptr;
    IEngineRecorder* m_recorder = nullptr;
    CAudWorkerThread m_disk;
    IUnknown* m_clock = nullptr;
    IEngineMixScheduler* m_mix = nullptr;
    std::atomic<HANDLE> m_diskWait{nullptr};
    HANDLE m_diskStopWake = nullptr;  // manual reset: set from the stop until the next start
    std::atomic<BOOL> m_diskStopping{FALSE};
    std::atomic<BOOL> m_diskRunning{FALSE};  // the disk worker is resumed
    std::atomic<int> m_diskPriority{0};         // asked for
    std::atomic<int> m_diskPriorityApplied{0};  // last given to the system
    std::atomic<BOOL> m_break{FALSE};
    std::atomic<BOOL> m_stopRequest{FALSE};
    std::atomic<BOOL> m_restartRequest{FALSE};
    std::atomic<BOOL> m_reopenRequest{FALSE};  // the device-restart mark
    // The count in the low bits and, while the engine root's close waits for the last release,
    // kRefAwaited: one futex word, so that the last release touches nothing after its decrement.
    static constexpr uint32_t kRefAwaited = 0x80000000u;
    static constexpr uint32_t kRefMask = ~kRefAwaited;
    std::atomic<uint32_t> m_refs{1};
    std::atomic<BOOL> m_hold{FALSE};
    LONG m_position = 0;
    DWORD m_mixThreadCount = 0;
    BOOL m_asioDriver = FALSE;
    LONG m_extraPluginBuffers = 0;
};

// Where an open engine's render engine is published for its readers: the engine composition owns
// one (it outlives every open), the engine root publishes its render engine into it at the open
// and retires it at the close. The gate counts the takers between reading the pointer and adding
// their reference and carries the closing mark: once it is set no taker enters, so the retire's
// wait for those inside ends however busy the takers are. Taking never waits or allocates (the
// audio and device threads take too).
class CRenderGate {
public:
    CRenderGate() = default;
    CRenderGate(const CRenderGate&) = delete;
    CRenderGate& operator=(const CRenderGate&) = delete;

    // The render engine with one reference added, which the caller releases (S_OK); null and
    // S_FALSE while nothing is published or once the retire has begun.
    HRESULT Take(CRenderEngine** out) const;
    // Whether a render engine is published (nothing is handed out).
    bool HasEngine() const { return m_engine.load(std::memory_order_acquire) != nullptr; }

    // The engine root's side, on the thread that opens and closes the engine.
    void Publish(CRenderEngine* engine);
    // Ends with no taker inside: every reference taken before was added by then.
    void Retire();

private:
    // The takers inside in the low bits; kClosing from the retire on, kRetireWaits while the
    // retire sleeps for the last taker (one futex word: the taker wakes it without touching the
    // gate again).
    static constexpr uint32_t kClosing = 0x40000000u;
    static constexpr uint32_t kRetireWaits = 0x20000000u;
    static constexpr uint32_t kTakerMask = kRetireWaits - 1;
    std::atomic<CRenderEngine*> m_engine{nullptr};
    mutable std::atomic<uint32_t> m_takers{0};
};

// A counted reference to the render engine of a gate for a scope, given back at the scope's end;
// none without a gate.
class CRenderEngineRef {
public:
    explicit CRenderEngineRef(const CRenderGate* gate) {
        if (gate && gate->Take(&m_engine) != S_OK) m_engine = nullptr;
    }
    ~CRenderEngineRef() {
        if (m_engine) m_engine->Release();
    }
    CRenderEngineRef(const CRenderEngineRef&) = delete;
    CRenderEngineRef& operator=(const CRenderEngineRef&) = delete;
    CRenderEngine* get() const { return m_engine; }
    CRenderEngine* operator->() const { return m_engine; }
    explicit operator bool() const { return m_engine != nullptr; }

private:
    CRenderEngine* m_engine = nullptr;
};

