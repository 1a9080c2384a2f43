#include "platform/mm/PacedWorker.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/win/Futex.h"
#include "platform/win/Time.h"

namespace talvo::mm {
namespace {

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
        talvo::win::TickSource* source = talvo::win::InstalledTickSource();
        m_observer = source ? source->Workers() : nullptr;
    }
    // Outside the lock: the observer may ask the worker about its intake meanwhile.
    talvo::win::WorkerProgress* progress = m_observer ? m_observer->Started(this) : nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = progress;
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
        Rouse();
    }
    if (OnWorkerThread()) return;
    if (!m_thread.joinable()) return;
    m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_progress = nullptr;
    }
    if (m_observer) m_observer->Stopped(this);
}

void PacedWorker::Wake() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_wakes;
    Rouse();
}

void PacedWorker::Changed() {
    m_dirty = true;
    if (m_progress) m_progress->Pending();
    Rouse();
}

void PacedWorker::Nudge() { Rouse(); }

void PacedWorker::TakingIn() {
    if (m_progress) m_progress->Pending();
}

// A waker bumps the word before it looks whether the worker sleeps; the worker reads the word
// before it looks for work: either the worker sees the work, or its wait sees the word changed.
void PacedWorker::Rouse() {
    m_wakeWord.fetch_add(1);
    if (m_sleeping.load()) talvo::win::FutexWakeAll(m_wakeWord);
}

void PacedWorker::Loop() {
    std::unique_lock<std::mutex> lock(m_lock, std::defer_lock);
    auto hold = [&] {
        if (m_needsLock) lock.lock();
    };
    auto release = [&] {
        if (m_needsLock) lock.unlock();
    };
    hold();
    while (!m_stop) {
        m_dirty = false;
        const uint64_t wakes = m_wakes;
        const ULONGLONG now = GetTickCount64();
        release();
        RunDue(now);
        hold();
        if (m_stop) break;
        if (m_dirty) continue;
        const ULONGLONG due = NextDue();
        if (m_progress) m_progress->Passed(now, due);
        const uint32_t seen = m_wakeWord.load();
        if (m_stop || m_dirty || m_wakes != wakes || HasIntake()) continue;
        int64_t sleepNs = int64_t(kVirtualPollMs) * 1000000;
        if (!TalvoClockIsVirtual()) {
            // The tick clock counts whole milliseconds of CLOCK_MONOTONIC, which is the steady clock.
            sleepNs = int64_t(kRealPollMs) * 1000000;
            // A due beyond the poll sleeps the poll; only a near one is worth the steady clock's
            // nanoseconds (and a far one would overflow them).
            if (due < GetTickCount64() + kRealPollMs) {
                const auto left = std::chrono::steady_clock::time_point(std::chrono::milliseconds(due)) -
                                  std::chrono::steady_clock::now();
                sleepNs = std::min<int64_t>(sleepNs, std::chrono::nanoseconds(left).count());
            }
            if (sleepNs <= 0) continue;
        }
        m_sleeping.store(true);
        release();
        talvo::win::PacingFutexWait(m_wakeWord, seen, sleepNs);
        m_sleeping.store(false);
        hold();
    }
}

}  // namespace talvo::mm
