// One-shot callback timers on the millisecond tick count, one table for the whole process. A
// callback and cookie pair has at most one pending timer. Timers fire from PollCallbackTimers,
// which the application's periodic handler calls on the main thread.
#pragma once

#include <vector>

#include "foundation/CritSec.h"
#include "platform/win/Types.h"

struct ITimerCallback;

class CCallbackTimers {
public:
    struct TimerInfo {
        DWORD due;                 // GetTickCount value at which it fires
        ITimerCallback* callback;  // reference held
        void* cookie;
    };

    CCallbackTimers();
    // Fires every pending timer.
    ~CCallbackTimers();
    CCallbackTimers(const CCallbackTimers&) = delete;
    CCallbackTimers& operator=(const CCallbackTimers&) = delete;

    // Fires after msecs; a pending timer of the same callback and cookie is replaced. A negative
    // msecs only cancels it. E_POINTER for a null callback, E_OUTOFMEMORY when the table cannot grow.
    HRESULT SetTimer(ITimerCallback* callback, void* cookie, int msecs);
    // Fires, earliest first, every timer due at now (due times compare by signed difference, so the
    // wrap of the tick count does no harm).
    void FireDue(DWORD now);
    void FireAll();
    // Called with the table's lock held, which callbacks may take again to set timers.
    void Poll();
    LONG GetCount();

private:
    void FireLast();

    std::vector<TimerInfo> m_timers;  // descending due time: the earliest is last
    CCritSec m_lock;
};

// The process-wide table.
CCallbackTimers& GetCallbackTimers();
// Fires the due timers of the process-wide table.
void PollCallbackTimers();
