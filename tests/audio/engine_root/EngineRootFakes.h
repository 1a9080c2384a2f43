// Test doubles of the engine's neighbours: a device set with a chosen number of devices, a graph
// with an output source, an allocator, a recorder and the neighbours record, each counting what
// the engine asked of it.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "audio/engine/EngineServices.h"
#include "foundation/CritSec.h"

namespace enginefakes {

// The take flag and the loop pass count are plain fields read through atomic_ref: a std::atomic
// member would take away the assignment that CreateRecorder uses to reset the object.
struct FakeRecorder final : IEngineRecorder {
    HRESULT Create(LONG n) override { inputs = n; return S_OK; }
    BOOL IsInsideTake() override { return std::atomic_ref<BOOL>(insideTake).load(); }
    void SetInsideTake(BOOL on) { std::atomic_ref<BOOL>(insideTake).store(on); }
    // Asks count first, so a query about an input that was never armed answers FALSE without
    // adding an entry to the map.
    BOOL IsArmed(LONG input) override { return armed.count(input) && armed[input]; }
    HRESULT Arm(LONG input, BOOL on) override { armed[input] = on; return S_OK; }
    HRESULT Discard() override { ++discards; return S_OK; }
    HRESULT CreateFiles() override { ++filesCreated; return S_OK; }
    HRESULT SetNow(LONG p) override { now = p; return S_OK; }
    HRESULT Prepare() override { return S_OK; }
    // punchInAt keeps the position last given to SetNow: after SetNow(500) a punch-in records 500,
    // and without any SetNow it stays -1. The take flag is not touched here; a test raises it with
    // SetInsideTake.
    HRESULT PunchIn() override { ++punchIns; punchInAt = now; return S_OK; }
    HRESULT PunchOut() override { ++punchOuts; return S_OK; }
    HRESULT SetPunchRange(LONG s, LONG e) override { punchStart = s; punchEnd = e; return S_OK; }
    HRESULT ClearPunchRange() override { punchStart = punchEnd = -1; return S_OK; }
    // A record offset of -1 means keep the old one: SetOffsets(5, -1) sets takeOffset to 5 and
    // leaves recordOffset as it was. The take offset has no such value and is overwritten every
    // time.
    void SetOffsets(LONG take, LONG record) override { takeOffset = take; if (record != -1) recordOffset = record; }
    void MarkRecording() override { ++marks; }
    HRESULT EndTakeAtDevicePosition() override { ++takesEnded; SetInsideTake(FALSE); return S_OK; }
    HRESULT TakeClips(LONG, void*) override { return S_OK; }
    HRESULT GetRecordPeakSource(LONG, IRecordPeakSource** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FinishRecording() override { return S_OK; }
    BOOL HasRecordPass() override { return FALSE; }
    void Destroy() override { destroyed = true; }
    HRESULT ServiceDisk() override { return S_OK; }
    IWaveInputSink* GetInputSink() override { return nullptr; }
    LONG GetLoopPassCount() override { return std::atomic_ref<LONG>(loopPasses).load(); }

    LONG loopPasses = 0;
    LONG inputs = 0;
    BOOL insideTake = FALSE;  // atomic access only: the disk thread asks while a test sets it
    std::map<LONG, BOOL> armed;
    int discards = 0, filesCreated = 0, punchIns = 0, punchOuts = 0, marks = 0, takesEnded = 0;
    LONG now = -1, punchInAt = -1, punchStart = -1, punchEnd = -1, takeOffset = -7, recordOffset = -7;
    bool destroyed = false;
};

// The state follows the last transport call, 0 after Stop, 1 after Prepare and 2 after Run,
// without checking their order, so a Run with no Prepare before it also succeeds.
struct FakeDeviceSet final : IEngineDeviceSet {
    explicit FakeDeviceSet(LONG outputs = 2, LONG inputs = 3) : outputs(outputs), inputs(inputs) {}
    // With no outputs and no inputs the result is 0x8CA00006; the default 2 and 3 give S_OK. The
    // count and the mode are stored first, so a failed call leaves its trace too.
    HRESULT Initialize(LONG mode, CConfig*) override {
        ++initializes;
        driverMode = mode;
        return outputs + inputs == 0 ? (HRESULT)0x8CA00006 : S_OK;
    }
    void Shutdown() override { ++shutdowns; }
    void CloseHandles() override { ++closeHandles; }
    HRESULT Stop() override { ++stops; state = 0; return S_OK; }
    HRESULT Prepare(BOOL input) override { ++prepares; lastPrepareInput = input; state = 1; return S_OK; }
    HRESULT Run(BOOL record) override {
        ++runs;
        lastRunRecord = record;
        state = 2;
        // The release order publishes runs and lastRunRecord, written just above: a thread that
        // sees the new count with an acquire load also sees those plain fields.
        runCalls.fetch_add(1, std::memory_order_release);
        return S_OK;
    }
    LONG GetState() override { return state; }
    BOOL HasOpenOutputOrEnabledInput() override { return outputs + inputs > 0; }
    void SetRecorder(IEngineRecorder* r) override { recorder = r; }
    IEngineRecorder* GetRecorder() override { return recorder; }
    // Reports position, which no method here changes; SetPosition stores its argument in
    // setPosition instead, so seeking does not move this device.
    HRESULT GetPosition(LONGLONG* p) override { *p = position; return S_OK; }
    HRESULT SetLoopRange(LONG s, LONG e) override { loopStart = s; loopEnd = e; ++loopCalls; return S_OK; }
    HRESULT SetFormat(LONG r, LONG b) override { formatRate = r; formatBits = b; return S_OK; }
    HRESULT SetSampleRate(LONG r) override { runRate = r; return S_OK; }
    void StopSync() override {}
    void DeferPositionReports(BOOL defer) override { deferReports = defer; }
    void BeginPositionReports(LONGLONG p) override { reportsFrom = p; }
    // The hook runs after the value is stored, so it can read the new setPosition. A hook that
    // waits for a thread needing the transport lock would hang.
    void SetPosition(LONGLONG p) override {
        setPosition = p;
        if (onSetPosition) onSetPosition();
    }
    HRESULT SetSyncTarget(IUnknown*, IUnknown*, LONG) override { return S_OK; }
    BOOL IsScrubbing() override { return FALSE; }
    HRESULT SetScrubMode(BOOL, LONG) override { return S_OK; }
    HRESULT ScrubTo(LONG) override { return S_OK; }
    LONG GetBufferBytes() override { return 8192; }
    LONG GetMinFrameBytes() override { return 4; }
    LONG GetBufferFrames() override { return 2048; }
    LONG GetOutputDeviceCount() override { return outputs; }
    LONG GetOutputChannelCount(LONG) override { return 2; }
    LONG GetRecordInputCount() override { return inputs; }
    // Only input 2 is stereo, so the default three inputs have 1 + 1 + 2 = 4 channels and a test
    // meets both widths.
    LONG GetRecordInputChannelCount(LONG i) override { return i == 2 ? 2 : 1; }
    LONG GetInputEntryIndex(LONG) override { return 0; }
    HRESULT GetOutputName(LONG, LPWSTR b, LONG) override { b[0] = 0; return S_OK; }
    HRESULT GetInputName(LONG, LPWSTR b, LONG) override { b[0] = 0; return S_OK; }
    CoreStatistics* GetStatistics() override { return nullptr; }
    CAudCoreAdvise* GetCoreAdvise() override { return nullptr; }
    void ResetLoadMeters() override { ++meterResets; }
    HRESULT SetOfflineCapture(IOfflineCapture*, LONG* bufferFrames) override {
        if (bufferFrames) *bufferFrames = 0;
        return E_NOTIMPL;
    }

