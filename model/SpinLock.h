// A lock word taken by compare-and-swap, for sections of a few instructions.
#pragma once

#include "platform/win/Types.h"

class CSpinLock {
public:
    // 0 -> 1. Between failed attempts it spins a count that doubles from 1; once the count has
    // reached 4096 it gives up the time slice and starts again at 1.
    static void Acquire(DWORD volatile* word);
    // 1 -> 0.
    static void Release(DWORD volatile* word);
};
