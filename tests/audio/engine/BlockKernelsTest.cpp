/*
 * Checks the block operations for float and double against plain scalar loops and against values
 * worked out by hand. Each body set is a table of function pointers, so one generic driver runs
 * the dispatched, 128-bit and, where the processor allows, 256-bit bodies over the same lengths,
 * gains and offsets. The driver gives the vector body and the plain loop equal copies of random
 * data between guard elements and compares the whole buffers afterwards. The remaining tests cover
 * the flush-to-zero bit, which belongs to the calling thread, and the plain fallback bodies, which
 * must leave that bit alone.
 */
#include "audio/engine/BlockKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "audio/engine/BlockKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"

// A named namespace: the test program is a unity build.
namespace block_kernels_test {

// One set of the nine operations on one element type.
template <class T>
struct Ops {
    const char* name;
    void (*copy)(T*, const T*, int);
    // The first value goes to even indexes and the second to odd ones, so an odd length ends on
    // the first value.
    void (*fill)(T*, T, T, int);
    void (*scale)(T*, const T*, T, int);
    void (*add)(T*, const T*, int);
    void (*addScaled)(T*, const T*, T, int);
    void (*scaleStereo)(T*, const T*, T, T, int);
    void (*addScaledStereo)(T*, const T*, T, T, int);
    // For the two pan members the count is of mono source elements, so they write twice that many
    // destination elements.
    void (*pan)(T*, const T*, T, T, int);
    void (*addPan)(T*, const T*, T, T, int);
};

// The dispatched set must stay first, because LengthsUpTo5000 takes element 0 as the bodies the
// process picked.
std::vector<Ops<float>> FloatSets() {
    std::vector<Ops<float>> sets = {
        {"dispatched", CopyFloatSse, FillPairFloatSse, ScaleFloatSse, AddFloatSse, AddScaledFloatSse,
         ScaleStereoFloatSse, AddScaledStereoFloatSse, PanMonoToStereoFloatSse, AddPanMonoToStereoFloatSse},
        {"128-bit", block_sse::CopyFloat, block_sse::FillPairFloat, block_sse::ScaleFloat, block_sse::AddFloat,
         block_sse::AddScaledFloat, block_sse::ScaleStereoFloat, block_sse::AddScaledStereoFloat,
         block_sse::PanMonoToStereoFloat, block_sse::AddPanMonoToStereoFloat},
    };
    // The 256-bit bodies are called directly here, past any dispatch, so they may be listed only
    // where the processor can execute them.
    if (RecordAllowsAvx2(HostProcessorRecord()))
        sets.push_back({"256-bit", block_avx2::CopyFloat, block_avx2::FillPairFloat, block_avx2::ScaleFloat,
                        block_avx2::AddFloat, block_avx2::AddScaledFloat, block_avx2::ScaleStereoFloat,
                        block_avx2::AddScaledStereoFloat, block_avx2::PanMonoToStereoFloat,
                        block_avx2::AddPanMonoToStereoFloat});
    return sets;
}

// Keeps the same order as FloatSets, with the dispatched set at index 0.
std::vector<Ops<double>> DoubleSets() {
    std::vector<Ops<double>> sets = {
        {"dispatched", CopyDoubleSse2, FillPairDoubleSse2, ScaleDoubleSse2, AddDoubleSse2, AddScaledDoubleSse2,
         ScaleStereoDoubleSse2, AddScaledStereoDoubleSse2, PanMonoToStereoDoubleSse2, AddPanMonoToStereoDoubleSse2},
        {"128-bit", block_sse::CopyDouble, block_sse::FillPairDouble, block_sse::ScaleDouble, block_sse::AddDouble,
         block_sse::AddScaledDouble, block_sse::ScaleStereoDouble, block_sse::AddScaledStereoDouble,
         block_sse::PanMonoToStereoDouble, block_sse::AddPanMonoToStereoDouble},
    };
    if (RecordAllowsAvx2(HostProcessorRecord()))
        sets.push_back({"256-bit", block_avx2::CopyDouble, block_avx2::FillPairDouble, block_avx2::ScaleDouble,
                        block_avx2::AddDouble, block_avx2::AddScaledDouble, block_avx2::ScaleStereoDouble,
                        block_avx2::AddScaledStereoDouble, block_avx2::PanMonoToStereoDouble,
                        block_avx2::AddPanMonoToStereoDouble});
    return sets;
}

// The plain loops the vector bodies must reproduce.
template <class T>
void RefScaleStereo(T* d, const T* s, T gL, T gR, int n, bool accumulate) {
    for (int i = 0; i < n; ++i) {
        // The gain goes by the parity of the index, left on even elements. Passing the same gain
        // twice turns this into the reference for the single-gain operations too.
        T p = s[i] * ((i & 1) ? gR : gL);
        d[i] = accumulate ? d[i] + p : p;
    }
}

template <class T>
void RefPan(T* d, const T* s, T gL, T gR, int n, bool accumulate) {
    // Source element i lands on destination elements 2i and 2i + 1, so element 3 fills 6 and 7.
    for (int i = 0; i < n; ++i) {
        T l = s[i] * gL, r = s[i] * gR;
        d[2 * i] = accumulate ? d[2 * i] + l : l;
        d[2 * i + 1] = accumulate ? d[2 * i + 1] + r : r;
    }
}

// Values at which a vector body and a scalar loop could part: subnormals, NaN, infinities, both
// zeros and the extremes of the range.
template <class T>
T Special(unsigned k) {
    using L = std::numeric_limits<T>;
    // Some entries matter through the gains they meet: the smallest normal value times 0.9999999
    // falls into the subnormal range and is flushed, and the largest value times 2 overflows to
    // infinity.
    const T v[] = {L::denorm_min(), -L::denorm_min() * 5, L::min() / 3, L::min(), L::quiet_NaN(),
                   L::infinity(), -L::infinity(), T(0), -T(0), L::max(), T(1e-20), T(-0.9999999)};
    // The modulus has to equal the number of entries above; a larger one would read past the
    // array.
    return v[k % 12];
}

// The same size and seed give the same data within a build, so a failing case can be repeated.
template <class T>
std::vector<T> Data(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    std::vector<T> v(n);
    // About one element in nine is a special value, picked by a second draw; the rest lie between
    // -2 and 2.
    for (size_t i = 0; i < n; ++i) v[i] = rng() % 9 == 0 ? Special<T>(unsigned(rng())) : T(u(rng));
    return v;
}

// Same bits, or both NaN: which NaN x86 returns when both operands are NaN depends on operand
// order, which the compiler may swap in either body.
template <class T>
bool Same(T a, T b) {
    // Comparing bytes tells 0.0 from -0.0, which == would call equal.
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// Must stay larger than any destination offset, since the offset eats into the rear guard.
const int kPad = 16;

// A destination with guard elements on both sides.
template <class T>
struct Guarded {
    std::vector<T> buf;
    int off;
    // The offset moves the data without changing the buffer's size: with offset 3 there are 19
    // guard elements in front and 13 behind.
    Guarded(const std::vector<T>& init, int offset) : off(offset) {
        buf.assign(init.size() + 2 * kPad, T(12345));
        std::copy(init.begin(), init.end(), buf.begin() + kPad + off);
    }
    T* p() { return buf.data() + kPad + off; }
};

// Compares the guards and the elements beyond the written range as well, so a write outside the
// range fails too. The written count only serves the message.
template <class T>
::testing::AssertionResult Equal(Guarded<T>& got, Guarded<T>& want, int written, const std::string& what) {
    for (size_t i = 0; i < got.buf.size(); ++i)
        if (!Same(got.buf[i], want.buf[i])) {
            // Positions count from the first destination element, so a negative one is in the
            // front guard: with offset 1, buffer index 16 is position -1.
            long pos = long(i) - kPad - got.off;
            return ::testing::AssertionFailure() << what << ": element " << pos << " of " << written << " is "
                                                 << got.buf[i] << ", plain gives " << want.buf[i];
        }
    return ::testing::AssertionSuccess();
}

// Runs through every length from 0 to 67 to meet each short tail, then takes larger ones, many of
// them on or beside a power of two.
std::vector<int> Lengths() {
    std::vector<int> n;
    for (int i = 0; i <= 67; ++i) n.push_back(i);
    for (int i : {127, 128, 129, 255, 256, 257, 1000, 1023, 1025, 4093, 4096, 4999, 5000}) n.push_back(i);
    return n;
}

template <class T>
std::vector<T> Gains() {
    using L = std::numeric_limits<T>;
    // Order matters: Differential pairs each gain with the one after it, and the last, infinity,
    // with the leading 0.
    return {T(0), T(1.0), T(0.9999999), T(-1), T(2), T(1e-30), L::denorm_min(), L::quiet_NaN(), L::infinity()};
}

// Runs every member of every body set against the plain loops on one shape of call.
template <class T>
void Differential(const std::vector<Ops<T>>& sets, const std::vector<int>& lengths, const std::vector<T>& gains,
                  const std::vector<std::array<int, 2>>& offsets) {
    SetFlushToZero();  // the plain loops run under the same rule the vector members set
    for (int n : lengths) {
        // The 8 spare elements cover the source offset and let the fill case read s[0] and s[1]
        // even when n is 0.
        std::vector<T> src = Data<T>(size_t(n) + 8, unsigned(n) * 7 + 1);
        // Sized for the pan operations, which write 2 * n elements. The surplus holds ordinary
        // data that must come through unchanged.
        std::vector<T> dst0 = Data<T>(size_t(2 * n) + 8, unsigned(n) * 7 + 2);
        for (const auto& o : offsets) {
            const T* s = src.data() + o[1];
            for (size_t g = 0; g < gains.size(); ++g) {
                T gL = gains[g], gR = gains[(g + 1) % gains.size()];
                for (const Ops<T>& ops : sets) {
                    std::string at = std::string(ops.name) + " n=" + std::to_string(n) + " dst+" +
                                     std::to_string(o[0]) + " src+" + std::to_string(o[1]) + " g=" +
                                     std::to_string(double(gL)) + "/" + std::to_string(double(gR));
                    // Both buffers are rebuilt from dst0 for every operation, so none works on an
                    // earlier one's result, and the accumulating ones start from the same old
                    // values.
                    auto check = [&](const char* op, int written, auto run, auto ref) {
                        Guarded<T> got(dst0, o[0]), want(dst0, o[0]);
                        run(got.p());
                        ref(want.p());
                        EXPECT_TRUE(Equal(got, want, written, std::string(op) + " " + at));
                    };
                    check("ScaleStereo", n, [&](T* d) { ops.scaleStereo(d, s, gL, gR, n); },
                          [&](T* d) { RefScaleStereo(d, s, gL, gR, n, false); });
                    check("AddScaledStereo", n, [&](T* d) { ops.addScaledStereo(d, s, gL, gR, n); },
                          [&](T* d) { RefScaleStereo(d, s, gL, gR, n, true); });
                    check("Scale", n, [&](T* d) { ops.scale(d, s, gL, n); },
                          [&](T* d) { RefScaleStereo(d, s, gL, gL, n, false); });
                    check("AddScaled", n, [&](T* d) { ops.addScaled(d, s, gL, n); },
                          [&](T* d) { RefScaleStereo(d, s, gL, gL, n, true); });
                    check("PanMonoToStereo", 2 * n, [&](T* d) { ops.pan(d, s, gL, gR, n); },
                          [&](T* d) { RefPan(d, s, gL, gR, n, false); });
                    check("AddPanMonoToStereo", 2 * n, [&](T* d) { ops.addPan(d, s, gL, gR, n); },
                          [&](T* d) { RefPan(d, s, gL, gR, n, true); });
                    // Without a gain argument these calls would be identical for each further
                    // gain, so they run for the first one only.
                    if (g > 0) continue;  // the rest take no gain
                    check("Add", n, [&](T* d) { ops.add(d, s, n); },
                          [&](T* d) {
                              for (int i = 0; i < n; ++i) d[i] += s[i];
                          });
                    check("Copy", n, [&](T* d) { ops.copy(d, s, n); },
                          [&](T* d) { std::memcpy(d, s, sizeof(T) * size_t(n)); });
                    // Taken from the source data, so the pair can hold subnormals, which the fill
                    // must store unflushed for the comparison to pass.
                    T a = s[0], b = s[1];
                    check("FillPair", n, [&](T* d) { ops.fill(d, a, b, n); },
                          [&](T* d) {
                              for (int i = 0; i < n; ++i) d[i] = (i & 1) ? b : a;
                          });
                }
            }
        }
    }
}

// Offsets count elements, not bytes: {3, 2} shifts a float destination by 12 bytes and its source
// by 8.
const std::vector<std::array<int, 2>> kOffsets = {{0, 0}, {1, 0}, {0, 1}, {3, 2}};  // dst, src

TEST(BlockKernels, FloatBodiesEqualThePlainLoops) { Differential(FloatSets(), Lengths(), Gains<float>(), kOffsets); }

TEST(BlockKernels, DoubleBodiesEqualThePlainLoops) {
    Differential(DoubleSets(), Lengths(), Gains<double>(), kOffsets);
}

// Lengths up to 5000 (every one to 300, where each tail and step count shows up many times over),
// through the bodies the process picked, misaligned.
TEST(BlockKernels, LengthsUpTo5000) {
    std::vector<int> all;
    for (int n = 0; n <= 300; ++n) all.push_back(n);
    // A step of 61 is odd, so the 78 lengths it yields reach every remainder modulo 64.
    for (int n = 301; n < 5000; n += 61) all.push_back(n);
    all.push_back(5000);
    // The two gains are used in both orders, so each is once the left and once the right one.
    Differential(std::vector<Ops<float>>{FloatSets()[0]}, all, {0.9999999f, -0.5f}, {{1, 3}});
    Differential(std::vector<Ops<double>>{DoubleSets()[0]}, all, {0.9999999, -0.5}, {{1, 3}});
}

// The expected values do not come from the reference loops, so a mistake shared by those loops and
// the bodies would still show here.
TEST(BlockKernels, SmallCasesByHand) {
    for (const Ops<float>& ops : FloatSets()) {
        SCOPED_TRACE(ops.name);
        float src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        float dst[12];
        std::fill(dst, dst + 12, -7.0f);
        // A right gain of 0 must clear the odd elements, not leave their old -7.
        ops.scaleStereo(dst, src, 2, 0, 10);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(dst[i], i % 2 ? 0.0f : 2.0f * src[i]) << i;
        EXPECT_EQ(dst[10], -7.0f);

        std::fill(dst, dst + 12, -7.0f);
        // Five mono elements fill ten destination elements, so dst[10] is the first that must keep
        // its -7.
        ops.pan(dst, src, 0.5f, 0.25f, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(dst[2 * i], src[i] * 0.5f);
            EXPECT_EQ(dst[2 * i + 1], src[i] * 0.25f);
        }
        EXPECT_EQ(dst[10], -7.0f);

        std::fill(dst, dst + 12, -7.0f);
        ops.fill(dst, 1e-15f, -1e-15f, 8);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], i % 2 ? -1e-15f : 1e-15f);
        EXPECT_EQ(dst[8], -7.0f);

        std::fill(dst, dst + 12, -7.0f);
        // Worked through: -7 + 3 * 1 = -4 and -7 + 3 * 3 = 2; the length of 3 leaves dst[3] alone.
        ops.addScaled(dst, src, 3, 3);
        EXPECT_EQ(dst[0], -4.0f);
        EXPECT_EQ(dst[2], 2.0f);
        EXPECT_EQ(dst[3], -7.0f);
        // A length of zero must write nothing, so the -4 from the step before survives both calls.
        ops.copy(dst, src, 0);
        ops.add(dst, src, 0);
        EXPECT_EQ(dst[0], -4.0f);
    }
    for (const Ops<double>& ops : DoubleSets()) {
        SCOPED_TRACE(ops.name);
        double src[3] = {1, -2, 4}, dst[8];
        std::fill(dst, dst + 8, 9.0);
        ops.addPan(dst, src, 1, -1, 3);
        // Starting from 9, source 1 gives 10 and 8, -2 gives 7 and 11, and 4 gives 13 and 5; the
        // last two elements lie past the end.
        const double want[8] = {10, 8, 7, 11, 13, 5, 9, 9};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[i], want[i]) << i;
    }
}

