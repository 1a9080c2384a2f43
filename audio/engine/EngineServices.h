// What the engine root, the facade, the render engine and the audio document need of the parts of
// the engine built elsewhere: the device set, the audio thread, the recorder, the file system,
// the audio graph and its output source, the media-sample allocator, the reference clock, the
// automation document, the time-stretch object and the video object. The program (or a test)
// fills one EngineServices record and hands it to OpenAudioEngine; every slot left empty gets the
// absent object of AbsentEngineServices(), which answers the failure its caller expects and logs
// once that it is absent.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CAudConfig;
class CAudDocument;
class CAudCoreAdvise;
class CAudProgressAdvise;
class CConfig;
class CRenderGate;
class CWaveDevSet;
struct CoreStatistics;
struct IAudioOutputPull;
struct IOfflineCapture;
struct IEngineRecorder;
struct IWaveInputSink;
struct IVideoMediaOpener;

struct IRecordPeakSource;

// The device set as the engine drives it (states as CWaveDevSet: 0 stopped, 1 prepared, 2 running).
struct IEngineDeviceSet {
    // 0x8CA00006 when there is no audio device at all. config: the engine's settings, which the
    // set and its driver core read until Shutdown.
    virtual HRESULT Initialize(LONG driverMode, CConfig* config) = 0;
    virtual void Shutdown() = 0;
    virtual void CloseHandles() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Prepare(BOOL input) = 0;
    virtual HRESULT Run(BOOL record) = 0;
    virtual LONG GetState() = 0;
    virtual BOOL HasOpenOutputOrEnabledInput() = 0;
    virtual void SetRecorder(IEngineRecorder* recorder) = 0;
    virtual IEngineRecorder* GetRecorder() = 0;
    // 64-bit frames: the driver's 32-bit counters are unwrapped by the device set.
    virtual HRESULT GetPosition(LONGLONG* position) = 0;
    virtual HRESULT SetLoopRange(LONG start, LONG end) = 0;
    virtual HRESULT SetFormat(LONG rate, LONG bits) = 0;
    // The same, at the sample size the devices run at now.
    virtual HRESULT SetSampleRate(LONG rate) = 0;
    // Where the next run starts and what GetPosition answers until then; nothing while running.
    virtual void SetPosition(LONGLONG position) = 0;
    virtual void StopSync() = 0;
    // Before a run: its position reports wait until BeginPositionReports (a count-in plays
    // first); the audio thread starts them at the position the transport runs on from.
    virtual void DeferPositionReports(BOOL defer) = 0;
    virtual void BeginPositionReports(LONGLONG position) = 0;
    virtual HRESULT SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) = 0;
    virtual BOOL IsScrubbing() = 0;
    virtual HRESULT SetScrubMode(BOOL on, LONG position) = 0;
    virtual HRESULT ScrubTo(LONG position) = 0;
    virtual LONG GetBufferBytes() = 0;
    virtual LONG GetMinFrameBytes() = 0;
    // Frames of one device buffer (the engine's block).
    virtual LONG GetBufferFrames() = 0;
    virtual LONG GetOutputDeviceCount() = 0;
    virtual LONG GetOutputChannelCount(LONG output) = 0;
    virtual LONG GetRecordInputCount() = 0;
    virtual LONG GetRecordInputChannelCount(LONG input) = 0;
    virtual LONG GetInputEntryIndex(LONG input) = 0;
    virtual HRESULT GetOutputName(LONG output, LPWSTR buffer, LONG capacity) = 0;
    virtual HRESULT GetInputName(LONG input, LPWSTR buffer, LONG capacity) = 0;
    // Null when the set holds no statistics block or no core.
    virtual CoreStatistics* GetStatistics() = 0;
    virtual CAudCoreAdvise* GetCoreAdvise() = 0;
    // Resets the four load-meter timing records (disk read, disk write, render, input service).
    virtual void ResetLoadMeters() = 0;
    // An offline render: while a capture is set the main output's mixes go to it and not to the
    // devices; *bufferFrames gets the frames of one pull. E_NOTIMPL where the set cannot.
    virtual HRESULT SetOfflineCapture(IOfflineCapture* capture, LONG* bufferFrames) = 0;

