// A project's mixdown rendered by the graph probe (tracks from 24-bit WAVs, each through its track
// bus into the output bus at its own fader, the hardware renderer, a 24-bit WAV) held against
// sox's mix of the same files at the same gains; with pans, each side held against a numpy sum of
// the tracks at that side's gain; the same mix with any number of workers, byte for byte; and a
// solo that leaves only the soloed tracks; an edit script (solo, solo off, an output switched off
// and on at given buffers) held against sox's mixes of each segment's tracks, spliced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/props/FaderTaper.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace mixdownsox {

constexpr int kTracks = 16;

class GraphMixdown : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_COMMAND("sox");
        for (int t = 0; t < kTracks; ++t) {
            // Tones and noise well below full scale, so that sixteen of them never clip.
            const std::string synth = t % 4 == 3 ? "whitenoise" : "sine " + std::to_string(110 + 53 * t);
            ASSERT_TRUE(Sox("-n -r 44100 -b 24 -c 2 " + F(Track(t)) + " synth 0.7 " + synth + " sine " +
                            std::to_string(300 + 31 * t) + " vol 0.025"));
            faders.push_back(0.45f + 0.02f * float(t));
        }
    }
    std::string Track(int t) const { return "t" + std::to_string(t) + ".wav"; }
    std::string F(const std::string& name) { return "'" + dir.file(name) + "'"; }
    bool Sox(const std::string& args) { return talvotest::RunTool("sox " + args + " 2>&1").Ok(); }
    // The probe over all the tracks (at their pans when given), those in `solo` soloed; "ok" on
    // success.
    std::string Probe(const std::string& out, const std::string& extra, const std::vector<int>& solo = {},
                      const std::vector<float>& pans = {}) {
        std::string text = extra;
        for (int t = 0; t < kTracks; ++t) {
            char fader[64];
            if (pans.empty()) std::snprintf(fader, sizeof fader, " %.9g\n", double(faders[size_t(t)]));
            else std::snprintf(fader, sizeof fader, " %.9g %.9g\n", double(faders[size_t(t)]), double(pans[size_t(t)]));
            text += "track " + dir.file(Track(t)) + fader;
        }
        for (int t : solo) text += "solo " + std::to_string(t) + "\n";
        std::ofstream(dir.file(out + ".txt")) << text;
        return talvotest::TrimEnd(talvotest::ToolOutput(std::string("'") + TALVO_GRAPH_PROBE + "' " + F(out + ".txt") +
                                                        " " + F(out) + " 2>&1"));
    }
    // sox's mix of the tracks at the gains of their faders, 24-bit, undithered.
    void Reference(const std::string& out, const std::vector<int>& tracks) {
        std::string args = "-D";
        if (tracks.size() > 1) args += " -m";
        for (int t : tracks) {
            char gain[64];
            std::snprintf(gain, sizeof gain, " -v %.9g ", double(FaderPositionToGain(faders[size_t(t)])));
            args += gain + F(Track(t));
        }
        ASSERT_TRUE(Sox(args + " -b 24 " + F(out)));
    }
    // The largest difference between two 24-bit stereo files, in steps of the last bit.
    long MaxDifference(const std::string& a, const std::string& b) {
        probewav::Wav x, y;
        if (!probewav::Read(dir.file(a), &x) || !probewav::Read(dir.file(b), &y)) return -1;
        if (x.bits != 24 || y.bits != 24 || x.channels != 2 || y.channels != 2 || x.data.size() != y.data.size())
            return -2;
        long worst = 0;
        for (size_t i = 0; i + 3 <= x.data.size(); i += 3) {
            auto sample = [](const probewav::Wav& w, size_t at) { return long(int32_t(probewav::Le(&w.data[at], 3) << 8) >> 8); };
            worst = std::max(worst, std::labs(sample(x, i) - sample(y, i)));
        }
        return worst;
    }
    talvotest::TempDir dir;
    std::vector<float> faders;
};

TEST_F(GraphMixdown, SixteenTracksAtTheirFadersEqualSoxsMixWithinOneStep) {
    ASSERT_EQ("ok", Probe("graph.wav", "block 256\n"));
    std::vector<int> all(kTracks);
    for (int t = 0; t < kTracks; ++t) all[size_t(t)] = t;
    Reference("ref.wav", all);
    EXPECT_LE(MaxDifference("graph.wav", "ref.wav"), 1);
    EXPECT_GE(MaxDifference("graph.wav", "ref.wav"), 0);
}

// numpy's sum of the tracks, each side at its own gain, against the mix: prints the largest
// difference in steps of the last bit (-1 when the lengths differ). Arguments: the mix, then per
// track its raw file and left and right gains. Raw files are what sox makes of the WAVs (python's
// own WAV reader refuses extensible headers).
constexpr const char* kPanSum = R"(import sys
import numpy as np

def read(path):
    b = np.fromfile(path, dtype=np.uint8).reshape(-1, 3).astype(np.int64)
    v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
    return np.where(v >= 1 << 23, v - (1 << 24), v).reshape(-1, 2)

mix = read(sys.argv[1])
args = sys.argv[2:]
total = np.zeros(mix.shape, dtype=np.float64)
for i in range(0, len(args), 3):
    track = read(args[i])
    if track.shape != mix.shape:
        print(-1)
        sys.exit(0)
    total += track * np.array([float(args[i + 1]), float(args[i + 2])])
ref = np.clip(np.rint(total), -(1 << 23), (1 << 23) - 1)
print(int(np.abs(mix - ref).max()))
)";

