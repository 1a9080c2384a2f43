// The tempo graph's arithmetic: tempo values (hundredths of a beat a minute) to pixel rows and
// back, the vertical zoom steps, and what a free-hand or straight stroke over the graph's columns
// writes into the tempo map. Pure: the view and its tests share it.
#pragma once

#include <vector>

#include "platform/win/Types.h"

namespace tempograph {

constexpr LONG kTopValue = 100000, kLowestTempo = 800, kStartValuePerPixel = 64, kMinValuePerPixel = 1,
               kMaxValuePerPixel = 100;

// row = (top - value) / per pixel and its inverse, truncating.
LONG RowOfValue(LONG value, LONG top, LONG perPixel);
LONG ValueOfRow(LONG row, LONG top, LONG perPixel);
// Held to 8.00 .. 1000.00.
LONG ClampTempo(LONG value);
// x 0.8 truncated, at least 1; Shift: 1.
LONG ZoomedIn(LONG perPixel, bool shift);
// 1 becomes 2, otherwise the ceiling of x 1.25, at most 100; Shift: 100.
LONG ZoomedOut(LONG perPixel, bool shift);
// The time axis's zoom in pixels a quarter note, 1 to kMaxTimeZoom: in, the ceiling of x 1.25
// (in single precision), out, x 0.8 truncated, at least 1; Shift: the end. At the end, itself.
constexpr LONG kMaxTimeZoom = 100;
LONG TimeZoomedIn(LONG zoom, bool shift);
LONG TimeZoomedOut(LONG zoom, bool shift);
// The zoom at which ticks from..thru fill width pixels; 0 when that lies outside 1..kMaxTimeZoom.
LONG TimeZoomForRange(LONG width, LONG from, LONG thru);
// The top value a graph of this height may show: no higher than 1000.00 and, where the range
// allows, high enough that value 0 lies below the last row, so the graph fills its pane.
LONG HeldTop(LONG top, LONG height, LONG perPixel);
// The top value after a vertical scroll-bar code (SB_LINEUP..SB_BOTTOM) over a pane showing span
// values: a line is a fifth of the span, a page the span; the bottom shows value 0 on the last
// row (top span + 1); a thumb at pos shows 100000 - pos at the top. Other codes change nothing.
LONG ScrolledTop(UINT code, UINT pos, LONG top, LONG span);
// The left ticks after a horizontal scroll-bar code (SB_LINELEFT..SB_RIGHT): a line is a quarter
// note, a page the width's ticks, the right end the project's end; never below 0.
LONG ScrolledTicks(UINT code, UINT pos, LONG left, LONG page, LONG end);
// A Shift or Ctrl click at click ticks moves the nearer end of the selection low..high there: a
// click past high moves thru, one at or before low moves from, one inside moves the end it is
// closer to (thru at equal distance).
void ExtendedSelection(LONG low, LONG high, LONG click, LONG* from, LONG* thru);
// y0 when x1 == x0 or y0 == y1, else (x - x0)(y1 - y0) / (x1 - x0) + y0 truncated.
LONG InterpolateLinear(LONG x, LONG x0, LONG x1, LONG y0, LONG y1);

struct ColumnValue {
    LONG column;
    LONG value;
};

// columns[c] is 0 for a column the stroke never touched, else its row + 1. One value for each
// touched column from left to right whose row differs from the last one written.
std::vector<ColumnValue> FreeStrokeValues(const std::vector<LONG>& columns, LONG left, LONG right, LONG top,
                                          LONG perPixel);
// A straight stroke: one value for each column where the interpolated row changes.
std::vector<ColumnValue> LineStrokeValues(LONG startColumn, LONG startRow, LONG endColumn, LONG endRow, LONG top,
                                          LONG perPixel);

}  // namespace tempograph
