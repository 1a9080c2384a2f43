/*
 * Runs one strip row's window: it places the title band, turns mouse and key input into resizes,
 * name-width drags, reorder drags or control presses, paints band and body, and saves and loads
 * the row's state block. A press is sorted by HitTestZone; moves and the release then carry on
 * from the mouse capture, the focused control and m_lastPress. Heights, size mode and restore
 * height are shared with the pane's state manager under the strip's id, while the pane carries out
 * sizing, dragging and focus. A press or step with Ctrl opens a gang and gesture state that
 * EndCtrlGangs must close on release, capture loss or destruction.
 */
#include "app/views/strips/TVStripBase.h"
#include "app/views/ViewColours.h"
#include "app/views/strips/controls/TVComboControl.h"
#include "app/views/strips/controls/TVHorizGradient.h"

#include <algorithm>
#include <cmath>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/TVInPlaceEdit.h"
#include "app/views/strips/TVLayoutMgr.h"
#include "app/views/strips/TVControlFactory.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "app/views/strips/controls/TVValueBars.h"
#include "audio/graph/project/ProjectGraph.h"
#include "app/views/strips/panes/TVBaseView.h"
#include "foundation/DrawUtil.h"
#include "model/Track.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/File.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "ui/framework/BitmapCache.h"

namespace {

// {340A03C8-2C5A-45CD-8F70-6F4BF6FF5AD8}, {F4F81E46-CA32-4AF7-B106-D556504BAF48}
constexpr GUID kMinimizeId = {0x340A03C8, 0x2C5A, 0x45CD, {0x8F, 0x70, 0x6F, 0x4B, 0xF6, 0xFF, 0x5A, 0xD8}};
constexpr GUID kMaximizeId = {0xF4F81E46, 0xCA32, 0x4AF7, {0xB1, 0x06, 0xD5, 0x56, 0x50, 0x4B, 0xAF, 0x48}};

}  // namespace

