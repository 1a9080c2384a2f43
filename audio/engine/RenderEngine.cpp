#include "audio/engine/RenderEngine.h"

#include <algorithm>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

// Holds the engine lock for one scope.
class RenderLock {
public:
    explicit RenderLock(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~RenderLock() { m_lock.Unlock(); }
    RenderLock(const RenderLock&) = delete;
    RenderLock& operator=(const RenderLock&) = delete;

private:
    CCritSec& m_lock;
};

}  // namespace

CRenderEngine::CRenderEngine(const EngineServices& services, const CAudConfig* config)
    : m_services(CompleteEngineServices(services)), m_config(config) {}

const CMixWidth* CRenderEngine::MixWidth() const {
    return m_services.deviceSet ? m_services.deviceSet->MixWidth() : nullptr;
}

HRESULT CRenderEngine::Create(const EngineServices& services, const CAudConfig* config, BOOL mixThreadsOn,
                              DWORD mixThreadCount, CRenderEngine** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    std::unique_ptr<CRenderEngine> engine(new (std::nothrow) CRenderEngine(services, config));
    if (!engine || !engine->m_lock.Create()) return EngineFail(E_OUTOFMEMORY);
    engine->m_disk.SetTimeout(20);
    engine->m_diskStopWake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!engine->m_diskStopWake) return EngineFail(E_OUTOFMEMORY);
    IEngineRecorder* recorder = nullptr;
    if (FAILED(engine->m_services.parts->CreateRecorder(&recorder)) || !recorder) return EngineFail(E_OUTOFMEMORY);
    engine->m_recorder = recorder;
    engine->m_disk.SetClient(engine.get());
    if (!engine->m_disk.Start()) return EngineFail(E_OUTOFMEMORY);
    SetThreadPriority(engine->m_disk.GetThreadHandle(), THREAD_PRIORITY_IDLE);
    engine->m_diskPriority.store(THREAD_PRIORITY_IDLE);
    engine->m_diskPriorityApplied.store(THREAD_PRIORITY_IDLE);
    HRESULT hr = engine->m_services.parts->GetReferenceClock(&engine->m_clock);
    if (FAILED(hr)) return EngineFail(hr);
    engine->m_mixThreadCount = mixThreadCount;
    hr = engine->EnableMixThreads(mixThreadsOn);
    if (FAILED(hr)) return hr;
    *out = engine.release();
    return S_OK;
}

CRenderEngine::~CRenderEngine() {
    StopDiskThread();
    if (m_diskStopWake) SetEvent(m_diskStopWake);
    m_disk.Stop();
    Close();
    if (m_recorder) {
        if (m_services.devices->GetRecorder() == m_recorder) m_services.devices->SetRecorder(nullptr);
        m_recorder->Destroy();
        m_recorder = nullptr;
    }
    if (m_clock) m_clock->Release();
    m_clock = nullptr;
    if (m_mix) m_mix->Delete();
    m_mix = nullptr;
    if (m_diskStopWake) CloseHandle(m_diskStopWake);
}

// ---- Open, close, mix threads, samples ---------------------------------------------------------

HRESULT CRenderEngine::Open() {
    if (m_allocator) return S_FALSE;
    IEngineSampleAllocator* allocator = nullptr;
    HRESULT hr = m_services.parts->CreateAllocator("RenderEngine", &allocator);
    if (FAILED(hr) || !allocator) return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
    hr = m_recorder->Create(m_services.devices->GetRecordInputCount());
    if (FAILED(hr)) {
        allocator->Release();
        return EngineFail(hr);
    }
    m_allocator = allocator;
    m_services.devices->SetRecorder(m_recorder);
    return S_OK;
}

HRESULT CRenderEngine::Close() {
    if (!m_allocator) return S_FALSE;
    m_services.audioThread->Stop();
    RenderLock lock(m_lock);
    m_services.devices->Stop();
    m_allocator->Release();
    m_allocator = nullptr;
    if (m_services.devices->GetRecorder() == m_recorder) m_services.devices->SetRecorder(nullptr);
    if (m_mix) m_mix->Delete();
    m_mix = nullptr;
    return S_OK;
}

