#include "platform/mfc/ControlBar.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
    ON_WM_PAINT()
    ON_MESSAGE(WM_IDLEUPDATECMDUI, &CControlBar::OnIdleUpdateCmdUIMessage)
END_MESSAGE_MAP()

BOOL CControlBar::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) {
        RegisterFrameworkClass();
        cs.lpszClass = AFX_WND_CLASS;
    }
    return TRUE;
}

BOOL CControlBar::CreateBar(DWORD dwStyle, CWnd* pParentWnd, UINT nID) {
    // The bar styles stay in the object; only the window's own bits go to the window.
    m_dwStyle = dwStyle & CBRS_ALL;
    m_pDockSite = pParentWnd && pParentWnd->IsFrameWnd() ? static_cast<CFrameWnd*>(pParentWnd) : nullptr;
    DWORD wndStyle = (dwStyle & ~CBRS_ALL) | WS_CHILD | WS_CLIPSIBLINGS;
    if (!CreateEx(0, nullptr, nullptr, wndStyle, RECT{0, 0, 0, 0}, pParentWnd, nID)) return FALSE;
    if (m_pDockSite) m_pDockSite->RecalcLayout();
    return TRUE;
}

void CControlBar::PostNcDestroy() {
    if (m_bAutoDelete) delete this;
}

void CControlBar::EnableDocking(DWORD dwDockStyle) { m_dwDockStyle = dwDockStyle & CBRS_ALIGN_ANY; }

BOOL CControlBar::IsFloating() const { return (m_dwStyle & CBRS_FLOATING) != 0; }

BOOL CControlBar::IsHorz() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0 || !(m_dwStyle & CBRS_ORIENT_VERT); }

CFrameWnd* CControlBar::GetDockingFrame() const {
    // A floating bar's parent frame is its tool window; the frame it belongs to is the site.
    if (m_pDockSite) return m_pDockSite;
    CWnd* f = GetParentFrame();
    return f ? static_cast<CFrameWnd*>(f) : nullptr;
}

void CControlBar::CalcInsideRect(CRect& rect, BOOL bHorz) const {
    if (m_dwStyle & CBRS_BORDER_LEFT) rect.left += 1;
    if (m_dwStyle & CBRS_BORDER_TOP) rect.top += 1;
    if (m_dwStyle & CBRS_BORDER_RIGHT) rect.right -= 1;
    if (m_dwStyle & CBRS_BORDER_BOTTOM) rect.bottom -= 1;
    if (bHorz) {
        rect.left += m_cxLeftBorder;
        rect.top += m_cyTopBorder;
        rect.right -= m_cxRightBorder;
        rect.bottom -= m_cyBottomBorder;
    } else {
        rect.left += m_cyTopBorder;
        rect.top += m_cxLeftBorder;
        rect.right -= m_cyBottomBorder;
        rect.bottom -= m_cxRightBorder;
    }
}

CSize CControlBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
    CSize size;
    CRect inside(0, 0, 0, 0);
    CalcInsideRect(inside, bHorz);
    // What the borders take: the outside grows by as much as the inside shrank.
    size.cx = -inside.Width();
    size.cy = -inside.Height();
    if (bStretch) {
        CWnd* parent = GetParent();
        RECT rc = {0, 0, 0, 0};
        if (parent) parent->GetClientRect(&rc);
        if (bHorz)
            size.cx = std::max<LONG>(size.cx, rc.right - rc.left);
        else
            size.cy = std::max<LONG>(size.cy, rc.bottom - rc.top);
    }
    return size;
}

CSize CControlBar::CalcDynamicLayout(int, DWORD dwMode) {
    return CalcFixedLayout((dwMode & LM_STRETCH) != 0, (dwMode & LM_HORZ) != 0);
}

void CControlBar::DoPaint(CDC* pDC) {
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, GetSysColor(COLOR_BTNFACE));
    COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), dark = GetSysColor(COLOR_BTNSHADOW);
    if (m_dwStyle & CBRS_BORDER_TOP) pDC->FillSolidRect(rc.left, rc.top, rc.Width(), 1, light);
    if (m_dwStyle & CBRS_BORDER_BOTTOM) pDC->FillSolidRect(rc.left, rc.bottom - 1, rc.Width(), 1, dark);
    if (m_dwStyle & CBRS_BORDER_LEFT) pDC->FillSolidRect(rc.left, rc.top, 1, rc.Height(), light);
    if (m_dwStyle & CBRS_BORDER_RIGHT) pDC->FillSolidRect(rc.right - 1, rc.top, 1, rc.Height(), dark);
}

void CControlBar::OnPaint() {
    CPaintDC dc(this);
    DoPaint(&dc);
}

LRESULT CControlBar::OnIdleUpdateCmdUIMessage(WPARAM wParam, LPARAM) {
    if (!IsWindowVisible()) return 0;
    // The frame the bar is docked in: an MDI frame asks its active child (its view and document)
    // first and then itself, as it does for the commands the bar's clicks send it.
    if (CFrameWnd* target = GetDockingFrame()) OnUpdateCmdUI(target, static_cast<BOOL>(wParam));
    return 0;
}
