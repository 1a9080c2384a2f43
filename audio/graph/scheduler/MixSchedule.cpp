#include "audio/graph/scheduler/MixSchedule.h"

#include <sched.h>

#include <algorithm>
#include <new>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "platform/dshow/MediaSample.h"
#include "platform/win/Thread.h"

namespace {

// The routines of a service the scheduler was made without. Their absence is logged when the
// scheduler is made (never from a render thread); each job then fails with E_NOTIMPL.
class CAbsentMixRoutines final : public IMixTrackStreams, public IMixSynthRender, public IMixBusDelivery {
public:
    HRESULT DeliverStream(const DWORD*, CMixSchedule*) override { return E_NOTIMPL; }
    HRESULT StreamSynth(DWORD, IUnknown*, const DWORD*, BOOL) override { return E_NOTIMPL; }
    HRESULT DeliverInput(CAudioBus*, LONG, IMediaSample*, CMixSchedule*) override { return E_NOTIMPL; }
};

CAbsentMixRoutines g_absentRoutines;

template <class T>
T* OrAbsent(T* given, const char* what) {
    if (given) return given;
    LogClientPrintf(g_audioEngineLog.GetClient(), 1, "mix scheduler: %hs absent", what);
    return &g_absentRoutines;
}

}  // namespace

CMixSchedule::CMixSchedule(const MixScheduleServices& services) : m_services(services) {
    m_services.trackStreams = OrAbsent<IMixTrackStreams>(services.trackStreams, "track stream delivery");
    m_services.synth = OrAbsent<IMixSynthRender>(services.synth, "synth render");
    m_services.busDelivery = OrAbsent<IMixBusDelivery>(services.busDelivery, "bus delivery");
    m_enabled.store(services.enableMixThreads ? TRUE : FALSE);
}

CMixSchedule::~CMixSchedule() { TearDown(); }

// ---- Pool ------------------------------------------------------------------------------------

LONG CMixSchedule::WorkerCap() {
    cpu_set_t set;
    CPU_ZERO(&set);
    LONG processors = 0;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) processors = CPU_COUNT(&set);
    if (processors <= 0) {
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        processors = LONG(info.dwNumberOfProcessors);
    }
    return std::clamp<LONG>(processors - 1, 0, kMaxWorkers);
}

HRESULT CMixSchedule::StartWorkers(LONG count) {
    if (count <= 0) return E_INVALIDARG;
    if (m_workerCount > 0) return EngineFail(E_UNEXPECTED);
    count = std::min(count, WorkerCap());
    if (count == 0) return S_OK;
    m_stop.store(FALSE);
    m_wake.Reset();
    m_workers.reset(new (std::nothrow) CAudWorkerThread[size_t(count)]);
    if (!m_workers) return E_FAIL;
    m_workerCount = count;
    for (LONG i = 0; i < count; ++i) {
        CAudWorkerThread& worker = m_workers[size_t(i)];
        worker.SetClient(this);
        worker.SetTimeout(0);  // the thread calls Run at once; Run itself waits on the wake signal
        if (!worker.Start()) {
            TearDown();
            return EngineFail(E_FAIL);
        }
        SetThreadPriority(worker.GetThreadHandle(), THREAD_PRIORITY_TIME_CRITICAL);
        HRESULT hr = SetThreadSlot(GetThreadId(worker.GetThreadHandle()), 2 + i);
        if (FAILED(hr)) {
            TearDown();
            return EngineFail(hr);
        }
        worker.Resume();
    }
    return S_OK;
}

void CMixSchedule::TearDown() {
    m_stop.store(TRUE);
    DrainJobs();
    // Asked to end before they leave their wait for good: a worker that left it first would call
    // Run again and again (it returns at once) at real-time priority, keeping the processor from
    // the thread that is to stop it.
    for (LONG i = 0; i < m_workerCount; ++i) m_workers[size_t(i)].RequestStop();
    m_wake.Shutdown();
    for (LONG i = 0; i < m_workerCount; ++i) m_workers[size_t(i)].Stop();
    m_workers.reset();
    m_workerCount = 0;
    m_slotLock.Acquire();
    for (Slot& s : m_slots) {
        s.thread.store(0);
        s.slot.store(0);
    }
    m_slotLock.Release();
}

