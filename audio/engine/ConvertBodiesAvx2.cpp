// The converter bodies eight samples a step in 256-bit registers. Only this file is compiled for
// AVX2 (FMA stays off) and it is called only when the processor and system allow AVX2. Each step
// does the baseline's operations lane for lane (the same conversions, products, NaN mask, min,
// max and rounding), so the bytes written are the same; what the 8-sample steps leave is done
// one sample at a time exactly as the baseline does it. The headers come before the target
// switch, so their inline functions stay baseline code wherever the linker keeps them.
#include "audio/engine/ConvertBodySets.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

namespace {

// 256-bit faces of the integer formats: Load8 reads exactly eight samples into 32-bit lanes,
// Store8 writes exactly eight, StorePairs8 writes four pairs, one at the start of each frame.
struct CvW16 {
    using Base = cvt::Int16Format;
    static __m256i Load8(const BYTE* p) {
        return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    static __m128i Packed(__m256i v) {
        return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
    static void Store8(BYTE* p, __m256i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), Packed(v)); }
    // The low two bytes of each lane, without saturation.
    static void StoreLow8(BYTE* p, __m256i v) {
        const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i w = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, pick), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(w));
    }
    static void StorePairs8(BYTE* p, size_t stride, __m256i v) {
        const __m128i w = Packed(v);
        cvt::StoreAt<int32_t>(p, 0, _mm_cvtsi128_si32(w));
        cvt::StoreAt<int32_t>(p + stride, 0, _mm_extract_epi32(w, 1));
        cvt::StoreAt<int32_t>(p + 2 * stride, 0, _mm_extract_epi32(w, 2));
        cvt::StoreAt<int32_t>(p + 3 * stride, 0, _mm_extract_epi32(w, 3));
    }
};

struct CvW24 {
    using Base = cvt::Int24Format;
    // Samples 0-3 from bytes 0-11 of the low half, 4-7 from bytes 4-15 of the high half (read at
    // byte 8), each into the top three bytes of its lane, then shifted down with the sign.
    static __m256i Load8(const BYTE* p) {
        const __m256i raw = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
        const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                                -1, 4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15);
        return _mm256_srai_epi32(_mm256_shuffle_epi8(raw, spread), 8);
    }
    // The low three bytes of each lane, packed into the first 24 bytes.
    static __m256i Packed(__m256i v) {
        const __m256i gather = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                                -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14);
        return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, gather), _mm256_setr_epi32(0, 1, 2, 5, 6, 7, 3, 4));
    }
    static void Store8(BYTE* p, __m256i v) {
        const __m256i w = Packed(v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(w));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm256_extracti128_si256(w, 1));
    }
    static void StorePairs8(BYTE* p, size_t stride, __m256i v) {
        alignas(32) BYTE bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), Packed(v));
        for (int k = 0; k < 4; ++k) std::memcpy(p + k * stride, bytes + 6 * k, 6);
    }
};

struct CvW32 {
    static __m256i Load8(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store8(BYTE* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static void StorePairs8(BYTE* p, size_t stride, __m256i v) {
        cvt::StoreAt<int64_t>(p, 0, _mm256_extract_epi64(v, 0));
        cvt::StoreAt<int64_t>(p + stride, 0, _mm256_extract_epi64(v, 1));
        cvt::StoreAt<int64_t>(p + 2 * stride, 0, _mm256_extract_epi64(v, 2));
        cvt::StoreAt<int64_t>(p + 3 * stride, 0, _mm256_extract_epi64(v, 3));
    }
};
struct CvW24In32 : CvW32 {
    using Base = cvt::Int24In32Format;
};
struct CvW32Plain : CvW32 {
    using Base = cvt::Int32Format;
};
// Store8 keeps only the low bytes of the 24-bit and 32-bit lanes already.
template <typename W>
inline void CvStoreLow8(BYTE* p, __m256i v) {
    if constexpr (std::is_same_v<W, CvW16>) W::StoreLow8(p, v);
    else W::Store8(p, v);
}

template <typename Round>
inline __m128i CvRound4(__m256d x) {
    if constexpr (std::is_same_v<Round, cvt::RoundNearest>) return _mm256_cvtpd_epi32(x);
    else return _mm256_cvttpd_epi32(x);
}
template <typename Round>
inline __m256i CvRound8(__m256 x) {
    if constexpr (std::is_same_v<Round, cvt::RoundNearest>) return _mm256_cvtps_epi32(x);
    else return _mm256_cvttps_epi32(x);
}

// ClipRound2 of the baseline, four lanes.
template <typename Fmt, typename Round>
inline __m128i CvClipRound4(__m256d x) {
    x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    x = _mm256_min_pd(x, _mm256_set1_pd(Fmt::kHigh));
    x = _mm256_max_pd(x, _mm256_set1_pd(Fmt::kLow));
    return CvRound4<Round>(x);
}

inline void CvScaled8(const float* src, __m256d s, __m256d* lo, __m256d* hi) {
    const __m256 f = _mm256_loadu_ps(src);
    *lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(f)), s);
    *hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)), s);
}
inline void CvScaled8(const double* src, __m256d s, __m256d* lo, __m256d* hi) {
    *lo = _mm256_mul_pd(_mm256_loadu_pd(src), s);
    *hi = _mm256_mul_pd(_mm256_loadu_pd(src + 4), s);
}

