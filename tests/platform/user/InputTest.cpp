#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/user/Message.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Time.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/InFrontOfHeadless.h"
#include "tests/support/TestDisplay.h"
#include "tests/support/VirtualClock.h"

using talvotest::Seen;
using talvotest::WindowFixture;

namespace {

class Input : public WindowFixture {
protected:
    void TearDown() override {
        WindowFixture::TearDown();
        TalvoClockUseVirtual(false);
    }
};

std::vector<UINT> mouseMessages(const std::vector<Seen>& seen, HWND hwnd) {
    std::vector<UINT> out;
    for (const Seen& s : seen)
        if (s.hwnd == hwnd && ((s.message >= WM_LBUTTONDOWN && s.message <= WM_MBUTTONDBLCLK) ||
                               (s.message >= WM_NCLBUTTONDOWN && s.message <= WM_NCMBUTTONDBLCLK)))
            out.push_back(s.message);
    return out;
}

}  // namespace

TEST_F(Input, ClicksReachTheChildUnderThePointInClientCoordinates) {
    HWND top = make(kClass, u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    HWND left = make(kClass, u"left", WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, top, 1);
    HWND right = make(kClass, u"right", WS_CHILD | WS_VISIBLE, 70, 20, 50, 30, top, 2);
    HWND hidden = make(kClass, u"hidden", WS_CHILD, 70, 20, 50, 30, top, 3);
    HWND other = make(kClass, u"other", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50);
    ASSERT_TRUE(top && left && right && hidden && other);
    pump();
    EXPECT_EQ(GetActiveWindow(), other);
    POINT origin = {0, 0};
    ClientToScreen(top, &origin);
    clearLog();
    ASSERT_TRUE(DisplayClick(MouseButton::Left, origin.x + 70 + 5, origin.y + 20 + 7));
    pump();
    EXPECT_EQ(GetActiveWindow(), top);  // the click activated the frame
    auto activates = only(WM_MOUSEACTIVATE, right);
    ASSERT_EQ(activates.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(activates[0].wParam), top);
    EXPECT_EQ(LOWORD(activates[0].lParam), HTCLIENT);
    EXPECT_EQ(HIWORD(activates[0].lParam), WM_LBUTTONDOWN);
    auto downs = only(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, right);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 5);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 7);
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    auto ups = only(WM_LBUTTONUP);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].wParam, 0u);
    EXPECT_TRUE(only(0, hidden).empty() || only(WM_LBUTTONDOWN, hidden).empty());
    EXPECT_FALSE(GetKeyState(VK_LBUTTON) < 0);

    // The caption gets the non-client message with screen coordinates.
    clearLog();
    DisplayClick(MouseButton::Left, 250, 105);
    pump();
    auto nc = only(WM_NCLBUTTONDOWN, top);
    ASSERT_EQ(nc.size(), 1u);
    EXPECT_EQ(nc[0].wParam, static_cast<WPARAM>(HTCAPTION));
    EXPECT_EQ(GET_X_LPARAM(nc[0].lParam), 250);

    // A disabled child passes the click to its parent; a right click gives a context menu.
    EnableWindow(left, FALSE);
    clearLog();
    DisplayClick(MouseButton::Right, origin.x + 12, origin.y + 22);
    pump();
    EXPECT_TRUE(only(WM_RBUTTONDOWN, left).empty());
    ASSERT_EQ(only(WM_RBUTTONDOWN, top).size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(only(WM_RBUTTONDOWN, top)[0].lParam), 12);
    ASSERT_EQ(only(WM_CONTEXTMENU, top).size(), 1u);

    // From the keyboard, Shift+F10 and the menu key ask for it at (-1, -1); F10 alone does not.
    SetFocus(top);
    for (const bool shifted : {true, false}) {
        clearLog();
        if (shifted) DisplayKeyDown(VK_SHIFT);
        DisplayKeyDown(VK_F10);
        DisplayKeyUp(VK_F10);
        if (shifted) DisplayKeyUp(VK_SHIFT);
        pump();
        auto menus = only(WM_CONTEXTMENU, top);
        ASSERT_EQ(menus.size(), shifted ? 1u : 0u) << shifted;
        if (shifted) {
            EXPECT_EQ(menus[0].lParam, static_cast<LPARAM>(MAKELPARAM(-1, -1)));
        }
    }
    clearLog();
    DisplayKeyDown(VK_APPS);
    DisplayKeyUp(VK_APPS);
    pump();
    ASSERT_EQ(only(WM_CONTEXTMENU, top).size(), 1u);
    EXPECT_EQ(only(WM_CONTEXTMENU, top)[0].lParam, static_cast<LPARAM>(MAKELPARAM(-1, -1)));

    // With capture, the mouse goes to the capture window wherever it is.
    SetCapture(right);
    clearLog();
    DisplayMouseMove(5, 5);
    pump();
    auto moves = only(WM_MOUSEMOVE, right);
    ASSERT_EQ(moves.size(), 1u);
    POINT expect = {5, 5};
    ScreenToClient(right, &expect);
    EXPECT_EQ(GET_X_LPARAM(moves[0].lParam), expect.x);
    EXPECT_EQ(GET_Y_LPARAM(moves[0].lParam), expect.y);
    ReleaseCapture();
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 5);
}

