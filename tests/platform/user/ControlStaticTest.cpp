/*
 * Checks static controls by what they draw, which mouse clicks they keep and what they tell their
 * parent. Setup creates one visible parent window and empties the message log, so that counts in a
 * test cover just its own steps. Painting and clicks take effect when messages are pumped, after
 * which text is read from a log kept for each window and edges from single pixels.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/Surface.h"
#include "platform/user/Controls.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/DisplayLogs.h"

using namespace talvotest;

namespace {

class ControlStaticTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        parent = make(kPlainClass, u"Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        pump();
        clearLog();
    }
    // Labels share one position and the id 12, so several in one test lie on top of each other.
    // Their text can still be told apart because it is looked up by window.
    HWND label(DWORD style, LPCWSTR text, int w = 120, int h = 20) {
        return make(u"STATIC", text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent, 12);
    }
    HWND parent = nullptr;
};

TEST_F(ControlStaticTest, PrefixesAndAlignment) {
    HWND plain = label(SS_LEFT, u"&Tempo");
    HWND raw = label(SS_LEFT | SS_NOPREFIX, u"R&B");
    HWND right = label(SS_RIGHT, u"End", 200);
    pump();
    EXPECT_TRUE(DisplayTextLog(plain)->contains(u"Tempo"));
    EXPECT_FALSE(DisplayTextLog(plain)->contains(u"&"));
    EXPECT_TRUE(DisplayTextLog(raw)->contains(u"R&B"));
    auto log = DisplayTextLog(right);
    ASSERT_FALSE(log->records.empty());
    // The label is 200 wide, so a short word that starts beyond 150 must have been pushed to the
    // right edge.
    EXPECT_GT(log->records.back().bounds.left, 150);
    SetWindowTextW(plain, u"Meter");
    pump();
    EXPECT_TRUE(DisplayTextLog(plain)->contains(u"Meter"));
}

TEST_F(ControlStaticTest, OnlyNotifyingStaticsTakeTheMouse) {
    HWND quiet = label(SS_LEFT, u"quiet");
    POINT pt = {5, 5};
    ClientToScreen(quiet, &pt);
    DisplayClick(MouseButton::Left, pt.x, pt.y);
    pump();
    EXPECT_EQ(only(WM_LBUTTONDOWN, parent).size(), 1u);  // the click went through to the parent
    // The next label takes the same place, and the same screen point is clicked again. With the
    // first one gone, the click can reach only the new label.
    DestroyWindow(quiet);
    clearLog();
    HWND loud = label(SS_LEFT | SS_NOTIFY, u"loud");
    DisplayClick(MouseButton::Left, pt.x, pt.y);
    pump();
    auto cmds = only(WM_COMMAND, parent);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(HIWORD(cmds[0].wParam), STN_CLICKED);
    EXPECT_EQ(LOWORD(cmds[0].wParam), 12);
    EXPECT_EQ(SendMessageW(loud, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(ControlStaticTest, FramesAndColours) {
    HWND etched = label(SS_ETCHEDHORZ, u"", 100, 2);
    HWND sunken = make(u"STATIC", u"x", WS_CHILD | WS_VISIBLE | SS_SUNKEN, 10, 40, 100, 20, parent, 13);
    // A path in a sunken box, as a folder field shows it: inside the edge and in the box's middle.
    HWND path = make(u"STATIC", u"/tmp/songs", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_SUNKEN | SS_CENTERIMAGE,
                     120, 40, 150, 24, parent, 15);
    HWND black = make(u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 10, 70, 20, 20, parent, 14);
    pump();
    // The control is two pixels high: row 0 is the dark line and row 1 the light one.
    EXPECT_EQ(DisplayGetPixel(etched, 50, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(DisplayGetPixel(etched, 50, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(DisplayGetPixel(sunken, 50, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(DisplayGetPixel(sunken, 50, 19), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(DisplayGetPixel(black, 10, 10), GetSysColor(COLOR_3DDKSHADOW));
    auto log = DisplayTextLog(path);
    ASSERT_FALSE(log->records.empty());
    const RECT text = log->records.back().bounds;
    EXPECT_GE(text.left, 1);
    EXPECT_GE(text.top, 1);
    EXPECT_LE(text.bottom, 23);
    // In a box 24 high, centred text has top + bottom = 24. The tolerance of 1 covers an odd
    // leftover pixel: text 13 high at 5..18 gives 23.
    EXPECT_LE(std::abs((text.top + text.bottom) - 24), 1) << text.top << ".." << text.bottom;
    EXPECT_EQ(DisplayGetPixel(path, 0, 12), GetSysColor(COLOR_BTNSHADOW));  // the edge, not overdrawn
    EXPECT_FALSE(only(WM_CTLCOLORSTATIC, parent).empty());
}

}  // namespace
