// Zero-crossing snapping: the nearest place within 2048 frames where an audio clip's samples cross
// zero, so that an edge moved there cuts the audio without a click. User-interface thread only.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CAudClip;

// The search over count frames of 32-bit samples, channels interleaved (one channel, or two), from
// index c: one channel takes the nearer of the crossings forward and backward (a tie goes
// backward); two take the crossing of either channel where the other lies nearest to zero, then
// the one nearer c. The index found, or -1 for none.
LONG NearestZeroCrossing(const LONG* frames, LONG count, LONG channels, LONG c);

// The frame of the audio's nearest crossing to position (counted from its first frame); position
// itself when the window is empty, the audio cannot be read or no crossing lies within reach. A
// clip of more than two channels is searched over its first two. buffer is the caller's, kept
// between calls so that a drag does not allocate for each move.
LONG FindZeroCrossing(const CAudClip* audio, LONG position, std::vector<LONG>* buffer);

class CStream;

// A time (fixed-point ticks) on an audio clip moved to the nearest zero crossing of the audio
// event at or before it within the clip's window; the time itself without such an event.
LONGLONG SnapTicksToZeroCrossing(CStream* clip, LONGLONG ticks, std::vector<LONG>* buffer);
