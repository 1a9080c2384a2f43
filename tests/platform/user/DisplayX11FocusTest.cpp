// What the X server shows after calls that used to succeed on our side only: SetCursorPos moves
// the server's pointer, and activating a window or reordering the windows restacks them there. Runs only when
// TALVO_X11_TEST is set (scripts/xvfb-test); elsewhere it skips.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/user/Display.h"
#include "platform/user/Hook.h"
#include "tests/platform/user/X11Fixture.h"

using namespace talvotest;

namespace {

TEST_F(DisplayX11Test, SetCursorPosMovesTheServersPointer) {
    HWND top = make(kPlainClass, u"Pointer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
    ASSERT_TRUE(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, DisplayX11Window(top)); }));
    ASSERT_TRUE(SetCursorPos(123, 187));
    POINT ours;
    GetCursorPos(&ours);
    EXPECT_EQ(ours.x, 123);
    EXPECT_EQ(ours.y, 187);
    auto serverPointer = [&] {
        ::Window root, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned int mask;
        XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return POINT{rx, ry};
    };
    EXPECT_TRUE(pumpUntil([&] { POINT p = serverPointer(); return p.x == 123 && p.y == 187; }));
}

TEST_F(DisplayX11Test, ActivatingAWindowRaisesItOnTheServer) {
    HWND back = make(kClass, u"Back", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200);
    HWND front = make(kPlainClass, u"Front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 100, 300, 200);
    ASSERT_TRUE(back && front);
    UpdateWindow(back);
    UpdateWindow(front);
    // A point of the back window's client area that the front window covers.
    POINT spot = {200, 200};
    ScreenToClient(back, &spot);
    COLORREF white = RGB(255, 255, 255), face = GetSysColor(COLOR_BTNFACE);
    ASSERT_TRUE(pumpUntil([&] { return screenPixel(back, spot.x, spot.y) == face; }))
        << "the front window is on top: the spot shows " << std::hex << screenPixel(back, spot.x, spot.y)
        << (GetForegroundWindow() == back ? ", and the back window is the active one" : "");
    ASSERT_TRUE(SetForegroundWindow(back));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(back, spot.x, spot.y) == white; })) << "the back window came up";
    EXPECT_EQ(GetForegroundWindow(), back);
    // A change of order alone reaches the server too.
    ASSERT_TRUE(SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_TRUE(pumpUntil([&] { return screenPixel(back, spot.x, spot.y) == face; })) << "the front window went up again";
}

}  // namespace

namespace {

TEST_F(DisplayX11Test, ARefusedFocusDoesNotEndTheProgram) {
    // Focus on a window not yet mapped (as under a window manager that maps it later) is refused
    // with BadMatch; Xlib's own handler would end the process there.
    HWND hidden = make(kPlainClass, u"Hidden", WS_OVERLAPPEDWINDOW, 40, 40, 200, 100);
    ASSERT_TRUE(hidden);
    unsigned long xid = DisplayX11Window(hidden);
    ASSERT_NE(xid, 0u);
    ASSERT_FALSE(XIsViewable(probe, xid));
    XSetInputFocus(probe, xid, RevertToParent, CurrentTime);
    XSync(probe, False);
    // Both connections go on: the window shown afterwards reaches the server and takes the focus.
    ShowWindow(hidden, SW_SHOW);
    SetForegroundWindow(hidden);
    EXPECT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid); })) << "the window shown after the refused focus never mapped";
    EXPECT_EQ(GetForegroundWindow(), hidden);
}

}  // namespace

namespace {

// Another client (a window manager, a click through one) focusing the owner a modal dialog
// disabled: the dialog stays the active window and the server's focus goes back to it, so the
// keys typed next reach the dialog.
TEST_F(DisplayX11Test, FocusGivenToADisabledOwnerGoesBackToItsDialog) {
    HWND owner = make(kPlainClass, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300);
    ASSERT_TRUE(owner);
    HWND box = make(kPlainClass, u"Box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 120, 200, 100, owner);
    ASSERT_TRUE(box);
    EnableWindow(owner, FALSE);
    SetActiveWindow(box);
    const unsigned long ownerXid = DisplayX11Window(owner), boxXid = DisplayX11Window(box);
    ASSERT_TRUE(ownerXid && boxXid);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, boxXid) && serverFocus() == boxXid; }));
    XSetInputFocus(probe, ownerXid, RevertToParent, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([&] { return serverFocus() == boxXid; })) << "the server's focus stayed on the owner";
    EXPECT_EQ(GetActiveWindow(), box);
}

}  // namespace

