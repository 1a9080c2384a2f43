// The colour an envelope is drawn in and its menu item shows: the colour stored with its stream,
// else one chosen by what it drives (clip parameters, send parameters by the bus the send plays
// to, numbered parameters by number, a table of the common parameters, else by number).
#pragma once

#include "model/engine/TopologyManager.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

struct IScreenColors;
class CStream;

// The colour a stream keeps when none was given to it.
inline constexpr LONG kNoStoredColour = -1;

// The screen colour of the common parameters' table entry (index mod its size), not darkened.
COLORREF GetDefaultColor(IScreenColors& colours, DWORD index);

// What the colour of a parameter is chosen by. sendBus is the index of the bus a send plays to,
// -1 when there is no project to ask (0 is taken when the project cannot say).
struct EnvelopeColourKey {
    GUID container{}, parameterType{};
    LONG containerNumber = 0;
    DWORD parameterNumber = 0;
    LONG sendBus = -1;
};
COLORREF GetParameterColor(IScreenColors& colours, const EnvelopeColourKey& key);

// The key of the envelope's parameter, its send's bus asked of the envelope's project; FALSE when
// the stream drives nothing known.
BOOL EnvelopeColourKeyOf(CStream* stream, EnvelopeColourKey* out);
// The colour the envelope is drawn in: its stored colour, else its parameter's colour (screen
// colour 4 when the stream says nothing of its parameter).
COLORREF EnvelopeColour(CStream* stream);
class CTrack;
// The colour an envelope of the track's parameter is drawn in before one has a stored colour.
COLORREF ParameterColour(CTrack* track, const GUID& container, LONG containerNumber, const GUID& type, DWORD number);
// Where a send parameter's send plays (a track's or bus's output stream by the parameter's number),
// asked of the track's project; FALSE for what is no send or when the project cannot say.
BOOL FindSendDestination(CTrack* track, const GUID& container, LONG containerNumber, const GUID& type, DWORD number,
                         SendDestination* out);
