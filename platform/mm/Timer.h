// Multimedia timers. Every timer runs on one timer thread (real-time priority where the process
// may have it) on the monotonic clock, or on the virtual clock of platform/win/Time.h while that
// is on; timeGetTime is declared there.
#pragma once

#include "platform/mm/MmSystem.h"

typedef struct timecaps_tag {
    UINT wPeriodMin;
    UINT wPeriodMax;
} TIMECAPS, *LPTIMECAPS, *PTIMECAPS;

// fuEvent of timeSetEvent
#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIME_CALLBACK_FUNCTION 0x0000
#define TIME_CALLBACK_EVENT_SET 0x0010
#define TIME_CALLBACK_EVENT_PULSE 0x0020
#define TIME_KILL_SYNCHRONOUS 0x0100

// (timer id, message (0), user, 0, 0)
typedef void(CALLBACK* LPTIMECALLBACK)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR dw1,
                                       DWORD_PTR dw2);

MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
// TIMERR_NOCANDO for a period that was not begun.
MMRESULT timeEndPeriod(UINT period);
// Delay in ms (wPeriodMin..wPeriodMax). With an event flag, 'callback' is the HANDLE of an event
// that is set or pulsed. Returns the timer id, 0 on failure.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user,
                      UINT flags);
// Safe from inside the timer's own callback. With TIME_KILL_SYNCHRONOUS a kill from another
// thread returns only after a callback of the timer that is running has returned.
MMRESULT timeKillEvent(UINT timerId);
