// Lines of the notation drawn as filled rectangles in the current brush, never with a pen: the
// corners in any order, an empty width or height widened to one pixel.
#pragma once

#include "platform/win/Types.h"

void FillLineRect(HDC dc, int x1, int y1, int x2, int y2);
