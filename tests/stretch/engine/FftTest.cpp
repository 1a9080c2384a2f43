/*
 * Checks the analysis windows and the two FFT implementations against known properties,
 * hand-worked values and numpy. Complex data is a flat float array of 2n values, real and
 * imaginary parts alternating, and the transforms overwrite it, so each test keeps its input and
 * works on copies. CFft needs a successful SetSize before it transforms, just as a window needs a
 * successful Build before its lookups mean anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "stretch/engine/AnalysisWindow.h"
#include "stretch/engine/Fft.h"
#include "tests/stretch/engine/PythonFloats.h"

using namespace stretch;

namespace {

// Reseeding on each call makes the data repeatable for a given n and seed, whatever ran before.
// Values lie in -1..1.
std::vector<float> RandomComplex(int n, unsigned seed) {
    std::vector<float> v(2 * n);
    srand(seed);
    for (auto& x : v) x = static_cast<float>(rand()) / RAND_MAX * 2.0f - 1.0f;
    return v;
}

}  // namespace

TEST(StretchWindow, HannHasMeanOneAndPeakTwoAtTheCentre) {
    CHannWindow w;
    ASSERT_TRUE(w.Build(1024));
    double sum = 0;
    for (int i = 0; i < 1024; ++i) sum += w.Table()[i];
    EXPECT_NEAR(sum / 1024, 1.0, 1e-6);
    // A plain Hann window averages one half and peaks at 1, so scaling it to mean one doubles the
    // peak.
    EXPECT_NEAR(w.ValueAt(512), 2.0f, 1e-6);
    EXPECT_FLOAT_EQ(w.ValueAt(0), 0.0f);
}

TEST(StretchWindow, TrapezoidRampsOverEightPointsOfAThousand) {
    CTrapezoidWindow w;
    ASSERT_TRUE(w.Build(1024));
    // The ramps add up to 3.5 each and the 1009 flat points to 1009, in all 1016, so scaling to
    // mean one puts the flat part at 1024 / 1016, about 1.008. The ramp checks are therefore
    // relative to it.
    const float flat = w.ValueAt(512);
    // Before scaling: i / 8 up to 8, (1024 - i) / 8 above 1016, 1 between.
    EXPECT_FLOAT_EQ(w.ValueAt(0), 0.0f);
    EXPECT_NEAR(w.ValueAt(4), flat * 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(w.ValueAt(8), flat);
    EXPECT_FLOAT_EQ(w.ValueAt(1016), flat);
    EXPECT_NEAR(w.ValueAt(1020), flat * 0.5f, 1e-6);
    EXPECT_NEAR(w.ValueAt(1023), flat / 8, 1e-6);
    double sum = 0;
    for (int i = 0; i < 1024; ++i) sum += w.Table()[i];
    EXPECT_NEAR(sum / 1024, 1.0, 1e-5);
}

TEST(StretchWindow, BlackmanHarrisMeanAndClampedLookups) {
    CBlackmanHarrisWindow w;
    ASSERT_TRUE(w.Build(64));
    double sum = 0;
    for (int i = 0; i < 64; ++i) sum += w.Table()[i];
    EXPECT_NEAR(sum / 64, 1.0, 1e-5);
    // Indexes outside the table read its nearest end instead of memory beyond it.
    EXPECT_EQ(w.ValueAt(-5), w.Table()[0]);
    EXPECT_EQ(w.ValueAt(64 + 3), w.Table()[63]);
    float frame[64];
    for (float& x : frame) x = 1.0f;
    // With false, the window starts at the middle of the frame: element 31 keeps its 1, element 32
    // is scaled.
    w.Apply(frame, false);
    EXPECT_EQ(frame[31], 1.0f);
    EXPECT_EQ(frame[32], w.Table()[32]);
    // A refused Build also drops the 64-point table, so lookups then read 0.
    EXPECT_FALSE(w.Build(0));
    EXPECT_EQ(w.ValueAt(3), 0.0f);
}

TEST(StretchFft, SizesItCannotTakeAreRefused) {
    CFft fft;
    EXPECT_EQ(fft.SetSize(0), -4);
    EXPECT_EQ(fft.SetSize(-8), -4);
    EXPECT_EQ(fft.SetSize(1000), -4);
    // This is a power of two but too large; 1 << 16 is still accepted in the round-trip test.
    EXPECT_EQ(fft.SetSize(1 << 20), -4);
    EXPECT_FALSE(fft.Ready());
    std::vector<float> v = {1, 2, 3, 4};
    fft.Forward(v.data());  // no table: nothing happens
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(fft.SetSize(4096), 0);
    EXPECT_EQ(fft.Log2Size(), 12);
}

TEST(StretchFft, ForwardThenInverseReturnsTheInput) {
    for (int n : {8, 256, 4096, 1 << 16}) {
        CFft fft;
        ASSERT_EQ(fft.SetSize(n), 0);
        const auto in = RandomComplex(n, n);
        auto v = in;
        fft.Forward(v.data());
        // Inverse divides by n itself, so the round trip needs no scaling by the caller.
        fft.Inverse(v.data());
        for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(v[i], in[i], 1e-5) << n << " at " << i;
    }
}

// Values written at their bit-reversed places and transformed from there give Forward's result
// to the bit; the places for 8 points are those worked out by hand.
TEST(StretchFft, ForwardOfReversedPlacesMatchesForward) {
    CFft none;
    EXPECT_EQ(none.Reversed(), nullptr);
    for (int n : {8, 1024, 1 << 14}) {
        CFft fft;
        ASSERT_EQ(fft.SetSize(n), 0);
        const int* order = fft.Reversed();
        ASSERT_NE(order, nullptr);
        if (n == 8) {
            // Each index has its three bits mirrored: 1 is 001 and goes to 100, which is 4; 3 is
            // 011 and goes to 110, which is 6.
            const int byHand[8] = {0, 4, 2, 6, 1, 5, 3, 7};
            for (int i = 0; i < 8; ++i) EXPECT_EQ(order[i], byHand[i]) << i;
        }
        const auto in = RandomComplex(n, 11 * n);
        auto natural = in;
        // A place that the order table missed would stay NaN, which equals nothing, and so fail
        // the comparison below.
        std::vector<float> placed(2 * n, NAN);
        for (int i = 0; i < n; ++i) {
            placed[2 * order[i]] = in[2 * i];
            placed[2 * order[i] + 1] = in[2 * i + 1];
        }
        fft.Forward(natural.data());
        fft.ForwardOfReversed(placed.data());
        for (int i = 0; i < 2 * n; ++i) ASSERT_EQ(placed[i], natural[i]) << n << " at " << i;
    }
}

TEST(StretchFft, Radix2ThereAndBackGivesNTimesTheInput) {
    const int n = 512;
    const auto in = RandomComplex(n, 3);
    auto v = in;
    ComplexFftRadix2(v.data(), +1, n);
    ComplexFftRadix2(v.data(), -1, n);
    // Neither direction scales, so values grow up to 512 times, and the tolerance is wider than
    // for CFft.
    for (int i = 0; i < 2 * n; ++i) ASSERT_NEAR(v[i], n * in[i], 1e-3) << i;
}

// Both transforms against numpy.fft: the largest difference within 1e-5 of the largest value.
TEST(StretchFft, AgreesWithNumpy) {
    STRETCH_REQUIRE_NUMPY();
    talvotest::TempDir dir;
    for (int n : {8, 1024, 8192}) {
        const auto in = RandomComplex(n, 7 * n);
        auto fwd = in, inv = in, rad = in;
        CFft fft;
        ASSERT_EQ(fft.SetSize(n), 0);
        fft.Forward(fwd.data());
        fft.Inverse(inv.data());
        // Sign -1 is the forward direction, compared with np.fft.fft below.
        ComplexFftRadix2(rad.data(), -1, n);
        ASSERT_TRUE(stretchtest::WriteFloats(dir.file("in.f32"), in));
        ASSERT_TRUE(stretchtest::WriteFloats(dir.file("fwd.f32"), fwd));
        ASSERT_TRUE(stretchtest::WriteFloats(dir.file("inv.f32"), inv));
        ASSERT_TRUE(stretchtest::WriteFloats(dir.file("rad.f32"), rad));
        // The script joins even and odd floats into complex numbers, computes its references in
        // double precision and prints three relative errors, in the order forward, inverse,
        // radix-2, that sscanf reads back.
        const auto run = stretchtest::RunPython(dir, R"(
import numpy as np
def c(name):
    v = np.fromfile(name, dtype=np.float32).astype(np.float64)
    return v[0::2] + 1j * v[1::2]
x = c('in.f32')
def rel(got, want):
    return np.max(np.abs(got - want)) / np.max(np.abs(want))
print(rel(c('fwd.f32'), np.fft.fft(x)), rel(c('inv.f32'), np.fft.ifft(x)), rel(c('rad.f32'), np.fft.fft(x)))
)");
        ASSERT_TRUE(run.Ok()) << run.out;
        double f = 1, i = 1, r = 1;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "%lf %lf %lf", &f, &i, &r), 3) << run.out;
        EXPECT_LT(f, 1e-5) << n;
        EXPECT_LT(i, 1e-5) << n;
        EXPECT_LT(r, 1e-5) << n;
    }
}
