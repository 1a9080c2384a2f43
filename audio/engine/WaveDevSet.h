// A set of open wave devices the engine streams through: the devices of the driver model in use, the
// stream format they share, the buffer sizing and the streaming state. Made by whoever opens the
// engine (the program makes one), with the driver cores it can choose.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "audio/engine/AudConfig.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/Silence.h"
#include "audio/engine/WaveDev.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/CoreKS.h"
#include "audio/engine/record/DriftCorrection.h"
#include "foundation/CritSec.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

struct CoreStatistics;
struct DriverEntry;
struct IMediaSample;
struct IOfflineCapture;
class CAudioThread;
class CConfig;
class CCoreAsio;
class CWaveCore;
class CWaveDevSet;

// What the device set needs from the rest of the engine; the engine root hands it in (Attach).
// The device set owns this interface: the root and the tests implement it.
struct IWaveDevSetHost {
    // The render engine's graph is being edited: buffer sizes are then not rounded to DMA blocks.
    virtual BOOL IsGraphUnderEdit() = 0;
    // An error notice (0xC0000118 outputs, 0xC0000119 inputs) to the current document's sink.
    virtual void SendDocumentNotice(DWORD code) = 0;
    // The disk buffer in bytes (Part of the "Aud" settings).
    virtual LONG GetDiskBufferBytes() = 0;
    // Waits between open attempts of a busy device.
    virtual void Sleep(DWORD milliseconds) = 0;
    // A modal message with OK only; 27501 gets the rate and the depth as its two inserts.
    virtual void ShowMessage(UINT stringId, LONG insert1, LONG insert2) = 0;
    // The bad-format dialog over the set's bad devices: IDOK or IDCANCEL.
    virtual INT_PTR ShowBadFormatDialog(CWaveDevSet& set) = 0;
    virtual void SetWaitCursor(BOOL on) = 0;

protected:
    ~IWaveDevSetHost() = default;
};

// Where the filled buffers of the input devices go (the recorder's input service). The device
// set owns this interface; the recorder implements it. Devices are the set's input devices.
struct IWaveInputSink {
    // Before the inputs start (not the audio thread): every device's timeline position.
    virtual void StartInputs(LONGLONG position) = 0;
    // -1 -1: none.
    virtual void SetLoopRange(LONGLONG start, LONGLONG end) = 0;
    // Before the inputs are queued (not the audio thread): room for buffers of up to bytes.
    virtual HRESULT PrepareInputs(LONG maxBufferBytes) = 0;
    // Audio thread: data holds bufferFrames frames, filledBytes of them from the driver. While
    // following a clock the buffer stands for bufferFrames + extraFrames timeline frames.
    virtual HRESULT ProcessInputBuffer(LONG device, BYTE* data, LONG filledBytes, LONG blockAlign, LONG bufferFrames,
                                       LONG bits, LONG extraFrames) = 0;

protected:
    ~IWaveInputSink() = default;
};

class CWaveDevSet {
public:
    enum : LONG { kStopped = 0, kPrepared = 1, kRunning = 2 };
    static constexpr int kMaxDevices = 128;

    // ksFilters: where the set's kernel-streaming filters come from, outliving the set (null, as
    // the program has it: the wave devices' filters).
    explicit CWaveDevSet(const talvo::ks::IFilterSource* ksFilters = nullptr);
    ~CWaveDevSet();
    CWaveDevSet(const CWaveDevSet&) = delete;
    CWaveDevSet& operator=(const CWaveDevSet&) = delete;

