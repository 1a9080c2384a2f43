#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/engine/Fft.h"
#include "stretch/engine/StretchCore.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;

namespace {

struct CoreDeleter {
    void operator()(StretchCore* c) const { DestroyStretchCore(c); }
};
using CorePtr = std::unique_ptr<StretchCore, CoreDeleter>;

double Get(StretchCore* core, int id, int position = 0) {
    double v = -99;
    EXPECT_EQ(GetStretchCoreParam(id, &v, position, core), 0) << id;
    return v;
}

struct CoreRun {
    std::vector<float> out;
    int consumed = 0;
};

// Mono through the core as the adapter drives it: each call gets the block at the core's
// position, zero beyond the signal.
CoreRun Drive(int code, double T, double P, const std::vector<float>& signal, int calls) {
    CorePtr core(CreateStretchCore(code, 1, 44100));
    EXPECT_TRUE(core);
    CoreRun run;
    if (!core) return run;
    const int capacity = static_cast<int>(Get(core.get(), kParamBlockCapacity));
    std::vector<float> block(2 * capacity);
    float* chans[1] = {block.data()};
    int position = 0;
    for (int c = 0; c < calls; ++c) {
        EXPECT_EQ(SetStretchCoreParam(kParamTime, T, position, core.get()), 0);
        EXPECT_EQ(SetStretchCoreParam(kParamPitch, P, position, core.get()), 0);
        std::fill(block.begin(), block.end(), 0.0f);
        for (int i = 0; i < capacity && position + i < static_cast<int>(signal.size()); ++i) block[i] = signal[position + i];
        int made = 0, next = 0;
        position = ProcessStretchCore(chans, &made, &next, core.get());
        EXPECT_GT(next, 0);
        EXPECT_LE(next, capacity);
        run.out.insert(run.out.end(), block.begin(), block.begin() + made);
    }
    run.consumed = position;
    return run;
}


}  // namespace

TEST(StretchCore, FiguresAtTheTwoCommonRates) {
    CorePtr core(CreateStretchCore(201, 2, 44100));
    ASSERT_TRUE(core);
    EXPECT_EQ(Get(core.get(), kParamBlockCapacity), 3 * 4096);
    EXPECT_EQ(Get(core.get(), kParamBufferLength), 2 * 4096);
    EXPECT_EQ(Get(core.get(), kParamNextRequest), 3 * 4096);
    EXPECT_DOUBLE_EQ(Get(core.get(), kParamVersion), 3.004);
    EXPECT_EQ(Get(core.get(), kParamQuality), 201);
    double v = 0;
    EXPECT_EQ(GetStretchCoreParam(111, &v, 0, core.get()), -1);
    EXPECT_EQ(GetStretchCoreParam(99, &v, 0, core.get()), -1);
    CorePtr at48(CreateStretchCore(203, 1, 48000));
    ASSERT_TRUE(at48);
    EXPECT_EQ(Get(at48.get(), kParamBlockCapacity), 3 * 4458);
    EXPECT_EQ(Get(at48.get(), kParamBufferLength), 2 * 4096);
}

// The latency is what a click measures (the click-train test through the adapter checks it):
// the resampler's 12 frames of half length on every path, the formant shifter's frame of 2048
// (4096 at 96 kHz) ahead of it on the grain paths, both scaled by 1 / pitch.
TEST(StretchCore, LatencyIsTheResamplerAndTheFormantFrame) {
    struct Case {
        int code;
        float rate;
        double pitch;
        int latency;
    } cases[] = {
        {201, 44100, 1.0, 12},  {201, 44100, 2.0, 6},   {201, 44100, 0.5, 24},  {200, 96000, 1.0, 12},
        {203, 44100, 1.0, 2060}, {202, 44100, 2.0, 1030}, {206, 44100, 0.5, 4120}, {204, 48000, 1.0, 2060},
        {205, 96000, 1.0, 4108}, {206, 44100, std::pow(2.0, -3.0 / 12), 2450},
    };
    for (const Case& c : cases) {
        CorePtr core(CreateStretchCore(c.code, 1, c.rate));
        ASSERT_TRUE(core);
        ASSERT_EQ(SetStretchCoreParam(kParamPitch, c.pitch, 0, core.get()), 0);
        EXPECT_EQ(GetStretchCoreLatency(core.get()), c.latency) << c.code << " at " << c.rate << " P " << c.pitch;
    }
}

