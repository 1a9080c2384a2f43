/*
 * Hosts a view in a popup window that can become a child of the track window's dock host, or hand
 * its view to a frame of another kind. Docking and floating keep the same window and change its
 * style and parent, with m_docked and m_floating holding the state. Moving to another host goes
 * through MoveViewToHost, which builds a new frame, carries the view's state across and destroys
 * this one, so nothing may touch the frame after a successful move. Registered messages tell the
 * main window or parent frame about changes of views and focus. The last functions remember window
 * placements per kind of frame.
 */
#include "app/FloatingFrame.h"

#include "app/views/ViewPlacementRecord.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/gdi/Gdi.h"
#include "ui/framework/WindowClass.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/LayoutFormat.h"
#include "app/views/track/frame/TrackViewFrame.h"

const GUID kMdiHostSiteId = {0x8B19E982, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

BOOL IsLockableViewCommand(int id) {
    return id == 32801 || id == 32803 || id == 32875 || id == 32876 || id == 33434;
}

// Windows returns the same number for the same string throughout a session, so sender and receiver
// agree as long as the text matches exactly. The static registers it once.
UINT FocusBusTabMessage() {
    static const UINT message = RegisterWindowMessageW(u"UWM_FOCUSBUS_TAB_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
    return message;
}

UINT SplitFocusMessage() {
    static const UINT message = RegisterWindowMessageW(u"UWM_REFRESHSPLITFOCUS_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
    return message;
}

UINT ViewsChangedMessage() {
    static const UINT message = RegisterWindowMessageW(u"UWM_MDI_VIEWSCHANGED_-{4EE99451-5053-41CB-A30F-28AE0D57BBFA}");
    return message;
}

namespace {

LPCWSTR FloatingFrameClass() {
    // The brush argument follows the Win32 convention of passing a system colour index plus one in
    // place of a brush handle.
    static const LPCWSTR name = RegisterWindowClass(u"TalvoFloatingFrame", CS_DBLCLKS, nullptr,
                                                    reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)),
                                                    nullptr);
    return name;
}

// With MONITOR_DEFAULTTONULL the result is null when the rectangle touches no monitor; a partly
// visible one still counts as shown.
bool FloatingShownOnMonitor(const RECT& r) { return MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr; }

}  // namespace

IMPLEMENT_DYNCREATE(CFloatingFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CFloatingFrame, CFrameWnd)
ON_WM_SYSCOMMAND()
ON_WM_INITMENUPOPUP()
ON_WM_NCHITTEST()
ON_WM_NCPAINT()
ON_WM_NCACTIVATE()
ON_WM_NCLBUTTONDOWN()
ON_MESSAGE(WM_NCLBUTTONUP, &CFloatingFrame::OnNcLButtonUpMessage)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_WINDOWPOSCHANGED()
ON_MESSAGE(WM_EXITSIZEMOVE, &CFloatingFrame::OnExitSizeMove)
ON_WM_DESTROY()
ON_WM_SETFOCUS()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

CFloatingFrame::CFloatingFrame(BOOL canDockIntoHost) : m_canDockIntoHost(canDockIntoHost) {
    // Starting as floating lets LoadState notice a saved state that clears the flag, which is its
    // cue to dock.
    m_floating = TRUE;
    FloatingFrameClass();
}

CBaseAppView* CFloatingFrame::GetAppView() {
    // Without an active view the frame itself is tried as the app view.
    CWnd* face = GetActiveView() ? static_cast<CWnd*>(GetActiveView()) : this;
    return AppViewFromWnd(face);
}

BOOL CFloatingFrame::IsLockable() {
    CBaseAppView* view = GetAppView();
    return view && IsLockableViewCommand(view->GetViewCommandId());
}

BOOL CFloatingFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    cs.lpszClass = FloatingFrameClass();
    if (!cs.lpszClass) return FALSE;
    // For a popup, hwndParent names the owner: the frame stays above the main window and is hidden
    // when that is minimised.
    if (CWnd* main = AfxGetMainWnd(); main && main != this) cs.hwndParent = main->GetSafeHwnd();
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // The frame has no menu bar, and a menu left in cs would go to the new window.
    // OpenMainMenuFromKey depends on this, as it turns away windows that have a menu.
    if (cs.hMenu) {
        DestroyMenu(cs.hMenu);
        cs.hMenu = nullptr;
    }
    return TRUE;
}