protected:
    ~IEngineDeviceSet() = default;
};

// The audio thread as the render engine and the facade start and stop it.
struct IEngineAudioThread {
    virtual HRESULT Start() = 0;
    // Returns once the thread has stopped rendering (joined or paused, never left running wild).
    virtual HRESULT Stop() = 0;
    virtual BOOL IsPaused() = 0;
    // The event the audio thread sets after each cycle that fed the output source; null if none.
    virtual HANDLE GetDiskWakeEvent() = 0;

protected:
    ~IEngineAudioThread() = default;
};

// The recorder (record inputs, takes, record files). Boolean queries answer TRUE or FALSE.
struct IEngineRecorder {
    virtual HRESULT Create(LONG recordInputs) = 0;
    virtual BOOL IsInsideTake() = 0;
    virtual BOOL IsArmed(LONG input) = 0;
    virtual HRESULT Arm(LONG input, BOOL arm) = 0;
    virtual HRESULT Discard() = 0;
    virtual HRESULT CreateFiles() = 0;
    virtual HRESULT SetNow(LONG position) = 0;
    virtual HRESULT Prepare() = 0;
    virtual HRESULT PunchIn() = 0;
    virtual HRESULT PunchOut() = 0;
    virtual HRESULT SetPunchRange(LONG start, LONG end) = 0;
    virtual HRESULT ClearPunchRange() = 0;
    virtual void SetOffsets(LONG takeOffset, LONG recordOffset) = 0;
    virtual void MarkRecording() = 0;
    virtual HRESULT EndTakeAtDevicePosition() = 0;
    virtual HRESULT TakeClips(LONG input, void* trackRecord) = 0;
    // The record input's record-peak source (AddRef'ed), for a live waveform of what it records.
    virtual HRESULT GetRecordPeakSource(LONG input, IRecordPeakSource** out) = 0;
    virtual HRESULT FinishRecording() = 0;
    // Files were made for a recording that is not finished yet.
    virtual BOOL HasRecordPass() = 0;
    virtual void Destroy() = 0;
    // Writes what the audio thread queued (the render engine's disk thread).
    virtual HRESULT ServiceDisk() = 0;
    // Where the device set hands its input buffers; null: nothing is recorded.
    virtual IWaveInputSink* GetInputSink() = 0;
    // The passes the inputs' side has wrapped through the loop since it was set or the position
    // moved before its start (0 without inputs or a loop); any thread, the clock's too.
    virtual LONG GetLoopPassCount() = 0;

protected:
    ~IEngineRecorder() = default;
};

// Told by the output source about a count-in it runs (the audio thread: no allocation, no lock).
struct ICountInCallback {
    // The count-in has been played: the transport runs on from the position.
    virtual void CountInPassed(LONGLONG position) = 0;
    // The count-in ended (played or cut short): the streams are back at its start.
    virtual void CountInEnded() = 0;

protected:
    ~ICountInCallback() = default;
};

// The project's graph output source: the streams it feeds from disk (Part of the clips layer).
struct IRenderOutputSource {
    virtual BOOL IsActive() = 0;
    // Read-ahead and record writing, timed by the disk-load meter.
    virtual HRESULT RunDiskService() = 0;
    virtual LONG GetBitsPerSample() = 0;
    virtual LONG GetSampleRate() = 0;
    virtual LONG GetStreamCount() = 0;
    virtual HRESULT StartStreams() = 0;
    virtual HRESULT SetStreamsScrubMode(LONG mode) = 0;
    virtual BOOL IsScrubbing() = 0;
    virtual LONG GetStartPosition() = 0;
    virtual LONG GetCurrentPosition() = 0;
    virtual void SetResumePosition(LONG position) = 0;
    virtual HRESULT Reprime() = 0;
    // WAIT_OBJECT_0 when the streams became ready within the time.
    virtual DWORD WaitReady(DWORD milliseconds) = 0;
    virtual HRESULT AttachDocument(CAudDocument* document) = 0;
    // Before a start: the next run counts in for frames (rounded up to whole blocks of
    // blockFrames) from where the streams stand, then plays from there; callback hears of it
    // (null: no count-in is run). FALSE or frames below 1: none.
    virtual HRESULT SetCountIn(BOOL active, LONG frames, LONG blockFrames, ICountInCallback* callback) = 0;
    // FALSE while a count-in runs.
    virtual BOOL IsCountInDone() = 0;
    // An offline pass pulls faster than real time: while on, each pull first reads ahead on the
    // pulling thread instead of leaving it to the disk thread.
    virtual void SetOfflinePass(BOOL on) = 0;

protected:
    ~IRenderOutputSource() = default;
};

