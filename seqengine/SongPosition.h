// Song Position Pointer to the clock outputs before a Continue: where the receiver should stand,
// in sixteenth notes (240 ticks).
#pragma once

#include "platform/win/Types.h"

class COpenMidiOutputs;

// The largest position the message can carry.
inline constexpr LONG kMaxSongPosition = 0x3FFF;

// Sends F2 with the sixteenths of *tick (tick / 240, at most kMaxSongPosition; a negative tick
// counts as 0) to each port of the list, a port numbering the opened outputs given; with
// roundToSixteenth *tick becomes that position's tick. Returns the position sent.
LONG SendSongPositionToPorts(COpenMidiOutputs* outputs, LONG* tick, BOOL roundToSixteenth, const int* ports,
                             int portCount);
