// What the track stream tests share: a file whose samples follow a pattern written out here, and
// an output that keeps every sample a stream delivers.
#pragma once

#include <vector>

#include "audio/streams/tracks/Interfaces.h"

namespace tracktest {

// The pattern's sample i, in -1 .. 1 (a file's samples, channels interleaved).
inline float PatternSample(size_t i) { return float(int(i * 7919 % 20011) - 10005) / 10005.0f; }

// Keeps every sample of every buffer delivered, as doubles, of the mix width.
struct CollectSamples final : IStreamOutput {
    LONG mixBits = 32;
    std::vector<double> samples;
    HRESULT DeliverBuffer(LONG, const void* data, LONG frames, LONG channels, LONG, BOOL) override {
        for (LONG i = 0; i < frames * channels; ++i)
            samples.push_back(mixBits == 64 ? static_cast<const double*>(data)[i] : static_cast<const float*>(data)[i]);
        return S_OK;
    }
};

}  // namespace tracktest
