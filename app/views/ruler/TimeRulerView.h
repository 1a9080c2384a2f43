// The editors' time ruler: the pane over the piano roll's grids (and the other editors that keep
// a musical time axis). It shows the marker, loop, punch and now-marker flags, numbered measure
// boxes, the selected time and the now line at the host's x, and takes the mouse: a click in the
// lower rows sets the snapped now time, a drag there selects time on the host's tracks, a Ctrl
// click in the flag row adds a marker through the marker dialog and a drag moves (Ctrl: copies)
// one, or the now marker, an end of the loop or of the punch range; a double click plays. User-interface thread only.
//
// The time axis (zoom in pixels per quarter note, the tick at x = 0) is the host's: the ruler
// converts through it so that every pane of the host has one scale. The snap grid is the ruler's:
// the host's panes snap through it, so that the ruler and every pane land on the same times.
#pragma once

#include <vector>

#include "app/views/SnapGrid.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CSeq;
struct IToolUIHost;

// What the frame that holds the ruler gives it.
struct ITimeRulerHost {
    // The pane whose zoom, origin and snap the ruler follows; null while there is none.
    virtual IToolUIHost* GetRulerAxis() = 0;
    // The tracks a time selected in the ruler is applied to.
    virtual void GetRulerTracks(std::vector<LONG>* tracks) = 0;
    // Every pane of the host scrolled so that its left edge shows these ticks.
    virtual void ScrollRulerAxis(LONG originTicks) = 0;
    // The snap the ruler's grid starts with, before its first use (a sixteenth, on, unless the host
    // sets another).
    virtual void InitRulerSnap(CSnapGrid*) {}

protected:
    ~ITimeRulerHost() = default;
};

// Where the view's left edge goes when the now time moves to now over a view showing visible
// ticks from origin: unchanged while now lies from the origin to within a tenth of the width of
// the right edge (while playing; stopped, to the edge itself, so that a click near it does not
// move the view under the pointer); otherwise a page turn puts now a tenth of the width from the
// left (not before 0). loopEnd is the end of a loop that plays (-1: none): while now has not
// passed it and it lies in the view, the page holds to the right edge, since the playback goes
// back to the loop's start before it would turn.
LONG PageTurnOrigin(LONG origin, LONG visible, LONG now, BOOL playing, LONG loopEnd = -1);

class CTimeRulerView : public CView {
    DECLARE_DYNCREATE(CTimeRulerView)
public:
    static constexpr UINT kCmdPlay = 32797, kContextMenu = 402, kDefaultSnapTicks = 240;
    CTimeRulerView() { m_snap.SetSnapStep(kDefaultSnapTicks); }
    enum DragState : int {
        kIdle = 0, kSelecting = 1, kNowMarkerPressed = 2, kNowMarkerDrag = 3, kMarkerPressed = 4, kMarkerDrag = 5,
        kLoopPressed = 6, kLoopDrag = 7, kPunchPressed = 8, kPunchDrag = 9
    };

    CFenwirthDoc* GetProjectDocument() const;
    // Whole ticks at 960 a quarter note and the host's zoom; x is a client x of every host pane.
    LONG TicksToPixels(LONG ticks) const;
    LONG PixelsToTicks(LONG pixels) const;
    LONG GetOrigin() const;
    // The ticks under a client x, and those snapped to the host's grid.
    LONG TicksAtX(LONG x) const { return GetOrigin() + PixelsToTicks(x); }
    LONG SnapTicks(LONG ticks) const;
    LONG XOfTicks(LONG ticks) const { return TicksToPixels(ticks) - TicksToPixels(GetOrigin()); }
    // The UI font's line height (at least 8): the height of the flag row.
    static int LineHeight();
    static int CharWidth();
    int GetDragState() const { return m_dragState; }
    // The one snap of the ruler and its host's panes (a sixteenth, on, at first); it works on the
    // ruler's project.
    CSnapGrid& GetSnapGrid();

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnContextMenu(CWnd* wnd, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // Delete stays the ruler's while it has the focus.
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnCancelMode();
    void OnTimer(UINT_PTR id);

protected:
    DECLARE_MESSAGE_MAP()

private:
    ITimeRulerHost* GetHost() const;
    IToolUIHost* GetAxis() const;
    CSeq* GetProject() const;
    BOOL Playing() const;
    BOOL Recording() const;
    // The last marker whose flag is under x of the flag row, -1 for none.
    LONG HitMarker(LONG x) const;
    BOOL HitNowMarker(LONG x) const;
    void DrawMarkers(HDC dc, CSeq* seq, const RECT& clip);
    void DrawLoopFlags(HDC dc, CSeq* seq, const RECT& clip);
    void DrawPunchFlags(HDC dc, CSeq* seq, const RECT& clip);
    void DrawRangeFlags(HDC dc, LONG start, LONG end, COLORREF colour, const RECT& clip, BOOL filled);
    void DrawMeasures(HDC dc, CSeq* seq, const RECT& client, const RECT& clip);
    void DrawNowMarkerFlag(HDC dc, CSeq* seq, const RECT& clip);
    // Inverted columns from a to b (either order) between half and full height.
    void InvertRange(HDC dc, LONG a, LONG b);
    // A line over the full height inverted: drawn twice it is gone.
    void InvertColumn(HDC dc, LONG x);
    void DrawNowLine(HDC dc, LONG ticks);
    void DrawDragLine(LONG x);
    void InvertBand();
    void SelectTime(LONG from, LONG thru);
    void SetNowTime(LONG ticks);
    void EndDrag();
    void TurnPageToNow();
    BOOL AutoScrollAt(LONG x);
    static constexpr UINT_PTR kAutoScrollTimer = 0x5243;
    static constexpr UINT kAutoScrollMs = 100;
    static constexpr LONG kAutoScrollPixels = 16;

    LONG m_now = 0;
    int m_dragState = kIdle;
    LONG m_bandFrom = 0, m_bandTo = 0;  // x of the band's anchor and of the pointer
    BOOL m_bandShown = FALSE;
    LONG m_downX = -1, m_dragX = 0;
    CPoint m_down{-1, -1};
    LONG m_grabbed = -1;  // the marker pressed, -1 for a new one
    int m_rangeEnd = 0;   // the loop's or punch range's end pressed: 1 start, 2 end
    BOOL m_lineShown = FALSE;
    CSnapGrid m_snap;
    BOOL m_snapReady = FALSE;  // the host has given the grid its start
};
