/*
 * Checks the trackbar control: its range and tick arithmetic, the reports it sends for keys and
 * mouse, its drawing and its buddy windows. Each test makes a bar in the fixture's panel and
 * changes it by message or by simulated input. It then compares positions with the geometry of a
 * bar 200 pixels wide, and the scroll messages with what the parent logged. Values set by message
 * must stay silent, whereas input reports each step and ends with TB_ENDTRACK.
 */
#include <gtest/gtest.h>

#include "platform/user/CommCtrl.h"
#include "platform/win/Time.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/VirtualClock.h"

using namespace talvotest;

namespace {

class ControlTrackbarTest : public CommonControlFixture {
protected:
    // Virtual time is switched on by the one test that needs it and switched off here for all, so
    // that a failed ASSERT cannot leave it running.
    void TearDown() override {
        CommonControlFixture::TearDown();
        TalvoClockUseVirtual(false);
    }
    // 200 x 30: the thumb is 11 wide and 20 high at the top, the minimum at x 13, the maximum at 186.
    HWND bar(DWORD style = 0, int w = 200, int h = 30) {
        return make(TRACKBAR_CLASS, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, panel, 7);
    }
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }
};

TEST_F(ControlTrackbarTest, RangePageAndTicksByMessage) {
    HWND t = bar(TBS_AUTOTICKS);
    EXPECT_EQ(send(t, TBM_GETRANGEMIN), 0);
    EXPECT_EQ(send(t, TBM_GETRANGEMAX), 100);
    EXPECT_EQ(send(t, TBM_GETPAGESIZE), 20);
    EXPECT_EQ(send(t, TBM_GETLINESIZE), 1);
    // The page follows a fifth of the range until it is set.
    send(t, TBM_SETRANGE, TRUE, MAKELONG(10, 50));
    // A fifth of 50 - 10 is 8. Once a page of 3 is set it stays, although the wider range from 10
    // to 100 would otherwise give 18.
    EXPECT_EQ(send(t, TBM_GETPAGESIZE), 8);
    EXPECT_EQ(send(t, TBM_GETPOS), 10);  // pulled into the new range
    send(t, TBM_SETPOS, TRUE, 70);
    EXPECT_EQ(send(t, TBM_GETPOS), 50);
    EXPECT_EQ(send(t, TBM_SETPAGESIZE, 0, 3), 8);
    send(t, TBM_SETRANGEMAX, TRUE, 100);
    EXPECT_EQ(send(t, TBM_GETPAGESIZE), 3);
    send(t, TBM_SETRANGEMIN, TRUE, 0);

    // Ticks every tenth from the frequency, plus set ones; the ends always count.
    send(t, TBM_SETTICFREQ, 10);
    // Nine ticks from 10 to 90 lie between the ends, and the two ends make 11. The tick at 5
    // brings it to 12, while 101 is outside the range and refused.
    EXPECT_EQ(send(t, TBM_GETNUMTICS), 11);
    EXPECT_FALSE(send(t, TBM_SETTIC, 0, 101));
    EXPECT_TRUE(send(t, TBM_SETTIC, 0, 5));
    EXPECT_EQ(send(t, TBM_GETNUMTICS), 12);
    // The indexed list is sorted and leaves out the two ends, so 5 comes first. It then runs 10,
    // 20 and on, which puts 90 at index 9.
    EXPECT_EQ(send(t, TBM_GETTIC, 0), 5);
    EXPECT_EQ(send(t, TBM_GETTIC, 1), 10);
    EXPECT_EQ(send(t, TBM_GETTIC, 99), -1);
    auto* tics = reinterpret_cast<const DWORD*>(send(t, TBM_GETPTICS));
    ASSERT_NE(tics, nullptr);
    EXPECT_EQ(tics[9], 90u);
    EXPECT_EQ(send(t, TBM_GETTICPOS, 0), 22);  // 13 + 8.65 rounded
    send(t, TBM_CLEARTICS, TRUE);
    // Clearing removes the tick at 5 but not those from the frequency, so the count falls back to
    // 11.
    EXPECT_EQ(send(t, TBM_GETNUMTICS), 11);
    EXPECT_EQ(send(bar(TBS_NOTICKS), TBM_GETNUMTICS), 0);
    // A huge range with a tick at every position is counted, not listed.
    HWND huge = bar(TBS_AUTOTICKS);
    send(huge, TBM_SETRANGEMAX, TRUE, 0x7FFFFFFF);
    send(huge, TBM_SETTIC, 0, 12345);
    // Every position between the ends counts once, plus the ends: 2147483648, one more than a
    // 32-bit int holds, hence the LL. The tick set at 12345 falls on a counted position and adds
    // nothing.
    EXPECT_EQ(send(huge, TBM_GETNUMTICS), 0x7FFFFFFFLL - 1 + 2);
    EXPECT_EQ(send(huge, TBM_GETTIC, 0), 12345);
    pump();

    // Setting values by message tells the parent nothing.
    EXPECT_TRUE(scrolls().empty());
    RECT thumb, channel;
    send(t, TBM_SETPOS, TRUE, 0);
    send(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    send(t, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // Half of the 11-pixel thumb lies left of its centre: 13 - 5 = 8. The channel runs from there
    // to 192, just past the thumb's right edge when it is centred on 186.
    EXPECT_EQ(thumb.left, 8);
    EXPECT_EQ(thumb.right - thumb.left, 11);
    EXPECT_EQ(channel.left, 8);
    EXPECT_EQ(channel.right, 192);
    EXPECT_LT(thumb.top, channel.top);
    EXPECT_GT(thumb.bottom, channel.bottom);
}

TEST_F(ControlTrackbarTest, KeysMoveAndReport) {
    HWND t = bar();
    HWND v = bar(TBS_VERT, 30, 200);
    SetFocus(t);
    // The rows build on each other, as each key starts from the position the last one left: 0, 1,
    // 21, 20, 100 and so on. Pressing Down at 100 or Left at 0 moves nothing but still has to be
    // reported.
    struct Case {
        UINT vk;
        int code;
        int pos;
    } cases[] = {
        {VK_RIGHT, TB_LINEDOWN, 1}, {VK_NEXT, TB_PAGEDOWN, 21}, {VK_UP, TB_LINEUP, 20}, {VK_END, TB_BOTTOM, 100},
        {VK_DOWN, TB_LINEDOWN, 100}, {VK_PRIOR, TB_PAGEUP, 80}, {VK_HOME, TB_TOP, 0}, {VK_LEFT, TB_LINEUP, 0},
    };
    for (const Case& c : cases) {
        clearAll();
        key(c.vk);
        auto got = scrolls();
        ASSERT_EQ(got.size(), 2u) << c.vk;
        EXPECT_EQ(got[0].message, static_cast<UINT>(WM_HSCROLL));
        EXPECT_EQ(got[0].code, c.code) << c.vk;
        EXPECT_EQ(got[0].pos, 0);  // only thumb codes carry the position
        EXPECT_EQ(got[0].from, t);
        EXPECT_EQ(got[1].code, TB_ENDTRACK);
        EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), c.pos) << c.vk;
    }
    SetFocus(v);
    clearAll();
    key(VK_DOWN);
    ASSERT_FALSE(scrolls().empty());
    EXPECT_EQ(scrolls()[0].message, static_cast<UINT>(WM_VSCROLL));
    EXPECT_EQ(SendMessageW(v, TBM_GETPOS, 0, 0), 1);
}

