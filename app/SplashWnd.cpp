/*
 * Shows one picture in a borderless top-most window while the program starts. ShowSplash creates
 * it and keeps it in g_splash, the pointer the other functions work on. It goes away through
 * HideSplash, called directly or by the timer, and the window object deletes itself once its
 * window is destroyed.
 */
#include "app/SplashWnd.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Time.h"
#include "ui/framework/WindowClass.h"
#include "platform/win/NativePath.h"

namespace {
constexpr UINT_PTR kSplashTimer = 200;
CSplashWnd* g_splash = nullptr;
}  // namespace

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_TIMER()
END_MESSAGE_MAP()

BOOL CSplashWnd::CreateFromFile(const std::string& path, DWORD minimumMs) {
    std::string text;
    if (TalvoReadRegularFile(path, text, kMaxPictureFileBytes) != 0) return FALSE;
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    if (!ParseDibFile(bytes.data(), bytes.size(), &m_image)) return FALSE;
    RECT work = {0, 0, 0, 0};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0))
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // A picture 600 pixels wide in a work area 1920 wide that starts at 0 goes to x = (1920 - 600)
    // / 2 = 660.
    const int x = work.left + (work.right - work.left - m_image.width) / 2;
    const int y = work.top + (work.bottom - work.top - m_image.height) / 2;
    LPCWSTR cls = RegisterWindowClass(u"TalvoSplash", 0, LoadCursorW(nullptr, IDC_WAIT), nullptr, nullptr);
    if (!cls || !CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, cls, u"", WS_POPUP | WS_VISIBLE, x, y, m_image.width,
                          m_image.height, nullptr, nullptr))
        return FALSE;
    m_hideTime = ::GetTickCount() + minimumMs;
    // A second past the minimum time, the timer takes the splash down if nobody has called
    // HideSplash.
    SetTimer(kSplashTimer, minimumMs + 1000, nullptr);
    return TRUE;
}

void CSplashWnd::OnPaint() {
    CPaintDC dc(this);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = m_image.width;
    info.bmiHeader.biHeight = -m_image.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc.m_hDC, 0, 0, static_cast<DWORD>(m_image.width), static_cast<DWORD>(m_image.height), 0, 0, 0,
                      static_cast<UINT>(m_image.height), m_image.pixels.data(), &info, DIB_RGB_COLORS);
}

void CSplashWnd::OnTimer(UINT_PTR id) {
    if (id != kSplashTimer) return;
    // While the splash has a child window the timer is left running, so the test repeats at the
    // next tick.
    if (::GetWindow(m_hWnd, GW_CHILD)) return;
    KillTimer(kSplashTimer);
    HideSplash(TRUE);
}

void CSplashWnd::PostNcDestroy() {
    // The object frees itself, so it must come from new and can't be touched after DestroyWindow.
    if (g_splash == this) g_splash = nullptr;
    delete this;
}

BOOL ShowSplash(DWORD minimumMs, const std::string& folder) {
    if (g_splash) return TRUE;
    HDC screen = ::GetDC(nullptr);
    const int bits = screen ? GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    if (bits < 8) return FALSE;
    auto* splash = new CSplashWnd;
    if (!splash->CreateFromFile(folder + "/Splash.dib", minimumMs)) {
        if (splash->m_hWnd) splash->DestroyWindow();
        else delete splash;
        return FALSE;
    }
    g_splash = splash;
    // Paints at once instead of waiting for the message loop to deliver WM_PAINT.
    splash->UpdateWindow();
    return TRUE;
}

void HideSplash(BOOL immediately) {
    if (CSplashWnd* splash = g_splash) {
        if (!immediately) {
            // The signed difference holds across the tick count's wrap: hide time 0x10 and now
            // 0xFFFFFFF0 give 32 ms. The sleep blocks the calling thread.
            const LONG wait = static_cast<LONG>(splash->GetHideTime() - ::GetTickCount());
            if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        }
        // Cleared first, so nothing reached during the destruction finds the splash through it.
        g_splash = nullptr;
        splash->DestroyWindow();
    }
    // The main window gets the focus even when there was no splash.
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->SetFocus();
}

void SetSplashTopMost(BOOL on) {
    if (g_splash && g_splash->m_hWnd)
        ::SetWindowPos(g_splash->m_hWnd, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

CSplashWnd* GetSplash() { return g_splash; }
