#include "platform/dshow/SystemClock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/win/Sync.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>;

REFERENCE_TIME Now() { return std::chrono::duration_cast<Ticks>(Clock::now().time_since_epoch()).count(); }

Clock::time_point PointOf(REFERENCE_TIME t) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(Ticks(t)));
}

class CSystemClock final : public ComObject<IReferenceClock, IID_IReferenceClock> {
public:
    ~CSystemClock() override {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = Now();
        return S_OK;
    }
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                            DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        REFERENCE_TIME due = 0;
        if (!event || __builtin_add_overflow(baseTime, streamTime, &due)) return E_INVALIDARG;
        return Add({0, due, 0, event}, cookie);
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                DWORD_PTR* cookie) override {
        if (!cookie) return E_POINTER;
        *cookie = 0;
        if (!semaphore || startTime < 0 || periodTime <= 0) return E_INVALIDARG;
        return Add({0, startTime, periodTime, semaphore}, cookie);
    }
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = std::find_if(m_advises.begin(), m_advises.end(), [&](const Advise& a) { return a.cookie == cookie; });
        if (it == m_advises.end()) return S_FALSE;
        m_advises.erase(it);
        return S_OK;
    }

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: once, setting an event; else releasing a semaphore
        DWORD_PTR handle;
    };

    HRESULT Add(Advise a, DWORD_PTR* cookie) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            a.cookie = m_next++;
            try {
                m_advises.push_back(a);
                if (!m_thread.joinable()) m_thread = std::thread([this] { Serve(); });
            } catch (...) {
                return E_OUTOFMEMORY;
            }
            *cookie = a.cookie;
        }
        m_wake.notify_all();
        return S_OK;
    }

    void Serve() {
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_quit) {
            if (m_advises.empty()) {
                m_wake.wait(g);
                continue;
            }
            const auto first = std::min_element(m_advises.begin(), m_advises.end(),
                                                 [](const Advise& x, const Advise& y) { return x.due < y.due; });
            const REFERENCE_TIME due = first->due;
            if (Now() < due) {
                m_wake.wait_until(g, PointOf(due));
                continue;
            }
            const REFERENCE_TIME now = Now();
            for (size_t i = 0; i < m_advises.size();) {
                Advise& a = m_advises[i];
                if (a.due > now) {
                    ++i;
                    continue;
                }
                if (a.period == 0) {
                    SetEvent(reinterpret_cast<HANDLE>(a.handle));
                    m_advises.erase(m_advises.begin() + std::ptrdiff_t(i));
                    continue;
                }
                ReleaseSemaphore(reinterpret_cast<HANDLE>(a.handle), 1, nullptr);
                // Periods missed while the machine was busy are not made up one by one.
                a.due += std::max<REFERENCE_TIME>(1, (now - a.due) / a.period + 1) * a.period;
                ++i;
            }
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Advise> m_advises;
    DWORD_PTR m_next = 1;
    bool m_quit = false;
    std::thread m_thread;
};

}  // namespace

HRESULT CreateSystemClock(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = new (std::nothrow) CSystemClock();
    return *clock ? S_OK : E_OUTOFMEMORY;
}
