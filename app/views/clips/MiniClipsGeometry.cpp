/*
 * Pure arithmetic between rows and y, times and x, and drag handles and the edges they move.
 * RowToY and YToRow walk the same list of shown flags and must agree on hidden and virtual rows.
 * Times are fixed-point ticks with 16 fraction bits, so whole ticks are shifted by 16 before they
 * touch an origin.
 */
#include "app/views/clips/MiniClipsGeometry.h"

#include <algorithm>
#include <cmath>

namespace minigeom {

float ZoomPresetToMinPpq(int preset) {
    static const float kPresets[] = {20.0f, 15.0f, 10.0f, 5.0f, 1.0f};
    return preset >= 0 && preset <= 4 ? kPresets[preset] : 0.1f;
}

int RowHeightForMode(int mode) { return mode == 1 ? 4 : mode == 2 ? 7 : 2; }
int ModeForRowHeight(int rowHeight) { return rowHeight == 4 ? 1 : rowHeight == 7 ? 2 : 0; }

LONG RowToY(const std::vector<char>& shown, int rowHeight, LONG row) {
    LONG y = 0;
    const LONG n = LONG(shown.size());
    for (LONG i = 0; i < row && i < n; ++i)
        if (shown[size_t(i)]) y += rowHeight;
    // With 3 shown rows of height 4, row 5 starts at 12 + 2 * 4 = 20.
    if (row > n) y += (std::min(row, kMaxRow + 1) - n) * rowHeight;
    return y;
}

LONG YToRow(const std::vector<char>& shown, int rowHeight, LONG y) {
    if (y < 0) return 0;
    LONG top = 0;
    const LONG n = LONG(shown.size());
    for (LONG i = 0; i < n; ++i) {
        if (!shown[size_t(i)]) continue;
        if (y < top + rowHeight) return i;
        top += rowHeight;
    }
    // A height of 0 would divide by zero below.
    if (rowHeight <= 0) return std::min(n, kMaxRow);
    return std::min<LONG>(kMaxRow, n + (y - top) / rowHeight);
}

float FitPpq(LONG clientWidth, LONG averageChar, LONGLONG ticks, float minPpq, float maxPpq) {
    if (ticks <= 0) return maxPpq;
    // A width of 1000 and characters of 8 leave 960 pixels; 92160 ticks then give 960 * 960 /
    // 92160 = 10.
    const float ppq = float(double(clientWidth - 5 * averageChar) * 960.0 / double(ticks));
    if (!(ppq >= minPpq)) return minPpq;
    return ppq > maxPpq ? maxPpq : ppq;
}

void MergeSpans(std::vector<Span>* spans) {
    if (!spans || spans->empty()) return;
    for (Span& s : *spans)
        if (s.second < s.first) std::swap(s.first, s.second);
    // Sorting needs the ends in order first, and lets one pass compare each span with the last one
    // kept. Touching spans join: 0 .. 10 and 10 .. 20 become 0 .. 20.
    std::sort(spans->begin(), spans->end());
    size_t out = 0;
    for (size_t i = 1; i < spans->size(); ++i) {
        Span& cur = (*spans)[out];
        const Span& next = (*spans)[i];
        if (next.first <= cur.second)
            cur.second = std::max(cur.second, next.second);
        else
            (*spans)[++out] = next;
    }
    spans->resize(out + 1);
}

namespace {
// 960 ticks a quarter times 65536.
constexpr double kUnitsPerQuarter = 62914560.0;
LONG ToX(LONGLONG t, float ppq) {
    const double x = double(t) * (double(ppq) / kUnitsPerQuarter);
    return LONG(std::clamp(x, -32768.0, 32767.0));
}
LONGLONG PixelsToTicks(LONG pixels, float ppq) { return LONGLONG(std::floor(double(pixels) * 960.0 / double(ppq) + 0.5)); }
}  // namespace

BOOL KeepRangeInView(LONGLONG* origin, LONGLONG visibleStart, LONGLONG visibleEnd, LONG width, float ppq) {
    if (!origin || !(ppq > 0)) return FALSE;
    const LONG xEnd = visibleEnd >= *origin ? ToX(visibleEnd - *origin, ppq) : -ToX(*origin - visibleEnd, ppq);
    // One call corrects one side, the end before the start.
    if (xEnd > width) {
        *origin += PixelsToTicks(xEnd - width, ppq) << 16;
        return TRUE;
    }
    const LONG xStart = visibleStart >= *origin ? ToX(visibleStart - *origin, ppq) : -ToX(*origin - visibleStart, ppq);
    if (xStart >= 0 || *origin <= 0) return FALSE;
    // Limited to the origin itself in whole ticks; rounding may overshoot zero, which the next
    // step catches.
    const LONGLONG back = std::min<LONGLONG>(PixelsToTicks(-xStart, ppq), (*origin + 32768) >> 16);
    *origin = std::max<LONGLONG>(0, *origin - (back << 16));
    return TRUE;
}

RECT RangeRect(LONG xStart, LONG xEnd, LONG yFirst, LONG yLast, int rowHeight) {
    RECT r{xStart, yFirst, xEnd, yLast + rowHeight + 1};
    // A range 10 .. 12 widens to 10 .. 16 and comes out as 11 .. 15.
    r.right = std::max(r.right, r.left + 6);
    r.bottom = std::max(r.bottom, r.top + 6);
    return RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

int FreezeMaskForHandle(int handle) {
    // Handle 0, the top left corner, moves start and first row, so it keeps 2 + 8 = 10.
    static const int kMasks[8] = {10, 9, 5, 6, 11, 13, 7, 14};
    return handle >= 0 && handle < 8 ? kMasks[handle] : 0;
}
bool HandleMovesStart(int h) { return h == 0 || h == 3 || h == 7; }
bool HandleMovesEnd(int h) { return h == 1 || h == 2 || h == 5; }
bool HandleMovesFirstRow(int h) { return h == 0 || h == 1 || h == 4; }
bool HandleMovesLastRow(int h) { return h == 2 || h == 3 || h == 6; }

LONG ClampRow(LONG row, LONG lastRow) { return lastRow < 0 ? -1 : std::clamp<LONG>(row, 0, lastRow); }

}  // namespace minigeom
