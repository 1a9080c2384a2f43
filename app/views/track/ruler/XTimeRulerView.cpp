/*
 * Draws the horizontal time ruler above the track panes and keeps the zoom, left edge and now line
 * it shares with them. Times are 64-bit ticks with 16 fractional bits, so one whole tick is 65536;
 * scroll bars and the meter map take whole ticks. Zoom commands and scrolling change m_scale or
 * m_origin, then ScrollToOrigin moves the pixels and SyncOrigin passes the result to the zoom
 * fader, the splitter and the clips view. Document updates arrive in OnUpdate, which moves the now
 * line, repaints or schedules a scroll bar update. OnDraw composes everything off screen, with the
 * now line XORed on last.
 */
#include "app/views/track/ruler/XTimeRulerView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "app/FenwirthApp.h"
#include "app/IdleUpdate.h"
#include "app/ScreenColorTable.h"
#include "app/TransportCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/ViewColours.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackFrameSplitters.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "commands/selection/TrkEvtSelection.h"
#include "foundation/ColorUtil.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Time.h"
#include "ui/controls/NWControl.h"
#include "ui/framework/KeptKeys.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/ZoomFader.h"

using namespace rulerscale;

namespace {
// One remembered time for both zoom commands of the whole program: quick repeats zoom faster.
DWORD g_lastZoomTick = 0;


// Indices into the program's screen colour table. The tick pens are both derived from kTickBase,
// so they have to be remade when the table changes.
constexpr int kBackground = 20, kText = 21, kTickBase = 179;
// Private message the ruler posts to itself, so that a burst of document updates leads to a single
// scroll bar update.
constexpr UINT kScrollBarMessage = WM_APP + 0x2A2;
}  // namespace

// A null font gives a null handle. SelectObject then fails and the DC keeps its own font, so the
// measuring code still gets usable metrics.
HFONT CXTimeRulerView::FontHandle(CFont* font) { return font ? reinterpret_cast<HFONT>(font->GetSafeHandle()) : nullptr; }

// Returns 0 without a project, which leaves the scroll range with only the half page
// UpdateScrollBar adds.
LONGLONG ProjectEndTime(CSeq* seq) {
    CXTime end;
    return seq ? seq->GetEndTime(&end, TRUE)->GetFixedTicks() : 0;
}

// The comparison is strict, so a range whose two ends are equal counts as not set.
BOOL PunchRangeSet(const CSeq* seq) { return seq && seq->GetFromTime() < seq->GetThruTime() ? TRUE : FALSE; }

IMPLEMENT_DYNCREATE(CXTimeRulerView, CView)

BEGIN_MESSAGE_MAP(CXTimeRulerView, CView)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_HSCROLL()
    ON_COMMAND(CXTimeRulerView::kCmdZoomIn, &CXTimeRulerView::ZoomIn)
    ON_COMMAND(CXTimeRulerView::kCmdZoomOut, &CXTimeRulerView::ZoomOut)
    ON_UPDATE_COMMAND_UI(CXTimeRulerView::kCmdZoomIn, &CXTimeRulerView::OnUpdateZoomIn)
    ON_UPDATE_COMMAND_UI(CXTimeRulerView::kCmdZoomOut, &CXTimeRulerView::OnUpdateZoomOut)
    ON_COMMAND_RANGE(CXTimeRulerView::kCmdMusicalScale, CXTimeRulerView::kCmdSampleScale, &CXTimeRulerView::OnDisplayMode)
    ON_UPDATE_COMMAND_UI_RANGE(CXTimeRulerView::kCmdMusicalScale, CXTimeRulerView::kCmdSampleScale,
                               &CXTimeRulerView::OnUpdateDisplayMode)
    ON_COMMAND(CXTimeRulerView::kCmdTrackViewOptions, &CXTimeRulerView::OnTrackViewOptions)
    ON_COMMAND(CXTimeRulerView::kCmdPunchToSelection, &CXTimeRulerView::OnPunchToSelection)
    ON_UPDATE_COMMAND_UI(CXTimeRulerView::kCmdPunchToSelection, &CXTimeRulerView::OnUpdatePunchToSelection)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_CONTEXTMENU()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CXTimeRulerView::OnGetDlgCodeFor)
    ON_MESSAGE(kScrollBarMessage, &CXTimeRulerView::OnScheduledScrollBar)
    ON_WM_KEYUP()
    ON_WM_CANCELMODE()
    ON_WM_SETCURSOR()
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

