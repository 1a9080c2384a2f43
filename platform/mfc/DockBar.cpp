/*
 * Lets control bars dock along a frame's edges or float in a small tool window. Each CDockBar
 * stacks the bars it holds, and a floating bar is simply docked in the CDockBar inside a
 * CMiniDockFrameWnd, so both cases share the same code. CFrameWnd picks the target and calls
 * DockControlBar, which takes the bar from its old holder, reparents it and lays out the stack.
 * EnableDocking has to create an edge's dock bar before anything can dock there.
 */
#include "platform/mfc/DockBar.h"

#include <algorithm>

#include "platform/win/Module.h"

IMPLEMENT_DYNAMIC(CDockBar, CControlBar)
IMPLEMENT_DYNAMIC(CMiniDockFrameWnd, CFrameWnd)

BEGIN_MESSAGE_MAP(CDockBar, CControlBar)
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CDockBar::Create(CWnd* parent, DWORD dwStyle, UINT nID) {
    m_cxLeftBorder = m_cxRightBorder = m_cyTopBorder = m_cyBottomBorder = 0;
    return CreateBar(dwStyle | WS_VISIBLE, parent, nID);
}

CControlBar* CDockBar::GetDockedBar(int i) const {
    return i >= 0 && i < GetDockedCount() ? m_arrBars[static_cast<size_t>(i)] : nullptr;
}

void CDockBar::DockControlBar(CControlBar* bar) {
    if (!bar || !bar->m_hWnd) return;
    // The old holder lets go first: its RemoveControlBar clears m_pDockBar, which is set to this
    // one further down.
    if (bar->m_pDockBar && bar->m_pDockBar != this) bar->m_pDockBar->RemoveControlBar(bar);
    // Docking a bar again where it already sits keeps its place in the order and adds no second
    // entry.
    if (std::find(m_arrBars.begin(), m_arrBars.end(), bar) == m_arrBars.end()) m_arrBars.push_back(bar);
    bar->SetParent(this);
    bar->m_pDockBar = this;
    // The bar takes the edge's orientation.
    DWORD style = bar->GetBarStyle() & ~(CBRS_ALIGN_ANY | CBRS_FLOATING);
    style |= m_dwStyle & (CBRS_ALIGN_ANY | CBRS_FLOATING);
    bar->SetBarStyle(style);
    // A bar's frame (a gripper, borders) may follow where it is docked: it is worked out again.
    bar->SetWindowPos(nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Shown before the layout, since LayoutBars passes over hidden bars.
    bar->ShowWindow(SW_SHOWNA);
    LayoutBars();
}

void CDockBar::RemoveControlBar(CControlBar* bar) {
    auto it = std::find(m_arrBars.begin(), m_arrBars.end(), bar);
    if (it == m_arrBars.end()) return;
    m_arrBars.erase(it);
    // Cleared only while it still points here, so a bar that already belongs to another dock bar
    // keeps that link.
    if (bar->m_pDockBar == this) bar->m_pDockBar = nullptr;
    LayoutBars();
}

// Adds up the bars across the edge and takes the longest along it: visible horizontal bars of 200
// x 30 and 150 x 26 give 200 x 56. Hidden bars take no room.
CSize CDockBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    CSize size(0, 0);
    for (CControlBar* bar : m_arrBars) {
        if (!bar || !bar->IsWindowVisible()) continue;
        CSize s = bar->CalcDynamicLayout(-1, bHorz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK);
        if (bHorz) {
            size.cx = std::max(size.cx, s.cx);
            size.cy += s.cy;
        } else {
            size.cy = std::max(size.cy, s.cy);
            size.cx += s.cx;
        }
    }
    // An empty stack stays 0 x 0 even when stretching is asked for, so an edge without visible
    // bars takes no space from the frame.
    if (bStretch && (size.cx || size.cy)) {
        CSize full = CControlBar::CalcFixedLayout(TRUE, bHorz);
        if (bHorz) size.cx = std::max(size.cx, full.cx);
        else size.cy = std::max(size.cy, full.cy);
    }
    return size;
}

// Places the bars in list order with the same measurements as CalcFixedLayout, so the two must
// change together. Horizontal bars of heights 30 and 26 land at y 0 and 30.
void CDockBar::LayoutBars() {
    if (!m_hWnd) return;
    RECT rc;
    GetClientRect(&rc);
    BOOL horz = (m_dwStyle & CBRS_ORIENT_HORZ) != 0;
    int at = 0;
    for (CControlBar* bar : m_arrBars) {
        if (!bar || !bar->IsWindowVisible()) continue;
        CSize s = bar->CalcDynamicLayout(-1, horz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK);
        if (horz) {
            bar->MoveWindow(0, at, s.cx, s.cy);
            at += s.cy;
        } else {
            bar->MoveWindow(at, 0, s.cx, s.cy);
            at += s.cx;
        }
    }
    (void)rc;
}

void CDockBar::OnSize(UINT nType, int cx, int cy) {
    CControlBar::OnSize(nType, cx, cy);
    LayoutBars();
}

// ---- The frame's side ----

namespace {
struct Edge {
    DWORD align;
    UINT id;
};
// The order matters: DockControlBar takes the first edge that the bar allows and that has a dock
// bar, so one allowing bottom and left goes to the bottom when both exist.
constexpr Edge kEdges[] = {{CBRS_ALIGN_TOP, AFX_IDW_DOCKBAR_TOP},
                           {CBRS_ALIGN_BOTTOM, AFX_IDW_DOCKBAR_BOTTOM},
                           {CBRS_ALIGN_LEFT, AFX_IDW_DOCKBAR_LEFT},
                           {CBRS_ALIGN_RIGHT, AFX_IDW_DOCKBAR_RIGHT}};
}  // namespace

