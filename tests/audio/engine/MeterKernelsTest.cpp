/*
 * Checks the level-meter kernels, which fold a block of interleaved samples into one record per
 * channel holding a peak and a sum of squares. Small cases worked by hand come first, then random
 * buffers of many lengths and alignments are run through the plain and vector kernels and compared
 * with simple reference loops. Bit 1 of the flags asks for sums, and bit 0 for peaks, which some
 * kernels measure regardless. The last test calls the inner loops of each vector width directly.
 * Vector kernels leave flush-to-zero switched on in the calling thread, so tests that compare tiny
 * values set that mode first.
 */
#include "audio/engine/MeterKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/MeterKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"

// A named namespace: the test program is a unity build.
namespace meter_kernels_test {

// This is the smallest normal float. A measured peak has to be greater to replace it, so silence
// leaves the record as it was.
const float kEmpty = 1.17549435e-38f;  // the meter's empty peak

struct Records {
    // The kernels fill two records at most; the third is there to catch a write past the pair, and
    // the 42 in reserved to catch a write outside the two measured fields.
    MeterChannelValue v[3];
    explicit Records(float peak = kEmpty, float sum = 0) {
        for (MeterChannelValue& r : v) r = {peak, sum, 42.0f};
    }
};

// Compares bit patterns, so 0 and -0 count as different, but two NaNs match whatever their
// payloads.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

using Kernel = void (*)(MeterChannelValue*, int, int, const void*, int);

// Plain references written from the rules: per channel the extremes (16-bit) or the largest
// single-precision square (float), and an exact (16-bit) or running double sum of squares.
void RefPcm16(MeterChannelValue* v, int channels, bool peaks, bool sums, const int16_t* s, int frames) {
    if (channels <= 0 || frames <= 0) return;
    // Anything but mono is read as interleaved pairs, even when channels is 6, so the stride is 2
    // and not the channel count.
    int w = channels == 1 ? 1 : 2;
    for (int c = 0; c < w; ++c) {
        int peak = 0;
        int64_t sum = 0;
        for (int f = 0; f < frames; ++f) {
            // Widened to int first, since the magnitude of -32768 is 32768, which does not fit in
            // 16 bits.
            int x = s[f * w + c];
            peak = std::max(peak, std::abs(x));
            // One full-scale square is 2^30, so two of them would already overflow a 32-bit sum.
            sum += int64_t(x) * x;
        }
        if (peaks && float(peak) > v[c].peak) v[c].peak = float(peak);
        // The block is added in double and rounded to float once, which makes an exact comparison
        // with the kernels possible.
        if (sums) v[c].sumSquares = float(double(v[c].sumSquares) + double(sum));
    }
}

void RefFloat(MeterChannelValue* v, int channels, bool sums, const float* s, int frames, double* exactSum) {
    if (channels <= 0 || frames <= 0) return;
    int w = channels == 1 ? 1 : 2;
    for (int c = 0; c < w; ++c) {
        float peak = 0;
        double sum = v[c].sumSquares;
        for (int f = 0; f < frames; ++f) {
            float x = s[f * w + c];
            // The float peak is stored squared, unlike the 16-bit one. A comparison with NaN is
            // false, so a NaN cannot become the peak, though it does go into the sum.
            if (x * x > peak) peak = x * x;
            sum += double(x) * double(x);
        }
        if (peak > v[c].peak) v[c].peak = peak;
        if (sums) v[c].sumSquares = float(sum);
        // Set even when sums were not asked for, but left alone on an empty call, so the caller
        // must give it a starting value.
        exactSum[c] = sum;
    }
}

// A float sum as the kernels give it: within a few parts in a million of the exact one (squares
// of tiny samples flush to zero, hence the absolute slack).
::testing::AssertionResult CloseSum(float got, double exact) {
    // An exact sum too large for a float becomes infinity and then matches an infinite result.
    // Otherwise the bound is relative: a sum of 1000 may be off by 0.004.
    bool same = (std::isnan(exact) && std::isnan(got)) || (std::isinf(float(exact)) && got == float(exact)) ||
                std::fabs(double(got) - exact) <= 4e-6 * std::fabs(exact) + 1e-30;
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " against " << exact;
}

TEST(MeterKernels, Pcm16ByHand) {
    for (Kernel k : {MeterPcm16, MeterPcm16Sse}) {
        Records r;
        int16_t a[] = {-32768, 5};
        k(r.v, 1, 3, a, 2);
        EXPECT_EQ(r.v[0].peak, 32768.0f);
        // Floats near 2^30 are 128 apart, so the 25 is lost in this expression just as it is when
        // the kernel rounds its sum.
        EXPECT_EQ(r.v[0].sumSquares, 1073741824.0f + 25.0f);
        EXPECT_EQ(r.v[0].reserved, 42.0f);

        Records s(kEmpty, 10.0f);
        int16_t b[] = {100, -200};
        k(s.v, 1, 3, b, 2);
        EXPECT_EQ(s.v[0].peak, 200.0f);
        // The stored 10 is added to, not replaced: 10 + 10000 + 40000.
        EXPECT_EQ(s.v[0].sumSquares, 50010.0f);
        EXPECT_EQ(s.v[1].peak, kEmpty);  // mono touches channel 0 only

        Records t;
        // Interleaved, the left channel is 1000, -20 and the right is -3, 7, so the peaks are 1000
        // and 7.
        int16_t c[] = {1000, -3, -20, 7};
        k(t.v, 2, 1, c, 2);
        EXPECT_EQ(t.v[0].peak, 1000.0f);
        EXPECT_EQ(t.v[1].peak, 7.0f);
        EXPECT_EQ(t.v[0].sumSquares, 0.0f);  // not asked for
        EXPECT_EQ(t.v[2].peak, kEmpty);
    }
    // Without bit 0 the vector kernel leaves the peaks alone; the plain one always measures them.
    int16_t c[] = {1000, -3, -20, 7};
    Records p, q;
    MeterPcm16Sse(p.v, 2, 2, c, 2);
    MeterPcm16(q.v, 2, 2, c, 2);
    EXPECT_EQ(p.v[0].peak, kEmpty);
    EXPECT_EQ(q.v[0].peak, 1000.0f);
    // 1000^2 + 20^2 on the left, and 3^2 + 7^2 = 58 on the right.
    EXPECT_EQ(p.v[0].sumSquares, 1000400.0f);
    EXPECT_EQ(p.v[1].sumSquares, 58.0f);
    EXPECT_EQ(q.v[1].sumSquares, 58.0f);
}

TEST(MeterKernels, FloatByHand) {
    float a[] = {0.5f, -0.75f};
    for (Kernel k : {MeterFloat, MeterFloatSse}) {
        Records r;
        k(r.v, 1, 3, a, 2);
        // The peak is 0.75 squared. These samples and their squares are exact in binary, so the
        // results can be compared for equality.
        EXPECT_EQ(r.v[0].peak, 0.5625f);
        EXPECT_EQ(r.v[0].sumSquares, 0.8125f);
        Records s;
        k(s.v, 1, 1, a, 2);
        EXPECT_EQ(s.v[0].peak, 0.5625f);  // peaks always
        EXPECT_EQ(s.v[0].sumSquares, 0.0f);
    }
    // 20 samples of 0.5 starting 4 bytes past a 16-byte boundary.
    alignas(16) float b[24];
    std::fill(b, b + 24, 0.5f);
    Records r(kEmpty, 1.5f);
    MeterFloatSsePeakSum(r.v, 1, b + 1, 20);
    EXPECT_EQ(r.v[0].peak, 0.25f);
    // The stored 1.5 plus 20 times 0.25.
    EXPECT_EQ(r.v[0].sumSquares, 6.5f);

    double d[] = {0.5, -0.75, 0.25, 0.0};
    Records t(kEmpty, 1.0f);
    MeterDouble(t.v, 2, 3, d, 2);
    EXPECT_EQ(t.v[0].peak, 0.25f);
    EXPECT_EQ(t.v[1].peak, 0.5625f);
    // The left channel adds 0.25 + 0.0625 to the stored 1, and the right adds 0.5625 + 0.
    EXPECT_EQ(t.v[0].sumSquares, 1.3125f);
    EXPECT_EQ(t.v[1].sumSquares, 1.5625f);
}

TEST(MeterKernels, StoredPeaksStayAndEmptyCallsChangeNothing) {
    int16_t s16[] = {3, -4, 5, -6};
    float f[] = {0.1f, 0.2f, -0.3f, 0.4f};
    double d[] = {0.1, 0.2, -0.3, 0.4};
    struct Case {
        const char* name;
        Kernel k;
        const void* data;
    };
    const Case cases[] = {{"MeterPcm16", MeterPcm16, s16},   {"MeterPcm16Sse", MeterPcm16Sse, s16},
                          {"MeterFloat", MeterFloat, f},     {"MeterFloatSse", MeterFloatSse, f},
                          {"MeterDouble", MeterDouble, d}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A stored peak of 1e9 is above anything these samples can reach, so it must survive while
        // the sums still grow.
        Records r(1e9f, 2.0f);
        c.k(r.v, 2, 3, c.data, 2);
        EXPECT_EQ(r.v[0].peak, 1e9f);
        EXPECT_EQ(r.v[1].peak, 1e9f);
        EXPECT_GT(r.v[0].sumSquares, 2.0f);
        for (int frames : {0, -1}) {
            Records e(0.5f, 2.0f);
            // Three kinds of empty call: no frames or a negative count of them, no channels, and a
            // negative channel count. The last two pass four frames, so it is the channel count
            // alone that stops them.
            c.k(e.v, 2, 3, c.data, frames);
            c.k(e.v, 0, 3, c.data, 4);
            c.k(e.v, -2, 3, c.data, 4);
            for (const MeterChannelValue& v : e.v) {
                EXPECT_EQ(v.peak, 0.5f);
                EXPECT_EQ(v.sumSquares, 2.0f);
                EXPECT_EQ(v.reserved, 42.0f);
            }
        }
        // More channels than two meter as a pair; the third record is never touched.
        Records m;
        // The buffers hold four samples, which is two frames read as pairs. A stride of six would
        // run past their end.
        c.k(m.v, 6, 3, c.data, 2);
        EXPECT_EQ(m.v[2].peak, kEmpty);
        EXPECT_EQ(m.v[2].sumSquares, 0.0f);
    }
}

std::vector<int> Lengths() {
    std::vector<int> n;
    // The short lengths cover every remainder a vector loop can leave over, and the longer ones
    // fall on both sides of 64 and 4096.
    for (int i = 0; i <= 40; ++i) n.push_back(i);
    for (int i : {63, 64, 65, 127, 1000, 4095, 4096, 4097, 5000}) n.push_back(i);
    return n;
}

TEST(MeterKernels, Pcm16KernelsEqualAnExactReference) {
    std::mt19937 rng(5);
    for (int n : Lengths()) {
        for (int channels : {1, 2}) {
            int count = n * channels;
            // The spare samples leave room for the starting offsets of 0, 3 and 6 used below,
            // which move the data off its alignment.
            std::vector<int16_t> buf(size_t(count) + 9);
            int kind = n % 3;  // noise, full-scale negative, mixed with extremes
            for (int16_t& s : buf)
                s = kind == 1 ? int16_t(-32768) : kind == 2 && rng() % 4 == 0 ? int16_t(rng() % 2 ? 32767 : -32768)
                                                                               : int16_t(rng());
            for (int off = 0; off < 8; off += 3) {
                const int16_t* s = buf.data() + off;
                for (int flags = 0; flags < 4; ++flags) {
                    Records plain(kEmpty, 0.25f), vec(kEmpty, 0.25f), ref(kEmpty, 0.25f), refVec(kEmpty, 0.25f);
                    MeterPcm16(plain.v, channels, flags, s, n);
                    MeterPcm16Sse(vec.v, channels, flags, s, n);
                    // The plain kernel measures peaks whatever bit 0 says, so its reference is
                    // told to as well. The vector kernel's reference follows the flag.
                    RefPcm16(ref.v, channels, true, flags & 2, s, n);
                    RefPcm16(refVec.v, channels, flags & 1, flags & 2, s, n);
                    std::string at = "n=" + std::to_string(n) + " ch=" + std::to_string(channels) +
                                     " off=" + std::to_string(off) + " flags=" + std::to_string(flags);
                    for (int c = 0; c < 3; ++c) {
                        EXPECT_TRUE(SameFloat(plain.v[c].peak, ref.v[c].peak)) << at << " c" << c;
                        EXPECT_TRUE(SameFloat(plain.v[c].sumSquares, ref.v[c].sumSquares)) << at << " c" << c;
                        EXPECT_TRUE(SameFloat(vec.v[c].peak, refVec.v[c].peak)) << at << " c" << c;
                        EXPECT_TRUE(SameFloat(vec.v[c].sumSquares, refVec.v[c].sumSquares)) << at << " c" << c;
                    }
                }
            }
        }
    }
    // Full-scale everywhere: the sum is 5000 * 2^30, exactly a float.
    std::vector<int16_t> full(5000, int16_t(-32768));
    Records r;
    MeterPcm16Sse(r.v, 1, 3, full.data(), 5000);
    EXPECT_EQ(r.v[0].sumSquares, 5000.0f * 1073741824.0f);
    EXPECT_EQ(r.v[0].peak, 32768.0f);
}

template <class T>
T Special(std::mt19937& rng) {
    using L = std::numeric_limits<T>;
    // Squaring these hits both ends of the range: as a float, 1e-20 gives 1e-40, below the
    // smallest normal value, and the largest value overflows to infinity. The modulus below must
    // equal the number of entries.
    const T v[] = {L::denorm_min(), L::min() / 3, T(1e-20), T(0), -T(0), L::infinity(), -L::infinity(), L::max(),
                   T(-0.9999999)};
    return v[rng() % 9];
}

TEST(MeterKernels, FloatKernelsAgreeWithAReference) {
    SetFlushToZero();  // what the vector kernels run under
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int n : Lengths()) {
        for (int channels : {1, 2}) {
            for (int variant = 0; variant < 3; ++variant) {
                // 0: plain noise; 1: with subnormals, infinities and zeros; 2: one NaN as well.
                std::vector<float> buf(size_t(n * channels) + 9);
                for (float& s : buf) s = variant && rng() % 5 == 0 ? Special<float>(rng) : u(rng);
                // The NaN is placed at index 3 or later, so the run that starts at offset 3 is
                // sure to contain it. For the run at offset 0 it may lie past the end.
                if (variant == 2 && n > 0) buf[3 + size_t(rng() % size_t(n * channels))] = std::nanf("");
                for (int off = 0; off < 4; off += 3) {
                    const float* s = buf.data() + off;
                    for (int flags = 0; flags < 4; ++flags) {
                        Records ref(kEmpty, 0.25f);
                        // Starts at the same 0.25 as the records' sums.
                        double exact[2] = {0.25, 0.25};
                        RefFloat(ref.v, channels, flags & 2, s, n, exact);
                        for (Kernel k : {MeterFloat, MeterFloatSse}) {
                            Records got(kEmpty, 0.25f);
                            k(got.v, channels, flags, s, n);
                            std::string at = std::string(k == MeterFloat ? "plain" : "vector") + " n=" +
                                             std::to_string(n) + " ch=" + std::to_string(channels) + " v" +
                                             std::to_string(variant) + " off=" + std::to_string(off) +
                                             " flags=" + std::to_string(flags);
                            for (int c = 0; c < 3; ++c) {
                                // Peaks must match exactly, since the largest of a set of squares
                                // does not depend on the order they are visited in. A rounded sum
                                // does depend on it, hence the tolerance below.
                                EXPECT_TRUE(SameFloat(got.v[c].peak, ref.v[c].peak))
                                    << at << " c" << c << " " << got.v[c].peak << " vs " << ref.v[c].peak;
                                if ((flags & 2) && c < (channels == 1 ? 1 : 2) && n > 0)
                                    EXPECT_TRUE(CloseSum(got.v[c].sumSquares, exact[c])) << at << " c" << c;
                                else
                                    EXPECT_EQ(got.v[c].sumSquares, 0.25f) << at << " c" << c;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(MeterKernels, NanNeverBecomesAPeak) {
    SetFlushToZero();
    std::vector<float> f(37, std::nanf(""));
    // The one measurable sample: its square, 0.25, must be the peak although the other 36 samples
    // are NaN.
    f[20] = -0.5f;
    for (Kernel k : {MeterFloat, MeterFloatSse}) {
        Records r;
        k(r.v, 1, 3, f.data(), 37);
        EXPECT_EQ(r.v[0].peak, 0.25f);
        EXPECT_TRUE(std::isnan(r.v[0].sumSquares));
        Records all;
        // Ten frames of two channels read samples 0 to 19 and stop just short of the -0.5 at index
        // 20.
        k(all.v, 2, 1, f.data(), 10);
        EXPECT_EQ(all.v[0].peak, kEmpty);  // nothing measurable
    }
    std::vector<double> d(9, std::nan(""));
    d[4] = 2.0;
    Records r;
    MeterDouble(r.v, 1, 3, d.data(), 9);
    EXPECT_EQ(r.v[0].peak, 4.0f);
}

TEST(MeterKernels, OnlyTheVectorKernelsSetFlushToZero) {
    std::thread([] {
        // The control register belongs to the thread, so a fresh thread keeps these changes away
        // from the tests that rely on the mode. 0x8000 is its flush-to-zero bit.
        unsigned saved = _mm_getcsr();
        float f[4] = {0.5f, 0.25f, 1e-30f, 0};
        int16_t i16[4] = {1, 2, 3, 4};
        double d[4] = {0.5, 0.25, 1e-300, 0};
        for (Kernel k : {MeterPcm16, MeterFloat, MeterDouble}) {
            // Cleared before each kernel, so that a mode left on by one cannot be blamed on the
            // next.
            _mm_setcsr(saved & ~0x8000u);
            Records r;
            k(r.v, 2, 3, k == MeterPcm16 ? static_cast<const void*>(i16) : k == MeterFloat ? static_cast<const void*>(f) : d, 2);
            EXPECT_FALSE(_mm_getcsr() & 0x8000u);
        }
        for (Kernel k : {MeterPcm16Sse, MeterFloatSse}) {
            _mm_setcsr(saved & ~0x8000u);
            Records r;
            k(r.v, 2, 3, k == MeterPcm16Sse ? static_cast<const void*>(i16) : f, 2);
            EXPECT_TRUE(_mm_getcsr() & 0x8000u);
        }
        _mm_setcsr(saved);
    }).join();
}

// Each width's loops, whichever the process picked, against the plain measure of the samples
// they say they took.
struct LaneSet {
    const char* name;
    // The count is in samples, not frames, and width is the interleave. The return value says how
    // many samples from the front were measured; the rest are left to the caller.
    int64_t (*pcm16)(const int16_t*, int64_t, int, bool, bool, MeterLanes16&);
    int64_t (*real32)(const float*, int64_t, int, bool, MeterLanesReal&);
    int64_t (*real64)(const double*, int64_t, int, bool, MeterLanesReal&);
};

TEST(MeterKernels, EveryLaneWidthAgreesWithPlain) {
    SetFlushToZero();
    std::vector<LaneSet> sets = {{"128-bit", meter_sse::Pcm16Lanes, meter_sse::FloatLanes, meter_sse::DoubleLanes}};
    // AVX2 instructions fault on a processor without them, so the wider set joins only when the
    // host's record allows it.
    if (RecordAllowsAvx2(HostProcessorRecord()))
        sets.push_back({"256-bit", meter_avx2::Pcm16Lanes, meter_avx2::FloatLanes, meter_avx2::DoubleLanes});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    for (const LaneSet& set : sets) {
        for (int count : {0, 7, 8, 15, 16, 17, 31, 32, 33, 100, 1001, 5000}) {
            // The extra element gives data() real storage to point at when count is 0.
            std::vector<int16_t> i16(size_t(count) + 1);
            std::vector<float> f32(size_t(count) + 1);
            std::vector<double> f64(size_t(count) + 1);
            for (int i = 0; i < count; ++i) {
                i16[size_t(i)] = rng() % 7 == 0 ? int16_t(-32768) : int16_t(rng());
                f32[size_t(i)] = rng() % 7 == 0 ? Special<float>(rng) : float(u(rng));
                f64[size_t(i)] = rng() % 7 == 0 ? Special<double>(rng) : u(rng);
            }
            for (int width : {1, 2}) {
                std::string at = std::string(set.name) + " count=" + std::to_string(count) + " w=" + std::to_string(width);
                // The limits start inverted so that the first sample replaces both. If nothing is
                // taken they stay as they are, and the reference loop below starts from the same
                // values.
                MeterLanes16 l16 = {{32767, 32767}, {-32768, -32768}, {0, 0}};
                int64_t took = set.pcm16(i16.data(), count, width, true, true, l16);
                EXPECT_LE(took, count);
                // Stopping in the middle of a frame would swap the channels for whoever measures
                // the remaining samples.
                EXPECT_EQ(took % width, 0);
                for (int c = 0; c < width; ++c) {
                    int lo = 32767, hi = -32768;
                    int64_t sum = 0;
                    // Measures just the samples reported as taken, one channel at a time, so the
                    // check holds however wide the vectors are.
                    for (int64_t i = c; i < took; i += width) {
                        lo = std::min<int>(lo, i16[size_t(i)]);
                        hi = std::max<int>(hi, i16[size_t(i)]);
                        sum += int64_t(i16[size_t(i)]) * i16[size_t(i)];
                    }
                    EXPECT_EQ(l16.lo[c], lo) << at;
                    EXPECT_EQ(l16.hi[c], hi) << at;
                    EXPECT_EQ(l16.sum[c], sum) << at;
                }
                for (bool sums : {false, true}) {
                    // These peaks are compared raw, with no empty-peak threshold to hide tiny
                    // values. Flush-to-zero must therefore apply to the reference too: 1e-20f
                    // squared is 0 with it and about 1e-40 without.
                    MeterLanesReal r32 = {{0, 0}, {0, 0}}, r64 = {{0, 0}, {0, 0}};
                    int64_t took32 = set.real32(f32.data(), count, width, sums, r32);
                    int64_t took64 = set.real64(f64.data(), count, width, sums, r64);
                    for (int c = 0; c < width; ++c) {
                        float p32 = 0;
                        double s32 = 0, p64 = 0, s64 = 0;
                        for (int64_t i = c; i < took32; i += width) {
                            float x = f32[size_t(i)];
                            p32 = std::max(p32, x * x);
                            s32 += double(x) * double(x);
                        }
                        for (int64_t i = c; i < took64; i += width) {
                            double x = f64[size_t(i)];
                            p64 = std::max(p64, x * x);
                            s64 += x * x;
                        }
                        // Widening a float to double is exact, so equality is a fair test here.
                        EXPECT_EQ(r32.peak[c], double(p32)) << at;
                        EXPECT_EQ(r64.peak[c], p64) << at;
                        if (sums) {
                            EXPECT_TRUE(CloseSum(float(r32.sum[c]), s32)) << at;
                            // Equality is tried first because two infinite sums differ by NaN,
                            // which would fail the tolerance test.
                            EXPECT_TRUE(r64.sum[c] == s64 || std::fabs(r64.sum[c] - s64) <= 1e-12 * std::fabs(s64)) << at;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace meter_kernels_test
