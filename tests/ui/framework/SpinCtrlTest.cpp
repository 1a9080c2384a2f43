/*
 * Presses, drags and timed waits are played against a spin control on a simulated display. The
 * buddy window logs the scroll codes it is sent, and the host, parent of both, logs the message
 * that ends a series of steps. Time comes from a virtual clock, so repeat delays are checked to
 * the millisecond without real waiting. Messages are pumped after input and clock moves, before
 * the logs are read.
 */
#include "ui/framework/SpinCtrl.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Time.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace {

using uitest::Pump;

class Buddy : public CWnd {
public:
    std::vector<UINT> codes;
    // For WM_VSCROLL the low word of wParam is the scroll code; the message still goes on to the
    // base class.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_VSCROLL) codes.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class Host : public CWnd {
public:
    std::vector<WPARAM> dropped;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == CSpinCtrl::DroppedMessage()) dropped.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SpinCtrlTest : public ::testing::Test {
protected:
    // The virtual clock is on before any window exists, and the host is created first because the
    // other two are its children.
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
        ASSERT_TRUE(buddy.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 30}, &host, 44));
        ASSERT_TRUE(spin.Create(RECT{70, 10, 90, 60}, &host, 45));
    }
    void TearDown() override {
        // Destroying the host takes its child windows with it; the pump then handles what is left
        // in the queue while the clock is still virtual.
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    // A point of the zone, in screen coordinates.
    POINT At(CSpinCtrl::Zone zone) {
        CRect rc;
        spin.GetClientRect(&rc);
        // For a 20 by 50 client area the points are (10, 2), (10, 48) and (10, 25).
        POINT pt{rc.Width() / 2, zone == CSpinCtrl::kUpper ? 2 : zone == CSpinCtrl::kLower ? rc.bottom - 2 : rc.Height() / 2};
        // ZoneAt is asked before the conversion, since it takes client coordinates. EXPECT is used
        // because ASSERT cannot return from a function with a result.
        EXPECT_EQ(spin.ZoneAt(pt), zone);
        spin.ClientToScreen(&pt);
        return pt;
    }
    void Advance(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        Pump();
    }
    Host host;
    Buddy buddy;
    CSpinCtrl spin{&buddy};
};

TEST_F(SpinCtrlTest, ZonesStepAtOnceThenAfter500ThenEvery50) {
    struct Case {
        MouseButton button;
        CSpinCtrl::Zone zone;
        UINT code;
    } cases[] = {{MouseButton::Left, CSpinCtrl::kUpper, SB_LINEUP},
                 {MouseButton::Left, CSpinCtrl::kLower, SB_LINEDOWN},
                 {MouseButton::Right, CSpinCtrl::kUpper, SB_PAGEUP},
                 {MouseButton::Right, CSpinCtrl::kLower, SB_PAGEDOWN}};
    for (const Case& c : cases) {
        buddy.codes.clear();
        host.dropped.clear();
        const POINT pt = At(c.zone);
        DisplayMouseDown(c.button, pt.x, pt.y);
        Pump();
        EXPECT_EQ(buddy.codes.size(), 1u);
        // The press has already stepped once. At 499 ms nothing is added, at 500 the second step
        // comes and at 550 the third.
        Advance(499);
        EXPECT_EQ(buddy.codes.size(), 1u);
        Advance(1);
        Advance(50);
        EXPECT_EQ(buddy.codes, std::vector<UINT>(3, c.code));
        EXPECT_EQ(CWnd::GetCapture(), &spin);
        EXPECT_EQ(GetFocus(), buddy.m_hWnd);
        DisplayMouseUp(c.button, pt.x, pt.y);
        Pump();
        // Two repeat periods pass, so a timer left running would push the count above 3.
        Advance(100);
        EXPECT_EQ(buddy.codes.size(), 3u);
        // One drop per press, carrying 44, the buddy's control id from SetUp.
        EXPECT_EQ(host.dropped, std::vector<WPARAM>{44});
        EXPECT_EQ(CWnd::GetCapture(), nullptr);
    }
}

TEST_F(SpinCtrlTest, LeavingTheZoneStopsTheSteps) {
    const POINT pt = At(CSpinCtrl::kUpper);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    DisplayMouseMove(pt.x + 100, pt.y);
    Pump();
    Advance(1000);
    EXPECT_EQ(buddy.codes, std::vector<UINT>{SB_LINEUP});
    // The drop is reported before the button is released.
    EXPECT_EQ(host.dropped.size(), 1u);
    DisplayMouseUp(MouseButton::Left, pt.x + 100, pt.y);
    Pump();
}

TEST_F(SpinCtrlTest, DraggingTheMiddleStepsAndPutsThePointerBack) {
    const POINT pt = At(CSpinCtrl::kMiddle);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_TRUE(buddy.codes.empty());
    DisplayMouseMove(pt.x, pt.y - 3);
    Pump();
    POINT now;
    GetCursorPos(&now);
    EXPECT_EQ(now.y, pt.y);
    // The pointer is back at pt.y, so this is a move of 4 down, not 7.
    DisplayMouseMove(pt.x, pt.y + 4);
    Pump();
    DisplayMouseUp(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_EQ(buddy.codes, (std::vector<UINT>{SB_LINEUP, SB_LINEDOWN}));
    EXPECT_EQ(host.dropped, std::vector<WPARAM>{44});
}

TEST_F(SpinCtrlTest, DisabledBuddyIgnoresPresses) {
    buddy.EnableWindow(FALSE);
    const POINT pt = At(CSpinCtrl::kUpper);
    DisplayClick(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_TRUE(buddy.codes.empty());
    EXPECT_TRUE(host.dropped.empty());
}

TEST_F(SpinCtrlTest, PaintsPlusAndMinusOnTheFace) {
    spin.UpdateWindow();
    CRect rc;
    spin.GetClientRect(&rc);
    // With a height of 50 the band is 20, so the plus is centred at y 10 and the minus at (50 - 20
    // + 50) / 2 = 40; y 25 lies between the bands.
    const int band = MulDiv(rc.Height(), 2, 5), cx = rc.Width() / 2;
    EXPECT_EQ(DisplayGetPixel(spin.m_hWnd, cx, band / 2), RGB(0, 0, 0));  // the plus's centre
    EXPECT_EQ(DisplayGetPixel(spin.m_hWnd, cx, band / 2 - 2), RGB(0, 0, 0));  // its upright
    const int lowerMid = (rc.bottom - band + rc.bottom) / 2;
    EXPECT_EQ(DisplayGetPixel(spin.m_hWnd, cx, lowerMid), RGB(0, 0, 0));
    EXPECT_EQ(DisplayGetPixel(spin.m_hWnd, cx, lowerMid - 2), GetSysColor(COLOR_BTNFACE));  // minus: no upright
    EXPECT_EQ(DisplayGetPixel(spin.m_hWnd, cx, rc.Height() / 2), GetSysColor(COLOR_BTNFACE));
}

}  // namespace
