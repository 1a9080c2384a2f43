// The fixture of the tests that run on a real X server (through scripts/xvfb-test, which runs the
// DisplayX11Test suite): windows of the recording class, the server's test extension for input,
// and screenshots of what the server shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/gdi/Surface.h"
#include "platform/user/Dialog.h"
#include "platform/user/Menu.h"
#include "platform/win/Thread.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/X11Probe.h"

namespace talvotest {

class DisplayX11Test : public WindowFixture {
public:
    // For the helpers of single tests (the suite name is what scripts/xvfb-test runs).
    using WindowFixture::clearLog;
    using WindowFixture::make;
    using WindowFixture::only;
    using WindowFixture::pump;

protected:
    void SetUp() override {
        std::string skip;
        if (!StartX11(&probe, &skip)) {
            // A server we were given but cannot reach is a failure: the body must not run on no connection.
            if (HasFailure()) FAIL() << skip;
            GTEST_SKIP() << skip;
        }
        WindowFixture::SetUp();
        DisplayResetInput();
    }
    void TearDown() override {
        if (!probe) return;
        WindowFixture::TearDown();
        StopX11(probe);
    }
public:
    bool pumpUntil(const std::function<bool()>& done, int milliseconds = 20000) {
        return PumpUntilX(probe, done, milliseconds);
    }
    void click(HWND hwnd, int x, int y) { XClick(probe, hwnd, x, y); }
    // The window that has the server's input focus now.
    unsigned long serverFocus() {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(probe, &focus, &revert);
        return static_cast<unsigned long>(focus);
    }
    // A window manager's close button: WM_DELETE_WINDOW sent to the X window, the server through.
    void askClose(unsigned long xid) {
        XEvent close = {};
        close.xclient.type = ClientMessage;
        close.xclient.window = xid;
        close.xclient.message_type = XInternAtom(probe, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(probe, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(probe, xid, False, NoEventMask, &close);
        XSync(probe, False);
    }
    void type(KeySym sym, bool shift = false) { XType(probe, sym, shift); }
    COLORREF screenPixel(HWND hwnd, int x, int y) { return XScreenPixel(probe, hwnd, x, y); }

    // What the server shows of a window's X window, as a PNG in a temporary folder (and in
    // TALVO_SCREENSHOT_DIR when that is set). Only for one thread at a time.
    bool screenshot(HWND hwnd, const std::string& name) {
        std::string path = shots.file(name);
        const bool written = talvotest::XWindowToPng(probe, DisplayX11Window(hwnd), path);
        if (written)
            if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR"))
                std::filesystem::copy_file(path, std::filesystem::path(keep) / name,
                                           std::filesystem::copy_options::overwrite_existing);
        return written;
    }

    // Waits (on any thread) until a top-level window of the class and title, other than 'not',
    // is shown by the server; null when none comes in time.
    HWND waitForShown(LPCWSTR cls, LPCWSTR title, HWND not_ = nullptr, int milliseconds = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            for (HWND w = FindWindowExW(nullptr, nullptr, cls, title); w; w = FindWindowExW(nullptr, w, cls, title)) {
                if (w == not_ || !IsWindowVisible(w)) continue;
                unsigned long xid = DisplayX11Window(w);
                if (xid && XIsViewable(probe, xid)) return w;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    // Waits (on any thread) until the condition holds.
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A thread timer that, should a test's remote input never come, ends this thread's open
    // menu and dialogs after a while, so that a failure does not hang the run.
    struct Watchdog {
        Watchdog() : id(SetTimer(nullptr, 0, 15000, fire)) {}
        ~Watchdog() { KillTimer(nullptr, id); }
        static void CALLBACK fire(HWND, UINT, UINT_PTR, DWORD) {
            EndMenu();
            EnumThreadWindows(GetCurrentThreadId(), [](HWND w, LPARAM) {
                WCHAR cls[16] = {};
                GetClassNameW(w, cls, 16);
                if (std::u16string(cls) == u"#32770") EndDialog(w, 0);
                return TRUE;
            }, 0);
        }
        UINT_PTR id;
    };

    XDisplay* probe = nullptr;
    TempDir shots;
};

// A second thread that works the server while the test's thread waits in a modal loop (a message
// box, a dialog or a menu). It alone uses the test's X connection until it is joined.
class Remote {
public:
    explicit Remote(std::function<void()> work) : m_thread(std::move(work)) {}
    ~Remote() { join(); }
    void join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

}  // namespace talvotest