TEST_F(ControlTrackbarTest, ThumbDragsAndChannelPages) {
    // Set before the button goes down, so that the repeat timing of a held press is under the
    // test's control.
    TalvoClockUseVirtual(true);
    TalvoClockSet(1000000);
    HWND t = bar();
    POINT thumb = screen(t, 13, 12), end = screen(t, 186, 12);
    DisplayMouseDown(MouseButton::Left, thumb.x, thumb.y);
    pump();
    EXPECT_EQ(GetFocus(), t);
    DisplayMouseMove(screen(t, 99, 12).x, thumb.y);
    pump();
    DisplayMouseMove(end.x + 30, thumb.y + 40);  // past the end, off the bar: still the maximum
    pump();
    DisplayMouseUp(MouseButton::Left, end.x + 30, thumb.y + 40);
    pump();
    auto got = scrolls();
    // The press itself reports nothing: the four are two moves, the final position and the end of
    // tracking.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, TB_THUMBTRACK);
    EXPECT_EQ(got[0].pos, 50);  // 86 of 173 pixels, rounded
    EXPECT_EQ(got[1].code, TB_THUMBTRACK);
    EXPECT_EQ(got[1].pos, 100);
    EXPECT_EQ(got[2].code, TB_THUMBPOSITION);
    EXPECT_EQ(got[2].pos, 100);
    EXPECT_EQ(got[3].code, TB_ENDTRACK);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(codes(), std::vector<UINT>{static_cast<UINT>(NM_RELEASEDCAPTURE)});

    // Held on the channel, the thumb pages towards the mouse and stops when it gets there.
    SendMessageW(t, TBM_SETPOS, TRUE, 0);
    clearAll();
    // x 150 stands for about position 79. Pages lead to 20, 40, 60 and 80; at 80 the thumb is
    // centred near 151 and covers the mouse, so paging stops.
    POINT at = screen(t, 150, 12);
    DisplayMouseDown(MouseButton::Left, at.x, at.y);
    pump();
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 20);
    for (int i = 0; i < 8; ++i) {
        // The first repeat waits longer than those after it. Eight rounds are far more than the
        // three still needed, which proves that the thumb stops by itself.
        TalvoClockAdvance(i == 0 ? 400 : 100);
        pump();
    }
    DisplayMouseUp(MouseButton::Left, at.x, at.y);
    pump();
    EXPECT_EQ(SendMessageW(t, TBM_GETPOS, 0, 0), 80);
    got = scrolls();
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].code, TB_PAGEDOWN);
    EXPECT_EQ(got[4].code, TB_ENDTRACK);
}

