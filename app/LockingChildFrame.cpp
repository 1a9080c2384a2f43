/*
 * Gives an MDI child frame two pictures of one lock state: a button in its own caption, and a
 * symbol in the main menu bar. Mouse messages on the button go to the button object instead of the
 * base frame, and a completed press ends in SetLocked, which hands the state to the base and
 * redraws whichever picture is showing. Size, activation and destroy messages decide when the menu
 * symbol comes and goes. The symbol's bitmap must outlive the menu item that refers to it, which
 * fixes the order of several steps below.
 */
#include "app/LockingChildFrame.h"

#include "app/FloatingFrame.h"
#include "app/MainFrameCommandIds.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/MessageMap.h"
#include "platform/user/Menu.h"
#include "platform/user/WindowMessages.h"
#include "platform/user/Window.h"
#include "ui/framework/views/AppView.h"

// ---- The menu bar's lock symbol --------------------------------------------------------------

CLockViewMenu::~CLockViewMenu() {
    // The item goes first, because it still refers to the bitmap deleted next.
    Show(nullptr, FALSE, FALSE);
    if (m_bitmap) DeleteObject(m_bitmap);
}

// Another frame's symbol may sit in the bar too while activation passes between frames: ours is
// the one holding our bitmap.
int CLockViewMenu::OwnItem() const {
    // A missing or already destroyed menu counts as empty, which gives -1. The search starts at
    // the end, where the symbol is appended: with 5 items it looks at positions 4 down to 0.
    for (int i = m_bar && ::IsMenu(m_bar) ? ::GetMenuItemCount(m_bar) : 0; i-- > 0;) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_BITMAP;
        if (::GetMenuItemInfoW(m_bar, UINT(i), TRUE, &mi) && mi.wID == kCmdLockSymbol && mi.hbmpItem == m_bitmap) return i;
    }
    return -1;
}

void CLockViewMenu::GiveItemBitmap(int item, HBITMAP bitmap) {
    MENUITEMINFOW mi = {};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_BITMAP;
    mi.hbmpItem = bitmap;
    ::SetMenuItemInfoW(m_bar, UINT(item), TRUE, &mi);
}

