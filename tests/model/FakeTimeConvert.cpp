/*
 * Converts between seconds and fixed-point ticks over a line with at most one tempo change. T and
 * S map absolute positions in opposite directions, and ToUTicks and ToSeconds build spans from
 * them by converting both ends and subtracting.
 */
#include "tests/model/FakeTimeConvert.h"

#include <cmath>
#include <cstdint>

FakeTimeConvert::FakeTimeConvert(double secondsPerQuarter, LONG sampleRate)
    : m_before(secondsPerQuarter), m_after(secondsPerQuarter), m_rate(sampleRate) {}

void FakeTimeConvert::SetTempoChange(LONG changeTicks, double secondsPerQuarterAfter) {
    // Until this is called the change point is 1e300, so only the first tempo applies.
    m_changeFixed = static_cast<double>(changeTicks) * 65536.0;
    m_after = secondsPerQuarterAfter;
}

LONGLONG FakeTimeConvert::T(double s) const {
    // With 0.5 s per quarter, a change at tick 960 and 1.0 s after it, the change falls at 0.5 s,
    // and 1.5 s gives 960 + 960 = 1920 ticks.
    double changeSeconds = m_changeFixed / kFixedPerQuarter * m_before;
    double x = s <= changeSeconds ? s / m_before * kFixedPerQuarter
                                  : m_changeFixed + (s - changeSeconds) / m_after * kFixedPerQuarter;
    // Saturated, as the time server's conversion is: a stored time may be any finite value.
    const double r = x < 0 ? x - 0.5 : x + 0.5;
    // Written as a negated comparison so that NaN enters here as well; r != r then picks it out
    // and gives 0.
    if (!(r > -9.2e18)) return r != r ? 0 : INT64_MIN;
    // The limit lies just under 2^63, which keeps the cast below in range.
    if (r >= 9.2e18) return INT64_MAX;
    return static_cast<LONGLONG>(r);
}

double FakeTimeConvert::S(LONGLONG t) const {
    double f = static_cast<double>(t);
    if (f <= m_changeFixed) return f / kFixedPerQuarter * m_before;
    return m_changeFixed / kFixedPerQuarter * m_before + (f - m_changeFixed) / kFixedPerQuarter * m_after;
}

STDMETHODIMP FakeTimeConvert::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITimeConvert) {
        *object = static_cast<ITimeConvert*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) FakeTimeConvert::AddRef() { return ++refs; }
// Only counts; reaching zero deletes nothing.
STDMETHODIMP_(ULONG) FakeTimeConvert::Release() { return --refs; }

STDMETHODIMP_(LONGLONG) FakeTimeConvert::ToUTicks(double seconds, double start) {
    ++calls;
    LONGLONG r = T(start + seconds);
    // Position zero converts to zero ticks, so there is nothing to subtract.
    if (start == 0.0) return r;
    LONGLONG d = 0;
    // A difference overflows only when the two ends have opposite signs, so the sign of r tells
    // which limit to use.
    if (__builtin_sub_overflow(r, T(start), &d)) return r < 0 ? INT64_MIN : INT64_MAX;
    return d;
}

STDMETHODIMP_(double) FakeTimeConvert::ToSeconds(LONGLONG ticks, LONGLONG start) {
    ++calls;
    LONGLONG at = 0;
    if (__builtin_add_overflow(start, ticks, &at)) at = ticks < 0 ? INT64_MIN : INT64_MAX;  // saturated
    double r = S(at);
    return start != 0 ? r - S(start) : r;
}

STDMETHODIMP FakeTimeConvert::GetMidiRefTime(LONGLONG* out) { return out ? (*out = 0, S_OK) : E_POINTER; }
STDMETHODIMP FakeTimeConvert::GetMidiUTicks(LONGLONG* out) { return out ? (*out = 0, S_OK) : E_POINTER; }

STDMETHODIMP FakeTimeConvert::SetSampleRate(LONG rate) {
    if (rate < 1) return E_INVALIDARG;
    m_rate = rate;
    return S_OK;
}

STDMETHODIMP_(LONG) FakeTimeConvert::GetSampleRate() { return m_rate; }

STDMETHODIMP_(LONG) FakeTimeConvert::RefTime2Sample(LONGLONG refTime) {
    // Reference time counts 100 ns units: 10000000 at 44100 Hz gives 44100 samples.
    return static_cast<LONG>(std::llround(static_cast<double>(refTime) * m_rate / 1e7));
}

STDMETHODIMP FakeTimeConvert::SetTimer(ITimerCallback*, void*, int) { return E_NOTIMPL; }

STDMETHODIMP FakeTimeConvert::GetMidiClockTimes(LONGLONG* clock, LONGLONG* pump) {
    if (clock) *clock = 0;
    if (pump) *pump = 0;
    return S_OK;
}
