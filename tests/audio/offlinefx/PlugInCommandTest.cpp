// Audio plug-ins applied to clips and to stereo mix-downs through the offline graph, run by the
// probe program over files made with sox and held against sox; the mix-down source read directly.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <memory>

#include "audio/dxframework/offline/AudDataSource.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineFxSupport.h"

namespace {

using namespace offlinefxtest;
using talvotest::RunTool;
using talvotest::TrimEnd;

class PlugInCommandTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
    }
    std::string Make(const std::string& name, const std::string& options, const std::string& synth) {
        const std::string path = dir.file(name);
        Sox("-n -r 48000 " + options + " '" + path + "' " + synth);
        return path;
    }
    // The probe's exit status.
    int Probe(const std::string& args) {
        const auto r = RunTool(std::string(TALVO_OFFLINE_PROBE) + " " + TALVO_GAIN_FILTER + " '" + dir.path() + "' " + args + " 2>&1");
        last = r.out;
        return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
    }
    std::vector<float> Floats(const std::string& path) {
        Sox("'" + path + "' -t f32 '" + path + ".f32'");
        return RawFloats(path + ".f32");
    }
    std::vector<std::string> NewFiles() {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename().string().rfind("new-", 0) == 0) found.push_back(e.path().string());
        return found;
    }
    static double Worst(const std::vector<float>& a, size_t from, const std::vector<float>& b, size_t bFrom, size_t count) {
        double worst = 0;
        for (size_t i = 0; i < count; ++i) worst = std::max(worst, std::fabs(double(a[from + i]) - b[bFrom + i]));
        return worst;
    }
    std::string last;
};

// The gain plug-in at -6 dB over 1 s to 2 s of a 32-bit float clip: the region is sox's vol -6dB,
// the rest the input itself, and the region's audio is one new file.
TEST_F(PlugInCommandTest, AGainOverOneToTwoSecondsChangesOnlyTheRegion) {
    const std::string in = Make("in.wav", "-b 32 -e floating-point -c 2", "synth 3 sine 440 brownnoise vol 0.4");
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(Probe("plugin gain-6 clip 48000 96000 32 '" + out + "' '" + in + "'"), 0) << last;
    const auto got = Floats(out), src = Floats(in);
    ASSERT_EQ(got.size(), src.size());
    ASSERT_EQ(got.size(), 2u * 144000);
    Sox("'" + in + "' -t f32 '" + dir.file("ref.f32") + "' trim 48000s 48000s vol -6dB");
    const auto ref = RawFloats(dir.file("ref.f32"));
    EXPECT_LT(Worst(got, 2 * 48000, ref, 0, 2 * 48000), 1e-7);
    EXPECT_EQ(Worst(got, 0, src, 0, 2 * 48000), 0.0);
    EXPECT_EQ(Worst(got, 2 * 96000, src, 2 * 96000, 2 * 48000), 0.0);
    const auto made = NewFiles();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(TrimEnd(RunTool("soxi -s '" + made[0] + "'").out), "48000");
}

// A plug-in whose output runs 0.5 s past its input: the tail is summed into the dry audio after
// the region (sox -m of the delayed region and the dry audio), and the clip after that is as it was.
TEST_F(PlugInCommandTest, APlugInsTailIsSummedIntoTheDryAudioAfterTheRegion) {
    const std::string in = Make("in.wav", "-b 32 -e floating-point -c 2", "synth 3 sine 440 brownnoise vol 0.4");
    const std::string out = dir.file("out.wav");
    ASSERT_EQ(Probe("plugin tail clip 48000 96000 32 '" + out + "' '" + in + "'"), 0) << last;
    Sox("'" + in + "' '" + dir.file("wet.wav") + "' trim 48000s 48000s pad 24000s 0");
    Sox("'" + in + "' '" + dir.file("dry.wav") + "' trim 96000s 24000s pad 48000s 0");
    Sox("-m -v 1 '" + dir.file("wet.wav") + "' -v 1 '" + dir.file("dry.wav") + "' -t f32 '" + dir.file("mix.f32") + "'");
    const auto got = Floats(out), src = Floats(in), mix = RawFloats(dir.file("mix.f32"));
    ASSERT_EQ(got.size(), 2u * 144000);
    ASSERT_EQ(mix.size(), 2u * 72000);
    EXPECT_LT(Worst(got, 2 * 48000, mix, 0, 2 * 72000), 1e-7);
    EXPECT_EQ(Worst(got, 0, src, 0, 2 * 48000), 0.0);
    EXPECT_EQ(Worst(got, 2 * 120000, src, 2 * 120000, 2 * 24000), 0.0);
}

