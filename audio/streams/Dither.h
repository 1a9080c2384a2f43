// Dither and noise shaping before a reduction of sample width: a state per converted stream,
// each with its own noise source (an R250 shift register), so a real-time thread that dithers
// shares nothing with another. The algorithm ("DitherAlgorithm":
// 1 rectangular, 2 shaped noise, 3 and 4 error feedback; anything else none) is handed in by the
// caller that read the setting.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

// The noise source: 250 words, the successor ring and the two positions.
struct AudDitherNoise {
    DWORD word[250];
    BYTE next[250];
    int i = 0;
    int j = 103;
    bool initialised = false;
};

struct AudDitherState {
    double shapedNoise[2][3];   // s0, s1, s2 per channel
    double shaper[2][10];       // e0 ... e8 and the filtered error f, per channel
    LONG algorithm;             // not cleared by InitDitherState
    AudDitherNoise noise;       // this stream's own

    // Zeroed, with its noise source seeded from the millisecond clock (the process's first
    // ditherer takes the clock as it stands, each later one an offset from it).
    explicit AudDitherState(LONG ditherAlgorithm = 0);
};

// The error-feedback filter of algorithms 3 and 4: order n and h0 ... hn.
struct AudNoiseShapeFilter {
    int order;
    double h[9];
};

// Zeroes the state's filters. reseed FALSE: seeds its noise source from the millisecond clock
// if it never was; TRUE: seeds it again with 0, so the same noise follows. A null state does the
// same to the source the free functions below draw from.
void InitDitherState(AudDitherState* state, BOOL reseed);

// The free functions draw from one process-wide source under a spin lock: for callers without a
// state, never for a real-time thread (the buffer functions use the state's own source).
// One step of the noise source, and the same mapped to [-0.5, 0.5].
DWORD NextRandom();
double NextUniform();
// One sample of shaped noise (algorithm 2) through filter (3 doubles) with coefficients c0 ... c4.
void ShapedNoise(double* out, double* filter, const double* coefficients);
// One step of the error-feedback shaper; *out is what the caller adds to the sample.
void NoiseShapeStep(double value, double limit, double* out, double* shaper, const AudNoiseShapeFilter& filter);

// The coefficient tables by sample rate (algorithm 2; algorithms 3 and 4).
const double* ShapedNoiseCoefficients(DWORD sampleRate);
const AudNoiseShapeFilter* NoiseShapeFilter(LONG algorithm, DWORD sampleRate);

// Add dither to count interleaved samples in place, for a conversion that then drops bits
// low-order bits: counted below the 24-bit grid for float and double samples (8 for a 16-bit
// target), in the integer's own units for 32-bit integers (16 for a 16-bit target). channels 2
// alternates the two channel states; anything else uses the first. Nothing for bits < 1 or an
// algorithm outside 1 ... 4. Takes no lock: two threads may dither at once, each with its own
// state.
void DitherFloatBuffer(AudDitherState* state, float* samples, int count, int bits, int channels, DWORD sampleRate);
void DitherDoubleBuffer(AudDitherState* state, double* samples, int count, int bits, int channels, DWORD sampleRate);
void DitherIntBuffer(AudDitherState* state, int32_t* samples, int count, int bits, int channels, DWORD sampleRate);
