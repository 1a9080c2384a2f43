// The bar menu of the main frame (a right click on the frame, a bar or a dock area) and the
// toolbar customise dialog.
#include "app/MainFrame.h"
#include "app/ToolbarDlg.h"
#include "platform/mfc/DockBar.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Resource.h"

namespace {
constexpr UINT kBarMenu = 401;
}

// With a null `wnd`, or one without a handle, the window test is skipped and the menu opens
// directly.
void CMainFrame::OnContextMenu(CWnd* wnd, CPoint point) {
    if (wnd && wnd->m_hWnd) {
        // The deepest visible window under the point.
        HWND at = wnd->m_hWnd;
        // ChildWindowFromPointEx looks only at immediate children and wants the parent's client
        // coordinates, so each level converts the screen point afresh. It returns the parent
        // itself when no child lies there, which ends the descent.
        for (;;) {
            POINT client = {point.x, point.y};
            ::ScreenToClient(at, &client);
            HWND child = ::ChildWindowFromPointEx(at, client, CWP_SKIPINVISIBLE);
            if (!child || child == at) break;
            at = child;
        }
        if (at == m_hWndMDIClient || ::IsChild(m_hWndMDIClient, at)) return;
        // Null for a window with no permanent CWnd; both casts then fail and the base class
        // handles the click.
        CWnd* target = CWnd::FromHandlePermanent(at);
        const bool bar = at == m_hWnd || dynamic_cast<CControlBar*>(target) || dynamic_cast<CDockBar*>(target);
        if (!bar) {
            CMDIFrameWnd::OnContextMenu(wnd, point);
            return;
        }
    }
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kBarMenu));
    if (!menu) return;
    // The chosen command goes to the frame as WM_COMMAND.
    if (HMENU popup = ::GetSubMenu(menu, 0))
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CMainFrame::OnCustomizeBars() {
    CToolbarDlg dlg(this);
    CControlBar* bars[CToolbarDlg::kBars] = {};
    for (int i = 0; i < CToolbarDlg::kBars; ++i) {
        bars[i] = GetBarByTitle(CToolbarDlg::kTitles[i]);
        // Later steps use `bars[i]` only where this is set, since the lookup can give null.
        dlg.m_exists[i] = bars[i] && bars[i]->m_hWnd;
        dlg.m_shown[i] = dlg.m_exists[i] && IsBarVisible(bars[i]);
    }
    dlg.m_wrap = m_wrapToolbars;
    if (dlg.DoModal() != IDOK) return;
    // ToggleControlBar flips the state, so a bar already as wanted must be skipped.
    for (int i = 0; i < CToolbarDlg::kBars; ++i)
        if (dlg.m_exists[i] && dlg.m_shown[i] != IsBarVisible(bars[i])) ToggleControlBar(bars[i]);
    if ((dlg.m_wrap != FALSE) != (m_wrapToolbars != FALSE)) ToggleBarWrapping();
}
