/*
 * Chooses the unit a parameter's envelope values are shown in and converts between the normalised
 * value and the shown number. EnvelopeValueKindOf turns the parameter's type into a kind, and that
 * kind then selects the case in EnvelopeShownValue and EnvelopeValueFromShown. The two switches
 * are inverses case by case, apart from the rounding to whole numbers and the decibel floors, so a
 * change to one needs its match in the other.
 */
#include "app/views/clips/EnvelopeValueKinds.h"

#include <cmath>
#include <initializer_list>

#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"

namespace {

// A 7-bit MIDI value the kinds are told by that has no wider use in the program yet.
constexpr GUID kMidiSevenBit = {0x41920687, 0xe920, 0x4fd5, {0xbd, 0x62, 0x78, 0xcd, 0xad, 0xf5, 0xaa, 0x25}};

// The second volume and pan of tracks and buses, and a send's level and pan.
const GUID& kVolumeB = PARAM_TYPE_OFFSETABLE_4;
const GUID& kPanB = PARAM_TYPE_OFFSETABLE_3;
const GUID& kSendLevel = PARAM_TYPE_OFFSETABLE_2;
const GUID& kSendPan = PARAM_TYPE_OFFSETABLE_1;

bool InTypes(const GUID& t, std::initializer_list<GUID> set) {
    for (const GUID& g : set)
        if (t == g) return true;
    return false;
}

// Rounds half up only from -0.5 upwards, as trunc goes towards zero. The signed kinds therefore
// round first and take their offset off afterwards.
double RoundHalfUp(double x) { return std::trunc(x + 0.5); }

// The fader taper in decibels, held at the property's floor for silence.
double FaderDb(double v, double floorDb) {
    const double gain = FaderPositionToGain(float(v));
    // The negated test sends a NaN gain to the floor as well, and log10 gets nothing at or below
    // zero.
    if (!(gain > 0.0)) return floorDb;
    const double db = 20.0 * std::log10(gain);
    return db < floorDb ? floorDb : db;
}

double FaderPositionOfDb(double db, double floorDb) {
    // The floor stands for silence, so it maps back to position 0, as do NaN and the infinities.
    if (!std::isfinite(db) || db <= floorDb) return 0.0;
    return GainToFaderPosition(float(std::pow(10.0, db / 20.0)));
}

constexpr double kFaderFloorDb = -144.0, kSurroundFloorDb = -75.1;

}  // namespace

int EnvelopeValueKindOf(const GUID& t, DWORD number) {
    if (InTypes(t, {PARAM_TYPE_VOLUME, kVolumeB, kSendLevel})) return kEnvelopeFaderDb;
    // Controller 10 must be caught before the general controller test below, or it would show as 0
    // .. 127. The mask drops the top byte, so 0x0100000A still counts as 10.
    if (InTypes(t, {PARAM_TYPE_PAN, kPanB, kSendPan}) || (t == PARAM_TYPE_CONTROLLER && (number & 0xFFFFFF) == 10))
        return kEnvelopePan;
    // Controllers, per-channel 7-bit values and the further 7-bit MIDI values.
    if (InTypes(t, {PARAM_TYPE_CONTROLLER, PARAM_TYPE_MIDI_9, kMidiSevenBit})) return kEnvelopeSevenBit;
    // Registered and non-registered parameters.
    if (InTypes(t, {PARAM_TYPE_MIDI_2, PARAM_TYPE_MIDI_1})) return kEnvelopeFourteenBit;
    if (t == PARAM_TYPE_MIDI_6) return kEnvelopeWheel;
    if (t == PARAM_TYPE_VEL_OFFSET) return kEnvelopeSignedSevenBit;
    if (InTypes(t, {PARAM_TYPE_SURROUND_ANGLE, PARAM_TYPE_SEND_SURROUND_ANGLE})) return kEnvelopeAngle;
    if (InTypes(t, {PARAM_TYPE_SURROUND_WIDTH, PARAM_TYPE_SEND_SURROUND_WIDTH})) return kEnvelopeWidth;
    if (InTypes(t, {PARAM_TYPE_SURROUND_BALANCE, PARAM_TYPE_SEND_SURROUND_BALANCE})) return kEnvelopeBalance;
    if (InTypes(t, {PARAM_TYPE_SURROUND_LEVEL, PARAM_TYPE_SEND_SURROUND_LEVEL})) return kEnvelopeSurroundDb;
    return kEnvelopePercent;
}

double EnvelopeShownValue(int kind, double v) {
    switch (kind) {
    case kEnvelopeFaderDb: return FaderDb(v, kFaderFloorDb);
    case kEnvelopeSurroundDb: return FaderDb(v, kSurroundFloorDb);
    case kEnvelopePan:
    case kEnvelopeBalance: return 200.0 * v - 100.0;
    case kEnvelopeSevenBit: return RoundHalfUp(127.0 * v);
    case kEnvelopeFourteenBit: return RoundHalfUp(16383.0 * v);
    // The centre reads 0: for 0.5, 8191.5 rounds to 8192, less 8192. The ends read -8192 and 8191.
    case kEnvelopeWheel: return RoundHalfUp(16383.0 * v) - 8192.0;
    case kEnvelopeSignedSevenBit: return RoundHalfUp(254.0 * v) - 127.0;
    // Runs backwards: 0 shows 180, 0.5 shows 0 and 1 shows -180.
    case kEnvelopeAngle: return 180.0 - 360.0 * v;
    case kEnvelopeWidth: return 360.0 * v;
    default: return 100.0 * v;
    }
}

double EnvelopeValueFromShown(int kind, double x) {
    switch (kind) {
    case kEnvelopeFaderDb: return FaderPositionOfDb(x, kFaderFloorDb);
    case kEnvelopeSurroundDb: return FaderPositionOfDb(x, kSurroundFloorDb);
    case kEnvelopePan:
    case kEnvelopeBalance: return (x + 100.0) * 0.005;
    case kEnvelopeSevenBit: return x / 127.0;
    case kEnvelopeFourteenBit: return x / 16383.0;
    case kEnvelopeWheel: return (x + 8192.0) / 16383.0;
    case kEnvelopeSignedSevenBit: return (x + 127.0) / 254.0;
    case kEnvelopeAngle: return (180.0 - x) / 360.0;
    case kEnvelopeWidth: return x / 360.0;
    default: return 0.01 * x;
    }
}
