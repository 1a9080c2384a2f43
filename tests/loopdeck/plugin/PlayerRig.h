// The loop player between a source of float buffers and a sink that keeps what it plays, with a
// host of one tempo and a 4/4 meter (or another meter host).
#pragma once

#include "loopdeck/plugin/LoopDeckPlugIn.h"
#include "tests/loopdeck/dxi/DxiTestSupport.h"
#include "tests/loopdeck/plugin/MeterHost.h"

namespace playertest {

using namespace dxitest;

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
