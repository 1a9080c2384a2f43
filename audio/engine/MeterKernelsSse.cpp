// The 128-bit meter loops: the x86-64 baseline.
#include "audio/engine/MeterKernelBodies.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

template <bool Peaks, bool Sums, bool Stereo>
int64_t Pcm16Loop(const int16_t* s, int64_t count, MeterLanes16& out) {
    const __m128i zero = _mm_setzero_si128();
    __m128i hi = _mm_set1_epi16(-32768), lo = _mm_set1_epi16(32767);
    __m128i a0 = zero, a1 = zero;
    int64_t i = 0;
    auto step = [&](__m128i x) {
        if (Peaks) {
            hi = _mm_max_epi16(hi, x);
            lo = _mm_min_epi16(lo, x);
        }
        if (Sums) {
            if (Stereo) {
                // L0 R0 L1 R1 L2 R2 L3 R3 -> L0 L1 L2 L3 R0 R1 R2 R3
                x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
                x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
                x = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));
            }
            // Pair sums of squares fit 32 unsigned bits (at most 2 * 32768^2 = 2^31); widened to
            // 64 bits they add up exactly. Stereo: a0 gathers left pairs, a1 right ones.
            __m128i q = _mm_madd_epi16(x, x);
            a0 = _mm_add_epi64(a0, _mm_unpacklo_epi32(q, zero));
            a1 = _mm_add_epi64(a1, _mm_unpackhi_epi32(q, zero));
        }
    };
    for (; i + 16 <= count; i += 16) {
        step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8)));
    }
    for (; i + 8 <= count; i += 8) step(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    alignas(16) int16_t his[8], los[8];
    alignas(16) uint64_t s0[2], s1[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(s0), a0);
    _mm_store_si128(reinterpret_cast<__m128i*>(s1), a1);
    const int w = Stereo ? 2 : 1;
    for (int j = 0; j < 8; ++j) {
        if (his[j] > out.hi[j % w]) out.hi[j % w] = his[j];
        if (los[j] < out.lo[j % w]) out.lo[j % w] = los[j];
    }
    uint64_t t0 = s0[0] + s0[1], t1 = s1[0] + s1[1];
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

}  // namespace

namespace meter_sse {

int64_t Pcm16Lanes(const int16_t* s, int64_t count, int width, bool peaks, bool sums, MeterLanes16& out) {
    if (peaks && sums) return Pcm16Pick<true, true>(s, count, width, out);
    if (peaks) return Pcm16Pick<true, false>(s, count, width, out);
    if (sums) return Pcm16Pick<false, true>(s, count, width, out);
    return 0;
}

int64_t FloatLanes(const float* s, int64_t count, int width, bool sums, MeterLanesReal& out) {
    alignas(16) float pk[4];
    int64_t i = 0;
    if (sums) {
        // maxps(a, b) answers b when either is NaN, so the running maximum goes second. Squares
        // add up in single precision over runs of 16 steps, then go into double lanes.
        __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
        __m128d d0 = _mm_setzero_pd(), d1 = d0, d2 = d0, d3 = d0;
        while (i + 8 <= count) {
            int64_t stop = count - i > 8 * 16 ? i + 8 * 16 : count;
            __m128 f0 = _mm_setzero_ps(), f1 = f0;
            for (; i + 8 <= stop; i += 8) {
                __m128 x = _mm_loadu_ps(s + i), y = _mm_loadu_ps(s + i + 4);
                __m128 xx = _mm_mul_ps(x, x), yy = _mm_mul_ps(y, y);
                p0 = _mm_max_ps(xx, p0);
                p1 = _mm_max_ps(yy, p1);
                f0 = _mm_add_ps(f0, xx);
                f1 = _mm_add_ps(f1, yy);
            }
            d0 = _mm_add_pd(d0, _mm_cvtps_pd(f0));
            d1 = _mm_add_pd(d1, _mm_cvtps_pd(_mm_movehl_ps(f0, f0)));
            d2 = _mm_add_pd(d2, _mm_cvtps_pd(f1));
            d3 = _mm_add_pd(d3, _mm_cvtps_pd(_mm_movehl_ps(f1, f1)));
        }
        alignas(16) double acc[2];
        _mm_store_pd(acc, _mm_add_pd(_mm_add_pd(d0, d1), _mm_add_pd(d2, d3)));
        for (int j = 0; j < 2; ++j) out.sum[j % width] += acc[j];
        _mm_store_ps(pk, _mm_max_ps(p0, p1));
    } else {
        // Extremes start at 0, so NaN never lands in them; the larger square of the two is the
        // largest rounded square (rounding is monotonic).
        __m128 h0 = _mm_setzero_ps(), h1 = h0, l0 = h0, l1 = h0;
        for (; i + 8 <= count; i += 8) {
            __m128 x = _mm_loadu_ps(s + i), y = _mm_loadu_ps(s + i + 4);
            h0 = _mm_max_ps(x, h0);
            l0 = _mm_min_ps(x, l0);
            h1 = _mm_max_ps(y, h1);
            l1 = _mm_min_ps(y, l1);
        }
        __m128 h = _mm_max_ps(h0, h1), l = _mm_min_ps(l0, l1);
        _mm_store_ps(pk, _mm_max_ps(_mm_mul_ps(h, h), _mm_mul_ps(l, l)));
    }
    for (int j = 0; j < 4; ++j)
        if (pk[j] > out.peak[j % width]) out.peak[j % width] = pk[j];
    return i;
}

int64_t DoubleLanes(const double* s, int64_t count, int width, bool sums, MeterLanesReal& out) {
    __m128d p0 = _mm_setzero_pd(), p1 = p0, a0 = p0, a1 = p0;
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d x = _mm_loadu_pd(s + i), y = _mm_loadu_pd(s + i + 2);
        __m128d xx = _mm_mul_pd(x, x), yy = _mm_mul_pd(y, y);
        p0 = _mm_max_pd(xx, p0);
        p1 = _mm_max_pd(yy, p1);
        if (sums) {
            a0 = _mm_add_pd(a0, xx);
            a1 = _mm_add_pd(a1, yy);
        }
    }
    alignas(16) double pk[2], acc[2];
    _mm_store_pd(pk, _mm_max_pd(p0, p1));
    _mm_store_pd(acc, _mm_add_pd(a0, a1));
    for (int j = 0; j < 2; ++j) {
        if (pk[j] > out.peak[j % width]) out.peak[j % width] = pk[j];
        out.sum[j % width] += acc[j];
    }
    return i;
}

}  // namespace meter_sse

#else

namespace meter_sse {
int64_t Pcm16Lanes(const int16_t*, int64_t, int, bool, bool, MeterLanes16&) { return 0; }
int64_t FloatLanes(const float*, int64_t, int, bool, MeterLanesReal&) { return 0; }
int64_t DoubleLanes(const double*, int64_t, int, bool, MeterLanesReal&) { return 0; }
}  // namespace meter_sse

#endif