    // The engine root's services and its audio thread (either may be null: no UI answers OK,
    // no audio thread streams nothing).
    void Attach(IWaveDevSetHost* host, CAudioThread* audioThread);
    IWaveDevSetHost* Host() const { return m_host; }
    CAudioThread* AudioThread() const { return m_audioThread; }
    // The engine's settings the set and its devices read (null: none; the set then opens
    // nothing). Changed only while the set is stopped; the audio thread reads it each cycle.
    void AttachConfig(CConfig* config);
    CConfig* Config() const { return m_config.load(std::memory_order_acquire); }
    // The driver core the set and its devices stream through, chosen by whoever opens the set;
    // the audio thread reads it from here.
    CDriverChoice& Driver() { return m_driver; }
    const CDriverChoice& Driver() const { return m_driver; }
    // The set's own MME core, the one the MME model chooses; its driver callbacks reach it
    // through the handles it opened.
    CCore32& MmeCore() { return m_mmeCore; }
    // The set's own kernel-streaming core, and the slot of its ASIO core (made over the host of
    // installed drivers when the ASIO model is chosen, freed at the driver release).
    CCoreKS& KsCore() { return m_ksCore; }
    // The machine's kernel-streaming filters as this set listed them, which its core points into.
    CKsFilterLists& KsFilterLists() { return m_ksLists; }
    std::unique_ptr<CCoreAsio>& AsioCoreSlot() { return m_asioCore; }
    // How long the audio thread's render passes and the input service take, for the meters.
    CTimingRecord& RenderTimer() { return m_renderTimer; }
    CTimingRecord& InputServiceTimer() { return m_inputServiceTimer; }
    // How long the disk passes of the engine's graphs take (their readers time into the read
    // record), for the disk meter.
    CTimingRecord& DiskReadTimer() { return m_diskReadTimer; }
    CTimingRecord& DiskWriteTimer() { return m_diskWriteTimer; }
    // The settings' "EnableSSEMixing" as the set last applied them (on without settings): the
    // switch the engine's mixers hand their kernels.
    const std::atomic<bool>* VectorMixing() const { return &m_vectorMixing; }
    // The width the engine mixes at, which the graph's parts read and the set's buffers follow
    // from the next preparation on. It changes only while the set is stopped: the parts read it
    // on every buffer, so a change under a prepared set would reread buffers already sized.
    // S_OK (32 or 64 kept, anything else 32), E_UNEXPECTED (recorded, width unchanged) when
    // not stopped.
    const CMixWidth* MixWidth() const { return &m_mixWidth; }
    HRESULT SetMixSampleBits(WORD bits);
    // The engine's "Aud" settings (disk buffers, folders, dither), read from AUD.INI as the
    // engine opens; the set's meters and whatever the engine makes over the set read them here.
    CAudConfig& AudSettings() { return m_audSettings; }
    const CAudConfig& AudSettings() const { return m_audSettings; }
    // The silence the width's holders fill with ("ZeroFillMethod", "ZeroFillDB"), set as the
    // engine opens.
    void SetSilenceGuard(LONG method, LONG db) { m_mixWidth.Silence().Set(method, db); }

    // ---- Data, initialization, naming ----------------------------------------------------
    HRESULT Initialize();
    LONG GetOutputDeviceCount() const { return m_outputCount; }
    LONG GetInputDeviceCount() const { return m_inputCount; }
    LONG GetInputCount() const;  // record inputs
    LONG CountRecordInputs(LONG inputDevice, LONG* firstIndex) const;
    CWaveInDev* FindInputDevice(LONG recordInput, LONG* firstIndex) const;
    HRESULT GetOutputName(LONG output, LPWSTR buffer, LONG capacity) const;
    HRESULT GetInputName(LONG recordInput, LPWSTR buffer, LONG capacity) const;
    LONG GetInputEntryIndex(LONG recordInput) const;
    CWaveOutDev* GetOutputDevice(LONG i) { return &m_outputs[i]; }
    CWaveInDev* GetInputDevice(LONG i) { return &m_inputs[i]; }
    void SetRecorder(void* recorder) { m_recorder = recorder; }
    // Null: input buffers are only requeued.
    void SetInputSink(IWaveInputSink* sink);
    HRESULT CloseHandles();
    HRESULT Shutdown();

    // ---- Formats -------------------------------------------------------------------------
    HRESULT ProbeDevices(LONG rate, LONG bits, BOOL* changedToMono);
    // ASIO mode: the first enabled output's driver probed at the rate; its buffer sizes go into
    // the entry's DMA records. 0x8CA00020 (the output marked bad) when it refuses.
    HRESULT ProbeAsio(LONG rate, LONG bits, BOOL* flag);
    HRESULT CheckFormats();  // 0 go on, 1 the user disabled devices
    HRESULT CheckMainDevices();
    HRESULT SetFormat(LONG rate, LONG bits);
    HRESULT Reconfigure();
    // E_UNEXPECTED unless the set is stopped; with ASIO the driver is unloaded.
    HRESULT ReleaseDriver();

    // ---- Streaming -----------------------------------------------------------------------
    HRESULT AllocateBuffers();
    void ComputeBufferFigures(LONG* bufferBytes, LONG* minFrameBytes);
    HRESULT SizeBuffers();
    HRESULT Prepare(BOOL prepareInputRing);
    HRESULT OpenDevices();
    HRESULT OpenInputs(LONG* lastIndex);
    HRESULT OpenOutputs(LONG* lastIndex);
    HRESULT PrepareInputRing();
    // The frames an input buffer queued now is to hold: while following a clock (the main
    // output open) the buffer takes the adjustment the output's last buffer took.
    LONG InputBufferFrames() const;
    HRESULT PrepareOutputRing();
    HRESULT Run(BOOL recordFlag);
    HRESULT Stop();
    HRESULT CloseInputs();
    HRESULT CloseOutputs();
    HRESULT EnableInput(LONG i, BOOL flag);
    HRESULT EnableOutput(LONG i, BOOL flag);
    void SetPosition(LONGLONG samples);
    LONGLONG GetPosition();
    HRESULT SetLoopRange(LONGLONG start, LONGLONG end);
    HRESULT GetLoopRange(LONGLONG* start, LONGLONG* end) const;

