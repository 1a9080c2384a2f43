// The EQ's response curve held against numpy's evaluation of the same cookbook biquads, its
// behaviour at and above half the rate, and the filter that plays those biquads held against the
// curve with sox-made sines measured by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "audio/fx/EqResponse.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/support/ProbeWav.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// One set of bands that two of the tests run; the name only labels failure messages.
struct CurveCase {
    const char* name;
    std::vector<EqBandRecord> bands;
};

// Builds the script's band arguments, each with a leading space so the result can be appended
// straight to the command. The first curve becomes its type number followed by ":1000:12:2". Nine
// significant digits are enough to carry a float through text unchanged, so both sides compute
// from the same values. The record's second field is not passed on, so the reference treats every
// band it gets as active.
std::string Args(const std::vector<EqBandRecord>& bands) {
    std::ostringstream out;
    out.precision(9);
    for (const EqBandRecord& b : bands) out << " " << b.type << ":" << b.frequency << ":" << b.gain << ":" << b.q;
    return out.str();
}

// Every band here has its second field set to 1, because the script is never told about inactive
// ones. A new entry must also move its curve by more than 0.5 dB somewhere on the grid, or the
// first test fails.
const CurveCase kCurves[] = {
    {"peak +12 dB at 1 kHz", {{kEqPeak, 1, 1000.0f, 12.0f, 2.0f}}},
    {"peak -9 dB at 250 Hz, narrow", {{kEqPeak, 1, 250.0f, -9.0f, 8.0f}}},
    {"low shelf +6 dB at 200 Hz", {{kEqLowShelf, 1, 200.0f, 6.0f, 0.708f}}},
    {"high shelf -8 dB at 6 kHz", {{kEqHighShelf, 1, 6000.0f, -8.0f, 1.0f}}},
    {"low-pass at 3 kHz", {{kEqLowPass, 1, 3000.0f, 0.0f, 0.707f}}},
    {"high-pass at 120 Hz", {{kEqHighPass, 1, 120.0f, 0.0f, 1.2f}}},
    {"four bands", {{kEqLowShelf, 1, 80.0f, 4.0f, 0.7f}, {kEqPeak, 1, 550.0f, -3.0f, 4.8f},
                    {kEqPeak, 1, 3750.0f, 5.0f, 1.5f}, {kEqHighShelf, 1, 10455.0f, 2.0f, 0.9f}}},
};

TEST(EqResponse, TheCurveIsNumpysSumOfTheBiquadsWithinAHundredthOfADecibel) {
    TALVO_REQUIRE_COMMAND("/usr/bin/python3");
    const std::string script = std::string(TALVO_TEST_DATA) + "/fx/eq_reference.py";
    for (double rate : {44100.0, 48000.0, 32000.0}) {
        for (const CurveCase& c : kCurves) {
            constexpr int kPoints = 512;
            std::vector<float> dB(kPoints);
            float maxAbs = 0;
            ASSERT_EQ(ComputeEqResponse(c.bands.data(), c.bands.size(), rate, dB.data(), kPoints, &maxAbs), S_OK) << c.name;
            // Error output is folded into the captured text so that a Python failure shows up in
            // the assertion message. A stray warning would count as a line and fail the size check
            // below, which also protects the indexing in the loop.
            const talvotest::ToolRun run = talvotest::RunTool("/usr/bin/python3 " + script + " " + std::to_string(rate) + " " +
                                                              std::to_string(kPoints) + Args(c.bands) + " 2>&1");
            ASSERT_TRUE(run.Ok()) << run.out;
            const std::vector<std::string> lines = talvotest::SplitLines(run.out);
            ASSERT_EQ(lines.size(), size_t(kPoints)) << run.out;
            // The reported maximum has a floor of 6 dB: a curve that peaks at 5 dB reports 6, one
            // that peaks at 12 dB reports 12.
            float largest = 6.0f;
            bool moved = false;
            for (int k = 0; k < kPoints; ++k) {
                const double want = std::stod(lines[size_t(k)]);
                ASSERT_TRUE(std::isfinite(dB[size_t(k)])) << c.name << " point " << k;
                // Deep in a cut, tiny differences in magnitude grow large in decibels: an error of
                // 1e-6 is about 0.009 dB at -60 dB but about 0.8 dB at -100 dB. Points down there
                // only have to be finite.
                if (want > -60) {
                    ASSERT_NEAR(dB[size_t(k)], want, 0.01) << c.name << " at " << rate << " point " << k;
                }
                // Taken from the computed points and not from the reference, so the check of
                // maxAbs asks whether it agrees with the curve returned beside it.
                largest = std::max(largest, std::fabs(dB[size_t(k)]));
                moved = moved || std::fabs(dB[size_t(k)]) > 0.5f;
            }
            EXPECT_FLOAT_EQ(maxAbs, largest) << c.name;
            EXPECT_TRUE(moved) << c.name << ": an active band is not flat";
        }
    }
}

