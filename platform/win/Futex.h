// Sleeping on a 32-bit word until another thread changes it and wakes its sleepers: a waker
// takes no lock and allocates nothing, so a real-time thread may wake a worker this way.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>

namespace talvo::win {

// Sleeps while the word still holds 'seen', at most 'ns' nanoseconds (a negative 'ns': with no
// limit). May return early; the caller looks again.
inline void FutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t ns) {
    timespec limit{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, ns < 0 ? nullptr : &limit,
            nullptr, 0);
}

// FutexWait, for a thread's sleep between its passes (defined out of line, like PacingWait).
void PacingFutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t ns);

// Sleeps until the bits of 'mask' in the word are all clear; the thread that clears the last of
// them wakes the word's sleepers.
inline void FutexWaitUntilClear(std::atomic<uint32_t>& word, uint32_t mask) {
    for (uint32_t seen; ((seen = word.load(std::memory_order_seq_cst)) & mask) != 0;) FutexWait(word, seen, -1);
}

inline void FutexWakeAll(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// Takes one off the count in 'countMask' and, when that was the last and a bit of 'waiterBits' is
// set, wakes the word's sleepers (FutexWaitUntilClear). The word is not read after the decrement,
// so a waiter may free it as soon as it sees the count at 0. The word as it was before.
inline uint32_t FutexLeave(std::atomic<uint32_t>& word, uint32_t countMask, uint32_t waiterBits) {
    const uint32_t before = word.fetch_sub(1, std::memory_order_seq_cst);
    if ((before & waiterBits) != 0 && (before & countMask) == 1) FutexWakeAll(word);
    return before;
}

}  // namespace talvo::win
