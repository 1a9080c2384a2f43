// The time area of the track window's bus row: one row per bus beside its strip, as high as the
// strip and scrolled with it, over the clip pane's time axis. Each row shows the bus's automation
// envelopes (streams of the project's system track bound to the bus's container), a shade where
// the selection covers them, its peak label while the frame shows them, and a grey wash over a
// muted bus and, while some buses are soloed, over the others; the now line is an inverted column.
// The envelope tool edits nodes; an Alt drag selects the nodes of the rows it spans in its time
// range; a click moves the now time; a right press on an envelope's node or line opens its menu,
// a right click elsewhere on a row the bus's menu. Files dropped
// on the pane go to the window's drop handling. User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/panes/ToolView.h"
#include "foundation/DrawUtil.h"
#include "platform/mfc/Ole.h"
#include "platform/mfc/View.h"

class CFenwirthDoc;
class CMainsView;
class CStream;
class CTrack;
class CTrackViewFrame;
class CTVBusStrip;
class CTVStateManager;
class CXTimeRulerView;

class CMainsDataView : public CView, public CToolView, public IEnvelopeRows {
    DECLARE_DYNCREATE(CMainsDataView)
public:
    // The envelope menu's items and the pane's menu, whose item 33456 becomes that menu.
    static constexpr UINT kFirstEnvelopeItem = 54272, kLastEnvelopeItem = 54783, kMenu = 855, kEnvelopesItem = 33456;
    // The inset of the envelope band at either end of a row.
    static constexpr LONG kBandInset = 5;

    CMainsDataView();
    ~CMainsDataView() override;

    CFenwirthDoc* GetProjectDocument() const;
    CSeq* GetProject() override;
    // The project's system track, which holds every bus's envelopes; null without one.
    CTrack* GetSystemTrack();

    // ---- Rows: the bus strips of the strip state manager, in the bus pane's order ----
    LONG GetRowCount() override;
    void GetRowRect(RECT* out, LONG row, LONG lane) override;
    void HitTestRow(LONG y, LONG* row, LONG* lane) override;
    LONG GetRowTop(LONG row) override;
    LONG GetRowHeight(LONG row) override;
    LONG GetLaneCount(LONG) override { return 1; }
    LONG GetRowsHeight(LONG n) override;
    void InvalidateRow(LONG row) override;
    BOOL IsRecordArmedStrip(LONG) override { return FALSE; }
    // The row whose span holds y (both ends in, the upper row on a boundary); the row count when
    // none does.
    LONG RowFromY(LONG y);
    LONG RowToBusId(LONG row);
    LONG BusIdToRow(LONG busId);
    // The stream is a bus envelope: an envelope of the system track bound to the bus's container;
    // *busId gets the bus.
    static BOOL IsBusEnvelope(CStream* s, LONG* busId);
    // The envelopes of a row's bus, shown or not.
    void CollectRowEnvelopes(LONG row, std::vector<CStream*>* out);

    // ---- Time: the column's ruler ----
    // Origin and zoom taken from the time ruler.
    void SyncTime();
    LONG AbsTimeToX(LONGLONG t) { return TimeToX(t); }
    LONGLONG GetNowTime() const { return m_tNow; }
    LONG GetNowX() const { return m_nowShownX; }

    // ---- IEnvelopeRows ----
    BOOL EnvelopeRowAt(LONG y, LONG* row) override;
    CTrack* EnvelopeRowTrack(LONG row) override;
    BOOL IsRowEnvelope(LONG row, CStream* stream) override;
    // The row less kBandInset pixels at either end, for drawing and editing alike: value 1 on
    // the row's top + 5, 0 on its bottom - 5.
    BOOL EnvelopeBand(LONG row, RECT* out) override;
    // Bus rows hold no clips, so no clip gives envelopes of its own here.
    BOOL ClipEnvelopeBand(LONG, CStream*, RECT*) override { return FALSE; }
    static RECT BandOfRow(const RECT& row);
    LONG EnvelopeTimeToX(LONGLONG t) override { return TimeToX(t); }
    LONGLONG EnvelopeXToTime(LONG x) override { return XToTime(x, FALSE); }
    void InvalidateEnvelopeRow(LONG row) override { InvalidateRow(row); }
    BOOL IsEnvelopeRecording() override;
    CFenwirthDoc* EnvelopeDocument() override { return GetProjectDocument(); }
    CWnd* EnvelopeWindow() override { return this; }