BOOL CFloatingFrame::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    if (!CFrameWnd::LoadFrame(nIDResource, dwDefaultStyle, pParentWnd, pContext)) return FALSE;
    if (CBaseAppView* view = GetAppView()) view->SetHostFrame(this);
    ApplyViewFrameResources(this);
    // GetSystemMenu with FALSE returns this window's own copy of the system menu, so the added
    // items do not show up in other windows.
    if (CanDock())
        if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) {
            auto item = [&](UINT id, UINT stringId, UINT flags) {
                CString text;
                text.LoadString(stringId);
                ::AppendMenuW(menu, MF_STRING | flags, id, text);
            };
            ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            item(kSysFloatDockToMdi, 18204, 0);
            if (CanDockIntoHost()) item(kSysDockView, 27738, 0);
            if (IsLockable()) item(kSysLockView, 18244, GetLockState() ? MF_CHECKED : 0);
        }
    // The last argument is 1 when a docked view has arrived; OnDestroy posts 0 when one leaves.
    if (m_docked && !m_floating)
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(ViewsChangedMessage(), 0, 1);
    return TRUE;
}

void CFloatingFrame::ShowFrame() {
    ShowWindow(SW_SHOW);
    ::SetActiveWindow(m_hWnd);
}

CTrackViewFrame* CFloatingFrame::GetTrackWindow() {
    CView* main = GetActiveView();
    return CTrackViewFrame::FromDocument(main ? main->GetDocument() : nullptr);
}

CWnd* CFloatingFrame::GetHostWindow() {
    CTrackViewFrame* track = GetTrackWindow();
    return track ? track->GetDockHostWindow() : nullptr;
}

// The WS_CHILD test matters because GetParent also returns the owner of a popup, so a parent alone
// does not prove that the frame is embedded.
BOOL CFloatingFrame::IsEmbedded() { return m_docked && m_hWnd && (GetStyle() & WS_CHILD) && GetParent() != nullptr; }

void CFloatingFrame::EmbedInHost(CWnd* host, int) {
    if (!m_docked || !host || !m_hWnd || GetParent() == host) return;
    SetParent(host);
}

void CFloatingFrame::BuildSystemMenu(CMenu* menu) {
    HMENU m = menu ? menu->GetSafeHmenu() : nullptr;
    if (!m) return;
    auto item = [&](UINT id, UINT stringId, UINT flags) {
        CString text;
        text.LoadString(stringId);
        ::AppendMenuW(m, MF_STRING | flags, id, text);
    };
    item(SC_CLOSE, 16581, 0);
    // The label depends on the docked state; OnInitMenuPopup sets the same pair of texts again
    // each time the menu opens.
    item(kSysFloatDockToMdi, m_docked ? 27739 : 18204, 0);
    if (IsLockable()) item(kSysLockView, 18244, GetLockState() ? MF_CHECKED : 0);
}

BOOL CFloatingFrame::DockToMdiAt(const RECT& rect) {
    CBaseAppView* view = GetAppView();
    return view ? MoveViewToHost(view->GetFactory(), &rect, &layout::kMdiHost) : FALSE;
}

void CFloatingFrame::OnWindowPosChanged(WINDOWPOS* pos) {
    // A frame that is neither docked nor floating is still waiting for its host, so each position
    // change tries again until the host is visible.
    if (CanDockIntoHost() && !m_docked && !m_floating)
        if (CWnd* host = GetHostWindow(); host && host->IsWindowVisible()) DockIntoHost(host, TRUE);
    CFrameWnd::OnWindowPosChanged(pos);
}

