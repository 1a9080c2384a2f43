/*
 * Holds the arithmetic of a tempo graph as free functions without state: rows to tempo values and
 * back, zoom steps, scroll positions, selection edges and drawn strokes. Rows count downward from
 * the value at the top edge while values grow upward, so the two run in opposite directions. The
 * stroke functions turn pixel columns and rows into clamped tempos through ValueOfRow.
 */
#include "app/views/tempo/TempoGraph.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/user/Controls.h"

namespace tempograph {

// Truncates toward zero: with top 10000 and 10 a pixel, 9995 and 10005 both give row 0. A scale of
// zero or less gives 0 instead of dividing.
LONG RowOfValue(LONG value, LONG top, LONG perPixel) { return perPixel > 0 ? (top - value) / perPixel : 0; }

LONG ValueOfRow(LONG row, LONG top, LONG perPixel) { return top - row * perPixel; }

LONG ClampTempo(LONG value) { return std::clamp(value, kLowestTempo, kTopValue); }

LONG ZoomedIn(LONG perPixel, bool shift) {
    if (shift) return kMinValuePerPixel;
    return std::max<LONG>(kMinValuePerPixel, LONG(double(perPixel) * 0.8));
}

LONG ZoomedOut(LONG perPixel, bool shift) {
    if (shift) return kMaxValuePerPixel;
    // Zero would stay zero when multiplied, so it steps straight to 2. Above that, rounding up
    // makes each step grow: 2 becomes 3.
    if (perPixel <= 1) return 2;
    return std::min<LONG>(kMaxValuePerPixel, LONG(std::ceil(double(perPixel) * 1.25)));
}

LONG TimeZoomedIn(LONG zoom, bool shift) {
    zoom = std::clamp<LONG>(zoom, 1, kMaxTimeZoom);
    if (shift) return kMaxTimeZoom;
    // Rounding up is what lets zoom 1 move on, to 2; rounding down would hold it at 1.
    return std::min<LONG>(kMaxTimeZoom, LONG(std::ceil(float(zoom) * 1.25f)));
}

LONG TimeZoomedOut(LONG zoom, bool shift) {
    zoom = std::clamp<LONG>(zoom, 1, kMaxTimeZoom);
    if (shift) return 1;
    return std::max<LONG>(1, LONG(std::floor(float(zoom) * 0.8f)));
}

// The zoom is pixels per 960 ticks: 800 pixels over 3840 ticks need 200. The result is rounded
// down so that the range still fits, and 0 means that no allowed zoom does it.
LONG TimeZoomForRange(LONG width, LONG from, LONG thru) {
    const LONGLONG span = LONGLONG(thru) - from;
    if (span <= 0 || width <= 0) return 0;
    const LONGLONG zoom = LONGLONG(width) * 960 / span;
    return zoom >= 1 && zoom <= kMaxTimeZoom ? LONG(zoom) : 0;
}

LONG HeldTop(LONG top, LONG height, LONG perPixel) {
    // Keeps the value at the bottom edge at 1 or more: 200 rows at 10 each give a lowest top of
    // 2001. If that exceeds kTopValue, kTopValue wins.
    const LONGLONG lowest = LONGLONG(std::max<LONG>(height, 0)) * perPixel + 1;
    return LONG(std::min<LONGLONG>(kTopValue, std::max<LONGLONG>(top, lowest)));
}

LONG ScrolledTop(UINT code, UINT pos, LONG top, LONG span) {
    span = std::max<LONG>(span, 0);
    // A line step is a fifth of the visible span: a span of 1000 moves by 200.
    const LONG step = span / 5, lowest = std::min(kTopValue, span + 1);
    LONGLONG to = top;
    switch (code) {
    case SB_LINEUP: if (top < kTopValue) to = std::min<LONGLONG>(LONGLONG(top) + step, kTopValue); break;
    case SB_LINEDOWN: if (top > lowest) to = std::max<LONGLONG>(LONGLONG(top) - step, 0); break;
    case SB_PAGEUP: to = LONGLONG(top) + span <= kTopValue ? LONGLONG(top) + span : kTopValue; break;
    case SB_PAGEDOWN: to = LONGLONG(top) - span >= lowest ? LONGLONG(top) - span : lowest; break;
    case SB_THUMBPOSITION:
    // The thumb counts down from the highest value, so position 0 is kTopValue. Limiting the
    // unsigned position first keeps the result from going negative.
    case SB_THUMBTRACK: to = LONGLONG(kTopValue) - std::min<UINT>(pos, kTopValue); break;
    case SB_TOP: to = kTopValue; break;
    case SB_BOTTOM: if (top > lowest) to = lowest; break;
    default: break;
    }
    return LONG(std::clamp<LONGLONG>(to, 0, kTopValue));
}

LONG ScrolledTicks(UINT code, UINT pos, LONG left, LONG page, LONG end) {
    // Sums are made in 64 bits, so a step right from a large position cannot overflow before the
    // final clamp to kMost.
    constexpr LONGLONG kLine = 960, kMost = 0x3FFFFFFF;
    LONGLONG to = left;
    switch (code) {
    case SB_LINELEFT: to = std::max<LONGLONG>(LONGLONG(left) - kLine, 0); break;
    case SB_LINERIGHT: to = LONGLONG(left) + kLine; break;
    case SB_PAGELEFT: to = page <= left ? LONGLONG(left) - page : 0; break;
    case SB_PAGERIGHT: to = LONGLONG(left) + page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: to = std::min<LONGLONG>(pos, kMost); break;
    case SB_LEFT: to = 0; break;
    case SB_RIGHT: to = end; break;
    default: break;
    }
    return LONG(std::clamp<LONGLONG>(to, 0, kMost));
}

void ExtendedSelection(LONG low, LONG high, LONG click, LONG* from, LONG* thru) {
    if (low > high) std::swap(low, high);
    *from = low;
    *thru = high;
    // A click inside moves the nearer edge, and a tie moves the end. With 100 to 500, a click at
    // 200 gives 200 to 500, and one at 300 gives 100 to 300.
    if (click > high) *thru = click;
    else if (click <= low) *from = click;
    else if (LONGLONG(click) - low < LONGLONG(high) - click) *from = click;
    else *thru = click;
}

LONG InterpolateLinear(LONG x, LONG x0, LONG x1, LONG y0, LONG y1) {
    if (x1 == x0 || y0 == y1) return y0;
    // The product is widened to 64 bits, and the quotient drops its fraction: a quarter of the way
    // from 10 to 20 gives 12. Reversed ends work too, as both differences change sign.
    return LONG(LONGLONG(x - x0) * (y1 - y0) / (x1 - x0) + y0);
}

std::vector<ColumnValue> FreeStrokeValues(const std::vector<LONG>& columns, LONG left, LONG right, LONG top,
                                          LONG perPixel) {
    std::vector<ColumnValue> out;
    LONG previous = 0;
    left = std::max<LONG>(left, 0);
    right = std::min<LONG>(right, LONG(columns.size()) - 1);
    for (LONG c = left; c <= right; ++c) {
        const LONG entry = columns[size_t(c)];
        // Entries hold the row plus one, with 0 for an untouched column. Repeats are dropped even
        // across a gap: {0, 4, 4, 6} yields columns 1 and 3, for rows 3 and 5.
        if (entry == 0 || entry == previous) continue;
        previous = entry;
        out.push_back({c, ClampTempo(ValueOfRow(entry - 1, top, perPixel))});
    }
    return out;
}

std::vector<ColumnValue> LineStrokeValues(LONG startColumn, LONG startRow, LONG endColumn, LONG endRow, LONG top,
                                          LONG perPixel) {
    std::vector<ColumnValue> out;
    const LONG left = std::min(startColumn, endColumn), right = std::max(startColumn, endColumn);
    LONG previous = 0;
    for (LONG c = left; c <= right; ++c) {
        const LONG row = InterpolateLinear(c, startColumn, endColumn, startRow, endRow);
        // The first column is always emitted, even when its row equals the initial 0. A line from
        // column 0, row 0 to column 4, row 2 passes rows 0, 0, 1, 1, 2 and so yields columns 0, 2
        // and 4.
        if (c > left && row == previous) continue;
        previous = row;
        out.push_back({c, ClampTempo(ValueOfRow(row, top, perPixel))});
    }
    return out;
}

}  // namespace tempograph