    // ---- Buffer services (audio thread) --------------------------------------------------
    // sample: null, a sample, or kSilence.
    HRESULT DeliverOutput(LONG output, IMediaSample* sample, LONG mixChannels);
    // Audio thread, before the next pull of the graph: every output whose delivery was turned
    // away gets the silent buffer it owes in its place, so it stays in step with the timeline.
    // Answers whether the main output took one (1), none was owed (0), or the lock was still
    // held (S_FALSE, -1: the buffers stay owed).
    LONG DeliverOwedSilence();
    BOOL OwesSilence() const { return m_owedOutputs.load(std::memory_order_acquire) != 0; }
    // The main output's last delivery was turned away: it queued nothing.
    BOOL MainOwesSilence() const {
        const LONG i = m_mainOutputIndex;
        return m_mainOutput && i >= 0 && i < kMaxDevices && m_owedSilence[i].load(std::memory_order_acquire) != 0;
    }
    // While set (an offline render, the devices not running) the main output's deliveries go
    // to the capture and the other outputs' are dropped.
    void SetOfflineCapture(IOfflineCapture* capture) { m_offlineCapture.store(capture, std::memory_order_release); }
    void CollectOutputBuffers();
    void PollCompletedBuffers();
    HRESULT ServiceInputs(BOOL check);
    void StartDrainNotice(BOOL flag, LONGLONG samples);
    void CountDrain();
    static IMediaSample* const kSilence;

    // ---- Following a sync target and scrubbing -------------------------------------------
    // The sink and the clock belong to the caller (no reference is kept); the flag alone may
    // change. Safe while streaming.
    HRESULT SetSyncTarget(ISyncPositionSink* sink, ISyncReferenceClock* clock, LONG flag);
    BOOL IsSyncActive() const { return m_drift.IsSyncActive(); }
    // The clock drives this run: sync was active when it was prepared or run, and still is
    // (switched on while streaming, it takes hold at the next run).
    BOOL FollowsClock() const { return m_syncRun.load(std::memory_order_acquire) && IsSyncActive(); }
    // Deliveries are stretched to the device buffer: scrubbing, or following the clock.
    BOOL StretchesDeliveries() const { return m_scrubActive.load(std::memory_order_acquire) || FollowsClock(); }
    // The transport paused: the record flag of the main output ends, the sink hears it.
    HRESULT StopSync();
    // Before a run (not while streaming): the run's position reports wait for
    // BeginPositionReports (a count-in plays first). Each run takes it once.
    void DeferPositionReports(BOOL defer) { m_deferReports.store(defer ? TRUE : FALSE, std::memory_order_release); }
    // Audio thread: a run whose reports wait starts them at the position (no allocation, no lock).
    void BeginPositionReports(LONGLONG position);
    // Before a run (not while streaming): the frames taken per buffer follow the target.
    void SetScrubbing(BOOL on);
    BOOL IsScrubbing() const { return m_scrubActive.load(std::memory_order_acquire); }
    void SetScrubTarget(LONGLONG position) { m_scrubTarget.store(position, std::memory_order_release); }
    LONGLONG GetScrubTarget() const { return m_scrubTarget.load(std::memory_order_acquire); }
    double GetScrubRate() const { return m_scrubRate.load(std::memory_order_acquire); }
    // Audio thread, before each pull of the graph: the timeline frames the next device buffer
    // takes (the buffer's frames while nothing stretches).
    LONG BeginOutputBuffer();
    // After the pull: a delivered buffer's drift share goes into the drift record.
    void EndOutputBuffer(BOOL delivered);
    // What the graph's pull reads: the frames of the buffer being filled, and whether the
    // timeline runs backward (a backward scrub) and the streams scrub at all.
    LONG GetCycleFrames(BOOL* scrubbing, BOOL* backward) const;
    // Where the drift record started: the clock's time and the timeline position when the main
    // output had played its first buffer of the run.
    void GetSyncAnchor(LONGLONG* clockTime, LONGLONG* position) const;
    CDriftCorrection& Drift() { return m_drift; }
    // The main output's position error against the sync clock in frames (expected minus played)
    // at the last measurement.
    LONGLONG GetLastSyncError() const { return m_lastSyncError.load(std::memory_order_acquire); }

