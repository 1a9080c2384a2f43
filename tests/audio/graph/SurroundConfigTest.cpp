// The surround configuration: every preset's channels, angles, mask and fold-down against the
// preset table as written out below, the default configuration's figures worked by hand, the
// level and routing setters, the free speaker functions and the names from the resource library.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/WaveMediaType.h"
#include "platform/mm/WaveFormat.h"
#include "platform/mfc/Array.h"
#include "platform/mfc/String.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/audio/graph/SurroundTestSupport.h"

namespace {

// Runs CSurroundConfig through its presets and setters and compares the results with figures held
// in the tests. The parameterised test feeds each row of kPresetCases through SelectPreset, then
// follows channel to speaker code and back, and recomputes the fold-down gains independently. The
// plain tests build their own configurations, so they share no state; the name tests depend on a
// fixture that swaps the process-wide resource handle and puts it back. kCodes ties the short
// names in the rows to speaker codes, whose order differs from the mask bits: FC is code 1 but
// mask bit 0x4.
const std::map<std::string, DWORD> kCodes = {{"FL", 0}, {"FC", 1}, {"FR", 2}, {"BL", 3},  {"BC", 4},  {"BR", 5},
                                             {"SL", 6}, {"SR", 7}, {"FLC", 8}, {"FRC", 9}, {"LFE", 10}};

// One row of expected results. The LFE appears in channels and mask but has no angle, so angles
// holds one pair fewer than there are channels whenever mask has 0x8.
struct PresetCase {
    DWORD id;
    const char* channels;  // channel 0 first
    const char* angles;    // ascending, "code angle" pairs
    DWORD mask;
    // This count and the next are divisors for the fold-down levels; zero means the preset has no
    // such speaker.
    DWORD centres;    // speakers at 0 degrees
    // Only the right half and the rear centre are counted, so a left/right pair counts once.
    // Preset 25 has FRC at 30 and BR at 135, which gives 2; preset 35 has SR, BR and BC, which
    // gives 3.
    DWORD surrounds;  // at 180, or right of centre and not front right
    // Measured between the nearest speakers on either side of 0 degrees, which need not be FL and
    // FR: preset 25 has FRC at 30 and FLC at 330, so the span is 60 and not the 90 between FR and
    // FL.
    double span;      // front span in degrees
};

// Channel orders and angles as the preset table lists them; masks, counts and spans worked out
// by hand from those.
const PresetCase kPresetCases[] = {
    {0, "FL FR LFE", "FR 30 FL 330", 0xB, 0, 0, 60},
    {1, "FL FR FC", "FC 0 FR 45 FL 315", 0x7, 1, 0, 90},
    {2, "FL FR FC LFE", "FC 0 FR 45 FL 315", 0xF, 1, 0, 90},
    {3, "FL FR BC", "FR 45 BC 180 FL 315", 0x103, 0, 1, 90},
    {4, "FL FR LFE BC", "FR 45 BC 180 FL 315", 0x10B, 0, 1, 90},
    {5, "FL FR BL BR", "FR 30 BR 150 BL 210 FL 330", 0x33, 0, 1, 60},
    {6, "FL FR BL BR", "FR 45 BR 135 BL 225 FL 315", 0x33, 0, 1, 90},
    {7, "FL FR LFE BL BR", "FR 30 BR 120 BL 240 FL 330", 0x3B, 0, 1, 60},
    {8, "FL FR LFE BL BR", "FR 45 BR 135 BL 225 FL 315", 0x3B, 0, 1, 90},
    {9, "FL FR LFE BL BR", "FR 10 BR 170 BL 190 FL 350", 0x3B, 0, 1, 20},
    {10, "FL FR FC BC", "FC 0 FR 45 BC 180 FL 315", 0x107, 1, 1, 90},
    {11, "FL FR FC BC", "FC 0 FR 30 BC 180 FL 330", 0x107, 1, 1, 60},
    {12, "FL FR FC BC", "FC 0 FR 45 BC 180 FL 315", 0x107, 1, 1, 90},
    {13, "FL FR FC LFE BC", "FC 0 FR 45 BC 180 FL 315", 0x10F, 1, 1, 90},
    {14, "FL FR FC BL BR", "FC 0 FR 72 BR 144 BL 216 FL 288", 0x37, 1, 1, 144},
    {15, "FL FC FR BL BR LFE", "FC 0 FR 45 BR 135 BL 225 FL 315", 0x3F, 1, 1, 90},
    {16, "FL FR BL BR FC LFE", "FC 0 FR 45 BR 135 BL 225 FL 315", 0x3F, 1, 1, 90},
    {17, "FL FR FC LFE BL BR", "FC 0 FR 30 BR 120 BL 240 FL 330", 0x3F, 1, 1, 60},
    {18, "FL FR FC BL BR BC", "FC 0 FR 60 BR 120 BC 180 BL 240 FL 300", 0x137, 1, 2, 120},
    {19, "FL FR FC BL BR BC", "FC 0 FR 45 BR 135 BC 180 BL 225 FL 315", 0x137, 1, 2, 90},
    {20, "FL FR BL BR SL SR", "FR 45 SR 90 BR 135 BL 225 SL 270 FL 315", 0x633, 0, 2, 90},
    {21, "FL FR FC LFE BL BR BC", "FC 0 FR 45 BR 135 BC 180 BL 225 FL 315", 0x13F, 1, 2, 90},
    {22, "FL FR LFE BL BR SL SR", "FR 45 SR 90 BR 135 BL 225 SL 270 FL 315", 0x63B, 0, 2, 90},
    {23, "FL FR FC LFE BL BR BC", "FC 0 FR 30 BR 105 BC 180 BL 255 FL 330", 0x13F, 1, 2, 60},
    {24, "FL FR FC BL BR SL SR", "FC 0 FR 51 SR 103 BR 154 BL 206 SL 257 FL 309", 0x637, 1, 2, 102},
    {25, "FL FR FC BL BR FLC FRC", "FC 0 FRC 30 FR 45 BR 135 BL 225 FL 315 FLC 330", 0xF7, 1, 2, 60},
    {26, "FL FR FC BL BR SL SR", "FC 0 FR 45 SR 90 BR 135 BL 225 SL 270 FL 315", 0x637, 1, 2, 90},
    {27, "FL FR FC LFE BL BR FLC FRC", "FC 0 FRC 30 FR 45 BR 135 BL 225 FL 315 FLC 330", 0xFF, 1, 2, 60},
    {28, "FL FR FC LFE BL BR SL SR", "FC 0 FR 45 SR 90 BR 135 BL 225 SL 270 FL 315", 0x63F, 1, 2, 90},
    {29, "FL FR FC LFE BL BR SL SR", "FC 0 FR 30 SR 90 BR 150 BL 210 SL 270 FL 330", 0x63F, 1, 2, 60},
    {30, "FL FR FC BL BR BC SL SR", "FC 0 FR 45 SR 90 BR 135 BC 180 BL 225 SL 270 FL 315", 0x737, 1, 3, 90},
    {31, "FL FR FC BL BR FLC FRC BC", "FC 0 FRC 30 FR 45 BR 135 BC 180 BL 225 FL 315 FLC 330", 0x1F7, 1, 3, 60},
    {32, "FL FR FC BL BR BC SL SR", "FC 0 FR 45 SR 90 BR 135 BC 180 BL 225 SL 270 FL 315", 0x737, 1, 3, 90},
    {33, "FL FR FC LFE BL BR FLC FRC BC", "FC 0 FRC 30 FR 45 BR 135 BC 180 BL 225 FL 315 FLC 330", 0x1FF, 1, 3, 60},
    {34, "FL FR FC LFE BL BR BC SL SR", "FC 0 FR 45 SR 90 BR 135 BC 180 BL 225 SL 270 FL 315", 0x73F, 1, 3, 90},
    {35, "FL FR FC LFE BL BR BC SL SR", "FC 0 FR 30 SR 80 BR 130 BC 180 BL 230 SL 280 FL 330", 0x73F, 1, 3, 60},
};

// Splits on runs of white space, so the spacing in the table has no meaning; a text without words
// gives an empty vector.
std::vector<std::string> Words(const char* text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Default levels.
constexpr double kCentre = 0.707946, kSurround = 0.707946, kLfe = 0.251189;

// Needs no set-up of its own: each instance takes its row from GetParam and builds a fresh
// configuration.
class SurroundPresets : public ::testing::TestWithParam<PresetCase> {};

// Works from the channel order outwards: the speaker codes come first, because the sorted angles
// and the gains are then looked up through them. The ASSERT on the channel count must precede the
// loops, which index by the row's channel count.
TEST_P(SurroundPresets, ChannelsAnglesMaskAndFoldDown) {
    const PresetCase& p = GetParam();
    CSurroundConfig config;
    // A new configuration already stands at preset 17, and selecting the current preset rebuilds
    // nothing, so the row for 17 in effect checks what the constructor built.
    ASSERT_EQ(config.SelectPreset(p.id), S_OK);

    const std::vector<std::string> channels = Words(p.channels);
    // The bitwise test binds before the conditional, so this is 1 when the LFE bit 0x8 is set.
    // Preset 17 has mask 0x3F: six channels, one LFE, five main channels.
    const DWORD lfeCount = p.mask & 0x8 ? 1 : 0;
    ASSERT_EQ(config.m_channelCount, channels.size());
    EXPECT_EQ(config.m_mainChannelCount, channels.size() - lfeCount);
    LONG lfeChannel = -1;
    for (DWORD c = 0; c < channels.size(); ++c) {
        // 99 is no speaker code, so a call that returned S_OK without writing its result would
        // fail the comparison below.
        DWORD code = 99;
        ASSERT_EQ(config.GetChannelSpeaker(c, &code), S_OK);
        EXPECT_EQ(code, kCodes.at(channels[c])) << "channel " << c;
        if (channels[c] == "LFE") lfeChannel = LONG(c);
        DWORD back = 99;
        // The two lookups must be inverses: a speaker occurs at most once in a preset, so its code
        // leads back to the same channel.
        ASSERT_EQ(config.GetSpeakerChannel(code, &back), S_OK);
        EXPECT_EQ(back, c);
    }
    // Stays -1 for a preset without an LFE; the code tests the sign of this field to tell whether
    // there is one.
    EXPECT_EQ(config.m_lfeChannel, lfeChannel);

    DWORD mask = 0;
    ASSERT_EQ(config.GetChannelMask(&mask), S_OK);
    EXPECT_EQ(mask, p.mask);

    // Sorted speakers: the listed angles in order, each naming its speaker's channel.
    const std::vector<std::string> angles = Words(p.angles);
    // Two words make one speaker, and the LFE is left out of the sorted list, so the pairs must
    // match the main channels. This also keeps the loop below inside the angles vector.
    ASSERT_EQ(angles.size() / 2, config.m_mainChannelCount);
    for (DWORD k = 0; k < config.m_mainChannelCount; ++k) {
        const DWORD code = kCodes.at(angles[2 * k]);
        // Exact comparison works because the angles are whole degrees, which a double holds
        // without rounding.
        EXPECT_EQ(config.m_sorted[k].angle, std::stod(angles[2 * k + 1])) << "sorted " << k;
        DWORD code2 = 99;
        ASSERT_EQ(config.GetChannelSpeaker(config.m_sorted[k].channel, &code2), S_OK);
        EXPECT_EQ(code2, code) << "sorted " << k;
        // GetSortedPosition is the inverse of m_sorted: from a channel back to its place in
        // ascending angle.
        EXPECT_EQ(config.GetSortedPosition(config.m_sorted[k].channel), k);
    }
    if (lfeChannel >= 0) {
        // The LFE is a valid channel without a direction, and it gets the same all-ones answer as
        // a channel past the end.
        EXPECT_EQ(config.GetSortedPosition(DWORD(lfeChannel)), 0xFFFFFFFFu);
    }
    EXPECT_EQ(config.GetSortedPosition(config.m_channelCount), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(config.GetSpeakerAngle(), p.span);

    // Fold-down: level over its speaker count, all scaled by one norm over the levels.
    const double norm = 1.0 / (1.0 + kCentre + kSurround + kLfe);
    // With no centre speaker the division is skipped; the value then goes unused, since no channel
    // of that preset looks up FC. The surround level is treated alike.
    const double c = p.centres ? kCentre / p.centres : kCentre;
    const double s = p.surrounds ? kSurround / p.surrounds : kSurround;
    const double l = kLfe;
    // Left and right gain for each speaker name. Speakers on one side feed that side only, while
    // FC, LFE and BC feed both at full level. FLC and FRC are scaled as surrounds, not as front
    // speakers.
    const std::map<std::string, std::pair<double, double>> gains = {
        {"FL", {norm, 0}},     {"FR", {0, norm}},     {"FC", {norm * c, norm * c}}, {"LFE", {norm * l, norm * l}},
        {"BL", {norm * s, 0}}, {"SL", {norm * s, 0}}, {"FLC", {norm * s, 0}},       {"BC", {norm * s, norm * s}},
        {"BR", {0, norm * s}}, {"SR", {0, norm * s}}, {"FRC", {0, norm * s}},
    };
    const double* left = nullptr;
    const double* right = nullptr;
    ASSERT_EQ(config.GetDownmixTables(&left, &right), S_OK);
    for (DWORD i = 0; i < channels.size(); ++i) {
        // The tolerance leaves room only for rounding, as the products may be formed in another
        // order here.
        EXPECT_NEAR(left[i], gains.at(channels[i]).first, 1e-15) << channels[i];
        EXPECT_NEAR(right[i], gains.at(channels[i]).second, 1e-15) << channels[i];
    }
}

INSTANTIATE_TEST_SUITE_P(All36, SurroundPresets, ::testing::ValuesIn(kPresetCases),
                         [](const ::testing::TestParamInfo<PresetCase>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores; the preset ids are distinct, so they serve.
                             return "Preset" + std::to_string(info.param.id);
                         });

TEST(SurroundConfig, NewConfigurationIsPreset17AsWorkedByHand) {
    CSurroundConfig config;
    LONG id = -1;
    ASSERT_EQ(config.GetPresetId(&id), S_OK);
    EXPECT_EQ(id, 17);
    EXPECT_EQ(config.m_channelCount, 6u);
    EXPECT_EQ(config.m_mainChannelCount, 5u);
    EXPECT_EQ(config.m_lfeChannel, 3);
    const double angles[5] = {0, 30, 120, 240, 330};
    // Channels in order of angle: FC, FR, BR, BL, FL. Channel 3, the LFE, is missing because it
    // has no angle.
    const DWORD sortedChannels[5] = {2, 1, 5, 4, 0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(config.m_sorted[k].angle, angles[k]);
        EXPECT_EQ(config.m_sorted[k].channel, sortedChannels[k]);
    }
    DWORD mask = 0;
    config.GetChannelMask(&mask);
    EXPECT_EQ(mask, 0x3Fu);
    // From FL at 330, which is -30, to FR at 30.
    EXPECT_EQ(config.GetSpeakerAngle(), 60.0);
    // The answer is in the code itself: S_FALSE means off and S_OK means on. Both count as
    // success, so SUCCEEDED cannot tell them apart.
    EXPECT_EQ(config.IsBassManagementOn(), S_FALSE);
    DWORD crossover = 0;
    ASSERT_EQ(config.GetCrossover(&crossover), S_OK);
    EXPECT_EQ(crossover, 2u);

    // The norm is 1 / (1 + 0.707946 + 0.707946 + 0.251189) = 0.37494174. FC and the surrounds get
    // that times 0.707946 = 0.26543851, the LFE that times 0.251189 = 0.09418124. The tolerance
    // below is half a unit in the eighth decimal.
    const double left[6] = {0.37494174, 0, 0.26543851, 0.09418124, 0.26543851, 0};
    const double right[6] = {0, 0.37494174, 0.26543851, 0.09418124, 0, 0.26543851};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(config.m_leftFold[i], left[i], 5e-9) << i;
        EXPECT_NEAR(config.m_rightFold[i], right[i], 5e-9) << i;
    }
}

// SR, BR and BC share the surround level, so each gets 0.26543851 / 3 = 0.08847950. BC is one of
// the three although it feeds both sides.
TEST(SurroundConfig, Preset35FoldsItsThreeSurroundsAtAThird) {
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(35), S_OK);
    DWORD mask = 0;
    config.GetChannelMask(&mask);
    EXPECT_EQ(mask, 0x73Fu);
    // BR, BC and SR (channels 5, 6, 8) each at norm x 0.707946 / 3.
    EXPECT_NEAR(config.m_rightFold[5], 0.08847950, 5e-9);
    EXPECT_NEAR(config.m_leftFold[6], 0.08847950, 5e-9);
    EXPECT_NEAR(config.m_rightFold[6], 0.08847950, 5e-9);
    EXPECT_NEAR(config.m_rightFold[8], 0.08847950, 5e-9);
}

TEST(SurroundConfig, SelectingTheSamePresetRebuildsNothingAndAnUnknownOneChangesNothing) {
    CSurroundConfig config;
    config.m_leftFold[0] = 42.0;  // would be recomputed by a rebuild
    EXPECT_EQ(config.SelectPreset(17), S_OK);
    EXPECT_EQ(config.m_leftFold[0], 42.0);

    // Preset 28 differs from the default 17, so a refused id that reset the configuration would
    // show up below.
    ASSERT_EQ(config.SelectPreset(28), S_OK);
    // 36 is the first id past the table. The other two have the top bit set and turn negative when
    // read as a LONG, so a signed check against the upper limit alone would let them through.
    for (DWORD bad : {36u, 0xFFFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(config.SelectPreset(bad), E_INVALIDARG) << bad;
        LONG id = 0;
        config.GetPresetId(&id);
        EXPECT_EQ(id, 28);
        EXPECT_EQ(config.m_channelCount, 8u);
    }
}

// The return code and the recorded error word are separate results. The word is set to S_OK before
// a call whose record matters, so that what is peeked cannot be left over from an earlier one.
TEST(SurroundConfig, ErrorsAndWhichOfThemAreRecorded) {
    CSurroundConfig config;
    DWORD code = 0;
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(config.GetChannelSpeaker(6, &code), E_INVALIDARG);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_INVALIDARG);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(config.GetChannelSpeaker(0, nullptr), E_POINTER);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_POINTER);
    SetLastEngineErrorWord(S_OK);
    DWORD channel = 0;
    // A speaker absent from the preset is an ordinary answer here: the call returns E_INVALIDARG
    // but leaves the error word alone, unlike a bad channel number in GetChannelSpeaker.
    EXPECT_EQ(config.GetSpeakerChannel(6, &channel), E_INVALIDARG);  // no side left in preset 17
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
    EXPECT_EQ(config.GetSpeakerChannel(0, nullptr), E_POINTER);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_POINTER);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(config.GetChannelMask(nullptr), E_POINTER);
    EXPECT_EQ(config.GetPresetId(nullptr), E_POINTER);
    EXPECT_EQ(config.GetCrossover(nullptr), E_POINTER);
    const double* t = nullptr;
    EXPECT_EQ(config.GetDownmixTables(&t, nullptr), E_POINTER);
    EXPECT_EQ(config.GetOutputMap(nullptr), E_POINTER);
    // One check covers the five calls above: they return E_POINTER without recording it.
    EXPECT_EQ(PeekLastEngineErrorWord(), S_OK);
}

