#include "foundation/ScheduleThread.h"

#include <new>

#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

const DWORD kMinimumWait = 20;

// Due when the tick count has reached it, across the 49.7-day wrap of the tick count.
bool IsDue(DWORD due, DWORD now) { return static_cast<LONG>(now - due) >= 0; }

}  // namespace

CScheduleThread::CScheduleThread()
    : m_thread(nullptr), m_wakeEvent(nullptr), m_threadId(0), m_stop(FALSE), m_paused(TRUE), m_lastTimerId(0) {
    InitializeCriticalSection(&m_lock);
    m_timers.reserve(8);
}

CScheduleThread::~CScheduleThread() {
    Stop();
    DeleteCriticalSection(&m_lock);
}

CScheduleThread* GetScheduleThread() {
    static CScheduleThread instance;
    return &instance;
}

BOOL CScheduleThread::Start(int priority) {
    if (m_thread) return FALSE;
    if (GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS) priority = THREAD_PRIORITY_IDLE;
    m_stop = FALSE;
    m_paused = TRUE;
    m_wakeEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!m_wakeEvent) return FALSE;
    DWORD id = 0;
    m_thread = CreateThread(nullptr, 0, &CScheduleThread::ThreadProc, this, 0, &id);
    if (!m_thread) {
        CloseHandle(m_wakeEvent);
        m_wakeEvent = nullptr;
        return FALSE;
    }
    m_threadId = id;
    SetThreadPriority(m_thread, priority);
    return TRUE;
}

DWORD WINAPI CScheduleThread::ThreadProc(LPVOID self) {
    static_cast<CScheduleThread*>(self)->Run();
    return 0;
}

void CScheduleThread::Run() {
    while (!m_stop) {
        DWORD wait = INFINITE;
        if (!m_paused) {
            EnterCriticalSection(&m_lock);
            DWORD now = GetTickCount();
            bool any = false;
            DWORD earliest = 0;
            for (size_t i = 0; i < m_timers.size(); ++i) {
                DWORD id = m_timers[i].first;
                AUTimer* timer = m_timers[i].second;
                if (IsDue(timer->due, now)) {
                    timer->callback->OnTimer(id);
                    // The callback may have added, changed or removed timers (itself included):
                    // find this one again rather than trusting the index or the record.
                    int at = Find(id);
                    if (at < 0) {
                        i = LowerBound(id) - 1;  // the timer now after the removed one is next
                        continue;
                    }
                    i = static_cast<size_t>(at);
                    timer = m_timers[i].second;
                    if (timer->oneShot) {
                        delete timer;
                        m_timers.erase(m_timers.begin() + at);
                        --i;
                        continue;
                    }
                    timer->due = now + timer->interval;
                }
                if (!any || static_cast<LONG>(timer->due - earliest) < 0) earliest = timer->due;
                any = true;
            }
            if (m_timers.empty()) {
                m_paused = TRUE;
                m_lastTimerId = 0;
            }
            LeaveCriticalSection(&m_lock);
            if (any) {
                LONG left = static_cast<LONG>(earliest - now);
                wait = left < static_cast<LONG>(kMinimumWait) ? kMinimumWait : static_cast<DWORD>(left);
            }
        }
        WaitForSingleObject(m_wakeEvent, wait);
    }
}

size_t CScheduleThread::LowerBound(DWORD timerId) const {
    size_t low = 0, high = m_timers.size();
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (m_timers[mid].first < timerId)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

int CScheduleThread::Find(DWORD timerId) const {
    size_t at = LowerBound(timerId);
    if (at == m_timers.size() || m_timers[at].first != timerId) return -1;
    return static_cast<int>(at);
}

BOOL CScheduleThread::AddTimer(IScheduleClient* callback, DWORD intervalMs, DWORD* timerId, BOOL oneShot) {
    if (timerId) *timerId = 0;
    if (!callback) return FALSE;
    AUTimer* timer = new (std::nothrow) AUTimer{callback, 0, intervalMs, oneShot};
    if (!timer) return FALSE;
    EnterCriticalSection(&m_lock);
    DWORD id = m_lastTimerId + 1;
    timer->due = GetTickCount() + intervalMs;
    bool inserted = false;
    if (id != 0 && Find(id) < 0) {
        try {
            m_timers.insert(m_timers.begin() + static_cast<ptrdiff_t>(LowerBound(id)), std::make_pair(id, timer));
            inserted = true;
            m_lastTimerId = id;
        } catch (const std::bad_alloc&) {
        }
    }
    LeaveCriticalSection(&m_lock);
    if (!inserted) {
        delete timer;
        return FALSE;
    }
    Resume();
    if (timerId) *timerId = id;
    return TRUE;
}

BOOL CScheduleThread::SetInterval(DWORD timerId, DWORD intervalMs) {
    EnterCriticalSection(&m_lock);
    int at = Find(timerId);
    if (at < 0) {
        LeaveCriticalSection(&m_lock);
        return FALSE;
    }
    AUTimer* timer = m_timers[static_cast<size_t>(at)].second;
    bool changed = timer->interval != intervalMs;
    if (changed) {
        timer->interval = intervalMs;
        timer->due = GetTickCount() + intervalMs;
    }
    LeaveCriticalSection(&m_lock);
    if (changed) Resume();
    return TRUE;
}

BOOL CScheduleThread::RemoveTimer(DWORD timerId) {
    EnterCriticalSection(&m_lock);
    int at = Find(timerId);
    if (at < 0) {
        LeaveCriticalSection(&m_lock);
        return FALSE;
    }
    delete m_timers[static_cast<size_t>(at)].second;
    m_timers.erase(m_timers.begin() + at);
    bool empty = m_timers.empty();
    if (empty) m_lastTimerId = 0;
    LeaveCriticalSection(&m_lock);
    if (empty)
        Pause();
    else if (m_wakeEvent)
        SetEvent(m_wakeEvent);
    return TRUE;
}

void CScheduleThread::Resume() {
    m_paused = FALSE;
    if (m_wakeEvent) SetEvent(m_wakeEvent);
}

void CScheduleThread::Pause() {
    m_paused = TRUE;
    if (m_wakeEvent) SetEvent(m_wakeEvent);
}

void CScheduleThread::Stop() {
    m_stop = TRUE;
    if (m_wakeEvent) SetEvent(m_wakeEvent);
    // A callback cannot wait for its own thread: the thread ends after this pass.
    if (m_thread && GetCurrentThreadId() == m_threadId) return;
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
        m_threadId = 0;
    }
    EnterCriticalSection(&m_lock);
    for (auto& entry : m_timers) delete entry.second;
    m_timers.clear();
    m_lastTimerId = 0;
    LeaveCriticalSection(&m_lock);
    if (m_wakeEvent) {
        CloseHandle(m_wakeEvent);
        m_wakeEvent = nullptr;
    }
    m_paused = TRUE;
}
