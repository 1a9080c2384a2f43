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


const bool kPkWide = UseAvx2Bodies();

#if defined(__SSE2__)
// Groups of 16 bytes folded lane by lane, seeded with the values no sample passes.
template <int kWidth>
inline void PkGroups(const BYTE* src, size_t groups, __m128i* mn, __m128i* mx) {
    if constexpr (kWidth == 2) {
        *mn = _mm_set1_epi16(32767), *mx = _mm_set1_epi16(-32768);
        kPkWide ? cvt_avx2::MinMaxWords(src, groups, mn, mx) : cvt_sse::MinMaxWords(src, groups, mn, mx);
    } else {
        *mn = _mm_set1_epi32(2147483647), *mx = _mm_set1_epi32(-2147483647 - 1);
        kPkWide ? cvt_avx2::MinMaxDwords(src, groups, mn, mx) : cvt_sse::MinMaxDwords(src, groups, mn, mx);
    }
}

// The lanes of both[0] (minimums) and both[1] (maximums) folded by channel: packed, one channel
// in every lane; else frames of two channels, channel c in the lanes at c modulo 2. The values
// come back as Load gives them (16-bit ones shifted up).
template <int kWidth>
inline void PkLanes(const __m128i both[2], bool packed, int32_t lo[2], int32_t hi[2]) {
    __m128i mn = both[0], mx = both[1];
    if constexpr (kWidth == 2) {
        mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 8)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 8));
        mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 4)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 4));
        if (packed) mn = _mm_min_epi16(mn, _mm_srli_si128(mn, 2)), mx = _mm_max_epi16(mx, _mm_srli_si128(mx, 2));
        const int32_t l = _mm_cvtsi128_si32(mn), h = _mm_cvtsi128_si32(mx);
        lo[0] = int32_t(uint32_t(l) << 16), hi[0] = int32_t(uint32_t(h) << 16);
        lo[1] = int32_t(uint32_t(l) & 0xFFFF0000u), hi[1] = int32_t(uint32_t(h) & 0xFFFF0000u);
    } else {
        mn = cvt::Min32(mn, _mm_srli_si128(mn, 8)), mx = cvt::Max32(mx, _mm_srli_si128(mx, 8));
        lo[1] = _mm_cvtsi128_si32(_mm_srli_si128(mn, 4)), hi[1] = _mm_cvtsi128_si32(_mm_srli_si128(mx, 4));
        if (packed) mn = cvt::Min32(mn, _mm_srli_si128(mn, 4)), mx = cvt::Max32(mx, _mm_srli_si128(mx, 4));
        lo[0] = _mm_cvtsi128_si32(mn), hi[0] = _mm_cvtsi128_si32(mx);
    }
}
#endif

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
    if constexpr (kWidth != 3) {
        if (n > 0 && (stride == kWidth || stride == 2 * kWidth)) {
            // Whole 16-byte groups that end on or before the run's last sample.
            const size_t groups = (size_t(n - 1) * size_t(stride) + kWidth) / 16;
            if (groups > 0) {
                __m128i mn, mx;
                PkGroups<kWidth>(src, groups, &mn, &mx);
                i = int(groups * 16 / size_t(stride));
                const __m128i both[2] = {mn, mx};
                int32_t l[2], h[2];
                PkLanes<kWidth>(both, stride == kWidth, l, h);
                *lo = l[0] < *lo ? l[0] : *lo;
                *hi = h[0] > *hi ? h[0] : *hi;
            }
        }
    } else if (n > 0 && stride == 3 && n >= 4) {
        // Packed 24-bit samples four frames (12 bytes) a step, sign-extended in lanes.
        __m128i mn = _mm_set1_epi32(2147483647), mx = _mm_set1_epi32(-2147483647 - 1);
        for (; i + 4 <= n; i += 4) {
            const __m128i v = cvt::Int24Format::Load4(src + size_t(i) * 3);
            mn = cvt::Min32(mn, v), mx = cvt::Max32(mx, v);
        }
        const __m128i both[2] = {mn, mx};
        int32_t l[2], h[2];
        PkLanes<4>(both, true, l, h);
        l[0] = int32_t(uint32_t(l[0]) << 8), h[0] = int32_t(uint32_t(h[0]) << 8);
        *lo = l[0] < *lo ? l[0] : *lo;
        *hi = h[0] > *hi ? h[0] : *hi;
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

// Both channels of stereo frames of 16- or 32-bit samples at once, for a run of n frames.
template <int32_t (*Load)(const BYTE*)>
void PkRunStereo(const BYTE* src, int n, int32_t lo[2], int32_t hi[2]) {
    constexpr int kWidth = Load == Load16 ? 2 : 4;
    constexpr int kStride = 2 * kWidth;
    int i = 0;
#if defined(__SSE2__)
    const size_t groups = size_t(n > 0 ? n : 0) * kStride / 16;
    if (groups > 0) {
        __m128i both[2];
        PkGroups<kWidth>(src, groups, &both[0], &both[1]);
        i = int(groups * 16 / kStride);
        int32_t l[2], h[2];
        PkLanes<kWidth>(both, false, l, h);
        for (int c = 0; c < 2; ++c) {
            lo[c] = l[c] < lo[c] ? l[c] : lo[c];
            hi[c] = h[c] > hi[c] ? h[c] : hi[c];
        }
    }
#endif
    for (int c = 0; c < 2; ++c) PkRunScalar<Load>(src + size_t(i) * kStride + size_t(c) * kWidth, n - i, kStride, &lo[c], &hi[c]);
}

// Scan for both channels of stereo frames whose countdowns agree: they finish their pairs on the
// same frames, so one pass over the frames gives what a pass per channel gives.
template <int32_t (*Load)(const BYTE*)>
BYTE* ScanStereo(const BYTE* src, int frames, BYTE* dst, LONG block, LONG step, LONG* countdowns) {
    constexpr int kStride = Load == Load16 ? 4 : 8;
    int32_t lo[2] = {Get16(dst), Get16(dst + 2)}, hi[2] = {Get16(dst + 4), Get16(dst + 6)};
    auto put = [&] {
        Put16(dst, lo[0]), Put16(dst + 2, lo[1]), Put16(dst + 4, hi[0]), Put16(dst + 6, hi[1]);
    };
    int64_t left = countdowns[0];
    for (int i = 0; i < frames;) {
        const int64_t need = left <= 0 ? 1 : step == 1 ? left : step > 0 ? (left + step - 1) / step : INT64_MAX;
        const int m = int(need < int64_t(frames - i) ? need : int64_t(frames - i));
        PkRunStereo<Load>(src, m, lo, hi);
        src += size_t(m) * kStride;
        i += m;
        left -= int64_t(m) * step;
        if (int64_t(m) == need) {
            put();
            dst += 8;
            lo[0] = lo[1] = kResetMin;
            hi[0] = hi[1] = kResetMax;
            left += block;
        }
    }
    put();
    countdowns[0] = countdowns[1] = Clamp(left);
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
    if (width != 3 && r->countdown[0] == r->countdown[1]) {
        r->destination = width == 2 ? ScanStereo<Load16>(src, r->sampleCount, start, r->blockLength, r->step, r->countdown)
                                    : ScanStereo<Load32>(src, r->sampleCount, start, r->blockLength, r->step, r->countdown);
        return;
    }
    ScanAny(width, src, r->sampleCount, 2 * width, start, 8, 2, 0, 4, r->blockLength, r->step, &r->countdown[0]);
    r->destination = ScanAny(width, src + width, r->sampleCount, 2 * width, start, 8, 2, 2, 6, r->blockLength, r->step,
                             &r->countdown[1]);
}