// The program's top-level windows hear when activation comes from, or goes to, no window of
// ours; moving it between our windows is no news to them.
// A drag of the caption moves the window with the pointer: a top-level one on the screen, a
// document window within its parent; Escape puts it back, a plain click leaves it.
TEST_F(Input, ACaptionDragMovesTheWindowAndEscapePutsItBack) {
    HWND top = make(kClass, u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
    HWND doc = make(kClass, u"doc", WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 20, 30, 150, 100,
                    top, 7);
    pump();
    auto place = [](HWND w) {
        RECT rc;
        GetWindowRect(w, &rc);
        return std::make_pair(int(rc.left), int(rc.top));
    };
    auto captionPoint = [&](HWND w) {
        RECT rc;
        GetWindowRect(w, &rc);
        return POINT{(rc.left + rc.right) / 2, rc.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2};
    };
    const struct {
        HWND window;
        int dx, dy;
        bool escape;
    } drags[] = {{top, 80, 60, false}, {doc, 30, 20, false}, {top, 50, 50, true}, {doc, 0, 0, false}};
    for (const auto& d : drags) {
        const auto before = place(d.window);
        const POINT at = captionPoint(d.window);
        ASSERT_EQ(SendMessageW(d.window, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCAPTION);
        DisplayMouseMove(at.x, at.y);
        DisplayMouseDown(MouseButton::Left, at.x, at.y);
        DisplayMouseMove(at.x + d.dx / 2, at.y + d.dy / 2);
        DisplayMouseMove(at.x + d.dx, at.y + d.dy);
        if (d.escape) {
            DisplayKeyDown(VK_ESCAPE);
            DisplayKeyUp(VK_ESCAPE);
        }
        DisplayMouseUp(MouseButton::Left, at.x + d.dx, at.y + d.dy);
        pump();
        const auto after = place(d.window);
        const int moved = d.escape ? 0 : 1;
        EXPECT_EQ(after.first, before.first + moved * d.dx) << (d.window == top ? "top" : "doc");
        EXPECT_EQ(after.second, before.second + moved * d.dy) << (d.window == top ? "top" : "doc");
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

// A document window with a sizing frame is sized by dragging its borders and corners: the edges
// held follow the pointer, never below the least size WM_GETMINMAXINFO gives, WM_SIZING may adjust
// the rectangle, the window hears WM_SIZE as it goes, and Escape puts it back.
TEST_F(Input, ADocumentWindowsBorderAndCornerDragsSizeIt) {
    HWND top = make(kClass, u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 600, 500);
    HWND doc = make(kClass, u"doc", WS_CHILD | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 40, 50, 200, 150,
                    top, 7);
    pump();
    constexpr LONG kLeastWidth = 120, kLeastHeight = 90;
    hook() = [&](HWND h, UINT m, WPARAM wp, LPARAM lp, bool* handled) -> LRESULT {
        if (h != doc) return 0;
        if (m == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
            mmi->ptMinTrackSize = {kLeastWidth, kLeastHeight};
        }
        if (m == WM_SIZING && wp == WMSZ_BOTTOM) {
            // Heights go by tens.
            auto* rc = reinterpret_cast<RECT*>(lp);
            rc->bottom = rc->top + (rc->bottom - rc->top) / 10 * 10;
            *handled = true;
            return TRUE;
        }
        return 0;
    };
    const int f = GetSystemMetrics(SM_CXFRAME);
    struct Case {
        const char* what;
        LRESULT hit;
        LPCWSTR cursor;
        int dx, dy;
        bool escape;
        RECT expect;  // in the parent's client area, from the start {40, 50, 240, 200}
    } cases[] = {
        {"right border", HTRIGHT, IDC_SIZEWE, 60, 0, false, {40, 50, 300, 200}},
        {"bottom-right corner", HTBOTTOMRIGHT, IDC_SIZENWSE, -20, 30, false, {40, 50, 280, 230}},
        {"left border past the least width", HTLEFT, IDC_SIZEWE, 500, 0, false, {160, 50, 280, 230}},
        {"top border", HTTOP, IDC_SIZENS, 0, -40, false, {160, 10, 280, 230}},
        {"bottom border, adjusted", HTBOTTOM, IDC_SIZENS, 0, 17, false, {160, 10, 280, 240}},
        {"top-left corner, then Escape", HTTOPLEFT, IDC_SIZENWSE, -30, -5, true, {160, 10, 280, 240}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RECT before;
        GetWindowRect(doc, &before);
        const LONG midX = (before.left + before.right) / 2, midY = (before.top + before.bottom) / 2;
        POINT at{};
        switch (c.hit) {
        case HTRIGHT: at = {before.right - f / 2 - 1, midY}; break;
        case HTLEFT: at = {before.left + f / 2, midY}; break;
        case HTTOP: at = {midX, before.top + f / 2}; break;
        case HTBOTTOM: at = {midX, before.bottom - f / 2 - 1}; break;
        case HTBOTTOMRIGHT: at = {before.right - 2, before.bottom - 2}; break;
        case HTTOPLEFT: at = {before.left + 1, before.top + 1}; break;
        }
        ASSERT_EQ(SendMessageW(doc, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), c.hit);
        DisplayMouseMove(at.x, at.y);
        pump();
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor));
        clearLog();
        DisplayMouseDown(MouseButton::Left, at.x, at.y);
        DisplayMouseMove(at.x + c.dx / 2, at.y + c.dy / 2);
        DisplayMouseMove(at.x + c.dx, at.y + c.dy);
        if (c.escape) {
            DisplayKeyDown(VK_ESCAPE);
            DisplayKeyUp(VK_ESCAPE);
        }
        DisplayMouseUp(MouseButton::Left, at.x + c.dx, at.y + c.dy);
        pump();
        RECT after;
        GetWindowRect(doc, &after);
        POINT tl = {after.left, after.top}, br = {after.right, after.bottom};
        ScreenToClient(top, &tl);
        ScreenToClient(top, &br);
        EXPECT_EQ(tl.x, c.expect.left);
        EXPECT_EQ(tl.y, c.expect.top);
        EXPECT_EQ(br.x, c.expect.right);
        EXPECT_EQ(br.y, c.expect.bottom);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(only(WM_ENTERSIZEMOVE, doc).size(), 1u);
        EXPECT_EQ(only(WM_EXITSIZEMOVE, doc).size(), 1u);
        if (!c.escape) {
            auto sizes = only(WM_SIZE, doc);
            ASSERT_FALSE(sizes.empty());
            RECT client;
            GetClientRect(doc, &client);
            EXPECT_EQ(LOWORD(sizes.back().lParam), client.right);
            EXPECT_EQ(HIWORD(sizes.back().lParam), client.bottom);
        }
    }
    hook() = nullptr;
}

TEST_F(Input, ActivationOfTheProgramReachesEveryTopLevelWindow) {
    HWND one = make(kClass, u"one", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND two = make(kClass, u"two", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    pump();
    SetActiveWindow(nullptr);
    clearLog();
    SetActiveWindow(one);
    SetActiveWindow(two);
    SetActiveWindow(nullptr);
    for (HWND h : {one, two}) {
        std::vector<WPARAM> news;
        for (const auto& m : only(WM_ACTIVATEAPP, h)) news.push_back(m.wParam);
        EXPECT_EQ(news, (std::vector<WPARAM>{TRUE, FALSE}));
    }
}

// A press is stamped when it was made (an X event's own time); the thread that turns it into a
// message may come to it much later, under load. The stamp decides, not the handling time.
TEST_F(Input, DoubleClicksGoByWhenThePressesWereMadeNotWhenTheyWereHandled) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(100000);
    HWND dbl = make(kClass, u"dbl", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pump();
    struct Case {
        DWORD madeApart;        // between the presses' own times
        ULONGLONG handledLate;  // the clock moves on this much before the second press is handled
        int dx;                 // the second press's distance from the first
        bool doubled;
    };
    const std::vector<Case> cases = {
        {120, 3000, 1, true},  // made quickly, handled long after: still a double click
        {0, 60000, 0, true},
        {600, 0, 1, false},  // made too far apart, however fast handled
        {2000, 0, 0, false},
        {120, 3000, 40, false},  // made quickly but outside the double-click rectangle
    };
    for (const Case& c : cases) {
        TalvoClockAdvance(10000);  // forget the previous case
        clearLog();
        const DWORD first = GetTickCount();
        ASSERT_TRUE(DisplayMouseDownAt(MouseButton::Left, 50, 50, first));
        DisplayMouseUp(MouseButton::Left, 50, 50);
        TalvoClockAdvance(c.handledLate);
        ASSERT_TRUE(DisplayMouseDownAt(MouseButton::Left, 50 + c.dx, 50, first + c.madeApart));
        DisplayMouseUp(MouseButton::Left, 50 + c.dx, 50);
        pump();
        const UINT second = c.doubled ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        EXPECT_EQ(mouseMessages(log(), dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, second, WM_LBUTTONUP}))
            << "made " << c.madeApart << " ms apart, handled " << c.handledLate << " ms late, " << c.dx << " px away";
    }
    // The message carries the time the press was made.
    TalvoClockAdvance(10000);
    const DWORD made = GetTickCount() - 2500;
    ASSERT_TRUE(DisplayMouseDownAt(MouseButton::Left, 50, 50, made));
    DisplayMouseUp(MouseButton::Left, 50, 50);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, dbl, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    EXPECT_EQ(m.time, made);
    pump();
}

TEST_F(Input, DoubleClicksNeedTheClassStyleAndTheTime) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(100000);
    HWND dbl = make(kClass, u"dbl", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND plain = make(kPlainClass, u"plain", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
    pump();
    struct Case {
        HWND hwnd;
        int x;
        ULONGLONG gap;
        std::vector<UINT> expected;
    };
    const std::vector<Case> cases = {
        {dbl, 50, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 50, 400, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 50, 600, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {plain, 250, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (const Case& c : cases) {
        TalvoClockAdvance(2000);  // forget the previous case
        clearLog();
        DisplayClick(MouseButton::Left, c.x, 50);
        TalvoClockAdvance(c.gap);
        DisplayClick(MouseButton::Left, c.x + 1, 50);
        pump();
        EXPECT_EQ(mouseMessages(log(), c.hwnd), c.expected) << "gap " << c.gap;
    }
    // A third quick click starts a new pair.
    TalvoClockAdvance(2000);
    clearLog();
    for (int i = 0; i < 3; ++i) DisplayClick(MouseButton::Left, 50, 50);
    pump();
    EXPECT_EQ(mouseMessages(log(), dbl), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                            WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    MSG msg;
    DisplayMouseMove(10, 10);
    DisplayMouseMove(20, 20);
    DisplayMouseMove(30, 30);
    // Queued moves are merged: one is left to peek at.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    EXPECT_EQ(GET_X_LPARAM(msg.lParam), 30);
    EXPECT_EQ(GetMessageTime(), static_cast<DWORD>(GetTickCount()));
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(30, 30)));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
}

TEST_F(Input, FocusActivationAndCapture) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND a = make(kClass, u"a", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 1);
    HWND b = make(kClass, u"b", WS_CHILD | WS_VISIBLE, 60, 0, 50, 50, top, 2);
    pump();
    EXPECT_EQ(GetActiveWindow(), top);
    EXPECT_EQ(GetFocus(), top);  // the default procedure focuses what it activates
    clearLog();
    EXPECT_EQ(SetFocus(a), top);
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : log())
        if (s.message == WM_SETFOCUS || s.message == WM_KILLFOCUS) order.push_back({s.hwnd, s.message});
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {top, WM_KILLFOCUS}, {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    EXPECT_EQ(reinterpret_cast<HWND>(only(WM_KILLFOCUS, a)[0].wParam), b);
    EXPECT_EQ(reinterpret_cast<HWND>(only(WM_SETFOCUS, b)[0].wParam), a);

    // Keys go to the focus window and become characters through TranslateMessage.
    clearLog();
    DisplayKeyDown(VK_SHIFT);
    DisplayKeyDown('Q');
    DisplayKeyUp('Q');
    DisplayKeyUp(VK_SHIFT);
    pump();
    auto chars = only(WM_CHAR, b);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>(u'Q'));
    EXPECT_EQ(only(WM_KEYDOWN, b).size(), 2u);
    EXPECT_EQ(only(WM_KEYDOWN, b)[1].wParam, static_cast<WPARAM>('Q'));
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    DisplayKeyDown(VK_CONTROL);
    EXPECT_TRUE(GetAsyncKeyState(VK_CONTROL) & 0x8000);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);  // not until the thread takes the message
    pump();
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    DisplayKeyUp(VK_CONTROL);
    pump();

    // Capture moves with WM_CAPTURECHANGED.
    clearLog();
    EXPECT_EQ(SetCapture(a), nullptr);
    EXPECT_EQ(SetCapture(b), a);
    EXPECT_EQ(GetCapture(), b);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    auto changedA = only(WM_CAPTURECHANGED, a);
    ASSERT_EQ(changedA.size(), 1u);
    EXPECT_EQ(reinterpret_cast<HWND>(changedA[0].lParam), b);
    auto changedB = only(WM_CAPTURECHANGED, b);
    ASSERT_EQ(changedB.size(), 1u);
    EXPECT_EQ(changedB[0].lParam, 0);

    // A second frame takes activation and focus; destroying it gives them back.
    HWND second = make(kClass, u"second", WS_POPUP | WS_VISIBLE, 300, 0, 100, 100);
    EXPECT_EQ(GetActiveWindow(), second);
    EXPECT_EQ(GetFocus(), second);
    auto deactivated = only(WM_ACTIVATE, top);
    ASSERT_FALSE(deactivated.empty());
    EXPECT_EQ(LOWORD(deactivated.back().wParam), WA_INACTIVE);
    DestroyWindow(second);
    EXPECT_EQ(GetActiveWindow(), top);
    SetFocus(b);
    DestroyWindow(b);
    EXPECT_EQ(GetFocus(), top);
}

// The display's news that a window lost the server's focus, read before the program activated
// a box of its own (a question shown as a dialog closes): it leaves the box active with its focus,
// so the keys typed next reach it; news about the window still active deactivates it.
TEST_F(Input, FocusLostNewsAboutAWindowNoLongerActiveChangesNothing) {
    HWND dialog = make(kClass, u"dialog", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND box = make(kClass, u"box", WS_POPUP | WS_VISIBLE, 50, 50, 100, 80);
    HWND button = make(kClass, u"button", WS_CHILD | WS_VISIBLE, 10, 10, 40, 20, box, 1);
    pump();
    ASSERT_EQ(GetActiveWindow(), box);
    SetFocus(button);
    talvo::user::DeactivateFromDisplay(dialog);
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_EQ(GetFocus(), button);
    talvo::user::DeactivateFromDisplay(box);
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, TimersOnTheVirtualClock) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(5000);
    HWND w = make(kClass, u"t", WS_POPUP, 0, 0, 10, 10);
    ASSERT_EQ(SetTimer(w, 1, 200, nullptr), 1u);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    TalvoClockAdvance(199);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    TalvoClockAdvance(1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(msg.hwnd, w);
    EXPECT_EQ(msg.wParam, 1u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Periods missed while nobody looked give one message.
    TalvoClockAdvance(1000);
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    // Posted messages come first.
    TalvoClockAdvance(200);
    PostMessageW(w, WM_USER, 0, 0);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
    TalvoClockAdvance(1000);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

    // A thread timer with a procedure: a new id, the procedure called by DispatchMessage.
    static int calls;
    static UINT_PTR calledWith;
    calls = 0;
    UINT_PTR id = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR timer, DWORD) {
        ++calls;
        calledWith = timer;
    });
    ASSERT_NE(id, 0u);
    TalvoClockAdvance(50);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    DispatchMessageW(&msg);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(calledWith, id);
    // A forged WM_TIMER with a procedure address that no timer names is not called.
    MSG forged = msg;
    forged.lParam = reinterpret_cast<LPARAM>(&calls);
    forged.wParam = id + 1;
    DispatchMessageW(&forged);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));
    // A window's timers go with it.
    SetTimer(w, 2, 10, nullptr);
    DestroyWindow(w);
    TalvoClockAdvance(100);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// Asked whether it is idle, a thread that takes the same timer twice answers (its timer's work
// outlasts the period), but not from inside a command's own pump: that command is not done.
TEST_F(Input, ATimerTakenAgainInsideACommandsPumpIsNoIdleAnswer) {
    struct CountingDisplay final : talvotest::InFrontOfHeadless {
        int answers = 0;
        void ThreadIdle() override { ++answers; }
    };
    auto owned = std::make_unique<CountingDisplay>();
    CountingDisplay* display = owned.get();
    DisplaySetBackend(std::move(owned));
    TalvoClockUseVirtual(true);
    TalvoClockSet(5000);
    HWND w = make(kClass, u"t", WS_POPUP, 0, 0, 10, 10);
    ASSERT_EQ(SetTimer(w, 1, 100, nullptr), 1u);
    talvo::user::SetIdleWanted(true);
    const auto takeTimer = [] {
        TalvoClockAdvance(100);
        MSG msg;
        return PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_TIMER;
    };
    {
        const talvo::user::CommandPump pumping;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(takeTimer()) << i;
    }
    EXPECT_EQ(display->answers, 0) << "answered from inside the command";
    ASSERT_TRUE(takeTimer());
    EXPECT_EQ(display->answers, 0) << "the first time round";
    ASSERT_TRUE(takeTimer());
    EXPECT_EQ(display->answers, 1) << "the timer came round again";
    talvo::user::SetIdleWanted(false);
    KillTimer(w, 1);
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
}

TEST_F(Input, WheelGoesToTheFocusAndLeavingIsTracked) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND a = make(kClass, u"a", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 1);
    HWND b = make(kClass, u"b", WS_CHILD | WS_VISIBLE, 100, 100, 50, 50, top, 2);
    pump();
    SetFocus(a);
    clearLog();
    DisplayKeyDown(VK_CONTROL);
    DisplayMouseWheel(-WHEEL_DELTA, 120, 120);  // over b, but a has the focus
    DisplayKeyUp(VK_CONTROL);
    pump();
    auto wheel = only(WM_MOUSEWHEEL, a);
    ASSERT_EQ(wheel.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), -WHEEL_DELTA);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(wheel[0].wParam), MK_CONTROL);
    EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), 120);  // screen coordinates
    EXPECT_EQ(only(WM_MOUSEWHEEL, top).size(), 1u);  // passed up by the default procedure
    EXPECT_TRUE(only(WM_MOUSEWHEEL, b).empty());

    DisplayMouseMove(110, 110);
    pump();
    TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, b, 0};
    ASSERT_TRUE(TrackMouseEvent(&track));
    clearLog();
    DisplayMouseMove(120, 120);
    pump();
    EXPECT_TRUE(only(WM_MOUSELEAVE).empty());
    DisplayMouseMove(10, 10);
    pump();
    EXPECT_EQ(only(WM_MOUSELEAVE, b).size(), 1u);
    EXPECT_EQ(only(WM_MOUSEMOVE, a).size(), 1u);
    DisplayMouseMove(20, 20);
    pump();
    EXPECT_EQ(only(WM_MOUSELEAVE, b).size(), 1u);  // once
}