// Two mono tracks, one hard left and one centred, mixed down through the gain: the centred track
// takes the document's law (linear -6 dB, sine/cosine -3 dB), as sox's remix with those gains.
TEST_F(PlugInCommandTest, AStereoMixDownOfTwoTracksUsesTheDocumentsPanLaw) {
    const std::string a = Make("a.wav", "-b 32 -e floating-point -c 1", "synth 2 sine 440 vol 0.4");
    const std::string b = Make("b.wav", "-b 32 -e floating-point -c 1", "synth 2 pinknoise vol 0.3");
    struct Case {
        int law;
        const char* centre;
    } cases[] = {{4, "0.5"}, {1, "0.7071067811865476"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.law);
        const std::string out = dir.file("mix" + std::to_string(c.law) + ".wav");
        ASSERT_EQ(Probe("plugin gain-6 mix 0 96000 32 '" + out + "' '" + a + ":-18' '" + b + ":0' --law " + std::to_string(c.law)), 0)
            << last;
        EXPECT_EQ(TrimEnd(RunTool("soxi -c '" + out + "'").out), "2");
        const std::string g = c.centre;
        Sox("-M '" + a + "' '" + b + "' -t f32 '" + dir.file("ref.f32") + "' remix 1v1,2v" + g + " 2v" + g + " vol -6dB");
        const auto got = Floats(out), ref = RawFloats(dir.file("ref.f32"));
        ASSERT_EQ(got.size(), ref.size());
        EXPECT_LT(Worst(got, 0, ref, 0, ref.size()), 1e-6);
    }
}

// A cancel at every progress call of the command, and a failure of each of its file writes: the
// probe reports them, the clip it writes is the input as it was, and no new file is left.
TEST_F(PlugInCommandTest, ACancelOrFailedWriteChangesNothingAndLeavesNoFile) {
    const std::string in = Make("in.wav", "-b 32 -e floating-point -c 2", "synth 3 sine 440 brownnoise vol 0.4");
    int failed = 0;
    for (int failAt = 1; failAt <= 40; ++failAt) {
        SCOPED_TRACE(failAt);
        const std::string out = dir.file("fail" + std::to_string(failAt) + ".wav");
        const int status = Probe("plugin tail clip 24000 120000 32 '" + out + "' '" + in + "' --fail-write " + std::to_string(failAt));
        if (status == 0) break;
        ASSERT_EQ(status, 1) << last;
        ++failed;
        EXPECT_TRUE(NewFiles().empty());
        EXPECT_TRUE(SameRaw(in, out, "f32"));
    }
    EXPECT_GE(failed, 2);
    for (const auto& f : NewFiles()) std::filesystem::remove(f);
    int cancelled = 0;
    for (int stop = 1; stop <= 20; ++stop) {
        SCOPED_TRACE(stop);
        const std::string out = dir.file("out" + std::to_string(stop) + ".wav");
        const int status = Probe("plugin tail clip 24000 120000 32 '" + out + "' '" + in + "' --cancel " + std::to_string(stop));
        if (status == 0) break;
        ASSERT_EQ(status, 3) << last;
        ++cancelled;
        EXPECT_TRUE(NewFiles().empty());
        EXPECT_TRUE(SameRaw(in, out, "f32"));
    }
    // 96000 frames in buffers of 8192: one call before each of 12 buffers.
    EXPECT_GE(cancelled, 12);
}

