// Consolidation and bit-depth conversion of the clips' audio, against sox, soxi, md5sum and
// numpy.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "audio/dxframework/offline/ClipConsolidation.h"
#include "tests/audio/offlinefx/EngineDocumentRig.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineRunFixture.h"

namespace {

using filereftest::W;
using namespace offlinefxtest;
using talvotest::TrimEnd;

class ConsolidationTest : public OfflineRunTest {
protected:
    // A clip over frames [from, to) of the file.
    std::unique_ptr<CAudClip> Part(const std::string& path, LONG from, LONG to) {
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        EXPECT_TRUE(clip->GetImp()->RemoveRange(to, clip->GetLength()));
        EXPECT_TRUE(clip->GetImp()->RemoveRange(0, from));
        return clip;
    }
    // The md5 of the clip's samples as written.
    std::string Md5(const CAudClip& clip, const std::string& type) {
        const std::string path = dir.file("md5-" + std::to_string(md5Runs++) + ".wav");
        EXPECT_TRUE(clip.WriteToWaveFile(&fs, 0, W(path).c_str(), 0, 0, nullptr));
        const auto r = RunTool("sox '" + path + "' -t " + type + " - | md5sum");
        std::filesystem::remove(path);
        return TrimEnd(r.out);
    }
    std::unique_ptr<CAudClip> ClipPtr(const std::string& path) { return std::unique_ptr<CAudClip>(ClipOver(path)); }
    int md5Runs = 0;
};

// Two clips on disjoint ranges of one file become windows onto one new file holding just those
// ranges; their audio is unchanged to the byte.
TEST_F(ConsolidationTest, TwoClipsOfOneFileShareOneNewFileOfTheirRanges) {
    const std::string in = Make("in.wav", "-b 16 -c 2", "synth 3 sine 440 brownnoise vol 0.8");
    auto a = Part(in, 10000, 40000), b = Part(in, 80000, 130000);
    const std::string md5a = Md5(*a, "s16"), md5b = Md5(*b, "s16");
    CClipConsolidation c(run);
    ASSERT_TRUE(c.BeginConsolidate());
    ASSERT_TRUE(c.CollectClip(a.get()));
    ASSERT_TRUE(c.CollectClip(b.get()));
    ASSERT_TRUE(c.CollectClip(a.get()));
    ASSERT_TRUE(c.RunConsolidation()) << std::hex << PeekLastEngineErrorWord();
    const auto made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + made[0] + "'").out), "80000");
    EXPECT_EQ(Md5(*a, "s16"), md5a);
    EXPECT_EQ(Md5(*b, "s16"), md5b);
    EXPECT_EQ(Describe(*a), "0+30000@0:" + made[0] + ";");
    EXPECT_EQ(Describe(*b), "0+50000@30000:" + made[0] + ";");
}

// Six channels of 24 bits are 18 bytes a frame: the transfers take fewer frames, whole.
TEST_F(ConsolidationTest, SixChannelTwentyFourBitFramesFitTheTransfers) {
    EXPECT_LE(CClipConsolidation::ChunkFrames(18) * 18, 524288);
    const std::string in = Make("six.wav", "-b 24 -c 6", "synth 2 sine 440 brownnoise pinknoise sine 300 whitenoise sine 90");
    auto clip = Part(in, 1000, 90000);
    std::vector<BYTE> before(size_t(89000) * 18), after(before.size());
    ASSERT_TRUE(clip->ReadFrames(0, 89000, before.data()));
    CClipConsolidation c(run);
    ASSERT_TRUE(c.BeginConsolidate());
    ASSERT_TRUE(c.CollectClip(clip.get()));
    ASSERT_TRUE(c.RunConsolidation()) << std::hex << PeekLastEngineErrorWord();
    ASSERT_TRUE(clip->ReadFrames(0, 89000, after.data()));
    EXPECT_EQ(before, after);
    const auto made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + made[0] + "'").out), "89000");
    EXPECT_EQ(TrimEnd(RunTool("sox '" + made[0] + "' -t s24 - | md5sum").out),
              TrimEnd(RunTool("sox '" + in + "' -t s24 - trim 1000s 89000s | md5sum").out));
}