HRESULT CRenderEngine::EnableMixThreads(BOOL flag) {
    flag = flag ? TRUE : FALSE;
    if (flag == (m_mix != nullptr)) return S_OK;
    if (!flag) {
        m_mix->Delete();
        m_mix = nullptr;
        return S_OK;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const LONG count = MixThreadsFor(m_mixThreadCount, LONG(info.dwNumberOfProcessors));
    if (count <= 0) return S_OK;
    IEngineMixScheduler* mix = nullptr;
    HRESULT hr = m_services.parts->CreateMixScheduler(&mix);
    if (FAILED(hr) || !mix) return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
    hr = mix->Start(std::min<LONG>(count, 31));
    if (FAILED(hr)) {
        mix->Delete();
        return EngineFail(hr);
    }
    m_mix = mix;
    return S_OK;
}

HRESULT CRenderEngine::AllocMediaSample(IUnknown** sample, LONG size, const char* label) {
    if (!sample) return EngineFail(E_POINTER);
    *sample = nullptr;
    if (!m_allocator) return EngineFail(E_OUTOFMEMORY);
    return EngineFail(m_allocator->GetSample(sample, size, label));
}

void CRenderEngine::SetBreak(BOOL flag) {
    m_break.store(flag ? TRUE : FALSE, std::memory_order_release);
    if (CAudDocument* doc = m_document.load(std::memory_order_acquire)) {
        if (flag) doc->m_breakRequests.fetch_add(1);
        else doc->m_breakAcknowledged.store(doc->m_breakRequests.load());
    }
    if (m_mix) m_mix->SetBreak(flag);
}

void CRenderEngine::RaiseBreak() { SetBreak(TRUE); }

IRenderGraph* CRenderEngine::GetGraph() {
    CAudDocument* doc = m_document.load(std::memory_order_acquire);
    return doc ? doc->GetGraph() : nullptr;
}

IRenderGraph* CRenderEngine::LockCurrentGraph() {
    for (;;) {
        IRenderGraph* graph = GetGraph();
        if (!graph) return nullptr;
        graph->Lock();
        if (GetGraph() == graph) return graph;
        graph->Unlock();  // switched before the lock was had
    }
}

// ---- Queries -----------------------------------------------------------------------------------

LONG CRenderEngine::IsStreamIdle() {
    if (m_state.load() == kRunning && m_services.devices->GetState() == 2 && !m_services.audioThread->IsPaused())
        return 0;
    return 1;
}

HRESULT CRenderEngine::IsIdle() {
    IRenderGraph* graph = GetGraph();
    if (!graph) return E_ACCESSDENIED;
    if (graph->IsBusy()) return S_OK;
    if (m_state.load() != kRunning) return 1;
    IRenderOutputSource* source = graph->GetOutputSource();
    return source && source->IsActive() ? S_OK : 1;
}

LONG CRenderEngine::HasActiveTrack() {
    CAudDocument* doc = m_document.load(std::memory_order_acquire);
    if (!doc) return 1;
    LONG answer = 1;
    doc->ForEachTrack([&](const CAudDocTrack& t) {
        if (t.m_active) answer = 0;
    });
    return answer;
}

LONG CRenderEngine::IsInTake() { return m_recorder && m_recorder->IsInsideTake() ? 0 : 1; }
LONG CRenderEngine::IsInputArmed(LONG input) { return m_recorder && m_recorder->IsArmed(input) ? 0 : 1; }

BOOL CRenderEngine::CanRender() {
    CAudDocument* doc = m_document.load(std::memory_order_acquire);
    if (doc && doc->m_breakRequests.load() != doc->m_breakAcknowledged.load() && !m_break.load()) {
        m_break.store(TRUE, std::memory_order_release);
        doc->m_breakRequests.fetch_add(1);
        if (m_mix) m_mix->SetBreak(TRUE);
    }
    return m_break.load(std::memory_order_acquire) ? FALSE : TRUE;
}

LONG CRenderEngine::TakeStopRequest() { return m_stopRequest.exchange(FALSE) ? 0 : 1; }
LONG CRenderEngine::IsScrubbing() { return m_services.devices->IsScrubbing() ? 0 : 1; }

HRESULT CRenderEngine::GetState(LONG* state) {
    if (!state) return EngineFail(E_POINTER);
    *state = m_state.load();
    return S_OK;
}

HRESULT CRenderEngine::GetDocument(CAudDocument** document) {
    if (!document) return EngineFail(E_POINTER);
    *document = m_document.load();
    return *document ? S_OK : S_FALSE;
}

HRESULT CRenderEngine::GetAllocator(IUnknown** allocator) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = nullptr;
    if (!m_allocator) return S_OK;
    return EngineFail(m_allocator->QueryAllocator(allocator));
}

HRESULT CRenderEngine::ResetTakeOffset() {
    if (!m_recorder) return EngineFail(E_INVALIDARG);
    m_recorder->SetOffsets(0, -1);
    return S_OK;
}

LONG CRenderEngine::IsHoldSet() { return m_hold.load() ? 0 : 1; }

HRESULT CRenderEngine::SetHold(BOOL flag) {
    m_hold.store(flag ? TRUE : FALSE);
    return S_OK;
}

