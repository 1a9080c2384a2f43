#pragma once
// Counts, on the threads the counting allocator counts (CountingAllocator.h), the calls that can
// wait on another thread or on the system: mutex and read-write locks, condition and semaphore
// waits, sleeps and yields, polls, reads and joins. The program defines those C functions itself
// (tests/support/CountingWaits.cpp, linked beside CountingAllocator.cpp, which counts open and
// write): each counts, then hands on to the next definition, the sanitizer's interceptor in a
// sanitizer build, else the C library's. Calls the C library makes inside itself are not seen.
// A lock's try form never waits and is not counted.
//
// Futex waits (the project's own locks and events, platform/win/Futex.h) are counted apart: a
// real-time thread's own sleep between its passes is one, so only a test that measures inside a
// pass asks for them.
//
// The project's spin lock (foundation/SpinLock.h) is counted apart: each acquisition on a counting
// thread, free or not, is a lock another thread may be holding, which a real-time path that
// promises to take none must not take.

namespace talvotest {

// Blocking calls counted so far, on every thread that counted.
long CountedBlockingCalls();
// The first call counted since the last reset ("" when none), for a failure message.
const char* FirstBlockingCall();
// Spin-lock acquisitions counted so far, on every thread that counted; reset with the rest.
long CountedSpinLocks();
// Futex waits counted so far, on every thread that counted; reset with the rest.
long CountedFutexWaits();
void ResetBlockingCounts();

}  // namespace talvotest
