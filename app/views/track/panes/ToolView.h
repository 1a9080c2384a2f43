// What the track view's two data panes share (the clips pane with track rows, the bus pane with
// bus rows): the pane's time origin and its mapping between pixels, musical time and samples
// through the pane's time ruler; the span of a drag over times and rows, snapped to the grid, with
// its exclusive-or feedback; auto-scrolling while a drag passes the pane's edges; the clips the
// pane marks per strip; the rectangles of recorded takes and the bar lines of a band. The row
// geometry is the pane's. User-interface thread only.
#pragma once

#include <map>

#include "platform/win/Types.h"
#include "platform/user/Window.h"

class CMeterMap;
class CSeq;
class CSplitterWnd;
class CStream;
class CTrkEvtSelection;
class CWnd;

// A drag's span: times (fixed-point musical, absolute), rows (or, once converted, pixels) and lanes.
struct CTimeSpanRect {
    LONGLONG tStart = 0;
    LONGLONG tEnd = 0;
    LONG nTop = 0;
    LONG nBottom = 0;
    LONG nFirstLane = 0;
    LONG nReserved = 0;
    LONG nLaneCount = 1;
    void Set(LONGLONG start, LONG top, LONGLONG end, LONG bottom) {
        tStart = start;
        nTop = top;
        tEnd = end;
        nBottom = bottom;
    }
};

// A client point as the clips pane's tools take it: x, the musical time at x (the pane's origin
// plus the ruler's conversion, not snapped), y, and the row and lane there.
struct CTimePoint {
    LONG x = 0;
    LONG reserved = 0;
    LONGLONG time = 0;
    LONG y = 0;
    LONG row = 0;
    LONG lane = 0;
};

// The pane's time ruler as the mix-in uses it: times relative to the pane's origin to x and back,
// and its snap grid (the step is 0 while snap is off).
struct IToolViewRuler {
    virtual LONG TimeToX(LONGLONG relative) = 0;
    virtual LONGLONG XToTime(LONG x) = 0;
    virtual LONGLONG SnapTime(LONGLONG t) = 0;
    virtual LONGLONG GetSnapStep(LONGLONG t) = 0;

protected:
    ~IToolViewRuler() = default;
};

class CToolView {
public:
    CToolView() = default;
    virtual ~CToolView() = default;
    CToolView(const CToolView&) = delete;
    CToolView& operator=(const CToolView&) = delete;

    // ---- the pane's rows (its own) ----
    virtual void GetRowRect(RECT* out, LONG row, LONG lane) = 0;
    // The row (the row count below the last) and lane at y.
    virtual void HitTestRow(LONG y, LONG* row, LONG* lane) = 0;
    virtual LONG GetRowTop(LONG row) = 0;
    virtual LONG GetRowHeight(LONG row) = 0;
    virtual LONG GetRowCount() = 0;
    // Lanes the row shows (1 without lanes).
    virtual LONG GetLaneCount(LONG row) = 0;
    virtual LONG GetRowsHeight(LONG n) = 0;
    virtual void InvalidateRow(LONG row) = 0;
    virtual CSeq* GetProject() = 0;
    // Each horizontal auto-scroll step repaints the row under the mouse.
    virtual BOOL WantsRowRefreshOnScroll() { return FALSE; }
    // The strip a visible row shows (the row itself where none is hidden).
    virtual LONG GetStripOfVisibleRow(LONG row) { return row; }
    // The height rows beyond the last strip take: the larger of the track view's default heights.
    virtual LONG GetStandardRowHeight();
    // The splitter frame that scrolls the pane: the window's parent splitter, or null.
    virtual CSplitterWnd* GetScrollFrame(CWnd* window);

    // ---- time ----
    LONG TimeToX(LONGLONG t);
    LONGLONG XToTime(LONG x, BOOL snap);
    // Through the project's time converter (0 without a project).
    LONGLONG XToSamples(LONG x);
    LONG SamplesToX(LONGLONG samples);
    // Pixels of a span of ticks from the origin (0 without a ruler).
    LONG TicksToPixels(LONG ticks);

