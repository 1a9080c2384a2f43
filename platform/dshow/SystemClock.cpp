/*
 * Supplies a base reference clock with time from the steady clock, which setting the machine's
 * date does not move.
 */
#include "platform/dshow/SystemClock.h"

#include <chrono>
#include <new>

#include "platform/dshow/BaseReferenceClock.h"

namespace {

using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>;

class CSystemClock final : public CBaseReferenceClock {
public:
    explicit CSystemClock(HRESULT* hr) : CBaseReferenceClock("system clock", nullptr, hr) {}
    // The advise thread must end while this class still exists, because GetPrivateTime is
    // overridden here.
    ~CSystemClock() override { StopAdviseThread(); }
    REFERENCE_TIME GetPrivateTime() override {
        return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

HRESULT CreateSystemClock(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    HRESULT hr = S_OK;
    auto* c = new (std::nothrow) CSystemClock(&hr);
    if (!c) return E_OUTOFMEMORY;
    // No reference has been taken yet, so the failed clock is deleted directly.
    if (FAILED(hr)) {
        delete c;
        return hr;
    }
    c->AddRef();
    *clock = c;
    return S_OK;
}
