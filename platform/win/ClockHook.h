// The one seam in the time functions: a tick source that replaces the monotonic clock for the
// tick counts and the performance counter, and that follows the threads whose work falls due at
// times of that clock. Shipping programs never install one; test programs install the clocks of
// tests/support/VirtualClock.h. Without a source the time functions read CLOCK_MONOTONIC and
// keep no state of their own, and the paced threads tell no one of their progress.
#pragma once

#include "platform/win/Types.h"

namespace talvo::win {

// A thread whose work falls due at times of the tick clock (the multimedia layer's paced workers).
class TickWorker {
public:
    // Wakes the thread for a pass, even when nothing is due.
    virtual void Wake() = 0;
    // From any thread: whether work was handed over without the thread's lock that the next pass
    // has not taken in yet (the worker's progress record does not cover it then).
    virtual bool HasIntake() const = 0;

protected:
    ~TickWorker() = default;
};

// Where a source's follower keeps one worker's progress. Told from the worker's thread after each
// pass, and from a thread adding work (with the worker's lock held) or the worker taking it in
// that what was handled no longer covers everything due. Must take no lock and allocate nothing.
class WorkerProgress {
public:
    // Work is pending that no pass has handled yet.
    virtual void Pending() = 0;
    // A pass handled everything due at or before 'now'; 'due' is the earliest due time left.
    virtual void Passed(ULONGLONG now, ULONGLONG due) = 0;

protected:
    ~WorkerProgress() = default;
};

// Told of every worker that starts (before its thread runs: the record it gives back is told of
// the worker's progress until it stops; null for none) and stops (after its thread ended; the
// record is not told anything after that). Outlives every worker it was told of.
class WorkerObserver {
public:
    virtual WorkerProgress* Started(TickWorker* worker) = 0;
    virtual void Stopped(TickWorker* worker) = 0;

protected:
    ~WorkerObserver() = default;
};

class TickSource {
public:
    // False for a source that keeps the monotonic clock and only follows the workers: the time
    // functions then read that clock themselves, at its full resolution, and TalvoClockIsVirtual
    // answers false. Fixed for the source's life.
    virtual bool ReplacesMonotonic() const = 0;
    // The tick count in milliseconds; asked only of a source that replaces the monotonic clock.
    virtual ULONGLONG Milliseconds() = 0;
    // Who follows the workers of this clock (null for no one). Asked once by each worker as it
    // starts; the worker reports to that observer until it stops, whatever source is installed
    // meanwhile. So a worker started while no source is installed is followed by no one, and a
    // source that follows workers is installed before the first of them starts.
    virtual WorkerObserver* Workers() = 0;

protected:
    ~TickSource() = default;
};

// Null puts the monotonic clock back. The source must outlive its installation.
void InstallTickSource(TickSource* source);
TickSource* InstalledTickSource();

}  // namespace talvo::win
