// Dither and noise shaping: the rectangular steps, repeatable noise after a reseed, the channel
// states, a noise source per state, the shaped error spectra (numpy), integer input in units of
// the target's step, and two threads dithering at once.
#include "audio/streams/Dither.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

std::vector<float> DitherSine(size_t n, double amp, double freq, double rate, int channels) {
    std::vector<float> s(n * channels);
    for (size_t k = 0; k < n; ++k)
        for (int c = 0; c < channels; ++c) s[k * channels + c] = float(amp * std::sin(2 * M_PI * freq * double(k) / rate + c));
    return s;
}

TEST(Dither, OtherSettingsAndNoBitsLeaveTheBufferAlone) {
    for (LONG algorithm : {0L, 5L, -1L}) {
        AudDitherState state(algorithm);
        std::vector<float> s = DitherSine(1000, 0.5, 1000, 44100, 2), before = s;
        DitherFloatBuffer(&state, s.data(), int(s.size()), 8, 2, 44100);
        EXPECT_EQ(s, before) << algorithm;
    }
    for (LONG algorithm : {1L, 2L, 3L, 4L}) {
        AudDitherState state(algorithm);
        std::vector<float> s = DitherSine(1000, 0.5, 1000, 44100, 2), before = s;
        DitherFloatBuffer(&state, s.data(), int(s.size()), 0, 2, 44100);
        EXPECT_EQ(s, before) << algorithm;
    }
}

TEST(Dither, RectangularStepsAtEightBitsLieInMinus128To127) {
    AudDitherState state(1);
    std::vector<float> f(200000, 0.25f);
    DitherFloatBuffer(&state, f.data(), int(f.size()), 8, 2, 44100);
    std::vector<double> d(200000, -0.125);
    DitherDoubleBuffer(&state, d.data(), int(d.size()), 8, 1, 44100);
    std::vector<int32_t> i(200000, 1000);
    DitherIntBuffer(&state, i.data(), int(i.size()), 8, 1, 44100);
    auto check = [](const char* kind, auto steps) {
        double lo = 1e9, hi = -1e9;
        for (double step : steps) {
            ASSERT_EQ(step, std::floor(step)) << kind;  // a whole multiple of the step
            lo = std::min(lo, step);
            hi = std::max(hi, step);
        }
        EXPECT_EQ(lo, -128) << kind;
        EXPECT_EQ(hi, 127) << kind;
    };
    std::vector<double> steps(f.size());
    for (size_t k = 0; k < f.size(); ++k) steps[k] = (double(f[k]) - 0.25) * 16777216.0;
    check("float", steps);
    for (size_t k = 0; k < d.size(); ++k) steps[k] = (d[k] + 0.125) * 16777216.0;
    check("double", steps);
    for (size_t k = 0; k < i.size(); ++k) steps[k] = double(i[k] - 1000);
    check("int", steps);
    // Integers at full scale do not wrap.
    std::vector<int32_t> top(1000, INT32_MAX), bottom(1000, INT32_MIN);
    DitherIntBuffer(&state, top.data(), 1000, 16, 1, 44100);
    DitherIntBuffer(&state, bottom.data(), 1000, 16, 1, 44100);
    for (int k = 0; k < 1000; ++k) {
        ASSERT_GT(top[k], INT32_MAX - 65536);
        ASSERT_LT(bottom[k], INT32_MIN + 65536);
    }
}

TEST(Dither, ReseedingWithZeroRepeatsTheNoise) {
    for (LONG algorithm : {1L, 2L, 3L, 4L}) {
        std::vector<float> runs[2];
        for (auto& run : runs) {
            AudDitherState state(algorithm);
            InitDitherState(&state, TRUE);
            run = DitherSine(4096, 0.3, 440, 48000, 2);
            DitherFloatBuffer(&state, run.data(), int(run.size()), 8, 2, 48000);
        }
        EXPECT_EQ(runs[0], runs[1]) << algorithm;
        EXPECT_NE(runs[0], DitherSine(4096, 0.3, 440, 48000, 2)) << algorithm;
    }
    InitDitherState(nullptr, TRUE);
    const DWORD first = NextRandom();
    InitDitherState(nullptr, TRUE);
    EXPECT_EQ(NextRandom(), first);
    for (int k = 0; k < 10000; ++k) {
        double u = NextUniform();
        ASSERT_GE(u, -0.5);
        ASSERT_LE(u, 0.5);
    }
}