// A write failure at each write, and a cancel at each progress call: no segment is repointed and
// no new file is left.
TEST_F(ConsolidationTest, AFailedOrCancelledRunRepointsNothingAndLeavesNoFile) {
    const std::string in = Make("in.wav", "-b 16 -c 2", "synth 3 sine 440 vol 0.8");
    const std::string other = Make("other.wav", "-b 24 -c 1", "synth 3 sine 300 vol 0.8");
    auto a = Part(in, 0, 70000), b = Part(other, 5000, 120000);
    std::string before = Describe(*a) + Describe(*b);
    int failed = 0;
    for (int failAt = 1; failAt <= 12; ++failAt) {
        SCOPED_TRACE(failAt);
        int writes = 0;
        io.failWhen = [&](const wavefiletest::FileOp& op) { return op.kind == wavefiletest::FileOp::Write && ++writes == failAt; };
        CClipConsolidation c(run);
        c.BeginConsolidate();
        c.CollectClip(a.get());
        c.CollectClip(b.get());
        const BOOL ok = c.RunConsolidation();
        io.failWhen = nullptr;
        if (ok) {
            // Fewer writes than failAt: the whole run went through.
            EXPECT_LT(writes, failAt);
            break;
        }
        ++failed;
        EXPECT_EQ(Describe(*a) + Describe(*b), before);
        EXPECT_TRUE(NewFiles().empty());
    }
    EXPECT_GE(failed, 4);
    // Fresh clips for the cancels: the last run above went through.
    for (const auto& f : NewFiles()) std::filesystem::remove(f);
    a = Part(in, 0, 70000);
    b = Part(other, 5000, 120000);
    before = Describe(*a) + Describe(*b);
    int cancelled = 0;
    for (int stop = 1; stop <= 12; ++stop) {
        SCOPED_TRACE(stop);
        Progress refuse;
        refuse.stopAt = stop;
        run.progress = &refuse;
        CClipConsolidation c(run);
        c.BeginConvert(u"conv", 24, FALSE, 0);
        c.CollectClip(a.get());
        c.CollectClip(b.get());
        if (c.RunConsolidation()) break;
        ++cancelled;
        EXPECT_TRUE(c.IsCancelled());
        EXPECT_EQ(PeekLastEngineErrorWord(), E_ABORT);
        EXPECT_EQ(Describe(*a) + Describe(*b), before);
        EXPECT_TRUE(NewFiles().empty());
    }
    // 70000 frames of the 16-bit file in chunks of 32768: a call after each of 3.
    EXPECT_EQ(cancelled, 3);
    run.progress = nullptr;
}

// 24 to 16 bits without dither keeps the upper bits: within one step of sox's own reduction; a
// 32-bit integer file goes the same way as integers; a file already at 16 bits is left alone.
TEST_F(ConsolidationTest, ReducingToSixteenBitsStaysWithinAStepOfSox) {
    const std::string in24 = Make("in24.wav", "-b 24 -c 2", "synth 2 sine 440 brownnoise vol 0.8");
    const std::string in32 = Make("in32.wav", "-b 32 -e signed-integer -c 2", "synth 2 sine 330 pinknoise vol 0.7");
    const std::string in16 = Make("in16.wav", "-b 16 -c 2", "synth 2 sine 220 vol 0.5");
    auto a = ClipPtr(in24), b = ClipPtr(in32), c16 = ClipPtr(in16);
    const std::string kept = Describe(*c16);
    CClipConsolidation c(run);
    ASSERT_TRUE(c.BeginConvert(u"conv", 16, FALSE, 0));
    for (CAudClip* clip : {a.get(), b.get(), c16.get()}) ASSERT_TRUE(c.CollectClip(clip));
    ASSERT_TRUE(c.RunConsolidation()) << std::hex << PeekLastEngineErrorWord();
    EXPECT_EQ(Describe(*c16), kept);
    for (auto [clip, source] : {std::pair{a.get(), in24}, std::pair{b.get(), in32}}) {
        SCOPED_TRACE(source);
        const std::string out = dir.file("got.wav");
        std::filesystem::remove(out);
        ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(out).c_str(), 0, 0, nullptr));
        EXPECT_EQ(TrimEnd(RunTool("soxi -b '" + out + "'").out), "16");
        Sox("'" + source + "' -b 16 -D '" + dir.file("ref.wav") + "'");
        Sox("'" + dir.file("ref.wav") + "' -t f32 '" + dir.file("ref.f32") + "'");
        Sox("'" + out + "' -t f32 '" + dir.file("got.f32") + "'");
        const auto ref = RawFloats(dir.file("ref.f32")), got = RawFloats(dir.file("got.f32"));
        ASSERT_EQ(ref.size(), got.size());
        double worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::fabs(double(ref[i]) - got[i]));
        EXPECT_LE(worst, 1.0 / 32768 + 1e-9);
    }
}

