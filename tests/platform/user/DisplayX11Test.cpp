// A window with controls on a real X server: input made by the server's test extension reaches the
// controls, and what the server shows is what the window drew. Runs only when TALVO_X11_TEST is
// set (the xvfb test does that); elsewhere it skips.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#define Display XDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Display

#include "platform/user/Controls.h"
#include "platform/user/DisplayX11.h"
#include "platform/user/Message.h"
#include "tests/platform/user/WindowFixture.h"

using namespace talvotest;

namespace {

using XID_t = ::Window;

class DisplayX11Test : public WindowFixture {
protected:
    void SetUp() override {
        if (!std::getenv("TALVO_X11_TEST")) GTEST_SKIP() << "needs an X server (run through scripts/xvfb-test)";
        probe = XOpenDisplay(nullptr);
        if (!probe) GTEST_SKIP() << "no X display to open";
        auto backend = DisplayOpenX11(nullptr);
        ASSERT_NE(backend, nullptr);
        DisplaySetBackend(std::move(backend));
        WindowFixture::SetUp();
    }
    void TearDown() override {
        if (!probe) return;
        WindowFixture::TearDown();
        DisplaySetBackend(nullptr);
        XCloseDisplay(probe);
    }
    // Pumps this thread's messages until the condition holds; the X server answers in its own time.
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            if (done()) return true;
            XSync(probe, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void click(HWND hwnd, int x, int y) {
        POINT pt = {x, y};
        ClientToScreen(hwnd, &pt);
        XTestFakeMotionEvent(probe, DefaultScreen(probe), pt.x, pt.y, CurrentTime);
        XTestFakeButtonEvent(probe, 1, True, CurrentTime);
        XTestFakeButtonEvent(probe, 1, False, CurrentTime);
        XSync(probe, False);
    }
    void type(KeySym sym, bool shift = false) {
        KeyCode shiftCode = XKeysymToKeycode(probe, XK_Shift_L);
        KeyCode code = XKeysymToKeycode(probe, sym);
        if (shift) XTestFakeKeyEvent(probe, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(probe, code, True, CurrentTime);
        XTestFakeKeyEvent(probe, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(probe, shiftCode, False, CurrentTime);
        XSync(probe, False);
    }
    // The pixel the server shows at a client point of `hwnd`, as a COLORREF.
    COLORREF screenPixel(HWND hwnd, int x, int y) {
        POINT pt = {x, y};
        ClientToScreen(hwnd, &pt);
        XImage* image = XGetImage(probe, DefaultRootWindow(probe), pt.x, pt.y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return CLR_INVALID;
        unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    XDisplay* probe = nullptr;
};

TEST_F(DisplayX11Test, ControlsTakeServerInputAndTheScreenShowsTheirPixels) {
    HWND top = make(kPlainClass, u"X11 smoke", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 360, 240);
    HWND check = make(u"BUTTON", u"Loop", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 20, 20, 120, 24, top, 101);
    HWND edit = make(u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 20, 60, 200, 24, top, 102);
    ASSERT_TRUE(top && check && edit);
    UpdateWindow(top);
    unsigned long xid = DisplayX11Window(top);
    ASSERT_NE(xid, 0u);
    // The server maps the window, then shows the surface.
    ASSERT_TRUE(pumpUntil([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(probe, xid, &a) && a.map_state == IsViewable;
    }));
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

    // The window manager's close button arrives as WM_DELETE_WINDOW and becomes WM_CLOSE.
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = xid;
    close.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(probe, xid, False, NoEventMask, &close);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_CLOSE, top).empty(); }));
}

}  // namespace
