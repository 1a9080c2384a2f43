#pragma once
// What the counting threads did while a test measured: allocations (operator new and the C
// allocator), frees, calls that may wait (blocking calls, futex waits outside a thread's pacing,
// spin locks that had to wait), file calls and log writes. Needs CountingAllocator.cpp,
// CountingMalloc.cpp and CountingWaits.cpp in the program.

#include <ostream>
#include <string>

#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/CountingWaits.h"

namespace talvotest {

struct RealTimeCounts {
    long allocations = 0;
    long mallocs = 0;
    long frees = 0;  // C frees: operator delete counts here too
    long blocking = 0;
    long futexWaits = 0;
    long spinWaits = 0;
    long fileCalls = 0;
    long logWrites = 0;
    bool ran = true;  // what was measured succeeded (not compared)
    std::string firstBlocking;

    bool operator==(const RealTimeCounts& o) const {
        return allocations == o.allocations && mallocs == o.mallocs && frees == o.frees && blocking == o.blocking &&
               futexWaits == o.futexWaits && spinWaits == o.spinWaits && fileCalls == o.fileCalls && logWrites == o.logWrites;
    }
    std::string Describe() const {
        return "new " + std::to_string(allocations) + ", malloc " + std::to_string(mallocs) + ", free " +
               std::to_string(frees) + ", blocking " + std::to_string(blocking) +
               (firstBlocking.empty() ? "" : " (first " + firstBlocking + ")") + ", futex wait " +
               std::to_string(futexWaits) + ", spin wait " + std::to_string(spinWaits) + ", file " +
               std::to_string(fileCalls) + ", log " + std::to_string(logWrites);
    }
};

inline std::ostream& operator<<(std::ostream& out, const RealTimeCounts& counts) { return out << counts.Describe(); }

// Every counter from zero, for a test that marks its own measured stretch.
inline void ResetRealTimeCounts() {
    ResetCounts();
    ResetMallocAndLogCounts();
    ResetBlockingCounts();
}

// What every counter holds now.
inline RealTimeCounts CountedSoFar() {
    RealTimeCounts c;
    c.allocations = CountedAllocations();
    c.mallocs = CountedMallocs();
    c.frees = CountedCFrees();
    c.blocking = CountedBlockingCalls();
    c.futexWaits = CountedFutexWaits();
    c.spinWaits = CountedSpinWaits();
    c.fileCalls = CountedFileCalls();
    c.logWrites = CountedLogWrites();
    c.firstBlocking = FirstBlockingCall();
    return c;
}

// Counts from zero while 'measure' runs, with counting resumed; counting is held afterwards.
template <typename Fn>
RealTimeCounts CountWhile(Fn&& measure) {
    ResetRealTimeCounts();
    PauseCounting(false);
    const bool ran = static_cast<bool>(measure());
    PauseCounting(true);
    RealTimeCounts c = CountedSoFar();
    c.ran = ran;
    return c;
}

}  // namespace talvotest
