/*
 * Drives progress bars through window messages and checks both the numbers they keep and the
 * pixels they paint. The first test runs one bar through a table in which each row starts from the
 * state the previous row left, so rows cannot be reordered or dropped on their own. The second
 * puts three bars at the same position and samples the panel's display after a pump, once for each
 * style of filling.
 */
#include <gtest/gtest.h>

#include "platform/user/CommCtrl.h"
#include "tests/platform/user/CommonControlFixture.h"

using namespace talvotest;

namespace {

class ControlProgressTest : public CommonControlFixture {
protected:
    HWND bar(DWORD style, int w = 202, int h = 20) {
        return make(PROGRESS_CLASS, u"", WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, panel, 5);
    }
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessageW(h, m, w, l); }
};

TEST_F(ControlProgressTest, RangePositionAndSteps) {
    HWND p = bar(0);
    PBRANGE r = {};
    // FALSE answers the high limit and TRUE the low one. The structure is optional, as the null
    // pointer two lines down shows.
    EXPECT_EQ(send(p, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r)), 100);
    EXPECT_EQ(r.iLow, 0);
    EXPECT_EQ(send(p, PBM_GETRANGE, TRUE, 0), 0);
    // Each setter answers the previous value.
    struct Case {
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT answer;
        int pos;
    } cases[] = {
        {PBM_SETPOS, 40, 0, 0, 40},
        {PBM_DELTAPOS, 25, 0, 40, 65},
        {PBM_SETPOS, 500, 0, 65, 100},          // clamped
        {PBM_SETSTEP, 30, 0, 10, 100},
        {PBM_SETPOS, 80, 0, 100, 80},
        {PBM_STEPIT, 0, 0, 80, 10},             // 110 starts over: 10 past the beginning
        {PBM_STEPIT, 0, 0, 10, 40},
        {PBM_SETRANGE, 0, MAKELPARAM(20, 60), MAKELONG(0, 100), 40},
        {PBM_DELTAPOS, static_cast<WPARAM>(-50), 0, 40, 20},
        {PBM_SETRANGE32, static_cast<WPARAM>(-1000), 1000, MAKELONG(20, 60), 20},
        {PBM_SETPOS, static_cast<WPARAM>(-700), 0, 20, -700},
        {PBM_SETSTEP, static_cast<WPARAM>(-400), 0, 30, -700},
        {PBM_STEPIT, 0, 0, -700, 900},          // below the start wraps from the end
    };
    // Two rows traced: from 40 in the range 20 to 60, a delta of -50 gives -10, which is held at
    // 20. From -700 a step of -400 gives -1100, 100 below the start of -1000, so it wraps to 1000
    // - 100 = 900.
    for (const Case& c : cases) {
        EXPECT_EQ(send(p, c.message, c.w, c.l), c.answer) << c.message;
        EXPECT_EQ(send(p, PBM_GETPOS), c.pos) << c.message;
    }
    EXPECT_EQ(send(p, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r)), -1000);
    EXPECT_EQ(r.iHigh, 1000);
    EXPECT_EQ(send(p, PBM_SETBARCOLOR, 0, RGB(0, 200, 0)), static_cast<LRESULT>(CLR_DEFAULT));
    EXPECT_EQ(send(p, PBM_GETBARCOLOR), RGB(0, 200, 0));
}

TEST_F(ControlProgressTest, FillsToThePosition) {
    HWND smooth = bar(PBS_SMOOTH);
    HWND blocks = bar(0);
    // The helper puts bars at the same place, so this one moves down; otherwise the two would
    // cover each other's pixels.
    SetWindowPos(blocks, nullptr, 10, 40, 202, 20, SWP_NOZORDER);
    HWND up = make(PROGRESS_CLASS, u"", WS_CHILD | WS_VISIBLE | PBS_VERTICAL | PBS_SMOOTH, 250, 10, 20, 102, panel, 6);
    for (HWND h : {smooth, blocks, up}) send(h, PBM_SETPOS, 50);
    send(smooth, PBM_SETBARCOLOR, 0, RGB(0, 160, 0));
    pump();
    auto px = [&](HWND h, int x, int y) {
        POINT pt = {x, y};
        MapWindowPoints(h, panel, &pt, 1);
        return DisplayGetPixel(panel, pt.x, pt.y);
    };
    // Inside the one-pixel frame, half of 200 pixels is filled.
    EXPECT_EQ(px(smooth, 1, 10), RGB(0, 160, 0));
    EXPECT_EQ(px(smooth, 100, 10), RGB(0, 160, 0));
    // Columns 1 to 100 are filled, which makes 101 the first empty one.
    EXPECT_EQ(px(smooth, 101, 10), GetSysColor(COLOR_BTNFACE));
    // Blocks of 12 with gaps of 2: pixel 13 is a gap, 15 a block.
    EXPECT_EQ(px(blocks, 1 + 13, 10), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(px(blocks, 1 + 15, 10), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(px(blocks, 150, 10), GetSysColor(COLOR_BTNFACE));
    // Vertical bars fill from the bottom.
    EXPECT_EQ(px(up, 10, 95), GetSysColor(COLOR_HIGHLIGHT));
    // Of the 100 rows inside the frame the lower half is filled, so row 95 is coloured and row 20
    // is not.
    EXPECT_EQ(px(up, 10, 20), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
