/*
 * Adds hit testing, drawing, joint scrolling and wheel routing to a flat splitter. With a layout
 * hook, RecalcLayout hides the pane scroll bars, runs the base layout, lets the hook adjust it and
 * shows the bars again. The scroll bar sizes from GetVScrollWidth and GetHScrollHeight feed the
 * inside rectangle, the cell sizes and the corner, so these agree with each other. DoScroll and
 * the wheel both reach the panes through DoScrollEx. CCommandSplitterWnd passes control
 * notifications on to a frame and tells its hook after scrolling.
 */
#include "ui/framework/bars/SplitterWndEx.h"

#include <algorithm>

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Input.h"
#include "ui/framework/bars/ScreenColors.h"

BEGIN_MESSAGE_MAP(CSplitterWndEx, CFlatSplitterWnd)
    ON_WM_PAINT()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {
constexpr int kSplitterColour = 94;
}  // namespace

CSplitterWndEx::CSplitterWndEx(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook,
                               BOOL fillBesideHiddenBars, IScreenColors& colors)
    : CFlatSplitterWnd(colors.GetScreenColor(kSplitterColour)),
      m_layoutHook(layoutHook),
      m_doubleClickHook(doubleClickHook),
      m_fillBeside(fillBesideHiddenBars) {}

int CSplitterWndEx::GetVScrollWidth() const {
    // A hook can make the bars wider than the system's but not narrower: a system width of 17
    // against the hook's default of 18 gives 18.
    return std::max(GetSystemMetrics(SM_CXVSCROLL), m_layoutHook ? m_layoutHook->GetVScrollWidth() : 0);
}

int CSplitterWndEx::GetHScrollHeight() const {
    return std::max(GetSystemMetrics(SM_CYHSCROLL), m_layoutHook ? m_layoutHook->GetHScrollHeight() : 0);
}

void CSplitterWndEx::GetInsideRect(CRect& rect) const {
    GetClientRect(&rect);
    rect.DeflateRect(m_cxBorder, m_cyBorder);
    // The scroll bar overlaps the border by one pixel, so a width of 18 takes 17 from the pane
    // area.
    if (m_bHasVScroll) rect.right -= GetVScrollWidth() - 1;
    if (m_bHasHScroll) rect.bottom -= GetHScrollHeight() - 1;
    // A window too small for its borders and bars yields an empty rectangle, not one with negative
    // sides.
    rect.right = std::max(rect.right, rect.left);
    rect.bottom = std::max(rect.bottom, rect.top);
}

void CSplitterWndEx::RecalcLayout() {
    if (!m_layoutHook) {
        CFlatSplitterWnd::RecalcLayout();
        return;
    }
    // The bars are out of sight while the base and then the hook move things, so no halfway
    // position shows. The hook comes after the base layout because it adjusts that result.
    ShowScrollBars(FALSE);
    CFlatSplitterWnd::RecalcLayout();
    m_layoutHook->OnRecalcLayout(this);
    ShowScrollBars(TRUE);
}

int CSplitterWndEx::HitTest(CPoint pt) const {
    const int hit = CFlatSplitterWnd::HitTest(pt);
    if (hit == 1 || hit == kSplitHitRowBar || hit == kSplitHitIntersection) return kSplitHitNone;
    if (hit == kSplitHitColumnBar) {
        CRect inside;
        GetInsideRect(inside);
        // With inside.top at 2 and row 0 at 40, a point above y = 44 is refused.
        if (pt.y < inside.top + m_rows[0].nCurSize + 2) return kSplitHitNone;
        if (m_nRows >= 3 && m_rows[2].nCurSize == 0) {
            CRect client;
            GetClientRect(&client);
            if (pt.y >= client.bottom - m_rows[2].nMinSize) return kSplitHitNone;
        }
    }
    return hit;
}

