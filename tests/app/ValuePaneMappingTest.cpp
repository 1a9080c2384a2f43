// The controller pane's value mapping, against figures worked by hand: a band 4 px in from either
// edge, values truncated onto rows, rows rounded to values, the wheel's detent at the centre, and a
// pane too low to have a band answering a defined value.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/views/pianoroll/ControllerPane.h"

namespace {

TEST(ValuePaneMapping, RowsAndValuesOfPanesOf108And8Pixels) {
    const RECT tall{0, 0, 300, 108}, low{0, 0, 300, 8}, tiny{0, 0, 300, 3};
    struct Case {
        RECT pane;
        int value, max, y;
    };
    // 108 px: band 100; 64 x 100 / 127 = 50.39 -> 50; 8192 x 100 / 16383 = 50.003 -> 50.
    const Case rows[] = {
        {tall, 0, 127, 104},    {tall, 127, 127, 4},   {tall, 64, 127, 54},     {tall, 1, 127, 104},
        {tall, 2, 127, 103},    {tall, 8192, 16383, 54}, {tall, 16383, 16383, 4}, {tall, 0, 16383, 104},
        {low, 0, 127, 4},       {low, 127, 127, 4},    {low, 8192, 16383, 4},   {tiny, 100, 127, -1},
    };
    for (const Case& c : rows)
        EXPECT_EQ(valuepane::ValueToY(c.value, c.pane, c.max), c.y) << c.value << " of " << c.max << " at height "
                                                                   << c.pane.bottom;
    struct Back {
        RECT pane;
        int y, max;
        bool wheel;
        int value;
    };
    // Row 54 of 108: d = 0.5; 127 x 0.5 + 0.5 = 64; the wheel 16383 x 0.5 + 0.5 = 8192.
    // Rows 55 and 53: d = 0.49 and 0.51, just outside the detent (it is strictly between): 8028
    // and 8355.
    const Back values[] = {
        {tall, 54, 127, false, 64},     {tall, 54, 16383, true, 8192},  {tall, 4, 127, false, 127},
        {tall, 104, 127, false, 0},     {tall, 0, 127, false, 127},     {tall, 107, 127, false, 0},
        {tall, 300, 16383, true, 0},    {tall, -50, 16383, true, 16383}, {tall, 55, 16383, false, 8028},
        {tall, 53, 16383, true, 8355},  {tall, 56, 16383, true, 7864},  {low, 4, 127, false, 0},
        {low, 4, 16383, true, 8192},    {tiny, 0, 127, false, 0},
    };
    for (const Back& c : values)
        EXPECT_EQ(valuepane::YToValue(c.y, c.pane, c.max, c.wheel), c.value)
            << "row " << c.y << " of height " << c.pane.bottom << (c.wheel ? " (wheel)" : "");
}

TEST(ValuePaneMapping, EveryRowOfABandMapsBackToItsValue) {
    const RECT pane{0, 0, 10, 108};
    for (int v = 0; v <= 127; ++v) {
        const int y = valuepane::ValueToY(v, pane, 127);
        const int back = valuepane::YToValue(y, pane, 127, false);
        // Rows are fewer than values: a row gives back a value within a row's worth of it.
        EXPECT_LE(std::abs(back - v), 2) << v;
    }
}

TEST(ValuePaneMapping, LinesInWholePixels) {
    EXPECT_EQ(valuepane::LineInterpolate(5, 0, 10, 0, 100), 50);
    EXPECT_EQ(valuepane::LineInterpolate(3, 0, 10, 0, 100), 30);
    EXPECT_EQ(valuepane::LineInterpolate(1, 0, 3, 0, 10), 3);    // 10/3 truncated
    EXPECT_EQ(valuepane::LineInterpolate(1, 0, 3, 10, 0), 7);    // toward zero, from above
    EXPECT_EQ(valuepane::LineInterpolate(7, 4, 4, 20, 90), 20);  // upright: the start's y
    EXPECT_EQ(valuepane::LineInterpolate(7, 0, 10, 20, 20), 20);
    EXPECT_EQ(valuepane::GetMaxValue(0), 127);
    EXPECT_EQ(valuepane::GetMaxValue(1), 16383);
    EXPECT_EQ(valuepane::GetMaxValue(3), 127);
    EXPECT_EQ(valuepane::GetMaxValue(4), 16383);
    EXPECT_EQ(valuepane::GetMaxValue(5), 16383);
}

}  // namespace