// WindowProc sees messages before these handlers do. It may consume one, as it does for keys a
// control takes, or route it to the controls first and still let it reach its handler here, as
// with WM_CAPTURECHANGED.
BEGIN_MESSAGE_MAP(CTVStripBase, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_SETCURSOR()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEMOVE()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
    ON_WM_CAPTURECHANGED()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CTVStripBase::CTVStripBase(int stripId, CTVBaseView* pane, CFenwirthDoc* doc, int kind)
    : m_stripId(stripId), m_pane(pane), m_document(doc), m_kind(kind), m_minimize(this, this), m_maximize(this, this) {
    // The name control exists from construction on, although OnCreate attaches it to the site
    // later. That is why the layout and mouse code can use m_name without a null check.
    if (kind == kStripFolder)
        m_name = std::make_unique<CTVFolderNameCtrl>(this, this);
    else if (kind == kStripAudioBus || kind == kStripSurroundBus)
        m_name = std::make_unique<CTVAudioBusNameCtrl>(this, this);
    else
        m_name = std::make_unique<CTVNameControl>(this, this);
    m_segmentedMeters = ReadSegmentedOption();
}

// Without an application object the answer is FALSE. The constructor keeps the result in
// m_segmentedMeters, so a later change of the option does not reach the strip through this call
// alone.
BOOL CTVStripBase::ReadSegmentedOption() {
    BOOL trackView = FALSE;
    if (const CFenwirthApp* app = GetFenwirthApp()) app->GetSegmentedMeters(&trackView, nullptr);
    return trackView ? TRUE : FALSE;
}

void CTVStripBase::ShowMeters(BOOL shown) {
    // Reduced to TRUE or FALSE first, because the comparison with m_metersShown is by value: a
    // caller passing 2 would otherwise look like a change from TRUE and lay the strip out again.
    shown = shown ? TRUE : FALSE;
    if (!HasMeters() || shown == m_metersShown) return;
    m_metersShown = shown;
    ApplyMetersShown();
}

void CTVStripBase::ShowRecordMeters(BOOL show, BOOL redraw) {
    show = show ? TRUE : FALSE;
    if (show == m_recordMetersShown) return;
    m_recordMetersShown = show;
    // With redraw FALSE the layout and painting are left to the caller, but the meter connections
    // below are renewed in both cases.
    if (redraw && GetSafeHwnd()) {
        RecalcLayout();
        Invalidate();
    }
    // Each kind connects its meter only while something of it reads the meter.
    SetMetersActive(TRUE);
}

void CTVStripBase::ApplyMetersShown() {
    SetMetersActive(TRUE);
    RecalcLayout();
    Invalidate();
}

void CTVStripBase::SetMeterSide(BOOL vertical) {
    vertical = vertical ? TRUE : FALSE;
    if (vertical == m_verticalMeter) return;
    m_verticalMeter = vertical;
    RecalcLayout();
}

CTVStripBase::~CTVStripBase() {
    // The three title controls belong to the strip itself, so they leave the site's list before
    // RemoveAllControls deals with the rest. The qualified call goes straight to the site and
    // passes over this class's own gesture bookkeeping; OnDestroy has already ended gestures for a
    // window that existed.
    CNWControlSite::RemoveControl(&m_minimize);
    CNWControlSite::RemoveControl(&m_maximize);
    CNWControlSite::RemoveControl(m_name.get());
    RemoveAllControls();
    // An open editor's callback captured this strip, so it has to be told to let go before the
    // strip's memory does.
    if (m_editor) m_editor->Abandon();
}

int CTVStripBase::CharWidth() const { return std::max(1, CNWControl::CharsToPixels(1)); }

CTrack* CTVStripBase::GetTrack() const {
    // Bus and folder strips get null even if the document holds a track with the same number as
    // their id.
    if (!m_document || !(m_kind == kStripAudioTrack || m_kind == kStripMidiTrack)) return nullptr;
    return m_document->GetTrack(m_stripId);
}

StripInfo* CTVStripBase::GetStripInfo() const {
    CTVStateManager* states = m_pane ? m_pane->GetStateManager() : nullptr;
    return states ? states->FindStripInfo(m_stripId) : nullptr;
}

int CTVStripBase::GetIndex() {
    CTVStateManager* manager = m_pane ? m_pane->GetStateManager() : nullptr;
    int index = -1;
    // The pane's list kind is passed, not m_kind: the manager numbers rows within its folder list
    // or its bus list, while m_kind tells finer sorts of strip apart. Without a pane or manager
    // the result stays -1.
    if (manager) manager->GetStripIndex(m_pane->GetStripKind(), m_stripId, &index);
    return index;
}

int CTVStripBase::OnCreate(LPCREATESTRUCT lpcs) {
    // Returning -1 makes Windows give up creating the window, so nothing is attached to the site
    // in that case.
    if (CWnd::OnCreate(lpcs) == -1) return -1;
    SetStripSize(SIZE{lpcs->cx, lpcs->cy});
    m_nameWidth = GetDefaultNameWidth();
    GetToolTip();
    AddControl(m_name.get(), TRUE, FALSE);
    AddControl(&m_minimize, TRUE, FALSE);
    AddControl(&m_maximize, TRUE, FALSE);
    m_minimize.SetSize(SIZE{kButtonWidth, kButtonHeight}, FALSE);
    m_maximize.SetSize(SIZE{kButtonWidth, kButtonHeight}, FALSE);
    m_minimize.SetParameter(kMinimizeId, kMinimizeId);
    m_maximize.SetParameter(kMaximizeId, kMaximizeId);
    m_name->SetSize(SIZE{m_nameWidth, kTitleHeight - 4}, FALSE);
    RefreshWindowText();
    return 0;
}

void CTVStripBase::RefreshWindowText() {
    if (GetSafeHwnd() && m_name) SetWindowText(*m_name->GetText());
}

// ---- Size state ----

int CTVStripBase::SetSizeState(SIZE size, int mode) {
    // A height at or below the minimum counts as minimized unless the strip is being maximized.
    // With a minimum of 18, a drag to 18 in mode kSizeUser becomes kSizeMinimized, so 18 is not
    // kept as the restore height. Callers must use the returned mode, which can differ from the
    // one they asked for.
    if (size.cy <= CTVStateManager::GetMinStripHeight() && mode != kSizeMaximized) mode = kSizeMinimized;
    switch (mode) {
    case kSizeMaximized:
        m_minimize.SetPushed(FALSE);
        m_maximize.SetPushed(TRUE);
        break;
    case kSizeMinimized:
        m_minimize.SetPushed(TRUE);
        m_maximize.SetPushed(FALSE);
        break;
    case kSizeUser:
        KeepRestoreSize(size);
        m_minimize.SetPushed(FALSE);
        m_maximize.SetPushed(FALSE);
        break;
    case kSizeExpanded:
        m_minimize.SetPushed(FALSE);
        m_maximize.SetPushed(FALSE);
        // m_currentSize still holds the height from before the expansion, as it is assigned after
        // the switch. The test lets only the first step into the expanded mode keep it: a strip 60
        // high that grows to 200 and then to 240 still restores to 60.
        if (m_sizeMode != kSizeExpanded) KeepRestoreSize(m_currentSize);
        break;
    default:
        m_minimize.SetPushed(FALSE);
        m_maximize.SetPushed(FALSE);
        break;
    }
    m_currentSize = size;
    m_sizeMode = mode;
    return mode;
}

void CTVStripBase::SetSizeModeMaximized() {
    // The mode is stored before the call because the pane is handed nothing but the strip. No
    // height changes here; that is left to the pane.
    m_sizeMode = kSizeMaximized;
    if (m_pane) m_pane->ApplyStripSizeMode(this);
}

void CTVStripBase::SetSizeModeMinimized() {
    m_sizeMode = kSizeMinimized;
    if (m_pane) m_pane->ApplyStripSizeMode(this);
}

void CTVStripBase::SetSizeModeNormal() {
    m_sizeMode = kSizeNormal;
    if (m_pane) m_pane->ApplyStripSizeMode(this);
}

int CTVStripBase::RestoreHeight() const {
    CTVStateManager* manager = m_pane ? m_pane->GetStateManager() : nullptr;
    StripState s;
    // The layout's value wins over m_restoreSize, since a layout undo can change it without
    // telling the strip. The member serves only when the manager has no state for this id.
    if (manager && manager->GetStripState(m_stripId, &s) == S_OK) return s.restore;
    return m_restoreSize.cy;
}

// Writes both copies, the strip's own and the layout's. Setting m_restoreSize alone would be lost,
// because RestoreHeight prefers the layout's value.
void CTVStripBase::KeepRestoreSize(SIZE size) {
    m_restoreSize = size;
    if (CTVStateManager* manager = m_pane ? m_pane->GetStateManager() : nullptr)
        manager->SetStripRestoreHeight(m_stripId, size.cy);
}

void CTVStripBase::SetRestoreSize(const SIZE* size) { KeepRestoreSize(size ? *size : m_currentSize); }

SIZE CTVStripBase::GetRestoreSize() {
    // Read afresh so that a height brought back by a layout undo is the one returned. A stored 0
    // means no height was ever kept, and the fallback below then returns a width of 0 beside its
    // computed height.
    m_restoreSize.cy = RestoreHeight();
    if (m_restoreSize.cy == 0) {
        // A strip that never had another height shows its title band and a body as high again.
        int bottom = 2 * kTitleHeight + 2;
        // It reaches the foot of its lowest control; a MIDI strip's rows (up to fifteen, as tall
        // as a maximized strip) are left to the body to show as it can.
        for (CNWControl* c : GetControls())
            if (m_kind != kStripMidiTrack || c->GetRect().top < kTitleHeight)
                bottom = std::max(bottom, int(c->GetRect().bottom));
        // Worked out again each time: the layout keeps 0 for a strip never given a height.
        return SIZE{0, bottom};
    }
    return m_restoreSize;
}

// ---- Geometry ----

void CTVStripBase::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    // m_client starts at 0,0, so right and bottom are the width and height. An unchanged size
    // stops here and spares a second layout when SetStripRect has already been given the same
    // size.
    if (cx == m_client.right && cy == m_client.bottom) return;
    SetStripRect(cx, cy);
}

