/*
 * Copies, fills and measures sample buffers through a vector or a plain body, chosen on each call
 * from processor features that are queried once and cached. The fills also test the buffer's
 * alignment, because their vector bodies use aligned stores. The filter designers are separate
 * arithmetic without shared state: they turn frequency, gain and width into coefficients whose
 * feedback terms are added, so a1 and a2 carry the opposite sign to the usual denominator.
 */
#include "audio/engine/SampleDispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/ProcessorInfo.h"

namespace {

struct Features {
    std::atomic<bool> ready{false};
    std::atomic<BOOL> sse{FALSE}, sse2{FALSE}, ht{FALSE};
};
Features g_features;

void Fill() {
    // Two threads can both get past this test at first use; each then queries and stores for
    // itself, which the atomic fields allow without a lock.
    if (g_features.ready.load(std::memory_order_acquire)) return;
    g_features.sse.store(QueryProcessorInfo(28) ? TRUE : FALSE);
    g_features.sse2.store(QueryProcessorInfo(30) ? TRUE : FALSE);
    g_features.ht.store(QueryProcessorInfo(31) ? TRUE : FALSE);
    // Stored last, with release: a thread whose acquire load sees true also sees the three answers
    // above.
    g_features.ready.store(true, std::memory_order_release);
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// t for the peak and shelf designers: 0 for unity gain, where the root has no value.
double ShelfT(double tangent, double g) {
    // The quotient (g - 1) / (g * g - g) equals 1 / g, so the result is tangent / sqrt(g): g = 4
    // gives sqrt(3 / 12) = 0.5, half the tangent.
    const double d = g * g - g;
    return d == 0.0 ? 0.0 : tangent * std::sqrt((g - 1.0) / d);
}

}  // namespace

void InitCpuFeatures() { Fill(); }
BOOL HasSSE() {
    Fill();
    return g_features.sse.load();
}
BOOL HasSSE2() {
    Fill();
    return g_features.sse2.load();
}
BOOL HasHyperThreading() {
    Fill();
    return g_features.ht.load();
}

void CopySampleBufferPlain(void* dst, const void* src, size_t bytes, int sampleBits) {
    if (sampleBits == 64) {
        double* d = static_cast<double*>(dst);
        const double* s = static_cast<const double*>(src);
        for (size_t i = 0, n = bytes / 8; i < n; ++i) d[i] = s[i];
    } else {
        float* d = static_cast<float*>(dst);
        const float* s = static_cast<const float*>(src);
        for (size_t i = 0, n = bytes / 4; i < n; ++i) d[i] = s[i];
    }
}

void CopySampleBufferSse(void* dst, const void* src, size_t bytes, int sampleBits) {
    // Rounds down to whole samples, as the plain body does: 30 bytes of floats become 28, copied
    // as one 16-byte block and a 12-byte tail.
    const size_t whole = bytes / (sampleBits == 64 ? 8 : 4) * (sampleBits == 64 ? 8 : 4);
    auto* d = static_cast<unsigned char*>(dst);
    auto* s = static_cast<const unsigned char*>(src);
    size_t i = 0;
    for (; i + 16 <= whole; i += 16) _mm_storeu_ps(reinterpret_cast<float*>(d + i), _mm_loadu_ps(reinterpret_cast<const float*>(s + i)));
    if (i < whole) std::memcpy(d + i, s + i, whole - i);
}

void CopySampleBuffer(void* dst, const void* src, size_t bytes, int sampleBits) {
    if (HasSSE()) CopySampleBufferSse(dst, src, bytes, sampleBits);
    else CopySampleBufferPlain(dst, src, bytes, sampleBits);
}

// The plain bodies are the block kernels' pair fills (a at even positions, b at odd ones).
void FillFramePatternPlain(void* buffer, uint32_t a, uint32_t b, size_t words) { FillPair(buffer, a, b, int(words)); }

void FillFramePatternSse(void* buffer, uint32_t a, uint32_t b, size_t words) {
    uint32_t* p = static_cast<uint32_t*>(buffer);
    // The arguments run from the highest lane down, so a lands at the even word positions and b at
    // the odd ones.
    const __m128i v = _mm_set_epi32(int(b), int(a), int(b), int(a));
    size_t i = 0;
    for (; i + 4 <= words; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p + i), v);
    // The tail starts at a multiple of 4, so the parity of i continues the pattern: with 7 words,
    // positions 4, 5, 6 get a, b, a.
    for (; i < words; ++i) p[i] = (i & 1) ? b : a;
}

void FillFramePattern(void* buffer, uint32_t a, uint32_t b, size_t words) {
    // The vector body's aligned store would fault on an address that is not a multiple of 16.
    if (HasSSE() && Aligned16(buffer)) FillFramePatternSse(buffer, a, b, words);
    else FillFramePatternPlain(buffer, a, b, words);
}

void FillFramePattern64Plain(double* buffer, double a, double b, size_t count) {
    FillPairDouble(buffer, a, b, int(count));
}