DWORD CMixSchedule::Run() {
    // Out of jobs, held or aborted, a worker goes back to sleep: the next post wakes it, and a
    // drain takes whatever is left itself.
    while (!m_stop.load(std::memory_order_acquire)) {
        m_wake.Wait();
        while (!m_stop.load(std::memory_order_acquire) && m_hold.Count() == 0)
            if (DoWork() != S_OK) break;
    }
    return 0;
}

// ---- Thread slots ------------------------------------------------------------------------------

HRESULT CMixSchedule::SetThreadSlot(DWORD threadId, LONG slot) {
    if (threadId == 0) return E_INVALIDARG;
    m_slotLock.Acquire();
    Slot* free = nullptr;
    for (Slot& s : m_slots) {
        DWORD t = s.thread.load(std::memory_order_relaxed);
        if (t == threadId) {
            s.slot.store(slot, std::memory_order_release);
            m_slotLock.Release();
            return S_OK;
        }
        if (t == 0 && !free) free = &s;
    }
    if (free) {
        // The slot first, so a reader that finds the id finds its slot too.
        free->slot.store(slot, std::memory_order_release);
        free->thread.store(threadId, std::memory_order_release);
    }
    m_slotLock.Release();
    return free ? S_OK : E_OUTOFMEMORY;
}

LONG CMixSchedule::GetThreadSlot(DWORD threadId) const {
    if (threadId == 0) return 0;
    for (const Slot& s : m_slots)
        if (s.thread.load(std::memory_order_acquire) == threadId) return s.slot.load(std::memory_order_acquire);
    return 0;
}

// ---- Posting ---------------------------------------------------------------------------------

HRESULT CMixSchedule::PostTrackJob(const DWORD words[5]) {
    if (!words) return EngineFail(E_POINTER);
    Job job;
    job.kind = 1;
    for (int i = 0; i < 5; ++i) job.words[i] = words[i];
    return Post(job);
}

HRESULT CMixSchedule::PostSynthJob(DWORD first, IUnknown* object, const DWORD words[5]) {
    if (!words) return EngineFail(E_POINTER);
    Job job;
    job.kind = 2;
    job.words[0] = first;
    for (int i = 0; i < 5; ++i) job.words[1 + i] = words[i];
    job.object = object;
    return Post(job);
}

HRESULT CMixSchedule::PostBusJob(CAudioBus* bus, LONG position, IMediaSample* sample) {
    Job job;
    job.kind = 3;
    job.words[0] = DWORD(position);
    job.bus = bus;
    job.sample = sample;
    return Post(job);
}

HRESULT CMixSchedule::Post(const Job& job) {
    // Busy before the hold is read: a drain that raised the hold either sees this post in the
    // busy count and waits for it, or this post sees the hold and drops the job.
    m_busy.fetch_add(1, std::memory_order_seq_cst);
    if (m_hold.Count() != 0) {
        Leave();
        return S_FALSE;
    }
    if (job.object) job.object->AddRef();
    if (job.sample) job.sample->AddRef();
    if (!Put(job)) {
        if (job.object) job.object->Release();
        if (job.sample) job.sample->Release();
        m_refused.fetch_add(1, std::memory_order_relaxed);
        Leave();
        return EngineFail(E_OUTOFMEMORY);
    }
    m_wake.Signal();
    Leave();
    return S_OK;
}

void CMixSchedule::Leave() {
    m_busy.fetch_sub(1, std::memory_order_seq_cst);
    m_progress.Notify();
}

