#include "foundation/ListBoxPairLine.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/CommCtrlLists.h"
#include "platform/user/Atom.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"


namespace {

ATOM g_thisAtom = 0;
// The lists' own procedure, taken from the left list; both lists go on to it.
WNDPROC g_listProc = nullptr;

LPCWSTR ThisProperty() { return MAKEINTATOM(g_thisAtom); }

RECT RectInParent(HWND window) {
    RECT rc = {0, 0, 0, 0};
    GetWindowRect(window, &rc);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

}  // namespace

CListBoxPairLine::CListBoxPairLine(INT penStyle, INT penWidth, COLORREF colour, COLORREF background)
    : m_penColour(colour), m_backgroundColour(background), m_penStyle(penStyle), m_penWidth(penWidth) {
    if (!g_thisAtom) g_thisAtom = GlobalAddAtomW(u"CListBoxPairLine_this_ptr");
}

void CListBoxPairLine::SetLineArea(const RECT& leftList, const RECT& rightList) {
    m_lineArea.left = leftList.right;
    m_lineArea.right = rightList.left;
    m_lineArea.top = std::min(leftList.top, rightList.top);
    m_lineArea.bottom = std::max(leftList.bottom, rightList.bottom);
}

int CListBoxPairLine::ChooseSelectedItem(const RECT* items, int count) {
    if (!items || count <= 0) return -1;
    for (int i = 0; i < count; ++i)
        if (items[i].top >= 0) return i;
    return count - 1;
}

void CListBoxPairLine::AnchorFromItem(const RECT& listInParent, const RECT& item, LONG* y, BOOL* visible) {
    const LONG middle = listInParent.top + item.top + (item.bottom - item.top) / 2;
    BOOL shown = TRUE;
    LONG at = middle;
    if (middle < listInParent.top) {
        at = listInParent.top;
        shown = FALSE;
    } else if (middle > listInParent.bottom) {
        at = listInParent.bottom;
        shown = FALSE;
    }
    if (y) *y = at;
    if (visible) *visible = shown;
}

int CListBoxPairLine::GetLinePath(LONG yLeft, BOOL leftVisible, LONG yRight, BOOL rightVisible, POINT points[4]) const {
    if (!leftVisible && !rightVisible) return 0;
    const LONG mid = m_lineArea.left + (m_lineArea.right - m_lineArea.left) / 2;
    int n = 0;
    if (leftVisible) points[n++] = POINT{m_lineArea.left, yLeft};
    points[n++] = POINT{mid, yLeft};
    points[n++] = POINT{mid, yRight};
    if (rightVisible) points[n++] = POINT{m_lineArea.right, yRight};
    return n;
}

BOOL CListBoxPairLine::Attach(HWND parent, HWND leftList, HWND rightList) {
    if (!parent || !IsWindow(leftList) || !IsWindow(rightList)) return FALSE;
    SetLineArea(RectInParent(leftList), RectInParent(rightList));
    for (HWND list : {leftList, rightList}) {
        WNDPROC replaced = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListBoxPairLine::PairLineListProc)));
        // Attached again: the lists already run through us and keep what they had.
        if (list == leftList && replaced != &CListBoxPairLine::PairLineListProc) g_listProc = replaced;
    }
    return SetPropW(parent, ThisProperty(), reinterpret_cast<HANDLE>(this));
}

BOOL CListBoxPairLine::GetAnchor(HWND list, LONG* y, BOOL* visible) const {
    if (!IsWindow(list)) return FALSE;
    WCHAR className[32] = {};
    GetClassNameW(list, className, 32);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(list, GWL_STYLE));
    std::vector<RECT> rects;
    if (_wcsicmp(className, u"SysListView32") == 0) {
        if ((style & LVS_TYPEMASK) != LVS_REPORT) return FALSE;
        auto itemRect = [&](LRESULT item) {
            RECT rc = {LVIR_BOUNDS, 0, 0, 0};
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rc));
            rects.push_back(rc);
        };
        if (style & LVS_SINGLESEL) {
            LRESULT item = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
            if (item < 0) return FALSE;
            itemRect(item);
        } else {
            LRESULT count = SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0);
            if (count <= 0) return FALSE;
            LRESULT item = -1;
            for (LRESULT i = 0; i < count; ++i) {
                item = SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(item), LVNI_SELECTED);
                if (item < 0) break;
                itemRect(item);
                if (rects.back().top >= 0) break;
            }
        }
    } else if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        LRESULT count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
        if (count <= 0) return FALSE;
        std::vector<int> items(static_cast<size_t>(count));
        LRESULT got = SendMessageW(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(items.data()));
        if (got <= 0) return FALSE;
        for (LRESULT i = 0; i < got && i < count; ++i) {
            RECT rc = {0, 0, 0, 0};
            SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(items[static_cast<size_t>(i)]), reinterpret_cast<LPARAM>(&rc));
            rects.push_back(rc);
            if (rc.top >= 0) break;
        }
    } else {
        LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (item < 0) return FALSE;
        RECT rc = {0, 0, 0, 0};
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&rc));
        rects.push_back(rc);
    }
    int chosen = ChooseSelectedItem(rects.data(), static_cast<int>(rects.size()));
    if (chosen < 0) return FALSE;
    AnchorFromItem(RectInParent(list), rects[static_cast<size_t>(chosen)], y, visible);
    return TRUE;
}

void CListBoxPairLine::Draw(HDC dc, HWND leftList, HWND rightList) const {
    LONG yLeft = 0, yRight = 0;
    BOOL leftVisible = FALSE, rightVisible = FALSE;
    if (!GetAnchor(leftList, &yLeft, &leftVisible) || !GetAnchor(rightList, &yRight, &rightVisible)) return;
    POINT points[4];
    int n = GetLinePath(yLeft, leftVisible, yRight, rightVisible, points);
    if (n == 0) return;
    SetBkColor(dc, m_backgroundColour);
    HPEN pen = CreatePen(m_penStyle, m_penWidth, m_penColour);
    if (!pen) return;
    SelectObject(dc, pen);
    MoveToEx(dc, points[0].x, points[0].y, nullptr);
    for (int i = 1; i < n; ++i) LineTo(dc, points[i].x, points[i].y);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

LRESULT CALLBACK CListBoxPairLine::PairLineListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND parent = GetParent(list);
    if (message == WM_DESTROY) {
        if (parent && g_thisAtom) RemovePropW(parent, ThisProperty());
    } else if (message == WM_VSCROLL || message == WM_MOUSEWHEEL) {
        auto* line = parent && g_thisAtom ? reinterpret_cast<CListBoxPairLine*>(GetPropW(parent, ThisProperty())) : nullptr;
        if (line) InvalidateRect(parent, &line->m_lineArea, TRUE);
    }
    return g_listProc ? CallWindowProcW(g_listProc, list, message, wParam, lParam)
                      : DefWindowProcW(list, message, wParam, lParam);
}

BOOL CListBoxPairLine::Attach(CWnd* parent, CWnd* leftList, CWnd* rightList) {
    if (!parent || !leftList || !rightList) return FALSE;
    return Attach(parent->GetSafeHwnd(), leftList->GetSafeHwnd(), rightList->GetSafeHwnd());
}

void CListBoxPairLine::Draw(CDC* dc, CWnd* leftList, CWnd* rightList) const {
    if (dc && leftList && rightList) Draw(dc->GetSafeHdc(), leftList->GetSafeHwnd(), rightList->GetSafeHwnd());
}