    // ---- the drag span ----
    // Bit 0 widens the start by half a snap step, bit 1 the end; then both snap; never before 0.
    void SnapSpan(CTimeSpanRect* span, UINT flags);
    // The span's times in pixels with its rows as pixel top and bottom.
    RECT SpanToPixels(const CTimeSpanRect& span);
    // The client rectangle of a span whose tops and bottoms are visible rows with their lanes: a
    // lane range of a row takes its share of the row's height; rows beyond the last strip take
    // the standard height; three pixels more on the right.
    RECT GetSpanPixelRect(const CTimeSpanRect& span);
    // The point's time, row and lane; with clear the row and lane start at 0 before the hit test.
    CTimePoint MakeTimePoint(POINT point, BOOL clear = FALSE);
    // Exclusive-or feedback: the new span inverted, or only what differs from the previous one;
    // drawn twice the same way, the screen is as before.
    void DrawDragRect(CWnd* window, const CTimeSpanRect* previous, const CTimeSpanRect& next);
    static void DrawDragRectOn(HDC dc, const RECT* previous, const RECT& next);
    // The now line moved by inversion on the window: the old column (x below 0: none) inverted
    // back, the new one inverted.
    static void InvertNowColumns(CWnd* window, LONG oldX, LONG newX);
    // The span's pixel top and bottom from the anchor row and the row under y; with snap, to the
    // lanes' edges. clientHeight bounds the bottom.
    void ComputeDragRows(CTimeSpanRect* span, LONG y, BOOL snap, LONG clientHeight);
    // One auto-scroll step while a drag passes an edge of the client rectangle; TRUE when it
    // scrolled (after the drag delay).
    BOOL AutoScrollDrag(CWnd* window, POINT point, BOOL noVertical, BOOL noHorizontal, LONG margin);

    // ---- marked clips ----
    BOOL MarkClip(LONG stripKey, LONG clipKey, CStream* clip);
    CStream* FindMarkedClip(LONG stripKey, LONG clipKey) const;
    // The marks of a strip (null without any).
    const std::map<LONG, CStream*>* FindStripMarks(LONG stripKey) const;
    // Every mark goes and its clip leaves the selection.
    void ClearMarkedClips(CTrkEvtSelection* selection);

    // ---- record preview ----
    // A record-armed track's row is shaded before its takes are drawn: the row's rectangle under a
    // 32 x 32 fill of the shade colour blended at alpha 32. Nothing for a row that is not armed.
    virtual BOOL IsRecordArmedStrip(LONG stripKey) = 0;
    void ShadeArmedRow(HDC dc, LONG stripKey, const RECT& row, COLORREF shade);

    // ---- takes and bars ----
    // A recorded take inside a row: empty outside the pane; one pixel wide at least.
    RECT TakeToRect(LONGLONG takeStart, LONGLONG takeLength, const RECT& row, LONGLONG startOffset);
    // The bar lines of a band whose left edge is the from time, in pen colour; every second bar
    // when bars are narrower than 6 pixels, none within 2 pixels of the last.
    void DrawBarLines(HDC dc, const CMeterMap* meters, const RECT& band, LONGLONG from, LONGLONG to, COLORREF colour);
    // The track window's vertical rules over a pane of that background: the bar lines of the
    // client area from the origin, in the background darkened by 0.3.
    void DrawVerticalRules(HDC dc, const CMeterMap* meters, const RECT& client, LONGLONG to, COLORREF background);

    LONGLONG m_tOrigin = 0;
    RECT m_rcClient{0, 0, 0, 0};
    IToolViewRuler* m_pRuler = nullptr;
    CTimeSpanRect m_dragSpan;
    LONG m_scrollAccum = 0;
    LONG m_nAnchorRow = -1;
    LONG m_nAnchorLane = 0;
    POINT m_ptDrag{-1, -1};
    POINT m_ptLastDrag{-1, -1};
    BOOL m_bScrolling = FALSE;
    // Lanes play no part in GetSpanPixelRect.
    BOOL m_bNoLanes = FALSE;
    // The drag delay after a scroll step (ms); the delay lets the mouse catch up.
    DWORD m_dragDelayMs = 100;

private:
    std::map<LONG, std::map<LONG, CStream*>> m_strips;
};