// An owner raised by activation or by SetWindowPos takes its owned windows (and theirs) along:
// they stay above it in the order they had, and a window it does not own stays beneath.
TEST_F(Input, OwnedWindowsStayAboveTheirOwnerWhenItIsRaised) {
    HWND main = make(kClass, u"main", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
    HWND tool = make(kClass, u"tool", WS_POPUP | WS_VISIBLE, 20, 20, 100, 100, main);
    HWND box = make(kClass, u"box", WS_POPUP | WS_VISIBLE, 40, 40, 50, 50, tool);
    HWND other = make(kClass, u"other", WS_POPUP | WS_VISIBLE, 10, 10, 200, 200);
    auto order = [] {
        std::vector<HWND> out;
        for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
        return out;
    };
    auto mine = [&](std::vector<HWND> all) {
        std::erase_if(all, [&](HWND h) { return h != main && h != tool && h != box && h != other; });
        return all;
    };
    ASSERT_EQ(mine(order()), (std::vector<HWND>{other, box, tool, main}));
    struct Raise {
        const char* how;
        void (*raise)(HWND);
    };
    const Raise raises[] = {
        {"activation", [](HWND h) { SetActiveWindow(h); }},
        {"SetWindowPos", [](HWND h) { SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
        {"a click", [](HWND h) {
             RECT rc;
             GetWindowRect(h, &rc);
             DisplayClick(MouseButton::Left, rc.right - 5, rc.bottom - 5);
         }},
    };
    for (const Raise& r : raises) {
        SetActiveWindow(other);
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        r.raise(main);
        pump();
        EXPECT_EQ(mine(order()), (std::vector<HWND>{box, tool, main, other})) << r.how;
        EXPECT_EQ(WindowFromPoint({45, 45}), box) << r.how;
    }
    // The owned window raised alone leaves its owner where it is.
    SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetActiveWindow(tool);
    EXPECT_EQ(mine(order()), (std::vector<HWND>{box, tool, other, main}));
}

TEST_F(Input, ZOrderDecidesWhichWindowIsUnderThePoint) {
    HWND low = make(kClass, u"low", WS_POPUP | WS_VISIBLE, 800, 100, 100, 100);
    HWND high = make(kClass, u"high", WS_POPUP | WS_VISIBLE, 850, 150, 100, 100);
    EXPECT_EQ(WindowFromPoint({870, 170}), high);  // the newer window is on top
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({870, 170}), low);
    SetWindowPos(high, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(GetWindowLongW(high, GWL_EXSTYLE) & WS_EX_TOPMOST);
    SetWindowPos(low, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_EQ(WindowFromPoint({870, 170}), high);  // a topmost window stays above the others
    ShowWindow(high, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({870, 170}), low);

    // Siblings: first child is on top; HWND_BOTTOM sends one to the back.
    HWND a = make(kClass, u"a", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, low, 1);
    HWND b = make(kClass, u"b", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, low, 2);
    POINT inside = {10, 10};
    ClientToScreen(low, &inside);
    EXPECT_EQ(WindowFromPoint(inside), a);
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(low, GW_CHILD), b);
    EXPECT_EQ(WindowFromPoint(inside), b);
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(inside), a);
    EXPECT_EQ(ChildWindowFromPointEx(low, {10, 10}, CWP_SKIPINVISIBLE), a);
    EXPECT_EQ(ChildWindowFromPoint(low, {10, 10}), b);  // hidden windows count here
}

TEST_F(Input, AnIdleLoopWakesForPaintsTimersAndSends) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(1000);
    std::promise<HWND> made;
    std::promise<void> painted, timed;
    std::thread worker([&] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpszClassName = u"Talvo.Test.Idle";
        static std::promise<void>* paintDone;
        static std::promise<void>* timerDone;
        paintDone = &painted;
        timerDone = &timed;
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            if (m == WM_PAINT) {
                PAINTSTRUCT ps;
                BeginPaint(h, &ps);
                EndPaint(h, &ps);
                if (paintDone) paintDone->set_value();
                paintDone = nullptr;
                return 0;
            }
            if (m == WM_TIMER) {
                KillTimer(h, wp);
                timerDone->set_value();
                return 0;
            }
            if (m == WM_USER) return SetTimer(h, 3, 100, nullptr) ? 5 : 0;
            if (m == WM_USER + 1) {
                DestroyWindow(h);
                PostQuitMessage(0);
                return 0;
            }
            return DefWindowProcW(h, m, wp, lp);
        };
        RegisterClassExW(&wc);
        HWND w = CreateWindowExW(0, u"Talvo.Test.Idle", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        ShowWindow(w, SW_SHOWNA);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);  // first paint
        made.set_value(w);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    HWND w = made.get_future().get();

    // The worker blocks in GetMessage; an invalidation from here wakes it for WM_PAINT.
    InvalidateRect(w, nullptr, FALSE);
    painted.get_future().wait();
    // A timer on the virtual clock falls due when the clock moves.
    EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 5);
    TalvoClockAdvance(100);
    timed.get_future().wait();
    SendMessageW(w, WM_USER + 1, 0, 0);
    worker.join();
    EXPECT_FALSE(IsWindow(w));
    UnregisterClassW(u"Talvo.Test.Idle", nullptr);
}

