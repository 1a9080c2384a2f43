// A list box whose rows are reordered by dragging: the drag list reports of the list box come to
// its own virtual operations, and the insertion mark is a line between rows drawn in the box.
#pragma once

#include "platform/mfc/Controls.h"

class CDragListBox : public CListBox {
    DECLARE_DYNAMIC(CDragListBox)
public:
    CDragListBox();
    ~CDragListBox() override;

    // The row under a screen point, -1 off the rows; autoScroll scrolls a line at the edges.
    int ItemFromPt(CPoint pt, BOOL bAutoScroll = TRUE) const;
    // The mark at the top of the row (the row count: below the last), -1 removes it.
    virtual void DrawInsert(int nItem);
    // The default marks the row under the point and lets the drag begin.
    virtual BOOL BeginDrag(CPoint pt);
    virtual void CancelDrag(CPoint pt);
    // The mark follows the point; the answer is the cursor (DL_STOPCURSOR off the rows).
    virtual UINT Dragging(CPoint pt);
    // The default moves the row's text and data before the row under the point.
    virtual void Dropped(int nSrcIndex, CPoint pt);
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    // The drag list subclass; done on creation, needed only for a window attached otherwise.
    BOOL MakeDragList();
    int GetInsertRow() const { return m_nLast; }

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnPaint();

protected:
    void MarkRect(int nItem, RECT* out) const;
    int m_nLast = -1;
    DECLARE_MESSAGE_MAP()
};
