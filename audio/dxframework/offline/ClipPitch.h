// Finding the pitches in a clip: a range of the clip is pushed, as one channel of 32-bit floats,
// through the engine's time-stretch filter in its analysis mode (source -> filter -> renderer, on
// the calling thread); the filter reports what it finds to the caller's sink. The audio that
// comes out is dropped.
#pragma once

#include "audio/engine/TimeStretch.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CAudClip;
class CAudProgressAdvise;

// Told of each detection by the time-stretch filter (no reference counting).
using IPitchAdviseSink = IPitchSink;


// String id of the progress text of the analysis.
inline constexpr UINT kPitchProgressText = 27002;

// Frames [start, end) of the clip through the engine's time-stretch filter (the caller's, kept
// the engine's) with (first, second) as its analysis parameters. sourceType is taken modulo 14
// into 0 to 13; 0 stands for the clip's own type. Without a filter (null, or one without the
// time-stretch face) FALSE at once, the last error untouched. Otherwise the result is
// also the engine's last error: E_INVALIDARG for a bad range, E_FAIL when the graph could not be
// built, E_ABORT when the progress sink (may be null) refused, or the run's failure.
BOOL DetectClipPitch(IUnknown* stretchFilter, const CAudClip& clip, LONG start, LONG end, double first, double second, IPitchAdviseSink* sink,
                     LONG sourceType, CAudProgressAdvise* progress);

// sourceType modulo 14 in 0 to 13, with 0 replaced by the clip's own type (kept in range).
LONG PitchSourceType(LONG sourceType, LONG clipType);