void CFrameWnd::EnableDocking(DWORD dwDockStyle) {
    m_dwDockStyle |= dwDockStyle & CBRS_ALIGN_ANY;
    for (const Edge& e : kEdges) {
        // Edges that already have a dock bar are skipped, so repeated calls only add the missing
        // ones.
        if (!(dwDockStyle & e.align) || GetDockBar(e.id)) continue;
        auto* dock = new (std::nothrow) CDockBar;
        if (!dock) continue;
        dock->m_bAutoDelete = TRUE;
        if (!dock->Create(this, e.align, e.id)) continue;  // a failed bar deleted itself
        // Dock bars sit before the other bars, so they take the outermost edges.
        ::SetWindowPos(dock->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    RecalcLayout();
}

CDockBar* CFrameWnd::GetDockBar(UINT id) const {
    CWnd* w = FromHandlePermanent(::GetDlgItem(m_hWnd, static_cast<int>(id)));
    return w && w->IsKindOf(RUNTIME_CLASS(CDockBar)) ? static_cast<CDockBar*>(w) : nullptr;
}

void CFrameWnd::DockControlBar(CControlBar* bar, UINT nDockBarID) {
    if (!bar) return;
    // Zero means no preference. An id without a dock bar ends up the same way, in the search over
    // the edges the bar allows.
    CDockBar* dock = nDockBarID ? GetDockBar(nDockBarID) : nullptr;
    if (!dock) {
        for (const Edge& e : kEdges) {
            if (!(bar->m_dwDockStyle & e.align)) continue;
            if ((dock = GetDockBar(e.id)) != nullptr) break;
        }
    }
    if (!dock) return;  // neither side allows it: the bar stays where it is
    // Read before docking, which changes the parent; it is needed below to find a tool window that
    // has just become empty.
    CWnd* oldParent = bar->GetParent();
    bar->m_pDockSite = this;
    dock->DockControlBar(bar);
    // A tool window left without bars goes.
    if (oldParent && oldParent->IsKindOf(RUNTIME_CLASS(CDockBar))) {
        CWnd* mini = oldParent->GetParent();
        if (mini && mini->IsKindOf(RUNTIME_CLASS(CMiniDockFrameWnd)) &&
            static_cast<CDockBar*>(oldParent)->GetDockedCount() == 0)
            mini->DestroyWindow();
    }
    RecalcLayout();
}

void CFrameWnd::FloatControlBar(CControlBar* bar, CPoint point, DWORD dwStyle) {
    if (!bar || !bar->m_hWnd) return;
    // A bar that already floats has its tool window moved, and no second one is made.
    if (bar->IsFloating() && bar->m_pDockBar) {
        CWnd* mini = bar->m_pDockBar->GetParent();
        if (mini) mini->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    auto* mini = new (std::nothrow) CMiniDockFrameWnd;
    if (!mini) return;
    if (!mini->Create(this, dwStyle)) return;  // deleted itself
    bar->m_pDockSite = this;
    mini->m_wndDockBar.DockControlBar(bar);
    mini->RecalcLayout();
    // SWP_NOSIZE keeps the size RecalcLayout has just set; the window is shown only once it is in
    // position.
    mini->SetWindowPos(nullptr, point.x, point.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    mini->ShowWindow(SW_SHOWNA);
    RecalcLayout();
}

// ---- The tool window ----

BEGIN_MESSAGE_MAP(CMiniDockFrameWnd, CFrameWnd)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

BOOL CMiniDockFrameWnd::Create(CFrameWnd* owner, DWORD dwBarStyle) {
    // The 10 x 10 size is provisional, as RecalcLayout fits the window to its bars later.
    if (!CreateEx(WS_EX_TOOLWINDOW, nullptr, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 10, 10,
                  owner ? owner->m_hWnd : nullptr, nullptr))
        return FALSE;
    // DockControlBar copies CBRS_FLOATING and the alignment from this dock bar's style to each bar
    // it takes in.
    return m_wndDockBar.Create(this, (dwBarStyle & CBRS_ALIGN_ANY) | CBRS_FLOATING, AFX_IDW_DOCKBAR_FLOAT);
}

void CMiniDockFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd || !m_wndDockBar.m_hWnd) return;
    BOOL horz = (m_wndDockBar.GetBarStyle() & CBRS_ORIENT_HORZ) != 0;
    CSize s = m_wndDockBar.CalcFixedLayout(FALSE, horz);
    // At least one pixel each way, even when no bar is visible. AdjustWindowRectEx then grows this
    // client size by the caption and borders.
    RECT want = {0, 0, std::max<LONG>(s.cx, 1), std::max<LONG>(s.cy, 1)};
    ::AdjustWindowRectEx(&want, GetStyle(), FALSE, GetExStyle());
    SetWindowPos(nullptr, 0, 0, want.right - want.left, want.bottom - want.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_wndDockBar.MoveWindow(0, 0, s.cx, s.cy);
    // Called directly because moving the dock bar to a size it already has sends no WM_SIZE, and
    // its bars would not be placed again.
    m_wndDockBar.LayoutBars();
}

// Closing the tool window hides its bars, as the close box of a floating toolbar does.
void CMiniDockFrameWnd::OnClose() {
    // The window is hidden, not destroyed, so the bars stay docked in it and keep their order.
    for (int i = 0; i < m_wndDockBar.GetDockedCount(); ++i) m_wndDockBar.GetDockedBar(i)->ShowWindow(SW_HIDE);
    ShowWindow(SW_HIDE);
}
