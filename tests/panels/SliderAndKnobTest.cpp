// Where sliders and knobs put values: a slider's direction from its shape, its groove and the
// pixel of each value, a knob's angle of each point, worked by hand.
#include <gtest/gtest.h>

#include "panels/Panel.h"
#include "panels/Widget.h"

namespace {

struct SliderAndKnob : ::testing::Test {
    CPanel panel;
    template <class Kind>
    Kind* Make(int kind, int w, int h, int start = 0, int end = 127) {
        CWidget* widget = CreateWidget(kind, &panel, panel.Root());
        widget->SetPosition(0, 0, w, h);
        widget->GetControl()->SetRange(start, end, -100000, 0);
        return static_cast<Kind*>(widget->GetControl());
    }
};

TEST_F(SliderAndKnob, ASlidersShapeGivesItsDirection) {
    struct Case {
        int w, h;
        bool horizontal;
    } const cases[] = {{20, 100, false}, {100, 20, true}, {40, 40, false}};
    for (const Case& c : cases) {
        // Without the value strip the face is the bounds less their one-pixel frame.
        CWidget* widget = CreateWidget(kWidgetSlider, &panel, panel.Root());
        widget->GetControl()->SetShowValue(FALSE);
        widget->SetPosition(0, 0, c.w + 2, c.h + 2);
        auto* s = static_cast<CWSlider*>(widget->GetControl());
        EXPECT_EQ(s->IsHorizontal() != FALSE, c.horizontal) << c.w << "x" << c.h;
    }
}

TEST_F(SliderAndKnob, GroovesAndPixelsOfValues) {
    // 20 x 89: inner 18 x 87, value strip 13 rows, face (1, 14, 19, 88); thumb 13; groove inset 7.
    CWSlider* s = Make<CWSlider>(kWidgetSlider, 20, 89);
    const RECT& g = s->GetGroove();
    EXPECT_EQ(g.left, 1 + (18 - 3) / 2 + 1);
    EXPECT_EQ(g.right - g.left, 4);
    EXPECT_EQ(g.top, 14 + 7);
    EXPECT_EQ(g.bottom, 88 - 7);
    EXPECT_EQ(g.bottom - g.top, 60);
    EXPECT_EQ(s->ValueToPixel(0), g.bottom);
    EXPECT_EQ(s->ValueToPixel(127), g.top);
    EXPECT_EQ(s->ValueToPixel(64), g.bottom - 30);  // 64 * 60 / 127 = 30.2
    EXPECT_EQ(s->PixelToValue(g.bottom - 1), 2);    // 127 / 60 = 2.1
    EXPECT_EQ(s->PixelToValue(g.top), 127);

    // A downward range puts its start at the bottom.
    CWSlider* down = Make<CWSlider>(kWidgetSlider, 20, 89, 127, 0);
    EXPECT_EQ(down->ValueToPixel(127), down->GetGroove().bottom);
    CWSlider* across = Make<CWSlider>(kWidgetSlider, 100, 20, 127, 0);
    EXPECT_EQ(across->ValueToPixel(127), across->GetGroove().left);
    // Equal ends map everything to the start.
    CWSlider* flat = Make<CWSlider>(kWidgetSlider, 20, 89, 5, 5);
    EXPECT_EQ(flat->PixelToValue(30), 5);
}

TEST_F(SliderAndKnob, KnobAnglesFromDownLeftOverTheTopToDownRight) {
    CWKnob* k = Make<CWKnob>(kWidgetKnob, 60, 60);
    const RECT& f = k->GetFace();
    const int cx = f.left + (f.right - f.left) / 2, cy = f.top + (f.bottom - f.top) / 2;
    struct Case {
        int dx, dy, value;
    } const cases[] = {
        {0, 10, 127},     // straight below: the dead zone's upper part snaps to the end
        {-2, 10, 0},      // just left of straight below: the start
        {-10, 10, 0},     // down-left, 135 degrees
        {0, -10, 63},     // straight up: half way, 127 * 135 / 270 = 63.5
        {10, 10, 127},    // down-right, 45 degrees
        {10, 0, 105},     // right: 127 * 225 / 270 = 105.8
    };
    for (const Case& c : cases) EXPECT_EQ(k->PointToValue(cx + c.dx, cy + c.dy), c.value) << c.dx << "," << c.dy;
    POINT start, end;
    k->ValueToPoint(0, cx, cy, &start);
    k->ValueToPoint(127, cx, cy, &end);
    EXPECT_LT(start.x, cx);
    EXPECT_GT(start.y, cy);
    EXPECT_GT(end.x, cx);
    EXPECT_GT(end.y, cy);
}

}  // namespace