void FillFramePattern64Sse2(double* buffer, double a, double b, size_t count) {
    const __m128d v = _mm_set_pd(b, a);
    size_t i = 0;
    for (; i + 2 <= count; i += 2) _mm_store_pd(buffer + i, v);
    // At most one value is left, at an even position, so it is a.
    if (i < count) buffer[i] = a;
}

void FillFramePattern64(double* buffer, double a, double b, size_t count) {
    if (HasSSE2() && Aligned16(buffer)) FillFramePattern64Sse2(buffer, a, b, count);
    else FillFramePattern64Plain(buffer, a, b, count);
}

float PeakPowerPlain(const float* buffer, size_t frames, size_t channels) {
    float peak = 0.0f;
    // The result is a power, not an amplitude: a sample of -0.5 counts as 0.25. An empty buffer
    // gives 0.
    for (size_t i = 0, n = frames * channels; i < n; ++i) peak = std::max(peak, buffer[i] * buffer[i]);
    return peak;
}

float PeakPowerSse(const float* buffer, size_t frames, size_t channels) {
    const size_t n = frames * channels;
    __m128 peak = _mm_setzero_ps();
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(buffer + i);
        peak = _mm_max_ps(peak, _mm_mul_ps(v, v));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, peak);
    // A lane holds the peak of every fourth sample, whatever its channel; that is enough because
    // one maximum over the whole buffer is wanted.
    float best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) best = std::max(best, buffer[i] * buffer[i]);
    return best;
}

float PeakPower(const float* buffer, size_t frames, size_t channels) {
    return HasSSE() ? PeakPowerSse(buffer, frames, channels) : PeakPowerPlain(buffer, frames, channels);
}

namespace {

BiquadCoefficients NotchWith(double w0, double t) {
    // t sets the width of the notch. The b terms put a zero exactly at w0, and the factor k keeps
    // the gain at 1 for DC and half the sample rate.
    const double k = 1 / (1 + t);
    BiquadCoefficients c;
    c.b0 = k;
    c.b1 = -2 * std::cos(w0) * k;
    c.b2 = k;
    c.a1 = 2 * std::cos(w0) * k;
    c.a2 = -(2 * k - 1);
    return c;
}

}  // namespace

BiquadCoefficients DesignNotchBandwidth(LONG fs, double bandwidth, double f0) {
    return NotchWith(2 * M_PI * f0 / fs, std::tan(M_PI * bandwidth / fs));
}

BiquadCoefficients DesignNotch(LONG fs, double q, double f0) {
    const double w0 = 2 * M_PI * f0 / fs;
    // The same as a bandwidth of f0 / q: w0 / (2 * q) equals pi * (f0 / q) / fs.
    return NotchWith(w0, std::tan(w0 / (2 * q)));
}

BiquadCoefficients DesignPeak(LONG fs, double f0, double gainDb, double bandwidth) {
    const double w0 = 2 * M_PI * f0 / fs;
    const double g = std::pow(10.0, gainDb / 20);
    const double t = ShelfT(std::tan(M_PI * bandwidth / fs), g);
    BiquadCoefficients c;
    // At f0 the terms without t cancel, leaving g * t over t, so the gain there is g; at DC
    // numerator and denominator are equal and the gain is 1.
    c.b0 = (1 + g * t) / (1 + t);
    c.b1 = -2 * std::cos(w0) / (1 + t);
    c.b2 = (1 - g * t) / (1 + t);
    c.a1 = 2 * std::cos(w0) / (1 + t);
    c.a2 = -(1 - t) / (1 + t);
    return c;
}

BiquadCoefficients DesignPeakQ(LONG fs, double f0, double gainDb, double q) {
    double b = f0 / q;
    // Keeps f0 + b within half the sample rate: at 48000 with f0 20000 and q 2, b drops from 10000
    // to 4000. For f0 between 0 and that half, the tangent's argument then stays below pi / 2.
    if (f0 + b > fs / 2.0) b = fs / 2.0 - f0;
    return DesignPeak(fs, f0, gainDb, b);
}

BiquadCoefficients DesignLowShelf(LONG fs, double f, double gainDb) {
    const double g = std::pow(10.0, gainDb / 20);
    const double t = ShelfT(std::tan(M_PI * f / fs), g);
    BiquadCoefficients c;
    // At DC the fraction reduces to 2gt / 2t = g, at half the sample rate to 2 / 2 = 1.
    c.b0 = (1 + g * t) / (1 + t);
    c.b1 = -(1 - g * t) / (1 + t);
    c.a1 = (1 - t) / (1 + t);
    return c;
}

BiquadCoefficients DesignHighShelf(LONG fs, double f, double gainDb) {
    const double g = std::pow(10.0, gainDb / 20);
    // The tangent of the complementary angle and the flipped signs of b1 and a1 mirror the low
    // shelf: gain 1 at DC, g at half the sample rate.
    const double t = ShelfT(std::tan(M_PI / 2 - M_PI * f / fs), g);
    BiquadCoefficients c;
    c.b0 = (1 + g * t) / (1 + t);
    c.b1 = (1 - g * t) / (1 + t);
    c.a1 = -(1 - t) / (1 + t);
    return c;
}