// With pans from hard left to hard right the graph's connection applies them as balance: the far
// side falls linearly to nothing, the near side keeps the fader's gain.
TEST_F(GraphMixdown, WithPansEachSideIsTheSumOfTheTracksAtThatSidesGain) {
    // The system's python, where the package installs, before any other on the path.
    const std::string python = talvotest::RunTool("test -x /usr/bin/python3").Ok() ? "/usr/bin/python3" : "python3";
    TALVO_REQUIRE_TOOL(talvotest::RunTool(python + " -c 'import numpy' 2>&1").Ok(), "python3-numpy is not installed");
    std::vector<float> pans;
    for (int t = 0; t < kTracks; ++t) pans.push_back(float(t) / float(kTracks - 1));
    pans[5] = 0.5f;  // one at the centre exactly
    ASSERT_EQ("ok", Probe("pan.wav", "block 192\n", {}, pans));
    std::ofstream(dir.file("pansum.py")) << kPanSum;
    std::string args = F("pan.raw");
    ASSERT_TRUE(Sox(F("pan.wav") + " -t raw -e signed -b 24 " + F("pan.raw")));
    for (int t = 0; t < kTracks; ++t) {
        const std::string raw = "t" + std::to_string(t) + ".raw";
        ASSERT_TRUE(Sox(F(Track(t)) + " -t raw -e signed -b 24 " + F(raw)));
        const double gain = double(FaderPositionToGain(faders[size_t(t)]));
        const double p = double(pans[size_t(t)]);
        const double left = gain * std::min(1.0, 2.0 * (1.0 - p)), right = gain * std::min(1.0, 2.0 * p);
        char gains[96];
        std::snprintf(gains, sizeof gains, " %.17g %.17g", left, right);
        args += " " + F(raw) + gains;
    }
    const std::string worst =
        talvotest::TrimEnd(talvotest::ToolOutput(python + " " + F("pansum.py") + " " + args + " 2>&1"));
    EXPECT_TRUE(worst == "0" || worst == "1") << worst;
}

TEST_F(GraphMixdown, TheMixIsTheSameByteForByteWithAnyNumberOfWorkers) {
#if defined(__SANITIZE_THREAD__)
    const int runs = 10;
#else
    const int runs = 50;
#endif
    // Each probe renders the mix `runs` times and fails when any render differs from its first.
    for (int workers : {0, 1, 3, 7}) {
        SCOPED_TRACE(workers);
        const std::string extra =
            "block 128\nlength 6400\nworkers " + std::to_string(workers) + "\nruns " + std::to_string(runs) + "\n";
        ASSERT_EQ("ok", Probe("w" + std::to_string(workers) + ".wav", extra));
        if (workers > 0) {
            EXPECT_TRUE(talvotest::RunTool("cmp -s " + F("w0.wav") + " " + F("w" + std::to_string(workers) + ".wav")).Ok());
        }
    }
}

TEST_F(GraphMixdown, WithBusesSoloedOnlyTheirTracksAreHeard) {
    const std::vector<int> solo = {2, 9};
    ASSERT_EQ("ok", Probe("solo.wav", "block 200\n", solo));
    Reference("ref.wav", solo);
    EXPECT_LE(MaxDifference("solo.wav", "ref.wav"), 1);
    EXPECT_GE(MaxDifference("solo.wav", "ref.wav"), 0);
}

TEST_F(GraphMixdown, AnEditScriptPlaysEachSegmentWithTheTracksItsEditsLeave) {
    // Frames 0-6000 every track, 6000-14000 tracks 2 and 9 soloed, 14000-22000 every track but 4
    // (its output switched off), from 22000 every track again.
    const std::string script =
        "block 200\n"
        "at 6000 solo 2\nat 6000 solo 9\n"
        "at 14000 unsolo 2\nat 14000 unsolo 9\nat 14000 disable 4\n"
        "at 22000 enable 4\n";
    ASSERT_EQ("ok", Probe("edits.wav", script));
    std::vector<int> all, withoutFour;
    for (int t = 0; t < kTracks; ++t) {
        all.push_back(t);
        if (t != 4) withoutFour.push_back(t);
    }
    Reference("all.wav", all);
    Reference("solo.wav", {2, 9});
    Reference("without4.wav", withoutFour);
    ASSERT_TRUE(Sox(F("all.wav") + " " + F("s0.wav") + " trim 0 6000s"));
    ASSERT_TRUE(Sox(F("solo.wav") + " " + F("s1.wav") + " trim 6000s 8000s"));
    ASSERT_TRUE(Sox(F("without4.wav") + " " + F("s2.wav") + " trim 14000s 8000s"));
    ASSERT_TRUE(Sox(F("all.wav") + " " + F("s3.wav") + " trim 22000s"));
    ASSERT_TRUE(Sox("-D " + F("s0.wav") + " " + F("s1.wav") + " " + F("s2.wav") + " " + F("s3.wav") + " " + F("ref.wav")));
    EXPECT_LE(MaxDifference("edits.wav", "ref.wav"), 1);
    EXPECT_GE(MaxDifference("edits.wav", "ref.wav"), 0);
    // The edits change what plays (else the splice would prove nothing).
    EXPECT_GT(MaxDifference("edits.wav", "all.wav"), 1000);
    // Edits out of frame order, or of a track that is not there, are refused.
    EXPECT_NE("ok", Probe("bad1.wav", "at 400 solo 1\nat 200 solo 2\n"));
    EXPECT_NE("ok", Probe("bad2.wav", "at 400 solo 99\n"));
}

}  // namespace mixdownsox
