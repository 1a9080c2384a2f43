// The piano roll's controller pane: under the note grid, the values of the shown tracks' events
// of the shown kinds against the grid's time axis, with a value scale of the current kind beside
// it. The pane edits the current kind with its own tools; the frame chooses the tool, keeps the
// kind and the lanes (velocity and the kinds in use on the shown tracks). Velocities of the current
// track's notes are drawn as solid bars rising from the band's bottom edge, other values as bars
// with a marker at their value (the wheel's from the centre row). The draw tool paints the current
// kind freehand (a column per pixel; velocities hold between the columns the pointer skipped) or,
// with Shift held at the press, along a straight line, and writes it at the release: the notes'
// velocities under the stroke, or, for other kinds, the events of the kind in the stroke's time
// replaced by one event per change of row. A press on a marker of another kind makes that kind
// current; with Alt, a press on one of the current kind erases the kind's events the pointer
// passes. Each gesture is one undo step. User-interface thread.
#pragma once

#include <string>

#include <memory>
#include <vector>

#include "app/views/tools/Tool.h"
#include "platform/mfc/View.h"
#include "ui/controls/NWControlSite.h"

class CPianoRollView;
class CPianoRollViewFrame;
class CControllerView;
class CFenwirthDoc;

// One controller lane: kind 0 velocity, 1 pitch wheel, 2 channel aftertouch, 3 controller, 4 RPN,
// 5 NRPN; the number of a controller, RPN or NRPN; channel 0..15 or -1 for any.
struct ControllerSpec {
    LONG kind = 0;
    LONG number = 0;
    LONG channel = -1;
    LONG shown = 1;
};

class CEvent;
class CMenu;
class CNWBitmapDropDownCtrl;
class CSeq;
class CStream;
class CTrack;
class CUndoComposite;

// The pane's value mapping and the kinds of events. The usable band is the pane's height less 4 px at either edge.
namespace valuepane {
// 16383 for the wheel, RPN and NRPN; 127 for everything else.
int GetMaxValue(int kind);
// The row of a value: bottom - 4 - value x band / max, truncated; a band of no height puts every
// value on the row bottom - 4.
int ValueToY(int value, const RECT& pane, int max);
// The value of a row, rounded and clamped to 0..max; with the wheel's detent a row within 1% of
// the centre gives the centre exactly. A pane of 8 px or less has no band: 0, the centre for the
// wheel.
int YToValue(int y, const RECT& pane, int max, bool wheelDetent);
// The y of a line from (x0, y0) to (x1, y1) at x, in whole pixels.
int LineInterpolate(int x, int x0, int x1, int y0, int y1);
// The kind an event's value belongs to (its channel, -1 for notes); false for events without one.
bool KindOfEvent(const CEvent& e, ControllerSpec* out);
// Kind, number and channel alike; a channel of -1 takes any channel.
bool SameKind(const ControllerSpec& a, const ControllerSpec& b);
// The value and the largest value of an event that has one.
bool EventValue(const CEvent& e, int* value, int* max);
// An event of the kind with the value, on the channel.
CEvent MakeEvent(const ControllerSpec& kind, int channel, int value);
// "Velocity", "Pitch Wheel (Channel 1)", "Controller: Volume (Channel 1)" and so on: controller,
// RPN and NRPN names from the instrument of the port and the kind's channel.
CString KindLabel(CSeq* seq, const ControllerSpec& kind, LONG port);
// Velocity and the kinds of the events in the clips, each once, by number, then kind, then
// channel.
std::vector<ControllerSpec> KindsInUse(const std::vector<CStream*>& clips);
}  // namespace valuepane

// The kind menu of the pane: the kinds given, the current one checked, and an item that names any
// other kind in a dialog, shown at the screen point; the chosen kind in *current. FALSE when
// nothing was chosen.
BOOL RunValueKindMenu(CWnd* owner, CSeq* seq, LONG port, int x, int y, const std::vector<ControllerSpec>& kinds,
                      ControllerSpec* current);


// The pane's tools: they reach the project through the pane.
class CValueTool : public CEventTool {
public:
    CValueTool(CControllerView* pane, HCURSOR cursor, int toolId) : CEventTool(cursor, toolId), m_pane(pane) {}
    // The gesture ends and nothing more is written.
    virtual void Cancel(CWnd* window) = 0;
    // Per column of the pane while a stroke is under way: 0 unpainted, else the painted y plus 1.
    virtual const std::vector<int>* GetFreehandColumns() const { return nullptr; }
    // An erase under way: its own removals do not end it.
    virtual BOOL IsErasing() const { return FALSE; }
    // The hits are drawn from their working copies (a drag of values or times under way).
    virtual BOOL IsDraggingHits() const { return FALSE; }

