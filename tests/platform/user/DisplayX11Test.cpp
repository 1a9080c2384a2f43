// A window with controls on a real X server: input made by the server's test extension reaches the
// controls, and what the server shows is what the window drew. Runs only when TALVO_X11_TEST is
// set (the xvfb test does that); elsewhere it skips.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/X11Probe.h"
#define Display XDisplay
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#undef Display

#include "platform/user/Controls.h"
#include "platform/user/DisplayX11.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Resource.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/platform/user/X11Fixture.h"

using namespace talvotest;

namespace {

using XID_t = ::Window;

// A press or release of the button at (x, y) of the window (root: the same point on the screen),
// stamped with the time, sent straight to the window.
void SendButton(XDisplay* probe, unsigned long xid, int x, int y, POINT root, int type, unsigned button, Time time) {
    XEvent e = {};
    e.xbutton.type = type;
    e.xbutton.display = probe;
    e.xbutton.window = xid;
    e.xbutton.root = DefaultRootWindow(probe);
    e.xbutton.time = time;
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.x_root = root.x;
    e.xbutton.y_root = root.y;
    e.xbutton.button = button;
    e.xbutton.same_screen = True;
    XSendEvent(probe, xid, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
}

TEST_F(DisplayX11Test, ControlsTakeServerInputAndTheScreenShowsTheirPixels) {
    HWND top = make(kPlainClass, u"X11 smoke", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 360, 240);
    HWND check = make(u"BUTTON", u"Loop", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20, 120, 24, top, 101);
    HWND edit = make(u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 20, 60, 200, 24, top, 102);
    ASSERT_TRUE(top && check && edit);
    UpdateWindow(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    // The server maps the window, then shows the surface.
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    XSetInputFocus(probe, xid, RevertToParent, CurrentTime);

    click(check, 10, 12);
    ASSERT_TRUE(pumpUntil([&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));

    click(edit, 20, 12);
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == edit; }));
    type(XK_h, true);
    type(XK_i);
    type(XK_2);
    WCHAR text[16] = {};
    ASSERT_TRUE(pumpUntil([&] { return GetWindowTextW(edit, text, 16) == 3; }));
    EXPECT_EQ(std::u16string(text), u"Hi2");

    // Points of the face, the edit's inside and the check box's box: the server shows what the
    // surface holds, byte order and all.
    struct Spot {
        HWND hwnd;
        int x, y;
    } spots[] = {{top, 300, 200}, {edit, 150, 12}, {check, 6, 12}, {top, 5, 5}};
    UpdateWindow(top);
    for (const Spot& s : spots) {
        COLORREF want = DisplayGetPixel(s.hwnd, s.x, s.y);
        ASSERT_NE(want, CLR_INVALID);
        EXPECT_TRUE(pumpUntil([&] { return screenPixel(s.hwnd, s.x, s.y) == want; }))
            << "at " << s.x << "," << s.y << " want " << std::hex << want << " shown " << screenPixel(s.hwnd, s.x, s.y);
    }
    EXPECT_EQ(DisplayGetPixel(top, 300, 200), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(DisplayGetPixel(edit, 150, 12), GetSysColor(COLOR_WINDOW));

    // Two quick moves of our own end where the second put it; a move made on the server's side
    // (as a window manager or the user makes it) becomes WM_MOVE and WM_SIZE.
    SetWindowPos(top, nullptr, 60, 70, 360, 240, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(top, nullptr, 80, 90, 380, 250, SWP_NOZORDER | SWP_NOACTIVATE);
    auto serverRect = [&] {
        XWindowAttributes a = {};
        XID_t child;
        int x = 0, y = 0;
        XGetWindowAttributes(probe, xid, &a);
        XTranslateCoordinates(probe, xid, DefaultRootWindow(probe), 0, 0, &x, &y, &child);
        return RECT{x, y, x + a.width, y + a.height};
    };
    EXPECT_TRUE(pumpUntil([&] { RECT r = serverRect(); return r.left == 80 && r.top == 90 && r.right == 460; }));
    pumpUntil([] { return false; }, 10);
    RECT wr;
    GetWindowRect(top, &wr);
    EXPECT_EQ(wr.left, 80);
    EXPECT_EQ(wr.top, 90);
    clearLog();
    XMoveResizeWindow(probe, xid, 100, 120, 300, 200);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_SIZE, top).empty() && !only(WM_MOVE, top).empty(); }));
    GetWindowRect(top, &wr);
    EXPECT_EQ(wr.left, 100);
    EXPECT_EQ(wr.top, 120);
    EXPECT_EQ(wr.right - wr.left, 300);
    EXPECT_EQ(wr.bottom - wr.top, 200);

    // The window manager's close button arrives as WM_DELETE_WINDOW and becomes WM_CLOSE; not
    // while the window is disabled (the owner of a modal dialog), where the request is dropped.
    EnableWindow(top, FALSE);
    clearLog();
    askClose(xid);
    // A move after the request: once it has come through, so has the request before it.
    XMoveResizeWindow(probe, xid, 110, 120, 300, 200);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_MOVE, top).empty(); }));
    pumpUntil([] { return false; }, 10);
    EXPECT_TRUE(only(WM_CLOSE, top).empty()) << "a disabled window was closed from the display";
    EnableWindow(top, TRUE);
    askClose(xid);
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_CLOSE, top).empty(); }));
}

