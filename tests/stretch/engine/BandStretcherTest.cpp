#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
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

// The period found is that of the least sum of |s[k] - s[k + j]| over every lag, worked out here in
// double over all of them: the search's bounds may rule a lag out only where it could not win. The
// signal is the slot as the search sees it: its first power-of-two block (filtered in place when
// the band is), zeros past it, tapered over 128 samples at each end; also where every other call
// reads a longer frame, whose samples past the shorter one's block must not stay behind.
TEST(StretchBand, PeriodIsTheExhaustiveSearchsLeastSum) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    const auto noise = [&](int n) {
        std::vector<float> v(n);
        for (float& x : v) x = uniform(random);
        return v;
    };
    const auto lowNoise = [&](int n) {  // one pole at 0.97: most of it below 300 Hz
        std::vector<float> v(n);
        float y = 0.0f;
        for (float& x : v) x = y = 0.97f * y + 0.1f * uniform(random);
        return v;
    };
    const auto toneAndNoise = [&](int n) {
        auto v = stretchtest::Sine(441, 44100, n, 0.3);
        for (float& x : v) x += 0.2f * uniform(random);
        return v;
    };
    struct Case {
        const char* what;
        int code, rate, frameLength;
        float lo, hi;
        std::vector<float> signal;
        int longerFrame = 0;  // read by every other call when set
    } cases[] = {
        {"noise, full band", 203, 44100, 2048, 0, 22050, noise(40000)},
        {"noise, frame past its block", 203, 44100, 2800, 0, 22050, noise(40000)},
        {"noise, frames of two lengths", 203, 44100, 2800, 0, 22050, noise(40000), 4096},
        {"tone and noise, full band", 203, 44100, 2048, 0, 22050, toneAndNoise(40000)},
        {"low noise, lowest band", 206, 44100, 4096, 0, 344, lowNoise(40000)},
        {"noise, second band", 206, 44100, 3072, 344, 689, noise(40000)},
        {"tone and noise, third band", 206, 44100, 2048, 689, 1378, toneAndNoise(40000)},
        {"noise, fourth band", 206, 44100, 1536, 1378, 2756, noise(40000)},
        {"noise, top band", 206, 44100, 1536, 2756, 22050, noise(40000)},
        {"noise, lowest band at 96 kHz", 206, 96000, 8916, 0, 748.8f, lowNoise(80000)},
        {"noise, top band at 96 kHz", 206, 96000, 3343, 5999.5f, 48000, noise(80000)},
        {"silence", 203, 44100, 2048, 0, 22050, std::vector<float>(40000, 0.0f)},
    };
    for (const Case& k : cases) {
        CBandStretcher b;
        ASSERT_EQ(b.Init(k.code, 1, k.rate), 0);
        const float rs = k.rate / 44100.0f;
        const int a = static_cast<int>(rs * (k.lo == 0.0f ? 100 : 200));
        std::vector<float> slot(b.SlotCapacity());
        float* slots[1] = {slot.data()};
        int position = 0;
        for (int call = 0; call < 12; ++call) {
            const int L = k.longerFrame && call % 2 ? k.longerFrame : k.frameLength;
            const int C = RoundToPowerOfTwo(L), e = L / 2;
            std::fill(slot.begin(), slot.end(), 0.0f);
            for (int i = 0; i < L && position + i < static_cast<int>(k.signal.size()); ++i)
                slot[i] = k.signal[position + i];
            int grain = 0;
            ASSERT_EQ(b.Locate(1.3, L, slots, &position, k.lo, k.hi, k.code == 206, &grain), 0);
            std::vector<float> s(2 * e + 1, 0.0f);
            for (int i = 0; i < std::min(C, 2 * e); ++i) s[i] = slot[i];
            for (int i = 0; i <= 128; ++i) s[i] *= static_cast<float>(i) / 128;
            for (int i = L - 127; i < L && i <= 2 * e; ++i) s[i] *= static_cast<float>(L - i) / 128;
            const auto amdf = [&](int j) {
                double sum = 0.0;
                for (int m = a; m < e; ++m) sum += std::fabs(static_cast<double>(s[m]) - s[m + j]);
                return sum;
            };
            double least = HUGE_VAL;
            int best = 0;
            for (int j = a; j < e; ++j)
                if (amdf(j) < least) {
                    least = amdf(j);
                    best = j;
                }
            const int found = b.LastPeriod();
            ASSERT_GE(found, a) << k.what << ", call " << call;
            ASSERT_LT(found, e) << k.what << ", call " << call;
            // Within the float rounding of the search's own sums of the least sum's lag.
            EXPECT_LE(amdf(found), least * (1.0 + 1e-5)) << k.what << ", call " << call << ": " << found << " against "
                                                         << best;
        }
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

// Neighbouring bands' ramps meet, so that the four lower bands' outputs add up to that of one band
// over all four: at two rates, for both ramp lengths, with the narrow low bands (worked out from
// their own bins) beside the wider ones (whole transforms). A wrong sign or scale on either way
// leaves a difference of the signal's own size.
TEST(StretchBand, NeighbouringBandsAddUpToTheirJoinedBand) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (const float rate : {44100.0f, 48000.0f})
        for (const double ratio : {1.0, 2.0}) {
            CBandFilter f;
            ASSERT_EQ(f.Init(rate), 0);
            const int K = f.FrameLength(), count = 4 * K;
            const float rs = rate / 44100.0f;
            const float edges[] = {0, rs * 344, rs * 689, rs * 1378, rs * 2756};
            std::vector<float> input(count);
            for (float& x : input) x = uniform(random);
            const auto filtered = [&](float lo, float hi) {
                auto in = input;
                std::vector<float> out(count + K / 2);
                f.Filter(in.data(), out.data(), count, lo, hi, ratio);
                return out;
            };
            std::vector<double> sum(count, 0.0);
            for (int band = 0; band < 4; ++band) {
                const auto out = filtered(edges[band], edges[band + 1]);
                for (int i = 0; i < count; ++i) sum[i] += out[i];
            }
            const auto joined = filtered(0, edges[4]);
            const double level = stretchtest::Rms(joined.data() + K / 2, count - K);
            ASSERT_GT(level, 0.02);
            double worst = 0.0;
            for (int i = K / 2; i < count - K / 2; ++i) worst = std::max(worst, std::fabs(sum[i] - joined[i]));
            EXPECT_LT(worst, 1e-3 * level) << rate << " Hz, ratio " << ratio;
        }
}

