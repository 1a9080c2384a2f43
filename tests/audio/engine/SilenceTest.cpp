#include "audio/engine/Silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// The fill settings are engine-wide: each test leaves the defaults behind.
class SilenceFill : public ::testing::Test {
protected:
    void TearDown() override { SetZeroFillSettings(2, 300); }
};

// An engine's width starts at 32 and takes only 32 or 64; a part given none mixes at 32. Two
// widths stand apart: setting one leaves the other as it was.
TEST_F(SilenceFill, MixWidthTakesOnly32Or64) {
    EXPECT_EQ(MixSampleBits(nullptr), 32);
    EXPECT_EQ(MixSampleBytes(nullptr), 4u);
    CMixWidth width, other;
    EXPECT_EQ(MixSampleBits(&width), 32);
    width.Set(64);
    EXPECT_EQ(MixSampleBits(&width), 64);
    EXPECT_EQ(MixSampleBytes(&width), 8u);
    EXPECT_EQ(MixSampleBits(&other), 32);
    width.Set(48);
    EXPECT_EQ(MixSampleBits(&width), 32);
    EXPECT_EQ(MixSampleBytes(&width), 4u);
}

TEST_F(SilenceFill, LevelIsClamped) {
    EXPECT_EQ(ZeroFillAmplitude(), 1.0e-15f);
    SetZeroFillSettings(2, 20);
    EXPECT_EQ(ZeroFillAmplitude(), 0.001f);
    SetZeroFillSettings(2, 500);
    EXPECT_EQ(ZeroFillAmplitude(), 1.0e-15f);
}

// Constant mode: the sign flips per fill, each width keeping its own alternation.
TEST_F(SilenceFill, ConstantModeAlternatesPerWidth) {
    SetZeroFillSettings(2, 300);
    std::vector<float> f(5, 9.0f);
    std::vector<double> d(3, 9.0);
    auto fillFloat = [&] { FillSilenceBuffer(f.data(), int(f.size() * 4), 32); };
    // Where the flags stand depends on the tests before; the pattern does not.
    fillFloat();
    float first = f[0];
    ASSERT_EQ(std::fabs(first), 1.0e-15f);
    for (float v : f) EXPECT_EQ(v, first);
    FillSilenceBuffer(d.data(), int(d.size() * 8), 64);
    double firstDouble = d[0];
    EXPECT_EQ(std::fabs(firstDouble), double(1.0e-15f));
    fillFloat();
    EXPECT_EQ(f[4], -first);
    FillSilenceBuffer(d.data(), int(d.size() * 8), 64);
    EXPECT_EQ(d[2], -firstDouble);
    fillFloat();
    EXPECT_EQ(f[0], first);
}

TEST_F(SilenceFill, AlternatingZerosAndCounts) {
    SetZeroFillSettings(3, 300);
    std::vector<float> f(5, 9.0f);
    FillSilenceFloat(f.data(), 5);
    EXPECT_EQ(f[0], 1.0e-15f);
    EXPECT_EQ(f[1], -1.0e-15f);
    EXPECT_EQ(f[4], 1.0e-15f);
    std::vector<double> d(4);
    FillSilenceDouble(d.data(), 4);
    EXPECT_EQ(d[3], -double(1.0e-15f));

    for (int method : {0, 1, 5, 7}) {
        SetZeroFillSettings(method, 300);
        std::vector<float> z(4, 9.0f);
        FillSilenceBuffer(z.data(), 16, 32);
        for (float v : z) EXPECT_EQ(v, 0.0f) << method;
    }
    // Byte counts are divided down; 10 bytes are two floats, 0 bytes nothing.
    std::vector<float> z(4, 9.0f);
    FillSilenceBuffer(z.data(), 10, 0);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 9.0f);
    FillSilenceBuffer(z.data() + 2, 0, 0);
    EXPECT_EQ(z[2], 9.0f);
    // Bits 64 fill doubles: 16 bytes are two of them, the third left alone.
    std::vector<double> wide(3, 9.0);
    FillSilenceBuffer(wide.data(), 16, 64);
    EXPECT_EQ(wide[1], 0.0);
    EXPECT_EQ(wide[2], 9.0);
}

// Noise mode: values within [-A, A], repeating with the table's period of 2048.
TEST_F(SilenceFill, NoiseRepeatsWithTablePeriod) {
    SetZeroFillSettings(4, 60);
    const float a = ZeroFillAmplitude();
    std::vector<float> f(5000);
    FillSilenceBuffer(f.data(), int(f.size() * 4), 32);
    std::set<float> distinct;
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_LE(std::fabs(f[i]), a);
        if (i + 2048 < f.size()) {
            ASSERT_EQ(f[i], f[i + 2048]) << i;
        }
        distinct.insert(f[i]);
    }
    EXPECT_GT(distinct.size(), 2000u);
    std::vector<double> d(4096);
    FillSilenceBuffer(d.data(), int(d.size() * 8), 64);
    for (size_t i = 0; i < 2048; ++i) {
        ASSERT_GE(d[i], -double(a));
        ASSERT_LT(d[i], double(a));
        ASSERT_EQ(d[i], d[i + 2048]);
    }
    // The tables are built once: a later level keeps the old noise.
    SetZeroFillSettings(4, 300);
    FillSilenceBuffer(f.data(), 64, 32);
    EXPECT_GT(std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]), 1.0e-6f);
}

}  // namespace
