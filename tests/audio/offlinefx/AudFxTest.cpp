// The offline effects on clips over files made with sox, checked against sox and numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "audio/dxframework/offline/AudFxEffects.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineFxSupport.h"
#include "tests/support/RunTool.h"

namespace {

using filereftest::W;
using talvotest::RunTool;

using namespace offlinefxtest;

class AudFxTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
    }
    // A 3-second 24-bit stereo file at 48 kHz: a sine on the left, noise on the right.
    std::string Source(const std::string& name = "in.wav",
                       const std::string& synth = "synth 3 sine 440 brownnoise vol 0.8") {
        const std::string path = dir.file(name);
        Sox("-n -r 48000 -b 24 -c 2 '" + path + "' " + synth);
        return path;
    }
    std::string Out(const std::string& name) { return dir.file(name); }
    BOOL Run(CAudFx& fx, CAudClip* clip, const std::string& out, LONG from = 0, LONG to = -1,
             CAudProgressAdvise* progress = nullptr) {
        return fx.ApplyToClip(&fs, *clip, W(out).c_str(), from, to, progress);
    }
    // The names in the test folder that are not in before.
    std::vector<std::string> NewFiles(const std::vector<std::string>& before) {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && std::find(before.begin(), before.end(), name) == before.end())
                found.push_back(name);
        }
        return found;
    }
    std::vector<std::string> Files() { return NewFiles({}); }
};

TEST_F(AudFxTest, GainOfMinusSixDbMatchesSoxOnBothSides) {
    struct Case {
        const char* format;  // sox's output options
        const char* bits;    // as soxi reports them
        size_t channels;
        double within;       // half a step of the format, and sox's own rounding
    } cases[] = {
        {"-b 24 -c 2", "24", 2, 3e-7},
        {"-b 16 -c 1", "16", 1, 3.1e-5},
        {"-b 32 -e floating-point -c 2", "32", 2, 1e-7},
        // Integers are scaled as integers; the work is in 32-bit float, so one float step.
        {"-b 32 -e signed-integer -c 2", "32", 2, 1.2e-7},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string in = dir.file("in" + std::to_string(index++) + ".wav");
        Sox("-n -r 48000 " + std::string(c.format) + " '" + in + "' synth 3 sine 440 brownnoise vol 0.8");
        std::unique_ptr<CAudClip> clip(ClipOver(in));
        ASSERT_TRUE(clip);
        GainParams p;
        p.leftToLeft = p.rightToRight = -6;
        CAudFxGain fx(&p);
        const std::string out = in + ".gain.wav";
        ASSERT_TRUE(Run(fx, clip.get(), out)) << std::hex << PeekLastEngineErrorWord();
        Sox("'" + in + "' -t f32 '" + dir.file("ref.f32") + "' vol -6dB");
        Sox("'" + out + "' -t f32 '" + dir.file("out.f32") + "'");
        const auto ref = RawFloats(dir.file("ref.f32")), got = RawFloats(dir.file("out.f32"));
        ASSERT_EQ(got.size(), c.channels * 144000);
        ASSERT_EQ(got.size(), ref.size());
        double worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - ref[i]));
        EXPECT_LT(worst, c.within);
        EXPECT_EQ(talvotest::TrimEnd(RunTool("soxi -b '" + out + "'").out), c.bits);
        EXPECT_EQ(talvotest::TrimEnd(RunTool("soxi -e '" + out + "'").out), talvotest::TrimEnd(RunTool("soxi -e '" + in + "'").out));
    }
}