bool CMixSchedule::Put(const Job& job) {
    m_putLock.Acquire();
    // Only posters raise the fill, one at a time under this lock; takers only lower it, after
    // copying their slot out, so a slot below the fill is never overwritten before it is read.
    if (m_used.load(std::memory_order_acquire) >= kRingSize) {
        m_putLock.Release();
        return false;
    }
    m_ring[m_put] = job;
    m_put = (m_put + 1) % kRingSize;
    m_used.fetch_add(1, std::memory_order_acq_rel);
    m_pending.fetch_add(1, std::memory_order_seq_cst);
    m_putLock.Release();
    return true;
}

bool CMixSchedule::Take(Job* job) {
    // Reserving first: two takers never read the same slot, nor one still being written.
    if (m_pending.fetch_sub(1, std::memory_order_seq_cst) - 1 < 0) {
        m_pending.fetch_add(1, std::memory_order_seq_cst);
        return false;
    }
    m_takeLock.Acquire();
    *job = m_ring[m_take];
    m_ring[m_take] = Job{};
    m_take = (m_take + 1) % kRingSize;
    m_used.fetch_sub(1, std::memory_order_acq_rel);
    m_takeLock.Release();
    return true;
}

// ---- Working -----------------------------------------------------------------------------------

HRESULT CMixSchedule::DoWork() {
    m_busy.fetch_add(1, std::memory_order_seq_cst);
    if (m_hold.Count() != 0 || m_abort.load(std::memory_order_acquire)) {
        Leave();
        return EngineFail(E_ABORT);
    }
    Job job;
    if (!Take(&job)) {
        Leave();
        return S_FALSE;
    }
    m_wake.Signal();
    HRESULT hr = RunJob(job);
    ReleaseJob(job);
    Leave();
    // A job's own success codes (a bus not ready yet answers S_FALSE) are not "no job".
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CMixSchedule::RunJob(const Job& job) {
    switch (job.kind) {
    case 1:
        return m_services.trackStreams->DeliverStream(job.words, this);
    case 2: {
        HRESULT hr = m_services.synth->StreamSynth(job.words[0], job.object, job.words + 1, TRUE);
        if (SUCCEEDED(hr) && job.object) {
            HRESULT post = PostSynthJob(job.words[0], nullptr, job.words + 1);
            if (FAILED(post)) hr = post;
        }
        return hr;
    }
    case 3:
        return m_services.busDelivery->DeliverInput(job.bus, LONG(job.words[0]), job.sample, this);
    default:
        return S_OK;
    }
}

void CMixSchedule::ReleaseJob(const Job& job) {
    if (job.object) job.object->Release();
    if (job.sample) job.sample->Release();
}

HRESULT CMixSchedule::HelpUntilIdle() {
    if (!m_enabled.load(std::memory_order_acquire)) return EngineFail(E_UNEXPECTED);
    m_wake.Signal();
    for (;;) {
        HRESULT hr = DoWork();
        if (FAILED(hr)) return hr;  // recorded by DoWork
        if (hr == S_OK) continue;
        // Nothing to take: done once no thread is inside a post or a job; until then wait for one
        // to leave, without keeping the processor from it.
        m_progress.Await([this] {
            return m_pending.load(std::memory_order_seq_cst) > 0 || m_busy.load(std::memory_order_seq_cst) == 0;
        });
        if (m_pending.load(std::memory_order_seq_cst) <= 0 && m_busy.load(std::memory_order_seq_cst) == 0) return S_OK;
    }
}

HRESULT CMixSchedule::DrainJobs() {
    m_hold.Begin();
    // Alone in the busy count: every post and job begun before the hold has left, and any begun
    // after it sees the hold and leaves at once.
    while (m_busy.fetch_add(1, std::memory_order_seq_cst) != 0) {
        Leave();
        m_progress.Await([this] { return m_busy.load(std::memory_order_seq_cst) == 0; });
    }
    Job job;
    while (Take(&job)) ReleaseJob(job);
    Leave();
    m_hold.End();
    return S_OK;
}