template <typename Fmt, typename Round, typename F>
inline __m256i CvClipRound8(const F* src, __m256d s) {
    __m256d lo, hi;
    CvScaled8(src, s, &lo, &hi);
    // Named first: clang's insert is a macro, and the template's comma would split its arguments.
    const __m128i low = CvClipRound4<Fmt, Round>(lo);
    const __m128i high = CvClipRound4<Fmt, Round>(hi);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// ClipRound4Single of the baseline, eight lanes.
template <typename Fmt, typename Round>
inline __m256i CvClipRound8Single(const float* src, __m256 s) {
    __m256 x = _mm256_mul_ps(_mm256_loadu_ps(src), s);
    x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    x = _mm256_min_ps(x, _mm256_set1_ps(float(Fmt::kHigh)));
    x = _mm256_max_ps(x, _mm256_set1_ps(float(Fmt::kLow)));
    return CvRound8<Round>(x);
}

// Put4 of the baseline, eight lanes.
inline void CvPut8(float* dst, __m256i v, __m256d s) {
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s));
    _mm256_storeu_ps(dst, _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1));
}
inline void CvPut8(double* dst, __m256i v, __m256d s) {
    _mm256_storeu_pd(dst, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s));
    _mm256_storeu_pd(dst + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s));
}

inline void CvStream8(double* dst, __m256i v, __m256d s) {
    _mm256_stream_pd(dst, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s));
    _mm256_stream_pd(dst + 4, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s));
}

// IntToFloating of the baseline: from the last sample back, each group of eight read before it
// is written, so dst may start where src starts.
template <typename W, typename F>
void CvIntToFloating(F* dst, const void* src, int count, double scale) {
    using Fmt = typename W::Base;
    static_assert(sizeof(F) >= Fmt::kBytes);
    const BYTE* in = static_cast<const BYTE*>(src);
    int i = count;
    auto one = [&] {
        --i;
        cvt::StoreAt<F>(dst, size_t(i), F(double(Fmt::Get(in + size_t(i) * Fmt::kBytes)) * scale));
    };
    if constexpr (std::is_same_v<F, double>) {
        if (cvt::StreamsDoubles(dst, count)) {
            // As the baseline does it, a line a group.
            while (i > 0 && reinterpret_cast<uintptr_t>(dst + i) % 64 != 0) one();
            const __m256d s = _mm256_set1_pd(scale);
            for (; i >= 8; i -= 8) CvStream8(dst + i - 8, W::Load8(in + size_t(i - 8) * Fmt::kBytes), s);
            _mm_sfence();
        }
    }
    if constexpr (std::is_same_v<F, float> && Fmt::kFloatExact) {
        if (cvt::SinglePrecisionExact(scale)) {
            const __m256 s = _mm256_set1_ps(float(scale));
            for (; i >= 8; i -= 8)
                _mm256_storeu_ps(dst + i - 8,
                                 _mm256_mul_ps(_mm256_cvtepi32_ps(W::Load8(in + size_t(i - 8) * Fmt::kBytes)), s));
        }
    }
    const __m256d s = _mm256_set1_pd(scale);
    for (; i >= 8; i -= 8) CvPut8(dst + i - 8, W::Load8(in + size_t(i - 8) * Fmt::kBytes), s);
    while (i > 0) one();
}

