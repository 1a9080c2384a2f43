/*
 * Paints the wallpaper behind the MDI children and pulls minimised ones back into view when the
 * client area shrinks. The constructor loads the picture into the shared CWallpaper instance,
 * which OnEraseBkgnd then tiles. OnSize compares each new size with the remembered one to see
 * whether a side got smaller.
 */
#include "ui/framework/views/MDIClient.h"

#include <algorithm>

#include "platform/mfc/MessageMap.h"
#include "platform/user/Window.h"
#include "ui/framework/dialogs/SettingsRoot.h"
#include "ui/framework/skins/Wallpaper.h"

BEGIN_MESSAGE_MAP(CMDIClient, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_SIZE()
END_MESSAGE_MAP()

CMDIClient::CMDIClient() {
    CVantaRegKey key(nullptr, FALSE);
    CString path;
    key.ReadString(u"Wallpaper", u"", &path);
    CWallpaper& wallpaper = CWallpaper::Instance();
    if (path.IsEmpty()) wallpaper.LoadResource(CWallpaper::GetDefaultId());
    else wallpaper.LoadFile(path);
}

CMDIClient* CreateMDIClient() { return new CMDIClient; }

BOOL CMDIClient::OnEraseBkgnd(CDC* dc) {
    RECT rc{};
    GetClientRect(&rc);
    CWallpaper::Instance().Tile(dc, rc.right - rc.left, rc.bottom - rc.top);
    // TRUE tells Windows that the background is done.
    return TRUE;
}

void CMDIClient::OnSize(UINT type, int cx, int cy) {
    // The window's own procedure runs first, as an MDI client does work of its own on a size
    // change, such as fitting a maximised child.
    Default();
    // Keeps the remembered size and the icons' places while the window is minimised.
    if (type == SIZE_MINIMIZED) return;
    if (cx >= m_lastWidth && cy >= m_lastHeight) {
        m_lastWidth = cx;
        m_lastHeight = cy;
        return;
    }
    const int minW = ::GetSystemMetrics(SM_CXMINIMIZED), minH = ::GetSystemMetrics(SM_CYMINIMIZED);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (!::IsIconic(child)) continue;
        RECT r{};
        ::GetWindowRect(child, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        if (r.left >= 0 && r.top >= 0 && r.left < cx && r.top < cy && r.right <= cx && r.bottom <= cy) continue;
        // With cx 800 and minW 160, x is held to 0..640. The inner max keeps the upper bound from
        // falling below 0, which std::clamp does not allow.
        const int x = std::clamp(int(r.left), 0, std::max(0, cx - minW));
        const int y = std::clamp(int(r.top), 0, std::max(0, cy - minH));
        ::SetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    m_lastWidth = cx;
    m_lastHeight = cy;
}
