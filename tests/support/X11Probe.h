// What the X11 smoke tests need of a real X server: input made by its test extension, the pixels
// it shows, and a message pump that waits for it. The X headers' Display is renamed XDisplay, as
// our own Display() is the window layer's.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#define Display XDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Display

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/user/Dialog.h"
#include "platform/user/DisplayX11.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "tests/support/TestDisplay.h"

extern char** environ;

namespace talvotest {

// Puts the X11 display behind the windows and opens a connection of the test's own for its input
// and pixels; false, with the reason to skip, when there is no X server to test against (the
// tests run on one only when TALVO_X11_TEST is set, as scripts/xvfb-test does).
inline bool StartX11(XDisplay** probe, std::string* skipReason) {
    *probe = nullptr;
    if (!std::getenv("TALVO_X11_TEST")) {
        *skipReason = "needs an X server (run through scripts/xvfb-test)";
        return false;
    }
    *probe = XOpenDisplay(nullptr);
    if (!*probe) {
        // scripts/xvfb-test started a server for us: failing to reach it is a fault, not a skip.
        ADD_FAILURE() << "no X display to open on the server scripts/xvfb-test started";
        *skipReason = "no X display to open";
        return false;
    }
    auto backend = DisplayOpenX11(nullptr);
    if (!backend) {
        ADD_FAILURE() << "the X11 display did not open on a server the test could open";
        XCloseDisplay(*probe);
        *probe = nullptr;
        *skipReason = "no X11 display";
        return false;
    }
    DisplaySetBackend(std::move(backend));
    return true;
}

// Back to the test display; the test's connection is closed.
inline void StopX11(XDisplay* probe) {
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
    XCloseDisplay(probe);
}

// Pumps this thread's messages (through the dialog's keyboard handling when a dialog is given)
// until done holds or the time is up; the server answers in its own time.
inline bool PumpUntilX(XDisplay* x, const std::function<bool()>& done, int milliseconds = 20000,
                       HWND dialog = nullptr) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (dialog && IsDialogMessageW(dialog, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Runs xdotool with the arguments while this thread takes the messages its input makes, until
// xdotool has ended and done holds (false at the time limit, xdotool killed if still running).
inline bool DriveXdotool(XDisplay* x, const std::vector<std::string>& args, const std::function<bool()>& done) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    bool exited = false;
    const bool ok = PumpUntilX(x, [&] {
        int st = 0;
        if (!exited && waitpid(pid, &st, WNOHANG) == pid) exited = true;
        return exited && done();
    });
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return ok;
}

// The server shows the X window (it is mapped and all its ancestors are).
inline bool XIsViewable(XDisplay* x, unsigned long xid) {
    XWindowAttributes a;
    return XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
}

// The pointer to a client point of the window.
inline void XMovePointer(XDisplay* x, HWND hwnd, int cx, int cy) {
    POINT pt = {cx, cy};
    ClientToScreen(hwnd, &pt);
    XTestFakeMotionEvent(x, DefaultScreen(x), pt.x, pt.y, CurrentTime);
    XSync(x, False);
}

inline void XLeftButton(XDisplay* x, bool down) {
    XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
    XSync(x, False);
}

inline void XClick(XDisplay* x, HWND hwnd, int cx, int cy) {
    XMovePointer(x, hwnd, cx, cy);
    XLeftButton(x, true);
    XLeftButton(x, false);
}

inline void XType(XDisplay* x, KeySym sym, bool shift = false) {
    KeyCode shiftCode = XKeysymToKeycode(x, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(x, sym);
    if (shift) XTestFakeKeyEvent(x, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(x, shiftCode, False, CurrentTime);
    XSync(x, False);
}

// The pixel the server shows at a client point of the window, as a COLORREF.
inline COLORREF XScreenPixel(XDisplay* x, HWND hwnd, int cx, int cy) {
    POINT pt = {cx, cy};
    ClientToScreen(hwnd, &pt);
    XImage* image = XGetImage(x, DefaultRootWindow(x), pt.x, pt.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return CLR_INVALID;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Writes what the server shows of an X window to a PNG through our own writer.
inline bool XWindowToPng(XDisplay* x, unsigned long xid, const std::string& path) {
    XWindowAttributes a = {};
    if (!xid || !XGetWindowAttributes(x, xid, &a) || a.width <= 0 || a.height <= 0) return false;
    XImage* image = XGetImage(x, xid, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                              ZPixmap);
    if (!image) return false;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = a.width;
    info.bmiHeader.biHeight = -a.height;  // top row first, as the server gives it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib && bits) {
        auto* pixels = static_cast<uint32_t*>(bits);
        for (int y = 0; y < a.height; ++y)
            for (int px = 0; px < a.width; ++px)
                pixels[y * a.width + px] = static_cast<uint32_t>(XGetPixel(image, px, y) & 0xFFFFFF) | 0xFF000000u;
    }
    XDestroyImage(image);
    const bool written = dib && GdiWritePng(dib, path);
    if (dib) DeleteObject(dib);
    return written;
}

}  // namespace talvotest