TEST(Dither, MonoUsesTheFirstChannelStateAndStereoBoth) {
    for (LONG algorithm : {2L, 3L}) {
        AudDitherState mono(algorithm), stereo(algorithm);
        std::vector<float> s = DitherSine(512, 0.5, 1000, 44100, 1);
        DitherFloatBuffer(&mono, s.data(), int(s.size()), 8, 1, 44100);
        DitherFloatBuffer(&stereo, s.data(), int(s.size()), 8, 2, 44100);
        auto used = [algorithm](const AudDitherState& st, int ch) {
            const double* v = algorithm == 2 ? st.shapedNoise[ch] : st.shaper[ch];
            int n = algorithm == 2 ? 3 : 10;
            for (int k = 0; k < n; ++k)
                if (v[k] != 0) return true;
            return false;
        };
        EXPECT_TRUE(used(mono, 0)) << algorithm;
        EXPECT_FALSE(used(mono, 1)) << algorithm;
        EXPECT_TRUE(used(stereo, 0)) << algorithm;
        EXPECT_TRUE(used(stereo, 1)) << algorithm;
        InitDitherState(&stereo, FALSE);
        EXPECT_FALSE(used(stereo, 0));
        EXPECT_EQ(stereo.algorithm, algorithm);
    }
}

// The mean power density of an error signal in 100 Hz - 5 kHz and above 10 kHz, and its RMS.
const char* kDitherSpectrum = R"PY(
import sys, numpy as np
e = np.fromfile(sys.argv[1], dtype='<f8'); fs = float(sys.argv[2])
n = len(e); w = np.hanning(n)
p = np.abs(np.fft.rfft(e * w)) ** 2
f = np.fft.rfftfreq(n, 1 / fs)
lo = (f > 100) & (f < 5000); hi = f > 10000
print("lo_density", p[lo].mean()); print("hi_density", p[hi].mean())
print("lo_energy", p[lo].sum()); print("hi_energy", p[hi].sum())
print("rms", np.sqrt(np.mean(e ** 2)))
)PY";

struct SpectrumResult {
    double loDensity, hiDensity, loEnergy, hiEnergy, rms;
    std::string text;
};

SpectrumResult DitherSpectrum(const talvotest::TempDir& dir, const std::vector<double>& error, DWORD rate) {
    streamstest::WriteRaw(dir.file("err.f64"), error);
    std::string out = streamstest::RunPython(dir.path(), kDitherSpectrum, dir.file("err.f64") + " " + std::to_string(rate));
    return {streamstest::Field(out, "lo_density"), streamstest::Field(out, "hi_density"),
            streamstest::Field(out, "lo_energy"), streamstest::Field(out, "hi_energy"), streamstest::Field(out, "rms"), out};
}

// Float to 16-bit after algorithms 3 and 4: the requantisation error moves above 10 kHz.
TEST(Dither, ErrorFeedbackMovesTheErrorAbove10kHz) {
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    talvotest::TempDir dir;
    for (DWORD rate : {44100u, 48000u}) {
        for (LONG algorithm : {3L, 4L}) {
            AudDitherState state(algorithm);
            const size_t n = 1 << 16;
            std::vector<float> s = DitherSine(n, 0.4, 997, rate, 1), d = s;
            DitherFloatBuffer(&state, d.data(), int(n), 8, 1, rate);
            std::vector<double> error(n);
            for (size_t k = 0; k < n; ++k) {
                double y = std::max(-32768.0, std::min(32767.0, std::nearbyint(double(d[k]) * 32768.0)));
                error[k] = y - double(s[k]) * 32768.0;
            }
            SpectrumResult r = DitherSpectrum(dir, error, rate);
            EXPECT_GT(r.hiEnergy, r.loEnergy) << rate << " alg " << algorithm << "\n" << r.text;
            EXPECT_GT(r.hiDensity, 4 * r.loDensity) << rate << " alg " << algorithm << "\n" << r.text;
            EXPECT_LT(r.rms, 3.0) << r.text;  // a few steps of the 16-bit target
        }
    }
}

