// The tempo view: the project's tempo map as a graph of steps under the editors' time ruler, the
// value axis and the pointer's readout left of them, the tempo list beside them (hidden until its
// button shows it), the tools and the snap on the frame's bar. Time runs left to right at the
// ruler's scale, tempo bottom to top (row = (top value - value) / value per pixel). The mouse
// draws tempos free-hand, in a straight line or erases them; each stroke is one undo step. One per
// project, in an MDI child or a floating frame. User-interface thread only.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/views/SnapGrid.h"
#include "app/views/ViewColours.h"
#include "app/views/ruler/TimeRulerView.h"
#include "app/views/tools/ToolHosts.h"
#include "platform/mfc/SplitterWnd.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/bars/SplitterWndEx.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CFenwirthDoc;
class CSeq;
class CTool;
class CTempoListView;
class CChkBit;
class CZoomFader;
class COurToolTipCtrl;

class CTempoView : public CView, public CAppView, public IToolUIHost {
    DECLARE_DYNCREATE(CTempoView)
public:
    static constexpr UINT kCmdSelectTool = 32810, kCmdEraseTool = 32813, kCmdDrawTool = 32814, kCmdLineTool = 32815,
                          kCmdZoomIn = 32942, kCmdZoomOut = 32943, kCmdTimeZoomIn = 32940, kCmdTimeZoomOut = 32941,
                          kCmdZoomMode = 33119, kCmdSnapSettings = 33155, kCmdRulerSnapSettings = 32956, kCmdSnap = 32816, kCmdFirstSnapInterval = 39001,
                          kCmdLastSnapInterval = 39011, kSnapMenu = 890;
    enum ToolId : int { kSelect = 5, kFreeDraw = 6, kErase = 7, kLineDraw = 8 };

