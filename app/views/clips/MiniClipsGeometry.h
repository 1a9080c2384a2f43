// The navigator's arithmetic apart from any window: rows of equal height with hidden rows taking
// none, the scale that fits the project, the folder rows' spans, the tracker's rectangle and what
// a drag of its body, edges or corners asks of the clip pane. None of it allocates but the spans.
#pragma once

#include <utility>
#include <vector>

#include "platform/win/Types.h"

namespace minigeom {

inline constexpr LONG kMaxRow = 2048;
inline constexpr float kMaxPpq = 20.0f;

// The minimum pixels per quarter of a zoom preset: 20, 15, 10, 5, 1 for 0..4, else 0.1.
float ZoomPresetToMinPpq(int preset);
// Pixels per row: 4 for mode 1, 7 for mode 2, else 2.
int RowHeightForMode(int mode);
// The mode of a row height: 1 for 4, 2 for 7, else 0.
int ModeForRowHeight(int rowHeight);

// Rows: shown[i] says whether row i takes height; past the order rows are virtual, each one high.
LONG RowToY(const std::vector<char>& shown, int rowHeight, LONG row);
// The row whose band holds y (a lower edge belongs to the next row), at most kMaxRow.
LONG YToRow(const std::vector<char>& shown, int rowHeight, LONG y);

// The scale that fits ticks into the width less five average characters, inside min .. max; max
// for an empty span.
float FitPpq(LONG clientWidth, LONG averageChar, LONGLONG ticks, float minPpq, float maxPpq);

// Time spans (fixed ticks, both ends inside) merged into disjoint spans in time order.
using Span = std::pair<LONGLONG, LONGLONG>;
void MergeSpans(std::vector<Span>* spans);

// The origin that keeps the visible start .. end on screen; ppq the scale, width the client's.
// TRUE when it moved.
BOOL KeepRangeInView(LONGLONG* origin, LONGLONG visibleStart, LONGLONG visibleEnd, LONG width, float ppq);

// The tracker's rectangle for a visible range: at least 6 pixels each way, one pixel inside.
RECT RangeRect(LONG xStart, LONG xEnd, LONG yFirst, LONG yLast, int rowHeight);

// The parts of the clip pane's range a handle keeps while it is dragged (1 start, 2 end,
// 4 first row, 8 last row); 0 for the body or no handle.
int FreezeMaskForHandle(int handle);
bool HandleMovesStart(int handle);
bool HandleMovesEnd(int handle);
bool HandleMovesFirstRow(int handle);
bool HandleMovesLastRow(int handle);

// A row from a client y, held inside 0 .. lastRow; -1 when there are no rows.
LONG ClampRow(LONG row, LONG lastRow);

}  // namespace minigeom
