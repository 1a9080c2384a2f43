// The surround panner's geometry with the balance gains given: the default pan law gives front and
// rear 1.0 at balance 0.5, and front sqrt(2), rear 0 at balance 1.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/graph/surround/SurroundConfig.h"

namespace {

constexpr float kSqrt2 = 1.41421356f;

struct PanCase {
    const char* what;
    DWORD preset;
    double angle, focus;
    float front, rear;
    DWORD exclusion;
    BOOL unitPeak;
    double expected[8];  // by sorted speaker
};

// Preset 17 sorted: FC 0, FR 30, BR 120, BL 240, FL 330.
const PanCase kPanCases[] = {
    {"focused between FC and FR", 17, 15, 1, 1, 1, 0, FALSE, {0.70710678, 0.70710678, 0, 0, 0}},
    {"half focused", 17, 15, 0.5, 1, 1, 0, FALSE, {0.64188243, 0.64188243, 0.24219406, 0.24219406, 0.24219406}},
    {"spread", 17, 15, 0, 1, 1, 0, FALSE, {0.4472136, 0.4472136, 0.4472136, 0.4472136, 0.4472136}},
    {"spread, all to the front", 17, 200, 0, kSqrt2, 0, 0, FALSE, {0.63245553, 0.63245553, 0, 0, 0.63245553}},
    {"front centre excluded", 17, 15, 0.5, 1, 1, 0x4, FALSE, {0, 0.64188243, 0.24219406, 0.24219406, 0.24219406}},
    // Across the wrap from FL 330 to FC 360: 345 sits halfway.
    {"focused across the wrap", 17, 345, 1, 1, 1, 0, FALSE, {0.70710678, 0, 0, 0, 0.70710678}},
    // On a speaker with unit peak: all of it there.
    {"unit peak on a speaker", 17, 120, 1, 1, 1, 0, TRUE, {0, 0, 1, 0, 0}},
    {"360 is straight ahead", 17, 360, 1, 1, 1, 0, FALSE, {1, 0, 0, 0, 0}},
    {"focus and angle clamped", 17, 400, 3, 1, 1, 0, FALSE, {1, 0, 0, 0, 0}},
    {"below 0 clamped", 17, -20, 1, 1, 1, 0, FALSE, {1, 0, 0, 0, 0}},
};

class SurroundPanner : public ::testing::TestWithParam<PanCase> {};

TEST_P(SurroundPanner, GainsPerSortedSpeaker) {
    const PanCase& c = GetParam();
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(c.preset), S_OK);
    double gains[18];
    for (double& g : gains) g = -1;
    config.ComputeSpeakerGainsForBalance(c.angle, c.focus, c.front, c.rear, c.exclusion, gains, c.unitPeak);
    for (DWORD k = 0; k < config.m_mainChannelCount; ++k) EXPECT_NEAR(gains[k], c.expected[k], 5e-8) << c.what << ", speaker " << k;
    EXPECT_EQ(gains[config.m_mainChannelCount], -1) << "wrote past the main channels";
}

INSTANTIATE_TEST_SUITE_P(Preset17, SurroundPanner, ::testing::ValuesIn(kPanCases));

TEST(SurroundPannerSides, BalanceNeverChangesTheSideSpeakers) {
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(20), S_OK);  // FR 45, SR 90, BR 135, BL 225, SL 270, FL 315
    double frontOnly[6], rearOnly[6], even[6];
    config.ComputeSpeakerGainsForBalance(60, 0.3, kSqrt2, 0, 0, frontOnly, FALSE);
    config.ComputeSpeakerGainsForBalance(60, 0.3, 0, kSqrt2, 0, rearOnly, FALSE);
    config.ComputeSpeakerGainsForBalance(60, 0.3, 1, 1, 0, even, FALSE);
    for (int k : {1, 4}) {
        EXPECT_GT(even[k], 0.0);
        EXPECT_EQ(frontOnly[k], even[k]);
        EXPECT_EQ(rearOnly[k], even[k]);
    }
    EXPECT_EQ(frontOnly[2], 0.0);
    EXPECT_EQ(rearOnly[0], 0.0);
}

TEST(SurroundPannerSides, SpreadGainsHaveUnitPowerBeforeTheBalance) {
    for (DWORD preset = 0; preset < 36; ++preset) {
        CSurroundConfig config;
        ASSERT_EQ(config.SelectPreset(preset), S_OK);
        for (double focus : {0.0, 0.25, 0.75, 1.0}) {
            for (double angle = 0; angle < 360; angle += 7.5) {
                double gains[18] = {};
                config.ComputeSpeakerGainsForBalance(angle, focus, 1, 1, 0, gains, FALSE);
                double power = 0;
                for (DWORD k = 0; k < config.m_mainChannelCount; ++k) power += gains[k] * gains[k];
                EXPECT_NEAR(power, 1.0, 1e-9) << "preset " << preset << " angle " << angle << " focus " << focus;
            }
        }
    }
}

// The balance through the stored pan law: rear gain = the law's left output, front = its right.
struct BalanceCase {
    LONG law;
    double balance, angle, focus;
    double expected[5];  // FC, FR, BR, BL, FL
};

const BalanceCase kBalanceCases[] = {
    // Default law at the centre: front = rear = 1.
    {0, 0.5, 15, 1, {0.70710678, 0.70710678, 0, 0, 0}},
    {0, 0.5, 15, 0.5, {0.64188243, 0.64188243, 0.24219406, 0.24219406, 0.24219406}},
    // Default law at the ends: sqrt(2) on one side, 0 on the other (1/sqrt(5) x sqrt(2)).
    {0, 1.0, 15, 0, {0.63245553, 0.63245553, 0, 0, 0.63245553}},
    {0, 0.0, 15, 0, {0, 0, 0.63245553, 0.63245553, 0}},
    // Law 1 and law 4 centres: 0.70710678 and 0.5 on both sides.
    {1, 0.5, 15, 0, {0.31622777, 0.31622777, 0.31622777, 0.31622777, 0.31622777}},
    {4, 0.5, 15, 0, {0.2236068, 0.2236068, 0.2236068, 0.2236068, 0.2236068}},
    // Law 4 at 0.25: rear 0.75, front 0.25.
    {4, 0.25, 15, 0, {0.1118034, 0.1118034, 0.3354102, 0.3354102, 0.1118034}},
};

TEST(SurroundPannerBalance, StoredPanLawTurnsTheBalanceIntoFrontAndRear) {
    for (const BalanceCase& c : kBalanceCases) {
        CSurroundConfig config;
        ASSERT_EQ(config.SelectPreset(17), S_OK);
        config.SetPanLaw(c.law);
        double gains[18];
        for (double& g : gains) g = -1;
        config.ComputeSpeakerGains(c.angle, c.focus, c.balance, 0, gains, FALSE);
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR(gains[k], c.expected[k], 5e-8) << "law " << c.law << " balance " << c.balance << " speaker " << k;
        EXPECT_EQ(gains[5], -1) << "wrote past the main channels";
        // A copy pans under the same law (assignment keeps its own: the owner hands the law in).
        CSurroundConfig copy(config);
        double copied[18] = {};
        copy.ComputeSpeakerGains(c.angle, c.focus, c.balance, 0, copied, FALSE);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(copied[k], gains[k]) << "law " << c.law << " copy, speaker " << k;
    }
}

}  // namespace
