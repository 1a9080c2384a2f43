/*
 * Shows one audio clip or loop as a waveform with rulers, slice markers and value lanes, edits it
 * by mouse, and plays it for preview. The document's selection sets m_stream; Material() lays its
 * audio pieces end to end in samples, UpdateLength() gives their total to m_zoom, and painting and
 * hit tests both map through m_zoom. The child windows hand their mouse messages to the view,
 * which keeps one drag in m_drag and turns a finished drag into a CLoopEdits edit followed by
 * RefreshAll(). A preview plays clones of the same pieces while a timer moves an XOR line over the
 * pane. Because pieces point into the clip's events, they are collected again after anything that
 * may change the clip.
 */
#include "app/views/loopcon/LoopConstrView.h"

#include <algorithm>
#include <cmath>

#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/ProjectAudioBridge.h"
#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsGeometry.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/loopcon/LoopEdits.h"
#include "audio/clips/AudClip.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/DrawUtil.h"
#include "model/Event.h"
#include "model/LoopMarkerManager.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Menu.h"
#include "ui/framework/MemDC.h"
#include "ui/framework/ZoomFader.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Resource.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewDefaults.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

// {8BB28003-0C82-11D4-9CCD-0050DAC9CAC1}
constexpr GUID kLoopDockPosition = {0x8BB28003, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
// These are the values OnUpdate() switches on. The two content hints look the shown clip up again
// by its id, the two picking hints read the document's selection anew, and a value not listed is
// ignored.
constexpr LONG kHintToolbar = 9, kHintSelection = 13, kHintLoopContent = 15, kHintReselect = 17,
               kHintPickClip = 20;
constexpr UINT kPaneId = 4, kRulerId = 1, kScrollId = 3;
// These are indexes into the program's screen colour table, not colours, so they must go through
// Screen() before they reach a pen or brush.
constexpr int kBackground = 39, kCentreLine = 22, kRulerText = 1, kGainLane = 40, kPanLane = 41,
              kPitchLane = 23;
// Positions are kept in fixed-point ticks, 65536 to a whole tick. With 960 ticks to a beat, one
// beat is 960 * 65536 = 62914560 of them, which is why positions are LONGLONG.
constexpr double kTicksPerBeat = 960.0, kFixed = 65536.0;
// A trimmed window keeps this much (fixed-point ticks, about 15 ticks) between its edges.
constexpr LONGLONG kMinWindow = 1000000;
constexpr UINT kStartEdgeCursor = 1350, kEndEdgeCursor = 1346;
constexpr UINT kPitchCaption = 17677, kPitchLabelFormat = 17772;

// Falls back to the system's left-right sizing cursor when there is no resource module or it lacks
// the cursor. LoadCursorW gives shared cursors, so callers must not destroy the result.
HCURSOR EdgeCursor(UINT id) {
    HINSTANCE module = AfxGetResourceHandle();
    HCURSOR c = module ? LoadCursorW(module, MAKEINTRESOURCEW(id)) : nullptr;
    return c ? c : LoadCursorW(nullptr, IDC_SIZEWE);
}

COLORREF Screen(int index) { return ProgramScreenColors().GetScreenColor(index); }

// The brush is never selected into the DC, so it can be deleted right after the call. FillRect
// leaves out the right and bottom edges of the rectangle.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// Draws with whatever pen is selected. LineTo leaves out the end point, so a line from y 10 to y
// 20 covers 10 to 19; callers that need the last pixel pass one more.
void Line(HDC dc, int x0, int y0, int x1, int y1) {
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

void Text(HDC dc, int x, int y, const CString& text) { TextOutW(dc, x, y, text.GetString(), text.GetLength()); }

}  // namespace

// Takes the first stream, in the selection's own order, that holds audio and is itself selected. A
// null selection or one without such a stream gives null, which leaves the view empty.
CStream* FirstSelectedAudioClip(CTrkEvtSelection* selection) {
    if (selection)
        for (CStream* s : selection->GetSelectedStreams())
            if (s->GetEventCount() > 0 && s->GetAudioEventCount() > 0 && selection->IsStreamSelected(s)) return s;
    return nullptr;
}

BEGIN_MESSAGE_MAP(CLCVChildWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CLCVChildWnd::OnPaint() {
    // The derived windows draw through Paint() into the buffer, not onto the screen. The buffer is
    // declared after dc and so is destroyed first, while dc is still open.
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    CMemDC buffer(&dc);
    Paint(&buffer, client);
}

BEGIN_MESSAGE_MAP(CLoopConstrPaneWnd, CLCVChildWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CAPTURECHANGED()
    ON_WM_RBUTTONDOWN()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

void CLoopConstrPaneWnd::OnMouseLeave() { m_view->PaneMouseLeave(); }

void CLoopConstrPaneWnd::OnRButtonDown(UINT, CPoint point) { m_view->ShowPreviewMenu(point); }

void CLoopConstrPaneWnd::Paint(CDC* dc, const RECT& client) { m_view->PaintPane(dc, client); }

void CLoopConstrPaneWnd::OnLButtonDown(UINT, CPoint point) { m_view->PaneButtonDown(point); }
void CLoopConstrPaneWnd::OnMouseMove(UINT, CPoint point) {
    // Told when the pointer leaves, so that a value label does not stay behind.
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    // Windows drops the request once it has reported the pointer leaving, so it is made again on
    // each move. Asking again while the pointer is still inside just renews it.
    TrackMouseEvent(&track);
    m_view->PaneMouseMove(point);
}
void CLoopConstrPaneWnd::OnLButtonUp(UINT, CPoint point) { m_view->PaneButtonUp(point); }
void CLoopConstrPaneWnd::OnLButtonDblClk(UINT, CPoint point) { m_view->PaneDoubleClick(point); }
// A capture taken away in mid-drag undoes the drag. After a normal release this runs too, but
// PaneButtonUp() has emptied m_drag by then and CancelDrag() finds nothing to put back.
void CLoopConstrPaneWnd::OnCaptureChanged(CWnd* other) {
    if (other != this) m_view->CancelDrag();
}

BEGIN_MESSAGE_MAP(CLCVHorizRulerWnd, CLCVChildWnd)
    ON_WM_LBUTTONDBLCLK()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

void CLCVHorizRulerWnd::OnLButtonDown(UINT, CPoint point) { m_view->BandButtonDown(point); }
void CLCVHorizRulerWnd::OnMouseMove(UINT, CPoint point) {
    // Only a drag the ruler began follows the pointer here.
    if (::GetCapture() == m_hWnd) m_view->PaneMouseMove(point);
}
// Shares the pane's release code. A drag begun on the ruler is a marker drag or a marker removal,
// and those use the point's x alone, so the ruler's different y origin does no harm.
void CLCVHorizRulerWnd::OnLButtonUp(UINT, CPoint point) { m_view->PaneButtonUp(point); }
void CLCVHorizRulerWnd::OnCaptureChanged(CWnd* other) {
    if (other != this) m_view->CancelDrag();
}

void CLCVHorizRulerWnd::Paint(CDC* dc, const RECT& client) { m_view->PaintHorizRuler(dc, client); }

// The ruler has three zones. In the marker band at the top a double click adds or restores a
// marker, in the lower half it switches between beats and samples, and between the two it does
// nothing.
void CLCVHorizRulerWnd::OnLButtonDblClk(UINT, CPoint point) {
    RECT client;
    GetClientRect(&client);
    if (!m_view->GetShownStream()) return;
    if (point.y < m_view->Metrics().bandHeight) {
        m_view->BandDoubleClick(point.x);
        return;
    }
    if (point.y < client.bottom / 2) return;
    m_view->SetRulerMode(m_view->GetRulerMode() == CLoopConstrView::kRulerBeats ? CLoopConstrView::kRulerSamples
                                                                                  : CLoopConstrView::kRulerBeats);
}

void CLCVVertRulerWnd::Paint(CDC* dc, const RECT& client) { m_view->PaintVertRuler(dc, client); }

BEGIN_MESSAGE_MAP(CLCVVertRulerWnd, CLCVChildWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CAPTURECHANGED()
    ON_WM_RBUTTONDOWN()
END_MESSAGE_MAP()

void CLCVVertRulerWnd::OnRButtonDown(UINT, CPoint point) { m_view->ShowVertScaleMenu(point); }

// Begins a vertical zoom drag. m_lastY holds the pointer's last row, so each move adds its own
// small change to the zoom instead of measuring from the press.
void CLCVVertRulerWnd::OnLButtonDown(UINT, CPoint point) {
    if (!m_view->GetShownStream()) return;
    m_dragging = TRUE;
    m_lastY = point.y;
    SetCapture();
}

void CLCVVertRulerWnd::OnMouseMove(UINT, CPoint point) {
    ::SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    if (!m_dragging) return;
    // Moving up gives a positive difference and so a larger zoom. m_lastY advances even when
    // SetVerticalZoom() is held at a limit, so turning round takes effect at once rather than
    // after the overshoot is undone.
    m_view->SetVerticalZoom(m_view->GetVerticalZoom() + float(m_lastY - point.y) * CLoopConstrView::kVerticalZoomPerPixel);
    m_lastY = point.y;
}

void CLCVVertRulerWnd::OnLButtonUp(UINT, CPoint) {
    m_dragging = FALSE;
    if (::GetCapture() == m_hWnd) ReleaseCapture();
}

void CLCVVertRulerWnd::OnLButtonDblClk(UINT, CPoint) { m_view->SetVerticalZoom(1.0f); }

void CLCVVertRulerWnd::OnCaptureChanged(CWnd* other) {
    if (other != this) m_dragging = FALSE;
}

BEGIN_MESSAGE_MAP(CLCVSizeBox, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

void CLCVSizeBox::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    Fill(dc.m_hDC, client, GetSysColor(COLOR_BTNFACE));
    DrawFrameControl(dc.m_hDC, &client, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

void CLCVSizeBox::OnLButtonDown(UINT, CPoint point) {
    CWnd* frame = GetParentFrame();
    if (!frame) return;
    RECT r{};
    frame->GetWindowRect(&r);
    m_frameSize = SIZE{r.right - r.left, r.bottom - r.top};
    // The press point is kept in screen coordinates. The box moves along with the frame's corner,
    // so the same pointer position would give different client coordinates as the frame grows.
    m_press = point;
    ClientToScreen(&m_press);
    m_dragging = TRUE;
    SetCapture();
}

void CLCVSizeBox::OnMouseMove(UINT, CPoint point) {
    ::SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
    CWnd* frame = m_dragging ? GetParentFrame() : nullptr;
    if (!frame) return;
    POINT at = point;
    ClientToScreen(&at);
    // Never so small that the bars and the bottom row no longer fit.
    const int cx = std::max<int>(m_frameSize.cx + int(at.x - m_press.x), 160);
    const int cy = std::max<int>(m_frameSize.cy + int(at.y - m_press.y), 120);
    // The size is the one at the press plus the whole distance moved since, so rounding or skipped
    // moves do not add up. A frame 600 wide dragged 500 to the left comes to 100 and is held at
    // 160.
    frame->SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CLCVSizeBox::OnLButtonUp(UINT, CPoint) {
    m_dragging = FALSE;
    if (::GetCapture() == m_hWnd) ReleaseCapture();
}

void CLCVSizeBox::OnCaptureChanged(CWnd* other) {
    if (other != this) m_dragging = FALSE;
}

IMPLEMENT_DYNCREATE(CLoopConstrView, CView)

BEGIN_MESSAGE_MAP(CLoopConstrView, CView)
    ON_COMMAND_RANGE(CLoopConstrView::kCmdShowGain, CLoopConstrView::kCmdShowPitch, &CLoopConstrView::ToggleLane)
    ON_UPDATE_COMMAND_UI_RANGE(CLoopConstrView::kCmdShowGain, CLoopConstrView::kCmdShowPitch, &CLoopConstrView::OnUpdateLane)
    ON_COMMAND(CLoopConstrView::kCmdBeatMode, &CLoopConstrView::OnBeatMode)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdBeatMode, &CLoopConstrView::OnUpdateBeatMode)
    ON_COMMAND(CLoopConstrView::kCmdTempoMode, &CLoopConstrView::OnTempoMode)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdTempoMode, &CLoopConstrView::OnUpdateTempoMode)
    ON_COMMAND(CLoopConstrView::kCmdResetMarkers, &CLoopConstrView::OnResetMarkers)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdResetMarkers, &CLoopConstrView::OnUpdateLoopCommand)
    ON_COMMAND_RANGE(CLoopConstrView::kCmdPreviousSlice, CLoopConstrView::kCmdNextSlice, &CLoopConstrView::OnStepSlice)
    ON_UPDATE_COMMAND_UI_RANGE(CLoopConstrView::kCmdPreviousSlice, CLoopConstrView::kCmdNextSlice, &CLoopConstrView::OnUpdateLoopCommand)
    ON_COMMAND_RANGE(CLoopConstrView::kCmdZoomIn, CLoopConstrView::kCmdZoomOut, &CLoopConstrView::OnZoom)
    ON_CONTROL(CZoomFader::kChanged, CLoopConstrView::kZoomFaderId, &CLoopConstrView::OnZoomFader)
    ON_COMMAND(CLoopConstrView::kCmdNormalTool, &CLoopConstrView::OnToolNormal)
    ON_COMMAND(CLoopConstrView::kCmdMarkerTool, &CLoopConstrView::OnToolMarker)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdNormalTool, &CLoopConstrView::OnUpdateTool)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdMarkerTool, &CLoopConstrView::OnUpdateTool)
    ON_COMMAND(CLoopConstrView::kCmdPreview, &CLoopConstrView::OnPreview)
    ON_COMMAND(CLoopConstrView::kCmdPreviewToggle, &CLoopConstrView::OnPreview)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdPreview, &CLoopConstrView::OnUpdatePreview)
    ON_COMMAND(CLoopConstrView::kCmdStopPreview, &CLoopConstrView::OnStopPreview)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdStopPreview, &CLoopConstrView::OnUpdateStopPreview)
    ON_COMMAND(CLoopConstrView::kCmdPreviewOnClick, &CLoopConstrView::OnPreviewOnClick)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdPreviewOnClick, &CLoopConstrView::OnUpdatePreviewOnClick)
    ON_COMMAND(CLoopConstrView::kCmdPreviewLoop, &CLoopConstrView::OnPreviewLoop)
    ON_UPDATE_COMMAND_UI(CLoopConstrView::kCmdPreviewLoop, &CLoopConstrView::OnUpdatePreviewLoop)
    ON_WM_TIMER()
    ON_WM_HSCROLL()
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CLoopConstrView::CLoopConstrView()
    : CAppView(33434), m_metrics(ComputeLoopViewMetrics(GetSystemMetrics(SM_CXVSCROLL), GetSystemMetrics(SM_CYHSCROLL))) {}