// FloatingToIntClip of the baseline.
template <typename W, typename Round, typename F>
void CvFloatingToIntClip(void* dst, const F* src, int count, double scale, cvt::Layout layout, int stride) {
    using Fmt = typename W::Base;
    BYTE* out = static_cast<BYTE*>(dst);
    cvt::PairsAsContiguous<Fmt>(&layout, &count, stride);
    constexpr bool kSingle = std::is_same_v<F, float> && Fmt::kFloatExact;
    const bool single = kSingle && cvt::SinglePrecisionExact(scale);
    const __m256d sd = _mm256_set1_pd(scale);
    const __m256 sf = _mm256_set1_ps(float(scale));
    auto eight = [&](const F* p) {
        if constexpr (kSingle) {
            if (single) return CvClipRound8Single<Fmt, Round>(p, sf);
        }
        return CvClipRound8<Fmt, Round>(p, sd);
    };
    switch (layout) {
    case cvt::Layout::Contiguous: {
        int i = 0;
        for (; i + 8 <= count; i += 8) W::Store8(out + size_t(i) * Fmt::kBytes, eight(src + i));
        for (; i < count; ++i) Fmt::Put(out + size_t(i) * Fmt::kBytes, cvt::ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    }
    case cvt::Layout::StridedMono:
        for (int i = 0; i < count; ++i, out += stride) Fmt::Put(out, cvt::ClipRound<Fmt, Round>(double(src[i]) * scale));
        break;
    case cvt::Layout::Pairwise: {
        const int frames = count / 2;
        int f = 0;
        for (; f + 4 <= frames; f += 4, out += 4 * size_t(stride)) W::StorePairs8(out, size_t(stride), eight(src + 2 * f));
        for (; f < frames; ++f, out += stride) {
            Fmt::Put(out, cvt::ClipRound<Fmt, Round>(double(src[2 * f]) * scale));
            Fmt::Put(out + Fmt::kBytes, cvt::ClipRound<Fmt, Round>(double(src[2 * f + 1]) * scale));
        }
        break;
    }
    }
}

// AddIntToFloating of the baseline: dst + x * scale in double precision, one rounding on store.
inline void CvAdd8(float* dst, __m256i v, __m256d s) {
    const __m256 d = _mm256_loadu_ps(dst);
    const __m256d lo = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)),
                                     _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s));
    const __m256d hi = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)),
                                     _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s));
    _mm256_storeu_ps(dst, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1));
}
inline void CvAdd8(double* dst, __m256i v, __m256d s) {
    _mm256_storeu_pd(dst, _mm256_add_pd(_mm256_loadu_pd(dst), _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), s)));
    _mm256_storeu_pd(dst + 4, _mm256_add_pd(_mm256_loadu_pd(dst + 4),
                                            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), s)));
}

template <typename W, typename F>
void CvAddIntToFloating(F* dst, const void* src, int count, double scale) {
    using Fmt = typename W::Base;
    const BYTE* in = static_cast<const BYTE*>(src);
    const __m256d s = _mm256_set1_pd(scale);
    int i = 0;
    if constexpr (std::is_same_v<F, float> && Fmt::kFloatExact) {
        // With a power-of-two scale the product is a float exactly, and the sum of two floats
        // rounded once to double and then to float is the sum rounded to float once (double has
        // more than twice float's precision plus two bits): single precision gives the same.
        if (cvt::SinglePrecisionExact(scale)) {
            const __m256 sf = _mm256_set1_ps(float(scale));
            for (; i + 8 <= count; i += 8) {
                const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(W::Load8(in + size_t(i) * Fmt::kBytes)), sf);
                _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(dst + i), p));
            }
        }
    }
    for (; i + 8 <= count; i += 8) CvAdd8(dst + i, W::Load8(in + size_t(i) * Fmt::kBytes), s);
    for (; i < count; ++i) dst[i] = F(double(dst[i]) + double(Fmt::Get(in + size_t(i) * Fmt::kBytes)) * scale);
}

// (x - offset) * scale for unsigned bytes, eight a step.
template <typename F>
void CvUInt8ToFloating(F* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const double offset = 1.0 / scale;
    const __m256d s = _mm256_set1_pd(scale), o = _mm256_set1_pd(offset);
    int i = 0;
    if constexpr (std::is_same_v<F, float>) {
        // A power-of-two scale: the offset is one too, the difference rounded once to double and
        // then to float is the difference rounded to float once, and the product is exact, so
        // single precision gives the same.
        if (cvt::SinglePrecisionExact(scale)) {
            const __m256 sf = _mm256_set1_ps(float(scale)), of = _mm256_set1_ps(float(offset));
            for (; i + 8 <= count; i += 8) {
                const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
                _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(v), of), sf));
            }
        }
    }
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + i)));
        const __m256d lo = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), o), s);
        const __m256d hi = _mm256_mul_pd(_mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), o), s);
        if constexpr (std::is_same_v<F, float>) {
            _mm256_storeu_ps(dst + i, _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(lo)), _mm256_cvtpd_ps(hi), 1));
        } else {
            _mm256_storeu_pd(dst + i, lo);
            _mm256_storeu_pd(dst + i + 4, hi);
        }
    }
    for (; i < count; ++i) dst[i] = F((double(in[i]) - offset) * scale);
}

