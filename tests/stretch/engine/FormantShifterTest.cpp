#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stretch/engine/FormantShifter.h"
#include "stretch/engine/SpectralEnvelope.h"
#include "tests/stretch/engine/Signals.h"

using namespace stretch;

namespace {

// Harmonics of 200 Hz under a formant-like hump centred on the given frequency.
std::vector<float> Vowel(double formantHz, int count) {
    std::vector<float> v(count, 0.0f);
    for (int h = 1; h * 200 < 8000; ++h) {
        const double f = h * 200.0;
        const double a = 0.05 * std::exp(-std::pow((f - formantHz) / 300.0, 2)) + 0.002;
        for (int i = 0; i < count; ++i) v[i] += static_cast<float>(a * std::sin(2 * M_PI * f * i / 44100 + h));
    }
    return v;
}

// Amplitude of each 200 Hz harmonic (1..39) in a block, by correlation.
std::vector<double> Harmonics(const float* v, int count) {
    std::vector<double> out(40, 0.0);
    for (int h = 1; h < 40; ++h) {
        double re = 0, im = 0;
        for (int i = 0; i < count; ++i) {
            re += v[i] * std::cos(2 * M_PI * h * 200.0 * i / 44100);
            im += v[i] * std::sin(2 * M_PI * h * 200.0 * i / 44100);
        }
        out[h] = 2 * std::hypot(re, im) / count;
    }
    return out;
}

int Loudest(const std::vector<double>& h) {
    int best = 1;
    for (int k = 1; k < static_cast<int>(h.size()); ++k)
        if (h[k] > h[best]) best = k;
    return best;
}

}  // namespace

TEST(StretchFormant, FrameSizeFollowsTheRate) {
    struct Case {
        float rate;
        int frame;
    } cases[] = {{44100, 2048}, {48000, 2048}, {88200, 4096}, {96000, 4096}, {22050, 1024}};
    for (const Case& c : cases) {
        CFormantShifter s;
        ASSERT_EQ(s.Init(c.rate), 0);
        EXPECT_EQ(s.FrameSize(), c.frame) << c.rate;
    }
    CFormantShifter s;
    EXPECT_EQ(s.Init(0), -4);
    EXPECT_EQ(s.Init(NAN), -4);
}

// Scale 1 is the plain overlap-add of Hann frames at half a frame: the input comes back, delayed
// by one frame.
TEST(StretchFormant, ScaleOneIsAPlainOverlapAdd) {
    CFormantShifter s;
    ASSERT_EQ(s.Init(44100), 0);
    const auto in = stretchtest::Sine(440, 44100, 20000);
    std::vector<float> out(in.size());
    for (size_t at = 0; at < in.size(); at += 300) {
        const int n = static_cast<int>(std::min<size_t>(300, in.size() - at));
        s.Process(in.data() + at, out.data() + at, 1.0f, n);
    }
    const int delay = s.FrameSize();
    for (size_t i = 2 * delay; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i - delay], 3e-3) << i;  // the end fades ripple by under 0.6 %
}

TEST(StretchFormant, ScaleTwoMovesTheEnvelopeUpAnOctaveAndKeepsTheHarmonics) {
    const int count = 44100;
    const auto in = Vowel(800, count);
    for (float scale : {2.0f, 0.5f}) {
        CFormantShifter s;
        ASSERT_EQ(s.Init(44100), 0);
        std::vector<float> out(count);
        s.Process(in.data(), out.data(), scale, count);
        const int from = 3 * s.FrameSize();
        const auto before = Harmonics(in.data() + from, 22050);
        const auto after = Harmonics(out.data() + from, 22050);
        EXPECT_EQ(Loudest(before), 4);  // 800 Hz
        EXPECT_NEAR(Loudest(after), 4 * scale, 1.0) << scale;
        // The energy stays on the harmonics of 200 Hz: the fundamental has not moved.
        double onHarmonics = 0;
        for (double a : after) onHarmonics += a * a / 2;
        const double total = std::pow(stretchtest::Rms(out.data() + from, 22050), 2);
        EXPECT_GT(onHarmonics / total, 0.9) << scale;
    }
}

TEST(StretchFormant, GainsAreCappedAtSixteen) {
    const float envelope[8] = {1, 1, 1, 1, 0.01f, 0.01f, 0.0f, 1};
    float mags[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float warped[8];
    WarpByEnvelope(mags, envelope, warped, 8, 2.0);
    EXPECT_FLOAT_EQ(mags[2], 1.0f);   // e(1) / e(2)
    EXPECT_FLOAT_EQ(mags[4], 16.0f);  // e(2) / e(4) is 100
    EXPECT_FLOAT_EQ(mags[6], 1.0f);   // no envelope there
    EXPECT_FLOAT_EQ(mags[7], 0.505f);  // e(3.5) / e(7), read between bins
}