CLoopConstrView::~CLoopConstrView() = default;

CBaseAppViewFactory* CLoopConstrView::GetFactory() { return &LoopConstrViewFactory(); }

CFenwirthDoc* CLoopConstrView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// Null means "treat as a plain clip": either no clip is shown, it has no loop data, or the loop
// data is there but not looping. Edge trimming is offered in that case, and markers, slices and
// lanes in the other.
CStreamLoopRemix* CLoopConstrView::GetLoop() const {
    CStreamLoopRemix* loop = m_stream ? m_stream->FindLoopRemix() : nullptr;
    return loop && loop->IsLooping() ? loop : nullptr;
}

void CLoopConstrView::GetViewTitle(CString& title) {
    title.Format(u"%s - %s", DocumentFrameTitle(m_pDocument).GetString(), LoadAppText(18292).GetString());
}

// A return of -1 makes Windows abandon the view. The steps that can fail come before the view is
// registered and the timers are started, so a failed creation leaves neither behind.
int CLoopConstrView::OnCreate(LPCREATESTRUCT lpcs) {
    if (CView::OnCreate(lpcs) == -1) return -1;
    if (auto* frame = dynamic_cast<CBaseAppFrame*>(GetParent())) SetHostFrame(frame);
    const RECT none{0, 0, 0, 0};
    // The pane is the one child created without WS_VISIBLE. OnInitialUpdate() shows it, and
    // OnSize() has usually laid it out by then.
    if (!m_hruler.Create(nullptr, u"Loop Ruler", WS_CHILD | WS_VISIBLE, none, this, kRulerId) ||
        !m_vruler.Create(nullptr, u"Loop Scale", WS_CHILD | WS_VISIBLE, none, this, kRulerId) ||
        !m_pane.Create(nullptr, u"Loop Pane", WS_CHILD | WS_BORDER, none, this, kPaneId) ||
        !m_hscroll.Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kScrollId) ||
        !m_zoomOut.Create(u"", WS_CHILD | WS_VISIBLE | WS_BORDER, none, this, kCmdZoomOut, 506) ||
        !m_zoomIn.Create(u"", WS_CHILD | WS_VISIBLE | WS_BORDER, none, this, kCmdZoomIn, 504))
        return -1;
    // Names for tools looking for the controls; the buttons show pictures only.
    m_hscroll.SetWindowText(u"Loop Scroll Bar");
    m_zoomOut.SetWindowText(u"Loop Zoom Out");
    m_zoomIn.SetWindowText(u"Loop Zoom In");
    m_zoomOut.SetFaceColor(GetSysColor(COLOR_BTNFACE));
    m_zoomIn.SetFaceColor(GetSysColor(COLOR_BTNFACE));
    // Dragged up it zooms in; evenly over the ratio, so every step of the range is in reach.
    m_zoomFader = std::make_unique<CZoomFader>(CLCVZoomInfo::kMaxZoom, CLCVZoomInfo::kMinZoom, CLCVZoomInfo::kMinZoom,
                                               CLCVZoomInfo::kMaxZoom, m_zoom.GetZoom(), m_zoom.GetZoom(), TRUE, 0, u"Zoom",
                                               u"", FALSE, GetSysColor(COLOR_BTNTEXT), GetSysColor(COLOR_BTNFACE), FALSE,
                                               FALSE, FALSE, FALSE, 1.0f, 0, FALSE, GetSysColor(COLOR_BTNTEXT), FALSE,
                                               GetSysColor(COLOR_BTNFACE));
    // The zoom counts samples per pixel, so its largest value is the far-out end and its smallest
    // the closest.
    m_zoomFader->AddMarking(u"Out", CLCVZoomInfo::kMaxZoom);
    m_zoomFader->AddMarking(u"In", CLCVZoomInfo::kMinZoom);
    if (!m_zoomFader->Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, none, this, kZoomFaderId)) return -1;
    m_zoomFader->SetWindowText(u"Loop Zoom Fader");
    if (!m_sizeBox.Create(nullptr, u"Loop Size Box", WS_CHILD | WS_VISIBLE, none, this, 5)) return -1;
    RegisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument));
    // The play timer ticks every 50 ms to move the play line. The peaks timer ticks once a second
    // and repaints only if a paint found peaks still being built.
    SetTimer(kPlayTimer, 50, nullptr);
    SetTimer(kPeaksTimer, 1000, nullptr);
    return 0;
}

// The trial slicing is ended first, while the clip and the child windows are still there, because
// it recuts the loop itself and the loop outlives this view. The preview is stopped here too so
// that it does not play on without a view.
void CLoopConstrView::OnDestroy() {
    EndSlicingPreview();
    KillTimer(kPlayTimer);
    KillTimer(kPeaksTimer);
    m_preview.Stop();
    UnregisterViewInstance(this, dynamic_cast<CBaseDocument*>(m_pDocument),
                           AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
    CView::OnDestroy();
}

// Worked out from the client area and not read from the pane window, so it is right before the
// pane has been moved. Right and bottom are held at the rulers' edges: a client 30 wide beside a
// ruler 40 wide gives right = 40, a width of 0 and never a negative one. The pane's border is
// included, so its client area is slightly smaller.
RECT CLoopConstrView::PaneRect() const {
    RECT client{};
    GetClientRect(&client);
    return RECT{m_metrics.rulerWidth, m_metrics.rulerHeight, std::max<LONG>(client.right, m_metrics.rulerWidth),
                std::max<LONG>(client.bottom - m_metrics.rowHeight, m_metrics.rulerHeight)};
}

void CLoopConstrView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // A size message can come before OnCreate() has made the children, and a minimised window has
    // no useful size to lay out.
    if (type == SIZE_MINIMIZED || !m_pane.m_hWnd) return;
    const RECT pane = PaneRect();
    m_hruler.MoveWindow(m_metrics.rulerWidth, 0, pane.right - pane.left, m_metrics.rulerHeight, FALSE);
    m_vruler.MoveWindow(0, 0, m_metrics.rulerWidth, cy, FALSE);
    m_pane.MoveWindow(pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top, FALSE);
    // The bottom row is laid out from its right end. With cx = 400 and buttons 16 wide, the scroll
    // bar ends at 343, zoom out takes 344 to 360, the fader 360 to 368, zoom in 368 to 384 and the
    // size box 384 to 400. A change to one width must be carried through all five positions.
    const int bw = m_metrics.buttonWidth, row = m_metrics.rowHeight, rowTop = cy - row;
    m_hscroll.MoveWindow(m_metrics.rulerWidth, rowTop, std::max(cx - 3 * bw - 9 - m_metrics.rulerWidth, 0), row, FALSE);
    m_zoomOut.MoveWindow(cx - 3 * bw - 8, rowTop, bw, row, FALSE);
    if (m_zoomFader) m_zoomFader->MoveWindow(cx - 2 * bw - 8, rowTop, 8, row, FALSE);
    m_zoomIn.MoveWindow(cx - 2 * bw, rowTop, bw, row, FALSE);
    m_sizeBox.MoveWindow(cx - bw, rowTop, bw, row, FALSE);
    // No corner to drag where the frame cannot be sized: maximised, or docked.
    CWnd* frame = GetParentFrame();
    auto* floating = dynamic_cast<CFloatingFrame*>(frame);
    m_sizeBox.ShowWindow(frame && (frame->IsZoomed() || (floating && floating->IsDocked())) ? SW_HIDE : SW_SHOW);
    // The pane's new width changes what fits into it, so the zoom and the scroll bar are brought
    // up to date before the repaint.
    UpdateLength();
    Invalidate(FALSE);
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
    m_vruler.Invalidate(FALSE);
}

void CLoopConstrView::OnInitialUpdate() {
    m_pane.ShowWindow(SW_SHOW);
    PickClip();
    RefreshAll();
    // Comes after RefreshAll(), which gives the zoom its total length and the pane width.
    m_zoom.SetOrigin(0);
}

void CLoopConstrView::OnUpdate(CView*, LPARAM hint, CObject*) {
    switch (hint) {
    case kHintToolbar:
        break;
    case kHintLoopContent:
    case kHintReselect: {
        // Undo and redo may have put another object in the clip's place.
        GUID id{};
        if (m_stream) m_stream->GetClipId(&id);
        // A clip that is no longer on a track leaves null and the view goes empty. If it is found,
        // the selected slice is kept; RefreshAll() drops it when the loop now has fewer slices.
        m_stream = m_stream ? FindClipById(id) : nullptr;
        RefreshAll();
        break;
    }
    case kHintSelection:
    case kHintPickClip:
        PickClip();
        RefreshAll();
        break;
    default:
        break;
    }
}

// Walks the tracks' clips in order and returns the first match that still holds audio. A null id
// matches nothing, and tracks that cannot be fetched are skipped.
CStream* CLoopConstrView::FindClipById(const GUID& id) const {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || id == GUID_NULL) return nullptr;
    for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* s = track->GetClipAt(c);
            GUID other{};
            if (s) s->GetClipId(&other);
            if (s && other == id && s->GetAudioEventCount() > 0) return s;
        }
    }
    return nullptr;
}

// Takes the clip from the selection but repaints nothing, so callers follow it with RefreshAll().
// For another clip it also sets m_boundBeatMode to -1, which equals neither mode, so that
// RefreshAll() chooses the ruler anew.
void CLoopConstrView::PickClip() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CStream* chosen = FirstSelectedAudioClip(selection);
    if (chosen != m_stream) {
        m_selectedSlice = -1;
        m_boundBeatMode = -1;
    }
    m_stream = chosen;
}

void CLoopConstrView::SetRulerMode(LONG mode) {
    m_rulerMode = mode == kRulerBeats ? kRulerBeats : kRulerSamples;
    m_hruler.Invalidate(FALSE);
}

// The scale between samples and fixed ticks that markers, rulers and trimming share. A loop's own
// scale comes first; a plain clip's is measured over its content. One second at 120 beats a minute
// and 44100 samples is 1920 ticks, or 1920 * 65536 / 44100 = about 2853.27. The last resort keeps
// the result above zero, since callers divide by it.
double CLoopConstrView::FixedTicksPerSample() const {
    if (const CStreamLoopRemix* loop = GetLoop()) {
        const double scale = loop->GetFixedTicksPerSample();
        if (scale > 0) return scale;
    }
    if (!m_stream) return 2000.0 * kFixed;
    CXTime start, end;
    m_stream->GetContentStart(&start);
    m_stream->GetContentEnd(&end, 0, FALSE);
    const double samples = double(end.GetSamples() - start.GetSamples());
    const double ticks = double(end.GetFixedTicks() - start.GetFixedTicks());
    return samples > 0 && ticks > 0 ? ticks / samples : 2000.0 * kFixed;
}

// Gives the clip's audio as pieces laid end to end from sample 0. Events without audio or without
// length are left out, so a piece's index is not an event's index; the rest of the view uses it as
// the slice number. The pieces hold plain pointers into the clip's events and must not be kept
// across an edit.
std::vector<CLoopConstrView::Piece> CLoopConstrView::Material() const {
    std::vector<Piece> pieces;
    if (!m_stream) return pieces;
    const CStreamLoopRemix* loop = GetLoop();
    // A loop in beat mode shows its first loop only.
    const LONGLONG limit = loop && loop->IsBeatMode() ? LONGLONG(double(loop->GetLoopLength()) / FixedTicksPerSample() + 0.5)
                                                      : LONGLONG(0x7FFFFFFF);
    LONG at = 0;
    for (LONG i = 0; i < m_stream->GetEventCount() && at < limit; ++i) {
        CEvent* ev = m_stream->GetEventAt(i);
        const auto* audio = ev ? dynamic_cast<const CAudClip*>(ev->GetAudEvent()) : nullptr;
        if (!audio || audio->GetLength() <= 0) continue;
        // The last piece is cut at the end of the first loop. With a limit of 100000 and 90000
        // samples already laid, a piece of 15000 is shown as 10000.
        const LONG length = LONG(std::min<LONGLONG>(audio->GetLength(), limit - at));
        pieces.push_back(Piece{audio, at, length});
        at += length;
    }
    return pieces;
}