namespace {

// Alt pressed in our window and released while another client had the focus: the release never
// reached us, and the focus coming back must not leave Alt down (the next Return would be a
// system key).
TEST_F(DisplayX11Test, AModifierReleasedWhileAnotherClientHadTheFocusIsUpWhenTheFocusComesBack) {
    HWND top = make(kPlainClass, u"Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
    ASSERT_TRUE(top);
    const unsigned long xid = DisplayX11Window(top);
    SetForegroundWindow(top);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xid) && serverFocus() == xid; }));
    const KeyCode alt = XKeysymToKeycode(probe, XK_Alt_L);
    XTestFakeKeyEvent(probe, alt, True, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(pumpUntil([] { return GetKeyState(VK_MENU) < 0; })) << "the press never arrived";

    ::Window other = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 400, 40, 100, 100, 0, 0, 0);
    XMapWindow(probe, other);
    XSync(probe, False);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, other); }));
    XSetInputFocus(probe, other, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(probe, alt, False, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(pumpUntil([&] { return GetActiveWindow() != top; }));
    EXPECT_LT(GetKeyState(VK_MENU), 0) << "nothing told us of the release yet";

    XSetInputFocus(probe, xid, RevertToParent, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([] { return GetKeyState(VK_MENU) >= 0; })) << "Alt stayed down";
    EXPECT_GE(GetKeyState(VK_LMENU), 0);
    XDestroyWindow(probe, other);
    XSync(probe, False);
}

}  // namespace

namespace {

// Keys typed fast, the second before the program handled the first: a key that moves the focus
// (a Tab, one that opens a dialog) decides where the next one goes, however early the next one
// was read from the server.
TEST_F(DisplayX11Test, AKeyTypedRightAfterOneThatMovedTheFocusGoesWhereTheFocusWent) {
    struct Case {
        const char* what;
        KeySym mover;
        bool opensWindow;  // the mover opens an owned window and focuses its child
    };
    const Case cases[] = {{"Tab to the next child", XK_Tab, false}, {"a key that opens a dialog", XK_n, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND top = make(kPlainClass, u"Typing", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
        ASSERT_TRUE(top);
        HWND first = make(kClass, u"First", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, top, 1);
        HWND second = make(kClass, u"Second", WS_CHILD | WS_VISIBLE, 10, 50, 100, 30, top, 2);
        ASSERT_TRUE(first && second);
        HWND dialog = nullptr, field = nullptr;
        const UINT moverVk = c.mover == XK_Tab ? VK_TAB : 'N';
        hook() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM, bool* handled) -> LRESULT {
            if (hwnd != first || message != WM_KEYDOWN || wParam != moverVk) return 0;
            *handled = true;
            if (!c.opensWindow) {
                SetFocus(second);
                return 0;
            }
            dialog = make(kPlainClass, u"Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 80, 80, 200, 100, top);
            field = make(kClass, u"Field", WS_CHILD | WS_VISIBLE, 10, 10, 100, 30, dialog, 3);
            SetFocus(field);
            return 0;
        };
        const unsigned long xid = DisplayX11Window(top);
        SetForegroundWindow(top);
        SetFocus(first);
        ASSERT_TRUE(pumpUntil([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(probe, &focus, &revert);
            return XIsViewable(probe, xid) && focus == xid;
        }));
        clearLog();

        // The mover and the next key's press reach our queues before this thread takes either.
        XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, c.mover), True, CurrentTime);
        XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, c.mover), False, CurrentTime);
        XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, XK_a), True, CurrentTime);
        XSync(probe, False);
        ASSERT_TRUE(waitFor([] { return GetAsyncKeyState('A') < 0; })) << "the press never arrived";
        auto typed = [&] {
            std::vector<Seen> out;
            for (const Seen& s : only(WM_CHAR))
                if (s.wParam == WPARAM('a')) out.push_back(s);
            return out;
        };
        ASSERT_TRUE(pumpUntil([&] { return !typed().empty(); })) << "no character came";
        HWND wanted = c.opensWindow ? field : second;
        ASSERT_TRUE(wanted);
        const std::vector<Seen> pressed = only(WM_KEYDOWN);
        ASSERT_EQ(pressed.size(), 2u);
        EXPECT_EQ(pressed[0].hwnd, first);
        EXPECT_EQ(pressed[1].hwnd, wanted) << "the key went to the window that had the focus when it was read";
        EXPECT_EQ(pressed[1].wParam, WPARAM('A'));
        const std::vector<Seen> chars = typed();
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_EQ(chars[0].hwnd, wanted);

        XTestFakeKeyEvent(probe, XKeysymToKeycode(probe, XK_a), False, CurrentTime);
        XSync(probe, False);
        EXPECT_TRUE(pumpUntil([] { return GetKeyState('A') >= 0; }));
        hook() = nullptr;
        if (dialog) DestroyWindow(dialog);
        DestroyWindow(top);
        pump();
    }
}

}  // namespace