// The ruler shows no focus frame, but the one of the pane the keyboard came from goes.
void CXTimeRulerView::OnSetFocus(CWnd* pOldWnd) {
    CView::OnSetFocus(pOldWnd);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

CXTimeRulerView::CXTimeRulerView() {
    m_nowPen = CreatePen(PS_SOLID, 1, viewcolours::kNowLine);
    CreateTickPens();
}

CXTimeRulerView::~CXTimeRulerView() {
    for (HPEN p : {m_nowPen, m_tickDarkPen, m_tickLightPen})
        if (p) DeleteObject(p);
}

// Runs from the constructor and again when OnUpdate gets hint 26. The old pens can be deleted
// because the drawing code selects the previous pen back before it returns, so no DC still holds
// them.
void CXTimeRulerView::CreateTickPens() {
    for (HPEN* p : {&m_tickDarkPen, &m_tickLightPen})
        if (*p) DeleteObject(*p), *p = nullptr;
    // The light pen is made from the already darkened colour, not from the table's, so the pair
    // keeps its contrast whatever the base colour is.
    const COLORREF dark = DarkenColor(ProgramScreenColors().GetScreenColor(kTickBase), 0.2);
    m_tickDarkPen = CreatePen(PS_SOLID, 0, dark);
    m_tickLightPen = CreatePen(PS_SOLID, 0, LightenColor(dark, 0.5));
}

// Null when no document is attached or it is of another class; callers test for it.
CFenwirthDoc* CXTimeRulerView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

CSeq* CXTimeRulerView::GetProject() const {
    CFenwirthDoc* doc = GetProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

// Climbs from the ruler to its splitter, then to that window's parent, and asks the latter for its
// frame. The result is null before the window exists or when the ruler is hosted elsewhere, so
// each caller must be ready for null.
CTrackViewFrame* CXTimeRulerView::GetTrackViewFrame() const {
    CWnd* splitter = GetSafeHwnd() ? GetParent() : nullptr;
    CWnd* outer = splitter ? splitter->GetParent() : nullptr;
    return dynamic_cast<CTrackViewFrame*>(outer ? outer->GetParentFrame() : nullptr);
}

BOOL CXTimeRulerView::PreCreateWindow(CREATESTRUCT& cs) {
    // CS_DBLCLKS is required: without it Windows sends no double-click messages and the
    // WM_LBUTTONDBLCLK handler would never run.
    cs.lpszClass = RegisterWindowClass(u"CXTimeRulerView", CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
    return CView::PreCreateWindow(cs);
}

// Gives 0 before the window exists, so page sizes computed from it have no width to work with at
// that stage.
LONG CXTimeRulerView::GetClientWidth() const {
    if (!GetSafeHwnd()) return 0;
    RECT rc;
    const_cast<CXTimeRulerView*>(this)->GetClientRect(&rc);
    return rc.right - rc.left;
}

// The line height of the program's font, at least 8 pixels.
int CXTimeRulerView::GetBandHeight() const {
    int h = 0;
    // Measures on the screen DC, so the height is available even before the ruler has a window.
    // The drawing code uses it as its vertical unit: labels, ticks and the inverted selection lie
    // between one and two band heights from the top.
    if (HDC dc = ::GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, FontHandle(CNWControl::NormalFont()));
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm)) h = tm.tmHeight + tm.tmExternalLeading;
        SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
    }
    return std::max(8, h);
}

int CXTimeRulerView::GetCharWidth() const {
    int w = 0;
    if (HDC dc = ::GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, FontHandle(CNWControl::NormalFont()));
        TEXTMETRICW tm{};
        if (GetTextMetricsW(dc, &tm)) w = tm.tmAveCharWidth;
        SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
    }
    // Falls back to 6 pixels when no DC or metrics can be had, so the result is always positive.
    return w > 0 ? w : 6;
}

// Snapping is the clips view's job, so ruler and clips follow one setting. Without a clips view
// the time comes back unchanged.
LONGLONG CXTimeRulerView::SnapTime(LONGLONG t) {
    CTrackViewFrame* frame = GetSafeHwnd() ? GetTrackViewFrame() : nullptr;
    auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
    return clips ? clips->SnapToolTime(t) : t;
}

BOOL CXTimeRulerView::IsSnapOn() {
    CTrackViewFrame* frame = GetSafeHwnd() ? GetTrackViewFrame() : nullptr;
    auto* clips = frame ? dynamic_cast<CClipsView*>(frame->GetClipsView()) : nullptr;
    return clips ? clips->GetRuler().IsSnapOn() : FALSE;
}

// ---- The scale shown ----

void CXTimeRulerView::SetDisplayMode(int mode) {
    // This range test relies on kDisplayMusical being the lowest mode and kDisplaySmpte the
    // highest. A mode outside it leaves the scale as it is.
    if (mode < kDisplayMusical || mode > kDisplaySmpte) return;
    m_displayMode = mode;
    InvalidatePanes();
}

void CXTimeRulerView::OnDisplayMode(UINT id) {
    // Any id in the command range other than the sample and SMPTE ones selects the musical scale.
    // OnUpdateDisplayMode maps ids the same way, so the radio mark matches what the command sets.
    SetDisplayMode(id == kCmdSampleScale ? kDisplaySamples : id == kCmdSmpteScale ? kDisplaySmpte : kDisplayMusical);
}

void CXTimeRulerView::OnUpdateDisplayMode(CCmdUI* cmd) {
    const int mode = cmd->m_nID == kCmdSampleScale ? kDisplaySamples : cmd->m_nID == kCmdSmpteScale ? kDisplaySmpte : kDisplayMusical;
    cmd->Enable(TRUE);
    cmd->SetRadio(m_displayMode == mode);
}

void CXTimeRulerView::OnTrackViewOptions() {
    CTrackViewFrame* frame = GetTrackViewFrame();
    // Forwarded as a WM_COMMAND message, so the clips view handles it as if the command had been
    // sent to it directly.
    if (CWnd* clips = frame ? frame->GetClipsView() : nullptr) clips->SendMessage(WM_COMMAND, kCmdTrackViewOptions, 0);
}

