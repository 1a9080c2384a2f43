/*
 * Puts the automation side's time-conversion face over the project's own ITimeConvert and passes
 * the conversions and clock reads straight through. SetTimer does more: the two sides have
 * different callback types, so a TimerRelay stands between them, taking TimeExpired from the
 * project's server and handing it on with the same cookie. The relays sit in a map keyed by
 * callback and guarded by m_lock until the face is destroyed.
 */
#include "app/AutomationTimeServer.h"

#include <map>
#include <mutex>
#include <new>

#include "automation/TypeLib.h"
#include "model/TimeInterfaces.h"
#include "platform/com/ComObject.h"

namespace {

// A timer of the automation side, called back through the project's timer face.
class TimerRelay final : public ComObject<::ITimerCallback, IID_IUnknown> {
public:
    // The relay holds a reference on the callback for its whole life, so the callback's address
    // cannot be reused by another object while it is a key in m_relays.
    explicit TimerRelay(fwauto::ITimerCallback* target) : m_target(target) { m_target->AddRef(); }
    STDMETHODIMP TimeExpired(void* cookie) override { return m_target->TimeExpired(cookie); }

private:
    ~TimerRelay() override { m_target->Release(); }
    fwauto::ITimerCallback* m_target;
};

class AutomationTimeServer final : public ComObject<fwauto::ITimeConvert, IID_ITimeConvert> {
public:
    explicit AutomationTimeServer(::ITimeConvert* server) : m_server(server) { m_server->AddRef(); }

    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double startSeconds) override {
        return m_server->ToUTicks(seconds, startSeconds);
    }
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG startTicks) override {
        return m_server->ToSeconds(ticks, startTicks);
    }
    STDMETHODIMP GetMidiRefTime(LONGLONG* refTime) override { return m_server->GetMidiRefTime(refTime); }
    STDMETHODIMP GetMidiUTicks(LONGLONG* ticks) override { return m_server->GetMidiUTicks(ticks); }
    STDMETHODIMP SetSampleRate(int32_t rate) override { return m_server->SetSampleRate(rate); }
    STDMETHODIMP_(int32_t) GetSampleRate() override { return m_server->GetSampleRate(); }
    STDMETHODIMP_(int32_t) RefTime2Sample(LONGLONG refTime) override { return m_server->RefTime2Sample(refTime); }
    // One relay per callback, so that a later call with the same callback and cookie reaches the
    // same pending timer (and a negative delay cancels it).
    STDMETHODIMP SetTimer(fwauto::ITimerCallback* callback, void* cookie, int timeoutMsecs) override {
        if (!callback) return E_POINTER;
        TimerRelay* relay = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            auto it = m_relays.find(callback);
            if (it == m_relays.end()) {
                // A new relay's first reference belongs to the map, which gives it up only in the
                // destructor.
                relay = new (std::nothrow) TimerRelay(callback);
                if (!relay) return E_OUTOFMEMORY;
                try {
                    it = m_relays.emplace(callback, relay).first;
                } catch (...) {
                    // The relay never reached the map, so its only reference is dropped here,
                    // which also lets go of the callback.
                    relay->Release();
                    return E_OUTOFMEMORY;
                }
            }
            relay = it->second;
            // This extra reference covers the call below, made after m_lock is released; a
            // SetTimer call arriving from inside the server then does not block on the mutex.
            relay->AddRef();
        }
        const HRESULT hr = m_server->SetTimer(relay, cookie, timeoutMsecs);
        relay->Release();
        return hr;
    }
    STDMETHODIMP GetMidiClockTimes(LONGLONG* clockRefTime, LONGLONG* pumpRefTime) override {
        return m_server->GetMidiClockTimes(clockRefTime, pumpRefTime);
    }

private:
    // Drops the map's references; a relay the server still holds outlives this object and keeps
    // its callback with it.
    ~AutomationTimeServer() override {
        for (auto& [callback, relay] : m_relays) relay->Release();
        m_server->Release();
    }
    ::ITimeConvert* m_server;
    std::mutex m_lock;
    std::map<fwauto::ITimerCallback*, TimerRelay*> m_relays;
};

}  // namespace

fwauto::ITimeConvert* CreateAutomationTimeServer(::ITimeConvert* timeServer) {
    if (!timeServer) return nullptr;
    return new (std::nothrow) AutomationTimeServer(timeServer);
}
