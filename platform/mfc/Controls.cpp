/*
 * Creates the standard controls and carries out the operations too long for the header. Each
 * Create names a system window class and leaves the rest to CWnd::Create; the other operations
 * work on the window that results, through messages or the scroll bar functions. Drawing and
 * measuring requests travel the other way, from the parent back to the control's virtual handlers,
 * which do nothing here until a derived class overrides them.
 */
#include "platform/mfc/Controls.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

// Owner-drawn controls draw in their own class: the parent's WM_DRAWITEM comes back reflected.
BEGIN_MESSAGE_MAP(CButton, CWnd)
    ON_WM_DRAWITEM_REFLECT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CListBox, CWnd)
    ON_WM_DRAWITEM_REFLECT()
    ON_WM_MEASUREITEM_REFLECT()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CComboBox, CWnd)
    ON_WM_DRAWITEM_REFLECT()
    ON_WM_MEASUREITEM_REFLECT()
END_MESSAGE_MAP()

BOOL CButton::Create(LPCWSTR caption, DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"BUTTON", caption, style, rc, parent, id);
}
// Returns the bitmap shown before, so the caller can delete it if it owns it.
HBITMAP CButton::SetBitmap(HBITMAP h) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h)));
}
HBITMAP CButton::GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP)); }
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}

BOOL CEdit::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"EDIT", nullptr, style, rc, parent, id);
}
// SetSel(0, -1) selects the whole text, and a start of -1 removes the selection. EM_SETSEL does
// not scroll, hence the second message to bring the caret into view.
void CEdit::SetSel(int start, int end, BOOL noScroll) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    // The bounds come back through pointers because the message's return value has just 16 bits
    // for each, too few for long texts.
    SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
}
void CEdit::ReplaceSel(LPCWSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
}

BOOL CStatic::Create(LPCWSTR text, DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"STATIC", text, style, rc, parent, id);
}
HBITMAP CStatic::SetBitmap(HBITMAP h) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(h)));
}
HBITMAP CStatic::GetBitmap() const { return reinterpret_cast<HBITMAP>(SendMessage(STM_GETIMAGE, IMAGE_BITMAP)); }
HICON CStatic::SetIcon(HICON h) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(h))); }
HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON)); }

BOOL CListBox::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"LISTBOX", nullptr, style, rc, parent, id);
}
// Returns the length copied, or LB_ERR with s left empty when the index is bad.
int CListBox::GetText(int index, CString& s) const {
    s.Empty();
    int n = GetTextLen(index);
    if (n < 0) return LB_ERR;
    // GetBuffer(n) leaves room for the terminator beyond n characters, which LB_GETTEXT writes
    // too.
    WCHAR* buf = s.GetBuffer(n);
    int got = static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf)));
    // A failed read sets the length to 0, so s ends up empty rather than holding leftover buffer
    // contents.
    s.ReleaseBuffer(got < 0 ? 0 : got);
    return got;
}
void CListBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CListBox::MeasureItem(LPMEASUREITEMSTRUCT) {}

BOOL CComboBox::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"COMBOBOX", nullptr, style, rc, parent, id);
}
// Works as CListBox::GetText does, with the combo box messages and CB_ERR.
int CComboBox::GetLBText(int index, CString& s) const {
    s.Empty();
    int n = GetLBTextLen(index);
    if (n < 0) return CB_ERR;
    WCHAR* buf = s.GetBuffer(n);
    int got = static_cast<int>(SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buf)));
    s.ReleaseBuffer(got < 0 ? 0 : got);
    return got;
}
void CComboBox::DrawItem(LPDRAWITEMSTRUCT) {}
void CComboBox::MeasureItem(LPMEASUREITEMSTRUCT) {}

BOOL CScrollBar::Create(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    return CWnd::Create(u"SCROLLBAR", nullptr, style, rc, parent, id);
}
// Fills in cbSize in the caller's structure; fMask stays the caller's job and selects the fields
// to apply. The thumb position the system call returns is not passed on.
BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO info, BOOL redraw) {
    info->cbSize = sizeof(SCROLLINFO);
    ::SetScrollInfo(m_hWnd, SB_CTL, info, redraw);
    return TRUE;
}
BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) {
    info->cbSize = sizeof(SCROLLINFO);
    info->fMask = mask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, info);
}
int CScrollBar::GetScrollLimit() {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    if (!::GetScrollInfo(m_hWnd, SB_CTL, &si)) return 0;
    int page = static_cast<int>(si.nPage);
    // The thumb covers a page, so its top stops short of nMax: a range of 0 to 99 with a page of
    // 10 gives 99 - 9 = 90. Without a page the limit is nMax itself.
    return si.nMax - (page > 0 ? page - 1 : 0);
}
