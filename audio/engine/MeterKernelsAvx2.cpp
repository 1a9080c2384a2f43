// The 256-bit meter loops; called only when the processor and system allow AVX2.
#include "audio/engine/MeterKernelBodies.h"

#if defined(__x86_64__)
#include <immintrin.h>

#pragma GCC target("avx2")

namespace {

template <bool Peaks, bool Sums, bool Stereo>
int64_t Pcm16Loop(const int16_t* s, int64_t count, MeterLanes16& out) {
    const __m256i zero = _mm256_setzero_si256();
    // Per 128-bit half: the four left samples, then the four right ones.
    const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,  //
                                           0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    // Two sets of running values, so consecutive vectors do not wait on each other.
    __m256i hi0 = _mm256_set1_epi16(-32768), lo0 = _mm256_set1_epi16(32767), a00 = zero, a10 = zero;
    __m256i hi1 = hi0, lo1 = lo0, a01 = zero, a11 = zero;
    auto step = [&](__m256i& hi, __m256i& lo, __m256i& a0, __m256i& a1, __m256i x) __attribute__((always_inline)) {
        if (Peaks) {
            hi = _mm256_max_epi16(hi, x);
            lo = _mm256_min_epi16(lo, x);
        }
        if (Sums) {
            if (Stereo) x = _mm256_shuffle_epi8(x, split);
            // Pair sums of squares fit 32 unsigned bits (at most 2 * 32768^2 = 2^31); widened to
            // 64 bits they add up exactly. Stereo: a0 gathers left pairs, a1 right ones.
            __m256i q = _mm256_madd_epi16(x, x);
            a0 = _mm256_add_epi64(a0, _mm256_unpacklo_epi32(q, zero));
            a1 = _mm256_add_epi64(a1, _mm256_unpackhi_epi32(q, zero));
        }
    };
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        step(hi0, lo0, a00, a10, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
        step(hi1, lo1, a01, a11, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16)));
    }
    for (; i + 16 <= count; i += 16)
        step(hi0, lo0, a00, a10, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)));
    __m256i hi = _mm256_max_epi16(hi0, hi1), lo = _mm256_min_epi16(lo0, lo1);
    __m256i a0 = _mm256_add_epi64(a00, a01), a1 = _mm256_add_epi64(a10, a11);
    alignas(32) int16_t his[16], los[16];
    alignas(32) uint64_t s0[4], s1[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(his), hi);
    _mm256_store_si256(reinterpret_cast<__m256i*>(los), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s0), a0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s1), a1);
    const int w = Stereo ? 2 : 1;
    for (int j = 0; j < 16; ++j) {
        if (his[j] > out.hi[j % w]) out.hi[j % w] = his[j];
        if (los[j] < out.lo[j % w]) out.lo[j % w] = los[j];
    }
    uint64_t t0 = s0[0] + s0[1] + s0[2] + s0[3], t1 = s1[0] + s1[1] + s1[2] + s1[3];
    if (Stereo) {
        out.sum[0] += int64_t(t0);
        out.sum[1] += int64_t(t1);
    } else {
        out.sum[0] += int64_t(t0 + t1);
    }
    return i;
}

template <bool Peaks, bool Sums>
int64_t Pcm16Pick(const int16_t* s, int64_t count, int width, MeterLanes16& out) {
    return width == 2 ? Pcm16Loop<Peaks, Sums, true>(s, count, out) : Pcm16Loop<Peaks, Sums, false>(s, count, out);
}

__m256d Low4(__m256 x) { return _mm256_cvtps_pd(_mm256_castps256_ps128(x)); }
__m256d High4(__m256 x) { return _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1)); }

}  // namespace

