// The value kinds of envelopes: which kind a parameter type gets, and the shown values of a
// normalised value and back, against figures worked out by hand from each kind's formula.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/clips/EnvelopeValueKinds.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"

namespace {

TEST(EnvelopeValueKinds, EachParameterTypeHasItsKind) {
    const GUID surroundAngle = {0x825e90c9, 0x9f03, 0x4873, {0x85, 0xbf, 0x94, 0xab, 0xcd, 0x6d, 0x06, 0xd2}};
    const GUID sendSurroundBalance = {0xb49e23ae, 0x221f, 0x4531, {0x9a, 0x15, 0xdd, 0x63, 0x62, 0x11, 0xdf, 0x28}};
    const GUID surroundLevel = {0xf3f0d3b7, 0xf075, 0x4ffb, {0x8f, 0xb1, 0x18, 0xae, 0x38, 0xe5, 0x3c, 0x0d}};
    const GUID sendSurroundWidth = {0x33381fe0, 0x87fb, 0x4f44, {0x9c, 0x17, 0x3a, 0x60, 0x4e, 0x6e, 0x2a, 0x53}};
    const GUID midiSevenBit = {0x41920687, 0xe920, 0x4fd5, {0xbd, 0x62, 0x78, 0xcd, 0xad, 0xf5, 0xaa, 0x25}};
    const struct {
        GUID type;
        DWORD number;
        int kind;
    } cases[] = {
        {PARAM_TYPE_VOLUME, 0, 0},
        {PARAM_TYPE_OFFSETABLE_4, 0, 0},  // the second volume
        {PARAM_TYPE_OFFSETABLE_2, 3, 0},  // a send's level
        {PARAM_TYPE_PAN, 0, 1},
        {PARAM_TYPE_OFFSETABLE_1, 2, 1},  // a send's pan
        {PARAM_TYPE_CONTROLLER, 10, 1},
        {PARAM_TYPE_CONTROLLER, (3u << 24) | 10, 1},  // pan on channel 4 is pan still
        {PARAM_TYPE_CONTROLLER, 7, 3},
        {PARAM_TYPE_MIDI_9, 1u << 24, 3},  // a channel's 7-bit value
        {midiSevenBit, 0, 3},
        {PARAM_TYPE_MIDI_2, 0, 4},  // registered
        {PARAM_TYPE_MIDI_1, 0, 4},  // non-registered
        {PARAM_TYPE_MIDI_6, 0, 5},  // the wheel
        {PARAM_TYPE_VEL_OFFSET, 0, 6},
        {surroundAngle, 0, 7},
        {sendSurroundWidth, 1, 8},
        {sendSurroundBalance, 1, 9},
        {surroundLevel, 0, 10},
        {PARAM_TYPE_MUTE, 0, 2},
        {GUID{}, 0, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(EnvelopeValueKindOf(c.type, c.number), c.kind) << "kind " << c.kind;
}

TEST(EnvelopeValueKinds, ShownValuesAndBackFollowEachKindsFormula) {
    // The value shown, and the value the shown one gives back (whole-number kinds round).
    const struct {
        int kind;
        double value, shown, back;
    } cases[] = {
        {0, 101.0 / 127.0, 0.0, 101.0 / 127.0},  // unity on the fader
        {1, 0.5, 0.0, 0.5},
        {1, 0.0, -100.0, 0.0},
        {1, 1.0, 100.0, 1.0},
        {2, 0.25, 25.0, 0.25},
        {3, 0.5, 64.0, 64.0 / 127.0},  // 63.5 + 0.5
        {3, 1.0, 127.0, 1.0},
        {4, 0.5, 8192.0, 8192.0 / 16383.0},
        {5, 0.5, 0.0, 8192.0 / 16383.0},
        {5, 0.0, -8192.0, 0.0},
        {5, 1.0, 8191.0, 1.0},
        {6, 0.5, 0.0, 0.5},
        {6, 0.0, -127.0, 0.0},
        {7, 0.0, 180.0, 0.0},
        {7, 1.0, -180.0, 1.0},
        {7, 0.25, 90.0, 0.25},
        {8, 0.5, 180.0, 0.5},
        {9, 0.75, 50.0, 0.75},
        {10, 101.0 / 127.0, 0.0, 101.0 / 127.0},
        {42, 0.3, 30.0, 0.3},  // an unknown kind acts as percent
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(EnvelopeShownValue(c.kind, c.value), c.shown, 1e-4) << "kind " << c.kind << " at " << c.value;
        EXPECT_NEAR(EnvelopeValueFromShown(c.kind, c.shown), c.back, 1e-6) << "kind " << c.kind << " from " << c.shown;
    }
}

TEST(EnvelopeValueKinds, DecibelsFollowTheFaderTaperAndSilenceSitsAtTheFloor) {
    // -6 dB back to the position whose gain is 10^(-6/20), on the fader's law: between levels 57
    // and 127 it rises 1/26 octave a level, 0 dB at level 101.
    const double sixDown = (101.0 + 26.0 * std::log2(std::pow(10.0, -6.0 / 20.0))) / 127.0;
    EXPECT_NEAR(EnvelopeValueFromShown(0, -6.0), sixDown, 1e-5);
    EXPECT_NEAR(EnvelopeShownValue(0, sixDown), -6.0, 1e-3);
    // The bottom of the fader is the floor of each dB kind, and the floor goes back to 0.
    EXPECT_DOUBLE_EQ(EnvelopeShownValue(0, 0.0), -144.0);
    EXPECT_DOUBLE_EQ(EnvelopeShownValue(10, 0.0), -75.1);
    EXPECT_DOUBLE_EQ(EnvelopeValueFromShown(0, -144.0), 0.0);
    EXPECT_DOUBLE_EQ(EnvelopeValueFromShown(10, -80.0), 0.0);
    EXPECT_DOUBLE_EQ(EnvelopeValueFromShown(0, std::nan("")), 0.0);
    // The top: +6.02 dB at position 1.
    EXPECT_NEAR(EnvelopeShownValue(0, 1.0), 6.02, 0.01);
}

}  // namespace