// Must run whenever the clip, its slices, the zoom or the pane width changes. The total goes to
// the zoom first, then the width, and the scroll bar last because it reads the result of both.
void CLoopConstrView::UpdateLength() {
    LONG length = 0;
    // Each round overwrites the length, so what remains is the end of the last piece. An empty
    // clip leaves 0.
    for (const Piece& p : Material()) length = p.displayStart + p.length;
    m_clipLength = std::max<LONG>(length, 0);
    m_zoom.SetTotal(m_clipLength);
    const RECT pane = PaneRect();
    m_zoom.Sync(pane.right - pane.left);
    UpdateScrollBar();
}

// The bar's range is a count of pixels, not samples, and at least 1 while scrolling is possible.
// When everything fits, range, page and position are 0 and the bar is disabled but stays in place.
void CLoopConstrView::UpdateScrollBar() {
    if (!m_hscroll.m_hWnd) return;
    const BOOL on = m_zoom.IsScrollEnabled() && m_zoom.GetMaxOrigin() > 0;
    const LONG range = on ? std::max<LONG>(m_zoom.PixelSpan(m_zoom.GetMaxOrigin(), 0), 1) : 0;
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_POS | SIF_PAGE | SIF_DISABLENOSCROLL;
    info.nMin = 0;
    info.nMax = int(range);
    info.nPage = on ? UINT(std::max<LONG>(m_zoom.PixelSpan(m_zoom.GetPageStep(), 0), 1)) : 0;
    // The origin is scaled into the bar's range: a largest origin of 1000000 with a range of 10000
    // puts origin 250000 at position 2500. The product passes 32 bits, hence LONGLONG, and the
    // division is reached only when the largest origin is above 0.
    info.nPos = on ? int(LONGLONG(m_zoom.GetOrigin()) * range / m_zoom.GetMaxOrigin()) : 0;
    m_hscroll.SetScrollInfo(&info, TRUE);
    m_hscroll.EnableWindow(on);
}

// The origin is read back after it is set, so a request that leaves it where it was, such as
// scrolling on at the end, costs no repaint.
void CLoopConstrView::ScrollTo(LONG origin) {
    const LONG before = m_zoom.GetOrigin();
    m_zoom.SetOrigin(origin);
    if (m_zoom.GetOrigin() == before) return;
    UpdateScrollBar();
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
}

void CLoopConstrView::OnHScroll(UINT code, UINT, CScrollBar* bar) {
    if (bar && bar->m_hWnd != m_hscroll.m_hWnd) return;
    const LONG origin = m_zoom.GetOrigin();
    switch (code) {
    case SB_LINELEFT: ScrollTo(origin - m_zoom.GetLineStep()); break;
    case SB_LINERIGHT: ScrollTo(origin + m_zoom.GetLineStep()); break;
    case SB_PAGELEFT: ScrollTo(origin - m_zoom.GetPageStep()); break;
    case SB_PAGERIGHT: ScrollTo(origin + m_zoom.GetPageStep()); break;
    case SB_LEFT: ScrollTo(0); break;
    case SB_RIGHT: ScrollTo(m_zoom.GetMaxOrigin()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        // The 32-bit position from the bar itself.
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_TRACKPOS | SIF_RANGE;
        m_hscroll.GetScrollInfo(&info, SIF_TRACKPOS | SIF_RANGE);
        // Turns the thumb's place back into samples by the same proportion UpdateScrollBar() uses.
        // The product needs 64 bits, and an empty range is skipped because it is the divisor.
        if (info.nMax > 0) ScrollTo(LONG(LONGLONG(info.nTrackPos) * m_zoom.GetMaxOrigin() / info.nMax));
        break;
    }
    default: break;
    }
}

// One step in halves the samples per pixel and one step out doubles them, so 256 goes to 128 or
// 512. Both stop at the zoom's limits, where ZoomAboutMiddle() sees no change and returns.
void CLoopConstrView::OnZoom(UINT id) {
    const float now = m_zoom.GetZoom();
    ZoomAboutMiddle(id == kCmdZoomIn ? std::max(now / 2.0f, CLCVZoomInfo::kMinZoom) : std::min(now * 2.0f, CLCVZoomInfo::kMaxZoom));
}

void CLoopConstrView::OnZoomFader() {
    if (m_zoomFader) ZoomAboutMiddle(m_zoomFader->GetPos());
}

BOOL CLoopConstrView::ZoomAboutMiddle(float zoom) {
    // The sample at the pane's middle stays there.
    const RECT pane = PaneRect();
    const int middle = int(pane.right - pane.left) / 2;
    // Read before the zoom changes, because afterwards the same pixel stands for another sample.
    const LONG centre = m_zoom.PixelToSample(middle);
    const float before = m_zoom.GetZoom();
    m_zoom.SetZoom(zoom);
    if (m_zoom.GetZoom() == before) return FALSE;
    UpdateLength();
    // Puts the old middle sample back under the middle pixel. In a pane 800 wide at origin 10000
    // and 100 samples per pixel, the middle is 10000 + 400 * 100 = 50000; at 50 per pixel the
    // origin becomes 50000 - 400 * 50 = 30000. UpdateLength() has to run first so that the origin
    // is judged against the new scale. Near the clip's start the result is held at 0, and the
    // middle shifts.
    m_zoom.SetOrigin(std::max<LONG>(centre - LONG(double(middle) * m_zoom.GetZoom()), 0));
    UpdateScrollBar();
    SyncZoomFader();
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
    return TRUE;
}

// Moves the fader only when it differs from the zoom. A zoom that came from the fader itself
// therefore normally ends here without touching the fader under the user's hand.
void CLoopConstrView::SyncZoomFader() {
    if (m_zoomFader && m_zoomFader->GetSafeHwnd() && m_zoomFader->GetPos() != m_zoom.GetZoom())
        m_zoomFader->SetPos(m_zoom.GetZoom(), FALSE);
}

void CLoopConstrView::SetVerticalZoom(float zoom) {
    zoom = std::clamp(zoom, kMinVerticalZoom, kMaxVerticalZoom);
    // std::clamp passes a NaN through, and a NaN is not equal to itself, so the first test turns
    // it away before it reaches the drawing.
    if (!(zoom == zoom) || zoom == m_verticalZoom) return;
    m_verticalZoom = zoom;
    m_vruler.Invalidate(FALSE);
    m_pane.Invalidate(FALSE);
}

// The step that brings the view in line after the clip, its loop or the selection has changed:
// ruler mode, length, slice selection, bar fields, then the repaint. It is usable before the pane
// exists, in which case it stops short of the repaint.
void CLoopConstrView::RefreshAll() {
    // The ruler counts beats while the loop is in beat mode and samples otherwise, chosen again
    // whenever that changes (so an undone beat mode brings the samples back).
    if (m_stream) {
        const CStreamLoopRemix* loop = GetLoop();
        const LONG beat = loop && loop->IsBeatMode() ? 1 : 0;
        if (beat != m_boundBeatMode) m_rulerMode = beat ? kRulerBeats : kRulerSamples;
        // Remembers which beat mode the ruler was last chosen for. A ruler the user picks by
        // double-clicking survives later refreshes, because the choice is made again only when
        // this value changes.
        m_boundBeatMode = beat;
    }
    UpdateLength();
    // An edit or an undo may leave fewer slices, and a selection past the end must not reach the
    // loop's slice getters.
    if (const CStreamLoopRemix* loop = GetLoop(); !loop || m_selectedSlice >= loop->GetSlicesPerLoop()) m_selectedSlice = -1;
    UpdateToolbarFields();
    if (!m_pane.m_hWnd) return;
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
    m_vruler.Invalidate(FALSE);
}

void CLoopConstrView::OnDraw(CDC* dc) {
    // The corner under the vertical ruler, beside the bottom row.
    RECT client;
    GetClientRect(&client);
    const RECT row{m_metrics.rulerWidth, client.bottom - m_metrics.rowHeight, client.right, client.bottom};
    Fill(dc->m_hDC, row, GetSysColor(COLOR_BTNFACE));
}

// Paints from back to front: background, selected slice, waveform, shading outside the clip
// window, markers, lanes, value label, dragged marker and the play line on top. The play line has
// to stay last, since it is an XOR of what lies beneath it.
void CLoopConstrView::PaintPane(CDC* target, const RECT& client) {
    // Drawing can lead to another paint of the same pane, and the peak buffer must not be freed or
    // refilled under a paint still using it, so a nested call returns at once.
    if (m_painting) return;
    m_painting = TRUE;
    {
        HDC dc = target->m_hDC;
        Fill(dc, client, Screen(kBackground));
        if (m_stream) {
            // Sized for what this pane reads, and again when the pane outgrows it.
            if (m_peaks.GetWidth() < client.right + 2) {
                m_peaks.Free();
                m_peaks.Allocate(client.right + 2);
            }
            const std::vector<Piece> pieces = Material();
            if (GetLoop() && m_selectedSlice >= 0 && size_t(m_selectedSlice) < pieces.size()) {
                // The selected slice shaded under its waveform.
                const Piece& p = pieces[size_t(m_selectedSlice)];
                // A slice can reach far beyond the pane at close zoom, so the shaded rectangle is
                // cut to the client area. One wholly outside comes out with right <= left and is
                // not drawn.
                const RECT r{std::max<LONG>(m_zoom.SampleToPixel(p.displayStart), client.left), client.top,
                             std::min<LONG>(m_zoom.SampleToPixel(p.displayStart + p.length), client.right), client.bottom};
                CPatternFill shade(dc, 8, 8, 0, 0, 2, 72, viewcolours::kWhite);
                if (r.right > r.left) shade.Fill(dc, &r);
            }
            for (const Piece& p : pieces) DrawWaveform(dc, p, client);
            DrawClipWindow(dc, client);
            if (GetLoop()) {
                DrawSliceMarkers(dc, client);
                DrawLanes(dc, client);
                DrawValueLabel(dc, client);
                if (m_drag.kind == Drag::kMarker) {
                    // Where the dragged marker would go.
                    HPEN pen = CreatePen(PS_SOLID, 1, viewcolours::kLoopMark);
                    HGDIOBJ old = SelectObject(dc, pen);
                    Line(dc, m_drag.x, client.top, m_drag.x, client.bottom);
                    SelectObject(dc, old);
                    DeleteObject(pen);
                }
            }
        }
        // The play line, drawn as the timer draws it so the next tick takes it off again.
        if (m_playColumn >= 0) XorPlayLine(dc, m_playColumn, client);
    }
    m_painting = FALSE;
}

// Draws the part of a piece that the pane shows. It turns the visible columns into a sample range
// within the piece, asks m_peaks for low and high values over that range, and draws one or two
// lanes from them.
void CLoopConstrView::DrawWaveform(HDC dc, const Piece& piece, const RECT& pane) {
    // The columns may run one pixel past each side of the pane, so that the wave goes on to the
    // edge instead of stopping short of it.
    const LONG x0 = std::max<LONG>(m_zoom.SampleToPixel(piece.displayStart), -1);
    const LONG x1 = std::min<LONG>(m_zoom.SampleToPixel(piece.displayStart + piece.length), pane.right + 1);
    if (x1 <= x0) return;
    const LONG from = std::max<LONG>(m_zoom.PixelToSample(int(x0)) - piece.displayStart, 0);
    const LONG to = std::min<LONG>(m_zoom.PixelToSample(int(x1)) - piece.displayStart + 1, piece.length);
    if (to <= from) return;
    const LONG samples = to - from, width = x1 - x0;
    // One entry per pixel when several samples share a column, else one per sample. Of 50000
    // visible samples in 800 columns, 800 entries are asked for; of 200 samples, 200.
    const LONG columns = std::min(samples, width);
    BOOL building = FALSE;
    const LONG* data = m_peaks.GetPeaks(piece.audio, from, to, m_zoom.GetZoom(), columns, &building);
    // Peaks still being built: the second timer paints again until they are there.
    if (building) m_peaksPending = TRUE;
    // Audio with more than one channel is drawn as two lanes. PaintVertRuler() divides the pane in
    // the same way, and the two have to agree for the scale to line up with the wave.
    const LONG channels = piece.audio->GetChannelCount() > 1 ? 2 : 1;
    const LONG laneHeight = (pane.bottom - pane.top) / channels;
    // The shown clip's own colour: clips are drawn in one colour here, the clips pane's contents.
    HPEN centre = CreatePen(PS_SOLID, 1, Screen(kCentreLine)), wave = CreatePen(PS_SOLID, 1, kClipContentsColour);
    HGDIOBJ old = SelectObject(dc, centre);
    for (LONG c = 0; c < channels; ++c) {
        const LONG mid = pane.top + laneHeight * c + laneHeight / 2;
        Line(dc, x0, mid, x1, mid);
    }
    SelectObject(dc, wave);
    if (!data) {
        // Not ready yet: a checker until the overview is built.
        if (building) Fill(dc, RECT{x0 + 1, pane.top + laneHeight / 4, x1 - 1, pane.bottom - laneHeight / 4}, Screen(kCentreLine));
    } else {
        const BOOL isFloat = piece.audio->IsFloat();
        const auto* i16 = reinterpret_cast<const SHORT*>(data);
        const auto* i32 = reinterpret_cast<const LONG*>(data);
        const auto* f32 = reinterpret_cast<const float*>(data);
        // The vertical zoom spreads the values; what then reaches past the lane stays at its edge.
        const LONG scale = LONG(std::min(double(std::max<LONG>(laneHeight - 2, 0)) * m_verticalZoom, 1073741823.0));
        // Reads value k, 0 or 1, of entry i. Two-channel data holds four values an entry, k by k
        // and channel by channel within that, so i = 3, k = 1, c = 1 is 3 * 4 + 2 + 1 = 15.
        // Single-channel data holds two, so i = 3, k = 1 is 7. Integer values are read as 16-bit
        // for two channels and as 32-bit for one.
        const auto value = [&](LONG i, LONG c, int k) -> LONG {
            if (channels > 1) {
                const size_t at = size_t(i) * 4 + size_t(k) * 2 + size_t(c);
                return isFloat ? clipsgeom::OffsetFloat(f32[at], scale) : clipsgeom::Offset16(i16[at], scale);
            }
            const size_t at = size_t(i) * 2 + size_t(k);
            return isFloat ? clipsgeom::OffsetFloat(f32[at], scale) : clipsgeom::Offset32(i32[at], scale);
        };
        for (LONG c = 0; c < channels; ++c) {
            const LONG mid = pane.top + laneHeight * c + laneHeight / 2;
            const LONG laneTop = pane.top + laneHeight * c, laneLast = laneTop + laneHeight - 1;
            const auto row = [&](LONG v) { return std::clamp<LONG>(mid - v, laneTop, laneLast); };
            if (samples > width) {
                // Runs from value 1 to one past value 0. The extra pixel makes up for the one
                // LineTo leaves out, so a column where both values are equal still shows a dot.
                for (LONG i = 0; i < columns; ++i) Line(dc, x0 + i, row(value(i, c, 1)), x0 + i, row(value(i, c, 0)) + 1);
            } else {
                // Zoomed in: each sample held across the columns it covers.
                for (LONG i = 0; i < samples; ++i) {
                    const LONG a = m_zoom.SampleToPixel(piece.displayStart + from + i);
                    // At least one pixel wide, so that a sample sharing a column with its
                    // neighbour is not lost. Drawing to a and then to b gives a staircase: an
                    // upright between samples and a level run along each.
                    const LONG b = std::max(a + 1, m_zoom.SampleToPixel(piece.displayStart + from + i + 1));
                    const LONG y = row(value(i, c, 0));
                    if (i == 0) MoveToEx(dc, a, y, nullptr);
                    else LineTo(dc, a, y);
                    LineTo(dc, b, y);
                }
            }
        }
    }
    SelectObject(dc, old);
    DeleteObject(centre);
    DeleteObject(wave);
}

