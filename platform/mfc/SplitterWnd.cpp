/*
 * Lays out a fixed grid of child windows, lets the mouse move the bars between them and keeps
 * shared scroll bars in step. CreateStatic sets up the row and column records and makes the
 * window; CreateView then fills one cell at a time. Ideal and minimum sizes are the input, and
 * RecalcLayout turns them into the current sizes that placing, hit testing and painting read. A
 * drag therefore writes an ideal size and lays out again rather than moving windows itself.
 * Scrolling, from a bar or through DoScroll, passes through ScrollWithPanes. Panes and bars are
 * looked up by control id, not through stored pointers.
 */
#include "platform/mfc/SplitterWnd.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SETCURSOR()
    ON_WM_PAINT()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
END_MESSAGE_MAP()

BOOL CSplitterWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    // Keeps the painting of the bars in OnPaint from drawing over the panes and scroll bars, which
    // are child windows.
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

// The limit of 16 comes from the pane ids: row 15, column 15 has 0xE900 + 255 = 0xE9FF, the last
// id before the scroll bars begin at 0xEA00. A larger grid would give panes the ids of bars.
BOOL CSplitterWnd::CreateStatic(CWnd* parent, int nRows, int nCols, DWORD dwStyle, UINT nID) {
    if (!parent || nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16) return FALSE;
    // The records are filled before CreateEx because the window can get WM_SIZE while it is being
    // made, and OnSize lays out from them.
    m_nRows = nRows;
    m_nCols = nCols;
    m_rows.assign(static_cast<size_t>(nRows), Info());
    m_cols.assign(static_cast<size_t>(nCols), Info());
    // The scroll bars are the splitter's own controls, not its window's.
    m_bHasHScroll = (dwStyle & WS_HSCROLL) ? TRUE : FALSE;
    m_bHasVScroll = (dwStyle & WS_VSCROLL) ? TRUE : FALSE;
    RECT rc;
    parent->GetClientRect(&rc);
    if (!CreateEx(0, nullptr, nullptr, (dwStyle & ~(WS_HSCROLL | WS_VSCROLL)) | WS_CHILD, rc, parent, nID))
        return FALSE;
    for (int c = 0; m_bHasHScroll && c < m_nCols; ++c)
        if (!CreateScrollBarCtrl(SBS_HORZ, AFX_IDW_HSCROLL_FIRST + UINT(c))) return FALSE;
    for (int r = 0; m_bHasVScroll && r < m_nRows; ++r)
        if (!CreateScrollBarCtrl(SBS_VERT, AFX_IDW_VSCROLL_FIRST + UINT(r))) return FALSE;
    // WS_DISABLED keeps the box from taking mouse input, so it just fills the corner.
    if (m_bHasHScroll && m_bHasVScroll && !CreateScrollBarCtrl(SBS_SIZEBOX | WS_DISABLED, AFX_IDW_SIZE_BOX))
        return FALSE;
    return TRUE;
}

BOOL CSplitterWnd::CreateScrollBarCtrl(DWORD dwStyle, UINT nID) {
    auto bar = std::make_unique<CScrollBar>();
    // The size given here does not matter, as LayoutScrollBars places the bar at the next layout.
    // On failure the object is freed when bar goes out of scope.
    if (!bar->Create(dwStyle | WS_VISIBLE | WS_CHILD, RECT{0, 0, 1, 1}, this, nID)) return FALSE;
    AdoptScrollBar(std::move(bar));
    return TRUE;
}

// Ownership only: the bars are found again by control id through the window, so their order in the
// vector has no meaning.
void CSplitterWnd::AdoptScrollBar(std::unique_ptr<CWnd> bar) { m_scrollBars.push_back(std::move(bar)); }

// IsChildPane is not const but changes nothing in the splitter, which is what makes the const_cast
// here acceptable.
CScrollBar* CSplitterWnd::GetPaneScrollBar(CWnd* pane, int nBar) const {
    int row = 0, col = 0;
    if (!const_cast<CSplitterWnd*>(this)->IsChildPane(pane, &row, &col)) return nullptr;
    // Id 0 means there is no such bar and skips the lookup. With both kinds present, a pane in row
    // 1, column 2 gets 0xEA02 horizontally and 0xEA11 vertically.
    const int id = nBar == SB_HORZ ? (m_bHasHScroll ? AFX_IDW_HSCROLL_FIRST + col : 0)
                 : nBar == SB_VERT ? (m_bHasVScroll ? AFX_IDW_VSCROLL_FIRST + row : 0)
                                   : 0;
    HWND bar = id ? ::GetDlgItem(m_hWnd, id) : nullptr;
    // The cast gives null when a derived splitter has put another kind of control under this id.
    return bar ? dynamic_cast<CScrollBar*>(CWnd::FromHandlePermanent(bar)) : nullptr;
}