BOOL CSplitterWndEx::DoScrollEx(CView* view, UINT hCode, UINT vCode, UINT pos, BOOL doScroll) {
    return ScrollWithPanes(view, [&](CView* pane, int axis) {
        // A pane called for one axis gets 0xFF for the other, so a pane that shares only the row
        // is not moved sideways as well. The horizontal code goes in the low byte and the vertical
        // one in the high byte, the order DoScroll takes them apart in.
        const UINT h = axis == SB_VERT ? 0xFF : hCode, v = axis == SB_HORZ ? 0xFF : vCode;
        return pane->OnScroll(MAKEWORD(h, v), pos, doScroll);
    });
}

BOOL CSplitterWndEx::DoScroll(CView* pViewFrom, UINT nScrollCode, BOOL bDoScroll) {
    return DoScrollEx(pViewFrom, LOBYTE(nScrollCode), HIBYTE(nScrollCode), 0, bDoScroll);
}

void CSplitterWndEx::SyncHorzScrollPos(CView* view, int bar, int pos) {
    int row = 0, col = 0;
    if (bar != SB_HORZ || !IsChildPane(view, &row, &col)) return;
    for (int r = 0; r < m_nRows; ++r) {
        CWnd* pane = GetPane(r, col);
        if (!pane) continue;
        // A view with a scroll bar control gets the position there; any other pane takes it on its
        // window's own bar.
        auto* paneView = dynamic_cast<CView*>(pane);
        if (CScrollBar* shared = paneView ? paneView->GetScrollBarCtrl(SB_HORZ) : nullptr)
            shared->SetScrollPos(pos, FALSE);
        else
            pane->SetScrollPos(SB_HORZ, pos, FALSE);
    }
}

// Cells are kept as points with the column in x and the row in y, the reverse of the argument
// order of GetPane. A cell added twice is stored once.
void CSplitterWndEx::AddFilledCell(int column, int row) {
    if (!IsFilledCell(column, row)) m_filledCells.emplace_back(column, row);
}

BOOL CSplitterWndEx::IsFilledCell(int column, int row) const {
    return std::any_of(m_filledCells.begin(), m_filledCells.end(),
                       [&](const CPoint& p) { return p.x == column && p.y == row; });
}

// The bar is remembered by index and kind, not by pointer, because ShowScrollBars finds bars by
// control ID. Both must therefore fit the bar given, or the next RecalcLayout shows it again.
void CSplitterWndEx::HideScrollBar(CScrollBar* bar, int index, int kind) {
    if (!bar) return;
    bar->ShowWindow(SW_HIDE);
    bar->ModifyStyleEx(0, WS_EX_TRANSPARENT);
    if (!IsHiddenForGood(index, kind)) m_hiddenBars.push_back({index, kind});
}

BOOL CSplitterWndEx::IsHiddenForGood(int index, int kind) const {
    return std::any_of(m_hiddenBars.begin(), m_hiddenBars.end(),
                       [&](const CSplitterPaneScroll& s) { return s.index == index && s.kind == kind; });
}

// The map holds plain pointers and owns nothing, so the view must live as long as the wheel may be
// sent to it.
void CSplitterWndEx::SetWheelTarget(int row, int column, CView* view) {
    m_wheelTargets.emplace(MAKELONG(row, column), view);
}

CView* CSplitterWndEx::GetWheelTarget(int row, int column) const {
    auto it = m_wheelTargets.find(MAKELONG(row, column));
    return it == m_wheelTargets.end() ? nullptr : it->second;
}

void CSplitterWndEx::ShowScrollBars(BOOL show) {
    if (!m_hWnd) return;
    // A bar's control ID is the first ID plus its column or row, and kinds 0 and 1 are those
    // recorded by HideScrollBar.
    const auto each = [&](int count, UINT first, int kind) {
        for (int i = 0; i < count; ++i)
            if (HWND bar = ::GetDlgItem(m_hWnd, int(first) + i); bar && !IsHiddenForGood(i, kind))
                ::ShowWindow(bar, show ? SW_SHOW : SW_HIDE);
    };
    if (m_bHasHScroll) each(m_nCols, AFX_IDW_HSCROLL_FIRST, 0);
    if (m_bHasVScroll) each(m_nRows, AFX_IDW_VSCROLL_FIRST, 1);
}

