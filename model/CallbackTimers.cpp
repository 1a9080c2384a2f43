/*
 * Keeps pending callbacks sorted with the earliest at the back, so firing is a pop from the end.
 * SetTimer finds a timer's place and replaces the older timer of its pair; Poll, FireDue and
 * FireAll empty the table through FireLast. They hold the lock around the callbacks, so it must be
 * recursive for the owning thread.
 */
#include "model/CallbackTimers.h"

#include "model/TimeInterfaces.h"
#include "platform/win/Time.h"

namespace {

// Later than: the signed difference, so a due time past the wrap of the tick count still counts as later.
bool IsLater(DWORD a, DWORD b) { return static_cast<LONG>(a - b) > 0; }

class CTimersLock {
public:
    explicit CTimersLock(CCritSec& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CTimersLock() { m_lock.Unlock(); }
    CTimersLock(const CTimersLock&) = delete;
    CTimersLock& operator=(const CTimersLock&) = delete;

private:
    CCritSec& m_lock;
};

}  // namespace

CCallbackTimers::CCallbackTimers() { m_lock.Create(); }

CCallbackTimers::~CCallbackTimers() { FireAll(); }

HRESULT CCallbackTimers::SetTimer(ITimerCallback* callback, void* cookie, int msecs) {
    if (!callback) return E_POINTER;
    CTimersLock guard(m_lock);
    DWORD due = GetTickCount() + static_cast<DWORD>(msecs);
    size_t insertAt = 0;
    bool found = false;
    size_t existing = 0;
    // Walks from the earliest to the latest and stops looking for a place at the first later
    // timer; 0 means none is later. With dues 300, 200, 100 and a new 200, insertAt becomes 1, so
    // the older 200 still fires first.
    for (size_t i = m_timers.size(); i-- > 0;) {
        const TimerInfo& t = m_timers[i];
        if (insertAt == 0 && IsLater(t.due, due)) insertAt = i + 1;
        if (t.callback == callback && t.cookie == cookie) {
            found = true;
            existing = i;
        }
    }
    if (msecs >= 0) {
        try {
            m_timers.insert(m_timers.begin() + static_cast<std::ptrdiff_t>(insertAt), TimerInfo{due, callback, cookie});
        } catch (...) {
            return E_OUTOFMEMORY;  // the pending timer, if any, stays
        }
        // The new reference comes before the old one's release, so replacing a callback's own
        // timer cannot drop its last reference.
        callback->AddRef();
        // Inserting at or before the old entry moved it up by one.
        if (found && existing >= insertAt) ++existing;
    }
    if (found) {
        ITimerCallback* old = m_timers[existing].callback;
        m_timers.erase(m_timers.begin() + static_cast<std::ptrdiff_t>(existing));
        old->Release();
    }
    return S_OK;
}

void CCallbackTimers::FireLast() {
    ITimerCallback* callback;
    void* cookie;
    {
        CTimersLock guard(m_lock);
        if (m_timers.empty()) return;
        TimerInfo& last = m_timers.back();
        callback = last.callback;  // the table's reference passes to this call
        cookie = last.cookie;
        m_timers.pop_back();
    }
    callback->TimeExpired(cookie);
    callback->Release();
}

void CCallbackTimers::FireDue(DWORD now) {
    CTimersLock guard(m_lock);
    while (!m_timers.empty() && !IsLater(m_timers.back().due, now)) FireLast();
}

// A timer set by a callback during the loop fires in it too.
void CCallbackTimers::FireAll() {
    CTimersLock guard(m_lock);
    while (!m_timers.empty()) FireLast();
}

void CCallbackTimers::Poll() {
    CTimersLock guard(m_lock);
    if (!m_timers.empty()) FireDue(GetTickCount());
}

LONG CCallbackTimers::GetCount() {
    CTimersLock guard(m_lock);
    return static_cast<LONG>(m_timers.size());
}

CCallbackTimers& GetCallbackTimers() {
    static CCallbackTimers timers;
    return timers;
}

void PollCallbackTimers() { GetCallbackTimers().Poll(); }
