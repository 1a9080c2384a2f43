// DefWindowProcW: what a window does with the messages its own procedure leaves.
#include <algorithm>
#include <atomic>

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"

using namespace talvo::user;

namespace {

// Alt (or F10) went down with no other key after it: letting it go opens the menu bar.
thread_local bool t_altAlone = false;
// The presses counted when Alt went down.
thread_local unsigned t_altPresses = 0;
std::atomic<unsigned> g_buttonPresses{0};

HWND parentOf(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    return w && (w->style & WS_CHILD) ? w->parent : nullptr;
}

LRESULT setText(HWND hwnd, LPCWSTR text) {
    bool caption;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        w->text = text ? std::u16string(text) : std::u16string();
        caption = (w->style & WS_CAPTION) == WS_CAPTION;
    }
    Display().WindowChanged(hwnd);  // the title bar outside is the display's, a child's text its name
    if (caption) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
    return TRUE;
}

LRESULT ctlColor(UINT message, HDC dc) {
    bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(field ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE));
}

// The window's own menu, under its caption's left corner; the item chosen is its system command.
void trackWindowMenu(HWND hwnd) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    RECT r{};
    if (!menu || !GetWindowRect(hwnd, &r)) return;
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
    const int f = GetSystemMetrics(SM_CXFRAME);
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN, r.left + f,
                                                         r.top + f + GetSystemMetrics(SM_CYCAPTION), 0, hwnd, nullptr));
    if (chosen && IsWindow(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, chosen, 0);
}