LRESULT CFloatingFrame::OnExitSizeMove(WPARAM, LPARAM) {
    const LRESULT result = Default();
    if (!CanDockIntoHost() || m_docked) return result;
    CTrackViewFrame* track = GetTrackWindow();
    POINT at{};
    GetCursorPos(&at);
    // The drop test gets the cursor's pixel rather than the frame's rectangle: a cursor at (300,
    // 200) gives {300, 200, 301, 201}.
    const RECT spot{at.x, at.y, at.x + 1, at.y + 1};
    if (track && track->HitTestDropArea(&spot))
        if (CWnd* host = GetHostWindow(); host && host->IsWindowVisible()) DockIntoHost(host, TRUE);
    return result;
}

void CFloatingFrame::OnDestroy() {
    // Posted: by the time it is read the view has left its document, so the tabs lose it.
    if (m_docked)
        if (CWnd* main = AfxGetMainWnd(); main && main != this) main->PostMessage(ViewsChangedMessage(), 0, 0);
    CFrameWnd::OnDestroy();
}

void CFloatingFrame::OnFrameMoved(const RECT& rect) {
    // A frame already marked floating stays as it is. Otherwise the view moves to a new floating
    // frame at rect, and this frame is gone when the call succeeds.
    if (!m_floating) RehostView(&rect, &layout::kFloatingHost);
}

void CFloatingFrame::ReparentToHost(CWnd* host) {
    if (m_docked && host) SetParent(host);
}

