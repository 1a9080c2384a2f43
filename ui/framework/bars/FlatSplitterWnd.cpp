#include "ui/framework/bars/FlatSplitterWnd.h"

#include <algorithm>
#include <memory>

#include "foundation/ColorUtil.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Controls.h"
#include "ui/framework/bars/SizeBox.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"

namespace {

const int kStretchStart = 0x7FFFFFFF;

bool ValidOrder(const std::vector<int>& order, size_t n) {
    if (order.size() != n) return false;
    std::vector<bool> seen(n, false);
    for (int i : order) {
        if (i < 0 || size_t(i) >= n || seen[size_t(i)]) return false;
        seen[size_t(i)] = true;
    }
    return true;
}

}  // namespace

void FlatSplitterLayout(std::vector<SplitterExtent>& entries, const std::vector<int>& order, int available,
                        int gap, int trackedHit, bool rowAxis) {
    const int n = int(entries.size());
    if (n == 0) return;
    const int barBase = rowAxis ? kSplitHitRowBar : kSplitHitColumnBar;
    const bool ownBar = trackedHit >= barBase && trackedHit < barBase + 14;
    if (trackedHit != kSplitHitNone && !ownBar && trackedHit < kSplitHitIntersection) return;

    std::vector<int> sequence = order;
    if (!ValidOrder(sequence, size_t(n))) {
        sequence.resize(size_t(n));
        for (int i = 0; i < n; ++i) sequence[size_t(i)] = i;
    }
    int stretch = sequence.back();
    // Dragging a bar at or after the stretching entry's: the entries take their places in turn.
    const bool natural = trackedHit != kSplitHitNone && trackedHit >= barBase + stretch;
    if (natural) {
        for (int i = 0; i < n; ++i) sequence[size_t(i)] = i;
        stretch = n - 1;
    }
    const int cxBorder = GetSystemMetrics(SM_CXBORDER);
    const int cyBorder = GetSystemMetrics(SM_CYBORDER);
    for (SplitterExtent& e : entries) {
        e.ideal = std::max(0, e.ideal);
        e.min = std::max(0, e.min);
        e.cur = e.ideal < e.min ? 0 : e.ideal;
    }
    entries[size_t(stretch)].cur = kStretchStart;
    gap = std::max(0, gap);
    int left = std::max(0, available);
    for (int i = 0; i < n; ++i) {
        SplitterExtent& e = entries[size_t(sequence[size_t(i)])];
        if (left == 0) {
            e.cur = 0;
        } else if (left < e.min && i != 0) {
            // Too little for this one: the one laid out before it takes the rest.
            e.cur = 0;
            entries[size_t(sequence[size_t(i - 1)])].cur += left + cxBorder;
            left = 0;
        } else if (e.cur != 0) {
            if (e.cur > left) {
                e.cur = left;
                left = 0;
            } else {
                left -= e.cur;
            }
        }
        if (i == n - 1) break;
        if (gap < left) {
            left -= gap;
        } else {
            e.cur += left;
            if (e.cur > gap - cxBorder) e.cur = e.cur - gap + cyBorder;
            left = 0;
        }
    }
    if (natural) entries[size_t(stretch)].ideal = entries[size_t(stretch)].cur;
}

BEGIN_MESSAGE_MAP(CFlatSplitterWnd, CSplitterWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CFlatSplitterWnd::CFlatSplitterWnd(COLORREF colour) : m_colour(colour) { m_cxBorder = m_cyBorder = kBorder; }

CFlatSplitterWnd::~CFlatSplitterWnd() = default;

BOOL CFlatSplitterWnd::CreateScrollBarCtrl(DWORD dwStyle, UINT nID) {
    if (!(dwStyle & SBS_SIZEBOX)) return CSplitterWnd::CreateScrollBarCtrl(dwStyle, nID);
    auto box = std::make_unique<CSizeBox>();
    if (!box->Create(dwStyle | WS_CHILD | WS_VISIBLE, RECT{0, 0, 1, 1}, this, nID)) return FALSE;
    box->SetBackground(m_colour);
    m_sizeBox = box.get();
    AdoptScrollBar(std::move(box));
    return TRUE;
}

void CFlatSplitterWnd::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) {
    if (!pDC) {
        CSplitterWnd::OnDrawSplitter(pDC, nType, rect);
        return;
    }
    switch (nType) {
    case splitBox: {
        // The thumb stands out from the bar it lies in: a lighter face with a raised rim.
        CRect r = rect;
        pDC->FillSolidRect(&r, LightenColor(m_colour, 0.45));
        pDC->Draw3dRect(&r, LightenColor(m_colour, 0.7), DarkenColor(m_colour, 0.35));
        break;
    }
    case splitBar: {
        CRect r = rect;
        r.InflateRect(1, 0);
        if (r.Height() == 0) r.bottom = r.top + 1;
        pDC->FillSolidRect(&r, m_colour);
        break;
    }
    case splitIntersection:
        break;
    case splitBorder: {
        CRect r = rect;
        pDC->Draw3dRect(&r, m_colour, m_colour);
        r.DeflateRect(1, 1);
        pDC->Draw3dRect(&r, DarkenColor(m_colour, 0.2), LightenColor(m_colour, 0.2));
        break;
    }
    }
}

