// A clip of a track to write into, made when the track has none of the kind (a message box or a
// step-recording target asks for one).
#pragma once

#include "platform/win/Types.h"

class CSeq;
class CStream;

// The track's first clip that is of the kind, or whose events have no kind yet (*created FALSE);
// else the result of CreateTrackStream (*created TRUE). created may be null.
CStream* GetOrCreateTrackStream(CSeq* project, LONG trackId, LONG kind, BOOL warn, BOOL notify, BOOL* created);
// The track (made, unmuted, when missing) and a clip of the kind (made when it has none);
// null when either cannot be made, after warning 16408 when warn is set. With notify the
// project's document hears hint 15 for a new track and 6 for a new clip.
CStream* CreateTrackStream(CSeq* project, LONG trackId, LONG kind, BOOL warn, BOOL notify);
