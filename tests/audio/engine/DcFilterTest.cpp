#include "audio/engine/DcFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const double R = 0.9995;

TEST(DcFilter, FloatFormsFollowTheFirstOrderFormula) {
    DcFilterState st;
    DcFilterClear(&st);
    // A constant 0.5 (mono): the first sample passes (plus the guard), then it decays by R.
    std::vector<double> d(2000, 0.5);
    DcFilterDouble(&st, TRUE, int(d.size()), d.data());
    const double g = double(1e-30f);
    EXPECT_EQ(g, 1.0000000031710769e-30);
    EXPECT_EQ(d[0], 0.5 + g);
    double y = 0.5 + g;
    for (size_t n = 1; n < d.size(); ++n) {
        y = R * y;  // x[n] - x[n-1] is 0 for a constant
        EXPECT_DOUBLE_EQ(d[n], y) << n;
    }
    EXPECT_NEAR(d[1999], 0.5 * std::pow(R, 1999), 1e-12);

    // Stereo float: each channel its own history; mono afterwards continues channel 0.
    DcFilterClear(&st);
    float f[6] = {1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f};
    DcFilterFloat(&st, FALSE, 3, f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(f[2], float(R * 1.0));
    EXPECT_EQ(f[3], float(R * -1.0));
    EXPECT_EQ(f[4], float(R * double(float(R)) + (0.0 - 1.0)));
    float m[1] = {0.0f};
    float y0 = f[4];
    DcFilterFloat(&st, TRUE, 1, m);
    EXPECT_EQ(m[0], float(R * double(y0)));
}

TEST(DcFilter, IntegerFormInFixedPoint) {
    DcFilterState st;
    DcFilterClear(&st);
    // 24-bit samples in the upper bits of the word; k = trunc(2^23 * 0.0005) = 4194.
    int32_t w[3] = {1000 << 8, 1000 << 8, 1000 << 8};
    DcFilterInt(&st, TRUE, 24, 3, w);
    EXPECT_EQ(w[0] >> 8, 1000);  // a cleared state passes the first sample
    // acc = 1000 * 2^23 - 4194 * 1000 = 8384414000; >> 23 = 999
    EXPECT_EQ(st.acc[0] >> 23, 999);
    EXPECT_EQ(w[1] >> 8, 999);
    EXPECT_EQ(w[1] & 0xFF, 0);

    // A long noisy run follows the real-valued filter with the fixed-point pole 1 - k / 2^23;
    // the truncated output fed back keeps it within two steps.
    DcFilterClear(&st);
    std::vector<int32_t> x(20000);
    uint32_t seed = 12345;
    for (auto& v : x) {
        seed = seed * 1664525u + 1013904223u;
        // a 22-bit signal with an offset, in the top 24 bits of the word
        v = (int32_t((seed >> 8) & 0x3FFFFF) - 0x200000 + 300000) * 256;
    }
    std::vector<int32_t> out = x;
    DcFilterInt(&st, TRUE, 24, int(out.size()), out.data());
    const double pole = 1.0 - 4194.0 / 8388608.0;
    double y = 0, xp = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        double xn = double(x[n] >> 8);
        y = xn - xp + pole * y;
        xp = xn;
        ASSERT_LE(std::fabs(double(out[n] >> 8) - y), 2.0) << n;
    }
}

TEST(DcFilter, IntegerFormClipsInsteadOfWrapping) {
    DcFilterState st;
    DcFilterClear(&st);
    // Full-scale negative then a full-scale positive step: the formula overshoots to about
    // 2^24; the stored word must be the largest positive value, not a negative wrap.
    int32_t w[4] = {INT32_MIN, int32_t(0x7FFFFF00), int32_t(0x7FFFFF00), int32_t(0x7FFFFF00)};
    DcFilterInt(&st, TRUE, 24, 4, w);
    EXPECT_EQ(w[0], INT32_MIN);
    EXPECT_EQ(w[1], int32_t(0x7FFFFF00));
    EXPECT_GT(w[2], 0);
    // 16-bit depth in stereo: channel 1 alone.
    DcFilterClear(&st);
    int32_t s[4] = {0, 32767 << 16, 0, -32768 * 65536};
    DcFilterInt(&st, FALSE, 16, 2, s);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 32767 << 16);
    EXPECT_EQ(s[3], -32768 * 65536);  // -65535 + R * 32767 clipped at -32768
}

}  // namespace