void CFloatingFrame::DockIntoHost(CWnd* host, BOOL notify) {
    if (!CanDockIntoHost() || !host) return;
    if (GetStyle() & WS_MAXIMIZE) ModifyStyle(WS_MAXIMIZE, 0);
    if (m_docked) return;
    // Taken before the styles and parent change, while the placement still describes the popup.
    // Dock uses it later to give the view its old place; an empty rectangle counts as having none.
    m_undocked.length = sizeof m_undocked;
    m_hasUndocked = ::GetWindowPlacement(m_hWnd, &m_undocked) && !IsRectEmpty(&m_undocked.rcNormalPosition);
    // Both flags are set ahead of the window calls below. Those can send WM_WINDOWPOSCHANGED, and
    // OnWindowPosChanged would otherwise be able to start docking again from inside this function.
    m_docked = TRUE;
    m_floating = FALSE;
    if (IsIconic()) ShowWindow(SW_RESTORE);
    ShowWindow(SW_HIDE);
    // Win32 wants WS_CHILD set before SetParent gives a popup a parent. Float goes the other way
    // round: it calls SetParent(nullptr) first and clears WS_CHILD afterwards.
    ModifyStyle(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                WS_CHILD | WS_CLIPSIBLINGS);
    ReparentToHost(host);
    // A style change alone leaves the old border and caption in place; SWP_FRAMECHANGED makes
    // Windows work out the non-client area again.
    SetWindowPos(nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    if (notify)
        if (CWnd* main = AfxGetMainWnd()) main->PostMessage(ViewsChangedMessage(), 0, 1);
}

void CFloatingFrame::Float(const RECT* rect) {
    // Set before m_docked is cleared, and both before the window calls, so that OnWindowPosChanged
    // does not meet a frame with neither flag and dock it again.
    m_floating = TRUE;
    const BOOL wasDocked = m_docked;
    m_docked = FALSE;
    if (wasDocked) {
        SetParent(nullptr);
        // WS_VISIBLE is in both lists; styles are removed first and then added, so it ends up set.
        ModifyStyle(WS_CHILD | WS_VISIBLE, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
    }
    // Without a rect the zeros in r are ignored, because SWP_NOMOVE and SWP_NOSIZE keep the
    // current place and size.
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | (rect ? 0 : SWP_NOMOVE | SWP_NOSIZE);
    RECT r = rect ? *rect : RECT{};
    SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    ShowWindow(SW_SHOWNA);
}

void CFloatingFrame::Dock(const GUID* site, int) {
    // The MDI area is the one host a frame can dock into here; other host-list sites are not built.
    if (!site || *site != kMdiHostSiteId) return;
    CBaseAppView* view = GetAppView();
    if (!view) return;
    RECT r;
    // Docked, the window's rectangle is its place in the track window; it goes back where it was.
    if (m_docked && m_hasUndocked) r = m_undocked.rcNormalPosition;
    else GetWindowRect(&r);
    // An MDI child is placed relative to the MDI client area, so the screen rectangle has to be
    // converted before the move.
    r = ClampRectToMDIClient(r);
    MoveViewToHost(view->GetFactory(), &r, &layout::kMdiHost);
}

void CFloatingFrame::GetWindowPlacement(WINDOWPLACEMENT* out) {
    out->length = sizeof(WINDOWPLACEMENT);
    if (m_hWnd) ::GetWindowPlacement(m_hWnd, out);
}

void CFloatingFrame::SetWindowPlacement(const WINDOWPLACEMENT* wp) {
    CBaseAppDockingFrame::SetWindowPlacement(wp);
    if (m_hWnd) ::SetWindowPlacement(m_hWnd, wp);
}

void CFloatingFrame::CloseFrame() { DestroyWindow(); }

void CFloatingFrame::RestorePosition() {
    // Works on a copy, so moving the window back onto a monitor does not alter the stored
    // m_placement.
    WINDOWPLACEMENT wp = m_placement;
    RECT& r = wp.rcNormalPosition;
    // A frame that never had a placement stays where it was made.
    if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) return;
    // A window saved at {5000, 100, 5400, 400} with no monitor there comes back at {0, 0, 400,
    // 300}: the size is kept and the corner goes to the origin.
    if (!FloatingShownOnMonitor(r)) {
        const LONG w = r.right - r.left, h = r.bottom - r.top;
        r = RECT{0, 0, w, h};
    }
    wp.length = sizeof wp;
    if (m_hWnd) ::SetWindowPlacement(m_hWnd, &wp);
}

BOOL CFloatingFrame::LoadState(CFile* file) {
    const BOOL wasFloating = m_floating;
    const BOOL ok = CBaseAppDockingFrame::LoadState(file);
    // Docks just on the change from floating to not floating, and when the host is visible. If it
    // is not, both flags stay clear and OnWindowPosChanged tries again later.
    if (wasFloating && !m_floating && CanDockIntoHost() && !m_docked)
        if (CWnd* host = GetHostWindow(); host && host->IsWindowVisible()) DockIntoHost(host, TRUE);
    // The lock state may have come from the file; passing it through SetLocked brings the menu
    // check mark and the caption into line.
    SetLocked(GetLockState());
    return ok;
}

void CFloatingFrame::SetLocked(int lock) {
    CBaseAppDockingFrame::SetLocked(lock);
    // Without a window the lock state is just recorded; LoadFrame reads it when it adds the menu
    // item.
    if (!m_hWnd) return;
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
        ::CheckMenuItem(menu, kSysLockView, MF_BYCOMMAND | (lock ? MF_CHECKED : MF_UNCHECKED));
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Docked, the track window makes the bus data pane's place (where the frame lies) its focus
// pane; floating or docked, the focus frames of the track windows' panes follow.
void CFloatingFrame::OnSetFocus(CWnd* pOldWnd) {
    CFrameWnd::OnSetFocus(pOldWnd);
    if (m_docked) {
        if (CWnd* host = GetParentFrame()) host->PostMessage(FocusBusTabMessage(), 0, 0);
    } else if (CWnd* main = AfxGetMainWnd()) {
        main->PostMessage(SplitFocusMessage(), 0, 0);
    }
}

void CFloatingFrame::OnKillFocus(CWnd* pNewWnd) {
    CFrameWnd::OnKillFocus(pNewWnd);
    CWnd* to = m_docked ? static_cast<CWnd*>(GetParentFrame()) : AfxGetMainWnd();
    // Sent, not posted, so the receiver has dealt with the change before this handler returns.
    if (to && to != this) to->SendMessage(SplitFocusMessage(), 0, 0);
}

BOOL CFloatingFrame::PreTranslateMessage(MSG* pMsg) {
    // Ctrl+F4 takes the same route as Close in the system menu. The high bit of GetKeyState means
    // that the key is down.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F4 && (GetKeyState(VK_CONTROL) & 0x8000)) {
        SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        return TRUE;
    }
    // A docked frame is a child and not its own root, so this step applies while the frame is a
    // top-level window.
    if (m_hWnd && ::GetAncestor(m_hWnd, GA_ROOT) == m_hWnd && OpenMainMenuFromKey(m_hWnd, pMsg)) return TRUE;
    return CFrameWnd::PreTranslateMessage(pMsg);
}

// Bit 29 of lParam is set while Alt is held. Alt+F, for instance, sends the main window SC_KEYMENU
// with 'f', which opens the menu with that mnemonic. TRUE tells the caller that the key is used
// up. FALSE leaves it to normal handling, as when the window has its own menu or the main window
// has none.
BOOL OpenMainMenuFromKey(HWND window, const MSG* msg) {
    // A window with no menu bar of its own: Alt with a letter opens the main window's, as it does
    // from anything inside it (Alt with a space or a hyphen keeps the window's own menu).
    if (!msg || msg->message != WM_SYSCHAR || !(msg->lParam & (1 << 29)) || msg->wParam == u' ' || msg->wParam == u'-')
        return FALSE;
    if (!window || ::GetMenu(window)) return FALSE;
    CWnd* main = AfxGetMainWnd();
    HWND mainHwnd = main ? main->GetSafeHwnd() : nullptr;
    if (!mainHwnd || mainHwnd == window || !::GetMenu(mainHwnd)) return FALSE;
    main->SendMessage(WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(msg->wParam));
    return TRUE;
}

void CFloatingFrame::OnUpdateFrameTitle(BOOL bAddToTitle) {
    CBaseAppView* view = GetAppView();
    CView* main = GetActiveView();
    CDocument* doc = main ? main->GetDocument() : nullptr;
    if (!bAddToTitle || !view || !doc) {
        CFrameWnd::OnUpdateFrameTitle(bAddToTitle);
        return;
    }
    CString title = DocumentFrameTitle(doc);
    // The string goes in holding the document's title, which the view can extend or replace.
    view->GetViewTitle(title);
    SetWindowText(title);
}

void CFloatingFrame::OnSysCommand(UINT nID, LPARAM lParam) {
    RECT r;
    // Windows uses the low four bits of a system command itself, so 0xF012 must be read as 0xF010.
    // The frame's own command ids need those bits clear to match here.
    switch (nID & 0xFFF0) {
    case kSysFloatDockToMdi:
        // Undocking leads to a new floating frame if FloatsOnUndock says so; all other cases go to
        // the MDI area. Either move can destroy this object, hence the return straight after it.
        if (!m_docked || !FloatsOnUndock()) {
            Dock(&kMdiHostSiteId, 0);
        } else {
            GetWindowRect(&r);
            RehostView(&r, &layout::kFloatingHost);
        }
        return;
    case kSysDockView:
        if (CanDockIntoHost() && !m_docked)
            if (CWnd* host = GetHostWindow(); host && host->IsWindowVisible()) DockIntoHost(host, TRUE);
        return;
    case kSysFloatView:
        GetWindowRect(&r);
        RehostView(&r, &layout::kFloatingHost);
        return;
    case kSysLockView:
        SetLocked(GetLockState() ? 0 : 1);
        return;
    default:
        CFrameWnd::OnSysCommand(nID, lParam);
    }
}

void CFloatingFrame::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    // The base class goes first because CFrameWnd can grey out commands that have no handler; the
    // enabling below has to come after that.
    CFrameWnd::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    // A docked frame has lost WS_SYSMENU, so its popups are accepted without the system menu flag.
    // The changes go by command id and leave a menu without these items as it was.
    if (!pPopupMenu || (!bSysMenu && !m_docked)) return;
    HMENU menu = pPopupMenu->GetSafeHmenu();
    CString text;
    text.LoadString(m_docked ? 27739 : 18204);
    ::ModifyMenuW(menu, kSysFloatDockToMdi, MF_BYCOMMAND | MF_STRING, kSysFloatDockToMdi, text);
    if (!m_docked) ::EnableMenuItem(menu, kSysDockView, MF_BYCOMMAND | MF_ENABLED);
    ::EnableMenuItem(menu, kSysFloatDockToMdi, MF_BYCOMMAND | MF_ENABLED);
    ::EnableMenuItem(menu, kSysLockView, MF_BYCOMMAND | MF_ENABLED);
}

