// The views' splitter: panes follow the mouse while a bar is dragged, panes of a row (column)
// scroll together, the wheel scrolls the pane under the pointer, pane scroll bars can be hidden
// for good, cells can be filled instead of bordered, and the owning frame adjusts the layout and
// hears double clicks through two hooks. Bars, borders and the size box are in screen colour 94.
#pragma once

#include <map>
#include <vector>

#include "ui/framework/bars/FlatSplitterWnd.h"

class CFrameWnd;
struct IScreenColors;

// A pane scroll bar hidden for good: kind 0 a column's horizontal bar, 1 a row's vertical bar.
struct CSplitterPaneScroll {
    int index = 0;
    int kind = 0;
};

class CSplitterWndEx : public CFlatSplitterWnd {
public:
    class IRecalcLayoutHook {
    public:
        virtual void OnRecalcLayout(CSplitterWndEx* splitter) = 0;
        virtual int GetHScrollHeight() { return 18; }
        virtual int GetVScrollWidth() { return 18; }

    protected:
        ~IRecalcLayoutHook() = default;
    };
    class IDoubleClickHook {
    public:
        virtual void OnSplitterDoubleClick(int hit) = 0;

    protected:
        ~IDoubleClickHook() = default;
    };

    CSplitterWndEx(IRecalcLayoutHook* layoutHook, IDoubleClickHook* doubleClickHook, BOOL fillBesideHiddenBars,
                   IScreenColors& colors);

    void RecalcLayout() override;
    // The row bar below row 0 and its intersections never take the mouse; the bar right of
    // column 0 only from 2 pixels below row 0 down, and not in a collapsed row 2's minimum above
    // the bottom.
    int HitTest(CPoint pt) const override;
    void GetInsideRect(CRect& rect) const override;
    void DrawAllSplitBars(CDC* pDC, int cxInside, int cyInside) override;
    // Codes of 0xFF scroll nothing in that direction.
    BOOL DoScrollEx(CView* view, UINT hCode, UINT vCode, UINT pos, BOOL doScroll);
    BOOL DoScroll(CView* pViewFrom, UINT nScrollCode, BOOL bDoScroll) override;
    // SB_HORZ: every pane in the view's column takes the position (without a redraw).
    void SyncHorzScrollPos(CView* view, int bar, int pos);

    void AddFilledCell(int column, int row);
    void HideScrollBar(CScrollBar* bar, int index, int kind);
    // Kept only when the pane has none yet.
    void SetWheelTarget(int row, int column, CView* view);
    CView* GetWheelTarget(int row, int column) const;
    // Every pane scroll bar not hidden for good.
    virtual void ShowScrollBars(BOOL show);
    int GetVScrollWidth() const;
    int GetHScrollHeight() const;
    // A cell of a row of size 0 between the first and the last; nothing by default.
    virtual void OnCollapsedCell(CDC* pDC, int row, int column, int x, int y, int width, BOOL flag);
    // Fills (without a DC invalidates) the corner right of and below the pane area.
    virtual void DrawSizeBoxArea(CDC* pDC);
    void SetFillBelowHiddenBars(BOOL fill) { m_fillBelow = fill; }

    void OnPaint();
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL IsFilledCell(int column, int row) const;
    BOOL IsHiddenForGood(int index, int kind) const;
    int CellWidth(int column) const;
    int CellHeight(int row) const;

    IRecalcLayoutHook* m_layoutHook;
    IDoubleClickHook* m_doubleClickHook;
    BOOL m_fillBeside;
    BOOL m_fillBelow = TRUE;
    std::vector<CPoint> m_filledCells;
    std::vector<CSplitterPaneScroll> m_hiddenBars;
    std::map<LONG, CView*> m_wheelTargets;
};

// A views' splitter whose zoom buttons' and faders' notifications go to the commands of the frame
// it lies in (the owner given, else its parent frame). A scroll hook hears when a bar or the wheel
// has scrolled the panes, so a view can set its bars after every pane of the row or column had it.
class CCommandSplitterWnd : public CSplitterWndEx {
public:
    class IScrolledHook {
    public:
        virtual void OnPanesScrolled() = 0;

    protected:
        ~IScrolledHook() = default;
    };
    CCommandSplitterWnd(IRecalcLayoutHook* hook, CFrameWnd* owner, IScreenColors& colors);
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void SetScrolledHook(IScrolledHook* hook) { m_scrolledHook = hook; }

    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);

protected:
    DECLARE_MESSAGE_MAP()

private:
    void Scrolled();

    CFrameWnd* m_owner;
    IScrolledHook* m_scrolledHook = nullptr;
};
