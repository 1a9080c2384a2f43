// The piano roll's vertical zoom: a row zoom level per grid kind from the set {2, 3, 4, 6, 8, 12}
// (a smaller level is taller rows), rows to pixels from the UI line height, the zoom steps, a
// fader position snapped to a level, and the history of the note grid's earlier zoom states
// (newest first); and the time axis's zoom steps with their own history. Pure arithmetic, no
// windows.
#pragma once

#include <new>
#include <vector>

#include "platform/win/Types.h"

// Earlier zoom states, newest first; a push that runs out of memory leaves it as it was.
template <class Step>
class CZoomStack {
public:
    BOOL Push(const Step& step) {
        try {
            m_steps.push_back(step);
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        return TRUE;
    }
    // The newest entry taken off; FALSE when empty.
    BOOL Back(Step* out) {
        if (m_steps.empty()) return FALSE;
        if (out) *out = m_steps.back();
        m_steps.pop_back();
        return TRUE;
    }
    int Size() const { return static_cast<int>(m_steps.size()); }

private:
    std::vector<Step> m_steps;  // newest at the back
};

class CPianoRollZoom {
public:
    enum GridKind { kNoteGrid = 0, kDrumGrid = 1 };
    static constexpr int kRows = 128;

    struct CZoomHistoryStep {
        DWORD topRow = 0;
        DWORD level = 2;
    };

    // lineHeight is the UI font's line height (at least 8 is used).
    explicit CPianoRollZoom(int lineHeight = 16);

    void SetLineHeight(int lineHeight);
    int GetLineHeight() const { return m_line; }
    // Row height of a kind: 2 L / level (notes), 12 L / level (drum rows); 0 for another kind.
    int RowHeight(int kind) const;
    int RowsToPixels(int kind, int rows) const;
    // A row height of 0 gives 0 rows, never a division by zero.
    int PixelsToRows(int kind, int pixels) const;
    DWORD GetRowZoom(int kind) const;
    // A level outside the set is snapped to it (a damaged state block is the only source).
    void SetRowZoom(int kind, DWORD level);

    static BOOL IsLevel(DWORD level);
    static DWORD SnapLevel(double position);
    // The next smaller (in) or larger (out) level; with jump, 2 or 12. 0 when there is none.
    static DWORD ZoomInLevel(DWORD level, BOOL jump);
    static DWORD ZoomOutLevel(DWORD level, BOOL jump);

    // The highest top row that still fills a grid of the given height with rows.
    int MaxTopRow(int kind, int clientHeight, int rowCount) const;

    // ---- history (note grid states) ----
    // FALSE, history unchanged, when memory runs out.
    BOOL Push(DWORD topRow, DWORD level) { return m_history.Push(CZoomHistoryStep{topRow, level}); }
    // The newest entry taken off; FALSE when empty.
    BOOL Back(CZoomHistoryStep* out) { return m_history.Back(out); }
    int HistorySize() const { return m_history.Size(); }

private:
    int m_line;
    DWORD m_levels[2] = {2, 12};
    CZoomStack<CZoomHistoryStep> m_history;
};

// The time axis's zoom in pixels per quarter note (1 to the highest allowed) and its own history
// of {zoom, left edge} states, newest first.
class CPianoRollTimeZoom {
public:
    struct Step {
        LONG zoom = 0;
        LONG originTicks = 0;
    };
    static constexpr LONG kHighest = 960;

    BOOL IsZoom(LONG zoom) const { return zoom >= 1 && zoom <= kHighest; }
    // A zoom command's next zoom: a quarter more (a fifth less), always at least one pixel a
    // quarter away; with jump the limit. At the limit, the zoom itself.
    static LONG StepIn(LONG zoom, BOOL jump);
    static LONG StepOut(LONG zoom, BOOL jump);
    // The zoom at which ticks first..last fill width pixels; 0 when the range is empty or that
    // zoom lies outside 1..highest.
    static LONG ZoomForRange(LONG width, LONG first, LONG last);
    // The left edge that puts ticks in the middle of visible ticks, never before 0.
    static LONG CenteredOrigin(LONG ticks, LONG visibleTicks);

    // FALSE, history unchanged, when memory runs out.
    BOOL Push(LONG zoom, LONG originTicks) { return m_history.Push(Step{zoom, originTicks}); }
    // The newest entry taken off; FALSE when empty.
    BOOL Back(Step* out) { return m_history.Back(out); }
    int HistorySize() const { return m_history.Size(); }

private:
    CZoomStack<Step> m_history;
};
