#include "audio/engine/MeterKernels.h"

#include <cstdint>

#include "audio/engine/BlockKernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// A channel's running block result before it goes into the record.
struct IntAcc {
    int lo = 32767;
    int hi = -32768;
    int64_t sum = 0;
    bool any = false;
};

struct RealAcc {
    double peak = 0;  // largest square seen; NaN never wins the comparison
    double sum = 0;
};

void StorePcm16(MeterChannelValue& r, const IntAcc& a, bool peaks, bool sums) {
    if (!a.any) return;
    if (peaks) {
        int lo = a.lo < 0 ? -a.lo : a.lo;
        int hi = a.hi < 0 ? -a.hi : a.hi;
        float peak = float(lo > hi ? lo : hi);
        if (peak > r.peak) r.peak = peak;
    }
    // Integer squares add up exactly; one rounding into the stored sum.
    if (sums) r.sumSquares = float(double(r.sumSquares) + double(a.sum));
}

void StoreReal(MeterChannelValue& r, double peak, double sum, bool sums) {
    if (peak > double(r.peak)) r.peak = float(peak);
    if (sums) r.sumSquares = float(sum);
}

int PairWidth(int channels) { return channels == 1 ? 1 : 2; }

}  // namespace

void MeterPcm16(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const int16_t* s = static_cast<const int16_t*>(samples);
    int w = PairWidth(channels);
    for (int c = 0; c < w; ++c) {
        IntAcc a;
        a.any = true;
        for (int64_t i = c; i < int64_t(frames) * w; i += w) {
            int v = s[i];
            if (v < a.lo) a.lo = v;
            if (v > a.hi) a.hi = v;
            a.sum += v * v;
        }
        StorePcm16(values[c], a, true, (flags & kMeterSumSquares) != 0);
    }
}

void MeterFloat(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const float* s = static_cast<const float*>(samples);
    int w = PairWidth(channels);
    for (int c = 0; c < w; ++c) {
        float peak = 0;
        double sum = values[c].sumSquares;
        for (int64_t i = c; i < int64_t(frames) * w; i += w) {
            float sq = s[i] * s[i];
            if (sq > peak) peak = sq;
            sum += double(s[i]) * double(s[i]);
        }
        StoreReal(values[c], peak, sum, (flags & kMeterSumSquares) != 0);
    }
}

void MeterDouble(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const double* s = static_cast<const double*>(samples);
    int w = PairWidth(channels);
    for (int c = 0; c < w; ++c) {
        double peak = 0;
        double sum = values[c].sumSquares;
        for (int64_t i = c; i < int64_t(frames) * w; i += w) {
            double sq = s[i] * s[i];
            if (sq > peak) peak = sq;
            sum += sq;
        }
        StoreReal(values[c], peak, sum, (flags & kMeterSumSquares) != 0);
    }
}

#if defined(__x86_64__)