void CLockViewMenu::SetLockBitmap(BOOL locked) {
    // As big as the caption's lock button.
    const int w = GetSystemMetrics(SM_CXSIZE) - 2, h = GetSystemMetrics(SM_CYSIZE) - 4;
    HDC screen = ::GetDC(nullptr);
    HBITMAP fresh = CreateCompatibleBitmap(screen, w, h);
    HDC dc = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    // Short of GDI objects, the old bitmap stays in use and whatever was made here is given back.
    if (!fresh || !dc) {
        if (fresh) DeleteObject(fresh);
        if (dc) DeleteDC(dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, fresh);
    DrawLockFace(dc, RECT{0, 0, w, h}, locked);
    // A bitmap can be selected into one DC at a time, so it leaves this one before the menu gets
    // it.
    SelectObject(dc, old);
    DeleteDC(dc);
    // OwnItem recognises the item by m_bitmap. The item is therefore found and switched to the new
    // bitmap before the old one is deleted and the member replaced; otherwise it would be lost or
    // left with a dead handle.
    if (const int item = OwnItem(); item >= 0) GiveItemBitmap(item, fresh);
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = fresh;
}

// An earlier symbol is removed first, so one call can also move the symbol to another window. With
// show FALSE, no window or a window without a menu, the work ends after that removal.
void CLockViewMenu::Show(HWND window, BOOL show, BOOL locked) {
    if (m_bar) {
        if (const int item = OwnItem(); item >= 0) ::DeleteMenu(m_bar, UINT(item), MF_BYPOSITION);
        if (m_window && ::IsWindow(m_window)) ::DrawMenuBar(m_window);
        m_bar = nullptr;
        m_window = nullptr;
    }
    HMENU bar = show && window ? ::GetMenu(window) : nullptr;
    if (!bar) return;
    // m_bar is still null here, so this just makes the bitmap; the item receives it below, once it
    // exists.
    SetLockBitmap(locked);
    if (!m_bitmap || !::AppendMenuW(bar, MF_OWNERDRAW | MF_RIGHTJUSTIFY, kCmdLockSymbol, nullptr)) return;
    m_bar = bar;
    m_window = window;
    GiveItemBitmap(::GetMenuItemCount(bar) - 1, m_bitmap);
    ::DrawMenuBar(window);
}

// ---- The frame -----------------------------------------------------------------------------------

IMPLEMENT_DYNCREATE(CLockingChildFrame, CChildFrame)

BEGIN_MESSAGE_MAP(CLockingChildFrame, CChildFrame)
ON_WM_NCHITTEST()
ON_WM_NCPAINT()
ON_WM_NCACTIVATE()
ON_WM_NCLBUTTONDOWN()
ON_MESSAGE(WM_NCLBUTTONUP, &CLockingChildFrame::OnNcLButtonUp)
ON_MESSAGE(WM_NCLBUTTONDBLCLK, &CLockingChildFrame::OnNcLButtonDblClk)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_SIZE()
ON_WM_DESTROY()
ON_MESSAGE(WM_MDIACTIVATE, &CLockingChildFrame::OnMdiActivate)
ON_COMMAND(kCmdLockSymbol, &CLockingChildFrame::OnLockSymbol)
END_MESSAGE_MAP()

CLockingChildFrame::CLockingChildFrame() : CLockingChildFrame(FALSE, 158, FALSE) {}

CLockingChildFrame::CLockingChildFrame(BOOL canFloat, UINT menuId, BOOL canDock)
    : CChildFrame(canFloat, canDock), m_lockButton(this, 3), m_menuId(menuId) {}

CLockingChildFrame::~CLockingChildFrame() = default;

BOOL CLockingChildFrame::IsLockable() {
    CBaseAppView* view = AppViewFromWnd(this);
    return view && IsLockableViewCommand(view->GetViewCommandId());
}

// A maximised MDI child has no caption of its own to draw in; there the menu bar's symbol takes
// over.
BOOL CLockingChildFrame::HasLockButton() { return IsLockable() && !IsZoomed(); }

void CLockingChildFrame::SetLocked(int lock) {
    CChildFrame::SetLocked(lock);
    // The state can be set before the window exists: the base has been told and there is nothing
    // to draw yet.
    if (!m_hWnd) return;
    if (HasLockButton()) m_lockButton.Draw(lock > 0);
    if (m_lockMenu.IsShown()) {
        m_lockMenu.SetLockBitmap(lock > 0);
        if (CMDIFrameWnd* main = GetMDIFrame()) main->DrawMenuBar();
    }
}

void CLockingChildFrame::UpdateLockSymbol(BOOL active) {
    CMDIFrameWnd* main = GetMDIFrame();
    const BOOL barShown = main && ::GetMenu(main->m_hWnd) && ::IsWindowVisible(main->m_hWndMDIClient);
    const BOOL show = barShown && active && IsZoomed() && IsLockable();
    // Both sides are plain 0 or 1, so they can be compared directly. Without a change the menu bar
    // is left alone, which spares a redraw at each size message.
    if (show == m_lockMenu.IsShown()) return;
    m_lockMenu.Show(main ? main->m_hWnd : nullptr, show, GetLockState() > 0);
}

LRESULT CLockingChildFrame::OnNcHitTest(CPoint point) {
    const LRESULT hit = CChildFrame::OnNcHitTest(point);
    return HasLockButton() ? m_lockButton.HitTest(hit, POINT{point.x, point.y}) : hit;
}

void CLockingChildFrame::OnNcPaint() {
    CChildFrame::OnNcPaint();
    if (HasLockButton()) m_lockButton.Draw(GetLockState() > 0);
}

BOOL CLockingChildFrame::OnNcActivate(BOOL active) {
    const BOOL r = CChildFrame::OnNcActivate(active);
    if (HasLockButton()) m_lockButton.Draw(GetLockState() > 0);
    return r;
}

void CLockingChildFrame::OnNcLButtonDown(UINT hit, CPoint point) {
    if (hit == UINT(kLockButtonHit) && IsLockable()) {
        m_lockButton.Press();
        return;
    }
    CChildFrame::OnNcLButtonDown(hit, point);
}

void CLockingChildFrame::OnMouseMove(UINT flags, CPoint point) {
    if (m_lockButton.IsPressed()) m_lockButton.TrackCursor();
    else CChildFrame::OnMouseMove(flags, point);
}

void CLockingChildFrame::OnLButtonUp(UINT flags, CPoint point) {
    if (!m_lockButton.IsPressed()) {
        CChildFrame::OnLButtonUp(flags, point);
        return;
    }
    // With the mouse captured the point comes in client coordinates, while EndPress expects screen
    // ones, as the non-client release already has them.
    POINT at = {point.x, point.y};
    ClientToScreen(&at);
    EndPress(at);
}

LRESULT CLockingChildFrame::OnNcLButtonUp(WPARAM, LPARAM point) {
    if (!m_lockButton.IsPressed()) return Default();
    EndPress(POINT{GET_X_LPARAM(point), GET_Y_LPARAM(point)});
    return 0;
}

LRESULT CLockingChildFrame::OnNcLButtonDblClk(WPARAM hit, LPARAM) {
    if (hit != WPARAM(kLockButtonHit) || !IsLockable()) return Default();
    m_lockButton.Press();
    return 0;
}

// Both kinds of release end here. A press that counts flips the state (1 becomes 0, 0 becomes 1);
// one that does not just has the button drawn again in its unchanged state.
void CLockingChildFrame::EndPress(POINT screen) {
    if (m_lockButton.Release(screen)) SetLocked(GetLockState() > 0 ? 0 : 1);
    else if (HasLockButton()) m_lockButton.Draw(GetLockState() > 0);
}

void CLockingChildFrame::OnSize(UINT type, int cx, int cy) {
    CChildFrame::OnSize(type, cx, cy);
    CMDIFrameWnd* main = GetMDIFrame();
    if (main && main->MDIGetActive() == this) UpdateLockSymbol(TRUE);
}

void CLockingChildFrame::OnDestroy() {
    // The main menu outlives this frame, so the symbol is taken out of it before the window goes.
    m_lockMenu.Show(nullptr, FALSE, FALSE);
    CChildFrame::OnDestroy();
}

LRESULT CLockingChildFrame::OnMdiActivate(WPARAM wParam, LPARAM lParam) {
    const LRESULT r = OnMdiActivateMessage(wParam, lParam);
    // The frame losing activation and the one gaining it both receive this message, with the
    // gaining window in lParam; each thus works out its own answer.
    UpdateLockSymbol(reinterpret_cast<HWND>(lParam) == m_hWnd);
    return r;
}

void CLockingChildFrame::OnLockSymbol() { SetLocked(GetLockState() > 0 ? 0 : 1); }
