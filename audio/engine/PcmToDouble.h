// Interleaved PCM or floating-point samples widened to double at full scale 1.0. Integer depths
// keep their sign: a 32-bit integer is scaled by +1/2^31 like every other depth by its own
// 1/2^(bits - 1).
#pragma once

#include "platform/win/Types.h"

// count samples of bits width: 64 (double, copied), 32 (float when isFloat, else integer), 24
// (packed little-endian), 16, 8 (unsigned, (v - 128) / 128) and 4 ((v - 8) / 8, two per byte,
// low nibble first). false for any other depth, with nothing written.
bool ConvertPcmToDouble(double* dst, const void* src, int count, WORD bits, bool isFloat);
