#include "seqengine/ThreadPause.h"

#include <chrono>

#include "model/SeqEngineThread.h"

void CThreadPause::Pause() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_paused = true;
}

void CThreadPause::Resume() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_paused = false;
    }
    m_changed.notify_all();
}

BOOL CThreadPause::IsPaused() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_paused ? TRUE : FALSE;
}

void CThreadPause::WakeForEnd() { m_changed.notify_all(); }

// The end is asked for through the thread object, which knows nothing of the gate: the wait
// looks at it again every few milliseconds as well as at each wake.
BOOL CThreadPause::WaitWhilePaused(const CSeqEngineThread* thread, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (thread && thread->EndRequested()) return FALSE;
        if (!m_paused) return TRUE;
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}
