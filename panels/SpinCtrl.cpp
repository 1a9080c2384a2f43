/*
 * Runs the arrow window that steps another window's number: it works out which part was pressed
 * and sends the buddy WM_VSCROLL codes. SpinProc stores the buddy at creation and hands a press to
 * TrackPart, which stays in a message loop of its own until the press ends. Painting and hit
 * testing both take their rectangles from GetSpinPartRect, so what is drawn and what reacts stay
 * the same. RegisterSpinClass must have run before a window is created.
 */
#include "panels/SpinCtrl.h"

#include "platform/gdi/Gdi.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/MulDiv.h"
#include "platform/win/Time.h"

const WCHAR kSpinClassName[] = u"PanelCraftSpinCtrl";

namespace {

// The timer that wakes the held-arrow loop when its next step is due.
const UINT_PTR kRepeatTimer = 0x5370;

HWND BuddyOf(HWND window) { return reinterpret_cast<HWND>(GetWindowLongPtrW(window, 0)); }

bool ButtonsDown() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) || (GetAsyncKeyState(VK_RBUTTON) & 0x8000); }

void Scroll(HWND window, HWND buddy, int code) {
    // SendMessageW returns only after the buddy has handled the step, so a slow buddy holds up the
    // loop in TrackPart. A missing or disabled buddy gets nothing.
    if (buddy && IsWindowEnabled(buddy)) SendMessageW(buddy, WM_VSCROLL, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(window));
}

void InvertPart(HWND window, const RECT& part) {
    HDC dc = GetDC(window);
    if (!dc) return;
    // Inverting twice restores the pixels, so TrackPart calls this once at the press and once at
    // the end with the same rectangle.
    InvertRect(dc, &part);
    ReleaseDC(window, dc);
}

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    const BOOL enabled = IsWindowEnabled(window);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(enabled ? BLACK_BRUSH : DKGRAY_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(enabled ? BLACK_PEN : NULL_PEN));
    for (int part = kSpinUp; part <= kSpinDown; ++part) {
        RECT r;
        GetSpinPartRect(part, client.right, client.bottom, &r);
        DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
        if (part == kSpinGrip) continue;
        // A window 12 wide and 30 high has its up part at 0 to 12; inside the edge that leaves 2
        // to 10, so the triangle has its tip at (6, 2) and its base from (2, 10) to (10, 10).
        InflateRect(&r, -2, -2);
        POINT triangle[3];
        if (part == kSpinUp)
            triangle[0] = {r.right / 2 + 1, r.top}, triangle[1] = {r.left, r.bottom}, triangle[2] = {r.right, r.bottom};
        else
            triangle[0] = {r.right / 2 + 1, r.bottom}, triangle[1] = {r.right, r.top}, triangle[2] = {r.left, r.top};
        Polygon(dc, triangle, 3);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    EndPaint(window, &ps);
}

void PaintBorder(HWND window) {
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_BORDER)) return;
    HDC dc = GetWindowDC(window);
    if (!dc) return;
    RECT r;
    GetWindowRect(window, &r);
    OffsetRect(&r, -r.left, -r.top);
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    ReleaseDC(window, dc);
}

