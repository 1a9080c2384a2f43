/*
 * Chooses the colour of an envelope, either the one stored with its stream or one derived from its
 * parameter. EnvelopeColour starts from a stream and ParameterColour from separate ids; both build
 * an EnvelopeColourKey, with SendBusOf asking the project's topology manager for the bus, and pass
 * it to GetParameterColor. That function tries the special rules for clips, sends and numbered
 * parameters, then the shared table, and last falls back on the parameter number.
 */
#include "app/views/clips/EnvelopeColors.h"

#include "app/ScreenColorTable.h"
#include "foundation/ColorUtil.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"

namespace {

constexpr LONG kAnyNumber = -1;
constexpr int kFallbackEnvelopeColour = 4;

// The colour is an index into the screen colours, not an RGB value. A number of kAnyNumber lets
// the entry match on type alone.
struct TableEntry {
    const GUID* type;
    LONG number;
    int colour;
};

// The common parameters in order; the first entry that matches is taken.
const TableEntry kTable[] = {
    {&PARAM_TYPE_VOLUME, kAnyNumber, 40},
    {&PARAM_TYPE_CONTROLLER, 7, 40},
    {&PARAM_TYPE_PAN, kAnyNumber, 41},
    {&PARAM_TYPE_SURROUND_ANGLE, kAnyNumber, 103},
    {&PARAM_TYPE_SURROUND_PERCENT, kAnyNumber, 104},
    {&PARAM_TYPE_SURROUND_LEVEL, kAnyNumber, 105},
    {&PARAM_TYPE_SURROUND_WIDTH, kAnyNumber, 130},
    {&PARAM_TYPE_SURROUND_BALANCE, kAnyNumber, 180},
    {&PARAM_TYPE_CONTROLLER, 10, 41},
    {&PARAM_TYPE_CONTROLLER, 91, 63},
    {&PARAM_TYPE_CONTROLLER, 93, 62},
    {&PARAM_TYPE_MUTE, kAnyNumber, 59},
    {&PARAM_TYPE_NO_MIDI, kAnyNumber, 59},
    {&PARAM_TYPE_OFFSETABLE_4, kAnyNumber, 42},
    {&PARAM_TYPE_OFFSETABLE_3, kAnyNumber, 75},
};
constexpr DWORD kTableSize = sizeof(kTable) / sizeof(kTable[0]);

// Send parameters and the first screen colour of their eight bus colours.
struct SendBase {
    const GUID* type;
    // Eight indexes in a row belong to each type, so a base of 43 covers 43 to 50 and the next
    // range can start at 51.
    int base;
};
const SendBase kSendBases[] = {
    {&PARAM_TYPE_OFFSETABLE_1, 51},           {&PARAM_TYPE_OFFSETABLE_2, 43},
    {&PARAM_TYPE_SEND_SURROUND_ANGLE, 106},   {&PARAM_TYPE_SEND_SURROUND_PERCENT, 114},
    {&PARAM_TYPE_SEND_SURROUND_LEVEL, 122},   {&PARAM_TYPE_SEND_SURROUND_WIDTH, 131},
    {&PARAM_TYPE_SEND_SURROUND_BALANCE, 181},
};

// Doubles as the test for a send parameter: null means the type is none.
const SendBase* SendBaseOf(const GUID& type) {
    for (const SendBase& s : kSendBases)
        if (IsEqualGUID(*s.type, type)) return &s;
    return nullptr;
}

}  // namespace

COLORREF GetDefaultColor(IScreenColors& colours, DWORD index) {
    // The table has 15 entries, so index 17 wraps to entry 2, the pan entry, and gives screen
    // colour 41.
    return colours.GetScreenColor(kTable[index % kTableSize].colour);
}