TEST_F(Input, SendsBetweenTwoThreadsBothWaysDoNotDeadlock) {
    struct Side {
        HWND hwnd = nullptr;
        std::atomic<int> handled{0};
    };
    static Side sides[2];
    for (Side& s : sides) s.handled = 0;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpszClassName = u"Talvo.Test.Ping";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) {
            Side& me = sides[wp];
            ++me.handled;
            // Half the time answer by asking the other side something first.
            if (lp % 2) return 1 + SendMessageW(sides[1 - wp].hwnd, WM_USER + 1, 0, 0);
            return 1;
        }
        if (m == WM_USER + 1) return 1;
        return DefWindowProcW(h, m, wp, lp);
    };
    RegisterClassExW(&wc);
    std::promise<void> ready[2];
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::atomic<LRESULT> total{0};
    auto run = [&](int me) {
        sides[me].hwnd = CreateWindowExW(0, u"Talvo.Test.Ping", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                         nullptr);
        ready[me].set_value();
        start.wait();
        for (int i = 0; i < 200; ++i) total += SendMessageW(sides[1 - me].hwnd, WM_USER, 1 - me, i);
        // Keep answering until the other side is done too.
        PostMessageW(sides[1 - me].hwnd, WM_USER + 2, 0, 0);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.message == WM_USER + 2) break;
            DispatchMessageW(&msg);
        }
        DestroyWindow(sides[me].hwnd);
    };
    std::thread t0(run, 0), t1(run, 1);
    ready[0].get_future().wait();
    ready[1].get_future().wait();
    go.set_value();
    t0.join();
    t1.join();
    EXPECT_EQ(sides[0].handled.load(), 200);
    EXPECT_EQ(sides[1].handled.load(), 200);
    EXPECT_EQ(total.load(), 2 * (100 * 1 + 100 * 2));
    UnregisterClassW(u"Talvo.Test.Ping", nullptr);
}

