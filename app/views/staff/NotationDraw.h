// Lines of the notation drawn as filled rectangles in the current brush, never with a pen: the
// corners in any order, an empty width or height widened to one pixel.
#pragma once

#include "platform/win/Types.h"

void FillLineRect(HDC dc, int x1, int y1, int x2, int y2);

struct MeterEntry;
// A five-line staff with the entry's key signature and time signature, filling the rectangle in
// the DC's text colour; FALSE, drawing nothing, when even the smallest notation font does not fit.
BOOL DrawMeterKeyPreview(HDC dc, const RECT& rc, const MeterEntry& meter);
