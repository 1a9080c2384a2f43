// Stands in for a plug-in that leaves the signal path while audio runs: before any queued input
// it delivers as much audio as the plug-in held back, either silence or silence pushed through
// the plug-in so that its pending output (the tail) is heard first. Remaining latency counts
// bytes of one channel-pair buffer at the plug-in's sample width.
//
// Real time: ProcessInput and ProcessOutput allocate nothing of their own (delay buffers come from
// the render engine's pool) and take only the input ring's spin lock.
#pragma once

#include "audio/graph/latency/SampleRing.h"
#include "audio/graph/mixer/MixerServices.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "platform/com/Unknown.h"

// What the effects bin measures of a hosted plug-in: the frames its output lags its input.
struct IPluginLatencyMeter {
    virtual HRESULT MeasurePluginLatency(IAudioProcessor* plugin, DWORD* frames) = 0;

protected:
    ~IPluginLatencyMeter() = default;
};

struct DelayCompensatorServices {
    IMixRenderEngine* engine = nullptr;
    IPluginLatencyMeter* latency = nullptr;  // null: binding answers E_NOTIMPL
    DWORD maxBufferFrames = 0;               // the engine's largest buffer
    const CMixWidth* mixWidth = nullptr;     // the width the engine mixes at (null: 32)
};

class CDelayCompensator : public CAudioProcessor, public IUnknown {
public:
    explicit CDelayCompensator(const DelayCompensatorServices& services);
    ~CDelayCompensator() override;

    // The effects bin owns the node: references are not counted.
    STDMETHODIMP QueryInterface(REFIID, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    // Takes the plug-in's width and channel counts; the latency is measured at the first binding
    // only and every binding re-arms it. The first failure is returned (recorded).
    HRESULT BindPlugin(IAudioProcessor* plugin, BOOL throughPlugin);

    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    // Delay audio first, at most one engine buffer per call, then the queued input. S_FALSE with
    // null when there is nothing to hand out yet, including when the plug-in has nothing.
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;
    HRESULT Stop() override;
    HRESULT GetStreamProperty(LONG position, DWORD* bits) override;

    DWORD LatencyBytes() const { return m_latency; }
    DWORD RemainingBytes() const { return m_remaining; }

private:
    DelayCompensatorServices m_services;
    CSampleRing<256> m_queue;
    DWORD m_latency = 0;
    DWORD m_remaining = 0;
    DWORD m_sampleBits;
    CString m_label;
    IAudioProcessor* m_plugin = nullptr;
    BOOL m_throughPlugin = TRUE;
    bool m_bound = false;
};
