#include "audio/graph/scheduler/MixWake.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/win/Futex.h"
#include "platform/win/Sync.h"

namespace {

// Returns at once when the word no longer holds expected; spurious returns are looked at again.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout = nullptr) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

bool MixBackOff(int round) {
    constexpr int kSpinRounds = 256, kYieldRounds = 8;
    if (round >= kSpinRounds + kYieldRounds) return false;
    if (round < kSpinRounds) {
        for (int i = 0; i < 4; ++i) YieldProcessor();
    } else {
        sched_yield();
    }
    return true;
}

// ---- CMixWake ----------------------------------------------------------------------------------

void CMixWake::Signal() {
    if (m_word.fetch_or(kSignalled, std::memory_order_seq_cst) & kSignalled) return;
    // A sleeper counted after this read sees the signal in the futex compare and does not sleep.
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(&m_word, 1);
}

void CMixWake::Wait() {
    for (;;) {
        uint32_t v = m_word.load(std::memory_order_seq_cst);
        if (v & kShutdown) return;
        if (v & kSignalled) {
            if (m_word.compare_exchange_weak(v, v & ~kSignalled, std::memory_order_seq_cst)) return;
            continue;
        }
        m_sleepers.fetch_add(1, std::memory_order_seq_cst);
        talvo::win::PacingFutexWait(m_word, v, -1);  // a worker's sleep for its next job
        m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void CMixWake::Shutdown() {
    m_word.fetch_or(kShutdown, std::memory_order_seq_cst);
    FutexWake(&m_word, INT_MAX);
}

// ---- CMixProgress ------------------------------------------------------------------------------

void CMixProgress::Notify() {
    m_count.fetch_add(1, std::memory_order_seq_cst);
    if (m_sleepers.load(std::memory_order_seq_cst) > 0) FutexWake(&m_count, INT_MAX);
}

void CMixProgress::Sleep(uint32_t seen) {
    // The timeout only bounds the harm of a notification this wait was never meant to need.
    const timespec timeout{0, 2 * 1000 * 1000};
    FutexWait(&m_count, seen, &timeout);
}

// ---- CMixLock ----------------------------------------------------------------------------------

void CMixLock::AcquireContended() {
    for (int round = 0; MixBackOff(round); ++round) {
        uint32_t free = kFree;
        if (m_word.load(std::memory_order_relaxed) == kFree &&
            m_word.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Marked contended, so the release wakes a sleeper; taken when the exchange found it free.
    while (m_word.exchange(kContended, std::memory_order_acquire) != kFree) FutexWait(&m_word, kContended);
}

void CMixLock::WakeOne() { FutexWake(&m_word, 1); }
