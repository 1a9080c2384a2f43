// CSplitterWnd, static form: a grid of panes (views, usually) separated by bars the user drags
// to share the space. Pane ids are AFX_IDW_PANE_FIRST + row * 16 + column, so the first pane
// stands where a frame looks for its view. Made with WS_HSCROLL and/or WS_VSCROLL, the splitter
// keeps the scroll bars itself, shared by its panes: one horizontal bar under each column and one
// vertical bar right of each row (AFX_IDW_HSCROLL_FIRST + column, AFX_IDW_VSCROLL_FIRST + row),
// with a size box (AFX_IDW_SIZE_BOX) where both kinds meet.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/mfc/Wnd.h"

struct CCreateContext;
class CDC;
class CScrollBar;
class CView;

#define AFX_IDW_HSCROLL_FIRST 0xEA00
#define AFX_IDW_VSCROLL_FIRST 0xEA10
#define AFX_IDW_SIZE_BOX 0xEA20

class CSplitterWnd : public CWnd {
    DECLARE_DYNAMIC(CSplitterWnd)
public:
    CSplitterWnd() = default;

    // Up to 16 rows and 16 columns.
    BOOL CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle = WS_CHILD | WS_VISIBLE,
                      UINT nID = 0xE900);
    // The pane's ideal size is sizeInit (its row's height and column's width).
    BOOL CreateView(int row, int col, CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext);

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nCols; }
    CWnd* GetPane(int row, int col) const;
    int IdFromRowCol(int row, int col) const { return 0xE900 + row * 16 + col; }
    BOOL IsChildPane(CWnd* pWnd, int* pRow, int* pCol);
    void GetRowInfo(int row, int& cyCur, int& cyMin) const;
    void SetRowInfo(int row, int cyIdeal, int cyMin);
    void GetColumnInfo(int col, int& cxCur, int& cxMin) const;
    void SetColumnInfo(int col, int cxIdeal, int cxMin);
    // Rows and columns get their ideal sizes; the last takes what is left.
    virtual void RecalcLayout();

    // Hit codes: 0 nothing, 101 + k the bar below row k, 201 + k the bar right of column k,
    // 301 + 15 x row + column where the bars below the row and right of the column cross.
    virtual int HitTest(CPoint pt) const;
    // The area the panes share: the client less the scroll bars.
    virtual void GetInsideRect(CRect& rect) const;
    enum ESplitType { splitBox, splitBar, splitIntersection, splitBorder };
    // Draws one part, or with no DC only invalidates its rectangle.
    virtual void OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect);
    // The bars and the borders round the panes.
    virtual void DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside);
    // The splitter's scroll bars and its size box (SBS_SIZEBOX in the style) are made here.
    virtual BOOL CreateScrollBarCtrl(DWORD dwStyle, UINT nID);

    // The shared scroll bar a pane uses (SB_HORZ: its column's, SB_VERT: its row's); null.
    CScrollBar* GetPaneScrollBar(CWnd* pane, int nBar) const;
    // Scrolls the view with the code (low byte horizontal, high byte vertical; 0xFF none) and
    // keeps the other panes of its row (vertically) and column (horizontally) with it.
    virtual BOOL DoScroll(CView* pViewFrom, UINT nScrollCode, BOOL bDoScroll);
    virtual BOOL DoScrollBy(CView* pViewFrom, CSize sizeScroll, BOOL bDoScroll);
    // The pane of the frame's active view, else the pane holding the focus; null.
    virtual CWnd* GetActivePane(int* pRow = nullptr, int* pCol = nullptr);
    virtual void SetActivePane(int row, int col, CWnd* pWnd = nullptr);
    BOOL HasHScroll() const { return m_bHasHScroll; }
    BOOL HasVScroll() const { return m_bHasVScroll; }

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnPaint();
    // The shared bars' notifications go to the pane of the active row (column), else the first.
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);

    int m_cxSplitter = 7, m_cySplitter = 7;
    // Pixels of border round the pane area (the framework's client border).
    int m_cxBorder = 0, m_cyBorder = 0;

protected:
    struct Info {
        int nIdealSize = 0;
        int nMinSize = 10;
        int nCurSize = 0;
    };
    // Which bar is under the point: the row bar index (horizontal) or column bar index, or -1.
    void HitBar(CPoint point, int* rowBar, int* colBar) const;
    // Places the scroll bars and the size box round the inside rectangle.
    void LayoutScrollBars(const CRect& inside);
    void ScrollFromBar(BOOL horizontal, UINT nSBCode, CScrollBar* pScrollBar);
    // scroll(view, kScrollTheView) scrolls the view itself, then scroll(pane, SB_VERT) each other
    // pane of its row and scroll(pane, SB_HORZ) each other pane of its column, each from the
    // bar's old place.
    static constexpr int kScrollTheView = -1;
    BOOL ScrollWithPanes(CView* from, const std::function<BOOL(CView* pane, int axis)>& scroll);
    // The splitter keeps the scroll bar controls it made (a derived splitter's own kinds too).
    void AdoptScrollBar(std::unique_ptr<CWnd> bar);
    std::vector<Info> m_rows, m_cols;
    int m_nRows = 0, m_nCols = 0;
    int m_trackRow = -1, m_trackCol = -1;
    BOOL m_bHasHScroll = FALSE, m_bHasVScroll = FALSE;
    std::vector<std::unique_ptr<CWnd>> m_scrollBars;
    DECLARE_MESSAGE_MAP()
};
