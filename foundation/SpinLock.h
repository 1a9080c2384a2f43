// A lock word taken by compare-and-swap, for sections of a few instructions on the real-time
// threads. 0 is free, 1 held; no owner is recorded, it is not recursive and not fair, and only the
// holder releases it.
#pragma once

#include "platform/win/Types.h"

// 0 -> 1. While the word is held it spins a count that doubles from 1, watching the word with
// plain reads; once the count has reached 4096 it sleeps a millisecond and starts again at 1.
void SpinLockAcquire(DWORD volatile* word);
// 1 -> 0; a word that is not 1 is left as it is.
void SpinLockRelease(DWORD volatile* word);

class CSpinLock {
public:
    CSpinLock() = default;
    // Does not release a held word.
    virtual ~CSpinLock();
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void Acquire() { SpinLockAcquire(&m_lock); }
    void Release() { SpinLockRelease(&m_lock); }

    // The same on a bare word that lives in another object.
    static void Acquire(DWORD volatile* word) { SpinLockAcquire(word); }
    static void Release(DWORD volatile* word) { SpinLockRelease(word); }

    DWORD volatile m_lock = 0;
};

// Holds a spin lock for the life of a scope.
class CSpinLockHolder {
public:
    explicit CSpinLockHolder(CSpinLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~CSpinLockHolder() { m_lock.Release(); }
    CSpinLockHolder(const CSpinLockHolder&) = delete;
    CSpinLockHolder& operator=(const CSpinLockHolder&) = delete;

private:
    CSpinLock& m_lock;
};
