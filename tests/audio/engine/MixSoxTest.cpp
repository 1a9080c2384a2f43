// The converters and pan laws against sox, through the probe program that runs ours over WAVs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Runs a command; its first line of output, or "failed" when it did not exit with 0.
std::string RunCommand(const std::string& command) {
    const talvotest::ToolRun run = talvotest::RunTool(command + " 2>/dev/null");
    return run.Ok() ? talvotest::TrimEnd(run.out.substr(0, run.out.find('\n'))) : "failed";
}

class MixSox : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
    }
    std::string Probe(const std::string& args) { return RunCommand(std::string("'") + TALVO_MIX_PROBE + "' " + args); }
    std::string File(const std::string& name) { return "'" + dir.file(name) + "'"; }
    std::string Sox(const std::string& args) { return RunCommand("sox " + args); }

    talvotest::TempDir dir;
};

TEST_F(MixSox, IntegerToFloatIsExact) {
    for (const char* kind : {"pcm16", "pcm24"}) {
        SCOPED_TRACE(kind);
        std::string in = File(std::string(kind) + ".wav");
        ASSERT_EQ(Probe("gen " + std::string(kind) + " " + in), "");
        ASSERT_EQ(Sox(in + " -e floating-point -b 32 " + File("ref.wav")), "");
        ASSERT_EQ(Probe("tofloat " + in + " " + File("ours.wav")), "");
        EXPECT_EQ(Probe("same " + File("ours.wav") + " " + File("ref.wav")), "differ 0");
    }
}

// sox rounds ties away from zero, we to even; at 24 bits sox rounds through 32-bit integers
// first, so values within 1/256 of a step of a tie may land either side.
TEST_F(MixSox, FloatToIntegerAgreesAwayFromTies) {
    ASSERT_EQ(Probe("gen float " + File("float.wav")), "");
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        std::string b = std::to_string(bits);
        ASSERT_EQ(Sox("-D " + File("float.wav") + " -e signed-integer -b " + b + " " + File("ref.wav")), "");
        ASSERT_EQ(Probe("toint " + b + " " + File("float.wav") + " " + File("ours.wav")), "");
        std::string result = Probe("ties " + b + " " + File("float.wav") + " " + File("ours.wav") + " " + File("ref.wav"));
        unsigned differ = 0, away = 1;
        ASSERT_EQ(std::sscanf(result.c_str(), "differ %u away %u", &differ, &away), 2) << result;
        EXPECT_EQ(away, 0u) << result;
        // The ties are there and half of them go the other way.
        EXPECT_GT(differ, 1000u) << result;
    }
}

TEST_F(MixSox, PannedMonoNullsAgainstRemix) {
    ASSERT_EQ(Probe("gen mono " + File("mono.wav")), "");
    for (int law : {1, 2, 3, 4, 5, 0}) {
        for (const char* position : {"0", "0.00005", "0.25", "0.5", "0.99995", "1"}) {
            SCOPED_TRACE(::testing::Message() << "law " << law << " at " << position);
            std::string gains = Probe("pan " + std::to_string(law) + " " + position + " " + File("mono.wav") + " " +
                                      File("ours.wav"));
            double left = 0, right = 0;
            ASSERT_EQ(std::sscanf(gains.c_str(), "%lf %lf", &left, &right), 2) << gains;
            char remix[128];
            std::snprintf(remix, sizeof remix, " remix 1v%.9g 1v%.9g", left, right);
            ASSERT_EQ(Sox(File("mono.wav") + " " + File("ref.wav") + remix), "");
            std::string peak = Probe("null " + File("ours.wav") + " " + File("ref.wav"));
            double db = 0;
            ASSERT_EQ(std::sscanf(peak.c_str(), "peak %lf", &db), 1) << peak;
            EXPECT_LT(db, -120.0) << gains;
        }
    }
}

}  // namespace
