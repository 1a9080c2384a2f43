// Stretching or shrinking a buffer of interleaved frames in place: n input frames at its start
// become n + extra frames over the same stretch of sound (linear interpolation). While the engine
// scrubs slower than real time, stereo uses a four-point interpolation whose last four inputs
// per channel are kept in one of 128 history slots of the caller's choosing (one per stream).
// No allocation; the buffer has room for n + extra frames, extra may be negative. The engine's
// scrub state is handed in by the caller.
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

LONG StretchBuffer16(LONG slot, LONG channels, int16_t* buffer, LONG n, LONG extra, BOOL scrubbing);
// unpacked 0: the buffer holds n x channels packed 3-byte samples, unpacked first and left
// justified in 32 bits after the stretch; otherwise 24-bit values in 32-bit integers that stay so.
LONG StretchBuffer24(LONG slot, LONG channels, int32_t* buffer, LONG n, LONG extra, BOOL unpacked, BOOL scrubbing);
LONG StretchBufferFloat(LONG slot, LONG channels, float* buffer, LONG n, LONG extra, BOOL scrubbing);
LONG StretchBufferDouble(LONG slot, LONG channels, double* buffer, LONG n, LONG extra, BOOL scrubbing);
