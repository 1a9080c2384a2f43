#include "platform/dshow/BaseReferenceClock.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

CBaseReferenceClock::CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* hr) : CUnknown(name, outer) {
    try {
        m_thread = std::thread([this] { Serve(); });
    } catch (...) {
        if (hr) *hr = E_OUTOFMEMORY;
    }
}

CBaseReferenceClock::~CBaseReferenceClock() { StopAdviseThread(); }

void CBaseReferenceClock::StopAdviseThread() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

STDMETHODIMP CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IReferenceClock || riid == IID_IUnknown) return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    *time = GetPrivateTime();
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                                             DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    REFERENCE_TIME due = 0;
    if (!event || __builtin_add_overflow(baseTime, streamTime, &due) || due <= 0) return E_INVALIDARG;
    return Add(due, 0, event, cookie);
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                                 HSEMAPHORE semaphore, DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!semaphore || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
    return Add(startTime, periodTime, semaphore, cookie);
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == cookie; });
    if (it == m_advises.end()) return S_FALSE;
    m_advises.erase(it);
    return S_OK;
}

HRESULT CBaseReferenceClock::Add(REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR handle, DWORD_PTR* cookie) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        try {
            m_advises.push_back({m_next, due, period, handle});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        *cookie = m_next++;
    }
    m_wake.notify_all();
    return S_OK;
}

// The thread sleeps until an advise comes, or for the clock time left to the first one due taken
// as real time (a clock that runs slower or stands is looked at again then; one that jumps on is
// looked at again within 100 ms); every change of the advises wakes it.
void CBaseReferenceClock::Serve() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    std::unique_lock<std::mutex> g(m_lock);
    REFERENCE_TIME last = std::numeric_limits<REFERENCE_TIME>::min();
    while (!m_quit) {
        if (m_advises.empty()) {
            m_wake.wait(g);
            continue;
        }
        const REFERENCE_TIME now = GetPrivateTime();
        REFERENCE_TIME next = std::numeric_limits<REFERENCE_TIME>::max();
        for (size_t i = 0; i < m_advises.size();) {
            Advise& a = m_advises[i];
            if (a.due > now) {
                next = std::min(next, a.due);
                ++i;
                continue;
            }
            if (a.period == 0) {
                SetEvent(reinterpret_cast<HANDLE>(a.handle));
                m_advises.erase(m_advises.begin() + std::ptrdiff_t(i));
                continue;
            }
            ReleaseSemaphore(reinterpret_cast<HANDLE>(a.handle), 1, nullptr);
            // Periods missed while the clock jumped on are not made up one by one.
            a.due += std::max<REFERENCE_TIME>(1, (now - a.due) / a.period + 1) * a.period;
            next = std::min(next, a.due);
            ++i;
        }
        if (m_advises.empty()) continue;
        LONGLONG wait = next - now;
        // A clock that stood still since the last look waits a millisecond at least.
        if (now == last) wait = std::max<LONGLONG>(wait, 10000);
        last = now;
        wait = std::min<LONGLONG>(wait, 100LL * 10000);
        m_wake.wait_for(g, std::chrono::nanoseconds(wait * 100));
    }
}
