#include "audio/engine/Silence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// An engine's width starts at 32 and takes only 32 or 64; a part given none mixes at 32. Two
// widths stand apart: setting one leaves the other as it was.
TEST(SilenceFill, MixWidthTakesOnly32Or64) {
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

// A guard starts as method 2 at 300 dB; the level is clamped to 60..300 dB.
TEST(SilenceFill, LevelIsClamped) {
    CSilenceGuard guard;
    EXPECT_EQ(guard.Method(), 2);
    EXPECT_EQ(guard.Amplitude(), 1.0e-15f);
    guard.Set(2, 20);
    EXPECT_EQ(guard.Amplitude(), 0.001f);
    guard.Set(2, 500);
    EXPECT_EQ(guard.Amplitude(), 1.0e-15f);
    guard.Set(3, 120);
    EXPECT_EQ(guard.Method(), 3);
    EXPECT_EQ(guard.Amplitude(), 1.0e-6f);
}

// Constant mode: the sign flips per fill, each sample width keeping its own alternation, from +A.
TEST(SilenceFill, ConstantModeAlternatesPerWidth) {
    CSilenceGuard guard;
    std::vector<float> f(5, 9.0f);
    std::vector<double> d(3, 9.0);
    auto fillFloat = [&] { guard.Fill(f.data(), int(f.size() * 4), 32); };
    fillFloat();
    for (float v : f) EXPECT_EQ(v, 1.0e-15f);
    guard.Fill(d.data(), int(d.size() * 8), 64);
    for (double v : d) EXPECT_EQ(v, double(1.0e-15f));
    fillFloat();
    EXPECT_EQ(f[4], -1.0e-15f);
    guard.Fill(d.data(), int(d.size() * 8), 64);
    EXPECT_EQ(d[2], -double(1.0e-15f));
    fillFloat();
    EXPECT_EQ(f[0], 1.0e-15f);
}

// Two engines' guards stand apart: one's settings and sign flips leave the other's as they were.
TEST(SilenceFill, EachEngineHasItsOwnGuard) {
    CMixWidth first, second;
    first.Silence().Set(3, 60);
    std::vector<float> f(4, 9.0f);
    FillSilenceBuffer(&second, f.data(), 16, 32);
    for (float v : f) EXPECT_EQ(v, 1.0e-15f);
    FillSilenceBuffer(&first, f.data(), 16, 32);
    EXPECT_EQ(f[0], 0.001f);
    EXPECT_EQ(f[1], -0.001f);
    FillSilenceBuffer(&second, f.data(), 16, 32);
    for (float v : f) EXPECT_EQ(v, -1.0e-15f);  // its own second fill
    EXPECT_EQ(second.Silence().Method(), 2);
    EXPECT_EQ(second.Silence().Amplitude(), 1.0e-15f);
}

TEST(SilenceFill, AlternatingZerosAndCounts) {
    CSilenceGuard guard;
    guard.Set(3, 300);
    std::vector<float> f(5, 9.0f);
    guard.FillFloat(f.data(), 5);
    EXPECT_EQ(f[0], 1.0e-15f);
    EXPECT_EQ(f[1], -1.0e-15f);
    EXPECT_EQ(f[4], 1.0e-15f);
    std::vector<double> d(4);
    guard.FillDouble(d.data(), 4);
    EXPECT_EQ(d[3], -double(1.0e-15f));

    for (int method : {0, 1, 5, 7}) {
        guard.Set(method, 300);
        std::vector<float> z(4, 9.0f);
        guard.Fill(z.data(), 16, 32);
        for (float v : z) EXPECT_EQ(v, 0.0f) << method;
    }
    // Byte counts are divided down; 10 bytes are two floats, 0 bytes nothing.
    std::vector<float> z(4, 9.0f);
    guard.Fill(z.data(), 10, 0);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 9.0f);
    guard.Fill(z.data() + 2, 0, 0);
    EXPECT_EQ(z[2], 9.0f);
    // Bits 64 fill doubles: 16 bytes are two of them, the third left alone.
    std::vector<double> wide(3, 9.0);
    guard.Fill(wide.data(), 16, 64);
    EXPECT_EQ(wide[1], 0.0);
    EXPECT_EQ(wide[2], 9.0);
}

// A part given no engine fills exact zeros, whole values only, at either width.
TEST(SilenceFill, NoEngineFillsExactZeros) {
    struct Case {
        int bytes, bits;
        size_t zeros;  // leading values written
    } cases[] = {{16, 32, 4}, {10, 32, 2}, {3, 32, 0}, {0, 32, 0}, {16, 64, 2}, {12, 64, 1}, {7, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes * 100 + c.bits);
        if (c.bits == 64) {
            std::vector<double> d(4, 9.0);
            FillSilenceBuffer(nullptr, d.data(), c.bytes, c.bits);
            for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(d[i], i < c.zeros ? 0.0 : 9.0) << i;
        } else {
            std::vector<float> f(4, 9.0f);
            FillSilenceBuffer(nullptr, f.data(), c.bytes, c.bits);
            for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i], i < c.zeros ? 0.0f : 9.0f) << i;
        }
    }
}

// Noise mode: values within [-A, A], repeating with the table's period of 2048.
TEST(SilenceFill, NoiseRepeatsWithTablePeriod) {
    CSilenceGuard guard;
    guard.Set(4, 60);
    const float a = guard.Amplitude();
    std::vector<float> f(5000);
    guard.Fill(f.data(), int(f.size() * 4), 32);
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
    guard.Fill(d.data(), int(d.size() * 8), 64);
    for (size_t i = 0; i < 2048; ++i) {
        ASSERT_GE(d[i], -double(a));
        ASSERT_LT(d[i], double(a));
        ASSERT_EQ(d[i], d[i + 2048]);
    }
    // The tables are built once: a later level keeps the old noise.
    guard.Set(4, 300);
    guard.Fill(f.data(), 64, 32);
    EXPECT_GT(std::fabs(f[0]) + std::fabs(f[1]) + std::fabs(f[2]), 1.0e-6f);
}

}  // namespace
