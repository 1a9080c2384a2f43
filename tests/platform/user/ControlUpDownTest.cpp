/*
 * Drives the up-down control through its messages and through simulated clicks, keys and time,
 * then checks its position, its buddy's text and what its parent was told. The fixture builds the
 * controls on a shared panel; `codes()`, `notices` and `scrolls()` give back what the parent
 * received, and `answer` supplies the parent's reply. Ranges are set before positions, because a
 * position outside the current range is clamped. The test of held arrows swaps in a virtual clock,
 * where time moves only when the test advances it, and teardown puts the real one back.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/user/CommCtrl.h"
#include "platform/win/Time.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/VirtualClock.h"

using namespace talvotest;

namespace {

class ControlUpDownTest : public CommonControlFixture {
protected:
    void TearDown() override {
        // The windows go first, while the clock they ran on is still in place. The switch back
        // sits here so that it also happens when an assertion leaves a test early.
        CommonControlFixture::TearDown();
        TalvoClockUseVirtual(false);
    }
    HWND spin(DWORD style, int x = 200, int y = 10, int w = 16, int h = 30) {
        return make(UPDOWN_CLASS, u"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, panel, 9);
    }
    std::u16string text(HWND h) {
        WCHAR buffer[64] = {};
        GetWindowTextW(h, buffer, 64);
        return buffer;
    }
    static int pos(HWND s) { return static_cast<int>(SendMessageW(s, UDM_GETPOS32, 0, 0)); }
    // The arrows of a 16 x 30 control: up in the top half.
    void clickUp(HWND s) { click(s, 8, 5); }
    void clickDown(HWND s) { click(s, 8, 25); }
};

TEST_F(ControlUpDownTest, RangePositionAndBuddyText) {
    HWND s = spin(0);
    // The documented default range runs from 100 down to 0.
    EXPECT_EQ(SendMessageW(s, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
    EXPECT_EQ(pos(s), 0);
    SendMessageW(s, UDM_SETRANGE32, 0, 5000);
    // The message returns the old position, 0, and not the one asked for; the 9000 is cut to the
    // upper end, 5000.
    EXPECT_EQ(SendMessageW(s, UDM_SETPOS32, 0, 9000), 0);
    EXPECT_EQ(pos(s), 5000);
    // Both start at 1, a value neither end has, so a call that wrote nothing would show.
    INT lo = 1, hi = 1;
    SendMessageW(s, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 5000);

    HWND edit = make(u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 20, panel, 3);
    HWND n = spin(UDS_SETBUDDYINT | UDS_NOTHOUSANDS);
    HWND t = spin(UDS_SETBUDDYINT, 240);
    HWND other = make(u"EDIT", u"", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, panel, 4);
    struct Case {
        HWND control;
        HWND buddy;
        int base;
        int value;
        const char16_t* shown;
    } cases[] = {
        {t, edit, 10, 1234, u"1,234"},  {t, edit, 10, -45000, u"-45,000"}, {n, other, 10, 1234, u"1234"},
        {n, other, 16, 1234, u"0x04D2"}, {t, edit, 10, 999, u"999"},
    };
    for (const Case& c : cases) {
        // Needs the 32-bit message, as these ends do not fit in 16 bits. It comes before the
        // position, since -45000 would be clamped by the default range.
        SendMessageW(c.control, UDM_SETRANGE32, static_cast<WPARAM>(-100000), 100000);
        SendMessageW(c.control, UDM_SETBUDDY, reinterpret_cast<WPARAM>(c.buddy), 0);
        // The result is the previous base, so any non-zero value means the change was accepted.
        EXPECT_NE(SendMessageW(c.control, UDM_SETBASE, c.base, 0), 0);
        SendMessageW(c.control, UDM_SETPOS32, 0, c.value);
        EXPECT_EQ(text(c.buddy), c.shown);
    }
    EXPECT_EQ(SendMessageW(t, UDM_SETBASE, 8, 0), 0);  // only 10 and 16
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(t, UDM_GETBUDDY, 0, 0)), edit);
    // The position is read back from the buddy: a typed number counts, anything else is an error.
    SetWindowTextW(edit, u"2,500");
    // The low word is the position and the high word the error flag, so a clean read of "2,500" is
    // exactly 2500.
    EXPECT_EQ(SendMessageW(t, UDM_GETPOS, 0, 0), MAKELONG(2500, 0));
    SetWindowTextW(edit, u"12abc");
    BOOL error = FALSE;
    // On unreadable text the last good position comes back and only the flag tells the difference.
    EXPECT_EQ(SendMessageW(t, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 2500);
    EXPECT_TRUE(error);
    EXPECT_NE(HIWORD(SendMessageW(t, UDM_GETPOS, 0, 0)), 0);
}

TEST_F(ControlUpDownTest, ArrowsAskTheParentThenReport) {
    HWND s = spin(0);
    SendMessageW(s, UDM_SETRANGE32, 0, 10);
    clickUp(s);
    clickUp(s);
    clickDown(s);
    // Each press asks first; letting go tells the parent the capture went.
    const UINT ask = UDN_DELTAPOS, let = NM_RELEASEDCAPTURE;
    EXPECT_EQ(codes(), (std::vector<UINT>{ask, let, ask, let, ask, let}));
    EXPECT_EQ(notices[0].from, s);
    EXPECT_EQ(notices[0].id, 9u);
    // The notice goes out before the step: at the second press the position is still 1 and the
    // delta 1 is what would be added.
    EXPECT_EQ(notices[2].updown.iPos, 1);
    EXPECT_EQ(notices[2].updown.iDelta, 1);
    EXPECT_EQ(notices[4].updown.iDelta, -1);
    EXPECT_EQ(pos(s), 1);
    auto got = scrolls();
    // Three clicks give two messages each, the new position and then the end of scrolling.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(got[0].code, SB_THUMBPOSITION);
    EXPECT_EQ(got[0].pos, 1);
    EXPECT_EQ(got[1].code, SB_ENDSCROLL);
    EXPECT_EQ(got[2].pos, 2);

    // A non-zero answer refuses the step; a changed delta is taken.
    clearAll();
    answer = [](NMHDR*) -> LRESULT { return 1; };
    clickUp(s);
    EXPECT_EQ(pos(s), 1);
    answer = [](NMHDR* h) -> LRESULT {
        // The code is checked first because the capture notice also comes through here, and only
        // UDN_DELTAPOS carries an NMUPDOWN. The position goes from 1 to 1 + 5 = 6.
        if (h->code == UDN_DELTAPOS) reinterpret_cast<NMUPDOWN*>(h)->iDelta = 5;
        return 0;
    };
    clickUp(s);
    EXPECT_EQ(pos(s), 6);
    answer = nullptr;

    // The default range counts down with the up arrow; ends clamp, or wrap with UDS_WRAP.
    HWND d = spin(0, 240);
    // Up heads for the upper end, which is 0 by default, and the position is already there, so it
    // stays.
    clickUp(d);
    EXPECT_EQ(pos(d), 0);
    clickDown(d);
    EXPECT_EQ(pos(d), 1);
    HWND w = spin(UDS_WRAP | UDS_HORZ, 280, 10, 30, 16);
    SendMessageW(w, UDM_SETRANGE32, 0, 3);
    clearAll();
    click(w, 5, 8);  // the left arrow goes down: from 0 round to 3
    EXPECT_EQ(pos(w), 3);
    ASSERT_FALSE(scrolls().empty());
    EXPECT_EQ(scrolls()[0].message, static_cast<UINT>(WM_HSCROLL));
    // The right arrow goes up, from 3 past the end round to 0.
    click(w, 25, 8);
    EXPECT_EQ(pos(w), 0);
}

TEST_F(ControlUpDownTest, AutoBuddyAlignsAndTakesArrowKeys) {
    HWND edit = make(u"EDIT", u"7", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 100, 20, panel, 3);
    // UDS_AUTOBUDDY takes the window created just before, so the edit must come first. The height
    // of 10 given here gives way to the buddy's 20.
    HWND s = spin(UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS, 0, 0, 16, 10);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(s, UDM_GETBUDDY, 0, 0)), edit);
    RECT e, me;
    GetWindowRect(edit, &e);
    GetWindowRect(s, &me);
    POINT origin = screen(panel, 0, 0);
    // The control's 16 pixels come out of the buddy's 100, leaving 84, and the control then starts
    // at 10 + 84 = 94.
    EXPECT_EQ(e.right - e.left, 84);
    EXPECT_EQ(me.left - origin.x, 94);
    EXPECT_EQ(me.top - origin.y, 10);
    EXPECT_EQ(me.bottom - me.top, 20);
    // On the left, the buddy moves over to make room.
    HWND leftEdit = make(u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 100, 20, panel, 5);
    HWND leftSpin = spin(UDS_AUTOBUDDY | UDS_ALIGNLEFT, 0, 0, 16, 10);
    GetWindowRect(leftEdit, &e);
    GetWindowRect(leftSpin, &me);
    EXPECT_EQ(me.left - origin.x, 10);
    EXPECT_EQ(e.left - origin.x, 26);
    EXPECT_EQ(e.right - origin.x, 110);
    SendMessageW(s, UDM_SETRANGE32, 0, 100);
    // Setting the range writes the control's own position, 0, over the 7 in the field.
    EXPECT_EQ(text(edit), u"0");
    // What was typed is where the arrows start from.
    SetWindowTextW(edit, u"7");
    SetFocus(edit);
    key(VK_UP);
    EXPECT_EQ(pos(s), 8);
    EXPECT_EQ(text(edit), u"8");
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_EQ(text(edit), u"6");
    EXPECT_EQ(GetFocus(), edit);
    // The buddy forgets its up-down when that goes.
    DestroyWindow(s);
    key(VK_UP);
    EXPECT_EQ(text(edit), u"6");
}

TEST_F(ControlUpDownTest, HoldingRepeatsFasterByTheAccelerators) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(2000000);
    HWND s = spin(0);
    SendMessageW(s, UDM_SETRANGE32, 0, 1000);
    // Steps of 1 from the start, steps of 10 once the arrow has been held for one second.
    UDACCEL accel[] = {{0, 1}, {1, 10}};
    EXPECT_TRUE(SendMessageW(s, UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(accel)));
    UDACCEL back[4] = {};
    EXPECT_EQ(SendMessageW(s, UDM_GETACCEL, 4, reinterpret_cast<LPARAM>(back)), 2);
    EXPECT_EQ(back[1].nInc, 10u);
    POINT up = screen(s, 8, 5);
    // The button stays down until the release further on; the press itself makes the first step.
    DisplayMouseDown(MouseButton::Left, up.x, up.y);
    pump();
    EXPECT_EQ(pos(s), 1);
    TalvoClockAdvance(399);
    pump();
    EXPECT_EQ(pos(s), 1);
    TalvoClockAdvance(1);  // 400 ms: the first repeat
    pump();
    EXPECT_EQ(pos(s), 2);
    for (int i = 0; i < 6; ++i) {  // to 1000 ms, one step per 100 ms, the last ones by 10
        TalvoClockAdvance(100);
        pump();
    }
    // The ticks at 500 to 900 ms add 1 each, the one at 1000 ms adds 10: 2 + 5 + 10 = 17.
    EXPECT_EQ(pos(s), 2 + 5 + 10);
    // Off the arrow nothing steps; back on, it goes on.
    DisplayMouseMove(up.x, up.y + 60);
    pump();
    TalvoClockAdvance(100);
    pump();
    EXPECT_EQ(pos(s), 17);
    // The release lands outside the control, which still gets it through the capture and must stop
    // its timer.
    DisplayMouseUp(MouseButton::Left, up.x, up.y + 60);
    pump();
    TalvoClockAdvance(500);
    pump();
    EXPECT_EQ(pos(s), 17);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(SendMessageW(s, UDM_SETACCEL, 0, reinterpret_cast<LPARAM>(accel)));
    EXPECT_FALSE(SendMessageW(s, UDM_SETACCEL, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(accel)));
    // With no buffer the call just counts the entries: the two refused calls left the table of two
    // alone.
    EXPECT_EQ(SendMessageW(s, UDM_GETACCEL, 0, 0), 2);
}

}  // namespace