    LONG outputs, inputs;
    LONG driverMode = -1;
    std::atomic<LONG> state{0};
    IEngineRecorder* recorder = nullptr;
    LONGLONG position = 0;
    LONGLONG setPosition = -1, reportsFrom = -1;
    BOOL deferReports = FALSE;
    LONG loopStart = -2, loopEnd = -2, formatRate = 0, formatBits = 0, runRate = 0;
    int initializes = 0, shutdowns = 0, closeHandles = 0, stops = 0, prepares = 0, runs = 0, loopCalls = 0,
        meterResets = 0;
    // -1 is neither TRUE nor FALSE, so a call that never came can be told from one made with
    // either value.
    BOOL lastPrepareInput = -1, lastRunRecord = -1;
    std::atomic<int> runCalls{0};  // Run's count for readers on other threads
    // Called inside SetPosition, which the engine calls under its transport lock.
    std::function<void()> onSetPosition;
};

struct FakeOutputSource final : IRenderOutputSource {
    BOOL IsActive() override { return active; }
    HRESULT RunDiskService() override { diskServices.fetch_add(1); return S_OK; }
    LONG GetBitsPerSample() override { return 16; }
    LONG GetSampleRate() override { return 44100; }
    LONG GetStreamCount() override { return 1; }
    HRESULT StartStreams() override { ++streamStarts; return S_OK; }
    HRESULT SetStreamsScrubMode(LONG m) override { scrubMode = m; return S_OK; }
    BOOL IsScrubbing() override { return FALSE; }
    LONG GetStartPosition() override { return 0; }
    LONG GetCurrentPosition() override { return 1234; }
    void SetOfflinePass(BOOL) override {}
    void SetResumePosition(LONG p) override { resume = p; }
    HRESULT Reprime() override { return S_OK; }
    DWORD WaitReady(DWORD) override { return 0; }
    HRESULT AttachDocument(CAudDocument* d) override { attached = d; return S_OK; }
    // A count-in starts only with on set, more than 0 frames and a callback; otherwise the call
    // still succeeds and IsCountInDone answers TRUE at once. The arguments are kept in either
    // case, so a test can inspect them.
    HRESULT SetCountIn(BOOL on, LONG frames, LONG block, ICountInCallback* callback) override {
        countIn = on && frames > 0 && callback;
        countInFrames = frames;
        countInBlock = block;
        countInCallback = callback;
        return S_OK;
    }
    BOOL IsCountInDone() override { return !countIn; }

