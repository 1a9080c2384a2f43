#include "audio/engine/AudioThread.h"

#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/win/EventRelay.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

// Raises the disk thread for a render pass and gives its priority back however the pass ends.
class DiskPriorityRaise {
public:
    explicit DiskPriorityRaise(IAudioThreadHost* host) : m_host(host), m_saved(host->GetDiskThreadPriority()) {
        m_host->SetDiskThreadPriority(THREAD_PRIORITY_HIGHEST);
    }
    ~DiskPriorityRaise() { Restore(); }
    DiskPriorityRaise(const DiskPriorityRaise&) = delete;
    DiskPriorityRaise& operator=(const DiskPriorityRaise&) = delete;
    void Restore() {
        if (m_raised) m_host->SetDiskThreadPriority(m_saved);
        m_raised = false;
    }

private:
    IAudioThreadHost* m_host;
    int m_saved;
    bool m_raised = true;
};

LONG AudioThreadNowMs() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return f.QuadPart > 0 ? LONG(c.QuadPart * 1000 / f.QuadPart) : 0;
}

// The cycles a Run is inside (low half) and the threads waiting for them to leave (high half), in
// one futex word: the last cycle out wakes the waiters with no further touch of this object, which
// a waiter may destroy as soon as it sees the count at 0. A cycle only stores and wakes, and makes
// no call at all while nobody waits.
constexpr uint32_t kRunCountMask = 0xFFFFu;
constexpr uint32_t kRunWaiter = 0x10000u;

// Sequentially consistent: a stop clears its flag and then reads the count, a cycle raises the
// count and then reads the flag, so one of the two always sees the other.
struct AudioThreadRunScope {
    explicit AudioThreadRunScope(std::atomic<uint32_t>& n) : word(n) { word.fetch_add(1, std::memory_order_seq_cst); }
    ~AudioThreadRunScope() { talvo::win::FutexLeave(word, kRunCountMask, ~kRunCountMask); }
    std::atomic<uint32_t>& word;
};

}  // namespace

LONG AudioThreadTiming::PeriodMs(LONG frames, LONG rate) {
    if (rate < 1) return 0;
    return LONG(double(frames) / double(rate) * 1000.0 + 0.5);
}

LONG AudioThreadTiming::Lateness(LONG waited, LONG period) {
    if (waited <= period) return 0;
    LONG excess = waited - period;
    return excess > period ? period : excess;
}

CAudioThread::CAudioThread(IAudioThreadHost* host, CWaveDevSet& set, CTimingRecord& renderTimer, HRESULT* hr)
    : m_host(host), m_set(set), m_renderTimer(renderTimer) {
    HRESULT result = S_OK;
    m_diskWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_diskWake) result = E_OUTOFMEMORY;
    else m_diskWakeRelay = std::make_unique<talvo::win::EventRelay>(m_diskWake);
    m_worker.SetClient(this);
    if (!m_worker.Start()) result = E_OUTOFMEMORY;
    if (m_worker.GetThreadHandle()) SetThreadPriority(m_worker.GetThreadHandle(), THREAD_PRIORITY_IDLE);
    if (hr) *hr = result;
}

CAudioThread::~CAudioThread() {
    // Wake a cycle wherever it waits and wait for it: the worker must not outlive this client,
    // nor a driver's callback cycle this object.
    m_stopping.store(1, std::memory_order_seq_cst);
    m_worker.Pause();
    if (HANDLE wake = m_set.Driver().WakeEvent()) SetEvent(wake);
    if (HANDLE done = GetWakeableBufferDoneEvent(m_set)) SetEvent(done);
    m_worker.Stop();
    WaitForCyclesToLeave();
    m_diskWakeRelay.reset();
    if (m_diskWake) CloseHandle(m_diskWake);
}

BOOL CAudioThread::IsPaused() const { return m_paused.load(std::memory_order_acquire) != 0; }

HRESULT CAudioThread::Start() {
    HRESULT hr = m_host ? m_host->GetDocument() : S_FALSE;
    if (FAILED(hr)) return EngineFail(hr);
    if (hr != S_OK) return EngineFail(E_FAIL);
    CWaveDevSet& set = m_set;
    if (set.m_openOutputCount < 1 && set.m_openInputCount < 1) return EngineFail(E_FAIL);
    if (m_set.Driver().Model() == kDriverModelASIO) {
        m_asioActive.store(1, std::memory_order_release);
        return S_OK;
    }
    if (HANDLE wake = m_set.Driver().WakeEvent()) ResetEvent(wake);
    m_worker.SetTimeout(0);
    if (m_worker.GetThreadHandle()) SetThreadPriority(m_worker.GetThreadHandle(), THREAD_PRIORITY_TIME_CRITICAL);
    m_stopping.store(0, std::memory_order_release);
    m_paused.store(0, std::memory_order_release);
    m_worker.Resume();
    return S_OK;
}

