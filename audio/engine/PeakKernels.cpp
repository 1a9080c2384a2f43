#include "audio/engine/PeakKernels.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

#include "audio/engine/ConvertBodySets.h"
#include "audio/engine/ProcessorInfo.h"
#endif

namespace {

const int32_t kResetMin = 2147483647;
const int32_t kResetMax = -2147483647 - 1;

inline int32_t Load16(const BYTE* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return int32_t(uint32_t(uint16_t(v)) << 16);
}

inline int32_t Load24(const BYTE* p) { return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24); }

inline int32_t Load32(const BYTE* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline int32_t Get16(const BYTE* p) { return Load16(p); }

inline void Put16(BYTE* p, int32_t v) {
    int16_t h = int16_t(v >> 16);
    std::memcpy(p, &h, 2);
}

inline int32_t Get32(const BYTE* p) { return Load32(p); }
inline void Put32(BYTE* p, int32_t v) { std::memcpy(p, &v, 4); }

inline LONG Clamp(int64_t v) {
    if (v > 2147483647) return 2147483647;
    if (v < -2147483647 - 1) return -2147483647 - 1;
    return LONG(v);
}

// Minimum and maximum of n frames one stride apart, folded into lo and hi (the values as Load
// gives them). Where one frame's sample is 16 or 32 bits and frames are packed or pairs, 16 bytes
// a step in vector lanes (min and max are taken in any order with the same result; a load never
// reaches past the run's last sample); else one by one.
template <int32_t (*Load)(const BYTE*)>
inline void PkRunScalar(const BYTE* src, int n, int stride, int32_t* lo, int32_t* hi) {
    int32_t l = *lo, h = *hi;
    for (int i = 0; i < n; ++i, src += stride) {
        int32_t v = Load(src);
        h = v > h ? v : h;
        l = v < l ? v : l;
    }
    *lo = l, *hi = h;
}

#if defined(__SSE2__)
inline __m128i PkMin32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}
inline __m128i PkMax32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}
#endif

const bool kPkWide = UseAvx2Bodies();

template <int32_t (*Load)(const BYTE*)>
void PkRun(const BYTE* src, int n, int stride, int32_t* lo, int32_t* hi) {
    int i = 0;
#if defined(__SSE2__)
    constexpr int kWidth = Load == Load16 ? 2 : Load == Load32 ? 4 : 3;
    if constexpr (kWidth == 3) {
        // Packed mono 24-bit: eight lanes a step where AVX2 is allowed. The samples are folded
        // sign-extended; shifted up by 8 they are the values Load gives, in the same order.
        if (kPkWide && stride == 3 && n >= 8) {
            // Seeded outside the 24-bit range, so the fold ends on samples (n >= 8).
            int32_t l = 2147483647, h = -2147483647 - 1;
            const int32_t lo0 = *lo, hi0 = *hi;
            cvt_avx2::MinMax24(src, n, &l, &h);
            l = int32_t(uint32_t(l) << 8), h = int32_t(uint32_t(h) << 8);
            *lo = l < lo0 ? l : lo0;
            *hi = h > hi0 ? h : hi0;
            return;
        }
    }
    if (n > 0 && (stride == kWidth || (kWidth != 3 && stride == 2 * kWidth))) {
        const size_t end = size_t(n - 1) * size_t(stride) + kWidth;  // bytes of the run
        // 16 bytes a step, or for packed 24-bit samples 12 (four frames, sign-extended in lanes).
        const size_t bytes = kWidth == 3 ? 12 : 16;
        if (bytes <= end) {
            __m128i mn, mx;
            if constexpr (kWidth == 2) mn = _mm_set1_epi16(32767), mx = _mm_set1_epi16(-32768);
            else mn = _mm_set1_epi32(2147483647), mx = _mm_set1_epi32(-2147483647 - 1);
            const int per = int(bytes) / stride;
            auto fold = [&](__m128i* lo4, __m128i* hi4, const BYTE* p) {
                if constexpr (kWidth == 2) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    *lo4 = _mm_min_epi16(*lo4, v), *hi4 = _mm_max_epi16(*hi4, v);
                } else {
                    const __m128i v = kWidth == 3 ? cvt::Int24Format::Load4(p)
                                                  : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    *lo4 = PkMin32(*lo4, v), *hi4 = PkMax32(*hi4, v);
                }
            };
            // Two sets of lanes side by side, so that one step need not wait for the one before.
            __m128i mn2 = mn, mx2 = mx;
            for (; size_t(i + per) * size_t(stride) + bytes <= end; i += 2 * per) {
                fold(&mn, &mx, src + size_t(i) * size_t(stride));
                fold(&mn2, &mx2, src + size_t(i + per) * size_t(stride));
            }
            for (; size_t(i) * size_t(stride) + bytes <= end; i += per) fold(&mn, &mx, src + size_t(i) * size_t(stride));
            if constexpr (kWidth == 2) mn = _mm_min_epi16(mn, mn2), mx = _mm_max_epi16(mx, mx2);
            else mn = PkMin32(mn, mn2), mx = PkMax32(mx, mx2);
            // Fold the lanes that hold this channel's samples into the first one.
            const int laneBytes = kWidth == 3 ? 4 : stride;
            if constexpr (kWidth == 2) {
                mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 8)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 8));
                if (laneBytes <= 4) mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 4)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 4));
                if (laneBytes <= 2) mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 2)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 2));
            } else {
                mn = PkMin32(mn, _mm_srli_si128(mn, 8)), mx = PkMax32(mx, _mm_srli_si128(mx, 8));
                if (laneBytes <= 4) mn = PkMin32(mn, _mm_srli_si128(mn, 4)), mx = PkMax32(mx, _mm_srli_si128(mx, 4));
            }
            int32_t l = _mm_cvtsi128_si32(mn), h = _mm_cvtsi128_si32(mx);
            if constexpr (kWidth == 2) l = int32_t(uint32_t(l) << 16), h = int32_t(uint32_t(h) << 16);
            if constexpr (kWidth == 3) l = int32_t(uint32_t(l) << 8), h = int32_t(uint32_t(h) << 8);
            *lo = l < *lo ? l : *lo;
            *hi = h > *hi ? h : *hi;
        }
    }
