// The analysis effects (the gate's silences, the pulse finder's beats) on files made with sox,
// against the places the files were built with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/dxframework/offline/AudFxFindPulse.h"
#include "audio/dxframework/offline/AudFxGate.h"
#include "audio/engine/EngineError.h"
#include "tests/audio/clips/ClipFixture.h"
#include "tests/support/RunTool.h"

namespace analysistest {

using talvotest::RunTool;

void SoxRun(const std::string& args) {
    const auto run = RunTool("sox " + args + " 2>&1");
    ASSERT_TRUE(run.Ok()) << args << "\n" << run.out;
}

std::vector<long> Values(const FWArray<long>& list) {
    std::vector<long> out;
    for (int i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
}

class AnalysisTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
    }
    // At 48 kHz: silence 0.75 s, a 440 Hz tone at half scale 1 s, silence 1.5 s, the tone 0.5 s,
    // silence 1 s. Silences at [0, 36000), [84000, 156000), [180000, 228000).
    std::string Pauses(const std::string& format, const std::string& name) {
        const std::string a = dir.file(name + ".a.wav"), b = dir.file(name + ".b.wav"), out = dir.file(name + ".wav");
        SoxRun("-n -r 48000 " + format + " '" + a + "' synth 1 sine 440 vol 0.5 pad 0.75 1.5");
        SoxRun("-n -r 48000 " + format + " '" + b + "' synth 0.5 sine 440 vol 0.5 pad 0 1");
        SoxRun("'" + a + "' '" + b + "' '" + out + "'");
        return out;
    }
    // A 10 ms 1 kHz click at the given scale every 0.5 s (120 beats a minute), eight of them.
    std::string Clicks(const std::string& format, const std::string& name, const std::string& extra = "") {
        const std::string out = dir.file(name + ".wav");
        SoxRun("-n -r 48000 " + format + " '" + out + "' synth 0.01 sine 1000 vol 0.9 pad 0 0.49 repeat 7 " + extra);
        return out;
    }
    // The pulses one new finder lists over the whole of the file as a clip.
    std::vector<long> Pulses(const std::string& path, DWORD rate = 48000) {
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        if (!clip) return {};
        CAudFxFindPulse finder(rate, GetPulseDefaults());
        EXPECT_TRUE(finder.ApplyToClip(nullptr, *clip, nullptr, 0, -1, nullptr)) << std::hex << PeekLastEngineErrorWord();
        return Values(finder.GetPulseResults());
    }
};

