// A worker thread of the multimedia layer whose work falls due at times of the tick clock
// (GetTickCount64: monotonic, or virtual in tests). An installed observer (the tests' pacer,
// tests/support/MmPacer.h) is told when everything due has been handled and keeps that record
// itself; without one the worker tells no one.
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

// Where an observer keeps one worker's progress. Told from the worker's thread after each pass,
// and from a thread adding work (with the worker's lock held) or the worker taking it in that
// what was handled no longer covers everything due. Must take no lock and allocate nothing.
class WorkerProgress {
public:
    // Work is pending that no pass has handled yet.
    virtual void Pending() = 0;
    // A pass handled everything due at or before 'now'; 'due' is the earliest due time left.
    virtual void Passed(ULONGLONG now, ULONGLONG due) = 0;

protected:
    ~WorkerProgress() = default;
};

// Told of every worker that starts (before its thread runs: the record it gives back is told of
// the worker's progress until it stops; null for none) and stops (after its thread ended; the
// record is not told anything after that). Installed before the first worker starts, and never
// taken away.
class WorkerObserver {
public:
    virtual WorkerProgress* Started(PacedWorker* worker) = 0;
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

    // Wakes the thread for a pass, even when nothing is due.
    void Wake();
    // From any thread: whether work was handed over without the lock that the next pass has not
    // taken in yet (an observer's record does not cover it then).
    virtual bool HasIntake() const { return false; }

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
    WorkerProgress* m_progress = nullptr;  // from the start of the thread to its end
    bool m_needsLock = true;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_dirty{false};
    std::atomic<uint64_t> m_wakes{0};
    // Bumped by every waker; the sleeping worker waits for it to change (a futex word), so that a
    // waker needs no lock.
    std::atomic<uint32_t> m_wakeWord{0};
    std::atomic<bool> m_sleeping{false};
};

}  // namespace talvo::mm
