// The 128-bit meter loops: the x86-64 baseline. The shared parts are MeterKernelBodies.inc.
#include "audio/engine/MeterKernelBodies.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#define TALVO_MT_NS meter_sse
#define TALVO_MT_BYTES 16
#include "audio/engine/MeterKernelBodies.inc"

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
    MtFold16<Stereo>(his, los, s0, s1, out);
    return i;
}

}  // namespace

#else

namespace meter_sse {
int64_t Pcm16Lanes(const int16_t*, int64_t, int, bool, bool, MeterLanes16&) { return 0; }
int64_t FloatLanes(const float*, int64_t, int, bool, MeterLanesReal&) { return 0; }
int64_t DoubleLanes(const double*, int64_t, int, bool, MeterLanesReal&) { return 0; }
}  // namespace meter_sse

#endif