// The result is both returned and stored; out may be null.
LONG CXTimeRulerView::PixelToTicks(LONG* out, LONG x) const {
    const LONG t = m_scale.PixelToTicks(x);
    if (out) *out = t;
    return t;
}

LONGLONG CXTimeRulerView::RoundToSample(LONGLONG t) {
    CSeq* seq = GetProject();
    // The qualification is needed because the member of the same name hides the namespace
    // function.
    return rulerscale::RoundToSample(seq ? seq->GetTimeServer() : nullptr, t);
}

// ---- Zoom ----

// Whatever sets the zoom, the frame's current layout holds it, so a layout step taken later
// records the zoom the user saw.
void CXTimeRulerView::SetZoom(float zoom) {
    m_scale.SetZoom(zoom);
    StoreLayoutZoom();
}

// Stores zoom and origin together, so code that moves the origin after SetZoom has to call this
// again or the layout keeps the old left edge. Without a window, frame or state manager it does
// nothing.
void CXTimeRulerView::StoreLayoutZoom() {
    CTrackViewFrame* frame = GetSafeHwnd() ? GetTrackViewFrame() : nullptr;
    if (CTVStateManager* m = frame ? frame->GetStateManager() : nullptr) m->SetLayoutZoom(m_scale.GetZoom(), m_origin);
}

void CXTimeRulerView::SetZoomKeepNow(float zoom) {
    // Written as a negated range test so that a NaN zoom is rejected too, since every comparison
    // with NaN is false.
    if (!(zoom >= kMinZoom && zoom <= kMaxZoom) || zoom == m_scale.GetZoom()) return;
    const LONG width = GetClientWidth();
    // Has to be worked out before SetZoom, because PixelToTime depends on the zoom and would
    // otherwise describe the new page instead of the one the user was looking at.
    const bool nowVisible = m_origin <= m_now && m_now <= m_origin + PixelToTime(width);
    SetZoom(zoom);
    // Puts the now time in the middle: in an 800 pixel ruler it lands at about pixel 400. Near the
    // start the origin stops at 0 and the now time stays left of the middle. While
    // m_holdOriginCount is non-zero the left edge stays put.
    if (nowVisible && m_holdOriginCount == 0) m_origin = std::max<LONGLONG>(0, m_now - PixelToTime(width / 2));
    StoreLayoutZoom();
    SyncOrigin(m_origin);
    UpdateScrollBar();
}

// Takes the zoom from the frame's layout instead of writing it there. Unlike SetZoomKeepNow it
// recentres a visible now time even when the zoom is unchanged, and it ignores m_holdOriginCount.
void CXTimeRulerView::ApplyLayoutZoom() {
    CTrackViewFrame* frame = GetTrackViewFrame();
    CTVStateManager* m = frame ? frame->GetStateManager() : nullptr;
    if (!m) return;
    // Read before anything else, because SetZoom and StoreLayoutZoom below overwrite the layout's
    // value.
    const float zoom = m->GetLayoutZoom();
    const LONG width = GetClientWidth();
    const bool nowVisible = m_origin <= m_now && m_now <= m_origin + PixelToTime(width);
    if (zoom >= kMinZoom && zoom <= kMaxZoom && zoom != m_scale.GetZoom()) SetZoom(zoom);
    if (nowVisible) m_origin = std::max<LONGLONG>(0, m_now - PixelToTime(width / 2));
    StoreLayoutZoom();
    SyncOrigin(m_origin);
    UpdateScrollBar();
    Invalidate(TRUE);
}

// Only the start of the range is used: the zoom stays as it is and the end follows from the window
// width. A negative start becomes 0.
void CXTimeRulerView::SetVisibleRange(LONGLONG from, LONGLONG) {
    const LONGLONG origin = std::max<LONGLONG>(0, from), old = m_origin;
    // The new origin must be in place before ScrollToOrigin, which repaints at once and so draws
    // from m_origin.
    m_origin = origin;
    StoreLayoutZoom();
    if (origin != old) ScrollToOrigin(old, origin);
    SyncOrigin(origin);
    UpdateScrollBar();
    Invalidate(TRUE);
}

void CXTimeRulerView::SetZoomKeepOrigin(float zoom) {
    if (!(zoom >= kMinZoom && zoom <= kMaxZoom) || zoom == m_scale.GetZoom()) return;
    SetZoom(zoom);
    SyncOrigin(m_origin);
    UpdateScrollBar();
}

void CXTimeRulerView::ZoomToRange(LONGLONG start, LONGLONG end) {
    const float z = ZoomForRange(GetClientWidth(), start, end);
    // A zero from ZoomForRange means there is no zoom to apply, and then the origin is left alone
    // as well.
    if (z == 0.0f) return;
    SetZoom(z);
    ScrollColumnTo(RoundedTicks(start));
}

void CXTimeRulerView::ZoomToTickRange(LONG start, LONG end) {
    const float z = ZoomForTickRange(GetClientWidth(), start, end);
    if (z == 0.0f) return;
    m_scale.SetZoom(z);
    ScrollColumnTo(start);
}

// Scrolls through the splitter rather than setting m_origin here, so the whole column moves. The
// position is passed unsigned, hence the clamp of negative ticks to 0. The calls after it read
// m_origin as the scroll left it.
void CXTimeRulerView::ScrollColumnTo(LONG ticks) {
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent()))
        splitter->DoScrollEx(this, SB_THUMBPOSITION, 0xFF, UINT(std::max<LONG>(ticks, 0)), TRUE);
    SyncOrigin(m_origin);
    UpdateScrollBar();
    Invalidate(TRUE);
}

