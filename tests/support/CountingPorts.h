// Engine output ports for the real-time tests: one port that only counts the bytes written to it
// (keeping them would allocate), and one that keeps them in a buffer reserved up front.
#pragma once

#include <vector>

#include "audio/engine/Silence.h"
#include "audio/graph/bus/HwRenderer.h"

namespace talvotest {

struct CountingPorts final : IEngineOutputPorts {
    LONG GetOutputPortCount() override { return 1; }
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD) override {
        if (port != 0) return E_INVALIDARG;
        if (sample) bytes += sample->GetActualDataLength();
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL) override { return port == 0 ? S_OK : E_INVALIDARG; }
    long bytes = 0;
};

// One port that keeps what is written as interleaved stereo floats (a mono buffer on both sides)
// in storage reserved for `frames` frames: nothing is allocated while it fits, and what does not
// fit is counted in lost frames. A null sample keeps nothing.
struct KeepingPorts final : IEngineOutputPorts {
    // width: the engine's mix width the samples come at (null: 32).
    explicit KeepingPorts(size_t frames, const CMixWidth* mixWidth = nullptr) : width(mixWidth) {
        data.reserve(frames * 2);
    }
    LONG GetOutputPortCount() override { return 1; }
    HRESULT WriteOutputPort(LONG port, IMediaSample* sample, DWORD channels) override {
        if (port != 0) return E_INVALIDARG;
        if (!sample) return S_OK;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        const DWORD bytes = MixSampleBytes(width), n = channels ? channels : 2;
        const size_t frames = size_t(sample->GetActualDataLength()) / (bytes * n);
        auto at = [&](size_t i) {
            return bytes == 8 ? float(reinterpret_cast<const double*>(p)[i]) : reinterpret_cast<const float*>(p)[i];
        };
        for (size_t f = 0; f < frames; ++f) {
            if (data.size() + 2 > data.capacity()) {
                ++lost;
                continue;
            }
            data.push_back(at(f * n));
            data.push_back(at(f * n + (n > 1 ? 1 : 0)));
        }
        return S_OK;
    }
    HRESULT SetOutputPortActive(LONG port, BOOL) override { return port == 0 ? S_OK : E_INVALIDARG; }
    const CMixWidth* width;
    std::vector<float> data;
    long lost = 0;
};

}  // namespace talvotest