TEST(StretchCore, RatiosAreClampedAndBadValuesRefused) {
    CorePtr core(CreateStretchCore(203, 1, 44100));
    ASSERT_TRUE(core);
    struct Case {
        int id;
        double value;
        int rc;
        double stored;
    } cases[] = {
        {kParamTime, 3.0, 0, 2.0},       {kParamTime, 0.3, 0, 0.5},   {kParamPitch, 3.0, 0, 2.0},
        {kParamPitch, 0.3, 0, 0.5},      {kParamFormant, 1.25, 0, 1.25}, {kParamTime, NAN, -4, 0.5},
        {kParamTime, INFINITY, -4, 0.5}, {kParamTime, -INFINITY, -4, 0.5}, {kParamTime, 0.0, -4, 0.5},
        {kParamTime, -1.0, -4, 0.5},     {kParamPosition, -5, -4, 0}, {99, 1.0, -4, 0},
        {111, 1.0, -4, 0},               {kParamVersion, 1.0, -4, 0}, {kParamFormantMode, 1e12, -4, 0},
        {kParamInterpolation, -1e12, -4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetStretchCoreParam(c.id, c.value, 0, core.get()), c.rc) << c.id << " = " << c.value;
        if (c.id >= kParamPitch && c.id <= kParamFormant) {
            EXPECT_EQ(Get(core.get(), c.id), c.stored) << c.id;
        }
    }
    EXPECT_EQ(SetStretchCoreParam(kParamTime, 1.0, 0, nullptr), -1);
    double v;
    EXPECT_EQ(GetStretchCoreParam(kParamTime, &v, 0, nullptr), -1);
    EXPECT_EQ(GetStretchCoreLatency(nullptr), -1);
    int made = 5, next = 5;
    EXPECT_EQ(ProcessStretchCore(nullptr, &made, &next, core.get()), 0);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(next, 0);
    DestroyStretchCore(nullptr);
    for (auto bad : {CreateStretchCore(-1, 1, 44100), CreateStretchCore(201, 0, 44100), CreateStretchCore(201, 1, 0),
                     CreateStretchCore(201, 1, NAN)})
        EXPECT_EQ(bad, nullptr);
}

TEST(StretchCore, PositionSetAndBreakpointsBehindItChangeNothing) {
    CorePtr core(CreateStretchCore(201, 1, 44100));
    ASSERT_TRUE(core);
    ASSERT_EQ(SetStretchCoreParam(kParamPosition, 10000, 0, core.get()), 0);
    EXPECT_EQ(Get(core.get(), kParamPosition), 10000);
    ASSERT_EQ(SetStretchCoreParam(kParamTime, 1.5, 10000, core.get()), 0);
    EXPECT_EQ(SetStretchCoreParam(kParamTime, 0.75, 5000, core.get()), 0);  // behind: ignored
    EXPECT_EQ(Get(core.get(), kParamTime), 1.5);
    EXPECT_EQ(Get(core.get(), kParamTime, -5000), 1.0);
}

// After the position is set, every path goes on from there at its own pace: the vocoder by its
// hop of 1170, the grain paths by their hop of 512 (a sine of 441 Hz, so no jump is due).
TEST(StretchCore, ASetPositionIsWhereTheNextCallsGoOnFrom) {
    struct Case {
        int code, hop;
    } cases[] = {{201, 1170}, {203, 512}, {206, 512}};
    const auto sig = stretchtest::Sine(441, 44100, 40000);
    for (const Case& c : cases) {
        CorePtr core(CreateStretchCore(c.code, 1, 44100));
        ASSERT_TRUE(core);
        ASSERT_EQ(SetStretchCoreParam(kParamPosition, 10000, 0, core.get()), 0);
        std::vector<float> block(2 * 3 * 4096);
        float* chans[1] = {block.data()};
        int position = 10000;
        for (int call = 0; call < 6; ++call) {
            for (int i = 0; i < 3 * 4096; ++i) block[i] = sig[position + i];
            int made = 0, next = 0;
            const int now = ProcessStretchCore(chans, &made, &next, core.get());
            EXPECT_EQ(now, position + c.hop) << c.code << " call " << call;
            position = now;
        }
    }
}

// Every path gives out about T frames for each frame it takes in, and the vocoder path at
// T = P = 1 advances by exactly its output hop.
TEST(StretchCore, OutputFollowsTheTimeRatioOnEveryPath) {
    const auto sig = stretchtest::Sine(440, 44100, 400000);
    for (int code : {201, 203, 206})
        for (double T : {0.5, 1.0, 2.0}) {
            const auto run = Drive(code, T, 1.0, sig, 100);
            ASSERT_GT(run.consumed, 0) << code;
            EXPECT_NEAR(static_cast<double>(run.out.size()) / run.consumed, T, 0.03 * T) << code << " T " << T;
        }
    const auto run = Drive(201, 1.0, 1.0, sig, 10);
    EXPECT_EQ(run.consumed, 10 * 1170);
}

TEST(StretchCore, PitchMovesTheSineAndKeepsTheDuration) {
    const auto sig = stretchtest::Sine(440, 44100, 400000);
    struct Case {
        double P;
        double hz;
    } cases[] = {{std::pow(2.0, -3.0 / 12), 370.0}, {2.0, 880.0}, {1.0, 440.0}};
    for (int code : {201, 203, 206})
        for (const Case& c : cases) {
            const auto run = Drive(code, 1.0, c.P, sig, 160);
            ASSERT_GT(run.out.size(), 30000u);
            EXPECT_NEAR(static_cast<double>(run.out.size()) / run.consumed, 1.0, 0.03) << code << " P " << c.P;
            EXPECT_NEAR(stretchtest::PeakHz(run.out.data() + 8192, static_cast<int>(run.out.size()) - 8192, 44100), c.hz, 2.0)
                << code << " P " << c.P;
        }
}
