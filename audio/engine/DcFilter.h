// First-order DC blocker, y[n] = x[n] - x[n-1] + R * y[n-1] with R = 0.9995, in three forms over
// one two-channel state block (channel 0 is left or mono). All forms work in place.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

struct DcFilterState {
    float xPrevF[2];
    float yPrevF[2];
    double xPrevD[2];
    double yPrevD[2];
    int64_t xs[2];   // integer form: previous scaled input
    int64_t y[2];    // integer form: previous output
    int64_t acc[2];  // integer form: accumulator with b - 1 fractional bits
};

void DcFilterClear(DcFilterState* state);
// mono: the samples are one channel; otherwise interleaved stereo frames.
void DcFilterFloat(DcFilterState* state, BOOL mono, int frames, float* samples);
void DcFilterDouble(DcFilterState* state, BOOL mono, int frames, double* samples);
// 32-bit words carrying a b-bit sample (1 <= b <= 32) in their upper bits.
void DcFilterInt(DcFilterState* state, BOOL mono, int bits, int frames, int32_t* samples);
