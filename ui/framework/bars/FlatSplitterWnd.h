// A splitter drawn flat in one colour, with one-pixel borders round its panes, a sizing order per
// axis (which entry gets its ideal size first, the last one in the order stretching), and one row
// and one column that can be hidden with their panes kept.
#pragma once

#include <vector>

#include "platform/mfc/SplitterWnd.h"

class CSizeBox;

// One row or column as the layout sees it.
struct SplitterExtent {
    int ideal = 0;
    int min = 0;
    int cur = 0;
};

// The splitter's hit codes of the bars and intersections it tracks: 101 + k below row k,
// 201 + k right of column k, 301 + 15 x row + column at an intersection; 0 when nothing is tracked.
enum : int { kSplitHitNone = 0, kSplitHitRowBar = 101, kSplitHitColumnBar = 201, kSplitHitIntersection = 301 };

// Shares `available` pixels out over the entries of one axis, `gap` pixels between neighbours.
// `order` is the sizing order (taken as 0 .. n-1 when its length is not n); `trackedHit` the hit
// code being dragged. Sizes stay as they are while a split box or a bar of the other axis is
// tracked.
void FlatSplitterLayout(std::vector<SplitterExtent>& entries, const std::vector<int>& order, int available,
                        int gap, int trackedHit, bool rowAxis);

class CFlatSplitterWnd : public CSplitterWnd {
public:
    explicit CFlatSplitterWnd(COLORREF colour);
    ~CFlatSplitterWnd() override;

    void RecalcLayout() override;
    // Split box: two nested frames in the colour; bar: filled one pixel wider each side;
    // intersection: nothing; border: a frame in the colour and inside it one darker at the top
    // left and lighter at the bottom right.
    void OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect) override;
    // The size box is a flat one in the colour.
    BOOL CreateScrollBarCtrl(DWORD dwStyle, UINT nID) override;
    CSizeBox* GetSizeBox() const { return m_sizeBox; }
    // The parent, or its parent when the parent has no sizing border; null unless that one has
    // a sizing border and is not maximised.
    CWnd* GetSizingParent() const;

    // Taken only with exactly one entry per row (column).
    void SetRowOrder(const std::vector<int>& order);
    void SetColumnOrder(const std::vector<int>& order);

    // One row and one column can be hidden at a time; their panes stay, hidden.
    void HideRow(int row);
    void ShowRow();
    void HideColumn(int column);
    void ShowColumn();
    int GetHiddenRow() const { return m_hiddenRow; }
    int GetHiddenColumn() const { return m_hiddenColumn; }
    // The size the hidden row gets back.
    int GetHiddenRowSize() const;
    void SetHiddenRowSize(int size);

    COLORREF GetColor() const { return m_colour; }
    // Pixels of border on each side of the pane area.
    static const int kBorder = 1;

    void OnPaint();

protected:
    int TrackedHit() const;
    DECLARE_MESSAGE_MAP()

private:
    void RenumberPanes(bool rows, int from, int to);
    void HideSlice(bool rows, int index);
    void ShowSlice(bool rows);

    COLORREF m_colour;
    CSizeBox* m_sizeBox = nullptr;  // kept among the splitter's scroll bars
    int m_hiddenRow = -1;
    int m_hiddenColumn = -1;
    std::vector<int> m_rowOrder;
    std::vector<int> m_columnOrder;
};
