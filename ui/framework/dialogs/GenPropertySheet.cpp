/*
 * Rearranges a property sheet after the base has laid it out. ArrangeButtons measures the window,
 * page and tab control, works out new rectangles in S and P, and applies them at the end. It runs
 * once from OnInitDialog and then after each later base layout, with m_arranged holding it back
 * until the first pass is done. OnCommand stores the active page for the next opening.
 */
#include "ui/framework/dialogs/GenPropertySheet.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Window.h"

CGenPropertySheet::CGenPropertySheet(LPCWSTR caption, CWnd* parent, UINT firstPage)
    : CPropertySheet(caption ? caption : u"", parent, firstPage) {
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
}

namespace {
// Gives the child's rectangle in the parent's client coordinates, the ones SetWindowPos expects
// when it moves a child.
RECT SheetChildRect(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
}  // namespace

BOOL CGenPropertySheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    ArrangeButtons();
    m_arranged = TRUE;
    return result;
}

void CGenPropertySheet::Layout() {
    CPropertySheet::Layout();
    if (!m_arranged) return;
    ArrangeButtons();
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CGenPropertySheet::ArrangeButtons() {
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd || !m_hTab) return;

    const LONG units = GetDialogBaseUnits();
    // Base units are 4 horizontal and 8 vertical dialog units, so both gaps are 4 dialog units:
    // base units of 8 by 16 give 8 pixels each way.
    const int gapX = LOWORD(units) * 4 / 4;
    const int gapY = HIWORD(units) * 4 / 8;

    RECT S{};
    ::GetWindowRect(m_hWnd, &S);
    RECT P = SheetChildRect(m_hWnd, page->m_hWnd);
    RECT T = SheetChildRect(m_hWnd, m_hTab);
    int right = P.right, top = P.top;

    if (GetPageCount() == 1) {
        if (m_strCaption.IsEmpty()) {
            // An empty sheet caption is filled from the page's caption or, failing that, from its
            // window text.
            m_strCaption = page->m_strCaption;
            if (m_strCaption.IsEmpty()) page->GetWindowText(m_strCaption);
            SetWindowText(m_strCaption.GetString());
        }
        ::SetWindowPos(m_hTab, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        ::ShowWindow(m_hTab, SW_HIDE);
        // The page moves up over the hidden tab strip: with the page at 30 and the tab at 8, up is
        // 22, the page lands at 8 and the window loses 22.
        const int up = P.top - T.top;
        ::OffsetRect(&P, 0, -up);
        S.bottom -= up;
        right = std::max(right, int(P.right));
        top = std::min(top, int(P.top));
    } else {
        right = std::max(right, int(T.right));
        top = std::min(top, int(T.top));
    }

    // A tool window keeps its buttons where they are; tab and page shift together until the tab
    // sits at 1,1, and the window size changes by the same amount.
    if (GetExStyle() & WS_EX_TOOLWINDOW) {
        const int dx = 1 - T.left, dy = 1 - T.top;
        ::SetWindowPos(m_hTab, nullptr, 1, 1, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        ::OffsetRect(&P, dx, dy);
        S.right += dx;
        S.bottom += dy;
    } else {
        const int x = right + gapX;
        int y = top;
        int tallest = 0, widest = 0, lowest = 0;
        for (int id : {IDOK, IDCANCEL, IDHELP}) {
            HWND b = Button(id);
            // A missing button takes no place in the column. With top 8, height 23 and gap 8, the
            // buttons go to 8, 39 and 70.
            if (!b) continue;
            RECT br = SheetChildRect(m_hWnd, b);
            const int w = br.right - br.left, h = br.bottom - br.top;
            ::SetWindowPos(b, nullptr, x, y, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
            lowest = std::max(lowest, y + h);
            y += h + gapY;
            tallest = std::max(tallest, h + gapY);
            widest = std::max(widest, x + w);
        }
        // The buttons have left their row under the page, so one button height and gap comes off
        // the window.
        S.bottom -= tallest;
        S.right = S.left + P.left + widest;
        // The window must still hold the page and the buttons with a margin like the page's.
        RECT client{}, window{};
        ::GetClientRect(m_hWnd, &client);
        ::GetWindowRect(m_hWnd, &window);
        // A client rectangle starts at 0,0, so its right and bottom are sizes, and the difference
        // is the frame and title bar.
        const int frameW = (window.right - window.left) - client.right;
        const int frameH = (window.bottom - window.top) - client.bottom;
        const int needW = widest + P.left + frameW;
        const int needH = std::max(int(P.bottom), lowest) + top + frameH;
        // These can only enlarge S, so the height taken off above comes back where the page or the
        // lowest button needs it.
        S.right = std::max(int(S.right), int(S.left) + needW);
        S.bottom = std::max(int(S.bottom), int(S.top) + needH);
    }
    if (HWND apply = Button(ID_APPLY_NOW)) ::SetWindowTextW(apply, u"");
    ::SetWindowPos(page->m_hWnd, nullptr, P.left, P.top, P.right - P.left, P.bottom - P.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, S.right - S.left, S.bottom - S.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOREDRAW);
}

BOOL CGenPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Read before the base handles the command, which may close the sheet. GetActiveIndex can be
    // negative, and the cast would turn that into a huge page number, hence the 0.
    if (id == IDOK || id == IDCANCEL) m_psh.nStartPage = UINT(std::max(0, GetActiveIndex()));
    return CPropertySheet::OnCommand(wParam, lParam);
}