// FloatingToIntWrap of the baseline. Eight products that all lie in the 32-bit range round (or
// truncate) in vector lanes to the integer the baseline's 64-bit conversion gives; any group with
// a value outside it, or a NaN, goes one sample at a time as the baseline does.
template <typename W, typename Round, typename F>
void CvFloatingToIntWrap(void* dst, const F* src, int count, double scale) {
    using Fmt = typename W::Base;
    BYTE* out = static_cast<BYTE*>(dst);
    const __m256d s = _mm256_set1_pd(scale);
    const __m256d low = _mm256_set1_pd(-2147483648.0), high = _mm256_set1_pd(2147483647.0);
    auto inside = [&](__m256d x) {
        return _mm256_and_pd(_mm256_cmp_pd(x, low, _CMP_GE_OQ), _mm256_cmp_pd(x, high, _CMP_LE_OQ));
    };
    int i = 0;
    if constexpr (std::is_same_v<F, float>) {
        // A power-of-two scale keeps the product exact in single precision (or, where it is not,
        // below 1 in size, or out of range and so one at a time): eight lanes in one step.
        if (cvt::SinglePrecisionExact(scale)) {
            const __m256 sf = _mm256_set1_ps(float(scale));
            const __m256 lowf = _mm256_set1_ps(-2147483648.0f), highf = _mm256_set1_ps(2147483648.0f);
            for (; i + 8 <= count; i += 8) {
                const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(src + i), sf);
                const __m256 in = _mm256_and_ps(_mm256_cmp_ps(x, lowf, _CMP_GE_OQ), _mm256_cmp_ps(x, highf, _CMP_LT_OQ));
                if (_mm256_movemask_ps(in) == 0xFF) {
                    CvStoreLow8<W>(out + size_t(i) * Fmt::kBytes, CvRound8<Round>(x));
                } else {
                    for (int k = i; k < i + 8; ++k)
                        Fmt::Put(out + size_t(k) * Fmt::kBytes, cvt::WrapRound<Round>(double(src[k]) * scale));
                }
            }
        }
    }
    for (; i + 8 <= count; i += 8) {
        __m256d lo, hi;
        CvScaled8(src + i, s, &lo, &hi);
        if (_mm256_movemask_pd(_mm256_and_pd(inside(lo), inside(hi))) == 0xF) {
            CvStoreLow8<W>(out + size_t(i) * Fmt::kBytes,
                           _mm256_inserti128_si256(_mm256_castsi128_si256(CvRound4<Round>(lo)), CvRound4<Round>(hi), 1));
        } else {
            for (int k = i; k < i + 8; ++k)
                Fmt::Put(out + size_t(k) * Fmt::kBytes, cvt::WrapRound<Round>(double(src[k]) * scale));
        }
    }
    for (; i < count; ++i) Fmt::Put(out + size_t(i) * Fmt::kBytes, cvt::WrapRound<Round>(double(src[i]) * scale));
}

}  // namespace

namespace cvt_avx2 {

void Int16ToFloat(float* dst, const void* src, int count, double scale) {
    CvIntToFloating<CvW16>(dst, src, count, scale);
}
void Int24ToFloat(float* dst, const void* src, int count, double scale) {
    CvIntToFloating<CvW24>(dst, src, count, scale);
}
void Int32ToFloat(float* dst, const void* src, int count, double scale) {
    // Forwards, each group read before it is written: also in place.
    const BYTE* in = static_cast<const BYTE*>(src);
    const __m256d s = _mm256_set1_pd(scale);
    int i = 0;
    if (cvt::SinglePrecisionExact(scale)) {
        // Rounding to float and scaling by a power of two commute (nothing leaves the normal
        // range here): the integer rounded to float once, then scaled exactly.
        const __m256 sf = _mm256_set1_ps(float(scale));
        for (; i + 8 <= count; i += 8)
            _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_cvtepi32_ps(CvW32::Load8(in + size_t(i) * 4)), sf));
    }
    for (; i + 8 <= count; i += 8) CvPut8(dst + i, CvW32::Load8(in + size_t(i) * 4), s);
    for (; i < count; ++i) cvt::StoreAt<float>(dst, size_t(i), float(double(cvt::LoadAt<int32_t>(in, size_t(i))) * scale));
}
void Int16ToDouble(double* dst, const void* src, int count, double scale) {
    CvIntToFloating<CvW16>(dst, src, count, scale);
}
void Int24ToDouble(double* dst, const void* src, int count, double scale) {
    CvIntToFloating<CvW24>(dst, src, count, scale);
}

