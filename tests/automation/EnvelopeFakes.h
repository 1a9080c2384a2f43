// Doubles for envelope rendering and recording: a time server on a virtual clock with timers, an
// envelope made of segments and a member that keeps what it is sent in storage reserved ahead (so
// a counted render pass does not see the test's own allocations).
#pragma once

#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "tests/automation/AutomationFakes.h"

namespace fwauto::test {

// Reference time is the virtual clock's milliseconds times 10,000.
class VirtualTimeServer final : public ITimeConvert {
public:
    std::atomic<LONGLONG> nowMs{0};
    std::atomic<int32_t> sampleRate{44100};
    std::atomic<LONGLONG> clockTime{0}, pumpTime{0};

    // Moves the clock on in steps of 1 ms, firing each timer when its time comes.
    void Advance(LONGLONG ms);
    size_t PendingTimers();
    // The callback of the last timer set, for a test that fires it by hand.
    std::atomic<ITimerCallback*> lastCallback{nullptr};

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }  // lives in the test
    STDMETHODIMP_(LONGLONG) ToUTicks(double, double) override { return 0; }
    STDMETHODIMP_(double) ToSeconds(LONGLONG, LONGLONG) override { return 0; }
    STDMETHODIMP GetMidiRefTime(LONGLONG* prt) override {
        *prt = nowMs.load() * 10000;
        return S_OK;
    }
    STDMETHODIMP GetMidiUTicks(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSampleRate(int32_t rate) override {
        sampleRate = rate;
        return S_OK;
    }
    STDMETHODIMP_(int32_t) GetSampleRate() override { return sampleRate.load(); }
    STDMETHODIMP_(int32_t) RefTime2Sample(LONGLONG) override { return 0; }
    STDMETHODIMP SetTimer(ITimerCallback* pCallback, void* vpCookie, int nTimeoutMilisecs) override;
    STDMETHODIMP GetMidiClockTimes(LONGLONG* prtClock, LONGLONG* prtPump) override {
        if (prtClock) *prtClock = clockTime.load();
        if (prtPump) *prtPump = pumpTime.load();
        return S_OK;
    }
    ~VirtualTimeServer();

private:
    std::mutex lock_;
    std::map<std::pair<ITimerCallback*, void*>, LONGLONG> timers_;  // due time in ms
};

// An envelope member made of segments; GetValueAt reads them as the envelope's curve.
class SegmentEnvelope final : public FakeConnection {
public:
    static SegmentEnvelope* Create(const Attributes& a);
    std::vector<_MP_ENVELOPE_SEGMENT> segments;
    std::atomic<int> getEnvelopeCalls{0};
    // A failure GetEnvelope answers in place of the segments.
    HRESULT getEnvelopeResult = S_OK;
    STDMETHODIMP GetEnvelope(LONGLONG refTimeStart, LONGLONG refTimeEnd, DWORD* pcPoints,
                             _MP_ENVELOPE_SEGMENT** ppEnvelope, DWORD dwCount) override;
    STDMETHODIMP GetValueAt(LONGLONG* prt, double* pd) override;

private:
    SegmentEnvelope() : FakeConnection(true) {}
};

struct SentWindow {
    LONGLONG start, end;
    DWORD first, count;  // into the segments kept
};

// A member that keeps every segment and window it is sent, in storage reserved ahead.
class EnvelopeSink final : public FakeConnection {
public:
    static EnvelopeSink* Create(const Attributes& a, size_t reserve = 4096);
    std::vector<_MP_ENVELOPE_SEGMENT> received;
    std::vector<SentWindow> windows;
    std::atomic<int> flushes{0};
    std::atomic<int> punchIns{0}, punchOuts{0};
    STDMETHODIMP OnAddEnvelope(DWORD cPoints, _MP_ENVELOPE_SEGMENT* pEnvelope, LONGLONG start, LONGLONG end) override;
    STDMETHODIMP OnFlushEnvelope(LONGLONG, LONGLONG) override {
        ++flushes;
        return S_OK;
    }
    STDMETHODIMP OnPunchIn(LONGLONG, PUNCH_TYPE) override {
        ++punchIns;
        return S_OK;
    }
    STDMETHODIMP OnPunchOut(LONGLONG, PUNCH_TYPE) override {
        ++punchOuts;
        return S_OK;
    }
    std::vector<_MP_ENVELOPE_SEGMENT> Received();
    std::vector<SentWindow> Windows();

private:
    EnvelopeSink() : FakeConnection(false) {}
};

_MP_ENVELOPE_SEGMENT Segment(LONGLONG start, LONGLONG end, float v0, float v1, _MP_CURVE_TYPE curve = MP_CURVE_LINEAR);

}  // namespace fwauto::test