    BOOL countIn = FALSE;
    LONG countInFrames = 0, countInBlock = 0;
    ICountInCallback* countInCallback = nullptr;
    std::atomic<BOOL> active{FALSE};
    std::atomic<int> diskServices{0};
    int streamStarts = 0;
    LONG scrubMode = -1, resume = -1;
    CAudDocument* attached = nullptr;
};

// Nodes and entries live in maps by id, while the transport calls only count and QueryState stays
// at 1 whatever was called before.
struct FakeGraph final : IRenderGraph {
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (n == 0) destroyed = true;  // the factory keeps the object for the test to look at
        return n;
    }
    BOOL IsNotEditing() override { return !editing; }
    BOOL IsBusy() override { return FALSE; }
    // This is a real critical section, so tests with several threads meet real blocking and lock
    // order on the graph.
    void Lock() override { lock.Lock(); }
    void Unlock() override { lock.Unlock(); }
    HRESULT PrepareGraph(LONG, LONG, LONG, LONG) override { ++prepares; return S_OK; }
    HRESULT Pause() override { ++pauses; return S_OK; }
    HRESULT Run() override { ++runs; return S_OK; }
    HRESULT Stop() override { ++stops; return S_OK; }
    HRESULT SetPosition(LONG p, BOOL) override { position = p; return S_OK; }
    LONG QueryState() override { return 1; }
    HRESULT Reset(LONG) override { return S_OK; }
    HRESULT GetBuffersNeeded(LONG* n) override { *n = 4; return S_OK; }
    HRESULT SetSampleRate(LONG r) override {
        if (refuseRate) return E_FAIL;
        rate = r;
        return S_OK;
    }
    HRESULT CountPlugIns(LONG* n) override { *n = 0; return S_OK; }
    void EditGuardEnter(LONG mode) override { guards.push_back(mode); }
    void EditGuardLeave() override {}
    BOOL FindNode(LONG id, LONG* node) override {
        auto it = nodes.find(id);
        if (it == nodes.end()) return FALSE;
        *node = it->second;
        return TRUE;
    }
    // Handles are 100 above the id, so id 3 gives node 103 and a mix-up of the two shows. Making
    // the same id again gives the same handle, and a failure leaves *node unwritten.
    HRESULT CreateTrackNode(LONG id, LONG, LONG* node) override {
        if (failNodes) return E_OUTOFMEMORY;
        nodes[id] = *node = 100 + id;
        return S_OK;
    }
    // Takes the handle, not the id, so it searches the values; the loop must break after the erase
    // because that makes the iterator invalid. An unknown handle still answers S_OK.
    HRESULT RemoveNode(LONG node) override {
        for (auto it = nodes.begin(); it != nodes.end(); ++it)
            if (it->second == node) { nodes.erase(it); break; }
        return S_OK;
    }
    HRESULT FindOrCreateEntry(LONG id, LONG* entry) override {
        if (failEntries) return E_OUTOFMEMORY;
        entries[id] = *entry = id;
        return S_OK;
    }
    HRESULT RemoveEntry(LONG id) override { entries.erase(id); return S_OK; }
    IRenderOutputSource* GetOutputSource() override { return &source; }
    HRESULT SetLoopRange(LONG start, LONG end) override {
        loopStart = start;
        loopEnd = end;
        return S_OK;
    }
    IAudioOutputPull* GetOutputPull() override { return pull; }
    void AddDocument(CAudDocument*) override {}
    void RemoveDocument(CAudDocument*) override {}
    LONG loopStart = -1, loopEnd = -1;
    IAudioOutputPull* pull = nullptr;  // what an offline render pulls

