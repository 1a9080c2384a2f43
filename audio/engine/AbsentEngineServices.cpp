// The absent engine neighbours: each answers the failure its caller expects and logs once that it
// is absent. None of them reports a made-up success for work it did not do.
#include <atomic>

#include "audio/engine/EngineError.h"
#include "audio/engine/EngineServices.h"
#include "audio/engine/VideoFileList.h"
#include "foundation/DebugLog.h"

namespace {


// Calls that start or configure something fail, mostly with the no-device code, while stopping
// succeeds because nothing runs. Device and buffer counts are zero, so a loop over them does no
// work. Apart from the log flag, the recorder pointer is the one value kept between calls.
class CAbsentDeviceSet final : public IEngineDeviceSet {
public:
    // Without a device set the engine opens as it would without any device.
    HRESULT Initialize(LONG, CConfig*) override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "device set absent");
        return AUDERR_NODEVICE;
    }
    void Shutdown() override {}
    void CloseHandles() override {}
    HRESULT Stop() override { return S_OK; }
    HRESULT Prepare(BOOL) override { return AUDERR_NODEVICE; }
    HRESULT Run(BOOL) override { return AUDERR_NODEVICE; }
    LONG GetState() override { return 0; }
    BOOL HasOpenOutputOrEnabledInput() override { return FALSE; }
    // Kept without a reference: this class never destroys the recorder, so whoever set it must
    // clear it before the recorder goes.
    void SetRecorder(IEngineRecorder* recorder) override { m_recorder = recorder; }
    IEngineRecorder* GetRecorder() override { return m_recorder; }
    HRESULT GetPosition(LONGLONG* position) override {
        if (position) *position = 0;
        return AUDERR_NODEVICE;
    }
    HRESULT SetLoopRange(LONG, LONG) override { return AUDERR_NODEVICE; }
    HRESULT SetOfflineCapture(IOfflineCapture*, LONG* bufferFrames) override {
        if (bufferFrames) *bufferFrames = 0;
        return E_NOTIMPL;
    }
    HRESULT SetFormat(LONG, LONG) override { return AUDERR_NODEVICE; }
    HRESULT SetSampleRate(LONG) override { return AUDERR_NODEVICE; }
    void StopSync() override {}
    void DeferPositionReports(BOOL) override {}
    void BeginPositionReports(LONGLONG) override {}
    void SetPosition(LONGLONG) override {}
    HRESULT SetSyncTarget(IUnknown*, IUnknown*, LONG) override { return AUDERR_NODEVICE; }
    BOOL IsScrubbing() override { return FALSE; }
    HRESULT SetScrubMode(BOOL, LONG) override { return AUDERR_NODEVICE; }
    HRESULT ScrubTo(LONG) override { return AUDERR_NODEVICE; }
    LONG GetBufferBytes() override { return 0; }
    // One rather than zero, so the value can still serve as a divisor or an alignment.
    LONG GetMinFrameBytes() override { return 1; }
    LONG GetBufferFrames() override { return 0; }
    LONG GetOutputDeviceCount() override { return 0; }
    LONG GetOutputChannelCount(LONG) override { return 0; }
    LONG GetRecordInputCount() override { return 0; }
    LONG GetRecordInputChannelCount(LONG) override { return 1; }
    LONG GetInputEntryIndex(LONG) override { return 0; }
    HRESULT GetOutputName(LONG, LPWSTR buffer, LONG capacity) override { return NoName(buffer, capacity); }
    HRESULT GetInputName(LONG, LPWSTR buffer, LONG capacity) override { return NoName(buffer, capacity); }
    CoreStatistics* GetStatistics() override { return nullptr; }
    CAudCoreAdvise* GetCoreAdvise() override { return nullptr; }
    void ResetLoadMeters() override {}

private:
    // An empty name is written only where there is room for its terminator; a null buffer or a
    // capacity of 0 is left alone. The result is a failure either way, as no index is valid with
    // zero devices.
    static HRESULT NoName(LPWSTR buffer, LONG capacity) {
        if (buffer && capacity > 0) buffer[0] = 0;
        return E_INVALIDARG;
    }
    std::atomic<bool> m_logged{false};
    IEngineRecorder* m_recorder = nullptr;
};