namespace {

// Another thread mirroring a window (as the display's own reader does when the server's focus
// news activates one) while this one moves the activation: whatever that thread read before an
// activation must not land after it and take the server's focus back, or the server tells the
// window just activated that it lost the focus and the keys typed next reach nobody.
TEST_F(DisplayX11Test, AMirrorReadBeforeAnActivationDoesNotTakeTheFocusBack) {
    HWND a = make(kPlainClass, u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
    HWND b = make(kPlainClass, u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 200, 100);
    ASSERT_TRUE(a && b);
    const unsigned long xa = DisplayX11Window(a), xb = DisplayX11Window(b);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xa) && XIsViewable(probe, xb); }));
    // The probe hears every focus change the server makes on the two, in the server's order.
    XSelectInput(probe, xa, FocusChangeMask);
    XSelectInput(probe, xb, FocusChangeMask);
    std::atomic<bool> stop{false};
    std::atomic<int> mirrored{0};
    std::thread mirror([&] {
        while (!stop.load()) {
            ::Display().WindowChanged(a);
            ::Display().WindowChanged(b);
            mirrored.fetch_add(1);
        }
    });
    std::string fault;
    for (int round = 0; round < 300 && fault.empty(); ++round) {
        HWND want = round % 2 ? a : b;
        const unsigned long wantX = want == a ? xa : xb;
        SetActiveWindow(want);
        // Two passes of the other thread begun after the activation: one read before it has landed.
        const int seen = mirrored.load();
        if (!waitFor([&] { return mirrored.load() >= seen + 2; })) fault = "the other thread stopped";
        // A new title waits for the server to have handled all this connection sent before.
        SetWindowTextW(want, round % 2 ? u"A." : u"B.");
        SetWindowTextW(want, round % 2 ? u"A" : u"B");
        XSync(probe, False);
        bool cameToWant = false;
        while (XPending(probe) > 0) {
            XEvent e;
            XNextEvent(probe, &e);
            if (e.type != FocusIn || e.xfocus.mode != NotifyNormal) continue;
            if (e.xfocus.window == wantX) cameToWant = true;
            else if (cameToWant && fault.empty())
                fault = "round " + std::to_string(round) + ": the server's focus went back to the window active before";
        }
        if (GetActiveWindow() != want && fault.empty()) fault = "round " + std::to_string(round) + ": activation moved back";
    }
    stop = true;
    mirror.join();
    EXPECT_EQ(fault, "");
}

}  // namespace