void MeterPcm16Sse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    SetFlushToZero();
    if (channels <= 0 || frames <= 0) return;
    bool peaks = (flags & kMeterPeaks) != 0, sums = (flags & kMeterSumSquares) != 0;
    if (!peaks && !sums) return;
    const int16_t* s = static_cast<const int16_t*>(samples);
    int w = PairWidth(channels);
    int64_t count = int64_t(frames) * w;
    const __m128i zero = _mm_setzero_si128();
    const __m128i evenHalves = _mm_set1_epi32(0x0000ffff);
    const __m128i oddHalves = _mm_set1_epi32(int(0xffff0000u));
    __m128i hi = _mm_set1_epi16(-32768), lo = _mm_set1_epi16(32767);
    __m128i sum0 = zero, sum1 = zero;  // 64-bit lanes: channel 0 (all of mono), channel 1
    int64_t i = 0;
    // The vector loop starts at sample 0 and steps by 8, so lane parity is channel parity.
    if (peaks && sums) {
        for (; i + 8 <= count; i += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            hi = _mm_max_epi16(hi, x);
            lo = _mm_min_epi16(lo, x);
            if (w == 1) {
                // Pair sums of squares fit 32 unsigned bits (at most 2 * 32768^2 = 2^31).
                __m128i q = _mm_madd_epi16(x, x);
                sum0 = _mm_add_epi64(sum0, _mm_add_epi64(_mm_unpacklo_epi32(q, zero), _mm_unpackhi_epi32(q, zero)));
            } else {
                __m128i ql = _mm_madd_epi16(x, _mm_and_si128(x, evenHalves));
                __m128i qr = _mm_madd_epi16(x, _mm_and_si128(x, oddHalves));
                sum0 = _mm_add_epi64(sum0, _mm_add_epi64(_mm_unpacklo_epi32(ql, zero), _mm_unpackhi_epi32(ql, zero)));
                sum1 = _mm_add_epi64(sum1, _mm_add_epi64(_mm_unpacklo_epi32(qr, zero), _mm_unpackhi_epi32(qr, zero)));
            }
        }
    } else if (peaks) {
        for (; i + 16 <= count; i += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
            hi = _mm_max_epi16(hi, _mm_max_epi16(x, y));
            lo = _mm_min_epi16(lo, _mm_min_epi16(x, y));
        }
    } else {
        for (; i + 8 <= count; i += 8) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (w == 1) {
                __m128i q = _mm_madd_epi16(x, x);
                sum0 = _mm_add_epi64(sum0, _mm_add_epi64(_mm_unpacklo_epi32(q, zero), _mm_unpackhi_epi32(q, zero)));
            } else {
                __m128i ql = _mm_madd_epi16(x, _mm_and_si128(x, evenHalves));
                __m128i qr = _mm_madd_epi16(x, _mm_and_si128(x, oddHalves));
                sum0 = _mm_add_epi64(sum0, _mm_add_epi64(_mm_unpacklo_epi32(ql, zero), _mm_unpackhi_epi32(ql, zero)));
                sum1 = _mm_add_epi64(sum1, _mm_add_epi64(_mm_unpacklo_epi32(qr, zero), _mm_unpackhi_epi32(qr, zero)));
            }
        }
    }
    IntAcc acc[2];
    acc[0].any = acc[1].any = true;
    alignas(16) int16_t his[8], los[8];
    alignas(16) uint64_t s0[2], s1[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(s0), sum0);
    _mm_store_si128(reinterpret_cast<__m128i*>(s1), sum1);
    for (int j = 0; j < 8; ++j) {
        IntAcc& a = acc[j % w];
        if (his[j] > a.hi) a.hi = his[j];
        if (los[j] < a.lo) a.lo = los[j];
    }
    acc[0].sum = int64_t(s0[0] + s0[1]);
    acc[1].sum = int64_t(s1[0] + s1[1]);
    for (; i < count; ++i) {
        IntAcc& a = acc[i % w];
        int v = s[i];
        if (v < a.lo) a.lo = v;
        if (v > a.hi) a.hi = v;
        a.sum += v * v;
    }
    for (int c = 0; c < w; ++c) StorePcm16(values[c], acc[c], peaks, sums);
}

void MeterFloatSse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    SetFlushToZero();
    if (channels > 2) channels = 2;
    if (flags & kMeterSumSquares)
        MeterFloatSsePeakSum(values, channels, samples, frames);
    else
        MeterFloatSsePeakOnly(values, channels, samples, frames);
}