// The caller must have checked that there is a loop. Marker positions are measured in fixed ticks
// from the loop's start, so they need the same scale as the pieces.
void CLoopConstrView::DrawSliceMarkers(HDC dc, const RECT& pane) {
    CStreamLoopRemix* loop = GetLoop();
    const double scale = FixedTicksPerSample();
    HPEN dotted = CreatePen(PS_DOT, 1, viewcolours::kBlack);
    HGDIOBJ old = SelectObject(dc, dotted);
    const int mode = SetBkMode(dc, TRANSPARENT);
    for (const LoopMarker& m : loop->GetMarkers().GetMarkers()) {
        const LONG x = m_zoom.PositionToPixel(m.position, scale);
        // Stopping at the first marker past the right edge while only skipping those on the left
        // relies on the markers being in order of position.
        if (x < 0) continue;
        if (x >= pane.right) break;
        Line(dc, x, pane.top, x, pane.bottom);
    }
    SetBkMode(dc, mode);
    SelectObject(dc, old);
    DeleteObject(dotted);
}

// Draws each shown lane as a stepped line, level across a slice and upright where the value
// changes. The piece index is passed as the slice number, so this depends on Material() giving one
// piece for each slice in order.
void CLoopConstrView::DrawLanes(HDC dc, const RECT& pane) {
    const CStreamLoopRemix* loop = GetLoop();
    const std::vector<Piece> pieces = Material();
    // Pitch first and gain last, so that gain lies on top.
    const struct {
        BOOL shown;
        int colour;
        int (*row)(const CStreamLoopRemix&, LONG, const RECT&);
    } lanes[] = {
        {m_state.showPitch, kPitchLane,
         [](const CStreamLoopRemix& l, LONG i, const RECT& r) { return looplanes::PitchToY(l.GetSliceSemitones(i), r.top, r.bottom); }},
        {m_state.showPan, kPanLane,
         [](const CStreamLoopRemix& l, LONG i, const RECT& r) { return looplanes::PanToY(l.GetSlicePan(i), r.top, r.bottom); }},
        {m_state.showGain, kGainLane,
         [](const CStreamLoopRemix& l, LONG i, const RECT& r) { return looplanes::GainToY(l.GetSliceGain(i), r.top, r.bottom); }},
    };
    for (const auto& lane : lanes) {
        if (!lane.shown) continue;
        const COLORREF colour = Screen(lane.colour);
        HPEN wide = CreatePen(PS_SOLID, 2, colour), thin = CreatePen(PS_SOLID, 1, colour);
        HBRUSH brush = CreateSolidBrush(colour);
        HGDIOBJ oldPen = SelectObject(dc, wide), oldBrush = SelectObject(dc, brush);
        std::vector<POINT> ends;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const LONG x1 = m_zoom.SampleToPixel(pieces[i].displayStart);
            const LONG x2 = m_zoom.SampleToPixel(pieces[i].displayStart + pieces[i].length);
            const int y = lane.row(*loop, LONG(i), pane);
            if (i == 0) MoveToEx(dc, x1, y, nullptr);
            else LineTo(dc, x1, y);
            LineTo(dc, x2, y);
            ends.push_back(POINT{x1, y});
            ends.push_back(POINT{x2, y});
        }
        SelectObject(dc, thin);
        // The handles are drawn after the whole line, so they lie on top of it. Rectangle leaves
        // out its right and bottom edges, which makes each one 5 pixels wide and 4 high around the
        // slice's end.
        for (const POINT& p : ends) Rectangle(dc, p.x - 2, p.y - 2, p.x + 3, p.y + 2);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(wide);
        DeleteObject(thin);
        DeleteObject(brush);
    }
}

void CLoopConstrView::ToggleLane(UINT id) {
    BOOL* shown = id == kCmdShowGain ? &m_state.showGain : id == kCmdShowPan ? &m_state.showPan : &m_state.showPitch;
    *shown = !*shown;
    m_pane.Invalidate(FALSE);
    m_pane.UpdateWindow();
}

void CLoopConstrView::OnUpdateLane(CCmdUI* ui) {
    const BOOL shown = ui->m_nID == kCmdShowGain ? m_state.showGain : ui->m_nID == kCmdShowPan ? m_state.showPan : m_state.showPitch;
    ui->Enable(GetLoop() ? TRUE : FALSE);
    ui->SetCheck(shown ? 1 : 0);
}

// Both frame kinds derive from CLoopConstrViewFrame, so one cast finds the bars of either. In
// another kind of frame, or in none, this does nothing.
void CLoopConstrView::UpdateToolbarFields() {
    if (auto* frame = dynamic_cast<CLoopConstrViewFrame*>(GetParentFrame())) frame->Bars().UpdateFields();
}

// Choosing a slice is a matter of the view alone and makes no edit. A choice that changes nothing
// returns early, so a repeated click does not refill the bar's fields.
void CLoopConstrView::SelectSlice(LONG slice) {
    if (slice == m_selectedSlice) return;
    m_selectedSlice = slice;
    UpdateToolbarFields();
    m_pane.Invalidate(FALSE);
}

// A slice owns its first sample but not the one after its last. With slices of 1000 samples,
// sample 999 is in slice 0 and sample 1000 in slice 1. Anything past the material gives -1.
LONG CLoopConstrView::SliceAtPixel(int x) const {
    const LONG sample = m_zoom.PixelToSample(x);
    const std::vector<Piece> pieces = Material();
    for (size_t i = 0; i < pieces.size(); ++i)
        if (sample >= pieces[i].displayStart && sample < pieces[i].displayStart + pieces[i].length) return LONG(i);
    return -1;
}

// The slice selection is dropped before the edit, as the slices afterwards may be different ones
// under the same numbers. The edit itself decides whether the mode goes on or off.
void CLoopConstrView::OnBeatMode() {
    m_selectedSlice = -1;
    loopedit::CLoopEdits edits(GetProjectDocument(), m_stream);
    edits.ToggleBeatMode();
    RefreshAll();
}

void CLoopConstrView::OnTempoMode() {
    m_selectedSlice = -1;
    loopedit::CLoopEdits(GetProjectDocument(), m_stream).ToggleTempoMode();
    RefreshAll();
}

// Available for a clip without a loop or for a loop already in beat mode. A loop in tempo mode has
// to be switched off first, so the two modes are never exchanged in one step; OnUpdateTempoMode()
// is the mirror of this.
void CLoopConstrView::OnUpdateBeatMode(CCmdUI* ui) {
    const CStreamLoopRemix* loop = GetLoop();
    ui->Enable(m_stream && (!loop || loop->IsBeatMode()) ? TRUE : FALSE);
    ui->SetCheck(loop && loop->IsBeatMode() ? 1 : 0);
}

void CLoopConstrView::OnUpdateTempoMode(CCmdUI* ui) {
    const CStreamLoopRemix* loop = GetLoop();
    ui->Enable(m_stream && (!loop || !loop->IsBeatMode()) ? TRUE : FALSE);
    ui->SetCheck(loop && !loop->IsBeatMode() ? 1 : 0);
}

void CLoopConstrView::OnResetMarkers() {
    m_selectedSlice = -1;
    loopedit::CLoopEdits(GetProjectDocument(), m_stream).ResetMarkers();
    RefreshAll();
}

void CLoopConstrView::OnUpdateLoopCommand(CCmdUI* ui) { ui->Enable(GetLoop() ? TRUE : FALSE); }

void CLoopConstrView::OnStepSlice(UINT id) {
    const CStreamLoopRemix* loop = GetLoop();
    const LONG count = loop ? loop->GetSlicesPerLoop() : 0;
    if (count <= 0) return;
    // From no selection, previous takes the last slice and next the first.
    LONG next = id == kCmdNextSlice ? m_selectedSlice + 1 : (m_selectedSlice < 0 ? count - 1 : m_selectedSlice - 1);
    // Wraps round at both ends. With 8 slices, next from slice 7 gives 8, then 0; previous from
    // slice 0 gives -1, and (-1 % 8 + 8) % 8 = 7. The added count is needed because % keeps the
    // sign of a negative number in C++.
    next = (next % count + count) % count;
    const std::vector<Piece> pieces = Material();
    if (size_t(next) < pieces.size()) {
        const RECT pane = PaneRect();
        const LONG x0 = m_zoom.SampleToPixel(pieces[next].displayStart);
        const LONG x1 = m_zoom.SampleToPixel(pieces[next].displayStart + pieces[next].length);
        const LONG width = pane.right - pane.left;
        if (x0 < 0 || x1 > width - 10) {
            // Brings the slice's start to the middle of the pane. At origin 10000 and 100 samples
            // per pixel with a pane 800 wide, the middle is sample 50000; a slice starting at
            // 90000 gives origin 90000 - 50000 + 10000 = 50000, and its start then falls on pixel
            // 400. The repaint of the pane is left to SelectSlice().
            m_zoom.SetOrigin(std::max<LONG>(pieces[next].displayStart - m_zoom.PixelToSample(int(width / 2)) + m_zoom.GetOrigin(), 0));
            m_hruler.Invalidate(FALSE);
        }
    }
    SelectSlice(next);
}

// The end of the shown material in fixed ticks from the loop's start, the same measure as the
// markers. Marker edits receive it as the bound of the loop.
LONGLONG CLoopConstrView::LoopEndPosition() const { return LONGLONG(double(m_clipLength) * FixedTicksPerSample()); }

// Finds the first marker from `before` pixels left of x to `after` pixels right of it. The ruler
// band passes 7 and 2 because its triangles lie to the right of their markers: at x = 100 it
// accepts markers at 93 to 102. The pane passes 2 on both sides. -1 means none, or no loop.
LONG CLoopConstrView::MarkerAtPixel(int x, int before, int after) const {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) return -1;
    const double scale = FixedTicksPerSample();
    const std::vector<LoopMarker>& markers = loop->GetMarkers().GetMarkers();
    for (size_t i = 0; i < markers.size(); ++i) {
        const LONG mx = m_zoom.PositionToPixel(markers[i].position, scale);
        if (mx >= x - before && mx <= x + after) return LONG(i);
    }
    return -1;
}

// A drag kind other than gain or pan is read as pitch, so callers must pass one of the three
// lanes. The row is measured against the pane's client area, as in DrawLanes().
double CLoopConstrView::LaneValue(Drag lane, int y) const {
    RECT pane;
    m_pane.GetClientRect(&pane);
    if (lane == Drag::kGain) return looplanes::YToGain(y, pane.top, pane.bottom);
    if (lane == Drag::kPan) return looplanes::YToPan(y, pane.top, pane.bottom);
    return looplanes::YToPitch(y, pane.top, pane.bottom);
}

// Writes straight into the loop without an undo step. Kinds that are not lanes are ignored, and a
// pitch loses its fraction: 3.7 becomes 3 and -3.7 becomes -3.
void CLoopConstrView::SetLiveValue(Drag lane, LONG slice, double value) {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) return;
    if (lane == Drag::kGain) loop->SetSliceGain(slice, float(value), FALSE);
    else if (lane == Drag::kPan) loop->SetSlicePan(slice, float(value), FALSE);
    else if (lane == Drag::kPitch) loop->SetSliceSemitones(slice, LONG(value), FALSE);
}