TEST(SurroundConfig, LevelsOutsideZeroToOneOrNotANumberAreRefused) {
    CSurroundConfig config;
    const double before = config.m_leftFold[2];
    // NaN compares false with everything, so a check written as "below 0 or above 1" would accept
    // it; the range has to be tested so that NaN fails.
    for (double bad : {1.5, -0.1, std::nan(""), double(INFINITY)}) {
        EXPECT_EQ(config.SetCentreLevel(bad), E_INVALIDARG);
        EXPECT_EQ(config.SetSurroundLevel(bad), E_INVALIDARG);
        EXPECT_EQ(config.SetLfeLevel(bad), E_INVALIDARG);
    }
    EXPECT_EQ(config.m_centreLevel, 0.707946);
    // A refused level must leave the fold-down tables as they were, not just the stored level.
    EXPECT_EQ(config.m_leftFold[2], before);

    // Both limits, 1.0 here and 0.0 below, are accepted. The setter rebuilds the tables at once:
    // the norm becomes 1 / 2.959135, about 0.337937, and FC now folds at the same gain as FL.
    ASSERT_EQ(config.SetCentreLevel(1.0), S_OK);
    const double norm = 1.0 / (1.0 + 1.0 + 0.707946 + 0.251189);
    EXPECT_DOUBLE_EQ(config.m_leftFold[0], norm);
    EXPECT_DOUBLE_EQ(config.m_leftFold[2], norm);
    ASSERT_EQ(config.SetLfeLevel(0.0), S_OK);
    EXPECT_EQ(config.m_leftFold[3], 0.0);
}