    CTempoView();
    ~CTempoView() override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32882; }
    void GetViewTitle(CString& title) override;
    // The block of TempoViewState.h: both frames' placements, the frame kind, the zooms, the
    // scroll and the column widths. The frame takes the placement of its own kind.
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CFenwirthDoc* GetProjectDocument() const;
    CSeq* GetProject() const;
    LONG GetTopValue() const { return m_top; }
    LONG GetValuePerPixel() const { return m_perPixel; }
    LONG GetLeftTicks() const { return m_left; }
    LONG GetZoom() const { return m_zoom; }
    int GetToolId() const { return m_toolId; }
    void SelectTool(int id);
    // Refused (FALSE) outside 1..100; the value at the middle row stays put.
    BOOL SetValueZoom(LONG perPixel);
    void UndoValueZoom();
    LONG RowOfValue(LONG value) const;
    LONG TicksAtColumn(LONG x) const;
    LONG ColumnOfTicks(LONG ticks) const;
    // The rows a stroke may reach: down to the row of value 0, within the client.
    LONG LowestRow() const;
    // The readout strip's text for the time and tempo last under the pointer (FALSE: none yet);
    // the strip calls it as it paints.
    BOOL TakeReadoutText(CString* text);
    BOOL Recording() const;
    // The tempos starting in from..thru replaced by those given, one undo step named by nameId.
    void ApplyTempos(UINT nameId, LONG fromTicks, LONG thruTicks, const std::vector<std::pair<LONG, LONG>>& entries);

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnSize(UINT type, int cx, int cy);
    void OnContextMenu(CWnd* wnd, CPoint screen);
    // The arrows, Home and End stay the graph's while it has the focus.
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    // The graph and the ruler over it start at these ticks (not below 0).
    void ScrollToTicks(LONG ticks);
    // The top value that puts v at the middle row.
    void CenterOnValue(LONG v);
    // The tempo in effect at the now time at the middle row.
    void CenterOnNowTempo();
    // The bars' codes: the horizontal part (low byte) moves the left ticks as the editors' ruler
    // scrolls (a line a quarter note, a page the width, the right end the project's end), the
    // vertical part (high byte) the top value; 0xFF scrolls nothing that way.
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll) override;
    // Time: 0 to the project's end and a page, at the left ticks; tempo: 0 to 100000, a page of the
    // height's values, at 100000 - top.
    void UpdateScrollBars();
    void OnToolCommand(UINT id);
    void OnUpdateToolCommand(CCmdUI* ui);
    void OnZoomIn();
    void OnZoomOut();
    // The time axis, ruler and graph together: x 1.25 in, x 0.8 out (Shift: to 100 and 1), the
    // now time kept in the middle while it is in sight. U takes the time zooms back first.
    BOOL SetTimeZoom(LONG zoom);
    void OnTimeZoomIn();
    void OnTimeZoomOut();
    // The time from..thru across the width; nothing when that needs a zoom outside 1..100.
    void ZoomToTimeRange(LONG from, LONG thru);
    // The values newBottom..newTop across the height, as a step of the value zoom history.
    void ZoomToValueRange(LONG newTop, LONG newBottom);
    // Command 33119: in zoom mode the select tool zooms to a click or a rectangle; the tool in
    // use before comes back when it ends. Z held is zoom mode until it is let go.
    void OnToggleZoomMode();
    void OnUpdateZoomMode(CCmdUI* ui);
    BOOL IsZoomMode() const { return m_zoomMode; }
    BOOL IsZoomKeyHeld() const { return m_zoomKey; }
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnUpdateZoomIn(CCmdUI* ui);
    void OnUpdateZoomOut(CCmdUI* ui);
    // The snap grid (off at first, a quarter note): free-hand points and the ruler's clicks land
    // on it while it is on; an interval picked, or the settings page's OK, turns it on.
    void OnToggleSnap();
    void OnUpdateSnap(CCmdUI* ui);
    void OnSnapInterval(UINT id);
    void OnUpdateSnapInterval(CCmdUI* ui);
    LONG SnappedTicks(LONG ticks) const;
    // Commands 33155 and 32956: the snap settings page on the view's grid.
    void OnSnapSettings();
    // The ruler's snap grid, the one the ruler and the graph snap by (the view's own while it is
    // out of a frame with a ruler).
    CSnapGrid& GetSnapGrid() const;

    // The axis the ruler follows.
    LONG TimeToX(LONGLONG time) override;
    LONGLONG XToTime(LONG x) override;
    LONG TicksToX(LONG ticks) override;
    void XToTicks(LONG* ticks, LONG x) override;
    CFenwirthDoc* GetDocument() override { return GetProjectDocument(); }
    LONG GetCurrentTrack() override { return -1; }
    void SetCurrentTrack(LONG) override {}
    COLORREF GetTrackColor(LONG) override { return viewcolours::kNoTrackColour; }
    LONGLONG GetOriginTime() override;
    BOOL IsNoteGridShown() override { return FALSE; }
    void GetValueRect(RECT* out, LONG) override;
    void CollectTargetTracks(std::vector<LONG>* tracks, std::set<LONG>*, std::set<LONG>*) override;
    BOOL CanEdit() override { return !Recording(); }
    void AutoScroll(LONG, int, int) override {}
    BOOL IsSnapOn() override { return GetSnapGrid().IsSnapEnabled(); }
    LONG GetSnapTicks() override {
        CSnapGrid& snap = GetSnapGrid();
        return snap.IsSnapEnabled() && snap.GetSnapMode() == 0 ? snap.GetSnapStep() : 1;
    }
    LONGLONG SnapTime(LONGLONG time) override;
    LONGLONG SnapTimeNear(LONGLONG time) override { return SnapTime(time); }
    int GetSnapOption() override { return 0; }
    BOOL GetEditOptionA() override { return FALSE; }
    BOOL GetEditOptionB() override { return FALSE; }
    BOOL IsEraseMode() override { return m_toolId == kErase; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    void DrawGrid(HDC dc, const RECT& clip, LONG right);
    // The axis beside the graph repainted after a change of its top or scale.
    void InvalidateLabels();
    void ShowReadout(CPoint point);
    void DrawCurve(HDC dc, const RECT& client, LONG right);
    void InvertNowLine(HDC dc);
    // The graph and its ruler repainted after a change of the time axis.
    void InvalidateAxis();
    // The graph repainted after a change of its top or scale.
    void InvalidateValues();
    // The bars and the frame's faders set to where the axes now are.
    void AxesChanged();
    // The top held so that the graph fills its height (see tempograph::HeldTop).
    void HoldTop();

    std::unique_ptr<CTool> m_tool;
    int m_toolId = kSelect;
    LONG m_top;
    LONG m_perPixel;
    LONG m_left = 0;
    LONG m_zoom = 96;  // pixels a quarter note
    LONG m_now = 0;
    BOOL m_centred = FALSE;
    LONG m_readTicks = 0x7FFFFFFF, m_readValue = -1;  // the pair the readout shows
    BOOL m_readoutPending = FALSE;                      // the readout asked to repaint, not yet painted
    LONG m_labelsTop = -1, m_labelsPerPixel = -1;      // the scale the axis was last asked to show
    // One grid for the graph's points and its ruler's clicks: a quarter note, off at first.
    mutable CSnapGrid m_snap;
    std::vector<std::pair<LONG, LONG>> m_zoomHistory;  // (top value, value per pixel)
    std::vector<std::pair<LONG, LONG>> m_timeHistory;  // (zoom, left ticks)
    BOOL m_zoomMode = FALSE, m_zoomKey = FALSE, m_leftDown = FALSE;
    int m_toolBeforeZoom = kSelect;
};

