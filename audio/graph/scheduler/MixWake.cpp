#include "audio/graph/scheduler/MixWake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace {

void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
    // Returns at once when the word no longer holds expected; spurious returns are looked at again.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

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
        FutexWait(&m_word, v);
        m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

void CMixWake::Shutdown() {
    m_word.fetch_or(kShutdown, std::memory_order_seq_cst);
    FutexWake(&m_word, INT_MAX);
}
