// Integer arithmetic shared by the time conversions and the drawing code.
#pragma once

#include "platform/win/Types.h"

// a x b / c over the 64-bit product, truncated toward zero (MulDiv rounds). A zero divisor gives
// 0 and a quotient outside 32 bits is saturated, so a bad time base cannot wrap a position.
LONG MulDivTrunc(LONG a, LONG b, LONG c);

// Writes byteCount / 4 copies of the 32-bit pattern and continues it over the 1 to 3 remaining
// bytes, low byte first: any byte count holds one repeated little-endian pattern.
void FillWords(BYTE* destination, DWORD pattern, DWORD byteCount);
