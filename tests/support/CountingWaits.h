#pragma once
// Counts, on the threads the counting allocator counts (CountingAllocator.h), the calls that can
// wait on another thread or on the system: mutex and read-write locks, condition and semaphore
// waits, sleeps and yields, polls, reads and joins. The program defines those C functions itself
// (tests/support/CountingWaits.cpp, linked beside CountingAllocator.cpp, which counts open and
// write): each counts, then hands on to the next definition, the sanitizer's interceptor in a
// sanitizer build, else the C library's. Calls the C library makes inside itself are not seen.
// A lock's try form never waits and is not counted.
//
// Futex waits (the project's own locks and events, platform/win/Futex.h) are counted too, except
// a thread's sleep between its passes, which it takes through talvo::win::PacingWait (the program
// defines that too and marks the thread while it sleeps there).
//
// The project's spin lock (foundation/SpinLock.h): each acquisition on a counting thread is
// counted, and apart from those, each that found the word held and had to wait for it.

namespace talvotest {

// Blocking calls counted so far, on every thread that counted.
long CountedBlockingCalls();
// The first call counted since the last reset ("" when none), for a failure message.
const char* FirstBlockingCall();
// Spin-lock acquisitions counted so far, on every thread that counted; reset with the rest.
long CountedSpinLocks();
// Spin-lock acquisitions that found the lock held, counted so far; reset with the rest.
long CountedSpinWaits();
// Futex waits outside a thread's pacing counted so far, on every thread that counted; reset with the rest.
long CountedFutexWaits();
void ResetBlockingCounts();

}  // namespace talvotest
