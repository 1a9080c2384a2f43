/*
 * The constructor creates and shows the window, and the operation then keeps it answering by
 * calling Continue from inside its own work. Continue drains the thread's message queue, which is
 * how a button press reaches OnOK or OnCancel. Those two only record a result, so the window stays
 * up until the object is destroyed.
 */
#include "app/OngoingProcessDlg.h"

#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "ui/framework/BaseApp.h"

COngoingProcessDlg::COngoingProcessDlg(LPCWSTR title, LPCWSTR message, DWORD flags, CWnd* parent)
    : m_flags(flags), m_title(title ? title : u""), m_message(message ? message : u"") {
    // The frame is modal first, so that this window, made after, is the one that takes input.
    CWinApp* app = AfxGetApp();
    m_modalFrame = app ? dynamic_cast<CFrameWnd*>(app->m_pMainWnd) : nullptr;
    // The pointer is kept only when BeginModalState was called, so the destructor ends exactly the
    // modal state begun here.
    if (m_modalFrame && m_modalFrame->m_hWnd) m_modalFrame->BeginModalState();
    else m_modalFrame = nullptr;
    if (Create(kOngoingProcessDialog, parent)) ShowWindow(SW_SHOW);
}

COngoingProcessDlg::~COngoingProcessDlg() {
    if (m_hWnd) DestroyWindow();
    if (m_modalFrame) m_modalFrame->EndModalState();
}

BOOL COngoingProcessDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_title.IsEmpty()) SetWindowText(m_title.GetString());
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    // Without bit 0, OK is disabled as well as hidden, and Cancel becomes the default button so
    // that Enter does not aim at a hidden one.
    if (!(m_flags & 1)) {
        if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) {
            ::EnableWindow(ok, FALSE);
            ::ShowWindow(ok, SW_HIDE);
        }
        ::SendMessageW(m_hWnd, DM_SETDEFID, IDCANCEL, 0);
    }
    if (HWND text = ::GetDlgItem(m_hWnd, kOngoingProcessMessage)) {
        ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(g_fontNormal.GetSafeHandle()), FALSE);
        if (!m_message.IsEmpty()) ::SetWindowTextW(text, m_message.GetString());
    }
    return TRUE;
}

bool COngoingProcessDlg::Continue(LPCWSTR message, bool finished) {
    if (message && m_message != message) {
        m_message = message;
        if (m_hWnd) SetDlgItemText(kOngoingProcessMessage, message);
    }
    if (finished) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The loop has already taken WM_QUIT off the queue, so it is posted again for the
            // application's own message loop to end on.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (m_hWnd && ::IsDialogMessageW(m_hWnd, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return m_result == 0;
}

void COngoingProcessDlg::OnOK() { m_result = 1; }

void COngoingProcessDlg::OnCancel() { m_result = 2; }