void FloatToInt16(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW16, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW24, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24In32(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW24In32, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void DoubleToInt16(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW16, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void DoubleToInt16Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW16, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW24, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24In32Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    CvFloatingToIntClip<CvW24In32, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}

void AddInt16ToFloat(float* dst, const void* src, int count, double scale) {
    CvAddIntToFloating<CvW16>(dst, src, count, scale);
}
void AddInt24ToFloat(float* dst, const void* src, int count, double scale) {
    CvAddIntToFloating<CvW24>(dst, src, count, scale);
}
void AddInt32ToFloat(float* dst, const void* src, int count, double scale) {
    CvAddIntToFloating<CvW32Plain>(dst, src, count, scale);
}
void AddInt32ToDouble(double* dst, const void* src, int count, double scale) {
    CvAddIntToFloating<CvW32Plain>(dst, src, count, scale);
}
void Int32ToDouble(double* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const __m256d s = _mm256_set1_pd(scale);
    int i = 0;
    for (; i + 8 <= count; i += 8) CvPut8(dst + i, CvW32::Load8(in + size_t(i) * 4), s);
    for (; i < count; ++i) dst[i] = double(cvt::LoadAt<int32_t>(in, size_t(i))) * scale;
}
void UInt8ToFloat(float* dst, const void* src, int count, double scale) { CvUInt8ToFloating(dst, src, count, scale); }
void UInt8ToDouble(double* dst, const void* src, int count, double scale) { CvUInt8ToFloating(dst, src, count, scale); }

void FloatToInt16Wrap(void* dst, const float* src, int count, double scale) {
    CvFloatingToIntWrap<CvW16, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt24Wrap(void* dst, const float* src, int count, double scale) {
    CvFloatingToIntWrap<CvW24, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt32Wrap(void* dst, const float* src, int count, double scale) {
    CvFloatingToIntWrap<CvW32Plain, cvt::RoundNearest>(dst, src, count, scale);
}
void DoubleToInt16WrapTrunc(void* dst, const double* src, int count, double scale) {
    CvFloatingToIntWrap<CvW16, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt24WrapTrunc(void* dst, const double* src, int count, double scale) {
    CvFloatingToIntWrap<CvW24, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt32WrapTrunc(void* dst, const double* src, int count, double scale) {
    CvFloatingToIntWrap<CvW32Plain, cvt::RoundTowardZero>(dst, src, count, scale);
}

void MixStereoToMono16(const void* src, void* dst, int frames) {
    // left + right as one pair sum per 32-bit lane (exact), halved with the sign, and packed:
    // the halved sum is always within 16 bits.
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    const __m256i ones = _mm256_set1_epi16(1);
    int f = 0;
    for (; f + 16 <= frames; f += 16) {
        __m256i a = _mm256_srai_epi32(
            _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t(f))), ones), 1);
        __m256i b = _mm256_srai_epi32(
            _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t(f) + 32)), ones), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * size_t(f)),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
    }
    for (; f < frames; ++f) {
        int32_t s = int32_t(cvt::LoadAt<int16_t>(in, 2 * size_t(f))) + cvt::LoadAt<int16_t>(in, 2 * size_t(f) + 1);
        cvt::StoreAt<int16_t>(out, size_t(f), int16_t(s >> 1));
    }
}

void MonoToStereo32(void* dst, const void* src, int frames) {
    // From the end, eight frames read before their sixteen words are written: dst may be src.
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    int f = frames;
    for (; f >= 8; f -= 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * size_t(f - 8)));
        const __m256i lo = _mm256_unpacklo_epi32(v, v), hi = _mm256_unpackhi_epi32(v, v);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * size_t(f - 8) + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * size_t(f - 8)), _mm256_permute2x128_si256(lo, hi, 0x20));
    }
    while (f > 0) {
        --f;
        uint32_t v = cvt::LoadAt<uint32_t>(in, size_t(f));
        cvt::StoreAt<uint32_t>(out, 2 * size_t(f) + 1, v);
        cvt::StoreAt<uint32_t>(out, 2 * size_t(f), v);
    }
}

