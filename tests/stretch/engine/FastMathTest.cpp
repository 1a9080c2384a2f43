#include <gtest/gtest.h>

#include <cmath>

#include "stretch/engine/FastMath.h"

using namespace stretch;

// Against the C library over every quadrant, the axes, both zeros and the ranges the vocoder
// hands them (phases up to a few turns, unwrapped sums of them beyond).
TEST(StretchFastMath, Atan2FollowsTheLibraryWithinThreeTenthsOfAMicroradian) {
    double worst = 0;
    for (int i = -2000; i <= 2000; ++i)
        for (int j = -2000; j <= 2000; j += 7) {
            const float y = i * 0.37f, x = j * 0.53f;
            const double err = std::fabs(FastAtan2(y, x) - std::atan2(static_cast<double>(y), static_cast<double>(x)));
            worst = std::max(worst, err);
        }
    EXPECT_LT(worst, 3e-7);  // a little over one float step at pi
    struct Case {
        float y, x;
    } edges[] = {{0.0f, 1.0f}, {-0.0f, 1.0f}, {0.0f, -1.0f}, {-0.0f, -1.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f},
                 {0.0f, 0.0f}, {0.0f, -0.0f}, {1e-30f, 1e30f}, {1e30f, -1e-30f}, {3.0f, 3.0f}, {-3.0f, -3.0f}};
    for (const Case& c : edges)
        EXPECT_NEAR(FastAtan2(c.y, c.x), std::atan2(c.y, c.x), 3e-7) << c.y << ", " << c.x;
    EXPECT_TRUE(std::isnan(FastAtan2(NAN, 1.0f)));
}

TEST(StretchFastMath, SineAndCosineFollowTheLibraryOverSeveralTurns) {
    double worst = 0;
    for (int i = -400000; i <= 400000; ++i) {
        const float x = i * 1e-4f;  // +-40 rad
        float s, c;
        FastSinCos(x, &s, &c);
        worst = std::max(worst, std::fabs(s - std::sin(static_cast<double>(x))));
        worst = std::max(worst, std::fabs(c - std::cos(static_cast<double>(x))));
    }
    EXPECT_LT(worst, 2.5e-7);
    for (float x : {0.0f, -0.0f, 1.57079632679f, 3.14159265359f, -3.14159265359f, 6.28318530718f, 1000.0f}) {
        float s, c;
        FastSinCos(x, &s, &c);
        EXPECT_NEAR(s, std::sin(static_cast<double>(x)), 2.5e-7) << x;
        EXPECT_NEAR(c, std::cos(static_cast<double>(x)), 2.5e-7) << x;
    }
}