// Returns TRUE when at least one call of scroll did. A view that is not a pane scrolls nothing and
// gives FALSE; a direction without a scroll bar control moves the view itself but no neighbours.
BOOL CSplitterWnd::ScrollWithPanes(CView* from, const std::function<BOOL(CView* pane, int axis)>& scroll) {
    int row = 0, col = 0;
    if (!IsChildPane(from, &row, &col)) return FALSE;
    // Every pane of a row reads the one vertical bar (of a column, the one horizontal bar): each
    // starts from where the first one did, so they all move alike.
    CScrollBar* vert = from->GetScrollBarCtrl(SB_VERT);
    CScrollBar* horz = from->GetScrollBarCtrl(SB_HORZ);
    // Both positions have to be read before the first scroll call, which may move the bars.
    const int oldVert = vert ? vert->GetScrollPos() : 0, oldHorz = horz ? horz->GetScrollPos() : 0;
    BOOL result = scroll(from, kScrollTheView);
    for (int c = 0; vert && c < m_nCols; ++c) {
        auto* pane = c == col ? nullptr : dynamic_cast<CView*>(GetPane(row, c));
        if (!pane) continue;
        // Puts the bar back, without redrawing it, before the next pane scrolls. With the bar at
        // 40 and a step of 10, each pane goes from 40 to 50; without this the second pane would
        // start from 50 and end at 60.
        vert->SetScrollPos(oldVert, FALSE);
        if (scroll(pane, SB_VERT)) result = TRUE;
    }
    for (int r = 0; horz && r < m_nRows; ++r) {
        auto* pane = r == row ? nullptr : dynamic_cast<CView*>(GetPane(r, col));
        if (!pane) continue;
        horz->SetScrollPos(oldHorz, FALSE);
        if (scroll(pane, SB_HORZ)) result = TRUE;
    }
    return result;
}

BOOL CSplitterWnd::DoScroll(CView* from, UINT code, BOOL doScroll) {
    return ScrollWithPanes(from, [&](CView* pane, int axis) {
        // The code has no vertical part, so the other panes of the row stay where they are.
        if (axis == SB_VERT && HIBYTE(code) == 0xFF) return FALSE;
        if (axis == SB_HORZ && LOBYTE(code) == 0xFF) return FALSE;
        // A neighbour gets just the half it shares, with the other byte set to 0xFF. For a code of
        // 0x0100 the panes of the row receive 0x01FF and those of the column 0xFF00, while the
        // view itself receives 0x0100.
        const UINT c = axis == SB_VERT ? MAKEWORD(0xFF, HIBYTE(code)) : axis == SB_HORZ ? MAKEWORD(LOBYTE(code), 0xFF) : code;
        return pane->OnScroll(c, 0, doScroll);
    });
}

BOOL CSplitterWnd::DoScrollBy(CView* from, CSize size, BOOL doScroll) {
    return ScrollWithPanes(from, [&](CView* pane, int axis) {
        // A zero distance in the shared direction leaves that neighbour alone; otherwise it gets
        // the size with the other component zeroed.
        if ((axis == SB_VERT && !size.cy) || (axis == SB_HORZ && !size.cx)) return FALSE;
        const CSize by = axis == SB_VERT ? CSize(0, size.cy) : axis == SB_HORZ ? CSize(size.cx, 0) : size;
        return pane->OnScrollBy(by, doScroll);
    });
}

// pRow and pCol are written only when a pane is found, so callers must set their own defaults.
CWnd* CSplitterWnd::GetActivePane(int* pRow, int* pCol) {
    CWnd* pane = nullptr;
    if (CWnd* f = GetParentFrame(); f && f->IsFrameWnd()) pane = static_cast<CFrameWnd*>(f)->GetActiveView();
    // The active view may be absent or lie outside this splitter; then the focus window is tried.
    // It counts only if it is itself a pane, not a child of one.
    if (!pane || !IsChildPane(pane, pRow, pCol)) pane = CWnd::FromHandlePermanent(::GetFocus());
    return pane && IsChildPane(pane, pRow, pCol) ? pane : nullptr;
}

