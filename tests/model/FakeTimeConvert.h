// A time converter for tests: 960 ticks per quarter, one tempo up to a change point and another
// after it, a sample rate, and counters of what was asked.
#pragma once

#include "model/TimeInterfaces.h"

class FakeTimeConvert : public ITimeConvert {
public:
    static constexpr double kFixedPerQuarter = 960.0 * 65536.0;

    // Seconds per quarter note before and after the change (at changeTicks whole ticks).
    explicit FakeTimeConvert(double secondsPerQuarter = 0.5, LONG sampleRate = 44100);

    void SetTempoChange(LONG changeTicks, double secondsPerQuarterAfter);

    // Absolute fixed ticks of absolute seconds, halves away from zero.
    LONGLONG T(double s) const;
    double S(LONGLONG t) const;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;  // lives on the test's stack

    STDMETHODIMP_(LONGLONG) ToUTicks(double seconds, double start) override;
    STDMETHODIMP_(double) ToSeconds(LONGLONG ticks, LONGLONG start) override;
    STDMETHODIMP GetMidiRefTime(LONGLONG* out) override;
    STDMETHODIMP GetMidiUTicks(LONGLONG* out) override;
    STDMETHODIMP SetSampleRate(LONG rate) override;
    STDMETHODIMP_(LONG) GetSampleRate() override;
    STDMETHODIMP_(LONG) RefTime2Sample(LONGLONG refTime) override;
    STDMETHODIMP SetTimer(ITimerCallback*, void*, int) override;
    STDMETHODIMP GetMidiClockTimes(LONGLONG* clock, LONGLONG* pump) override;

    ULONG refs = 0;
    int calls = 0;

private:
    double m_before;
    double m_after;
    double m_changeFixed = 1e300;
    LONG m_rate;
};
