// The mix threads' lock and progress wait with more threads than processors: every section runs
// alone, and every waiter returns once its condition holds, whoever tells it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/graph/scheduler/MixWake.h"
#include "tests/audio/graph/scheduler/SchedTestSupport.h"

namespace {

TEST(MixWake, TheLockKeepsEverySectionAloneWithMoreThreadsThanProcessors) {
    const int threads = int(std::thread::hardware_concurrency()) * 2 + 2;
    const long rounds = 2000L * schedtest::kRoundScale;
    CMixLock lock;
    long counter = 0;  // written only under the lock: a section that is not alone loses counts
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (long i = 0; i < rounds; ++i) {
                CMixLockHold hold(lock);
                if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
                ++counter;
                // Now and then the holder loses the processor inside, so others pile up and sleep.
                if (i % 97 == 0) std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    for (auto& t : pool) t.join();
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(rounds * threads, counter);
}

TEST(MixWake, AwaitReturnsOnceTheConditionHoldsWhoeverNotifies) {
    constexpr int kWaiters = 6;
    const int rounds = 200 * schedtest::kRoundScale;
    CMixProgress progress;
    std::atomic<int> value{0};
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w)
        waiters.emplace_back([&] {
            for (int r = 1; r <= rounds; ++r) progress.Await([&] { return value.load() >= r; });
            done.fetch_add(1);
        });
    std::thread notifier([&] {
        for (int r = 1; r <= rounds; ++r) {
            value.store(r);
            progress.Notify();
            // Sometimes long enough that the waiters are asleep when the next step comes.
            if (r % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    notifier.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(kWaiters, done.load());
}

}  // namespace