// The panes left of the ruler and the graph: they paint all of themselves and take no
// activation, so the keys stay the graph's.
class CTempoSidePane : public CView {
    DECLARE_DYNAMIC(CTempoSidePane)
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);

protected:
    DECLARE_MESSAGE_MAP()
};

// The value axis left of the graph: a line and a "%3d.%02d" label every 20 pixels at the graph's
// scale, and value 0 at its row.
class CTempoLabelView : public CTempoSidePane {
    DECLARE_DYNCREATE(CTempoLabelView)
public:
    void OnInitialUpdate() override;
    void OnDraw(CDC* pDC) override;

private:
    CTempoView* GetGraph() const;
};

// The strip over the value axis: the time and the tempo under the pointer, one a line.
class CTempoReadoutView : public CTempoSidePane {
    DECLARE_DYNCREATE(CTempoReadoutView)
public:
    void OnDraw(CDC* pDC) override;
};

// Every tempo of the map as "time<tab>tempo"; a click selects a line and the time it governs and
// (stopped) moves the now time there; Delete removes the selected tempos but the first.
class CTempoListView : public CView {
    DECLARE_DYNCREATE(CTempoListView)
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    CSeq* GetProject() const;
    // The line of entry i: "measure:beat:tick\t%3d.%02d".
    CString LineText(LONG i) const;
    LONG LineHeight() const;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    // Delete and the arrows stay the list's while it has the focus.
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void SelectLine(LONG line);
    LONG m_selected = -1;
};

