// A kind 0 bus rendered to port files and held against sox: two inputs at fader positions
// against sox -m (with -v on every input, since sox otherwise scales each by 1/N), a post-fader
// send that carries the same signal, a muted send that leaves silent and a single unity input
// that passes unchanged. Differences are measured by sox itself (mixing with -v -1).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "audio/graph/mixer/Mixer.h"
#include "foundation/props/FaderTaper.h"
#include "tests/audio/graph/bus/BusTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace bussox {

std::string Shell(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return "failed";
    std::string out;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) out += line;
    return pclose(pipe) == 0 ? out : "failed: " + out;
}

// The "Pk lev dB" figure of sox stats; -400 for "-inf".
double PeakDb(const std::string& stats) {
    size_t at = stats.find("Pk lev dB");
    if (at == std::string::npos) return 1000.0;
    std::string rest = stats.substr(at + 9);
    size_t p = rest.find_first_not_of(' ');
    if (rest.compare(p, 4, "-inf") == 0) return -400.0;
    return std::atof(rest.c_str() + p);
}

std::vector<float> ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), {});
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), v.size() * 4);
    return v;
}

class BusSox : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed"); }
    std::string F(const std::string& name) { return "'" + dir.file(name) + "'"; }
    // Makes a float WAV with sox and returns its interleaved stereo samples.
    std::vector<float> Make(const std::string& name, const std::string& synth) {
        EXPECT_EQ("", Shell("sox -n -r 44100 -e floating-point -b 32 -c 2 " + F(name + ".wav") + " " + synth));
        EXPECT_EQ("", Shell("sox " + F(name + ".wav") + " -t raw " + F(name + ".f32")));
        return ReadRaw(dir.file(name + ".f32"));
    }
    double NullPeak(const std::string& a, const std::string& b) {
        return PeakDb(Shell("sox -m -v 1 " + F(a) + " -v -1 " + F(b) + " -n stats"));
    }
    talvotest::TempDir dir;
};

// Runs the probe over a description written into the test's folder; its port files land there.
std::string Probe(talvotest::TempDir& dir, const std::string& description) {
    std::ofstream(dir.file("bus.txt")) << description;
    return Shell(std::string("'") + TALVO_BUS_PROBE + "' '" + dir.file("bus.txt") + "' '" + dir.path() + "'");
}

TEST_F(BusSox, TwoInputsAndAPostFaderSendNullAgainstSoxMix) {
    Make("a", "synth 1.3 sine 440 sine 663 vol 0.45");
    Make("b", "synth 1.3 whitenoise vol 0.3");
    const float pa = 101.0f / 127, pb = 0.6f;
    char description[512];
    std::snprintf(description, sizeof description,
                  "kind 0\nports 2\ninput %s %.9g\ninput %s %.9g\nsend post\nroute 0 0\nroute 1 1\n",
                  dir.file("a.wav").c_str(), double(pa), dir.file("b.wav").c_str(), double(pb));
    ASSERT_EQ("ok\n", Probe(dir, description));
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "sox -m -v %.9g %s -v %.9g %s -e floating-point -b 32 %s",
                  double(FaderPositionToGain(pa)), F("a.wav").c_str(), double(FaderPositionToGain(pb)),
                  F("b.wav").c_str(), F("ref.wav").c_str());
    ASSERT_EQ("", Shell(cmd));
    EXPECT_LT(NullPeak("port0.wav", "ref.wav"), -120.0);
    EXPECT_LT(NullPeak("port1.wav", "ref.wav"), -120.0);
    EXPECT_GT(PeakDb(Shell("sox " + F("port0.wav") + " -n stats")), -20.0);  // not trivially silent
}

// A bus whose main output goes nowhere still feeds its sends: a unity input passes unchanged
// through a post-fader send, and through a pre-fader send beside it.
TEST_F(BusSox, SendsOfAnUnroutedMainOutputCarryTheMix) {
    Make("a", "synth 0.7 sine 300 vol 0.5");
    ASSERT_EQ("ok\n", Probe(dir, "input " + dir.file("a.wav") + " 0.795275590551\nsend post\nsend pre\nmain off\n"
                                 "route 1 0\nroute 2 1\n"));
    EXPECT_EQ(-400.0, NullPeak("port0.wav", "a.wav"));
    EXPECT_EQ(-400.0, NullPeak("port1.wav", "a.wav"));
    EXPECT_GT(PeakDb(Shell("sox " + F("port0.wav") + " -n stats")), -20.0);
}

TEST_F(BusSox, MutedSendLeavesSilentAndAUnityInputPassesUnchanged) {
    Make("a", "synth 0.7 sine 300 vol 0.5");
    ASSERT_EQ("ok\n", Probe(dir, "input " + dir.file("a.wav") + " 0.795275590551\nsend post muted\nroute 0 0\nroute 1 1\n"));
    EXPECT_EQ(-400.0, NullPeak("port0.wav", "a.wav"));
    EXPECT_EQ(-400.0, PeakDb(Shell("sox " + F("port1.wav") + " -n stats")));
}

// A muted bus leaves its main output and post-fader sends silent; a pre-fader send escapes the
// mute unless "LinkPFSendMute" is on.
TEST_F(BusSox, APreFaderSendEscapesTheBusMuteUnlessLinked) {
    Make("a", "synth 0.5 sine 500 vol 0.5");
    for (int link = 0; link < 2; ++link) {
        ASSERT_EQ("ok\n", Probe(dir, "ports 3\nlink-pf-mute " + std::to_string(link) + "\ninput " + dir.file("a.wav") +
                                         " 0.8\nsend pre\nsend post\nbus-mute 0.5\nroute 0 0\nroute 1 1\nroute 2 2\n"));
        EXPECT_LT(PeakDb(Shell("sox " + F("port0.wav") + " -n stats")), -200.0) << link;
        EXPECT_LT(PeakDb(Shell("sox " + F("port2.wav") + " -n stats")), -200.0) << link;
        const double pre = PeakDb(Shell("sox " + F("port1.wav") + " -n stats"));
        if (link) EXPECT_LT(pre, -200.0);
        else EXPECT_GT(pre, -20.0);
    }
}

// Bad descriptions are refused with a message, not rendered.
TEST_F(BusSox, TheProbeRefusesWhatItCannotRender) {
    EXPECT_EQ(0u, Probe(dir, "ports 1\nroute 0 3\n").rfind("failed: error route", 0));
    EXPECT_EQ(0u, Probe(dir, "kind 7\n").rfind("failed: error bus kind", 0));
    EXPECT_EQ(0u, Probe(dir, "input /nonexistent.wav 0.5\n").rfind("failed: error /nonexistent.wav", 0));
}

}  // namespace bussox
