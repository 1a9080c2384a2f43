#pragma once
// Counts the allocations and file calls made on threads that ask for it, for the real-time tests:
// the program that includes this links tests/support/CountingAllocator.cpp, which replaces
// operator new and delete and stands in front of open, fopen and write (so such a test is a
// program of its own).

#include <cstddef>
#include <thread>

namespace talvotest {

// Starts or stops counting the calling thread's allocations and file calls.
void CountAllocationsOnThisThread(bool on);
// Counts the thread with this id as well, in place of the one named before (a default id names
// none): for a thread that outlives the test, which it cannot stop counting itself.
void CountAllocationsOfThread(std::thread::id thread);
// Leaves what the calling thread does out of every count until called again with false (nests):
// for a call of a layer whose own test counts it.
void LeaveOutOfCountOnThisThread(bool on);
// Holds or resumes counting on every thread that asked for it (resumed at start), so that a
// thread the test does not run (an audio thread marked from a callback) is counted only while
// the test measures.
void PauseCounting(bool paused);
// Allocations counted so far, on every thread that counted.
long CountedAllocations();
// Calls of open, fopen and write counted so far, on every thread that counted.
long CountedFileCalls();
// Operator deletes of something counted so far (on every thread that counted).
long CountedFrees();
// Starts the counts again from 0.
void ResetCounts();
// Whether a call made now on this thread would be counted.
bool CountingOnThisThreadNow();
// The block at p is kept when it is freed, and the next allocation of `size` bytes gets it back:
// for a test that needs a new object at a freed one's address (the sanitizer's allocator would
// not hand it out again so soon). Once each call.
void ReuseAddressOnce(const void* p, std::size_t size);
// The same for objects whose blocks the test cannot name: the blocks this thread allocates while
// recording are noted with their sizes; once ReuseRecordedBlocks is called, each noted block that
// is freed is kept, and the next allocation of its size (on any thread) gets it back, so that the
// same calls made again make their objects where the freed ones were. ReleaseKeptBlocks frees what
// is still kept and forgets it all. Up to 256 blocks.
void RecordBlocksOnThisThread(bool on);
void ReuseRecordedBlocks();
void ReleaseKeptBlocks();

// For a test that counts threads it does not run (an audio thread marking itself, a thread named
// by id): counting is paused from its start, for the test to resume around what it measures,
// and at its end, also when the test stopped early on a failed assertion, the counters are as
// every test finds them: resumed, no thread named. Held for the test's whole life (a fixture
// member outlives the fixture's TearDown), so that its threads have stopped by then.
class CountingPause {
public:
    CountingPause() { PauseCounting(true); }
    ~CountingPause() {
        CountAllocationsOfThread(std::thread::id());
        PauseCounting(false);
    }
    CountingPause(const CountingPause&) = delete;
    CountingPause& operator=(const CountingPause&) = delete;
};

}  // namespace talvotest
