/*
 * Shows a one-line text popup at a point on the screen. The constructor makes the window hidden
 * and empty; MoveTip then measures the text, sizes and places the window and stores the text as
 * the window text, which OnPaint reads back to draw. MoveTip and OnPaint both use TipFont, so the
 * measured size fits what is drawn. When the window could not be created, ShowTip and MoveTip do
 * nothing.
 */
#include "ui/framework/CtrlMouseTip.h"

#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/MessageMap.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/user/Window.h"
#include "ui/framework/WindowClass.h"

namespace {
const char16_t kTipClass[] = u"FC:CtrlMouseTip";
}

BEGIN_MESSAGE_MAP(CCtrlMouseTip, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFont* CCtrlMouseTip::TipFont() {
    static CFont font;
    if (!font.GetSafeHandle()) {
        NONCLIENTMETRICSW metrics = {};
        // Five 92-byte LOGFONTW and ten 4-byte members make 500, the structure without its last
        // member, iPaddedBorderWidth.
        metrics.cbSize = 500;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
            font.CreateFontIndirect(&metrics.lfStatusFont);
    }
    return &font;
}

CCtrlMouseTip::CCtrlMouseTip() {
    LPCWSTR cls = RegisterWindowClass(kTipClass, 0, nullptr, nullptr, nullptr);
    CWnd* main = AfxGetMainWnd();
    // Disabled and a tool window, so it takes no mouse input and gets no taskbar button; the main
    // window, when there is one, owns it.
    if (cls)
        CreateEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls, u"", WS_POPUP | WS_DISABLED, 0, 0, 0, 0,
                 main ? main->GetSafeHwnd() : nullptr, nullptr);
    TipFont();
}

CCtrlMouseTip::~CCtrlMouseTip() {
    if (m_hWnd) DestroyWindow();
}

void CCtrlMouseTip::ShowTip(BOOL show) {
    if (m_hWnd) ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

void CCtrlMouseTip::MoveTip(int x, int y, const CString& text) {
    if (!m_hWnd) return;
    CSize extent;
    {
        CClientDC dc(this);
        CFont* old = dc.SelectObject(TipFont());
        extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
    }
    // Text of 50 by 13 at (100, 200) gives a box from (100, 200) to (156, 217).
    CRect rc(x, y, x + extent.cx + 6, y + extent.cy + 4);
    // Kept inside the work area of the monitor the point is on (or nearest to), which may lie left
    // of or above the primary one; the whole virtual screen when there is no monitor to ask.
    int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &info)) {
        left = info.rcWork.left;
        top = info.rcWork.top;
        right = info.rcWork.right;
        bottom = info.rcWork.bottom;
    }
    if (rc.bottom > bottom - extent.cy) rc.OffsetRect(0, bottom - rc.bottom);
    // Tested after the bottom, so a tip taller than the area keeps its top visible.
    if (rc.top < top) rc.OffsetRect(0, top - rc.top);
    if (rc.left < left) rc.OffsetRect(left - rc.left, 0);
    else if (rc.right > right) rc.OffsetRect(right - rc.right, 0);
    SetWindowPos(nullptr, rc.left, rc.top, rc.Width(), rc.Height(), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    SetWindowText(text.GetString());
}

// The Rectangle call in OnPaint covers the whole client area, so erasing first would only add
// flicker.
BOOL CCtrlMouseTip::OnEraseBkgnd(CDC*) { return TRUE; }

void CCtrlMouseTip::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CBrush back;
    back.CreateSolidBrush(GetSysColor(COLOR_INFOBK));
    CBrush* oldBrush = dc.SelectObject(&back);
    dc.Rectangle(&rc);
    // The brush must leave the context before it is destroyed at the end of this method.
    dc.SelectObject(oldBrush);
    CString text;
    GetWindowText(text);
    CFont* oldFont = dc.SelectObject(TipFont());
    dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    dc.SelectObject(oldFont);
}