// Clears flush-to-zero for the test and puts the caller's control word back afterwards.
struct ControlWord {
    // Initialised before the constructor's body runs, so it holds the word as it was before the
    // bit is cleared.
    unsigned saved = _mm_getcsr();
    ControlWord() { _mm_setcsr(saved & ~0x8000u); }
    ~ControlWord() { _mm_setcsr(saved); }
};

TEST(BlockKernels, FlushToZeroIsSetAndStaysSet) {
    // Run on a thread of its own, so the setting does not leak into other tests.
    std::thread([] {
        ControlWord cw;
        // Volatile makes the multiplication happen at run time under the current control word, not
        // at compile time. The product, 1e-40, is below the smallest normal float, about 1.2e-38,
        // but still representable as a subnormal.
        volatile float tiny = 1e-30f, small = 1e-10f;
        EXPECT_NE(tiny * small, 0.0f);  // a subnormal result, kept
        float x = 1e-30f, y;
        ScaleFloatSse(&y, &x, 1e-10f, 1);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(tiny * small, 0.0f);  // the scalar unit flushes too from now on
        EXPECT_TRUE(_mm_getcsr() & 0x8000u);

        // Cleared again so that the next check can only pass if the copy itself sets the bit.
        _mm_setcsr(_mm_getcsr() & ~0x8000u);
        double dx = 1e-300, dy;
        CopyDoubleSse2(&dy, &dx, 1);  // any member sets it
        EXPECT_TRUE(_mm_getcsr() & 0x8000u);
    }).join();
}

