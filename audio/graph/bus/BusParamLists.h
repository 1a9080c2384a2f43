// The fixed parameter lists of a bus stream by connection-set kind: which automation parameters
// a list holds, in the order the mixer reads them, with their type identifiers and neutral values.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

struct BusParamSpec {
    GUID parameterType;
    double neutral;
    bool perStream;  // numbered with the send's stream id; otherwise -1
};

// The list for a connection-set kind (1-3, 6-12) on a bus of busKind; the track mute appears
// only on track buses (kind 1). surroundAngle is the speaker angle / 360. Empty for other kinds.
std::vector<BusParamSpec> BusParamListForKind(DWORD kind, LONG busKind, double surroundAngle);

// The container identifier of a bus kind's parameters; GUID_NULL outside 0..2.
GUID BusParamContainer(LONG busKind);
// The connection type and category every bus parameter carries.
extern const GUID kBusParamConnectionType;
extern const GUID kBusParamCategory;
// The surround angle parameters of a main output and of a send, whose neutral value follows the
// configuration's speaker angle.
extern const GUID kBusSurroundAngleParam;
extern const GUID kBusSendSurroundAngleParam;