    // ---- Fields read elsewhere (the audio thread, the render engine, the settings) --------
    static constexpr LONG kDefaultSampleRate = 44100;
    static constexpr LONG kDefaultBufferFrames = 2048;
    LONG m_sampleRate = kDefaultSampleRate;
    LONG m_bitsPerSample = 16;
    LONG m_outputCount = 0;
    LONG m_inputCount = 0;
    std::unique_ptr<CWaveOutDev[]> m_outputs;
    std::unique_ptr<CWaveInDev[]> m_inputs;
    std::set<LONG> m_badInputs, m_badOutputs;  // driver device ids
    LONG m_enabledOutputCount = 0, m_openOutputCount = 0, m_enabledInputCount = 0, m_openInputCount = 0;
    LONG m_outputBufferCount = 0;
    // 64-bit: 32-bit driver counters are unwrapped into these.
    std::atomic<LONGLONG> m_position{0};
    // The main output's driver counter unwrapped (its low 32 bits the counter last read), advanced
    // by whichever thread asks the position; the start position and the counter at the start.
    std::atomic<LONGLONG> m_deviceClock{0};
    std::atomic<LONGLONG> m_startPosition{0};
    std::atomic<LONGLONG> m_startDeviceClock{0};
    // The counter advanced to raw (never back: a thread that read it earlier loses the race).
    LONGLONG AdvanceDeviceClock(DWORD raw);
    std::atomic<LONGLONG> m_outputPosition{0};
    // Where the main output's deliveries got to on the timeline (back while scrubbing backward).
    std::atomic<LONGLONG> m_deliveredPosition{0};
    // Counts the main output's queued buffers and the positions set; a thread that waits for
    // them (a DeliveryWait) is woken at each. The audio thread only counts and wakes: no lock, no
    // allocation, and no call at all while nobody waits.
    std::atomic<uint32_t> m_deliveryCount{0};
    class DeliveryWait {
    public:
        explicit DeliveryWait(CWaveDevSet& set) : m_set(set) { m_set.m_deliveryWaiters.fetch_add(1); }
        ~DeliveryWait() { m_set.m_deliveryWaiters.fetch_sub(1); }
        DeliveryWait(const DeliveryWait&) = delete;
        DeliveryWait& operator=(const DeliveryWait&) = delete;
        // The count now: read before looking at what the deliveries change.
        uint32_t Seen() const { return m_set.m_deliveryCount.load(); }
        // Sleeps while the count is still seen, at most ms; may return early.
        void SleepWhile(uint32_t seen, DWORD ms) const;

