/*
 * Guards a section with a word that is 0 when free and 1 when held; a holder that acquires it
 * again waits forever.
 */
#include "model/SpinLock.h"

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

void CSpinLock::Acquire(DWORD volatile* word) {
    DWORD spins = 1;
    while (InterlockedCompareExchange(word, 1u, 0u) != 0u) {
        if (spins >= 4096) {
            Sleep(0);
            spins = 1;
            continue;
        }
        for (DWORD i = 0; i < spins; ++i) YieldProcessor();
        spins *= 2;
    }
}

void CSpinLock::Release(DWORD volatile* word) { InterlockedCompareExchange(word, 0u, 1u); }
