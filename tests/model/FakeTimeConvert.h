// A time converter for tests: 960 ticks per quarter, one tempo up to a change point and another
// after it, a sample rate, and counters of what was asked.
#pragma once

#include <cmath>

#include "model/TimeInterfaces.h"

class FakeTimeConvert : public ITimeConvert {
public:
    static constexpr double kFixedPerQuarter = 960.0 * 65536.0;

    // Seconds per quarter note before and after the change (at changeTicks whole ticks).
    explicit FakeTimeConvert(double secondsPerQuarter = 0.5, LONG sampleRate = 44100)
        : m_before(secondsPerQuarter), m_after(secondsPerQuarter), m_rate(sampleRate) {}

    void SetTempoChange(LONG changeTicks, double secondsPerQuarterAfter) {
        m_changeFixed = static_cast<double>(changeTicks) * 65536.0;
        m_after = secondsPerQuarterAfter;
    }

    // Absolute fixed ticks of absolute seconds, halves away from zero.
    LONGLONG T(double s) const {
        double changeSeconds = m_changeFixed / kFixedPerQuarter * m_before;
        double x = s <= changeSeconds ? s / m_before * kFixedPerQuarter
                                      : m_changeFixed + (s - changeSeconds) / m_after * kFixedPerQuarter;
        return static_cast<LONGLONG>(x < 0 ? x - 0.5 : x + 0.5);
    }
    double S(LONGLONG t) const {
        double f = static_cast<double>(t);
        if (f <= m_changeFixed) return f / kFixedPerQuarter * m_before;
        return m_changeFixed / kFixedPerQuarter * m_before + (f - m_changeFixed) / kFixedPerQuarter * m_after;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITimeConvert) {
            *object = static_cast<ITimeConvert*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack

    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double start) override {
        ++calls;
        LONGLONG r = T(start + seconds);
        return start != 0.0 ? r - T(start) : r;
    }
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG start) override {
        ++calls;
        double r = S(start + ticks);
        return start != 0 ? r - S(start) : r;
    }
    STDMETHODIMP GetMidiRefTime(LONGLONG* out) override { return out ? (*out = 0, S_OK) : E_POINTER; }
    STDMETHODIMP GetMidiUTicks(LONGLONG* out) override { return out ? (*out = 0, S_OK) : E_POINTER; }
    STDMETHODIMP SetSampleRate(LONG rate) override {
        if (rate < 1) return E_INVALIDARG;
        m_rate = rate;
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSampleRate() override { return m_rate; }
    STDMETHODIMP_(LONG) RefTime2Sample(LONGLONG refTime) override {
        return static_cast<LONG>(std::llround(static_cast<double>(refTime) * m_rate / 1e7));
    }
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetMidiClockTimes(LONGLONG* clock, LONGLONG* pump) override {
        if (clock) *clock = 0;
        if (pump) *pump = 0;
        return S_OK;
    }

    ULONG refs = 0;
    int calls = 0;

private:
    double m_before;
    double m_after;
    double m_changeFixed = 1e300;
    LONG m_rate;
};
