// The X11 display. Top-level windows become X windows at their screen rectangles; what a window
// draws into its surface is copied to its X window with XPutImage, only the rectangles the released
// DC could reach (a paint's update region), each read on its own from the surface without the
// window lock. Titles go to WM_NAME and _NET_WM_NAME (UTF-8) as they
// change; a module's cursor becomes a render-extension cursor of its own picture and hot spot. X input is fed through
// the scripted-input calls, so it gives exactly the messages (hit tests, activation, capture,
// double clicks) the headless display gives. One reader thread sleeps in poll() on the X
// connection and a wake pipe (X work on any other thread pokes the pipe when done, see X11Wake.h);
// it takes events out under the display lock and turns them into
// messages with the lock released, because those messages are sent to the window threads, which
// may at that moment be drawing (and so need the display). The threads' message waits block on
// their queues, which the reader fills: nothing polls.
// So that other clients (a test driving the program, say) find and read what it shows: each child
// window is an input-only X window inside its parent's, named with its text, which takes no input
// of its own (the events go on to the top-level window); a pop-up menu lists its items in
// _TALVO_MENU_ITEMS; top-level windows carry _NET_WM_PID; and a number another client writes
// into a window's _TALVO_PING comes back in its _TALVO_IDLE once the window's thread has handled
// all input that came before it and is waiting for more.
#include "platform/user/DisplayX11.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Xlib names its connection type Display, which is our display accessor's name.
#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#undef Display

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/DisplayServices.h"
#include "platform/user/Input.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/user/WindowInternal.h"
#include "platform/user/X11Monitors.h"
#include "platform/user/ClipboardX11.h"
#include "platform/user/X11Wake.h"
#include "platform/user/XdndX11.h"
#include "platform/com/DragDrop.h"
#include "platform/user/NotifyIcon.h"
#include "platform/user/TrayIconsX11.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

using talvo::user::Find;
using talvo::user::Lock;
using talvo::user::S;
using XID_t = ::Window;

