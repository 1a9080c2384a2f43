// The mix workers' wake signal: an auto-reset event whose signal side never takes a lock or
// enters the kernel unless a worker sleeps, so the render thread and the workers can signal it
// once per job. One signal wakes at most one sleeper; a signal with nobody asleep is kept for the
// next wait, and signals do not add up. Shutdown wakes every sleeper for good.
#pragma once

#include <atomic>
#include <cstdint>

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