    private:
        CWaveDevSet& m_set;
    };
    // Deliveries turned away because a control thread held the lock; each output that lost one
    // plays a silent buffer in its place (counted in m_owedSilencePlayed).
    std::atomic<LONG> m_refusedDeliveries{0};
    std::atomic<LONG> m_owedSilencePlayed{0};
    LONGLONG m_loopStart = -1, m_loopEnd = -1;
    LONG m_loopPassCount = 0;
    LONG m_bufferFrames = kDefaultBufferFrames;  // frames per device buffer
    LONG m_bufferBytes = 8192;
    LONG m_minFrameBytes = 2;
    LONG m_mixSampleBytes = 4;   // 4: the graph mixes in float, 8: in double
    CWaveOutDev* m_mainOutput = nullptr;  // the devices that time the stream, or null
    CWaveInDev* m_mainInput = nullptr;
    LONG m_mainOutputIndex = 0;
    void* m_recorder = nullptr;
    IWaveInputSink* m_inputSink = nullptr;
    DriverStreamHandle* m_probeHandle = nullptr;
    CoreStatistics* m_driverStats = nullptr;
    LONG m_driftWindow = 2;
    LONG m_maxAdjust = 0;
    std::atomic<LONG> m_state{kStopped};
    // Set while a stop is in progress in ASIO mode: the driver's switch then runs no cycle.
    std::atomic<LONG> m_asioStop{0};
    LONG m_runRecordFlag = 0;
    std::atomic<BOOL> m_deferReports{FALSE};  // asked for the next run
    std::atomic<BOOL> m_reportsWait{FALSE};   // this run's reports wait for BeginPositionReports
    std::atomic<LONG> m_scrubActive{0};
    std::atomic<double> m_scrubRate{1.0};
    std::atomic<LONGLONG> m_scrubTarget{0};
    LONG m_drainActive = 0, m_drainBuffersLeft = 0;
    CCritSec m_lock;
    // Opening and closing the devices raise the busy count, then wait for the position readers
    // already past it (a reader counts itself before it reads the busy count).
    std::atomic<LONG> m_busyCount{0};
    std::atomic<LONG> m_positionReaders{0};
    BYTE* m_conversionBuffer = nullptr;
    BYTE* m_recordBuffer = nullptr;
    BYTE* m_channelBuffer = nullptr;
    BYTE* m_stretchBuffer = nullptr;  // a delivery stretched to the device buffer
    size_t m_workSize = 0;
    LONG m_pendingOutputFrames[kMaxDevices] = {};
    // Silent buffers each output owes for deliveries turned away, and their sum.
    std::atomic<LONG> m_owedSilence[kMaxDevices] = {};
    std::atomic<LONG> m_owedOutputs{0};
    LONGLONG m_pendingInputPosition[kMaxDevices] = {};
    static constexpr LONG kMaxRingBuffers = 64;

private:
    // The timeline position the main output has played: its start, the device frames since
    // and what the finished buffers took more or fewer (audio thread).
    LONGLONG PlayedTimeline();
    // The main output's buffer k finished: its adjustment counts as played, the drift measured.
    void MainBufferFinished(DriverStreamHandle* h);
    // A position report to the sink about four times a second while the clock does not drive.
    void ReportPosition();
    // Books up to limit finished buffers of each open output as done (the caller holds the
    // lock); true when one of them marked a burst.
    bool BookFinishedOutputs(CWaveCore* core, LONG limit);
    // DeliverOutput's work once the caller holds the lock.
    HRESULT DeliverHeld(LONG index, IMediaSample* sample, LONG mixChannels);
    // Nothing owed any more (a run starts or the outputs close).
    void ClearOwedSilence();
    HRESULT ProbeOne(bool output, LONG device, DriverEntry* entry, LONG rate, LONG bits, BOOL* changed);
    DWORD OpenProbe(bool output, LONG device, DriverEntry* entry, LONG rate, LONG bits);
    void FreeWorkBuffers();
    void RebuildHandleFormats(LONG rate, LONG bits);
    bool FormatsDiffer(LONG rate, LONG bits) const;
    HRESULT RestartStreaming();
    DriverEntry* OutputEntry(LONG i) const;
    DriverEntry* InputEntry(LONG i) const;
    void SleepMs(DWORD ms);

    IWaveDevSetHost* m_host = nullptr;
    CAudioThread* m_audioThread = nullptr;
    std::atomic<CConfig*> m_config{nullptr};
    CCore32 m_mmeCore;
    CKsFilterLists m_ksLists;  // before the core, which holds them
    CCoreKS m_ksCore{m_ksLists};
    std::unique_ptr<CCoreAsio> m_asioCore;
    CDriverChoice m_driver;
    CTimingRecord m_renderTimer, m_inputServiceTimer, m_diskReadTimer, m_diskWriteTimer;
    std::atomic<bool> m_vectorMixing{true};
    CMixWidth m_mixWidth;
    CAudConfig m_audSettings{nullptr};
    CDriftCorrection m_drift{DriftSettings()};
    // The buffer being filled: timeline frames, drift share, direction.
    std::atomic<LONG> m_cycleFrames{0};
    std::atomic<IOfflineCapture*> m_offlineCapture{nullptr};
    LONG m_cycleShare = 0;
    std::atomic<BOOL> m_cycleBack{FALSE};
    // Per main-output buffer: timeline frames taken minus the buffer's frames.
    LONG m_mainAdjust[kMaxRingBuffers] = {};
    std::atomic<LONGLONG> m_playedAdjust{0};
    // The threads inside a DeliveryWait.
    std::atomic<uint32_t> m_deliveryWaiters{0};
    // A delivery counted, its waiters woken.
    void SignalDelivery();
    // The main output's driver counter unwrapped on the audio thread, since the run.
    DWORD m_syncLastCounter = 0;
    LONGLONG m_syncCounter = 0;
    LONGLONG m_syncStart = 0;
    std::atomic<BOOL> m_syncRun{FALSE};
    BOOL m_syncAnchored = FALSE;
    std::atomic<LONGLONG> m_anchorTime{0}, m_anchorPosition{0};
    std::atomic<LONGLONG> m_lastSyncError{0};
    LONG m_lastBufferBytes = -1, m_lastMinFrameBytes = -1, m_lastOutputBuffers = -1, m_lastMixBytes = -1;
};

// Puts a stopped, empty set back to its start values (for a new engine open).
void ResetWaveDevSet(CWaveDevSet& set);