    // The working copies written as one undo step: moved, or copied beside the originals. S_OK,
    // S_FALSE with nothing to write, E_FAIL with the project as it was.
    HRESULT CommitMove(BOOL copy);

protected:
    // With the one pressed event selected, the rest of the selection's events of shown kinds join
    // the hits.
    void AddSelectedHits();

    CControllerView* m_pane;
};

// The draw tool of the pane (id 1200). A press on a marker of the pane's kind drags the value of
// that event (with the rest of the selection when it was selected), in its time.
class CValueToolDraw final : public CValueTool {
public:
    explicit CValueToolDraw(CControllerView* pane);
    ~CValueToolDraw() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    BOOL CanAutoScroll(BOOL* horizontal, BOOL* vertical) override;

    const std::vector<int>* GetFreehandColumns() const override { return m_columns.empty() ? nullptr : &m_columns; }
    BOOL IsErasing() const override { return m_eraseGroup != nullptr; }
    BOOL IsDraggingHits() const override { return m_bLButtonDown && !m_hits.empty(); }
    void Cancel(CWnd* window) override;

private:
    void DrawLineFeedback(CWnd* window, POINT to);
    void FinishErase();

    std::vector<int> m_columns;
    int m_minColumn = 0, m_maxColumn = 0;
    POINT m_strokeStart{0, 0};
    POINT m_strokeLast{kNoPoint, kNoPoint};
    BOOL m_line = FALSE;
    std::unique_ptr<CUndoComposite> m_eraseGroup;
    LONG m_eraseAnchor = 0;
    static constexpr LONG kNoPoint = -2147483647 - 1;
};

// The select tool of the pane (id 1100): a press on a marker of the current kind picks it (with
// the rest of the selection when it was selected; Ctrl takes it out, Shift adds), a drag moves the
// picked events in value and time (a velocity's time stays; Shift keeps the drag to the first
// direction it takes), Ctrl down at the release copies them; a press elsewhere draws a band that
// selects the events of the shown kinds inside it in time and value.
class CValueToolSelect final : public CValueTool {
public:
    enum State { kIdle = 0, kPending = 1, kDragging = 2, kBand = 3 };
    static constexpr UINT_PTR kTimer = 4999;

    explicit CValueToolSelect(CControllerView* pane);

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    void OnTimer(CWnd* window, UINT_PTR id) override;
    void DrawFeedback(CWnd* window) override;
    void Cancel(CWnd* window) override;
    BOOL IsDraggingHits() const override { return m_nDragState == kDragging && !m_hits.empty(); }

private:
    void SelectBand(UINT flags);

    RECT m_band{0, 0, 0, 0};
    BOOL m_bandShown = FALSE;
    BOOL m_moveTime = TRUE, m_moveValue = TRUE;
    POINT m_previous{0, 0};
};

class CControllerView : public CView {
    DECLARE_DYNCREATE(CControllerView)
public:
    enum : int { kToolSelect = 1100, kToolDraw = 1200, kToolScrub = 1400 };

    CControllerView();
    ~CControllerView() override;

    void OnDraw(CDC* pDC) override;
    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;

    CPianoRollViewFrame* GetFrame() const;
    CPianoRollView* GetGrid() const;
    CFenwirthDoc* GetProjectDocument() const;

    // 1100 gives the select tool, 1200 the draw tool; an id of a tool the pane does not have
    // leaves it without one.
    void SetTool(int id);
    int GetToolId() const { return m_tool ? m_tool->GetToolId() : 0; }
    CValueTool* GetTool() const { return m_tool.get(); }

    // ---- mapping ----
    RECT GetPaneRect();
    ControllerSpec GetKind();
    // The kind is the pane's, on its channel (a kind of any channel takes every channel).
    BOOL IsCurrentKind(const ControllerSpec& kind);
    int ValueToY(int value);
    int YToValue(int y);
    // Through the note grid's time axis, so that the pane scrolls and zooms with it.
    LONG TicksToClientX(LONGLONG ticks);
    LONG ClientXToTicks(LONG x);
    // The track the pane edits: the frame's current track; -1 when none.
    LONG GetTrackKey();