TEST(BlockKernels, PlainFallbacksMoveBitPatterns) {
    ControlWord cw;  // the plain bodies must not need or touch it
    // A signalling NaN: moving it through a floating-point register that quiets NaNs would change
    // its bits, so the comparison below is of raw memory.
    const uint32_t snan = 0x7f800001u;
    uint32_t src[7] = {snan, 1, 0x00000001u, 3, 0xffffffffu, 5, 6}, dst[9] = {};
    CopyDwords(dst + 1, src, 7);
    EXPECT_EQ(std::memcmp(dst + 1, src, sizeof src), 0);
    EXPECT_EQ(dst[0], 0u);
    EXPECT_EQ(dst[8], 0u);

    unsigned char raw[8 * 6 + 1] = {};
    // Eleven 4-byte elements from byte 1 end at byte 44, which makes raw[45] the first byte that
    // must stay 0.
    FillPair(raw + 1, snan, 0x80000000u, 11);  // no alignment needed
    for (int i = 0; i < 11; ++i) {
        uint32_t w;
        std::memcpy(&w, raw + 1 + 4 * i, 4);
        EXPECT_EQ(w, i % 2 ? 0x80000000u : snan) << i;
    }
    EXPECT_EQ(raw[45], 0);

    double d[6];
    std::fill(d, d + 6, 0.5);
    double denorm = std::numeric_limits<double>::denorm_min();
    // Five elements end on the first value, so d[4] is the subnormal and d[5] keeps 0.5. The sign
    // of d[1] is checked by signbit because -0.0 equals 0.0.
    FillPairDouble(d, denorm, -0.0, 5);
    EXPECT_EQ(std::memcmp(&d[0], &denorm, 8), 0);
    EXPECT_TRUE(std::signbit(d[1]));
    EXPECT_EQ(d[4], denorm);
    EXPECT_EQ(d[5], 0.5);
    double e[6] = {};
    CopyDoubles(e, d, 5);
    EXPECT_EQ(std::memcmp(e, d, 5 * 8), 0);
    EXPECT_EQ(e[5], 0.0);
    EXPECT_FALSE(_mm_getcsr() & 0x8000u);
}

