/*
 * Keeps a row of strip windows side by side in a pane, scrolls and drags them, and times their
 * meters. LayoutStrips places the strips from the scroll position and the manager's widths, and
 * the scroll setters clamp a position and then lay out again. Two threads meet here: the schedule
 * thread samples meters in OnTimer under m_lock, while the UI thread draws the samples from a
 * window timer. Strips are therefore added to or taken from m_strips between LockStrips and
 * UnlockStrips, and destroyed after the lock is released. Document hints arrive in OnUpdate, which
 * handles some itself and forwards others to the strips.
 */
#include "app/views/console/MixerBaseView.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerStateBytes.h"
#include "app/views/console/MixerViewFrame.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Input.h"
#include "ui/framework/WindowClass.h"

namespace {
constexpr UINT kStartDelayMs = 500;
// Pixels the mouse must travel from the press, on either axis, before the press becomes a drag.
constexpr int kDragThreshold = 3;
constexpr int kBackgroundColour = 224;
constexpr int kPaneHintDeleted = 19, kPaneHintBusesChanged = 21, kPaneHintRoutingChanged = 22, kPaneHintNowTime = 14;
constexpr int kPaneHintBeforeSolo = 29, kPaneHintAfterSolo = 30, kPaneHintCurrentTrack = 23;

// The cast to UINT needs bounds that are not negative; a value of 40 within 50 to 500 gives 50.
UINT Clamped(int value, int low, int high) { return UINT(std::clamp(value, low, high)); }

// Where a scroll code takes a pane's position (the setter keeps it in range); kNoScroll for a code
// that moves nothing.
constexpr int kNoScroll = INT_MIN;
// The result may lie outside the pane's range: a line up of 60 from position 30 gives -30, and
// SB_BOTTOM gives INT_MAX. SetScrollX and SetScrollY clamp it, so it must not be used as a
// position before that.
int ScrolledPosition(UINT code, UINT thumb, int now, int line, int page) {
    switch (code) {
    case SB_LINEUP: return now - line;
    case SB_LINEDOWN: return now + line;
    case SB_PAGEUP: return now - page;
    case SB_PAGEDOWN: return now + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return INT_MAX;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return int(thumb);
    default: return kNoScroll;
    }
}
}  // namespace

IMPLEMENT_DYNAMIC(CMixerBaseView, CView)

BEGIN_MESSAGE_MAP(CMixerBaseView, CView)
    ON_WM_SIZE()
    ON_WM_ERASEBKGND()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_DESTROY()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    TALVO_MSG_ENTRY(WM_TIMER, self->OnTimerMessage(static_cast<UINT_PTR>(wParam)); return 0;)
END_MESSAGE_MAP()

CMixerBaseView::CMixerBaseView() { m_lock.Create(); }

// After OnDestroy both calls find nothing to do, since the cookie is 0 and the strip list is
// empty. They matter for a pane whose window did not go through OnDestroy.
CMixerBaseView::~CMixerBaseView() {
    StopMeterTimer();
    DestroyAllStrips();
}

CFenwirthDoc* CMixerBaseView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(GetDocument()); }

// Null while the pane has no frame, which OnInitialUpdate looks up; callers have to test the
// result.
CMixerManager* CMixerBaseView::GetManager() const { return m_frame ? &m_frame->GetManager() : nullptr; }

// The class has no background brush, as OnDraw fills the ground itself, and WS_CLIPCHILDREN keeps
// that painting off the strips. CS_DBLCLKS is needed for the window to receive double clicks at
// all.
BOOL CMixerBaseView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CMixerBaseView", CS_DBLCLKS, nullptr, nullptr, nullptr);
    cs.style |= WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

// ---- Strips ----

CMixerBaseStrip* CMixerBaseView::FindStrip(int key) const {
    for (CMixerBaseStrip* s : m_strips)
        if (s->GetId() == key) return s;
    return nullptr;
}

// A missing manager or a failed query counts as hidden. Layout, total width, strip count and hit
// test all go by this answer, so a strip left out of one is left out of the others and their
// positions agree.
BOOL CMixerBaseView::IsShown(int key) const {
    const CMixerManager* m = GetManager();
    BOOL shown = FALSE;
    return m && SUCCEEDED(m->IsStripShown(key, &shown)) && shown;
}

// Width mode 1 stands in when there is no manager or the query fails, also in case the failed call
// wrote to mode.
int CMixerBaseView::StripWidth(CMixerBaseStrip* strip) const {
    const CMixerManager* m = GetManager();
    int mode = 1;
    if (!m || FAILED(m->GetStripWidthMode(strip->GetId(), &mode))) mode = 1;
    return strip->GetStripWidth(mode);
}

