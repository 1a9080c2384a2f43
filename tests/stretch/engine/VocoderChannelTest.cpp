#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/engine/VocoderChannel.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;
using stretchtest::Rms;
using stretchtest::Sine;

namespace {

constexpr int kN = 4096;
constexpr int kFrame = 2925;
constexpr int kHop = 1170;

// Mono through the two instances as the core drives them: the mix finds the peaks, the channel
// resynthesises with its phases. Input hop h, output hop M.
std::vector<float> Stretch(const std::vector<float>& in, int h, int calls) {
    CVocoderChannel mix, ch;
    EXPECT_EQ(mix.Init(44100, kN, kFrame), 0);
    EXPECT_EQ(ch.Init(44100, kN, kFrame), 0);
    std::vector<float> out;
    std::vector<float> block(kHop);
    for (int c = 0; c < calls; ++c) {
        const float* frame = in.data() + static_cast<size_t>(c) * h;
        mix.AnalyseWithPeaks(frame, h, c == 0);
        mix.AdvanceAndLock(kHop);
        ch.Analyse(frame, h, c == 0);
        EXPECT_EQ(ch.Synthesise(1.0f, 300, block.data(), kHop, mix.AnalysisPhases(), mix.SynthesisPhases(), c == 0), kHop);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}


}  // namespace

TEST(StretchVocoder, SilenceFindsNoPeakAndStaysSilent) {
    CVocoderChannel v;
    ASSERT_EQ(v.Init(44100, kN, kFrame), 0);
    std::vector<float> zero(kFrame, 0.0f), out(kHop, 1.0f);
    v.AnalyseWithPeaks(zero.data(), kHop, true);
    ASSERT_EQ(v.PeakCount(), 3);
    EXPECT_EQ(v.Peaks()[0], 0);
    EXPECT_EQ(v.Peaks()[1], kN / 2);
    EXPECT_EQ(v.Peaks()[2], kN / 2);
    // Nothing is quieter than the silence: the pair (0, N/2) splits at its midpoint.
    EXPECT_EQ(v.Bounds()[0], 0);
    EXPECT_EQ(v.Bounds()[1], kN / 4);
    EXPECT_EQ(v.Bounds()[2], kN / 2);
    EXPECT_EQ(v.Bounds()[3], kN / 2);
    v.AdvanceAndLock(kHop);
    EXPECT_EQ(v.Synthesise(1.0f, 300, out.data(), kHop, v.AnalysisPhases(), v.SynthesisPhases(), true), kHop);
    for (float x : out) ASSERT_EQ(x, 0.0f);
}

TEST(StretchVocoder, ASineOnABinIsTheStrongestPeakAndOwnsItsMainLobe) {
    CVocoderChannel v;
    ASSERT_EQ(v.Init(44100, kN, kFrame), 0);
    const auto in = Sine(100.0 * 44100 / kN, 44100, kFrame + kHop);
    v.AnalyseWithPeaks(in.data(), kHop, false);
    v.AnalyseWithPeaks(in.data() + kHop, kHop, false);  // frequencies need a frame before
    const int t = v.PeakCount();
    ASSERT_GE(t, 4);
    ASSERT_LE(t, 43);
    int entry = -1;
    for (int j = 0; j < t; ++j)
        if (v.Peaks()[j] == 100) entry = j;
    ASSERT_GE(entry, 0);
    for (int k = 98; k <= 102; ++k) {
        EXPECT_LE(v.Bounds()[entry], k);
        EXPECT_GT(v.Bounds()[entry + 1], k);
    }
    // The regions split at the magnitude minima: a bound is no louder than its neighbours' peaks.
    EXPECT_LE(v.Magnitudes()[v.Bounds()[entry]], v.Magnitudes()[100]);
    EXPECT_NEAR(v.Frequencies()[100], 100.0 * 44100 / kN, 1.0);
}

TEST(StretchVocoder, PhaseOfASineOnABinAdvancesByTheOutputHop) {
    CVocoderChannel v;
    ASSERT_EQ(v.Init(44100, kN, kFrame), 0);
    const int bin = 200;
    const int h = 780;
    const auto in = Sine(bin * 44100.0 / kN, 44100, kFrame + 4 * h);
    std::vector<float> before;
    for (int c = 0; c < 4; ++c) {
        v.AnalyseWithPeaks(in.data() + c * h, h, false);
        const float was = v.SynthesisPhases()[bin];
        v.AdvanceAndLock(kHop);
        if (c == 0) continue;  // the first frame has no phase before it
        const double step = std::remainder(v.SynthesisPhases()[bin] - was, 2 * M_PI);
        EXPECT_NEAR(step, std::remainder(2 * M_PI * bin * kHop / kN, 2 * M_PI), 1e-3) << c;
    }
}

TEST(StretchVocoder, FormantCorrectionRunsOnlyBeyondATenthOfAPercent) {
    struct Case {
        float scale;
        bool runs;
    } cases[] = {{1.0f, false}, {1.0005f, false}, {0.9995f, false}, {1.002f, true}, {0.5f, true}};
    const auto in = Sine(440, 44100, kFrame);
    std::vector<float> out(kHop);
    for (const Case& c : cases) {
        CVocoderChannel v;
        ASSERT_EQ(v.Init(44100, kN, kFrame), 0);
        v.AnalyseWithPeaks(in.data(), kHop, true);
        v.AdvanceAndLock(kHop);
        v.Synthesise(c.scale, 300, out.data(), kHop, v.AnalysisPhases(), v.SynthesisPhases(), true);
        EXPECT_EQ(v.FormantsCorrected(), c.runs) << c.scale;
    }
}

// A stationary sine keeps its level and its pitch whether the input hop matches the output hop
// or stretches it by 1.5, and its level does not pump between 100 ms windows.
TEST(StretchVocoder, StationarySineKeepsLevelAndPitch) {
    for (int h : {kHop, 780, 1755}) {
        const int calls = 60;
        const auto in = Sine(440, 44100, kFrame + calls * h, 0.5);
        const auto out = Stretch(in, h, calls);
        const int start = 4 * kFrame;
        const int len = static_cast<int>(out.size()) - start;
        ASSERT_GT(len, 16384);
        const double level = 20 * std::log10(Rms(out.data() + start, len) / (0.5 / std::sqrt(2.0)));
        EXPECT_NEAR(level, 0.0, 0.5) << "input hop " << h;
        double lo = 1e9, hi = -1e9;
        for (int at = start; at + 4410 <= static_cast<int>(out.size()); at += 4410) {
            const double db = 20 * std::log10(Rms(out.data() + at, 4410));
            lo = std::min(lo, db);
            hi = std::max(hi, db);
        }
        EXPECT_LT(hi - lo, 1.0) << "input hop " << h;
        EXPECT_NEAR(stretchtest::PeakHz(out.data() + start, len, 44100), 440.0, 2.0) << "input hop " << h;
    }
}

TEST(StretchVocoder, BadSizesAreRefused) {
    CVocoderChannel v;
    EXPECT_EQ(v.Init(44100, 4096, 4096), -4);
    EXPECT_EQ(v.Init(44100, 4096, 0), -4);
    EXPECT_EQ(v.Init(0, 4096, 2925), -4);
    EXPECT_EQ(v.Init(44100, 3000, 2000), -4);
}
