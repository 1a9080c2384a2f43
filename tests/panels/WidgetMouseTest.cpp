// The widgets' gestures as the panel window hands them on, worked on a panel whose window is not
// made (nothing to capture or repaint): values from the pixels and angles the layout gives.
#include <gtest/gtest.h>

#include <vector>

#include "panels/Panel.h"
#include "panels/PanelWindow.h"
#include "panels/Widget.h"
#include "panels/WidgetCtl.h"
#include "platform/user/WindowMessages.h"

namespace {

struct WidgetMouse : ::testing::Test {
    CPanel panel;
    CPanelWindow window{&panel};
    CWidget* Make(int kind, int x, int y, int w, int h) {
        CWidget* widget = CreateWidget(kind, &panel, panel.Root());
        widget->GetControl()->SetName(u"V");
        widget->SetPosition(x, y, w, h);
        panel.Root()->FitToChildren(widget, FALSE);
        return widget;
    }
};

// A slider 20 x 100 with its value and name lines: a face of 74 rows, a thumb of 13 and the
// groove from row 21 to row 81, 60 pixels over 0 ... 127.
TEST_F(WidgetMouse, ASliderDragStepsOneValueAPixelAtATimeAndLandsOnThePixelsValue) {
    CWidget* slider = Make(kWidgetSlider, 0, 0, 20, 100);
    auto* c = static_cast<CWSlider*>(slider->GetControl());
    ASSERT_EQ(c->GetGroove().top, 21);
    ASSERT_EQ(c->GetGroove().bottom, 81);
    c->OnButtonDown(&window, FALSE, 10, 81, MK_LBUTTON);
    EXPECT_EQ(window.GetHot(), slider);
    std::vector<int> values{slider->GetValue()};
    // Row 81 is 0; row 80's own value is 2 (30 / 60 of 127 per row, rounded), so the pointer is
    // held on 81 for 1, and 3 is held on 80.
    for (int y : {80, 80, 79}) {
        c->OnMouseMove(&window, 10, y, MK_LBUTTON, FALSE);
        values.push_back(slider->GetValue());
    }
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3}));
    // A larger move lands on the value of its pixel; past the groove's end, at the end.
    const struct {
        int y, value;
    } moves[] = {{51, 64}, {21, 127}, {5, 127}, {81, 0}, {95, 0}};
    for (const auto& m : moves) {
        c->OnMouseMove(&window, 10, m.y, MK_LBUTTON, FALSE);
        EXPECT_EQ(slider->GetValue(), m.value) << m.y;
    }
    c->OnButtonUp(&window, 10, 81, 0);
    EXPECT_EQ(window.GetHot(), nullptr);
}

TEST_F(WidgetMouse, HoveringPreviewsTheValueUnderThePointerAndChangesNothing) {
    CWidget* slider = Make(kWidgetSlider, 0, 0, 20, 100);
    slider->SetValue(127, TRUE, nullptr, FALSE);
    CWidgetCtl* c = slider->GetControl();
    c->OnMouseMove(&window, 10, 51, 0, FALSE);
    EXPECT_EQ(window.GetHot(), slider);
    EXPECT_TRUE(c->IsPreviewing());
    EXPECT_EQ(slider->GetValue(), 127);
    // Leaving the face ends the preview and lets the widget go.
    c->OnMouseMove(&window, 10, 99, 0, FALSE);
    EXPECT_FALSE(c->IsPreviewing());
    EXPECT_EQ(window.GetHot(), nullptr);
    // A click after hovering commits the hovered value.
    c->OnMouseMove(&window, 10, 51, 0, FALSE);
    c->OnButtonDown(&window, FALSE, 10, 51, MK_LBUTTON);
    EXPECT_EQ(slider->GetValue(), 64);
}

TEST_F(WidgetMouse, ASpringControlReturnsToItsDefaultWhenLetGo) {
    CWidget* slider = Make(kWidgetSlider, 0, 0, 20, 100);
    slider->GetControl()->SetRange(0, 127, 64, 1);
    CWidgetCtl* c = slider->GetControl();
    c->OnButtonDown(&window, FALSE, 10, 21, MK_LBUTTON);
    EXPECT_EQ(slider->GetValue(), 127);
    c->OnButtonUp(&window, 10, 21, 0);
    EXPECT_EQ(slider->GetValue(), 64);
    // Without the spring the value stays where it was let go.
    slider->GetControl()->SetRange(0, 127, 64, 0);
    c->OnButtonDown(&window, FALSE, 10, 21, MK_LBUTTON);
    c->OnButtonUp(&window, 10, 21, 0);
    EXPECT_EQ(slider->GetValue(), 127);
}