// Entries of the map are output numbers counted from 1, and 0 means no output. The settings
// object's argument counts pairs: 2 gives outputs 1 to 4, and 9 fills all 18 positions.
TEST(SurroundConfig, DefaultRoutingFollowsTheDevicesOutputs) {
    surroundtest::PortSettings two(2), nine(9);
    CSurroundConfig small(two.get());
    for (int i = 0; i < 18; ++i) EXPECT_EQ(small.m_outputMap[i], i < 4 ? DWORD(i + 1) : 0u) << i;
    CSurroundConfig large(nine.get());
    for (int i = 0; i < 18; ++i) EXPECT_EQ(large.m_outputMap[i], DWORD(i + 1)) << i;
    // Without port settings there are no known outputs, so the whole map is 0.
    CSurroundConfig none;
    for (int i = 0; i < 18; ++i) EXPECT_EQ(none.m_outputMap[i], 0u) << i;

    // Unused positions are numbered on after the highest output in use.
    surroundtest::PortSettings four(4);
    CSurroundConfig config(four.get());
    CDWordArray map;
    for (DWORD v : {5u, 6u, 1u, 2u, 0u, 3u}) map.Add(v);
    ASSERT_EQ(config.SetOutputMap(map), S_OK);
    ASSERT_EQ(config.SelectPreset(2), S_OK);  // four channels: 5, 6, 1, 2 stay
    // Four pairs give eight outputs, and the highest among the four kept entries is 6. Positions 4
    // and 5 therefore get 7 and 8, replacing the old 0 and 3, and the remaining positions get 0
    // because the outputs have run out.
    for (int i = 4; i < 18; ++i) EXPECT_EQ(config.m_outputMap[i], i < 6 ? DWORD(i + 3) : 0u) << i;
}