// Each silence is found within 50 ms of where it was built, whatever the format and with or
// without a look-ahead; the ends of the range are exact. The long silences cross block edges, so
// the provisional pair of a block must be taken back and not listed twice.
TEST_F(AnalysisTest, TheGateFindsTheSilencesWhereTheyWereBuilt) {
    const GateParams plain = *GetGateDefaults(0);
    GateParams noLookAhead = plain;
    noLookAhead.lookAheadMs = 0;
    GateParams longAhead = plain;
    longAhead.lookAheadMs = 100;
    const std::vector<std::pair<long, long>> all = {{0, 36000}, {84000, 156000}, {180000, 228000}};
    struct Case {
        const char* format;
        const GateParams* params;
        LONG from, to;
        std::vector<std::pair<long, long>> silences;
    } cases[] = {
        {"-b 24 -c 2", &plain, 0, -1, all},
        {"-b 24 -c 2", &noLookAhead, 0, -1, all},
        {"-b 16 -c 1", &noLookAhead, 0, -1, all},
        {"-b 32 -e floating-point -c 2", &longAhead, 0, -1, all},
        {"-b 32 -e signed-integer -c 1", &plain, 0, -1, all},
        // Positions stay offsets from the clip's start; the pairs end at the range's edges.
        {"-b 24 -c 2", &plain, 12000, 200000, {{12000, 36000}, {84000, 156000}, {180000, 200000}}},
        // A 2.5 s hold rides over the 1.5 s pause, and the clip ends while it still holds.
        {"-b 24 -c 2", GetGateDefaults(1), 0, -1, {{0, 36000}}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " look-ahead " + std::to_string(c.params->lookAheadMs) + " ms, hold " +
                     std::to_string(c.params->holdMs) + " ms, from " + std::to_string(c.from));
        const std::string in = Pauses(c.format, "p" + std::to_string(index++));
        std::unique_ptr<CAudClip> clip(ClipOver(in));
        ASSERT_TRUE(clip);
        ASSERT_EQ(clip->GetLength(), 228000);
        CAudFxGate gate(48000, c.params);
        ASSERT_TRUE(gate.ApplyToClip(nullptr, *clip, nullptr, c.from, c.to, nullptr))
            << std::hex << PeekLastEngineErrorWord();
        const std::vector<long> got = Values(gate.GetGateResults());
        ASSERT_EQ(got.size(), 2 * c.silences.size()) << ::testing::PrintToString(got);
        for (size_t i = 0; i < c.silences.size(); ++i) {
            EXPECT_NEAR(got[2 * i], c.silences[i].first, 2400) << "start of silence " << i;
            EXPECT_NEAR(got[2 * i + 1], c.silences[i].second, 2400) << "end of silence " << i;
            EXPECT_LT(got[2 * i], got[2 * i + 1]);
        }
        EXPECT_EQ(got.front(), c.silences.front().first);
        if (c.silences.back().second == (c.to < 0 ? 228000 : c.to)) {
            EXPECT_EQ(got.back(), c.silences.back().second);
        }
    }
}

// One gate over several clips: the list gathers them all, a look-ahead line made for two
// channels is made anew for one, a clip that never gets loud is one silence, and one loud from
// its first frame starts with no silence.
TEST_F(AnalysisTest, TheGateGathersTheSilencesOfEveryClipItRuns) {
    const std::string stereo = Pauses("-b 24 -c 2", "stereo");
    const std::string quiet = dir.file("quiet.wav"), loud = dir.file("loud.wav");
    SoxRun("-n -r 48000 -b 16 -c 1 '" + quiet + "' synth 1 sine 440 vol 0.002");
    // A square wave is at full level from its first frame.
    SoxRun("-n -r 48000 -b 16 -c 1 '" + loud + "' synth 0.5 square 440 vol 0.5 pad 0 0.5");
    CAudFxGate gate(48000, GetGateDefaults(0));
    std::vector<long> expected;
    for (const std::string& path : {stereo, quiet, loud}) {
        SCOPED_TRACE(path);
        std::unique_ptr<CAudClip> clip(ClipOver(path));
        ASSERT_TRUE(clip);
        const size_t before = size_t(gate.GetGateResults().GetCount());
        ASSERT_TRUE(gate.ApplyToClip(nullptr, *clip, nullptr, 0, -1, nullptr));
        const std::vector<long> got = Values(gate.GetGateResults());
        ASSERT_GE(got.size(), before);
        EXPECT_EQ(std::vector<long>(got.begin(), got.begin() + long(before)), expected) << "earlier pairs kept";
        expected = got;
        const std::vector<long> added(got.begin() + long(before), got.end());
        if (path == quiet) {
            EXPECT_EQ(added, (std::vector<long>{0, 48000}));
        }
        if (path == loud) {
            ASSERT_EQ(added.size(), 2u) << ::testing::PrintToString(added);
            EXPECT_NEAR(added[0], 24000, 2400);
            EXPECT_EQ(added[1], 48000);
        }
        if (path == stereo) {
            EXPECT_EQ(added.size(), 6u);
        }
    }
}

