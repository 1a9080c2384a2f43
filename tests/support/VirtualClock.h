// The clocks of the test programs, process-wide. While the virtual one is on, GetTickCount,
// GetTickCount64, timeGetTime and QueryPerformanceCounter read a millisecond counter that only
// these calls (and the multimedia pacer, TalvoMmAdvance) move; while it is off, a source that
// keeps the monotonic clock is installed in its place. Timed waits and Sleep stay on the real
// clock. Both follow the paced workers (ClockHook.h): in a program that uses them one of them is
// installed before main, so every worker it starts is followed from its start, on either clock.
// Lives in the test-support library: the shipping libraries only see it through ClockHook.h.
#pragma once

#include <atomic>

#include "platform/win/ClockHook.h"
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

// Wakes every worker the test clocks follow and waits until each has handled what is due at
// 'at'. False after ten seconds of real time.
bool TalvoClockWorkersDoneThrough(ULONGLONG at);
// The earliest time work is due on a worker the test clocks follow (0 for work not yet taken in;
// UINT64_MAX for none).
ULONGLONG TalvoClockWorkersEarliestDue();
// Whether the test clocks follow this worker (it started while one of them was installed).
bool TalvoClockFollowsWorker(const talvo::win::TickWorker* worker);