TEST(SurroundConfig, SetOutputMapTakesExactlyTheChannelsAndOutputsThereAre) {
    surroundtest::PortSettings three(3);
    CSurroundConfig config(three.get());
    CDWordArray five;
    for (DWORD v : {1u, 2u, 3u, 4u, 5u}) five.Add(v);
    EXPECT_EQ(config.SetOutputMap(five), E_INVALIDARG);
    // A refused map leaves the previous one whole, here the default numbering.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(config.m_outputMap[i], DWORD(i + 1));

    CDWordArray beyond;
    for (DWORD v : {1u, 2u, 3u, 4u, 5u, 7u}) beyond.Add(v);  // six device channels
    EXPECT_EQ(config.SetOutputMap(beyond), E_INVALIDARG);
    EXPECT_EQ(config.m_outputMap[5], 6u);

    CDWordArray good;
    // An entry of 0 is allowed and leaves that channel without an output; the order is free.
    for (DWORD v : {6u, 5u, 0u, 3u, 2u, 1u}) good.Add(v);
    // Set by hand so that the successful SetOutputMap can be seen to clear it.
    config.m_outputMapAdjusted = TRUE;
    ASSERT_EQ(config.SetOutputMap(good), S_OK);
    EXPECT_FALSE(config.m_outputMapAdjusted);
    CDWordArray back;
    ASSERT_EQ(config.GetOutputMap(&back), S_OK);
    // The array handed back has one entry for each channel of the preset, not the 18 positions
    // held inside.
    ASSERT_EQ(back.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.GetAt(i), good.GetAt(i));
}

