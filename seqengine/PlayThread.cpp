#include "seqengine/PlayThread.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "model/SeqEngineSettings.h"
#include "platform/win/Errors.h"
#include "platform/win/Futex.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "seqengine/TimerManager.h"

int GetMfxPulseInterval() {
    static const int interval = ReadSeqOption(kOptMfxPulseInterval);
    return interval;
}

CPlayThread::CPlayThread(IPlayThreadHost* host, HANDLE pumpEvent, BOOL noPlayThread)
    : m_host(host), m_pumpEvent(pumpEvent), m_noPlayThread(noPlayThread ? TRUE : FALSE) {}

CPlayThread::~CPlayThread() { Stop(); }

DWORD CPlayThread::GetWaitMsec() const {
    int interval = m_host ? m_host->GetPumpIntervalMsec() : 20;
    if (interval < 20) interval = 20;
    return static_cast<DWORD>(3LL * interval / 2);
}

void CPlayThread::SetPriority(int priority) {
    if (m_thread) SetThreadPriority(m_thread, priority);
    m_currentPriority.store(priority, std::memory_order_release);
}

BOOL CPlayThread::Start(int prioritySetting, BOOL realtimeClass) {
    if (m_noPlayThread) return TRUE;
    if (m_thread) return FALSE;
    m_stop.store(FALSE, std::memory_order_release);
    m_suspended.store(TRUE, std::memory_order_release);
    m_failed.store(FALSE, std::memory_order_release);
    m_runningPriority = PlayThreadPriorityFromSetting(prioritySetting, realtimeClass);
    m_resumeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_resumeEvent) return FALSE;
    // Without the engine's pump event the thread still needs something Stop can wake.
    if (!m_pumpEvent) m_pumpEvent = m_ownPumpEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_pumpEvent) {
        CloseHandle(m_resumeEvent);
        m_resumeEvent = nullptr;
        return FALSE;
    }
    m_thread = CreateThread(nullptr, 0, &CPlayThread::Entry, this, CREATE_SUSPENDED, nullptr);
    if (!m_thread) {
        CloseHandle(m_resumeEvent);
        m_resumeEvent = nullptr;
        if (m_ownPumpEvent) {
            CloseHandle(m_ownPumpEvent);
            m_ownPumpEvent = m_pumpEvent = nullptr;
        }
        return FALSE;
    }
    SetPriority(THREAD_PRIORITY_IDLE);
    ResumeThread(m_thread);  // the loop itself stays parked until Resume
    return TRUE;
}

void CPlayThread::Resume() {
    if (m_noPlayThread || !m_thread || !m_suspended.load(std::memory_order_acquire)) return;
    SetPriority(m_runningPriority);
    m_failed.store(FALSE, std::memory_order_release);
    m_suspended.store(FALSE, std::memory_order_release);
    SetEvent(m_resumeEvent);
}

// The thread marks a pass before it looks whether it is suspended, Suspend marks the suspension
// before it looks whether a pass runs: either the thread sees the suspension or Suspend waits
// for the pass.
void CPlayThread::Suspend() {
    if (m_noPlayThread || !m_thread || m_suspended.load(std::memory_order_acquire)) return;
    m_suspended.store(TRUE);
    if (m_threadId.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        m_suspendWaiters.fetch_add(1);
        while (m_inPass.load() != 0) talvo::win::FutexWait(m_inPass, 1, -1);
        m_suspendWaiters.fetch_sub(1);
    }
    SetPriority(THREAD_PRIORITY_IDLE);
    if (m_pumpEvent) SetEvent(m_pumpEvent);
}

void CPlayThread::LeavePass() {
    m_inPass.store(0);
    if (m_suspendWaiters.load() != 0) talvo::win::FutexWakeAll(m_inPass);
}

void CPlayThread::Stop() {
    if (m_noPlayThread || !m_thread) return;
    m_stop.store(TRUE, std::memory_order_release);
    SetEvent(m_resumeEvent);
    if (m_pumpEvent) SetEvent(m_pumpEvent);
    if (WaitForSingleObject(m_thread, 3000) != WAIT_OBJECT_0) {
        // Freeing the object under a running thread would leave it on freed memory: keep waiting.
        LogClientPrintf(g_sequencerEngineLog.GetClient(), 1, "%hs",
                        "play thread did not end within 3000 ms; waiting for it");
        WaitForSingleObject(m_thread, INFINITE);
    }
    CloseHandle(m_thread);
    CloseHandle(m_resumeEvent);
    m_thread = nullptr;
    m_resumeEvent = nullptr;
    if (m_ownPumpEvent) {
        CloseHandle(m_ownPumpEvent);
        m_ownPumpEvent = m_pumpEvent = nullptr;
    }
}

DWORD __stdcall CPlayThread::Entry(void* self) { return static_cast<CPlayThread*>(self)->Run(); }

DWORD CPlayThread::Run() {
    m_threadId.store(std::this_thread::get_id(), std::memory_order_release);
    while (!m_stop.load(std::memory_order_acquire)) {
        if (m_suspended.load(std::memory_order_acquire)) {
            WaitForSingleObject(m_resumeEvent, INFINITE);
            continue;
        }
        m_wakes.fetch_add(1, std::memory_order_acq_rel);
        DWORD wait = GetWaitMsec();
        CTimerManager* manager = m_host->GetCurrentTimerManager();
        if (manager && m_host->IsSequencerBusy()) {
            EnterPass();
            // Suspend may have come between the check above and the mark.
            if (!m_suspended.load() && !m_stop.load(std::memory_order_acquire)) {
                m_serviceCalls.fetch_add(1, std::memory_order_acq_rel);
                const HRESULT hr = manager->Service(0);
                // Refused while an edit holds the engine lock: the edit's release sets the pump
                // event, so the wait below ends with it.
                if (FAILED(hr) && hr != E_ACCESSDENIED) m_failed.store(TRUE, std::memory_order_release);
                if (hr != E_ACCESSDENIED && !m_suspended.load(std::memory_order_acquire))
                    wait = std::min(wait, m_host->PerformDueEvents());
            }
            LeavePass();
            if (m_failed.load(std::memory_order_acquire)) SetPriority(THREAD_PRIORITY_IDLE);
        }
        talvo::win::PacingWait(m_pumpEvent, wait);
    }
    return 0;
}
