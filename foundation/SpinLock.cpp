#include "foundation/SpinLock.h"

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

CSpinLock::~CSpinLock() = default;

void SpinLockAcquire(DWORD volatile* word) {
    DWORD wait = 1;
    while (InterlockedCompareExchange(word, 1u, 0u) != 0u) {
        // Only the compare-and-swap writes the word; the wait reads it, so a queue of waiters
        // does not keep the holder's cache line bouncing.
        do {
            if (wait >= 4096) {
                wait = 1;
                // The holder has been off its core all this while. A yield would hand a real-time
                // waiter's core only to threads of its priority or above, never to a lower holder
                // there: the waiter sleeps, so that the holder can run and let go.
                Sleep(1);
            }
            for (DWORD i = wait; i != 0; --i) YieldProcessor();
            wait *= 2;
        } while (__atomic_load_n(word, __ATOMIC_RELAXED) != 0u);
    }
}

void SpinLockRelease(DWORD volatile* word) { InterlockedCompareExchange(word, 0u, 1u); }