// 120 beats a minute at 48 kHz: a pulse every 24000 frames, within one 10 ms window of each
// click, for every width and layout; stereo is mixed after conversion, so 24-bit frames are not
// read as interleaved halves. A click on one side of two counts at half its strength.
TEST_F(AnalysisTest, ThePulseFinderPutsAClickTracksPulsesEvery24000Frames) {
    struct Case {
        const char* format;
        const char* extra;  // sox effects after the clicks
        long strength;      // the click's peak on the 0 to 32767 scale, by hand
    } cases[] = {
        {"-b 24 -c 2", "", 29490},
        {"-b 16 -c 1", "", 29490},
        {"-b 16 -c 2", "", 29490},
        {"-b 32 -e floating-point -c 2", "", 29490},
        {"-b 32 -e signed-integer -c 2", "", 29490},
        {"-b 24 -c 2", "remix 1 0", 14745},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.extra);
        const std::string in = Clicks(c.format, "c" + std::to_string(index++), c.extra);
        ASSERT_EQ(talvotest::TrimEnd(RunTool("soxi -s '" + in + "'").out), "192000");
        const std::vector<long> got = Pulses(in);
        ASSERT_EQ(got.size(), 16u) << ::testing::PrintToString(got);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_NEAR(got[2 * k], long(24000 * k), 480) << "pulse " << k;
            EXPECT_GT(got[2 * k], long(24000 * k)) << "a pulse lies past its click's onset";
            EXPECT_NEAR(got[2 * k + 1], c.strength, 3) << "strength " << k;
        }
    }
}

// Attacks closer than the spacing (120 ms) give one pulse, and a run that goes on rising keeps
// pushing the last pulse along; a steady tone is one pulse at its start. The windows here fall on
// whole 480-frame steps, so the positions are exact.
TEST_F(AnalysisTest, ThePulseFinderKeepsItsSpacing) {
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav"), pair = dir.file("pair.wav"), tone = dir.file("tone.wav");
    // Clicks at 0 and 2400 (50 ms apart), then at 26400.
    SoxRun("-n -r 48000 -b 16 -c 1 '" + a + "' synth 0.01 sine 1000 vol 0.9 pad 0 0.04");
    SoxRun("-n -r 48000 -b 16 -c 1 '" + b + "' synth 0.01 sine 1000 vol 0.9 pad 0 0.49");
    SoxRun("'" + a + "' '" + b + "' '" + b + "' '" + pair + "'");
    SoxRun("-n -r 48000 -b 24 -c 2 '" + tone + "' synth 2 square 440 vol 0.5");
    {
        std::unique_ptr<CAudClip> clip(ClipOver(pair));
        ASSERT_TRUE(clip);
        CAudFxFindPulse finder(48000, GetPulseDefaults());
        ASSERT_TRUE(finder.ApplyToClip(nullptr, *clip, nullptr, 0, -1, nullptr));
        const std::vector<long> got = Values(finder.GetPulseResults());
        ASSERT_EQ(got.size(), 4u) << ::testing::PrintToString(got);
        EXPECT_EQ(got[0], 480);
        EXPECT_EQ(got[2], 26880);
        // The same clip again: the list keeps the first run's pulses, and the clip's first window
        // counts again.
        ASSERT_TRUE(finder.ApplyToClip(nullptr, *clip, nullptr, 0, -1, nullptr));
        const std::vector<long> twice = Values(finder.GetPulseResults());
        ASSERT_EQ(twice.size(), 8u);
        EXPECT_EQ(std::vector<long>(twice.begin() + 4, twice.end()), got);
    }
    const std::vector<long> got = Pulses(tone);
    ASSERT_EQ(got.size(), 2u) << ::testing::PrintToString(got);
    EXPECT_EQ(got[0], 480);
    EXPECT_NEAR(got[1], 16383, 2);
}

// A rate under 100 would make a window of no frames; the walk still moves on and finds the first
// click at its onset.
TEST_F(AnalysisTest, ThePulseFinderFinishesAtAnyRate) {
    const std::string in = Clicks("-b 16 -c 1", "any");
    for (DWORD rate : {0u, 50u, 99u}) {
        SCOPED_TRACE(rate);
        const std::vector<long> got = Pulses(in, rate);
        ASSERT_GE(got.size(), 2u);
        EXPECT_LE(got[0], 2);
    }
}

}  // namespace analysistest
