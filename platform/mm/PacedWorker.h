// A worker thread of the multimedia layer whose work falls due at times of the tick clock
// (GetTickCount64: monotonic, or virtual in tests). The installed tick source's observer, when
// it has one (the tests' clocks, tests/support/VirtualClock.h), is told when everything due has
// been handled and keeps that record itself; without one the worker tells no one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/win/ClockHook.h"
#include "platform/win/Types.h"

namespace talvo::mm {

inline constexpr ULONGLONG kNever = UINT64_MAX;

class PacedWorker : public talvo::win::TickWorker {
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

    void Wake() override;
    bool HasIntake() const override { return false; }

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
    // The observer of the tick source installed when the thread started, from then on.
    talvo::win::WorkerObserver* m_observer = nullptr;
    talvo::win::WorkerProgress* m_progress = nullptr;  // from the start of the thread to its end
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