void MeterFloatSsePeakSum(MeterChannelValue* values, int channels, const void* samples, int frames) {
    SetFlushToZero();
    if (channels <= 0 || frames <= 0) return;
    const float* s = static_cast<const float*>(samples);
    int w = PairWidth(channels);
    int64_t count = int64_t(frames) * w;
    // maxps(a, b) answers b when either is NaN: the running maximum stays the second operand.
    __m128 pk0 = _mm_setzero_ps(), pk1 = _mm_setzero_ps();
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128 x = _mm_loadu_ps(s + i), y = _mm_loadu_ps(s + i + 4);
        pk0 = _mm_max_ps(_mm_mul_ps(x, x), pk0);
        pk1 = _mm_max_ps(_mm_mul_ps(y, y), pk1);
        __m128d x0 = _mm_cvtps_pd(x), x1 = _mm_cvtps_pd(_mm_movehl_ps(x, x));
        __m128d y0 = _mm_cvtps_pd(y), y1 = _mm_cvtps_pd(_mm_movehl_ps(y, y));
        a0 = _mm_add_pd(a0, _mm_mul_pd(x0, x0));
        a1 = _mm_add_pd(a1, _mm_mul_pd(x1, x1));
        a2 = _mm_add_pd(a2, _mm_mul_pd(y0, y0));
        a3 = _mm_add_pd(a3, _mm_mul_pd(y1, y1));
    }
    alignas(16) float pk[4];
    alignas(16) double acc[2];
    _mm_store_ps(pk, _mm_max_ps(pk0, pk1));
    _mm_store_pd(acc, _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3)));
    float peak[2] = {0, 0};
    double sum[2] = {0, 0};
    for (int j = 0; j < 4; ++j)
        if (pk[j] > peak[j % w]) peak[j % w] = pk[j];
    for (int j = 0; j < 2; ++j) sum[j % w] += acc[j];
    for (; i < count; ++i) {
        int c = int(i % w);
        float sq = s[i] * s[i];
        if (sq > peak[c]) peak[c] = sq;
        sum[c] += double(s[i]) * double(s[i]);
    }
    for (int c = 0; c < w; ++c) StoreReal(values[c], peak[c], double(values[c].sumSquares) + sum[c], true);
}

void MeterFloatSsePeakOnly(MeterChannelValue* values, int channels, const void* samples, int frames) {
    SetFlushToZero();
    if (channels <= 0 || frames <= 0) return;
    const float* s = static_cast<const float*>(samples);
    int w = PairWidth(channels);
    int64_t count = int64_t(frames) * w;
    // Largest and smallest raw value per lane, both starting at 0 so NaN never lands in them.
    __m128 hi0 = _mm_setzero_ps(), hi1 = _mm_setzero_ps(), lo0 = _mm_setzero_ps(), lo1 = _mm_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128 x = _mm_loadu_ps(s + i), y = _mm_loadu_ps(s + i + 4);
        hi0 = _mm_max_ps(x, hi0);
        lo0 = _mm_min_ps(x, lo0);
        hi1 = _mm_max_ps(y, hi1);
        lo1 = _mm_min_ps(y, lo1);
    }
    __m128 hi = _mm_max_ps(hi0, hi1), lo = _mm_min_ps(lo0, lo1);
    // Rounding is monotonic, so the larger square of the extremes is the largest rounded square.
    alignas(16) float pk[4];
    _mm_store_ps(pk, _mm_max_ps(_mm_mul_ps(hi, hi), _mm_mul_ps(lo, lo)));
    float peak[2] = {0, 0};
    for (int j = 0; j < 4; ++j)
        if (pk[j] > peak[j % w]) peak[j % w] = pk[j];
    for (; i < count; ++i) {
        float sq = s[i] * s[i];
        if (sq > peak[i % w]) peak[i % w] = sq;
    }
    for (int c = 0; c < w; ++c) StoreReal(values[c], peak[c], 0, false);
}

#else

// Without the vector unit the vector names run the plain bodies, with the same peak rules.
void MeterPcm16Sse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    MeterPcm16(values, channels > 2 ? 2 : channels, flags, samples, frames);
}
void MeterFloatSse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    MeterFloat(values, channels > 2 ? 2 : channels, flags, samples, frames);
}
void MeterFloatSsePeakSum(MeterChannelValue* values, int channels, const void* samples, int frames) {
    MeterFloat(values, channels > 2 ? 2 : channels, kMeterSumSquares, samples, frames);
}
void MeterFloatSsePeakOnly(MeterChannelValue* values, int channels, const void* samples, int frames) {
    MeterFloat(values, channels > 2 ? 2 : channels, 0, samples, frames);
}

#endif
