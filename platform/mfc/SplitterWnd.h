// CSplitterWnd, static form: a grid of panes (views, usually) separated by bars the user drags
// to share the space. Pane ids are AFX_IDW_PANE_FIRST + row * 16 + column, so the first pane
// stands where a frame looks for its view.
#pragma once

#include <vector>

#include "platform/mfc/Wnd.h"

struct CCreateContext;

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

    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    void OnSize(UINT nType, int cx, int cy);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnPaint();

    int m_cxSplitter = 7, m_cySplitter = 7;

protected:
    struct Info {
        int nIdealSize = 0;
        int nMinSize = 10;
        int nCurSize = 0;
    };
    // Which bar is under the point: the row bar index (horizontal) or column bar index, or -1.
    void HitBar(CPoint point, int* rowBar, int* colBar) const;
    std::vector<Info> m_rows, m_cols;
    int m_nRows = 0, m_nCols = 0;
    int m_trackRow = -1, m_trackCol = -1;
    DECLARE_MESSAGE_MAP()
};
