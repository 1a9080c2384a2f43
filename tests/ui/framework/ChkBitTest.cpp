/*
 * Exercises a check button in a host window through injected clicks, direct button messages and a
 * virtual clock, and reads its state, its notification codes and its painted pixels. Time stands
 * still unless a test advances it, which makes repeat and blink steps exact to the millisecond.
 * Queued input and due timers are handled when the queue is pumped. The host keeps the codes of a
 * whole test in one vector, so a test that goes through several buttons has to clear it in
 * between.
 */
#include "ui/framework/ChkBit.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/ColorUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Time.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace {

using uitest::Pump;


class ChkBitTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    }
    // The host goes down and the queue is emptied while the virtual clock still runs; only then
    // does real time return.
    void TearDown() override {
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    POINT Centre(CWnd& w) {
        CRect rc;
        w.GetWindowRect(&rc);
        return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
    }
    // Moves the clock and then pumps, so that timers that have fallen due are handled before the
    // caller looks.
    void Advance(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        Pump();
    }
    uitest::NotifyHost host{21};
};

const RECT kRect{20, 20, 100, 44};

TEST_F(ChkBitTest, ClicksNotifyAndCheckStylesToggle) {
    struct Case {
        // Both push styles stay unchecked. The other four toggle on each click, the radio styles
        // included, so a second click clears them again.
        DWORD style;
        std::vector<BOOL> checks;  // after each of two clicks
    } cases[] = {{BS_PUSHBUTTON, {FALSE, FALSE}}, {BS_DEFPUSHBUTTON, {FALSE, FALSE}}, {BS_AUTOCHECKBOX, {TRUE, FALSE}}, {BS_RADIOBUTTON, {TRUE, FALSE}},
                 {BS_AUTORADIOBUTTON, {TRUE, FALSE}}, {BS_CHECKBOX, {TRUE, FALSE}}};
    for (const Case& c : cases) {
        // The host is shared by all the cases, and codes from the previous button would spoil the
        // comparison.
        host.codes.clear();
        CChkBit button;
        ASSERT_TRUE(button.Create(u"Solo", WS_VISIBLE | c.style, kRect, &host, 21, 0u));
        const POINT pt = Centre(button);
        for (BOOL want : c.checks) {
            DisplayClick(MouseButton::Left, pt.x, pt.y);
            Pump();
            EXPECT_EQ(button.GetCheck(), want) << c.style;
            TalvoClockAdvance(1000);  // no double click
        }
        EXPECT_EQ(host.codes, (std::vector<UINT>{BN_CLICKED, BN_CLICKED})) << c.style;
    }
}

TEST_F(ChkBitTest, ReleaseOutsideRestoresTheCheckAndPostsNothing) {
    CChkBit button;
    ASSERT_TRUE(button.Create(u"Mute", WS_VISIBLE | BS_AUTOCHECKBOX, kRect, &host, 21, 0u));
    const POINT pt = Centre(button);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    DisplayMouseMove(pt.x + 200, pt.y);
    Pump();
    // The button still has the capture, so it sees the pointer leave and shows the state from
    // before the press.
    EXPECT_FALSE(button.IsPressed());
    DisplayMouseMove(pt.x, pt.y);
    Pump();
    EXPECT_TRUE(button.IsPressed());  // inside shows the opposite of the state at the press
    // Move and release are queued together; the release still counts as outside, so no code is
    // posted.
    DisplayMouseMove(pt.x + 200, pt.y);
    DisplayMouseUp(MouseButton::Left, pt.x + 200, pt.y);
    Pump();
    EXPECT_FALSE(button.GetCheck());
    EXPECT_TRUE(host.codes.empty());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ChkBitTest, DoubleClickPostsClickedThenDoubleClickedAndSwallowsTheRelease) {
    CChkBit button(CChkBit::kTextMode, TRUE);
    ASSERT_TRUE(button.Create(u"Arm", WS_VISIBLE | BS_PUSHBUTTON, kRect, &host, 21, 0u));
    const POINT pt = Centre(button);
    DisplayDoubleClick(MouseButton::Left, pt.x, pt.y);
    Pump();
    // The first click's release, then the double click while still unchecked.
    EXPECT_EQ(host.codes, (std::vector<UINT>{BN_CLICKED, BN_CLICKED, BN_DOUBLECLICKED}));
    // Single clicks leave a push button of this style unchecked; the double click leaves the check
    // set.
    EXPECT_TRUE(button.GetCheck());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ChkBitTest, AutoRepeatClicksAtOnceThenAfter500ThenEvery50) {
    CChkBit button;
    button.SetAutoRepeat(TRUE);
    ASSERT_TRUE(button.Create(u"+", WS_VISIBLE, kRect, &host, 21, 0u));
    const POINT pt = Centre(button);
    DisplayMouseDown(MouseButton::Left, pt.x, pt.y);
    Pump();
    EXPECT_EQ(host.codes.size(), 1u);
    // One millisecond short of the first delay, so the count must not move yet.
    Advance(499);
    EXPECT_EQ(host.codes.size(), 1u);
    Advance(1);
    EXPECT_EQ(host.codes.size(), 2u);
    // Two separate steps, each pumped, give one click each: the press, 500, 550 and 600 ms make
    // four.
    Advance(50);
    Advance(50);
    EXPECT_EQ(host.codes.size(), 4u);
    DisplayMouseUp(MouseButton::Left, pt.x, pt.y);
    Pump();
    // Long enough for four more repeats, so an unchanged list shows that the release stopped the
    // timer.
    Advance(200);
    EXPECT_EQ(host.codes, std::vector<UINT>(4, BN_CLICKED));
    EXPECT_FALSE(button.IsPressed());
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ChkBitTest, RightReleasePostsCode8AndButtonMessagesAnswer) {
    CChkBit button;
    ASSERT_TRUE(button.Create(u"Rec", WS_VISIBLE, kRect, &host, 21, 0u));
    const POINT pt = Centre(button);
    DisplayClick(MouseButton::Right, pt.x, pt.y);
    Pump();
    EXPECT_EQ(host.codes, std::vector<UINT>{8u});
    EXPECT_EQ(button.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_BUTTON | DLGC_RADIOBUTTON));
    // The steps run in order on one button, each starting from the state the last one left.
    // BM_SETSTATE with 2 or 3 keeps it checked, 0 clears it, and 1 then has to set it again.
    struct Step { UINT message; WPARAM wParam; LRESULT check; } steps[] = {
        {BM_SETCHECK, 1, BST_CHECKED}, {BM_SETSTATE, 2, BST_CHECKED}, {BM_SETSTATE, 3, BST_CHECKED},
        {BM_SETSTATE, 0, BST_UNCHECKED}, {BM_SETSTATE, 1, BST_CHECKED}};
    for (const Step& s : steps) {
        button.SendMessage(s.message, s.wParam);
        EXPECT_EQ(button.SendMessage(BM_GETCHECK), s.check) << s.message << " " << s.wParam;
    }
    HFONT font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    button.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EXPECT_EQ(button.SendMessage(WM_GETFONT), reinterpret_cast<LRESULT>(font));
}

