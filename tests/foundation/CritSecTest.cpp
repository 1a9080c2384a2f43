/*
 * Checks that CCritSec refuses before creation, re-enters for its owner and shuts out another
 * thread until it is released.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/CritSec.h"

TEST(CritSec, TryLockOwnerAndOtherThread) {
    CCritSec lock;
    EXPECT_FALSE(lock.TryLock());  // not created yet
    ASSERT_TRUE(lock.Create());
    EXPECT_TRUE(HasTryEnterCriticalSection());
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());  // re-entrant for the owner
    BOOL other = TRUE;
    std::thread([&] { other = lock.TryLock(); }).join();
    EXPECT_FALSE(other);
    // One for Lock, one for the owner's TryLock; both holds must go.
    lock.Unlock();
    lock.Unlock();
    std::thread([&] {
        other = lock.TryLock();
        if (other) lock.Unlock();
    }).join();
    EXPECT_TRUE(other);
    lock.Destroy();
    lock.Destroy();
}