// A given pWnd takes precedence over row and col. A view in a frame is activated through the
// frame, so that GetActivePane can find it there; other panes just get the focus.
void CSplitterWnd::SetActivePane(int row, int col, CWnd* pWnd) {
    CWnd* pane = pWnd ? pWnd : GetPane(row, col);
    if (!pane) return;
    CWnd* f = GetParentFrame();
    if (auto* view = dynamic_cast<CView*>(pane); view && f && f->IsFrameWnd())
        static_cast<CFrameWnd*>(f)->SetActiveView(view);
    else
        pane->SetFocus();
}

void CSplitterWnd::ScrollFromBar(BOOL horizontal, UINT code, CScrollBar* bar) {
    if (!bar) return;
    const int id = ::GetDlgCtrlID(bar->m_hWnd);
    int activeRow = 0, activeCol = 0;
    // GetActivePane may have found nothing, so the first row and column serve as the default.
    if (!GetActivePane(&activeRow, &activeCol)) activeRow = activeCol = 0;
    // The bar's id gives one coordinate and the active pane the other: bar 0xEA02 with row 1
    // active scrolls pane (1, 2). An id outside the bar ranges gives an index that GetPane answers
    // with null.
    CWnd* pane = horizontal ? GetPane(activeRow, id - AFX_IDW_HSCROLL_FIRST) : GetPane(id - AFX_IDW_VSCROLL_FIRST, activeCol);
    auto* view = dynamic_cast<CView*>(pane);
    if (!view) return;
    // Line, page and end codes need no position, so DoScroll handles them.
    if (code != SB_THUMBTRACK && code != SB_THUMBPOSITION) {
        DoScroll(view, horizontal ? MAKEWORD(code, 0xFF) : MAKEWORD(0xFF, code), TRUE);
        return;
    }
    // A thumb carries the bar's full 32-bit position, which the message's 16 bits cannot.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS | SIF_TRACKPOS;
    ::GetScrollInfo(bar->m_hWnd, SB_CTL, &si);
    // While the thumb is dragged the position is the tracked one; otherwise it is the position the
    // bar holds.
    const UINT pos = UINT(code == SB_THUMBTRACK ? si.nTrackPos : si.nPos);
    const UINT word = horizontal ? MAKEWORD(code, 0xFF) : MAKEWORD(0xFF, code);
    ScrollWithPanes(view, [&](CView* p, int axis) {
        // A horizontal bar moves just the panes of its column and a vertical one those of its row;
        // the other direction is left out here because ScrollWithPanes offers both.
        if (axis == SB_VERT && horizontal) return FALSE;
        if (axis == SB_HORZ && !horizontal) return FALSE;
        return p->OnScroll(word, pos, TRUE);
    });
}

void CSplitterWnd::OnHScroll(UINT code, UINT, CScrollBar* bar) { ScrollFromBar(TRUE, code, bar); }

void CSplitterWnd::OnVScroll(UINT code, UINT, CScrollBar* bar) { ScrollFromBar(FALSE, code, bar); }

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* cls, SIZE sizeInit, CCreateContext* ctx) {
    // An occupied cell is refused: two children with one id would make the lookup by id ambiguous.
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || !cls || GetPane(row, col)) return FALSE;
    // The sizes belong to the whole row and column, so the view created last in a row sets its
    // height, and likewise for a column's width.
    m_rows[static_cast<size_t>(row)].nIdealSize = sizeInit.cy;
    m_cols[static_cast<size_t>(col)].nIdealSize = sizeInit.cx;
    CObject* obj = cls->CreateObject();
    if (!obj) return FALSE;
    // The cast below is valid only for a CWnd; an object of another class is still owned here and
    // has to be deleted.
    if (!obj->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete obj;
        return FALSE;
    }
    auto* wnd = static_cast<CWnd*>(obj);
    // A view that fails to be made deletes itself.
    if (!wnd->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this,
                       static_cast<UINT>(IdFromRowCol(row, col)), ctx))
        return FALSE;
    // The view was created with an empty rectangle and gets its place from this call.
    RecalcLayout();
    return TRUE;
}

