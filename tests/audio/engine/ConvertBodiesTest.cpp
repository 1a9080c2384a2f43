// The 256-bit converter bodies against the 128-bit baseline, byte for byte, and both against a
// per-sample reference written from the rounding rules: tables of edge values (NaN of both
// signs, infinities, subnormals, ties, the clipping bounds and the values next to them) mixed
// with random ones, every length 0-70 and a long one, misaligned buffers, every layout, and
// guard bytes around the destination.
#include "audio/engine/ConvertBodySets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/ProcessorInfo.h"

#include <xmmintrin.h>

namespace {

// Fills destination buffers before a call and expected buffers before the rule is applied, so
// bytes that no sample owns take part in the comparison as well.
constexpr BYTE kGuard = 0xA5;
constexpr size_t kSlack = 64;  // guard bytes before and after every destination

// One instruction set's converters as function pointers, so the same test body can run on each
// set. The types come from the cvt_sse functions; names that share a declaration share one
// signature. Argument order differs between members: the mixStereoToMono and deinterleave kernels
// take the source first, most others the destination, and the widen and stereoToLeft kernels take
// one buffer that they change in place.
struct CbSet {
    const char* name;
    decltype(&cvt_sse::Int16ToFloat) int16ToFloat, int24ToFloat, int32ToFloat;
    decltype(&cvt_sse::Int16ToDouble) int16ToDouble, int24ToDouble;
    decltype(&cvt_sse::FloatToInt16) floatToInt16, floatToInt24, floatToInt24In32;
    decltype(&cvt_sse::DoubleToInt16) doubleToInt16, doubleToInt16Trunc, doubleToInt24Trunc, doubleToInt24In32Trunc;
    decltype(&cvt_sse::FloatToInt16Wrap) floatToInt16Wrap, floatToInt24Wrap, floatToInt32Wrap;
    decltype(&cvt_sse::DoubleToInt16WrapTrunc) doubleToInt16WrapTrunc, doubleToInt24WrapTrunc, doubleToInt32WrapTrunc;
    decltype(&cvt_sse::AddInt16ToFloat) addInt16ToFloat, addInt24ToFloat, addInt32ToFloat, uInt8ToFloat;
    decltype(&cvt_sse::AddInt32ToDouble) addInt32ToDouble, int32ToDouble, uInt8ToDouble;
    decltype(&cvt_sse::MixStereoToMono16) mixStereoToMono16;
    decltype(&cvt_sse::MonoToStereo32) monoToStereo32, monoToStereo16, monoToStereo24;
    decltype(&cvt_sse::StereoToLeft16) stereoToLeft16, stereoToLeft32, widen16To24, widen16To32, widen24To32;
    decltype(&cvt_sse::MixStereoToMono24) mixStereoToMono24, mixStereoToMono32;
    decltype(&cvt_sse::Pack32To24) pack32To24;
    decltype(&cvt_sse::Deinterleave24) deinterleave24, deinterleave24In32ToPacked;
    decltype(&cvt_sse::Reverse24) reverse24, reverse48;
};

// Fills CbSet by position, so the order here must follow the member order exactly. Swapping two
// functions of the same type would still compile and would test the wrong one. The stringized
// namespace becomes the name shown in failure messages.
#define TALVO_CB_SET(NS)                                                                                  \
    CbSet {                                                                                               \
        #NS, NS::Int16ToFloat, NS::Int24ToFloat, NS::Int32ToFloat, NS::Int16ToDouble, NS::Int24ToDouble,  \
            NS::FloatToInt16, NS::FloatToInt24, NS::FloatToInt24In32, NS::DoubleToInt16,                  \
            NS::DoubleToInt16Trunc, NS::DoubleToInt24Trunc, NS::DoubleToInt24In32Trunc,                  \
            NS::FloatToInt16Wrap, NS::FloatToInt24Wrap, NS::FloatToInt32Wrap, NS::DoubleToInt16WrapTrunc,  \
            NS::DoubleToInt24WrapTrunc, NS::DoubleToInt32WrapTrunc, NS::AddInt16ToFloat, NS::AddInt24ToFloat, \
            NS::AddInt32ToFloat, NS::UInt8ToFloat, NS::AddInt32ToDouble, NS::Int32ToDouble, NS::UInt8ToDouble, \
            NS::MixStereoToMono16, NS::MonoToStereo32, NS::MonoToStereo16, NS::MonoToStereo24,            \
            NS::StereoToLeft16, NS::StereoToLeft32, NS::Widen16To24InPlace, NS::Widen16To32InPlace,       \
            NS::Widen24To32InPlace, NS::MixStereoToMono24, NS::MixStereoToMono32, NS::Pack32To24,         \
            NS::Deinterleave24, NS::Deinterleave24In32ToPacked, NS::Reverse24, NS::Reverse48              \
    }

// The baseline first: every other set is held against it.
std::vector<CbSet> CbSets() {
    std::vector<CbSet> sets = {TALVO_CB_SET(cvt_sse)};
    // The AVX2 functions may be called only where the processor supports them. Elsewhere the list
    // holds just the baseline, which is still checked against the rules.
    if (UseAvx2Bodies()) sets.push_back(TALVO_CB_SET(cvt_avx2));
    return sets;
}

std::vector<int> CbLengths() {
    std::vector<int> n;
    // Covers the empty input and every remainder that a vector loop of up to 64 samples can leave.
    // 1031 is 1024 + 7, a long run that still ends in a partial vector.
    for (int i = 0; i <= 70; ++i) n.push_back(i);
    n.push_back(1031);
    return n;
}

// Float-family values that reach every branch of the clipping and rounding at the scales below.
template <typename F>
std::vector<F> CbEdgeValues() {
    using L = std::numeric_limits<F>;
    // Negated NaNs and zeros differ from the plain ones in the sign bit only, and L::min() / 3 is
    // a subnormal that is not the smallest one.
    std::vector<F> v = {F(0), -F(0), F(1), F(-1), F(0.5), F(-0.5), L::quiet_NaN(), -L::quiet_NaN(),
                        L::signaling_NaN(), L::infinity(), -L::infinity(), L::denorm_min(), -L::denorm_min(),
                        L::min(), -L::min(), L::min() / F(3), L::max(), -L::max(), L::epsilon()};
    // The full scales of 16 and 24 bits. Multiplied by the same scale, k / full comes back as k:
    // 32767 is the last value that fits, and 32767.5 and 32768 have to be clipped. The nextafter
    // calls step outward, away from zero.
    for (double full : {32768.0, 8388608.0}) {
        for (double k : {full - 1, full, full + 1, full - 0.5, full + 0.5, full - 1.5}) {
            v.push_back(F(k / full));
            v.push_back(F(-k / full));
            v.push_back(std::nextafter(F(k / full), F(2)));
            v.push_back(std::nextafter(F(-k / full), F(-2)));
        }
        // Ties at the integer steps, and the values either side of them.
        for (double k : {0.5, 1.5, 2.5, 3.5, 100.5, 101.5}) {
            F t = F(k / full);
            v.insert(v.end(), {t, -t, std::nextafter(t, F(0)), std::nextafter(t, F(1))});
        }
    }
    return v;
}

// Edge values first, then random ones: most in -2 ... 2, some of any bit pattern.
template <typename F>
std::vector<F> CbFloatInput(size_t n, uint32_t seed) {
    std::vector<F> edge = CbEdgeValues<F>();
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> near(-2.0, 2.0);
    std::vector<F> v(n);
    for (size_t i = 0; i < n; ++i) {
        // The edge list has 115 values, so inputs of up to 70 samples consist of edge values
        // alone. Adding the seed moves the starting point, which puts a given value into different
        // vector lanes from one length to the next; the long input holds the whole list once.
        if (i < edge.size()) v[i] = edge[(i + seed) % edge.size()];
        else if (rng() % 8 == 0) {
            uint64_t bits = rng();
            // Copies as many raw bytes as F has, so a float takes four of the eight random bytes.
            // Any pattern can come up, NaNs, infinities and subnormals included.
            std::memcpy(&v[i], &bits, sizeof(F));
        } else {
            v[i] = F(near(rng));
        }
    }
    return v;
}

// Integer samples: the extremes and 0, -1, 1, then random bytes.
std::vector<BYTE> CbIntInput(size_t samples, int bytes, uint32_t seed) {
    std::mt19937 rng(seed);
    // The 16 extra bytes keep the vector non-empty, so data() points to real storage even for zero
    // samples.
    std::vector<BYTE> v(samples * size_t(bytes) + 16);
    for (BYTE& b : v) b = BYTE(rng());
    const int32_t edge[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 0, -1, 1};
    for (size_t i = 0; i < samples && i < 5; ++i) {
        int32_t e = edge[(i + seed) % 5];
        // Brings the 32-bit extremes down to the sample width: for two bytes -32768 and 32767, for
        // three -8388608 and 8388607. The values 0, -1 and 1 pass unchanged, because their low
        // bytes already are the narrow form.
        if (bytes < 4) e = e < -1 ? -(1 << (8 * bytes - 1)) : e > 1 ? (1 << (8 * bytes - 1)) - 1 : e;
        std::memcpy(v.data() + i * size_t(bytes), &e, size_t(bytes));
    }
    return v;
}

// Sign-extends a little-endian sample: its bytes go to the bottom of a zeroed word, move up until
// their sign bit is bit 31, and shift back arithmetically. Three bytes of FF give 0x00FFFFFF, then
// 0xFFFFFF00, then -1. It reads exactly the given number of bytes, never past the last sample.
int32_t CbLoad(const BYTE* p, int bytes) {
    uint32_t u = 0;
    std::memcpy(&u, p, size_t(bytes));
    const int shift = 32 - 8 * bytes;
    return int32_t(u << shift) >> shift;
}

// The rules: the product in double precision, NaN as 0, clipped, then rounded.
int32_t CbRef(double x, double low, double high, bool nearest) {
    // Has to come before the clipping, since comparisons with NaN are false and would let it
    // through or turn it into a bound, and converting NaN to an integer is undefined.
    if (std::isnan(x)) return 0;
    // Clipping first keeps the later cast within int32_t, even for infinities.
    x = std::max(std::min(x, high), low);
    // nearbyint follows the current rounding mode, by default to nearest with ties to even, so 2.5
    // gives 2 and -0.5 gives 0.
    return int32_t(nearest ? std::nearbyint(x) : std::trunc(x));
}

// A destination between guard zones. The storage has 64 bytes before the data and 128 behind it,
// less the misalignment, so a stray write of a few bytes lands in guard and not outside the
// allocation.
struct CbBuffer {
    explicit CbBuffer(size_t bytes) : store(bytes + 2 * kSlack + 64, kGuard) {}
    // The offset counts from a fixed point in the storage, so two buffers with the same offset can
    // be compared byte by byte as whole stores.
    BYTE* At(size_t misalign) { return store.data() + kSlack + misalign; }
    std::vector<BYTE> store;
};

void CbExpectSame(const std::vector<BYTE>& want, const std::vector<BYTE>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    if (std::memcmp(want.data(), got.data(), want.size()) == 0) return;
    // The position counts from the end of the leading guard zone and does not subtract the
    // misalignment, so a negative number means a write before the destination. The assertion
    // leaves only this function, which is why callers test HasFailure afterwards.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int(want[i]), int(got[i])) << what << ": first difference at byte " << int64_t(i) - int64_t(kSlack);
}

// Integer to floating point: out of place at every misalignment, and widening in place.
template <typename F>
void CbIntToFloating(int bytes, std::function<void(const CbSet&, F*, const void*, int, double)> call) {
    const std::vector<CbSet> sets = CbSets();
    // Powers of two scale without rounding error, while 1 / 32767 and 3 do not fit that pattern.
    // Even the extreme scales keep nonzero results within float's normal range: 1 * 2^-120 is
    // above 2^-126, and 2^31 * 2^62 is 2^93, below 2^128.
    for (double scale : {1.0 / 32768, 1.0 / 8388608, 1.0 / 2147483648.0, 0x1p-99, 0x1p62, 1.0 / 32767, 3.0, 0x1p-120}) {
        for (int n : CbLengths()) {
            for (size_t mis : {size_t(0), size_t(1), size_t(3)}) {
                const std::vector<BYTE> in = CbIntInput(size_t(n), bytes, uint32_t(n * 7 + int(mis)));
                std::vector<BYTE> first;
                for (const CbSet& set : sets) {
                    const std::string what = std::string(set.name) + " n " + std::to_string(n) + " scale " +
                                             std::to_string(scale) + " misalign " + std::to_string(mis);
                    // Apart: misaligned source and destination.
                    CbBuffer src(size_t(n) * bytes), dst(size_t(n) * sizeof(F));
                    std::memcpy(src.At(mis), in.data(), size_t(n) * bytes);
                    call(set, reinterpret_cast<F*>(dst.At(mis)), src.At(mis), n, scale);
                    for (int i = 0; i < n; ++i) {
                        F got;
                        std::memcpy(&got, dst.At(mis) + size_t(i) * sizeof(F), sizeof(F));
                        // One multiplication in double and one rounding to F. Multiplying in float
                        // would round twice for 32-bit samples, first on loading them and then on
                        // the product, and could differ in the last bit.
                        ASSERT_EQ(got, F(double(CbLoad(in.data() + size_t(i) * bytes, bytes)) * scale)) << what << " at " << i;
                    }
                    // In place: the destination starts where the source does.
                    CbBuffer both(size_t(n) * sizeof(F));
                    // Output samples are at least as wide as the input, so a plain forward loop
                    // could overwrite input not yet read: with 16-bit samples, float 1 covers
                    // bytes 4 to 7, where samples 2 and 3 lie. At the end no source byte is left,
                    // so the store must equal the one converted apart.
                    std::memcpy(both.At(mis), in.data(), size_t(n) * bytes);
                    call(set, reinterpret_cast<F*>(both.At(mis)), both.At(mis), n, scale);
                    CbExpectSame(dst.store, both.store, what + " in place");
                    if (::testing::Test::HasFailure()) return;
                    // The baseline runs first and sets the reference for the sets after it. The
                    // store is never empty, even for n = 0, because it includes the guard bytes.
                    if (first.empty()) first = dst.store;
                    else CbExpectSame(first, dst.store, what);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

TEST(ConvertBodies, IntegerToFloatingPointMatchesBaselineAndRule) {
    // The number is the source width in bytes and has to match the kernel in the lambda, as the
    // input and the expected values are both built from it.
    CbIntToFloating<float>(2, [](const CbSet& s, float* d, const void* p, int n, double k) { s.int16ToFloat(d, p, n, k); });
    CbIntToFloating<float>(3, [](const CbSet& s, float* d, const void* p, int n, double k) { s.int24ToFloat(d, p, n, k); });
    CbIntToFloating<float>(4, [](const CbSet& s, float* d, const void* p, int n, double k) { s.int32ToFloat(d, p, n, k); });
    CbIntToFloating<double>(2, [](const CbSet& s, double* d, const void* p, int n, double k) { s.int16ToDouble(d, p, n, k); });
    CbIntToFloating<double>(3, [](const CbSet& s, double* d, const void* p, int n, double k) { s.int24ToDouble(d, p, n, k); });
}

// Outputs of several megabytes take the converters' other store path: the rule again, apart at
// each alignment of a double and off it, and widening in place.
TEST(ConvertBodies, LongIntegerToDoubleMatchesRule) {
    // 1048576 + 13 doubles, a little over 8 MB of output; the odd 13 leaves a remainder for the
    // code after the vector loop.
    const int n = (8 << 20) / 8 + 13;
    for (int bytes : {2, 3}) {
        const std::vector<BYTE> in = CbIntInput(size_t(n), bytes, uint32_t(bytes));
        for (const CbSet& set : CbSets()) {
            auto call = bytes == 2 ? set.int16ToDouble : set.int24ToDouble;
            // 0, 8 and 24 are multiples of a double's size at different distances from a 32-byte
            // boundary. With 3, no double in the destination is aligned.
            for (size_t mis : {size_t(0), size_t(8), size_t(24), size_t(3)}) {
                const std::string what = std::string(set.name) + " width " + std::to_string(bytes) + " misalign " +
                                         std::to_string(mis);
                CbBuffer src(size_t(n) * bytes), dst(size_t(n) * sizeof(double)), both(size_t(n) * sizeof(double));
                std::memcpy(src.At(mis), in.data(), size_t(n) * bytes);
                call(reinterpret_cast<double*>(dst.At(mis)), src.At(mis), n, 1.0 / 32768);
                for (int i = 0; i < n; ++i) {
                    double got;
                    std::memcpy(&got, dst.At(mis) + size_t(i) * sizeof(double), sizeof got);
                    // Dividing by 32768 equals multiplying by 1 / 32768, because both are exact
                    // powers of two.
                    ASSERT_EQ(got, double(CbLoad(in.data() + size_t(i) * bytes, bytes)) / 32768) << what << " at " << i;
                }
                std::memcpy(both.At(mis), in.data(), size_t(n) * bytes);
                // Here the output grows to four times the input for two bytes, or 8/3 times for
                // three, so the order of reading and writing matters over the whole 8 MB.
                call(reinterpret_cast<double*>(both.At(mis)), both.At(mis), n, 1.0 / 32768);
                CbExpectSame(dst.store, both.store, what + " in place");
            }
        }
    }
}

// Floating point to integer, every layout: the bytes a pair or sample does not own stay guard.
template <typename F>
void CbFloatingToInt(int bytes, double low, double high, bool nearest,
                     std::function<void(const CbSet&, void*, const F*, int, double, cvt::Layout, int)> call) {
    // low, high and nearest describe the kernel's rule and feed CbRef; bytes is the width that one
    // stored sample occupies.
    const std::vector<CbSet> sets = CbSets();
    struct Shape {
        cvt::Layout layout;
        int stride;
    };
    // The stride is the distance in bytes between samples for StridedMono and between pairs for
    // Pairwise. bytes + 3 leaves three bytes after each sample; the pair strides run from no gap
    // through an odd gap of one byte to fixed 12 and 16, which hold a pair at the widest sample of
    // four bytes.
    const Shape shapes[] = {{cvt::Layout::Contiguous, 0},           {cvt::Layout::StridedMono, bytes + 3},
                            {cvt::Layout::Pairwise, 2 * bytes},     {cvt::Layout::Pairwise, 2 * bytes + 1},
                            {cvt::Layout::Pairwise, 12},            {cvt::Layout::Pairwise, 16}};
    // 2^70 drives all but tiny inputs into the clipping, while 2^-90 and 1e-300 bring ordinary
    // values to 0. 1e-300 is below float's range, so a kernel that narrowed the scale to float
    // would multiply by zero, and infinity * 0 is NaN, which gives 0 instead of the bound.
    for (double scale : {32768.0, 8388608.0, 2147483648.0, 32767.0, 1.0, 0x1p70, 0x1p-90, 1e-300}) {
        for (const Shape& shape : shapes) {
            for (int n : CbLengths()) {
                const std::vector<F> in = CbFloatInput<F>(size_t(n), uint32_t(n + int(shape.stride)));
                const size_t mis = size_t(n % 3);
                // Where each sample lands.
                std::vector<size_t> at;
                // Pairwise writes whole pairs only, so n / 2 * 2 drops an odd last sample: n = 5
                // lists four positions, and the place of a fifth has to stay guard. With stride 12
                // and two-byte samples they are 0, 2, 12 and 14.
                if (shape.layout == cvt::Layout::Contiguous)
                    for (int i = 0; i < n; ++i) at.push_back(size_t(i) * bytes);
                else if (shape.layout == cvt::Layout::StridedMono)
                    for (int i = 0; i < n; ++i) at.push_back(size_t(i) * shape.stride);
                else
                    for (int i = 0; i < n / 2 * 2; ++i) at.push_back(size_t(i / 2) * shape.stride + size_t(i % 2) * bytes);
                // Ends right behind the last sample, without the gap that would follow it, so a
                // write into that gap already falls into the guard zone.
                const size_t room = at.empty() ? 0 : at.back() + size_t(bytes);
                std::vector<BYTE> first;
                for (const CbSet& set : sets) {
                    const std::string what = std::string(set.name) + " n " + std::to_string(n) + " scale " +
                                             std::to_string(scale) + " layout " + std::to_string(int(shape.layout)) +
                                             " stride " + std::to_string(shape.stride);
                    std::vector<F> src(in.begin(), in.end());
                    CbBuffer dst(room);
                    call(set, dst.At(mis), src.data(), n, scale, shape.layout, shape.stride);
                    // Starts as pure guard and receives only the bytes that samples own, so a
                    // kernel that touches a gap between strided samples or pairs fails here.
                    std::vector<BYTE> want(dst.store.size(), kGuard);
                    for (size_t i = 0; i < at.size(); ++i) {
                        int32_t v = CbRef(double(in[i]) * scale, low, high, nearest);
                        std::memcpy(want.data() + kSlack + mis + at[i], &v, size_t(bytes));
                    }
                    CbExpectSame(want, dst.store, what + " against the rule");
                    if (::testing::Test::HasFailure()) return;
                    if (first.empty()) first = dst.store;
                    else CbExpectSame(first, dst.store, what);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

TEST(ConvertBodies, FloatingPointToIntegerMatchesBaselineAndRule) {
    using L = cvt::Layout;
    CbFloatingToInt<float>(2, -32768.0, 32767.0, true, [](const CbSet& s, void* d, const float* p, int n, double k, L l,
                                                         int st) { s.floatToInt16(d, p, n, k, l, st); });
    CbFloatingToInt<float>(3, -8388608.0, 8388607.0, true, [](const CbSet& s, void* d, const float* p, int n, double k,
                                                             L l, int st) { s.floatToInt24(d, p, n, k, l, st); });
    // The 24-bit value sits in the low part of four bytes with its sign extended, so the width is
    // 4 but the bounds stay those of 24 bits.
    CbFloatingToInt<float>(4, -8388608.0, 8388607.0, true, [](const CbSet& s, void* d, const float* p, int n, double k,
                                                             L l, int st) { s.floatToInt24In32(d, p, n, k, l, st); });
    CbFloatingToInt<double>(2, -32768.0, 32767.0, true, [](const CbSet& s, void* d, const double* p, int n, double k,
                                                          L l, int st) { s.doubleToInt16(d, p, n, k, l, st); });
    CbFloatingToInt<double>(2, -32768.0, 32767.0, false, [](const CbSet& s, void* d, const double* p, int n, double k,
                                                           L l, int st) { s.doubleToInt16Trunc(d, p, n, k, l, st); });
    CbFloatingToInt<double>(3, -8388608.0, 8388607.0, false,
                            [](const CbSet& s, void* d, const double* p, int n, double k, L l, int st) {
                                s.doubleToInt24Trunc(d, p, n, k, l, st);
                            });
    CbFloatingToInt<double>(4, -8388608.0, 8388607.0, false,
                            [](const CbSet& s, void* d, const double* p, int n, double k, L l, int st) {
                                s.doubleToInt24In32Trunc(d, p, n, k, l, st);
                            });
}

// Unclipped: NaN gives 0, products from 9.2e18 up the low bytes of the largest 64-bit integer,
// from -9.2e18 down 0, the rest rounded (or truncated) to a 64-bit integer whose low bytes are kept.
int32_t CbWrapRef(double x, bool nearest) {
    if (std::isnan(x)) return 0;
    // 9.2e18 lies just below 2^63, about 9.223e18, so the cast further down is always defined. -1
    // has the low bytes of 0x7FFFFFFFFFFFFFFF, all ones, and 0 those of the smallest 64-bit
    // integer.
    if (x >= 9.2e18) return -1;
    if (x <= -9.2e18) return 0;
    // The unsigned steps keep the low 32 bits, of which the caller stores as many bytes as the
    // sample has. 32768 stored in two bytes becomes 0x8000 and reads back as -32768: it wraps
    // instead of stopping at 32767.
    return int32_t(uint32_t(uint64_t(int64_t(nearest ? std::nearbyint(x) : std::trunc(x)))));
}

// Same scheme as the clipped test, but the samples are contiguous and CbWrapRef gives the expected
// values. The rule needs no bounds, only the width and the rounding mode.
template <typename F>
void CbWrap(int bytes, bool nearest, std::function<void(const CbSet&, void*, const F*, int, double)> call) {
    const std::vector<CbSet> sets = CbSets();
    // The large scales bring products up to the 64-bit limit and past it: 1 * 2^62 still converts,
    // 2 * 2^62 is 2^63 and saturates, and 1e20 saturates for 1 already.
    for (double scale : {32768.0, 8388608.0, 2147483648.0, 32767.0, 0x1p40, 0x1p62, 0x1p-90, 3e15, 1e20}) {
        for (int n : CbLengths()) {
            const std::vector<F> in = CbFloatInput<F>(size_t(n), uint32_t(n * 3 + bytes));
            const size_t mis = size_t(n % 3);
            std::vector<BYTE> first;
            for (const CbSet& set : sets) {
                const std::string what = std::string(set.name) + " n " + std::to_string(n) + " scale " + std::to_string(scale);
                CbBuffer dst(size_t(n) * bytes);
                call(set, dst.At(mis), in.data(), n, scale);
                std::vector<BYTE> want(dst.store.size(), kGuard);
                for (int i = 0; i < n; ++i) {
                    int32_t v = CbWrapRef(double(in[size_t(i)]) * scale, nearest);
                    std::memcpy(want.data() + kSlack + mis + size_t(i) * bytes, &v, size_t(bytes));
                }
                CbExpectSame(want, dst.store, what + " against the rule");
                if (::testing::Test::HasFailure()) return;
                if (first.empty()) first = dst.store;
                else CbExpectSame(first, dst.store, what);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
}

TEST(ConvertBodies, UnclippedConversionsMatchBaselineAndRule) {
    CbWrap<float>(2, true, [](const CbSet& s, void* d, const float* p, int n, double k) { s.floatToInt16Wrap(d, p, n, k); });
    CbWrap<float>(3, true, [](const CbSet& s, void* d, const float* p, int n, double k) { s.floatToInt24Wrap(d, p, n, k); });
    CbWrap<float>(4, true, [](const CbSet& s, void* d, const float* p, int n, double k) { s.floatToInt32Wrap(d, p, n, k); });
    CbWrap<double>(2, false, [](const CbSet& s, void* d, const double* p, int n, double k) { s.doubleToInt16WrapTrunc(d, p, n, k); });
    CbWrap<double>(3, false, [](const CbSet& s, void* d, const double* p, int n, double k) { s.doubleToInt24WrapTrunc(d, p, n, k); });
    CbWrap<double>(4, false, [](const CbSet& s, void* d, const double* p, int n, double k) { s.doubleToInt32WrapTrunc(d, p, n, k); });
}

// Accumulating and unsigned forms: dst + x * scale and (x - 1 / scale) * scale in double
// precision, one rounding on store; with flush-to-zero and denormals-are-zero off and on.
template <typename F>
void CbAccumulate(int bytes, bool add, bool unsignedBytes,
                  std::function<void(const CbSet&, F*, const void*, int, double)> call) {
    const std::vector<CbSet> sets = CbSets();
    // Saved because the loop below changes the processor's floating-point control register, which
    // would otherwise stay changed for the tests that run later in this thread.
    const unsigned saved = _mm_getcsr();
    // 0x8000 is flush-to-zero and 0x0040 denormals-are-zero. The first pass clears both bits and
    // the second sets both, and the remaining bits, the rounding mode among them, stay as they
    // were.
    for (unsigned csr : {saved & ~0x8040u, saved | 0x8040u}) {
        _mm_setcsr(csr);
        // 2^100 takes 32-bit samples past float's range, as 2^31 * 2^100 is above 2^128, so
        // results can be infinite. The small scales bring float results into the subnormal range,
        // where the two control settings differ.
        for (double scale : {1.0 / 32768, 1.0 / 8388608, 0x1p-99, 1.0 / 128, 2.0, 0x1p62, 1.0 / 32767, 0x1p100, 3.0, 1e-300}) {
            for (int n : CbLengths()) {
                const std::vector<BYTE> in = CbIntInput(size_t(n), bytes, uint32_t(n + bytes));
                const std::vector<F> initial = CbFloatInput<F>(size_t(n), uint32_t(n * 5 + bytes));
                const size_t mis = size_t(n % 3) * sizeof(F);  // whole elements: the floats are read as such
                std::vector<BYTE> first;
                for (const CbSet& set : sets) {
                    const std::string what = std::string(set.name) + " n " + std::to_string(n) + " scale " +
                                             std::to_string(scale) + " csr " + std::to_string(csr);
                    CbBuffer dst(size_t(n) * sizeof(F));
                    // An empty vector may return a null pointer, which memcpy must not receive
                    // even for zero bytes.
                    if (n > 0) std::memcpy(dst.At(mis), initial.data(), size_t(n) * sizeof(F));
                    call(set, reinterpret_cast<F*>(dst.At(mis)), in.data(), n, scale);
                    std::vector<BYTE> want = dst.store;
                    for (int i = 0; i < n; ++i) {
                        const BYTE* p = in.data() + size_t(i) * bytes;
                        F v;
                        // The offset 1 / scale is the unsigned midpoint: with scale 1 / 128, byte
                        // 0 gives -1, 128 gives 0 and 255 gives 0.9921875. The rule runs under the
                        // same control register as the kernel, so both flush subnormals alike.
                        if (unsignedBytes) v = F((double(*p) - 1.0 / scale) * scale);
                        else if (add) v = F(double(initial[size_t(i)]) + double(CbLoad(p, bytes)) * scale);
                        else v = F(double(CbLoad(p, bytes)) * scale);
                        std::memcpy(want.data() + kSlack + mis + size_t(i) * sizeof(F), &v, sizeof(F));
                    }
                    CbExpectSame(want, dst.store, what + " against the rule");
                    // Breaks out loop by loop where the other helpers return, so that the control
                    // register is restored at the end even after a failure.
                    if (::testing::Test::HasFailure()) break;
                    if (first.empty()) first = dst.store;
                    else CbExpectSame(first, dst.store, what);
                    if (::testing::Test::HasFailure()) break;
                }
                if (::testing::Test::HasFailure()) break;
            }
            if (::testing::Test::HasFailure()) break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    _mm_setcsr(saved);
}

TEST(ConvertBodies, AccumulatingAndUnsignedFormsMatchBaselineAndRule) {
    CbAccumulate<float>(2, true, false, [](const CbSet& s, float* d, const void* p, int n, double k) { s.addInt16ToFloat(d, p, n, k); });
    CbAccumulate<float>(3, true, false, [](const CbSet& s, float* d, const void* p, int n, double k) { s.addInt24ToFloat(d, p, n, k); });
    CbAccumulate<float>(4, true, false, [](const CbSet& s, float* d, const void* p, int n, double k) { s.addInt32ToFloat(d, p, n, k); });
    CbAccumulate<double>(4, true, false, [](const CbSet& s, double* d, const void* p, int n, double k) { s.addInt32ToDouble(d, p, n, k); });
    // Neither adds nor shifts by the midpoint. The destination still starts out with edge values
    // such as NaN, which must not leak into the result.
    CbAccumulate<double>(4, false, false, [](const CbSet& s, double* d, const void* p, int n, double k) { s.int32ToDouble(d, p, n, k); });
    CbAccumulate<float>(1, false, true, [](const CbSet& s, float* d, const void* p, int n, double k) { s.uInt8ToFloat(d, p, n, k); });
    CbAccumulate<double>(1, false, true, [](const CbSet& s, double* d, const void* p, int n, double k) { s.uInt8ToDouble(d, p, n, k); });
}

TEST(ConvertBodies, StereoHalvingAndMonoDuplicationMatchBaselineAndRule) {
    const std::vector<CbSet> sets = CbSets();
    for (int n : CbLengths()) {
        const std::vector<BYTE> in16 = CbIntInput(size_t(2 * n), 2, uint32_t(n));
        const std::vector<BYTE> in32 = CbIntInput(size_t(n), 4, uint32_t(n + 1));
        for (const CbSet& set : sets) {
            const std::string what = std::string(set.name) + " n " + std::to_string(n);
            CbBuffer src16(size_t(n) * 4), mono(size_t(n) * 2);
            // The odd offset leaves the 16-bit samples unaligned.
            std::memcpy(src16.At(1), in16.data(), size_t(n) * 4);
            set.mixStereoToMono16(src16.At(1), mono.At(1), n);
            std::vector<BYTE> want(mono.store.size(), kGuard);
            for (int f = 0; f < n; ++f) {
                // The sum is formed in 32 bits, so 32767 + 32767 does not overflow and halves to
                // 32767. The arithmetic shift rounds down, not toward zero: -1 + 0 gives -1.
                int16_t v = int16_t((CbLoad(in16.data() + 4 * size_t(f), 2) + CbLoad(in16.data() + 4 * size_t(f) + 2, 2)) >> 1);
                std::memcpy(want.data() + kSlack + 1 + 2 * size_t(f), &v, 2);
            }
            CbExpectSame(want, mono.store, what + " stereo to mono");
            if (::testing::Test::HasFailure()) return;

            CbBuffer src32(size_t(n) * 4), stereo(size_t(n) * 8), both(size_t(n) * 8);
            std::memcpy(src32.At(2), in32.data(), size_t(n) * 4);
            std::memcpy(both.At(2), in32.data(), size_t(n) * 4);
            set.monoToStereo32(stereo.At(2), src32.At(2), n);
            // Source and destination start at the same byte and the output is twice as long, so
            // frame 0 writes over source sample 1. The kernel has to read before it overwrites.
            set.monoToStereo32(both.At(2), both.At(2), n);
            want.assign(stereo.store.size(), kGuard);
            for (int f = 0; f < n; ++f) {
                std::memcpy(want.data() + kSlack + 2 + 8 * size_t(f), in32.data() + 4 * size_t(f), 4);
                std::memcpy(want.data() + kSlack + 2 + 8 * size_t(f) + 4, in32.data() + 4 * size_t(f), 4);
            }
            CbExpectSame(want, stereo.store, what + " mono to stereo");
            if (::testing::Test::HasFailure()) return;
            CbExpectSame(want, both.store, what + " mono to stereo in place");
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The channel kernels: each against its rule written per unit, apart (misaligned) and, where the
// kernel allows it, in place; the rest of the buffer stays guard.
struct CbChannelCase {
    const char* name;
    int inUnit, outUnit;  // bytes read and written per frame or sample
    bool inPlace;         // the result is also checked with the destination on the source
    std::function<void(const CbSet&, BYTE* out, const BYTE* in, int n)> run;
    std::function<void(BYTE* out, const BYTE* in, int n)> rule;
};

int32_t CbLoad24(const BYTE* p) { return CbLoad(p, 3); }
// Stores the low bytes of v, which on a little-endian machine come first in memory; higher bits
// are dropped.
void CbStore(BYTE* p, int32_t v, int bytes) { std::memcpy(p, &v, size_t(bytes)); }

TEST(ConvertBodies, ChannelKernelsMatchBaselineAndRule) {
    // The two pack cases differ in which bytes survive: a shift of 8 keeps the upper three bytes
    // of each word, a shift of 0 the lower three.
    const CbChannelCase cases[] = {
        {"mono to stereo 16", 2, 4, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.monoToStereo16(o, i, n); },
         [](BYTE* o, const BYTE* i, int n) {
             for (int f = 0; f < n; ++f) std::memcpy(o + 4 * f, i + 2 * f, 2), std::memcpy(o + 4 * f + 2, i + 2 * f, 2);
         }},
        {"mono to stereo 24", 3, 6, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.monoToStereo24(o, i, n); },
         [](BYTE* o, const BYTE* i, int n) {
             for (int f = 0; f < n; ++f) std::memcpy(o + 6 * f, i + 3 * f, 3), std::memcpy(o + 6 * f + 3, i + 3 * f, 3);
         }},
        {"stereo to mono 24", 6, 3, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.mixStereoToMono24(i, o, n); },
         [](BYTE* o, const BYTE* i, int n) {
             // Two 24-bit samples sum to at most 25 bits, so 32-bit arithmetic is enough, and the
             // shift rounds down as in the 16-bit mix.
             for (int f = 0; f < n; ++f) CbStore(o + 3 * f, (CbLoad24(i + 6 * f) + CbLoad24(i + 6 * f + 3)) >> 1, 3);
         }},
        {"stereo to mono 32", 8, 4, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.mixStereoToMono32(i, o, n); },
         [](BYTE* o, const BYTE* i, int n) {
             // The 32-bit mix needs a 64-bit sum: 2147483647 twice is 4294967294, too large for
             // int32_t, and halves back to 2147483647.
             for (int f = 0; f < n; ++f)
                 CbStore(o + 4 * f, int32_t((int64_t(CbLoad(i + 8 * f, 4)) + CbLoad(i + 8 * f + 4, 4)) >> 1), 4);
         }},
        {"pack 32 to 24 by 8", 4, 3, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.pack32To24(o, i, n, 8); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) CbStore(o + 3 * k, CbLoad(i + 4 * k, 4) >> 8, 3); }},
        {"pack 32 to 24 by 0", 4, 3, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.pack32To24(o, i, n, 0); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) CbStore(o + 3 * k, CbLoad(i + 4 * k, 4), 3); }},
        {"deinterleave 24", 6, 6, false,
         [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.deinterleave24(i, o, o + 3 * size_t(n), n); },
         [](BYTE* o, const BYTE* i, int n) {
             // The two output channels share one buffer: the left takes the first 3 * n bytes and
             // the right follows directly, so an overrun of the left channel damages the start of
             // the right.
             for (int f = 0; f < n; ++f) std::memcpy(o + 3 * f, i + 6 * f, 3), std::memcpy(o + 3 * (n + f), i + 6 * f + 3, 3);
         }},
        {"deinterleave 24 in 32", 8, 6, false,
         [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.deinterleave24In32ToPacked(i, o, o + 3 * size_t(n), n); },
         [](BYTE* o, const BYTE* i, int n) {
             for (int f = 0; f < n; ++f) {
                 // Unsigned, so the shift brings in zeros; the top byte is not stored anyway. The
                 // sample is the upper three bytes of its word, and the lowest byte is dropped.
                 uint32_t l, r;
                 std::memcpy(&l, i + 8 * f, 4), std::memcpy(&r, i + 8 * f + 4, 4);
                 CbStore(o + 3 * f, int32_t(l >> 8), 3), CbStore(o + 3 * (n + f), int32_t(r >> 8), 3);
             }
         }},
        {"reverse 24", 3, 3, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.reverse24(o, i, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) std::memcpy(o + 3 * k, i + 3 * (n - 1 - k), 3); }},
        {"reverse 48", 6, 6, true, [](const CbSet& s, BYTE* o, const BYTE* i, int n) { s.reverse48(o, i, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) std::memcpy(o + 6 * k, i + 6 * (n - 1 - k), 6); }},
    };
    // The in-place only kernels: the buffer holds the input and receives the output.
    const CbChannelCase inPlaceOnly[] = {
        {"stereo to left 16", 4, 2, true, [](const CbSet& s, BYTE* o, const BYTE*, int n) { s.stereoToLeft16(o, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int f = 0; f < n; ++f) std::memcpy(o + 2 * f, i + 4 * f, 2); }},
        {"stereo to left 32", 8, 4, true, [](const CbSet& s, BYTE* o, const BYTE*, int n) { s.stereoToLeft32(o, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int f = 0; f < n; ++f) std::memcpy(o + 4 * f, i + 8 * f, 4); }},
        {"widen 16 to 24", 2, 3, true, [](const CbSet& s, BYTE* o, const BYTE*, int n) { s.widen16To24(o, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) o[3 * k] = 0, std::memcpy(o + 3 * k + 1, i + 2 * k, 2); }},
        {"widen 16 to 32", 2, 4, true, [](const CbSet& s, BYTE* o, const BYTE*, int n) { s.widen16To32(o, n); },
         [](BYTE* o, const BYTE* i, int n) {
             // The 16 bits go to the top of the word above two zero bytes: 0x1234 becomes
             // 0x12340000, in memory 00 00 34 12.
             for (int k = 0; k < n; ++k) o[4 * k] = o[4 * k + 1] = 0, std::memcpy(o + 4 * k + 2, i + 2 * k, 2);
         }},
        {"widen 24 to 32", 3, 4, true, [](const CbSet& s, BYTE* o, const BYTE*, int n) { s.widen24To32(o, n); },
         [](BYTE* o, const BYTE* i, int n) { for (int k = 0; k < n; ++k) o[4 * k] = 0, std::memcpy(o + 4 * k + 1, i + 3 * k, 3); }},
    };
    const std::vector<CbSet> sets = CbSets();
    for (int n : CbLengths()) {
        const std::vector<BYTE> in = CbIntInput(size_t(n) * 2, 4, uint32_t(n + 11));  // 8 bytes a frame at most
        auto check = [&](const CbChannelCase& c, bool apart) {
            // Takes the larger of input and output, since in place one buffer has to hold both.
            // want is sized like a CbBuffer of this room, because the comparison requires equal
            // sizes.
            const size_t room = size_t(n) * size_t(std::max(c.inUnit, c.outUnit));
            std::vector<BYTE> want(room + 2 * kSlack + 64, kGuard);
            if (apart) {
                c.rule(want.data() + kSlack + 1, in.data(), n);
            } else {
                // A narrowing kernel leaves source bytes behind its output, so the expectation
                // starts from the source: stereo to mono 24 reads 6 bytes a frame and writes 3,
                // and the second half of the buffer must stay as it was.
                std::memcpy(want.data() + kSlack + 1, in.data(), size_t(n) * c.inUnit);
                c.rule(want.data() + kSlack + 1, in.data(), n);
            }
            for (const CbSet& set : sets) {
                const std::string what =
                    std::string(set.name) + " " + c.name + " n " + std::to_string(n) + (apart ? " apart" : " in place");
                CbBuffer out(room);
                if (apart) {
                    CbBuffer src(room);
                    // Source and destination sit at different odd offsets, 3 and 1, so they do not
                    // share an alignment.
                    std::memcpy(src.At(3), in.data(), size_t(n) * c.inUnit);
                    c.run(set, out.At(1), src.At(3), n);
                } else {
                    std::memcpy(out.At(1), in.data(), size_t(n) * c.inUnit);
                    c.run(set, out.At(1), out.At(1), n);
                }
                CbExpectSame(want, out.store, what);
                // Leaves only the lambda; the loops that call it test for failure again to end the
                // run.
                if (::testing::Test::HasFailure()) return;
            }
        };
        for (const CbChannelCase& c : cases) {
            check(c, true);
            if (c.inPlace) check(c, false);
            if (::testing::Test::HasFailure()) return;
        }
        for (const CbChannelCase& c : inPlaceOnly) {
            check(c, false);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace

// The peak folds: every set against the lane-by-lane rule, from seeds inside and outside the
// values, over 0-70 groups and long runs, misaligned.
TEST(ConvertBodies, MinMaxFoldsMatchLaneByLaneRule) {
    using Fold = decltype(&cvt_sse::MinMaxWords);
    struct FoldSet {
        const char* name;
        Fold words, dwords;
    };
    std::vector<FoldSet> sets = {{"sse", &cvt_sse::MinMaxWords, &cvt_sse::MinMaxDwords}};
    if (UseAvx2Bodies()) sets.push_back({"avx2", &cvt_avx2::MinMaxWords, &cvt_avx2::MinMaxDwords});
    // The fixed seed makes a failing case come up again with the same data.
    std::mt19937 rng(7);
    std::vector<size_t> counts;
    for (size_t g = 0; g <= 70; ++g) counts.push_back(g);
    // Counts on both sides of a power of two and a long odd one, beyond the short runs of up to 70
    // groups.
    counts.insert(counts.end(), {127, 128, 129, 313});
    for (bool words : {true, false})
        for (size_t groups : counts)
            for (size_t shift : {0, 1, 3}) {
                // The folds only read this memory, so it has no guard zones; the shift moves the
                // groups off their alignment.
                std::vector<BYTE> store(groups * 16 + shift);
                for (BYTE& b : store) b = BYTE(rng());
                BYTE* src = store.data() + shift;
                // Seeds: the values nothing passes, or a narrow range that some values pass.
                for (bool narrow : {false, true}) {
                    int32_t lo[8], hi[8];
                    const int lanes = words ? 8 : 4;
                    for (int k = 0; k < lanes; ++k) {
                        // The wide seeds are neutral, so any value replaces them and zero groups
                        // return them unchanged. The narrow ones give each lane its own range,
                        // such as 300 to 350 in lane 3, so a fold that ignores its seeds or mixes
                        // up lanes shows.
                        lo[k] = narrow ? 100 * k : (words ? 32767 : 2147483647);
                        hi[k] = narrow ? 100 * k + 50 : (words ? -32768 : -2147483647 - 1);
                    }
                    for (size_t g = 0; g < groups; ++g)
                        for (int k = 0; k < lanes; ++k) {
                            // A group is 16 bytes, that is eight words or four dwords, and lane k
                            // of the result covers element k of every group.
                            const BYTE* p = src + 16 * g + size_t(k) * (words ? 2 : 4);
                            int32_t v;
                            if (words) {
                                int16_t h;
                                std::memcpy(&h, p, 2);
                                v = h;
                            } else {
                                std::memcpy(&v, p, 4);
                            }
                            lo[k] = std::min(lo[k], v), hi[k] = std::max(hi[k], v);
                        }
                    // One lane type for the two widths: 16-bit or 32-bit lanes.
                    auto check = [&](auto zero, Fold fold, const char* set) {
                        using L = decltype(zero);
                        // The type of the first argument picks the lane width: int16_t gives eight
                        // lanes and int32_t four, matching the expected values above.
                        constexpr int kLanes = int(16 / sizeof(L));
                        L l[kLanes], h[kLanes];
                        for (int k = 0; k < kLanes; ++k)
                            l[k] = L(narrow ? 100 * k : std::numeric_limits<L>::max()),
                            h[k] = L(narrow ? 100 * k + 50 : std::numeric_limits<L>::min());
                        __m128i mn, mx;
                        // The seeds go in through the same two vectors that return the result, so
                        // they have to be reloaded for each set; otherwise the second set would
                        // start from the first one's result.
                        std::memcpy(&mn, l, 16), std::memcpy(&mx, h, 16);
                        fold(src, groups, &mn, &mx);
                        std::memcpy(l, &mn, 16), std::memcpy(h, &mx, 16);
                        for (int k = 0; k < kLanes; ++k) {
                            // The expected values are held as 32-bit integers for both widths; a
                            // 16-bit lane is widened for the comparison without changing its
                            // value.
                            ASSERT_EQ(l[k], lo[k]) << set << " groups " << groups << " lane " << k;
                            ASSERT_EQ(h[k], hi[k]) << set << " groups " << groups << " lane " << k;
                        }
                    };
                    for (const FoldSet& set : sets) {
                        if (words) check(int16_t(0), set.words, set.name);
                        else check(int32_t(0), set.dwords, set.name);
                    }
                }
            }
}