// A clip whose channel count is not the command's is converted whole first: a stereo clip
// through the gain in mono becomes sox's average of its channels, the region at -6 dB; a mono
// clip in stereo becomes the mono on both sides. Each result is one clip of the command's
// channels; a write failure or cancel anywhere (the conversion's among them) leaves the clip as
// it was and no new file.
TEST_F(PlugInCommandTest, AClipOfTheOtherChannelCountIsConvertedBeforeTheRegionIsProcessed) {
    struct Case {
        const char* name;
        const char* input;
        int channels;
        const char* remix;
    } cases[] = {{"stereo", "-b 32 -e floating-point -c 2", 1, "remix 1v0.5,2v0.5"},
                 {"mono", "-b 32 -e floating-point -c 1", 2, "remix 1 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Make(std::string(c.name) + ".wav", c.input, "synth 3 sine 440 brownnoise vol 0.4");
        const std::string out = dir.file(std::string(c.name) + "-out.wav");
        ASSERT_EQ(Probe("plugin gain-6 clip 48000 96000 32 '" + out + "' '" + in + "' --channels " + std::to_string(c.channels)), 0)
            << last;
        EXPECT_EQ(TrimEnd(RunTool("soxi -c '" + out + "'").out), std::to_string(c.channels));
        Sox("'" + in + "' -t f32 '" + dir.file("conv.f32") + "' " + c.remix);
        Sox("'" + in + "' -t f32 '" + dir.file("region.f32") + "' " + c.remix + " trim 48000s 48000s vol -6dB");
        const auto got = Floats(out), conv = RawFloats(dir.file("conv.f32")), region = RawFloats(dir.file("region.f32"));
        const size_t ch = size_t(c.channels);
        ASSERT_EQ(got.size(), ch * 144000);
        ASSERT_EQ(conv.size(), got.size());
        EXPECT_LT(Worst(got, 0, conv, 0, ch * 48000), 1e-7);
        EXPECT_LT(Worst(got, ch * 48000, region, 0, ch * 48000), 2e-7);
        EXPECT_LT(Worst(got, ch * 96000, conv, ch * 96000, ch * 48000), 1e-7);
        // The converted clip's file and the region's file.
        EXPECT_EQ(NewFiles().size(), 2u);
        for (const auto& f : NewFiles()) std::filesystem::remove(f);
    }
    const std::string in = dir.file("stereo.wav");
    int failed = 0, cancelled = 0;
    for (int n = 1; n <= 60 && (failed == 0 || cancelled == 0 || n <= 30); ++n) {
        SCOPED_TRACE(n);
        for (const char* option : {"--fail-write", "--cancel"}) {
            const std::string out = dir.file("f" + std::to_string(n) + option + ".wav");
            const int status = Probe("plugin gain-6 clip 48000 96000 32 '" + out + "' '" + in + "' --channels 1 " + option + " " +
                                     std::to_string(n));
            if (status == 0) {
                for (const auto& f : NewFiles()) std::filesystem::remove(f);
                continue;
            }
            ASSERT_EQ(status, std::string(option) == "--cancel" ? 3 : 1) << last;
            ++(std::string(option) == "--cancel" ? cancelled : failed);
            EXPECT_TRUE(NewFiles().empty());
            EXPECT_TRUE(SameRaw(in, out, "f32"));
        }
    }
    // The conversion's writes and progress calls come first, then the region's.
    EXPECT_GE(failed, 3);
    EXPECT_GE(cancelled, 3);
}

// The mix-down source reads a range of several chunks into a buffer of exactly that size (each
// chunk lands after the last, no further), and its frames are sox's mix of the tracks.
TEST_F(PlugInCommandTest, AMixDownReadLongerThanAChunkFillsExactlyItsRange) {
    const std::string a = Make("a.wav", "-b 24 -c 1", "synth 1 sine 440 vol 0.4");
    const std::string b = Make("b.wav", "-b 24 -c 2", "synth 1 sine 300 pinknoise vol 0.3");
    aud::CAudTrack left, centre;
    std::unique_ptr<CAudClip> ca(ClipOver(a)), cb(ClipOver(b));
    left.PlaceClip(0, ca.get(), nullptr, nullptr, FALSE);
    centre.PlaceClip(1000, cb.get(), nullptr, nullptr, FALSE);
    left.SetPan(-18);
    CAudioStereoMixSource mix({&left, &centre}, 0, 49000, 65536, 4);
    ASSERT_EQ(mix.GetChunkFrames(), 8192);
    EXPECT_EQ(mix.GetChannels(), 2);
    std::vector<float> got(size_t(2) * 30000);
    ASSERT_TRUE(mix.Read(5000, 35000, got.data()));
    // Left: a; right: nothing of a; both sides: half of b (law 4), from frame 1000.
    Sox("'" + b + "' '" + dir.file("bpad.wav") + "' pad 1000s 0");
    Sox("-M '" + a + "' '" + dir.file("bpad.wav") + "' -t f32 '" + dir.file("ref.f32") + "' remix 1v1,2v0.5 3v0.5 trim 5000s 30000s");
    const auto ref = RawFloats(dir.file("ref.f32"));
    ASSERT_EQ(ref.size(), got.size());
    EXPECT_LT(Worst(got, 0, ref, 0, ref.size()), 1e-6);
    EXPECT_TRUE(mix.Read(7, 7, nullptr));
    left.RemoveAllClips();
    centre.RemoveAllClips();
}

}  // namespace
