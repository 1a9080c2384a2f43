// The capsule over WAV files through the probe, held against sox: a gain of 0.5 leaves nothing
// when sox takes away half the input, at either engine width and with a plug-in of 64 bits only.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

struct SoxCase {
    const char* name;
    const char* kind;
    int bits;
};

class CapsuleSox : public ::testing::TestWithParam<SoxCase> {};

// The "Maximum amplitude" sox's stat reports for a file.
double MaxAmplitude(const std::string& statOutput) {
    const size_t at = statOutput.find("Maximum amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(statOutput.substr(at + 18));
}

TEST_P(CapsuleSox, HalfGainMinusHalfTheInputIsSilence) {
    TALVO_REQUIRE_COMMAND("sox");
    const SoxCase& c = GetParam();
    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in +
                                   " synth 1.3 sine 440 sine 1250 vol 0.9 2>&1")
                    .Ok());
    const talvotest::ToolRun run = talvotest::RunTool(std::string(TALVO_CAPSULE_PROBE) + " " + TALVO_GAIN_FILTER + " " +
                                                      c.kind + " " + std::to_string(c.bits) + " 441 " + in + " " + out +
                                                      " 2>&1");
    ASSERT_TRUE(run.Ok()) << run.out;
    const std::string signal = talvotest::RunTool("sox " + out + " -n stat 2>&1").out;
    EXPECT_NEAR(MaxAmplitude(signal), 0.45, 0.01) << signal;
    const std::string rest = talvotest::RunTool("sox -m -v 1 " + out + " -v -0.5 " + in + " -n stat 2>&1").out;
    EXPECT_EQ(MaxAmplitude(rest), 0.0) << rest;
    EXPECT_NE(talvotest::RunTool("sox --i -s " + out).out.find("57330"), std::string::npos) << "every frame came back";
}

INSTANTIATE_TEST_SUITE_P(Plugins, CapsuleSox,
                         ::testing::Values(SoxCase{"Gain32", "gain", 32}, SoxCase{"Gain64", "gain", 64},
                                           SoxCase{"OnlyWide", "gain64", 32}, SoxCase{"OwnAllocator", "own", 32}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
