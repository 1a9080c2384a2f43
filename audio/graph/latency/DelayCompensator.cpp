/*
 * Puts a fixed number of latency bytes into the output ahead of the queued input. BindPlugin turns
 * the measured latency into a countdown; ProcessOutput works it off with pool buffers, holding
 * either silence or whatever the plug-in answers to silence, and turns to the queue only at zero.
 * Input arriving meanwhile waits in the queue, so its order is kept. With no plug-in bound the
 * countdown is zero and input passes straight through. Stop empties the queue but leaves the
 * countdown where it stands.
 */
#include "audio/graph/latency/DelayCompensator.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/latency/ChainLength.h"
#include "audio/graph/mixer/MixerSampleFaces.h"

namespace {

constexpr UINT kDelayCompensatorLabel = 18631;

// Each buffer of the chain gets the width on its own; one that lacks the interface is skipped.
void SetChainBits(IMediaSample* sample, LONG bits) {
    MixSampleBuffers b;
    MixGatherBuffers(sample, &b);
    for (LONG i = 0; i < b.count; ++i) {
        IAudSampleWords* words = nullptr;
        if (SUCCEEDED(b.samples[i]->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) && words) {
            // Only the silence fill reads it; a width the sample cannot take leaves the mix width.
            words->SetSampleBits(bits);
            words->Release();
        }
    }
}

}  // namespace

CDelayCompensator::CDelayCompensator(const DelayCompensatorServices& services)
    : m_services(services), m_sampleBits(MixSampleBits(services.mixWidth)) {}

CDelayCompensator::~CDelayCompensator() { m_queue.Drain(); }