// Below 24 bits the engine's dither goes in before the rounding: the error stays within a step or
// two of 16 bits and is noise, not the plain rounding; 24-bit output is never dithered.
TEST_F(AudFxTest, DitherGoesIntoOutputsBelow24Bits) {
    GainParams p;
    p.leftToLeft = p.rightToRight = -6;
    for (const char* bits : {"16", "24"}) {
        SCOPED_TRACE(bits);
        const std::string in = dir.file(std::string("d") + bits + ".wav");
        Sox("-n -r 48000 -b " + std::string(bits) + " -c 2 '" + in + "' synth 3 sine 440 brownnoise vol 0.8");
        std::unique_ptr<CAudClip> clip(ClipOver(in));
        ASSERT_TRUE(clip);
        CAudFxGain plain(&p), dithered(&p);
        dithered.SetDitherAlgorithm(1);
        ASSERT_TRUE(Run(plain, clip.get(), in + ".plain.wav"));
        ASSERT_TRUE(Run(dithered, clip.get(), in + ".dither.wav"));
        Sox("'" + in + "' -t f32 '" + dir.file("ref.f32") + "' vol -6dB");
        const auto ref = RawFloats(dir.file("ref.f32"));
        // The largest error against sox's unrounded figures, and its RMS.
        auto error = [&](const std::string& file, double* worst) {
            Sox("'" + file + "' -t f32 '" + dir.file("out.f32") + "'");
            const auto got = RawFloats(dir.file("out.f32"));
            EXPECT_EQ(got.size(), ref.size());
            double power = 0;
            *worst = 0;
            for (size_t i = 0; i < std::min(got.size(), ref.size()); ++i) {
                const double e = double(got[i]) - ref[i];
                *worst = std::max(*worst, std::fabs(e));
                power += e * e;
            }
            return std::sqrt(power / double(std::max<size_t>(ref.size(), 1)));
        };
        double plainWorst = 0, ditherWorst = 0;
        const double plainRms = error(in + ".plain.wav", &plainWorst);
        const double ditherRms = error(in + ".dither.wav", &ditherWorst);
        const bool same = SameRaw(in + ".plain.wav", in + ".dither.wav", "s32");
        if (std::string(bits) == "16") {
            const double step = 1.0 / 32768;
            EXPECT_FALSE(same);
            EXPECT_LT(plainWorst, 0.51 * step);
            EXPECT_LT(ditherWorst, 2 * step);
            // Plain rounding leaves an RMS error of step / sqrt(12); the dither adds its noise.
            EXPECT_NEAR(plainRms, step / std::sqrt(12.0), 0.02 * step);
            EXPECT_GT(ditherRms, 1.05 * plainRms);
        } else {
            EXPECT_TRUE(same);
        }
    }
}

