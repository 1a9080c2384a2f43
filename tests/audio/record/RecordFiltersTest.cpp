// What the recorder does to the samples on their way to a narrower file: dither makes the cut
// linear in the mean (plain cutting maps both levels below one step to the same value), and the
// DC filter takes a constant offset out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "RecordRig.h"
#include "audio/files/RecordDither.h"
#include "tests/support/ProbeWav.h"

using namespace recordtest;

namespace {

// Records mono 24-bit device samples of these levels (in 24-bit steps), a second each, and
// answers the 16-bit file's samples.
std::vector<int16_t> RecordLevels(Rig& rig, const std::vector<int32_t>& levels, LONG deviceBits) {
    constexpr LONG kBuffer = 512, kFrames = 44100;
    EXPECT_EQ(rig.Start({1}, {0}), S_OK);
    const LONG bytes = deviceBits / 8;
    std::vector<BYTE> buffer(size_t(kBuffer) * size_t(bytes));
    for (int32_t level : levels) {
        for (LONG at = 0; at < kFrames; at += kBuffer) {
            const LONG n = std::min(kBuffer, kFrames - at);
            const int32_t v = deviceBits == 24 ? level : level >> 8;
            for (LONG i = 0; i < n; ++i) std::memcpy(&buffer[size_t(i) * size_t(bytes)], &v, size_t(bytes));
            EXPECT_EQ(rig.input->ProcessBuffer(0, buffer.data(), n * bytes, bytes, kBuffer, deviceBits), S_OK);
        }
    }
    EXPECT_EQ(rig.recorder->FinishRecording(), S_OK);
    probewav::Wav wav;
    EXPECT_TRUE(probewav::Read(rig.File(0), &wav));
    std::vector<int16_t> s(wav.data.size() / 2);
    std::memcpy(s.data(), wav.data.data(), s.size() * 2);
    return s;
}

double Mean(const std::vector<int16_t>& s, size_t from, size_t to) {
    return std::accumulate(s.begin() + long(from), s.begin() + long(to), 0.0) / double(to - from);
}

// 100.25 and 100.75 steps of the 16-bit file: cut plainly both are 100; dithered, their means lie
// half a step apart, whichever algorithm, and the noise stays within a few steps (the
// ninth-order shaper swings furthest).
TEST(RecordFilters, DitherKeepsLevelsBelowOneStepApartInTheMean) {
    const std::vector<int32_t> levels{100 * 256 + 64, 100 * 256 + 192};
    {
        Rig rig;
        const std::vector<int16_t> s = RecordLevels(rig, levels, 24);
        ASSERT_EQ(s.size(), 88200u);
        for (int16_t v : s) ASSERT_EQ(v, 100);
    }
    for (LONG algorithm : {1, 2, 3, 4}) {
        CRecordDither dither(algorithm);
        Rig rig(RecorderSettings(), &dither);
        const std::vector<int16_t> s = RecordLevels(rig, levels, 24);
        ASSERT_EQ(s.size(), 88200u) << algorithm;
        EXPECT_NEAR(Mean(s, 44100, 88200) - Mean(s, 0, 44100), 0.5, 0.1) << algorithm;
        double power = 0;
        for (int16_t v : s) power += (v - 100.5) * (v - 100.5);
        EXPECT_LT(std::sqrt(power / double(s.size())), 10.0) << algorithm;
    }
}

// Each input device dithers with noise of its own: two devices recording the same level do not
// add the same noise (copies of one state would).
TEST(RecordFilters, EachDeviceDrawsItsOwnDither) {
    for (LONG algorithm : {1, 3}) {
        CRecordDither dither(algorithm);
        dither.Reset(2, 44100);
        std::vector<int32_t> first(2048, 100 * 65536), second = first;
        dither.Dither(0, first.data(), LONG(first.size()), 16, 2);
        dither.Dither(1, second.data(), LONG(second.size()), 16, 2);
        EXPECT_NE(first, std::vector<int32_t>(2048, 100 * 65536)) << algorithm;
        EXPECT_NE(first, second) << algorithm;
    }
}

// At the same depth nothing is dithered: a 16-bit device writes its own samples.
TEST(RecordFilters, AFileAsDeepAsTheDeviceIsNotDithered) {
    CRecordDither dither(1);
    Rig rig(RecorderSettings(), &dither);
    const std::vector<int16_t> s = RecordLevels(rig, {1234 * 256}, 16);
    ASSERT_EQ(s.size(), 44100u);
    for (int16_t v : s) ASSERT_EQ(v, 1234);
}

// A constant offset of 1000 steps: with "RemoveDCOffset" it has decayed to nothing after a
// second; without it stays.
TEST(RecordFilters, TheDcFilterRemovesAConstantOffset) {
    for (BOOL on : {FALSE, TRUE}) {
        RecorderSettings settings;
        settings.removeDcOffset = on;
        Rig rig(settings);
        const std::vector<int16_t> s = RecordLevels(rig, {1000 * 256, 1000 * 256}, 16);
        ASSERT_EQ(s.size(), 88200u);
        if (on)
            EXPECT_NEAR(Mean(s, 44100, 88200), 0.0, 1.0);
        else
            EXPECT_EQ(Mean(s, 44100, 88200), 1000.0);
    }
}

}  // namespace
