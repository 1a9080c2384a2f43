// A host of one tempo and one or two meters for the loop player: its tempo map, meter map and,
// when given a rate, its time converter.
#pragma once

#include <cmath>

#include "loopdeck/dxi/SoftSynth.h"
#include "model/TimeInterfaces.h"

namespace playertest {

// Tempo 120 (ticks to milliseconds truncated, as a host's map answers), a meter from tick 0 and
// optionally a second one from changeTick. With a rate it converts time as well, at that rate
// and at the tempo given in hundredths.
class MeterHost final : public IMfxTempoMap, public IMfxMeterMap, public IMfxTimeConverter {
public:
    MeterHost(LONG beats = 4, LONG exponent = 2, LONG changeTick = -1, LONG beats2 = 4, LONG tempo = 12000,
              LONG converterRate = 0)
        : m_beats(beats), m_exponent(exponent), m_change(changeTick), m_beats2(beats2), m_tempo(tempo),
          m_rate(converterRate) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (riid == IID_IUnknown || riid == IID_IMfxTempoMap) *object = static_cast<IMfxTempoMap*>(this);
        else if (riid == IID_IMfxMeterMap) *object = static_cast<IMfxMeterMap*>(this);
        else if (riid == IID_IMfxTimeConverter && m_rate > 0) *object = static_cast<IMfxTimeConverter*>(this);
        else return *object = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--refs); }
    STDMETHODIMP_(LONG) TicksToMs(LONG ticks) override { return LONG(LONGLONG(ticks) * 6000000 / (960LL * m_tempo)); }
    STDMETHODIMP_(LONG) MsToTicks(LONG ms) override { return LONG(LONGLONG(ms) * 960 * m_tempo / 6000000); }
    STDMETHODIMP_(LONG) GetTicksPerQuarter() override { return 960; }
    STDMETHODIMP_(LONG) GetTempoIndexAt(LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetTempoCount() override { return 1; }
    STDMETHODIMP GetTempoAt(LONG, LONG* tick, LONG* tempo) override {
        *tick = 0;
        *tempo = m_tempo;
        return S_OK;
    }
    // Seconds, samples, ticks and fine ticks, by the one tempo.
    STDMETHODIMP ConvertTimeFormat(MfxTimeValue* value, DWORD format) override {
        const double quartersPerSecond = m_tempo / 6000.0;
        double seconds = 0;
        switch (value->format) {
        case MFX_TIME_SECONDS: seconds = value->seconds; break;
        case MFX_TIME_SAMPLES: seconds = double(value->samples) / m_rate; break;
        case MFX_TIME_TICKS: seconds = value->ticks / 960.0 / quartersPerSecond; break;
        case MFX_TIME_FIXEDTICKS: seconds = double(value->fixedTicks) / loopdeck::kBeatTimePerQuarter / quartersPerSecond; break;
        default: return E_INVALIDARG;
        }
        switch (format) {
        case MFX_TIME_SECONDS: value->seconds = seconds; break;
        case MFX_TIME_SAMPLES: value->samples = std::llround(seconds * m_rate); break;
        case MFX_TIME_TICKS: value->ticks = LONG(std::floor(seconds * quartersPerSecond * 960.0)); break;
        case MFX_TIME_FIXEDTICKS:
            value->fixedTicks = std::llround(seconds * quartersPerSecond * double(loopdeck::kBeatTimePerQuarter));
            break;
        default: return E_INVALIDARG;
        }
        value->format = format;
        return S_OK;
    }
    STDMETHODIMP TicksToMbt(LONG, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) MbtToTicks(LONG, LONG, LONG) override { return 0; }
    STDMETHODIMP_(LONG) GetMeterIndexAt(LONG ticks) override { return m_change >= 0 && ticks >= m_change ? 1 : 0; }
    STDMETHODIMP_(LONG) GetMeterCount() override { return m_change >= 0 ? 2 : 1; }
    STDMETHODIMP GetMeterAt(LONG index, LONG* tick, LONG* beats, LONG* exponent) override {
        if (index < 0 || index >= GetMeterCount()) return E_INVALIDARG;
        *tick = index ? m_change : 0;
        *beats = index ? m_beats2 : m_beats;
        *exponent = m_exponent;
        return S_OK;
    }
    LONG refs = 0;

private:
    LONG m_beats, m_exponent, m_change, m_beats2, m_tempo, m_rate;
};

}  // namespace playertest