// Returns null before the window exists, outside the grid, for an empty cell and for a child
// window with no permanent CWnd attached.
CWnd* CSplitterWnd::GetPane(int row, int col) const {
    if (!m_hWnd || row < 0 || row >= m_nRows || col < 0 || col >= m_nCols) return nullptr;
    return FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

// Searches cell by cell and leaves pRow and pCol untouched when nothing matches. A null window is
// never a pane.
BOOL CSplitterWnd::IsChildPane(CWnd* w, int* pRow, int* pCol) {
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            if (w && GetPane(r, c) == w) {
                if (pRow) *pRow = r;
                if (pCol) *pCol = c;
                return TRUE;
            }
    return FALSE;
}

void CSplitterWnd::GetRowInfo(int row, int& cur, int& min) const {
    cur = min = 0;
    if (row < 0 || row >= m_nRows) return;
    cur = m_rows[static_cast<size_t>(row)].nCurSize;
    min = m_rows[static_cast<size_t>(row)].nMinSize;
}

// Stores the sizes, with negatives raised to 0, but does not lay out; the change shows after the
// next RecalcLayout.
void CSplitterWnd::SetRowInfo(int row, int ideal, int min) {
    if (row < 0 || row >= m_nRows) return;
    m_rows[static_cast<size_t>(row)].nIdealSize = std::max(0, ideal);
    m_rows[static_cast<size_t>(row)].nMinSize = std::max(0, min);
}

void CSplitterWnd::GetColumnInfo(int col, int& cur, int& min) const {
    cur = min = 0;
    if (col < 0 || col >= m_nCols) return;
    cur = m_cols[static_cast<size_t>(col)].nCurSize;
    min = m_cols[static_cast<size_t>(col)].nMinSize;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
    if (col < 0 || col >= m_nCols) return;
    m_cols[static_cast<size_t>(col)].nIdealSize = std::max(0, ideal);
    m_cols[static_cast<size_t>(col)].nMinSize = std::max(0, min);
}

namespace {
// Ideal sizes in order; the last takes the rest. A pane squeezed below its minimum gets none.
void Share(std::vector<int>& cur, const std::vector<int>& ideal, const std::vector<int>& min, int total, int bar) {
    // The bars come off first. With a total of 300, two bars of 7 and ideals 100, 80 and 50, 286
    // is left and the panes get 100, 80 and 106.
    int left = total - bar * static_cast<int>(ideal.size() - 1);
    for (size_t i = 0; i < ideal.size(); ++i) {
        int s = i + 1 == ideal.size() ? left : std::min(ideal[i], std::max(0, left));
        // The last pane keeps what is left even below its minimum, while an earlier one drops to 0
        // and passes its space on. With 96 to share, ideals 90, 50, 50 and minimums of 10, the
        // result is 90, 0 and 6.
        if (s < min[i]) s = i + 1 == ideal.size() ? std::max(0, s) : 0;
        cur[i] = std::max(0, s);
        left -= cur[i];
    }
}
}  // namespace

// For a 400 x 300 client with a border of 2 and both bars 17 thick, the result runs from (2, 2) to
// (381, 281).
void CSplitterWnd::GetInsideRect(CRect& rect) const {
    GetClientRect(&rect);
    rect.DeflateRect(m_cxBorder, m_cyBorder);
    if (m_bHasVScroll) rect.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (m_bHasHScroll) rect.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A client smaller than the borders and bars gives an empty rectangle instead of a negative
    // size.
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
}

void CSplitterWnd::LayoutScrollBars(const CRect& inside) {
    // The bars fill what the inside rectangle leaves of the client within its border.
    CRect client;
    GetClientRect(&client);
    // Measured from the rectangle rather than from system metrics, so an override of GetInsideRect
    // also sets the thickness of the bars.
    const int cx = std::max(0, int(client.right - m_cxBorder - inside.right));
    const int cy = std::max(0, int(client.bottom - m_cyBorder - inside.bottom));
    int x = inside.left;
    for (int c = 0; m_bHasHScroll && c < m_nCols; ++c) {
        const int w = m_cols[size_t(c)].nCurSize;
        if (HWND bar = ::GetDlgItem(m_hWnd, AFX_IDW_HSCROLL_FIRST + c)) ::MoveWindow(bar, x, inside.bottom, w, cy, TRUE);
        x += w + m_cxSplitter;
    }
    int y = inside.top;
    for (int r = 0; m_bHasVScroll && r < m_nRows; ++r) {
        const int h = m_rows[size_t(r)].nCurSize;
        if (HWND bar = ::GetDlgItem(m_hWnd, AFX_IDW_VSCROLL_FIRST + r)) ::MoveWindow(bar, inside.right, y, cx, h, TRUE);
        y += h + m_cySplitter;
    }
    if (HWND box = ::GetDlgItem(m_hWnd, AFX_IDW_SIZE_BOX)) ::MoveWindow(box, inside.right, inside.bottom, cx, cy, TRUE);
}

// Must run after a change of ideal or minimum sizes. The current sizes are computed for both
// directions before any window moves, since each pane needs a height and a width.
void CSplitterWnd::RecalcLayout() {
    if (!m_hWnd) return;
    CRect rc;
    GetInsideRect(rc);
    std::vector<int> ideal, min, cur;
    auto layout = [&](std::vector<Info>& infos, int total, int bar) {
        ideal.clear();
        min.clear();
        for (const Info& i : infos) {
            ideal.push_back(i.nIdealSize);
            min.push_back(i.nMinSize);
        }
        cur.assign(infos.size(), 0);
        Share(cur, ideal, min, total, bar);
        for (size_t i = 0; i < infos.size(); ++i) infos[i].nCurSize = cur[i];
    };
    layout(m_rows, rc.bottom - rc.top, m_cySplitter);
    layout(m_cols, rc.right - rc.left, m_cxSplitter);
    int y = rc.top;
    for (int r = 0; r < m_nRows; ++r) {
        int x = rc.left;
        int h = m_rows[static_cast<size_t>(r)].nCurSize;
        for (int c = 0; c < m_nCols; ++c) {
            int w = m_cols[static_cast<size_t>(c)].nCurSize;
            // An empty cell is skipped but still takes its space, so the panes after it keep their
            // places.
            if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c))) ::MoveWindow(pane, x, y, w, h, TRUE);
            x += w + m_cxSplitter;
        }
        y += h + m_cySplitter;
    }
    // Comes last because the bars take their lengths from the new current sizes.
    LayoutScrollBars(rc);
    Invalidate();
}

void CSplitterWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

// Steps of 15 are enough, as 16 columns have at most 15 bars between them. Row bar 2 crossing
// column bar 3 gives 301 + 30 + 3 = 334.
int CSplitterWnd::HitTest(CPoint pt) const {
    int rowBar = -1, colBar = -1;
    HitBar(pt, &rowBar, &colBar);
    if (rowBar >= 0 && colBar >= 0) return 301 + 15 * rowBar + colBar;
    if (rowBar >= 0) return 101 + rowBar;
    if (colBar >= 0) return 201 + colBar;
    return 0;
}

void CSplitterWnd::HitBar(CPoint p, int* rowBar, int* colBar) const {
    *rowBar = *colBar = -1;
    CRect inside;
    GetInsideRect(inside);
    if (!inside.PtInRect(p)) return;
    int y = inside.top;
    // The last row has no bar below it, so the loop stops one short; an index found here always
    // has a row after it, which OnMouseMove relies on.
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_rows[static_cast<size_t>(r)].nCurSize;
        // The range is half open: below a first row 100 high, a 7-pixel bar covers offsets 100 to
        // 106.
        if (p.y >= y && p.y < y + m_cySplitter) *rowBar = r;
        y += m_cySplitter;
    }
    int x = inside.left;
    for (int c = 0; c + 1 < m_nCols; ++c) {
        x += m_cols[static_cast<size_t>(c)].nCurSize;
        if (p.x >= x && p.x < x + m_cxSplitter) *colBar = c;
        x += m_cxSplitter;
    }
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point) {
    const int hit = HitTest(point);
    // Undoes the coding of HitTest: 334 gives row (334 - 301) / 15 = 2 and column 33 % 15 = 3. A
    // crossing sets both, so both bars follow the mouse.
    m_trackRow = hit >= 301 ? (hit - 301) / 15 : hit >= 101 && hit < 201 ? hit - 101 : -1;
    m_trackCol = hit >= 301 ? (hit - 301) % 15 : hit >= 201 && hit < 301 ? hit - 201 : -1;
    if (m_trackRow >= 0 || m_trackCol >= 0) SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point) {
    // Without the capture no drag is under way, and the tracked indexes are not to be used.
    if (GetCapture() != this) return;
    // The bar follows the mouse: the pane before it takes the distance from its own start. Neither
    // pane beside the bar goes below its minimum.
    CRect inside;
    GetInsideRect(inside);
    auto follow = [](std::vector<Info>& infos, int index, int barSize, int at) {
        int start = 0;
        for (int i = 0; i < index; ++i) start += infos[static_cast<size_t>(i)].nCurSize + barSize;
        const Info& next = infos[static_cast<size_t>(index) + 1];
        const int nextEnd = start + infos[static_cast<size_t>(index)].nCurSize + barSize + next.nCurSize;
        // The upper limit leaves the next pane its minimum. With panes of 100 and 50, a bar of 7
        // and a minimum of 10, the ends are 0 and 157, so the size stops at 157 - 7 - 10 = 140.
        int size = std::min(at - start, nextEnd - barSize - next.nMinSize - start);
        // Applied second, so the minimum of the pane before the bar wins when there is no room for
        // both.
        size = std::max(size, infos[static_cast<size_t>(index)].nMinSize);
        infos[static_cast<size_t>(index)].nIdealSize = std::max(0, size);
    };
    if (m_trackRow >= 0) follow(m_rows, m_trackRow, m_cySplitter, int(point.y - inside.top));
    if (m_trackCol >= 0) follow(m_cols, m_trackCol, m_cxSplitter, int(point.x - inside.left));
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT nFlags, CPoint point) {
    if (GetCapture() != this) return;
    // Takes in the final mouse position, and must come before the release because OnMouseMove does
    // nothing without the capture.
    OnMouseMove(nFlags, point);
    ::ReleaseCapture();
    m_trackRow = m_trackCol = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    // The message also reaches a parent for its children; the check on pWnd leaves the cursor over
    // panes and scroll bars alone.
    if (nHitTest == HTCLIENT && pWnd == this) {
        POINT p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        const int hit = HitTest(CPoint(p.x, p.y));
        if (hit) {
            ::SetCursor(::LoadCursorW(nullptr, hit >= 301 ? IDC_SIZEALL : hit < 201 ? IDC_SIZENS : IDC_SIZEWE));
            return TRUE;
        }
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CSplitterWnd::OnPaint() {
    CPaintDC dc(this);
    CRect inside;
    GetInsideRect(inside);
    DrawAllSplitBars(&dc, inside.Width(), inside.Height());
}

// The border is drawn sunken, dark at the top left, and the box raised. Without a DC the rectangle
// is just marked for painting, leaving out the child windows.
void CSplitterWnd::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) {
    if (!pDC) {
        ::RedrawWindow(m_hWnd, &rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
        return;
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    switch (nType) {
    case splitBorder:
        pDC->Draw3dRect(&rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
        break;
    case splitBox:
        pDC->Draw3dRect(&rect, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        break;
    case splitBar:
    case splitIntersection:
        pDC->FillSolidRect(&rect, face);
        break;
    }
}

// Repeats the walk of RecalcLayout over the current sizes, so bars appear exactly in the gaps it
// left between the panes. The crossings are drawn after both sets of bars to lie on top of them.
void CSplitterWnd::DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside) {
    CRect inside;
    GetInsideRect(inside);
    // Bars between the rows and the columns, each across the inside area.
    int y = inside.top;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_rows[size_t(r)].nCurSize;
        OnDrawSplitter(pDC, splitBar, CRect(inside.left, y, inside.left + cxInside, y + m_cySplitter));
        y += m_cySplitter;
    }
    int x = inside.left;
    for (int c = 0; c + 1 < m_nCols; ++c) {
        x += m_cols[size_t(c)].nCurSize;
        OnDrawSplitter(pDC, splitBar, CRect(x, inside.top, x + m_cxSplitter, inside.top + cyInside));
        x += m_cxSplitter;
    }
    // Where a row bar crosses a column bar.
    y = inside.top;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_rows[size_t(r)].nCurSize;
        int xi = inside.left;
        for (int c = 0; c + 1 < m_nCols; ++c) {
            xi += m_cols[size_t(c)].nCurSize;
            OnDrawSplitter(pDC, splitIntersection, CRect(xi, y, xi + m_cxSplitter, y + m_cySplitter));
            xi += m_cxSplitter;
        }
        y += m_cySplitter;
    }
    // A border round each pane, in the client border's pixels outside it.
    if (m_cxBorder <= 0 && m_cyBorder <= 0) return;
    y = inside.top;
    for (int r = 0; r < m_nRows; ++r) {
        int xb = inside.left;
        for (int c = 0; c < m_nCols; ++c) {
            const CRect cell(xb, y, xb + m_cols[size_t(c)].nCurSize, y + m_rows[size_t(r)].nCurSize);
            CRect border = cell;
            // Grows the cell outward, so the frame falls outside the pane, which clips whatever is
            // drawn beneath it.
            border.InflateRect(m_cxBorder, m_cyBorder);
            OnDrawSplitter(pDC, splitBorder, border);
            xb += m_cols[size_t(c)].nCurSize + m_cxSplitter;
        }
        y += m_rows[size_t(r)].nCurSize + m_cySplitter;
    }
}
