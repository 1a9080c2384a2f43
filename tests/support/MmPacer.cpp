#include "tests/support/MmPacer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/mm/PacedWorker.h"
#include "platform/win/Futex.h"
#include "platform/win/Time.h"
#include "tests/support/VirtualClock.h"

namespace {

using talvo::mm::kNever;
using talvo::mm::PacedWorker;

// Bumped after every pass of any worker and every worker's end; a waiter sleeps on it. The
// worker wakes it without a lock, as a real-time thread may.
std::atomic<uint32_t> g_passes{0};

void NotePass() {
    g_passes.fetch_add(1);
    talvo::win::FutexWakeAll(g_passes);
}

// What one worker handled: the time through which everything due was handled (0 while work is
// pending), and the earliest due time then.
class Progress final : public talvo::mm::WorkerProgress {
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

class Registry final : public talvo::mm::WorkerObserver {
public:
    talvo::mm::WorkerProgress* Started(PacedWorker* worker) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_workers.push_back({worker, std::make_unique<Progress>()});
        return m_workers.back().progress.get();
    }
    void Stopped(PacedWorker* worker) override {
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
        ULONGLONG due = kNever;
        for (const Entry& e : m_workers) due = std::min(due, e.worker->HasIntake() ? 0 : e.progress->Due());
        return due;
    }

    void WakeAll() {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const Entry& e : m_workers) e.worker->Wake();
    }

private:
    struct Entry {
        PacedWorker* worker;
        std::unique_ptr<Progress> progress;
    };
    std::mutex m_lock;
    std::vector<Entry> m_workers;
};

// Outlives every worker, also at exit; in place before main starts any.
Registry& TheRegistry() {
    static Registry* registry = [] {
        auto* r = new Registry;
        talvo::mm::InstallWorkerObserver(r);
        return r;
    }();
    return *registry;
}
[[maybe_unused]] const bool g_installed = (TheRegistry(), true);

bool WaitDoneThrough(ULONGLONG at) {
    TheRegistry().WakeAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Read before the look: a pass after it changes the word, and the sleep ends at once.
        const uint32_t seen = g_passes.load();
        if (TheRegistry().AllDoneThrough(at)) return true;
        const auto left = limit - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        talvo::win::FutexWait(g_passes, seen, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    }
}

}  // namespace

BOOL TalvoMmWaitIdle() { return WaitDoneThrough(GetTickCount64()) ? TRUE : FALSE; }

BOOL TalvoMmAdvance(ULONGLONG milliseconds) {
    if (!TalvoClockIsVirtual()) return FALSE;
    const ULONGLONG target = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (!WaitDoneThrough(now)) return FALSE;
        // Work added after a worker's pass shows as due now and is handled first.
        const ULONGLONG due = TheRegistry().EarliestDue();
        if (due <= now) continue;
        if (now >= target) return TRUE;
        TalvoClockSet(std::min(due, target));
    }
}

MmPollPacer::MmPollPacer(ULONGLONG stepMs) {
    TalvoClockWatchReader(true);
    m_thread = std::thread([this, stepMs] {
        while (!m_stop.load()) {
            // A device thread that did not catch up within a step is waited for: a step taken
            // ahead of it would have it hand over two blocks as one.
            if (!TalvoMmAdvance(stepMs))
                while (!m_stop.load() && !TalvoMmWaitIdle()) {
                }
            TalvoClockAwaitWatchedReads(TalvoClockWatchedReads() + 3, m_stop);
        }
    });
}

MmPollPacer::~MmPollPacer() {
    m_stop.store(true);
    TalvoClockWakeReadWaiters();
    m_thread.join();
    TalvoClockWatchReader(false);
}
