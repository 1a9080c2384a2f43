// The mixer node against sox: two stereo inputs at fader positions against sox -m with -v on
// every input (sox otherwise scales each by 1/N), and a 6-channel input folded into stereo
// against sox remix with the configuration's coefficients; both as null tests on float WAVs. An
// input's trim and phase against sox vol, for float and 16-bit data alike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace mixersox {

// The command's first line of output, or "failed" when it did not exit with 0.
std::string RunLine(const std::string& command) {
    const talvotest::ToolRun run = talvotest::RunTool(command + " 2>/dev/null");
    return run.Ok() ? talvotest::TrimEnd(run.out.substr(0, run.out.find('\n'))) : "failed";
}

class MixerSox : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    }
    std::string Probe(const std::string& args) { return RunLine(std::string("'") + TALVO_MIX_PROBE + "' " + args); }
    std::string File(const std::string& name) { return "'" + dir.file(name) + "'"; }
    std::string Sox(const std::string& args) { return RunLine("sox " + args); }
    double NullPeak(const std::string& a, const std::string& b) {
        std::string r = Probe("null " + a + " " + b);
        return r.rfind("peak ", 0) == 0 ? std::atof(r.c_str() + 5) : 0.0;
    }
    talvotest::TempDir dir;
};

TEST_F(MixerSox, TwoInputsAtFaderPositionsNullAgainstSoxMix) {
    const std::string f = "-r 44100 -e floating-point -b 32";
    ASSERT_EQ("", Sox("-n " + f + " -c 2 " + File("a.wav") + " synth 1.3 sine 440 sine 663 vol 0.45"));
    ASSERT_EQ("", Sox("-n " + f + " -c 2 " + File("b.wav") + " synth 1.3 whitenoise vol 0.3"));
    std::string gains = Probe("mix 0.7952756 " + File("a.wav") + " 0.6 " + File("b.wav") + " " + File("ours.wav"));
    ASSERT_EQ(0u, gains.rfind("gains ", 0)) << gains;
    float ga = 0, gb = 0;
    ASSERT_EQ(2, std::sscanf(gains.c_str(), "gains %f %f", &ga, &gb));
    EXPECT_NEAR(1.0, ga, 1e-6);  // 101/127 is unity
    EXPECT_NEAR(0.51625437, gb, 1e-7);
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "-m -v %.9f %s -v %.9f %s %s %s", ga, File("a.wav").c_str(), gb,
                  File("b.wav").c_str(), f.c_str(), File("ref.wav").c_str());
    ASSERT_EQ("", Sox(cmd));
    EXPECT_LT(NullPeak(File("ours.wav"), File("ref.wav")), -120.0);
}

TEST_F(MixerSox, SixChannelsFoldIntoStereoAsSoxRemix) {
    const std::string f = "-r 44100 -e floating-point -b 32";
    ASSERT_EQ("", Sox("-n " + f + " -c 6 " + File("in6.wav") +
                      " synth 1.1 sine 200 sine 310 sine 420 sine 530 sine 640 sine 750 vol 0.2"));
    std::string remix = Probe("fold " + File("in6.wav") + " " + File("ours.wav"));
    ASSERT_NE("failed", remix);
    ASSERT_NE(std::string::npos, remix.find(' ')) << remix;
    ASSERT_EQ("", Sox(File("in6.wav") + " " + f + " " + File("ref.wav") + " remix " + remix));
    EXPECT_LT(NullPeak(File("ours.wav"), File("ref.wav")), -120.0);
}

// An input's trim and phase act on float data as on 16-bit data: each case's output nulls against
// sox's vol of the same file (a negative vol inverts). Unity with the phase normal is the file
// itself.
TEST_F(MixerSox, TrimAndPhaseOfAnInputAtEveryWidthNullAgainstSoxVol) {
    const struct {
        const char* encoding;
        double trim;
        int phase;
    } cases[] = {{"-e floating-point -b 32", 0.5, 0},  {"-e floating-point -b 32", 1.5, 1},
                 {"-e floating-point -b 32", 1.0, 0},  {"-e floating-point -b 32", 1.0, 1},
                 {"-e signed-integer -b 16", 0.25, 1}, {"-e signed-integer -b 16", 1.5, 0},
                 {"-e signed-integer -b 16", 1.0, 1}};
    for (const auto& c : cases) {
        const std::string tag = std::string(c.encoding) + " trim " + std::to_string(c.trim) + " phase " + std::to_string(c.phase);
        ASSERT_EQ("", Sox("-n -r 44100 " + std::string(c.encoding) + " -c 2 " + File("in.wav") +
                          " synth 0.7 sine 440 sine 663 vol 0.4")) << tag;
        char args[128];
        std::snprintf(args, sizeof args, "trim %.9g %d ", c.trim, c.phase);
        ASSERT_EQ("", Probe(args + File("in.wav") + " " + File("ours.wav"))) << tag;
        std::snprintf(args, sizeof args, " vol %.9g", c.phase ? c.trim : -c.trim);
        ASSERT_EQ("", Sox(File("in.wav") + " -e floating-point -b 32 " + File("ref.wav") + args)) << tag;
        EXPECT_LT(NullPeak(File("ours.wav"), File("ref.wav")), -120.0) << tag;
    }
}

// Read back by sox as text: before frame 1000 the gain is 1; from there the ramp leaves 1.0 and
// reaches 0.5 after 13 frames (frames 1000 to 1012 are not yet at 0.5).
TEST_F(MixerSox, GainStepRampsOverThirteenFramesAsSoxReadsIt) {
    ASSERT_EQ("", Probe("step " + File("z.wav")));
    const talvotest::ToolRun dat = talvotest::RunTool("sox " + File("z.wav") + " -t dat - 2>/dev/null");
    int frame = -1, ramp = 0, early = 0, firstRamp = -1, lastRamp = -1;
    for (const std::string& line : talvotest::SplitLines(dat.out)) {
        if (line.empty() || line[0] == ';') continue;
        ++frame;
        double t = 0, left = 0, right = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &t, &left, &right) != 3) continue;
        if (frame < 1000) {
            if (std::fabs(left - 1.0) > 1e-7 || std::fabs(right - 1.0) > 1e-7) ++early;
        } else if (std::fabs(left - 0.5) > 1e-7) {
            ++ramp;
            if (firstRamp < 0) firstRamp = frame;
            lastRamp = frame;
        }
    }
    EXPECT_EQ(0, dat.status);
    EXPECT_EQ(2047, frame);
    EXPECT_EQ(0, early);
    EXPECT_EQ(13, ramp);
    EXPECT_EQ(1000, firstRamp);
    EXPECT_EQ(1012, lastRamp);
}

}  // namespace mixersox