TEST_F(DisplayX11Test, RedrawOffLeavesWindowsOnTheServerThroughStyleAndFrameChanges) {
    HWND top = make(kPlainClass, u"Redraw", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
    HWND list = make(u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL, 10, 10, 150, 120, top, 101);
    ASSERT_TRUE(top && list);
    const unsigned long topX = DisplayX11Window(top), listX = DisplayX11Window(list);
    ASSERT_NE(topX, 0u);
    ASSERT_NE(listX, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, topX) && XIsViewable(probe, listX); }));
    // Filled with redraw off, as a long list is: the rows outgrow the box and its bar comes and
    // goes, each a style and frame change made while WS_VISIBLE is off.
    struct Step {
        HWND hwnd;
        const char* what;
    } steps[] = {{list, "a child"}, {top, "a top-level window"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const unsigned long xid = DisplayX11Window(s.hwnd);
        SendMessageW(s.hwnd, WM_SETREDRAW, FALSE, 0);
        EXPECT_FALSE(GetWindowLongW(s.hwnd, GWL_STYLE) & WS_VISIBLE);
        for (int i = 0; i < 40; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
        ShowScrollBar(s.hwnd, SB_VERT, FALSE);
        ShowScrollBar(s.hwnd, SB_VERT, TRUE);
        SetWindowPos(s.hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        // A round trip of the server's: every request made so far has been handled.
        XSync(probe, False);
        EXPECT_TRUE(XIsViewable(probe, xid));
        SendMessageW(s.hwnd, WM_SETREDRAW, TRUE, 0);
        EXPECT_TRUE(GetWindowLongW(s.hwnd, GWL_STYLE) & WS_VISIBLE);
        EXPECT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
    }
    // Hidden for good, it leaves the server's screen; shown, it comes back.
    ShowWindow(list, SW_HIDE);
    EXPECT_TRUE(pumpUntil([&] { return !XIsViewable(probe, listX); }));
    ShowWindow(list, SW_SHOW);
    EXPECT_TRUE(pumpUntil([&] { return XIsViewable(probe, listX); }));
}

// The title the server holds for an X window, read back both ways a window manager reads it.
struct ServerTitle {
    std::string name, netName;
};
ServerTitle serverTitle(XDisplay* dpy, XID_t xid) {
    ServerTitle t;
    char* name = nullptr;
    if (XFetchName(dpy, xid, &name) && name) {
        t.name = name;
        XFree(name);
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, xid, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
        data) {
        t.netName.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return t;
}

TEST_F(DisplayX11Test, TitleChangesReachTheServerAtOnce) {
    HWND top = make(kPlainClass, u"First", WS_OVERLAPPEDWINDOW, 40, 40, 200, 120);
    HWND bare = make(kPlainClass, u"", WS_POPUP, 300, 40, 100, 80);
    ASSERT_TRUE(top && bare);
    unsigned long xid = DisplayX11Window(top), bareXid = DisplayX11Window(bare);
    ASSERT_NE(xid, 0u);
    ASSERT_NE(bareXid, 0u);
    XSync(probe, False);
    EXPECT_EQ(serverTitle(probe, xid).netName, "First");
    // Neither window is shown nor moved after the change, and no message is pumped: the title
    // must be on the server when the call returns (the back end waits for the server's answer).
    const char* utf8 = "Mix \xC3\xA9t\xC3\xA9 \xE2\x99\xAA";
    ASSERT_TRUE(SetWindowTextW(top, u"Mix \u00e9t\u00e9 \u266a"));
    XSync(probe, False);
    EXPECT_EQ(serverTitle(probe, xid).netName, utf8);
    SendMessageW(bare, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Plain"));
    XSync(probe, False);
    ServerTitle b = serverTitle(probe, bareXid);
    EXPECT_EQ(b.name, "Plain");
    EXPECT_EQ(b.netName, "Plain");
}

// A 16x16 cursor resource: the left half opaque red, the right half clear, hot spot (3, 5).
std::vector<BYTE> cursorResource() {
    std::vector<BYTE> b;
    auto u16 = [&](unsigned v) { b.push_back(BYTE(v)); b.push_back(BYTE(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    u16(3);
    u16(5);
    u32(40);
    u32(16);
    u32(32);  // colour and mask
    u16(1);
    u16(32);
    for (int i = 0; i < 6; ++i) u32(0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) u32(x < 8 ? 0xFFFF0000u : 0);
    for (int y = 0; y < 16; ++y) {
        b.push_back(0x00);
        b.push_back(0xFF);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

POINT ServerPointer(XDisplay* probe) {
    XID_t root, child;
    int x = 0, y = 0, wx, wy;
    unsigned int mask;
    XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &x, &y, &wx, &wy, &mask);
    return POINT{x, y};
}

TEST_F(DisplayX11Test, ClipCursorKeepsTheServersPointerInside) {
    HWND top = make(kPlainClass, u"Fader drag", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
    ASSERT_TRUE(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); }));
    const RECT clip = {150, 150, 250, 220};
    ASSERT_TRUE(ClipCursor(&clip));
    RECT got = {};
    ASSERT_TRUE(GetClipCursor(&got));
    EXPECT_TRUE(EqualRect(&got, &clip));
    // However the pointer is moved, by the user or by a program, it stays in the rectangle.
    XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, 600, 500);
    XSync(probe, False);
    POINT at = ServerPointer(probe);
    EXPECT_GE(at.x, 150);
    EXPECT_LT(at.x, 250);
    EXPECT_GE(at.y, 150);
    EXPECT_LT(at.y, 220);
    // A capture taken and released while clipped keeps the clip.
    SetCapture(top);
    ReleaseCapture();
    XTestFakeMotionEvent(probe, DefaultScreen(probe), 20, 20, CurrentTime);
    XSync(probe, False);
    at = ServerPointer(probe);
    EXPECT_EQ(at.x, 150);
    EXPECT_EQ(at.y, 150);
    // Freed: it goes where it is sent.
    ASSERT_TRUE(ClipCursor(nullptr));
    XWarpPointer(probe, None, DefaultRootWindow(probe), 0, 0, 0, 0, 600, 500);
    XSync(probe, False);
    at = ServerPointer(probe);
    EXPECT_EQ(at.x, 600);
    EXPECT_EQ(at.y, 500);
}

TEST_F(DisplayX11Test, ModuleCursorShowsItsOwnPictureAndHotSpot) {
    void* fixes = dlopen("libXfixes.so.3", RTLD_NOW);
    ASSERT_NE(nullptr, fixes) << "no libXfixes to read the server's cursor with (package libxfixes3)";
    using GetImage = XFixesCursorImage* (*)(XDisplay*);
    auto getImage = reinterpret_cast<GetImage>(dlsym(fixes, "XFixesGetCursorImage"));
    ASSERT_NE(getImage, nullptr);

    HINSTANCE module = ResourceModuleHandle(u"x11cursortest.dll");
    std::vector<BYTE> image = cursorResource();
    // RT_CURSOR (1) image 7 in an RT_GROUP_CURSOR (12) directory of one entry.
    const BYTE group[] = {0, 0, 2, 0, 1, 0, 16, 0, 32, 0, 1, 0, 32, 0, 0, 0, 0, 0, 7, 0};
    ASSERT_TRUE(ResourceRegisterData(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(7), image.data(), DWORD(image.size())));
    ASSERT_TRUE(ResourceRegisterData(module, MAKEINTRESOURCEW(12), MAKEINTRESOURCEW(20), group, sizeof group));
    HCURSOR cursor = LoadCursorW(module, MAKEINTRESOURCEW(20));
    ASSERT_NE(cursor, nullptr);

    HWND top = make(kPlainClass, u"Cursor", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150);
    ASSERT_TRUE(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    XTestFakeMotionEvent(probe, DefaultScreen(probe), 150, 150, CurrentTime);
    XSync(probe, False);
    pumpUntil([] { return false; }, 100);  // the pointer's own messages come first

    SetCursor(cursor);
    XFixesCursorImage* shown = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        if (shown) XFree(shown);
        shown = getImage(probe);
        return shown && shown->width == 16 && shown->height == 16;
    })) << "the server shows a " << (shown ? shown->width : 0) << "-wide cursor";
    EXPECT_EQ(shown->xhot, 3);
    EXPECT_EQ(shown->yhot, 5);
    // The rows come top first; the resource's were bottom first.
    EXPECT_EQ(shown->pixels[2 * 16 + 2] & 0xFFFFFFFFu, 0xFFFF0000u);
    EXPECT_EQ((shown->pixels[2 * 16 + 12] >> 24) & 0xFF, 0u);
    XFree(shown);

    // Back to a system cursor: the server's picture changes again.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(pumpUntil([&] {
        XFixesCursorImage* now = getImage(probe);
        bool changed = now && !(now->width == 16 && now->height == 16 && now->xhot == 3 && now->yhot == 5);
        if (now) XFree(now);
        return changed;
    }));
    DestroyCursor(cursor);
    dlclose(fixes);
}