int CFlatSplitterWnd::TrackedHit() const {
    if (m_trackRow >= 0 && m_trackCol >= 0) return kSplitHitIntersection + 15 * m_trackRow + m_trackCol;
    if (m_trackRow >= 0) return kSplitHitRowBar + m_trackRow;
    if (m_trackCol >= 0) return kSplitHitColumnBar + m_trackCol;
    return kSplitHitNone;
}

void CFlatSplitterWnd::SetRowOrder(const std::vector<int>& order) {
    if (ValidOrder(order, size_t(m_nRows))) m_rowOrder = order;
}

void CFlatSplitterWnd::SetColumnOrder(const std::vector<int>& order) {
    if (ValidOrder(order, size_t(m_nCols))) m_columnOrder = order;
}

void CFlatSplitterWnd::RecalcLayout() {
    if (!m_hWnd) return;
    CRect inside;
    GetInsideRect(inside);
    const int hit = TrackedHit();
    auto axis = [hit](std::vector<Info>& infos, int count, std::vector<int>& order, int available, int gap,
                      bool rows) {
        if (int(order.size()) != count) {
            order.resize(size_t(count));
            for (int i = 0; i < count; ++i) order[size_t(i)] = i;
        }
        std::vector<SplitterExtent> extents(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) extents[size_t(i)] = {infos[size_t(i)].nIdealSize, infos[size_t(i)].nMinSize,
                                                              infos[size_t(i)].nCurSize};
        FlatSplitterLayout(extents, order, available, gap, hit, rows);
        for (int i = 0; i < count; ++i) {
            infos[size_t(i)].nIdealSize = extents[size_t(i)].ideal;
            infos[size_t(i)].nCurSize = extents[size_t(i)].cur;
        }
    };
    axis(m_rows, m_nRows, m_rowOrder, inside.Height(), m_cySplitter, true);
    axis(m_cols, m_nCols, m_columnOrder, inside.Width(), m_cxSplitter, false);
    int y = inside.top;
    for (int r = 0; r < m_nRows; ++r) {
        const int h = m_rows[size_t(r)].nCurSize;
        int x = inside.left;
        for (int c = 0; c < m_nCols; ++c) {
            const int w = m_cols[size_t(c)].nCurSize;
            if (HWND pane = ::GetDlgItem(m_hWnd, IdFromRowCol(r, c))) {
                RECT now;
                ::GetWindowRect(pane, &now);
                ScreenToClient(&now);
                if (now.left != x || now.top != y || now.right != x + w || now.bottom != y + h)
                    ::MoveWindow(pane, x, y, w, h, TRUE);
            }
            x += w + m_cxSplitter;
        }
        y += h + m_cySplitter;
    }
    LayoutScrollBars(inside);
    // The size box sizes the frame only where the frame can be sized.
    if (m_sizeBox && m_sizeBox->m_hWnd) m_sizeBox->EnableWindow(GetSizingParent() != nullptr);
    Invalidate(FALSE);
}

CWnd* CFlatSplitterWnd::GetSizingParent() const {
    CWnd* parent = GetParent();
    if (parent && !(parent->GetStyle() & WS_THICKFRAME)) parent = parent->GetParent();
    return parent && (parent->GetStyle() & WS_THICKFRAME) && !parent->IsZoomed() ? parent : nullptr;
}

namespace {
// A row (column) index past the last of 16: its panes get ids no pane has while others move past.
const int kParkedIndex = 16;
}  // namespace