TEST_F(ControlTrackbarTest, DrawsChannelThumbAndTicks) {
    HWND t = bar(TBS_AUTOTICKS);
    SendMessageW(t, TBM_SETTICFREQ, 50, 0);
    pump();
    // Converts a point of the bar to the panel's coordinates and reads it from the panel's
    // display.
    auto px = [&](int x, int y) {
        POINT pt = {x, y};
        MapWindowPoints(t, panel, &pt, 1);
        return DisplayGetPixel(panel, pt.x, pt.y);
    };
    EXPECT_EQ(px(13, 12), GetSysColor(COLOR_BTNFACE));   // the thumb's face at the minimum
    EXPECT_EQ(px(100, 12), GetSysColor(COLOR_WINDOW));   // inside the channel
    EXPECT_EQ(px(13, 25), GetSysColor(COLOR_BTNTEXT));   // the first tick, under the thumb
    EXPECT_EQ(px(100, 25), GetSysColor(COLOR_BTNTEXT));  // the middle one: 13 + 86.5 rounded
    EXPECT_NE(px(60, 25), GetSysColor(COLOR_BTNTEXT));
    SendMessageW(t, TBM_SETPOS, TRUE, 100);
    pump();
    // The place the thumb has left must show the channel again, so the old thumb was painted over.
    EXPECT_EQ(px(13, 12), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(px(186, 12), GetSysColor(COLOR_BTNFACE));
}

TEST_F(ControlTrackbarTest, BuddiesSitBesideTheBar) {
    HWND t = bar();
    HWND left = make(u"STATIC", u"Lo", WS_CHILD | WS_VISIBLE, 0, 0, 30, 16, panel);
    HWND right = make(u"STATIC", u"Hi", WS_CHILD | WS_VISIBLE, 0, 0, 30, 16, panel);
    EXPECT_EQ(SendMessageW(t, TBM_SETBUDDY, TRUE, reinterpret_cast<LPARAM>(left)), 0);
    SendMessageW(t, TBM_SETBUDDY, FALSE, reinterpret_cast<LPARAM>(right));
    // TRUE in wParam means the buddy on the left, FALSE the one on the right; setting one returns
    // the previous buddy, here none.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(t, TBM_GETBUDDY, TRUE, 0)), left);
    RECT l, r;
    GetWindowRect(left, &l);
    GetWindowRect(right, &r);
    POINT origin = screen(panel, 0, 0);
    // The bar spans x 10 to 210 in the panel. The left buddy ends where it starts, the right one
    // begins where it ends, and a height of 16 beside 30 is centred 7 pixels down, at 17.
    EXPECT_EQ(l.right - origin.x, 10);
    EXPECT_EQ(r.left - origin.x, 210);
    EXPECT_EQ(l.top - origin.y, 10 + (30 - 16) / 2);
}

}  // namespace
