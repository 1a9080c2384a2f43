// The zoomed fader under a strip control, driven by the display's own mouse: it opens below the
// control with the cursor on the control's value, a move over its longer track sets the value in
// finer steps than the control's width allows, values past the track's ends are passed on as they
// are, and the release closes it and reaches the control.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/TVZoomedFader.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace {

struct Bar : CTVControl {
    Bar() : CTVControl(nullptr, nullptr) {
        m_rect = RECT{10, 10, 60, 24};
        SetRange(0.0, 1.0);
    }
    void Draw(CDC*) override {}
    void OnLButtonUp(UINT flags, const POINT* pt) override {
        ++releases;
        if (pt) releasedAt = *pt;
    }
    int releases = 0;
    POINT releasedAt{-1, -1};
};

void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

class TVZoomedFaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(owner.CreateEx(0, nullptr, u"Strip", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
    }
    void TearDown() override {
        owner.DestroyWindow();
        Pump();
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    POINT FaderToScreen(CTVZoomedFader& f, int x, int y) {
        POINT pt{x, y};
        f.ClientToScreen(&pt);
        return pt;
    }
    CWnd owner;
};

TEST_F(TVZoomedFaderTest, ValuesMapLinearlyOntoTheTrack) {
    Bar bar;
    CTVZoomedFader fader(&owner);
    bar.SetRange(-1.0, 3.0);
    bar.SetValue(1.0, FALSE);
    ASSERT_TRUE(fader.Show(&bar));
    const struct {
        double value;
        int x;
    } cases[] = {{-1.0, 27}, {3.0, 227}, {1.0, 127}, {0.0, 77}};
    for (const auto& c : cases) {
        EXPECT_EQ(fader.ValueToX(c.value), c.x) << c.value;
        EXPECT_DOUBLE_EQ(fader.XToValue(c.x), c.value) << c.x;
    }
    EXPECT_LT(fader.XToValue(0), -1.0) << "left of the track: below the range, not cut";
    EXPECT_GT(fader.XToValue(260), 3.0);
}

TEST_F(TVZoomedFaderTest, OpensBelowTheControlFollowsTheMouseAndHandsTheReleaseBack) {
    Bar bar;
    bar.SetValue(0.25, FALSE);
    CTVZoomedFader fader(&owner);
    ASSERT_TRUE(fader.Show(&bar));
    Pump();
    EXPECT_TRUE(fader.IsActive());
    EXPECT_TRUE(::IsWindowVisible(fader.m_hWnd));
    EXPECT_EQ(::GetCapture(), fader.m_hWnd);
    // Its top-left corner is the control's bottom-left corner, 2 pixels lower.
    RECT placed{};
    ::GetWindowRect(fader.m_hWnd, &placed);
    POINT corner{10, 26};
    owner.ClientToScreen(&corner);
    EXPECT_EQ(placed.left, corner.x);
    EXPECT_EQ(placed.top, corner.y);
    EXPECT_EQ(placed.right - placed.left, CTVZoomedFader::kWidth);
    // The cursor stands on the value.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, FaderToScreen(fader, 77, 0).x);

    // One pixel is a 200th of the range here, against a 50th on the control itself.
    for (const int x : {78, 128, 227, 300, 0}) {
        const POINT p = FaderToScreen(fader, x, CTVZoomedFader::kHeight / 2);
        DisplayMouseMove(p.x, p.y);
        Pump();
        EXPECT_NEAR(bar.GetValue(), (x - 27) / 200.0, 1e-9) << x;
    }
    // The bar is painted up to the value, green on the track.
    bar.SetValue(0.5, FALSE);
    ::InvalidateRect(fader.m_hWnd, nullptr, FALSE);
    ::UpdateWindow(fader.m_hWnd);
    EXPECT_EQ(DisplayGetPixel(fader.m_hWnd, 100, 16), RGB(0, 200, 0));
    EXPECT_NE(DisplayGetPixel(fader.m_hWnd, 150, 16), RGB(0, 200, 0));

    const POINT up = FaderToScreen(fader, 128, 16);
    DisplayMouseUp(MouseButton::Left, up.x, up.y);
    Pump();
    EXPECT_FALSE(fader.IsActive());
    EXPECT_FALSE(::IsWindowVisible(fader.m_hWnd));
    EXPECT_NE(::GetCapture(), fader.m_hWnd);
    EXPECT_EQ(bar.releases, 1);
    POINT inOwner = up;
    owner.ScreenToClient(&inOwner);
    EXPECT_EQ(bar.releasedAt.x, inOwner.x) << "the release in the control's own coordinates";
    EXPECT_EQ(bar.releasedAt.y, inOwner.y);
}

}  // namespace