// The source gets values away from the defaults (bass management on, crossover 7 instead of 2,
// surround level 0.5), so that a setting which was not carried over would differ.
TEST(SurroundConfig, CopyKeepsEverythingAssignmentRebuildsFromThePreset) {
    surroundtest::PortSettings four(4);
    CSurroundConfig source(four.get());
    ASSERT_EQ(source.SelectPreset(29), S_OK);
    source.SetBassManagement(TRUE);
    source.SetCrossover(7);
    source.SetSurroundLevel(0.5);
    source.SetPanLaw(3);

    CSurroundConfig copy(source);
    EXPECT_EQ(copy.m_presetId, 29);
    EXPECT_EQ(copy.m_panLaw.load(), 3);
    // Comparing bytes covers the whole table, including the entries past the channels in use.
    EXPECT_EQ(std::memcmp(copy.m_rightFold, source.m_rightFold, sizeof copy.m_rightFold), 0);

    CSurroundConfig target;
    target = source;
    EXPECT_EQ(target.m_presetId, 29);
    EXPECT_EQ(target.IsBassManagementOn(), S_OK);
    DWORD crossover = 0;
    target.GetCrossover(&crossover);
    EXPECT_EQ(crossover, 7u);
    EXPECT_EQ(target.m_surroundLevel, 0.5);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(target.m_leftFold[i], source.m_leftFold[i]);
        // The target was made without port settings and so started with a map of zeros; equal
        // entries mean the map came over with the assignment.
        EXPECT_EQ(target.m_outputMap[i], source.m_outputMap[i]);
    }
    // Assigning to itself must not lose the preset, as it would if the target were reset before
    // the source was read.
    target = target;
    EXPECT_EQ(target.m_presetId, 29);
}