TEST_F(DisplayX11Test, APaintCopiesOnlyItsUpdateRegion) {
    HWND top = make(kPlainClass, u"Partial", WS_POPUP | WS_VISIBLE, 60, 60, 200, 150);
    ASSERT_TRUE(top);
    UpdateWindow(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(top, 100, 100) == face; }));
    pumpUntil([] { return false; }, 100);  // the map's exposures are answered

    // Paint the X window green behind our back; a repaint of two small corners must replace
    // exactly those, leaving the green between them (a whole-surface copy would wipe it).
    GC gc = XCreateGC(probe, xid, 0, nullptr);
    XSetForeground(probe, gc, 0x00FF00);
    XFillRectangle(probe, xid, gc, 0, 0, 200, 150);
    XFreeGC(probe, gc);
    XSync(probe, False);
    ASSERT_EQ(screenPixel(top, 100, 100), RGB(0, 255, 0));
    RECT a = {10, 10, 30, 30}, b = {150, 100, 170, 120};
    InvalidateRect(top, &a, TRUE);
    InvalidateRect(top, &b, TRUE);
    UpdateWindow(top);
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(top, 20, 20) == face && screenPixel(top, 160, 110) == face; }));
    EXPECT_EQ(screenPixel(top, 100, 100), RGB(0, 255, 0));
    EXPECT_EQ(screenPixel(top, 40, 20), RGB(0, 255, 0));
    EXPECT_EQ(screenPixel(top, 160, 60), RGB(0, 255, 0));
}

}  // namespace