// Decides what a press takes hold of. Without a loop it can only be an edge of the clip's window.
// With one, a marker comes first, then the handles of the slice under the mouse, then a click
// preview of that slice. Whatever starts a drag captures the mouse, so that moves and the release
// arrive even from outside the pane.
void CLoopConstrView::PaneButtonDown(CPoint point) {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) {
        // A plain clip: its window's edges trim it.
        m_drag = DragState{};
        const Drag edge = EdgeAtPoint(point);
        // The drag state was emptied before this because ClipWindowTicks() reports the dragged
        // window, not the clip's, as long as an edge drag is recorded.
        if (edge == Drag::kNone || !ClipWindowTicks(&m_drag.startFrom, &m_drag.endFrom)) return;
        m_drag.kind = edge;
        m_drag.windowStart = m_drag.startFrom;
        m_drag.windowEnd = m_drag.endFrom;
        m_drag.pressX = point.x;
        // Keeps the distance between the press and the edge, so that the edge does not jump to the
        // pointer. Pressed at 202 with the edge at 200, grab is 2, and a move to 250 puts the edge
        // at 248.
        m_drag.grab = point.x - m_zoom.SampleToPixel(TicksToSample(edge == Drag::kStartEdge ? m_drag.startFrom : m_drag.endFrom));
        ::SetCursor(EdgeCursor(edge == Drag::kStartEdge ? kStartEdgeCursor : kEndEdgeCursor));
        m_pane.SetCapture();
        return;
    }
    m_drag = DragState{};
    // Tested before any slice or lane, so a marker is still within reach where a lane's handle
    // sits on a slice boundary. The selected slice stays as it was.
    if (const LONG marker = MarkerAtPixel(point.x, 2, 2); marker >= 0) {
        PressMarker(marker, point.x, &m_pane);
        return;
    }
    SelectSlice(SliceAtPixel(point.x));
    const LONG slice = m_selectedSlice;
    if (slice < 0) {
        // A click outside any slice ends a preview.
        StopPreview();
        return;
    }
    RECT pane;
    m_pane.GetClientRect(&pane);
    // The handle under the mouse, gain first as it is drawn on top.
    const struct {
        BOOL shown;
        Drag lane;
        int y;
        double value;
    } handles[] = {
        {m_state.showGain, Drag::kGain, looplanes::GainToY(loop->GetSliceGain(slice), pane.top, pane.bottom), loop->GetSliceGain(slice)},
        {m_state.showPan, Drag::kPan, looplanes::PanToY(loop->GetSlicePan(slice), pane.top, pane.bottom), loop->GetSlicePan(slice)},
        {m_state.showPitch, Drag::kPitch, looplanes::PitchToY(loop->GetSliceSemitones(slice), pane.top, pane.bottom),
         double(loop->GetSliceSemitones(slice))},
    };
    for (const auto& h : handles) {
        // A handle can be taken from up to 2 pixels above or below its line. HandleAtPoint() uses
        // the same reach for the cursor and the label, and the two should be changed together.
        if (!h.shown || std::abs(point.y - h.y) >= 3) continue;
        m_drag.kind = h.lane;
        m_drag.slice = slice;
        m_drag.startValue = h.value;
        m_pane.SetCapture();
        return;
    }
    // Reached only when the press hit neither a marker nor a handle, so a drag never sets off a
    // sound. The last argument marks the preview as begun by a click, which keeps a later trim
    // from restarting it.
    if (m_state.previewOnClick) StartPreview(slice, m_state.previewLoop, TRUE);
}

// `marker` must be a valid index into the loop's markers; both callers take it from
// MarkerAtPixel(), which gives none without a loop. `capture` is the window that was pressed, so
// the following moves come through that one.
void CLoopConstrView::PressMarker(LONG marker, int x, CWnd* capture) {
    CStreamLoopRemix* loop = GetLoop();
    m_drag = DragState{};
    // With the marker tool the press does not begin a drag that follows the mouse: moves are
    // ignored and the release removes the marker. With the normal tool it can be moved.
    m_drag.kind = m_toolMode == 1 ? Drag::kToggle : Drag::kMarker;
    m_drag.marker = marker;
    m_drag.markerX = m_zoom.PositionToPixel(loop->GetMarkers().GetMarkers()[size_t(marker)].position, FixedTicksPerSample());
    m_drag.pressX = x;
    m_drag.grab = x - m_drag.markerX;
    m_drag.x = m_drag.markerX;
    capture->SetCapture();
}

void CLoopConstrView::BandButtonDown(CPoint point) {
    if (!GetLoop()) return;
    // The handle's triangle lies right of its marker, about the band's middle.
    const int middle = m_metrics.bandHeight / 2;
    // The press has to be within 3 rows of the band's middle. Elsewhere in the band a single press
    // does nothing, which leaves room for the double click that adds a marker.
    if (std::abs(point.y - middle) >= 4) return;
    if (const LONG marker = MarkerAtPixel(point.x, 7, 2); marker >= 0) PressMarker(marker, point.x, &m_hruler);
}

void CLoopConstrView::OnToolNormal() { m_toolMode = 0; }
void CLoopConstrView::OnToolMarker() { m_toolMode = 1; }

void CLoopConstrView::OnUpdateTool(CCmdUI* ui) {
    ui->Enable(GetLoop() ? TRUE : FALSE);
    // Compares two yes-or-no answers: the marker command is checked in mode 1, and the normal
    // command when both answers are no, which is mode 0.
    ui->SetCheck((ui->m_nID == kCmdMarkerTool) == (m_toolMode == 1) ? 1 : 0);
}

// Serves both a drag in progress and the bare pointer. Edge drags come first since they need no
// loop; then, without a drag, the cursor and value label are chosen; what is left moves a marker
// or changes a lane's value.
void CLoopConstrView::PaneMouseMove(CPoint point) {
    if (m_drag.kind == Drag::kStartEdge || m_drag.kind == Drag::kEndEdge) {
        ::SetCursor(EdgeCursor(m_drag.kind == Drag::kStartEdge ? kStartEdgeCursor : kEndEdgeCursor));
        MoveDraggedEdge(point.x);
        m_hruler.Invalidate(FALSE);
        m_pane.Invalidate(FALSE);
        m_pane.UpdateWindow();
        return;
    }
    // While the ruler holds the capture the point is in the ruler's coordinates, so it must not be
    // tested against the pane's handles.
    if (m_drag.kind == Drag::kNone && GetLoop() && ::GetCapture() != m_hruler.m_hWnd) {
        LONG slice = -1;
        const Drag lane = HandleAtPoint(point, &slice);
        if (lane != Drag::kNone) ::SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
        else if (MarkerAtPixel(point.x, 2, 2) >= 0) ::SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        ShowLabel(lane, slice, point);
        return;
    }
    if (m_drag.kind == Drag::kNone && !GetLoop() && ::GetCapture() != m_hruler.m_hWnd) {
        if (const Drag edge = EdgeAtPoint(point); edge != Drag::kNone)
            ::SetCursor(EdgeCursor(edge == Drag::kStartEdge ? kStartEdgeCursor : kEndEdgeCursor));
        return;
    }
    if (m_drag.kind == Drag::kNone || m_drag.kind == Drag::kToggle || !GetLoop()) return;
    if (m_drag.kind == Drag::kMarker) {
        // Small wobbles of the hand leave the marker where it was.
        m_drag.x = std::abs(point.x - m_drag.pressX) < 4 ? m_drag.markerX : point.x - m_drag.grab;
    } else {
        // Live, outside the undo history: the drag's end puts the start back before its one edit.
        SetLiveValue(m_drag.kind, m_drag.slice, LaneValue(m_drag.kind, point.y));
        m_labelLane = m_drag.kind;
        m_labelSlice = m_drag.slice;
        m_labelAt = point;
    }
    m_pane.Invalidate(FALSE);
    m_pane.UpdateWindow();
}

void CLoopConstrView::PaneButtonUp(CPoint point) {
    const DragState drag = m_drag;
    // Emptied before the capture is released. ReleaseCapture sends the capture change at once, and
    // CancelDrag() would otherwise take back the very drag that is being finished here.
    m_drag = DragState{};
    m_labelLane = Drag::kNone;
    if (::GetCapture() == m_pane.m_hWnd || ::GetCapture() == m_hruler.m_hWnd) ReleaseCapture();
    if (drag.kind == Drag::kStartEdge || drag.kind == Drag::kEndEdge) {
        // The window as the release point leaves it, one undoable step; a playing whole-clip
        // preview starts again over the new window.
        m_drag = drag;
        // MoveDraggedEdge() reads and writes m_drag, which is why the copy is put back for this
        // one call. Its result is read out and the drag is ended again before the edit runs.
        MoveDraggedEdge(point.x);
        const LONGLONG start = m_drag.windowStart, end = m_drag.windowEnd;
        m_drag = DragState{};
        if (start != drag.startFrom || end != drag.endFrom) {
            // A preview begun by a click is not started again. The old one has to stop before the
            // edit and the new one start after it, so that its clips are cloned from the trimmed
            // clip.
            const BOOL replay = IsPreviewing() && !m_clickPreview;
            const BOOL loop = m_previewLoop;
            if (replay) StopPreview();
            // A refused window changes nothing in the clip. The beep tells the user, and
            // RefreshAll() below shows the stored window again.
            if (loopedit::CLoopEdits(GetProjectDocument(), m_stream).SetClipWindow(start, end) == loopedit::Result::Refused)
                MessageBeep(0);
            if (replay) StartPreview(-1, loop, FALSE);
        }
        RefreshAll();
        return;
    }
    if (drag.kind == Drag::kNone || !GetLoop()) return;
    loopedit::CLoopEdits edits(GetProjectDocument(), m_stream);
    if (drag.kind == Drag::kToggle) {
        // The marker noted at the press is removed, wherever the mouse is let go.
        edits.RemoveMarker(drag.marker);
    } else if (drag.kind == Drag::kMarker) {
        const int x = std::abs(point.x - drag.pressX) < 4 ? drag.markerX : point.x - drag.grab;
        if (x != drag.markerX) {
            // Turns the column back into fixed ticks from the loop's start. The product is cut,
            // not rounded, to a whole number. If the marker stayed at its column this is skipped
            // and no undo step is made.
            const LONGLONG position = LONGLONG(double(m_zoom.PixelToSample(x)) * FixedTicksPerSample());
            if (edits.MoveMarker(drag.marker, position, LoopEndPosition()) == loopedit::Result::Refused) MessageBeep(0);
        }
    } else {
        SetLiveValue(drag.kind, drag.slice, drag.startValue);
        const double value = LaneValue(drag.kind, point.y);
        // With the mouse captured the release may lie above or below the pane, so each value is
        // held to its lane's range before it is stored: gain from 0 to the ceiling, pan from 0 to
        // 1 and pitch from -24 to 24 whole semitones.
        if (drag.kind == Drag::kGain) edits.SetSliceGain(drag.slice, std::clamp<double>(value, 0.0, loopedit::kGainCeiling), FALSE);
        else if (drag.kind == Drag::kPan) edits.SetSlicePan(drag.slice, std::clamp(value, 0.0, 1.0), FALSE);
        else edits.SetSlicePitch(drag.slice, std::clamp<LONG>(LONG(value), -24, 24), FALSE);
    }
    RefreshAll();
}

// Undoes a drag that lost the capture. Lane values were changed live and need their starting value
// back; a marker or an edge was only drawn in its new place, so a refresh is enough for them.
void CLoopConstrView::CancelDrag() {
    const DragState drag = m_drag;
    m_drag = DragState{};
    m_labelLane = Drag::kNone;
    if (drag.kind == Drag::kGain || drag.kind == Drag::kPan || drag.kind == Drag::kPitch)
        SetLiveValue(drag.kind, drag.slice, drag.startValue);
    // An edge drag kept its window apart from the clip: the stored one shows again.
    if (drag.kind != Drag::kNone) RefreshAll();
}

void CLoopConstrView::PaneMouseLeave() {
    if (m_drag.kind == Drag::kNone) ShowLabel(Drag::kNone, -1, CPoint());
}

// Tells which lane's handle lies under the point, and its slice through `slice`, which is set to
// -1 when there is none. It leaves the selection alone, so it can be asked on every move.
CLoopConstrView::Drag CLoopConstrView::HandleAtPoint(CPoint point, LONG* slice) const {
    const CStreamLoopRemix* loop = GetLoop();
    *slice = -1;
    if (!loop || !m_pane.m_hWnd) return Drag::kNone;
    RECT pane;
    m_pane.GetClientRect(&pane);
    if (point.x < pane.left || point.x >= pane.right || point.y < pane.top || point.y >= pane.bottom) return Drag::kNone;
    const LONG at = SliceAtPixel(point.x);
    if (at < 0) return Drag::kNone;
    // Gain first, as it is drawn on top.
    const struct {
        BOOL shown;
        Drag lane;
        int y;
    } handles[] = {
        {m_state.showGain, Drag::kGain, looplanes::GainToY(loop->GetSliceGain(at), pane.top, pane.bottom)},
        {m_state.showPan, Drag::kPan, looplanes::PanToY(loop->GetSlicePan(at), pane.top, pane.bottom)},
        {m_state.showPitch, Drag::kPitch, looplanes::PitchToY(loop->GetSliceSemitones(at), pane.top, pane.bottom)},
    };
    for (const auto& h : handles)
        if (h.shown && std::abs(point.y - h.y) < 3) {
            *slice = at;
            return h.lane;
        }
    return Drag::kNone;
}

