#include "foundation/SpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

}  // namespace