// Presses the server stamped: a double click is two presses made within the double-click time by
// the server's clock, whenever the program reads and handles them.
TEST_F(DisplayX11Test, DoubleClicksGoByTheServersTimesOfThePresses) {
    HWND top = make(kClass, u"Clicks", WS_POPUP | WS_VISIBLE, 80, 80, 200, 150);
    ASSERT_TRUE(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    POINT at = {50, 40};
    ClientToScreen(top, &at);
    auto send = [&](int type, Time time) { SendButton(probe, xid, 50, 40, at, type, Button1, time); };
    struct Case {
        Time apart;
        UINT second;
    };
    const Case cases[] = {{100, WM_LBUTTONDBLCLK}, {5000, WM_LBUTTONDOWN}, {0, WM_LBUTTONDBLCLK}};
    Time base = 1000000;
    for (const Case& c : cases) {
        base += 100000;  // far from the previous case
        clearLog();
        // All four at once: handled as fast as can be, only the stamps tell the presses apart.
        send(ButtonPress, base);
        send(ButtonRelease, base + 10);
        send(ButtonPress, base + c.apart);
        send(ButtonRelease, base + c.apart + 10);
        XFlush(probe);
        std::vector<UINT> seen;
        auto clicks = [&] {
            seen.clear();
            for (const Seen& s : log())
                if (s.hwnd == top && s.message >= WM_LBUTTONDOWN && s.message <= WM_LBUTTONDBLCLK)
                    seen.push_back(s.message);
            return seen.size() >= 4;
        };
        ASSERT_TRUE(pumpUntil(clicks)) << "presses " << c.apart << " ms apart";
        EXPECT_EQ(seen, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, c.second, WM_LBUTTONUP}))
            << "presses " << c.apart << " ms apart";
    }
}