TEST_F(Input, KeyNamesAndScanCodes) {
    struct Case {
        UINT vk;
        UINT scan;
        bool extended;
        const char16_t* name;
    };
    const Case cases[] = {
        {'A', 0x1E, false, u"A"},          {VK_RETURN, 0x1C, false, u"Enter"},  {VK_F5, 0x3F, false, u"F5"},
        {VK_LEFT, 0x4B, true, u"Left"},    {VK_NUMPAD4, 0x4B, false, u"Num 4"}, {VK_DELETE, 0x53, true, u"Delete"},
        {VK_OEM_MINUS, 0x0C, false, u"-"}, {VK_SPACE, 0x39, false, u"Space"},   {VK_ESCAPE, 0x01, false, u"Esc"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MapVirtualKeyW(c.vk, MAPVK_VK_TO_VSC), c.scan) << c.vk;
        LONG lp = static_cast<LONG>((c.scan << 16) | (c.extended ? 1u << 24 : 0u));
        WCHAR name[64];
        EXPECT_GT(GetKeyNameTextW(lp, name, 64), 0);
        EXPECT_EQ(std::u16string(name), c.name);
    }
    EXPECT_EQ(MapVirtualKeyW(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
    EXPECT_EQ(MapVirtualKeyW('A', MAPVK_VK_TO_CHAR), static_cast<UINT>('A'));
    EXPECT_EQ(MapVirtualKeyW(VK_OEM_2, MAPVK_VK_TO_CHAR), static_cast<UINT>('/'));
    WCHAR shortName[3];
    EXPECT_EQ(GetKeyNameTextW(0x1C << 16, shortName, 3), 2);  // cut to the buffer
    EXPECT_EQ(std::u16string(shortName), u"En");
}

TEST_F(Input, AClickOnAWindowUnderAModalPopupBringsThePopup) {
    HWND frame = make(kClass, u"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1000, 100, 300, 300);
    HWND popup = make(kClass, u"modal", WS_POPUP | WS_CAPTION | WS_VISIBLE, 1400, 100, 100, 100, frame);
    EnableWindow(frame, FALSE);
    SetActiveWindow(frame);
    EXPECT_EQ(GetActiveWindow(), frame);
    clearLog();
    DisplayClick(MouseButton::Left, 1150, 250);
    pump();
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_TRUE(only(WM_LBUTTONDOWN).empty());
    EXPECT_EQ(GetWindow(frame, GW_ENABLEDPOPUP), popup);
    EXPECT_EQ(GetParent(popup), frame);  // its owner
}

// A tip answers HTTRANSPARENT: the mouse over it belongs to the window beneath, as long as the tip
// says so; one that answers HTCLIENT keeps it.
TEST_F(Input, APointOverATransparentPopupGoesToTheWindowBeneath) {
    HWND frame = make(kClass, u"frame", WS_POPUP | WS_VISIBLE, 200, 200, 300, 200);
    HWND button = make(kClass, u"button", WS_CHILD | WS_VISIBLE, 20, 20, 80, 30, frame, 1);
    HWND tip = make(kClass, u"tip", WS_POPUP | WS_VISIBLE, 230, 230, 100, 20, nullptr, 0, WS_EX_NOACTIVATE);
    ASSERT_TRUE(frame && button && tip);
    LRESULT tipHit = HTTRANSPARENT;
    hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (hwnd != tip || message != WM_NCHITTEST) return 0;
        *handled = true;
        return tipHit;
    };
    pump();
    ASSERT_EQ(WindowFromPoint({240, 235}), tip);  // the tip is on top
    struct Case {
        LRESULT hit;
        HWND takes;
        POINT client;  // where the taker sees the point
    };
    const Case cases[] = {{HTTRANSPARENT, button, {20, 15}}, {HTCLIENT, tip, {10, 5}}};
    for (const Case& c : cases) {
        tipHit = c.hit;
        SetFocus(nullptr);
        clearLog();
        DisplayMouseMove(240, 235);
        DisplayClick(MouseButton::Left, 240, 235);
        pump();
        HWND other = c.takes == tip ? button : tip;
        EXPECT_EQ(mouseMessages(log(), c.takes), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP})) << c.hit;
        EXPECT_TRUE(mouseMessages(log(), other).empty()) << c.hit;
        EXPECT_EQ(only(WM_MOUSEMOVE, c.takes).size(), 1u) << c.hit;
        EXPECT_TRUE(only(WM_MOUSEMOVE, other).empty()) << c.hit;
        auto downs = only(WM_LBUTTONDOWN, c.takes);
        ASSERT_EQ(downs.size(), 1u) << c.hit;
        EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), c.client.x) << c.hit;
        EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), c.client.y) << c.hit;
    }

    // Over a part of the tip with nothing of ours beneath, the click is nobody's.
    tipHit = HTTRANSPARENT;
    SetWindowPos(tip, nullptr, 600, 600, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    clearLog();
    EXPECT_TRUE(DisplayClick(MouseButton::Left, 610, 605));
    pump();
    EXPECT_TRUE(mouseMessages(log(), tip).empty());
    EXPECT_TRUE(mouseMessages(log(), frame).empty());
    hook() = nullptr;
}
