// Threads, priorities, affinity, sleeping and the processor and system probes.
#pragma once

#include "platform/win/Sync.h"
#include "platform/win/Types.h"

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000
#define STILL_ACTIVE 259

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define REALTIME_PRIORITY_CLASS 0x00000100
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

// Pseudo-handles: they name the caller and need no CloseHandle.
HANDLE GetCurrentProcess();
HANDLE GetCurrentThread();
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();  // the kernel's thread id

// A thread handle is signalled when the thread ends. A stack size is accepted and honoured as
// far as the system allows.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The C runtime's form; the result is a HANDLE value (0 on failure).
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*),
                         void* argument, unsigned initFlags, unsigned* threadId);
[[noreturn]] void _endthreadex(unsigned exitCode);
[[noreturn]] void ExitThread(DWORD exitCode);
// Another thread cannot be stopped safely here: FALSE with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetThreadId(HANDLE thread);

// A thread created suspended starts when its count falls to 0. A running thread can suspend
// only itself; for another running thread SuspendThread gives (DWORD)-1 with ERROR_NOT_SUPPORTED.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);

// Priorities are remembered and applied as far as the process may: SCHED_FIFO for time-critical
// threads of the high and real-time classes where permitted, otherwise nice levels. Lacking the
// privilege never makes a call fail.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
DWORD GetPriorityClass(HANDLE process);

// What a thread really runs with. SetThreadPriority succeeds where the system refuses real-time
// scheduling or a higher nice level, as it would on Windows; GetThreadPriority then gives the
// Windows priority the thread really has (THREAD_PRIORITY_HIGHEST for a time-critical request
// that got only nice -20), and this record says what was asked, what the system gave and why it
// refused, for a log line at start-up.
struct TalvoThreadSchedule {
    int requested;      // the priority last given to SetThreadPriority
    int effective;      // what GetThreadPriority gives
    int policy;         // SCHED_OTHER, SCHED_FIFO, SCHED_RR, SCHED_BATCH or SCHED_IDLE, read now
    int realTimePriority;  // the sched_priority under SCHED_FIFO and SCHED_RR, else 0
    int nice;
    BOOL refused;       // part of the last request was refused
    int refusedError;   // its errno (EPERM, ...), 0 when nothing was refused
    char text[160];     // "SCHED_FIFO 70" or "SCHED_OTHER nice -20; SCHED_FIFO 70 refused: ..."
};
BOOL TalvoGetThreadSchedule(HANDLE thread, TalvoThreadSchedule* schedule);

DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);  // previous mask, 0 on failure
BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR mask);
BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask);

void Sleep(DWORD milliseconds);  // 0 gives up the rest of the time slice
DWORD SleepEx(DWORD milliseconds, BOOL alertable);
BOOL SwitchToThread();

#define PROCESSOR_INTEL_386 386
#define PROCESSOR_INTEL_486 486
#define PROCESSOR_INTEL_PENTIUM 586
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_AMD64 9

typedef struct _SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;

void GetSystemInfo(LPSYSTEM_INFO info);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW, OSVERSIONINFO, *LPOSVERSIONINFO;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

// A fixed NT-family version, 6.1 build 7601. dwOSVersionInfoSize must name one of the two
// structures (ERROR_INSUFFICIENT_BUFFER otherwise).
BOOL GetVersionExW(LPOSVERSIONINFOW info);
#ifndef GetVersionEx
#define GetVersionEx GetVersionExW
#endif
