// A project's mixdown rendered by the graph probe (tracks from 24-bit WAVs, each through its track
// bus into the output bus at its own fader, the hardware renderer, a 24-bit WAV) held against
// sox's mix of the same files at the same gains; the same mix with any number of workers, byte
// for byte; and a solo that leaves only the soloed tracks.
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
    // The probe over all the tracks, those in `solo` soloed; "ok" on success.
    std::string Probe(const std::string& out, const std::string& extra, const std::vector<int>& solo = {}) {
        std::string text = extra;
        for (int t = 0; t < kTracks; ++t) {
            char fader[32];
            std::snprintf(fader, sizeof fader, " %.9g\n", double(faders[size_t(t)]));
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

}  // namespace mixdownsox