// FALSE means that the view was not moved and this frame still stands. After TRUE the frame is
// destroyed, and the caller may not use it or its members.
BOOL CFloatingFrame::MoveViewToHost(CBaseAppViewFactory* factory, const RECT* rect, const GUID* host) {
    if (!factory || !host) return FALSE;
    const BOOL wasDocked = m_docked;
    CRuntimeClass* frameClass = factory->GetFrameClass(host);
    CBaseAppView* view = GetAppView();
    CView* main = GetActiveView();
    CDocument* doc = main ? main->GetDocument() : nullptr;
    auto* baseDoc = dynamic_cast<CBaseDocument*>(doc);
    CBaseDocTemplate* tpl = baseDoc ? baseDoc->GetDocTemplate() : nullptr;
    if (!frameClass || !view || !doc || !tpl) return FALSE;

    // The view's state goes with it into the new frame.
    CMemFile state(1024);
    // State is carried over just when saving succeeded, wrote something and the memory file
    // reports no failure; otherwise the new view keeps the state it was created with.
    const BOOL carried = view->SaveState(&state, 1) && state.GetLength() > 0 && !state.Failed();
    GUID type;
    factory->GetViewType(&type);

    CRuntimeClass *oldFrame = nullptr, *oldView = nullptr;
    // The template creates whatever classes it holds at the moment, so the target frame and view
    // classes are lent to it for this one creation.
    tpl->SwapFrameAndViewClass(frameClass, factory->GetViewClass(), &oldFrame, &oldView);
    CFrameWnd* frame = tpl->CreateNewFrame(doc, nullptr);
    if (frame) tpl->InitialUpdateFrame(frame, doc, TRUE);
    // Puts the template's own classes back. This has to precede the failure return below, or the
    // next window made from the template would get the borrowed classes.
    tpl->SwapFrameAndViewClass(oldFrame, oldView, &oldFrame, &oldView);
    if (!frame || !::IsWindow(frame->GetSafeHwnd())) return FALSE;

    CWnd* face = frame->GetActiveView() ? static_cast<CWnd*>(frame->GetActiveView()) : frame;
    if (CBaseAppView* moved = AppViewFromWnd(face)) {
        // A new CFloatingFrame has already done this in its LoadFrame; other frames get the link
        // here.
        if (!moved->GetHostFrame())
            if (auto* hostFrame = dynamic_cast<CBaseAppFrame*>(frame)) moved->SetHostFrame(hostFrame);
        if (carried) {
            // Saving left the file position at the end. Loading comes after InitialUpdateFrame so
            // that the view's initial update cannot overwrite the restored state.
            state.SeekToBegin();
            moved->LoadState(&state, &type, DWORD(state.GetLength()), 2);
        }
    }
    // A locked view stays locked in its new frame.
    if (auto* moved = dynamic_cast<CBaseAppFrame*>(frame)) moved->SetLocked(GetLockState());
    // SetWindowPos reads the numbers as screen coordinates for a popup and as parent coordinates
    // for a child, so the caller must pass the kind that suits the new host.
    if (rect) frame->SetWindowPos(nullptr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                                  SWP_NOZORDER);
    if (wasDocked) frame->ShowWindow(SW_RESTORE);
    // Recorded once the new frame exists, so a failed move leaves the preference alone.
    factory->SetPreferredHost(*host);
    // Last: this object goes with its window.
    DestroyWindow();
    return TRUE;
}

