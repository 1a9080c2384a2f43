#include "tests/support/VirtualClock.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/ClockHook.h"
#include "platform/win/Futex.h"

namespace {

using talvo::win::TickWorker;

thread_local bool t_watchedReader = false;
std::atomic<ULONGLONG> g_watchedReads{0};
// Wakes the waiters for watched reads; a read takes the lock only to hand over its wake-up.
std::mutex g_readLock;
std::condition_variable g_readCv;

void WakeReadWaiters() {
    { std::lock_guard<std::mutex> lock(g_readLock); }
    g_readCv.notify_all();
}

// Bumped after every pass of any worker and every worker's end; a waiter sleeps on it. The
// worker wakes it without a lock, as a real-time thread may.
std::atomic<uint32_t> g_passes{0};

void NotePass() {
    g_passes.fetch_add(1);
    talvo::win::FutexWakeAll(g_passes);
}

// What one worker handled: the time through which everything due was handled (0 while work is
// pending), and the earliest due time then.
class Progress final : public talvo::win::WorkerProgress {
public:
    void Pending() override {
        m_done.store(0);
        m_due.store(0);
    }
    void Passed(ULONGLONG now, ULONGLONG due) override {
        m_due.store(due);
        m_done.store(now);
        NotePass();
    }
    ULONGLONG Done() const { return m_done.load(); }
    ULONGLONG Due() const { return m_due.load(); }

private:
    std::atomic<ULONGLONG> m_done{0};
    std::atomic<ULONGLONG> m_due{0};
};

// The workers of both test clocks: a worker started on the monotonic one is still followed once
// a test turns the virtual one on, and the other way round.
class Workers final : public talvo::win::WorkerObserver {
public:
    talvo::win::WorkerProgress* Started(TickWorker* worker) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workers.push_back({worker, std::make_unique<Progress>()});
        return m_workers.back().progress.get();
    }
    void Stopped(TickWorker* worker) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                       [worker](const Entry& e) { return e.worker == worker; }),
                        m_workers.end());
        NotePass();
    }

    // Every worker has handled what is due at 'at'.
    bool AllDoneThrough(ULONGLONG at) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Entry& e : m_workers)
            if ((e.worker->HasIntake() ? 0 : e.progress->Done()) < at) return false;
        return true;
    }

    ULONGLONG EarliestDue() {
        std::lock_guard<std::mutex> lock(m_lock);
        ULONGLONG due = UINT64_MAX;
        for (const Entry& e : m_workers) due = std::min(due, e.worker->HasIntake() ? 0 : e.progress->Due());
        return due;
    }

    void WakeAll() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Entry& e : m_workers) e.worker->Wake();
    }

    bool Follows(const TickWorker* worker) {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::any_of(m_workers.begin(), m_workers.end(), [worker](const Entry& e) { return e.worker == worker; });
    }

private:
    struct Entry {
        TickWorker* worker;
        std::unique_ptr<Progress> progress;
    };
    std::mutex m_lock;
    std::vector<Entry> m_workers;
};

// Never destroyed, as the clocks: workers may report while the process ends.
Workers& TheWorkers() {
    static Workers* workers = new Workers;
    return *workers;
}

class VirtualClock final : public talvo::win::TickSource {
public:
    bool ReplacesMonotonic() const override { return true; }
    ULONGLONG Milliseconds() override {
        if (t_watchedReader) {
            g_watchedReads.fetch_add(1);
            WakeReadWaiters();
        }
        return m_ms.load();
    }
    talvo::win::WorkerObserver* Workers() override { return &TheWorkers(); }
    void MoveTo(ULONGLONG milliseconds) { m_ms.store(milliseconds); }
    void Advance(ULONGLONG milliseconds) { m_ms.fetch_add(milliseconds); }

private:
    std::atomic<ULONGLONG> m_ms{0};
};

// The test programs' clock while the virtual one is off: the time functions keep reading the
// monotonic clock, and its workers are followed all the same.
class MonotonicClock final : public talvo::win::TickSource {
public:
    bool ReplacesMonotonic() const override { return false; }
    ULONGLONG Milliseconds() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
    }
    talvo::win::WorkerObserver* Workers() override { return &TheWorkers(); }
};

VirtualClock& Clock() {
    static VirtualClock* clock = new VirtualClock;
    return *clock;
}

MonotonicClock& Monotonic() {
    static MonotonicClock* clock = new MonotonicClock;
    return *clock;
}

// In place before main starts any worker.
[[maybe_unused]] const bool g_installed = (talvo::win::InstallTickSource(&Monotonic()), true);

}  // namespace

void TalvoClockUseVirtual(bool on) {
    talvo::win::InstallTickSource(on ? static_cast<talvo::win::TickSource*>(&Clock()) : &Monotonic());
}
void TalvoClockSet(ULONGLONG milliseconds) { Clock().MoveTo(milliseconds); }
void TalvoClockAdvance(ULONGLONG milliseconds) { Clock().Advance(milliseconds); }
void TalvoClockWatchReader(bool on) { t_watchedReader = on; }
ULONGLONG TalvoClockWatchedReads() { return g_watchedReads.load(); }

void TalvoClockAwaitWatchedReads(ULONGLONG count, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> lock(g_readLock);
    g_readCv.wait(lock, [&] { return g_watchedReads.load() >= count || stop.load(); });
}
void TalvoClockWakeReadWaiters() { WakeReadWaiters(); }

bool TalvoClockWorkersDoneThrough(ULONGLONG at) {
    TheWorkers().WakeAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Read before the look: a pass after it changes the word, and the sleep ends at once.
        const uint32_t seen = g_passes.load();
        if (TheWorkers().AllDoneThrough(at)) return true;
        const auto left = limit - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        talvo::win::FutexWait(g_passes, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
}

ULONGLONG TalvoClockWorkersEarliestDue() { return TheWorkers().EarliestDue(); }
bool TalvoClockFollowsWorker(const talvo::win::TickWorker* worker) { return TheWorkers().Follows(worker); }
