#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "stretch/engine/SpectralTransposer.h"
#include "stretch/engine/StretchCore.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;

TEST(StretchTransposer, SizesFollowTheRate) {
    struct Case {
        float rate;
        int frame, transform;
    } cases[] = {{44100, 4096, 16384}, {48000, 4096, 16384}, {96000, 8192, 32768}, {22050, 2048, 8192}};
    for (const Case& c : cases) {
        CSpectralTransposer t;
        ASSERT_EQ(t.Init(c.rate, 2), 0) << c.rate;
        EXPECT_EQ(t.FrameLength(), c.frame) << c.rate;
        EXPECT_EQ(t.TransformSize(), c.transform) << c.rate;
    }
    CSpectralTransposer bad;
    EXPECT_EQ(bad.Init(44100, 0), -4);
    EXPECT_EQ(bad.Init(0, 1), -4);
    int made = 7, consumed = 7;
    EXPECT_EQ(bad.Process(nullptr, &made, &consumed), -4);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(consumed, 0);
}

// Through the core under a code outside the three families: each call reads a frame of 4096,
// hands out 1024 frames and moves on by 512, with no latency. The first call only primes (its
// frame is not transformed, so nothing reaches the real parts); from then on doubling every
// phase of frames read 512 apart and laid 1024 apart stretches a sine to twice its length at
// the same pitch and level (Hann frames at a quarter hop sum to 2, times 0.495).
TEST(StretchTransposer, DoublesTheLengthOfASineAndKeepsItsPitchAndLevel) {
    struct Deleter {
        void operator()(StretchCore* c) const { DestroyStretchCore(c); }
    };
    for (int code : {0, 207, 150}) {
        std::unique_ptr<StretchCore, Deleter> core(CreateStretchCore(code, 2, 44100));
        ASSERT_TRUE(core) << code;
        EXPECT_EQ(GetStretchCoreLatency(core.get()), 0);
        const auto sig = stretchtest::Sine(440, 44100, 200000, 0.5);
        std::vector<float> left(3 * 4096), right(3 * 4096), out;
        float* chans[2] = {left.data(), right.data()};
        int position = 0;
        for (int call = 0; call < 150; ++call) {
            for (int i = 0; i < 4096; ++i) left[i] = right[i] = sig[position + i];
            int made = 0, next = 0;
            const int now = ProcessStretchCore(chans, &made, &next, core.get());
            ASSERT_EQ(now, position + 512) << call;
            ASSERT_EQ(made, 1024);
            ASSERT_EQ(next, 4096);
            position = now;
            if (call == 0) {
                for (int i = 0; i < made; ++i) ASSERT_EQ(left[i], 0.0f) << i;
            }
            for (int i = 0; i < made; ++i) ASSERT_EQ(left[i], right[i]) << call;
            out.insert(out.end(), left.begin(), left.begin() + made);
        }
        const float* steady = out.data() + 8192;
        const int n = static_cast<int>(out.size()) - 8192;
        EXPECT_NEAR(stretchtest::PeakHz(steady, n, 44100), 440.0, 2.0) << code;
        const double db = 20 * std::log10(stretchtest::Rms(steady, n) / (0.5 / std::sqrt(2.0)));
        EXPECT_NEAR(db, 20 * std::log10(0.99), 0.5) << code;
    }
}