    // ---- edits ----
    // A freehand stroke or a straight line written: the velocities of the track's notes under it,
    // each from the y at the note's column, clamped to 1..127, as one undo step; FALSE when nothing
    // changed or the edit was refused.
    BOOL ApplyColumns(const std::vector<int>& columns, int minColumn, int maxColumn);
    BOOL ApplyLine(POINT from, POINT to);
    // The marker of a current track's event of a shown kind under the point (a note never is);
    // with currentOnly, of the current kind only.
    BOOL HitMarker(int x, int y, CStream** stream, LONG* index, ControllerSpec* kind, BOOL currentOnly = FALSE);
    // The events of the current kind from tick t0 to t1 removed at once into the group; TRUE when
    // one was met.
    BOOL EraseRange(LONG t0, LONG t1, CUndoComposite* group);
    // The current track's events of the current kind from t0 to t1 removed into the group; TRUE
    // when one was met, *refused when a removal could not be made (the rest are left).
    BOOL RemoveCurrentKind(CTrack* track, LONG t0, LONG t1, CUndoComposite* group, BOOL* refused);
    CUndoComposite* NewEraseGroup();
    BOOL FileEraseGroup(std::unique_ptr<CUndoComposite> group);

    int OnCreate(LPCREATESTRUCT lpcs);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnTimer(UINT_PTR id);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);

protected:
    DECLARE_MESSAGE_MAP()

private:
    // yAtColumn: per pane column the y to take, or -1.
    BOOL EditVelocities(LONG t0, LONG t1, const std::vector<int>& yAtColumn);
    // The events of the current kind from t0 to t1 replaced by one at each column whose row
    // differs from the last one written.
    BOOL EditControllers(int xa, int xb, const std::vector<int>& yAtColumn);
    void DrawVelocities(HDC dc, const RECT& pane);
    void DrawControllers(HDC dc, const RECT& pane, LONG track, BOOL front);
    // The rows an event's value bar covers down to its baseline (none for a ring).
    static void ValueBar(const RECT& pane, const CEvent& e, int* top, int* bottom);
    // DrawValue with the pen and brush the DC holds, the bar filled with the given brush.
    void DrawValueWith(HDC dc, const RECT& pane, const CEvent& e, LONGLONG fixedTicks, HBRUSH bar);
    void DrawValue(HDC dc, const RECT& pane, const CEvent& e, LONGLONG fixedTicks, COLORREF fill, COLORREF pen,
                   COLORREF brush);

    std::unique_ptr<CValueTool> m_tool;
    BOOL m_cancelling = FALSE;
    // The now line's column as last painted (-1: none), and the x of the press a release may
    // make a click of (-1: none).
    LONG m_nowX = -1;
    LONG m_pressX = -1;
};

// The cell over the scale: a lane switch that hides or shows every lane of the pane (and, with no
// lanes yet, takes those in use on the current track), and under it a drop-down naming the pane's
// kind, whose menu chooses another among velocity and the kinds in use on the current track.
class CControllerLabelView : public CView, public CNWControlSite {
    DECLARE_DYNCREATE(CControllerLabelView)
public:
    CControllerLabelView();
    ~CControllerLabelView() override;

    void OnDraw(CDC* pDC) override;
    void OnUpdate(CView*, LPARAM hint, CObject*) override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnSize(UINT type, int cx, int cy);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The caption from the frame's kind and current track.
    void RefreshCaption();
    CString GetCaption() const;

    // ---- control site ----
    void Invalidate() override { if (m_hWnd) CWnd::Invalidate(FALSE); }
    void ClientToScreen(POINT* pt) override { if (m_hWnd) CWnd::ClientToScreen(pt); }
    void ScreenToClient(POINT* pt) override { if (m_hWnd) CWnd::ScreenToClient(pt); }
    CWnd* GetWnd() override { return this; }
    void RecalcLayout() override;
    DWORD GetHostCookie() override { return 0; }
    int GetIndex() override { return 0; }
    BOOL EditControlText(CNWControl*, CString*) override { return FALSE; }
    void OnHostHook() override {}
    void OnControlContextMenu(CNWControl* control, UINT flags, CMenu* menu) override;
    void OnControlClicked(CNWControl* control, UINT flags) override;
    void RefreshControl(CNWControl* control) override;

protected:
    DECLARE_MESSAGE_MAP()

private:
    // The frame's current track (null without one), with the frame and the project.
    CTrack* CurrentTrack(CPianoRollViewFrame** frame, CSeq** seq);

    CNWBitmapDropDownCtrl* m_laneControl = nullptr;  // owned by the site
    CNWBitmapDropDownCtrl* m_kindControl = nullptr;
};

// The value scale left of the pane: quarter steps of the kind's range, its top and bottom.
class CControllerScaleView : public CView {
    DECLARE_DYNCREATE(CControllerScaleView)
public:
    void OnDraw(CDC* pDC) override;
    void OnUpdate(CView*, LPARAM hint, CObject*) override;
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

protected:
    DECLARE_MESSAGE_MAP()
};