// Runs while a button holds the part pressed: the arrows repeat on the clock, the grip steps once
// for each vertical movement and keeps the pointer where it was.
void TrackPart(HWND window, int x, int y) {
    HWND buddy = BuddyOf(window);
    // The loop below dispatches messages, so the second button can bring SpinProc back here during
    // a press; the capture then turns it away.
    if (GetCapture() || (buddy && !IsWindowEnabled(buddy))) return;
    RECT client;
    GetClientRect(window, &client);
    const int part = SpinPartAt(client.right, client.bottom, x, y);
    if (part == kSpinNone) return;
    RECT rect;
    GetSpinPartRect(part, client.right, client.bottom, &rect);
    InvertPart(window, rect);
    // Without WS_TABSTOP the focus comes here for the press and goes to the buddy afterwards; with
    // it the focus is left where it is.
    const bool tabStop = (GetWindowLongW(window, GWL_STYLE) & WS_TABSTOP) != 0;
    if (!tabStop) SetFocus(window);
    SetCapture(window);
    HCURSOR previous = part == kSpinGrip ? SetCursor(LoadCursorW(nullptr, IDC_SIZENS)) : nullptr;
    DWORD delay = kSpinFirstDelayMs;
    // The first step is due at once: pressed at 1000 ms, an arrow steps at about 1000, 1500, 1550
    // and so on.
    DWORD next = GetTickCount();
    int lastY = y;
    bool quit = false;
    int quitCode = 0;
    while (!quit && GetCapture() == window && (!buddy || IsWindowEnabled(buddy)) && ButtonsDown()) {
        MSG msg;
        // The signed difference stays right when the tick count wraps: with next at 0x10 and the
        // clock at 0xFFFFFFF0 it is -32, so not due yet.
        while (static_cast<LONG>(GetTickCount() - next) < 0 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                // This loop has taken WM_QUIT from the queue, so its code is kept and posted again
                // at the end for the loop outside.
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
            if (msg.message == WM_TIMER && msg.hwnd == window && msg.wParam == kRepeatTimer) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (quit || GetCapture() != window || !ButtonsDown()) break;
        POINT pt;
        GetCursorPos(&pt);
        ScreenToClient(window, &pt);
        const bool right = (GetAsyncKeyState(VK_RBUTTON) & 0x8000) != 0;
        if (part != kSpinGrip) {
            // Leaving the arrow ends the press; coming back with the button still down does not
            // resume it.
            if (!PtInRect(&rect, pt)) break;
            const DWORD now = GetTickCount();
            if (static_cast<LONG>(now - next) >= 0) {
                // The timer wakes the wait below when the next step is due. It is set before the
                // buddy steps, which may take its time, and only here: set again for what is left
                // of the delay it would come late by its minimum period.
                next = now + delay;
                SetTimer(window, kRepeatTimer, delay, nullptr);
                delay = kSpinRepeatMs;
                Scroll(window, buddy, part == kSpinUp ? (right ? SB_PAGEUP : SB_LINEUP) : (right ? SB_PAGEDOWN : SB_LINEDOWN));
            }
        } else {
            if (pt.y != lastY) {
                Scroll(window, buddy, pt.y < lastY ? (right ? SB_PAGEUP : SB_LINEUP) : (right ? SB_PAGEDOWN : SB_LINEDOWN));
                // Putting the pointer back lets a drag go on without meeting the screen edge, and
                // one reading gives one step however far the pointer moved.
                POINT back = {pt.x, lastY};
                ClientToScreen(window, &back);
                SetCursorPos(back.x, back.y);
            }
            next = GetTickCount();
            KillTimer(window, kRepeatTimer);
        }
        // Waits for the next message, the due step's timer included (waiting for input alone would
        // miss it); the loop's own timer only wakes it.
        if (ButtonsDown() && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
            } else if (got > 0 && !(msg.message == WM_TIMER && msg.hwnd == window && msg.wParam == kRepeatTimer)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    KillTimer(window, kRepeatTimer);
    if (part == kSpinGrip) SetCursor(previous);
    if (GetCapture() == window) ReleaseCapture();
    // The buddy may have been destroyed by a message handled during the press.
    if (!tabStop && buddy && IsWindow(buddy)) SetFocus(buddy);
    InvertPart(window, rect);
    if (quit) PostQuitMessage(quitCode);
}

LRESULT CALLBACK SpinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // lpCreateParams points to a variable holding the buddy's handle. It is read once here, so
        // the variable need not outlive the creation call.
        HWND buddy = cs && cs->lpCreateParams ? *static_cast<const HWND*>(cs->lpCreateParams) : nullptr;
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(buddy));
        return 0;
    }
    case WM_ENABLE:
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_NCPAINT:
        PaintBorder(window);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        TrackPart(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace

void GetSpinPartRect(int part, int width, int height, RECT* rect) {
    // The arrows take two fifths each, rounded, and the grip the rest: a height of 30 splits at 12
    // and 18, a height of 24 at 10 and 14.
    const int n = MulDiv(height, 2, 5);
    *rect = {0, 0, width, 0};
    switch (part) {
    case kSpinUp: rect->bottom = n; break;
    case kSpinGrip: rect->top = n, rect->bottom = height - n; break;
    case kSpinDown: rect->top = height - n, rect->bottom = height; break;
    default: *rect = {0, 0, 0, 0}; break;
    }
}

int SpinPartAt(int width, int height, int x, int y) {
    POINT pt = {x, y};
    for (int part = kSpinUp; part <= kSpinDown; ++part) {
        RECT r;
        GetSpinPartRect(part, width, height, &r);
        if (PtInRect(&r, pt)) return part;
    }
    return kSpinNone;
}

BOOL RegisterSpinClass() {
    static BOOL registered = FALSE;
    if (registered) return TRUE;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &SpinProc;
    // The buddy's handle; a pointer's size here.
    wc.cbWndExtra = sizeof(HWND);
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kSpinClassName;
    registered = RegisterClassW(&wc) != 0;
    return registered;
}

BOOL UnregisterSpinClass() { return TRUE; }