float CXTimeRulerView::SamplesPerPixelAt(LONGLONG t) const {
    CSeq* seq = GetProject();
    return rulerscale::SamplesPerPixelAt(seq ? seq->GetTempoMap() : nullptr, seq ? seq->GetTimeServer() : nullptr,
                                         m_scale.GetPixelsPerUnit(), t);
}

void CXTimeRulerView::CenterOnTime(LONGLONG t) {
    // Half a page before t, but not below 0, so a time close to the start appears left of the
    // middle.
    const LONGLONG origin = std::max<LONGLONG>(0, t - PixelToTime(GetClientWidth()) / 2);
    if (origin == m_origin) return;
    const LONGLONG old = m_origin;
    m_origin = origin;
    ScrollToOrigin(old, origin);
    SyncOrigin(origin);
}

// Saves the layout for undo before the zoom changes, then takes one step with NextZoom. The time
// since the last step is passed along so that quick repeats can take larger steps.
void CXTimeRulerView::ZoomIn() {
    if (CTrackViewFrame* frame = GetTrackViewFrame())
        if (frame->GetStateManager()) frame->GetStateManager()->PushLayoutUndo();
    const float zoom = m_scale.GetZoom();
    if (zoom >= kMaxZoom) return;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32
    // milliseconds.
    const DWORD now = GetTickCount(), since = now - g_lastZoomTick;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    // Steps made with Shift held don't refresh the shared time, so they don't make the next plain
    // step count as a quick repeat.
    if (!shift) g_lastZoomTick = now;
    SetZoomKeepNow(NextZoom(zoom, true, shift, since));
}

// Mirrors ZoomIn and shares its remembered time, so zooming out right after zooming in also counts
// as a quick repeat.
void CXTimeRulerView::ZoomOut() {
    if (CTrackViewFrame* frame = GetTrackViewFrame())
        if (frame->GetStateManager()) frame->GetStateManager()->PushLayoutUndo();
    const float zoom = m_scale.GetZoom();
    if (zoom <= kMinZoom) return;
    const DWORD now = GetTickCount(), since = now - g_lastZoomTick;
    const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    if (!shift) g_lastZoomTick = now;
    SetZoomKeepNow(NextZoom(zoom, false, shift, since));
}

void CXTimeRulerView::OnUpdateZoomIn(CCmdUI* cmd) { cmd->Enable(m_scale.GetZoom() < kMaxZoom); }
void CXTimeRulerView::OnUpdateZoomOut(CCmdUI* cmd) { cmd->Enable(m_scale.GetZoom() > kMinZoom); }

// ---- Scrolling ----

BOOL CXTimeRulerView::ApplyScroll(UINT code, UINT pos, BOOL doScroll, LONGLONG* origin) {
    const UINT horz = code & 0xFF;
    if (!origin || horz == 0xFF) return FALSE;
    const LONGLONG page = PixelToTime(GetClientWidth());
    // A line is a 32nd of the page, taken to pixels and back so that it is a whole number of
    // pixels, then multiplied by m_lineScale. A page of 800 pixels gives steps of 25 pixels when
    // the scale is 1.
    const LONGLONG line = PixelToTime(TimeToPixel(page / 32)) * m_lineScale;
    // For thumb codes pos holds whole ticks, so it is shifted to fixed ticks before rounding to a
    // sample. The other codes have no target.
    const LONGLONG target =
        horz == SB_THUMBPOSITION || horz == SB_THUMBTRACK ? RoundToSample(LONGLONG(LONG(pos)) << 16) : 0;
    CSeq* seq = GetProject();
    const LONGLONG end = ProjectEndTime(seq);
    const ScrollStep step = StepOrigin(horz, *origin, page, line, target, end);
    if (step.changed && doScroll) *origin = step.origin;
    return step.changed ? TRUE : FALSE;
}

// Works on a copy of the origin, so a call with doScroll FALSE only reports whether there is room
// to move.
BOOL CXTimeRulerView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    LONGLONG origin = m_origin;
    const BOOL moved = ApplyScroll(code, pos, doScroll, &origin);
    if (moved && doScroll && origin != m_origin) {
        const LONGLONG old = m_origin;
        m_origin = origin;
        ScrollToOrigin(old, origin);
    }
    return moved;
}

void CXTimeRulerView::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // The message carries only 16 bits of the thumb position, while the bar's range is in ticks
    // and can be far larger: 100000 would arrive as 34464. The full 32-bit values are therefore
    // read from the bar itself.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS | SIF_TRACKPOS;
    if (bar && bar->GetSafeHwnd()) ::GetScrollInfo(bar->m_hWnd, SB_CTL, &si);
    // The 0xFF high byte stands for no vertical scrolling.
    OnScroll(MAKEWORD(code, 0xFF), code == SB_THUMBTRACK ? UINT(si.nTrackPos) : bar ? UINT(si.nPos) : pos, TRUE);
}