// Codes 0 to 10 convert both ways. The top speakers, codes 11 to 17, are known only from mask to
// code: asking for their mask gives 0.
TEST(SurroundSpeakers, MaskBitsBothWays) {
    const DWORD masks[11] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8};
    for (DWORD code = 0; code < 11; ++code) {
        EXPECT_EQ(SpeakerIndexToChannelMask(code), masks[code]);
        EXPECT_EQ(ChannelMaskToSpeaker(masks[code], FALSE), code);
        EXPECT_EQ(ChannelMaskToSpeaker(masks[code], TRUE), code);
    }
    for (DWORD code : {11u, 17u, 18u, 0xFFFFFFFFu}) EXPECT_EQ(SpeakerIndexToChannelMask(code), 0u);
    // With folding on, a top speaker becomes the ear-level one beneath it: 0x1000, top front left,
    // gives 0 for FL, and 0x20000, top back right, gives 5 for BR. Top centre and top front centre
    // both become FC.
    const DWORD folded[7] = {1, 0, 1, 2, 3, 4, 5};
    for (DWORD k = 0; k < 7; ++k) {
        EXPECT_EQ(ChannelMaskToSpeaker(0x800u << k, FALSE), 11 + k);
        EXPECT_EQ(ChannelMaskToSpeaker(0x800u << k, TRUE), folded[k]);
    }
    // A mask with two bits, no bits or an unknown bit gives 0, which is also the code of FL, so a
    // caller cannot recognise a bad mask from the result.
    for (BOOL fold : {FALSE, TRUE}) {
        EXPECT_EQ(ChannelMaskToSpeaker(0x3, fold), 0u);
        EXPECT_EQ(ChannelMaskToSpeaker(0, fold), 0u);
        EXPECT_EQ(ChannelMaskToSpeaker(0x40000, fold), 0u);
    }
}

