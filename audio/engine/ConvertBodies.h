// The loops behind the integer <-> floating-point converters, shared by the float forms and the
// double forms: one template per direction, the sample type, the integer format, the rounding and
// the frame layout being parameters. Private to the engine's converter sources.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/win/Types.h"

namespace cvt {

template <typename T>
inline T LoadAt(const void* p, size_t i) {
    T v;
    std::memcpy(&v, static_cast<const BYTE*>(p) + i * sizeof(T), sizeof(T));
    return v;
}

template <typename T>
inline void StoreAt(void* p, size_t i, T v) {
    std::memcpy(static_cast<BYTE*>(p) + i * sizeof(T), &v, sizeof(T));
}

// Reverses count units of kWidth bytes, in place when dst is src. The width is a template
// argument, so each unit moves with plain loads and stores.
template <int kWidth>
inline void ReverseUnits(BYTE* dst, const BYTE* src, int count) {
    if (dst == src) {
        BYTE a[kWidth], b[kWidth];
        for (int i = 0, j = count - 1; i < j; ++i, --j) {
            std::memcpy(a, dst + size_t(i) * kWidth, kWidth);
            std::memcpy(b, dst + size_t(j) * kWidth, kWidth);
            std::memcpy(dst + size_t(i) * kWidth, b, kWidth);
            std::memcpy(dst + size_t(j) * kWidth, a, kWidth);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        std::memcpy(dst + size_t(i) * kWidth, src + size_t(count - 1 - i) * kWidth, kWidth);
}

inline int32_t Load24(const BYTE* p) {
    uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return int32_t(u << 8) >> 8;
}

inline void Store24(BYTE* p, int32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
}

// Signed 32-bit minimum and maximum of the x86-64 baseline (SSE2 has no instruction for them).
inline __m128i Min32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
}
inline __m128i Max32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
}

// Integer formats: bytes per sample, reading, writing the low bytes, the clip limits.
// Load4 reads four samples into 32-bit lanes, reading kOverread bytes past them; Store4 and
// StorePair write four samples or the two in the low lanes.
struct Int16Format {
    static constexpr int kBytes = 2;
    static constexpr int kOverread = 0;
    static constexpr bool kFloatExact = true;  // samples and limits exact in single precision
    static constexpr double kLow = -32768.0, kHigh = 32767.0;
    static int32_t Get(const BYTE* p) { return LoadAt<int16_t>(p, 0); }
    static void Put(BYTE* p, int32_t v) { StoreAt<int16_t>(p, 0, int16_t(v)); }
    static __m128i Load4(const BYTE* p) {
        __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        return _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    }
    static void Store4(BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v, v)); }
    static void StorePair(BYTE* p, __m128i v) { StoreAt<int32_t>(p, 0, _mm_cvtsi128_si32(_mm_packs_epi32(v, v))); }
};
struct Int24Format {
    static constexpr int kBytes = 3;
    static constexpr int kOverread = 0;
    static constexpr bool kFloatExact = true;
    static constexpr double kLow = -8388608.0, kHigh = 8388607.0;
    static int32_t Get(const BYTE* p) { return Load24(p); }
    static void Put(BYTE* p, int32_t v) { Store24(p, v); }
    // Twelve bytes as an 8-byte and a 4-byte word, split into four lanes and sign-extended.
    static __m128i Load4(const BYTE* p) {
        uint64_t w0 = LoadAt<uint64_t>(p, 0);
        uint64_t w1 = LoadAt<uint32_t>(p + 8, 0);
        uint64_t a = w0 & 0xFFFFFF, b = (w0 >> 24) & 0xFFFFFF, c = (w0 >> 48) | ((w1 & 0xFF) << 16), d = w1 >> 8;
        __m128i v = _mm_set_epi64x(int64_t(c | (d << 32)), int64_t(a | (b << 32)));
        return _mm_srai_epi32(_mm_slli_epi32(v, 8), 8);
    }
    static void Store4(BYTE* p, __m128i v) {
        uint64_t ab = uint64_t(_mm_cvtsi128_si64(v)), cd = uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(v, 8)));
        uint64_t a = ab & 0xFFFFFF, b = (ab >> 32) & 0xFFFFFF, c = cd & 0xFFFFFF, d = (cd >> 32) & 0xFFFFFF;
        StoreAt<uint64_t>(p, 0, a | (b << 24) | (c << 48));
        StoreAt<uint32_t>(p + 8, 0, uint32_t(c >> 16) | uint32_t(d << 8));
    }
    static void StorePair(BYTE* p, __m128i v) {
        uint64_t ab = uint64_t(_mm_cvtsi128_si64(v));
        uint64_t w = (ab & 0xFFFFFF) | (((ab >> 32) & 0xFFFFFF) << 24);
        StoreAt<uint32_t>(p, 0, uint32_t(w));
        StoreAt<uint16_t>(p + 4, 0, uint16_t(w >> 32));
    }
};
struct Int32Format {
    static constexpr int kBytes = 4;
    static constexpr int kOverread = 0;
    static constexpr bool kFloatExact = false;
    static constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
    static int32_t Get(const BYTE* p) { return LoadAt<int32_t>(p, 0); }
    static void Put(BYTE* p, int32_t v) { StoreAt<int32_t>(p, 0, v); }
    static __m128i Load4(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store4(BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static void StorePair(BYTE* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
};
// A 32-bit word holding a right-justified 24-bit value.
struct Int24In32Format : Int32Format {
    static constexpr bool kFloatExact = true;
    static constexpr double kLow = -8388608.0, kHigh = 8388607.0;
};

// Rounding of a clipped double to an integer: to nearest (ties to even, the default rounding
// mode) or toward zero.
struct RoundNearest {
    static int32_t Scalar(__m128d x) { return _mm_cvtsd_si32(x); }
    static __m128i Vector(__m128d x) { return _mm_cvtpd_epi32(x); }
    static __m128i Vector(__m128 x) { return _mm_cvtps_epi32(x); }
    static double Apply(double x) { return std::nearbyint(x); }
};
struct RoundTowardZero {
    static int32_t Scalar(__m128d x) { return _mm_cvttsd_si32(x); }
    static __m128i Vector(__m128d x) { return _mm_cvttpd_epi32(x); }
    static __m128i Vector(__m128 x) { return _mm_cvttps_epi32(x); }
    static double Apply(double x) { return x; }  // the integer conversion truncates
};

// Clipped to the format's limits, NaN as 0, then rounded; two lanes.
template <typename Fmt, typename Round>
inline __m128i ClipRound2(__m128d x) {
    x = _mm_and_pd(x, _mm_cmpord_pd(x, x));
    x = _mm_min_pd(x, _mm_set1_pd(Fmt::kHigh));
    x = _mm_max_pd(x, _mm_set1_pd(Fmt::kLow));
    return Round::Vector(x);
}

template <typename Fmt, typename Round>
inline int32_t ClipRound(double v) {
    __m128d x = _mm_set_sd(v);
    x = _mm_and_pd(x, _mm_cmpord_sd(x, x));
    x = _mm_min_sd(x, _mm_set_sd(Fmt::kHigh));
    x = _mm_max_sd(x, _mm_set_sd(Fmt::kLow));
    return Round::Scalar(x);
}

// Four source values times the scale, as two pairs of doubles.
inline void Scaled4(const float* src, double scale, __m128d* lo, __m128d* hi) {
    __m128 f = _mm_loadu_ps(src);
    __m128d s = _mm_set1_pd(scale);
    *lo = _mm_mul_pd(_mm_cvtps_pd(f), s);
    *hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(f, f)), s);
}
inline void Scaled4(const double* src, double scale, __m128d* lo, __m128d* hi) {
    __m128d s = _mm_set1_pd(scale);
    *lo = _mm_mul_pd(_mm_loadu_pd(src), s);
    *hi = _mm_mul_pd(_mm_loadu_pd(src + 2), s);
}

template <typename Fmt, typename Round, typename F>
inline __m128i ClipRound4(const F* src, double scale) {
    __m128d lo, hi;
    Scaled4(src, scale, &lo, &hi);
    return _mm_unpacklo_epi64(ClipRound2<Fmt, Round>(lo), ClipRound2<Fmt, Round>(hi));
}

// A power-of-two scale keeps every product of a float sample, and of a 16- or 24-bit integer,
// exact in single precision (nothing overflows or becomes subnormal that would not round to the
// same integer or float anyway): four lanes then work where double precision takes two, with the
// same results.
inline bool SinglePrecisionExact(double scale) {
    int e = 0;
    return std::frexp(scale, &e) == 0.5 && e > -100 && e < 64;
}

template <typename Fmt, typename Round>
inline __m128i ClipRound4Single(const float* src, __m128 scale) {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(src), scale);
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    x = _mm_min_ps(x, _mm_set1_ps(float(Fmt::kHigh)));
    x = _mm_max_ps(x, _mm_set1_ps(float(Fmt::kLow)));
    return Round::Vector(x);
}