HRESULT CRenderEngine::GetEditState() {
    // The same streaming that makes the project refuse a change of its synths.
    const HRESULT idle = IsIdle();
    if (idle == E_ACCESSDENIED) return E_ACCESSDENIED;
    return idle == S_OK ? 0 : 1;
}

HRESULT CRenderEngine::IsPreviewPlaying() {
    IRenderGraph* graph = GetGraph();
    if (!graph) return E_ACCESSDENIED;
    IRenderOutputSource* source = graph->GetOutputSource();
    if (source && source->IsActive() && m_previewActive && m_state.load() == kRunning) return 0;
    return 1;
}

// ---- Disk thread -------------------------------------------------------------------------------

DWORD CRenderEngine::PlaybackIntervalMs(LONG diskBufBytes, LONG bitsPerSample, LONG sampleRate) {
    LONG bytes = std::max<LONG>(1, (bitsPerSample + 7) / 8);
    if (sampleRate <= 0) return 100;
    return DWORD((LONGLONG(diskBufBytes / bytes) * 1000) / sampleRate);
}

DWORD CRenderEngine::RecordIntervalMs(LONG diskRecBufKb, LONG pageSize, LONG bitsPerSample, LONG sampleRate) {
    LONG bytes = std::max<LONG>(1, (bitsPerSample + 7) / 8);
    if (pageSize <= 0) pageSize = 4096;
    if (sampleRate <= 0) return 100;
    LONGLONG size = LONGLONG(diskRecBufKb) * 1024;
    size = (size + pageSize - 1) / pageSize * pageSize;
    LONGLONG ms = (size / bytes) * 1000 / sampleRate;
    return DWORD(std::min<LONGLONG>(ms, 100));
}

void CRenderEngine::SetDiskWaitHandle(HANDLE handle) { m_diskWait.store(handle); }

DWORD CRenderEngine::Run() {
    // A priority the audio thread asked for is taken here, on the disk thread itself.
    const int want = m_diskPriority.load();
    if (want != m_diskPriorityApplied.exchange(want)) SetThreadPriority(m_disk.GetThreadHandle(), want);
    if (m_state.load() != kRunning || m_diskStopping.load()) return S_OK;
    ServeRestartRequest();
    // Record files are written here, never on the audio thread.
    if (m_recorder) m_recorder->ServiceDisk();
    const BOOL inTake = m_recorder && m_recorder->IsInsideTake();
    IRenderGraph* graph = GetGraph();
    IRenderOutputSource* source = graph ? graph->GetOutputSource() : nullptr;
    if (!source) return S_OK;
    source->RunDiskService();
    const LONG bits = source->GetBitsPerSample();
    const LONG rate = source->GetSampleRate();
    const LONG diskBuf = (m_config ? m_config->m_diskBufSize : 128) * 1024;
    const LONG recBuf = m_config ? m_config->m_diskRecBufSize : 128;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    DWORD wait = inTake ? RecordIntervalMs(recBuf, LONG(info.dwPageSize), bits, rate)
                        : PlaybackIntervalMs(diskBuf, bits, rate);
    // A stop ends the wait at once: the interval is over a second at the default buffer size,
    // and the stop waits for this cycle to end.
    const HANDLE handles[2] = {m_diskStopWake, m_diskWait.load()};
    WaitForMultipleObjects(handles[1] ? 2 : 1, handles, FALSE, wait);
    return S_OK;
}

void CRenderEngine::ServeRestartRequest() {
    if (!m_restartRequest.load(std::memory_order_acquire) && !m_reopenRequest.load(std::memory_order_acquire)) return;
    // Only tried: a transport operation holding the lock may be pausing this thread (the request
    // stays for a later cycle). The graph's lock is not taken, so its order before the
    // transport's holds.
    if (!m_lock.TryLock()) return;
    // Devices are not closed under an open edit: the mark waits for a later cycle.
    IRenderGraph* graph = GetGraph();
    if (m_reopenRequest.load(std::memory_order_acquire) && graph && graph->IsNotEditing() &&
        m_reopenRequest.exchange(FALSE, std::memory_order_acq_rel))
        ReopenDevices();
    if (m_restartRequest.exchange(FALSE, std::memory_order_acq_rel)) RestartDevices();
    m_lock.Unlock();
}

HRESULT CRenderEngine::RestartChangedDevices() {
    m_reopenRequest.store(TRUE, std::memory_order_release);
    return S_OK;
}

HRESULT CRenderEngine::ReopenDevices() {
    // Not streaming: the next start opens the devices as they are selected then.
    if (!m_started.load() || m_state.load() != kRunning) return S_OK;
    IEngineDeviceSet* devices = m_services.devices;
    // The devices go on from where they got to.
    LONGLONG position = 0;
    const BOOL known = SUCCEEDED(devices->GetPosition(&position));
    if (devices->GetState() == 2) devices->Stop();
    if (known) devices->SetPosition(position);
    HRESULT hr = devices->Prepare(m_recorder->IsInsideTake());
    if (FAILED(hr)) return EngineFail(hr);
    m_recorder->MarkRecording();
    return EngineFail(devices->Run(TRUE));
}