class CAbsentAudioThread final : public IEngineAudioThread {
public:
    HRESULT Start() override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "audio thread absent");
        return E_NOTIMPL;
    }
    HRESULT Stop() override { return S_OK; }  // nothing runs
    BOOL IsPaused() override { return TRUE; }
    // There is no event to signal, so a caller must test for null before it waits.
    HANDLE GetDiskWakeEvent() override { return nullptr; }

private:
    std::atomic<bool> m_logged{false};
};

class CAbsentGraphs final : public IRenderGraphFactory {
public:
    HRESULT CreateGraph(CAudDocument*, LONG, IRenderGraph** graph) override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "audio graph absent");
        if (graph) *graph = nullptr;
        return E_NOTIMPL;
    }

private:
    std::atomic<bool> m_logged{false};
};

// Stands for a parameter collection of an automation document that is not built: only IUnknown.
class CAbsentCollection final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

private:
    // Starts at one: that reference belongs to whoever receives the new object, who must release
    // it.
    std::atomic<ULONG> m_refs{1};
};

// The recorder is absent: nothing can be armed or recorded; what needs no record input succeeds
// because there is truly nothing to do.
class CAbsentRecorder final : public IEngineRecorder {
public:
    HRESULT Create(LONG) override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "recorder absent");
        return S_OK;
    }
    BOOL IsInsideTake() override { return FALSE; }
    BOOL IsArmed(LONG) override { return FALSE; }
    // An input that was never armed needs no disarming, so Arm(2, FALSE) gives S_OK while Arm(2,
    // TRUE) gives E_NOTIMPL.
    HRESULT Arm(LONG, BOOL arm) override { return arm ? E_NOTIMPL : S_OK; }
    HRESULT Discard() override { return S_OK; }
    HRESULT CreateFiles() override { return S_OK; }
    HRESULT SetNow(LONG) override { return S_OK; }
    HRESULT Prepare() override { return S_OK; }
    HRESULT PunchIn() override { return E_NOTIMPL; }
    HRESULT PunchOut() override { return S_OK; }
    HRESULT SetPunchRange(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT ClearPunchRange() override { return S_OK; }
    void SetOffsets(LONG, LONG) override {}
    void MarkRecording() override {}
    // S_FALSE passes a SUCCEEDED test, so a caller learns that there was no take only by comparing
    // the code itself.
    HRESULT EndTakeAtDevicePosition() override { return S_FALSE; }
    HRESULT TakeClips(LONG, void*) override { return E_NOTIMPL; }
    HRESULT GetRecordPeakSource(LONG, IRecordPeakSource** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT FinishRecording() override { return S_FALSE; }
    BOOL HasRecordPass() override { return FALSE; }
    // Valid only for an object made with new, as CreateRecorder does. The pointer is dead after
    // the call, so a device set that still holds it must be given another or null first.
    void Destroy() override { delete this; }
    HRESULT ServiceDisk() override { return S_FALSE; }
    IWaveInputSink* GetInputSink() override { return nullptr; }
    LONG GetLoopPassCount() override { return 0; }

private:
    // One flag per recorder, and each CreateRecorder call makes a new object, so the message can
    // appear again for the next one.
    std::atomic<bool> m_logged{false};
};

// Hands out the engine's other parts. Where no object is made the out pointer is nulled, but the
// result codes differ: the clock and the video give success codes with a null object, so callers
// must test the pointer and not just the code. Only the automation collections and the recorder
// are real objects.
class CAbsentNeighbours final : public IEngineNeighbours {
public:
    HRESULT CreateAllocator(const char*, IEngineSampleAllocator** allocator) override {
        LogAbsentOnce(m_allocatorLogged, g_audioEngineLog, "media-sample allocator absent");
        if (allocator) *allocator = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateMixScheduler(IEngineMixScheduler** scheduler) override {
        LogAbsentOnce(m_mixLogged, g_audioEngineLog, "mix scheduler absent");
        if (scheduler) *scheduler = nullptr;
        return E_NOTIMPL;
    }
    // No clock: the render engine runs without one and hands none to meter clients.
    HRESULT GetReferenceClock(IUnknown** clock) override {
        LogAbsentOnce(m_clockLogged, g_audioEngineLog, "reference clock absent");
        if (clock) *clock = nullptr;
        return S_FALSE;
    }
    HRESULT CreateAutomationDoc(IUnknown*, AutomationCollections* out) override {
        LogAbsentOnce(m_automationLogged, g_audioEngineLog, "automation document absent");
        // Unlike in the methods above, a null argument is an error here, because the new
        // collections have to be handed over somewhere.
        if (!out) return E_POINTER;
        // Three separate objects, each with a count of one, so the caller releases each on its
        // own. Plain new throws when memory runs out, so no null pointer is stored.
        out->connections = new CAbsentCollection;
        out->groups = new CAbsentCollection;
        out->gangs = new CAbsentCollection;
        return S_OK;
    }
    HRESULT CreateTimeStretch(IUnknown** object) override {
        LogAbsentOnce(m_stretchLogged, g_audioEngineLog, "time-stretch object absent");
        if (object) *object = nullptr;
        // The code COM itself gives for a class that is not registered, so a caller can treat both
        // cases alike.
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT CreateVideo(CAudDocument*, IUnknown** video) override {
        LogAbsentOnce(m_videoLogged, g_audioEngineLog, "video object absent");
        if (video) *video = nullptr;
        return S_OK;
    }
    HRESULT CreateFileSys(IUnknown*, CAudConfig*, IUnknown** fileSys) override {
        LogAbsentOnce(m_fileLogged, g_audioEngineLog, "file system absent");
        if (fileSys) *fileSys = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    // CreateFileSys above never yields an object, so there is nothing to destroy.
    void DestroyFileSys(IUnknown*) override {}
    HRESULT GetDataFolder(IUnknown*, LPWSTR buffer, LONG length) override {
        if (buffer && length > 0) buffer[0] = 0;
        return E_NOTIMPL;
    }
    HRESULT CreateRecorder(IEngineRecorder** recorder) override {
        if (!recorder) return E_POINTER;
        *recorder = new CAbsentRecorder;
        return S_OK;
    }

private:
    // A flag for each kind of part, so the first message about one does not silence the others.
    std::atomic<bool> m_allocatorLogged{false}, m_mixLogged{false}, m_clockLogged{false}, m_automationLogged{false},
        m_stretchLogged{false}, m_videoLogged{false}, m_fileLogged{false};
};

// Without the file layer no file reference exists, so none is closed: there is nothing to reopen
// before a start, which is what the answer says.
class CAbsentFileRefs final : public IEngineFileRefs {
public:
    HRESULT ReopenAll() override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "file references (nothing to reopen) absent");
        return S_OK;
    }

private:
    std::atomic<bool> m_logged{false};
};

// Without a user interface a long operation runs to its end: nobody can cancel it.
class CAbsentProgress final : public CAudProgressAdvise {
public:
    BOOL OnProgress(LONG, LONG, LPCWSTR, LPCWSTR, DWORD) override {
        LogAbsentOnce(m_logged, g_audioEngineLog, "progress display absent");
        return TRUE;
    }

private:
    std::atomic<bool> m_logged{false};
};

// A single static instance of each serves every service set completed below, so state such as the
// device set's recorder is shared between them. They must not be deleted.
CAbsentDeviceSet g_absentDeviceSet;
CAbsentProgress g_absentProgress;
CAbsentFileRefs g_absentFileRefs;
CAbsentAudioThread g_absentAudioThread;
CAbsentGraphs g_absentGraphs;
CAbsentNeighbours g_absentNeighbours;

}  // namespace

// Fills the gaps in a set of services so that the members below can be called without a null test.
// A member already set is kept: given only devices, the result has that pointer and the six
// fallbacks for the rest. The pointers are borrowed, so the given services must outlive every user
// of the result.
EngineServices CompleteEngineServices(const EngineServices& given) {
    EngineServices s = given;
    if (!s.devices) s.devices = &g_absentDeviceSet;
    if (!s.audioThread) s.audioThread = &g_absentAudioThread;
    if (!s.graphs) s.graphs = &g_absentGraphs;
    if (!s.parts) s.parts = &g_absentNeighbours;
    if (!s.fileRefs) s.fileRefs = &g_absentFileRefs;
    if (!s.progress) s.progress = &g_absentProgress;
    if (!s.videoOpener) s.videoOpener = &AbsentVideoMediaOpener();
    return s;
}