    std::atomic<ULONG> refs{1};
    bool destroyed = false;
    std::atomic<bool> editing{false};  // read by the engine's disk thread too
    bool refuseRate = false, failNodes = false, failEntries = false;
    CCritSec lock;
    int prepares = 0, pauses = 0, runs = 0, stops = 0;
    LONG position = -1, rate = 0;
    std::vector<LONG> guards;
    std::map<LONG, LONG> nodes, entries;
    FakeOutputSource source;
};

// Graphs are kept by the factory so that tests can look at them after the documents let go.
struct FakeGraphs final : IRenderGraphFactory {
    // Graphs are listed in the order they were made, so made[0] is the first one created; a
    // failure adds nothing and leaves *out unwritten.
    HRESULT CreateGraph(CAudDocument*, LONG, IRenderGraph** out) override {
        if (fail) return E_OUTOFMEMORY;
        auto* g = new FakeGraph;
        g->lock.Create();
        made.push_back(g);
        *out = g;
        return S_OK;
    }
    // Frees the graphs whatever their reference counts, so a document that still uses its graph
    // must be gone before the factory is.
    ~FakeGraphs() {
        for (auto* g : made) delete g;
    }
    bool fail = false;
    std::vector<FakeGraph*> made;
};

struct FakeAllocator final : IEngineSampleAllocator {
    // Only marks the release: the object is a member of FakeNeighbours, so deleting it here would
    // free memory that was never allocated on its own.
    ULONG Release() override { released = true; return 0; }
    HRESULT Decommit() override { return S_OK; }
    // Grants shortBy bytes less than asked but still answers S_OK: 8192 asked with shortBy 192
    // grants 8000. The caller has to compare the sizes to notice.
    HRESULT SetProperties(LONG, LONG bytes, LONG, LONG* granted) override {
        asked = bytes;
        *granted = shortBy ? bytes - shortBy : bytes;
        return S_OK;
    }
    HRESULT Commit() override { ++commits; return S_OK; }
    HRESULT GetSample(IUnknown** s, LONG, const char*) override { *s = nullptr; return S_OK; }
    HRESULT QueryAllocator(IUnknown** a) override { *a = nullptr; return S_OK; }
    bool released = false;
    LONG asked = 0, shortBy = 0;
    int commits = 0;
};

struct FakeMix final : IEngineMixScheduler {
    HRESULT Start(LONG n) override { threads = n; return S_OK; }
    void Reset() override { ++resets; }
    void SetBreak(BOOL f) override { brk = f; }
    void Delete() override { deleted = true; }
    LONG threads = 0;
    int resets = 0;
    BOOL brk = FALSE;
    bool deleted = false;
};

// The allocator, scheduler and recorder handed out are members of this object, so it must outlive
// the engine that uses them. Creating one again resets it in place, and pointers from earlier
// calls then refer to the fresh state.
struct FakeNeighbours final : IEngineNeighbours {
    HRESULT CreateAllocator(const char*, IEngineSampleAllocator** a) override {
        if (failAllocator) return E_OUTOFMEMORY;
        // This also puts shortBy back to 0, so a test must set it after the allocator is created.
        allocator = FakeAllocator{};
        *a = &allocator;
        return S_OK;
    }
    HRESULT CreateMixScheduler(IEngineMixScheduler** m) override {
        mix = FakeMix{};
        *m = &mix;
        // Counted outside mix because the assignment above would wipe a counter kept in it.
        ++mixCreated;
        return S_OK;
    }
    // S_FALSE passes a SUCCEEDED check, so the null pointer is the sign that there is no clock.
    HRESULT GetReferenceClock(IUnknown** c) override { *c = nullptr; return S_FALSE; }
    HRESULT CreateAutomationDoc(IUnknown*, AutomationCollections* out) override;
    HRESULT CreateTimeStretch(IUnknown** o) override { *o = nullptr; return REGDB_E_CLASSNOTREG; }
    HRESULT CreateVideo(CAudDocument*, IUnknown** v) override { *v = nullptr; return S_OK; }
    HRESULT CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fs) override;
    void DestroyFileSys(IUnknown* fs) override;
    HRESULT GetDataFolder(IUnknown* fs, LPWSTR buffer, LONG length) override;
    HRESULT CreateRecorder(IEngineRecorder** r) override { recorder = FakeRecorder{}; *r = &recorder; return S_OK; }

    bool failAllocator = false;
    FakeAllocator allocator;
    FakeMix mix;
    int mixCreated = 0;
    FakeRecorder recorder;
};

}  // namespace enginefakes