STDMETHODIMP CDelayCompensator::QueryInterface(REFIID, void** object) {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT CDelayCompensator::BindPlugin(IAudioProcessor* plugin, BOOL throughPlugin) {
    if (!plugin) return EngineFail(E_POINTER);
    DWORD bits = m_sampleBits;
    HRESULT hr = plugin->GetStreamProperty(0, &bits);
    if (FAILED(hr)) return EngineFail(hr);
    m_sampleBits = bits;
    DWORD inputs = 1, outputs = 1;
    plugin->GetInputStreamChannels(0, &inputs);
    plugin->GetOutputStreamChannels(0, &outputs);
    // Streams are added once, so a later binding only swaps the plug-in and restarts the countdown
    // from the stored latency.
    if (!m_bound) {
        if (!m_services.latency) return EngineFail(E_NOTIMPL);
        DWORD frames = 0;
        hr = m_services.latency->MeasurePluginLatency(plugin, &frames);
        if (FAILED(hr)) return EngineFail(hr);
        // A buffer carries at most two channels, so six channels count as two here: 512 frames at
        // 24 bits give 512 * 2 * 3 = 3072 bytes.
        const DWORD pair = std::max<DWORD>(1, std::min<DWORD>(outputs, 2));
        m_latency = frames * pair * ((m_sampleBits + 7) / 8);
        LONG id = 0;
        hr = AddInputStream(&id);
        if (SUCCEEDED(hr)) hr = AddOutputStream(&id);
        if (FAILED(hr)) return EngineFail(hr);
        m_bound = true;
    }
    m_remaining = m_latency;
    m_plugin = plugin;
    m_throughPlugin = throughPlugin;
    if (!m_label.LoadString(kDelayCompensatorLabel)) m_label.Empty();
    hr = SetInputStreamChannels(0, std::max<DWORD>(inputs, 1));
    if (SUCCEEDED(hr)) hr = SetOutputStreamChannels(0, std::max<DWORD>(outputs, 1));
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CDelayCompensator::ProcessInput(LONG position, IMediaSample* sample) {
    if (position != 0) return EngineFail(E_INVALIDARG);
    if (!sample) return EngineFail(E_POINTER);
    if (!m_queue.Push(sample)) return EngineFail(E_OUTOFMEMORY);
    return S_OK;
}

HRESULT CDelayCompensator::ProcessOutput(LONG, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    // The reference the queue held passes to the caller, so none is added.
    if (m_remaining == 0) {
        *out = m_queue.Take();
        return *out ? S_OK : S_FALSE;
    }
    if (!m_plugin || !m_services.engine) return EngineFail(E_UNEXPECTED);
    DWORD channels = 2;
    HRESULT hr = m_plugin->GetOutputStreamChannels(0, &channels);
    if (FAILED(hr)) return EngineFail(hr);
    channels = std::max<DWORD>(channels, 1);
    IMediaSample* delay = nullptr;
    // One buffer per channel pair, rounded up: five channels need three buffers.
    hr = m_services.engine->AllocMediaSample(&delay, LONG((channels + 1) / 2), nullptr);
    if (FAILED(hr) || !delay) return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
    // One buffer holds a channel pair; the size counts bytes of that buffer.
    DWORD size = m_services.maxBufferFrames * MixSampleBytes(m_services.mixWidth) * std::min<DWORD>(channels, 2);
    // The width has to be set before MixPrepareSilent, because the silence fill reads it.
    SetChainBits(delay, LONG(m_sampleBits));
    const DWORD width = (m_sampleBits + 7) / 8;
    // The size was counted at the mix width; a narrower plug-in needs fewer bytes for the same
    // frames. 1024 stereo frames are 8192 bytes at 32 bits and 4096 at 16 bits.
    if (MixSampleBits(m_services.mixWidth) > m_sampleBits && width > 0) size /= MixSampleBytes(m_services.mixWidth) / width;
    MixPrepareSilent(delay);
    size = std::min<DWORD>(size, DWORD(std::max<LONG>(delay->GetSize(), 0)));
    hr = SetChainLength(delay, LONG(size));
    // An empty buffer would never lower the countdown, so it is reported as an error.
    if (FAILED(hr) || size == 0) {
        delay->Release();
        return EngineFail(FAILED(hr) ? hr : E_UNEXPECTED);
    }
    // The last piece may be shorter than a buffer: with 1000 bytes left and a size of 4096, n is
    // 1000.
    const DWORD n = std::min(size, m_remaining);

    if (!m_throughPlugin) {
        SetChainLength(delay, LONG(n));
        m_remaining -= n;
        *out = delay;
        return S_OK;
    }
    // The plug-in is fed the whole silent buffer; only its output is cut to n. Our reference is
    // dropped whether or not the call succeeds.
    hr = m_plugin->ProcessInput(0, delay);
    delay->Release();
    if (FAILED(hr)) return EngineFail(hr);
    IMediaSample* tail = nullptr;
    hr = m_plugin->ProcessOutput(0, &tail);
    if (FAILED(hr)) return EngineFail(hr);  // a failing plug-in hands out no reference
    // Silence that yields no output is not counted, so the next call pushes another buffer.
    if (hr != S_OK || !tail) {
        if (tail) tail->Release();
        return S_FALSE;
    }
    DWORD delivered = DWORD(std::max<LONG>(tail->GetActualDataLength(), 0));
    if (delivered == 0) {
        tail->Release();
        return S_FALSE;
    }
    // Cutting to n keeps the unsigned countdown from wrapping below zero.
    if (delivered > n) {
        SetChainLength(tail, LONG(n));
        delivered = n;
    }
    m_remaining -= delivered;
    *out = tail;
    return S_OK;
}

HRESULT CDelayCompensator::Stop() {
    HRESULT hr = CAudioProcessor::Stop();
    if (FAILED(hr)) return EngineFail(hr);
    m_queue.Drain();
    return hr;
}

HRESULT CDelayCompensator::GetStreamProperty(LONG, DWORD* bits) {
    if (!bits) return E_POINTER;
    *bits = m_sampleBits;
    return S_OK;
}
