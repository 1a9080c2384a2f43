// The multiprocessor mix queue: the code that renders a buffer posts one job per track stream,
// soft synth or bus delivery, then helps working the queue off until every job is done. Workers
// take jobs from a fixed ring and wake one more sleeper with every job they take.
//
// Real time: posting, taking and running jobs allocate nothing; the ring's locks are held for a
// few instructions and every wait is bounded before it sleeps (MixWake.h), so workers at real-time
// priority never spin out the thread they wait for. A worker sleeps when it runs out of jobs. A
// full ring refuses the post (E_OUTOFMEMORY, recorded) instead of overwriting a job not yet run.
#pragma once

#include <atomic>
#include <memory>

#include "audio/engine/AudWorkerThread.h"
#include "audio/engine/EngineServices.h"
#include "audio/graph/scheduler/HoldCount.h"
#include "audio/graph/scheduler/MixWake.h"
#include "platform/com/Unknown.h"

class CAudioBus;
class CMixSchedule;
struct IMediaSample;

// The audio source's stream delivery (kind 1 jobs).
struct IMixTrackStreams {
    virtual HRESULT DeliverStream(const DWORD words[5], CMixSchedule* scheduler) = 0;

protected:
    ~IMixTrackStreams() = default;
};

// The render engine's synth render of the current buffer (kind 2 jobs); flag is 1 from a job.
struct IMixSynthRender {
    virtual HRESULT StreamSynth(DWORD first, IUnknown* object, const DWORD words[5], BOOL flag) = 0;

protected:
    ~IMixSynthRender() = default;
};

// The graph's bus input delivery (kind 3 jobs).
struct IMixBusDelivery {
    virtual HRESULT DeliverInput(CAudioBus* bus, LONG position, IMediaSample* sample, CMixSchedule* scheduler) = 0;

protected:
    ~IMixBusDelivery() = default;
};

// What the scheduler runs its jobs with; a null slot takes an absent routine that answers
// E_NOTIMPL and logs once. enableMixThreads: the setting "EnableMixThreads".
struct MixScheduleServices {
    IMixTrackStreams* trackStreams = nullptr;
    IMixSynthRender* synth = nullptr;
    IMixBusDelivery* busDelivery = nullptr;
    BOOL enableMixThreads = TRUE;
};

class CMixSchedule final : public IAudThreadClient, public IEngineMixScheduler {
public:
    static constexpr LONG kRingSize = 512;
    static constexpr LONG kMaxWorkers = 31;
    static constexpr LONG kSlotCapacity = 64;

    struct Job {
        DWORD kind = 0;
        DWORD words[7] = {};
        IUnknown* object = nullptr;  // kind 2, one reference
        CAudioBus* bus = nullptr;    // kind 3
        IMediaSample* sample = nullptr;  // kind 3, one reference
    };

    explicit CMixSchedule(const MixScheduleServices& services);
    ~CMixSchedule();
    CMixSchedule(const CMixSchedule&) = delete;
    CMixSchedule& operator=(const CMixSchedule&) = delete;

    // 0 gives E_INVALIDARG; more than WorkerCap() makes WorkerCap() workers (perhaps none: the
    // helping thread then runs every job). Allocates: not on a render thread.
    HRESULT StartWorkers(LONG count);
    // The processors this process may run on less one for the render thread, at most
    // kMaxWorkers: more time-critical threads than processors only take turns spinning.
    static LONG WorkerCap();

    // S_OK when queued, S_FALSE when dropped because the queue is held (nothing referenced),
    // E_OUTOFMEMORY (recorded) when the ring is full: the caller keeps its job.
    HRESULT PostTrackJob(const DWORD words[5]);
    HRESULT PostSynthJob(DWORD first, IUnknown* object, const DWORD words[5]);
    HRESULT PostBusJob(CAudioBus* bus, LONG position, IMediaSample* sample);

    // One job: S_OK when it ran and succeeded, 1 when there was none, E_ABORT (recorded) while
    // held or aborted, else the job's failure (recorded).
    HRESULT DoWork();
    // Runs jobs on the calling thread until the ring is empty and no thread is inside a job.
    HRESULT HelpUntilIdle();
    // Cancels every pending job, releasing what they hold; waits for posts and jobs in flight.
    HRESULT DrainJobs();

    HRESULT SetThreadSlot(DWORD threadId, LONG slot);
    LONG GetThreadSlot(DWORD threadId) const;
    void SetAbortFlag(BOOL flag) { m_abort.store(flag ? TRUE : FALSE, std::memory_order_release); }
    void SetMixThreadsEnabled(BOOL on) { m_enabled.store(on ? TRUE : FALSE, std::memory_order_release); }

    LONG WorkerCount() const { return m_workerCount; }
    // Jobs queued and not yet reserved by a taker (a taker's reservation may take the word below
    // 0 for a moment; that reads as 0).
    LONG PendingJobs() const {
        LONG n = m_pending.load(std::memory_order_acquire);
        return n > 0 ? n : 0;
    }
    LONG BusyCount() const { return m_busy.load(std::memory_order_acquire); }
    LONG HoldCount() const { return m_hold.Count(); }
    // Posts refused because the ring was full, since creation.
    LONG RefusedPosts() const { return m_refused.load(std::memory_order_acquire); }

    // ---- IAudThreadClient: the worker routine ----
    DWORD Run() override;

    // ---- IEngineMixScheduler: the render engine's face ----
    HRESULT Start(LONG threads) override { return StartWorkers(threads); }
    void Reset() override { DrainJobs(); }
    void SetBreak(BOOL flag) override { SetAbortFlag(flag); }
    void Delete() override { delete this; }

private:
    HRESULT Post(const Job& job);
    bool Put(const Job& job);
    bool Take(Job* job);
    HRESULT RunJob(const Job& job);
    static void ReleaseJob(const Job& job);
    void TearDown();
    // Leaves the busy count and tells the waiters.
    void Leave();

    struct Slot {
        std::atomic<DWORD> thread{0};
        std::atomic<LONG> slot{0};
    };

    MixScheduleServices m_services;
    std::atomic<LONG> m_pending{0};
    std::atomic<LONG> m_used{0};  // slots written and not yet copied out by a taker
    Job m_ring[kRingSize];
    LONG m_take = 0;
    LONG m_put = 0;
    CMixLock m_takeLock;
    CMixLock m_putLock;
    CMixWake m_wake;
    CMixProgress m_progress;  // told whenever the busy count falls
    std::unique_ptr<CAudWorkerThread[]> m_workers;
    LONG m_workerCount = 0;
    std::atomic<BOOL> m_stop{FALSE};
    std::atomic<BOOL> m_abort{FALSE};
    std::atomic<BOOL> m_enabled{TRUE};
    CHoldCount m_hold;
    std::atomic<LONG> m_busy{0};
    std::atomic<LONG> m_refused{0};
    Slot m_slots[kSlotCapacity];
    CMixLock m_slotLock;  // writers only; readers scan without it
};