TEST(SurroundSpeakers, AngleToPanPosition) {
    // The position is (180 - angle) / 360 brought into 0 to 1: 90 gives 0.25, and 270 gives -0.25,
    // which wraps to 0.75. Straight behind gives 0, not 1.
    const std::pair<double, double> cases[] = {{0, 0.5}, {90, 0.25}, {270, 0.75}, {180, 0}, {-90, 0.75}, {450, 0.25}, {360, 0.5}};
    for (auto [angle, pan] : cases) EXPECT_NEAR(AngleToPanPosition(angle), pan, 1e-15) << angle;
    EXPECT_NEAR(AngleToPanPosition(-400), 220.0 / 360.0, 1e-15);  // one turn added: -40
}

// Names come from the resource library as the program loads it.
class SurroundNames : public ::testing::Test {
protected:
    // The handle in use is saved before it is replaced, because it is shared by the whole process
    // and other tests may rely on it.
    void SetUp() override {
        module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        previous = AfxGetResourceHandle();
        AfxSetResourceHandle(module);
    }
    // The old handle goes back before the library is freed, so the process never looks up strings
    // in an unloaded module. GoogleTest also calls this after a failed SetUp, when module can
    // still be null.
    void TearDown() override {
        AfxSetResourceHandle(previous);
        if (module) FreeLibrary(module);
    }
    // Makes an owned copy, so the maps below keep their keys when the same CString is filled
    // again.
    static std::u16string Text(const CString& s) { return std::u16string(s.GetString()); }

    HMODULE module = nullptr;
    HINSTANCE previous = nullptr;
};

TEST_F(SurroundNames, SpeakerNames) {
    CString name;
    ASSERT_EQ(GetSpeakerName(0, &name), S_OK);
    EXPECT_EQ(Text(name), u"Front Left");
    ASSERT_EQ(GetSpeakerName(10, &name), S_OK);
    EXPECT_EQ(Text(name), u"Low-Frequency Effects");
    ASSERT_EQ(GetSpeakerName(17, &name), S_OK);
    EXPECT_EQ(Text(name), u"Top Back Right");
    EXPECT_EQ(GetSpeakerName(18, &name), E_FAIL);
    ASSERT_EQ(GetSpeakerShortName(9, &name), S_OK);
    EXPECT_EQ(Text(name), u"FRC");
    EXPECT_EQ(GetSpeakerShortName(11, &name), E_FAIL);
    // Every code has a distinct long name, and 0 to 10 a distinct short one.
    std::map<std::u16string, DWORD> seen, seenShort;
    for (DWORD code = 0; code < 18; ++code) {
        ASSERT_EQ(GetSpeakerName(code, &name), S_OK) << code;
        // emplace reports false for a key already present, which is how a repeated name is caught.
        EXPECT_TRUE(seen.emplace(Text(name), code).second) << code;
        // Short names end at code 10, while long names go on to 17.
        if (code > 10) continue;
        ASSERT_EQ(GetSpeakerShortName(code, &name), S_OK) << code;
        EXPECT_TRUE(seenShort.emplace(Text(name), code).second) << code;
    }
}

