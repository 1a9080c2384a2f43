// A chain of gain 0.5, a plug-in that holds 1000 frames back and gain 2 over a sox-made WAV
// through the probe, edited at given times: the chain reports 1000 frames of latency and its
// output equals sox's "pad 1000s" of the input, sample for sample, at either engine width.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Returns -1 when sox printed no such line, which fails both the "greater than 0.5" and the "equal
// to 0.0" check, so missing statistics can't pass as silence. The label is 18 characters long, and
// stod skips the blanks after it.
double MaxAmplitude(const std::string& statOutput) {
    const size_t at = statOutput.find("Maximum amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(statOutput.substr(at + 18));
}

// edits is "-" for none, or a comma-separated list of action:plug-in@frame; plug-in 1 is the hold,
// counted from 0 in "gain,hold,gain2".
struct EditCase {
    const char* name;
    int bits;
    int block;
    const char* edits;
};

class ChainSox : public ::testing::TestWithParam<EditCase> {};

// One reference serves each case: even with the hold bypassed or removed halfway, the output must
// stay 1000 frames late, without a jump.
TEST_P(ChainSox, TheOutputIsTheInputPaddedByTheLatency) {
    TALVO_REQUIRE_COMMAND("sox");
    const EditCase& c = GetParam();
    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav"), ref = dir.file("ref.wav");
    const int frames = 44100 * 5;
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in + " synth 5 sine 440 sine 1250 vol 0.8 2>&1").Ok());
    const talvotest::ToolRun run = talvotest::RunTool(std::string(TALVO_FX_CHAIN_PROBE) + " " + TALVO_GAIN_FILTER +
                                                      " gain,hold,gain2 " + std::to_string(c.bits) + " " +
                                                      std::to_string(c.block) + " " + c.edits + " " + in + " " + out + " 2>&1");
    ASSERT_TRUE(run.Ok()) << run.out;
    // The newline ends the number, so a latency of 10000 would not match.
    EXPECT_NE(run.out.find("latency 1000\n"), std::string::npos) << run.out;
    // The pad makes 221500 frames; the trim cuts them back to the input's 220500, dropping the
    // last 1000.
    ASSERT_TRUE(talvotest::RunTool("sox " + in + " " + ref + " pad 1000s trim 0s " + std::to_string(frames) + "s 2>&1").Ok());
    EXPECT_NE(talvotest::RunTool("sox --i -s " + out).out.find(std::to_string(frames)), std::string::npos);
    const std::string signal = talvotest::RunTool("sox " + out + " -n stat 2>&1").out;
    // The source peaks near 0.8 and 0.8 x 0.5 x 2 gives that back; with the second gain missing it
    // would be about 0.4.
    EXPECT_GT(MaxAmplitude(signal), 0.5) << signal;
    // Weights 1 and -1 make the mix a subtraction, and giving them stops sox from scaling the
    // inputs down itself.
    const std::string rest = talvotest::RunTool("sox -m -v 1 " + out + " -v -1 " + ref + " -n stat 2>&1").out;
    EXPECT_EQ(MaxAmplitude(rest), 0.0) << rest;
}

// Frames 88200, 132300 and 176400 are 2, 3 and 4 s.
INSTANTIATE_TEST_SUITE_P(Edits, ChainSox,
                         ::testing::Values(EditCase{"Plain32", 32, 441, "-"}, EditCase{"Plain64", 64, 512, "-"},
                                           EditCase{"RemovedAtTwoSeconds", 32, 441, "remove:1@88200"},
                                           EditCase{"BypassedAtThreeBackAtFour", 32, 256,
                                                    "bypass:1@132300,unbypass:1@176400"},
                                           EditCase{"BypassedAtThreeRemovedAtFour", 64, 441, "bypass:1@132300,remove:1@176400"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
