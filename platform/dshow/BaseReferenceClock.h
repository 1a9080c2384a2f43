// The base of reference clocks: a derived clock supplies its time (GetPrivateTime, 100-ns
// units); the base serves advises against it from a thread of its own, raised to time-critical
// priority where the system permits: one-shot advises set an event once the time reaches theirs,
// periodic ones release a semaphore every period. GetTime gives the private time as it is, with
// no guard against it going backwards: a clock that follows a play position follows it back.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/ReferenceClock.h"

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    // The advise thread starts here; *hr gets E_OUTOFMEMORY when it cannot.
    CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* hr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP GetTime(REFERENCE_TIME* time) override;
    // E_INVALIDARG for no event or a time at or before 0.
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                            DWORD_PTR* cookie) override;
    // E_INVALIDARG for no semaphore, a negative start or a period at or below 0.
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE semaphore,
                                DWORD_PTR* cookie) override;
    // S_FALSE for a cookie that is not (or no longer) advised.
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

    // The clock's own time; called on the advise thread and on every reader's.
    virtual REFERENCE_TIME GetPrivateTime() = 0;

protected:
    // Ends the advise thread; a derived clock calls it first in its destructor, so that the
    // thread no longer reads the time of an object half gone. Later calls do nothing.
    void StopAdviseThread();

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: once, setting an event; else releasing a semaphore
        DWORD_PTR handle;
    };
    HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, DWORD_PTR handle, DWORD_PTR* cookie);
    void Serve();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<Advise> m_advises;
    DWORD_PTR m_next = 1;
    bool m_quit = false;
    std::thread m_thread;
};
