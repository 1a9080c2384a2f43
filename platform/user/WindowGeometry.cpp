// Positions, sizes, Z-order, the non-client frame, visibility, enabling and the screen's metrics.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/NonClientMetrics.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

using namespace talvo::user;

namespace {

const int kTaskBarHeight = 40;  // the work area leaves room for a task bar at the bottom

// One number serves for all four sides. The style cases are exclusive and the widest wins, while
// the client and static edges add to whatever was chosen: a thick frame with a client edge gives 4
// + 2 = 6. Under a display manager's frame the base is 0, but the edges still count because they
// are drawn inside the window.
int frameWidth(DWORD style, DWORD exStyle) {
    int n = 0;
    if (DisplayManagerFramesWindow(style)) {
        // the manager's frame is outside the window
    } else if (style & WS_THICKFRAME)
        n = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        n = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER)
        n = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) n += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) n += GetSystemMetrics(SM_CXBORDER);
    return n;
}

int captionHeight(DWORD style, DWORD exStyle) {
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set. Testing for
    // a non-zero result would give a caption to a window that has only a border.
    if ((style & WS_CAPTION) != WS_CAPTION || DisplayManagerFramesWindow(style)) return 0;
    return GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
}

RECT workArea() {
    SIZE s = DisplayScreenSize();
    // On a screen 768 high the work area ends at 728. The clamp keeps the bottom from going
    // negative on a screen shorter than the task bar.
    return {0, 0, s.cx, std::max<LONG>(0, s.cy - kTaskBarHeight)};
}

// The primary monitor (the screen) first, then those the display declares beside it.
std::vector<DisplayMonitor> monitors() {
    SIZE s = DisplayScreenSize();
    // Index 0 must stay the primary monitor: the monitor handles are built from the index, and
    // MonitorFromRect and GetMonitorInfoW both treat 0 as the primary.
    std::vector<DisplayMonitor> all = {{{0, 0, s.cx, s.cy}, workArea()}};
    for (const DisplayMonitor& m : DisplayOtherMonitors()) all.push_back(m);
    return all;
}

RECT virtualScreen() {
    // Starting from an empty rectangle works because UnionRect ignores empty sources. A monitor
    // placed left of or above the primary makes left or top negative.
    RECT all = {};
    for (const DisplayMonitor& m : monitors()) UnionRect(&all, &all, &m.monitor);
    return all;
}

// The Z-order list a window is in.
std::vector<HWND>* siblings(Window* w) {
    // The front of the list is the top of the Z-order: raising inserts at the beginning, and the
    // hit tests walk from there and take the first match.
    if (Window* p = Parent(w)) return &p->children;
    // A message-only window has no place in any Z-order, so callers must handle null.
    if (w->messageOnly) return nullptr;
    return &S().topLevels;
}

// Moves a window within its sibling list and tells whether the order really changed. The topmost
// top-level windows are kept as a block ahead of the normal ones, and the WS_EX_TOPMOST bit is
// updated here together with the position. SetWindowPos calls it with the state lock held, which
// the list and the Window pointers need.
bool reorder(Window* w, HWND after) {
    std::vector<HWND>* list = siblings(w);
    if (!list) return false;
    std::vector<HWND> before = *list;
    // The window is taken out before any position is looked up, since erasing later would
    // invalidate the iterators found below.
    list->erase(std::remove(list->begin(), list->end(), w->handle), list->end());
    bool topLevel = !w->parent;
    if (after == HWND_TOPMOST && topLevel) w->exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST && topLevel) w->exStyle &= ~WS_EX_TOPMOST;
    // The boundary between the topmost block and the normal windows. It is computed on demand
    // because the style bit and the list have just changed. Handles that no longer resolve are
    // stepped over, and if every window is topmost the result is the end of the list.
    auto firstNormal = [&] {
        if (!topLevel) return list->begin();
        return std::find_if(list->begin(), list->end(), [](HWND h) {
            Window* o = Find(h);
            return o && !(o->exStyle & WS_EX_TOPMOST);
        });
    };
    auto lastPlace = [&] {
        if (!topLevel || !(w->exStyle & WS_EX_TOPMOST)) return list->end();
        return firstNormal();
    };
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        // With A topmost above normal B and C, raising C with HWND_TOP gives A, C, B: a normal
        // window goes to the top of the normal ones only. A child has no topmost block and goes
        // straight to the front.
        list->insert((w->exStyle & WS_EX_TOPMOST) || !topLevel ? list->begin() : firstNormal(), w->handle);
    } else if (after == HWND_BOTTOM) {
        // Sending a top-level window to the bottom also ends its topmost state; otherwise a
        // topmost window would lie below normal ones and break the block order.
        if (topLevel) w->exStyle &= ~WS_EX_TOPMOST;
        list->insert(lastPlace(), w->handle);
    } else {
        auto it = std::find(list->begin(), list->end(), after);
        if (it == list->end())
            list->insert(list->begin(), w->handle);
        else
            list->insert(it + 1, w->handle);
    }
    if (topLevel) RaiseOwnedWith(w);
    // Compared only after RaiseOwnedWith has run, so a change it makes to this list counts too.
    // SetWindowPos uses the answer to decide on repainting.
    return before != *list;
}