BOOL CFloatingFrame::RehostView(const RECT* rect, const GUID* host) {
    CBaseAppView* view = GetAppView();
    return view ? MoveViewToHost(view->GetFactory(), rect, host) : FALSE;
}

// Turns a screen rectangle into MDI client coordinates, keeping its size. With the client area at
// {100, 150, 900, 750} and its origin at that corner, {300, 250, 700, 550} becomes {200, 100, 600,
// 400}. A window at {1000, 800, 1400, 1100} has both top corners outside and becomes {10, 10, 410,
// 310}. Without an MDI main window the rectangle is returned unchanged.
RECT ClampRectToMDIClient(const RECT& rect) {
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (!main || !main->m_hWndMDIClient) return rect;
    RECT client;
    ::GetWindowRect(main->m_hWndMDIClient, &client);
    auto squareInside = [&](LONG x, LONG y) {
        // A corner counts when the square reaching 3 pixels from it on each side lies wholly
        // inside, so one right at the edge does not.
        return x - 3 >= client.left && x + 3 <= client.right && y - 3 >= client.top && y + 3 <= client.bottom;
    };
    const LONG w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (squareInside(rect.left, rect.top) || squareInside(rect.right, rect.top)) {
        POINT tl{rect.left, rect.top};
        ::ScreenToClient(main->m_hWndMDIClient, &tl);
        return RECT{tl.x, tl.y, tl.x + w, tl.y + h};
    }
    return RECT{10, 10, 10 + w, 10 + h};
}

