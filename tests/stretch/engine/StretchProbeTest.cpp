#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/stretch/engine/PythonFloats.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

// The adapter over WAV files made by sox, measured with soxi, numpy and aubio.

namespace {

using talvotest::RunTool;
using talvotest::ToolRun;

// In a test body or a void helper, which it leaves when a tool is missing.
#define REQUIRE_PROBE_TOOLS()            \
    do {                                 \
        TALVO_REQUIRE_COMMAND("sox");    \
        TALVO_REQUIRE_COMMAND("soxi");   \
        TALVO_REQUIRE_COMMAND("aubio");  \
        STRETCH_REQUIRE_NUMPY();         \
    } while (0)

std::string Quote(const std::string& s) { return "'" + s + "'"; }

ToolRun Sox(const talvotest::TempDir& dir, const std::string& args) {
    return RunTool("cd " + Quote(dir.path()) + " && sox " + args + " 2>&1");
}

// Runs the probe; its report lines come back.
ToolRun Probe(const talvotest::TempDir& dir, const std::string& in, const std::string& out, double T, double P,
              int code, double formant = 1.0) {
    char args[200];
    std::snprintf(args, sizeof args, " --time %.17g --pitch %.17g --quality %d --formant %.17g", T, P, code, formant);
    return RunTool(std::string(TALVO_STRETCH_PROBE) + " " + Quote(dir.file(in)) + " " + Quote(dir.file(out)) + args +
                   " 2>&1");
}

long long SoxiFrames(const talvotest::TempDir& dir, const std::string& file) {
    return std::atoll(talvotest::ToolFirstLine("soxi -s " + Quote(dir.file(file)) + " 2>/dev/null").c_str());
}

// The median of aubio's pitch track over the voiced frames.
double AubioMedianHz(const talvotest::TempDir& dir, const std::string& file) {
    const std::string median = talvotest::ToolFirstLine(
        "aubio pitch -i " + Quote(dir.file(file)) +
        " 2>/dev/null | awk '$2 > 0 {print $2}' | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'");
    return std::atof(median.c_str());
}

// A python3 function that reads a WAV into a float array, channels mixed, through sox.
const char* kLoad = R"(
import numpy as np, subprocess, sys
def load(p):
    raw = subprocess.run(['sox', p, '-t', 'f32', '-c', '1', '-'], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)
)";

void CheckPitchDurationAndLevel(int rate) {
    REQUIRE_PROBE_TOOLS();
    talvotest::TempDir dir;
    struct Case {
        double T, P, hz, seconds;
    } cases[] = {{1.0, std::pow(2.0, -3.0 / 12), 370.0, 3.0}, {1.0, 2.0, 880.0, 3.0}, {1.5, 1.0, 440.0, 4.5}};
    {
        ASSERT_TRUE(Sox(dir, "-n -r " + std::to_string(rate) + " -b 16 in.wav synth 3 sine 440 gain -6").Ok());
        for (int code : {201, 203, 206})
            for (const Case& c : cases) {
                const std::string what = std::to_string(rate) + " code " + std::to_string(code) + " P " +
                                         std::to_string(c.P) + " T " + std::to_string(c.T);
                const ToolRun run = Probe(dir, "in.wav", "out.wav", c.T, c.P, code);
                ASSERT_TRUE(run.Ok()) << run.out;
                EXPECT_EQ(SoxiFrames(dir, "out.wav"), std::llround(c.seconds * rate)) << what;
                const ToolRun m = stretchtest::RunPython(dir, std::string(kLoad) + R"(
x, y = load('in.wav'), load('out.wav')
rate = )" + std::to_string(rate) + R"(
w = rate // 10
core = y[2 * w:len(y) - 2 * w]
Y = np.abs(np.fft.rfft(core * np.hanning(len(core))))
k = int(np.argmax(Y))
a, b, c = np.log(Y[k - 1:k + 2])
peak = (k + 0.5 * (a - c) / (a - 2 * b + c)) * rate / len(core)
rms = lambda v: np.sqrt(np.mean(v * v))
level = 20 * np.log10(rms(core) / rms(x))
windows = [20 * np.log10(rms(core[i:i + w])) for i in range(0, len(core) - w + 1, w)]
print(peak, level, max(windows) - min(windows))
)");
                ASSERT_TRUE(m.Ok()) << m.out;
                double peak = 0, level = 99, spread = 99;
                ASSERT_EQ(std::sscanf(m.out.c_str(), "%lf %lf %lf", &peak, &level, &spread), 3) << m.out;
                EXPECT_NEAR(peak, c.hz, 2.0) << what;
                EXPECT_NEAR(level, 0.0, 0.5) << what;
                EXPECT_LT(spread, 1.0) << what;
                EXPECT_NEAR(AubioMedianHz(dir, "out.wav"), c.hz, 2.0) << what << ": aubio";
            }
    }
}

}  // namespace

// round(T x input frames), exactly, for every ratio and quality, on a 16-bit stereo file of tone and
// noise and a float mono one; the ratio the engine used is the one asked for.
TEST(StretchProbe, OutputLengthIsTheTimeRatioTimesTheInput) {
    REQUIRE_PROBE_TOOLS();
    talvotest::TempDir dir;
    ASSERT_TRUE(Sox(dir, "-n -r 44100 -c 2 -b 16 st.wav synth 0.35 sine 300 pinknoise gain -n -6").Ok());
    ASSERT_TRUE(Sox(dir, "-n -r 48000 -c 1 -e float -b 32 mono.wav synth 0.3 sine 500").Ok());
    for (const char* in : {"st.wav", "mono.wav"}) {
        const long long frames = SoxiFrames(dir, in);
        ASSERT_GT(frames, 10000);
        for (int code = 201; code <= 206; ++code)
            for (double T : {0.5, 0.8, 1.0, 1.5, 2.0}) {
                const ToolRun run = Probe(dir, in, "out.wav", T, 1.0, code);
                ASSERT_TRUE(run.Ok()) << run.out;
                EXPECT_NE(run.out.find("clamped 0"), std::string::npos) << run.out;
                EXPECT_EQ(SoxiFrames(dir, "out.wav"), std::llround(T * frames)) << in << " code " << code << " T " << T;
            }
    }
}