TEST(EqResponse, BandsAtAndAboveHalfTheRateStayFinite) {
    for (double rate : {32000.0, 44100.0}) {
        for (DWORD type = 0; type <= 4; ++type) {
            // At 32 kHz all four frequencies are at or above half the rate; at 44.1 kHz, 21000 Hz
            // is still just below it, which covers the approach to the limit too.
            for (float f : {float(rate / 2), float(rate / 2 + 1), 21000.0f, 1e9f}) {
                const EqBandRecord band{type, 1, f, 12.0f, 24.0f};
                std::vector<float> dB(256);
                float maxAbs = 0;
                ASSERT_EQ(ComputeEqResponse(&band, 1, rate, dB.data(), 256, &maxAbs), S_OK);
                for (float v : dB) ASSERT_TRUE(std::isfinite(v)) << "type " << type << " at " << f << " Hz, rate " << rate;
                ASSERT_TRUE(std::isfinite(maxAbs));
            }
        }
    }
    // The edges of the call.
    std::vector<float> dB(4, 99.0f);
    float maxAbs = 0;
    // No bands at all is a valid call and gives a flat curve. The buffer was filled with 99, so
    // the zeros show that all four points were written.
    EXPECT_EQ(ComputeEqResponse(nullptr, 0, 44100, dB.data(), 4, &maxAbs), S_OK);
    for (float v : dB) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(maxAbs, 6.0f);
    // Type 5 is one past the last type accepted above. The second call combines it with a null
    // output and expects E_POINTER, so the pointer check has to come before the look at the bands.
    const EqBandRecord bad{5, 1, 1000, 0, 1};
    EXPECT_EQ(ComputeEqResponse(&bad, 1, 44100, dB.data(), 4, &maxAbs), E_UNEXPECTED);
    EXPECT_EQ(ComputeEqResponse(&bad, 1, 44100, nullptr, 4, &maxAbs), E_POINTER);
    // An inactive band must contribute nothing, whatever its gain. Asking for a single point also
    // covers a grid that has no step between points.
    const EqBandRecord off{kEqPeak, 0, 1000, 12, 1};
    ASSERT_EQ(ComputeEqResponse(&off, 1, 44100, dB.data(), 1, &maxAbs), S_OK);
    EXPECT_EQ(dB[0], 0.0f);
}


// The level a sine keeps through the filter is the curve's value at its frequency.
TEST(EqResponse, SinesThroughTheFilterChangeLevelAsTheCurveSays) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir dir;
    const double rate = 44100;
    for (const CurveCase& c : kCurves) {
        for (double tone : {100.0, 1000.0, 10000.0}) {
            const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
            // At a volume of 0.25 the strongest boost in the table, 12 dB or about 3.98 times,
            // peaks near 0.995 and stays within full scale.
            ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 32 -e floating-point " + in + " synth 1 sine " +
                                           std::to_string(tone) + " vol 0.25 2>&1")
                            .Ok());
            probewav::Wav wav;
            ASSERT_TRUE(probewav::Read(in, &wav));
            std::vector<float> frames = probewav::Floats(wav);
            CEqFilter filter;
            ASSERT_EQ(filter.SetBands(c.bands.data(), c.bands.size(), rate), S_OK);
            // The samples are interleaved stereo, so the index moves by 1024 floats while Process
            // is given frames. One second is 44100 frames: 86 blocks of 512 and a last one of 68.
            // The filter works in place, and the blocks must go through in order because its
            // output depends on earlier samples.
            for (size_t at = 0; at < frames.size(); at += 512 * 2)
                filter.Process(frames.data() + at, DWORD(std::min<size_t>(512, (frames.size() - at) / 2)), 2);
            probewav::Wav result = probewav::FloatWav(frames, 2);
            result.rate = 44100;
            ASSERT_TRUE(probewav::Write(out, result));
            const double gain = 20 * std::log10(binrig::SoxRms(out) / binrig::SoxRms(in));
            // The curve's point at the tone: a grid whose step lands there.
            const int points = 1001;
            std::vector<float> dB(points);
            float maxAbs = 0;
            ASSERT_EQ(ComputeEqResponse(c.bands.data(), c.bands.size(), rate, dB.data(), points, &maxAbs), S_OK);
            // The grid covers three decades from 20 Hz in 1000 steps, and this picks the point
            // nearest the tone. For 1000 Hz the position is 566.3, so k is 566, at about 997.8 Hz.
            // The point is at most about 0.35% away from the tone, which the 0.5 dB tolerance
            // absorbs together with the filter's settling at the start.
            const int k = int(std::lround(std::log10(tone / 20.0) / 3.0 * (points - 1)));
            if (dB[size_t(k)] < -40) continue;  // below what the sine's RMS can show
            EXPECT_NEAR(gain, dB[size_t(k)], 0.5) << c.name << " at " << tone << " Hz";
        }
    }
}

}  // namespace