TEST_F(SurroundNames, HoldersListEveryPresetWithItsNames) {
    std::map<std::u16string, DWORD> names;
    for (DWORD id = 0; id < 36; ++id) {
        SurroundConfigHolder holder;
        SurroundConfigHolderInit(&holder, id);
        EXPECT_EQ(holder.presetId, id);
        EXPECT_NE(holder.nameId, 0u);
        EXPECT_NE(holder.secondId, 0u);
        CString name;
        ASSERT_EQ(holder.GetName(&name), S_OK) << id;
        // Names must tell apart even presets with equal layouts: 10 and 12 have the same channels
        // and angles, as do 30 and 32.
        EXPECT_TRUE(names.emplace(Text(name), id).second) << "preset " << id << " shares a name";
        // Names begin with the channel format, main channels dot LFE.
        DWORD count = 0;
        ASSERT_EQ(holder.GetChannelCount(&count), S_OK);
        const DWORD lfe = holder.config.m_lfeChannel >= 0 ? 1 : 0;
        // Preset 17 has six channels with one LFE and gives "5.1"; preset 0 gives "2.1". No preset
        // has more than eight main channels, so the text is always three characters long, as the
        // substr below needs.
        const std::string format = std::to_string(count - lfe) + "." + std::to_string(lfe);
        EXPECT_EQ(Text(name).substr(0, 3), std::u16string(format.begin(), format.end())) << id;
        CString second;
        ASSERT_EQ(second.LoadString(holder.secondId) ? S_OK : E_FAIL, S_OK) << id;
        EXPECT_EQ(Text(second), std::u16string(format.begin(), format.end())) << id;
        for (DWORD c = 0; c < count; ++c) {
            ASSERT_EQ(holder.GetChannelName(c, &name), S_OK);
            ASSERT_EQ(holder.GetChannelShortName(c, &name), S_OK);
        }
        // The count itself is the first channel number out of range.
        EXPECT_EQ(holder.GetChannelName(count, &name), E_INVALIDARG);
        EXPECT_EQ(holder.GetChannelShortName(0, nullptr), E_POINTER);
    }
    SurroundConfigHolder holder;
    SurroundConfigHolderInit(&holder, 17);
    CString name;
    holder.GetChannelName(3, &name);
    EXPECT_EQ(Text(name), u"Low-Frequency Effects");
    holder.GetChannelShortName(3, &name);
    EXPECT_EQ(Text(name), u"LFE");

    SurroundConfigHolder unknown;
    // An unknown id leaves the holder usable but unnamed: both string ids are 0, GetName fails,
    // and the configuration stays at the default preset 17.
    SurroundConfigHolderInit(&unknown, 36);
    EXPECT_EQ(unknown.nameId, 0u);
    EXPECT_EQ(unknown.secondId, 0u);
    EXPECT_EQ(unknown.config.m_presetId, 17);
    EXPECT_EQ(unknown.GetName(&name), E_FAIL);
}

}  // namespace

// The configuration is the wave format builder's speaker layout: preset 17 (FL FR FC LFE BL BR)
// gives the 5.1 mask; a channel past the preset fails the build with the configuration's answer.
TEST(SurroundConfig, IsTheSpeakerLayoutOfAnExtensibleWaveFormat) {
    CSurroundConfig config;
    ASSERT_EQ(config.SelectPreset(17), S_OK);
    AM_MEDIA_TYPE type{};
    // The builder puts the format block behind pbFormat, so the mask must be read before
    // FreeMediaType releases it.
    ASSERT_EQ(SetWaveMediaTypeFormat(&type, WAVE_FORMAT_EXTENSIBLE, 6, 48000, 32, &config), S_OK);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat)->dwChannelMask, 0x3Fu);
    FreeMediaType(type);
    // The seventh channel has index 6, which a six-channel preset refuses with E_INVALIDARG. The
    // same type can be used again because FreeMediaType clears the format pointer as well as
    // freeing the block.
    EXPECT_EQ(SetWaveMediaTypeFormat(&type, WAVE_FORMAT_EXTENSIBLE, 7, 48000, 32, &config), E_INVALIDARG);
    FreeMediaType(type);
}