// Walks the strips from left to right, giving each shown one its place or hiding it when it is out
// of sight. With invalidate TRUE, a strip in sight whose size did not change is also told to lay
// out its controls again; the pane itself is invalidated either way.
void CMixerBaseView::LayoutStrips(BOOL invalidate) {
    if (m_strips.empty() || !GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const CMixerManager* m = GetManager();
    CMixerManager::CAreaHold hold(m);
    // A console's panes are at least as tall as the rows; the inspector's pane is what the track
    // window leaves it, and a strip taller than it would lose its name band at the foot.
    const BOOL inspector = m_frame && m_frame->IsInspectorFrame();
    // With rows of 520 in a pane 400 high, a console's strips become 520 high and scroll by up to
    // 120, while the inspector's stay at 400.
    const int height = std::max<int>(client.bottom - client.top, m && !inspector ? m->GetTotalModuleHeight() : 0);
    // With a scroll position of 100 and two strips 80 wide, the first runs from -100 to -20 and is
    // hidden, and the second from -20 to 60 and is shown.
    int left = client.left - m_scrollX;
    const int top = client.top - m_scrollY;
    // A strip made now may lay itself out, which comes back here: only the outer pass makes strips.
    const BOOL makes = m_makesInSightOnly && !m_inLayout;
    // The old value is put back at the end instead of FALSE, so a nested pass that returns does
    // not make the outer one look finished.
    const BOOL wasInLayout = m_inLayout;
    m_inLayout = TRUE;
    for (CMixerBaseStrip* strip : m_strips) {
        // In a pane that does not make its strips as they come into sight, a strip without a
        // window is passed over and takes no width in this pass.
        if (!strip->GetSafeHwnd() && !m_makesInSightOnly) continue;
        if (!IsShown(strip->GetId())) {
            strip->SetOnScreen(FALSE);
            if (strip->GetSafeHwnd()) strip->ShowWindow(SW_HIDE);
            continue;
        }
        const int width = StripWidth(strip);
        // One pixel is enough to be in sight: a strip 80 wide is out at left -80 and in at left
        // -79.
        const BOOL inSight = left + width >= 1 && left < client.right;
        const BOOL near = left + width >= 1 - kMadeMargin && left < client.right + kMadeMargin;
        // The tests run in this order so that MakeStripWindow is called only for a strip near the
        // visible part and only by the outer pass. A strip that stays without a window still takes
        // up its width, which keeps the strips after it in their places.
        if (!strip->GetSafeHwnd() && (!near || !makes || !MakeStripWindow(strip))) {
            strip->SetOnScreen(FALSE);
            left += width;
            continue;
        }
        if (!inSight) {
            // The schedule tick goes by this flag alone, so a strip scrolled out of sight is no
            // longer sampled or drawn.
            strip->SetOnScreen(FALSE);
            strip->ShowWindow(SW_HIDE);
        } else {
            // A strip whose size changes lays itself out from its WM_SIZE: a second pass would
            // place the same controls at the same places again.
            RECT was{}, now{};
            strip->GetClientRect(&was);
            strip->SetWindowPos(nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            strip->SetOnScreen(TRUE);
            strip->GetClientRect(&now);
            const BOOL resized = was.right != now.right || was.bottom != now.bottom;
            if (invalidate && !resized) strip->OnRecalcLayout();
        }
        left += width;
    }
    m_inLayout = wasInLayout;
    Invalidate(FALSE);
    const int shown = TotalShownWidth();
    // Only the outer pass reports a changed width. It is stored before the frame is told, so a
    // layout started from that call with the same width does not report it again.
    if (!wasInLayout && shown != m_laidOutWidth) {
        m_laidOutWidth = shown;
        if (m_frame) m_frame->FollowStripWidths();
    }
}

void CMixerBaseView::LayoutAndUpdateScroll() {
    LayoutStrips(TRUE);
    UpdateScrollSizes();
}

int CMixerBaseView::TotalShownWidth() const {
    int total = 0;
    for (CMixerBaseStrip* s : m_strips)
        if (IsShown(s->GetId())) total += StripWidth(s);
    return total;
}

int CMixerBaseView::CountShownStrips() const {
    int n = 0;
    for (CMixerBaseStrip* s : m_strips)
        if (IsShown(s->GetId())) ++n;
    return n;
}

void CMixerBaseView::UpdateScrollSizes() {
    if (!GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const int total = TotalShownWidth();
    // Strips that were hidden or narrowed can leave the position past the end: with 1000 of strips
    // in a pane 600 wide, 500 is brought back to 400.
    SetScrollX(std::min(m_scrollX, std::max(0, total - int(client.right - client.left))));
    // SetScrollX returns early when the position stays the same, but the range or the page may
    // still have changed, so the bar is brought up to date here in any case.
    SyncScrollBar();
    // Passing the current position looks idle, but the setter clamps it to the pane's present
    // height.
    SetScrollY(m_scrollY);
    SyncVScrollBar();
}

int CMixerBaseView::GetMostScrollY() const {
    // The inspector's strips are as tall as its pane, and a pane without the row's bar keeps still.
    const CMixerManager* m = GetManager();
    if (!m || !GetSafeHwnd() || (m_frame && m_frame->IsInspectorFrame()) || !GetScrollBarCtrl(SB_VERT)) return 0;
    RECT client{};
    GetClientRect(&client);
    // Rows of 520 in a pane 400 high leave 120 to scroll; a pane taller than the rows leaves 0.
    return std::max(0, m->GetTotalModuleHeight() - int(client.bottom - client.top));
}

void CMixerBaseView::SyncVScrollBar() {
    CScrollBar* bar = GetSafeHwnd() ? GetScrollBarCtrl(SB_VERT) : nullptr;
    const CMixerManager* m = GetManager();
    if (!bar || !bar->GetSafeHwnd() || !m || (m_frame && m_frame->IsInspectorFrame())) return;
    RECT client{};
    GetClientRect(&client);
    const int height = int(client.bottom - client.top), total = std::max(0, m->GetTotalModuleHeight());
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    // Windows lets the thumb reach nMax - nPage + 1. With rows of 520 and a height of 400 that is
    // 519 - 400 + 1 = 120, the same limit GetMostScrollY gives.
    si.nMax = std::max(0, total - 1);
    si.nPage = UINT(std::max(0, height));
    si.nPos = m_scrollY;
    bar->SetScrollInfo(&si, TRUE);
    // The splitter keeps the bar shown; it takes the mouse only while the rows overflow the pane.
    ::EnableWindow(bar->GetSafeHwnd(), total > height && height > 0);
}

// The new position is stored before LayoutStrips, which reads it. The test for an unchanged
// position also ends any call that comes back here from the layout.
void CMixerBaseView::SetScrollY(int y) {
    y = std::clamp(y, 0, GetMostScrollY());
    if (y == m_scrollY) return;
    m_scrollY = y;
    LayoutStrips(FALSE);
    SyncVScrollBar();
    if (m_frame)
        if (CMixerModuleLabelView* labels = m_frame->GetLabelView(); labels && labels->GetSafeHwnd())
            labels->Invalidate(FALSE);
}

void CMixerBaseView::SyncScrollBar() {
    CScrollBar* bar = GetSafeHwnd() ? GetScrollBarCtrl(SB_HORZ) : nullptr;
    if (!bar || !bar->GetSafeHwnd()) return;
    RECT client{};
    GetClientRect(&client);
    const int width = int(client.right - client.left), total = TotalShownWidth();
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // One less than the total for the same reason as in the vertical bar: 1000 of strips in a
    // width of 600 let the thumb go to 999 - 600 + 1 = 400, the limit in SetScrollX.
    si.nMax = std::max(0, total - 1);
    si.nPage = UINT(std::max(0, width));
    si.nPos = m_scrollX;
    bar->SetScrollInfo(&si, TRUE);
    // Shown only while the strips are wider than the pane.
    const BOOL needed = total > width && width > 0;
    ::EnableWindow(bar->GetSafeHwnd(), needed);
    ::ShowWindow(bar->GetSafeHwnd(), needed ? SW_SHOW : SW_HIDE);
    // The splitter paints the band of a hidden bar after the strips' width.
    if (!needed) {
        // GetWindowRect gives screen coordinates, so the rectangle is mapped to the bar's parent
        // before it is invalidated there.
        const HWND splitter = ::GetParent(bar->GetSafeHwnd());
        RECT r{};
        ::GetWindowRect(bar->GetSafeHwnd(), &r);
        ::MapWindowPoints(nullptr, splitter, reinterpret_cast<LPPOINT>(&r), 2);
        ::InvalidateRect(splitter, &r, FALSE);
    }
}

// The low byte of code is the horizontal scroll code and the high byte the vertical one, with 0xFF
// for no movement: 0x01FF is a line down and nothing sideways. With doScroll FALSE the call only
// answers and moves nothing.
BOOL CMixerBaseView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    const UINT horizontal = LOBYTE(code), vertical = HIBYTE(code);
    if (!doScroll) return (horizontal != 0xFF && TotalShownWidth() > 0) || (vertical != 0xFF && GetMostScrollY() > 0);
    const int beforeX = m_scrollX, beforeY = m_scrollY;
    if (horizontal != 0xFF) OnHScroll(horizontal, pos, nullptr);
    if (vertical != 0xFF) OnVScroll(vertical, pos, nullptr);
    const BOOL moved = m_scrollX != beforeX || m_scrollY != beforeY;
    // The pane is painted at once instead of waiting for the next WM_PAINT.
    if (moved) UpdateWindow();
    return moved;
}

// Without a window the client rectangle stays empty, so the limit is then the full width of the
// shown strips.
void CMixerBaseView::SetScrollX(int x) {
    RECT client{};
    if (GetSafeHwnd()) GetClientRect(&client);
    const int most = std::max(0, TotalShownWidth() - int(client.right - client.left));
    x = std::clamp(x, 0, most);
    if (x == m_scrollX) return;
    m_scrollX = x;
    LayoutStrips(FALSE);
    SyncScrollBar();
}

void CMixerBaseView::OnHScroll(UINT code, UINT pos, CScrollBar*) {
    if (const int x = ScrolledPosition(code, pos, m_scrollX, 60, 960); x != kNoScroll) SetScrollX(x);
}

void CMixerBaseView::OnVScroll(UINT code, UINT pos, CScrollBar*) {
    // Line and page are both 20 here, so a page code moves the rows no further than a line code
    // does.
    if (const int y = ScrolledPosition(code, pos, m_scrollY, 20, 20); y != kNoScroll) SetScrollY(y);
}

// Takes x in row coordinates, which is the client x plus m_scrollX, and returns an index into
// m_strips that counts hidden strips too. With a hidden strip first and then shown ones of 60 and
// 80, x = 70 gives 2. Past the last shown strip the result is -1.
int CMixerBaseView::StripIndexFromX(int x) const {
    int start = 0;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        CMixerBaseStrip* s = m_strips[i];
        if (!IsShown(s->GetId())) continue;
        const int w = StripWidth(s);
        if (x >= start && x < start + w) return int(i);
        start += w;
    }
    return -1;
}

// The caller's wish is kept in m_stripsActive even when the frame's strips are not live and get
// FALSE instead, so a strip made later can be given the right state. The lock is held because the
// strips make or let go of their meters here, which the schedule thread samples.
void CMixerBaseView::SetStripsActive(BOOL active) {
    m_stripsActive = active;
    LockStrips();
    if (m_frame && !m_frame->AreStripsLive()) active = FALSE;
    for (CMixerBaseStrip* s : m_strips)
        if (s->GetSafeHwnd()) s->OnEngineFlag(active);
    UnlockStrips();
}

// Brings a strip whose window was just made up to the pane's state. SetStripsActive, SetFocusStrip
// and ShowDropMarker pass over strips without a window, so such a strip would otherwise lack its
// meters, its focus look or its drop highlight.
void CMixerBaseView::CatchUpMadeStrip(CMixerBaseStrip* strip) {
    LockStrips();
    strip->OnEngineFlag(m_stripsActive && !(m_frame && !m_frame->AreStripsLive()));
    UnlockStrips();
    if (strip == m_focus) strip->SetControlsActive(TRUE, FALSE);
    if (m_dropIndex >= 0 && m_dropIndex < int(m_strips.size()) && m_strips[size_t(m_dropIndex)] == strip)
        strip->SetHighlight(TRUE);
}

void CMixerBaseView::ActivateAndLayout() {
    SetStripsActive(TRUE);
    LayoutStrips(TRUE);
}

void CMixerBaseView::RebuildLayout() {
    for (CMixerBaseStrip* s : m_strips)
        if (s->GetSafeHwnd()) s->OnStylesChanged();
    LayoutStrips(TRUE);
    UpdateScrollSizes();
}

// The list is emptied under the lock and the strips are destroyed after it. From then on neither a
// tick nor a message sent during the destruction finds a strip that is going.
void CMixerBaseView::DestroyAllStrips() {
    LockStrips();
    std::vector<CMixerBaseStrip*> strips;
    strips.swap(m_strips);
    m_focus = nullptr;
    UnlockStrips();
    DestroyStrips(strips);
}

// Takes over the strips in the list, destroys their windows, deletes them and leaves the list
// empty. The caller must already have removed them from m_strips.
void CMixerBaseView::DestroyStrips(std::vector<CMixerBaseStrip*>& strips) {
    // Each visible child destroyed alone would have the pane redraw its place.
    const BOOL hold = GetSafeHwnd() && (GetStyle() & WS_VISIBLE) &&
                      std::any_of(strips.begin(), strips.end(), [](CMixerBaseStrip* s) { return s->GetSafeHwnd(); });
    // Skipped for a hidden pane, because WM_SETREDRAW with TRUE sets WS_VISIBLE and would turn a
    // hidden window visible.
    if (hold) SendMessage(WM_SETREDRAW, FALSE, 0);
    for (CMixerBaseStrip* s : strips) {
        if (s->GetSafeHwnd()) s->DestroyWindow();
        delete s;
    }
    strips.clear();
    if (hold) {
        SendMessage(WM_SETREDRAW, TRUE, 0);
        Invalidate(FALSE);
    }
}

// The pane becomes the owner of the strips given. A strip present in both lists is kept with its
// window; those only in the old list are destroyed once the lock is released.
void CMixerBaseView::ReplaceStrips(std::vector<CMixerBaseStrip*> strips) {
    std::vector<CMixerBaseStrip*> gone;
    LockStrips();
    for (CMixerBaseStrip* s : m_strips)
        if (std::find(strips.begin(), strips.end(), s) == strips.end()) gone.push_back(s);
    // After the swap, strips holds the old list, so the strips to destroy have to be gathered
    // before it.
    m_strips.swap(strips);
    // Strips made now show the current track as it is.
    if (CFenwirthDoc* doc = GetProjectDocument()) m_shownCurrent = doc->GetCurrentTrack();
    if (std::find(gone.begin(), gone.end(), m_focus) != gone.end()) m_focus = nullptr;
    UnlockStrips();
    DestroyStrips(gone);
}

// The window starts with an empty rectangle; LayoutStrips gives it its place and size, and the
// WM_SIZE from that makes the strip lay out its controls.
BOOL CMixerBaseView::CreateStripWindow(CMixerBaseStrip* strip, LPCWSTR name) {
    RECT empty{0, 0, 0, 0};
    return strip->Create(nullptr, name, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, empty, this, 0);
}

HRESULT CMixerBaseView::RegisterStripKey(int key, int stripClass, const std::vector<MixerStripItem>* items) {
    CMixerManager* m = GetManager();
    if (!m) return E_UNEXPECTED;
    MixerStripEntry entry{m_widthMode, 1, stripClass, 0};
    return m->RegisterStrip(key, entry, m_meter, nullptr, items);
}

// A key below 0 reaches every strip that has a window.
void CMixerBaseView::ForwardHint(int hint, int key) {
    // A strip not made yet reads what it shows when it is made.
    for (CMixerBaseStrip* s : m_strips)
        if ((key < 0 || s->GetId() == key) && s->GetSafeHwnd()) s->OnConsoleHint(hint);
}

BOOL CMixerBaseView::IsStripOnScreen(CMixerBaseStrip* strip) const {
    // Only what the pane's layout decided: the tick reads no window state from its thread.
    return strip && strip->IsOnScreen();
}

// ---- Focus, selection and dragging ----

void CMixerBaseView::SetFocusStrip(CMixerBaseStrip* strip, BOOL viaKeyboard) {
    if (m_focus == strip) return;
    if (m_focus && m_focus->GetSafeHwnd()) m_focus->SetControlsActive(FALSE, viaKeyboard);
    m_focus = strip;
    // A focus strip without a window is only remembered here; CatchUpMadeStrip activates its
    // controls once the window exists.
    if (strip && strip->GetSafeHwnd()) strip->SetControlsActive(TRUE, viaKeyboard);
}

void CMixerBaseView::BeginStripDrag(CMixerBaseStrip*, int screenX, int screenY) {
    POINT p{screenX, screenY};
    CWnd::ScreenToClient(&p);
    // The x is stored in row coordinates so that it still names the pressed strip after the pane
    // has scrolled: a press at 30 with a position of 200 is kept as 230. The y stays in client
    // coordinates.
    m_press = POINT{p.x + m_scrollX, p.y};
    // Mode 1 is a press that has not moved far enough, 2 a running drag and 0 neither. The capture
    // brings the moves to the pane although the press was on a strip.
    m_mouseMode = 1;
    SetCapture();
}

// An index of -1 matches no strip and so clears the highlight from all of them.
void CMixerBaseView::ShowDropMarker(int index) {
    m_dropIndex = index;
    for (size_t i = 0; i < m_strips.size(); ++i)
        if (m_strips[i]->GetSafeHwnd()) m_strips[i]->SetHighlight(int(i) == index);
}

void CMixerBaseView::SetStripSelected(int, BOOL) {}

void CMixerBaseView::OnMouseMove(UINT, CPoint point) {
    const int x = point.x + m_scrollX;
    if (m_mouseMode == 1) {
        if (std::abs(x - m_press.x) >= kDragThreshold || std::abs(point.y - m_press.y) >= kDragThreshold) {
            // The source is the strip under the press, not the one the mouse has reached by now.
            // If no strip is found there, the mode stays at 1 and no drag begins.
            m_dragSource = StripIndexFromX(m_press.x);
            if (m_dragSource != -1) m_mouseMode = 2;
        }
    }
    if (m_mouseMode == 2) {
        RECT client{};
        GetClientRect(&client);
        const int target = StripIndexFromX(x);
        // Each mouse move past an edge scrolls by a tenth of the overshoot: 45 pixels beyond the
        // right edge scroll by 4, and fewer than 10 do not scroll. Nothing scrolls while the mouse
        // is held still.
        if (target != -1 && point.x >= client.right) SetScrollX(m_scrollX + (point.x - client.right) / 10);
        if (target != -1 && point.x < client.left) SetScrollX(m_scrollX - (client.left - point.x) / 10);
        ShowDropMarker(target);
    }
}

void CMixerBaseView::OnLButtonUp(UINT, CPoint point) {
    // Without the capture there is no press of this pane to finish.
    if (GetCapture() != this) return;
    ReleaseCapture();
    m_press = POINT{-1, -1};
    if (m_mouseMode == 2) {
        ShowDropMarker(-1);
        m_mouseMode = 0;
        if (m_dragSource != -1) {
            const int target = StripIndexFromX(point.x + m_scrollX);
            // A release beyond the strips gives -1 and moves nothing. The marker was cleared
            // first, while the indices still match the strips that carry it.
            if (target != -1 && target != m_dragSource) MoveStrip(m_dragSource, target);
        }
    }
    m_dragSource = -1;
    m_mouseMode = 0;
}

// ---- Meter records ----

HRESULT CMixerBaseView::SetMeterRecord(const MixerMeterRecord& record) {
    m_meter = record;
    return S_OK;
}

HRESULT CMixerBaseView::GetMeterRecord(MixerMeterRecord* record) const {
    if (!record) return E_POINTER;
    *record = m_meter;
    return S_OK;
}

// ---- Saved state: the width mode, two meter records and six reserved words ----

BOOL CMixerBaseView::SaveState(CFile* file, BOOL) {
    if (!file) return FALSE;
    std::vector<BYTE> b;
    mixerstate::AppendU32(b, uint32_t(m_widthMode));
    mixerstate::PutRecord(b, m_meter);
    mixerstate::PutRecord(b, m_secondaryMeter);
    for (int i = 0; i < 6; ++i) mixerstate::AppendU32(b, DWORD(-1));
    return file->Write(b.data(), UINT(b.size()));
}

BOOL CMixerBaseView::LoadState(CFile* file, const GUID*, DWORD, int) {
    if (!file) return FALSE;
    BYTE b[kPaneStateBytes];
    // A short read returns before any member is changed, so the pane keeps its settings.
    if (file->Read(b, sizeof b) != sizeof b) return FALSE;
    // Counts in 32-bit words: word 0 is the width mode, words 1 to 7 are the main record and words
    // 8 to 14 the secondary one.
    auto get = [&](int i) { return int32_t(persistio::GetU32(b + 4 * i)); };
    auto record = [&](int at) {
        MixerMeterRecord r;
        r.tap = get(at), r.scaleMode = get(at + 1), r.displayMode = get(at + 2), r.range = get(at + 3);
        r.enabled = get(at + 4), r.stripClass = get(at + 5), r.ownerKey = get(at + 6);
        return r;
    };
    const MixerMeterRecord previous = m_meter, previousSecondary = m_secondaryMeter;
    SetWidthMode(get(0));
    m_meter = record(1);
    m_secondaryMeter = record(8);
    // The mains pane keeps its record unless the loaded one is a pane default of a real class.
    if (previous.stripClass == 3 && !(m_meter.stripClass != 0 && m_meter.ownerKey == -1)) m_meter = previous;
    // The test uses the class the pane had before loading, as m_meter may already hold the loaded
    // record.
    if (previous.stripClass == 3 && m_secondaryMeter.ownerKey != -1) m_secondaryMeter = previousSecondary;
    // A record of no class could serve no strip: the pane's class stays.
    if (m_meter.stripClass <= 0 || m_meter.stripClass > 3) m_meter.stripClass = previous.stripClass;
    // Comes after the records are settled, because RegisterStripKey hands m_meter to the manager
    // for each strip it registers.
    BuildStrips();
    for (CMixerBaseStrip* s : m_strips)
        if (s->GetSafeHwnd()) s->RefreshStrip();
    return TRUE;
}

// ---- Meter timer ----

HRESULT CMixerBaseView::StartMeterTimer() {
    const CFenwirthApp* app = GetFenwirthApp();
    // Without an application object the period is 40, which the lower bound raises to 50 ms.
    return StartMeterTimerOn(GetScheduleThread(), Clamped(app ? app->Options().vuMeterPeriod : 40, 50, 500));
}

// Returns S_FALSE and changes nothing when the timer already runs. The schedule thread's timer
// samples, and a window timer of the same period draws on the UI thread.
HRESULT CMixerBaseView::StartMeterTimerOn(CScheduleThread* thread, UINT period) {
    if (m_timerCookie) return S_FALSE;
    if (!thread || !thread->GetThreadHandle()) return E_FAIL;
    DWORD cookie = 0;
    // A cookie of 0 means that no timer runs, so a timer handed out with that cookie counts as a
    // failure.
    if (!thread->AddTimer(this, period, &cookie, FALSE) || !cookie) return E_FAIL;
    m_scheduleThread = thread;
    m_timerCookie = cookie;
    if (GetSafeHwnd()) SetTimer(kMeterDrawTimer, period, nullptr);
    return S_OK;
}

// The thread calls its clients under its own lock, so removing the timer waits for a tick in
// progress: none runs on into a pane that is going.
HRESULT CMixerBaseView::StopMeterTimer() {
    if (!m_timerCookie) return S_FALSE;
    const BOOL removed = m_scheduleThread && m_scheduleThread->RemoveTimer(m_timerCookie);
    if (GetSafeHwnd()) KillTimer(kMeterDrawTimer);
    m_timerCookie = 0;
    m_scheduleThread = nullptr;
    return removed ? S_OK : E_FAIL;
}

// Runs on the schedule thread and never waits: when the UI thread holds the lock, this tick is
// skipped. Waiting here could also deadlock with StopMeterTimer, which waits for a tick in
// progress.
void CMixerBaseView::OnTimer(DWORD timerId) {
    if (timerId != m_timerCookie || !m_lock.TryLock()) return;
    for (CMixerBaseStrip* s : m_strips) {
        // Leaves the remaining strips without this tick as soon as the UI thread asks for the
        // lock, so that it need not wait for the whole row. Relaxed order is enough because the
        // counter is only a hint and the lock guards the data.
        if (m_uiWantsStrips.load(std::memory_order_relaxed)) break;
        if (IsStripOnScreen(s)) s->OnScheduledTick();
    }
    m_lock.Unlock();
}

// The counter goes up before the first attempt, so that a tick in progress sees the request and
// ends early. Each call needs its UnlockStrips on every path, or the later ticks sample nothing.
void CMixerBaseView::LockStrips() {
    m_uiWantsStrips.fetch_add(1, std::memory_order_relaxed);
    while (!m_lock.TryLock()) std::this_thread::yield();
}

void CMixerBaseView::UnlockStrips() {
    m_lock.Unlock();
    m_uiWantsStrips.fetch_sub(1, std::memory_order_relaxed);
}

void CMixerBaseView::DrawMeterSamples() {
    for (CMixerBaseStrip* s : m_strips)
        if (IsStripOnScreen(s)) s->OnMeterDraw();
}

void CMixerBaseView::OnTimerMessage(UINT_PTR id) {
    if (id == kStartMetersTimer) {
        // Window timers repeat, so this one is stopped to make it a single delayed start.
        KillTimer(kStartMetersTimer);
        StartMeterTimer();
        SetTimer(kRefreshTimer, Clamped(100, 50, 1000), nullptr);
        return;
    }
    if (id == kMeterDrawTimer) {
        DrawMeterSamples();
        return;
    }
    if (id == kRefreshTimer) {
        for (CMixerBaseStrip* s : m_strips)
            if (IsStripOnScreen(s)) s->OnPaneRefresh();
    }
}

// ---- CView ----

void CMixerBaseView::OnInitialUpdate() {
    CView::OnInitialUpdate();
    // Has to come before BuildStrips, since GetManager reaches the manager through the frame; with
    // another kind of parent frame it stays null and no strips are built here.
    m_frame = dynamic_cast<CMixerViewFrame*>(GetParentFrame());
    SetWindowText(GetPaneName());
    if (m_frame) m_frame->FollowSurroundNode();
    if (CMixerManager* m = GetManager()) {
        CMixerManager::CSuspend hold(*m);
        BuildStrips();
    }
    SetStripsActive(TRUE);
    SetTimer(kStartMetersTimer, kStartDelayMs, nullptr);
    UpdateScrollSizes();
    m_initialised = TRUE;
    if (m_frame) m_frame->FitColumnsToStrips();
}

void CMixerBaseView::OnUpdate(CView*, LPARAM hint, CObject* extra) {
    // The extra pointer carries a plain number, such as a strip key or the now time, and must not
    // be used as an object.
    const int value = int(reinterpret_cast<intptr_t>(extra));
    switch (int(hint)) {
    case 8:
    case 9:
        SetStripsActive(TRUE);
        ForwardHint(int(hint), value);
        break;
    case kPaneHintNowTime: {
        // Half of the visible strips a call, alternating.
        const size_t start = (m_nowTick++ & 1u) ? 1 : 0;
        // Steps by index, so with five strips one call covers 0, 2 and 4 and the next 1 and 3;
        // each visible strip follows at half the rate of the hints.
        for (size_t i = start; i < m_strips.size(); i += 2)
            if (IsStripOnScreen(m_strips[i])) m_strips[i]->ResyncBindings(DWORD(value));
        break;
    }
    case kPaneHintDeleted: {
        CMixerBaseStrip* gone = FindStrip(value);
        if (!gone) break;
        // Only the removal from the list needs the lock. The window and the object go afterwards,
        // when no tick can reach the strip any more.
        LockStrips();
        m_strips.erase(std::find(m_strips.begin(), m_strips.end(), gone));
        if (m_focus == gone) m_focus = nullptr;
        UnlockStrips();
        if (gone->GetSafeHwnd()) gone->DestroyWindow();
        delete gone;
        LayoutStrips(FALSE);
        break;
    }
    case kPaneHintBusesChanged:
    case kPaneHintRoutingChanged:
        // The first pane to hear of it changes the rows for the whole frame.
        if (m_frame) m_frame->FollowSurroundNode();
        ForwardHint(int(hint), value);
        LayoutStrips(TRUE);
        break;
    case kPaneHintCurrentTrack: {
        // Only the strips of the track that was current and of the one that is now look any
        // different: the others are neither refreshed nor painted again.
        CFenwirthDoc* doc = GetProjectDocument();
        const LONG current = doc ? doc->GetCurrentTrack() : kUnknownCurrent;
        if (m_shownCurrent == kUnknownCurrent || current == kUnknownCurrent) {
            ForwardHint(int(hint), -1);
        } else if (current != m_shownCurrent) {
            // A key below 0 would reach every strip: no track was or is current there.
            for (LONG key : {m_shownCurrent, current})
                if (key >= 0) ForwardHint(int(hint), int(key));
        }
        m_shownCurrent = current;
        break;
    }
    case kPaneHintBeforeSolo: StopMeterTimer(); break;
    case kPaneHintAfterSolo:
        // Switching off and on again makes the strips let go of their meters and make new ones.
        // The meter timer was stopped by the hint before the solo change and starts again only
        // after this.
        SetStripsActive(FALSE);
        SetStripsActive(TRUE);
        ForwardHint(kPaneHintAfterSolo, value);
        StartMeterTimer();
        break;
    case 35:
    case 37:
    case 38:
    case 39: break;
    default: ForwardHint(int(hint), value); break;
    }
}

void CMixerBaseView::OnDraw(CDC* dc) {
    RECT client{};
    GetClientRect(&client);
    RECT area = client;
    // The ground after the last shown strip, where the layout puts its right edge.
    if (CountShownStrips() > 0) area.left = client.left - m_scrollX + TotalShownWidth();
    // With 300 of strips in a pane 800 wide, the ground from 300 to 800 is filled. Strips that
    // reach the right edge leave nothing to fill, and with none shown the whole client area is
    // filled.
    if (area.left >= area.right) return;
    dc->FillSolidRect(&area, MixerScreenColor(kBackgroundColour));
}

void CMixerBaseView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // Corrects the scroll positions first, so that the layout below uses valid ones: with 1000 of
    // strips scrolled to 400, widening the pane from 600 to 700 brings the position to 300.
    UpdateScrollSizes();
    LayoutStrips(FALSE);
}

void CMixerBaseView::OnDestroy() {
    // The timer stops first so that no tick runs while the strips are being destroyed.
    StopMeterTimer();
    KillTimer(kRefreshTimer);
    // The strips go while their document and frame are there: the last view of a project takes
    // the document with it once its window is gone.
    DestroyAllStrips();
    CView::OnDestroy();
}