// Four 32-bit lanes times the scale into four floating-point values, one rounding each.
inline void Put4(float* dst, __m128i v, double scale) {
    __m128d s = _mm_set1_pd(scale);
    __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(v), s));
    __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), s));
    _mm_storeu_ps(dst, _mm_movelh_ps(lo, hi));
}
inline void Put4(double* dst, __m128i v, double scale) {
    __m128d s = _mm_set1_pd(scale);
    _mm_storeu_pd(dst, _mm_mul_pd(_mm_cvtepi32_pd(v), s));
    _mm_storeu_pd(dst + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), s));
}

// Doubles from this many bytes on are written around the caches, as memcpy writes large copies:
// an output this size is not in the cache when its reader comes to it, and a plain store first
// reads each line it fills. Smaller outputs stay in the cache for the code that uses them next.
constexpr size_t kStreamBytes = size_t(4) << 20;

inline bool StreamsDoubles(const double* dst, int count) {
    return size_t(count) * sizeof(double) >= kStreamBytes && reinterpret_cast<uintptr_t>(dst) % sizeof(double) == 0;
}

// Rounded without clipping: values beyond 64 bits are pinned so the conversion stays defined;
// the caller keeps the low bytes.
template <typename Round>
inline int32_t WrapRound(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return int32_t(uint32_t(UINT64_C(0x7fffffffffffffff)));
    if (x <= -9.2e18) return 0;
    double r = x;
    if (r > -0x1p52 && r < 0x1p52) r = Round::Apply(r);  // beyond, every double is an integer
    return int32_t(uint32_t(uint64_t(int64_t(r))));
}

