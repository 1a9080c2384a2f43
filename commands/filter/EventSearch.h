// Search and Search Next: the next event of the searched tracks that passes event filter slot 1,
// from the now time on. The document asks the user whether to go on from the start and moves the
// now time to the hit.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CSeq;

enum : UINT { kCmdGotoSearch = 32912, kCmdGotoSearchNext = 32913 };

// The first event at or after fromTick and before toTick, in time order (ties: the tracks in the
// order given), that passes slot 1; its time in whole ticks (rounded) in *found.
BOOL SearchEventsInTracks(CSeq* project, const std::vector<LONG>& trackIds, LONG fromTick, LONG toTick, LONG* found);

// Where the last search started, then its hit; 0x7FFFFFFF after a search that found nothing.
LONG& LastSearchTick();