// The filter owes the same samples whatever its work space held before, and the same again when
// they go back over the input; the work space's tail past the frames is left at zero. Also with
// stretches of silence (whole frames of it at the start and between sounds), whose frames the
// filter passes over.
TEST(StretchBand, FilterOwesTheSameSamplesWhateverItsWorkSpaceHeld) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    for (const float rate : {44100.0f, 96000.0f}) {
        CBandFilter f;
        ASSERT_EQ(f.Init(rate), 0);
        const int K = f.FrameLength();
        for (const bool silences : {false, true})
        for (const int count : {K / 4, K, 4 * K})
            for (const float hi : {rate / 44100.0f * 344, rate / 2}) {
                std::vector<float> input(std::max(count, K));
                for (float& x : input) x = uniform(random);
                if (silences) {
                    std::fill(input.begin(), input.begin() + std::min(count, K), 0.0f);
                    if (count >= 4 * K) std::fill(input.begin() + 3 * K / 2, input.begin() + 3 * K, -0.0f);
                }
                auto in = input;
                std::vector<float> clean(std::max(count + K / 2, K), 0.0f);
                f.Filter(in.data(), clean.data(), count, 0, hi, 1.0);
                in = input;
                std::vector<float> stale(clean.size(), std::nanf(""));
                f.Filter(in.data(), stale.data(), count, 0, hi, 1.0, in.data());
                const auto at = [&](int i) {
                    return ::testing::Message() << rate << " Hz, count " << count << ", to " << hi << " Hz"
                                                << (silences ? ", with silences" : "") << ", at " << i;
                };
                for (int i = 0; i < count; ++i) ASSERT_EQ(std::memcmp(&in[i], &clean[i], sizeof(float)), 0) << at(i);
                for (int i = std::max(count, K); i < count + K / 2; ++i) ASSERT_EQ(stale[i], 0.0f) << at(i);
            }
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