void CLoopConstrView::ShowLabel(Drag lane, LONG slice, CPoint at) {
    // Where no label is shown the position does not count, so moving over empty pane causes no
    // repaint. A shown label follows the pointer and is repainted for each new point.
    if (lane == m_labelLane && slice == m_labelSlice && (lane == Drag::kNone || at == m_labelAt)) return;
    m_labelLane = lane;
    m_labelSlice = slice;
    m_labelAt = at;
    if (m_pane.m_hWnd) m_pane.Invalidate(FALSE);
}

// Reads the value from the loop at paint time, so during a drag it shows the live value. The slice
// is checked against the count because slices may have gone since the label was set.
void CLoopConstrView::DrawValueLabel(HDC dc, const RECT& pane) {
    const CStreamLoopRemix* loop = GetLoop();
    if (!loop || m_labelLane == Drag::kNone || m_labelSlice < 0 || m_labelSlice >= loop->GetSlicesPerLoop()) return;
    CString text;
    if (m_labelLane == Drag::kGain) {
        text = loopedit::GainText(loop->GetSliceGain(m_labelSlice));
    } else if (m_labelLane == Drag::kPan) {
        text = loopedit::PanText(loop->GetSlicePan(m_labelSlice));
    } else {
        text.Format(LoadAppText(kPitchLabelFormat).GetString(), int(loop->GetSliceSemitones(m_labelSlice)));
        text = LoadAppText(kPitchCaption) + u" " + text;
    }
    // Below and right of the pointer, above it in the pane's lowest fifth.
    const int height = std::max<int>(pane.bottom - pane.top, 1);
    // In a pane 200 high, a pointer at row 150 is at 0.75 and the label goes to row 160; at row
    // 170 it is at 0.85 and the label goes up to row 150, where it still fits.
    const int x = m_labelAt.x + 10, y = double(m_labelAt.y - pane.top) / height <= 0.8 ? m_labelAt.y + 10 : m_labelAt.y - 20;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
    const RECT box{x, y, x + size.cx + 4, y + size.cy + 2};
    Fill(dc, box, GetSysColor(COLOR_INFOBK));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    Text(dc, x + 2, y + 1, text);
    SelectObject(dc, oldFont);
}

LONGLONG CLoopConstrView::ContentStartTicks() const {
    CXTime start;
    if (m_stream) m_stream->GetContentStart(&start);
    return start.GetFixedTicks();
}

LONG CLoopConstrView::TicksToSample(LONGLONG ticks) const {
    const double s = std::floor(double(ticks - ContentStartTicks()) / FixedTicksPerSample() + 0.5);
    return LONG(std::clamp(s, -2147483647.0, 2147483647.0));
}

// The way back from TicksToSample(). At about 2853.27 fixed ticks per sample, sample 1000 lies
// 2853268 ticks after the content's start, and that converts to 1000 again.
LONGLONG CLoopConstrView::SampleToTicks(LONG sample) const {
    return ContentStartTicks() + LONGLONG(std::llround(double(sample) * FixedTicksPerSample()));
}

// Gives the part of a plain clip that is in use, in absolute fixed ticks. It returns FALSE for a
// loop, an empty clip or no clip, and then leaves both outputs untouched.
BOOL CLoopConstrView::ClipWindowTicks(LONGLONG* start, LONGLONG* end) const {
    if (!m_stream || GetLoop() || m_stream->GetEventCount() <= 0) return FALSE;
    // During an edge drag the clip itself is unchanged. Reporting the dragged window here is what
    // makes the shading and the edge lines follow the mouse.
    if (m_drag.kind == Drag::kStartEdge || m_drag.kind == Drag::kEndEdge) {
        *start = m_drag.windowStart;
        *end = m_drag.windowEnd;
        return TRUE;
    }
    *start = m_stream->GetAbsStart().GetFixedTicks();
    *end = m_stream->GetAbsEnd().GetFixedTicks();
    return TRUE;
}

// The window's edges can be taken from up to 2 pixels to either side. When both are that near, as
// in a very narrow window, the start edge wins.
CLoopConstrView::Drag CLoopConstrView::EdgeAtPoint(CPoint point) const {
    LONGLONG start = 0, end = 0;
    if (!m_pane.m_hWnd || !ClipWindowTicks(&start, &end)) return Drag::kNone;
    RECT pane;
    m_pane.GetClientRect(&pane);
    if (point.y < pane.top || point.y >= pane.bottom) return Drag::kNone;
    if (std::abs(point.x - m_zoom.SampleToPixel(TicksToSample(start))) < 3) return Drag::kStartEdge;
    if (std::abs(point.x - m_zoom.SampleToPixel(TicksToSample(end))) < 3) return Drag::kEndEdge;
    return Drag::kNone;
}

// Works out the dragged window from the pointer's column and stores it in m_drag only. Both ends
// are set each time, the still one from its value at the press, so nothing builds up over the
// moves.
void CLoopConstrView::MoveDraggedEdge(int x) {
    if (!m_stream) return;
    // Until the pointer leaves the press point the window stays as it was, so a click is no trim.
    if (x == m_drag.pressX) {
        m_drag.windowStart = m_drag.startFrom;
        m_drag.windowEnd = m_drag.endFrom;
        return;
    }
    const LONGLONG at = SampleToTicks(m_zoom.PixelToSample(x - m_drag.grab));
    const LONGLONG origin = m_stream->GetAbsoluteStart().GetFixedTicks();
    if (m_drag.kind == Drag::kStartEdge) {
        m_drag.windowEnd = m_drag.endFrom;
        // The inner max keeps the upper bound from falling below the lower, which std::clamp does
        // not allow. With origin 0 and an end at 5000000 the start may go from 0 to 4000000; with
        // an end at 600000 the bound would be -400000, so it becomes 0.
        m_drag.windowStart = std::clamp(at, origin, std::max(origin, m_drag.endFrom - kMinWindow));
    } else {
        // Not past the audio, unless the window already reached further.
        const LONGLONG last = std::max(SampleToTicks(m_clipLength), m_drag.endFrom);
        m_drag.windowStart = m_drag.startFrom;
        // The end stays at least kMinWindow after the start. The max again keeps the bounds in
        // order when the audio ends sooner than that.
        m_drag.windowEnd = std::clamp(at, m_drag.startFrom + kMinWindow, std::max(last, m_drag.startFrom + kMinWindow));
    }
}

void CLoopConstrView::DrawClipWindow(HDC dc, const RECT& pane) {
    LONGLONG start = 0, end = 0;
    if (!ClipWindowTicks(&start, &end)) return;
    const LONG s = TicksToSample(start), e = TicksToSample(end);
    // Held to one pixel outside the pane, so that an edge far away stays a small number and yet
    // does not count as visible in the tests below.
    const LONG xs = std::clamp<LONG>(m_zoom.SampleToPixel(s), pane.left - 1, pane.right + 1);
    const LONG xe = std::clamp<LONG>(m_zoom.SampleToPixel(e), pane.left - 1, pane.right + 1);
    // What lies outside the window is shaded.
    CPatternFill shade(dc, 8, 8, 0, 0, 2, 72, viewcolours::kWhite);
    if (xs > pane.left) {
        const RECT left{pane.left, pane.top, xs, pane.bottom};
        shade.Fill(dc, &left);
    }
    // Begins one pixel after the end edge, so that the edge's own column is left to the line drawn
    // below.
    if (xe + 1 < pane.right) {
        const RECT right{xe + 1, pane.top, pane.right, pane.bottom};
        shade.Fill(dc, &right);
    }
    HPEN pen = CreatePen(PS_SOLID, 1, viewcolours::kBlack);
    HGDIOBJ old = SelectObject(dc, pen);
    // No start line is drawn at sample 0 or before it, where no audio lies to the left to be
    // marked off. The end line is drawn whenever it is in view.
    if (s > 0 && xs >= pane.left && xs < pane.right) Line(dc, xs, pane.top, xs, pane.bottom);
    if (xe >= pane.left && xe < pane.right) Line(dc, xe, pane.top, xe, pane.bottom);
    SelectObject(dc, old);
    DeleteObject(pen);
}

void CLoopConstrView::PaneDoubleClick(CPoint point) {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) return;
    const LONG slice = SliceAtPixel(point.x);
    SelectSlice(slice);
    if (slice < 0) return;
    RECT pane;
    m_pane.GetClientRect(&pane);
    // A handle double-clicked goes back to its neutral value.
    loopedit::CLoopEdits edits(GetProjectDocument(), m_stream);
    // At most one value is put back: where handles lie on each other gain goes before pan and pan
    // before pitch, the same order as for a press. The neutral values are gain 1.0, pan 0.5 for
    // the centre and pitch 0.
    if (m_state.showGain && std::abs(point.y - looplanes::GainToY(loop->GetSliceGain(slice), pane.top, pane.bottom)) < 3)
        edits.SetSliceGain(slice, 1.0, FALSE);
    else if (m_state.showPan && std::abs(point.y - looplanes::PanToY(loop->GetSlicePan(slice), pane.top, pane.bottom)) < 3)
        edits.SetSlicePan(slice, 0.5, FALSE);
    else if (m_state.showPitch && std::abs(point.y - looplanes::PitchToY(loop->GetSliceSemitones(slice), pane.top, pane.bottom)) < 3)
        edits.SetSlicePitch(slice, 0, FALSE);
    RefreshAll();
}

void CLoopConstrView::BandDoubleClick(int x) {
    if (!GetLoop()) {
        MessageBeep(0);
        return;
    }
    loopedit::CLoopEdits edits(GetProjectDocument(), m_stream);
    const LONG marker = MarkerAtPixel(x, 7, 2);
    // On bare band a marker is added at the pointer's column, with a beep if the loop refuses it.
    if (marker < 0) {
        const LONGLONG position = LONGLONG(double(m_zoom.PixelToSample(x)) * FixedTicksPerSample());
        if (edits.AddMarker(position, LoopEndPosition()) == loopedit::Result::Refused) MessageBeep(0);
    } else {
        // Only a switched-off marker has anything to restore; no step is recorded for another.
        edits.RestoreMarker(marker);
    }
    RefreshAll();
}

void CLoopConstrView::PaintHorizRuler(CDC* target, const RECT& client) {
    HDC dc = target->m_hDC;
    Fill(dc, client, GetSysColor(COLOR_BTNFACE));
    const int band = m_metrics.bandHeight;
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, light);
    Line(dc, 0, client.bottom, 0, 0);
    Line(dc, 0, band, client.right, band);
    SelectObject(dc, shadow);
    Line(dc, 0, band - 1, client.right, band - 1);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Screen(kRulerText));
    // A tick is a light line with a shadow line just right of it, which looks engraved. It changes
    // the selected pen, so the code after it must not count on a particular one.
    const auto tick = [&](LONG x, int top) {
        SelectObject(dc, light);
        Line(dc, x, top, x, client.bottom);
        SelectObject(dc, shadow);
        Line(dc, x + 1, top, x + 1, client.bottom);
    };
    if (m_stream && m_rulerMode == kRulerBeats) {
        const double k = FixedTicksPerSample() / kFixed;  // whole ticks per sample
        SIZE w{};
        GetTextExtentPoint32W(dc, u"B888", 4, &w);
        // Pixels per beat: 960 / k is the samples in a beat, and dividing by the zoom gives
        // pixels. At 120 beats a minute and 44100 samples, a beat has 22050 samples, which is
        // about 22 pixels at 1000 samples per pixel.
        const double perBeat = kTicksPerBeat / m_zoom.GetZoom() / k;
        LONG step = 1;
        if (perBeat > 0 && w.cx > 0) {
            // Chooses the power of two that keeps labels apart. With a label 30 wide and 22.05
            // pixels per beat, log2(30 / 22.05) is 0.44, so n is 1 and every second beat is
            // marked, 44 pixels apart. At 220.5 pixels per beat n is negative and each beat is
            // marked. The cap at 30 keeps the shift inside a LONG.
            const int n = int(std::floor(std::log10(double(w.cx) / perBeat) / std::log10(2.0))) + 1;
            step = n > 0 ? (n < 30 ? LONG(1) << n : LONG(1) << 30) : 1;
        }
        // The first beat at or after the left edge. Beats before it would fall left of the ruler.
        const LONG first = LONG(std::ceil(double(m_zoom.GetOrigin()) * k / kTicksPerBeat));
        for (LONG beat = first;; ++beat) {
            const LONG x = m_zoom.SampleToPixel(LONG(std::min(double(beat) * kTicksPerBeat / k, 2147483647.0)));
            if (x >= client.right || x >= CLCVZoomInfo::kMaxSpan) break;
            if (beat % step != 0) continue;
            tick(x, band);
            CString label;
            // Beats count from 0 in the code and from 1 on the ruler, so with a step of 4 the
            // labels read B1, B5, B9.
            label.Format(u"B%ld", LONG(beat + 1));
            Text(dc, x + 1, band + 1, label);
        }
    } else if (m_stream) {
        LONG major = 100, minor = 10;
        m_zoom.GetLabelSteps(&major, &minor);
        // When major steps are 200 pixels or more apart, quarters of them may carry labels too,
        // where a minor step lands on one.
        const LONG labelStep = m_zoom.PixelSpan(major, 0) > 199 ? std::max<LONG>(major / 4, 1) : major;
        // Short ticks take three eighths of the space under the band and at least 2 rows. With the
        // ruler's bottom at 40 and the band at 12, that is 3 * 28 / 8 = 10 rows, from row 30 down.
        const int shortTop = client.bottom - std::max(3 * (client.bottom - band) / 8, 2);
        // Starts at the major step at or before the left edge, so that minor steps keep their
        // count; those still left of the ruler are skipped. The counter is 64-bit so that it can
        // pass the largest sample without wrapping, which ends the loop.
        for (LONGLONG s = LONGLONG(m_zoom.GetOrigin() / major) * major;; s += minor) {
            const LONG x = m_zoom.SampleToPixel(LONG(std::min<LONGLONG>(s, 0x7FFFFFFF)));
            if (x >= client.right || x >= CLCVZoomInfo::kMaxSpan || s > 0x7FFFFFFF) break;
            if (x < 0) continue;
            tick(x, s % major == 0 ? band : shortTop);
            if (s % labelStep == 0) {
                CString label;
                label.Format(u"%lu", DWORD(s));
                Text(dc, x + 2, band + 1, label);
            }
        }
    }
    if (GetLoop()) DrawMarkerHandles(dc, RECT{0, 0, client.right, band});
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    DeleteObject(light);
    DeleteObject(shadow);
}