// The order matters: LayoutTitleBand reads m_client.right, and RecalcLayout runs last so that body
// layout finds the client size, the band and the title controls in place. The band is cut to cy
// for a strip shorter than the title height.
void CTVStripBase::SetStripRect(int cx, int cy) {
    m_client = RECT{0, 0, cx, cy};
    m_currentSize = SIZE{cx, cy};
    m_titleBand = RECT{0, 0, cx, std::min(cy, kTitleHeight)};
    LayoutTitleBand();
    RecalcLayout();
}

// Name at the left, the two buttons at the right end; the name stops short of the buttons.
void CTVStripBase::LayoutTitleBand() {
    const int cx = m_client.right;
    // With cx 200 and buttons 16 wide, maximize starts at 182 and minimize at 165, one pixel
    // apart. The name then has 161 pixels of room from x 2, ending two pixels before the minimize
    // button. On a very narrow strip the lefts go negative and the room becomes 0.
    const int maxLeft = cx - 2 - kButtonWidth, minLeft = maxLeft - kButtonWidth - 1;
    m_maximize.MoveTo(POINT{maxLeft, 3}, FALSE);
    m_minimize.MoveTo(POINT{minLeft, 3}, FALSE);
    m_name->MoveTo(POINT{2, 2}, FALSE);
    const int room = std::max(0, minLeft - 2 - 2);
    m_name->SetSize(SIZE{std::min(m_nameWidth, room), kTitleHeight - 4}, FALSE);
}

// Taken from where the controls now stand, so it means something only after LayoutTitleBand has
// placed them.
int CTVStripBase::GetMaxNameWidth() { return m_minimize.GetRect().left - m_name->GetRect().left; }

void CTVStripBase::SetNameWidth(int packed) {
    // A negative width asks for the default. m_nameWidth keeps the wished width even when the band
    // is too narrow to show it: a wish of 300 in a room of 161 shows 161, and the full 300 returns
    // once the strip is wide enough.
    m_nameWidth = packed < 0 ? GetDefaultNameWidth() : packed;
    m_name->SetPreferredWidth(m_nameWidth);
    LayoutTitleBand();
    Invalidate();
}

void CTVStripBase::RecalcLayout() {}

std::vector<int> CTVStripBase::GetTabWidgets() const {
    const int kind = m_pane ? m_pane->GetTabKind() : 0;
    std::vector<int> out;
    // The result keeps the order of m_widgetList. Without a pane the filter works with tab kind 0.
    for (int widget : m_widgetList)
        if (WidgetShownOnTab(kind, widget)) out.push_back(widget);
    return out;
}

// ---- Hints ----

void CTVStripBase::OnUpdateHint(int hint) {
    if (hint == 5 || hint == 20) {
        RefreshWindowText();
        if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
    } else if (hint == 26) {
        // The whole strip is repainted here, not just the band, because DrawBackground fills the
        // body with one of these same colours.
        m_name->SetColors(StripScreenColor(81), StripScreenColor(72));
        Invalidate();
    } else if (hint == kHintPeaksReset) {
        ResetMeters();
    }
}

void CTVStripBase::SetStripFocus(BOOL focused, BOOL) {
    // Compared as truth values, so two different nonzero arguments do not count as a change. The
    // band alone is repainted, as in DrawBackground only its fill depends on the focus.
    if ((m_focused != FALSE) == (focused != FALSE)) return;
    m_focused = focused;
    if (GetSafeHwnd()) InvalidateRect(&m_titleBand, FALSE);
}

// ---- Mouse ----

int CTVStripBase::HitTestZone(int x, int y) {
    const RECT& rc = m_client;
    const POINT pt{x, y};
    // Zones: 2 top edge, 3 bottom edge, 6 the name's resize grip, 7 the name's text, 1 the title
    // band, 0 the body. The edges are tested first and so win over a name or control beneath them.
    // With kEdgeGrab 3 and a bottom of 60, y 0 to 2 gives 2 and y 57 to 60 gives 3.
    if (y < rc.top + kEdgeGrab) return 2;
    if (y > rc.bottom - kEdgeGrab - 1 && y <= rc.bottom) return 3;
    const RECT& n = m_name->GetRect();
    // The grip also takes in the four pixels just right of the name, which makes a narrow edge
    // easier to catch.
    if (m_name->HitTestGrip(&pt) || (m_name->IsVisible() && x >= n.right && x < n.right + 4 && y >= n.top && y < n.bottom))
        return 6;
    if (m_name->HitTest(&pt) && !m_name->IsResizing()) return 7;
    if (y > rc.top + kTitleHeight || y > rc.bottom - kEdgeGrab) return 0;
    return 1;
}