TEST_F(WidgetMouse, AKnobTakesItsPointersAngleAndAButtonToggles) {
    // A 40 x 64 knob: its square face 38 wide, centred in the rows between value and name.
    CWidget* knob = Make(kWidgetKnob, 0, 0, 40, 64);
    const RECT& f = knob->GetControl()->GetFace();
    const int cx = f.left + (f.right - f.left) / 2, cy = f.top + (f.bottom - f.top) / 2;
    const struct {
        int dx, dy, value;
    } points[] = {{0, 6, 127}, {0, -6, 63}, {-6, 6, 0}, {6, 6, 127}, {-6, 0, 21}, {6, 0, 105}};
    for (const auto& p : points) {
        knob->GetControl()->OnButtonDown(&window, FALSE, cx + p.dx, cy + p.dy, MK_LBUTTON);
        EXPECT_EQ(knob->GetValue(), p.value) << p.dx << "," << p.dy;
        knob->GetControl()->OnButtonUp(&window, cx + p.dx, cy + p.dy, 0);
    }
    CWidget* button = Make(kWidgetButton, 50, 0, 40, 30);
    std::vector<int> values;
    for (int i = 0; i < 3; ++i) {
        button->GetControl()->OnButtonDown(&window, i == 2, 60, 15, MK_LBUTTON);
        button->GetControl()->OnButtonUp(&window, 60, 15, 0);
        values.push_back(button->GetValue());
    }
    EXPECT_EQ(values, (std::vector<int>{127, 0, 127}));
}

TEST_F(WidgetMouse, AGangFollowsADragUnlessShiftIsHeld) {
    CWidget* a = Make(kWidgetSlider, 0, 0, 20, 100);
    CWidget* b = Make(kWidgetSlider, 30, 0, 20, 100);
    // The second runs its part of the gang the other way.
    a->JoinGang(b, FALSE);
    a->SetGangRange(0, 127);
    b->SetGangRange(127, 0);
    a->GetControl()->OnButtonDown(&window, FALSE, 10, 21, MK_LBUTTON);
    a->GetControl()->OnMouseMove(&window, 10, 51, MK_LBUTTON, FALSE);
    EXPECT_EQ(a->GetValue(), 64);
    EXPECT_EQ(b->GetValue(), 63);
    a->GetControl()->OnMouseMove(&window, 10, 21, MK_LBUTTON | MK_SHIFT, FALSE);
    EXPECT_EQ(a->GetValue(), 127);
    EXPECT_EQ(b->GetValue(), 63) << "Shift moves the dragged widget alone";
    a->GetControl()->OnButtonUp(&window, 10, 21, 0);
}

}  // namespace

namespace {

LPARAM At(int x, int y) { return static_cast<LPARAM>((y << 16) | (x & 0xFFFF)); }

// Through the window's own message handling: a Ctrl-click makes the anchor, a second one on
// another widget gangs it (re-based so both keep their values), a third takes it out again.
TEST_F(WidgetMouse, CtrlClicksGangAndUngangThroughTheWindow) {
    CWidget* a = Make(kWidgetSlider, 0, 0, 20, 100);
    CWidget* b = Make(kWidgetSlider, 30, 0, 20, 100);
    auto click = [&](int x, int y, UINT keys) {
        window.WindowProc(WM_MOUSEMOVE, keys & ~MK_LBUTTON, At(x, y));
        window.WindowProc(WM_LBUTTONDOWN, keys | MK_LBUTTON, At(x, y));
        window.WindowProc(WM_LBUTTONUP, keys & ~MK_LBUTTON, At(x, y));
    };
    // A Ctrl-click only gangs: the values stay as they are.
    click(10, 51, MK_CONTROL);
    EXPECT_EQ(window.GetAnchor(), a);
    EXPECT_EQ(a->GetValue(), 0);
    click(40, 51, MK_CONTROL);
    EXPECT_TRUE(a->IsInGang(b));
    EXPECT_EQ(b->GetValue(), 0);
    EXPECT_EQ(window.GetAnchor(), a);
    click(10, 21, 0);
    EXPECT_EQ(a->GetValue(), 127);
    EXPECT_EQ(b->GetValue(), 127);
    // Ctrl-clicked again, the member leaves: the anchor moves alone.
    click(40, 51, MK_CONTROL);
    EXPECT_FALSE(a->IsInGang(b));
    click(10, 81, 0);
    EXPECT_EQ(a->GetValue(), 0);
    EXPECT_EQ(b->GetValue(), 127);
    // A plain click makes the clicked widget the anchor.
    click(40, 51, 0);
    EXPECT_EQ(window.GetAnchor(), b);
    EXPECT_EQ(b->GetValue(), 64);
}

}  // namespace
