/*
 * Drives a real tooltip window through its messages and checks what it shows, where and when. A
 * tip is created as a popup of the fixture's panel, tools are registered with TTM_ADDTOOL, and the
 * pointer then moves, either on the simulated display or through relayed messages. Delays run on a
 * virtual clock, so a tip appears only after time is advanced and messages are pumped. What the
 * tip tells its owner collects in the fixture's notices, while the replies come from the answer
 * and hook callbacks a test installs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gdi/Surface.h"
#include "platform/user/CommCtrl.h"
#include "platform/win/Time.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/VirtualClock.h"

using namespace talvotest;

namespace {

class ControlToolTipTest : public CommonControlFixture {
protected:
    // The base fixture is set up first, then time is frozen at a fixed value, so each test starts
    // from the same clock and nothing elapses except through wait().
    void SetUp() override {
        CommonControlFixture::SetUp();
        TalvoClockUseVirtual(true);
        TalvoClockSet(3000000);
    }
    // The base teardown runs while the clock is still virtual. Only then does real time return, so
    // the setting does not leak into other tests.
    void TearDown() override {
        CommonControlFixture::TearDown();
        TalvoClockUseVirtual(false);
    }
    HWND tip(DWORD style = 0) {
        return make(TOOLTIPS_CLASS, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, panel);
    }
    // cb is given apart from the real structure size, so a test can pose as a caller with a
    // shorter layout. Fields beyond cb are still filled in here, which lets a test check that the
    // control ignores them. id holds a window handle when flags contains TTF_IDISHWND; rect stays
    // empty until the test sets it.
    static TOOLINFO info(UINT cb, UINT flags, HWND hwnd, UINT_PTR id, LPWSTR text, LPARAM lParam = 0) {
        TOOLINFO ti = {};
        ti.cbSize = cb;
        ti.uFlags = flags;
        ti.hwnd = hwnd;
        ti.uId = id;
        ti.lpszText = text;
        ti.lParam = lParam;
        return ti;
    }
    static LRESULT send(HWND h, UINT m, WPARAM w, const void* p) {
        return SendMessageW(h, m, w, reinterpret_cast<LPARAM>(p));
    }
    // Advancing the clock runs no window code by itself; the pump afterwards lets the due timers
    // be handled. The whole span passes in one jump.
    void wait(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        pump();
    }
    void moveTo(POINT pt) {
        DisplayMouseMove(pt.x, pt.y);
        pump();
    }
    // Notices pile up over a whole test and are not cleared between steps, so an expected count
    // covers everything since the test began.
    size_t count(UINT code) const {
        size_t n = 0;
        for (const Notice& x : notices) n += x.code == code;
        return n;
    }
};

TEST_F(ControlToolTipTest, ToolInfoSizesAndBookkeeping) {
    HWND t = tip();
    // 44 is the size with lParam, 40 the one without, as 32-bit callers give them.
    TOOLINFO with = info(44, 0, panel, 1, LPSTR_TEXTCALLBACK, 77);
    // The lParam of 88 lies beyond the 40 bytes declared, so it must read back as 0 in the table
    // below.
    TOOLINFO without = info(40, 0, panel, 2, const_cast<LPWSTR>(u"Two"), 88);
    TOOLINFO native = info(sizeof(TOOLINFO), TTF_IDISHWND, panel, reinterpret_cast<UINT_PTR>(panel),
                           const_cast<LPWSTR>(u"Whole panel"), 99);
    // Twelve bytes cannot hold even the tool's rectangle, so this add has to fail and leave the
    // count at 3.
    TOOLINFO tiny = info(12, 0, panel, 3, const_cast<LPWSTR>(u"x"));
    with.rect = {0, 0, 50, 50};
    without.rect = {50, 0, 100, 50};
    EXPECT_TRUE(send(t, TTM_ADDTOOL, 0, &with));
    EXPECT_TRUE(send(t, TTM_ADDTOOL, 0, &without));
    EXPECT_TRUE(send(t, TTM_ADDTOOL, 0, &native));
    EXPECT_FALSE(send(t, TTM_ADDTOOL, 0, &tiny));
    EXPECT_EQ(SendMessageW(t, TTM_GETTOOLCOUNT, 0, 0), 3);

    // A null text marks the callback tool, whose answer is the LPSTR_TEXTCALLBACK marker itself
    // and not characters in the buffer.
    struct Case {
        UINT_PTR id;
        LPARAM lParam;
        const char16_t* text;
    } cases[] = {{1, 77, nullptr}, {2, 0, u"Two"}, {reinterpret_cast<UINT_PTR>(panel), 99, u"Whole panel"}};
    for (const Case& c : cases) {
        WCHAR buffer[80] = {};
        // The query starts with lParam -1, so a field the control left untouched could not pass
        // for the expected 0 of tool 2.
        TOOLINFO q = info(44, 0, panel, c.id, buffer, -1);
        ASSERT_TRUE(send(t, TTM_GETTOOLINFO, 0, &q));
        EXPECT_EQ(q.lParam, c.lParam);
        if (c.text) EXPECT_EQ(std::u16string(buffer), c.text);
        else EXPECT_EQ(q.lpszText, LPSTR_TEXTCALLBACK);
    }
    TOOLINFO e = info(44, 0, nullptr, 0, nullptr);
    // wParam is an index from zero in the order of adding: 1 finds the second tool, and 3 is one
    // past the last of three.
    ASSERT_TRUE(send(t, TTM_ENUMTOOLS, 1, &e));
    EXPECT_EQ(e.uId, 2u);
    EXPECT_EQ(e.rect.left, 50);
    EXPECT_FALSE(send(t, TTM_ENUMTOOLS, 3, &e));
    TTHITTESTINFO hit = {};
    hit.hwnd = panel;
    // The point is in the client coordinates of hit.hwnd. It lies in the rectangle from 50 to 100,
    // and that tool must be found although the whole-panel tool covers the point as well.
    hit.pt = {60, 10};
    hit.ti.cbSize = 44;
    EXPECT_TRUE(send(t, TTM_HITTEST, 0, &hit));
    EXPECT_EQ(hit.ti.uId, 2u);
    // Owner window and id are enough to name a tool, so the same structure without text serves for
    // the deletion and for the lookup that must then fail.
    TOOLINFO gone = info(44, 0, panel, 2, nullptr);
    send(t, TTM_DELTOOL, 0, &gone);
    EXPECT_EQ(SendMessageW(t, TTM_GETTOOLCOUNT, 0, 0), 2);
    EXPECT_FALSE(send(t, TTM_GETTOOLINFO, 0, &gone));
    POINT over = screen(panel, 10, 10);
    EXPECT_EQ(reinterpret_cast<HWND>(send(t, TTM_WINDOWFROMPOINT, 0, &over)), panel);
    // The setter returns the previous width, and -1 means no limit, which keeps a text on one
    // line.
    EXPECT_EQ(SendMessageW(t, TTM_SETMAXTIPWIDTH, 0, 300), -1);
    EXPECT_EQ(SendMessageW(t, TTM_GETMAXTIPWIDTH, 0, 0), 300);
    // Both default delays follow the double-click time. At 500 ms, for example, they would be 500
    // and 5000.
    EXPECT_EQ(SendMessageW(t, TTM_GETDELAYTIME, TTDT_INITIAL, 0), static_cast<LRESULT>(GetDoubleClickTime()));
    EXPECT_EQ(SendMessageW(t, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10 * static_cast<LRESULT>(GetDoubleClickTime()));
}

TEST_F(ControlToolTipTest, SubclassedWindowToolShowsAfterTheDelay) {
    HWND button = make(u"BUTTON", u"Solo", WS_CHILD | WS_VISIBLE, 20, 20, 80, 24, panel, 30);
    HWND t = tip();
    // TTF_SUBCLASS makes the tip watch the button's own messages, so this test just moves the
    // pointer and relays nothing.
    TOOLINFO ti = info(44, TTF_IDISHWND | TTF_SUBCLASS, panel, reinterpret_cast<UINT_PTR>(button),
                       const_cast<LPWSTR>(u"Solo the track"));
    ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
    POINT on = screen(button, 40, 12), off = screen(panel, 300, 200);
    moveTo(on);
    EXPECT_FALSE(IsWindowVisible(t));
    // Stopping one millisecond short and then adding the last one pins the delay exactly: a tip
    // that comes early fails the first check, a late one the second.
    wait(GetDoubleClickTime() - 1);
    EXPECT_FALSE(IsWindowVisible(t));
    wait(1);
    ASSERT_TRUE(IsWindowVisible(t));
    EXPECT_EQ(count(TTN_SHOW), 1u);
    EXPECT_EQ(notices.back().from, t);
    // For a tool that is a window, the id in the notice is that window's handle, just as it was
    // registered in uId.
    EXPECT_EQ(notices.back().id, reinterpret_cast<UINT_PTR>(button));
    RECT r;
    GetWindowRect(t, &r);
    // The tip's left edge lines up with the pointer and its top sits 20 pixels lower, which keeps
    // the pointer clear of it.
    EXPECT_EQ(r.left, on.x);
    EXPECT_EQ(r.top, on.y + 20);
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Solo the track"));
    EXPECT_EQ(DisplayGetPixel(t, 2, 2), GetSysColor(COLOR_INFOBK));
    EXPECT_TRUE(SendMessageW(t, TTM_GETCURRENTTOOL, 0, 0));
    // The button still works under its tip.
    EXPECT_EQ(GetWindowTextLengthW(button), 4);

    // Leaving the tool puts the tip away.
    moveTo(off);
    // The button gets no more moves once the pointer is off it, so the clock has to run before the
    // leave can be noticed.
    wait(100);
    EXPECT_FALSE(IsWindowVisible(t));
    EXPECT_EQ(count(TTN_POP), 1u);
    // A click hides it, and it stays away while the mouse stays on the tool.
    moveTo(on);
    wait(GetDoubleClickTime());
    ASSERT_TRUE(IsWindowVisible(t));
    DisplayMouseDown(MouseButton::Left, on.x, on.y);
    DisplayMouseUp(MouseButton::Left, on.x, on.y);
    pump();
    EXPECT_FALSE(IsWindowVisible(t));
    wait(2000);
    EXPECT_FALSE(IsWindowVisible(t));
    // Shown again after leaving (noticed within 100 ms) and coming back, then gone after the pop delay.
    moveTo(off);
    wait(100);
    moveTo(on);
    wait(GetDoubleClickTime());
    EXPECT_TRUE(IsWindowVisible(t));
    wait(10 * GetDoubleClickTime());
    EXPECT_FALSE(IsWindowVisible(t));
    // A deactivated tooltip shows nothing.
    SendMessageW(t, TTM_ACTIVATE, FALSE, 0);
    // The same leave and return brought the tip back before, so only the deactivation can account
    // for it staying hidden now.
    moveTo(off);
    wait(100);
    moveTo(on);
    wait(GetDoubleClickTime());
    EXPECT_FALSE(IsWindowVisible(t));
    // Destroying the tooltip first leaves the button working.
    DestroyWindow(t);
    // These moves still pass through the once subclassed button, so they would expose a hook that
    // kept using the destroyed tip.
    moveTo(off);
    moveTo(on);
    EXPECT_TRUE(IsWindow(button));
}

// A disabled window gets no mouse: its owner relays the moves over it in its name, and the tip
// shows and stays while the pointer rests there.
TEST_F(ControlToolTipTest, ADisabledWindowToolShowsWhenItsMovesAreRelayed) {
    HWND button = make(u"BUTTON", u"Stop", WS_CHILD | WS_VISIBLE | WS_DISABLED, 20, 20, 80, 24, panel, 31);
    HWND t = tip(TTS_ALWAYSTIP);
    TOOLINFO ti = info(44, TTF_IDISHWND | TTF_SUBCLASS, panel, reinterpret_cast<UINT_PTR>(button),
                       const_cast<LPWSTR>(u"Stop"));
    ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
    const POINT on = screen(button, 40, 12);
    // Two things are needed here. The pointer must really rest on the button for the later checks
    // of its position, and the hand-built message, with the same point in the button's client
    // coordinates, starts the delay.
    moveTo(on);
    MSG msg = {};
    msg.hwnd = button;
    msg.message = WM_MOUSEMOVE;
    msg.lParam = MAKELPARAM(40, 12);
    send(t, TTM_RELAYEVENT, 0, &msg);
    wait(GetDoubleClickTime());
    ASSERT_TRUE(IsWindowVisible(t));
    wait(500);
    EXPECT_TRUE(IsWindowVisible(t)) << "the watch lost the disabled tool";
    moveTo(screen(panel, 300, 200));
    wait(500);
    EXPECT_FALSE(IsWindowVisible(t));
}

TEST_F(ControlToolTipTest, RelayedRectangleToolAsksForItsText) {
    HWND t = tip(TTS_ALWAYSTIP);
    TOOLINFO ti = info(44, 0, panel, 5, LPSTR_TEXTCALLBACK, 4242);
    ti.rect = {200, 50, 260, 90};
    ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
    int asked = 0;
    // Replies to the tip's text request. The copied size includes the terminating null. From the
    // second request on, TTF_DI_SETITEM makes the tip store the text, so a third request must not
    // come.
    answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != TTN_GETDISPINFOW) return 0;
        auto* d = reinterpret_cast<NMTTDISPINFOW*>(h);
        ++asked;
        std::memcpy(d->szText, u"Pan: centre", sizeof(u"Pan: centre"));
        if (asked > 1) d->uFlags |= TTF_DI_SETITEM;  // keep it from the second time on
        return 0;
    };
    auto relay = [&](UINT message, int x, int y) { relayToTip(t, message, x, y); };
    relay(WM_MOUSEMOVE, 210, 60);
    wait(GetDoubleClickTime());
    ASSERT_TRUE(IsWindowVisible(t));
    ASSERT_EQ(count(TTN_GETDISPINFOW), 1u);
    // The text has to be known before the tip can be sized and shown, so the request is the first
    // notice of all.
    const Notice& n = notices.front();
    EXPECT_EQ(n.from, t);
    EXPECT_EQ(n.id, 5u);
    EXPECT_EQ(n.disp.lParam, 4242);
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Pan: centre"));
    RECT single;
    GetWindowRect(t, &single);

    // A moved rectangle no longer holds the mouse.
    ti.rect = {0, 0, 10, 10};
    // Changing the rectangle is not enough to hide the tip in this test; the next relayed move
    // finds the pointer outside 0 to 10 and does it.
    send(t, TTM_NEWTOOLRECT, 0, &ti);
    relay(WM_MOUSEMOVE, 211, 60);
    pump();
    EXPECT_FALSE(IsWindowVisible(t));
    ti.rect = {200, 50, 260, 90};
    send(t, TTM_NEWTOOLRECT, 0, &ti);

    // A narrow maximum width wraps the text on more lines.
    SendMessageW(t, TTM_SETMAXTIPWIDTH, 0, 40);
    relay(WM_MOUSEMOVE, 210, 60);
    wait(GetDoubleClickTime());
    ASSERT_TRUE(IsWindowVisible(t));
    RECT wrapped;
    GetWindowRect(t, &wrapped);
    EXPECT_GT(wrapped.bottom - wrapped.top, single.bottom - single.top);
    EXPECT_LT(wrapped.right - wrapped.left, single.right - single.left);
    // Leaving and coming back forces a new showing. Had the text not been stored, asked would
    // reach 3.
    relay(WM_MOUSEMOVE, 5, 5);
    relay(WM_MOUSEMOVE, 210, 60);
    wait(GetDoubleClickTime());
    EXPECT_EQ(asked, 2);  // the second answer was kept
    WCHAR buffer[80] = {};
    TOOLINFO q = info(44, 0, panel, 5, buffer);
    // TTM_GETTEXT takes the buffer length in wParam. It now returns the stored words where the
    // tool was registered with a callback marker.
    send(t, TTM_GETTEXT, 80, &q);
    EXPECT_EQ(std::u16string(buffer), u"Pan: centre");
}

}  // namespace

namespace {

TEST_F(ControlToolTipTest, AnsiOwnersGetTheAnsiRequest) {
    HWND t = tip(TTS_ALWAYSTIP);
    TOOLINFO ti = info(44, 0, panel, 6, LPSTR_TEXTCALLBACK);
    ti.rect = {0, 0, 100, 100};
    ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
    UINT asked = 0;
    // Installed after the tip and its tool exist, so the test passes only if the owner's format is
    // asked for later than that. The format answer needs handled set to count; the text request
    // leaves it unset, because the reply travels in the structure.
    hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd != panel) return 0;
        if (message == WM_NOTIFYFORMAT) {
            *handled = true;
            return 1;  // NFR_ANSI
        }
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TTN_GETDISPINFOA) {
            auto* d = reinterpret_cast<NMTTDISPINFOA*>(lParam);
            asked = d->hdr.code;
            std::strcpy(d->szText, "Caf\xE9 mute");  // Windows-1252
        }
        return 0;
    };
    relayToTip(t, WM_MOUSEMOVE, 50, 50);
    wait(GetDoubleClickTime());
    EXPECT_EQ(asked, static_cast<UINT>(TTN_GETDISPINFOA));
    ASSERT_TRUE(IsWindowVisible(t));
    EXPECT_TRUE(DisplayTextLog(t)->contains(u"Caf\u00e9 mute"));
}

}  // namespace

namespace {

// Without TTS_ALWAYSTIP a tip shows only while its owner's window is the active one.
TEST_F(ControlToolTipTest, InactiveOwnersShowOnlyAlwaysTips) {
    // Covers the plain style with an active and an inactive owner, then TTS_ALWAYSTIP with an
    // inactive one. The style must matter only in the last two rows.
    struct Case {
        DWORD style;
        bool ownerActive;
        bool shown;
    } cases[] = {{0, true, true}, {0, false, false}, {TTS_ALWAYSTIP, false, true}};
    for (const Case& c : cases) {
        HWND other = make(kClass, u"Other", WS_POPUP | WS_VISIBLE, 900, 600, 100, 100);
        // Activation is set explicitly for both outcomes, since creating the visible popup may
        // already have taken it from the panel.
        SetActiveWindow(c.ownerActive ? panel : other);
        HWND t = tip(c.style);
        TOOLINFO ti = info(44, 0, panel, 8, const_cast<LPWSTR>(u"Volume"));
        ti.rect = {0, 0, 100, 100};
        ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
        relayToTip(t, WM_MOUSEMOVE, 40, 40);
        wait(GetDoubleClickTime());
        EXPECT_EQ(IsWindowVisible(t) != 0, c.shown) << c.style << c.ownerActive;
        DestroyWindow(t);
        DestroyWindow(other);
    }
}

}  // namespace

namespace {

TEST_F(ControlToolTipTest, TrackingToolsShowWhereAndWhileAsked) {
    HWND t = tip();
    // TTF_TRACK hands showing and hiding to TTM_TRACKACTIVATE. TTF_ABSOLUTE puts the tip's corner
    // exactly on the given screen point, without the 20-pixel offset used under a pointer.
    TOOLINFO ti = info(44, TTF_TRACK | TTF_ABSOLUTE, panel, 12, const_cast<LPWSTR>(u"-6.0 dB"));
    ASSERT_TRUE(send(t, TTM_ADDTOOL, 0, &ti));
    // The position is given before activation, so the tip is in place from its first showing. A
    // later position moves the visible tip at once, without a pump or a wait.
    SendMessageW(t, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));
    send(t, TTM_TRACKACTIVATE, TRUE, &ti);
    ASSERT_TRUE(IsWindowVisible(t));  // at once, no delay
    RECT r;
    GetWindowRect(t, &r);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.top, 200);
    SendMessageW(t, TTM_TRACKPOSITION, 0, MAKELPARAM(310, 215));
    GetWindowRect(t, &r);
    EXPECT_EQ(r.left, 310);
    EXPECT_EQ(r.top, 215);
    // Twenty double-click times are twice the default pop delay, so an ordinary tip would be gone
    // by now.
    wait(20 * GetDoubleClickTime());  // no pop delay for tracking tips
    EXPECT_TRUE(IsWindowVisible(t));
    send(t, TTM_TRACKACTIVATE, FALSE, &ti);
    EXPECT_FALSE(IsWindowVisible(t));
}

}  // namespace
