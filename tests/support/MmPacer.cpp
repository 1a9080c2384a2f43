#include "tests/support/MmPacer.h"

#include <algorithm>
#include <thread>

#include "platform/win/Time.h"
#include "tests/support/VirtualClock.h"

BOOL TalvoMmWaitIdle() { return TalvoClockWorkersDoneThrough(GetTickCount64()) ? TRUE : FALSE; }

BOOL TalvoMmAdvance(ULONGLONG milliseconds) {
    if (!TalvoClockIsVirtual()) return FALSE;
    const ULONGLONG target = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (!TalvoClockWorkersDoneThrough(now)) return FALSE;
        // Work added after a worker's pass shows as due now and is handled first.
        const ULONGLONG due = TalvoClockWorkersEarliestDue();
        if (due <= now) continue;
        if (now >= target) return TRUE;
        TalvoClockSet(std::min(due, target));
    }
}

MmPollPacer::MmPollPacer(ULONGLONG stepMs) {
    TalvoClockWatchReader(true);
    m_thread = std::thread([this, stepMs] {
        while (!m_stop.load()) {
            // A device thread that did not catch up within a step is waited for: a step taken
            // ahead of it would have it hand over two blocks as one.
            if (!TalvoMmAdvance(stepMs))
                while (!m_stop.load() && !TalvoMmWaitIdle()) {
                }
            TalvoClockAwaitWatchedReads(TalvoClockWatchedReads() + 3, m_stop);
        }
    });
}

MmPollPacer::~MmPollPacer() {
    m_stop.store(true);
    TalvoClockWakeReadWaiters();
    m_thread.join();
    TalvoClockWatchReader(false);
}
