/*
 * Adds check boxes to an owner-drawn list box by keeping one flag per line in m_checks, matched to
 * the lines by index. Mouse and space-bar input is caught in WindowProc and ends in SetCheck,
 * which stores the flag and invalidates just that line; DrawItem then reads it back through
 * GetCheck. Item data is left to the caller.
 */
#include "ui/framework/CheckListBox.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

// Side of the square box in pixels.
constexpr int kBoxSize = 11;

}  // namespace

int CCheckListBox::AddCheckedString(LPCWSTR text, BOOL checked, DWORD_PTR data) {
    const int line = AddString(text);
    // Negative covers both LB_ERR and LB_ERRSPACE; no flag is stored then.
    if (line < 0) return line;
    if (size_t(line) >= m_checks.size()) m_checks.resize(size_t(line) + 1, FALSE);
    m_checks[size_t(line)] = checked ? TRUE : FALSE;
    SetItemData(line, data);
    return line;
}

BOOL CCheckListBox::GetCheck(int line) const {
    return line >= 0 && size_t(line) < m_checks.size() ? m_checks[size_t(line)] : FALSE;
}

// Lines that did not come in through AddCheckedString may have no flag, and are ignored here.
void CCheckListBox::SetCheck(int line, BOOL checked) {
    if (line < 0 || size_t(line) >= m_checks.size()) return;
    m_checks[size_t(line)] = checked ? TRUE : FALSE;
    RECT r{};
    if (m_hWnd && SendMessage(LB_GETITEMRECT, WPARAM(line), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
        ::InvalidateRect(m_hWnd, &r, TRUE);
}

void CCheckListBox::Toggle(int line) { SetCheck(line, GetCheck(line) ? FALSE : TRUE); }

void CCheckListBox::MeasureItem(LPMEASUREITEMSTRUCT measure) {
    // Gives a line height of 11 + 5 = 16 pixels, whatever the font.
    if (measure) measure->itemHeight = kBoxSize + 5;
}

void CCheckListBox::DrawItem(LPDRAWITEMSTRUCT draw) {
    // An empty list with the focus is drawn with item -1.
    if (!draw || int(draw->itemID) < 0) return;
    HDC dc = draw->hDC;
    const RECT& r = draw->rcItem;
    const BOOL selected = (draw->itemState & ODS_SELECTED) ? TRUE : FALSE;
    HBRUSH ground = ::CreateSolidBrush(::GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    ::FillRect(dc, &r, ground);
    ::DeleteObject(ground);
    // The box, and in it a tick when checked.
    const int top = r.top + (r.bottom - r.top - kBoxSize) / 2;
    RECT box = {r.left + 2, top, r.left + 2 + kBoxSize, top + kBoxSize};
    HBRUSH white = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
    ::FillRect(dc, &box, white);
    ::DeleteObject(white);
    HBRUSH frame = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOWTEXT));
    ::FrameRect(dc, &box, frame);
    ::DeleteObject(frame);
    if (GetCheck(int(draw->itemID))) {
        HPEN pen = ::CreatePen(PS_SOLID, 2, ::GetSysColor(COLOR_WINDOWTEXT));
        HGDIOBJ old = ::SelectObject(dc, pen);
        ::MoveToEx(dc, box.left + 2, box.top + 5, nullptr);
        ::LineTo(dc, box.left + 4, box.top + 8);
        ::LineTo(dc, box.left + 9, box.top + 2);
        ::SelectObject(dc, old);
        ::DeleteObject(pen);
    }
    CString text;
    // Needs LBS_HASSTRINGS; without it an owner-drawn list returns item data instead of text.
    GetText(int(draw->itemID), text);
    RECT at = r;
    at.left += kBoxColumn + 2;
    const int mode = ::SetBkMode(dc, TRANSPARENT);
    const COLORREF ink = ::SetTextColor(dc, ::GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::DrawTextW(dc, text.GetString(), -1, &at, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SetTextColor(dc, ink);
    ::SetBkMode(dc, mode);
}

LRESULT CCheckListBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
        // The base goes first, so selection and caret have moved before the box is toggled.
        const LRESULT result = CListBox::WindowProc(message, wParam, lParam);
        const LRESULT at = SendMessage(LB_ITEMFROMPOINT, 0, lParam);
        // The high word is nonzero for a point outside the client area. With a column of 16, x =
        // 15 toggles and x = 16 just selects.
        if (!HIWORD(at) && GET_X_LPARAM(lParam) < kBoxColumn) Toggle(int(LOWORD(at)));
        return result;
    }
    if (message == WM_CHAR && wParam == L' ') {
        // The selected lines take the check the line with the caret does not have.
        const int caret = int(SendMessage(LB_GETCARETINDEX));
        // With the caret on an unchecked line, a mixed selection becomes checked throughout;
        // pressing space again clears it.
        const BOOL to = GetCheck(caret >= 0 ? caret : GetCurSel()) ? FALSE : TRUE;
        for (int i = 0; i < GetCount(); ++i)
            if (GetSel(i) > 0) SetCheck(i, to);
        return 0;
    }
    return CListBox::WindowProc(message, wParam, lParam);
}
