// The converter bodies for the x86-64 baseline: the 128-bit templates of ConvertBodies.h.
#include "audio/engine/ConvertBodySets.h"

#include <cstdint>
#include <cstring>

namespace cvt_sse {

void Int16ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void Int24ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int24Format>(dst, src, count, scale);
}
void Int32ToFloat(float* dst, const void* src, int count, double scale) {
    // Same width: forwards, so it also runs in place.
    const BYTE* in = static_cast<const BYTE*>(src);
    // The product is formed in double and narrowed once. A float holds 24 significant bits, so
    // converting the integer to float first would round large samples early: 16777217 is exact in
    // double but not in float.
    for (int i = 0; i < count; ++i)
        cvt::StoreAt<float>(dst, size_t(i), float(double(cvt::LoadAt<int32_t>(in, size_t(i))) * scale));
}
void Int16ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void Int24ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int24Format>(dst, src, count, scale);
}

void FloatToInt16(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24In32(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24In32Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void DoubleToInt16(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
// Differs from DoubleToInt16 only in the rounding policy: a scaled value of 2.7 gives 2 here and 3
// there, and -2.7 gives -2 against -3.
void DoubleToInt16Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24In32Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24In32Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}

// Unlike Int16ToFloat, this accumulates, so dst must already hold valid samples for all count
// entries.
void AddInt16ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void AddInt24ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int24Format>(dst, src, count, scale);
}
void AddInt32ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int32Format>(dst, src, count, scale);
}
void AddInt32ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int32Format>(dst, src, count, scale);
}
// Runs forwards while each 4-byte input grows to 8 bytes, so dst must not start at src: writing
// dst[0] would destroy the second sample before it is read.
void Int32ToDouble(double* dst, const void* src, int count, double scale) {
    for (int i = 0; i < count; ++i) dst[i] = double(cvt::LoadAt<int32_t>(src, size_t(i))) * scale;
}
// Unsigned bytes are re-centred before scaling. With scale 1/128 the offset is 128, so byte 0
// gives -1.0, 128 gives 0.0 and 255 gives 0.9921875. The scale must not be zero, since the offset
// is its reciprocal.
void UInt8ToFloat(float* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const double offset = 1.0 / scale;
    for (int i = 0; i < count; ++i) dst[i] = float((double(in[i]) - offset) * scale);
}
void UInt8ToDouble(double* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const double offset = 1.0 / scale;
    for (int i = 0; i < count; ++i) dst[i] = (double(in[i]) - offset) * scale;
}

// Values beyond the 16-bit range wrap instead of saturating: a scaled 40000 is stored as 40000 -
// 65536 = -25536. Use FloatToInt16 where clipping is needed.
void FloatToInt16Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt24Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int24Format, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt32Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int32Format, cvt::RoundNearest>(dst, src, count, scale);
}
void DoubleToInt16WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int16Format, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt24WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int24Format, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt32WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int32Format, cvt::RoundTowardZero>(dst, src, count, scale);
}

void MixStereoToMono16(const void* src, void* dst, int frames) {
    for (int f = 0; f < frames; ++f) {
        // The sum needs 17 bits, so it is taken in 32. The shift then rounds towards minus
        // infinity, not towards zero: 1 and -4 sum to -3 and give -2. The half always fits 16 bits
        // again.
        int32_t s = int32_t(cvt::LoadAt<int16_t>(src, 2 * size_t(f))) + cvt::LoadAt<int16_t>(src, 2 * size_t(f) + 1);
        cvt::StoreAt<int16_t>(dst, size_t(f), int16_t(s >> 1));
    }
}
void MonoToStereo32(void* dst, const void* src, int frames) {
    // Working from the last frame lets dst be src. Going upwards, frame 0 would write bytes 0 to 7
    // and overwrite sample 1 at bytes 4 to 7 before it was read.
    for (int f = frames - 1; f >= 0; --f) {
        uint32_t v = cvt::LoadAt<uint32_t>(src, size_t(f));
        cvt::StoreAt<uint32_t>(dst, 2 * size_t(f) + 1, v);
        cvt::StoreAt<uint32_t>(dst, 2 * size_t(f), v);
    }
}