// Shifts the existing pixels and repaints the uncovered strip. Callers set m_origin first, because
// UpdateWindow paints immediately and uses it.
void CXTimeRulerView::ScrollToOrigin(LONGLONG from, LONGLONG to) {
    if (!GetSafeHwnd()) return;
    RECT rc;
    GetClientRect(&rc);
    // The outermost pixel columns belong to the frame and must not move with the content.
    rc.left += 1;
    rc.right -= 1;
    // Subtracts two absolute pixel positions instead of converting the time difference, so
    // rounding can't build up over many small scrolls. If the origin goes from pixel 100 to pixel
    // 130, dx is -30 and the content moves left.
    const LONG dx = LONG(std::clamp<LONGLONG>(TimeToPixel64(from) - TimeToPixel64(to), -32768, 32767));
    ScrollWindowEx(m_hWnd, dx, 0, &rc, &rc, nullptr, nullptr, SW_INVALIDATE);
    UpdateWindow();
    if (CScrollBar* bar = GetScrollBarCtrl(SB_HORZ)) bar->SetScrollPos(RoundedTicks(to), TRUE);
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(this, 37, 1);
}

void CXTimeRulerView::UpdateScrollBar() {
    // The ruler has no vertical extent, so a vertical bar is emptied and disabled once; later
    // calls find it disabled and skip it.
    if (CScrollBar* vert = GetScrollBarCtrl(SB_VERT); vert && vert->IsWindowEnabled()) {
        vert->SetScrollRange(0, 0, TRUE);
        vert->EnableWindow(FALSE);
    }
    CScrollBar* bar = GetScrollBarCtrl(SB_HORZ);
    if (!bar) return;
    const LONGLONG half = PixelToTime(GetClientWidth()) / 2;
    CSeq* seq = GetProject();
    const LONGLONG end = ProjectEndTime(seq);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS;
    si.nMin = 0;
    // Half a page is added after the project's end so that the end can be scrolled to the middle
    // of the window. The sum is made in 64 bits and clamped, since it could exceed what the bar's
    // int range holds.
    si.nMax = int(std::clamp<LONGLONG>(LONGLONG(RoundedTicks(end)) + RoundedTicks(half), 0, INT_MAX));
    si.nPos = RoundedTicks(m_origin);
    ::SetScrollInfo(bar->m_hWnd, SB_CTL, &si, TRUE);
}

// Brings everything beside the ruler into line with the current zoom and the given origin. The
// fader is set even when the parent isn't a track frame splitter; the rest needs that splitter. It
// doesn't set m_origin, so callers do that first.
void CXTimeRulerView::SyncOrigin(LONGLONG origin) {
    CWnd* parent = GetSafeHwnd() ? GetParent() : nullptr;
    if (auto* fader = parent ? dynamic_cast<CZoomFader*>(parent->GetDlgItem(int(kZoomFaderId))) : nullptr)
        fader->SetPos(m_scale.GetZoom(), TRUE);
    auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(parent);
    if (!splitter) return;
    splitter->SyncHorzScrollPos(this, SB_HORZ, RoundedTicks(origin));
    InvalidatePanes();
    if (CTrackViewFrame* frame = GetTrackViewFrame())
        if (auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView())) {
            clips->SetTimeZoom(m_scale.GetZoom());
            clips->SetOrigin(origin);
        }
    // The navigator shows the column's new range.
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(this, 37, 1);
}

void CXTimeRulerView::InvalidatePanes() {
    auto* splitter = GetSafeHwnd() ? dynamic_cast<CSplitterWnd*>(GetParent()) : nullptr;
    if (!splitter) return;
    // Column 1 is the time column, so every pane in it is repainted along with the ruler.
    for (int r = 0; r < splitter->GetRowCount(); ++r)
        if (CWnd* pane = splitter->GetPane(r, 1)) pane->Invalidate(TRUE);
}

// ---- The now line ----

namespace {

bool TransportPlaying() {
    auto* app = dynamic_cast<CFenwirthApp*>(AfxGetApp());
    CTransportCommands* transport = app ? app->TransportCommands() : nullptr;
    return transport && transport->IsPlaying();
}

}  // namespace

// Draws in XOR mode, so a second call with the same time and origin restores the pixels beneath.
// Every erase must therefore match an earlier draw, made before m_origin or the zoom changes.
void CXTimeRulerView::DrawNowLine(HDC dc, LONGLONG t) {
    RECT rc;
    GetClientRect(&rc);
    const LONG x = LONG(std::clamp<LONGLONG>(TimeToPixel64(t) - TimeToPixel64(m_origin), -32768, 32767));
    const int rop = SetROP2(dc, R2_XORPEN);
    HGDIOBJ old = SelectObject(dc, m_nowPen);
    MoveToEx(dc, x, rc.top, nullptr);
    LineTo(dc, x, rc.bottom);
    SelectObject(dc, old);
    SetROP2(dc, rop);
}

