// Stepping the virtual clock for the multimedia threads (the timer thread and the MIDI and wave
// device threads of the virtual back ends), so that tests see every callback of a step before
// they look. The threads' progress is what the test clocks follow (tests/support/VirtualClock.h),
// installed before main.
#pragma once

#include <atomic>
#include <thread>

#include "platform/win/Types.h"

// Moves the virtual clock forward by 'milliseconds', stopping at each time something of the
// multimedia layer is due (a timer, a scripted MIDI input), and returns when every callback due
// up to the end has run. The virtual clock must be on. FALSE when a thread did not finish within
// ten seconds of real time (a callback that blocks).
BOOL TalvoMmAdvance(ULONGLONG milliseconds);
// Waits until every multimedia thread has handled what is due at the current time (virtual or
// real). FALSE after ten seconds.
BOOL TalvoMmWaitIdle();

// Steps the virtual clock for code that polls it on the constructing thread while a device
// fills a buffer (the wave profiler's block measurement): a step of 'stepMs', handled to its
// end, then the next only after that thread has read the clock three more times. So two whole
// polls lie between one step's end and the next step's start, however slowly either thread
// runs: each block is seen complete and on its own when 'stepMs' is shorter than a block (and
// at least 1 ms, the clock's grain, keeps blocks of over 1 ms in separate steps). While that
// thread does not read the clock, the clock stands still.
class MmPollPacer {
public:
    explicit MmPollPacer(ULONGLONG stepMs = 1);
    ~MmPollPacer();
    MmPollPacer(const MmPollPacer&) = delete;
    MmPollPacer& operator=(const MmPollPacer&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