HRESULT CAudioThread::Stop() {
    if (m_set.Driver().Model() == kDriverModelASIO) {
        // The driver's switch keeps calling in; a cycle that already got past the flag still
        // reads the devices' handles, so the caller may touch them only once it has left.
        if (HANDLE wake = m_set.Driver().WakeEvent()) SetEvent(wake);
        m_asioActive.store(0, std::memory_order_seq_cst);
        WaitForCycle();
        return S_OK;
    }
    if (m_paused.load(std::memory_order_acquire)) return S_OK;
    // Paused first: the worker begins no further cycle, and one it began just as it was paused
    // sees the flag and does nothing. The flag stays set until the next Start.
    m_paused.store(1, std::memory_order_release);
    m_worker.Pause();
    m_worker.SetTimeout(10);
    m_stopping.store(1, std::memory_order_seq_cst);
    WaitForCycle();
    // Lowered once its last cycle is over: a cycle left at idle priority on a loaded machine
    // would keep this wait waiting.
    if (m_worker.GetThreadHandle()) SetThreadPriority(m_worker.GetThreadHandle(), THREAD_PRIORITY_IDLE);
    return S_OK;
}

void CAudioThread::WaitForCycle() {
    // Let a cycle in progress finish before the caller closes the devices under it.
    if (GetCurrentThreadId() == m_threadId.load(std::memory_order_acquire)) return;
    WaitForCyclesToLeave();
}

void CAudioThread::WaitForCyclesToLeave() {
    // A cycle waits only on the wake event, which is manual reset and stays set, and on the
    // buffer-done event, for at most a period: the wake set here, and the done event where it is
    // the driver's own (a device's packet event is left to the device), it runs to its end, and
    // the last one out wakes this wait.
    if (HANDLE wake = m_set.Driver().WakeEvent()) SetEvent(wake);
    if (HANDLE done = GetWakeableBufferDoneEvent(m_set)) SetEvent(done);
    m_inRun.fetch_add(kRunWaiter, std::memory_order_seq_cst);
    talvo::win::FutexWaitUntilClear(m_inRun, kRunCountMask);
    m_inRun.fetch_sub(kRunWaiter, std::memory_order_seq_cst);
}

BOOL CAudioThread::RunAsioCycle() {
    AudioThreadRunScope scope(m_inRun);
    // Counted first, checked second: a stop that cleared the flag before this either waits
    // for this cycle or is seen here.
    if (m_asioActive.load(std::memory_order_seq_cst) == 0) return FALSE;
    Run();
    return TRUE;
}

HRESULT CAudioThread::IsDeviceBufferDone(CWaveDev* device) {
    if (!device || !device->m_handle) return E_FAIL;
    DriverStreamHandle* h = device->m_handle;
    LONG k = h->doneIndex;
    HRESULT busy = device->IsBufferBusy(k);
    return busy == 0 ? S_OK : busy;
}

void CAudioThread::EndStreaming(BOOL notify) {
    if (notify && m_host) {
        m_host->StopRecorderAtDevicePosition();
        m_host->OnEngineEvent(3, E_FAIL);
        if (m_host->CanRender()) m_host->SetBreak();
    }
    if (GetCurrentThreadId() == m_threadId.load(std::memory_order_acquire)) {
        // On the thread itself: pause without waiting for a cycle that is this one.
        m_paused.store(1, std::memory_order_release);
        m_worker.Pause();
    } else {
        Stop();
    }
    if (m_host && m_host->StopOnBreak()) m_host->RequestStop();
}