// Moves the line inside the window by erasing and redrawing it, or scrolls the column when the
// time leaves the visible part. With m_inSetNowTime set or no window, it only records the time.
void CXTimeRulerView::MoveNowLine(LONGLONG t) {
    if (m_inSetNowTime || !GetSafeHwnd()) {
        m_now = t;
        return;
    }
    const LONGLONG page = PixelToTime(GetClientWidth());
    const float P = float(page);
    const LONGLONG rightMargin = LONGLONG(std::floor(double(P) * m_followRight + 0.5));
    const bool running = TransportPlaying();
    // During playback the page turns before the line reaches the right edge. With a page of 1000
    // and m_followRight at 0.1, the limit lies 900 after the origin; when stopped it is the full
    // 1000.
    const LONGLONG threshold = m_origin + page - (running ? rightMargin : 0);
    const bool wasShown = m_origin <= m_now && m_now < threshold;
    if (m_origin <= t && t < threshold) {
        // A time that falls on the same pixel as before needs no redraw, which spares the line
        // needless flicker during playback.
        if (TimeToPixel64(t) != TimeToPixel64(m_now) || !wasShown) {
            if (HDC dc = GetDCEx(m_hWnd, nullptr, DCX_CLIPCHILDREN | DCX_PARENTCLIP)) {
                if (wasShown) DrawNowLine(dc, m_now);
                DrawNowLine(dc, t);
                ::ReleaseDC(m_hWnd, dc);
            }
        }
        m_now = t;
        return;
    }
    HDC dc = GetDCEx(m_hWnd, nullptr, DCX_CLIPCHILDREN | DCX_PARENTCLIP);
    // The old line has to go now, while m_origin is still the one it was drawn with; after the
    // scroll the XOR would hit another column.
    if (dc && wasShown) DrawNowLine(dc, m_now);
    CTrackViewFrame* frame = GetTrackViewFrame();
    CWnd* capture = CWnd::GetCapture();
    const bool heldByPane = running && capture && frame && capture == frame->GetClipsView();
    // Scroll Lock switches following off, and during playback so does a mouse drag held by the
    // clips view, whose contents would otherwise slide away under the pointer. The time is still
    // recorded, and the line stays hidden until it is back in range.
    if ((GetKeyState(VK_SCROLL) & 1) || heldByPane) {
        m_now = t;
        if (dc) ::ReleaseDC(m_hWnd, dc);
        return;
    }
    if (dc) ::ReleaseDC(m_hWnd, dc);
    // Set before scrolling, because the repaint the scroll causes draws the line at m_now.
    m_now = t;
    // Leaves a share of the page in front of the line. With a page of 1000, m_followLeft at 0.25
    // and t at 5000, the new origin is 4750.
    const LONGLONG origin = std::max<LONGLONG>(0, t - LONGLONG(std::floor(double(P) * m_followLeft + 0.5)));
    if (auto* splitter = dynamic_cast<CSplitterWndEx*>(GetParent()))
        splitter->DoScrollEx(this, SB_THUMBPOSITION, 0xFF, UINT(RoundedTicks(origin)), TRUE);
    Invalidate(FALSE);
}

// Moves the line first, then tells the document. While the counter is raised, an update that comes
// back through OnUpdate reaches MoveNowLine but only stores the time, so the line isn't drawn or
// scrolled twice.
void CXTimeRulerView::SetNowTime(LONGLONG t) {
    MoveNowLine(t);
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = GetProject();
    if (!doc || !seq) return;
    ++m_inSetNowTime;
    doc->SetNowTime(CXTime(seq->GetTimeServer(), t));
    --m_inSetNowTime;
}

// ---- Window ----

void CXTimeRulerView::OnInitialUpdate() {
    CSeq* seq = GetProject();
    LONG ticks = 0;
    if (seq) seq->GetNowTicks(&ticks);
    // The project reports whole ticks; the shift turns them into the fixed ticks used for m_now
    // and m_origin.
    m_now = LONGLONG(ticks) << 16;
    m_origin = std::max<LONGLONG>(0, m_now - PixelToTime(GetClientWidth()) / 2);
    StoreLayoutZoom();
    UpdateScrollBar();
    CView::OnInitialUpdate();
}

void CXTimeRulerView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // The scroll range includes half a page, so it changes with the width.
    UpdateScrollBar();
}

// Reports the background as erased, because OnDraw fills and copies the whole clip box itself.
// Letting Windows erase first would only add flicker.
BOOL CXTimeRulerView::OnEraseBkgnd(CDC*) { return TRUE; }

// Each hint does no more than it needs. Hints that don't concern the ruler are listed with an
// empty return, and any hint not listed falls to the default, which updates the scroll bar and
// repaints.
void CXTimeRulerView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    switch (hint) {
    case 0: SetZoom(m_scale.GetZoom()); return;
    case 1:
    case 2:
    case 27:
        // A moved marker may have passed another.
        if (CSeq* seq = GetProject(); seq && seq->GetMarkerMap()) seq->GetMarkerMap()->Sort();
        SetZoom(m_scale.GetZoom());
        if (GetSafeHwnd()) Invalidate(TRUE);
        return;
    case 14: {
        CSeq* seq = GetProject();
        LONG ticks = NowTicksOfHint(object);
        // The hint's object, when there is one, supplies the time; otherwise the project is asked
        // for it.
        if (seq && !object) seq->GetNowTicks(&ticks);
        MoveNowLine(LONGLONG(ticks) << 16);
        // The status bar's time follows the now time wherever it goes: on with the play, back
        // with a stop or rewind, to a click in the ruler (the pointer's time comes back with the
        // next move of the mouse).
        if (CTrackViewFrame* frame = GetTrackViewFrame()) frame->ShowTimeInStatusBar(ticks, FALSE, 0);
        return;
    }
    case 15:
    case 20: ScheduleScrollBar(); return;
    case 16:
    case 35: Invalidate(TRUE); return;
    case 26:
        CreateTickPens();
        Invalidate(TRUE);
        return;
    case 5: case 6: case 9: case 10: case 11: case 12: case 17: case 18: case 24: case 29: case 30:
    case 37: case 38: case 39: case 41: return;
    case 13:
    default:
        ScheduleScrollBar();
        if (GetSafeHwnd()) Invalidate(TRUE);
        return;
    }
}