void CTVStripBase::OnLButtonDown(UINT flags, CPoint point) {
    // Each branch below takes the capture, so the matching moves and release arrive here even when
    // the pointer leaves the strip. OnLButtonUp gives it back.
    const int z = HitTestZone(point.x, point.y);
    if (z == 6 && m_name->IsVisible()) {
        m_name->SetResizing(TRUE);
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetFocusControl(m_name.get(), FALSE);
        SetCapture();
        m_lastPress = point;
    } else if (z == 2 || z == 3) {
        SetCapture();
        // The pane gets screen coordinates, because client ones would shift under the pointer as
        // the strip itself moves or grows.
        POINT screen = point;
        CWnd::ClientToScreen(&screen);
        if (m_pane) m_pane->BeginStripResize(this, screen.x, screen.y, z == 2);
    } else if (z == 4 || z == 5) {
        // The number box: a selection press, its drag selection run by the pane.
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetCapture();
        SetFocusControl(m_name.get(), FALSE);
        POINT screen = point;
        CWnd::ClientToScreen(&screen);
        if (m_pane) m_pane->OnStripMouseDown(this, flags, screen.x, screen.y, z == 5 ? 1 : 0);
        m_lastPress = point;
    } else {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        SetCapture();
        POINT pt = point;
        if (CNWControl* hit = HitTest(&pt)) {
            SetFocusControl(hit, FALSE);
            // Value bars and selectors take keys: the strip takes the keyboard for them.
            if ((dynamic_cast<CTVHorizGradient*>(hit) || dynamic_cast<CTVComboControl*>(hit)) && ::GetFocus() != GetSafeHwnd())
                SetFocus();
            // Closes whatever an earlier gesture left open, then sets up the new one before the
            // control sees the press, so that a value changed by the press itself already falls
            // under the gang and the undo gesture.
            EndCtrlGangs();
            if (flags & MK_CONTROL) BeginCtrlGangs(hit);
            hit->OnLButtonDown(flags, &pt);
        } else {
            SetFocusControl(m_name.get(), FALSE);
            // A press on the title band (or the picture or icon) outside any control starts a
            // reorder drag, which the pane carries on with the mouse.
            if ((z == 1 || z == 8 || z == 9) && CanDragStrip() && m_pane) {
                POINT screen = point;
                CWnd::ClientToScreen(&screen);
                m_pane->BeginStripDrag(this, screen.x, screen.y);
            }
        }
        m_lastPress = point;
    }
    Default();
}

void CTVStripBase::OnMouseMove(UINT flags, CPoint point) {
    POINT pt = point;
    CNWControl* focus = GetFocusControl();
    if (focus && focus->IsPressed() && GetCapture() == this) {
        focus->OnMouseMove(flags, &pt);
        // The name control goes on to the code below, since its width drag is worked out by the
        // strip and not by the control.
        if (focus != m_name.get()) return;
    }
    const int z = HitTestZone(point.x, point.y);
    if ((z == 6 || m_name->IsResizing()) && m_name->IsVisible()) {
        ::SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        if (m_name->IsResizing()) {
            const int w = int(m_name->GetRect().right - m_name->GetRect().left) + (point.x - m_lastPress.x);
            const int narrow = GetNarrowUnit(), widest = GetMaxNameWidth();
            const int clamped = std::min(std::max(w, narrow), widest);
            // The next move measures from the width set here, so the press point has to advance
            // with it. From a width of 100 and a press at x 102, a move to 110 gives 108 and moves
            // the point to 110; left at 102, the same 8 pixels would be added again.
            if (clamped == w) m_lastPress = point;
            SetNameWidth(clamped);
        }
        return;
    }
    if (z == 7 && m_name->IsVisible()) {
        ::SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return;
    }
    // When the pane declines to show a resize cursor, control falls through and the arrow is set
    // instead.
    if ((z == 2 || z == 3) && m_pane && m_pane->SetResizeCursor(this, point.x, point.y, z == 2)) return;
    POINT probe = point;
    // Where a press would pick the strip up, as the press itself decides it.
    if ((z == 1 || z == 8 || z == 9) && CanDragStrip() && m_pane && !HitTest(&probe))
        m_pane->SetDragCursor();
    else
        ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    UpdateHover(&pt);
}

void CTVStripBase::OnLButtonUp(UINT flags, CPoint point) {
    POINT pt = point;
    if (!m_name->IsResizing()) {
        CNWControl* focus = GetFocusControl();
        if (focus && focus->IsPressed()) focus->OnLButtonUp(flags, &pt);
        // Ended after the control has handled the release, so that a last value set by the release
        // still belongs to the gesture and its gang.
        EndCtrlGangs();
    } else {
        // During the drag only this strip followed the mouse; the pane learns the width now, as it
        // is shown, meaning already limited to the room in the band.
        if (m_pane) m_pane->SetStripNameWidth(int(m_name->GetRect().right - m_name->GetRect().left));
        m_name->OnLButtonUp(flags, &pt);
    }
    // Releasing sends WM_CAPTURECHANGED at once, so EndCtrlGangs runs a second time through
    // OnCaptureChanged and finds nothing left to do. The test avoids taking the capture from
    // another window that has gained it meanwhile.
    if (GetCapture() == this) ReleaseCapture();
    m_lastPress = POINT{-1, -1};
    Default();
}

void CTVStripBase::OnLButtonDblClk(UINT flags, CPoint point) {
    const int z = HitTestZone(point.x, point.y);
    if (z == 2 || z == 3) {
        if (m_pane) m_pane->ToggleStripSize(this, z == 2);
    } else if (z == 4) {
        if (m_pane) m_pane->OnStripNumberDoubleClick(this);
    } else if (z != 9) {
        if (m_pane) m_pane->SetFocusedStrip(this, TRUE);
        POINT pt = point;
        if (CNWControl* hit = HitTest(&pt)) {
            SetFocusControl(hit, FALSE);
            // The first click's release has already ended its gangs, so the second press sets them
            // up anew. The release that follows the double-click ends them through OnLButtonUp.
            EndCtrlGangs();
            if (flags & MK_CONTROL) BeginCtrlGangs(hit);
            hit->OnLButtonDblClk(flags, &pt);
        }
    }
    Default();
}

// TRUE stops the default handling from putting the class cursor back; OnMouseMove chooses the
// cursor by zone.
BOOL CTVStripBase::OnSetCursor(CWnd*, UINT, UINT) { return TRUE; }

// OnPaint fills band and body itself, so erasing first would only make the strip flicker.
BOOL CTVStripBase::OnEraseBkgnd(CDC*) { return TRUE; }