    // ---- Commands ----
    CEnvelopeManager& GetEnvelopeManager() { return m_envelopes; }
    CEnvelopeTool* GetTool() const { return m_tool.get(); }
    // An item of the last envelope menu: shows or hides an envelope, or creates one (one undo step).
    void OnEnvelopeMenuCommand(UINT id);
    void ShowAllEnvelopes(BOOL show);
    // The envelope tool takes the frame's state: it edits only while the frame's tool is active.
    void ApplyEnvelopeToolState();
    // The frame's bus peak labels switched; each row then shows its bus's highest peak.
    void ToggleStripFlag();
    // A peak label's box at the top right corner of a row: the bus's highest peak since its
    // meter's last reset in dB with one decimal ("-INF" before any), in the colour the meter
    // read-out gives that level, on black. Empty when the row is too low for it.
    static RECT PeakLabelRect(const RECT& row);
    // The label in its box of the row (nothing when the row is too low for one); measured FALSE
    // draws "-INF".
    static void PaintPeakLabel(HDC dc, const RECT& row, BOOL measured, double db);
    void InvalidatePeakLabels();
    void InvalidatePeakLabel(LONG busId);
    // The rubber band's selection applied: the events of the rows' envelopes in the time range.
    void SelectRange(LONG firstRow, LONG lastRow, LONGLONG from, LONGLONG thru);

    // ---- Painting ----
    // The rows into the DC over the update box.
    void PaintRows(HDC dc, const RECT& box);
    void MoveNowLine(LONGLONG now);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    // On an envelope's node or line the press opens its menu, and the release then does nothing.
    void OnRButtonDown(UINT flags, CPoint point);
    // A quick second right press is a press all the same.
    void OnRButtonDblClk(UINT flags, CPoint point) { OnRButtonDown(flags, point); }
    void OnRButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnCancelMode();
    void OnContextMenu(CWnd* wnd, CPoint point);
    // The prompt of an envelope item of the bus menu, from the manager that built it.
    BOOL GetMenuItemPrompt(UINT id, CString& prompt) const override;
    void OnMeasureItem(int id, LPMEASUREITEMSTRUCT measure);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT draw);
    void OnDropFiles(HANDLE drop);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CXTimeRulerView* Ruler() const;
    CMainsView* BusPane() const;
    BOOL TransportRunning();
    void SelectionBand(HDC dc, LONG busId, const RECT& row);
    void DrawPeakLabel(HDC dc, CTVBusStrip* strip, const RECT& row);
    void EndRubberBand();

    CTrackViewFrame* m_frame = nullptr;
    CTVStateManager* m_states = nullptr;
    CClipsTimeRuler m_ruler;
    CEnvelopeManager m_envelopes;
    std::unique_ptr<CEnvelopeTool> m_tool;
    // Registered as the pane's drop target; dropped files arrive as WM_DROPFILES.
    COleDropTarget m_dropTarget;
    LONG m_contextRow = -1;
    LONGLONG m_tNow = 0;
    LONG m_nowShownX = -1;
    BOOL m_rubberBand = FALSE;
    // The left button went down here: a release whose press was another window's (a dialog closed
    // by a double-click over the pane) moves nothing.
    BOOL m_leftPressed = FALSE;
    LONG m_pressRow = -1;
    POINT m_press{0, 0};
    LONGLONG m_pressTime = 0;
    CPaneBackBuffer m_back;
};
