/*
 * Drives the horizontal gradient fader with simulated mouse and key input and compares its values,
 * edit notifications and painted columns with computed ones. During a drag the fader hides the
 * pointer and puts it back at the press point after a move, so successive moves add up as offsets
 * from that point. Input is queued by the display calls and handled in Pump, which therefore
 * follows a press, move or release before the result is read. The drawing tests bypass input and
 * paint straight onto a canvas.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/VirtualClock.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWGradient.h"

namespace {

using nwtest::Host;
using nwtest::Pump;

// The fader takes its 128 x 16 size from this skin, and 128 is the divisor in the drag sums below.
constexpr UINT kFaderSkin = 1030;

class FaderTest : public ::testing::Test {
protected:
    // Input state and clock mode are set through free functions and outlive the fixture, so they
    // are put in order here and again in TearDown; a Shift key left down would otherwise reach the
    // next test.
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.Make());
    }
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    template <class T = CNWHorizGradientCtrl>
    T* Add(int style, double minimum = 0.0, double maximum = 1.0, double value = 0.5) {
        // The range is set before the value, so that a start value such as -0.5 meets the range it
        // was chosen for. A test that wants the fader gone before TearDown has to remove it and
        // then delete it.
        auto* f = new T(&host, kFaderSkin, 7, style);
        f->SetRange(minimum, maximum);
        f->SetValue(value, FALSE);
        f->MoveTo(POINT{10, 10}, FALSE);
        host.AddControl(f, TRUE, FALSE);
        return f;
    }
    // Presses at client (60, 18), moves by dx and returns the pointer's position after the move.
    POINT Drag(int dx, bool release = true) {
        TalvoClockAdvance(2000);  // no double click with the press before
        // Kept in the fixture in screen coordinates, so that a caller can compare it with the
        // returned position.
        press = host.Screen(60, 18);
        DisplayMouseDown(MouseButton::Left, press.x, press.y);
        Pump();
        DisplayMouseMove(press.x + dx, press.y);
        Pump();
        POINT c{};
        GetCursorPos(&c);
        // The release happens where the pointer now is, not at press.x + dx, so it brings no
        // further motion. With release false the button stays down, and ending the drag is left to
        // the caller.
        if (release) {
            DisplayMouseUp(MouseButton::Left, c.x, c.y);
            Pump();
        }
        return c;
    }
    nwtest::Skins skins;
    Host host;
    POINT press{};
};

TEST_F(FaderTest, TakesItsSizeFromTheSkin) {
    CNWHorizGradientCtrl* f = Add(0);
    SIZE s;
    f->GetSize(&s);
    EXPECT_EQ(s.cx, 128);
    EXPECT_EQ(s.cy, 16);
}

TEST_F(FaderTest, RelativeDragMovesByTheSensitivityAndPutsThePointerBack) {
    // Dragging over the full 128 pixels moves the value by 0.45 of the range. Ten pixels give 4.5
    // / 128 = 0.03515625; 400 would give about 1.41 and so run past either end.
    struct Case {
        int dx;
        double expected;
    } cases[] = {
        {10, 0.53515625},    // 0.5 + 10 x 0.45 / 128
        {-10, 0.46484375},
        {400, 1.0},          // clamped at the end
        {-400, 0.0},
    };
    for (const Case& c : cases) {
        CNWHorizGradientCtrl* f = Add(0);
        // Events of the previous case are dropped, so the counts of "begin" and "end" below belong
        // to this drag.
        host.events.clear();
        const POINT after = Drag(c.dx, false);
        EXPECT_EQ(f->GetValue(), c.expected) << c.dx;
        EXPECT_EQ(after.x, press.x) << c.dx;
        EXPECT_EQ(after.y, press.y) << c.dx;
        // As with ShowCursor, a count below zero means that the pointer is hidden.
        EXPECT_LT(host.GetCursorCount(), 0) << "hidden while dragging";
        DisplayMouseUp(MouseButton::Left, after.x, after.y);
        Pump();
        EXPECT_GE(host.GetCursorCount(), 0);
        EXPECT_EQ(host.Count("begin"), 1) << c.dx;
        EXPECT_EQ(host.Count("end"), 1) << c.dx;
        EXPECT_FALSE(f->IsPressed());
        host.RemoveControl(f);
        delete f;
    }
}

TEST_F(FaderTest, VerticalMotionIsIgnoredAndSeveralMovesAddUp) {
    CNWHorizGradientCtrl* f = Add(0, -10.0, 10.0, 0.0);
    press = host.Screen(60, 18);
    DisplayMouseDown(MouseButton::Left, press.x, press.y);
    Pump();
    DisplayMouseMove(press.x, press.y + 30);
    Pump();
    EXPECT_EQ(f->GetValue(), 0.0);
    for (int i = 0; i < 3; ++i) {
        // The target is the same point in each pass. It counts as 4 new pixels because the pointer
        // was put back after the move before; left where it was, the second pass would bring no
        // motion.
        DisplayMouseMove(press.x + 4, press.y);
        Pump();
    }
    // Twelve pixels in a range of 20: 12 x 0.45 / 128 x 20 = 0.84375.
    EXPECT_DOUBLE_EQ(f->GetValue(), 3 * 4 * 0.45 / 128.0 * 20.0);
    DisplayMouseUp(MouseButton::Left, press.x, press.y);
    Pump();
    EXPECT_EQ(host.Count("begin"), 1);
    EXPECT_EQ(host.Count("end"), 1);
}

TEST_F(FaderTest, ShiftGivesTheFineResolutionOnTheAdjustableFaderOnly) {
    CNWHorizGradientCtrl* plain = Add(0);
    // Shift stays down for both faders, so the difference between the two results comes from the
    // class alone.
    DisplayKeyDown(VK_SHIFT);
    Drag(10);
    EXPECT_EQ(plain->GetValue(), 0.53515625);
    host.RemoveControl(plain);
    delete plain;
    CNWHorizGradientCtrl* fine = Add<CNWHorizGradientAdjResCtrl>(0);
    Drag(10);
    DisplayKeyUp(VK_SHIFT);
    // A tenth of the usual step: 0.03515625 / 10 = 0.003515625.
    EXPECT_EQ(fine->GetValue(), 0.503515625);
    // The same fader takes the full step once Shift is up, so the resolution is not fixed when the
    // fader is made.
    Drag(10);
    EXPECT_EQ(fine->GetValue(), 0.503515625 + 0.03515625);
}

TEST_F(FaderTest, LostCaptureShowsThePointerAndEndsTheEdit) {
    CNWHorizGradientCtrl* f = Add(0);
    Drag(10, false);
    ASSERT_TRUE(f->IsPressed());
    // Ends the press without a button-up, the way a lost capture does.
    host.SendMessage(WM_CANCELMODE);
    EXPECT_FALSE(f->IsPressed());
    EXPECT_EQ(host.GetCursorCount(), 0);
    EXPECT_EQ(host.Count("end"), 1);
    EXPECT_EQ(f->GetEditDepth(), 0);
    POINT c{};
    GetCursorPos(&c);
    // The late button-up must not end the edit a second time, hence the repeated count.
    DisplayMouseUp(MouseButton::Left, c.x, c.y);
    Pump();
    EXPECT_EQ(host.Count("end"), 1);
}

TEST_F(FaderTest, KeysStepAndReturnClicks) {
    CNWHorizGradientCtrl* f = Add(0);
    // The key messages go to the host window, which needs a focus control to pass them to.
    host.SetFocusControl(f, TRUE);
    host.SendMessage(WM_KEYDOWN, VK_OEM_6);
    // One step is a thirtieth of the range, here 1 / 30.
    EXPECT_DOUBLE_EQ(f->GetValue(), 0.5 + 1.0 / 30.0);
    host.SendMessage(WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(host.Count("click"), 1);
    host.SendMessage(WM_KEYDOWN, VK_DELETE);  // not a fader action
    EXPECT_DOUBLE_EQ(f->GetValue(), 0.5 + 1.0 / 30.0);
}

TEST_F(FaderTest, BarsAreDrawnAtTheComputedPixels) {
    // Fader at x 10..138: the bar area is 12..136 (W = 124); centre style inner area 14..134 (W' = 120).
    struct Case {
        int style;
        double minimum, maximum, value;
        // A marker covers four columns, from two left of its position to one right: 0.25 x 124 =
        // 31 puts it at 43 and lights 41 to 44. The centre style widens its bar likewise, so 0.5
        // in -1 .. 1 runs from 74 - 2 to 104 + 1.
        int firstOn, lastOn;  // canvas columns; the ones just outside must be off
    } cases[] = {
        {0, 0.0, 1.0, 0.25, 12, 12 + 31 - 1},        // to B.left + trunc(124 x 0.25)
        {0, -1.0, 1.0, 0.0, 12, 12 + 62 - 1},
        {1, -1.0, 1.0, 0.0, 12 + 60, 12 + 63},      // marker at (v - minimum) / range
        {1, 0.0, 1.0, 0.25, 12 + 29, 12 + 32},
        {3, -1.0, 1.0, 0.5, 14 + 60 - 2, 14 + 90 + 1},  // centre to 0.75 of the range
        {3, -1.0, 1.0, -0.5, 14 + 30 - 2, 14 + 60 + 1},
    };
    // The reference is a fader of the same skin and place that draws no bar.
    CNWHorizGradientCtrl* plain = Add(CNWHorizGradientCtrl::kBarNone);
    nwtest::Canvas ref(160, 40);
    plain->Draw(&ref.dc);
    for (const Case& c : cases) {
        CNWHorizGradientCtrl* f = Add(c.style, c.minimum, c.maximum, c.value);
        nwtest::Canvas pic(160, 40);
        f->Draw(&pic.dc);
        for (int x = 0; x < 160; ++x) {
            const bool on = x >= c.firstOn && x <= c.lastOn;
            // Comparing with the reference cancels out the skin, so what differs is the bar. Row
            // 18 is the middle of the fader, and the columns outside it are checked too.
            EXPECT_EQ(ref.At(x, 18) != pic.At(x, 18), on) << "style " << c.style << " value " << c.value << " x " << x;
        }
        host.RemoveControl(f);
        delete f;
    }
}

TEST_F(FaderTest, ValueBelowTheMinimumDrawsAsTheMinimum) {
    CNWHorizGradientCtrl* f = Add(0, 0.0, 1.0, 0.0);
    nwtest::Canvas a(160, 40), b(160, 40);
    f->Draw(&a.dc);
    f->SetValue(-5.0, FALSE);
    f->Draw(&b.dc);
    // These are the fader's own columns. The test holds whether the value is limited when it is
    // set or when it is drawn.
    for (int x = 10; x < 138; ++x) ASSERT_EQ(a.At(x, 18), b.At(x, 18)) << x;
}

TEST_F(FaderTest, MissingSkinAndOversizedCapsStillDrawFrameAndText) {
    // A skin that does not exist: no picture, but text and frames; a cap of half the bitmap or
    // more: nothing to tile, and drawing returns.
    struct Case {
        UINT skin;
        // The skin is 128 wide, so caps of 64 leave 128 - 2 x 64 = 0 columns to tile and caps of
        // 100 leave -72; a tiling loop that advanced by such a width would not end.
        int cap;
    } cases[] = {{9999, 7}, {kFaderSkin, 64}, {kFaderSkin, 100}};
    for (const Case& c : cases) {
        auto* f = new CNWHorizGradientCtrl(&host, c.skin, c.cap, 0);
        host.AddControl(f, TRUE, FALSE);
        // A missing skin supplies no size, and 300 is wider than the bitmap, so the middle would
        // have to be tiled.
        f->SetSize(SIZE{300, 16}, FALSE);
        f->SetName(u"Volume");
        CNWControlColors colors;
        // The current colours are read first, so the fields not changed below keep their values.
        f->GetColors(&colors);
        colors.style |= 1u << NWS_NAME;
        colors.text = RGB(0, 0, 0);
        colors.mask = 0x40 | 0x8;
        f->SetColors(&colors);
        f->OnLayout();
        f->ShowHighlightFrame(TRUE);
        // At the minimum the bar has no width, so it adds nothing to the pixels counted as ink.
        f->SetValue(0.0, FALSE);
        nwtest::Canvas canvas(320, 20);
        f->Draw(&canvas.dc);
        EXPECT_EQ(canvas.At(1, 5), RGB(255, 0, 0)) << "highlight frame, skin " << c.skin;
        int dark = 0;  // inked pixels in the name area
        for (int x = 2; x < 60; ++x)
            for (int y = 2; y < 14; ++y)
                if (canvas.At(x, y) != RGB(255, 255, 255)) ++dark;
        // With a skin present its picture would count as ink as well, so the count proves the text
        // only when there is none.
        if (c.skin == 9999) {
            EXPECT_GT(dark, 0) << "the name is drawn";
        }
        host.RemoveControl(f);
        delete f;
    }
}

}  // namespace
