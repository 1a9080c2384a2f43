/*
 * Shows start-up progress while the calling code is busy and runs no message loop. The setters
 * first call IsAlive, which dispatches the thread's waiting messages and may find or leave the
 * window closed, and only then touch a control and repaint at once. A control id of 0 switches off
 * that part of the display. The same object serves as the IProgress face, whose text goes to the
 * status line.
 */
#include "ui/framework/dialogs/SplashCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dc.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

BEGIN_MESSAGE_MAP(CSplashCtrl, CDialog)
    ON_WM_TIMER()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

void CSplashCtrl::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // Binding happens while the dialog is initialized, so the owner must set the ids before
    // creating the window.
    if (m_statusId) DDX_Control(pDX, static_cast<int>(m_statusId), m_status);
    if (m_detailId) DDX_Control(pDX, static_cast<int>(m_detailId), m_detail);
    if (m_progressId) DDX_Control(pDX, static_cast<int>(m_progressId), m_progress);
}

BOOL CSplashCtrl::OnInitDialog() {
    // This overwrites colours set earlier; an owner that wants others must set them after the
    // window is created.
    m_statusColor = m_detailColor = GetSysColor(COLOR_WINDOWTEXT);
    return CDialog::OnInitDialog();
}

BOOL CSplashCtrl::IsAlive() {
    if (!m_hWnd || !::IsWindow(m_hWnd)) return FALSE;
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    // GetKeyState follows the messages already taken from the queue, so the test comes after the
    // loop. The handle is checked again because a dispatched message may have closed the window.
    if (m_hWnd && (GetKeyState(VK_CONTROL) & 0x8000)) DestroyWindow();
    return m_hWnd && ::IsWindow(m_hWnd);
}

void CSplashCtrl::Replace(CStatic& control, UINT id, const CString& text) {
    if (!id || !control.m_hWnd) return;
    // The old text's area is cleared first, so a shorter text leaves nothing of a longer one.
    control.SetWindowText(u"");
    // The text is drawn over a hollow brush, so the control does not erase its own background. The
    // dialog beneath must repaint that area, given in its client coordinates, before the new text
    // is set.
    RECT rc;
    ::GetWindowRect(control.m_hWnd, &rc);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&rc), 2);
    ::InvalidateRect(m_hWnd, &rc, TRUE);
    ::UpdateWindow(m_hWnd);
    control.SetWindowText(text);
    ::UpdateWindow(control.m_hWnd);
}

void CSplashCtrl::SetStatusText(const CString& text) {
    if (IsAlive()) Replace(m_status, m_statusId, text);
}

void CSplashCtrl::SetDetailText(const CString& text) {
    if (IsAlive()) Replace(m_detail, m_detailId, text);
}

void CSplashCtrl::SetText(const WCHAR* text) {
    // Without a progress bar this does nothing, in line with GetProgress returning null.
    if (IsAlive() && m_progressId) SetStatusText(CString(text ? text : u""));
}

void CSplashCtrl::SetRange(int low, int high) {
    if (!IsAlive() || !m_progressId) return;
    m_progress.SetRange32(low, high);
    ::UpdateWindow(m_hWnd);
}

void CSplashCtrl::SetPos(int position) {
    if (!IsAlive() || !m_progressId) return;
    m_progress.SetPos(position);
    ::UpdateWindow(m_hWnd);
}

void CSplashCtrl::SetTopMost(BOOL topMost) {
    if (!IsAlive()) return;
    RECT rc;
    ::GetWindowRect(m_hWnd, &rc);
    ::SetWindowPos(m_hWnd, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, rc.left, rc.top, rc.right - rc.left,
                   rc.bottom - rc.top, SWP_SHOWWINDOW);
}

void CSplashCtrl::OnCancel() { DestroyWindow(); }

void CSplashCtrl::OnTimer(UINT_PTR id) {
    // Timer 200 works once: it sends the window behind all others without moving or activating it,
    // then stops itself.
    if (id != 200) {
        CDialog::OnTimer(id);
        return;
    }
    ::SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ::KillTimer(m_hWnd, 200);
}

HBRUSH CSplashCtrl::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT ctlColor) {
    if (ctlColor == CTLCOLOR_STATIC && pWnd && pDC) {
        const int id = ::GetDlgCtrlID(pWnd->m_hWnd);
        if ((m_statusId && id == static_cast<int>(m_statusId)) || (m_detailId && id == static_cast<int>(m_detailId))) {
            pDC->SetTextColor(id == static_cast<int>(m_statusId) ? m_statusColor : m_detailColor);
            pDC->SetBkMode(TRANSPARENT);
            return reinterpret_cast<HBRUSH>(GetStockObject(HOLLOW_BRUSH));
        }
    }
    return CDialog::OnCtlColor(pDC, pWnd, ctlColor);
}