namespace meter_avx2 {

int64_t Pcm16Lanes(const int16_t* s, int64_t count, int width, bool peaks, bool sums, MeterLanes16& out) {
    if (peaks && sums) return Pcm16Pick<true, true>(s, count, width, out);
    if (peaks) return Pcm16Pick<true, false>(s, count, width, out);
    if (sums) return Pcm16Pick<false, true>(s, count, width, out);
    return 0;
}

int64_t FloatLanes(const float* s, int64_t count, int width, bool sums, MeterLanesReal& out) {
    alignas(32) float pk[8];
    int64_t i = 0;
    if (sums) {
        // vmaxps(a, b) answers b when either is NaN, so the running maximum goes second. Squares
        // add up in single precision over runs of 16 steps, then go into double lanes.
        __m256 p0 = _mm256_setzero_ps(), p1 = _mm256_setzero_ps();
        __m256d d0 = _mm256_setzero_pd(), d1 = d0, d2 = d0, d3 = d0;
        while (i + 16 <= count) {
            int64_t stop = count - i > 16 * 16 ? i + 16 * 16 : count;
            __m256 f0 = _mm256_setzero_ps(), f1 = f0;
            for (; i + 16 <= stop; i += 16) {
                __m256 x = _mm256_loadu_ps(s + i), y = _mm256_loadu_ps(s + i + 8);
                __m256 xx = _mm256_mul_ps(x, x), yy = _mm256_mul_ps(y, y);
                p0 = _mm256_max_ps(xx, p0);
                p1 = _mm256_max_ps(yy, p1);
                f0 = _mm256_add_ps(f0, xx);
                f1 = _mm256_add_ps(f1, yy);
            }
            d0 = _mm256_add_pd(d0, Low4(f0));
            d1 = _mm256_add_pd(d1, High4(f0));
            d2 = _mm256_add_pd(d2, Low4(f1));
            d3 = _mm256_add_pd(d3, High4(f1));
        }
        alignas(32) double acc[4];
        _mm256_store_pd(acc, _mm256_add_pd(_mm256_add_pd(d0, d1), _mm256_add_pd(d2, d3)));
        for (int j = 0; j < 4; ++j) out.sum[j % width] += acc[j];
        _mm256_store_ps(pk, _mm256_max_ps(p0, p1));
    } else {
        // Extremes start at 0, so NaN never lands in them; the larger square of the two is the
        // largest rounded square (rounding is monotonic).
        __m256 h0 = _mm256_setzero_ps(), h1 = h0, l0 = h0, l1 = h0;
        for (; i + 16 <= count; i += 16) {
            __m256 x = _mm256_loadu_ps(s + i), y = _mm256_loadu_ps(s + i + 8);
            h0 = _mm256_max_ps(x, h0);
            l0 = _mm256_min_ps(x, l0);
            h1 = _mm256_max_ps(y, h1);
            l1 = _mm256_min_ps(y, l1);
        }
        __m256 h = _mm256_max_ps(h0, h1), l = _mm256_min_ps(l0, l1);
        _mm256_store_ps(pk, _mm256_max_ps(_mm256_mul_ps(h, h), _mm256_mul_ps(l, l)));
    }
    for (int j = 0; j < 8; ++j)
        if (pk[j] > out.peak[j % width]) out.peak[j % width] = pk[j];
    return i;
}

int64_t DoubleLanes(const double* s, int64_t count, int width, bool sums, MeterLanesReal& out) {
    __m256d p0 = _mm256_setzero_pd(), p1 = p0, a0 = p0, a1 = p0;
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256d x = _mm256_loadu_pd(s + i), y = _mm256_loadu_pd(s + i + 4);
        __m256d xx = _mm256_mul_pd(x, x), yy = _mm256_mul_pd(y, y);
        p0 = _mm256_max_pd(xx, p0);
        p1 = _mm256_max_pd(yy, p1);
        if (sums) {
            a0 = _mm256_add_pd(a0, xx);
            a1 = _mm256_add_pd(a1, yy);
        }
    }
    alignas(32) double pk[4], acc[4];
    _mm256_store_pd(pk, _mm256_max_pd(p0, p1));
    _mm256_store_pd(acc, _mm256_add_pd(a0, a1));
    for (int j = 0; j < 4; ++j) {
        if (pk[j] > out.peak[j % width]) out.peak[j % width] = pk[j];
        out.sum[j % width] += acc[j];
    }
    return i;
}

}  // namespace meter_avx2

#else

namespace meter_avx2 {
int64_t Pcm16Lanes(const int16_t*, int64_t, int, bool, bool, MeterLanes16&) { return 0; }
int64_t FloatLanes(const float*, int64_t, int, bool, MeterLanesReal&) { return 0; }
int64_t DoubleLanes(const double*, int64_t, int, bool, MeterLanesReal&) { return 0; }
}  // namespace meter_avx2

#endif
