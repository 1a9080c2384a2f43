// The loops behind the integer <-> floating-point converters, shared by the float forms and the
// double forms: one template per direction, the sample type, the integer format, the rounding and
// the frame layout being parameters. Private to the engine's converter sources.
#pragma once

#include <cstdint>
#include <cstring>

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

inline int32_t Load24(const BYTE* p) {
    uint32_t u = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    return int32_t(u << 8) >> 8;
}

inline void Store24(BYTE* p, int32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
}

// Integer formats: bytes per sample, reading, writing the low bytes, the clip limits.
struct Int16Format {
    static constexpr int kBytes = 2;
    static constexpr double kLow = -32768.0, kHigh = 32767.0;
    static int32_t Get(const BYTE* p) { return LoadAt<int16_t>(p, 0); }
    static void Put(BYTE* p, int32_t v) { StoreAt<int16_t>(p, 0, int16_t(v)); }
};
struct Int24Format {
    static constexpr int kBytes = 3;
    static constexpr double kLow = -8388608.0, kHigh = 8388607.0;
    static int32_t Get(const BYTE* p) { return Load24(p); }
    static void Put(BYTE* p, int32_t v) { Store24(p, v); }
};
struct Int32Format {
    static constexpr int kBytes = 4;
    static constexpr double kLow = -2147483648.0, kHigh = 2147483647.0;
    static int32_t Get(const BYTE* p) { return LoadAt<int32_t>(p, 0); }
    static void Put(BYTE* p, int32_t v) { StoreAt<int32_t>(p, 0, v); }
};
// A 32-bit word holding a right-justified 24-bit value.
struct Int24In32Format : Int32Format {
    static constexpr double kLow = -8388608.0, kHigh = 8388607.0;
};

// Rounding of an in-range double to an integral double.
struct RoundNearest {
    // Ties to even under the default rounding mode, for |x| < 2^51 (every clipped value): the
    // sum lands where the spacing of doubles is 1. Without contraction or fast math the compiler keeps both operations.
    static double Apply(double x) {
        const double kMagic = 6755399441055744.0;  // 1.5 * 2^52
        return (x + kMagic) - kMagic;
    }
};
struct RoundTowardZero {
    static double Apply(double x) { return x; }  // the integer conversion truncates
};

// Clipped to the format's limits, NaN as 0, then rounded.
template <typename Fmt, typename Round>
inline int32_t ClipRound(double x) {
    x = x == x ? x : 0.0;
    x = x > Fmt::kHigh ? Fmt::kHigh : x;
    x = x < Fmt::kLow ? Fmt::kLow : x;
    return int32_t(Round::Apply(x));
}

// Rounded without clipping: values beyond 64 bits are pinned so the conversion stays defined;
// the caller keeps the low bytes.
template <typename Round>
inline int32_t WrapRound(double x) {
    if (!(x == x)) return 0;
    if (x >= 9.2e18) return int32_t(uint32_t(UINT64_C(0x7fffffffffffffff)));
    if (x <= -9.2e18) return 0;
    double r = x;
    if (r > -4.0e15 && r < 4.0e15) r = Round::Apply(r);
    return int32_t(uint32_t(uint64_t(int64_t(r))));
}

// count integers to floating point, dst[i] = F(x * scale). From the last sample back, a chunk at
// a time, every chunk read before it is written: dst may start where src starts (widening).
template <typename Fmt, typename F>
void IntToFloating(F* dst, const void* src, int count, double scale) {
    static_assert(sizeof(F) >= Fmt::kBytes);
    const BYTE* in = static_cast<const BYTE*>(src);
    constexpr int kChunk = 16;
    int i = count;
    while (i >= kChunk) {
        i -= kChunk;
        int32_t v[kChunk];
        const BYTE* p = in + size_t(i) * Fmt::kBytes;
        for (int k = 0; k < kChunk; ++k) v[k] = Fmt::Get(p + k * Fmt::kBytes);
        F out[kChunk];
        for (int k = 0; k < kChunk; ++k) out[k] = F(double(v[k]) * scale);
        std::memcpy(dst + i, out, sizeof(out));
    }
    while (i > 0) {
        --i;
        int32_t v = Fmt::Get(in + size_t(i) * Fmt::kBytes);
        F out = F(double(v) * scale);
        std::memcpy(dst + i, &out, sizeof(F));
    }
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

template <typename Fmt, typename Round, typename F>
void FloatingToIntClip(void* dst, const F* src, int count, double scale, Layout layout, int stride) {
    BYTE* out = static_cast<BYTE*>(dst);
    switch (layout) {
    case Layout::Contiguous: {
        constexpr int kChunk = 16;
        int i = 0;
        for (; i + kChunk <= count; i += kChunk) {
            int32_t v[kChunk];
            for (int k = 0; k < kChunk; ++k) v[k] = ClipRound<Fmt, Round>(double(src[i + k]) * scale);
            BYTE* p = out + size_t(i) * Fmt::kBytes;
            for (int k = 0; k < kChunk; ++k) Fmt::Put(p + k * Fmt::kBytes, v[k]);
        }
        for (; i < count; ++i) Fmt::Put(out + size_t(i) * Fmt::kBytes, ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    }
    case Layout::StridedMono:
        for (int i = 0; i < count; ++i, out += stride) Fmt::Put(out, ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    case Layout::Pairwise:
        for (int f = 0; f < count / 2; ++f, out += stride) {
            Fmt::Put(out, ClipRound<Fmt, Round>(double(src[2 * f]) * scale));
            Fmt::Put(out + Fmt::kBytes, ClipRound<Fmt, Round>(double(src[2 * f + 1]) * scale));
        }
        break;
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
