/*
 * Checks that CHoldCount pairs begins with ends, refuses an end that has no begin, and tells the
 * last end apart from the others, first on one thread and then under contention.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/graph/scheduler/HoldCount.h"

namespace {

TEST(HoldCount, ASurplusEndIsRefusedAndOnlyTheLastEndSaysSo) {
    CHoldCount h;
    EXPECT_EQ(CHoldCount::kNotHeld, h.End());
    EXPECT_EQ(0, h.Count());
    EXPECT_EQ(1, h.Begin());
    EXPECT_EQ(2, h.Begin());
    EXPECT_EQ(CHoldCount::kStillHeld, h.End());
    EXPECT_EQ(CHoldCount::kLastEnded, h.End());
    EXPECT_EQ(CHoldCount::kNotHeld, h.End());
    // After a surplus end the next hold still holds.
    EXPECT_EQ(1, h.Begin());
    EXPECT_EQ(CHoldCount::kLastEnded, h.End());
}

TEST(HoldCount, ThreadsEndingMoreThanTheyBeganNeverGoBelowZero) {
    CHoldCount h;
    std::atomic<bool> done{false};
    std::atomic<long> negative{0}, refused{0}, last{0};
    std::thread watcher([&] {
        // Samples the count during the whole race, since a dip below zero would be gone again by
        // the time the threads are joined.
        while (!done.load())
            if (h.Count() < 0) negative.fetch_add(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Every third pass ends without beginning. That end may take another thread's
                // hold, whose own end is then refused, so only the totals are predictable: 120000
                // ends against 80000 begins leave 40000 refused.
                if ((i + t) % 3 != 0) h.Begin();
                switch (h.End()) {
                    case CHoldCount::kNotHeld: refused.fetch_add(1); break;
                    case CHoldCount::kLastEnded: last.fetch_add(1); break;
                    default: break;
                }
            }
        });
    for (auto& t : threads) t.join();
    done.store(true);
    watcher.join();
    EXPECT_EQ(0, negative.load());
    // Every begin was matched by an accepted end; what was refused is exactly the surplus.
    long begins = 0;
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 20000; ++i) begins += (i + t) % 3 != 0 ? 1 : 0;
    EXPECT_EQ(6L * 20000 - begins, refused.load());
    // Each begin is followed by an end on the same thread, so no hold can be left over.
    EXPECT_EQ(0, h.Count());
    EXPECT_GT(last.load(), 0);
}

}  // namespace