// count integers to floating point, dst[i] = F(x * scale). From the last sample back, four at a
// time, each group read before it is written: dst may start where src starts (widening).
template <typename Fmt, typename F>
void IntToFloating(F* dst, const void* src, int count, double scale) {
    static_assert(sizeof(F) >= Fmt::kBytes);
    const BYTE* in = static_cast<const BYTE*>(src);
    auto one = [&](int i) {
        F out = F(double(Fmt::Get(in + size_t(i) * Fmt::kBytes)) * scale);
        std::memcpy(dst + i, &out, sizeof(F));
    };
    int i = count;
    // The top samples one by one, so that no group reads past the source.
    for (int top = count < 0 ? 0 : std::min(count, (Fmt::kOverread + Fmt::kBytes - 1) / Fmt::kBytes); top > 0; --top)
        one(--i);
    if constexpr (std::is_same_v<F, float> && Fmt::kFloatExact) {
        if (SinglePrecisionExact(scale)) {
            const __m128 s = _mm_set1_ps(float(scale));
            for (; i >= 4; i -= 4)
                _mm_storeu_ps(dst + i - 4, _mm_mul_ps(_mm_cvtepi32_ps(Fmt::Load4(in + size_t(i - 4) * Fmt::kBytes)), s));
        }
    }
    if constexpr (std::is_same_v<F, double>) {
        if (StreamsDoubles(dst, count)) {
            // One by one down to a line boundary, then streamed; the groups still go downwards,
            // each read before it is written, and every write lies above what is left to read.
            while (i > 0 && reinterpret_cast<uintptr_t>(dst + i) % 64 != 0) one(--i);
            const __m128d s = _mm_set1_pd(scale);
            for (; i >= 4; i -= 4) {
                const __m128i v = Fmt::Load4(in + size_t(i - 4) * Fmt::kBytes);
                _mm_stream_pd(dst + i - 4, _mm_mul_pd(_mm_cvtepi32_pd(v), s));
                _mm_stream_pd(dst + i - 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(v, 8)), s));
            }
            _mm_sfence();
        }
    }
    for (; i >= 4; i -= 4) Put4(dst + i - 4, Fmt::Load4(in + size_t(i - 4) * Fmt::kBytes), scale);
    while (i > 0) one(--i);
}

