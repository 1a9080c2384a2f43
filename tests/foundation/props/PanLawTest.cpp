/*
 * Checks the functions that turn a pan position from 0 to 1 into a left and a right gain under a
 * numbered law, along with the offset, decibel, fixed-point and curve-shape helpers next to them.
 * Most pan checks go through a small wrapper that returns both gains as a pair. They cover the
 * centre, the ends, the shape in between and the total power, so a changed law shows up in more
 * than one test.
 */
#include "foundation/props/PanLaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/props/FaderTaper.h"

namespace {

struct Gains {
    float left, right;
};

Gains Pan(float p, int law) {
    // Both gains start at -7, which no check expects, so an output that ComputePanGains leaves
    // unwritten is noticed.
    Gains g{-7.0f, -7.0f};
    ComputePanGains(p, &g.left, &g.right, law);
    return g;
}

// Centre gains of every law, and the default for numbers outside 1..5.
TEST(PanLaw, CentreGainsPerLaw) {
    struct Case {
        int law;
        float centre;
    } cases[] = {{1, 0.70710678f}, {2, 1.0f}, {3, 0.70710678f}, {4, 0.5f}, {5, 1.0f},
                 {0, 1.0f},        {7, 1.0f}, {-3, 1.0f}};
    for (const Case& c : cases) {
        Gains g = Pan(0.5f, c.law);
        EXPECT_FLOAT_EQ(g.left, c.centre) << c.law;
        EXPECT_FLOAT_EQ(g.right, c.centre) << c.law;
    }
}

// The constant-power laws snap near the centre and the ends; linear and balance do not.
TEST(PanLaw, SnapsAndShapes) {
    // Without the snap the left gain would be cos(0.99995 * pi/2), about 0.00008, instead of exact
    // silence.
    Gains g = Pan(0.99995f, 1);
    EXPECT_EQ(g.left, 0.0f);
    EXPECT_EQ(g.right, 1.0f);
    g = Pan(0.00005f, 3);
    EXPECT_EQ(g.left, 1.0f);
    EXPECT_EQ(g.right, 0.0f);
    g = Pan(0.99995f, 2);
    EXPECT_EQ(g.right, float(1.4142135623730951));
    g = Pan(0.99995f, 4);  // no snap: 1 - p of the float nearest 0.99995
    EXPECT_EQ(g.left, float(1.0 - double(0.99995f)));
    EXPECT_NEAR(g.left, 0.00005, 1e-8);
    EXPECT_EQ(g.right, 0.99995f);
    // Law 1 follows cosine and sine, here of 22.5 degrees. Law 3 below uses square roots:
    // sqrt(0.75) = 0.866 and sqrt(0.25) = 0.5.
    g = Pan(0.25f, 1);
    EXPECT_FLOAT_EQ(g.left, 0.92387953f);
    EXPECT_FLOAT_EQ(g.right, 0.38268343f);
    g = Pan(0.25f, 3);
    EXPECT_FLOAT_EQ(g.left, 0.8660254f);
    EXPECT_FLOAT_EQ(g.right, 0.5f);
    g = Pan(0.25f, 0);
    EXPECT_FLOAT_EQ(g.left, float(1.4142135623730951 * std::cos(0.25 * 1.5707963267948966)));
    g = Pan(0.50005f, 1);  // inside the centre snap
    EXPECT_EQ(g.left, float(0.7071067811865475));
    EXPECT_EQ(g.left, g.right);
    // Balance keeps the nearer side at full gain and lowers the other in a straight line: 2 * (1 -
    // 0.75) = 0.5.
    g = Pan(0.75f, 5);
    EXPECT_EQ(g.left, 0.5f);
    EXPECT_EQ(g.right, 1.0f);

    float l = 0, r = 0;
    // Called directly, the balance function snaps to 1 near the centre, while law 5 at the same
    // position gives 2 * 0.49995 = 0.9999. The two are not interchangeable.
    ComputeBalanceGains(0.49995f, &l, &r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 1.0f);
    g = Pan(0.49995f, 5);
    EXPECT_EQ(g.left, 1.0f);
    EXPECT_FLOAT_EQ(g.right, 0.9999f);
    ComputeBalanceGains(0.0f, &l, &r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 0.0f);
    ComputeBalanceGains(1.0f, &l, &r);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(r, 1.0f);
}

// Constant power: left^2 + right^2 is the law's k^2 all the way across.
TEST(PanLaw, ConstantPowerAcrossTheRange) {
    // Laws 2 and 0 scale by the square root of 2 to reach unity at the centre, so their sum of
    // squares is 2. Law 4 is left out because its power dips: 0.25 + 0.25 at the centre against 1
    // at the ends.
    for (int law : {1, 2, 3, 0}) {
        double k2 = (law == 2 || law == 0) ? 2.0 : 1.0;
        for (int i = 0; i <= 1000; ++i) {
            Gains g = Pan(float(i) / 1000, law);
            EXPECT_NEAR(double(g.left) * g.left + double(g.right) * g.right, k2, 1e-6) << law << " " << i;
        }
    }
}

TEST(PanLaw, OffsetsAndDecibels) {
    EXPECT_EQ(ApplyBipolarOffset(0.3f, 0.5f), 0.3f);
    EXPECT_EQ(ApplyBipolarOffset(0.3f, 0.0f), 0.0f);
    EXPECT_EQ(ApplyBipolarOffset(0.3f, 1.0f), 1.0f);
    // An offset of 0.5 is neutral. Above it the value moves towards 1, here halfway: 0.3 + 0.7 *
    // 0.5 = 0.65; below it the value shrinks towards 0.
    EXPECT_FLOAT_EQ(ApplyBipolarOffset(0.3f, 0.75f), 0.65f);
    EXPECT_FLOAT_EQ(ApplyBipolarOffset(0.3f, 0.25f), 0.15f);
    // 101/127 is unity gain, so combining it with another position must give that position back.
    for (int x = 1; x <= 127; ++x) {
        float a = float(x) / 127;
        EXPECT_NEAR(CombineFaderPositions(a, 101.0f / 127), a, 2e-6) << x;
    }
    EXPECT_NEAR(CombineFaderPositions(101.0f / 127, 101.0f / 127), 101.0f / 127, 1e-7);
    EXPECT_EQ(DbToGain(-1.0e30f), 0.0f);
    EXPECT_FLOAT_EQ(DbToGain(-6.0f), 0.50118723f);
    EXPECT_EQ(DbToGain(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(DbToGain(20.0f), 10.0f);
}

TEST(PanLaw, Fixed16CodesAndShapes) {
    for (uint32_t code : {0u, 1u, 65527u, 65535u, 32768u}) {
        double slot = MakeFixed16Value(code);
        uint64_t bits;
        // The double is only a 64-bit container with the code in bits 16 to 47, so its bits are
        // compared by copying them out, not by its numeric value.
        std::memcpy(&bits, &slot, 8);
        EXPECT_EQ(bits, uint64_t(code) << 16);
        EXPECT_EQ(uint32_t(GetFixed16Integer(uint32_t(bits), uint32_t(bits >> 32))), code);
    }
    double one = 1.0;
    uint64_t bits;
    std::memcpy(&bits, &one, 8);
    EXPECT_EQ(uint32_t(GetFixed16Integer(uint32_t(bits), uint32_t(bits >> 32))), 0u);
    // The shift keeps the sign: the top bit is spread over the upper 16 bits of the result.
    EXPECT_EQ(GetFixed16Integer(0, 0x80000000u), int64_t(0xFFFF800000000000ull));

    EXPECT_EQ(ShapeToCurveType(-2), 4);
    EXPECT_EQ(ShapeToCurveType(-1), 2);
    EXPECT_EQ(ShapeToCurveType(0), 1);
    EXPECT_EQ(ShapeToCurveType(1), 2);
    EXPECT_EQ(ShapeToCurveType(2), 8);
    EXPECT_EQ(ShapeToCurveType(9), 2);
    EXPECT_EQ(CurveTypeToShape(1), 0);
    EXPECT_EQ(CurveTypeToShape(2), 1);
    EXPECT_EQ(CurveTypeToShape(4), -2);
    EXPECT_EQ(CurveTypeToShape(8), 2);
    EXPECT_EQ(CurveTypeToShape(16), 1);
    // Shape -1 is left out because it shares curve type 2 with shape 1 and comes back as 1.
    for (int shape : {-2, 0, 1, 2}) EXPECT_EQ(CurveTypeToShape(ShapeToCurveType(shape)), shape);

    EXPECT_EQ(LogOfFloat(1.0f), 0.0);
    EXPECT_DOUBLE_EQ(LogOfFloat(float(M_E)), std::log(double(float(M_E))));
    EXPECT_EQ(SquareRootOf(2.25), 1.5);
}

}  // namespace
