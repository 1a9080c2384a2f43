// Buffer primitives that pick a streaming-SIMD body or a plain one on every call, the processor
// features they ask about, and the coefficient designers of band and shelving filters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/Types.h"

BOOL HasSSE();
BOOL HasSSE2();
BOOL HasHyperThreading();
void InitCpuFeatures();

// Copies bytes / 8 doubles at a 64-bit engine width, else bytes / 4 floats (a partial sample is
// not copied).
void CopySampleBuffer(void* dst, const void* src, size_t bytes, int sampleBits);
// Fills words 32-bit words alternating a, b.
void FillFramePattern(void* buffer, uint32_t a, uint32_t b, size_t words);
void FillFramePattern64(double* buffer, double a, double b, size_t count);
// The largest squared sample over frames x channels floats.
float PeakPower(const float* buffer, size_t frames, size_t channels);

// The bodies the dispatchers pick between, by the processor's features.
void CopySampleBufferPlain(void* dst, const void* src, size_t bytes, int sampleBits);
void CopySampleBufferSse(void* dst, const void* src, size_t bytes, int sampleBits);
void FillFramePatternPlain(void* buffer, uint32_t a, uint32_t b, size_t words);
void FillFramePatternSse(void* buffer, uint32_t a, uint32_t b, size_t words);  // 16-byte aligned buffer
void FillFramePattern64Plain(double* buffer, double a, double b, size_t count);
void FillFramePattern64Sse2(double* buffer, double a, double b, size_t count);  // 16-byte aligned buffer
float PeakPowerPlain(const float* buffer, size_t frames, size_t channels);
float PeakPowerSse(const float* buffer, size_t frames, size_t channels);

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]; w0 = 2 pi f0 / fs.
struct BiquadCoefficients {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
BiquadCoefficients DesignNotch(LONG fs, double q, double f0);
BiquadCoefficients DesignNotchBandwidth(LONG fs, double bandwidth, double f0);
BiquadCoefficients DesignPeak(LONG fs, double f0, double gainDb, double bandwidth);
BiquadCoefficients DesignPeakQ(LONG fs, double f0, double gainDb, double q);
// First order: b2 and a2 stay 0.
BiquadCoefficients DesignLowShelf(LONG fs, double f, double gainDb);
BiquadCoefficients DesignHighShelf(LONG fs, double f, double gainDb);