namespace {

inline __m256i CvLoad(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void CvStore(BYTE* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The even and the odd 32-bit lanes of sixteen (a then b), each in order.
inline __m256i CvEven(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88)), 0xD8);
}
inline __m256i CvOdd(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(
        _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD)), 0xD8);
}

}  // namespace

// From the end, each group read before it is written: dst may be src.
void MonoToStereo16(void* dst, const void* src, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    int f = frames;
    for (; f >= 16; f -= 16) {
        const __m256i v = CvLoad(in + 2 * size_t(f - 16));
        const __m256i lo = _mm256_unpacklo_epi16(v, v), hi = _mm256_unpackhi_epi16(v, v);
        CvStore(out + 4 * size_t(f - 16) + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
        CvStore(out + 4 * size_t(f - 16), _mm256_permute2x128_si256(lo, hi, 0x20));
    }
    cvt_sse::MonoToStereo16(out, in, f);
}
void MonoToStereo24(void* dst, const void* src, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    int f = frames;
    for (; f >= 8; f -= 8) {
        const __m256i v = CvW24::Load8(in + 3 * size_t(f - 8));
        const __m256i lo = _mm256_unpacklo_epi32(v, v), hi = _mm256_unpackhi_epi32(v, v);
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
        CvW24::Store8(out + 6 * size_t(f - 8) + 24, second);
        CvW24::Store8(out + 6 * size_t(f - 8), first);
    }
    cvt_sse::MonoToStereo24(out, in, f);
}
// Forwards in place: each group's frames are read before their left samples are written.
void StereoToLeft16(void* buffer, int frames) {
    BYTE* p = static_cast<BYTE*>(buffer);
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    int f = 0;
    for (; f + 16 <= frames; f += 16) {
        const __m256i a = _mm256_shuffle_epi8(CvLoad(p + 4 * size_t(f)), pick);
        const __m256i b = _mm256_shuffle_epi8(CvLoad(p + 4 * size_t(f) + 32), pick);
        CvStore(p + 2 * size_t(f), _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
    }
    for (; f < frames; ++f) cvt::StoreAt<uint16_t>(p, size_t(f), cvt::LoadAt<uint16_t>(p, 2 * size_t(f)));
}
void StereoToLeft32(void* buffer, int frames) {
    BYTE* p = static_cast<BYTE*>(buffer);
    int f = 0;
    for (; f + 8 <= frames; f += 8) CvStore(p + 4 * size_t(f), CvEven(CvLoad(p + 8 * size_t(f)), CvLoad(p + 8 * size_t(f) + 32)));
    for (; f < frames; ++f) cvt::StoreAt<uint32_t>(p, size_t(f), cvt::LoadAt<uint32_t>(p, 2 * size_t(f)));
}
void MixStereoToMono24(const void* src, void* dst, int frames) {
    // 24-bit sums fit 32-bit lanes.
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i a = CvW24::Load8(in + 6 * size_t(f)), b = CvW24::Load8(in + 6 * size_t(f) + 24);
        const __m256i sum = _mm256_add_epi32(CvEven(a, b), CvOdd(a, b));
        CvW24::Store8(out + 3 * size_t(f), _mm256_srai_epi32(sum, 1));
    }
    cvt_sse::MixStereoToMono24(in + 6 * size_t(f), out + 3 * size_t(f), frames - f);
}
void MixStereoToMono32(const void* src, void* dst, int frames) {
    // (l + r) >> 1 without a wider sum: (l >> 1) + (r >> 1) + (l & r & 1).
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    const __m256i one = _mm256_set1_epi32(1);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i a = CvLoad(in + 8 * size_t(f)), b = CvLoad(in + 8 * size_t(f) + 32);
        const __m256i l = CvEven(a, b), r = CvOdd(a, b);
        const __m256i half = _mm256_add_epi32(_mm256_srai_epi32(l, 1), _mm256_srai_epi32(r, 1));
        CvStore(out + 4 * size_t(f), _mm256_add_epi32(half, _mm256_and_si256(_mm256_and_si256(l, r), one)));
    }
    cvt_sse::MixStereoToMono32(in + 8 * size_t(f), out + 4 * size_t(f), frames - f);
}
// The widenings run from the end, each group read before it is written.
void Widen16To24InPlace(void* buffer, int count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    int i = count;
    for (; i >= 8; i -= 8) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * size_t(i - 8))));
        CvW24::Store8(p + 3 * size_t(i - 8), _mm256_slli_epi32(v, 8));
    }
    cvt_sse::Widen16To24InPlace(p, i);
}
void Widen16To32InPlace(void* buffer, int count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    int i = count;
    for (; i >= 8; i -= 8) {
        const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * size_t(i - 8))));
        CvStore(p + 4 * size_t(i - 8), _mm256_slli_epi32(v, 16));
    }
    cvt_sse::Widen16To32InPlace(p, i);
}
void Widen24To32InPlace(void* buffer, int count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    int i = count;
    for (; i >= 8; i -= 8) CvStore(p + 4 * size_t(i - 8), _mm256_slli_epi32(CvW24::Load8(p + 3 * size_t(i - 8)), 8));
    cvt_sse::Widen24To32InPlace(p, i);
}
void Pack32To24(void* dst, const void* src, int count, int shift) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    int i = 0;
    if (shift >= 0 && shift < 32) {
        const __m128i by = _mm_cvtsi32_si128(shift);
        for (; i + 8 <= count; i += 8) CvW24::Store8(out + 3 * size_t(i), _mm256_sra_epi32(CvLoad(in + 4 * size_t(i)), by));
    }
    cvt_sse::Pack32To24(out + 3 * size_t(i), in + 4 * size_t(i), count - i, shift);
}
void Deinterleave24(const void* src, void* left, void* right, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* l = static_cast<BYTE*>(left);
    BYTE* r = static_cast<BYTE*>(right);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i a = CvW24::Load8(in + 6 * size_t(f)), b = CvW24::Load8(in + 6 * size_t(f) + 24);
        CvW24::Store8(l + 3 * size_t(f), CvEven(a, b));
        CvW24::Store8(r + 3 * size_t(f), CvOdd(a, b));
    }
    cvt_sse::Deinterleave24(in + 6 * size_t(f), l + 3 * size_t(f), r + 3 * size_t(f), frames - f);
}
void Deinterleave24In32ToPacked(const void* src, void* left, void* right, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* l = static_cast<BYTE*>(left);
    BYTE* r = static_cast<BYTE*>(right);
    int f = 0;
    for (; f + 8 <= frames; f += 8) {
        const __m256i a = CvLoad(in + 8 * size_t(f)), b = CvLoad(in + 8 * size_t(f) + 32);
        CvW24::Store8(l + 3 * size_t(f), _mm256_srli_epi32(CvEven(a, b), 8));
        CvW24::Store8(r + 3 * size_t(f), _mm256_srli_epi32(CvOdd(a, b), 8));
    }
    cvt_sse::Deinterleave24In32ToPacked(in + 8 * size_t(f), l + 3 * size_t(f), r + 3 * size_t(f), frames - f);
}