// The project's audio graph as the render engine and the audio document drive it. Shared by a
// document and its clones through the reference count.
struct IRenderGraph {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual BOOL IsNotEditing() = 0;
    virtual BOOL IsBusy() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual HRESULT PrepareGraph(LONG streamMode, LONG a, LONG b, LONG c) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT SetPosition(LONG position, BOOL notRunning) = 0;
    virtual LONG QueryState() = 0;
    virtual HRESULT Reset(LONG flag) = 0;
    virtual HRESULT GetBuffersNeeded(LONG* count) = 0;
    // The rate the graph is to run at (the new rate).
    virtual HRESULT SetSampleRate(LONG rate) = 0;
    virtual HRESULT CountPlugIns(LONG* count) = 0;
    virtual void EditGuardEnter(LONG mode) = 0;
    virtual void EditGuardLeave() = 0;
    // Track nodes: FindNode answers TRUE and the node id when the track id has a node.
    virtual BOOL FindNode(LONG trackId, LONG* nodeId) = 0;
    virtual HRESULT CreateTrackNode(LONG trackId, LONG flags, LONG* nodeId) = 0;
    // Removes the node with all its connections.
    virtual HRESULT RemoveNode(LONG nodeId) = 0;
    virtual HRESULT FindOrCreateEntry(LONG trackId, LONG* entry) = 0;
    virtual HRESULT RemoveEntry(LONG trackId) = 0;
    // Null when the graph has no output source.
    virtual IRenderOutputSource* GetOutputSource() = 0;
    // The loop the streams play (start below 0: none).
    virtual HRESULT SetLoopRange(LONG start, LONG end) = 0;
    // What the audio thread pulls once per device buffer; null when the graph cannot render.
    virtual IAudioOutputPull* GetOutputPull() = 0;
    // A document that takes a share of the graph (a clone beside its source) and one that lets
    // go of it say so: the graph answers to a document that still holds it, never to one gone.
    virtual void AddDocument(CAudDocument* document) = 0;
    virtual void RemoveDocument(CAudDocument* document) = 0;

protected:
    ~IRenderGraph() = default;
};

struct IRenderGraphFactory {
    // A new graph with one reference, numbering its nodes from firstNodeId.
    virtual HRESULT CreateGraph(CAudDocument* document, LONG firstNodeId, IRenderGraph** graph) = 0;

protected:
    ~IRenderGraphFactory() = default;
};

// The engine's media-sample allocator ("RenderEngine").
struct IEngineSampleAllocator {
    virtual ULONG Release() = 0;
    virtual HRESULT Decommit() = 0;
    // Asks for buffers of bytes each; *granted gets the size granted.
    virtual HRESULT SetProperties(LONG buffers, LONG bytes, LONG extraBuffers, LONG* granted) = 0;
    virtual HRESULT Commit() = 0;
    // A buffer of size stereo-pair units, recorded with the label.
    virtual HRESULT GetSample(IUnknown** sample, LONG size, const char* label) = 0;
    // The allocator's IMemAllocator face, one reference added.
    virtual HRESULT QueryAllocator(IUnknown** allocator) = 0;

protected:
    ~IEngineSampleAllocator() = default;
};