// Like DrawSliceMarkers(), this needs a loop and relies on the markers being in order when it
// stops at the right edge.
void CLoopConstrView::DrawMarkerHandles(HDC dc, const RECT& band) {
    const double scale = FixedTicksPerSample();
    const COLORREF lavender = viewcolours::kLoopMark;
    HPEN pen = CreatePen(PS_SOLID, 1, lavender);
    HBRUSH brush = CreateSolidBrush(lavender);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    for (const LoopMarker& m : GetLoop()->GetMarkers().GetMarkers()) {
        const LONG x = m_zoom.PositionToPixel(m.position, scale);
        if (x < 0) continue;
        if (x >= band.right) break;
        // A triangle with its upright side just right of the marker and its point to the right
        // along the top. In a band 12 high it spans x + 1 to x + 9, which is why the band's hit
        // test looks further to the left of the pointer than to the right.
        const POINT p[3] = {{x + 1, band.top + 2}, {x + 1, band.bottom - 2}, {x + band.bottom - band.top - 3, band.top + 2}};
        Polygon(dc, p, 3);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

void CLoopConstrView::PaintVertRuler(CDC* target, const RECT& client) {
    HDC dc = target->m_hDC;
    Fill(dc, client, GetSysColor(COLOR_BTNFACE));
    if (!m_stream || !m_pane.m_hWnd) return;
    // Level with the pane's lanes: its client area's top in the ruler's coordinates.
    RECT pane;
    m_pane.GetClientRect(&pane);
    POINT corner{0, 0};
    m_pane.ClientToScreen(&corner);
    m_vruler.ScreenToClient(&corner);
    // Taken from the first piece alone; without any audio it is one lane.
    const LONG channels = [this] {
        for (const Piece& p : Material()) return p.audio->GetChannelCount() > 1 ? LONG(2) : LONG(1);
        return LONG(1);
    }();
    const LONG laneHeight = (pane.bottom - pane.top) / channels;
    // Full scale reaches this far from a lane's centre line, as the waveform is drawn.
    const double half = double(std::max<LONG>(laneHeight - 2, 0)) * m_verticalZoom / 2.0;
    HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, shadow), oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Screen(kRulerText));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const LONG textHeight = std::max<LONG>(metrics.tmHeight, 1);
    // The value at full scale for the linear scales, with the unit shown above the lane.
    double peak = 100.0;
    const char16_t* unit = u"%";
    // Mode 2 labels full scale as 1, and modes 0 and 1 keep the percent values set above, though
    // mode 1 draws decibels and uses neither. Any other mode labels in sample values.
    if (m_vertScaleMode == 2) {
        peak = 1.0;
        unit = u"x";
    } else if (m_vertScaleMode != 0 && m_vertScaleMode != 1) {
        CFenwirthDoc* doc = GetProjectDocument();
        CSeq* project = doc ? doc->GetSeq() : nullptr;
        CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
        const LONG bits = std::clamp<LONG>(engine ? engine->GetBitDepth() : 16, 8, 32);
        // Full scale in sample values is half the range of the bit depth: 16 bits give 32768.
        // Without an engine 16 bits are assumed, and the depth is held between 8 and 32.
        peak = std::ldexp(1.0, int(bits - 1));
        unit = nullptr;
    }
    const auto tick = [&](LONG y, const CString& label) {
        Line(dc, client.right - 4, y, client.right, y);
        SIZE size{};
        GetTextExtentPoint32W(dc, label.GetString(), label.GetLength(), &size);
        // The label ends 5 pixels left of the ruler's edge, clear of the tick, and is centred on
        // its row. A text too wide for the ruler starts at 0 and is cut on the right.
        Text(dc, std::max<LONG>(client.right - 5 - size.cx, 0), y - textHeight / 2, label);
    };
    for (LONG c = 0; c < channels; ++c) {
        const LONG laneTop = corner.y + laneHeight * c, laneBottom = laneTop + laneHeight;
        const LONG mid = laneTop + laneHeight / 2;
        Line(dc, client.right / 2, mid, client.right, mid);
        // A label must sit below the unit's line and inside the lane.
        const auto fits = [&](LONG y) { return y - textHeight / 2 >= laneTop + textHeight && y + textHeight / 2 < laneBottom; };
        if (m_vertScaleMode == 1) {
            // Every halving of the amplitude (6 dB) while the labels keep a line of text apart.
            if (half <= 45.0) continue;
            Text(dc, 2, laneTop + 1, u"dB");
            // Each round halves the distance from the centre and lowers the label by 6 dB. With
            // half = 100 and text 13 high the distances are 100, 50 and 25, labelled 0, -6 and
            // -12; 12.5 is less than a line of text and ends the loop.
            for (int k = 0; half / double(1 << k) >= double(textHeight) && k < 30; ++k) {
                const LONG off = LONG(std::lround(half / double(1 << k)));
                CString label;
                label.Format(u"%.f", 20.0 * std::log10(1.0 / double(1 << k)));
                for (const LONG y : {mid - off, mid + off})
                    if (fits(y)) tick(y, label);
            }
            continue;
        }
        if (half <= 22.0) continue;
        if (unit) Text(dc, 2, laneTop + 1, unit);
        // Even steps of full scale, as many as keep two lines of text between labels.
        int steps = 1;
        // Tries the finest division first. With half = 100 and text 13 high, 26 pixels are needed
        // between labels: tenths give 10, fifths 20 and quarters 25, so halves at 50 are taken. If
        // none fits, only full scale is labelled.
        for (const int n : {10, 5, 4, 2})
            if (half / double(n) >= 2.0 * double(textHeight)) {
                steps = n;
                break;
            }
        for (int k = 1; k <= steps; ++k) {
            const double value = peak * double(k) / double(steps);
            const LONG off = LONG(std::lround(half * double(k) / double(steps)));
            CString label;
            label.Format(value >= 10.0 ? u"%.f" : u"%.1f", value);
            for (const LONG y : {mid - off, mid + off})
                if (fits(y)) tick(y, label);
        }
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(shadow);
}

// The ids of the buses of kind 0 followed by those of kind 2. The order matters, since SaveState()
// and LoadState() store a place in this list. It is empty when the project has no engine graph.
std::vector<LONG> CLoopConstrView::PreviewBusIds() const {
    std::vector<LONG> ids;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    auto* graph = engine ? dynamic_cast<CProjectGraph*>(engine->GetGraph()) : nullptr;
    if (!graph) return ids;
    CTopologyManager& manager = graph->Manager();
    for (LONG kind : {0L, 2L}) {
        LONG count = 0;
        if (FAILED(manager.GetBusCount(&count, kind))) continue;
        for (LONG i = 0; i < count; ++i) {
            IAudioBus* bus = nullptr;
            if (SUCCEEDED(manager.GetBusAt(i, kind, &bus)) && bus) ids.push_back(bus->GetBusId());
        }
    }
    return ids;
}

BOOL CLoopConstrView::SaveState(CFile* file, int) {
    LoopViewState state = m_state;
    // The bus by its place in the list (ids are the session's own); none for the main output.
    state.busIndex = -1;
    if (m_previewBus >= 0) {
        const std::vector<LONG> ids = PreviewBusIds();
        // A bus that has gone from the project is not found, and the saved index stays at -1 as
        // for the main output.
        const auto at = std::find(ids.begin(), ids.end(), m_previewBus);
        if (at != ids.end()) state.busIndex = LONG(at - ids.begin());
    }
    state.rulerMode = m_rulerMode;
    state.zoom = m_zoom.GetZoom();
    if (CWnd* frame = GetParentFrame()) {
        WINDOWPLACEMENT now{};
        // The size of WINDOWPLACEMENT, which Windows requires to be set before the call. If the
        // call fails, the placement from the last loaded state is written instead.
        now.length = 44;
        if (frame->GetWindowPlacement(&now)) state.placement = now;
    }
    return WriteLoopViewState(file, state);
}

// A block of another type, or one that cannot be read, returns FALSE before anything in the view
// has changed. Otherwise the settings are taken over first, and the length is worked out last
// because the zoom may have changed.
BOOL CLoopConstrView::LoadState(CFile* file, const GUID* blockType, DWORD size, int) {
    LoopViewState state;
    if (!blockType || !ReadLoopViewState(file, *blockType, size, &state)) return FALSE;
    m_state = state;
    // A shown clip keeps the ruler its loop chose.
    if (!m_stream) m_rulerMode = state.rulerMode;
    m_zoom.SetZoom(state.zoom);
    SyncZoomFader();
    // The bus at the saved place, the last one when the project has fewer now.
    if (state.busIndex >= 0) {
        const std::vector<LONG> ids = PreviewBusIds();
        // SetPreviewBus() also moves a preview that is playing, so loading a state while listening
        // is heard at once.
        if (!ids.empty()) SetPreviewBus(ids[size_t(std::min<LONG>(state.busIndex, LONG(ids.size()) - 1))]);
        UpdateToolbarFields();
    }
    const RECT& r = state.placement.rcNormalPosition;
    RestoreWindowPlacement(this, GetParentFrame() && r.right > r.left && r.bottom > r.top, &state.placement);
    UpdateLength();
    return TRUE;
}

void CLoopConstrViewFactory::GetViewType(GUID* out) { *out = kLoopViewType; }

BOOL CLoopConstrViewFactory::SupportsStateBlock(const GUID* type, DWORD size) {
    return type && IsLoopViewStateBlock(*type, size);
}

// A null host means the factory's preferred one. A host other than the floating one gets the MDI
// frame, including the view's own dock position.
CRuntimeClass* CLoopConstrViewFactory::GetFrameClass(const GUID* host) {
    const GUID& h = host ? *host : GetPreferredHost();
    return h == layout::kFloatingHost ? RUNTIME_CLASS(CLoopConstrViewFloatingFrame) : RUNTIME_CLASS(CLoopConstrViewMDIFrame);
}

CRuntimeClass* CLoopConstrViewFactory::GetViewClass() { return RUNTIME_CLASS(CLoopConstrView); }

void CLoopConstrViewFactory::GetDefaultHost(GUID* out) { *out = kLoopDockPosition; }

// Made on the first call and shared from then on, so every user of the factory sees the same
// object.
CLoopConstrViewFactory& LoopConstrViewFactory() {
    static CLoopConstrViewFactory factory;
    return factory;
}

IMPLEMENT_DYNCREATE(CLoopConstrViewMDIFrame, CChildFrame)

CLoopConstrViewMDIFrame::CLoopConstrViewMDIFrame() : CChildFrame(TRUE, TRUE) {
    SetDockPosition(&kLoopDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(LoopConstrViewFactory().GetNameStringId()));
}

BOOL CLoopConstrViewMDIFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    // The order matters: the base class makes the view first, and the bars are then created over
    // it. If either fails, the creation of the frame fails.
    return CChildFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

void CLoopConstrViewMDIFrame::RehostView(const RECT* at, BOOL dock) {
    MoveViewToHost(&LoopConstrViewFactory(), at, &layout::kFloatingHost, dock,
                   AfxGetApp() ? AfxGetApp()->GetAppRegistryKey() : nullptr);
}

IMPLEMENT_DYNCREATE(CLoopConstrViewFloatingFrame, CFloatingFrame)

CLoopConstrViewFloatingFrame::CLoopConstrViewFloatingFrame() : CFloatingFrame(TRUE) {
    SetDockPosition(&kLoopDockPosition);
    CBaseAppFrame::SetTitle(LoadAppText(LoopConstrViewFactory().GetNameStringId()));
}

BOOL CLoopConstrViewFloatingFrame::OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) {
    return CFloatingFrame::OnCreateClient(lpcs, context) && m_bars.Create(this);
}

// ---- Preview ---------------------------------------------------------------------------------

std::vector<std::unique_ptr<CAudClip>> CLoopConstrView::PreviewClips(LONG slice, BOOL* oneShot) const {
    *oneShot = FALSE;
    std::vector<std::unique_ptr<CAudClip>> clips;
    const std::vector<Piece> pieces = Material();
    if (pieces.empty()) return clips;
    const CStreamLoopRemix* loop = GetLoop();
    if (!loop || (slice >= 0 && size_t(slice) < pieces.size())) {
        // One slice, or a plain clip's audio: a whole loop of its own length, at its own speed and
        // with its own gain and pan.
        const CAudClip* audio = pieces[loop ? size_t(slice) : 0].audio;
        // Later changes are made to the copy, so the clip's own loop settings stay as they are. A
        // failed copy gives an empty list, which StartPreview() reports as E_FAIL.
        std::unique_ptr<CAudClip> copy(audio->CloneClip());
        if (!copy) return clips;
        copy->SetLoopClip(FALSE);
        copy->SetLoopEnabled(FALSE);
        copy->SetBeats(0);
        copy->SetPitchFollow(FALSE);
        clips.push_back(std::move(copy));
        return clips;
    }
    std::vector<const CAudClip*> audio;
    for (const Piece& p : pieces) audio.push_back(p.audio);
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CAudDocument* engine = project ? CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) : nullptr;
    // 44100 stands in when the engine gives no usable rate.
    const LONG rate = engine && engine->GetSampleRate() > 0 ? engine->GetSampleRate() : 44100;
    BOOL once = FALSE;
    // The whole loop repeats as the project's loop track would play it.
    return EngineLoopClips(*loop, audio, rate, &once);
}