void MonoToStereo16(void* dst, const void* src, int frames) {
    for (int f = frames - 1; f >= 0; --f) {
        uint16_t v = cvt::LoadAt<uint16_t>(src, size_t(f));
        cvt::StoreAt<uint16_t>(dst, 2 * size_t(f) + 1, v);
        cvt::StoreAt<uint16_t>(dst, 2 * size_t(f), v);
    }
}
void MonoToStereo24(void* dst, const void* src, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    for (int f = frames - 1; f >= 0; --f) {
        BYTE v[3];
        // The sample goes through a local copy because, in place, frame 0 has its source and its
        // left output at the same bytes, and memcpy does not allow overlapping ranges.
        std::memcpy(v, in + 3 * size_t(f), 3);
        std::memcpy(out + 6 * size_t(f) + 3, v, 3);
        std::memcpy(out + 6 * size_t(f), v, 3);
    }
}
// Compacts in place, keeping the first sample of each pair. Forward order is required: the read
// position 2f is never behind the write position f, so no unread sample is overwritten. The second
// half of the buffer keeps stale data.
void StereoToLeft16(void* buffer, int frames) {
    for (int f = 0; f < frames; ++f) cvt::StoreAt<uint16_t>(buffer, size_t(f), cvt::LoadAt<uint16_t>(buffer, 2 * size_t(f)));
}
void StereoToLeft32(void* buffer, int frames) {
    for (int f = 0; f < frames; ++f) cvt::StoreAt<uint32_t>(buffer, size_t(f), cvt::LoadAt<uint32_t>(buffer, 2 * size_t(f)));
}
void MixStereoToMono24(const void* src, void* dst, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* out = static_cast<BYTE*>(dst);
    for (int f = 0; f < frames; ++f)
        cvt::Store24(out + 3 * size_t(f), (cvt::Load24(in + 6 * size_t(f)) + cvt::Load24(in + 6 * size_t(f) + 3)) >> 1);
}
void MixStereoToMono32(const void* src, void* dst, int frames) {
    for (int f = 0; f < frames; ++f) {
        // Two 32-bit samples can sum to 4294967294, which overflows int32_t, so the addition is
        // done in 64 bits. Halving brings it back to at most 2147483647.
        int64_t s = int64_t(cvt::LoadAt<int32_t>(src, 2 * size_t(f))) + cvt::LoadAt<int32_t>(src, 2 * size_t(f) + 1);
        cvt::StoreAt<int32_t>(dst, size_t(f), int32_t(s >> 1));
    }
}
// The buffer must have room for 3 * count bytes. The loop runs backwards because output i ends
// beyond input i: going upwards, sample 0 would write bytes 0 to 2 and damage sample 1, which
// starts at byte 2.
void Widen16To24InPlace(void* buffer, int count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    for (int i = count - 1; i >= 0; --i) {
        // Read in full before any byte is stored, since input and output overlap for the first
        // samples.
        uint16_t v = cvt::LoadAt<uint16_t>(p, size_t(i));
        BYTE* out = p + 3 * size_t(i);
        // The 16 bits become the upper two bytes, low byte first in memory: 0x1234 is stored as 00
        // 34 12.
        out[2] = BYTE(v >> 8);
        out[1] = BYTE(v);
        out[0] = 0;
    }
}
void Widen16To32InPlace(void* buffer, int count) {
    // Widening to uint32_t before the shift keeps it unsigned; a uint16_t would promote to int and
    // shift into the sign bit. 0x8000 becomes 0x80000000, so the sign lands in the top bit without
    // sign extension.
    for (int i = count - 1; i >= 0; --i)
        cvt::StoreAt<uint32_t>(buffer, size_t(i), uint32_t(cvt::LoadAt<uint16_t>(buffer, size_t(i))) << 16);
}
void Widen24To32InPlace(void* buffer, int count) {
    BYTE* p = static_cast<BYTE*>(buffer);
    // The shift pushes out whatever sign extension Load24 added, leaving the sample in the upper
    // 24 bits and a zero low byte.
    for (int i = count - 1; i >= 0; --i) cvt::StoreAt<uint32_t>(p, size_t(i), uint32_t(cvt::Load24(p + 3 * size_t(i))) << 8);
}
// The shift selects which bits survive: 8 turns 0x12345678 into 0x123456, while 0 suits samples
// already held in the low 24 bits. It must stay within 0 to 31.
void Pack32To24(void* dst, const void* src, int count, int shift) {
    BYTE* out = static_cast<BYTE*>(dst);
    for (int i = 0; i < count; ++i) cvt::Store24(out + 3 * size_t(i), cvt::LoadAt<int32_t>(src, size_t(i)) >> shift);
}
// Each output needs 3 * frames bytes and must not overlap src, because the samples are moved with
// memcpy.
void Deinterleave24(const void* src, void* left, void* right, int frames) {
    const BYTE* in = static_cast<const BYTE*>(src);
    BYTE* l = static_cast<BYTE*>(left);
    BYTE* r = static_cast<BYTE*>(right);
    for (int f = 0; f < frames; ++f) {
        std::memcpy(l + 3 * size_t(f), in + 6 * size_t(f), 3);
        std::memcpy(r + 3 * size_t(f), in + 6 * size_t(f) + 3, 3);
    }
}
void Deinterleave24In32ToPacked(const void* src, void* left, void* right, int frames) {
    BYTE* l = static_cast<BYTE*>(left);
    BYTE* r = static_cast<BYTE*>(right);
    for (int f = 0; f < frames; ++f) {
        // The sample sits in the upper 24 bits of its 32-bit slot, and the shift drops the low
        // byte. A logical shift is enough because only three bytes are kept: 0xFFFF8000 becomes
        // 0x00FFFF80, stored as FFFF80.
        cvt::Store24(l + 3 * size_t(f), int32_t(cvt::LoadAt<uint32_t>(src, 2 * size_t(f)) >> 8));
        cvt::Store24(r + 3 * size_t(f), int32_t(cvt::LoadAt<uint32_t>(src, 2 * size_t(f) + 1) >> 8));
    }
}

