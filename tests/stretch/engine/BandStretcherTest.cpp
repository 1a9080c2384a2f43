#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "stretch/engine/BandStretcher.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;

namespace {

// Drives one band as the core does: the slot holds frameLength samples read at the position.
struct BandRun {
    std::vector<int> positions;  // after each call
    std::vector<int> periods;
};

BandRun Drive(int code, double ratio, const std::vector<float>& signal, int calls, int frameLength = 2048,
              float lo = 0.0f, float hi = 22050.0f, bool filter = false) {
    CBandStretcher b;
    EXPECT_EQ(b.Init(code, 1, 44100), 0);
    std::vector<float> slot(b.SlotCapacity());
    float* slots[1] = {slot.data()};
    int position = 0;
    BandRun run;
    for (int c = 0; c < calls; ++c) {
        std::fill(slot.begin(), slot.end(), 0.0f);
        for (int i = 0; i < frameLength && position + i < static_cast<int>(signal.size()); ++i)
            slot[i] = position + i >= 0 ? signal[position + i] : 0.0f;
        int grain = 0;
        EXPECT_EQ(b.Locate(ratio, frameLength, slots, &position, lo, hi, filter, &grain), 0);
        EXPECT_EQ(grain, 1024);
        run.positions.push_back(position);
        run.periods.push_back(b.LastPeriod());
    }
    return run;
}

}  // namespace

// At ratio 1 each new position is compared with its own grain's target, so the position never
// jumps: it advances by exactly one hop (512) a call from the first on.
TEST(StretchBand, RatioOneAdvancesByExactlyOneHop) {
    const auto sig = stretchtest::Sine(441, 44100, 200000);  // a period of 100 samples
    for (int code : {203, 206}) {
        const auto run = Drive(code, 1.0, sig, 40);
        for (size_t c = 0; c < run.positions.size(); ++c)
            ASSERT_EQ(run.positions[c], 512 * static_cast<int>(c + 1)) << code << " call " << c;
        EXPECT_EQ(run.periods.back(), 100) << code;
    }
}

// At ratio 2 the target takes half a hop a call: the position falls behind the hop's advance by
// jumps back of whole periods, and stays within a period and the threshold of the target.
TEST(StretchBand, RatioTwoJumpsBackByWholePeriodsOnly) {
    const auto sig = stretchtest::Sine(441, 44100, 400000);
    struct Case {
        int code;
        int threshold;  // how far beyond a period the position may drift before a jump
    } cases[] = {{203, 150}, {206, 0}};
    for (const Case& k : cases) {
        const auto run = Drive(k.code, 2.0, sig, 200);
        int jumps = 0;
        for (size_t c = 1; c < run.positions.size(); ++c) {
            const int step = run.positions[c] - run.positions[c - 1] - 512;
            if (step != 0) ++jumps;
            ASSERT_EQ(step % 100, 0) << k.code << " call " << c;
            ASSERT_LE(step, 0) << k.code << " call " << c;
            // Call c places the grain whose target is (c + 1) x 256; any multiple of 100 may be
            // the period found.
            ASSERT_EQ(run.periods[c] % 100, 0) << k.code << " call " << c;
            ASSERT_LE(std::abs(run.positions[c] - static_cast<int>(c + 1) * 256), run.periods[c] + k.threshold)
                << k.code << " call " << c;
        }
        EXPECT_GT(jumps, 10) << k.code;
    }
}

// A frame of 300 keeps the lags below 150, so the period found is the 100 of the signal. Code 206
// corrects a drift of one period at once; 203 waits until the correction exceeds 150 samples.
TEST(StretchBand, OnlyCode206CorrectsBySinglePeriods) {
    const auto sig = stretchtest::Sine(441, 44100, 200000);
    for (int code : {203, 206}) {
        const auto run = Drive(code, 1.1, sig, 80, 300);
        int jumps = 0;
        for (size_t c = 1; c < run.positions.size(); ++c) {
            ASSERT_EQ(run.periods[c], 100);
            const int step = run.positions[c] - run.positions[c - 1] - 512;
            if (step == 0) continue;
            ++jumps;
            if (code == 206) EXPECT_EQ(step, -100) << "call " << c;
            else EXPECT_LT(step, -150) << "call " << c;
        }
        EXPECT_GT(jumps, 5) << code;
    }
}

TEST(StretchBand, AnEmptyLagRangeTakesTheDecimationAsItsPeriod) {
    const auto sig = stretchtest::Sine(441, 44100, 10000);
    // Frame 128 at code 202: first lag 100/32 = 3, end 64/32 = 2.
    const auto run = Drive(202, 1.0, sig, 2, 128);
    EXPECT_EQ(run.periods[0], 32);
}

// The band filter keeps a tone inside its band and removes one outside it.
TEST(StretchBand, FilterPassesTheBandAndStopsTheRest) {
    CBandFilter f;
    ASSERT_EQ(f.Init(44100), 0);
    ASSERT_EQ(f.FrameLength(), 2048);
    struct Case {
        double hz;
        float lo, hi;
        double gain;  // of the middle half against the input, the filter's half level included
        double tolerance;
    } cases[] = {{1000, 689, 1378 * 2, 0.5, 0.05}, {5000, 689, 1378, 0.0, 0.02}, {200, 0, 344, 0.5, 0.05},
                 {3000, 0, 344, 0.0, 0.02}};
    for (const Case& c : cases) {
        auto in = stretchtest::Sine(c.hz, 44100, 4096);
        const auto ref = in;
        std::vector<float> out(4096 + 1024);
        f.Filter(in.data(), out.data(), 4096, c.lo, c.hi, 1.0);
        const double gain = stretchtest::Rms(out.data() + 1024, 2048) / stretchtest::Rms(ref.data() + 1024, 2048);
        EXPECT_NEAR(gain, c.gain, c.tolerance) << c.hz << " Hz in " << c.lo << ".." << c.hi;
    }
}

TEST(StretchBand, BadArgumentsAreRefused) {
    CBandStretcher b;
    EXPECT_EQ(b.Init(203, 0, 44100), -4);
    EXPECT_EQ(b.Init(203, 1, 0), -4);
    int grain = 0, position = 0;
    std::vector<float> slot(20000);
    float* slots[1] = {slot.data()};
    CBandStretcher none;
    EXPECT_EQ(none.Locate(1.0, 2048, slots, &position, 0, 22050, false, &grain), -3);
    ASSERT_EQ(b.Init(203, 1, 44100), 0);
    EXPECT_EQ(b.Locate(1.0, 2048, nullptr, &position, 0, 22050, false, &grain), -4);
    EXPECT_EQ(b.Locate(0.0, 2048, slots, &position, 0, 22050, false, &grain), -4);
    EXPECT_EQ(b.Locate(1.0, b.SlotCapacity() + 1, slots, &position, 0, 22050, false, &grain), -4);
}