// The server's buttons 8 and 9 (a mouse's back and forward side buttons) reach the window as the
// X button messages with XBUTTON1 and XBUTTON2 in the high word, the pressed one among the key
// flags of its press; a press of one side button does not make a double click of the other.
TEST_F(DisplayX11Test, SideButtonsArriveAsXButtonMessages) {
    HWND top = make(kClass, u"Side", WS_POPUP | WS_VISIBLE, 80, 80, 200, 150);
    ASSERT_TRUE(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    POINT at = {30, 20};
    ClientToScreen(top, &at);
    auto send = [&](int type, unsigned button, Time time) { SendButton(probe, xid, 30, 20, at, type, button, time); };
    clearLog();
    // Within a double-click time of each other: 8, then 9, then 9 again.
    send(ButtonPress, 8, 2000000);
    send(ButtonRelease, 8, 2000010);
    send(ButtonPress, 9, 2000050);
    send(ButtonRelease, 9, 2000060);
    send(ButtonPress, 9, 2000100);
    send(ButtonRelease, 9, 2000110);
    XFlush(probe);
    std::vector<Seen> seen;
    auto sides = [&] {
        seen.clear();
        for (const Seen& s : log())
            if (s.hwnd == top && s.message >= WM_XBUTTONDOWN && s.message <= WM_XBUTTONDBLCLK) seen.push_back(s);
        return seen.size() >= 6;
    };
    ASSERT_TRUE(pumpUntil(sides));
    const struct {
        UINT message;
        WPARAM button, keys;
    } want[] = {{WM_XBUTTONDOWN, XBUTTON1, MK_XBUTTON1}, {WM_XBUTTONUP, XBUTTON1, 0},
                {WM_XBUTTONDOWN, XBUTTON2, MK_XBUTTON2}, {WM_XBUTTONUP, XBUTTON2, 0},
                {WM_XBUTTONDBLCLK, XBUTTON2, MK_XBUTTON2}, {WM_XBUTTONUP, XBUTTON2, 0}};
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(seen[i].message, want[i].message) << i;
        EXPECT_EQ(GET_XBUTTON_WPARAM(seen[i].wParam), want[i].button) << i;
        EXPECT_EQ(LOWORD(seen[i].wParam) & (MK_XBUTTON1 | MK_XBUTTON2), want[i].keys) << i;
        EXPECT_EQ(seen[i].lParam, MAKELPARAM(30, 20)) << i;
    }
}

