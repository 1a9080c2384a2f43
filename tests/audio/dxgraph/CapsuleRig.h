// A capsule over one of the test effects of the GainFilter server, entered in the registry store
// as an installer would, with an engine allocator, and helpers that push interleaved frames
// through it buffer by buffer.
#pragma once

#include <string>
#include <vector>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"
#include "platform/com/ClassRegistry.h"
#include "platform/win/Registry.h"
#include "tests/plugins/GainFilterIds.h"
#include "tests/support/RegistrySeed.h"

namespace dxrig {

// The test effects and the adapter's inventory entry, entered from the seed file.
inline bool RegisterGainServer() {
    return talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/registry.txt",
                                   {{"GAIN_FILTER", TALVO_GAIN_FILTER}});
}

struct Rig {
    const CMixWidth* width;  // the engine's mix width the capsule is given (null: 32)
    CDxFilterCapsule capsule;
    CAudMemAllocator* allocator = nullptr;
    IBaseFilter* plugIn = nullptr;

    explicit Rig(const CMixWidth* mixWidth = nullptr) : width(mixWidth) { capsule.SetMixWidth(width); }

    ~Rig() {
        capsule.Stop();
        capsule.SetPlugIn(nullptr);
        if (plugIn) plugIn->Release();
        capsule.SetAllocator(nullptr);
        if (allocator) allocator->Release();
    }
    IMemAllocator* Allocator() const { return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(allocator)); }

    // Creates the plug-in through the class registry and connects it for channels (and for
    // buffers of frames, when given).
    HRESULT Install(REFCLSID cls, DWORD channels = 2, DWORD frames = 0) {
        if (!RegisterGainServer()) return E_FAIL;
        HRESULT hr = capsule.CreateFilterGraph();
        if (SUCCEEDED(hr) && frames) hr = capsule.SetBufferSizeRange(frames, frames);
        if (SUCCEEDED(hr)) hr = CAudMemAllocator::Create(u"test", &allocator);
        if (SUCCEEDED(hr)) allocator->SetMixWidth(width);
        if (SUCCEEDED(hr)) hr = capsule.SetAllocator(Allocator());
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&plugIn));
        if (SUCCEEDED(hr)) hr = capsule.SetPlugIn(plugIn);
        if (SUCCEEDED(hr)) hr = capsule.SetInputStreamChannels(0, channels);
        if (SUCCEEDED(hr)) hr = capsule.Run();
        return hr;
    }

    // A sample of the engine's allocator holding frames (interleaved, at the engine's width).
    IMediaSample* MakeSample(const std::vector<double>& values) {
        IMediaSample* s = nullptr;
        if (FAILED(Allocator()->GetBuffer(&s, nullptr, nullptr, 0)) || !s) return nullptr;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const DWORD bytes = MixSampleBytes(width);
        for (size_t i = 0; i < values.size(); ++i) {
            if (bytes == 8) reinterpret_cast<double*>(data)[i] = values[i];
            else reinterpret_cast<float*>(data)[i] = float(values[i]);
        }
        s->SetActualDataLength(LONG(values.size() * bytes));
        return s;
    }

    // The values of a sample at the rig's width.
    std::vector<double> Read(IMediaSample* s) const { return Read(s, width); }
    static std::vector<double> Read(IMediaSample* s, const CMixWidth* width) {
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const DWORD bytes = MixSampleBytes(width);
        std::vector<double> out(size_t(s->GetActualDataLength()) / bytes);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = bytes == 8 ? reinterpret_cast<double*>(data)[i] : double(reinterpret_cast<float*>(data)[i]);
        return out;
    }

    // One buffer in and its output back; out empty when none came.
    HRESULT Process(const std::vector<double>& in, std::vector<double>* out, IMediaSample** kept = nullptr) {
        out->clear();
        IMediaSample* s = MakeSample(in);
        if (!s) return E_OUTOFMEMORY;
        HRESULT hr = capsule.ProcessInput(0, s);
        s->Release();
        if (FAILED(hr)) return hr;
        IMediaSample* result = nullptr;
        hr = capsule.ProcessOutput(0, &result);
        if (result) {
            *out = Read(result);
            if (kept) *kept = result;
            else result->Release();
        }
        return hr;
    }
};

inline std::vector<double> Ramp(size_t values, double step = 0.001) {
    std::vector<double> v(values);
    for (size_t i = 0; i < values; ++i) v[i] = (double(i % 200) - 100.0) * step;
    return v;
}

}  // namespace dxrig