// Gives the panes of row (column) `from` the ids of row (column) `to`.
void CFlatSplitterWnd::RenumberPanes(bool rows, int from, int to) {
    const int across = rows ? m_nCols : m_nRows;
    auto id = [this, rows](int index, int k) {
        if (index == kParkedIndex) return IdFromRowCol(kParkedIndex + 1, k);
        return rows ? IdFromRowCol(index, k) : IdFromRowCol(k, index);
    };
    for (int k = 0; k < across; ++k)
        if (HWND pane = ::GetDlgItem(m_hWnd, id(from, k))) ::SetWindowLongW(pane, GWL_ID, id(to, k));
}

void CFlatSplitterWnd::HideSlice(bool rows, int index) {
    int& count = rows ? m_nRows : m_nCols;
    int& hidden = rows ? m_hiddenRow : m_hiddenColumn;
    std::vector<Info>& infos = rows ? m_rows : m_cols;
    if (!m_hWnd || hidden >= 0 || index < 0 || index >= count || count < 2) return;
    const int across = rows ? m_nCols : m_nRows;
    for (int k = 0; k < across; ++k)
        if (CWnd* pane = rows ? GetPane(index, k) : GetPane(k, index)) pane->ShowWindow(SW_HIDE);
    RenumberPanes(rows, index, kParkedIndex);
    for (int i = index + 1; i < count; ++i) RenumberPanes(rows, i, i - 1);
    --count;
    RenumberPanes(rows, kParkedIndex, count);
    infos[size_t(count)].nCurSize = infos[size_t(index)].nCurSize;
    hidden = index;
    RecalcLayout();
}

void CFlatSplitterWnd::ShowSlice(bool rows) {
    int& count = rows ? m_nRows : m_nCols;
    int& hidden = rows ? m_hiddenRow : m_hiddenColumn;
    std::vector<Info>& infos = rows ? m_rows : m_cols;
    if (!m_hWnd || hidden < 0) return;
    const int index = hidden;
    const int parked = count;
    const int saved = infos[size_t(parked)].nCurSize;
    ++count;
    RenumberPanes(rows, parked, kParkedIndex);
    for (int i = parked - 1; i >= index; --i) RenumberPanes(rows, i, i + 1);
    RenumberPanes(rows, kParkedIndex, index);
    const int across = rows ? m_nCols : m_nRows;
    for (int k = 0; k < across; ++k)
        if (CWnd* pane = rows ? GetPane(index, k) : GetPane(k, index)) pane->ShowWindow(SW_SHOWNOACTIVATE);
    for (int i = parked; i > index; --i) infos[size_t(i)].nIdealSize = infos[size_t(i - 1)].nCurSize;
    infos[size_t(index)].nIdealSize = saved;
    hidden = -1;
    RecalcLayout();
}

void CFlatSplitterWnd::HideRow(int row) { HideSlice(true, row); }

void CFlatSplitterWnd::ShowRow() { ShowSlice(true); }

void CFlatSplitterWnd::HideColumn(int column) {
    if (m_hWnd && m_hiddenColumn < 0 && column >= 0 && column < m_nCols && m_nCols >= 2) {
        // The active pane moves on to the next column of its row first.
        auto* frame = dynamic_cast<CFrameWnd*>(GetParentFrame());
        int activeRow = -1, activeColumn = -1;
        if (frame && IsChildPane(frame->GetActiveView(), &activeRow, &activeColumn) && activeColumn == column) {
            if (auto* next = dynamic_cast<CView*>(GetPane(activeRow, (column + 1) % m_nCols))) frame->SetActiveView(next);
        }
    }
    HideSlice(false, column);
}

void CFlatSplitterWnd::ShowColumn() { ShowSlice(false); }

int CFlatSplitterWnd::GetHiddenRowSize() const {
    return m_hiddenRow >= 0 ? m_rows[size_t(m_nRows)].nCurSize : 0;
}

void CFlatSplitterWnd::SetHiddenRowSize(int size) {
    if (m_hiddenRow >= 0) m_rows[size_t(m_nRows)].nCurSize = std::max(0, size);
}

void CFlatSplitterWnd::OnPaint() {
    CPaintDC dc(this);
    RECT client;
    GetClientRect(&client);
    // Bars, gaps and the one-pixel borders round the panes, all in the one colour.
    dc.FillSolidRect(&client, m_colour);
    CRect inside;
    GetInsideRect(inside);
    DrawAllSplitBars(&dc, inside.Width(), inside.Height());
}