namespace {

// Focus news the reader has looked at and found current, and the program then activating another
// window itself before the news is acted on: the news is old by then and must not take the
// activation back. The activation hook runs on the reader's thread between its look and the
// activation, so this thread activates the third window right there.
std::atomic<HWND> g_newsWindow{nullptr};
std::atomic<bool> g_newsHeld{false}, g_newsGoOn{false};
std::atomic<DWORD> g_programThread{0};

LRESULT CALLBACK HoldNewsHook(int code, WPARAM wParam, LPARAM) {
    if (code == HCBT_ACTIVATE && reinterpret_cast<HWND>(wParam) == g_newsWindow.load() &&
        GetCurrentThreadId() != g_programThread.load() && !g_newsHeld.exchange(true))
        DisplayX11Test::waitFor([] { return g_newsGoOn.load(); });
    return 0;
}

TEST_F(DisplayX11Test, FocusNewsOvertakenByTheProgramsOwnActivationIsNotActedOn) {
    // The program's activation of C: C shown, or a box of A's not shown yet whose button takes the
    // focus (as a message box does while it is set up, before it disables A and shows itself).
    struct Case {
        const char* what;
        bool hidden;
    };
    const Case cases[] = {{"a shown window", false}, {"a box not yet shown", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HWND a = make(kPlainClass, u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
        HWND b = make(kPlainClass, u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 200, 100);
        HWND c = k.hidden ? make(kPlainClass, u"C", WS_POPUP | WS_CAPTION, 120, 120, 200, 100, a)
                          : make(kPlainClass, u"C", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 560, 40, 200, 100);
        HWND button = k.hidden ? make(kClass, u"OK", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, c, 1) : nullptr;
        ASSERT_TRUE(a && b && c && (button || !k.hidden));
        const unsigned long xa = DisplayX11Window(a), xb = DisplayX11Window(b), xc = DisplayX11Window(c);
        SetActiveWindow(b);
        ASSERT_TRUE(pumpUntil([&] {
            return XIsViewable(probe, xa) && XIsViewable(probe, xb) && (k.hidden || XIsViewable(probe, xc)) &&
                   serverFocus() == xb;
        }));
        g_newsWindow = a;
        g_newsHeld = false;
        g_newsGoOn = false;
        g_programThread = GetCurrentThreadId();
        HHOOK cbt = SetWindowsHookExW(WH_CBT, HoldNewsHook, nullptr, 0);  // the reader's thread too
        ASSERT_TRUE(cbt);
        // Another client gives A the focus; while the reader holds that news, the program activates C.
        XSetInputFocus(probe, xa, RevertToParent, CurrentTime);
        XSync(probe, False);
        const bool held = pumpUntil([] { return g_newsHeld.load(); });
        if (held && k.hidden) SetFocus(button);
        else if (held) SetActiveWindow(c);
        g_newsGoOn = true;
        ASSERT_TRUE(held) << "the news of A's focus never reached the activation";
        // The reader takes the server's news in order: once a close asked for after the focus news
        // arrives, the focus news has been acted on.
        bool closeAsked = false;
        hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
            if (hwnd != b || message != WM_CLOSE) return 0;
            *handled = closeAsked = true;
            return 0;
        };
        askClose(xb);
        ASSERT_TRUE(pumpUntil([&] { return closeAsked; })) << "the close never came";
        hook() = nullptr;
        UnhookWindowsHookEx(cbt);
        const HWND active = GetActiveWindow();
        EXPECT_EQ(active, c) << "active: " << (active == a ? "A" : active == b ? "B" : active ? "?" : "none")
                             << " (the old news activated A)";
        if (k.hidden) {
            EXPECT_EQ(GetFocus(), button);
            ShowWindow(c, SW_SHOWNORMAL);
        }
        EXPECT_TRUE(pumpUntil([&] { return XIsViewable(probe, xc) && serverFocus() == xc; }))
            << "the server's focus is not on C";
        DestroyWindow(c);
        DestroyWindow(b);
        DestroyWindow(a);
        pump();
    }
}

// The focus moved by another client (a window manager, say) from one of our windows to another:
// the program stays active throughout, so the window losing the activation hears which one takes
// it over and the new one hears which it came from, as between two windows of one program. Moved
// to another client's window, the program is left with no active window.
TEST_F(DisplayX11Test, FocusMovedBetweenOurOwnWindowsKeepsTheProgramActive) {
    HWND a = make(kClass, u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
    HWND b = make(kClass, u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 200, 100);
    ASSERT_TRUE(a && b);
    const unsigned long xa = DisplayX11Window(a), xb = DisplayX11Window(b);
    SetActiveWindow(a);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xa) && XIsViewable(probe, xb) && serverFocus() == xa; }));
    pump();
    clearLog();
    XSetInputFocus(probe, xb, RevertToParent, CurrentTime);
    XSync(probe, False);
    ASSERT_TRUE(pumpUntil([&] { return GetActiveWindow() == b && !only(WM_ACTIVATE, b).empty(); }));
    const std::vector<Seen> lost = only(WM_ACTIVATE, a), gained = only(WM_ACTIVATE, b);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(LOWORD(lost[0].wParam), WA_INACTIVE);
    EXPECT_EQ(reinterpret_cast<HWND>(lost[0].lParam), b) << "A was told the program lost the activation";
    ASSERT_EQ(gained.size(), 1u);
    EXPECT_NE(LOWORD(gained[0].wParam), WA_INACTIVE);
    EXPECT_EQ(reinterpret_cast<HWND>(gained[0].lParam), a) << "B was activated from no window";

    ::Window other = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 600, 40, 100, 100, 0, 0, 0);
    XMapWindow(probe, other);
    XSync(probe, False);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, other); }));
    // The program's own activation of A, on the server before the other client acts (a new
    // title waits for the server to have handled all this connection sent before).
    SetActiveWindow(a);
    SetWindowTextW(a, u"A.");
    ASSERT_TRUE(pumpUntil([&] { return serverFocus() == xa && GetActiveWindow() == a; }));
    pump();
    clearLog();
    XSetInputFocus(probe, other, RevertToParent, CurrentTime);
    XSync(probe, False);
    // The activation changes before the news goes out, and the news is sent from the display's
    // thread: A hears it only when this thread takes it, some time after the change shows.
    EXPECT_TRUE(pumpUntil([&] { return GetActiveWindow() == nullptr; })) << "the program stayed active";
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_ACTIVATE, a).empty(); })) << "A never heard it lost the activation";
    const std::vector<Seen> left = only(WM_ACTIVATE, a);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(LOWORD(left[0].wParam), WA_INACTIVE);
    EXPECT_EQ(reinterpret_cast<HWND>(left[0].lParam), nullptr);
    XDestroyWindow(probe, other);
    XSync(probe, False);
}

}  // namespace