// What both host frames carry: the bar, the splitters with the readout, ruler, axis, graph and
// list panes, the zoom buttons and faders at the ends of the graph's scroll bars, and the list
// column. The graph finds it through its parent frame.
class CTempoViewHost : public ITimeRulerHost, public CSplitterWndEx::IRecalcLayoutHook,
                       public CCommandSplitterWnd::IScrolledHook {
public:
    static constexpr UINT kTimeFader = 33125, kValueFader = 33124;
    IToolUIHost* GetRulerAxis() override;
    void GetRulerTracks(std::vector<LONG>* tracks) override { tracks->clear(); }
    void ScrollRulerAxis(LONG originTicks) override;
    void InitRulerSnap(CSnapGrid* grid) override;
    CTempoView* GetGraph() const;
    CTimeRulerView* GetRuler() const;
    CTempoListView* GetList() const;
    CTempoLabelView* GetLabels() const;
    CTempoReadoutView* GetReadout() const;
    CFlatBar& GetToolbar() { return m_toolbar; }
    // Command 33168: the list column hidden, or shown at its width and given the focus.
    void ToggleListPane();
    BOOL IsListShown() const { return m_listWidth > 0; }
    // The outer columns' widths; a list width of 0 hides the list.
    LONG GetMainWidth() const;
    LONG GetListWidth() const { return m_listWidth; }
    void SetColumnWidths(LONG mainWidth, LONG listWidth);
    // The frame this composite lives in.
    virtual CFrameWnd* HostFrame() = 0;
    // Below the graph's vertical bar, top to bottom: zoom mode, tempo zoom out, its fader, tempo
    // zoom in; right of its horizontal bar: time zoom out, its fader, time zoom in. A bar too short
    // for them has them out of sight.
    void OnRecalcLayout(CSplitterWndEx* splitter) override;
    void OnPanesScrolled() override;
    CChkBit* GetZoomButton(UINT id) const;
    CZoomFader* GetZoomFader(UINT id) const;
    // The faders moved to the graph's zooms, and the zoom button to its mode, without notices.
    void SyncZoomControls();

protected:
    CTempoViewHost();
    ~CTempoViewHost();
    BOOL CreatePanes(CCreateContext* context);
    void LayoutColumns();
    void UpdateListPane(CCmdUI* ui);
    // The framework moves and saves the frame's active view: the graph, whichever pane has the
    // focus.
    void GiveActivityToGraph();
    // The bar's tool and snap commands go to the graph wherever the focus is.
    BOOL RouteToGraph(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info);
    // The snap button's arrow, or a right click on it, opens the snap menu under it.
    BOOL SnapDropDown(LPARAM lParam, LRESULT* result);
    BOOL SnapContextMenu(CWnd* window, CPoint screen);
    // The view's own keys (table 371), wherever in the frame the focus is.
    BOOL TranslateKeys(MSG* msg);

private:
    void ShowSnapMenu();
    BOOL CreateZoomControls();
    // A fader's change is the graph's new zoom.
    BOOL RouteFader(UINT id, int code, AFX_CMDHANDLERINFO* info);

    CFlatBar m_toolbar;
    CSplitterWnd m_outer;
    CCommandSplitterWnd m_inner;
    std::unique_ptr<CChkBit> m_zoomButtons[5];
    std::unique_ptr<CZoomFader> m_timeFader, m_valueFader;
    std::unique_ptr<COurToolTipCtrl> m_zoomTips;
    BOOL m_panesCreated = FALSE;
    LONG m_listWidth = 0;
    HACCEL m_accel = nullptr;
};

// The handlers both host frames share (defined together in TempoView.cpp).
#define TEMPO_HOST_FRAME_DECLS()                                                     \
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;      \
    CFrameWnd* HostFrame() override { return this; }                                 \
    void OnSize(UINT type, int cx, int cy);                                          \
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override; \
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;           \
    void OnContextMenu(CWnd* window, CPoint screen);                                 \
    void OnToggleList() { ToggleListPane(); }                                        \
    void OnUpdateListPane(CCmdUI* ui) { UpdateListPane(ui); }                        \
    BOOL PreTranslateMessage(MSG* msg) override;

class CTempoViewMDIFrame : public CChildFrame, public CTempoViewHost {
    DECLARE_DYNCREATE(CTempoViewMDIFrame)
public:
    CTempoViewMDIFrame();
    TEMPO_HOST_FRAME_DECLS()
    void RehostView(const RECT* at, BOOL dock) override;
    // "<project> - Tempo".
    void OnUpdateFrameTitle(BOOL addToTitle) override;

protected:
    DECLARE_MESSAGE_MAP()
};

class CTempoViewFloatingFrame : public CFloatingFrame, public CTempoViewHost {
    DECLARE_DYNCREATE(CTempoViewFloatingFrame)
public:
    CTempoViewFloatingFrame();
    TEMPO_HOST_FRAME_DECLS()
    BOOL RehostView(const RECT* rect, const GUID* host) override;
    void Dock(const GUID* site, int how) override;

protected:
    DECLARE_MESSAGE_MAP()
};

class CTempoViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32882; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetFloatingResourceId() override { return 421; }
    UINT GetResourceId() override { return 421; }
    UINT GetNameStringId() override { return 18175; }
    UINT GetAltResourceId() override { return 507; }
    // The current block and the two older ones, each of its own size.
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CTempoViewFactory& TempoViewFactory();