void Reverse24(void* dst, const void* src, int count) {
    cvt::ReverseUnits<3>(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), count);
}
// The unit is a whole 6-byte frame, so frames change order while left and right keep their places
// within each.
void Reverse48(void* dst, const void* src, int count) {
    cvt::ReverseUnits<6>(static_cast<BYTE*>(dst), static_cast<const BYTE*>(src), count);
}

void MinMax24(const void* src, int n, int32_t* lo, int32_t* hi) {
    const BYTE* in = static_cast<const BYTE*>(src);
    // The caller's values take part in the comparison, so lo and hi must be initialised
    // beforehand. They come back unchanged when n is zero, and a long run can be scanned in
    // several calls.
    int32_t l = *lo, h = *hi;
    for (int i = 0; i < n; ++i) {
        const int32_t v = cvt::Load24(in + 3 * size_t(i));
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    *lo = l, *hi = h;
}

namespace {

inline __m128i SseLoad(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Two sets of lanes side by side, so that one step need not wait for the one before.
template <bool kWords>
void SseMinMaxGroups(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    const BYTE* in = static_cast<const BYTE*>(src);
    // Both accumulator pairs start from the caller's extremes. Counting that seed twice is
    // harmless, as minimum and maximum are unaffected by repeats.
    __m128i mn = *lo, mx = *hi, mn2 = mn, mx2 = mx;
    auto fold = [](__m128i* l, __m128i* h, __m128i v) {
        // SSE2 has a packed signed minimum and maximum for 16-bit lanes but none for 32-bit ones,
        // hence the cvt helpers in the other branch.
        if constexpr (kWords) *l = _mm_min_epi16(*l, v), *h = _mm_max_epi16(*h, v);
        else *l = cvt::Min32(*l, v), *h = cvt::Max32(*h, v);
    };
    size_t g = 0;
    for (; g + 2 <= groups; g += 2) {
        fold(&mn, &mx, SseLoad(in + 16 * g));
        fold(&mn2, &mx2, SseLoad(in + 16 * g + 16));
    }
    // An odd group is left over after the pairs: with 5 groups the loop handles 0 to 3 and this
    // line takes group 4.
    if (g < groups) fold(&mn, &mx, SseLoad(in + 16 * g));
    // The two pairs are merged lane by lane only. Reducing the lanes to a single minimum and
    // maximum is left to the caller, which can therefore keep interleaved channels apart.
    if constexpr (kWords) mn = _mm_min_epi16(mn, mn2), mx = _mm_max_epi16(mx, mx2);
    else mn = cvt::Min32(mn, mn2), mx = cvt::Max32(mx, mx2);
    *lo = mn, *hi = mx;
}

}  // namespace

// The length is in 16-byte groups, not samples, so samples left over after the last full group
// must be handled by the caller.
void MinMaxWords(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    SseMinMaxGroups<true>(src, groups, lo, hi);
}
void MinMaxDwords(const void* src, size_t groups, __m128i* lo, __m128i* hi) {
    SseMinMaxGroups<false>(src, groups, lo, hi);
}

}  // namespace cvt_sse
