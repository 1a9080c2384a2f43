#include "foundation/WindowUtil.h"

#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

void GetWorkAreaRect(RECT* out) {
    if (!out) return;
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, out, 0)) GetWindowRect(GetDesktopWindow(), out);
}

void CenterWindowInWorkArea(HWND window, BOOL repaint) {
    RECT rc, work;
    if (!GetWindowRect(window, &rc)) return;
    GetWorkAreaRect(&work);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // From the work area's own corner: it need not start at the screen's.
    const int x = work.left + (work.right - work.left - w) / 2;
    const int y = work.top + (work.bottom - work.top - h) / 2;
    MoveWindow(window, x, y, w, h, repaint);
}

WNDPROC SubclassWindowProc(HWND window, WNDPROC procedure) {
    return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

void WaitForDragDelay(HWND window, HWND toUpdate, DWORD delayMs) {
    const DWORD start = GetMessageTime();
    if (toUpdate && IsWindow(toUpdate)) UpdateWindow(toUpdate);
    while (static_cast<DWORD>(GetTickCount() - start) < delayMs) {
        if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return;
        Sleep(1);
    }
    MSG msg;
    if (PeekMessageW(&msg, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE)) return;
    POINT pt;
    if (!GetCursorPos(&pt)) return;
    ScreenToClient(window, &pt);
    PostMessageW(window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
}

BOOL IsWindowClass(HWND window, LPCWSTR name) {
    WCHAR found[128] = {};
    return window && name && GetClassNameW(window, found, 128) > 0 && _wcsicmp(found, name) == 0;
}
