// Tick counts, the performance counter, system and local time and FILETIME conversions.
#pragma once

#include "platform/win/Types.h"

typedef struct _SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// Milliseconds of the monotonic clock; the 32-bit forms wrap after 2^32 ms (49.7 days).
DWORD GetTickCount();
ULONGLONG GetTickCount64();
DWORD timeGetTime();

// Counts of 100 ns (frequency 10,000,000) of the monotonic clock.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Wall-clock time (never virtual). FILETIME counts 100 ns since 1601-01-01 UTC.
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// Checks every field (wDayOfWeek is ignored): ERROR_INVALID_PARAMETER for a date that is not one.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// Use the time zone's current offset from UTC, as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);  // -1, 0 or 1

// True while a test has installed a tick source that replaces the monotonic clock (see
// ClockHook.h; one that only follows the workers does not count): the tick counts and the performance counter then read it, timed waits and Sleep
// stay on the real clock.
bool TalvoClockIsVirtual();