// A key's virtual-key code; 0 for keysyms that only give text.
UINT keysymToVk(KeySym k) {
    if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return static_cast<UINT>('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return static_cast<UINT>('0' + (k - XK_0));
    if (k >= XK_F1 && k <= XK_F24) return static_cast<UINT>(VK_F1 + (k - XK_F1));
    if (k >= XK_KP_0 && k <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (k - XK_KP_0));
    struct Pair {
        KeySym sym;
        UINT vk;
    };
    static const Pair table[] = {
        {XK_BackSpace, VK_BACK}, {XK_Tab, VK_TAB}, {XK_ISO_Left_Tab, VK_TAB}, {XK_Return, VK_RETURN},
        {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE}, {XK_space, VK_SPACE}, {XK_Pause, VK_PAUSE},
        {XK_Caps_Lock, VK_CAPITAL}, {XK_Prior, VK_PRIOR}, {XK_Next, VK_NEXT}, {XK_End, VK_END},
        {XK_Home, VK_HOME}, {XK_Left, VK_LEFT}, {XK_Up, VK_UP}, {XK_Right, VK_RIGHT}, {XK_Down, VK_DOWN},
        {XK_Print, VK_SNAPSHOT}, {XK_Insert, VK_INSERT}, {XK_Delete, VK_DELETE}, {XK_KP_Delete, VK_DELETE},
        {XK_KP_Insert, VK_INSERT}, {XK_KP_Home, VK_HOME}, {XK_KP_End, VK_END}, {XK_KP_Left, VK_LEFT},
        {XK_KP_Right, VK_RIGHT}, {XK_KP_Up, VK_UP}, {XK_KP_Down, VK_DOWN}, {XK_KP_Prior, VK_PRIOR},
        {XK_KP_Next, VK_NEXT}, {XK_Menu, VK_APPS}, {XK_Super_L, VK_LWIN}, {XK_Super_R, VK_RWIN},
        {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD}, {XK_KP_Separator, VK_SEPARATOR},
        {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},
        {XK_Num_Lock, VK_NUMLOCK}, {XK_Scroll_Lock, VK_SCROLL}, {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT}, {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU}, {XK_Alt_R, VK_MENU}, {XK_Meta_L, VK_MENU}, {XK_ISO_Level3_Shift, VK_MENU},
        {XK_semicolon, VK_OEM_1}, {XK_colon, VK_OEM_1}, {XK_equal, VK_OEM_PLUS}, {XK_plus, VK_OEM_PLUS},
        {XK_comma, VK_OEM_COMMA}, {XK_less, VK_OEM_COMMA}, {XK_minus, VK_OEM_MINUS},
        {XK_underscore, VK_OEM_MINUS}, {XK_period, VK_OEM_PERIOD}, {XK_greater, VK_OEM_PERIOD},
        {XK_slash, VK_OEM_2}, {XK_question, VK_OEM_2}, {XK_grave, VK_OEM_3}, {XK_asciitilde, VK_OEM_3},
        {XK_bracketleft, VK_OEM_4}, {XK_braceleft, VK_OEM_4}, {XK_backslash, VK_OEM_5}, {XK_bar, VK_OEM_5},
        {XK_bracketright, VK_OEM_6}, {XK_braceright, VK_OEM_6}, {XK_apostrophe, VK_OEM_7},
        {XK_quotedbl, VK_OEM_7},
    };
    for (const Pair& p : table)
        if (p.sym == k) return p.vk;
    return 0;
}

// A 32-bit bitmap's pixels, top row first (as X wants the rows).
bool readPixels(HBITMAP bitmap, int width, int height, std::vector<uint32_t>* pixels) {
    return talvo::user::ReadBitmapPixels(bitmap, width, height, pixels);
}

// The pixels of a rectangle of a surface (clipped to it), top row first; false when nothing is left.
bool copyPart(HBITMAP surface, RECT* part, std::vector<uint32_t>* pixels) {
    BITMAP bm = {};
    if (!GetObjectW(surface, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return false;
    RECT r = {std::max<LONG>(0, part->left), std::max<LONG>(0, part->top), std::min<LONG>(bm.bmWidth, part->right),
              std::min<LONG>(bm.bmHeight, part->bottom)};
    if (r.right <= r.left || r.bottom <= r.top) return false;
    int width = r.right - r.left, height = r.bottom - r.top;
    BITMAPINFO info = talvo::user::TopDownRows(width, height);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib || !bits) {
        if (dib) DeleteObject(dib);
        return false;
    }
    HDC from = GdiCreateSurfaceDC(surface, {0, 0}, nullptr);
    HDC to = CreateCompatibleDC(nullptr);
    HGDIOBJ old = to ? SelectObject(to, dib) : nullptr;
    bool ok = from && to && BitBlt(to, 0, 0, width, height, from, r.left, r.top, SRCCOPY);
    if (to) {
        SelectObject(to, old);
        DeleteDC(to);
    }
    if (from) DeleteDC(from);
    if (ok) {
        const auto* p = static_cast<const uint32_t*>(bits);
        pixels->assign(p, p + static_cast<size_t>(width) * static_cast<size_t>(height));
        *part = r;
    }
    DeleteObject(dib);
    return ok;
}

bool systemCursor(HCURSOR cursor) {
    uintptr_t v = reinterpret_cast<uintptr_t>(cursor);
    return v >= 0x7F000000u && v < 0x7F010000u;
}

// A module's cursor as premultiplied A, R, G, B rows, top row first; false when it is no cursor.
struct CursorImage {
    int width = 0, height = 0;
    POINT hot = {};
    std::vector<uint32_t> pixels;
};
bool cursorImage(HCURSOR cursor, CursorImage* out) {
    ICONINFO info = {};
    if (!GetIconInfo(reinterpret_cast<HICON>(cursor), &info)) return false;
    BITMAP bm = {};
    bool ok = info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm) && bm.bmWidth > 0 && bm.bmHeight > 0 &&
              bm.bmWidth <= 256 && bm.bmHeight <= 256;
    if (ok) {
        out->width = bm.bmWidth;
        out->height = bm.bmHeight;
        out->hot = {static_cast<LONG>(std::min<DWORD>(info.xHotspot, static_cast<DWORD>(bm.bmWidth - 1))),
                    static_cast<LONG>(std::min<DWORD>(info.yHotspot, static_cast<DWORD>(bm.bmHeight - 1)))};
        ok = readPixels(info.hbmColor, bm.bmWidth, bm.bmHeight, &out->pixels);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return ok;
}

unsigned int xCursorShape(HCURSOR cursor) {
    switch (reinterpret_cast<uintptr_t>(cursor) - 0x7F000000u) {
    case 32513: return XC_xterm;
    case 32514: case 32650: return XC_watch;
    case 32515: return XC_crosshair;
    case 32516: return XC_center_ptr;
    case 32642: return XC_bottom_right_corner;
    case 32643: return XC_bottom_left_corner;
    case 32644: return XC_sb_h_double_arrow;
    case 32645: return XC_sb_v_double_arrow;
    case 32640: case 32646: return XC_fleur;
    case 32648: return XC_X_cursor;
    case 32649: return XC_hand2;
    case 32651: return XC_question_arrow;
    default: return XC_left_ptr;
    }
}

// What the reader took from X, to be turned into messages with the display unlocked.
struct Input {
    enum Kind { Paint, Pointer, Motion, Key, Text, Moved, Close, Gained, Lost, Ping, Keymap } kind = Paint;
    HWND hwnd = nullptr;
    bool down = false;
    unsigned int button = 0;
    int x = 0, y = 0, w = 0, h = 0;  // root coordinates; window coordinates for Expose
    UINT vk = 0;
    std::u16string text;
    unsigned long serial = 0;  // of focus news: the last request the server had done
    DWORD time = 0;            // of a press: when it was made, on our tick clock
};

class X11Display final : public DisplayBackend {
public:
    X11Display(XDisplay* dpy) : dpy_(dpy) {
        screen_ = DefaultScreen(dpy_);
        root_ = RootWindow(dpy_, screen_);
        protocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
        deleteWindow_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
        netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        pid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
        menuItems_ = XInternAtom(dpy_, "_TALVO_MENU_ITEMS", False);
        ping_ = XInternAtom(dpy_, "_TALVO_PING", False);
        idle_ = XInternAtom(dpy_, "_TALVO_IDLE", False);
        char empty[1] = {0};
        Pixmap blank = XCreateBitmapFromData(dpy_, root_, empty, 1, 1);
        XColor black = {};
        hidden_ = XCreatePixmapCursor(dpy_, blank, blank, &black, &black, 0, 0);
        XFreePixmap(dpy_, blank);
        gc_ = XCreateGC(dpy_, root_, 0, nullptr);
        motifHints_ = XInternAtom(dpy_, "_MOTIF_WM_HINTS", False);
        DisplaySetManagerFrames(managerRuns());
        readMonitors();
        xdnd_ = std::make_unique<talvo::user::XdndTarget>(dpy_, root_);
        clipboard_ = std::make_unique<talvo::user::ClipboardX11>(dpy_, root_, wake_);
        auto ours = [this](unsigned long xid) {
            std::lock_guard<std::mutex> guard(lock_);
            return windowOf(xid) != nullptr || xid == clipboard_->Window();
        };
        dragOut_ = std::make_unique<talvo::user::XdndSource>(dpy_, root_, *clipboard_, wake_, ours);
        tray_ = std::make_unique<talvo::user::TrayIconsX11>(dpy_, screen_, root_, pid_);
        XFlush(dpy_);
        reader_ = std::thread([this] { run(); });
    }

    ~X11Display() override;
    void shutdown() {
        talvo::user::SetIdleWanted(false);
        stop_ = true;
        wake_.Poke();
        // The reader may be sending this very thread a message (an activation's): answer such
        // messages until it ends, or the join waits for ever.
        while (reader_.joinable() && !readerDone_) {
            talvo::user::HandleSentMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (reader_.joinable()) reader_.join();
        xdnd_.reset();
        dragOut_.reset();
        XLockDisplay(dpy_);
        clipboard_.reset();
        tray_.reset();
        for (auto& entry : windows_) XDestroyWindow(dpy_, entry.second.xid);
        if (clip_) XDestroyWindow(dpy_, clip_);
        for (auto& entry : cursors_) XFreeCursor(dpy_, entry.second);
        if (built_) XFreeCursor(dpy_, built_);
        XFreeCursor(dpy_, hidden_);
        XFreeGC(dpy_, gc_);
        XUnlockDisplay(dpy_);
        XCloseDisplay(dpy_);
        DisplaySetOtherMonitors({});
    }

    const char* Name() const override { return "x11"; }

    // A window manager runs: the root names its check window, which is still there and names
    // itself (a manager that died may leave the root's property behind). Asked without a request
    // that could fail, so no error reaches the handler.
    bool managerRuns() {
        const Atom check = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
        auto named = [&](XID_t w, XID_t* out) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool ok = XGetWindowProperty(dpy_, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                                               &data) == Success &&
                            data && format == 32 && count == 1;
            if (ok) *out = static_cast<XID_t>(*reinterpret_cast<unsigned long*>(data));
            if (data) XFree(data);
            return ok;
        };
        XID_t child = 0, self = 0;
        if (!named(root_, &child)) return false;
        XID_t rootBack = 0, parent = 0;
        XID_t* kids = nullptr;
        unsigned int count = 0;
        bool present = false;
        if (XQueryTree(dpy_, root_, &rootBack, &parent, &kids, &count)) {
            for (unsigned int i = 0; i < count; ++i) present = present || kids[i] == child;
            if (kids) XFree(kids);
        }
        return present && named(child, &self) && self == child;
    }

    SIZE ScreenSize() const override { return screenSize_; }

    // The server's monitors (RandR 1.5); without them the root is one screen.
    void readMonitors() {
        const SIZE root = {static_cast<LONG>(DisplayWidth(dpy_, screen_)),
                           static_cast<LONG>(DisplayHeight(dpy_, screen_))};
        std::vector<RECT> rects;
        size_t primary = 0;
        int event = 0, error = 0, major = 0, minor = 0;
        if (XRRQueryExtension(dpy_, &event, &error) && XRRQueryVersion(dpy_, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int count = 0;
            if (XRRMonitorInfo* info = XRRGetMonitors(dpy_, root_, True, &count)) {
                for (int i = 0; i < count; ++i) {
                    if (info[i].primary) primary = rects.size();
                    rects.push_back({info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
                }
                XRRFreeMonitors(info);
            }
        }
        talvo::user::X11MonitorLayout layout = talvo::user::LayOutX11Monitors(rects, primary, root);
        screenSize_ = layout.screen;
        DisplaySetOtherMonitors(layout.others);
    }

    void WindowChanged(HWND hwnd) override {
        if (mirrorChild(hwnd)) return;
        RECT rc;
        bool visible, popup, active;
        DWORD style = 0;
        std::u16string title;
        HWND owner;
        std::vector<HWND> children;
        std::vector<HWND> order;  // our stacking, top first
        unsigned long taken;
        HWND activeNow;
        {
            Lock lock(S().lock);
            taken = ++orderTaken_;
            talvo::user::Window* w = Find(hwnd);
            if (!w || w->parent || w->messageOnly) return;
            order = S().topLevels;
            rc = w->rect;
            visible = talvo::user::OnScreen(w);
            // WS_CAPTION is WS_BORDER | WS_DLGFRAME: a bordered list or tip is still a popup.
            popup = (w->style & WS_POPUP) && (w->style & WS_CAPTION) != WS_CAPTION;
            style = w->style;
            activeNow = S().active;
            active = activeNow == hwnd;
            title = w->text;
            owner = w->owner;
            children = w->children;
        }
        bool created = false;
        int width = std::max<int>(1, rc.right - rc.left), height = std::max<int>(1, rc.bottom - rc.top);
        {
            std::lock_guard<std::mutex> guard(lock_);
            talvo::user::X11Call call(dpy_, wake_);
            dropInner(hwnd);  // it was a child until SetParent made it a top-level window
            auto found = windows_.find(hwnd);
            if (found == windows_.end()) {
                created = true;
                XSetWindowAttributes a = {};
                a.background_pixmap = None;
                a.override_redirect = popup ? True : False;  // menus and tips place themselves
                a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                               KeyReleaseMask | KeymapStateMask | StructureNotifyMask | FocusChangeMask |
                               PropertyChangeMask;
                XID_t xid = XCreateWindow(dpy_, root_, rc.left, rc.top, width, height, 0, CopyFromParent, InputOutput,
                                          CopyFromParent, CWBackPixmap | CWOverrideRedirect | CWEventMask, &a);
                XSetWMProtocols(dpy_, xid, &deleteWindow_, 1);
                xdnd_->Advertise(xid);
                XSizeHints hints = {};
                hints.flags = USPosition | USSize;
                hints.x = rc.left;
                hints.y = rc.top;
                hints.width = width;
                hints.height = height;
                XSetWMNormalHints(dpy_, xid, &hints);
                if (!popup) {
                    setDecorations(xid, style);
                    // A box of another window's (a dialog, a message box) is a dialog to a manager.
                    const Atom type = XInternAtom(dpy_, (owner && (style & WS_POPUP)) ? "_NET_WM_WINDOW_TYPE_DIALOG"
                                                                                       : "_NET_WM_WINDOW_TYPE_NORMAL", False);
                    XChangeProperty(dpy_, xid, XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                                    PropModeReplace, reinterpret_cast<const unsigned char*>(&type), 1);
                }
                const long pid = static_cast<long>(getpid());
                XChangeProperty(dpy_, xid, pid_, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&pid), 1);
                if (current_) XDefineCursor(dpy_, xid, current_);
                // An owned window (a dialog, a message box) stays with its owner for a window manager.
                auto ownerShown = owner ? windows_.find(owner) : windows_.end();
                if (ownerShown != windows_.end()) XSetTransientForHint(dpy_, xid, ownerShown->second.xid);
                found = windows_.emplace(hwnd, Shown{xid, rc, false, {}, {}}).first;
                byX_[xid] = hwnd;
            }
            Shown& s = found->second;
            if (!EqualRect(&s.rect, &rc)) {
                XMoveResizeWindow(dpy_, s.xid, rc.left, rc.top, width, height);
                s.rect = rc;
                if (s.asked.size() >= 8) s.asked.erase(s.asked.begin());
                s.asked.push_back({rc.left, rc.top, rc.left + width, rc.top + height});
            }
            bool retitled = title != s.title;
            if (retitled) {
                storeName(s.xid, title);
                s.title = title;
            }
            if (visible != s.mapped) {
                // Hidden, a managed window is withdrawn: the unmap alone is lost on a manager that has
                // not yet taken on a window mapped a moment before, which would then take it on as it
                // was at that map (without its title, its owner not yet a window it knows) and keep it so.
                if (visible) XMapRaised(dpy_, s.xid);
                else if (popup) XUnmapWindow(dpy_, s.xid);
                else XWithdrawWindow(dpy_, s.xid, screen_);
                s.mapped = visible;
                // Unmapped, it has the focus no longer: shown again, it asks for it.
                if (!visible) forgetServerFocus(hwnd);
            }
            // The server stacks the shown windows as we do (activation and SetWindowPos reorder ours).
            // Two threads may get here with their orders read the other way round: the newest read wins,
            // or an older order would land last and stay (a raised window shown below the others).
            if (taken > orderApplied_) {
                order_ = std::move(order);
                orderApplied_ = taken;
            }
            // Only the root's own children: a framed window is no sibling of the others (the
            // server refuses such a restack), and its manager stacks its frame.
            std::vector<XID_t> stack;
            {
                std::lock_guard<std::mutex> framed(framedLock_);
                for (HWND h : order_) {
                    auto shown = windows_.find(h);
                    if (shown != windows_.end() && shown->second.mapped && !framed_.count(shown->second.xid))
                        stack.push_back(shown->second.xid);
                }
            }
            if (stack.size() > 1 && stack != stacked_)
                XRestackWindows(dpy_, stack.data(), static_cast<int>(stack.size()));
            stacked_ = stack;
            // The same for the focus: an older read that still saw this window active must not take
            // the focus back from the one activated since. The server would then tell the new one it
            // lost the focus, and that news, being newer than our last focus change, deactivates it.
            if (taken > activeTaken_) {
                activeTaken_ = taken;
                activeSeen_ = activeNow;
            }
            // A window the server has just given its focus (the manager activated it) is not asked
            // for it again: by the time that request came, the user may have gone to another
            // program, and the request would take the keyboard back from it.
            if (visible && active && !popup && activeSeen_ == hwnd && serverFocus_.load() != hwnd) {
                focusSerial_ = NextRequest(dpy_);
                XSetInputFocus(dpy_, s.xid, RevertToParent, CurrentTime);
                serverFocus_ = hwnd;
            }
            // A new title is on the server when SetWindowText returns, so others read the new one.
            if (retitled) XSync(dpy_, False);
            else XFlush(dpy_);
        }
        if (created)
            for (HWND c : children) mirrorChild(c);
    }

    // What the window's style asks of a manager's frame: title bar, border, and the buttons.
    void setDecorations(XID_t xid, DWORD style) {
        enum : long { kFunctions = 1, kDecorations = 2 };
        enum : long { kFnResize = 2, kFnMove = 4, kFnMinimize = 8, kFnMaximize = 16, kFnClose = 32 };
        enum : long { kDeBorder = 2, kDeResize = 4, kDeTitle = 8, kDeMenu = 16, kDeMinimize = 32, kDeMaximize = 64 };
        long functions = kFnMove, decorations = 0;
        if (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) decorations |= kDeBorder;
        if ((style & WS_CAPTION) == WS_CAPTION) decorations |= kDeTitle;
        if (style & WS_THICKFRAME) {
            functions |= kFnResize;
            decorations |= kDeResize;
        }
        if (style & WS_SYSMENU) {
            functions |= kFnClose;
            decorations |= kDeMenu;
        }
        if (style & WS_MINIMIZEBOX) {
            functions |= kFnMinimize;
            decorations |= kDeMinimize;
        }
        if (style & WS_MAXIMIZEBOX) {
            functions |= kFnMaximize;
            decorations |= kDeMaximize;
        }
        const long hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
        XChangeProperty(dpy_, xid, motifHints_, motifHints_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(hints), 5);
    }

    // The no-op request marks the point: focus news the server makes after it carries its number
    // or a later one, news made before it is stale.
    void ActivationMoving() override {
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        focusSerial_ = NextRequest(dpy_);
        XNoOp(dpy_);
        XFlush(dpy_);
    }

    void WindowItems(HWND hwnd, const std::u16string& items) override {
        const std::string utf8 = Utf16ToUtf8(items);
        std::lock_guard<std::mutex> guard(lock_);
        XID_t xid = xidOf(hwnd);
        if (!xid) return;
        talvo::user::X11Call call(dpy_, wake_);
        XChangeProperty(dpy_, xid, menuItems_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        XFlush(dpy_);
    }

    void ThreadIdle() override {
        if (!pingPending_.load(std::memory_order_acquire)) return;
        HWND window;
        long value;
        {
            std::lock_guard<std::mutex> guard(pingLock_);
            if (!pingPending_ || pingThread_ != GetCurrentThreadId()) return;
            pingPending_ = false;
            talvo::user::SetIdleWanted(false);
            window = pingWindow_;
            value = pingValue_;
        }
        std::lock_guard<std::mutex> guard(lock_);
        XID_t xid = xidOf(window);
        if (!xid) return;
        talvo::user::X11Call call(dpy_, wake_);
        XChangeProperty(dpy_, xid, idle_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&value),
                        1);
        XFlush(dpy_);
    }

    void WindowDestroyed(HWND hwnd) override {
        forgetServerFocus(hwnd);
        std::lock_guard<std::mutex> guard(lock_);
        if (dropInner(hwnd)) return;
        auto found = windows_.find(hwnd);
        if (found == windows_.end()) return;
        {
            talvo::user::X11Call call(dpy_, wake_);
            XDestroyWindow(dpy_, found->second.xid);
            XFlush(dpy_);
        }
        {
            std::lock_guard<std::mutex> framed(framedLock_);
            framed_.erase(found->second.xid);
        }
        byX_.erase(found->second.xid);
        windows_.erase(found);
        pruneInner();
    }

    void SurfaceDrawn(HWND hwnd, const RECT& rc) override {
        // Only the drawn rectangle is copied, and without the window lock: the surface is pinned
        // so that a resize cannot free it meanwhile. Copy and put go together under the display's
        // own lock, so that a copy read earlier never lands over a newer one.
        HBITMAP surface = talvo::user::PinSurface(hwnd);
        if (!surface) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto found = windows_.find(hwnd);
            std::vector<uint32_t> pixels;
            RECT part = rc;
            if (found != windows_.end() && copyPart(surface, &part, &pixels)) {
                int width = part.right - part.left, height = part.bottom - part.top;
                talvo::user::X11Call call(dpy_, wake_);
                Visual* visual = DefaultVisual(dpy_, screen_);
                int depth = DefaultDepth(dpy_, screen_);
                XImage* image = XCreateImage(dpy_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                             reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(width),
                                             static_cast<unsigned>(height), 32, width * 4);
                if (image) {
                    // The surface is B, G, R, X in memory: a little-endian 32-bit pixel of 0x00RRGGBB.
                    image->byte_order = LSBFirst;
                    XPutImage(dpy_, found->second.xid, gc_, image, 0, 0, part.left, part.top,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
                    image->data = nullptr;  // the vector owns the pixels
                    XDestroyImage(image);
                }
                XFlush(dpy_);
            }
        }
        talvo::user::UnpinSurface(surface);
    }

    void Flash(HWND hwnd, DWORD flags, UINT, DWORD) override {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = windows_.find(hwnd);
        if (found == windows_.end()) return;
        talvo::user::X11Call call(dpy_, wake_);
        XWMHints* hints = XGetWMHints(dpy_, found->second.xid);
        XWMHints fresh = {};
        XWMHints* h = hints ? hints : &fresh;
        if (flags == FLASHW_STOP) h->flags &= ~XUrgencyHint;
        else h->flags |= XUrgencyHint;
        XSetWMHints(dpy_, found->second.xid, h);
        if (hints) XFree(hints);
        XFlush(dpy_);
    }

    void Beep(UINT) override {
        talvo::user::X11Call call(dpy_, wake_);
        XBell(dpy_, 0);
        XFlush(dpy_);
    }

    void CursorChanged(HCURSOR cursor, bool shown) override {
        // A module's cursor is built from its own picture; the GDI work is done before the locks.
        CursorImage image;
        bool own = shown && cursor && !systemCursor(cursor) && cursorImage(cursor, &image);
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        Cursor c = hidden_, built = 0;
        if (own) built = c = imageCursor(image);
        if (shown && !built) {
            unsigned int shape = xCursorShape(cursor);
            auto found = cursors_.find(shape);
            if (found == cursors_.end()) found = cursors_.emplace(shape, XCreateFontCursor(dpy_, shape)).first;
            c = found->second;
        }
        if (c != current_) {
            current_ = c;
            for (auto& entry : windows_) XDefineCursor(dpy_, entry.second.xid, c);
            // The server keeps a defined cursor alive, so the last built one can go now.
            if (built_) XFreeCursor(dpy_, built_);
            built_ = built;
            XFlush(dpy_);
        }
    }

    bool MovePointer(int x, int y) override {
        talvo::user::X11Call call(dpy_, wake_);
        warpTarget_.store((static_cast<long long>(x) << 32) | static_cast<unsigned int>(y), std::memory_order_release);
        XWarpPointer(dpy_, None, root_, 0, 0, 0, 0, x, y);
        XFlush(dpy_);
        return true;
    }

    void CaptureChanged(HWND hwnd) override {
        HWND root = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        auto found = root ? windows_.find(root) : windows_.end();
        // Pointer events keep coming to the window wherever the pointer goes.
        captureXid_ = found != windows_.end() ? found->second.xid : 0;
        applyGrab();
        XFlush(dpy_);
    }

    bool ConfineCursor(const RECT* rc) override {
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        if (rc) {
            const int w = std::max(1, static_cast<int>(rc->right - rc->left));
            const int h = std::max(1, static_cast<int>(rc->bottom - rc->top));
            // The server confines a grabbed pointer to a window: an input-only one covering the
            // rectangle, below every other so that it takes no input from them.
            if (!clip_) {
                XSetWindowAttributes a = {};
                a.override_redirect = True;
                clip_ = XCreateWindow(dpy_, root_, rc->left, rc->top, w, h, 0, 0, InputOnly, CopyFromParent,
                                      CWOverrideRedirect, &a);
            } else {
                XMoveResizeWindow(dpy_, clip_, rc->left, rc->top, w, h);
            }
            XMapWindow(dpy_, clip_);
            XLowerWindow(dpy_, clip_);
        }
        clipped_ = rc != nullptr;
        const bool ok = applyGrab();
        if (!ok) clipped_ = false;
        if (!clipped_ && clip_) XUnmapWindow(dpy_, clip_);
        // A release is only a request: wait until the server has done it, so that the pointer is
        // free for whatever moves it next, from this client or another.
        XSync(dpy_, False);
        return ok;
    }

    // The user answers: the box and the menus are our own windows on this screen.
    void ClipboardChanged() override {
        if (clipboard_) clipboard_->Own();
    }
    bool ClipboardRead(UINT format, std::vector<BYTE>* out) override {
        return clipboard_ && clipboard_->Read(format, out);
    }
    bool ClipboardFormats(std::vector<UINT>* out) override { return clipboard_ && clipboard_->Formats(out); }

    bool DragOutside(IDataObject* data, POINT pt, DWORD keys, DWORD okEffects, DWORD* effect) override {
        return dragOut_ && dragOut_->Over(data, pt, keys, okEffects, effect);
    }
    void DragOutsideLeave() override {
        if (dragOut_) dragOut_->Leave();
    }
    DWORD DragOutsideDrop() override { return dragOut_ ? dragOut_->Drop() : DROPEFFECT_NONE; }

    int AskMessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) override {
        return talvo::user::ShowMessageBox(owner, text, caption, type);
    }
    UINT RunMenu(const talvo::user::MenuRequest& request) override { return talvo::user::RunMenuLoop(request); }

    // The screen's system tray docks the icons; without one there is no notification area.
    bool NotifyIcon(DWORD message, const NOTIFYICONDATAW& data) override {
        talvo::user::TrayPicture picture;
        const bool pictured = message != NIM_DELETE && (data.uFlags & NIF_ICON) &&
                              talvo::user::TrayPictureOf(data.hIcon, GetSysColor(COLOR_BTNFACE), &picture);
        const std::u16string tip = (data.uFlags & NIF_TIP) ? std::u16string(data.szTip) : std::u16string();
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        return tray_ && tray_->Apply(message, data.hWnd, data.uID, pictured ? &picture : nullptr,
                                     (data.uFlags & NIF_TIP) ? &tip : nullptr);
    }
    unsigned long TrayWindowOf(HWND owner, UINT id) {
        std::lock_guard<std::mutex> guard(lock_);
        talvo::user::X11Call call(dpy_, wake_);
        return tray_ ? tray_->WindowOf(owner, id) : 0;
    }

    unsigned long XWindowOf(HWND hwnd) {
        std::lock_guard<std::mutex> guard(lock_);
        return xidOf(hwnd);
    }

private:
    // An X cursor of the picture (0 without the render extension). Both locks held.
    Cursor imageCursor(const CursorImage& image) {
        int event = 0, error = 0;
        if (!XRenderQueryExtension(dpy_, &event, &error)) return 0;
        XRenderPictFormat* format = XRenderFindStandardFormat(dpy_, PictStandardARGB32);
        if (!format) return 0;
        auto w = static_cast<unsigned>(image.width), h = static_cast<unsigned>(image.height);
        Pixmap pixmap = XCreatePixmap(dpy_, root_, w, h, 32);
        GC gc = XCreateGC(dpy_, pixmap, 0, nullptr);
        std::vector<uint32_t> pixels = image.pixels;
        XImage* xi = XCreateImage(dpy_, DefaultVisual(dpy_, screen_), 32, ZPixmap, 0, reinterpret_cast<char*>(pixels.data()),
                                  w, h, 32, image.width * 4);
        Cursor c = 0;
        if (xi) {
            xi->byte_order = LSBFirst;  // B, G, R, A in memory
            XPutImage(dpy_, pixmap, gc, xi, 0, 0, 0, 0, w, h);
            xi->data = nullptr;
            XDestroyImage(xi);
            Picture picture = XRenderCreatePicture(dpy_, pixmap, format, 0, nullptr);
            c = XRenderCreateCursor(dpy_, picture, static_cast<unsigned>(image.hot.x), static_cast<unsigned>(image.hot.y));
            XRenderFreePicture(dpy_, picture);
        }
        XFreeGC(dpy_, gc);
        XFreePixmap(dpy_, pixmap);
        return c;
    }

    // A child window's input-only X window.
    struct Inner {
        XID_t xid;
        HWND parent;
        RECT rect;  // in the parent's window coordinates
        bool mapped;
        std::u16string text;
    };

    XID_t xidOf(HWND hwnd) {  // lock_ held
        auto top = windows_.find(hwnd);
        if (top != windows_.end()) return top->second.xid;
        auto inner = inner_.find(hwnd);
        return inner == inner_.end() ? 0 : inner->second.xid;
    }

    // The X server destroyed the X windows inside a destroyed one: forget them. lock_ held.
    void pruneInner() {
        for (bool again = true; again;) {
            again = false;
            for (auto it = inner_.begin(); it != inner_.end();) {
                if (!windows_.count(it->second.parent) && !inner_.count(it->second.parent)) {
                    it = inner_.erase(it);
                    again = true;
                } else {
                    ++it;
                }
            }
        }
    }

    // A window's text as its WM_NAME and, in UTF-8, its _NET_WM_NAME. Display locked.
    void storeName(XID_t xid, const std::u16string& text) {
        const std::string utf8 = Utf16ToUtf8(text);
        XStoreName(dpy_, xid, utf8.c_str());
        XChangeProperty(dpy_, xid, netWmName_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
    }

    // Destroys a child's X window and those inside it; false when it had none. lock_ held.
    bool dropInner(HWND hwnd) {
        auto found = inner_.find(hwnd);
        if (found == inner_.end()) return false;
        {
            talvo::user::X11Call call(dpy_, wake_);
            XDestroyWindow(dpy_, found->second.xid);
            XFlush(dpy_);
        }
        inner_.erase(found);
        pruneInner();
        return true;
    }

    // A child window's X window follows its rectangle, visibility, text and parent; those inside
    // a new one (made before it had one here) follow it. False for a top-level window.
    bool mirrorChild(HWND hwnd) {
        HWND parent;
        RECT rc;
        bool visible;
        std::u16string text;
        std::vector<HWND> children;
        {
            Lock lock(S().lock);
            talvo::user::Window* w = Find(hwnd);
            if (!w || w->messageOnly) return true;
            if (!w->parent) return false;
            talvo::user::Window* p = Find(w->parent);
            if (!p) return true;
            parent = w->parent;
            rc = w->rect;
            OffsetRect(&rc, p->client.left, p->client.top);
            visible = talvo::user::OnScreen(w) && rc.right > rc.left && rc.bottom > rc.top;
            text = w->text;
            children = w->children;
        }
        const int width = std::max<int>(1, rc.right - rc.left), height = std::max<int>(1, rc.bottom - rc.top);
        bool created = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            auto top = windows_.find(hwnd);  // a top-level window until SetParent made it a child
            if (top != windows_.end()) {
                {
                    talvo::user::X11Call call(dpy_, wake_);
                    XDestroyWindow(dpy_, top->second.xid);
                }
                byX_.erase(top->second.xid);
                windows_.erase(top);
                pruneInner();
            }
            const XID_t parentX = xidOf(parent);
            if (!parentX) {
                dropInner(hwnd);
                return true;
            }
            talvo::user::X11Call call(dpy_, wake_);
            auto found = inner_.find(hwnd);
            if (found == inner_.end()) {
                XSetWindowAttributes a = {};
                XID_t xid = XCreateWindow(dpy_, parentX, rc.left, rc.top, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height), 0, 0, InputOnly, CopyFromParent, 0, &a);
                found = inner_.emplace(hwnd, Inner{xid, parent, rc, false, {}}).first;
                created = true;
            } else if (found->second.parent != parent) {
                XReparentWindow(dpy_, found->second.xid, parentX, rc.left, rc.top);
                found->second.parent = parent;
            }
            Inner& in = found->second;
            if (!EqualRect(&in.rect, &rc)) {
                XMoveResizeWindow(dpy_, in.xid, rc.left, rc.top, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
                in.rect = rc;
            }
            if (created || text != in.text) {
                storeName(in.xid, text);
                in.text = text;
            }
            if (visible != in.mapped) {
                if (visible) XMapWindow(dpy_, in.xid);
                else XUnmapWindow(dpy_, in.xid);
                in.mapped = visible;
            }
            XFlush(dpy_);
        }
        if (created)
            for (HWND c : children) mirrorChild(c);
        return true;
    }

    struct Shown {
        XID_t xid;
        RECT rect;
        bool mapped;
        std::u16string title;
        std::vector<RECT> asked;  // our own recent moves, whose ConfigureNotify is no news
    };

    // The modifiers the key vector holds down, as talvo::user::kHeld* bits.
    UINT heldModifiers(const char* vector) {  // display locked
        struct Modifier {
            KeySym sym;
            UINT bit;
        };
        static const Modifier modifiers[] = {
            {XK_Shift_L, talvo::user::kHeldShift},    {XK_Shift_R, talvo::user::kHeldShift},
            {XK_Control_L, talvo::user::kHeldControl}, {XK_Control_R, talvo::user::kHeldControl},
            {XK_Alt_L, talvo::user::kHeldAlt},        {XK_Alt_R, talvo::user::kHeldAlt},
            {XK_Meta_L, talvo::user::kHeldAlt},       {XK_ISO_Level3_Shift, talvo::user::kHeldAlt}};
        UINT held = 0;
        for (const Modifier& m : modifiers) {
            const KeyCode code = XKeysymToKeycode(dpy_, m.sym);
            if (code && (vector[code >> 3] & (1 << (code & 7)))) held |= m.bit;
        }
        return held;
    }

    HWND windowOf(XID_t xid) {  // lock_ held
        auto found = byX_.find(xid);
        return found == byX_.end() ? nullptr : found->second;
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_.PollFd(), POLLIN, 0}};
        while (!stop_) {
            std::vector<Input> batch = drain();
            for (const Input& in : batch) {
                if (stop_) break;
                deliver(in);
            }
            if (stop_) break;
            xdnd_->Deliver();
            // Events the replies of this pass brought in, here or still in the connection's own
            // buffer: poll() sees neither.
            XLockDisplay(dpy_);
            bool queued = XEventsQueued(dpy_, QueuedAfterReading) > 0;
            XUnlockDisplay(dpy_);
            if (queued) continue;
            fds[0].revents = fds[1].revents = 0;
            if (poll(fds, fds[1].fd >= 0 ? 2 : 1, xdnd_->Waiting() ? 50 : -1) < 0) continue;
            if (fds[1].revents & POLLIN) wake_.Clear();
            if (fds[0].revents & (POLLHUP | POLLERR)) break;  // the server went away
        }
        readerDone_ = true;
    }

    // The server's milliseconds on our tick clock, by the offset seen at the first event read: the
    // times between presses are the server's, however late we read or handle them. Reader only.
    DWORD tickOfServerTime(Time serverTime) {
        const DWORD server = static_cast<DWORD>(serverTime);
        if (!serverClockKnown_) {
            serverToTick_ = GetTickCount() - server;
            serverClockKnown_ = true;
        }
        return server + serverToTick_;
    }

    std::vector<Input> drain() {
        std::vector<Input> out;
        std::lock_guard<std::mutex> guard(lock_);  // always before the display lock
        XLockDisplay(dpy_);
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (clipboard_ && clipboard_->Handle(e)) continue;
            HWND hwnd = windowOf(e.xany.window);
            // Keys go to the focus, whatever window the server gave them to (see deliver).
            if (!hwnd && e.type != KeyPress && e.type != KeyRelease && e.type != KeymapNotify) continue;
            Input in;
            in.hwnd = hwnd;
            switch (e.type) {
            case Expose:
                in.x = e.xexpose.x;
                in.y = e.xexpose.y;
                in.w = e.xexpose.width;
                in.h = e.xexpose.height;
                out.push_back(in);
                break;
            case ButtonPress:
            case ButtonRelease:
                in.kind = Input::Pointer;
                in.down = e.type == ButtonPress;
                in.button = e.xbutton.button;
                in.x = e.xbutton.x_root;
                in.y = e.xbutton.y_root;
                in.time = tickOfServerTime(e.xbutton.time);
                out.push_back(in);
                break;
            case MotionNotify:
                // Only the motions next in the queue are merged: one taken from past a press, a
                // release or a key would be handled before it.
                while (XEventsQueued(dpy_, QueuedAlready) > 0) {
                    XEvent next;
                    XPeekEvent(dpy_, &next);
                    if (next.type != MotionNotify || next.xany.window != e.xany.window) break;
                    XNextEvent(dpy_, &e);
                }
                in.kind = Input::Motion;
                in.x = e.xmotion.x_root;
                in.y = e.xmotion.y_root;
                {
                    // The motion a warp causes is the program's own doing, not the user's: a
                    // relative drag that warps after every move would otherwise see each move twice.
                    const long long here = (static_cast<long long>(in.x) << 32) | static_cast<unsigned int>(in.y);
                    long long expected = here;
                    if (warpTarget_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) break;
                }
                out.push_back(in);
                break;
            case KeyPress:
            case KeyRelease: {
                if (e.type == KeyRelease && XEventsQueued(dpy_, QueuedAfterReading) > 0) {
                    // Auto-repeat sends a release and a press with the same time: keep only the press.
                    XEvent next;
                    XPeekEvent(dpy_, &next);
                    if (next.type == KeyPress && next.xkey.time == e.xkey.time && next.xkey.keycode == e.xkey.keycode)
                        break;
                }
                char text[32] = {};
                KeySym sym = 0;
                int n = XLookupString(&e.xkey, text, sizeof text - 1, &sym, nullptr);
                in.kind = Input::Key;
                in.down = e.type == KeyPress;
                in.vk = keysymToVk(sym);
                if (in.vk) {
                    out.push_back(in);
                } else if (in.down && n > 0) {
                    // A character no key code names (a dead-key or national letter) comes as text.
                    in.kind = Input::Text;
                    in.text = Utf8ToUtf16(std::string(text, static_cast<size_t>(n)));
                    out.push_back(in);
                }
                break;
            }
            case ReparentNotify: {
                std::lock_guard<std::mutex> framed(framedLock_);
                if (e.xreparent.parent == root_) framed_.erase(e.xreparent.window);
                else framed_.insert(e.xreparent.window);
                break;
            }
            case ConfigureNotify: {
                in.kind = Input::Moved;
                in.x = e.xconfigure.x;
                in.y = e.xconfigure.y;
                if (!e.xconfigure.send_event) {
                    // A window manager's frame makes the coordinates its own; ask for the root's.
                    XID_t child;
                    XTranslateCoordinates(dpy_, e.xconfigure.window, root_, 0, 0, &in.x, &in.y, &child);
                }
                in.w = e.xconfigure.width;
                in.h = e.xconfigure.height;
                out.push_back(in);
                break;
            }
            case PropertyNotify:
                if (xdnd_->Read(e, hwnd)) break;  // a piece of a drag's data
                if (e.xproperty.atom == ping_ && e.xproperty.state == PropertyNewValue) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(dpy_, e.xproperty.window, ping_, 0, 1, False, XA_CARDINAL, &type, &format,
                                           &count, &after, &data) == Success &&
                        data && format == 32 && count == 1) {
                        in.kind = Input::Ping;
                        in.x = static_cast<int>(*reinterpret_cast<long*>(data));
                        out.push_back(in);
                    }
                    if (data) XFree(data);
                }
                break;
            case SelectionNotify: xdnd_->Read(e, hwnd); break;
            case ClientMessage:
                if (xdnd_->Read(e, hwnd)) break;
                if (e.xclient.message_type == protocols_ && static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow_) {
                    in.kind = Input::Close;
                    out.push_back(in);
                }
                break;
            case KeymapNotify:
                // Sent after each focus-in: the keys held now. A modifier released while another
                // client had the focus sent us no release and would stay down.
                in.kind = Input::Keymap;
                in.vk = heldModifiers(e.xkeymap.key_vector);
                out.push_back(in);
                break;
            case FocusIn:
            case FocusOut:
                if (e.xfocus.mode == NotifyGrab || e.xfocus.mode == NotifyUngrab || e.xfocus.detail == NotifyInferior)
                    break;
                // With the focus on the root (after a focused window went), the window under the
                // pointer hears of it as NotifyPointer: that is no focus of its own.
                if (e.xfocus.detail == NotifyPointer || e.xfocus.detail == NotifyPointerRoot ||
                    e.xfocus.detail == NotifyDetailNone)
                    break;
                // Focus news from before our own last focus change is stale: activation moved on.
                if (e.xany.serial < focusSerial_) break;
                // Focus gone to another of our windows: the program stays active, and that
                // window's own news moves the activation over.
                if (e.type == FocusOut && focusIsOurs()) break;
                in.kind = e.type == FocusIn ? Input::Gained : Input::Lost;
                in.serial = e.xany.serial;
                out.push_back(in);
                break;
            default: break;
            }
        }
        XUnlockDisplay(dpy_);
        return out;
    }

    // Checked again when the news is delivered: the batch was taken earlier, and meanwhile our side
    // may have activated another window (a new one, say). News from before that would activate the
    // old window again and raise it over the new one.
    bool staleFocus(const Input& in) const { return in.serial < focusSerial_.load(std::memory_order_acquire); }
    // The window no longer has the server's focus, as far as we know (another one's stays).
    void forgetServerFocus(HWND hwnd) { serverFocus_.compare_exchange_strong(hwnd, nullptr); }

    // Whether the server's input focus is on one of our windows now (lock_ and the display held).
    bool focusIsOurs() {
        XID_t focus = 0;
        int revert = 0;
        XGetInputFocus(dpy_, &focus, &revert);
        if (focus == None || focus == PointerRoot) return false;
        if (byX_.count(focus)) return true;
        return std::any_of(inner_.begin(), inner_.end(), [&](const auto& i) { return i.second.xid == focus; });
    }

    void deliver(const Input& in) {
        // A key goes where the focus is now. The window the server gave it to may be gone: a box
        // that the key's press closed must not swallow the releases after it, or the key (Alt
        // of an Alt+letter, say) stays down for the windows that follow.
        if (in.kind != Input::Key && in.kind != Input::Text && in.kind != Input::Keymap && !IsWindow(in.hwnd)) return;
        switch (in.kind) {
        case Input::Paint: {
            RECT rc = {in.x, in.y, in.x + in.w, in.y + in.h};
            RECT wr;
            GetWindowRect(in.hwnd, &wr);
            POINT origin = {0, 0};
            ClientToScreen(in.hwnd, &origin);
            OffsetRect(&rc, wr.left - origin.x, wr.top - origin.y);  // window to client coordinates
            RedrawWindow(in.hwnd, &rc, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
            // The surface still holds the picture: show it at once, whatever the window repaints.
            SurfaceDrawn(in.hwnd, RECT{in.x, in.y, in.x + in.w, in.y + in.h});
            break;
        }
        case Input::Pointer: {
            if (in.button == 4 || in.button == 5) {
                if (in.down) DisplayMouseWheel(in.button == 4 ? WHEEL_DELTA : -WHEEL_DELTA, in.x, in.y);
                break;
            }
            // The server numbers the side buttons 8 and 9 (6 and 7 scroll sideways).
            MouseButton b = in.button == 3   ? MouseButton::Right
                            : in.button == 2 ? MouseButton::Middle
                            : in.button == 8 ? MouseButton::XButton1
                            : in.button == 9 ? MouseButton::XButton2
                                             : MouseButton::Left;
            if (in.button > 3 && in.button != 8 && in.button != 9) break;
            if (in.down) DisplayMouseDownAt(b, in.x, in.y, in.time);
            else DisplayMouseUp(b, in.x, in.y);
            break;
        }
        case Input::Motion: DisplayMouseMove(in.x, in.y); break;
        case Input::Key:
            if (in.down) DisplayKeyDown(in.vk);
            else DisplayKeyUp(in.vk);
            break;
        case Input::Text:
            for (char16_t c : in.text) DisplayChar(c);
            break;
        case Input::Moved: {
            RECT now, got = {in.x, in.y, in.x + in.w, in.y + in.h};
            {
                // The answer to one of our own moves (perhaps an older one) changes nothing.
                std::lock_guard<std::mutex> guard(lock_);
                auto found = windows_.find(in.hwnd);
                if (found == windows_.end()) break;
                auto& asked = found->second.asked;
                auto mine = std::find_if(asked.begin(), asked.end(), [&](const RECT& r) { return EqualRect(&r, &got); });
                if (mine != asked.end()) {
                    asked.erase(asked.begin(), mine + 1);
                    break;
                }
                found->second.rect = got;
            }
            GetWindowRect(in.hwnd, &now);
            if (EqualRect(&now, &got)) break;
            // The user (or the window manager) moved or sized it: WM_MOVE and WM_SIZE follow.
            SetWindowPos(in.hwnd, nullptr, in.x, in.y, in.w, in.h, SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case Input::Close:
            // A window disabled under a modal dialog is not closed from the display: its close
            // would free what the dialog still works on.
            if (IsWindowEnabled(in.hwnd)) PostMessageW(in.hwnd, WM_CLOSE, 0, 0);
            break;
        case Input::Ping: {
            // Everything before the ping has been turned into messages: the window's thread
            // answers when it has handled them and waits again (woken here if it waits already).
            {
                std::lock_guard<std::mutex> guard(pingLock_);
                pingWindow_ = in.hwnd;
                pingValue_ = in.x;
                pingThread_ = GetWindowThreadProcessId(in.hwnd, nullptr);
                pingPending_ = true;
            }
            talvo::user::SetIdleWanted(true);
            PostMessageW(in.hwnd, WM_NULL, 0, 0);
            break;
        }
        case Input::Keymap: DisplayModifiersHeld(in.vk); break;
        // Looked at again where the activation is decided, under the windows' lock: the program
        // may set the focus between this look and that one.
        case Input::Gained:
            if (!staleFocus(in)) {
                serverFocus_ = in.hwnd;
                talvo::user::ActivateFromDisplay(in.hwnd, [&] { return !staleFocus(in); });
            }
            break;
        case Input::Lost:
            if (!staleFocus(in)) {
                forgetServerFocus(in.hwnd);
                talvo::user::DeactivateFromDisplay(in.hwnd, [&] { return !staleFocus(in); });
            }
            break;
        }
    }

    // With the display locked: the pointer grab the capture and the cursor clip ask for together.
    bool applyGrab() {
        const unsigned int mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        if (!captureXid_ && !clipped_) {
            XUngrabPointer(dpy_, CurrentTime);
            return true;
        }
        // Without a capture, events go where they would without the grab (owner events).
        const XID_t window = captureXid_ ? captureXid_ : clip_;
        return XGrabPointer(dpy_, window, captureXid_ ? False : True, mask, GrabModeAsync, GrabModeAsync,
                            clipped_ ? clip_ : None, None, CurrentTime) == GrabSuccess;
    }

    XDisplay* dpy_;
    SIZE screenSize_ = {0, 0};
    int screen_ = 0;
    XID_t root_ = 0;
    Atom protocols_ = 0, deleteWindow_ = 0, netWmName_ = 0, utf8_ = 0, pid_ = 0, menuItems_ = 0, ping_ = 0, idle_ = 0;
    std::mutex pingLock_;
    std::atomic<bool> pingPending_{false};
    HWND pingWindow_ = nullptr;
    long pingValue_ = 0;
    DWORD pingThread_ = 0;
    std::map<HWND, Inner> inner_;
    Cursor hidden_ = 0, current_ = 0, built_ = 0;
    // Where the last warp put the pointer (x in the high, y in the low 32 bits), until the
    // server's report of that warp has been dropped; -1 when none is outstanding.
    std::atomic<long long> warpTarget_{-1};
    GC gc_ = nullptr;
    talvo::user::X11Wake wake_;  // before the parts that wake the reader with it
    std::atomic<bool> stop_{false};
    std::atomic<bool> readerDone_{false};
    bool serverClockKnown_ = false;  // the reader's
    DWORD serverToTick_ = 0;
    std::thread reader_;
    std::unique_ptr<talvo::user::XdndTarget> xdnd_;  // drags from other clients, reader thread only
    std::unique_ptr<talvo::user::ClipboardX11> clipboard_;  // the CLIPBOARD selection
    std::unique_ptr<talvo::user::XdndSource> dragOut_;      // our drags onto other clients
    std::unique_ptr<talvo::user::TrayIconsX11> tray_;  // the notification icons docked in the tray
    std::mutex lock_;
    std::map<HWND, Shown> windows_;
    std::vector<XID_t> stacked_;  // the order last given to the server, top first
    std::vector<HWND> order_;  // the newest of our orders read, top first
    unsigned long orderTaken_ = 0;  // orders read (under the window lock)
    unsigned long orderApplied_ = 0;  // the read that order_ is
    // The request that last set the input focus (written under lock_, read where activation is decided).
    std::atomic<unsigned long> focusSerial_{0};
    // The window the server's input focus is on as far as we know: its own news, or our request.
    std::atomic<HWND> serverFocus_{nullptr};
    unsigned long activeTaken_ = 0;  // the newest read of the active window applied, and what it saw
    HWND activeSeen_ = nullptr;
    std::map<XID_t, HWND> byX_;
    std::map<unsigned int, Cursor> cursors_;
    // Our top-level windows a window manager has put into frames of its own (leaf lock: taken
    // alone, under the reader's display lock or under lock_).
    Atom motifHints_ = 0;
    std::mutex framedLock_;
    std::set<XID_t> framed_;
    XID_t captureXid_ = 0;  // the capture's top-level window, under lock_
    XID_t clip_ = 0;        // the window the pointer is confined to while clipped_
    bool clipped_ = false;
};

X11Display* current = nullptr;

// Xlib's own handler ends the process on any error. Focus given to a window a window manager has
// not mapped yet is refused (BadMatch) and is no fault; other errors are reported and survived.
int onXError(XDisplay* dpy, XErrorEvent* e) {
    const int setInputFocus = 42;  // X_SetInputFocus (Xproto.h clashes with our BOOL)
    if (e->request_code == setInputFocus && e->error_code == BadMatch) return 0;
    char text[128] = {};
    XGetErrorText(dpy, e->error_code, text, sizeof text - 1);
    std::fprintf(stderr, "X11 display: %s (request %d)\n", text, static_cast<int>(e->request_code));
    return 0;
}

// The connection is gone (the server ended, say). Xlib's own handler calls exit, whose clean-up
// (this thread's windows destroyed, and so on) takes the locks the failing call holds: the
// process hung for ever. Nothing more can be shown nor asked of the server, so the process ends
// here, running no clean-up that could wait on those locks.
[[noreturn]] int onXIOError(XDisplay*) {
    static const char text[] = "X11 display: the connection to the server is lost\n";
    ssize_t n = write(2, text, sizeof text - 1);
    (void)n;
    _exit(1);
}

X11Display::~X11Display() {
    if (current == this) current = nullptr;
    shutdown();
}

}  // namespace

namespace talvo::user {

X11MonitorLayout LayOutX11Monitors(const std::vector<RECT>& monitors, size_t primary, SIZE root) {
    X11MonitorLayout out{root, {}};
    if (monitors.size() < 2) return out;
    if (primary >= monitors.size()) primary = 0;
    const RECT& p = monitors[primary];
    if (p.left != 0 || p.top != 0 || p.right <= 0 || p.bottom <= 0) return out;
    out.screen = {p.right, p.bottom};
    for (size_t i = 0; i < monitors.size(); ++i) {
        const RECT& m = monitors[i];
        if (i == primary || m.right <= m.left || m.bottom <= m.top) continue;
        // A mirror of the primary one (or a part of it) is no monitor of its own.
        if (m.left >= 0 && m.top >= 0 && m.right <= p.right && m.bottom <= p.bottom) continue;
        out.others.push_back({m, m});
    }
    return out;
}

}  // namespace talvo::user

std::unique_ptr<DisplayBackend> DisplayOpenX11(const char* name) {
    static std::once_flag threads;
    std::call_once(threads, [] {
        XInitThreads();
        XSetErrorHandler(onXError);
        XSetIOErrorHandler(onXIOError);
    });
    XDisplay* dpy = XOpenDisplay(name);
    if (!dpy) return nullptr;
    auto d = std::make_unique<X11Display>(dpy);
    current = d.get();
    return d;
}

unsigned long DisplayX11Window(HWND window) {
    if (!current || &Display() != current) return 0;
    return current->XWindowOf(window);
}

unsigned long DisplayX11TrayWindow(HWND owner, UINT id) {
    if (!current || &Display() != current) return 0;
    return current->TrayWindowOf(owner, id);
}
