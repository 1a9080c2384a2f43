/*
 * Keeps at most one percent window and one ongoing-process window, each made by the first call
 * that needs it and updated by later calls. A closing call (active FALSE, or kind 0) destroys the
 * window and gives back focus or enables the windows behind it; an ongoing process also closes
 * when its dialog says it is over. The state between calls lives in globals without a lock, so
 * calls belong on the UI thread.
 */
#include "app/ProgressWindows.h"

#include <memory>

#include "app/OngoingProcessDlg.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "ui/framework/dialogs/PercentDoneDlg.h"

namespace {

// UI thread only.
std::unique_ptr<CPercentDoneDlg> g_percentDone;
HWND g_savedForeground = nullptr, g_savedFocus = nullptr, g_percentOwner = nullptr;
std::unique_ptr<COngoingProcessDlg> g_ongoing;
HWND g_ongoingOwner = nullptr;
// TRUE only if CenterOverOwner itself disabled the main window for the dialog.
BOOL g_ongoingDisabledMain = FALSE;

HWND MainWindow() {
    CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? app->m_pMainWnd->m_hWnd : nullptr;
}

HWND MdiClient() {
    CWinApp* app = AfxGetApp();
    auto* frame = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    return frame ? frame->m_hWndMDIClient : nullptr;
}

}  // namespace

BOOL IsPercentDoneShown() { return g_percentDone ? TRUE : FALSE; }
BOOL IsOngoingProcessShown() { return g_ongoing ? TRUE : FALSE; }

// TRUE tells the caller to go on; FALSE means the user cancelled or the window could not be made.
// Owner, caption, message and cancelAllowed count only in the call that makes the window.
BOOL ShowPercentDone(CWnd* owner, int percent, BOOL active, const CString& caption, const CString& message,
                     BOOL cancelAllowed) {
    if (active) {
        if (!g_percentDone) {
            // Taken before the dialog exists, since creating it can move activation and focus.
            g_savedForeground = ::GetForegroundWindow();
            g_savedFocus = ::GetFocus();
            HWND ownerWindow = owner ? owner->m_hWnd : MdiClient();
            if (!ownerWindow) ownerWindow = MainWindow();
            g_percentOwner = ownerWindow;
            CWnd* parent = ownerWindow ? CWnd::FromHandle(ownerWindow) : nullptr;
            auto made = std::make_unique<CPercentDoneDlg>(caption, message, cancelAllowed, nullptr, FALSE, parent);
            if (!made->m_hWnd) return FALSE;
            g_percentDone = std::move(made);
        }
        HCURSOR old = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        // A negative percent is raised to 0 first; cast to ULONGLONG, -1 would become an enormous
        // position.
        const BOOL cancelled = g_percentDone->SetProgress(ULONGLONG(percent < 0 ? 0 : percent), 100);
        ::SetCursor(old);
        return cancelled ? FALSE : TRUE;
    }
    if (!g_percentDone) return TRUE;
    g_percentDone->SetProgress(0, 0);
    g_percentDone.reset();
    // Both handles are tested because either window may have been destroyed while the work ran.
    if (g_savedForeground && ::IsWindow(g_savedForeground) && g_savedFocus && ::IsWindow(g_savedFocus)) {
        ::SetActiveWindow(g_savedForeground);
        ::SetFocus(g_savedFocus);
    } else {
        // The window the user worked in is gone: its owner takes over.
        HWND to = g_percentOwner && ::IsWindow(g_percentOwner) && g_percentOwner != MdiClient() ? g_percentOwner
                                                                                                  : MainWindow();
        // SetActiveWindow needs a top-level window, so a child owner is activated through its root
        // and then gets the focus itself.
        if (to) {
            ::SetActiveWindow(::GetAncestor(to, GA_ROOT) ? ::GetAncestor(to, GA_ROOT) : to);
            ::SetFocus(to);
        }
    }
    g_savedForeground = g_savedFocus = g_percentOwner = nullptr;
    return TRUE;
}

RECT GetWindowRectOf(HWND window) {
    RECT r{};
    if (window) ::GetWindowRect(window, &r);
    return r;
}

// Returns TRUE when it disabled the main window, which the caller must then enable again at the
// end.
BOOL CenterOverOwner(HWND window) {
    if (!window) return FALSE;
    const RECT box = GetWindowRectOf(window);
    HWND owner = ::GetWindow(window, GW_OWNER);
    // Without an owner the window is centred over its own rectangle and so stays where it is.
    const RECT over = owner ? GetWindowRectOf(owner) : box;
    HWND main = MainWindow();
    BOOL disabled = FALSE;
    if (main && main != window && ::IsWindowEnabled(main)) {
        ::EnableWindow(main, FALSE);
        disabled = TRUE;
    }
    ::EnableWindow(window, TRUE);
    const int w = box.right - box.left, h = box.bottom - box.top;
    // For an owner spanning 100 to 900 and a window 300 wide, x is 100 + (800 - 300) / 2 = 350. A
    // window wider than its owner overhangs it equally on both sides.
    const int x = over.left + ((over.right - over.left) - w) / 2, y = over.top + ((over.bottom - over.top) - h) / 2;
    HWND after = ::GetActiveWindow();
    ::SetWindowPos(window, after && after != window ? after : HWND_TOP, x, y, 0, 0,
                   SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    return disabled;
}

// Returns 0 while the process goes on or when there is nothing to close, -1 when the window could
// not be made, and otherwise the dialog's result as it closes. A nonzero kind is also the string
// resource of the title.
int ShowOngoingProcess(CWnd* owner, UINT kind, LPCWSTR text, DWORD option) {
    if (kind) {
        if (!g_ongoing) {
            CWnd* parent = owner;
            if (!parent) {
                CWinApp* app = AfxGetApp();
                parent = app ? app->m_pMainWnd : nullptr;
            }
            CString title;
            title.LoadString(kind);
            auto made = std::make_unique<COngoingProcessDlg>(title.GetString(), text, option, parent);
            if (!made->m_hWnd) return -1;
            g_ongoing = std::move(made);
            g_ongoingOwner = parent ? parent->m_hWnd : nullptr;
            g_ongoingDisabledMain = CenterOverOwner(g_ongoing->m_hWnd);
        }
        // While Continue answers TRUE the window stays and the main window remains disabled;
        // otherwise control falls through to the closing steps.
        if (g_ongoing->Continue(text, false)) return 0;
    } else {
        if (!g_ongoing) return 0;
        g_ongoing->Continue(text, true);
    }
    // Whatever was disabled for the window is enabled again: the main window as well as the
    // owner, which need not be the same window.
    if (g_ongoingDisabledMain)
        if (HWND main = MainWindow()) ::EnableWindow(main, TRUE);
    if (g_ongoingOwner && ::IsWindow(g_ongoingOwner)) ::EnableWindow(g_ongoingOwner, TRUE);
    // Read before the reset destroys the dialog. The reset follows the enabling above, because
    // Windows may activate another program if the owner is still disabled when the dialog goes.
    const int result = g_ongoing->GetResult();
    g_ongoing.reset();
    g_ongoingOwner = nullptr;
    g_ongoingDisabledMain = FALSE;
    return result;
}