// 32-bit integers to 16-bit (16 bits dropped): the shaper works in 16-bit steps, so the error
// of keeping the upper 16 bits is shaped like the float path's and stays near one step.
TEST(Dither, IntegerInputIsShapedInStepsOfTheTarget) {
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    talvotest::TempDir dir;
    for (LONG algorithm : {3L, 4L}) {
        AudDitherState state(algorithm);
        const size_t n = 1 << 16;
        std::vector<int32_t> s(n);
        for (size_t k = 0; k < n; ++k) s[k] = int32_t(std::lround(0.4 * 2147483647.0 * std::sin(2 * M_PI * 997 * double(k) / 44100)));
        std::vector<int32_t> d = s;
        DitherIntBuffer(&state, d.data(), int(n), 16, 1, 44100);
        std::vector<double> error(n);
        // Rounded to the nearest 16-bit step, as the shaper's own quantiser rounds.
        for (size_t k = 0; k < n; ++k) error[k] = double((int64_t(d[k]) + 32768) >> 16) - double(s[k]) / 65536.0;
        SpectrumResult r = DitherSpectrum(dir, error, 44100);
        EXPECT_GT(r.hiDensity, 4 * r.loDensity) << algorithm << "\n" << r.text;
        // Below 5 kHz the error lies well under that of unshaped triangular dither (variance 1/4
        // step^2, flat: n x 1/4 x 0.375 through the Hann window). A shaper fed the integer
        // itself clips on every sample and leaves the low band at the flat level.
        const double flat = double(n) * 0.25 * 0.375;
        EXPECT_LT(r.loDensity, flat / 4) << algorithm << "\n" << r.text;
        EXPECT_LT(r.rms, algorithm == 3 ? 3.0 : 8.0) << r.text;  // algorithm 4 lifts the top octaves steeply
    }
}

// Each state draws from its own source: a reseeded stream's noise is the same whatever another
// stream drew meanwhile, and two streams made one after the other (in the same millisecond) do
// not draw the same noise.
TEST(Dither, EachStateDrawsItsOwnNoise) {
    for (LONG algorithm : {1L, 2L, 3L}) {
        auto run = [algorithm](AudDitherState& state) {
            std::vector<float> s(2048, 0.0f);
            DitherFloatBuffer(&state, s.data(), int(s.size()), 8, 2, 44100);
            return s;
        };
        AudDitherState alone(algorithm);
        InitDitherState(&alone, TRUE);
        const std::vector<float> reference = run(alone);

        AudDitherState first(algorithm), other(algorithm);
        InitDitherState(&first, TRUE);
        run(other);
        EXPECT_EQ(run(first), reference) << algorithm;

        AudDitherState a(algorithm), b(algorithm);
        EXPECT_NE(run(a), run(b)) << algorithm;
    }
}

// Two streams converted on two threads at once (ThreadSanitizer watches this program) each get
// whole, valid noise.
TEST(Dither, TwoThreadsDitheringAtOnce) {
    auto worker = [](LONG algorithm, int* bad) {
        AudDitherState state(algorithm);
        std::vector<float> buffer(1024);
        for (int round = 0; round < 300; ++round) {
            std::fill(buffer.begin(), buffer.end(), 0.0f);
            DitherFloatBuffer(&state, buffer.data(), int(buffer.size()), 8, 2, 44100);
            for (float v : buffer) {
                double step = double(v) * 16777216.0;
                if (algorithm == 1 && (step < -128 || step > 127 || step != std::floor(step))) ++*bad;
                if (!std::isfinite(v) || std::fabs(v) > 1e-3) ++*bad;
            }
        }
    };
    int bad1 = 0, bad2 = 0, bad3 = 0;
    std::thread a(worker, 1L, &bad1), b(worker, 4L, &bad2), c(worker, 2L, &bad3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 0);
    EXPECT_EQ(bad3, 0);
}

}  // namespace
