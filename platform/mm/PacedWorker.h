// A worker thread of the multimedia layer whose work falls due at times of the tick clock
// (GetTickCount64: monotonic, or virtual in tests). An installed observer (the tests' pacer,
// tests/support/MmPacer.h) sees when everything due has been handled; without one the worker
// keeps no such record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/win/Types.h"

namespace talvo::mm {

inline constexpr ULONGLONG kNever = UINT64_MAX;

class PacedWorker;

// Told of every worker that starts and stops (after its thread ended); installed before the
// first worker starts, and never taken away.
class WorkerObserver {
public:
    virtual void Started(PacedWorker* worker) = 0;
    virtual void Stopped(PacedWorker* worker) = 0;

protected:
    ~WorkerObserver() = default;
};
void InstallWorkerObserver(WorkerObserver* observer);

class PacedWorker {
public:
    PacedWorker() = default;
    virtual ~PacedWorker();
    PacedWorker(const PacedWorker&) = delete;
    PacedWorker& operator=(const PacedWorker&) = delete;

    // realTime asks for SCHED_FIFO; lacking the privilege leaves normal priority.
    void StartThread(bool realTime);
    // Joins the thread; a call from the worker itself only asks it to end.
    void StopThread();
    bool OnWorkerThread() const { return std::this_thread::get_id() == m_threadId.load(); }

    // For the observer: wakes the thread for a pass; the time through which everything due was
    // handled (0 while work was added since); the earliest due time then.
    void Wake();
    ULONGLONG DoneThrough() const { return HasIntake() ? 0 : m_done.load(); }
    ULONGLONG PublishedDue() const { return HasIntake() ? 0 : m_due.load(); }

protected:
    // With m_lock held: the earliest time at which work is due (kNever when none).
    virtual ULONGLONG NextDue() = 0;
    // Without m_lock: handle all work due at or before 'now'.
    virtual void RunDue(ULONGLONG now) = 0;
    // With m_lock held, after adding work.
    void Changed();
    // Without m_lock, from a thread that may not wait: wakes the worker for work that HasIntake
    // shows. Takes no lock and allocates nothing.
    void Nudge();
    // Without m_lock, from any thread: whether work was handed over without the lock that the
    // next pass has not taken in yet.
    virtual bool HasIntake() const { return false; }
    // On the worker, before it takes in such work: until its pass ends, the observer sees work
    // pending (so that, taken in, it does not look handled).
    void TakingIn();
    // Before the thread starts, for a worker whose NextDue needs no m_lock and that never calls
    // Changed: its thread then takes no lock at all between passes.
    void RunWithoutLock() { m_needsLock = false; }

    std::mutex m_lock;
    std::condition_variable m_cv;  // for a worker's own waits under m_lock; the thread sleeps apart

private:
    void Loop();
    void Rouse();

    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    WorkerObserver* m_observer = nullptr;  // from the start of the thread on
    bool m_needsLock = true;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dirty{false};
    std::atomic<uint64_t> m_wakes{0};
    std::atomic<ULONGLONG> m_done{0};
    std::atomic<ULONGLONG> m_due{0};
    // Bumped by every waker; the sleeping worker waits for it to change (a futex word), so that a
    // waker needs no lock.
    std::atomic<uint32_t> m_wakeWord{0};
    std::atomic<bool> m_sleeping{false};
};

}  // namespace talvo::mm
