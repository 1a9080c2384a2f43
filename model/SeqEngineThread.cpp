/*
 * Runs a caller's function on its own Win32 thread, with a wake event and an end flag as the
 * signals to it. Start passes the function and its context through members, and Stop clears the
 * handles so that Start can be used again. Calls to Start and Stop must not overlap, since they
 * share those members without a lock.
 */
#include "model/SeqEngineThread.h"

#include "foundation/DebugLog.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

DWORD __stdcall CSeqEngineThread::Entry(void* self) {
    CSeqEngineThread* t = static_cast<CSeqEngineThread*>(self);
    return t->m_body ? t->m_body(t, t->m_context) : 0;
}

BOOL CSeqEngineThread::Start(Body body, void* context, int priority) {
    if (m_thread || !body) return FALSE;
    m_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_wake) return FALSE;
    m_body = body;
    m_context = context;
    m_priority = priority;
    // Cleared before the thread exists, or a restart after Stop would find the old request to end.
    m_end.store(false, std::memory_order_release);
    m_thread = CreateThread(nullptr, 0, &CSeqEngineThread::Entry, this, CREATE_SUSPENDED, nullptr);
    if (!m_thread) {
        CloseHandle(m_wake);
        m_wake = nullptr;
        return FALSE;
    }
    SetThreadPriority(m_thread, priority);
    // Where the system refuses real-time scheduling the call still succeeds; say what the thread
    // really got, so a user learns why the engine runs at normal priority.
    TalvoThreadSchedule schedule;
    if (TalvoGetThreadSchedule(m_thread, &schedule))
        LogClientPrintf(g_sequencerEngineLog.GetClient(), schedule.refused ? 1 : 3, "engine thread: %hs",
                        schedule.text);
    ResumeThread(m_thread);
    return TRUE;
}

BOOL CSeqEngineThread::Wake() { return m_wake ? SetEvent(m_wake) : FALSE; }

void CSeqEngineThread::Stop() {
    if (!m_thread) return;
    m_end.store(true, std::memory_order_release);
    // The flag is set first, so a body woken by this event already finds it.
    SetEvent(m_wake);
    ResumeThread(m_thread);
    // Stop must not be called from the body, which would then wait for itself.
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    CloseHandle(m_wake);
    m_thread = nullptr;
    m_wake = nullptr;
}