LRESULT CTVStripBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A strip keeps the keys its pane keeps (Delete, Home and End in the track and bus panes).
    if (message == WM_GETDLGCODE && lParam)
        if (CWnd* pane = GetParent()) return pane->SendMessage(WM_GETDLGCODE, wParam, lParam);
    if (message == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_F2)) {
        // If the focused control does not take the key, it goes on to the default handling and not
        // to the pane, whose forwarding below leaves out Return and F2.
        if (CNWControl* focus = GetFocusControl(); focus && focus->OnAction(NWA_COMMAND)) return 0;
    }
    // The step keys move the focused value bar or selector; other controls keep their own keys.
    if (message == WM_KEYDOWN) {
        const int code = TranslateVirtualKey(UINT(wParam));
        // Relies on the step and page codes forming one unbroken range from NWA_STEPDOWN to
        // NWA_PAGEUP. A key outside it, or one the control refuses, is passed on to the pane
        // further down.
        if (code >= NWA_STEPDOWN && code <= NWA_PAGEUP)
            if (CNWControl* focus = GetFocusControl();
                focus && (dynamic_cast<CTVHorizGradient*>(focus) || dynamic_cast<CTVComboControl*>(focus))) {
                // A step with Ctrl held is a gesture of its own, over when the step is taken.
                const bool ctrl = (::GetKeyState(VK_CONTROL) & 0x8000) != 0;
                if (ctrl) BeginCtrlGangs(focus);
                const BOOL stepped = focus->OnAction(code);
                if (ctrl) EndCtrlGangs();
                if (stepped) return 0;
            }
    }
    // A drag that loses the mouse ends there (its hidden pointer shows again).
    if (message == WM_CAPTURECHANGED) {
        LRESULT r = 0;
        // The routed result is dropped on purpose: the message must still reach CWnd::WindowProc,
        // which leads to OnCaptureChanged and the end of the gangs.
        RouteMessage(message, wParam, lParam, &r);
    }
    // The pane's keys (the arrows, paging, Insert) work while a strip holds the focus too.
    if (message == WM_KEYDOWN && wParam != VK_RETURN && wParam != VK_F2 && m_pane && m_pane->GetSafeHwnd())
        return m_pane->SendMessage(WM_KEYDOWN, wParam, lParam);
    if (message == WM_NOTIFY) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        if (info && info->hdr.code == TTN_NEEDTEXTW) {
            CString text;
            // The tool's id is the control's id. If no control has it, the text stays empty and
            // the request is still answered.
            if (CNWControl* c = FindControlById(int(info->hdr.idFrom))) c->GetTooltipText(&text);
            CopyControlTipText(info, text);
            return TRUE;
        }
    }
    if (message == WM_MOUSELEAVE) {
        LRESULT r = 0;
        RouteMessage(message, wParam, lParam, &r);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

// ---- Drawing ----

void CTVStripBase::DrawBackground(CDC* dc) {
    RECT body = m_client;
    // In a strip no taller than the title band the body becomes empty and is not filled. Areas
    // outside the clip region are skipped as well.
    body.top = std::min(int(m_client.bottom), kTitleHeight);
    if (body.bottom > body.top && dc->RectVisible(&body)) dc->FillSolidRect(&body, StripScreenColor(72));
    RECT band = m_titleBand;
    if (band.bottom > band.top && dc->RectVisible(&band)) dc->FillSolidRect(&band, StripScreenColor(m_focused ? 73 : 96));
}

void CTVStripBase::DrawBitmapCentered(CDC* dc, UINT id, const RECT& r, COLORREF clear) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(id);
    BITMAP bm{};
    // A missing bitmap draws nothing and is not an error. Otherwise the bitmap is centred on the
    // rectangle: 16 pixels wide in a rectangle from 0 to 20, it starts at x 2.
    if (!dc || !bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&bm)) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    const int x = (r.left + r.right) / 2 - bm.bmWidth / 2, y = (r.top + r.bottom) / 2 - bm.bmHeight / 2;
    StretchTransparentBlt(dc->GetSafeHdc(), x, y, bm.bmWidth, bm.bmHeight, mem.GetSafeHdc(), 0, 0, bm.bmWidth,
                          bm.bmHeight, clear);
    // The cached bitmap must leave the memory DC before that DC goes, as a bitmap can be selected
    // into only one DC at a time.
    mem.SelectObject(old);
}

void CTVStripBase::LoadTitleSkins() {
    // The static initialiser runs once for the whole program, so later strips pass through without
    // loading the skins again.
    static const bool loaded = [] {
        for (UINT id : {kSkinBand, kSkinBandCurrent, kSkinNumber, kSkinNumberCurrent, kSkinSelected, kSkinInTrackSet})
            CBitmapCache::Instance()->LoadBitmap(id, 0, TRUE);
        return true;
    }();
    (void)loaded;
}

void CTVStripBase::TileSkin(CDC* dc, UINT skin, const RECT& r, bool transparent) {
    CBitmap* bmp = CBitmapCache::Instance()->Find(skin);
    BITMAP bm{};
    if (!dc || !bmp || !bmp->GetSafeHandle() || !bmp->GetBitmap(&bm) || bm.bmWidth <= 0) return;
    CDC mem;
    mem.CreateCompatibleDC(dc);
    CBitmap* old = mem.SelectObject(bmp);
    const int h = std::min<int>(kTitleHeight, std::min<int>(bm.bmHeight, r.bottom - r.top));
    // The last tile is cut to the remaining width: a skin 48 wide over 100 pixels is drawn as 48,
    // 48 and 4. The width test above also keeps this loop from running forever on a step of 0.
    for (int x = r.left; x < r.right; x += bm.bmWidth) {
        const int w = std::min<int>(bm.bmWidth, r.right - x);
        if (transparent)
            StretchTransparentBlt(dc->GetSafeHdc(), x, r.top, w, h, mem.GetSafeHdc(), 0, 0, w, h, viewcolours::kBitmapKey);
        else
            dc->BitBlt(x, r.top, w, h, &mem, 0, 0, SRCCOPY);
    }
    mem.SelectObject(old);
}

