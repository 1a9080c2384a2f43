// The plug-in over WAV files made by sox, as the host runs it: lengths read by soxi, pitch by
// the spectrum's peak, and algorithm 2 beside SoundTouch's own soundstretch on the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/ProbeWav.h"
#include "tests/support/TempDir.h"
#include "tests/stretch/plugin/StretchTestSupport.h"

using namespace stretchtest;

namespace {

// Runs the command through the shell and gathers its standard output in pieces of up to 511
// characters. The exit status is dropped and a failed popen gives an empty string, so a caller
// that parses a number with atof reads 0 and fails its comparison.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char b[512];
        while (fgets(b, sizeof b, p)) out += b;
        pclose(p);
    }
    return out;
}

// Zero means the command ran and succeeded. The redirection binds to the last command only, so
// pass a single command.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Takes every channels-th sample of the interleaved data. 16-bit samples are divided by 32768, so
// -16384 becomes -0.5; any other depth is read as 32-bit float, so a 24-bit file would need a
// branch of its own.
std::vector<float> FirstChannel(const probewav::Wav& w) {
    std::vector<float> v;
    const size_t frames = w.Samples() / size_t(w.channels);
    for (size_t i = 0; i < frames; ++i) {
        const size_t at = i * size_t(w.channels);
        if (w.bits == 16) {
            int16_t s = 0;
            std::memcpy(&s, &w.data[at * 2], 2);
            v.push_back(float(s) / 32768.0f);
        } else {
            float s = 0;
            std::memcpy(&s, &w.data[at * 4], 4);
            v.push_back(s);
        }
    }
    return v;
}

// Returns -1 when the statistics lack the line, which the callers' greater-than checks turn into a
// failure.
double RmsOf(const std::string& path) {
    // sox's statistics go to its error stream.
    const std::string text = Output("sox '" + path + "' -n stat 2>&1");
    const size_t at = text.find("RMS     amplitude:");
    // The label is 18 characters long, inner spaces included, and atof skips the blanks before the
    // number.
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + 18);
}

}  // namespace

TEST(StretchProbe, RatioAndPitchGiveTheirLengthsAndFrequenciesForEachAlgorithmAndLayout) {
    talvotest::TempDir dir;
    for (int channels : {1, 2}) {
        const std::string in = dir.file("in" + std::to_string(channels) + ".wav");
        ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c " + std::to_string(channels) + " '" + in + "' synth 3 sine 440"), 0);
        for (int algorithm : {0, 2, 3}) {
            // Time and pitch change separately: 1.5 stretches 3 s to 4.5 s and leaves 440 Hz
            // alone, while -3 semitones keeps 3 s and lowers 440 Hz to about 370 Hz.
            const struct {
                double ratio, pitch, seconds, hz;
            } cases[] = {{1.5, 0, 4.5, 440}, {1.0, -3, 3.0, 440 * std::pow(2.0, -3 / 12.0)}};
            for (const auto& c : cases) {
                SCOPED_TRACE("algorithm " + std::to_string(algorithm) + ", " + std::to_string(channels) + " channels, ratio " +
                             std::to_string(c.ratio) + ", pitch " + std::to_string(c.pitch));
                const std::string out = dir.file("out.wav");
                char args[64];
                std::snprintf(args, sizeof args, " %d %g %g ", algorithm, c.ratio, c.pitch);
                ASSERT_EQ(Shell(std::string(TALVO_STRETCH_PROBE) + args + "'" + in + "' '" + out + "'"), 0);
                EXPECT_NEAR(std::atof(Output("soxi -D '" + out + "'").c_str()), c.seconds, 0.001);
                // The input has 3 x 44100 = 132300 frames, so a ratio of 1.5 must give exactly
                // 198450; soxi counts them per channel.
                EXPECT_EQ(std::atol(Output("soxi -s '" + out + "'").c_str()), std::lround(c.ratio * 132300));
                probewav::Wav w;
                ASSERT_TRUE(probewav::Read(out, &w));
                EXPECT_EQ(w.channels, channels);
                // The channel is already separated, hence a count of 1. For the lowered tone the
                // search covers about 340 to 400 Hz, which leaves out the unshifted 440 Hz.
                EXPECT_NEAR(PeakHz(FirstChannel(w), 1, 44100, c.hz - 30, c.hz + 30), c.hz, 2.0);
            }
        }
    }
}

TEST(StretchProbe, SoundTouchAlgorithmMatchesSoundstretchInLengthAndLevelWithItsTail) {
    talvotest::TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav"), ref = dir.file("ref.wav");
    ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 3 sine 440 sine 660"), 0);
    ASSERT_EQ(Shell("soundstretch '" + in + "' '" + ref + "' -tempo=-33.3"), 0);
    // A tempo of -33.3 % is a time ratio of 1 / 0.667.
    char args[64];
    std::snprintf(args, sizeof args, " 2 %.9f 0 ", 1.0 / 0.667);
    ASSERT_EQ(Shell(std::string(TALVO_STRETCH_PROBE) + args + "'" + in + "' '" + out + "'"), 0);
    const double ours = std::atof(Output("soxi -D '" + out + "'").c_str());
    const double theirs = std::atof(Output("soxi -D '" + ref + "'").c_str());
    EXPECT_NEAR(ours, theirs, 0.010);
    const double a = RmsOf(out), b = RmsOf(ref);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Level in decibels: within 1 dB means an amplitude ratio between about 0.89 and 1.12.
    EXPECT_NEAR(20 * std::log10(a / b), 0.0, 1.0);
    // The tail is there: the last half second is not silence (the input runs to its end).
    ASSERT_EQ(Shell("sox '" + out + "' '" + dir.file("tail.wav") + "' reverse trim 0 0.5 reverse"), 0);
    EXPECT_GT(RmsOf(dir.file("tail.wav")), 0.01);
}