// `slice` is -1 for the whole clip or loop, else an index into Material(). Despite its name,
// `oneShot` does not decide how often the sound plays; it is kept in m_clickPreview to mark a
// preview begun by a click. A preview already running is stopped first, even if the new one then
// cannot start.
HRESULT CLoopConstrView::StartPreview(LONG slice, BOOL loop, BOOL oneShot) {
    StopPreview();
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    CFenwirthApp* app = GetFenwirthApp();
    if (!project || !app || !app->GetAudioEngine()) return E_UNEXPECTED;
    // The preview starts the engine afresh: while the project plays or records it would stop it.
    if (CAppTransport* transport = GetEditGuardTransport(project); transport && transport->IsPlaying()) {
        MessageBeep(MB_ICONEXCLAMATION);
        return S_FALSE;
    }
    if (!GetLoop()) slice = -1;
    BOOL unused = FALSE;
    std::vector<std::unique_ptr<CAudClip>> clips = PreviewClips(slice, &unused);
    if (clips.empty()) return E_FAIL;
    const std::vector<Piece> pieces = Material();
    m_previewSlice = slice;
    m_clickPreview = oneShot;
    m_previewLoop = loop;
    // The play line needs these to place itself, since the player counts frames from the start of
    // what it plays, not from the start of the view.
    m_sliceStart = slice >= 0 ? pieces[size_t(slice)].displayStart : 0;
    m_sliceLength = slice >= 0 ? pieces[size_t(slice)].length : std::max<LONG>(m_clipLength, 1);
    // Plays once only for a single slice that is not looped. The whole clip or loop repeats until
    // it is stopped, whatever `loop` says.
    const HRESULT hr = m_preview.Start(app->GetAudioEngine(), project, m_previewBus, std::move(clips),
                                       slice >= 0 && !loop ? TRUE : FALSE);
    m_playColumn = -1;
    m_playUpdates = 0;
    m_pane.Invalidate(FALSE);
    UpdateToolbarFields();
    return hr;
}

// Returns whether a preview was playing, which OnPreview() uses to make one command both start and
// stop. The repaint and the bar's update are left out when there was nothing to stop.
BOOL CLoopConstrView::StopPreview() {
    const BOOL was = m_preview.Stop();
    m_clickPreview = FALSE;
    if (was) {
        m_playColumn = -1;
        m_pane.Invalidate(FALSE);
        UpdateToolbarFields();
    }
    return was;
}

void CLoopConstrView::SetPreviewBus(LONG busId) {
    if (busId == m_previewBus) return;
    const BOOL playing = IsPreviewing();
    const LONG slice = m_previewSlice;
    const BOOL loop = m_previewLoop, click = m_clickPreview;
    // Set before the restart, because StartPreview() takes the bus from this member.
    m_previewBus = busId;
    // A playing preview moves to the new bus at once.
    if (playing) StartPreview(slice, loop, click);
}

void CLoopConstrView::OnPreview() {
    if (StopPreview()) return;
    StartPreview(-1, FALSE, FALSE);
}

void CLoopConstrView::OnStopPreview() { StopPreview(); }

void CLoopConstrView::OnPreviewOnClick() {
    // Tests the setting before it is turned over, so a running preview stops when the option is
    // switched off and plays on when it is switched on.
    if (m_state.previewOnClick && IsPreviewing()) StopPreview();
    m_state.previewOnClick = !m_state.previewOnClick;
}

void CLoopConstrView::OnPreviewLoop() {
    if (m_state.previewLoop && IsPreviewing()) StopPreview();
    m_state.previewLoop = !m_state.previewLoop;
}

void CLoopConstrView::OnUpdatePreview(CCmdUI* ui) {
    ui->Enable(m_stream ? TRUE : FALSE);
    ui->SetCheck(IsPreviewing() ? 1 : 0);
}

void CLoopConstrView::OnUpdateStopPreview(CCmdUI* ui) { ui->Enable(IsPreviewing()); }

void CLoopConstrView::OnUpdatePreviewOnClick(CCmdUI* ui) { ui->SetCheck(m_state.previewOnClick ? 1 : 0); }

void CLoopConstrView::OnUpdatePreviewLoop(CCmdUI* ui) {
    // The loop setting matters only to previews begun by a click, so it cannot be changed while
    // those are off.
    ui->Enable(m_state.previewOnClick);
    ui->SetCheck(m_state.previewLoop ? 1 : 0);
}

void CLoopConstrView::ShowVertScaleMenu(CPoint point) {
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    const UINT items[][2] = {{kCmdScalePercent, kScalePercentText},
                             {kCmdScaleDecibels, kScaleDecibelsText},
                             {kCmdScaleFactor, kScaleFactorText}};
    // A row's place in the table is its scale mode, so the rows must stay in the order 0, 1, 2. In
    // any other mode no row is checked.
    for (LONG i = 0; i < 3; ++i)
        menu.AppendMenu(MF_STRING | (i == m_vertScaleMode ? MF_CHECKED : MF_UNCHECKED), items[i][0], LoadAppText(items[i][1]).GetString());
    CPoint screen = point;
    m_vruler.ClientToScreen(&screen);
    // TPM_RETURNCMD gives the choice back here instead of sending a command. Closing the menu
    // without a choice gives 0, which matches no row and leaves the mode as it was.
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
    if (chosen == kCmdScalePercent) m_vertScaleMode = 0;
    else if (chosen == kCmdScaleDecibels) m_vertScaleMode = 1;
    else if (chosen == kCmdScaleFactor) m_vertScaleMode = 2;
    if (m_vruler.m_hWnd) m_vruler.Invalidate(FALSE);
}

void CLoopConstrView::ShowPreviewMenu(CPoint point) {
    CMenu menu;
    if (!menu.LoadMenu(kPreviewMenu)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    // The items' states as the commands give them.
    const UINT ids[] = {kCmdPreview, kCmdStopPreview, kCmdPreviewOnClick, kCmdPreviewLoop};
    for (UINT id : ids) {
        BOOL enabled = TRUE, checked = FALSE;
        if (id == kCmdPreview) {
            enabled = m_stream ? TRUE : FALSE;
            checked = IsPreviewing();
        } else if (id == kCmdStopPreview) {
            enabled = IsPreviewing();
        } else if (id == kCmdPreviewOnClick) {
            checked = m_state.previewOnClick;
        } else {
            enabled = m_state.previewOnClick;
            checked = m_state.previewLoop;
        }
        popup->EnableMenuItem(id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
        popup->CheckMenuItem(id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
    }
    CPoint screen = point;
    m_pane.ClientToScreen(&screen);
    // Unlike the scale menu, the choice is sent to this view as a command and reaches the handlers
    // in the message map.
    popup->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

// XOR with white inverts the column, and doing it again brings the old pixels back. Each draw on
// the screen therefore has to be matched by one at the same column, and m_playColumn is the record
// of where the line now stands.
void CLoopConstrView::XorPlayLine(HDC dc, int x, const RECT& pane) const {
    HPEN pen = CreatePen(PS_SOLID, 1, viewcolours::kWhite);
    const int rop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x, pane.top, nullptr);
    LineTo(dc, x, pane.bottom);
    SelectObject(dc, old);
    SetROP2(dc, rop);
    DeleteObject(pen);
}

void CLoopConstrView::OnTimer(UINT_PTR id) {
    if (id == kPeaksTimer) {
        if (m_peaksPending && m_pane.m_hWnd) {
            // Cleared before the repaint, because DrawWaveform() sets it again if the peaks are
            // still not ready.
            m_peaksPending = FALSE;
            ++m_timerRepaints;
            m_pane.Invalidate(FALSE);
        }
        return;
    }
    if (id != kPlayTimer) return;
    // A slice played once stops after its length.
    if (IsPreviewing() && m_preview.IsOneShot()) {
        // This is checked on the timer, so the stop can come up to one tick, about 50 ms, after
        // the slice's end.
        const LONG played = m_preview.PlayedFrames();
        if (m_preview.IsFinished() || played > m_sliceLength) StopPreview();
    }
    if (!IsPreviewing()) {
        // Once, when the preview is over: the line goes.
        if (!m_playLineIdle) {
            m_playLineIdle = TRUE;
            m_playColumn = -1;
            ++m_timerRepaints;
            m_pane.Invalidate(FALSE);
        }
        return;
    }
    m_playLineIdle = FALSE;
    UpdatePlayPosition(FALSE);
}

// Moves the play line to the frame now playing. Most calls only take off the old line and draw the
// new one; a repaint of the whole pane is asked for now and then, or at once with `force`.
void CLoopConstrView::UpdatePlayPosition(BOOL force) {
    if (!m_pane.m_hWnd || !IsPreviewing()) return;
    const LONG played = m_preview.PlayedFrames();
    int column = -1;
    if (played >= 0) {
        LONG p = played;
        // A looped slice wraps within itself: starting at 12000 with 5000 samples, 6200 played
        // frames give 12000 + 1200 = 13200. The max keeps the divisor of the remainder from being
        // 0.
        if (m_previewSlice >= 0) p = m_sliceStart + (m_previewLoop ? played % std::max<LONG>(m_sliceLength, 1) : played);
        else p = played % std::max<LONG>(m_clipLength, 1);
        column = int(m_zoom.SampleToPixel(p));
    }
    // Every twentieth step, about once a second at 50 ms a tick, the pane is painted in full,
    // which clears away any trace of XOR lines that no longer match what lies under them. The
    // column is set first so that PaintPane() draws the line in its new place.
    if (force || ++m_playUpdates % 20 == 0) {
        m_playColumn = column;
        ++m_timerRepaints;
        m_pane.Invalidate(FALSE);
        return;
    }
    if (column == m_playColumn) return;
    RECT pane;
    m_pane.GetClientRect(&pane);
    CClientDC dc(&m_pane);
    // The old line comes off before the new one goes on. A column of -1 stands for no line, so
    // nothing is drawn for it.
    if (m_playColumn >= 0) XorPlayLine(dc.m_hDC, m_playColumn, pane);
    m_playColumn = column;
    if (m_playColumn >= 0) XorPlayLine(dc.m_hDC, m_playColumn, pane);
}

// ---- Slicing preview -------------------------------------------------------------------------

void CLoopConstrView::CutSlices(LONG grid, LONG sensitivity) {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) return;
    // Cuts the loop's slices for trial values without storing those values. Grid and sensitivity
    // are set just for Rebuild() and then put back, so the loop holds trial slices while its
    // settings still say what was last committed. The stored pair can therefore be compared with
    // and returned to later.
    const DWORD oldGrid = loop->GetSliceResolution(), oldSensitivity = loop->GetTransientSensitivity();
    loop->SetSliceResolution(DWORD(grid));
    loop->SetTransientSensitivity(DWORD(sensitivity));
    loop->Rebuild(TRUE);
    loop->SetSliceResolution(oldGrid);
    loop->SetTransientSensitivity(oldSensitivity);
}

// Used instead of RefreshAll() during a trial, because that would also fill the bar's fields again
// while the user may be typing in one.
void CLoopConstrView::RepaintSlices() {
    UpdateLength();
    if (!m_pane.m_hWnd) return;
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
}

void CLoopConstrView::PreviewSlicing(LONG grid, LONG sensitivity) {
    CStreamLoopRemix* loop = GetLoop();
    if (!loop) return;
    // Values equal to the stored ones mean there is nothing to try. If a trial is showing, they
    // are still cut once more to bring the stored slices back, and the trial counts as over.
    const BOOL stored = DWORD(grid) == loop->GetSliceResolution() && DWORD(sensitivity) == loop->GetTransientSensitivity();
    if (stored && !m_slicingPreview) return;
    // The preview plays the old slices and the selection is a number among them, so both go before
    // the loop is cut again.
    StopPreview();
    m_selectedSlice = -1;
    CutSlices(grid, sensitivity);
    m_slicingPreview = stored ? FALSE : TRUE;
    RepaintSlices();
}

void CLoopConstrView::EndSlicingPreview() {
    if (!m_slicingPreview) return;
    // Can be called at any time; without a trial it returned above. The stored settings were never
    // replaced, so cutting with them restores the slices.
    m_slicingPreview = FALSE;
    if (CStreamLoopRemix* loop = GetLoop()) CutSlices(LONG(loop->GetSliceResolution()), LONG(loop->GetTransientSensitivity()));
    RepaintSlices();
}

void CLoopConstrView::SetSamplesPerPixel(float zoom) {
    // Sets the zoom without holding the middle sample in place, unlike ZoomAboutMiddle(). If the
    // zoom does not take the value, nothing is repainted.
    if (!m_zoom.SetZoom(zoom)) return;
    SyncZoomFader();
    UpdateLength();
    if (!m_pane.m_hWnd) return;
    m_pane.Invalidate(FALSE);
    m_hruler.Invalidate(FALSE);
}