struct IEngineMixScheduler {
    virtual HRESULT Start(LONG threads) = 0;
    virtual void Reset() = 0;
    virtual void SetBreak(BOOL flag) = 0;
    virtual void Delete() = 0;

protected:
    ~IEngineMixScheduler() = default;
};

// The automation document's three parameter collections, each with one reference.
struct AutomationCollections {
    IUnknown* connections = nullptr;
    IUnknown* groups = nullptr;
    IUnknown* gangs = nullptr;
};

// The audio engine's neighbours that the root creates or takes references to.
struct IEngineNeighbours {
    // The engine's media-sample allocator, or a failure.
    virtual HRESULT CreateAllocator(const char* name, IEngineSampleAllocator** allocator) = 0;
    virtual HRESULT CreateMixScheduler(IEngineMixScheduler** scheduler) = 0;
    // The engine reference clock with one reference.
    virtual HRESULT GetReferenceClock(IUnknown** clock) = 0;
    // A new automation document's collections (shared: the given document's).
    virtual HRESULT CreateAutomationDoc(IUnknown* share, AutomationCollections* out) = 0;
    // The time-stretch object (algorithm set to 3), or a failure.
    virtual HRESULT CreateTimeStretch(IUnknown** object) = 0;
    // A video object over the document; S_OK with null when there is no video player.
    virtual HRESULT CreateVideo(CAudDocument* document, IUnknown** video) = 0;
    // The file system object for the root: its IFileSys face, whose reference counting goes to
    // outer, whose folders are those of settings (the root's "Aud" settings); destroyed with
    // DestroyFileSys.
    virtual HRESULT CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fileSys) = 0;
    virtual void DestroyFileSys(IUnknown* fileSys) = 0;
    // The file system's audio data folder (260 characters).
    virtual HRESULT GetDataFolder(IUnknown* fileSys, LPWSTR buffer, LONG length) = 0;
    virtual HRESULT CreateRecorder(IEngineRecorder** recorder) = 0;

protected:
    ~IEngineNeighbours() = default;
};

// The audio file references as the facade's start reopens them (mode 9, share mode 2): the
// files closed since (CloseAllFiles, a rename) are opened again before anything streams.
struct IEngineFileRefs {
    // Reopens every registered reference whose file is not open; the first failure.
    virtual HRESULT ReopenAll() = 0;

protected:
    ~IEngineFileRefs() = default;
};

// One record handed to the engine at open. Null slots take the absent objects.
struct EngineServices {
    IEngineDeviceSet* devices = nullptr;
    IEngineAudioThread* audioThread = nullptr;
    IRenderGraphFactory* graphs = nullptr;
    IEngineNeighbours* parts = nullptr;
    IEngineFileRefs* fileRefs = nullptr;
    HMODULE resourceModule = nullptr;
    // AUD.INI; null: beside the resource module (the program when that is null too).
    LPCWSTR audIniPath = nullptr;
    // The UI's progress sink for the engine's progress messages; the absent one always goes on.
    CAudProgressAdvise* progress = nullptr;
    // Opens the media files of the documents' video file lists; the absent one refuses them.
    IVideoMediaOpener* videoOpener = nullptr;
    // The device set behind devices, which the wave profiler measures (null: no profiler runs).
    CWaveDevSet* deviceSet = nullptr;
    // The engine's "Aud" settings, which the open reads from AUD.INI and the root, its render
    // engine and its documents read after; the open fails without them.
    CAudConfig* audSettings = nullptr;
    // Where the open publishes the render engine for the opener's readers and the close retires
    // it; it outlives the engine. Null: the opener's readers find none.
    CRenderGate* renderGate = nullptr;
    // Nobody answers questions (a run that ends after its batch): the device set's open does not
    // offer the profiler run it would, which stays unprofiled for the next open that is attended.
    bool unattended = false;
};

// Fills the empty slots of a copy of the record with the absent objects.
EngineServices CompleteEngineServices(const EngineServices& given);
