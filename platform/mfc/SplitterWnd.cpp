#include "platform/mfc/SplitterWnd.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/View.h"
#include "platform/user/Input.h"

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SETCURSOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CSplitterWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    cs.style |= WS_CLIPCHILDREN;
    return TRUE;
}

BOOL CSplitterWnd::CreateStatic(CWnd* parent, int nRows, int nCols, DWORD dwStyle, UINT nID) {
    if (!parent || nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16) return FALSE;
    m_nRows = nRows;
    m_nCols = nCols;
    m_rows.assign(static_cast<size_t>(nRows), Info());
    m_cols.assign(static_cast<size_t>(nCols), Info());
    RECT rc;
    parent->GetClientRect(&rc);
    return CreateEx(0, nullptr, nullptr, dwStyle | WS_CHILD, rc, parent, nID);
}

BOOL CSplitterWnd::CreateView(int row, int col, CRuntimeClass* cls, SIZE sizeInit, CCreateContext* ctx) {
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || !cls || GetPane(row, col)) return FALSE;
    m_rows[static_cast<size_t>(row)].nIdealSize = sizeInit.cy;
    m_cols[static_cast<size_t>(col)].nIdealSize = sizeInit.cx;
    CObject* obj = cls->CreateObject();
    if (!obj) return FALSE;
    if (!obj->IsKindOf(RUNTIME_CLASS(CWnd))) {
        delete obj;
        return FALSE;
    }
    auto* wnd = static_cast<CWnd*>(obj);
    // A view that fails to be made deletes itself.
    if (!wnd->CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this,
                       static_cast<UINT>(IdFromRowCol(row, col)), ctx))
        return FALSE;
    RecalcLayout();
    return TRUE;
}

CWnd* CSplitterWnd::GetPane(int row, int col) const {
    if (!m_hWnd || row < 0 || row >= m_nRows || col < 0 || col >= m_nCols) return nullptr;
    return FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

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
    int left = total - bar * static_cast<int>(ideal.size() - 1);
    for (size_t i = 0; i < ideal.size(); ++i) {
        int s = i + 1 == ideal.size() ? left : std::min(ideal[i], std::max(0, left));
        if (s < min[i]) s = i + 1 == ideal.size() ? std::max(0, s) : 0;
        cur[i] = std::max(0, s);
        left -= cur[i];
    }
}
}  // namespace

void CSplitterWnd::RecalcLayout() {
    if (!m_hWnd) return;
    RECT rc;
    GetClientRect(&rc);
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
    int y = 0;
    for (int r = 0; r < m_nRows; ++r) {
        int x = 0;
        int h = m_rows[static_cast<size_t>(r)].nCurSize;
        for (int c = 0; c < m_nCols; ++c) {
            int w = m_cols[static_cast<size_t>(c)].nCurSize;
            if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c))) ::MoveWindow(pane, x, y, w, h, TRUE);
            x += w + m_cxSplitter;
        }
        y += h + m_cySplitter;
    }
    Invalidate();
}

void CSplitterWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

void CSplitterWnd::HitBar(CPoint p, int* rowBar, int* colBar) const {
    *rowBar = *colBar = -1;
    int y = 0;
    for (int r = 0; r + 1 < m_nRows; ++r) {
        y += m_rows[static_cast<size_t>(r)].nCurSize;
        if (p.y >= y && p.y < y + m_cySplitter) *rowBar = r;
        y += m_cySplitter;
    }
    int x = 0;
    for (int c = 0; c + 1 < m_nCols; ++c) {
        x += m_cols[static_cast<size_t>(c)].nCurSize;
        if (p.x >= x && p.x < x + m_cxSplitter) *colBar = c;
        x += m_cxSplitter;
    }
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point) {
    HitBar(point, &m_trackRow, &m_trackCol);
    if (m_trackRow >= 0 || m_trackCol >= 0) SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point) {
    if (GetCapture() != this) return;
    // The bar follows the mouse: the pane before it takes the distance from its own start. Neither
    // pane beside the bar goes below its minimum.
    auto follow = [](std::vector<Info>& infos, int index, int barSize, int at) {
        int start = 0;
        for (int i = 0; i < index; ++i) start += infos[static_cast<size_t>(i)].nCurSize + barSize;
        const Info& next = infos[static_cast<size_t>(index) + 1];
        const int nextEnd = start + infos[static_cast<size_t>(index)].nCurSize + barSize + next.nCurSize;
        int size = std::min(at - start, nextEnd - barSize - next.nMinSize - start);
        size = std::max(size, infos[static_cast<size_t>(index)].nMinSize);
        infos[static_cast<size_t>(index)].nIdealSize = std::max(0, size);
    };
    if (m_trackRow >= 0) follow(m_rows, m_trackRow, m_cySplitter, static_cast<int>(point.y));
    if (m_trackCol >= 0) follow(m_cols, m_trackCol, m_cxSplitter, static_cast<int>(point.x));
    RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT nFlags, CPoint point) {
    if (GetCapture() != this) return;
    OnMouseMove(nFlags, point);
    ::ReleaseCapture();
    m_trackRow = m_trackCol = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (nHitTest == HTCLIENT && pWnd == this) {
        POINT p;
        ::GetCursorPos(&p);
        ScreenToClient(&p);
        int rb, cb;
        HitBar(CPoint(p.x, p.y), &rb, &cb);
        if (rb >= 0 || cb >= 0) {
            ::SetCursor(::LoadCursorW(nullptr, rb >= 0 && cb >= 0 ? IDC_SIZEALL : rb >= 0 ? IDC_SIZENS : IDC_SIZEWE));
            return TRUE;
        }
    }
    return CWnd::OnSetCursor(pWnd, nHitTest, message);
}

void CSplitterWnd::OnPaint() {
    CPaintDC dc(this);
    RECT rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
}