// The modal loop of a caption or border drag: each move (and the release) goes to `follow` at
// the pointer's place when the message was made (moves queued before the capture came count as
// the drag's own), Escape to `cancel`; no other window hears of the pointer meanwhile.
template <typename Follow, typename Cancel>
void dragLoop(HWND hwnd, Follow follow, Cancel cancel) {
    SetCapture(hwnd);
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    MSG msg;
    while (IsWindow(hwnd) && GetCapture() == hwnd) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        const bool up = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP;
        if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE || up) {
            follow(msg.pt);
            if (up) break;
            continue;
        }
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
            cancel();
            break;
        }
        if ((msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
            (msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    if (IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// A drag of the caption: the window follows the pointer until the button is let go, and goes back
// where it was on Escape. A child (a document window) moves within its parent.
void moveLoop(HWND hwnd, POINT start) {
    RECT rc{};
    if (!GetWindowRect(hwnd, &rc)) return;
    POINT origin = {rc.left, rc.top};
    if (HWND parent = parentOf(hwnd)) ScreenToClient(parent, &origin);
    auto moveTo = [&](POINT at) {
        SetWindowPos(hwnd, nullptr, origin.x + at.x - start.x, origin.y + at.y - start.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    dragLoop(hwnd, moveTo, [&] { moveTo(start); });
}

// A drag of a sizing border or corner: the edges it holds follow the pointer, within the sizes
// WM_GETMINMAXINFO allows and as WM_SIZING adjusts them; Escape puts the window back. The window
// takes each size as it goes, so it lays itself out while the drag lasts.
void sizeLoop(HWND hwnd, UINT edge, POINT start) {
    RECT from{};
    if (edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT || !GetWindowRect(hwnd, &from)) return;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    const HWND parent = parentOf(hwnd);
    auto place = [&](RECT rc) {
        POINT origin = {rc.left, rc.top};
        if (parent) ScreenToClient(parent, &origin);
        SetWindowPos(hwnd, nullptr, origin.x, origin.y, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    };
    auto sizeTo = [&](POINT at) {
        MINMAXINFO mmi;
        MinMaxInfo(hwnd, &mmi);
        const LONG minW = mmi.ptMinTrackSize.x, maxW = std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x);
        const LONG minH = mmi.ptMinTrackSize.y, maxH = std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y);
        RECT rc = from;
        const LONG dx = at.x - start.x, dy = at.y - start.y;
        if (left) rc.left = from.right - std::clamp<LONG>(from.right - (from.left + dx), minW, maxW);
        if (right) rc.right = from.left + std::clamp<LONG>(from.right + dx - from.left, minW, maxW);
        if (top) rc.top = from.bottom - std::clamp<LONG>(from.bottom - (from.top + dy), minH, maxH);
        if (bottom) rc.bottom = from.top + std::clamp<LONG>(from.bottom + dy - from.top, minH, maxH);
        SendMessageW(hwnd, WM_SIZING, edge, reinterpret_cast<LPARAM>(&rc));
        RECT now{};
        GetWindowRect(hwnd, &now);
        if (!EqualRect(&now, &rc)) place(rc);
    };
    dragLoop(hwnd, sizeTo, [&] { place(from); });
}

// The cursor over a sizing border or corner shows which way it drags.
LPCWSTR sizingCursor(UINT hit) {
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return IDC_SIZEWE;
    case HTTOP:
    case HTBOTTOM: return IDC_SIZENS;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return IDC_SIZENWSE;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return IDC_SIZENESW;
    default: return nullptr;
    }
}

// Whose window menu Alt with a key opens: with a space the top-level window's, with a hyphen the
// document window's (the nearest child with a menu of its own) that holds the focus.
HWND windowMenuOwner(HWND hwnd, WCHAR key) {
    if (key == u' ') {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        return root && (GetWindowLongW(root, GWL_STYLE) & WS_SYSMENU) ? root : nullptr;
    }
    if (key != u'-') return nullptr;
    for (HWND w = hwnd; w; w = parentOf(w)) {
        const LONG style = GetWindowLongW(w, GWL_STYLE);
        if ((style & WS_CHILD) && (style & WS_SYSMENU) && (style & WS_CAPTION) == WS_CAPTION) return w;
    }
    return nullptr;
}

}  // namespace

namespace talvo::user {
void NoteMouseButtonPress() { g_buttonPresses.fetch_add(1, std::memory_order_relaxed); }
unsigned MouseButtonPresses() { return g_buttonPresses.load(std::memory_order_relaxed); }
}  // namespace talvo::user

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
            Lock lock(S().lock);
            if (Window* w = Find(hwnd)) w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_NCCALCSIZE: {
        if (!lParam) return 0;
        RECT* rc = reinterpret_cast<RECT*>(lParam);  // rgrc[0] of NCCALCSIZE_PARAMS when wParam is TRUE
        DWORD style, exStyle;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return 0;
            style = w->style;
            exStyle = w->exStyle;
        }
        RECT c = DefaultClientRect(style, exStyle, *rc);
        if (!(style & (WS_CHILD | WS_MINIMIZE)) && GetMenu(hwnd))
            c.top = std::min<LONG>(c.top + GetSystemMetrics(SM_CYMENU), c.bottom);  // the bar's row
        *rc = {rc->left + c.left, rc->top + c.top, rc->left + c.right, rc->top + c.bottom};
        return 0;
    }
    case WM_NCHITTEST: return DefaultHitTest(hwnd, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: PaintFrame(hwnd); return 0;
    case WM_NCACTIVATE:
        // A window that cleared WS_VISIBLE around this call keeps its frame as it is.
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
        return TRUE;
    case WM_SETTEXT: return setText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
    case WM_GETTEXT: {
        auto* out = reinterpret_cast<LPWSTR>(lParam);
        if (!out || wParam == 0) return 0;
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return 0;
        size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
        std::copy(w->text.begin(), w->text.begin() + static_cast<std::ptrdiff_t>(n), out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return 0;
            brush = ClassBrush(w);
        }
        if (!brush) return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_WINDOWPOSCHANGING: {
        // Frames keep within the sizes WM_GETMINMAXINFO allows.
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!wp || (wp->flags & SWP_NOSIZE)) return 0;
        DWORD style;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w || w->parent) return 0;
            style = w->style;
        }
        if (!(style & (WS_THICKFRAME | WS_CAPTION)) || (style & WS_MINIMIZE)) return 0;
        MINMAXINFO mmi;
        MinMaxInfo(hwnd, &mmi);
        wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
        return 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
        if (!wp) return 0;
        RECT client;
        POINT origin;
        DWORD style;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return 0;
            client = w->client;
            origin = {w->rect.left + w->client.left, w->rect.top + w->client.top};
            style = w->style;
        }
        if (!(wp->flags & SWP_NOCLIENTMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        if (!(wp->flags & SWP_NOCLIENTSIZE)) {
            WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
            SendMessageW(hwnd, WM_SIZE, kind, MAKELPARAM(client.right - client.left, client.bottom - client.top));
        }
        return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MOVE:
            // By the mouse on the caption (the keyboard's move is not offered); a maximised window stays.
            if ((wParam & 0x000F) == HTCAPTION && !(GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZE))
                moveLoop(hwnd, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case SC_SIZE:
            // By the mouse on a sizing border or corner; a maximised or minimised window keeps its size.
            if ((wParam & 0x000F) && (GetWindowLongW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZE | WS_MINIMIZE)) == WS_THICKFRAME)
                sizeLoop(hwnd, static_cast<UINT>(wParam & 0x000F), {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case SC_MOUSEMENU:
            // From the caption's left corner: the window's own menu, under that corner.
            if ((wParam & 0x000F) == HTSYSMENU) {
                trackWindowMenu(hwnd);
                return 0;
            }
            TrackMenuBar(GetAncestor(hwnd, GA_ROOT), true, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0);
            return 0;
        case SC_KEYMENU:
            // Alt and a space (or, in a document window, a hyphen) asks for the window menu.
            if (lParam == u' ' || lParam == u'-') {
                if (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU) trackWindowMenu(hwnd);
                return 0;
            }
            TrackMenuBar(GetAncestor(hwnd, GA_ROOT), false, {0, 0}, static_cast<WCHAR>(lParam));
            return 0;
        default: return 0;
        }
    case WM_SYSKEYDOWN:
        // Shift+F10 asks for the context menu at the keyboard's point, not for the menu bar.
        if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000)) {
            t_altAlone = false;
            if (!(lParam & (1 << 30))) SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
            return 0;
        }
        t_altAlone = (wParam == VK_MENU || wParam == VK_F10) && !(lParam & (1 << 30));
        if (t_altAlone) t_altPresses = MouseButtonPresses();
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessageW(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_KEYDOWN:
        t_altAlone = false;
        return 0;
    case WM_KEYUP:
        if (wParam == VK_APPS) SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(-1, -1));
        return 0;
    case WM_SYSKEYUP:
        if ((wParam == VK_MENU || wParam == VK_F10) && t_altAlone && MouseButtonPresses() == t_altPresses) {
            t_altAlone = false;
            HWND root = GetAncestor(hwnd, GA_ROOT);
            if (GetMenu(root)) SendMessageW(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSCHAR:
        t_altAlone = false;
        if (lParam & (1 << 29)) {
            if (HWND owner = windowMenuOwner(hwnd, static_cast<WCHAR>(wParam))) {
                SendMessageW(owner, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
                return 0;
            }
            HWND root = GetAncestor(hwnd, GA_ROOT);
            if (GetMenu(root)) SendMessageW(root, WM_SYSCOMMAND, SC_KEYMENU, wParam);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam);
        if (wParam == HTSYSMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, lParam);
        if (wParam == HTCLOSE) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
        if (wParam == HTCAPTION) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT && (GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME))
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE | (wParam - HTLEFT + WMSZ_LEFT), lParam);
        if (wParam == HTVSCROLL || wParam == HTHSCROLL)
            TrackWindowScrollBar(hwnd, wParam == HTVSCROLL ? 1 : 0, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_NCLBUTTONDBLCLK:
        // The second of two quick presses on a window's own bar scrolls again.
        if (wParam == HTVSCROLL || wParam == HTHSCROLL)
            TrackWindowScrollBar(hwnd, wParam == HTVSCROLL ? 1 : 0, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (wParam == HTCAPTION) {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            bool canMax = w && (w->style & WS_MAXIMIZEBOX);
            bool zoomed = w && (w->style & WS_MAXIMIZE);
            lock.unlock();
            if (canMax) SendMessageW(hwnd, WM_SYSCOMMAND, zoomed ? SC_RESTORE : SC_MAXIMIZE, lParam);
        }
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
            HWND last = nullptr;
            {
                Lock lock(S().lock);
                if (Window* w = Find(hwnd)) {
                    Window* l = w->refocusLast ? Find(w->lastFocus) : nullptr;
                    if (l && l != w && IsAncestor(w, l)) last = l->handle;
                    w->refocusLast = false;
                }
            }
            SetFocus(last && IsWindowVisible(last) && IsWindowEnabled(last) ? last : hwnd);
        }
        return 0;
    case WM_MOUSEACTIVATE:
        if (HWND p = parentOf(hwnd)) {
            LRESULT r = SendMessageW(p, WM_MOUSEACTIVATE, wParam, lParam);
            if (r) return r;
        }
        return MA_ACTIVATE;
    case WM_SETCURSOR: {
        if (HWND p = parentOf(hwnd)) {
            if (SendMessageW(p, WM_SETCURSOR, wParam, lParam)) return TRUE;
        }
        if (LOWORD(lParam) == HTCLIENT) {
            HCURSOR cursor;
            {
                Lock lock(S().lock);
                Window* w = Find(hwnd);
                cursor = w && w->cls ? w->cls->cursor : nullptr;
            }
            if (cursor) {
                SetCursor(cursor);
                return TRUE;
            }
            return FALSE;
        }
        LPCWSTR sizing = sizingCursor(LOWORD(lParam));
        SetCursor(LoadCursorW(nullptr, sizing ? sizing : IDC_ARROW));
        return FALSE;
    }
    case WM_RBUTTONUP: {
        POINT pt = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(hwnd, &pt);
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
        return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        if (HWND p = parentOf(hwnd)) return SendMessageW(p, message, wParam, lParam);
        return 0;
    case WM_SETREDRAW: {
        // As on Windows: redraw off clears WS_VISIBLE without showing or hiding anything.
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return 0;
            if (wParam) {
                const bool was = w->redrawOff;
                w->style |= WS_VISIBLE;
                w->redrawOff = false;
                if (!was) return 0;
            } else {
                if (!(w->style & WS_VISIBLE)) return 0;
                w->style &= ~WS_VISIBLE;
                w->redrawOff = true;
            }
        }
        Display().WindowChanged(hwnd);
        return 0;
    }
    case WM_CANCELMODE:
        if (GetCapture() == hwnd) ReleaseCapture();
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return ctlColor(message, reinterpret_cast<HDC>(wParam));
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    case WM_NOTIFYFORMAT: return 2;  // NFR_UNICODE
    case WM_SETICON: {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return 0;
        HICON& slot = wParam == ICON_SMALL ? w->iconSmall : w->icon;
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return 0;
        return reinterpret_cast<LRESULT>(wParam == ICON_SMALL ? w->iconSmall : w->icon);
    }
    default: return 0;
    }
}
