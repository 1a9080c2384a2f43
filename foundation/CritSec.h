// A lock object over a heap critical section, re-entrant for the owning thread, with a try-lock.
#pragma once

#include "platform/win/Types.h"

struct _RTL_CRITICAL_SECTION;

class CCritSec {
public:
    CCritSec() : m_section(nullptr) {}
    ~CCritSec() { Destroy(); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    // FALSE when the section cannot be allocated. Destroy does nothing when there is none.
    BOOL Create();
    void Destroy();
    void Lock();
    void Unlock();
    // TRUE when entered (free, or already owned by the caller).
    BOOL TryLock();
    BOOL IsCreated() const { return m_section != nullptr; }

private:
    _RTL_CRITICAL_SECTION* m_section;
};

// Every platform this runs on has TryEnterCriticalSection.
BOOL HasTryEnterCriticalSection();
