// The buffer primitives' plain and SIMD bodies against each other, and the filter designers'
// responses computed apart by python3 from their coefficients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "audio/engine/SampleDispatch.h"
#include "tests/support/RunTool.h"

TEST(SampleDispatch, PlainAndSimdBodiesGiveTheSameBuffers) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    alignas(16) float src[67], a[67], b[67];
    for (float& v : src) v = u(rng);
    // 268 bytes is the whole array of 67 floats. 3 is less than one sample, and 10 and 36 leave a
    // remainder: 36 bytes hold nine floats, but only four doubles and half of another.
    for (size_t bytes : {0, 3, 10, 16, 36, 268}) {
        for (int width : {32, 64}) {
            // Both targets start out equal and are compared in full, so a write past the requested
            // bytes by just one body fails too.
            std::memset(a, 0, sizeof a);
            std::memset(b, 0, sizeof b);
            CopySampleBufferPlain(a, src, bytes, width);
            CopySampleBufferSse(b, src, bytes, width);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << bytes << " " << width;
        }
    }
    // Ten bytes at 32 bits: two samples, the partial third left alone.
    std::memset(a, 0, sizeof a);
    CopySampleBuffer(a, src, 10, 32);
    EXPECT_EQ(src[1], a[1]);
    EXPECT_EQ(0.0f, a[2]);
    alignas(16) uint32_t w1[23], w2[23];
    FillFramePatternPlain(w1, 7, 9, 23);
    FillFramePatternSse(w2, 7, 9, 23);
    EXPECT_EQ(0, std::memcmp(w1, w2, sizeof w1));
    // The two values alternate, so odd positions hold the second. The odd count of 23 ends on an
    // unpaired first value.
    EXPECT_EQ(9u, w1[21]);
    alignas(16) double d1[11], d2[11];
    FillFramePattern64Plain(d1, 0.5, -0.5, 11);
    FillFramePattern64Sse2(d2, 0.5, -0.5, 11);
    EXPECT_EQ(0, std::memcmp(d1, d2, sizeof d1));
    // Frames have two channels, so 33 frames read 66 of the 67 floats. The powers must match
    // exactly, without a tolerance.
    for (size_t frames : {1, 5, 16, 33})
        EXPECT_EQ(PeakPowerPlain(src, frames, 2), PeakPowerSse(src, frames, 2)) << frames;
    EXPECT_EQ(PeakPowerPlain(src, 33, 2), PeakPower(src, 33, 2));
    EXPECT_TRUE(HasSSE() && HasSSE2());  // every x86-64 has both
}

TEST(SampleDispatch, DesignedFiltersReachTheirGainsWherePython3SaysTheyDo) {
    struct Case {
        const char* what;
        BiquadCoefficients c;
        double at;          // Hz
        double expectDb;    // |H| there
    };
    const LONG fs = 48000;
    const std::vector<Case> cases = {
        {"peak at f0", DesignPeak(fs, 1000, 9, 200), 1000, 9},
        {"peak far below", DesignPeak(fs, 1000, 9, 200), 20, 0},
        {"peak far above", DesignPeak(fs, 1000, 9, 200), 20000, 0},
        {"cut at f0", DesignPeak(fs, 3000, -12, 500), 3000, -12},
        {"peak by Q", DesignPeakQ(fs, 5000, 6, 2), 5000, 6},
        {"peak by Q near the top", DesignPeakQ(fs, 20000, 6, 1), 20000, 6},
        {"flat at 0 dB", DesignPeak(fs, 1000, 0, 200), 5000, 0},  // at f0 itself 0/0
        {"low shelf at 0 Hz", DesignLowShelf(fs, 200, 6), 0, 6},
        {"low shelf at fs/2", DesignLowShelf(fs, 200, 6), 24000, 0},
        {"high shelf at fs/2", DesignHighShelf(fs, 8000, -6), 24000, -6},
        {"high shelf at 0 Hz", DesignHighShelf(fs, 8000, -6), 0, 0},
    };
    std::ostringstream script;
    // Seventeen significant digits carry a double through text unchanged; fewer would make python3
    // judge rounded coefficients.
    script.precision(17);
    script << "import cmath,math\nfs=48000\n";
    // Evaluates the response on the unit circle at the case's frequency. The denominator subtracts
    // a1 and a2, so the coefficients are stored with the sign under which the feedback terms are
    // added.
    for (const Case& k : cases)
        script << "b0,b1,b2,a1,a2=" << k.c.b0 << "," << k.c.b1 << "," << k.c.b2 << "," << k.c.a1 << "," << k.c.a2
               << "\nz=cmath.exp(-2j*math.pi*" << k.at << "/fs)\n"
               << "print(20*math.log10(abs((b0+b1*z+b2*z*z)/(1-a1*z-a2*z*z))))\n";
    // The notches print a plain magnitude instead of decibels, because the logarithm of an exact
    // zero would stop the script.
    const auto notch = DesignNotch(fs, 4, 2000), notchB = DesignNotchBandwidth(fs, 300, 2000);
    for (const auto& n : {notch, notchB})
        script << "b0,b1,b2,a1,a2=" << n.b0 << "," << n.b1 << "," << n.b2 << "," << n.a1 << "," << n.a2
               << "\nz=cmath.exp(-2j*math.pi*2000/fs)\nprint(abs((b0+b1*z+b2*z*z)/(1-a1*z-a2*z*z)))\n";
    // The script is passed in single quotes, so it must not contain one itself. Error output is
    // merged into the text that a failure reports.
    const auto py = talvotest::RunTool("python3 -c '" + script.str() + "' 2>&1");
    if (!py.Ok()) ADD_FAILURE() << py.out;
    TALVO_REQUIRE_TOOL(py.Ok(), "python3 is needed");
    std::istringstream in(py.out);
    // The numbers arrive in the order the script printed them: the cases first, then the two
    // notches.
    for (const Case& k : cases) {
        double db = 1e9;
        in >> db;
        EXPECT_NEAR(k.expectDb, db, 0.05) << k.what;
    }
    for (int i = 0; i < 2; ++i) {
        double mag = 1;
        in >> mag;
        EXPECT_LT(mag, 1e-9) << "notch " << i;
    }
    // 0 dB: the flat case exactly.
    const auto flat = DesignPeak(fs, 1000, 0, 200);
    // At 0 dB the numerator and denominator are the same polynomial, 1 - 2cz + z*z, so the gain is
    // 1 wherever that is not zero. The feedback coefficients are therefore the negated b1 and b2.
    const double c = std::cos(2 * M_PI * 1000 / fs);
    EXPECT_EQ(1.0, flat.b0);
    EXPECT_DOUBLE_EQ(-2 * c, flat.b1);
    EXPECT_EQ(1.0, flat.b2);
    EXPECT_DOUBLE_EQ(2 * c, flat.a1);
    EXPECT_EQ(-1.0, flat.a2);
}