void CTVStripBase::DrawTitleSeparator(int x, CDC* dc) {
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    // Draws a raised dotted line, a dark dot with a light one diagonally below it every four
    // pixels. A band from 0 to 20 gets its dark dots at y 2, 6, 10 and 14.
    for (int y = m_titleBand.top + 2; y < m_titleBand.bottom - 3; y += 4) {
        dc->SetPixel(x - 1, y, shadow);
        dc->SetPixel(x, y + 1, highlight);
    }
}

void CTVStripBase::DrawTitleBandControls(CDC* dc, const RECT* clip) {
    CNWControl* captured = nullptr;
    for (CNWControl* c : GetControls()) {
        RECT meet{};
        if (!c->IsVisible() || !IntersectRect(&meet, &c->GetRect(), &m_titleBand)) continue;
        if (clip && !IntersectRect(&meet, &c->GetRect(), clip)) continue;
        if (c->IsPressed() && GetCapture() == this) {
            // The control being dragged is held back and drawn last, so that it lies over its
            // neighbours where they overlap.
            captured = c;
            continue;
        }
        DrawControl(dc, c);
    }
    if (captured) DrawControl(dc, captured);
}

void CTVStripBase::DrawControl(CDC* dc, CNWControl* c) {
    // The control's text record is emptied before each draw so that it describes just the latest
    // one. The log is taken off the DC afterwards, or later text would be added to this control's
    // record.
    c->DrawnTexts()->clear();
    dc->SetTextLog(c->DrawnTexts());
    c->Draw(dc);
    dc->SetTextLog(nullptr);
}

void CTVStripBase::PublishCells() {
    // The description is sent only when it differs from the last one sent, so repeated calls
    // without a change cost no more than building it.
    if (std::u16string cells = DescribeCells(); cells != m_publishedCells) {
        m_publishedCells = std::move(cells);
        ::Display().WindowItems(m_hWnd, m_publishedCells);
    }
}

void CTVStripBase::PlaceFootMeter(CNWControl* meter, const RECT& rect, const std::vector<CNWControl*>& placed) {
    if (!meter) return;
    const BOOL room = rect.bottom > rect.top && rect.right > rect.left;
    if (room) {
        meter->MoveTo(POINT{rect.left, rect.top}, FALSE);
        meter->SetSize(SIZE{rect.right - rect.left, rect.bottom - rect.top}, FALSE);
    }
    // Without room the meter is hidden and the placed controls stay as they are. With room, those
    // it would cover are hidden; nothing here shows them again, so each layout has to set their
    // visibility before calling this.
    meter->Show(room);
    if (room)
        for (CNWControl* c : placed) {
            RECT meet{};
            if (c->IsVisible() && IntersectRect(&meet, &c->GetRect(), &rect)) c->Show(FALSE);
        }
}

void CTVStripBase::DrawBodyControls(CDC* dc, const RECT* clip) {
    for (CNWControl* c : GetControls()) {
        RECT meet{};
        // The opposite of the test in DrawTitleBandControls: a control that touches the band at
        // all, even one reaching into the body, belongs to that pass and is not drawn twice.
        if (!c->IsVisible() || IntersectRect(&meet, &c->GetRect(), &m_titleBand)) continue;
        if (clip && !IntersectRect(&meet, &c->GetRect(), clip)) continue;
        DrawControl(dc, c);
    }
}

// The kinds of strips paint themselves; until they exist the base shows its band and controls.
void CTVStripBase::OnPaint() {
    CPaintDC dc(this);
    RECT clip{};
    dc.GetClipBox(&clip);
    // Background first and the drop marker last, so that the marker stays visible over the
    // controls.
    DrawBackground(&dc);
    if (CFont* font = CNWControl::NormalFont()) dc.SelectObject(font);
    DrawTitleBandControls(&dc, &clip);
    DrawBodyControls(&dc, &clip);
    DrawDropMarker(&dc);
}

void CTVStripBase::SetDropMarker(int zone) {
    if (zone == m_dropMarker) return;
    m_dropMarker = zone;
    if (!GetSafeHwnd()) return;
    InvalidateRect(nullptr, TRUE);
    // Paints at once instead of waiting for the message queue to empty, so the marker keeps up
    // with the mouse.
    UpdateWindow();
}

// A red bracket two pixels wide along the top edge, its ends reaching 3 pixels down.
void CTVStripBase::DrawDropMarker(CDC* dc) {
    if (!m_dropMarker || !dc) return;
    RECT r = m_client;
    r.left += 1;
    r.right -= 1;
    r.top += 2;
    r.bottom -= 1;
    if (r.right <= r.left || r.bottom <= r.top) return;
    CPen pen(PS_SOLID, 2, viewcolours::kPunchMark);
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(r.left, r.top + 3);
    dc->LineTo(r.left, r.top);
    dc->LineTo(r.right - 1, r.top);
    dc->LineTo(r.right - 1, r.top + 3);
    dc->SelectObject(old);
}

// ---- Site ----

void CTVStripBase::Invalidate() {
    if (GetSafeHwnd()) InvalidateRect(nullptr, TRUE);
}

void CTVStripBase::ClientToScreen(POINT* pt) {
    // Before the window exists, or after it is gone, the point is left unchanged.
    if (GetSafeHwnd()) CWnd::ClientToScreen(pt);
}

void CTVStripBase::ScreenToClient(POINT* pt) {
    if (GetSafeHwnd()) CWnd::ScreenToClient(pt);
}

// m_gestureControls holds plain pointers that EndCtrlGangs later walks, so an entry left behind
// for a removed control could point at freed memory. The loop takes out repeated entries too.
void CTVStripBase::RemoveControl(CNWControl* control) {
    // A control leaving mid-gesture leaves it too.
    for (auto it = m_gestureControls.begin(); it != m_gestureControls.end();)
        if (*it == control) {
            (*it)->EndGesture();
            it = m_gestureControls.erase(it);
        } else {
            ++it;
        }
    CNWControlSite::RemoveControl(control);
}