namespace {

// Reversal 24 bytes a step: eight 3-byte units, or four 6-byte frames, read into lanes, their
// order turned by one lane permutation. In place, a group from the front and one from the back
// are swapped while they do not meet; the middle goes unit by unit as the baseline does.
template <int kWidth>
void CvReverse(BYTE* dst, const BYTE* src, int count) {
    constexpr int kUnits = 24 / kWidth;
    const __m256i order = kWidth == 3 ? _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0) : _mm256_setr_epi32(6, 7, 4, 5, 2, 3, 0, 1);
    auto turned = [&](const BYTE* p) { return _mm256_permutevar8x32_epi32(CvW24::Load8(p), order); };
    if (dst == src) {
        int i = 0;
        for (; 2 * (i + kUnits) <= count; i += kUnits) {
            BYTE* front = dst + size_t(i) * kWidth;
            BYTE* back = dst + size_t(count - i - kUnits) * kWidth;
            const __m256i a = turned(front), b = turned(back);
            CvW24::Store8(front, b);
            CvW24::Store8(back, a);
        }
        BYTE a[kWidth], b[kWidth];
        for (int j = count - 1 - i; i < j; ++i, --j) {
            std::memcpy(a, dst + size_t(i) * kWidth, kWidth);
            std::memcpy(b, dst + size_t(j) * kWidth, kWidth);
            std::memcpy(dst + size_t(i) * kWidth, b, kWidth);
            std::memcpy(dst + size_t(j) * kWidth, a, kWidth);
        }
        return;
    }
    int i = 0;
    for (; i + kUnits <= count; i += kUnits) CvW24::Store8(dst + size_t(i) * kWidth, turned(src + size_t(count - i - kUnits) * kWidth));
    for (; i < count; ++i) std::memcpy(dst + size_t(i) * kWidth, src + size_t(count - 1 - i) * kWidth, kWidth);
}

}  // namespace