// Lengths around the 64-byte steps, zero and non-zero patterns, a guard after the last element.
TEST(BlockKernels, PlainPairFillsEveryLength) {
    const uint32_t patterns[][2] = {{0, 0}, {0x3f800000u, 0xbf800000u}, {0, 0x80000000u}, {7, 7}};
    for (const auto& pt : patterns) {
        // Gives every length from 0 to 40 and then 69, after which the step of 29 passes the
        // limit.
        for (int n = 0; n <= 70; n += (n < 40 ? 1 : 29)) {
            std::vector<uint32_t> w(size_t(n) + 2, 0xdeadbeefu);
            FillPair(w.data() + 1, pt[0], pt[1], n);
            EXPECT_EQ(w[0], 0xdeadbeefu);
            for (int i = 0; i < n; ++i) ASSERT_EQ(w[size_t(i) + 1], pt[i & 1]) << "n " << n << " at " << i;
            EXPECT_EQ(w[size_t(n) + 1], 0xdeadbeefu) << "n " << n;

            double a, b;
            // The two doubles hold the same halves in opposite order, so swapping the elements or
            // the halves of one shows whenever the pattern's values differ.
            uint64_t bits[2] = {uint64_t(pt[0]) << 32 | pt[1], uint64_t(pt[1]) << 32 | pt[0]};
            std::memcpy(&a, &bits[0], 8);
            std::memcpy(&b, &bits[1], 8);
            std::vector<double> d(size_t(n) + 2, 0.25);
            FillPairDouble(d.data() + 1, a, b, n);
            EXPECT_EQ(d[0], 0.25);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(std::memcmp(&d[size_t(i) + 1], &bits[i & 1], 8), 0) << "n " << n << " at " << i;
            EXPECT_EQ(d[size_t(n) + 1], 0.25) << "n " << n;
        }
    }
}

}  // namespace block_kernels_test