LRESULT CFloatingFrame::OnNcHitTest(CPoint point) {
    const LRESULT hit = CFrameWnd::OnNcHitTest(point);
    // The button lies in the caption, so other hits pass through. Returning kLockButtonHit makes
    // Windows hand that code to the button-down and button-up handlers.
    if (hit != HTCAPTION || !HasLockButton()) return hit;
    RECT r;
    m_lockButton.GetRect(&r);
    POINT p = {point.x, point.y};
    return PtInRect(&r, p) ? kLockButtonHit : hit;
}

void CFloatingFrame::OnNcPaint() {
    CFrameWnd::OnNcPaint();
    // Drawn after the base class, whose caption painting would cover the button.
    if (HasLockButton()) m_lockButton.Draw(GetLockState() != 0);
}

BOOL CFloatingFrame::OnNcActivate(BOOL bActive) {
    const BOOL r = CFrameWnd::OnNcActivate(bActive);
    // Windows repaints the caption on activation without going through WM_NCPAINT, so the button
    // has to be drawn again here.
    if (HasLockButton()) m_lockButton.Draw(GetLockState() != 0);
    return r;
}

void CFloatingFrame::OnNcLButtonDown(UINT nHitTest, CPoint point) {
    if (nHitTest == UINT(kLockButtonHit) && HasLockButton()) {
        // Capture keeps the mouse messages coming when the pointer leaves the button. The base
        // class is skipped because it would treat the press as a caption click.
        SetCapture();
        m_capturing = TRUE;
        m_lockButton.Draw(TRUE);
        return;
    }
    CFrameWnd::OnNcLButtonDown(nHitTest, point);
}