// The error-feedback dithers push the reduction's error up the spectrum: more of it above 10 kHz
// than below 5 kHz (numpy, per hertz), where the plain reduction leaves it flat.
TEST_F(ConsolidationTest, ErrorFeedbackDitherMovesTheErrorAboveTenKilohertz) {
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import numpy'"), "python3-numpy is missing");
    const std::string in = Make("in24.wav", "-b 24 -c 1", "synth 2 sine 440 vol 0.3");
    Sox("'" + in + "' -t f32 '" + dir.file("src.f32") + "'");
    struct Case {
        LONG algorithm;
        BOOL dither;
        bool shaped;
    } cases[] = {{3, TRUE, true}, {4, TRUE, true}, {3, FALSE, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.algorithm * 10 + k.dither);
        auto clip = ClipPtr(in);
        CClipConsolidation c(run);
        ASSERT_TRUE(c.BeginConvert(u"conv", 16, k.dither, k.algorithm));
        ASSERT_TRUE(c.CollectClip(clip.get()));
        ASSERT_TRUE(c.RunConsolidation());
        const std::string out = dir.file("d.wav");
        std::filesystem::remove(out);
        ASSERT_TRUE(clip->WriteToWaveFile(&fs, 0, W(out).c_str(), 0, 0, nullptr));
        Sox("'" + out + "' -t f32 '" + dir.file("d.f32") + "'");
        const auto r = RunTool("/usr/bin/python3 '" + std::string(TALVO_TEST_DATA) + "/offlinefx/error_spectrum.py' '" +
                               dir.file("src.f32") + "' '" + dir.file("d.f32") + "' 1 48000");
        ASSERT_TRUE(r.Ok()) << r.out;
        std::istringstream figures(r.out);
        double high = 0, low = 0;
        figures >> high >> low;
        ASSERT_GT(high + low, 0);
        // Per hertz: the shaped error lies several times higher up; the plain one is flat.
        if (k.shaped) {
            EXPECT_GT(high, 3 * low);
        } else {
            EXPECT_NEAR(high / low, 1.0, 0.5);
        }
    }
}

}  // namespace

namespace {

class ConsolidationDocumentTest : public ConsolidationTest {
protected:
    void SetUp() override {
        ConsolidationTest::SetUp();
        document = rig.Make(48000);
        ASSERT_TRUE(document);
    }
    EngineDocumentRig rig;
    std::unique_ptr<CAudDocument> document;
};

// A conversion that succeeds leaves the document recording and rendering at its target width;
// consolidation, and a conversion that is cancelled, leave the document's widths alone.
TEST_F(ConsolidationDocumentTest, AConversionSetsTheDocumentsBitDepths) {
    const std::string in = Make("in.wav", "-b 16 -c 2", "synth 1 sine 440 vol 0.5");
    struct Case {
        LONG mode, target;
        int cancelAt;
        LONG smallest, largest;
    } cases[] = {{2, 24, 0, 24, 24}, {2, 32, 0, 32, 32}, {3, 0, 0, 20, 28}, {2, 24, 1, 20, 28}, {2, 16, 0, 16, 16}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.mode) + " to " + std::to_string(k.target) + " cancel " + std::to_string(k.cancelAt));
        ASSERT_TRUE(document->SetBitDepthRange(20, 28));
        auto clip = ClipPtr(in);
        Progress refuse;
        refuse.stopAt = k.cancelAt;
        run.progress = &refuse;
        CClipConsolidation c(run);
        c.SetAudioDocument(document.get());
        if (k.mode == 2) c.BeginConvert(u"conv", k.target, FALSE, 0);
        else c.BeginConsolidate();
        ASSERT_TRUE(c.CollectClip(clip.get()));
        EXPECT_EQ(c.RunConsolidation(), k.cancelAt == 0);
        EXPECT_EQ(document->GetMinBitDepth(), k.smallest);
        EXPECT_EQ(document->GetBitDepth(), k.largest);
        run.progress = nullptr;
        clip.reset();
        for (const auto& f : NewFiles()) std::filesystem::remove(f);
    }
}

}  // namespace
