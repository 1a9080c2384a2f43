// A real window manager (openbox) on the test's X server, for tests about what users see under
// one: frames, focus, pop-ups. Start waits until the manager has taken the screen (its
// _NET_SUPPORTING_WM_CHECK window is on the root); the destructor ends it and waits until it has
// let go, so the next test finds the bare server again.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/SpawnProgram.h"
#include "tests/support/TempDir.h"

namespace talvotest {

class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager() { Stop(); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    static bool Available() { return std::system("command -v openbox >/dev/null 2>&1") == 0; }

    // False, with Error(), when it did not start or did not take the screen within the deadline.
    bool Start(int deadlineMs = 30000) {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy) return fail("no X display");
        const Window root = DefaultRootWindow(m_dpy);
        XSelectInput(m_dpy, root, PropertyChangeMask | SubstructureNotifyMask);
        // Its settings and caches go to the test's own folder, never the user's.
        std::vector<std::string> env = {"HOME=" + m_home.path(), "XDG_CONFIG_HOME=" + m_home.path(),
                                        "XDG_CACHE_HOME=" + m_home.path(), "XDG_DATA_HOME=" + m_home.path(),
                                        "PATH=/usr/bin:/bin"};
        if (const char* d = std::getenv("DISPLAY")) env.push_back(std::string("DISPLAY=") + d);
        if (!SpawnProgram("/usr/bin/openbox", {"--sm-disable"}, env, m_home.file("openbox.err"), &m_pid))
            return fail("openbox did not start");
        if (!waitUntil(deadlineMs, [&] { return Running(m_dpy); })) return fail("openbox did not take the screen");
        // Its check window is up before its start-up ends, and what reaches it until then (a window
        // mapped, a request) it passes over: asked again until it answers.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (!CaughtUp(250))
            if (std::chrono::steady_clock::now() > end) return fail("openbox did not answer");
        return true;
    }

    // Holds the manager still until Resume: what clients do meanwhile waits in its queue, as it
    // would behind a busy manager, and is taken in that order afterwards.
    void Pause() {
        if (m_pid > 0) kill(m_pid, SIGSTOP);
    }
    void Resume() {
        if (m_pid > 0) kill(m_pid, SIGCONT);
    }

    // Ends the manager and waits until its check window has gone.
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            kill(m_pid, SIGCONT);  // a paused one takes the signal only when it runs again
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            if (m_dpy) waitUntil(30000, [&] { return !Running(m_dpy); });
        }
        if (m_dpy) XCloseDisplay(m_dpy);
        m_dpy = nullptr;
    }

    // Whether a window manager runs on the display: the root names a check window, and that
    // window names itself (a stale root property left by a manager that died does not).
    static bool Running(Display* dpy) {
        const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        auto named = [&](Window w, Window* out) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            const int rc = XGetWindowProperty(dpy, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data);
            XSync(dpy, False);
            XSetErrorHandler(old);
            const bool ok = rc == Success && data && format == 32 && count == 1;
            if (ok) *out = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
            if (data) XFree(data);
            return ok;
        };
        Window child = 0, self = 0;
        return named(DefaultRootWindow(dpy), &child) && named(child, &self) && self == child;
    }

    // Where the manager stacks a client window among its clients (0 the lowest), as its
    // _NET_CLIENT_LIST_STACKING says; -1 when it does not manage the window.
    int Level(unsigned long client) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int level = -1;
        if (XGetWindowProperty(m_dpy, DefaultRootWindow(m_dpy), XInternAtom(m_dpy, "_NET_CLIENT_LIST_STACKING", False),
                               0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data && format == 32)
            for (unsigned long i = 0; i < count; ++i)
                if (reinterpret_cast<unsigned long*>(data)[i] == client) level = static_cast<int>(i);
        if (data) XFree(data);
        return level;
    }

    // A round trip through the manager: it answers a frame-extents request in its turn, so what
    // reached it before (a click, a map) has been acted on once the answer is there.
    bool CaughtUp(int deadlineMs = 30000) {
        const Window probe = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 10, 10, 0, 0, 0);
        XSelectInput(m_dpy, probe, PropertyChangeMask);
        const Atom extents = XInternAtom(m_dpy, "_NET_FRAME_EXTENTS", False);
        XEvent ask = {};
        ask.xclient.type = ClientMessage;
        ask.xclient.window = probe;
        ask.xclient.message_type = XInternAtom(m_dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
        ask.xclient.format = 32;
        XSendEvent(m_dpy, DefaultRootWindow(m_dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ask);
        XFlush(m_dpy);
        const bool answered = waitUntil(deadlineMs, [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            const bool there = XGetWindowProperty(m_dpy, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                                                  &count, &after, &data) == Success &&
                               data && count == 4;
            if (data) XFree(data);
            return there;
        });
        XDestroyWindow(m_dpy, probe);
        XSync(m_dpy, False);
        return answered;
    }

    std::string Error() const {
        std::string out = m_error;
        std::ifstream err(m_home.file("openbox.err"));
        std::string line;
        while (std::getline(err, line)) out += "\nopenbox: " + line;
        return out;
    }

private:
    bool fail(const std::string& what) {
        m_error = what;
        return false;
    }
    // Looks again at each event on the root, until done() holds or the deadline passes.
    template <typename Done>
    bool waitUntil(int deadlineMs, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        while (!done()) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
            }
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {ConnectionNumber(m_dpy), POLLIN, 0};
            // A bound on each wait: the check window's own property comes without a root event.
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
        return true;
    }

    TempDir m_home;
    Display* m_dpy = nullptr;
    pid_t m_pid = -1;
    std::string m_error;
};

}  // namespace talvotest