// A ratio beyond the engine's range is clamped, said so, and the length follows the ratio used.
TEST(StretchProbe, ARatioOfThreeIsReportedAsTwo) {
    REQUIRE_PROBE_TOOLS();
    talvotest::TempDir dir;
    ASSERT_TRUE(Sox(dir, "-n -r 44100 -c 1 -b 16 in.wav synth 0.3 sine 440").Ok());
    const ToolRun run = Probe(dir, "in.wav", "out.wav", 3.0, 1.0, 203);
    ASSERT_TRUE(run.Ok()) << run.out;
    EXPECT_NE(run.out.find("time 2\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("clamped 1"), std::string::npos) << run.out;
    EXPECT_EQ(SoxiFrames(dir, "out.wav"), 2 * SoxiFrames(dir, "in.wav"));
}

// The latency dropped is the engine's real one: a click train's first click comes out on the
// frame it went in on (cross-correlation lag 0), on every path, at every ratio, at both common
// rates. The vocoder may smear a click by a frame when it stretches. The train starts at frame 1
// (a click on frame 0 is checked through the adapter).
TEST(StretchProbe, ClickTrainsFirstClickKeepsItsFrame) {
    REQUIRE_PROBE_TOOLS();
    talvotest::TempDir dir;
    for (int rate : {44100, 48000}) {
        std::vector<float> in(rate / 3, 0.0f);
        for (size_t k = 1; k < in.size(); k += rate / 4) in[k] = 0.8f;
        probewav::Wav wav = probewav::FloatWav(in, 1);
        wav.rate = rate;
        ASSERT_TRUE(probewav::Write(dir.file("click.wav"), wav));
        for (int code = 201; code <= 206; ++code)
            for (double T : {0.5, 0.8, 1.0, 1.5, 2.0}) {
                const ToolRun run = Probe(dir, "click.wav", "out.wav", T, 1.0, code);
                ASSERT_TRUE(run.Ok()) << run.out;
                const ToolRun lag = stretchtest::RunPython(dir, std::string(kLoad) + R"(
x, y = load('click.wav')[:4000], load('out.wav')[:4000]
print(int(np.argmax(np.abs(np.correlate(y, x, 'full')))) - (len(x) - 1))
)");
                ASSERT_TRUE(lag.Ok()) << lag.out;
                const int frames = std::atoi(lag.out.c_str());
                const int slack = code <= 201 && T != 1.0 ? 1 : 0;
                EXPECT_LE(std::abs(frames), slack) << rate << " code " << code << " T " << T << ": lag " << frames;
            }
    }
}

// A sox sine keeps its duration and moves by the pitch factor (numpy's FFT peak and aubio's
// median pitch within 2 Hz); its level stays within 0.5 dB of the input's and does not pump.
TEST(StretchProbe, PitchDurationAndLevelOfASoxSineAt44100) { CheckPitchDurationAndLevel(44100); }
TEST(StretchProbe, PitchDurationAndLevelOfASoxSineAt48000) { CheckPitchDurationAndLevel(48000); }

// Formant scale 2 on a sox-made vowel-like tone (a 110 Hz sawtooth through a resonance at 800 Hz)
// moves the envelope up an octave, the harmonics' energy-weighted centre with it, while aubio
// hears the same fundamental.
TEST(StretchProbe, FormantScaleTwoMovesTheEnvelopeUpAnOctave) {
    REQUIRE_PROBE_TOOLS();
    talvotest::TempDir dir;
    ASSERT_TRUE(Sox(dir, "-n -r 44100 -b 16 vowel.wav synth 2 sawtooth 110 bandpass 800 500h bandpass 800 500h gain -n -6")
                    .Ok());
    const char* centre = R"(
def centre(p):
    x = load(p)[22050:66150]
    X = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    f = np.fft.rfftfreq(len(x), 1 / 44100)
    h = np.arange(1, 40)
    a = np.array([X[(f > k * 110 - 20) & (f < k * 110 + 20)].max() for k in h]) ** 2
    return (h * 110 * a).sum() / a.sum()
print(centre('out.wav') / centre('vowel.wav'))
)";
    for (int code : {201, 203, 206}) {
        const ToolRun run = Probe(dir, "vowel.wav", "out.wav", 1.0, 1.0, code, 2.0);
        ASSERT_TRUE(run.Ok()) << run.out;
        const ToolRun m = stretchtest::RunPython(dir, std::string(kLoad) + centre);
        ASSERT_TRUE(m.Ok()) << m.out;
        const double ratio = std::atof(m.out.c_str());
        // The grain paths' envelope is the smoother one (a lifter of a sixteenth of 2048 points),
        // so their centre moves a little less than the vocoder's.
        EXPECT_GT(ratio, 1.8) << code;
        EXPECT_LT(ratio, 2.1) << code;
        EXPECT_NEAR(AubioMedianHz(dir, "out.wav"), 110.0, 2.0) << code << ": aubio";
    }
}
