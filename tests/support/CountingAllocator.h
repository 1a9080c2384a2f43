#pragma once
// Counts the allocations made on threads that ask for it, for the real-time tests: the program
// that includes this links tests/support/CountingAllocator.cpp, which replaces operator new and
// delete (so such a test is a program of its own).

namespace talvotest {

// Starts or stops counting the calling thread's allocations.
void CountAllocationsOnThisThread(bool on);
// Allocations counted so far, on every thread that counted.
long CountedAllocations();
// Starts the count again from 0.
void ResetCountedAllocations();

}  // namespace talvotest
