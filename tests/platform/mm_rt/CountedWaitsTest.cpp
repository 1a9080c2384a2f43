// The counters the real-time tests compare see a spin lock that had to wait and a futex wait on
// another thread, and leave out a free spin lock and a thread's sleep between its passes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/SpinLock.h"
#include "platform/win/Futex.h"
#include "tests/support/RealTimeCounts.h"

namespace {

TEST(CountedWaits, ASpinLockCountsAsAWaitOnlyWhenItWasHeld) {
    CSpinLock lock;
    const talvotest::RealTimeCounts free = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        for (int i = 0; i < 100; ++i) {
            lock.Acquire();
            lock.Release();
        }
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    EXPECT_EQ(free, talvotest::RealTimeCounts{}) << free;
    EXPECT_EQ(talvotest::CountedSpinLocks(), 100);

    // The holder lets go once the waiter's acquisition has been counted as a wait.
    lock.Acquire();
    std::thread holder([&] {
        while (talvotest::CountedSpinWaits() == 0) std::this_thread::yield();
        lock.Release();
    });
    const talvotest::RealTimeCounts held = talvotest::CountWhile([&] {
        talvotest::CountAllocationsOnThisThread(true);
        lock.Acquire();
        talvotest::CountAllocationsOnThisThread(false);
        return true;
    });
    holder.join();
    lock.Release();
    EXPECT_EQ(held.spinWaits, 1) << held;
    EXPECT_EQ(lock.m_lock, 0u);
}

TEST(CountedWaits, AFutexWaitCountsUnlessItIsTheThreadsPacing) {
    std::atomic<uint32_t> word{0};
    // Each wait times out at once if nothing wakes it: a word that holds what the wait saw sleeps.
    auto waitOnce = [&](bool pacing) {
        return talvotest::CountWhile([&] {
            talvotest::CountAllocationsOnThisThread(true);
            if (pacing)
                talvo::win::PacingFutexWait(word, 0, 1000);
            else
                talvo::win::FutexWait(word, 0, 1000);
            talvotest::CountAllocationsOnThisThread(false);
            return true;
        });
    };
    const talvotest::RealTimeCounts other = waitOnce(false);
    EXPECT_EQ(other.futexWaits, 1) << other;
    const talvotest::RealTimeCounts pacing = waitOnce(true);
    EXPECT_EQ(pacing, talvotest::RealTimeCounts{}) << pacing;
}

}  // namespace
