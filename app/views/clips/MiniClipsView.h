// The navigator over the track window's panes: the whole project in miniature, one thin row per
// track or folder in the track window's order, each clip a flat bar, folder rows the spans their
// tracks' clips cover, the selection stippled, and a rectangle (the tracker) over what the clip
// pane shows. Dragging the rectangle's body scrolls the clip pane, an edge or corner zooms its
// time, an Alt-band zooms it to the band, a click beside the rectangle moves it there and a
// Ctrl-click moves the now time. It changes no project data but the now time. UI thread only.
#pragma once

#include <map>
#include <vector>

#include "app/views/clips/MiniClipsGeometry.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/View.h"

class CCmdUI;
class CClipsView;
class CFenwirthDoc;
class CFrameWnd;
class CSeq;
class CTrackViewFrame;

class CMiniClipsView : public CView {
    DECLARE_DYNCREATE(CMiniClipsView)
public:
    static constexpr UINT kCmdToggleLeftClickMovesRect = 33998;
    static constexpr UINT kMenu = 8223;
    // The menu of the view in a window of its own: the track window's track commands beside its own.
    static constexpr UINT kOverviewMenu = 8224;
    // Zoom presets 0..5 and row height modes 0..2 as commands of the view's menu.
    static constexpr UINT kCmdFirstZoomPreset = 33942, kCmdLastZoomPreset = 33947;
    static constexpr UINT kCmdFirstRowHeight = 33990, kCmdLastRowHeight = 33992;

    CMiniClipsView();
    ~CMiniClipsView() override;

    CFenwirthDoc* GetProjectDocument() const;
    // In a window of its own, the frame that holds it: its menu goes to that frame, and it follows
    // the project's track window.
    void SetFrameWindow(CFrameWnd* frame) { m_ownFrame = frame; }
    float GetPixelsPerQuarter() const { return m_ppq; }
    LONGLONG GetOrigin() const { return m_origin; }
    int GetRowHeight() const { return m_rowHeight; }
    RECT GetTrackerRect() const { return m_tracker; }
    static BOOL GetLeftClickMovesRect();
    static void SetLeftClickMovesRect(BOOL on);

    // ---- Scale ----
    void SetPixelsPerQuarter(float ppq);
    LONG TimeToPixel(LONGLONG t) const;
    LONGLONG PixelToTime(LONG x) const;
    LONG PixelsToTicks(LONG x) const;
    void ZoomToFitTicks(LONG first, LONG last);
    void ZoomToFitProject();
    void SetZoomPreset(int preset);
    void SetRowHeightMode(int mode);

    // ---- Rows ----
    LONG GetRowCount();
    BOOL IsRowShown(LONG row);
    LONG RowToY(LONG row);
    LONG YToRow(LONG y);
    LONG RowAtClientY(LONG y) { return YToRow(RowToY(GetFirstVisibleRow()) + y); }
    LONG ClientYOfRow(LONG row) { return RowToY(row) - RowToY(GetFirstVisibleRow()); }
    LONG GetFirstVisibleRow() { return YToRow(m_rowHeight * m_scrollPos); }
    LONG GetShownRowCount();
    BOOL GetFolderSpans(LONG folderId, std::vector<minigeom::Span>* out);
    void InvalidateFolderSpans() { m_folderValid.clear(); }

    // ---- The clip pane's range ----
    BOOL RefreshVisibleRange();
    BOOL KeepRangeInView();
    RECT GetRangeRect();

    // ---- The vertical scroll bar, in shown rows ----
    void UpdateScrollBar(int position);
    // The vertical code is in the high byte of code.
    BOOL OnScroll(UINT code, UINT position, BOOL doScroll = TRUE) override;
    int GetScrollPosition() const { return m_scrollPos; }

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // Renders the view into dc over clip (the paint without a window paint; the benchmark uses it).
    // FALSE when the paint ended early (the picture then shows what was drawn).
    BOOL PaintInto(HDC dc, const RECT& clip);

    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnContextMenu(CWnd* wnd, CPoint screen);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnZoomPresetCommand(UINT id);
    void OnRowHeightCommand(UINT id);
    int GetZoomPreset() const { return m_zoomPreset; }
    int GetRowHeightMode() const { return m_rowHeightMode; }
    void OnToggleLeftClickMovesRect();
    void OnUpdateToggleLeftClickMovesRect(CCmdUI* cmd);
    LRESULT OnFitToProject(WPARAM, LPARAM);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CTrackViewFrame* GetFrame() const;
    void RefreshShownRows();
    // The last scroll position: the clip pane's row capacity less the rows that fit, plus one,
    // plus the shown rows.
    int ScrollLimit();
    CClipsView* GetClipsView() const;
    CSeq* GetProject() const;
    void DrawNowLine(HDC dc, LONGLONG t);
    void DrawTracker(HDC dc, const RECT& r);
    // The tracker's hit code at a point: 0..7 handles, 8 body, -1 none.
    int HitTracker(POINT p) const;
    // The modal loops: TRUE when they ended by the button's release, FALSE when cancelled (Escape
    // or the capture lost).
    BOOL TrackTracker(int hit, POINT start);
    BOOL TrackBand(POINT start, RECT* band);
    void OnChangedRect(const RECT& old, int hit);
    BOOL AutoScrollForRect(const RECT& r);

    LONGLONG m_origin = 0;
    LONGLONG m_now = 0;
    float m_ppq = 20.0f, m_maxPpq = 20.0f, m_minPpq = 0.1f;
    double m_ppu = 20.0 / 62914560.0;
    int m_clickMode = 0;
    int m_zoomPreset = 5;
    int m_rowHeightMode = 1;
    int m_rowHeight = 4;
    int m_scrollPos = 0;
    BOOL m_scrollShown = FALSE;
    LONGLONG m_visibleStart = 0, m_visibleEnd = 0;
    LONG m_firstRow = 0, m_lastRow = 0;
    int m_freezeMask = 0;
    bool m_fitPosted = false;  // a fit to the project waits in the queue
    RECT m_tracker{0, 0, 64, 100};
    BOOL m_live = FALSE;
    // Shift-drag axis locks of a body drag: horizontal keeps the rows, vertical keeps the time.
    BOOL m_lockHorizontal = FALSE, m_lockVertical = FALSE;
    std::map<LONG, std::vector<minigeom::Span>> m_folderSpans;
    std::map<LONG, bool> m_folderValid;
    std::vector<char> m_shown;
    BOOL m_inPaint = FALSE;
    HPEN m_nowPen = nullptr;
    CPaneBackBuffer m_back;
    CFrameWnd* m_ownFrame = nullptr;
};