namespace {

// The manager activates a window of ours that was left for another: the keyboard goes back to the
// control inside it that had it, not to the window itself.
TEST_F(DisplayX11Test, AWindowTheServerActivatesGetsTheFocusOnItsLastFocusedControl) {
    HWND a = make(kClass, u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 150);
    HWND b = make(kClass, u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 40, 200, 100);
    ASSERT_TRUE(a && b);
    HWND first = make(u"EDIT", u"first", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, a, 1);
    HWND second = make(u"EDIT", u"second", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 40, 100, 20, a, 2);
    ASSERT_TRUE(first && second);
    const unsigned long xa = DisplayX11Window(a), xb = DisplayX11Window(b);
    SetActiveWindow(a);
    SetFocus(second);
    ASSERT_TRUE(pumpUntil([&] { return XIsViewable(probe, xa) && XIsViewable(probe, xb) && serverFocus() == xa; }));
    SetActiveWindow(b);
    ASSERT_TRUE(pumpUntil([&] { return serverFocus() == xb && GetActiveWindow() == b; }));
    EXPECT_NE(GetFocus(), second);
    pump();
    clearLog();

    XSetInputFocus(probe, xa, RevertToParent, CurrentTime);
    XSync(probe, False);
    // A's activation reaches it through this thread's pump, after the activation shows.
    ASSERT_TRUE(pumpUntil([&] { return GetActiveWindow() == a && !only(WM_ACTIVATE, a).empty(); }));
    pump();
    EXPECT_EQ(GetFocus(), second) << "the keys go to A's last focused field";
    EXPECT_EQ(serverFocus(), xa);
}

// The manager activates a window of ours and the user goes on to another program at once: the
// program, taking the activation late, does not ask for the focus back from that program.
TEST_F(DisplayX11Test, AnActivationFromTheServerAsksNoFocusBackFromTheProgramInFrontNow) {
    HWND a = make(kClass, u"A", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 200, 100);
    HWND b = make(kClass, u"B", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 200, 100);
    ASSERT_TRUE(a && b);
    const unsigned long xa = DisplayX11Window(a), xb = DisplayX11Window(b);
    ::Window other = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 600, 40, 100, 100, 0, 0, 0);
    XMapWindow(probe, other);
    XSync(probe, False);
    SetActiveWindow(b);
    ASSERT_TRUE(pumpUntil([&] {
        return XIsViewable(probe, xa) && XIsViewable(probe, xb) && XIsViewable(probe, other) && serverFocus() == xb;
    }));
    pump();
    clearLog();
    // The activation shows before A is told of it, which waits for this thread's pump: the other
    // client takes the focus in between.
    XSetInputFocus(probe, xa, RevertToParent, CurrentTime);
    XSync(probe, False);
    waitFor([&] { return GetActiveWindow() == a; }, 20000);
    ASSERT_EQ(GetActiveWindow(), a);
    XSetInputFocus(probe, other, RevertToParent, CurrentTime);
    XSync(probe, False);
    EXPECT_TRUE(pumpUntil([&] { return !only(WM_ACTIVATE, a).empty() && GetActiveWindow() == nullptr; }, 5000))
        << "the program stayed active";
    XSync(probe, False);
    EXPECT_EQ(serverFocus(), static_cast<unsigned long>(other)) << "the program took the focus back";
    XDestroyWindow(probe, other);
    XSync(probe, False);
}

}  // namespace