HRESULT CRenderEngine::StartDiskThread() {
    RenderLock lock(m_lock);
    m_disk.SetTimeout(0);
    ResetEvent(m_diskStopWake);
    int priority = GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS ? THREAD_PRIORITY_IDLE
                                                                                     : THREAD_PRIORITY_ABOVE_NORMAL;
    if (m_disk.GetThreadHandle()) SetThreadPriority(m_disk.GetThreadHandle(), priority);
    m_diskPriority.store(priority);
    m_diskPriorityApplied.store(priority);
    m_disk.Resume();
    m_diskRunning.store(TRUE);
    return S_OK;
}

HRESULT CRenderEngine::StopDiskThread() {
    RenderLock lock(m_lock);
    if (!m_diskRunning.load()) return S_OK;
    m_disk.SetTimeout(10);
    m_diskStopping.store(TRUE);
    SetEvent(m_diskStopWake);
    // Waits on the worker's parked event, not on a time: the document may be torn down once the
    // transport stopped.
    m_disk.PauseAndWait();
    // Lowered once parked, so that the pass this waits for runs at the priority it had.
    if (m_disk.GetThreadHandle()) SetThreadPriority(m_disk.GetThreadHandle(), THREAD_PRIORITY_IDLE);
    m_diskPriority.store(THREAD_PRIORITY_IDLE);
    m_diskPriorityApplied.store(THREAD_PRIORITY_IDLE);
    // A restart asked for the stream that ends here is not carried into the next one.
    m_restartRequest.store(FALSE, std::memory_order_release);
    m_diskRunning.store(FALSE);
    m_diskStopping.store(FALSE);
    return S_OK;
}

// The audio thread calls these around each render step: no system call, no lock, no allocation.
int CRenderEngine::GetDiskThreadPriority() { return m_disk.HasThread() ? m_diskPriority.load() : 0; }

HRESULT CRenderEngine::SetDiskThreadPriority(int priority) {
    if (!m_diskRunning.load()) return E_UNEXPECTED;
    m_diskPriority.store(priority);
    return S_OK;
}

// ---- The gate --------------------------------------------------------------------------------

HRESULT CRenderGate::Take(CRenderEngine** out) const {
    if (!out) return E_POINTER;
    // The taker is counted before the engine is looked at: the retire marks the gate and clears
    // the engine first and then waits for the count, so either it sees this reference or this
    // sees no engine.
    uint32_t takers = m_takers.load(std::memory_order_seq_cst);
    do {
        if (takers & kClosing) {
            *out = nullptr;
            return S_FALSE;
        }
    } while (!m_takers.compare_exchange_weak(takers, takers + 1, std::memory_order_seq_cst));
    CRenderEngine* render = m_engine.load(std::memory_order_seq_cst);
    if (render) render->AddRef();
    // The last taker out wakes a retire asleep on the word; it may be any thread, the audio
    // thread included: one store and one wake, and the wake reads no memory.
    talvo::win::FutexLeave(m_takers, kTakerMask, kRetireWaits);
    *out = render;
    return render ? S_OK : S_FALSE;
}

void CRenderGate::Publish(CRenderEngine* engine) {
    m_engine.store(engine, std::memory_order_seq_cst);
    // Only the closing mark goes: takers may be inside a gate never retired, and each of them
    // still gives its count back.
    m_takers.fetch_and(~kClosing, std::memory_order_seq_cst);
}

void CRenderGate::Retire() {
    m_takers.fetch_or(kClosing | kRetireWaits, std::memory_order_seq_cst);
    m_engine.store(nullptr, std::memory_order_seq_cst);
    talvo::win::FutexWaitUntilClear(m_takers, kTakerMask);
    m_takers.fetch_and(~kRetireWaits, std::memory_order_seq_cst);
}

ULONG CRenderEngine::Release() {
    // The engine root's close may delete the engine as soon as the count is 0: nothing here
    // touches it after the decrement (the wake reads no memory). Releases come from any thread,
    // the audio thread included: one store, and a wake only while the close waits.
    const uint32_t before = talvo::win::FutexLeave(m_refs, kRefMask, kRefAwaited);
    return ULONG((before - 1) & kRefMask);
}

void CRenderEngine::WaitForLastRelease() {
    m_refs.fetch_or(kRefAwaited, std::memory_order_seq_cst);
    talvo::win::FutexWaitUntilClear(m_refs, kRefMask);
}
