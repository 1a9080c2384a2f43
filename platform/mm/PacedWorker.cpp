#include "platform/mm/PacedWorker.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/mm/Pacer.h"
#include "platform/win/ClockHook.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

struct Registry {
    std::mutex lock;
    std::vector<PacedWorker*> workers;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // outlives every worker, also at exit
    return *registry;
}

// Longest real-time sleep of a worker: it notices a virtual clock moved by hand, and a clock
// switched between real and virtual, within this time.
constexpr ULONGLONG kVirtualPollMs = 2;
constexpr ULONGLONG kRealPollMs = 50;

}  // namespace

PacedWorker::~PacedWorker() { StopThread(); }

void PacedWorker::StartThread(bool realTime) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_thread.joinable()) return;
        m_stop = false;
        m_done.store(0);
        m_due.store(0);
    }
    {
        std::lock_guard<std::mutex> lock(TheRegistry().lock);
        TheRegistry().workers.push_back(this);
    }
    m_thread = std::thread([this] {
        m_threadId.store(std::this_thread::get_id());  // before any work is run
        Loop();
    });
    if (realTime) {
        sched_param param{};
        param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) / 2);
        pthread_setschedparam(m_thread.native_handle(), SCHED_FIFO, &param);  // may be refused
    }
}

void PacedWorker::StopThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_cv.notify_all();
    }
    if (OnWorkerThread()) return;
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> lock(TheRegistry().lock);
    auto& list = TheRegistry().workers;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void PacedWorker::Wake() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_wakes;
    m_cv.notify_all();
}

void PacedWorker::Changed() {
    m_dirty = true;
    m_done.store(0);
    m_due.store(0);
    m_cv.notify_all();
}

void PacedWorker::Loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        m_dirty = false;
        const uint64_t wakes = m_wakes;
        const ULONGLONG now = GetTickCount64();
        lock.unlock();
        RunDue(now);
        lock.lock();
        if (m_stop) break;
        if (m_dirty) continue;
        const ULONGLONG due = NextDue();
        m_due.store(due);
        m_done.store(now);
        const auto woken = [&] { return m_stop || m_dirty || m_wakes != wakes; };
        if (TalvoClockIsVirtual()) {
            m_cv.wait_for(lock, std::chrono::milliseconds(kVirtualPollMs), woken);
            continue;
        }
        // The tick clock counts whole milliseconds of CLOCK_MONOTONIC, which is the steady clock.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealPollMs);
        if (due != kNever)
            deadline = std::min(deadline, std::chrono::steady_clock::time_point(std::chrono::milliseconds(due)));
        m_cv.wait_until(lock, deadline, woken);
    }
}

namespace {

// Every worker has handled what is due at 'at'.
bool AllDoneThrough(ULONGLONG at) {
    std::lock_guard<std::mutex> lock(TheRegistry().lock);
    for (PacedWorker* worker : TheRegistry().workers) {
        if (worker->DoneThrough() < at) return false;
    }
    return true;
}

ULONGLONG EarliestDue() {
    std::lock_guard<std::mutex> lock(TheRegistry().lock);
    ULONGLONG due = kNever;
    for (PacedWorker* worker : TheRegistry().workers) due = std::min(due, worker->PublishedDue());
    return due;
}

void WakeAll() {
    std::lock_guard<std::mutex> lock(TheRegistry().lock);
    for (PacedWorker* worker : TheRegistry().workers) worker->Wake();
}

bool WaitDoneThrough(ULONGLONG at) {
    WakeAll();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!AllDoneThrough(at)) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

}  // namespace
}  // namespace talvo::mm

BOOL TalvoMmWaitIdle() { return talvo::mm::WaitDoneThrough(GetTickCount64()) ? TRUE : FALSE; }

BOOL TalvoMmAdvance(ULONGLONG milliseconds) {
    using namespace talvo::mm;
    talvo::win::TickSource* clock = talvo::win::InstalledTickSource();
    if (!clock) return FALSE;  // only a test's clock can be stepped
    const ULONGLONG target = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (!WaitDoneThrough(now)) return FALSE;
        // Work added after a worker's pass shows as due now and is handled first.
        const ULONGLONG due = EarliestDue();
        if (due <= now) continue;
        if (now >= target) return TRUE;
        clock->MoveTo(std::min(due, target));
    }
}
