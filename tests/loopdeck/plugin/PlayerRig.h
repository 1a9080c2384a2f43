// The loop player between a source of float buffers and a sink that keeps what it plays, with a
// host of one tempo and a 4/4 meter.
#pragma once

#include <cmath>

#include "loopdeck/plugin/LoopDeckPlugIn.h"
#include "tests/loopdeck/dxi/DxiTestSupport.h"

namespace playertest {

using namespace dxitest;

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

struct PlayerRig {
    explicit PlayerRig(WORD channels = 2, DWORD rate = 44100, LONG frames = 441, MeterHost meters = MeterHost())
        : type(AudioType(WAVE_FORMAT_IEEE_FLOAT, channels, rate, 32)), host(meters) {
        EXPECT_EQ(loopdeck::CLoopDeck::CreateFilter(nullptr, &unknown), S_OK);
        filter = AsFilter(unknown);
        player = static_cast<loopdeck::CLoopDeck*>(filter->PlugInObject());
        unknown->QueryInterface(IID_ILoopDeck, reinterpret_cast<void**>(&deck));
        source = new SourceFilter(type, frames);
        source->NonDelegatingAddRef();
        sink = new SinkFilter();
        sink->NonDelegatingAddRef();
    }
    ~PlayerRig() {
        sink->Stop();
        filter->Stop();
        source->Stop();
        source->OutPin()->Disconnect();
        filter->InputPin()->Disconnect();
        if (CBasePin* out = filter->GetPin(1)) {
            out->Disconnect();
            sink->InPin()->Disconnect();
        }
        filter->DetachContext();
        deck->Release();
        unknown->Release();
        source->NonDelegatingRelease();
        sink->NonDelegatingRelease();
        FreeMediaType(type);
    }
    // Connected and paused, attached to the host, transport running from tick 0.
    HRESULT Start() {
        HRESULT hr = source->OutPin()->Connect(filter->InputPin(), nullptr);
        if (SUCCEEDED(hr)) hr = filter->GetPin(1)->Connect(sink->InPin(), nullptr);
        if (SUCCEEDED(hr)) hr = sink->Pause();
        if (SUCCEEDED(hr)) hr = filter->Pause();
        if (SUCCEEDED(hr)) hr = source->Pause();
        host.AddRef();  // consumed
        if (SUCCEEDED(hr)) hr = filter->AttachContext(static_cast<IMfxTempoMap*>(&host));
        if (SUCCEEDED(hr)) hr = filter->OnPlayStart(0);
        return hr;
    }
    HRESULT Push(int buffers, float value = 0.0f) {
        HRESULT hr = S_OK;
        for (int i = 0; i < buffers && hr == S_OK; ++i) hr = source->Push(source->m_frames, value);
        return hr;
    }

    AM_MEDIA_TYPE type;
    MeterHost host;
    IUnknown* unknown = nullptr;
    loopdeck::CFilter* filter = nullptr;
    loopdeck::CLoopDeck* player = nullptr;
    ILoopDeck* deck = nullptr;
    SourceFilter* source = nullptr;
    SinkFilter* sink = nullptr;
};

}  // namespace playertest
