// The virtual clock of the tests, process-wide. While it is on, GetTickCount, GetTickCount64,
// timeGetTime and QueryPerformanceCounter read a millisecond counter that only these calls (and
// the multimedia pacer, TalvoMmAdvance) move. Timed waits and Sleep stay on the real clock.
// Lives in the test-support library: the shipping libraries only see it through ClockHook.h.
#pragma once

#include <atomic>

#include "platform/win/Time.h"

void TalvoClockUseVirtual(bool on);
void TalvoClockSet(ULONGLONG milliseconds);
void TalvoClockAdvance(ULONGLONG milliseconds);
// Counts the reads the calling thread makes from now on (until called with false), for a test
// that moves the clock only as fast as a polling thread looks at it.
void TalvoClockWatchReader(bool on);
ULONGLONG TalvoClockWatchedReads();
// Blocks until the watched reads reach 'count' or 'stop' holds; a thread that sets 'stop' calls
// TalvoClockWakeReadWaiters after it.
void TalvoClockAwaitWatchedReads(ULONGLONG count, const std::atomic<bool>& stop);
void TalvoClockWakeReadWaiters();