void CTVStripBase::NotifyDocument(int hint, int arg) {
    if (!m_document) return;
    const bool everyView = hint == 5 || hint == 9 || hint == 21;
    m_document->NotifyViews(everyView ? nullptr : m_pane, hint, arg);
    // For hint 6 from a track or bus strip, the pane's folder strips are also refreshed directly,
    // with -1 in place of the argument.
    if (!everyView && hint == 6 && m_pane && m_kind != kStripFolder) m_pane->RefreshFolderStrips(hint, -1);
}

void CTVStripBase::SetDocumentModified() {
    if (m_document) m_document->SetModifiedFlag(TRUE);
}

BOOL CTVStripBase::BeginInPlaceEdit(const CString& text, const RECT& rect, std::function<void(const CString&)> done) {
    // One editor at a time: a second request is refused while the first is open, and so is one
    // made before the window exists.
    if (m_editor || !GetSafeHwnd()) return FALSE;
    auto* editor = new CTVInPlaceEdit(
        [this, done](const CString* typed) {
            // Cleared before the text is handed over, so that the strip no longer refers to the
            // closing editor while done runs. A null text means there is nothing to take, and done
            // is not called.
            m_editor = nullptr;
            if (typed) done(*typed);
            if (GetSafeHwnd()) SetFocus();
        });
    if (!editor->Open(this, rect, text)) {
        delete editor;
        return FALSE;
    }
    m_editor = editor;
    return TRUE;
}

// ---- Saved state ----

BOOL CTVStripBase::SaveStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    StripState state;
    // Fails before a byte is written, so a missing state leaves no half block in the file. From
    // here on the order and widths of the fields must match what ReadStripBaseBlock reads in
    // LoadStripState.
    if (!manager || manager->GetStripState(m_stripId, &state) != S_OK) return FALSE;
    const StripInfo* info = manager->FindStripInfo(m_stripId);
    std::vector<BYTE> b;
    AppendGuid(b, kStripBlockTag);
    AppendU32(b, kStripBaseSectionBytes);
    AppendU32(b, 0);
    // Saved as shown, the reverse of bit 0. Flags 1 and 3 write 0, while flags 2, hidden merely by
    // a closed folder, writes 1.
    AppendU32(b, state.flags & 1 ? 0 : 1);
    AppendDouble(b, state.zoom);
    AppendU32(b, DWORD(state.height));
    AppendDouble(b, state.scroll);
    // A row without a record still writes its zero byte, which keeps the block's length the same.
    b.push_back(info ? info->sizeLock : 0);
    AppendU32(b, state.sizeMode);
    AppendU32(b, DWORD(m_meterTap));
    // The range is stored in decibels and not as an index; loading turns it back with
    // DecibelsToMeterRange.
    AppendU32(b, DWORD(MeterRangeToDecibels(m_meterRange)));
    AppendU32(b, DWORD(m_meterSettingE));
    AppendU32(b, DWORD(m_metersShown));
    AppendU32(b, DWORD(m_meterOptions));
    AppendU32(b, DWORD(state.restore));
    AppendU32(b, info ? DWORD(info->expanded) : 0);
    return WriteAll(file, b);
}

// A block of another tag is left in the stream; one whose length or values no strip can have is
// skipped whole and changes nothing.
void CTVStripBase::LoadStripState(CFile* file, CTVStateManager* manager) {
    using namespace layoutbytes;
    StripState state;
    // state is a working copy. It is changed step by step below and written back once by
    // SetStripState, so an early return leaves the layout untouched.
    if (!file || !manager || manager->GetStripState(m_stripId, &state) != S_OK) return;
    StripBaseBlock b;
    if (ReadStripBaseBlock(file, &b, kSizeExpanded) != StripBaseRead::kTaken) return;
    // Only bit 0 is replaced; bit 1, set by a closed folder, survives. Flags 3 with a shown block
    // become 2, so the row stays hidden until its folder opens.
    state.flags = WORD(b.shown ? (state.flags & ~1u) : (state.flags | 1u));
    state.height = std::max(int(b.height), CTVStateManager::GetMinStripHeight());
    state.sizeMode = b.mode;
    CTVStateManager::SetZoom(state, b.zoom, -1.0);
    // Set after the zoom, so that the saved scroll replaces any scroll the zoom step leaves.
    CTVStateManager::SetScroll(state, b.scroll);
    if (StripInfo* info = manager->FindStripInfo(m_stripId)) {
        info->sizeLock = b.sizeLock ? 1 : 0;
        // A MIDI track's lanes come back as an audio track's do.
        info->expanded = b.expanded ? TRUE : FALSE;
    }
    // Set before SetSizeState, which would otherwise take a loaded kSizeExpanded for a fresh
    // expansion and keep the height from before the load as the restore height.
    m_sizeMode = int(b.mode);
    SetSizeState(SIZE{m_currentSize.cx, state.height}, int(b.mode));
    m_meterTap = int(b.tap);
    m_meterRange = DecibelsToMeterRange(int(b.range));
    m_meterSettingE = int(b.settingE);
    m_metersShown = b.meters ? TRUE : FALSE;
    m_meterOptions = int(b.options);
    // A block holding 0 falls back to the layout's present value. For a user-sized strip,
    // SetSizeState above has just put the loaded height there. It must be copied into state,
    // because writing state back would otherwise undo that.
    state.restore = b.restore != 0 ? int(b.restore) : RestoreHeight();
    m_restoreSize.cy = state.restore;
    manager->SetStripState(m_stripId, &state);
    InvalidateTabOrder();
}

void CTVStripBase::SetMeterRange(int index) {
    // An index outside 0 to 5 is ignored and the present range stays.
    if (index < 0 || index > 5) return;
    m_meterRange = index;
    ApplyMeterSettings();
}

void CTVStripBase::SetMeterOptions(DWORD options) {
    m_meterOptions = int(options);
    ApplyMeterSettings();
}