// Invalidates what a window covered in its parent and covers no longer (rectangles in the parent's
// client coordinates; 'now' null when the window is hidden). What it still covers shows the window
// itself, which paints it: the parent and the siblings below are not painted there for nothing.
void exposeParent(HWND parent, const RECT& was, const RECT* now) {
    if (!parent || IsRectEmpty(&was)) return;
    HRGN r = CreateRectRgnIndirect(&was);
    if (now) {
        HRGN covered = CreateRectRgnIndirect(now);
        // What remains is the part given up. A window 100 wide moved 30 to the right leaves a
        // strip 30 wide at its old left edge.
        CombineRgn(r, r, covered, RGN_DIFF);
        DeleteObject(covered);
    }
    RECT box;
    // When the new rectangle covers all of the old one, as when a window only grows, the region is
    // empty and the parent is left alone.
    if (GetRgnBox(r, &box) != NULLREGION) RedrawWindow(parent, nullptr, r, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    DeleteObject(r);
}

// Minimised windows sit at the bottom left of the work area.
POINT minimizedPosition() {
    RECT work = workArea();
    // On a screen 768 high the work area ends at 728, so the top lies at 728 - 24 = 704.
    return {0, work.bottom - GetSystemMetrics(SM_CYMINIMIZED)};
}

// Looks at direct children only, with the point in the parent's client coordinates, the same ones
// the children's rectangles use. The first match in Z-order wins. A point inside the client area
// with no matching child gives the parent itself, and a point outside it gives null.
HWND childFromPoint(HWND parent, POINT pt, UINT flags) {
    Lock lock(S().lock);
    Window* p = Find(parent);
    if (!p) return nullptr;
    RECT client = {0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
    if (!PtInRect(&client, pt)) return nullptr;
    for (HWND c : p->children) {
        Window* cw = Find(c);
        if (!cw) continue;
        if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
        if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
        if (PtInRect(&cw->rect, pt)) return c;
    }
    return parent;
}

}  // namespace

namespace talvo::user {

// The result is relative to the window's own top left corner; only the size of rc matters. A 200
// by 100 window with a thick frame and a normal caption, not framed by the display manager, gives
// left 4, top 4 + 19 = 23, right 196, bottom 96. A vertical scroll bar moves right to 179.
RECT DefaultClientRect(DWORD style, DWORD exStyle, const RECT& rc) {
    if (style & WS_MINIMIZE) return {0, 0, 0, 0};  // an icon has no client area
    int f = frameWidth(style, exStyle);
    RECT c = {f, f + captionHeight(style, exStyle), (rc.right - rc.left) - f, (rc.bottom - rc.top) - f};
    if (style & WS_VSCROLL) c.right -= GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) c.bottom -= GetSystemMetrics(SM_CYHSCROLL);
    // A window smaller than its frame would get an inverted rectangle; the clamps turn it into an
    // empty one.
    c.right = std::max(c.right, c.left);
    c.bottom = std::max(c.bottom, c.top);
    return c;
}

// Takes a screen point and tests from the most common answer outwards: client area, sizing border,
// caption, menu bar, scroll bars, and plain border for the rest. The order matters, because each
// later test assumes that the earlier ones failed.
LRESULT DefaultHitTest(HWND hwnd, POINT pt) {
    RECT bar = MenuBarRect(hwnd);  // before the window lock: the menu calls take theirs first
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) return HTNOWHERE;
    RECT wr = ScreenWindowRect(w);
    if (!PtInRect(&wr, pt)) return HTNOWHERE;
    RECT cr = ScreenClientRect(w);
    if (PtInRect(&cr, pt)) return HTCLIENT;
    // From here on x and y are relative to the window, while pt and cr stay in screen coordinates
    // for the scroll bar tests.
    int x = pt.x - wr.left, y = pt.y - wr.top;
    int width = wr.right - wr.left, height = wr.bottom - wr.top;
    if ((w->style & WS_THICKFRAME) && !DisplayManagerFramesWindow(w->style)) {
        int f = GetSystemMetrics(SM_CXFRAME);
        // The corners reach 19 pixels along each edge though the border is only 4 thick, which
        // makes them easier to grab. At x 2, y 10 the point is on the left border and near the
        // top, so it gives HTTOPLEFT; at x 2, y 50 in a window 100 high it gives HTLEFT.
        int corner = GetSystemMetrics(SM_CYCAPTION);
        bool left = x < f, right = x >= width - f, top = y < f, bottom = y >= height - f;
        if (top || bottom || left || right) {
            bool nearLeft = x < corner, nearRight = x >= width - corner;
            bool nearTop = y < corner, nearBottom = y >= height - corner;
            if ((top && nearLeft) || (left && nearTop)) return HTTOPLEFT;
            if ((top && nearRight) || (right && nearTop)) return HTTOPRIGHT;
            if ((bottom && nearLeft) || (left && nearBottom)) return HTBOTTOMLEFT;
            if ((bottom && nearRight) || (right && nearBottom)) return HTBOTTOMRIGHT;
            if (top) return HTTOP;
            if (bottom) return HTBOTTOM;
            return left ? HTLEFT : HTRIGHT;
        }
    }
    // The client and static edges lie around the client area, below the caption, so they are left
    // out when locating the caption row.
    int f = frameWidth(w->style, w->exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    int caption = captionHeight(w->style, w->exStyle);
    if (caption && y >= f && y < f + caption) {
        int button = GetSystemMetrics(SM_CXSIZE);
        // In a window 200 wide with a frame of 4, the close button begins at 200 - 4 - 18 = 178
        // and the system menu icon ends before 22. Close is tested first, so it wins where a very
        // narrow window makes the two overlap.
        if ((w->style & WS_SYSMENU) && x >= width - f - button) return HTCLOSE;
        if ((w->style & WS_SYSMENU) && x < f + button) return HTSYSMENU;
        return HTCAPTION;
    }
    POINT inWindow = {x, y};
    // The menu bar's rectangle is compared in window coordinates, unlike the client rectangle.
    if (PtInRect(&bar, inWindow)) return HTMENU;
    if ((w->style & WS_VSCROLL) && pt.x >= cr.right && pt.y >= cr.top && pt.y < cr.bottom) return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && pt.y >= cr.bottom && pt.x >= cr.left && pt.x < cr.right) return HTHSCROLL;
    // The square where the two scroll bars meet belongs to neither of them.
    if ((w->style & WS_VSCROLL) && (w->style & WS_HSCROLL) && pt.x >= cr.right && pt.y >= cr.bottom) return HTSIZE;
    return HTBORDER;
}

