// Scoped holds on the meters' lock objects: a wait for control and view threads, a try for the
// audio thread.
#pragma once

#include "foundation/CritSec.h"

class MeterLockHold {
public:
    explicit MeterLockHold(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~MeterLockHold() { m_lock.Unlock(); }
    MeterLockHold(const MeterLockHold&) = delete;
    MeterLockHold& operator=(const MeterLockHold&) = delete;

private:
    CCritSec& m_lock;
};

class MeterLockTry {
public:
    explicit MeterLockTry(CCritSec& lock) : m_lock(lock), m_held(lock.TryLock() != FALSE) {}
    ~MeterLockTry() {
        if (m_held) m_lock.Unlock();
    }
    MeterLockTry(const MeterLockTry&) = delete;
    MeterLockTry& operator=(const MeterLockTry&) = delete;
    bool Held() const { return m_held; }

private:
    CCritSec& m_lock;
    bool m_held;
};