// Motions the reader finds queued together are merged only with the motions next to them: one
// taken from past a press or a release would be handled before it, so that a drag would end where
// the pointer went after its release.
TEST_F(DisplayX11Test, MotionsAreNeverMergedAcrossAPressOrARelease) {
    HWND top = make(kClass, u"Motions", WS_POPUP | WS_VISIBLE, 80, 80, 200, 150);
    ASSERT_TRUE(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); }));
    auto root = [&](int x, int y) {
        POINT p = {x, y};
        ClientToScreen(top, &p);
        return p;
    };
    auto motion = [&](int x, int y) {
        const POINT at = root(x, y);
        XEvent e = {};
        e.xmotion.type = MotionNotify;
        e.xmotion.display = probe;
        e.xmotion.window = xid;
        e.xmotion.root = DefaultRootWindow(probe);
        e.xmotion.time = 3000000;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.x_root = at.x;
        e.xmotion.y_root = at.y;
        e.xmotion.same_screen = True;
        XSendEvent(probe, xid, False, PointerMotionMask, &e);
    };
    clearLog();
    // All at once, so that the reader finds them queued together.
    motion(10, 10);
    SendButton(probe, xid, 10, 10, root(10, 10), ButtonPress, Button1, 3000010);
    motion(40, 20);
    motion(60, 30);
    SendButton(probe, xid, 60, 30, root(60, 30), ButtonRelease, Button1, 3000020);
    motion(150, 100);
    XFlush(probe);
    std::vector<Seen> seen;
    auto arrived = [&] {
        seen.clear();
        for (const Seen& s : log())
            if (s.hwnd == top && (s.message == WM_MOUSEMOVE || s.message == WM_LBUTTONDOWN || s.message == WM_LBUTTONUP))
                seen.push_back(s);
        const auto last = std::find_if(seen.begin(), seen.end(), [](const Seen& s) {
            return s.message == WM_MOUSEMOVE && s.lParam == MAKELPARAM(150, 100);
        });
        return last != seen.end() && std::count_if(seen.begin(), seen.end(), [](const Seen& s) {
                                         return s.message == WM_LBUTTONUP;
                                     }) == 1;
    };
    ASSERT_TRUE(pumpUntil(arrived));
    // Each move is where the pointer was at its place among the buttons (moves side by side may
    // be one, the last of them).
    std::vector<std::string> order;
    for (const Seen& s : seen) {
        const std::string at = std::to_string(GET_X_LPARAM(s.lParam)) + "," + std::to_string(GET_Y_LPARAM(s.lParam));
        const std::string what = s.message == WM_MOUSEMOVE ? "move " : s.message == WM_LBUTTONDOWN ? "down " : "up ";
        if (s.message == WM_MOUSEMOVE && !order.empty() && order.back().rfind("move ", 0) == 0) order.pop_back();
        order.push_back(what + at);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"move 10,10", "down 10,10", "move 60,30", "up 60,30", "move 150,100"}));
}

// The server delivers the press to the tip's own X window; the tip answering HTTRANSPARENT sends
// it on to the button beneath.
TEST_F(DisplayX11Test, APressOnATransparentPopupReachesTheButtonBeneath) {
    HWND frame = make(kClass, u"Frame", WS_POPUP | WS_VISIBLE, 120, 120, 300, 200);
    HWND button = make(kClass, u"Button", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, frame, 1);
    HWND tip = make(kClass, u"Tip", WS_POPUP | WS_VISIBLE, 150, 150, 100, 20, nullptr, 0, WS_EX_NOACTIVATE);
    ASSERT_TRUE(frame && button && tip);
    hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (hwnd != tip || message != WM_NCHITTEST) return 0;
        *handled = true;
        return HTTRANSPARENT;
    };
    ASSERT_TRUE(pumpUntil([&] {
        return XIsViewable(probe, DisplayX11Window(frame)) && XIsViewable(probe, DisplayX11Window(tip));
    }));
    clearLog();
    click(tip, 10, 5);
    auto ups = [&] { return !only(WM_LBUTTONUP, button).empty(); };
    EXPECT_TRUE(pumpUntil(ups));
    ASSERT_EQ(only(WM_LBUTTONDOWN, button).size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(only(WM_LBUTTONDOWN, button)[0].lParam), 20);
    EXPECT_EQ(GET_Y_LPARAM(only(WM_LBUTTONDOWN, button)[0].lParam), 15);
    EXPECT_TRUE(only(WM_LBUTTONDOWN, tip).empty());
    hook() = nullptr;
}