LRESULT CFloatingFrame::OnNcLButtonUpMessage(WPARAM wParam, LPARAM) {
    if (m_capturing) {
        // Covers a release reported as a non-client message; under capture it normally arrives as
        // WM_LBUTTONUP. Both end in EndLockPress, and m_capturing keeps a press from being
        // finished twice.
        EndLockPress(wParam == WPARAM(kLockButtonHit));
        return 0;
    }
    return Default();
}

void CFloatingFrame::OnMouseMove(UINT nFlags, CPoint point) {
    if (!m_capturing) {
        CFrameWnd::OnMouseMove(nFlags, point);
        return;
    }
    POINT at;
    GetCursorPos(&at);
    RECT r;
    m_lockButton.GetRect(&r);
    // The button looks pressed just while the pointer is over it, which shows whether letting go
    // would toggle the lock. Cursor and button rectangle are both in screen coordinates.
    m_lockButton.Draw(PtInRect(&r, at));
}

void CFloatingFrame::OnLButtonUp(UINT nFlags, CPoint point) {
    if (!m_capturing) {
        CFrameWnd::OnLButtonUp(nFlags, point);
        return;
    }
    POINT at = {point.x, point.y};
    // WM_LBUTTONUP gives client coordinates, while the button's rectangle is in screen
    // coordinates.
    ClientToScreen(&at);
    RECT r;
    m_lockButton.GetRect(&r);
    EndLockPress(PtInRect(&r, at));
}

void CFloatingFrame::EndLockPress(BOOL over) {
    m_capturing = FALSE;
    // The capture may have gone to another window meanwhile, and that one must not lose it.
    if (GetCapture() == this) ::ReleaseCapture();
    // Letting go elsewhere cancels the press, so the button is redrawn to show the unchanged lock
    // state.
    if (over) SetLocked(GetLockState() ? 0 : 1);
    else if (HasLockButton()) m_lockButton.Draw(GetLockState() != 0);
}

BOOL FramePlacements::Remember(CWnd* view) {
    CWnd* frame = view ? view->GetParentFrame() : nullptr;
    auto* floatingFrame = dynamic_cast<CFloatingFrame*>(frame);
    if (frame) {
        WINDOWPLACEMENT now{};
        now.length = layout::kPlacementSize;
        // The kind of frame picks the slot, so floating and MDI placements do not overwrite each
        // other. If the call fails, the slot keeps its earlier value.
        if (frame->GetWindowPlacement(&now)) (floatingFrame ? floating : mdi) = now;
    }
    return floatingFrame && floatingFrame->IsFloating();
}

const WINDOWPLACEMENT& FramePlacements::ForFrameOf(CWnd* view) const {
    // A null view or one in another kind of frame gets the MDI placement.
    return view && dynamic_cast<CFloatingFrame*>(view->GetParentFrame()) ? floating : mdi;
}

// The host decides which slot is written and the view's parent frame supplies the placement. A
// host that is null or not a CFloatingFrame counts as undocked, and without a parent frame neither
// slot changes.
BOOL RememberDockPlacement(CWnd* view, CBaseAppFrame* host, WINDOWPLACEMENT* undocked, WINDOWPLACEMENT* docked) {
    auto* floating = dynamic_cast<CFloatingFrame*>(host);
    const BOOL inDock = floating && floating->IsDocked();
    if (CWnd* frame = view ? view->GetParentFrame() : nullptr) {
        WINDOWPLACEMENT now{};
        now.length = layout::kPlacementSize;
        if (frame->GetWindowPlacement(&now)) *(inDock ? docked : undocked) = now;
    }
    return inDock;
}

BOOL FramePlacements::IsSet(const WINDOWPLACEMENT& wp) { return IsPlaced(wp); }
