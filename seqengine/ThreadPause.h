// The pause of the play thread and the MIDI input thread. A running thread cannot be stopped from
// outside here, so each one pauses itself at its safe point: the work it must never be stopped
// inside (a pump call, the handling of an input entry) runs under the gate's lock, and before
// each piece of work the thread waits while it is paused. Pause takes that lock, so when it
// returns no work is running and none starts until Resume.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/win/Types.h"

class CSeqEngineThread;

class CThreadPause {
public:
    CThreadPause() = default;
    CThreadPause(const CThreadPause&) = delete;
    CThreadPause& operator=(const CThreadPause&) = delete;

    // Callers' side. Pause waits for a piece of work that runs to end; the thread is then parked
    // at its next safe point. Both do nothing when already in that state.
    void Pause();
    void Resume();
    BOOL IsPaused() const;

    // The thread's side: waits while paused, then runs the work under the lock. FALSE, with
    // nothing run, once the thread is asked to end (it is then never held back).
    template <class Work>
    BOOL Run(const CSeqEngineThread* thread, Work&& work) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!WaitWhilePaused(thread, lock)) return FALSE;
        work();
        return TRUE;
    }

    // Wakes a parked thread so that it sees it is asked to end.
    void WakeForEnd();

private:
    BOOL WaitWhilePaused(const CSeqEngineThread* thread, std::unique_lock<std::mutex>& lock);

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_paused = false;
};