// dst[i] += x * scale, forwards.
template <typename Fmt, typename F>
void AddIntToFloating(F* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    for (int i = 0; i < count; ++i) dst[i] = F(double(dst[i]) + double(Fmt::Get(in + size_t(i) * Fmt::kBytes)) * scale);
}

// Contiguous: count samples one after the other. Strided: channels 1 writes count samples one
// frame (stride bytes) apart; pairwise: count / 2 pairs, one per frame.
enum class Layout { Contiguous, StridedMono, Pairwise };

// Pairs one pair apart are contiguous samples: same bytes, but the contiguous loop is faster.
template <typename Fmt>
inline void PairsAsContiguous(Layout* layout, int* count, int stride) {
    if (*layout == Layout::Pairwise && stride == 2 * Fmt::kBytes) {
        *layout = Layout::Contiguous;
        *count = *count / 2 * 2;
    }
}

template <typename Fmt, typename Round, typename F>
void FloatingToIntClip(void* dst, const F* src, int count, double scale, Layout layout, int stride) {
    BYTE* out = static_cast<BYTE*>(dst);
    PairsAsContiguous<Fmt>(&layout, &count, stride);
    switch (layout) {
    case Layout::Contiguous: {
        int i = 0;
        if constexpr (std::is_same_v<F, float> && Fmt::kFloatExact) {
            if (SinglePrecisionExact(scale)) {
                const __m128 s = _mm_set1_ps(float(scale));
                for (; i + 4 <= count; i += 4)
                    Fmt::Store4(out + size_t(i) * Fmt::kBytes, ClipRound4Single<Fmt, Round>(src + i, s));
            }
        }
        for (; i + 4 <= count; i += 4) Fmt::Store4(out + size_t(i) * Fmt::kBytes, ClipRound4<Fmt, Round>(src + i, scale));
        for (; i < count; ++i) Fmt::Put(out + size_t(i) * Fmt::kBytes, ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    }
    case Layout::StridedMono:
        for (int i = 0; i < count; ++i, out += stride) Fmt::Put(out, ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    case Layout::Pairwise: {
        const int frames = count / 2;
        int f = 0;
        if constexpr (std::is_same_v<F, float> && Fmt::kFloatExact) {
            if (SinglePrecisionExact(scale)) {
                const __m128 s = _mm_set1_ps(float(scale));
                for (; f + 2 <= frames; f += 2, out += 2 * size_t(stride)) {
                    __m128i v = ClipRound4Single<Fmt, Round>(src + 2 * f, s);
                    Fmt::StorePair(out, v);
                    Fmt::StorePair(out + stride, _mm_srli_si128(v, 8));
                }
            }
        }
        for (; f + 2 <= frames; f += 2, out += 2 * size_t(stride)) {
            __m128i v = ClipRound4<Fmt, Round>(src + 2 * f, scale);
            Fmt::StorePair(out, v);
            Fmt::StorePair(out + stride, _mm_srli_si128(v, 8));
        }
        for (; f < frames; ++f, out += stride) {
            Fmt::Put(out, ClipRound<Fmt, Round>(double(src[2 * f]) * scale));
            Fmt::Put(out + Fmt::kBytes, ClipRound<Fmt, Round>(double(src[2 * f + 1]) * scale));
        }
        break;
    }
    }
}

template <typename Fmt, typename Round, typename F>
void FloatingToIntWrap(void* dst, const F* src, int count, double scale) {
    BYTE* out = static_cast<BYTE*>(dst);
    for (int i = 0; i < count; ++i) Fmt::Put(out + size_t(i) * Fmt::kBytes, WrapRound<Round>(double(src[i]) * scale));
}

// The layout of the float-family writers: contiguous for one channel or a stride that is the
// pair itself, else pairwise.
inline Layout PairLayout(int channels, int stride, int bytes) {
    return channels == 1 || stride == channels * bytes ? Layout::Contiguous : Layout::Pairwise;
}

}  // namespace cvt
