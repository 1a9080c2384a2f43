/*
 * Works out row heights, row counts and zoom steps for the note and drum grids and for the time
 * axis. RowsToPixels, PixelsToRows and MaxTopRow all rest on RowHeight, which reads the line
 * height and the level stored for the grid kind. SetRowZoom stores only levels found in kLevels,
 * and the time axis functions here keep no state.
 */
#include "app/views/pianoroll/PianoRollZoom.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr DWORD kLevels[] = {2, 3, 4, 6, 8, 12};
}

CPianoRollZoom::CPianoRollZoom(int lineHeight) : m_line(std::max(8, lineHeight)) {}

void CPianoRollZoom::SetLineHeight(int lineHeight) { m_line = std::max(8, lineHeight); }

// With a line height of 16, note rows are 2 * 16 / 2 = 16 pixels at level 2 and 32 / 12 = 2 at
// level 12. The floor of 8 on the line height keeps the smallest note row at 16 / 12 = 1 pixel.
int CPianoRollZoom::RowHeight(int kind) const {
    if (kind == kNoteGrid) return m_levels[0] ? 2 * m_line / static_cast<int>(m_levels[0]) : 0;
    if (kind == kDrumGrid) return m_levels[1] ? 12 * m_line / static_cast<int>(m_levels[1]) : 0;
    return 0;
}

int CPianoRollZoom::RowsToPixels(int kind, int rows) const { return rows * RowHeight(kind); }

int CPianoRollZoom::PixelsToRows(int kind, int pixels) const {
    const int h = RowHeight(kind);
    return h > 0 ? pixels / h : 0;
}

DWORD CPianoRollZoom::GetRowZoom(int kind) const { return kind == 0 || kind == 1 ? m_levels[kind] : 0; }

void CPianoRollZoom::SetRowZoom(int kind, DWORD level) {
    if (kind != 0 && kind != 1) return;
    m_levels[kind] = IsLevel(level) ? level : SnapLevel(static_cast<double>(level));
}

BOOL CPianoRollZoom::IsLevel(DWORD level) {
    return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

// The limits lie halfway between neighbouring levels, and a tie goes to the larger one: 5.0 gives
// 6.
DWORD CPianoRollZoom::SnapLevel(double p) {
    if (p < 2.5) return 2;
    if (p < 3.5) return 3;
    if (p < 5.0) return 4;
    if (p < 7.0) return 6;
    if (p < 10.0) return 8;
    return 12;
}

DWORD CPianoRollZoom::ZoomInLevel(DWORD level, BOOL jump) {
    if (level <= 2) return 0;
    if (jump) return 2;
    DWORD best = 0;
    for (DWORD l : kLevels)
        if (l < level) best = l;
    return best;
}

DWORD CPianoRollZoom::ZoomOutLevel(DWORD level, BOOL jump) {
    if (level >= 12) return 0;
    if (jump) return 12;
    for (DWORD l : kLevels)
        if (l > level) return l;
    return 0;
}

int CPianoRollZoom::MaxTopRow(int kind, int clientHeight, int rowCount) const {
    return std::max(0, rowCount - PixelsToRows(kind, std::max(0, clientHeight)));
}

// ---- time axis ----

LONG CPianoRollTimeZoom::StepIn(LONG zoom, BOOL jump) {
    zoom = std::clamp<LONG>(zoom, 1, kHighest);
    if (jump) return kHighest;
    // The plus one matters at small zooms: 1 * 1.25 rounds back to 1, so 1 steps to 2, while 100
    // steps to 125.
    const LONG next = std::max<LONG>(zoom + 1, std::lround(zoom * 1.25));
    return std::min<LONG>(kHighest, next);
}

LONG CPianoRollTimeZoom::StepOut(LONG zoom, BOOL jump) {
    zoom = std::clamp<LONG>(zoom, 1, kHighest);
    if (jump) return 1;
    const LONG next = std::min<LONG>(zoom - 1, std::lround(zoom * 0.8));
    return std::max<LONG>(1, next);
}

LONG CPianoRollTimeZoom::ZoomForRange(LONG width, LONG first, LONG last) {
    const LONGLONG span = static_cast<LONGLONG>(last) - first;
    if (span <= 0 || width <= 0) return 0;
    // A range of 3840 ticks over 800 pixels gives 800 * 960 / 3840 = 200; the product needs 64
    // bits.
    const LONGLONG zoom = static_cast<LONGLONG>(width) * 960 / span;
    return zoom >= 1 && zoom <= kHighest ? static_cast<LONG>(zoom) : 0;
}

LONG CPianoRollTimeZoom::CenteredOrigin(LONG ticks, LONG visibleTicks) {
    return static_cast<LONG>(std::max<LONGLONG>(0, static_cast<LONGLONG>(ticks) - std::max<LONG>(0, visibleTicks) / 2));
}
