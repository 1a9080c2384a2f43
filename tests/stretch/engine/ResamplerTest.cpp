#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "stretch/engine/PolyphaseResampler.h"
#include "tests/stretch/engine/PythonFloats.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;
using stretchtest::Rms;
using stretchtest::Sine;

namespace {

std::vector<float> Resample(CPolyphaseResampler& r, const std::vector<float>& in, int block) {
    std::vector<float> out;
    std::vector<float> buf(r.MaxOutput(block));
    for (size_t at = 0; at < in.size(); at += block) {
        const int n = static_cast<int>(std::min<size_t>(block, in.size() - at));
        int made = 0;
        EXPECT_EQ(r.Process(in.data() + at, n, buf.data(), static_cast<int>(buf.size()), &made), 0);
        out.insert(out.end(), buf.begin(), buf.begin() + made);
    }
    return out;
}

}  // namespace

TEST(StretchResampler, KaiserDesignForTheFixedFilter) {
    double beta = 0;
    EXPECT_EQ(CPolyphaseResampler::KaiserDesign(60, 0.0003, &beta), 12071);
    EXPECT_NEAR(beta, 5.652158, 1e-6);
    EXPECT_EQ(CPolyphaseResampler::KaiserDesign(30, 1.0, &beta), 1);  // quotient below 1
    EXPECT_NEAR(beta, 0.5842 * std::pow(9.0, 0.4) + 0.07886 * 9, 1e-12);
    EXPECT_EQ(CPolyphaseResampler::KaiserDesign(20, 0.0001, &beta), 2 * 4178 + 1);
    EXPECT_EQ(beta, 0.0);
}

TEST(StretchResampler, RatioOneIsTheInputDelayedByHalfTheTaps) {
    CPolyphaseResampler r;
    ASSERT_EQ(r.SetRates(44100, 44100), 0);
    EXPECT_EQ(r.Taps(), 24);
    // Row 0 of the table is one tap of 1 at the filter's centre.
    for (int k = 0; k < 24; ++k) EXPECT_EQ(r.Row(0)[k], k == 12 ? 1.0f : 0.0f) << k;
    std::vector<float> in(1000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(0.01f * i * i);
    const auto out = Resample(r, in, 37);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 12; i < in.size(); ++i) ASSERT_EQ(out[i], in[i - 12]) << i;
    EXPECT_EQ(r.Phase(), 0.0f);
}

TEST(StretchResampler, OutputCountsFollowTheRatioAndTheTableIsDesignedOnce) {
    struct Case {
        float in, out;
        size_t expected;
    } cases[] = {{2, 1, 5000}, {1, 2, 20000}, {44100, 48000, 10884}, {48000, 44100, 9188}};
    CPolyphaseResampler r;
    for (const Case& c : cases) {
        ASSERT_EQ(r.SetRates(c.in, c.out), 0);
        r.Reset();
        const auto out = Resample(r, std::vector<float>(10000, 0.25f), 333);
        EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(c.expected), 1.0) << c.in << ":" << c.out;
    }
    EXPECT_EQ(r.Designs(), 1);
}

TEST(StretchResampler, BadRatesAndShortBuffersAreRefused) {
    CPolyphaseResampler r;
    float buf[8] = {};
    int made = 7;
    EXPECT_EQ(r.Process(buf, 4, buf, 8, &made), -4);  // no rates yet
    EXPECT_EQ(made, 0);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_EQ(r.SetRates(bad, 44100), -4);
    EXPECT_EQ(r.SetRates(44100, NAN), -4);
    ASSERT_EQ(r.SetRates(1, 2), 0);
    EXPECT_EQ(r.Process(buf, 4, buf, 8, &made), -4);  // four inputs make up to ten outputs
    EXPECT_EQ(r.Process(buf, -1, buf, 8, &made), -4);
}

// A 1 kHz sine from 44100 to 48000 Hz against sox's own rate change: after the filter's delay
// of 12 input frames, the difference stays below -50 dB of the signal.
TEST(StretchResampler, MatchesSoxOnASine) {
    TALVO_REQUIRE_COMMAND("sox");
    STRETCH_REQUIRE_SCIPY();
    talvotest::TempDir dir;
    const auto in = Sine(1000, 44100, 44100);
    ASSERT_TRUE(stretchtest::WriteFloats(dir.file("in.f32"), in));
    ASSERT_TRUE(talvotest::RunTool("cd '" + dir.path() + "' && sox -t raw -e float -b 32 -r 44100 -c 1 in.f32 -r 48000 -t raw -e float -b 32 ref.f32 2>&1").Ok());
    CPolyphaseResampler r;
    ASSERT_EQ(r.SetRates(44100, 48000), 0);
    ASSERT_TRUE(stretchtest::WriteFloats(dir.file("out.f32"), Resample(r, in, 512)));
    const auto run = stretchtest::RunPython(dir, R"(
import numpy as np
from scipy.interpolate import CubicSpline
ref = np.fromfile('ref.f32', dtype=np.float32).astype(np.float64)
out = np.fromfile('out.f32', dtype=np.float32).astype(np.float64)
delay = 12 * 48000 / 44100
m = np.arange(4000, 44000)
want = CubicSpline(np.arange(len(ref)), ref)(m - delay)
print(20 * np.log10(np.sqrt(np.mean((out[m] - want) ** 2)) / np.sqrt(np.mean(want ** 2))))
)");
    ASSERT_TRUE(run.Ok()) << run.out;
    EXPECT_LT(std::stod(run.out), -50.0) << run.out;
}

// Images of tones across the pass band (a sine swept in steps), up from 44100 to 48000 Hz, stay
// near the design's 60 dB: no image above -54 dB of its tone.
TEST(StretchResampler, ImagesStayNearTheDesignedAttenuation) {
    STRETCH_REQUIRE_NUMPY();
    talvotest::TempDir dir;
    std::string freqs;
    for (double f : {1000.0, 4000.0, 8000.0, 12000.0, 15000.0}) {
        CPolyphaseResampler r;
        ASSERT_EQ(r.SetRates(44100, 48000), 0);
        const std::string name = "t" + std::to_string(static_cast<int>(f)) + ".f32";
        ASSERT_TRUE(stretchtest::WriteFloats(dir.file(name), Resample(r, Sine(f, 44100, 60000), 1024)));
        freqs += (freqs.empty() ? "" : ",") + std::to_string(static_cast<int>(f));
    }
    const auto run = stretchtest::RunPython(dir, "freqs = [" + freqs + "]\n" + R"(
import numpy as np
worst = -400
for f in freqs:
    y = np.fromfile('t%d.f32' % f, dtype=np.float32).astype(np.float64)[1000:1000 + 48000]
    s = np.abs(np.fft.rfft(y * np.blackman(len(y))))
    tone = s[f - 3:f + 4].max()
    image = 48000 - (44100 - f)
    level = s[image - 3:image + 4].max()
    worst = max(worst, 20 * np.log10(level / tone))
print(worst)
)");
    ASSERT_TRUE(run.Ok()) << run.out;
    EXPECT_LT(std::stod(run.out), -54.0) << run.out;
}