void Reverse24(void* dst, const void* src, int count) {
    CvReverse<3>(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), count);
}
void Reverse48(void* dst, const void* src, int count) {
    CvReverse<6>(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), count);
}

void MinMax24(const void* src, int n, int32_t* lo, int32_t* hi) {
    const BYTE* in = static_cast<const BYTE*>(src);
    __m256i mn = _mm256_set1_epi32(*lo), mx = _mm256_set1_epi32(*hi);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = CvW24::Load8(in + 3 * size_t(i));
        mn = _mm256_min_epi32(mn, v);
        mx = _mm256_max_epi32(mx, v);
    }
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(mn), _mm256_extracti128_si256(mn, 1));
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(mx), _mm256_extracti128_si256(mx, 1));
    m = _mm_min_epi32(m, _mm_srli_si128(m, 8)), x = _mm_max_epi32(x, _mm_srli_si128(x, 8));
    m = _mm_min_epi32(m, _mm_srli_si128(m, 4)), x = _mm_max_epi32(x, _mm_srli_si128(x, 4));
    *lo = _mm_cvtsi128_si32(m), *hi = _mm_cvtsi128_si32(x);
    cvt_sse::MinMax24(in + 3 * size_t(i), n - i, lo, hi);
}

namespace {

// 32 bytes a step in four sets of lanes; the halves folded together keep each value's place
// modulo 16 bytes. What is left over, 16 bytes.
template <bool kWords>
inline __m256i CvMin(__m256i a, __m256i b) {
    if constexpr (kWords) return _mm256_min_epi16(a, b);
    else return _mm256_min_epi32(a, b);
}
template <bool kWords>
inline __m256i CvMax(__m256i a, __m256i b) {
    if constexpr (kWords) return _mm256_max_epi16(a, b);
    else return _mm256_max_epi32(a, b);
}

template <bool kWords>
void CvMinMaxGroups(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const __m256i l0 = _mm256_broadcastsi128_si256(*lo), h0 = _mm256_broadcastsi128_si256(*hi);
    __m256i mn[4] = {l0, l0, l0, l0}, mx[4] = {h0, h0, h0, h0};
    size_t g = 0;
    for (; g + 8 <= groups; g += 8)
        for (int k = 0; k < 4; ++k) {
            const __m256i v = CvLoad(in + 16 * g + 32 * size_t(k));
            mn[k] = CvMin<kWords>(mn[k], v), mx[k] = CvMax<kWords>(mx[k], v);
        }
    for (; g + 2 <= groups; g += 2) {
        const __m256i v = CvLoad(in + 16 * g);
        mn[0] = CvMin<kWords>(mn[0], v), mx[0] = CvMax<kWords>(mx[0], v);
    }
    const __m256i m = CvMin<kWords>(CvMin<kWords>(mn[0], mn[1]), CvMin<kWords>(mn[2], mn[3]));
    const __m256i x = CvMax<kWords>(CvMax<kWords>(mx[0], mx[1]), CvMax<kWords>(mx[2], mx[3]));
    __m128i l = _mm256_castsi256_si128(m), h = _mm256_castsi256_si128(x);
    const __m128i l1 = _mm256_extracti128_si256(m, 1), h1 = _mm256_extracti128_si256(x, 1);
    if constexpr (kWords) l = _mm_min_epi16(l, l1), h = _mm_max_epi16(h, h1);
    else l = _mm_min_epi32(l, l1), h = _mm_max_epi32(h, h1);
    if (g < groups) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * g));
        if constexpr (kWords) l = _mm_min_epi16(l, v), h = _mm_max_epi16(h, v);
        else l = _mm_min_epi32(l, v), h = _mm_max_epi32(h, v);
    }
    *lo = l, *hi = h;
}

}  // namespace

void MinMaxWords(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    CvMinMaxGroups<true>(src, groups, lo, hi);
}
void MinMaxDwords(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    CvMinMaxGroups<false>(src, groups, lo, hi);
}

}  // namespace cvt_avx2

#if defined(__clang__)
#pragma clang attribute pop
#endif