// One edit can send an update for every track it changed: the project's end is measured once,
// after them all.
void CXTimeRulerView::ScheduleScrollBar() {
    // The flag stays set until the posted message is handled, so further calls in between do
    // nothing. If there is no window or the post fails, the next line updates the bar at once
    // instead.
    if (GetSafeHwnd() && !m_scrollBarPosted) m_scrollBarPosted = PostMessage(kScrollBarMessage) != FALSE;
    if (!m_scrollBarPosted) UpdateScrollBar();
}

LRESULT CXTimeRulerView::OnScheduledScrollBar(WPARAM, LPARAM) {
    // Cleared before the update, so a change arriving from here on posts a new message.
    m_scrollBarPosted = false;
    UpdateScrollBar();
    return 0;
}

// Every tick is a pair: the dark pen at x - 1 and the light one at x, a pixel lower.
void CXTimeRulerView::DrawTick(HDC dc, LONG x, LONG top, LONG bottom) {
    // LineTo leaves out its end point, so both lines stop one pixel above bottom.
    HGDIOBJ old = SelectObject(dc, m_tickDarkPen);
    MoveToEx(dc, x - 1, top, nullptr);
    LineTo(dc, x - 1, bottom);
    SelectObject(dc, m_tickLightPen);
    MoveToEx(dc, x, top + 1, nullptr);
    LineTo(dc, x, bottom);
    SelectObject(dc, old);
}

// Has two layouts, chosen by how wide a measure of four quarters is on screen: grouped measures
// when it is narrow, single beats when there is room. The second band holds both labels and ticks.
void CXTimeRulerView::DrawMusicalScale(HDC dc, CSeq* seq, const RECT& clip) {
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters) return;
    const int H = GetBandHeight();
    RECT rc;
    GetClientRect(&rc);
    HGDIOBJ oldFont = SelectObject(dc, FontHandle(CNWControl::SmallFont()));
    SIZE five{};
    GetTextExtentPoint32W(dc, u"00000", 5, &five);
    const LONG w = std::max<LONG>(1, five.cx);
    const LONG q = std::max<LONG>(1, TimeToPixel(4 * kUnitsPerQuarter));
    // The smallest number of measures whose width exceeds a five-digit label. With w at 35 and q
    // at 10, n is 45 / 10 = 4, so labels stand 40 pixels apart.
    const LONG n = std::max<LONG>(1, (w + q) / q);
    const LONG m = meters->TicksToMeasure(RoundedTicks(m_origin));
    // Rounds down to the start of a group, so labelled measures stay the same while scrolling.
    // With n at 4 and m at 10, first is 9, from the series 1, 5, 9. Starting at or before the left
    // edge also keeps a label that is partly cut off.
    const LONG first = ((m - 1) / n) * n + 1;
    LONG startTicks = 0;
    meters->MbtToTicks(&startTicks, first, 1, 0);
    // Nothing right of the clip box needs drawing, so both loops stop at the time of its right
    // edge.
    const LONGLONG limit = m_origin + PixelToTime(clip.right);
    if (first < 1 || startTicks < 0) {
        SelectObject(dc, oldFont);
        return;
    }
    // Draws the measure number just right of its tick and returns the text width, which the
    // grouped layout uses to keep its light lines off the label.
    auto label = [&](LONG x, LONG measure) {
        const std::u16string text = [&] {
            std::u16string s;
            for (char c : std::to_string(measure)) s.push_back(char16_t(c));
            return s;
        }();
        TextOutW(dc, x + 3, H, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()));
        SIZE size{};
        GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()), &size);
        return size.cx;
    };
    if (q < 2 * w) {
        // Measure groups: a label every n measures, a light line at each measure between.
        for (LONG k = first;; k += n) {
            LONG kTicks = 0, nextTicks = 0;
            meters->MbtToTicks(&kTicks, k, 1, 0);
            const LONGLONG t = LONGLONG(kTicks) << 16;
            if (t >= limit || k <= 0) break;
            LONG x = TimeToPixel(t - m_origin);
            const LONG textWidth = label(x, k);
            HGDIOBJ old = SelectObject(dc, m_tickLightPen);
            for (LONG j = k + 1; j < k + n; ++j) {
                LONG jTicks = 0;
                meters->MbtToTicks(&jTicks, j, 1, 0);
                const LONG xj = TimeToPixel((LONGLONG(jTicks) << 16) - m_origin);
                // A line this close to the group's tick would run through the number, so it is
                // left out.
                if (xj <= x + textWidth + 3) continue;
                MoveToEx(dc, xj, H + H / 2, nullptr);
                LineTo(dc, xj, 2 * H);
            }
            SelectObject(dc, old);
            meters->MbtToTicks(&nextTicks, k + n, 1, 0);
            // Clamped only after the label and the light lines have used the true position. A
            // group that began off screen gets its tick just outside the window.
            x = std::clamp<LONG>(x, -1, rc.right + 1);
            DrawTick(dc, x, H, 2 * H);
            // Ends the loop if the meter map stops moving forward, which would otherwise repeat
            // the same position endlessly.
            if (nextTicks <= kTicks) break;
        }
    } else {
        // Beats: a full tick and a label at each measure, a short one at every other beat.
        LONG beat = 0;
        // Starting from a bar rather than from the first visible beat lets the number of a bar
        // just off the left edge still reach into view.
        meters->GetPreviousBarTicks(&beat, RoundedTicks(m_origin) + 1);
        // The guard bounds the work at 100000 beats, in addition to the test below that stops when
        // the next beat isn't later.
        for (int guard = 0; guard < 100000 && (LONGLONG(beat) << 16) <= limit; ++guard) {
            const LONG x = TimeToPixel((LONGLONG(beat) << 16) - m_origin);
            LONG measure = 0, b = 0, tick = 0;
            meters->TicksToMbt(beat, &measure, &b, &tick);
            if (b == 1 && tick == 0) {
                DrawTick(dc, x, H, 2 * H);
                label(x, measure);
            } else {
                // With a band height of 15 the short tick runs from 24 to 30, against 15 to 30 for
                // a full one.
                DrawTick(dc, x, 2 * H - (H / 3 + 1), 2 * H);
            }
            LONG next = 0;
            meters->GetNextBeatTicks(&next, beat);
            if (next <= beat) break;
            beat = next;
        }
    }
    SelectObject(dc, oldFont);
}