// The matrix crosses the sides and inverts them; -144 dB removes a path.
TEST_F(AudFxTest, GainMatrixSwapsAndInvertsSides) {
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    GainParams p{-144, 0, 0, -144, TRUE, FALSE};
    CAudFxGain fx(&p);
    const std::string out = Out("swap.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    EXPECT_TRUE(SameRaw(in, out, "s32", "remix 2v-1 1"));
}

TEST_F(AudFxTest, ReverseRawComparesWithSoxAcrossBlocks) {
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    CAudFxReverse fx;
    const std::string out = Out("rev.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    EXPECT_TRUE(SameRaw(in, out, "s24", "reverse"));
    EXPECT_EQ(std::filesystem::file_size(out + ".raw"), size_t(144000 * 6));
    // Part of a clip: only that part comes out, reversed.
    const std::string part = Out("rev_part.wav");
    ASSERT_TRUE(Run(fx, clip.get(), part, 1000, 71000));
    EXPECT_TRUE(SameRaw(in, part, "s24", "trim 1000s =71000s reverse"));
}

// Every frame gets its own gain along the curve's segments, checked by numpy frame by frame.
TEST_F(AudFxTest, FadesFollowTheCurveFrameByFrame) {
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import numpy'"), "python3-numpy is missing");
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    struct Case {
        int curve;
        LONG from, to;
    } cases[] = {{2, 0, -1}, {3, 0, -1}, {4, 0, -1}, {5, 0, -1}, {6, 5000, 100001}, {7, 0, -1}, {0, 0, 40000}, {1, 0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        const FadeSegment* curve = GetFadeCurve(c.curve);
        ASSERT_NE(curve, nullptr);
        CAudFxFade fx(curve);
        const std::string out = Out("fade" + std::to_string(c.curve) + ".wav");
        ASSERT_TRUE(Run(fx, clip.get(), out, c.from, c.to));
        const LONG to = c.to < 0 ? 144000 : c.to;
        Sox("'" + in + "' -t s32 '" + dir.file("in.s32") + "' trim " + std::to_string(c.from) + "s =" +
            std::to_string(to) + "s");
        Sox("'" + out + "' -t s32 '" + dir.file("out.s32") + "'");
        std::string args;
        for (const FadeSegment* s = curve; s->weight; ++s)
            args += " " + std::to_string(s->weight) + "," + std::to_string(s->from) + "," + std::to_string(s->to) +
                    "," + std::to_string(s->divisor);
        const auto run = RunTool("/usr/bin/python3 '" + std::string(TALVO_TEST_DATA) + "/offlinefx/fade_check.py' '" +
                                 dir.file("in.s32") + "' '" + dir.file("out.s32") + "' 2 0 " +
                                 std::to_string(to - c.from) + args + " 2>&1");
        ASSERT_TRUE(run.Ok()) << run.out;
        // The gain is applied in 32-bit float (half a float step near full scale is half a 24-bit
        // step) and rounded back to 24 bits: within 1.5 steps. The louder step clips at full scale.
        EXPECT_LE(std::stod(run.out), 1.5) << run.out;
    }
    EXPECT_EQ(GetFadeCurve(8), nullptr);
    EXPECT_EQ(GetFadeCurve(-1), nullptr);
}

TEST_F(AudFxTest, EmptyCurveLeavesTheAudioAsItIs) {
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    const FadeSegment none[] = {{0, 0, 0, 0}};
    CAudFxFade fx(none);
    const std::string out = Out("same.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    EXPECT_TRUE(SameRaw(in, out, "s24"));
}

TEST_F(AudFxTest, NormalizeToMinusOneDbPeaksAt0891) {
    const std::string in = Source("in.wav", "synth 3 sine 440 brownnoise vol 0.3");
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    NormalizeParams p{-1.0};
    CAudFxNormalize fx(&p);
    const std::string out = Out("norm.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    const double peak = std::max(Stat(out, "Maximum amplitude"), -Stat(out, "Minimum amplitude"));
    EXPECT_NEAR(peak, 0.891, 0.001);
}

TEST_F(AudFxTest, NormalizeLeavesSilenceAlone) {
    const std::string in = Source("silent.wav", "trim 0 1");
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    NormalizeParams p{0.0};
    CAudFxNormalize fx(&p);
    const std::string out = Out("norm.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    EXPECT_EQ(Stat(out, "Maximum amplitude"), 0.0);
}

TEST_F(AudFxTest, DcRemovalLeavesAMeanNearZero) {
    const std::string in = Source("dc.wav", "synth 3 sine 440 dcshift 0.05");
    ASSERT_GT(Stat(in, "Mean    amplitude", "remix 1"), 0.04);
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    RemoveDcParams p;
    CAudFxRemoveDc fx(&p);
    const std::string out = Out("nodc.wav");
    ASSERT_TRUE(Run(fx, clip.get(), out));
    EXPECT_LT(std::fabs(Stat(out, "Mean    amplitude", "remix 1")), 1e-4);
    EXPECT_LT(std::fabs(Stat(out, "Mean    amplitude", "remix 2")), 1e-4);
    EXPECT_GT(p.leftOffset, 0.04f);
    EXPECT_FLOAT_EQ(p.leftOffset, p.rightOffset);
}

// An offset below the threshold stays; the first five seconds alone can be measured.
TEST_F(AudFxTest, DcRemovalThresholdAndFirstFiveSeconds) {
    const std::string up = Source("up.wav", "synth 3 sine 440 vol 0.5 dcshift 0.05");
    const std::string down = Source("down.wav", "synth 3 sine 440 vol 0.5 dcshift -0.05");
    Sox("'" + up + "' '" + down + "' '" + dir.file("dc.wav") + "'");
    std::unique_ptr<CAudClip> upClip(ClipOver(up));
    ASSERT_TRUE(upClip);
    for (const auto& [threshold, mean] : {std::pair{0.1, 0.05}, std::pair{0.01, 0.0}, std::pair{-0.1, 0.05}}) {
        SCOPED_TRACE(threshold);
        RemoveDcParams p;
        p.useThreshold = TRUE;
        p.threshold = threshold;
        CAudFxRemoveDc fx(&p);
        const std::string out = Out("t" + std::to_string(int(threshold * 100 + 100)) + ".wav");
        ASSERT_TRUE(Run(fx, upClip.get(), out));
        EXPECT_NEAR(Stat(out, "Mean    amplitude", "remix 1"), mean, 2e-4);
    }
    std::unique_ptr<CAudClip> clip(ClipOver(dir.file("dc.wav")));
    ASSERT_TRUE(clip);
    // Measured over the first 5 s: +0.05 for 3 s and -0.05 for 2 s is a mean of +0.01, which
    // comes off the whole 6 s (whose own mean is 0).
    RemoveDcParams p;
    p.firstFiveSeconds = TRUE;
    CAudFxRemoveDc fx(&p);
    ASSERT_TRUE(Run(fx, clip.get(), Out("five.wav")));
    EXPECT_NEAR(p.leftOffset, 0.01, 2e-4);
    EXPECT_NEAR(Stat(Out("five.wav"), "Mean    amplitude", "remix 1"), -0.01, 2e-4);
    EXPECT_EQ(talvotest::TrimEnd(RunTool("soxi -s '" + Out("five.wav") + "'").out), "288000");
}

// A write failure, or a cancel at any progress call, leaves no file behind and the clip as it was.
TEST_F(AudFxTest, FailuresAndCancelsLeaveNoFiles) {
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    const std::vector<std::string> before = Files();
    const std::u16string clipFile = clip->GetSegmentFilePath(0);
    GainParams gain;
    NormalizeParams norm{-1};
    RemoveDcParams dc;
    using Make = std::function<std::unique_ptr<CAudFx>()>;
    const std::vector<std::pair<const char*, Make>> effects = {
        {"gain", [&] { return std::make_unique<CAudFxGain>(&gain); }},
        {"fade", [&] { return std::make_unique<CAudFxFade>(GetFadeCurve(2)); }},
        {"reverse", [&] { return std::make_unique<CAudFxReverse>(); }},
        {"normalize", [&] { return std::make_unique<CAudFxNormalize>(&norm); }},
        {"dc", [&] { return std::make_unique<CAudFxRemoveDc>(&dc); }},
    };
    for (const auto& [name, make] : effects) {
        SCOPED_TRACE(name);
        // Which write fails: the header's, the first block's, a later one's.
        for (int failAt : {1, 2, 4}) {
            SCOPED_TRACE(failAt);
            int writes = 0;
            io.failWhen = [&](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write && ++writes == failAt; };
            auto fx = make();
            SetLastEngineErrorWord(S_OK);
            EXPECT_FALSE(Run(*fx, clip.get(), Out("x.wav")));
            io.failWhen = nullptr;
            EXPECT_FALSE(fx->IsCancelled());
            EXPECT_TRUE(FAILED(PeekLastEngineErrorWord()));
            EXPECT_TRUE(NewFiles(before).empty()) << NewFiles(before)[0];
        }
        // Count the progress calls of a whole run, then refuse at each of them.
        Progress count;
        {
            auto fx = make();
            ASSERT_TRUE(Run(*fx, clip.get(), Out("whole.wav"), 0, -1, &count));
            std::filesystem::remove(Out("whole.wav"));
        }
        ASSERT_GT(count.calls, 4);
        for (int stop = 1; stop <= count.calls; ++stop) {
            SCOPED_TRACE(stop);
            Progress refuse;
            refuse.stopAt = stop;
            auto fx = make();
            EXPECT_FALSE(Run(*fx, clip.get(), Out("x.wav"), 0, -1, &refuse));
            EXPECT_TRUE(fx->IsCancelled());
            EXPECT_TRUE(NewFiles(before).empty());
        }
    }
    EXPECT_EQ(clip->GetSegmentFilePath(0), clipFile);
    EXPECT_EQ(clip->GetLength(), 144000);
}

// A run never writes over a file that is there, and a bad range is refused.
TEST_F(AudFxTest, ExistingFilesAndBadRangesAreRefused) {
    const std::string in = Source();
    std::unique_ptr<CAudClip> clip(ClipOver(in));
    ASSERT_TRUE(clip);
    CAudFxReverse fx;
    EXPECT_FALSE(Run(fx, clip.get(), in));
    EXPECT_EQ(PeekLastEngineErrorWord(), AUDERR_FILE_103);
    EXPECT_EQ(talvotest::TrimEnd(RunTool("soxi -s '" + in + "'").out), "144000");
    EXPECT_FALSE(Run(fx, clip.get(), Out("r.wav"), 500, 100));
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    const auto before = Files();
    EXPECT_TRUE(Run(fx, clip.get(), Out("r.wav"), 100, 100));
    EXPECT_EQ(Files().size(), before.size());
}

}  // namespace
