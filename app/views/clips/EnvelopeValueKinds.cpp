#include "app/views/clips/EnvelopeValueKinds.h"

#include <cmath>
#include <initializer_list>

#include "foundation/props/FaderTaper.h"
#include "model/AutomationIds.h"
#include "model/ParamConnectionTemplate.h"

namespace {

// Parameter types the kinds are told by that have no wider use in the program yet.
constexpr GUID kMidiSevenBit = {0x41920687, 0xe920, 0x4fd5, {0xbd, 0x62, 0x78, 0xcd, 0xad, 0xf5, 0xaa, 0x25}};
constexpr GUID kSurroundAngle = {0x825e90c9, 0x9f03, 0x4873, {0x85, 0xbf, 0x94, 0xab, 0xcd, 0x6d, 0x06, 0xd2}};
constexpr GUID kSendSurroundAngle = {0x638b2cda, 0x96fb, 0x412b, {0x81, 0xe0, 0xcb, 0x98, 0x98, 0xb6, 0xae, 0xbc}};
constexpr GUID kSurroundWidth = {0x0fcdc3b1, 0x07f6, 0x4820, {0xba, 0x83, 0xaf, 0xf8, 0x3e, 0xdc, 0xfc, 0x88}};
constexpr GUID kSendSurroundWidth = {0x33381fe0, 0x87fb, 0x4f44, {0x9c, 0x17, 0x3a, 0x60, 0x4e, 0x6e, 0x2a, 0x53}};
constexpr GUID kSurroundBalance = {0xcfa692bd, 0x659f, 0x48d1, {0x8a, 0x4c, 0x71, 0x6b, 0x0b, 0x1e, 0x6a, 0x9b}};
constexpr GUID kSendSurroundBalance = {0xb49e23ae, 0x221f, 0x4531, {0x9a, 0x15, 0xdd, 0x63, 0x62, 0x11, 0xdf, 0x28}};
constexpr GUID kSurroundLevel = {0xf3f0d3b7, 0xf075, 0x4ffb, {0x8f, 0xb1, 0x18, 0xae, 0x38, 0xe5, 0x3c, 0x0f}};
constexpr GUID kSendSurroundLevel = {0x897b6960, 0x9f58, 0x46b0, {0xa7, 0x5e, 0xc5, 0x3e, 0xf4, 0x43, 0x9d, 0x0f}};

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

double RoundHalfUp(double x) { return std::trunc(x + 0.5); }

// The fader taper in decibels, held at the property's floor for silence.
double FaderDb(double v, double floorDb) {
    const double gain = FaderPositionToGain(float(v));
    if (!(gain > 0.0)) return floorDb;
    const double db = 20.0 * std::log10(gain);
    return db < floorDb ? floorDb : db;
}

double FaderPositionOfDb(double db, double floorDb) {
    if (!std::isfinite(db) || db <= floorDb) return 0.0;
    return GainToFaderPosition(float(std::pow(10.0, db / 20.0)));
}

constexpr double kFaderFloorDb = -144.0, kSurroundFloorDb = -75.1;

}  // namespace

int EnvelopeValueKindOf(const GUID& t, DWORD number) {
    if (InTypes(t, {PARAM_TYPE_VOLUME, kVolumeB, kSendLevel})) return kEnvelopeFaderDb;
    if (InTypes(t, {PARAM_TYPE_PAN, kPanB, kSendPan}) || (t == PARAM_TYPE_CONTROLLER && (number & 0xFFFFFF) == 10))
        return kEnvelopePan;
    // Controllers, per-channel 7-bit values and the further 7-bit MIDI values.
    if (InTypes(t, {PARAM_TYPE_CONTROLLER, PARAM_TYPE_MIDI_9, kMidiSevenBit})) return kEnvelopeSevenBit;
    // Registered and non-registered parameters.
    if (InTypes(t, {PARAM_TYPE_MIDI_2, PARAM_TYPE_MIDI_1})) return kEnvelopeFourteenBit;
    if (t == PARAM_TYPE_MIDI_6) return kEnvelopeWheel;
    if (t == PARAM_TYPE_VEL_OFFSET) return kEnvelopeSignedSevenBit;
    if (InTypes(t, {kSurroundAngle, kSendSurroundAngle})) return kEnvelopeAngle;
    if (InTypes(t, {kSurroundWidth, kSendSurroundWidth})) return kEnvelopeWidth;
    if (InTypes(t, {kSurroundBalance, kSendSurroundBalance})) return kEnvelopeBalance;
    if (InTypes(t, {kSurroundLevel, kSendSurroundLevel})) return kEnvelopeSurroundDb;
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
    case kEnvelopeWheel: return RoundHalfUp(16383.0 * v) - 8192.0;
    case kEnvelopeSignedSevenBit: return RoundHalfUp(254.0 * v) - 127.0;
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