void CTVStripBase::SetMeterModeWord(DWORD mode) {
    m_meterSettingE = int(mode);
    ApplyMeterSettings();
}

void CTVStripBase::TakeMeterSettings(DWORD options, int range, DWORD mode) {
    m_meterOptions = int(options);
    // A range out of bounds keeps the old one, while the other two settings are still taken. All
    // three are stored before the single ApplyMeterSettings call, so no mixed set is applied.
    if (range >= 0 && range <= 5) m_meterRange = range;
    m_meterSettingE = int(mode);
    ApplyMeterSettings();
}

void CTVStripBase::OnControlValueChanged(CNWControl* control) {
    auto* c = dynamic_cast<CTVControl*>(control);
    if (c && c->GetConnection()) c->NotifyConnection(c->GetValue());
}

void CTVStripBase::SuspendGangsOf(CNWControl* control) {
    std::vector<CTVControl*> bound;
    if (auto* panner = dynamic_cast<CTVSurroundCtrl*>(control)) {
        // The surround panner is made of several bound controls, so each is released from its gang
        // separately. Entries without a connection are skipped below.
        for (int k = 0; k < CTVSurroundCtrl::kSubControls; ++k) bound.push_back(panner->SubControl(k));
    } else {
        bound.push_back(dynamic_cast<CTVControl*>(control));
    }
    for (CTVControl* c : bound) {
        CWidgetParamConnection* connection = c ? c->GetWidgetConnection() : nullptr;
        if (!connection) continue;
        // Its undo step moves it alone, as it moved.
        c->BeginGesture({});
        m_gestureControls.push_back(c);
        if (connection->SuspendGang() == S_OK) {
            // The reference keeps the connection alive until ResumeSuspendedGangs, even if its
            // control is removed meanwhile. Only connections that answered S_OK are listed, so
            // nothing is resumed that was not suspended.
            connection->AddRef();
            m_suspendedGangs.push_back(connection);
        }
    }
}

void CTVStripBase::ResumeSuspendedGangs() {
    std::vector<CWidgetParamConnection*> suspended;
    // The list is emptied before any call goes out, so a nested call finds nothing and cannot
    // resume or release a connection twice.
    suspended.swap(m_suspendedGangs);
    for (CWidgetParamConnection* c : suspended) {
        c->ResumeGang();
        c->Release();
    }
}

void CTVStripBase::BeginCtrlGangs(CNWControl* control) {
    EndCtrlGangs();
    std::vector<IParamConnectionGroup*> others;
    // The pane gets the first chance to join other strips to this control. If it declines, the
    // control is instead taken out of its own gang and moves alone until EndCtrlGangs.
    if (m_pane && m_pane->EngageQuickGang(m_stripId, control, &others)) {
        m_quickGanged = TRUE;
        // Its undo step takes the other strips' values back with its own.
        if (auto* c = dynamic_cast<CTVControl*>(control)) {
            c->BeginGesture(others);
            m_gestureControls.push_back(c);
        }
        // The groups come with references that this function has to give back, which it does after
        // the gesture has been started with them.
        for (IParamConnectionGroup* g : others) g->Release();
        return;
    }
    SuspendGangsOf(control);
}

void CTVStripBase::EndCtrlGangs() {
    // Gestures end first, while the gangs are still as they were during the move; only then are
    // they put back. Calling this with nothing open does nothing, which lets presses, releases,
    // capture loss and destruction all call it freely.
    for (CTVControl* c : m_gestureControls) c->EndGesture();
    m_gestureControls.clear();
    ResumeSuspendedGangs();
    if (!m_quickGanged) return;
    // Cleared before the pane is called, so that a nested call does not disengage the gang twice.
    m_quickGanged = FALSE;
    if (m_pane) m_pane->DisengageQuickGang(this);
}

void CTVStripBase::OnCaptureChanged(CWnd* wnd) {
    // A drag cut short (a menu, another window taking the mouse) puts the gangs back as a release.
    EndCtrlGangs();
    CWnd::OnCaptureChanged(wnd);
}

void CTVStripBase::OnDestroy() {
    // Done while the strip still has its window and controls, since the destructor does not end
    // the gangs itself.
    EndCtrlGangs();
    CWnd::OnDestroy();
}

HRESULT CTVStripBase::SwapOutputPanControls(std::unique_ptr<CTVTrackPanControl>* pan,
                                            std::unique_ptr<CTVSurroundCtrl>* surround,
                                            std::unique_ptr<CTVLfeControl>* lfe, const GUID& panKind,
                                            int parameterNumber, SIZE panSize) {
    CProjectGraph* graph = m_document ? m_document->GetProjectGraph() : nullptr;
    if (!graph) return E_UNEXPECTED;
    BOOL toSurround = FALSE;
    // On failure the present controls stay, because nothing is dropped before the output's kind is
    // known.
    if (const HRESULT hr = OutputFeedsSurround(&graph->Manager(), m_stripId, &toSurround); FAILED(hr)) return hr;
    const int unit = CTVLayoutMgr::UnitWidth();
    if (toSurround) {
        DropControl(pan);
        // An existing panner is kept, so repeated calls with the same output rebuild nothing. The
        // two new controls share two unit widths: with a unit of 50 the panner gets 33 and the
        // other 67, the subtraction taking up the rounding so that they still add up to 100.
        if (!*surround) {
            MakeControl(surround, kOutputSurroundPannerKind, parameterNumber, SIZE{2 * unit / 3, panSize.cy});
            MakeControl(lfe, kOutputLfeKind, parameterNumber, SIZE{2 * unit - 2 * unit / 3, panSize.cy});
            if (*lfe) (*lfe)->Refresh();
        }
    } else {
        DropControl(surround);
        DropControl(lfe);
        if (!*pan) {
            MakeControl(pan, panKind, parameterNumber, panSize);
            if (*pan) (*pan)->Refresh();
        }
    }
    return S_OK;
}