COLORREF GetParameterColor(IScreenColors& colours, const EnvelopeColourKey& key) {
    const GUID& t = key.parameterType;
    // Clip types without a rule here go on to the shared table, so they can still get a colour by
    // type.
    if (IsEqualGUID(key.container, CONTAINER_CLIP)) {
        if (IsEqualGUID(t, PARAM_TYPE_VOLUME)) return colours.GetScreenColor(65);
        if (IsEqualGUID(t, PARAM_TYPE_PAN)) return colours.GetScreenColor(66);
        if (IsEqualGUID(t, PARAM_TYPE_MUTE)) return colours.GetScreenColor(59);
        if (IsEqualGUID(t, PARAM_TYPE_VEL_OFFSET)) return colours.GetScreenColor(67);
    } else {
        // Buses eight apart share a colour: with base 51, buses 2 and 10 both give 53. A bus of -1
        // skips this rule.
        if (key.sendBus >= 0)
            if (const SendBase* send = SendBaseOf(t)) return colours.GetScreenColor(send->base + int(key.sendBus % 8));
        // Uses screen colours 42 to 63; number 25 gives 42 + 3 = 45.
        if (IsEqualGUID(t, PARAM_TYPE_NUMBERED)) return colours.GetScreenColor(42 + int(key.parameterNumber % 22));
    }
    // Only colours found in this table are darkened. Controller 11 has no entry, so it falls
    // through to the default, where entry 11 gives screen colour 59.
    for (const TableEntry& e : kTable)
        if (IsEqualGUID(*e.type, t) && (e.number == kAnyNumber || DWORD(e.number) == key.parameterNumber))
            return DarkenColor(colours.GetScreenColor(e.colour), 0.15);
    return GetDefaultColor(colours, key.parameterNumber);
}

namespace {

// The index of the bus a send of the track's plays to; the first bus when the graph cannot say, -1
// for what is no send or without a project.
LONG SendBusOf(CTrack* track, const EnvelopeColourKey& key) {
    // These tests come before the lookup to keep the two answers apart: no send or no project
    // gives -1, while a lookup that fails afterwards gives 0.
    if (!track || !track->GetProject() || IsEqualGUID(key.container, CONTAINER_CLIP) || !SendBaseOf(key.parameterType))
        return -1;
    SendDestination to;
    if (!FindSendDestination(track, key.container, key.containerNumber, key.parameterType, key.parameterNumber, &to) ||
        to.index < 0)
        return 0;
    return to.index;
}

}  // namespace

BOOL FindSendDestination(CTrack* track, const GUID& container, LONG containerNumber, const GUID& type, DWORD number,
                         SendDestination* out) {
    CSeq* project = track ? track->GetProject() : nullptr;
    ITopologyManager* topology = project ? project->GetTopologyManager() : nullptr;
    if (!topology || !out || IsEqualGUID(container, CONTAINER_CLIP) || !SendBaseOf(type)) return FALSE;
    return SUCCEEDED(topology->GetSendDestination(containerNumber, LONG(number), out)) ? TRUE : FALSE;
}

BOOL EnvelopeColourKeyOf(CStream* stream, EnvelopeColourKey* out) {
    if (!stream || !out ||
        !stream->GetEnvelopeParameter(&out->container, &out->containerNumber, &out->parameterType, &out->parameterNumber))
        return FALSE;
    // Set last, because SendBusOf reads the container and parameter fields filled just above.
    out->sendBus = SendBusOf(stream->GetTrack(), *out);
    return TRUE;
}

COLORREF ParameterColour(CTrack* track, const GUID& container, LONG containerNumber, const GUID& type, DWORD number) {
    EnvelopeColourKey key;
    key.container = container;
    key.containerNumber = containerNumber;
    key.parameterType = type;
    key.parameterNumber = number;
    // A null track gives -1 here, so a send parameter then misses the bus colours.
    key.sendBus = SendBusOf(track, key);
    return GetParameterColor(ProgramScreenColors(), key);
}

COLORREF EnvelopeColour(CStream* stream) {
    // A colour has no top byte, so any negative value means none was stored.
    const LONG stored = stream ? stream->GetCachedIndex() : kNoStoredColour;
    // Zero counts as stored, so black is a valid envelope colour.
    if (stored >= 0) return COLORREF(stored);
    EnvelopeColourKey key;
    if (!EnvelopeColourKeyOf(stream, &key)) return ProgramScreenColor(kFallbackEnvelopeColour);
    return GetParameterColor(ProgramScreenColors(), key);
}