DWORD CAudioThread::Run() {
    AudioThreadRunScope scope(m_inRun);
    m_threadId.store(GetCurrentThreadId(), std::memory_order_release);
    CWaveDevSet& set = m_set;
    CWaveCore* core = m_set.Driver().Core();
    CConfig* config = set.Config();
    if (HANDLE wake = m_set.Driver().WakeEvent()) talvo::win::PacingWait(wake, INFINITE);
    LONG lateness = m_lateness.load(std::memory_order_relaxed);
    if (m_stopping.load(std::memory_order_seq_cst)) {
        // The disk thread must not wait for a cycle that will not come; the relay wakes it
        // without this thread taking the event's lock.
        if (m_diskWakeRelay) m_diskWakeRelay->Signal();
        return S_OK;
    }
    if (!core || !m_host) return S_OK;
    m_cycles.fetch_add(1, std::memory_order_acq_rel);
    if (set.m_driverStats && set.m_driverStats->restartMark) {
        set.m_driverStats->restartMark = 0;
        m_host->RequestDeviceRestart();
    }
    LONG period = AudioThreadTiming::PeriodMs(set.m_bufferFrames, set.m_sampleRate);
    LONG limit = AudioThreadTiming::WaitLimit(period, lateness);
    IAudioOutputPull* graph = m_host->GetGraphOutput();
    if (!graph) return S_OK;
    if (HANDLE done = GetBufferDoneEvent(m_set)) {
        LONG before = AudioThreadNowMs();
        talvo::win::PacingWait(done, DWORD(limit > 0 ? limit : 1));
        LONG waited = AudioThreadNowMs() - before;
        m_lateness.store(AudioThreadTiming::Lateness(waited, period), std::memory_order_release);
    } else {
        m_lateness.store(0, std::memory_order_release);
        // Nothing open signals its buffers: a period's sleep keeps the checks below from spinning
        // at real-time priority. ASIO's cycles come from its own buffer switch, which must not wait.
        if (m_set.Driver().Model() != kDriverModelASIO) Sleep(DWORD(limit > 0 ? limit : 1));
    }

    bool ksInput = m_set.Driver().Model() == kDriverModelKS && config && config->m_ksUseInputEvent;
    CWaveOutDev* out = set.m_mainOutput;
    CWaveInDev* in = set.m_mainInput;
    bool outOpen = out && out->m_handle && out->m_handle->deviceHandle;
    bool inOpen = in && in->m_handle && in->m_handle->deviceHandle;
    if (ksInput) {
        if (inOpen) {
            if (IsDeviceBufferDone(in) != S_OK) return S_OK;
        } else if (!outOpen || IsDeviceBufferDone(out) != S_OK) {
            return S_OK;
        }
    } else {
        // A main output with nothing queued has every buffer free (the first cycle fills it).
        bool go = outOpen && (out->m_handle->queuedCount == 0 || IsDeviceBufferDone(out) == S_OK);
        if (!go && !(in && IsDeviceBufferDone(in) == S_OK)) return S_OK;
    }

    set.PollCompletedBuffers();
    set.CollectOutputBuffers();
    if (m_stopping.load(std::memory_order_acquire)) return S_OK;

    if (!m_host->CanRender()) {
        if (!m_stopping.load(std::memory_order_acquire)) {
            m_paused.store(1, std::memory_order_release);
            m_worker.Pause();
        }
        if (m_host->StopOnBreak()) m_host->RequestStop();
        return S_OK;
    }

    DiskPriorityRaise raised(m_host);
    HRESULT last = S_OK;
    LONG n = core->m_buffersToRender;
    if (n > set.m_outputBufferCount) n = set.m_outputBufferCount;
    LONG budget = 2 * n;
    LONG counted = 0;
    if (outOpen && n > 0) {
        LONG extra = config ? config->m_waveOutExtraBuffers : 1;
        do {
            --budget;
            if (graph->HasEnded()) {
                if (out->m_handle->queuedCount == 0) {
                    raised.Restore();
                    EndStreaming(TRUE);
                    return S_OK;
                }
                break;
            }
            if (out->m_handle->queuedCount < extra + out->m_handle->baseBufferCount && set.OwesSilence()) {
                // Outputs that lost a delivery to a held lock play silence in its place first.
                const LONG main = set.DeliverOwedSilence();
                if (main < 0) break;  // still held: nothing is rendered ahead of what is owed
                if (main > 0) ++counted;
            } else if (out->m_handle->queuedCount < extra + out->m_handle->baseBufferCount) {
                m_renderTimer.Start();
                // Following a clock or scrubbing, the buffer takes more or fewer timeline frames.
                set.BeginOutputBuffer();
                last = graph->Deliver();
                m_renderTimer.Stop();
                const bool turnedAway = set.MainOwesSilence() != FALSE;
                set.EndOutputBuffer(last == S_OK && !turnedAway);
                // The main output was turned away while a control thread held the set's lock: it
                // queued nothing and owes silence, paid next cycle before anything more is
                // rendered. Another output turned away pays before the next pull.
                if (turnedAway) break;
                // A delivery that left its buffer unfilled (S_FALSE) queued nothing. With ASIO
                // no other buffer is in flight whose return would ask for the rest: it is not
                // counted, so the next switch delivers again.
                if (last == S_OK || (SUCCEEDED(last) && m_set.Driver().Model() != kDriverModelASIO)) ++counted;
            } else {
                ++counted;  // the queue is full: this buffer is already with the driver
            }
        } while (last == S_OK && m_host->IsRunning() && counted < n && budget > 0);
        core->m_buffersToRender -= counted;
        // A device that fails its writes is gone: streaming ends and the engine is told,
        // instead of waiting for buffers that never come back.
        if (FAILED(last) && (DWORD(last) & 0xFFFF0000u) == 0x8CA00000u && (DWORD(last) & 0xFFFFu) < 0x100u) {
            raised.Restore();
            EndStreaming(TRUE);
            return DWORD(last);
        }
        m_rendered.fetch_add(counted, std::memory_order_acq_rel);
        // A pass that used its budget before it counted every buffer (owed silence paid to other
        // outputs, a pull turned away) was only short: the buffers it left stay to render and the
        // next cycle renders them. Only a failed device or the source's end ends the stream.
        if (last == S_OK && m_host->IsRunning() && graph->HasStreamsToFeed() && m_diskWakeRelay)
            m_diskWakeRelay->Signal();
    }
    raised.Restore();

    if (!(m_asioActive.load(std::memory_order_acquire) && set.m_state.load() == CWaveDevSet::kStopped)) {
        if (FAILED(set.ServiceInputs(TRUE))) {
            EndStreaming(TRUE);
            return S_OK;
        }
    }
    return DWORD(last);
}
