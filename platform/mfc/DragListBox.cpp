/*
 * Lets rows of a list box be reordered by dragging and shows a line where the dragged row would
 * land. OnChildNotify takes the drag list messages apart and calls BeginDrag, Dragging, Dropped or
 * CancelDrag. These move the mark through DrawInsert, which stores its row in m_nLast and
 * invalidates, while OnPaint does the drawing.
 */
#include "platform/mfc/DragListBox.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Message.h"

IMPLEMENT_DYNAMIC(CDragListBox, CListBox)

BEGIN_MESSAGE_MAP(CDragListBox, CListBox)
    ON_WM_CREATE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDragListBox::CDragListBox() = default;
CDragListBox::~CDragListBox() = default;

int CDragListBox::OnCreate(LPCREATESTRUCT cs) {
    if (CListBox::OnCreate(cs) == -1) return -1;
    return MakeDragList() ? 0 : -1;
}

BOOL CDragListBox::MakeDragList() { return ::MakeDragList(m_hWnd); }

int CDragListBox::ItemFromPt(CPoint pt, BOOL bAutoScroll) const { return LBItemFromPt(m_hWnd, pt, bAutoScroll); }

void CDragListBox::MarkRect(int nItem, RECT* out) const {
    *out = RECT{0, 0, 0, 0};
    const int count = GetCount();
    if (nItem < 0 || nItem > count || count == 0) return;
    RECT row = {0, 0, 0, 0};
    SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(std::min(nItem, count - 1)), reinterpret_cast<LPARAM>(&row));
    // In a box of three rows, each 16 high and starting at 0, item 2 gives y = 32 and a mark from
    // 31 to 33. Item 3, the count, uses the bottom of the last row, so y = 48.
    const int y = nItem < count ? row.top : row.bottom;
    *out = RECT{row.left, y - 1, row.right, y + 1};
}

void CDragListBox::DrawInsert(int nItem) {
    if (nItem == m_nLast || !m_hWnd) return;
    RECT old, next;
    MarkRect(m_nLast, &old);
    MarkRect(nItem, &next);
    // Stored before UpdateWindow, because OnPaint runs inside that call and reads it.
    m_nLast = nItem;
    if (!IsRectEmpty(&old)) InvalidateRect(&old, FALSE);
    if (!IsRectEmpty(&next)) InvalidateRect(&next, FALSE);
    UpdateWindow();
}

void CDragListBox::OnPaint() {
    // The control paints its rows first, or they would cover the line.
    Default();
    RECT mark;
    MarkRect(m_nLast, &mark);
    if (IsRectEmpty(&mark)) return;
    CClientDC dc(this);
    dc.FillSolidRect(&mark, GetSysColor(COLOR_WINDOWTEXT));
}

BOOL CDragListBox::BeginDrag(CPoint pt) {
    m_nLast = -1;
    DrawInsert(ItemFromPt(pt));
    return TRUE;
}

void CDragListBox::CancelDrag(CPoint) { DrawInsert(-1); }

UINT CDragListBox::Dragging(CPoint pt) {
    const int index = ItemFromPt(pt);
    DrawInsert(index);
    return index == -1 ? DL_STOPCURSOR : DL_MOVECURSOR;
}

void CDragListBox::Dropped(int nSrcIndex, CPoint pt) {
    DrawInsert(-1);
    int dest = ItemFromPt(pt, FALSE);
    // Dropping a row on itself or on the row right after it would leave the order as it is.
    if (nSrcIndex == -1 || dest == -1 || dest == nSrcIndex || dest == nSrcIndex + 1) return;
    CString text;
    GetText(nSrcIndex, text);
    const DWORD_PTR data = GetItemData(nSrcIndex);
    DeleteString(static_cast<UINT>(nSrcIndex));
    // Deleting the source moves later rows up by one. Row 1 dropped on row 4 goes in at 3, still
    // before the same row; row 4 dropped on row 1 goes in at 1.
    if (nSrcIndex < dest) --dest;
    dest = InsertString(dest, text.GetString());
    SetItemData(dest, data);
    SetCurSel(dest);
}

BOOL CDragListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The message number is assigned at run time, so it is compared here and cannot be a case
    // label.
    static const UINT dragList = RegisterWindowMessageW(DRAGLISTMSGSTRING);
    if (message != dragList || !lParam) return CListBox::OnChildNotify(message, wParam, lParam, pResult);
    const auto* info = reinterpret_cast<const DRAGLISTINFO*>(lParam);
    const CPoint pt(info->ptCursor);
    LRESULT result = 0;
    switch (info->uNotification) {
    case DL_BEGINDRAG: result = BeginDrag(pt); break;
    case DL_CANCELDRAG: CancelDrag(pt); break;
    case DL_DRAGGING: result = static_cast<LRESULT>(Dragging(pt)); break;
    case DL_DROPPED: Dropped(GetCurSel(), pt); break;
    default: return FALSE;
    }
    if (pResult) *pResult = result;
    return TRUE;
}