void CXTimeRulerView::OnDraw(CDC* pDC) {
    RECT box{};
    // Nothing to paint when the clip region is empty, so no bitmap is made for it.
    if (!pDC || pDC->GetClipBox(&box) == NULLREGION || box.right <= box.left || box.bottom <= box.top) return;
    RECT rc;
    GetClientRect(&rc);
    // Composed off screen and copied once.
    HDC target = pDC->GetSafeHdc();
    HDC dc = CreateCompatibleDC(target);
    // The bitmap covers the whole client area so that drawing can use client coordinates
    // unchanged; only the clip box is filled and copied. The minimum of 1 keeps the size valid in
    // a collapsed window.
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(target, std::max<LONG>(1, rc.right), std::max<LONG>(1, rc.bottom)) : nullptr;
    if (!dc || !bitmap) {
        if (dc) DeleteDC(dc);
        return;
    }
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    CSeq* seq = GetProject();
    const COLORREF background = ProgramScreenColors().GetScreenColor(kBackground);
    HBRUSH fill = CreateSolidBrush(background);
    FillRect(dc, &box, fill);
    DeleteObject(fill);
    const int mode = SetBkMode(dc, OPAQUE);
    const COLORREF oldText = SetTextColor(dc, ProgramScreenColors().GetScreenColor(kText));
    const COLORREF oldBk = SetBkColor(dc, background);
    switch (m_displayMode) {
    case kDisplaySamples: DrawSampleScale(dc, seq, box); break;
    case kDisplaySmpte: DrawSmpteScale(dc, seq, box); break;
    default: DrawMusicalScale(dc, seq, box); break;
    }
    const int H = GetBandHeight();
    // A time selection being dragged shows its own feedback.
    CTrkEvtSelection* selection = GetProjectDocument() ? GetProjectDocument()->GetSelection() : nullptr;
    // An empty selection is not shown either, since its end must lie after its start.
    if (selection && !(m_dragState == 1 && GetCapture() == this) && selection->GetThru() > selection->GetFrom()) {
        RECT sel{TimeToPixel(selection->GetFrom() - m_origin), H, TimeToPixel(selection->GetThru() - m_origin), 2 * H};
        // Clamping first the left end and then the right one against it leaves an empty rectangle
        // when the selection is off screen. One from -50 to 120 inverts pixels 0 to 120.
        sel.left = std::clamp<LONG>(sel.left, 0, rc.right);
        sel.right = std::clamp<LONG>(sel.right, sel.left, rc.right);
        if (sel.right > sel.left) InvertRect(dc, &sel);
    }
    SetBkMode(dc, mode);
    SetTextColor(dc, oldText);
    SetBkColor(dc, oldBk);
    // The frame: black on the left and top, highlight on the right and bottom.
    HPEN black = CreatePen(PS_SOLID, 1, viewcolours::kBlack), light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HGDIOBJ old = SelectObject(dc, black);
    MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
    LineTo(dc, rc.left, rc.top);
    LineTo(dc, rc.right - 1, rc.top);
    SelectObject(dc, light);
    LineTo(dc, rc.right - 1, rc.bottom - 1);
    LineTo(dc, rc.left, rc.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(black);
    DeleteObject(light);
    DrawNowMarker(dc, seq, box);
    DrawMarkers(dc, seq, box);
    DrawLoopFlags(dc, seq, box);
    DrawPunchFlags(dc, seq, box);
    // Drawn after all else, because XOR has to act on the finished pixels: MoveNowLine later
    // erases the line by drawing it again straight on the window.
    if (m_origin <= m_now && m_now <= m_origin + PixelToTime(rc.right - rc.left)) DrawNowLine(dc, m_now);
    BitBlt(target, box.left, box.top, box.right - box.left, box.bottom - box.top, dc, box.left, box.top, SRCCOPY);
    // The bitmap has to be selected out first, as GDI won't delete one that a DC still holds.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
