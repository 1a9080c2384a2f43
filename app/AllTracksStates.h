// Mute, solo and record arm of every track of a project at once, with the automation connection
// groups that mirror them: what the frame's all-tracks commands and the status bar's indicator
// panes share.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CSeq;

enum class TrackState { Mute, Solo, Arm };

// The project's count of explicitly muted, soloed or armed tracks; 0 without a project.
LONG CountTracks(CSeq* project, TrackState state);

// A container kind and a parameter type: the connection groups that match both.
struct ConnectionPair {
    const GUID* container;
    const GUID* parameter;
};

// Every matching group of the document's automation takes the value. FALSE when the document has
// no connection groups.
BOOL SetConnectionGroupsValue(CFenwirthDoc* doc, const ConnectionPair* pairs, int count, double value);
// Whether any matching group holds a nonzero value.
BOOL AnyConnectionGroupSet(CFenwirthDoc* doc, const ConnectionPair* pairs, int count);

// Every track of the document gets the state; the reserved track too when asked (unmute and
// unsolo take it along, arming never does).
void SetEveryTrack(CFenwirthDoc* doc, TrackState state, BOOL on, BOOL withReserved);

// The status bar's "clear" clicks: unmute, unsolo, disarm every track with their automation,
// then the views are told (hint 6, and 8 for arm) and the document is marked modified.
void ClearEveryTrack(CFenwirthDoc* doc, TrackState state);

// The all-tracks toggles: on when no track of the document's project has the state, else off.
// Returns the new state. The caller stops the transport around arming.
BOOL ToggleEveryTrack(CFenwirthDoc* doc, TrackState state);
