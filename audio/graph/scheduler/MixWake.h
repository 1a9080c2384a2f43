// The mix threads' waits. No wait of a mix thread spins without bound: these threads may run at
// real-time priority, where a spinning thread keeps the one it waits for (a worker queued on the
// same processor, or any thread of normal priority) from running at all. Each wait spins a few
// rounds, gives up the processor a few times, then sleeps in the kernel until woken. Signal sides
// never take a lock and enter the kernel only when somebody sleeps.
#pragma once

#include <atomic>
#include <cstdint>

// The workers' wake signal: an auto-reset event. One signal wakes at most one sleeper; a signal
// with nobody asleep is kept for the next wait, and signals do not add up. Shutdown wakes every
// sleeper for good.
class CMixWake {
public:
    CMixWake() = default;
    CMixWake(const CMixWake&) = delete;
    CMixWake& operator=(const CMixWake&) = delete;

    void Signal();
    // Returns once signalled (taking the signal) or shut down.
    void Wait();
    // Every waiter returns, now and later, until Reset.
    void Shutdown();
    void Reset() { m_word.store(0, std::memory_order_seq_cst); }
    bool IsShutDown() const { return (m_word.load(std::memory_order_acquire) & kShutdown) != 0; }

private:
    static constexpr uint32_t kSignalled = 1;
    static constexpr uint32_t kShutdown = 2;
    std::atomic<uint32_t> m_word{0};
    std::atomic<int32_t> m_sleepers{0};
};

// One round of a bounded wait: early rounds spin for a moment, later ones give up the processor;
// false once the rounds are used up and the waiter should sleep.
bool MixBackOff(int round);

// A count of events ("a job ended", "a post left") that threads wait on for a condition of their
// own. Notify after the change the condition reads; Await returns once the condition holds.
class CMixProgress {
public:
    CMixProgress() = default;
    CMixProgress(const CMixProgress&) = delete;
    CMixProgress& operator=(const CMixProgress&) = delete;

    void Notify();

    template <class Done>
    void Await(Done done) {
        for (int round = 0;; ++round) {
            if (done()) return;
            if (!MixBackOff(round)) break;
        }
        for (;;) {
            const uint32_t seen = m_count.load(std::memory_order_seq_cst);
            m_sleepers.fetch_add(1, std::memory_order_seq_cst);
            // Counted as a sleeper before the last look: a Notify after it either wakes the
            // sleep or changes the count the sleep compares with.
            const bool finished = done();
            if (!finished) Sleep(seen);
            m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
            if (finished) return;
        }
    }

private:
    // Returns when the count is no longer seen, when woken, or after a few milliseconds at most.
    void Sleep(uint32_t seen);

    std::atomic<uint32_t> m_count{0};
    std::atomic<int32_t> m_sleepers{0};
};

// A lock for sections of a few instructions shared by mix threads: taken by compare-and-swap,
// spun on and yielded for a bounded number of rounds, then slept on until the holder releases it.
// Not recursive; only the holder releases it.
class CMixLock {
public:
    CMixLock() = default;
    CMixLock(const CMixLock&) = delete;
    CMixLock& operator=(const CMixLock&) = delete;

    void Acquire() {
        uint32_t free = kFree;
        if (!m_word.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            AcquireContended();
    }
    void Release() {
        if (m_word.exchange(kFree, std::memory_order_release) == kContended) WakeOne();
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kContended = 2;  // held, and a thread may sleep on it
    void AcquireContended();
    void WakeOne();

    std::atomic<uint32_t> m_word{kFree};
};

// Holds a CMixLock for a scope.
class CMixLockHold {
public:
    explicit CMixLockHold(CMixLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~CMixLockHold() { m_lock.Release(); }
    CMixLockHold(const CMixLockHold&) = delete;
    CMixLockHold& operator=(const CMixLockHold&) = delete;

private:
    CMixLock& m_lock;
};
