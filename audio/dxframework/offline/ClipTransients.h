// The onsets of a clip's audio, for cutting a loop into slices: a fixed high-pass filter over
// every second frame of the clip's first segment, read from its resident memory, and a short
// energy average compared with the one just before it. A marker stands at the start of the short
// window in which the ratio of the two peaked.
#pragma once

#include "foundation/TypedCollection.h"
#include "platform/win/Types.h"

class CAudClip;
class CAudProgressAdvise;

// String id of the progress text of the detection.
inline constexpr UINT kTransientProgressText = 27068;

// Appends to positions (frames from the first segment's start) and strengths (each a 32-bit float
// of 0 to 100 in the word's low 32 bits; TransientStrengthAt reads it); neither list is emptied.
// S_OK after a detection; S_FALSE with nothing done when the clip has no first segment with a
// file, or its file holds no resident block with the segment's first frame; E_INVALIDARG for a
// rate too low for the 50 ms window (0 among them); E_OUTOFMEMORY. Only resident frames are read:
// a block shorter than the segment is analysed as far as it reaches. Progress (may be null) is
// told every 20000 frames of clips over 500000 frames; a refusal there is not a cancel.
HRESULT DetectClipTransients(const CAudClip& clip, FWArray<long>* positions, FWArray<long>* strengths,
                             CAudProgressAdvise* progress);

float TransientStrengthAt(const FWArray<long>& strengths, int index);
