/*
 * Draws and steers the pane splitter, with a track scale living inside its column bar.
 * DrawAllSplitBars finds the focus pane's rectangle, lets the base class draw the bars while
 * OnDrawSplitter compares borders with that rectangle, then draws the scale over them.
 * PlaceTrackScale recomputes the scale's place from the panes before each use that depends on it,
 * so no layout change has to be reported. Mouse messages go to the scale first and otherwise reach
 * the base class. A shown docked view is treated as pane (3, 1) for focus and activation.
 */
#include "app/views/track/frame/TrackFrameSplitters.h"

#include <cstdlib>

#include "app/FloatingFrame.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackScale.h"
#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Input.h"
#include "ui/framework/bars/ScreenColors.h"

namespace {
constexpr int kFocusFrameColour = 236;
}  // namespace

CTrackFrameSplitterWnd::CTrackFrameSplitterWnd(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook,
                                               IScreenColors& colors)
    : CSplitterWndEx(layoutHook, doubleClickHook, FALSE, colors), m_colors(colors) {
    m_cxSplitter = 23;
    m_cySplitter = 5;
    m_trackScale = std::make_unique<CTrackScale>(this);
}

// Defined here, where CTrackScale is a complete type, as the unique_ptr needs to delete it.
CTrackFrameSplitterWnd::~CTrackFrameSplitterWnd() = default;

void CTrackFrameSplitterWnd::InitScales(CFenwirthDoc* doc, CTVStateManager* manager) {
    m_trackScale->Init(doc, TRUE, manager);
}

// Gives FALSE when the scale is hidden, the grid is too small or the bar has no area; callers then
// neither draw nor hit-test it. With the strips ending at x 200 and the clips starting at 223, the
// scale spans 200 to 223 over the height of the strips.
BOOL CTrackFrameSplitterWnd::PlaceTrackScale() {
    CWnd* strips = m_nRows > 2 ? GetPane(2, 0) : nullptr;
    CWnd* clips = m_nRows > 2 && m_nCols > 1 ? GetPane(2, 1) : nullptr;
    if (!m_scalesShown || !strips || !clips) return FALSE;
    CRect a, b;
    strips->GetWindowRect(&a);
    clips->GetWindowRect(&b);
    ScreenToClient(&a);
    ScreenToClient(&b);
    m_trackScale->SetRect(RECT{a.right, a.top, b.left, a.bottom});
    return a.bottom > a.top && b.left > a.right;
}

void CTrackFrameSplitterWnd::DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside) {
    // Filled just for this pass: emptied here and again after the bars are drawn, so a border
    // drawn at another time gets no focus frame.
    m_focusRect.SetRectEmpty();
    int row = -1, col = -1;
    CWnd* focus = pDC ? GetFocusPane(&row, &col) : nullptr;
    // The header row and the bus row (but for a docked view) show no frame.
    if (focus && (row == 1 || row == 2 || (row == 3 && m_dockedShown))) {
        // A docked view sits in a frame of its own, and the focus frame goes round that whole
        // frame rather than the view inside it.
        CWnd* framed = focus;
        if (row == 3 && m_dockedShown)
            if (CWnd* docked = focus->GetParentFrame(); docked && docked != GetParentFrame()) framed = docked;
        framed->GetWindowRect(&m_focusRect);
        ScreenToClient(&m_focusRect);
        if (m_focusRect.Height() <= 0) m_focusRect.SetRectEmpty();
    }
    CSplitterWndEx::DrawAllSplitBars(pDC, cxInside, cyInside);
    m_focusRect.SetRectEmpty();
    // Comes after the bars, which would otherwise paint over the scale.
    if (pDC && PlaceTrackScale()) m_trackScale->Draw(pDC);
}

void CTrackFrameSplitterWnd::ScaleForTrack(int id) {
    if (PlaceTrackScale()) m_trackScale->InvalidateStrip(id);
}

// The scale takes the presses on it and holds the capture while it drags; losing the capture
// ends the drag as a release would.
LRESULT CTrackFrameSplitterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The right and bottom edges lie outside, so a point at the clips pane's left edge is not on
    // the scale.
    auto onScale = [&] {
        const RECT& rc = m_trackScale->GetRect();
        return PlaceTrackScale() && pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
    };
    switch (message) {
    case WM_LBUTTONDOWN:
        // Capture is taken just when the scale accepts the press; a refused one goes on to the
        // base class.
        if (onScale() && m_trackScale->OnLButtonDown(UINT(wParam), pt)) {
            SetCapture();
            return 0;
        }
        break;
    case WM_RBUTTONDOWN:
        if (onScale() && m_trackScale->OnRButtonDown(UINT(wParam), pt)) {
            SetCapture();
            return 0;
        }
        break;
    case WM_RBUTTONUP:
        // A drag ends wherever the button is released; without one, the point must be on the
        // scale.
        if (m_trackScale->IsDragging() || onScale()) {
            const BOOL menu = m_trackScale->OnRButtonUp(UINT(wParam), pt);
            // The capture goes before the scale's menu opens.
            if (GetCapture() == this) ReleaseCapture();
            if (menu) m_trackScale->ShowMenu(pt);
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (onScale() && m_trackScale->OnLButtonDblClk(UINT(wParam), pt)) return 0;
        break;
    case WM_MOUSEMOVE:
        if (m_trackScale->IsDragging()) {
            m_trackScale->OnMouseMove(UINT(wParam), pt);
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (m_trackScale->IsDragging()) {
            // The release is handled before the capture is given up, because ReleaseCapture sends
            // WM_CAPTURECHANGED at once and that cancels a drag.
            m_trackScale->OnLButtonUp(UINT(wParam), pt);
            if (GetCapture() == this) ReleaseCapture();
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        m_trackScale->CancelDrag();
        // The base class gets the message too, so it can end tracking of its own.
        break;
    default:
        break;
    }
    return CSplitterWndEx::WindowProc(message, wParam, lParam);
}

void CTrackFrameSplitterWnd::SetScalesShown(BOOL shown) {
    m_scalesShown = shown ? TRUE : FALSE;
    // The bar width is part of the layout, so an existing window is laid out again right after.
    m_cxSplitter = m_scalesShown ? 23 : 5;
    if (GetSafeHwnd()) RecalcLayout();
}

void CTrackFrameSplitterWnd::RedrawBars() {
    if (GetSafeHwnd()) Invalidate(FALSE);
}

BOOL CTrackFrameSplitterWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (CSplitterWndEx::OnCommand(wParam, lParam)) return TRUE;
    // A nonzero lParam marks a command from a control. Menu and accelerator commands carry zero
    // and are not forwarded here.
    CFrameWnd* frame = lParam ? dynamic_cast<CFrameWnd*>(GetParentFrame()) : nullptr;
    return frame ? frame->OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr) : FALSE;
}