TEST_F(ChkBitTest, BlinkHidesTheBitmapInPhaseZeroWhileChecked) {
    // A 6 x 6 red square on a white corner key.
    CBitmap bmp;
    ASSERT_TRUE(bmp.CreateBitmap(6, 6, 1, 32, nullptr));
    {
        CDC dc;
        dc.CreateCompatibleDC(nullptr);
        CBitmap* old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, 6, 6, RGB(255, 0, 0));
        // The corner pixel supplies the key colour, which is left out when the bitmap is painted.
        dc.SetPixel(0, 0, RGB(255, 255, 255));
        // Released here because a bitmap can be selected into only one DC at a time, and the
        // button needs it for painting.
        dc.SelectObject(old);
    }
    CChkBit button(CChkBit::kBitmapMode);
    button.SetBlink(TRUE);
    button.SetFaceColor(RGB(10, 20, 30));
    ASSERT_TRUE(button.Create(u"", WS_VISIBLE, RECT{20, 20, 40, 40}, &host, 21, static_cast<HBITMAP>(bmp)));
    // Paints whatever is pending before reading the pixel; otherwise the colour could come from
    // the previous phase.
    auto centre = [&] {
        button.UpdateWindow();
        return DisplayGetPixel(button.m_hWnd, 10, 10);
    };
    EXPECT_EQ(centre(), RGB(255, 0, 0));
    // The 6 x 6 bitmap is centred in the 20 x 20 button, so it starts at (20 - 6) / 2 = 7. Pixel
    // 7, 7 is therefore its white corner, and 10, 10 lies within the red.
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 7, 7), RGB(10, 20, 30));  // the key colour stays out
    button.SetCheck(TRUE);
    // Checking starts the cycle at phase 1, so the bitmap stays visible at first and vanishes only
    // at the third step, after 750 ms.
    EXPECT_EQ(button.BlinkPhase(), 1);
    std::vector<COLORREF> seen;
    for (int i = 0; i < 4; ++i) {
        Advance(250);
        seen.push_back(centre());
    }
    // Phases 2, 3, 0, 1; checked and not pressed keeps the plain face.
    const COLORREF red = RGB(255, 0, 0), face = RGB(10, 20, 30);
    EXPECT_EQ(seen, (std::vector<COLORREF>{red, red, face, red}));
    button.SetCheck(FALSE);
    Advance(1000);
    // Unchecked, the phase rests at 0 however much time passes, and the bitmap shows all the same:
    // phase 0 hides it only while checked.
    EXPECT_EQ(button.BlinkPhase(), 0);
    EXPECT_EQ(centre(), red);
}

TEST_F(ChkBitTest, CheckedFaceIsLightenedAndTheTextDrawn) {
    CChkBit button;
    button.SetFaceColor(RGB(100, 100, 100));
    ASSERT_TRUE(button.Create(u"Solo", WS_VISIBLE | BS_AUTOCHECKBOX, kRect, &host, 21, 0u));
    button.UpdateWindow();
    // Pixel 1, 1 lies near the corner, away from the text, so it shows the plain face.
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 1, 1), RGB(100, 100, 100));
    button.SetCheck(TRUE);
    button.UpdateWindow();
    EXPECT_EQ(DisplayGetPixel(button.m_hWnd, 1, 1), LightenColor(RGB(100, 100, 100), 0.2));
    // Some pixel of the middle rows is far darker than the face: the (black) text.
    bool text = false;
    // Rows 8 to 15 are the middle third of the 24-pixel height. Once a dark pixel is found, the
    // inner condition keeps later rows from overwriting the result.
    for (int y = 8; y < 16; ++y)
        for (int x = 0; x < 80 && !text; ++x) text = GetRValue(DisplayGetPixel(button.m_hWnd, x, y)) < 60;
    EXPECT_TRUE(text);
}

}  // namespace
