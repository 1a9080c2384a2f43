#include "foundation/SpinLock.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

TEST(SpinLock, ReleaseFreesOnlyAHeldWord) {
    DWORD volatile word = 0;
    SpinLockRelease(&word);
    EXPECT_EQ(word, 0u);
    SpinLockAcquire(&word);
    EXPECT_EQ(word, 1u);
    SpinLockRelease(&word);
    EXPECT_EQ(word, 0u);
    word = 7;  // not a lock value: left alone
    SpinLockRelease(&word);
    EXPECT_EQ(word, 7u);

    CSpinLock lock;
    EXPECT_EQ(lock.m_lock, 0u);
    lock.Acquire();
    EXPECT_EQ(lock.m_lock, 1u);
    lock.Release();
    EXPECT_EQ(lock.m_lock, 0u);
    word = 0;
    CSpinLock::Acquire(&word);
    EXPECT_EQ(word, 1u);
    CSpinLock::Release(&word);
    EXPECT_EQ(word, 0u);
}

// A waiter on a word held across many of its yields takes it once the holder lets go.
TEST(SpinLock, WaiterTakesTheWordAfterALongHold) {
    DWORD volatile word = 0;
    SpinLockAcquire(&word);
    std::atomic<int> stage{0};
    std::thread waiter([&] {
        stage = 1;
        SpinLockAcquire(&word);
        stage = 2;
        SpinLockRelease(&word);
    });
    while (stage.load() != 1) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    EXPECT_EQ(stage.load(), 1);
    SpinLockRelease(&word);
    waiter.join();
    EXPECT_EQ(stage.load(), 2);
    EXPECT_EQ(word, 0u);
}

// Eight threads increment a plain counter under the lock: no increment is lost.
TEST(SpinLock, EightThreadsExclude) {
    CSpinLock lock;
    long counter = 0;
    int inside = 0, overlaps = 0;
    const int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Acquire();
                if (++inside != 1) ++overlaps;
                ++counter;
                --inside;
                lock.Release();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(lock.m_lock, 0u);
}

// A waiter at real-time priority on a word held long: a yield gives its core only to threads of
// its own priority or above, so a waiter that only yielded would keep a holder of lower priority on
// that core from ever letting go. Past its count of spins it sleeps, which the kernel shows.
TEST(SpinLock, ARealTimeWaiterOnALongHoldSleeps) {
    DWORD volatile word = 0;
    SpinLockAcquire(&word);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> realTime{false}, taken{false};
    std::thread waiter([&] {
        sched_param param{};
        param.sched_priority = 70;
        realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        tid = talvotest::CurrentThreadId();
        SpinLockAcquire(&word);
        taken = true;
        SpinLockRelease(&word);
    });
    const bool slept = talvotest::WaitUntil([&] { return tid.load() != 0 && talvotest::ThreadAsleep(tid.load()); });
    EXPECT_FALSE(taken.load());
    SpinLockRelease(&word);
    waiter.join();
    EXPECT_TRUE(taken.load());
    TALVO_REQUIRE_TOOL(realTime.load(), "SCHED_FIFO was refused: the waiter did not run at real-time priority");
    EXPECT_TRUE(slept) << "the waiter never slept while the word was held";
}

}  // namespace
