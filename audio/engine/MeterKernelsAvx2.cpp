// The 256-bit meter loops; called only when the processor and system allow AVX2.
#include "audio/engine/MeterKernelBodies.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#define TALVO_MT_NS meter_avx2
#define TALVO_MT_BYTES 32
#include "audio/engine/MeterKernelBodies.inc"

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
    MtFold16<Stereo>(his, los, s0, s1, out);
    return i;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#endif

#else

namespace meter_avx2 {
int64_t Pcm16Lanes(const int16_t*, int64_t, int, bool, bool, MeterLanes16&) { return 0; }
int64_t FloatLanes(const float*, int64_t, int, bool, MeterLanesReal&) { return 0; }
int64_t DoubleLanes(const double*, int64_t, int, bool, MeterLanesReal&) { return 0; }
}  // namespace meter_avx2

#endif