// Fills in default limits and then lets the window change them through WM_GETMINMAXINFO, so the
// caller reads the window's final word from info. The styles are copied under the lock and the
// lock is dropped before the message goes out, because the window procedure may call back into
// this code.
void MinMaxInfo(HWND hwnd, MINMAXINFO* info) {
    DWORD style = 0, exStyle = 0;
    {
        Lock lock(S().lock);
        if (Window* w = Find(hwnd)) {
            style = w->style;
            exStyle = w->exStyle;
        }
    }
    RECT area = workArea();
    int f = frameWidth(style, exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
    *info = MINMAXINFO{};
    // The maximised window overhangs the work area by its frame on each side. With a frame of 4
    // and a work area of 1024 by 728, the size is 1032 by 736 and the position is -4, -4.
    info->ptMaxSize = {area.right - area.left + 2 * f, area.bottom - area.top + 2 * f};
    info->ptMaxPosition = {-f, -f};
    info->ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    info->ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(info));
}

}  // namespace talvo::user

// ---- Metrics ----

int GetSystemMetrics(int index) {
    // Besides the screen and work area values, the answers are fixed numbers, and the frame, hit
    // test and client calculations in this file use them, so changing one moves all of these
    // together. An unknown index returns 0 with the error set; 0 is also a valid answer for some
    // indexes, and the last error is not cleared for those.
    SIZE screen = DisplayScreenSize();
    RECT work = workArea();
    switch (index) {
    case SM_CXSCREEN: return screen.cx;
    case SM_CYSCREEN: return screen.cy;
    case SM_XVIRTUALSCREEN: return virtualScreen().left;
    case SM_YVIRTUALSCREEN: return virtualScreen().top;
    case SM_CXVIRTUALSCREEN: return virtualScreen().right - virtualScreen().left;
    case SM_CYVIRTUALSCREEN: return virtualScreen().bottom - virtualScreen().top;
    case SM_CMONITORS: return static_cast<int>(monitors().size());
    case SM_CXFULLSCREEN: return work.right - work.left;
    // The height left for a client area below a caption, hence the 19 that SM_CYCAPTION also
    // returns.
    case SM_CYFULLSCREEN: return work.bottom - work.top - 19;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 19;
    case SM_CYSMCAPTION: return 15;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CYMENU: return 19;
    case SM_CXMIN: return 112;
    case SM_CYMIN: return 27;
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return 27;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXSMSIZE:
    case SM_CYSMSIZE: return 12;
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE: return 18;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 75;
    case SM_CXMINIMIZED: return 160;
    case SM_CYMINIMIZED: return 24;
    case SM_CXMAXTRACK: return screen.cx + 12;
    case SM_CYMAXTRACK: return screen.cy + 12;
    // The extra 8 is a frame of 4 on both sides, matching the size that MinMaxInfo gives a window
    // with a thick frame.
    case SM_CXMAXIMIZED: return work.right - work.left + 8;
    case SM_CYMAXIMIZED: return work.bottom - work.top + 8;
    case SM_CMOUSEBUTTONS: return 3;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_SAMEDISPLAYFORMAT: return 1;
    case SM_SWAPBUTTON:
    case SM_REMOTESESSION: return 0;
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK: return 13;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

namespace {

LOGFONTW uiFont(LONG weight) {
    LOGFONTW lf = {};
    // A negative height asks for a character height rather than a cell height. MulDiv rounds to
    // nearest: at 96 dpi, 8 * 96 / 72 = 10.67 would become 11.
    lf.lfHeight = -MulDiv(8, kGdiScreenDpi, 72);  // 8 points
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    const char16_t face[] = u"Tahoma";
    // The size of the array includes the terminating zero, and the rest of the name is already
    // zero from the initialiser.
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

BOOL nonClientMetrics(NONCLIENTMETRICSW* m) {
    // The caller's cbSize decides which of the two layouts is filled. Any other size is refused
    // before anything is written, since the copy at the end trusts this number.
    UINT size = m->cbSize;
    if (size != NONCLIENTMETRICSW_CLASSIC_SIZE && size != sizeof(NONCLIENTMETRICSW)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    NONCLIENTMETRICSW out = {};
    // The copy below covers cbSize as well, so it has to hold the caller's own size.
    out.cbSize = size;
    out.iBorderWidth = 1;
    out.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    out.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    out.iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    // The metric is one pixel larger than the height reported here: 19 gives 18, and for the small
    // caption 15 gives 14.
    out.iCaptionHeight = GetSystemMetrics(SM_CYCAPTION) - 1;
    out.lfCaptionFont = uiFont(FW_BOLD);
    out.iSmCaptionWidth = GetSystemMetrics(SM_CXSMSIZE);
    out.iSmCaptionHeight = GetSystemMetrics(SM_CYSMCAPTION) - 1;
    out.lfSmCaptionFont = uiFont(FW_BOLD);
    out.iMenuWidth = GetSystemMetrics(SM_CXMENUSIZE);
    out.iMenuHeight = GetSystemMetrics(SM_CYMENUSIZE);
    out.lfMenuFont = uiFont(FW_NORMAL);
    out.lfStatusFont = uiFont(FW_NORMAL);
    out.lfMessageFont = uiFont(FW_NORMAL);
    std::memcpy(m, &out, size);  // a classic-sized caller's buffer ends before the padded width
    return TRUE;
}

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, PVOID param, UINT) {
    // The supported actions all write through param, so null is refused at once. The two unnamed
    // arguments are ignored. The type written depends on the action, and the caller's variable
    // must match it.
    if (!param) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    switch (action) {
    case SPI_GETNONCLIENTMETRICS: return nonClientMetrics(static_cast<NONCLIENTMETRICSW*>(param));
    case SPI_GETWORKAREA: *static_cast<RECT*>(param) = workArea(); return TRUE;
    case SPI_GETBORDER: *static_cast<int*>(param) = 1; return TRUE;
    case SPI_GETKEYBOARDDELAY: *static_cast<int*>(param) = 1; return TRUE;
    case SPI_GETKEYBOARDSPEED: *static_cast<DWORD*>(param) = 31; return TRUE;
    case SPI_GETWHEELSCROLLLINES:
    case SPI_GETWHEELSCROLLCHARS: *static_cast<UINT*>(param) = 3; return TRUE;
    case SPI_GETMENUSHOWDELAY: *static_cast<DWORD*>(param) = 400; return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
    case SPI_GETKEYBOARDCUES: *static_cast<BOOL*>(param) = TRUE; return TRUE;
    case SPI_GETFLATMENU: *static_cast<BOOL*>(param) = FALSE; return TRUE;
    // No screen reader can attach to this display layer.
    case SPI_GETSCREENREADER: *static_cast<BOOL*>(param) = FALSE; return TRUE;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
}

UINT GetDoubleClickTime() {
    Lock lock(S().lock);
    return S().doubleClickTime;
}

BOOL SetDoubleClickTime(UINT ms) {
    Lock lock(S().lock);
    // Zero does not mean no time at all: it restores the default of 500 milliseconds.
    S().doubleClickTime = ms ? ms : 500;
    return TRUE;
}

namespace {
// A monitor handle is this base plus the index in monitors(), not a pointer. A non-zero base keeps
// the primary monitor, index 0, apart from a null handle.
constexpr uintptr_t kFirstMonitor = 0x10001;
HMONITOR monitorHandle(size_t index) { return reinterpret_cast<HMONITOR>(kFirstMonitor + index); }

// How far a rectangle lies from a monitor (0 when they touch or overlap).
LONG distance(const RECT& a, const RECT& b) {
    // The horizontal and vertical gaps are added, not combined as a straight line. From a monitor
    // ending at 1024, 768, a rectangle starting at 1034, 778 lies 10 + 10 = 20 away. At most one
    // of the two differences on each axis is positive for well-formed rectangles.
    const LONG dx = std::max<LONG>({0, b.left - a.right, a.left - b.right});
    const LONG dy = std::max<LONG>({0, b.top - a.bottom, a.top - b.bottom});
    return dx + dy;
}
}  // namespace

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
    RECT rc;
    // A bad window gives null whatever the flags say, with the error already set by GetWindowRect.
    if (!GetWindowRect(hwnd, &rc)) return nullptr;
    return MonitorFromRect(&rc, flags);
}

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
    // The point becomes a rectangle of one pixel, because an empty one would intersect no monitor.
    RECT rc = {pt.x, pt.y, pt.x + 1, pt.y + 1};
    return MonitorFromRect(&rc, flags);
}

HMONITOR MonitorFromRect(const RECT* rc, DWORD flags) {
    if (!rc) return nullptr;
    const std::vector<DisplayMonitor> all = monitors();
    // The monitor with the largest part of the rectangle; else, when asked, the nearest or the primary.
    size_t best = all.size();
    long long bestArea = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        RECT common;
        if (!IntersectRect(&common, &all[i].monitor, rc)) continue;
        // Widened before multiplying, so the product of two large sides does not overflow a LONG.
        const long long area = static_cast<long long>(common.right - common.left) * (common.bottom - common.top);
        // The strict comparison keeps the earlier monitor on a tie, so the primary wins when a
        // window is split evenly between it and another.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best < all.size()) return monitorHandle(best);
    if (flags == MONITOR_DEFAULTTONULL) return nullptr;
    // Also reached by an empty rectangle, which intersects nothing. Again a tie keeps the lower
    // index.
    if (flags == MONITOR_DEFAULTTONEAREST) {
        best = 0;
        for (size_t i = 1; i < all.size(); ++i)
            if (distance(*rc, all[i].monitor) < distance(*rc, all[best].monitor)) best = i;
        return monitorHandle(best);
    }
    // Flags other than the two tested above end up at the primary monitor.
    return monitorHandle(0);
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
    const std::vector<DisplayMonitor> all = monitors();
    // The subtraction is unsigned, so a null handle or one below the base wraps to a huge index
    // and fails the range check that follows.
    const uintptr_t index = reinterpret_cast<uintptr_t>(monitor) - kFirstMonitor;
    if (index >= all.size() || !info || info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = all[index].monitor;
    info->rcWork = all[index].work;
    info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

// Goes from a wanted client rectangle to the window rectangle, undoing the frame and caption of
// DefaultClientRect; scroll bars are not added. For 0, 0, 100, 50 with a thick frame, caption and
// menu, the result is -4, -(4 + 19 + 19) = -42, 104, 54.
BOOL AdjustWindowRectEx(LPRECT rc, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int f = frameWidth(style, exStyle);
    rc->left -= f;
    rc->right += f;
    rc->bottom += f;
    rc->top -= f + captionHeight(style, exStyle) + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rc, DWORD style, BOOL menu) { return AdjustWindowRectEx(rc, style, menu, 0); }

// ---- Rectangles and points ----

namespace {

// The window of a call that writes to an out pointer; null (with the error set) when either is bad.
Window* FindWithOut(HWND hwnd, const void* out) {
    // Callers hold the state lock and keep holding it while they use the returned pointer. When
    // both arguments are bad, the window handle's error is the one reported.
    Window* w = Find(hwnd);
    if (!w || !out) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return w;
}

}  // namespace


BOOL GetWindowRect(HWND hwnd, LPRECT rc) {
    Lock lock(S().lock);
    Window* w = FindWithOut(hwnd, rc);
    if (!w) return FALSE;
    *rc = ScreenWindowRect(w);
    return TRUE;
}

// The stored client rectangle is relative to the window, so it is shifted to start at 0, 0 and the
// right and bottom become the width and height.
BOOL GetClientRect(HWND hwnd, LPRECT rc) {
    Lock lock(S().lock);
    Window* w = FindWithOut(hwnd, rc);
    if (!w) return FALSE;
    *rc = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Lock lock(S().lock);
    Window* w = FindWithOut(hwnd, pt);
    if (!w) return FALSE;
    POINT o = ClientOrigin(w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Lock lock(S().lock);
    Window* w = FindWithOut(hwnd, pt);
    if (!w) return FALSE;
    POINT o = ClientOrigin(w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    Lock lock(S().lock);
    // A null window stands for the screen, whose origin stays 0, 0.
    POINT a = {0, 0}, b = {0, 0};
    if (from) {
        Window* w = Find(from);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        a = ClientOrigin(w);
    }
    if (to) {
        Window* w = Find(to);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        b = ClientOrigin(w);
    }
    // One shift serves for all points. If the source client area starts at 100, 50 and the
    // target's at 30, 20, each point moves by 70, 30.
    int dx = a.x - b.x, dy = a.y - b.y;
    // With no points the loop is skipped, but the shift is still computed and returned.
    for (UINT i = 0; pts && i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // A return of 0 can mean failure or two windows with the same origin. Clearing the error lets
    // the caller tell them apart.
    SetLastError(0);
    // The low word holds the horizontal shift and the high word the vertical one, both to be read
    // as signed 16-bit values: -5 is stored as 0xFFFB.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND WindowFromPoint(POINT pt) { return WindowFromPointBeneath(pt, nullptr); }

namespace {

// A visible, enabled child that does not call itself transparent and holds the point.
bool TakesPoint(const Window* cw, POINT pt) {
    if (!cw || !(cw->style & WS_VISIBLE) || (cw->style & WS_DISABLED) || (cw->exStyle & WS_EX_TRANSPARENT)) return false;
    RECT r = ScreenWindowRect(cw);
    return PtInRect(&r, pt) != FALSE;
}

}  // namespace

// Finds the deepest window at a screen point, or with above given, the one that lies under that
// window. A child is followed by its later siblings and then its parent; a top-level window by the
// later top-level windows of the same thread. The lock is held throughout, so the lists and
// pointers stay valid during the walk.
HWND talvo::user::WindowFromPointBeneath(POINT pt, HWND above) {
    Lock lock(S().lock);
    const Window* over = above ? Find(above) : nullptr;
    if (above && !over) return nullptr;
    // Beneath a child: its later siblings under the point (a tab control's page lies beneath its
    // display area), else its parent.
    Window* start = nullptr;
    if (over && over->parent) {
        Window* parent = Find(over->parent);
        if (!parent) return nullptr;
        // The list runs from top to bottom, so everything up to and including the given child is
        // skipped; only what comes after it lies beneath.
        bool passedChild = false;
        for (HWND c : parent->children) {
            if (!passedChild) {
                passedChild = c == above;
                continue;
            }
            if (Window* cw = Find(c); TakesPoint(cw, pt)) {
                start = cw;
                break;
            }
        }
        if (!start) return parent->handle;
    }
    // Without a window to look beneath, the search begins at the first top-level window; otherwise
    // it begins after that window has been met.
    bool passed = !over;
    // When a sibling was found the loop runs once, just to descend into it. The conditional
    // expression yields a vector by value, so the top-level case walks a copy of the list.
    for (HWND top : start ? std::vector<HWND>{start->handle} : S().topLevels) {
        Window* w = start;
        if (!w) {
            if (!passed) {
                passed = top == above;
                continue;
            }
            w = Find(top);
            // Unlike children, a disabled top-level window is not skipped here.
            if (!w || !(w->style & WS_VISIBLE)) continue;
            if (over && w->thread != over->thread) continue;
            RECT wr = ScreenWindowRect(w);
            if (!PtInRect(&wr, pt)) continue;
        }
        // Down through visible, enabled children under the point.
        for (;;) {
            // A point on the frame, caption or scroll bars ends the descent at this window, since
            // children are confined to the client area. A disabled or transparent child is passed
            // over, so the point can fall to a sibling below it or to the parent.
            RECT cr = ScreenClientRect(w);
            if (!PtInRect(&cr, pt)) break;
            Window* next = nullptr;
            for (HWND c : w->children) {
                if (Window* cw = Find(c); TakesPoint(cw, pt)) {
                    next = cw;
                    break;
                }
            }
            if (!next) break;
            w = next;
        }
        return w->handle;
    }
    return nullptr;
}

// The three calls differ only in which children they skip: none here, those the caller's flags
// name in the Ex form, and hidden ones in the Real form.
HWND ChildWindowFromPoint(HWND parent, POINT pt) { return childFromPoint(parent, pt, CWP_ALL); }
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) { return childFromPoint(parent, pt, flags); }
HWND RealChildWindowFromPoint(HWND parent, POINT pt) { return childFromPoint(parent, pt, CWP_SKIPINVISIBLE); }

// ---- SetWindowPos ----

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // The working copy of the request, which the window may edit and which finally reports what
    // happened. The lock is dropped around each message, since a window procedure may move or
    // destroy windows; hence the repeated Find, and no Window pointer is carried from one locked
    // block to the next.
    WINDOWPOS wp = {hwnd, insertAfter, x, y, cx, cy, flags};
    bool wasVisible;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w || hwnd == GetDesktopWindow()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        // The ignored arguments are replaced with the current values, so the window sees real
        // numbers in WM_WINDOWPOSCHANGING and the code below needs no special case.
        if (flags & SWP_NOMOVE) {
            wp.x = w->rect.left;
            wp.y = w->rect.top;
        }
        if (flags & SWP_NOSIZE) {
            wp.cx = w->rect.right - w->rect.left;
            wp.cy = w->rect.bottom - w->rect.top;
        }
        // Showing a visible window or hiding a hidden one is dropped here. Below, the two flags
        // therefore stand for a change of visibility, unless the window's handler puts them back.
        if (wasVisible) wp.flags &= ~SWP_SHOWWINDOW;
        if (!wasVisible) wp.flags &= ~SWP_HIDEWINDOW;
    }
    // The handler may change position, size, order and flags. That is why the later steps read
    // wp.flags rather than the flags argument.
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    RECT oldRect, oldClient;
    bool sized, moved, topLevel, seeThrough, zChanged = false;
    HWND parent;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        oldRect = w->rect;
        oldClient = w->client;
        parent = w->parent;
        topLevel = !w->parent;
        seeThrough = (w->exStyle & WS_EX_TRANSPARENT) != 0;
        // Clamped after the message, because the handler can also supply a negative size.
        if (wp.cx < 0) wp.cx = 0;
        if (wp.cy < 0) wp.cy = 0;
        RECT nr = {wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
        sized = (nr.right - nr.left) != (oldRect.right - oldRect.left) ||
                (nr.bottom - nr.top) != (oldRect.bottom - oldRect.top);
        moved = nr.left != oldRect.left || nr.top != oldRect.top;
        w->rect = nr;
        if (!(wp.flags & SWP_NOZORDER)) zChanged = reorder(w, wp.hwndInsertAfter);
        if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
        if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
        // A change of visibility also ends a period of suppressed redrawing.
        if (wp.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) w->redrawOff = false;
    }
    // The client area depends on the size and the frame, so a plain move keeps it: it is stored
    // relative to the window.
    if (sized || (wp.flags & SWP_FRAMECHANGED)) {
        NCCALCSIZE_PARAMS params;
        RECT nr;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return FALSE;
            nr = w->rect;
        }
        // On the way in these are the new window, the old window and the old client rectangle, all
        // in the parent's coordinates. The window procedure replaces the first with the new client
        // rectangle.
        params.rgrc[0] = nr;
        params.rgrc[1] = oldRect;
        params.rgrc[2] = {oldRect.left + oldClient.left, oldRect.top + oldClient.top, oldRect.left + oldClient.right,
                          oldRect.top + oldClient.bottom};
        params.lppos = &wp;
        SendMessageW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        const RECT& c = params.rgrc[0];
        // Back to window-relative form, with an inverted answer reduced to an empty one. For a
        // window at 10, 10, 210, 110 an answer of 14, 33, 206, 106 is stored as 4, 23, 196, 96.
        w->client = {c.left - nr.left, c.top - nr.top, std::max(c.left, c.right) - nr.left,
                     std::max(c.top, c.bottom) - nr.top};
    }
    bool shown = (wp.flags & SWP_SHOWWINDOW) != 0, hidden = (wp.flags & SWP_HIDEWINDOW) != 0;
    RECT newRect, newClient;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return FALSE;
        newRect = w->rect;
        newClient = w->client;
        // Children are left out; the surface is prepared for top-level windows, before the redraw
        // below is requested.
        if (topLevel && (sized || shown)) EnsureSurface(w);
    }
    if (!(wp.flags & SWP_NOREDRAW)) {
        bool changed = sized || moved || shown || hidden || zChanged || (wp.flags & SWP_FRAMECHANGED);
        // A window shown now uncovers nothing; one that shows what lies under it has its parent
        // painted under all it covered.
        if (changed && !topLevel && wasVisible)
            exposeParent(parent, oldRect, hidden || seeThrough ? nullptr : &newRect);
        // A top-level window that merely moved is not invalidated, whereas a child that moved is.
        if (changed && (wasVisible || shown) && !hidden && (sized || shown || !topLevel || zChanged ||
                                                            (wp.flags & SWP_FRAMECHANGED)))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    if (hidden) {
        HWND active = nullptr;
        {
            Lock lock(S().lock);
            active = S().active;
            Window* w = Find(hwnd);
            Window* focus = Find(S().focus);
            // The focus must not stay in a hidden window, nor in anything inside it. It goes to
            // the parent of a child, and nowhere for a top-level window.
            if (w && focus && (focus == w || IsAncestor(w, focus))) {
                // Released first, because SetFocus sends messages to the windows concerned.
                lock.unlock();
                SetFocus(topLevel ? nullptr : parent);
            }
        }
        // The active window was noted before the focus moved, so a change made by SetFocus does
        // not affect this test.
        if (active == hwnd) ActivateNext(hwnd);
    }
    // Activation follows showing, and also a call on a visible window that did not rule out a
    // Z-order change. A pure move or resize avoids it through SWP_NOZORDER or SWP_NOACTIVATE.
    if (topLevel && !(wp.flags & SWP_NOACTIVATE) && (shown || (wasVisible && !hidden && !(wp.flags & SWP_NOZORDER)))) {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        bool can = w && !(w->exStyle & WS_EX_NOACTIVATE) && !w->messageOnly && S().active != hwnd;
        lock.unlock();
        if (can) ActivateWindow(hwnd, WA_ACTIVE);
    }
    // Compares the client origin in the parent's coordinates, not the window's: a frame change can
    // move the client area while the window stays put.
    if (oldRect.left + oldClient.left == newRect.left + newClient.left &&
        oldRect.top + oldClient.top == newRect.top + newClient.top)
        wp.flags |= SWP_NOCLIENTMOVE;
    if (oldClient.right - oldClient.left == newClient.right - newClient.left &&
        oldClient.bottom - oldClient.top == newClient.bottom - newClient.top)
        wp.flags |= SWP_NOCLIENTSIZE;
    // The flags now describe the outcome rather than the request. A resize to the size the window
    // already had is reported as SWP_NOSIZE.
    if (!moved) wp.flags |= SWP_NOMOVE;
    if (!sized) wp.flags |= SWP_NOSIZE;
    wp.x = newRect.left;
    wp.y = newRect.top;
    wp.cx = newRect.right - newRect.left;
    wp.cy = newRect.bottom - newRect.top;
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    // The handler of WM_WINDOWPOSCHANGED may have destroyed the window, so it is checked before
    // the display is told.
    if (IsWindow(hwnd)) Display().WindowChanged(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

// Without SWP_NOACTIVATE this also activates a visible top-level window, through the last
// condition in SetWindowPos.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// A batch of moves, owned through its handle from BeginDeferWindowPos on. EndDeferWindowPos frees
// it, and so does a DeferWindowPos call that is given a bad window.
struct HDWP__ {
    std::vector<WINDOWPOS> moves;
};

HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HDWP info = new HDWP__;
    // The count is only a hint: the list grows beyond it as needed, and the cap keeps an enormous
    // count from reserving memory.
    info->moves.reserve(static_cast<size_t>(std::min(count, 1024)));
    return info;
}

HDWP DeferWindowPos(HDWP info, HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(hwnd)) {
        delete info;  // a failed step ends the whole batch, as on Windows
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A second request for the same window replaces the first entirely, flags included, and keeps
    // its place in the batch. A move followed by a resize with SWP_NOMOVE therefore loses the
    // move.
    for (WINDOWPOS& m : info->moves) {
        if (m.hwnd == hwnd) {
            m = {hwnd, insertAfter, x, y, cx, cy, flags};
            return info;
        }
    }
    info->moves.push_back({hwnd, insertAfter, x, y, cx, cy, flags});
    return info;
}

BOOL EndDeferWindowPos(HDWP info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A failed move does not stop the ones after it; it only makes the final result FALSE. The
    // moves are applied one by one, in the order they were added.
    BOOL ok = TRUE;
    for (const WINDOWPOS& m : info->moves)
        if (!SetWindowPos(m.hwnd, m.hwndInsertAfter, m.x, m.y, m.cx, m.cy, m.flags)) ok = FALSE;
    delete info;
    return ok;
}

// ---- Showing, minimising, maximising ----

BOOL ShowWindow(HWND hwnd, int command) {
    // A snapshot of the state before the command. The return value is the earlier visibility, not
    // success, and the restore cases rely on the rectangle captured here.
    bool wasVisible, child, minimized, maximized;
    RECT normal;
    POINT minPosition;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w || hwnd == GetDesktopWindow()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = w->parent != nullptr;
        minimized = (w->style & WS_MINIMIZE) != 0;
        maximized = (w->style & WS_MAXIMIZE) != 0;
        normal = w->normal;
        minPosition = w->minPosition;
    }
    // Showing a child leaves activation alone; for a top-level window SetWindowPos may activate
    // it.
    UINT noActivate = child ? SWP_NOACTIVATE : 0;
    auto setState = [&](DWORD add, DWORD remove) {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return;
        // The normal rectangle is saved only when leaving the normal state. Going from maximised
        // to minimised keeps the older one, so the maximised rectangle does not overwrite it.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = w->rect;
        w->style = (w->style & ~remove) | add;
    };
    auto show = [&](UINT extra) {
        if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        // WM_SHOWWINDOW may have destroyed the window.
        if (!IsWindow(hwnd)) return;
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | extra);
    };
    auto place = [&](const RECT& rc, UINT extra) {
        if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!IsWindow(hwnd)) return;
        // SWP_FRAMECHANGED forces the client area to be computed again, since the minimise or
        // maximise bits have changed even if the size has not.
        SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER | extra);
    };
    switch (command) {
    case SW_HIDE:
        if (!wasVisible) return FALSE;
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (!IsWindow(hwnd)) return TRUE;
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: {
        if (!minimized) setState(WS_MINIMIZE, WS_MAXIMIZE);
        if (!IsWindow(hwnd)) return wasVisible;
        // A stored position of -1, -1 means none has been chosen, and the default is used. The
        // choice is stored just below, so the next minimise returns to the same spot.
        const POINT at = minPosition.x != -1 || minPosition.y != -1 ? minPosition : minimizedPosition();
        {
            Lock lock(S().lock);
            if (Window* w = Find(hwnd)) w->minPosition = at;
        }
        RECT rc = {at.x, at.y, at.x + GetSystemMetrics(SM_CXMINIMIZED), at.y + GetSystemMetrics(SM_CYMINIMIZED)};
        // SW_SHOWMINIMIZED is the one command here that can activate the window while placing it.
        place(rc, command == SW_SHOWMINIMIZED ? noActivate : SWP_NOACTIVATE);
        if (!child) {
            bool active;
            {
                Lock lock(S().lock);
                active = S().active == hwnd;
            }
            // Activation passes on, so a minimised top-level window does not stay the active one.
            if (active) ActivateNext(hwnd);
        }
        break;
    }
    case SW_SHOWMAXIMIZED: {
        if (!maximized) setState(WS_MAXIMIZE, WS_MINIMIZE);
        RECT area = workArea();
        DWORD style = 0, exStyle = 0;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return wasVisible;
            style = w->style;
            exStyle = w->exStyle;
            // A maximised child fills its parent's client area instead of the work area.
            if (Window* p = Parent(w)) area = {0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
        }
        // The frame goes just outside the area, so the client fills it below the caption.
        int f = frameWidth(style, exStyle & ~(WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        // With a frame of 4, an area of 0, 0, 1024, 728 becomes -4, -4, 1028, 732.
        InflateRect(&area, f, f);
        place(area, noActivate);
        break;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        if (minimized || maximized) {
            // The state bits are cleared before placing, because the client rectangle is computed
            // from the style: with WS_MINIMIZE still set, DefaultClientRect would return an empty
            // one.
            setState(0, WS_MINIMIZE | WS_MAXIMIZE);
            place(normal, noActivate);
        } else {
            show(noActivate);
        }
        break;
    case SW_SHOWNOACTIVATE:
        if (minimized || maximized) {
            setState(0, WS_MINIMIZE | WS_MAXIMIZE);
            place(normal, SWP_NOACTIVATE);
        } else {
            show(SWP_NOACTIVATE);
        }
        break;
    case SW_SHOW: show(noActivate); break;
    case SW_SHOWNA: show(SWP_NOACTIVATE | SWP_NOZORDER); break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    return w && Visible(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) {
    Lock lock(S().lock);
    Window* w = FindWithOut(hwnd, p);
    if (!w) return FALSE;
    p->length = sizeof(WINDOWPLACEMENT);
    p->flags = 0;
    // Hidden is tested first, so a hidden window that is also minimised reports SW_HIDE.
    p->showCmd = !(w->style & WS_VISIBLE) ? SW_HIDE
                 : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                 : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                            : SW_SHOWNORMAL;
    p->ptMinPosition = w->minPosition;
    p->ptMaxPosition = {-1, -1};
    // The saved rectangle is meaningful only while the window is minimised or maximised. In the
    // normal state the current one is the answer.
    p->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normal : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
    if (!p) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool special;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Decides how the rectangle takes effect: a normal window is moved at once, while for a
        // minimised or maximised one it is only stored, to be used when the window is restored.
        special = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
        w->normal = p->rcNormalPosition;
        if (p->flags & WPF_SETMINPOSITION) w->minPosition = p->ptMinPosition;
    }
    const RECT& rc = p->rcNormalPosition;
    if (!special)
        SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    if (p->showCmd == SW_HIDE) {
        ShowWindow(hwnd, SW_HIDE);
        return TRUE;
    }
    // ShowWindow reads the rectangle stored above and moves the window there. Other show commands,
    // such as SW_SHOW, would leave a minimised or maximised window in its state.
    if (special && p->showCmd != SW_SHOWMINIMIZED && p->showCmd != SW_SHOWMAXIMIZED)
        ShowWindow(hwnd, SW_RESTORE);
    else
        ShowWindow(hwnd, static_cast<int>(p->showCmd));
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // No message is sent when the state does not change. The result is whether the window was
        // disabled before, not whether the call worked.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        HWND focus, capture;
        {
            // The handles are copied so that the messages below go out without the lock. The
            // disabled bit is already set by then, so handlers see the window as disabled.
            Lock lock(S().lock);
            focus = S().focus;
            capture = S().capture;
        }
        // A window inside the disabled one loses the mouse too (a modal box over a drag).
        if (capture && (capture == hwnd || IsChild(hwnd, capture))) SendMessageW(capture, WM_CANCELMODE, 0, 0);
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    Lock lock(S().lock);
    // Looks only at the window's own bit: a child of a disabled parent still counts as enabled.
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}
