// A gradient fader dragged through a real X server (input made by its test extension): the value
// is as computed, the pointer is warped back to the press point, and the motion the warp itself
// causes is not handled as a move. Runs only under scripts/xvfb-test; elsewhere it skips.
#include <gtest/gtest.h>

#include "platform/user/DisplayX11.h"
#include "tests/ui/controls/X11HostTest.h"
#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWGradient.h"

namespace {

using namespace talvotest;

class CountingFader : public CNWHorizGradientCtrl {
public:
    using CNWHorizGradientCtrl::CNWHorizGradientCtrl;
    int pressedMoves = 0;
    void OnMouseMove(UINT flags, const POINT* pt) override {
        if (IsPressed()) ++pressedMoves;
        CNWHorizGradientCtrl::OnMouseMove(flags, pt);
    }
};

class FaderX11Test : public nwtest::X11HostTest {};

TEST_F(FaderX11Test, DragThroughTheServerMovesByTheSensitivityAndWarpsBack) {
    nwtest::Skins skins;
    nwtest::Host host;
    ASSERT_TRUE(host.Make(50, 50, 300, 100));
    auto* fader = new CountingFader(&host, 1030, 7, 0);
    fader->SetValue(0.5, FALSE);
    fader->MoveTo(POINT{10, 10}, FALSE);
    host.AddControl(fader, TRUE, FALSE);
    HWND hwnd = host.GetSafeHwnd();
    ASSERT_TRUE(PumpUntilX(probe, [&] { return IsWindowVisible(hwnd) != FALSE; }));
    PumpUntilX(probe, [] { return false; }, 200);

    XMovePointer(probe, hwnd, 60, 18);
    PumpUntilX(probe, [] { return false; }, 100);
    XLeftButton(probe, true);
    ASSERT_TRUE(PumpUntilX(probe, [&] { return fader->IsPressed() != 0; }));
    const POINT anchor = host.Screen(60, 18);

    XMovePointer(probe, hwnd, 70, 18);
    ASSERT_TRUE(PumpUntilX(probe, [&] { return fader->GetValue() != 0.5; }));
    // Let the server report the warp, which must not count as a move.
    PumpUntilX(probe, [] { return false; }, 300);
    EXPECT_EQ(fader->GetValue(), 0.53515625);
    EXPECT_EQ(fader->pressedMoves, 1);
    POINT c{};
    GetCursorPos(&c);
    EXPECT_EQ(c.x, anchor.x);
    EXPECT_EQ(c.y, anchor.y);
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(probe, DefaultRootWindow(probe), &root, &child, &rx, &ry, &wx, &wy, &mask);
    EXPECT_EQ(rx, anchor.x) << "the server's pointer is back at the press point";
    EXPECT_EQ(ry, anchor.y);

    // A second move from the anchor adds the same step again.
    XMovePointer(probe, hwnd, 70, 18);
    ASSERT_TRUE(PumpUntilX(probe, [&] { return fader->GetValue() != 0.53515625; }));
    PumpUntilX(probe, [] { return false; }, 300);
    EXPECT_EQ(fader->GetValue(), 0.5703125);
    EXPECT_EQ(fader->pressedMoves, 2);

    XLeftButton(probe, false);
    ASSERT_TRUE(PumpUntilX(probe, [&] { return fader->IsPressed() == 0; }));
    EXPECT_EQ(host.Count("begin"), 1);
    EXPECT_EQ(host.Count("end"), 1);
    EXPECT_GE(host.GetCursorCount(), 0);
    host.RemoveAllControls();
    host.DestroyWindow();
}

}  // namespace
