// The takes of a loop recording laid out as the project's record settings ask, before the pass is
// filed: each pass after the first onto a new track of its own right after its source track, or
// every pass onto a take lane of its track (in replace mode all but the last muted); with more
// than one pass each take is named after its pass.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CStream;
class CUndoComposite;
struct IEditDocument;

struct LoopTakeSettings {
    BOOL toTracks = FALSE;  // passes after the first to new tracks, else to take lanes
    BOOL overlap = FALSE;   // a new lane where the last lane's clip meets the new material
    BOOL replace = FALSE;   // the recording replaces what lies under it
    LONGLONG loopStart = 0; // fixed ticks
};

LoopTakeSettings LoopTakeSettingsOf(CSeq* project);

// The takes (clips of their tracks, each with its pass) are moved, muted and named in place; the
// new tracks and raised lane counts join group as its steps, to be followed there by the step
// that files the takes. FALSE when a step could not be made: the takes then stay where they were
// recorded and what joined group is the caller's to revert. laned, when given, gets the ids of
// the tracks whose takes went to lanes.
BOOL LayOutLoopTakes(CSeq* project, IEditDocument* document, const LoopTakeSettings& settings,
                     const std::vector<CStream*>& takes, CUndoComposite* group, std::vector<LONG>* laned = nullptr);