#endif
    PkRunScalar<Load>(src + size_t(i) * size_t(stride), n - i, stride, lo, hi);
}

// One channel: frames read every stride bytes from src; the pair's minimum at min offset and its
// maximum at max offset inside each pairBytes-long output pair, values of valueBytes (2 or 4).
// Each run up to the frame that finishes a pair is scanned whole: the countdown falls by step
// per frame and the pair finishes on the first frame it reaches 0 or below.
template <int32_t (*Load)(const BYTE*)>
BYTE* Scan(const BYTE* src, int frames, int stride, BYTE* dst, int pairBytes, int valueBytes, int minOffset,
           int maxOffset, LONG block, LONG step, LONG* countdown) {
    int32_t lo, hi;
    if (valueBytes == 2) {
        lo = Get16(dst + minOffset);
        hi = Get16(dst + maxOffset);
    } else {
        lo = Get32(dst + minOffset);
        hi = Get32(dst + maxOffset);
    }
    int64_t left = *countdown;
    for (int i = 0; i < frames;) {
        // Frames until the pair finishes: one when nothing is left, never when the step is not positive.
        const int64_t need = left <= 0 ? 1 : step == 1 ? left : step > 0 ? (left + step - 1) / step : INT64_MAX;
        const int m = int(need < int64_t(frames - i) ? need : int64_t(frames - i));
        PkRun<Load>(src, m, stride, &lo, &hi);
        src += size_t(m) * size_t(stride);
        i += m;
        left -= int64_t(m) * step;
        if (int64_t(m) == need) {
            if (valueBytes == 2) {
                Put16(dst + minOffset, lo);
                Put16(dst + maxOffset, hi);
            } else {
                Put32(dst + minOffset, lo);
                Put32(dst + maxOffset, hi);
            }
            dst += pairBytes;
            lo = kResetMin;
            hi = kResetMax;
            left += block;
        }
    }
    if (valueBytes == 2) {
        Put16(dst + minOffset, lo);
        Put16(dst + maxOffset, hi);
    } else {
        Put32(dst + minOffset, lo);
        Put32(dst + maxOffset, hi);
    }
    *countdown = Clamp(left);
    return dst;
}

BYTE* ScanAny(int width, const BYTE* src, int frames, int stride, BYTE* dst, int pairBytes, int valueBytes,
              int minOffset, int maxOffset, LONG block, LONG step, LONG* countdown) {
    switch (width) {
    case 2: return Scan<Load16>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    case 3: return Scan<Load24>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    default: return Scan<Load32>(src, frames, stride, dst, pairBytes, valueBytes, minOffset, maxOffset, block, step, countdown);
    }
}

bool Usable(const PeakRequest* r) {
    return r && r->source && r->destination && r->sampleCount > 0 &&
           (r->bytesPerSample == 2 || r->bytesPerSample == 3 || r->bytesPerSample == 4);
}

}  // namespace

void BuildPeaksMono(PeakRequest* r) {
    if (!Usable(r)) return;
    int width = r->bytesPerSample;
    int valueBytes = (r->wideOutput || width != 2) ? 4 : 2;
    BYTE* dst = static_cast<BYTE*>(r->destination);
    dst = ScanAny(width, static_cast<const BYTE*>(r->source), r->sampleCount, width, dst, 2 * valueBytes, valueBytes, 0,
                  valueBytes, r->blockLength, r->step, &r->countdown[0]);
    r->destination = dst;
}

void BuildPeaksStereo(PeakRequest* r) {
    if (!Usable(r)) return;
    int width = r->bytesPerSample;
    const BYTE* src = static_cast<const BYTE*>(r->source);
    BYTE* start = static_cast<BYTE*>(r->destination);
    ScanAny(width, src, r->sampleCount, 2 * width, start, 8, 2, 0, 4, r->blockLength, r->step, &r->countdown[0]);
    r->destination = ScanAny(width, src + width, r->sampleCount, 2 * width, start, 8, 2, 2, 6, r->blockLength, r->step,
                             &r->countdown[1]);
}