CWnd* CTrackFrameSplitterWnd::GetActivePane(int* pRow, int* pCol) {
    if (m_dockedShown) {
        CWnd* focus = CWnd::FromHandlePermanent(::GetFocus());
        auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
        CWnd* active = frame ? frame->GetActiveView() : nullptr;
        // The active view is tried before the focus window; without an active view the focus is
        // simply tested twice.
        for (CWnd* w : {active ? active : focus, focus}) {
            auto* floating = w ? dynamic_cast<CFloatingFrame*>(w->GetParentFrame()) : nullptr;
            if (floating && floating->IsDocked()) {
                if (pRow) *pRow = 3;
                if (pCol) *pCol = 1;
                // Returns the focus window itself, not the docked view, and null when that window
                // has no permanent CWnd. GetFocusPane then reports no pane.
                return focus;
            }
        }
    }
    return CSplitterWndEx::GetActivePane(pRow, pCol);
}

// The row and column outputs are written just when a pane is returned.
CWnd* CTrackFrameSplitterWnd::GetFocusPane(int* pRow, int* pCol) {
    int row = -1, col = -1;
    CWnd* pane = GetActivePane(&row, &col);
    const HWND focus = ::GetFocus();
    // The frame's active view stays when the focus goes to another window: that is no focus.
    if (!pane || !focus || (pane->m_hWnd != focus && !::IsChild(pane->m_hWnd, focus))) return nullptr;
    if (pRow) *pRow = row;
    if (pCol) *pCol = col;
    return pane;
}

void CTrackFrameSplitterWnd::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) {
    // A border is the focus pane's when the pane's corner lies within 5 pixels of its own.
    const BOOL focusBorder = pDC && nType == splitBorder && !m_focusRect.IsRectEmpty() &&
                             std::abs(rect.top - m_focusRect.top) <= 5 && std::abs(rect.left - m_focusRect.left) <= 5;
    if (!focusBorder) {
        CSplitterWndEx::OnDrawSplitter(pDC, nType, rect);
        return;
    }
    const COLORREF frame = m_colors.GetScreenColor(kFocusFrameColour);
    // The track scale keeps its part of the column bar.
    const int saved = pDC->SaveDC();
    // The clip exclusion lasts until RestoreDC, so bars drawn later with the same device context
    // are not cut.
    if (PlaceTrackScale()) pDC->ExcludeClipRect(&m_trackScale->GetRect());
    CRect r = rect;
    pDC->Draw3dRect(&r, frame, frame);
    r.DeflateRect(1, 1);
    pDC->Draw3dRect(&r, frame, frame);
    // Edged by a darker line above and left and a lighter one below and right, in the bars.
    r = rect;
    // For a border at (100, 50) to (300, 200), the frame fills that outline and the one a pixel
    // inside it, and this edge runs from (99, 49) to (301, 201).
    r.InflateRect(1, 1);
    pDC->Draw3dRect(&r, DarkenColor(GetColor(), 0.2), LightenColor(GetColor(), 0.2));
    pDC->RestoreDC(saved);
}

// A null pane, or one whose parent is not this kind of splitter, is ignored.
void CTrackFrameSplitterWnd::PaneFocusMoved(CWnd* pane) {
    if (auto* splitter = dynamic_cast<CTrackFrameSplitterWnd*>(pane ? pane->GetParent() : nullptr)) splitter->RedrawBars();
}

void CTrackFrameSplitterWnd::SetActivePane(int row, int col, CWnd* pWnd) {
    if (row == 3 && col == 1 && m_dockedShown) {
        auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
        if (CView* view = frame ? frame->GetDockedActiveView() : nullptr) {
            view->SetFocus();
            RedrawBars();
            return;
        }
        // No view to take it: the bus strip pane does.
        col = 0;
        // Cleared along with the column change, since the window passed in was meant for (3, 1)
        // and not for (3, 0).
        pWnd = nullptr;
    }
    CSplitterWndEx::SetActivePane(row, col, pWnd);
    RedrawBars();
}