// A cell is the pane with its border on both sides, and the last column takes in the vertical
// scroll bars too. With size 100, border 2 and bar width 18 that is 100 + 4 + 17 = 121.
int CSplitterWndEx::CellWidth(int column) const {
    int w = m_cols[size_t(column)].nCurSize + 2 * m_cxBorder;
    if (column == m_nCols - 1 && m_bHasVScroll) w += GetVScrollWidth() - 1;
    return w;
}

int CSplitterWndEx::CellHeight(int row) const {
    int h = m_rows[size_t(row)].nCurSize + 2 * m_cyBorder;
    if (row == m_nRows - 1 && m_bHasHScroll) h += GetHScrollHeight() - 1;
    return h;
}

void CSplitterWndEx::OnCollapsedCell(CDC*, int, int, int, int, int, BOOL) {}

void CSplitterWndEx::DrawSizeBoxArea(CDC* pDC) {
    if (!m_bHasHScroll || !m_bHasVScroll) return;
    CRect inside;
    GetInsideRect(inside);
    // The extra pixel makes the corner reach the client's edge: with a client 300 wide, border 2
    // and bar width 18, inside.right is 281 and the corner ends at 281 + 19 = 300.
    const CRect corner(inside.right, inside.bottom, inside.right + GetVScrollWidth() + 1,
                       inside.bottom + GetHScrollHeight() + 1);
    if (pDC)
        pDC->FillSolidRect(&corner, GetColor());
    else
        ::RedrawWindow(m_hWnd, &corner, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

// The bars come first, then the cells' borders or fills, and the corner last. Without a DC the
// filled cells are passed over.
void CSplitterWndEx::DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside) {
    CRect inside;
    GetInsideRect(inside);
    int x = inside.left;
    for (int c = 0; c + 1 < m_nCols; ++c) {
        x += m_cols[size_t(c)].nCurSize;
        OnDrawSplitter(pDC, splitBar, CRect(x, inside.top, x + m_cxSplitter, inside.top + cyInside));
        x += m_cxSplitter;
    }
    int y = inside.top;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_rows[size_t(r)].nCurSize;
        // The bar above a collapsed row 2 stops short of the frame's right edge.
        const int width = r == 1 && m_nRows > 2 && m_rows[2].nCurSize == 0 ? cxInside - 2 : cxInside;
        OnDrawSplitter(pDC, splitBar, CRect(inside.left, y, inside.left + width, y + m_cySplitter));
        y += m_cySplitter;
    }
    // Cells begin one border outside the panes. The step to the next is the pane's size plus the
    // splitter's, not the cell's size, since a cell's borders reach beyond its pane.
    y = inside.top - m_cyBorder;
    for (int r = 0; r < m_nRows; ++r) {
        int xc = inside.left - m_cxBorder;
        for (int c = 0; c < m_nCols; ++c) {
            const CRect cell(xc, y, xc + CellWidth(c), y + CellHeight(r));
            if (IsFilledCell(c, r)) {
                if (pDC) {
                    if (CWnd* pane = GetPane(r, c)) {
                        CRect paneRect;
                        pane->GetWindowRect(&paneRect);
                        ScreenToClient(&paneRect);
                        // Keeps the fill off the pane itself, so only its surroundings are
                        // coloured.
                        pDC->ExcludeClipRect(&paneRect);
                    }
                    pDC->FillSolidRect(&cell, GetColor());
                }
            } else if (m_rows[size_t(r)].nCurSize == 0) {
                // A row of size 0 gets no border at all, and the first or last row not even this
                // call.
                if (r > 0 && r < m_nRows - 1) OnCollapsedCell(pDC, r, c, cell.left, cell.top, cell.Width(), FALSE);
            } else {
                OnDrawSplitter(pDC, splitBorder, cell);
            }
            xc += m_cols[size_t(c)].nCurSize + m_cxSplitter;
        }
        y += m_rows[size_t(r)].nCurSize + m_cySplitter;
    }
    DrawSizeBoxArea(pDC);
}

