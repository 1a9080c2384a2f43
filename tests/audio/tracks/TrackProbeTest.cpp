// The track probe's renders against sox, and against themselves under other cuts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackSox.h"

namespace {

using talvotest::RunTool;

// Drives the track probe, a command-line program, with project texts and judges the WAV files it
// writes. A test first makes the inputs with sox, then builds a project text, lets Render run the
// probe on it, and compares the result with a sox mix of the same inputs or with other renders.
// The inputs, project text and outputs share one temporary directory under fixed names, so a later
// render replaces an earlier project text.
struct TrackProbe : ::testing::Test {
    talvotest::TempDir dir;
    void SetUp() override { TALVO_REQUIRE_COMMAND("sox"); }
    std::string Sox(const std::string& args) { return tracktest::Sox(args); }
    // Renders the project text; the probe's "lost … underruns …" line.
    std::string Render(const std::string& project, const std::string& out) {
        const std::string path = dir.file("project.txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the probe opens it.
        std::ofstream(path) << project;
        const auto run = RunTool(std::string(TALVO_TRACK_PROBE) + " " + path + " " + out + " 2>&1");
        EXPECT_TRUE(run.Ok()) << run.out;
        // Error output is joined in above, so a caller comparing this with "lost 0 underruns 0"
        // also fails on anything else the probe prints.
        return talvotest::TrimEnd(run.out);
    }
    double DifferenceDb(const std::string& a, const std::string& b) { return tracktest::DifferenceDb(a, b); }
    // Two tracks of overlapping, faded, panned clips; extra goes onto the first track, secondPhase
    // is the second track's phase (0 inverted).
    std::string TwoTracks(const std::string& extra = "", const char* secondPhase = "1") {
        const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
        // Clips belong to the track line above them, so extra has to stand before the second track
        // line and end with its own newline. The numbers after a clip's path are its place in the
        // project, its offset in the file and its length, in frames.
        return "track 0.8\n"
               "clip " + a + " 1000 500 40000 fadein 3000 fadeout 5000 volume 0.9\n"
               "clip " + b + " 30000 1000 20000 pan 0.7\n" + extra +
               "track 0.5 " + secondPhase + "\n"
               "clip " + b + " 20000 0 30000 fadein 2000 fadeout 4000 pan 0.3\n";
    }
    void MakeInputs() {
        // The sides carry different tones, so swapped channels would show up against the
        // reference.
        Sox("-n -r 44100 -c 2 -b 32 -e float " + dir.file("a.wav") + " synth 3 sine 440 sine 554 gain -3");
        Sox("-n -r 44100 -c 1 -b 32 -e float " + dir.file("b.wav") + " synth 3 pinknoise gain -6");
    }
};

TEST_F(TrackProbe, TwoTracksOfFadedPannedClipsMixAsSoxMixesThem) {
    MakeInputs();
    const std::string a = dir.file("a.wav"), b = dir.file("b.wav");
    const std::string project = "buffer 441\nlength 100000\n" + TwoTracks();
    EXPECT_EQ(Render(project, dir.file("out.wav")), "lost 0 underruns 0");
    const std::string c1 = dir.file("c1.wav"), c2 = dir.file("c2.wav"), c3 = dir.file("c3.wav");
    // The volume is track times clip gain, 0.8 * 0.9 = 0.72; the pad puts the clip at its project
    // frame.
    Sox(a + " " + c1 + " trim 500s 40000s fade t 3000s 40000s 5000s vol 0.72 pad 1000s");
    // Pan only lowers the far side: at 0.7 the left gets 2 * (1 - 0.7) = 0.6 and the right stays
    // at 1. The third clip's 0.3 mirrors this.
    Sox(b + " " + c2 + " trim 1000s 20000s vol 0.8 remix 1v0.6 1v1 pad 30000s");
    Sox(b + " " + c3 + " trim 0s 30000s fade t 2000s 30000s 4000s vol 0.5 remix 1v1 1v0.6 pad 20000s");
    const std::string ref = dir.file("ref.wav");
    // An explicit -v 1 on each input keeps sox from scaling the mix down by the number of inputs.
    // Padding and then trimming makes the reference exactly 100000 frames long.
    Sox("-m -v 1 " + c1 + " -v 1 " + c2 + " -v 1 " + c3 + " -b 32 -e float " + ref + " pad 0 100000s trim 0 100000s");
    EXPECT_LT(DifferenceDb(dir.file("out.wav"), ref), -100.0);
}

TEST_F(TrackProbe, CutsWorkersAndDiskBlocksLeaveTheRenderUnchanged) {
    MakeInputs();
    const std::string body =
        "length 120000\nloop 30000 90000\n" + TwoTracks("clip " + dir.file("a.wav") + " 31000 0 50000 fadein 300\n", "0");
    for (const char* mix : {"32", "64"}) {
        // One set for each mixing width, as only renders of the same width have to agree byte for
        // byte.
        std::set<std::string> sums;
        for (int buffer : {64, 441, 4096})
            for (int workers : {1, 4})
                for (int diskbuf : {4, 128}) {
                    const std::string out = dir.file("o.wav");
                    EXPECT_EQ(Render("buffer " + std::to_string(buffer) + "\nworkers " + std::to_string(workers) +
                                         "\ndiskbuf " + std::to_string(diskbuf) + "\nmix " + mix + "\n" + body,
                                     out),
                              "lost 0 underruns 0")
                        << buffer << " " << workers << " " << diskbuf;
                    sums.insert(RunTool("md5sum < " + out).out);
                }
        // Twelve renders, three buffer sizes by two worker counts by two disk block sizes, must
        // leave a single checksum.
        EXPECT_EQ(sums.size(), 1u) << "mix " << mix;
    }
}

TEST_F(TrackProbe, LoopRepeatsItsSpanAfterThePreRoll) {
    MakeInputs();
    const std::string a = dir.file("a.wav");
    const std::string ref = dir.file("ref.wav"), body = dir.file("body.wav");
    // The loop from 44100 to 66150 is the file's half second from second 1. Twenty plays give
    // 441000 frames, cut below to the 396900 that follow the pre-roll, which is 18 plays.
    Sox(a + " " + ref + " trim 1 0.5 repeat 19");
    Sox(ref + " " + dir.file("ref9.wav") + " trim 0 396900s");
    Sox(a + " " + dir.file("apre.wav") + " trim 0 44100s");
    // 1000-frame buffers cut the loop end (66150) inside a buffer; 441-frame ones end on it.
    for (const char* buffer : {"1000", "441"}) {
        // With unit gain, no fades and no pan the output should be the file's own samples, hence
        // the tighter limit of -140 dB below.
        Render(std::string("buffer ") + buffer + "\nlength 441000\nloop 44100 66150\ntrack 1\nclip " + a +
                   " 0 0 132300\n",
               dir.file("out.wav"));
        Sox(dir.file("out.wav") + " " + body + " trim 44100s");
        EXPECT_LT(DifferenceDb(body, dir.file("ref9.wav")), -140.0) << buffer;
        // The pre-roll is the file itself.
        Sox(dir.file("out.wav") + " " + dir.file("pre.wav") + " trim 0 44100s");
        EXPECT_LT(DifferenceDb(dir.file("pre.wav"), dir.file("apre.wav")), -140.0) << buffer;
    }
}

}  // namespace
