#include "platform/win/MpscQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// An item handed over in place keeps its cell until the reader is done with it: a writer finds
// the queue full meanwhile, and once the reader has moved on the cell takes a new item, which the
// same pass hands over in order after the rest.
TEST(MpscQueue, AnItemHandedOverInPlaceHoldsItsCellUntilTheReaderIsDone) {
    CMpscQueue<int, 4> queue;
    for (int i = 1; i <= 4; ++i) ASSERT_TRUE(queue.Push(i));
    std::vector<int> seen;
    std::vector<bool> pushed;
    const size_t taken = queue.DrainInPlace([&](const int& item) {
        seen.push_back(item);
        if (item == 1 || item == 2) pushed.push_back(queue.Push(item * 10));
    });
    EXPECT_EQ(pushed, (std::vector<bool>{false, true}));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 20}));
    EXPECT_EQ(taken, 5u);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Taken(), queue.Claimed());
}

// Items of each writer come out in the order it wrote them, none twice and none lost, whether the
// reader copies them out or takes them in place, while two writers fill the queue.
TEST(MpscQueue, TwoWritersItemsComeOutOnceAndInTheirOrder) {
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "copied");
        CMpscQueue<int, 64> queue;
        constexpr int kEach = 20000;
        auto write = [&](int writer) {
            for (int i = 0; i < kEach; ++i)
                while (!queue.Push(writer * kEach + i)) std::this_thread::yield();
        };
        std::thread a(write, 0), b(write, 1);
        int next[2] = {0, 0};
        int received = 0;
        bool ordered = true;
        auto take = [&](const int& item) {
            const int writer = item / kEach;
            ordered = ordered && item % kEach == next[writer];
            next[writer] = item % kEach + 1;
            ++received;
        };
        while (received < 2 * kEach) {
            const size_t got = inPlace ? queue.DrainInPlace(take) : queue.Drain(take);
            if (got == 0) std::this_thread::yield();
        }
        a.join();
        b.join();
        EXPECT_TRUE(ordered);
        EXPECT_EQ(next[0], kEach);
        EXPECT_EQ(next[1], kEach);
        EXPECT_TRUE(queue.Empty());
    }
}