void CSplitterWndEx::OnPaint() {
    CFlatSplitterWnd::OnPaint();
    CWnd* frame = GetParentFrame();
    if (!frame || !frame->IsZoomed()) return;
    // A maximised frame loses its own edge: the splitter draws one along its top.
    CClientDC dc(this);
    CRect client;
    GetClientRect(&client);
    client.bottom = client.top + 2;
    dc.DrawEdge(&client, EDGE_ETCHED, BF_TOP);
}

void CSplitterWndEx::OnLButtonDblClk(UINT, CPoint point) {
    // The base class is not called, so a double click does nothing without a hook. The hook gets
    // the filtered hit, with refused bars reported as kSplitHitNone.
    if (m_doubleClickHook) m_doubleClickHook->OnSplitterDoubleClick(HitTest(point));
}

BOOL CSplitterWndEx::OnMouseWheel(UINT nFlags, short zDelta, CPoint pt) {
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c) {
            CWnd* pane = GetPane(r, c);
            CRect rect;
            if (!pane) continue;
            // The rectangle and the wheel's point are both in screen coordinates, so neither is
            // converted.
            pane->GetWindowRect(&rect);
            if (!rect.PtInRect(pt)) continue;
            auto* view = dynamic_cast<CView*>(pane);
            // A pane under the pointer that is no view ends the search; no other pane is scrolled
            // in its place.
            if (!view) return FALSE;
            const BOOL pages = (nFlags & MK_SHIFT) != 0;
            // Only the sign of zDelta counts: 240 scrolls one line, just as 120 does.
            const UINT code = zDelta > 0 ? (pages ? SB_PAGEUP : SB_LINEUP) : (pages ? SB_PAGEDOWN : SB_LINEDOWN);
            // Control turns the wheel sideways and goes before the wheel target, which serves
            // vertical scrolling only. The line and page codes have the same values for left and
            // right as for up and down.
            if (nFlags & MK_CONTROL) return DoScrollEx(view, code, 0xFF, 0, TRUE);
            CView* target = GetWheelTarget(r, c);
            return DoScrollEx(target ? target : view, 0xFF, code, 0, TRUE);
        }
    return FALSE;
}

// ---- CCommandSplitterWnd ----

BEGIN_MESSAGE_MAP(CCommandSplitterWnd, CSplitterWndEx)
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CCommandSplitterWnd::CCommandSplitterWnd(IRecalcLayoutHook* hook, CFrameWnd* owner, IScreenColors& colors)
    : CSplitterWndEx(hook, nullptr, FALSE, colors), m_owner(owner) {}

BOOL CCommandSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CSplitterWndEx::OnCommand(wParam, lParam)) return TRUE;
    // A button's click is its command; a fader's codes are its notifications.
    CWnd* owner = m_owner ? static_cast<CWnd*>(m_owner) : GetParentFrame();
    // BN_CLICKED is 0, the same as CN_COMMAND, so a click reaches the command handlers. With no
    // control in lParam, as for a menu command, nothing is passed on.
    return owner && owner->GetSafeHwnd() && lParam && owner->OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

void CCommandSplitterWnd::Scrolled() {
    if (m_scrolledHook) m_scrolledHook->OnPanesScrolled();
}

void CCommandSplitterWnd::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // The panes scroll first, so the hook finds them at their new positions.
    CSplitterWndEx::OnHScroll(code, pos, bar);
    Scrolled();
}

void CCommandSplitterWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    CSplitterWndEx::OnVScroll(code, pos, bar);
    Scrolled();
}

BOOL CCommandSplitterWnd::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    const BOOL scrolled = CSplitterWndEx::OnMouseWheel(flags, delta, pt);
    // The hook is called even when no pane took the wheel.
    Scrolled();
    return scrolled;
}
