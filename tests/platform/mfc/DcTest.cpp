/*
 * Draws one 3D rectangle through a CDC attached to a small canvas, then checks single pixels and
 * the total of each colour.
 */
#include <gtest/gtest.h>

#include "platform/mfc/Dc.h"
#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

TEST(CDCTest, Draw3dRectDrawsAllFourSides) {
    gditest::Canvas c(12, 10);
    CDC dc;
    ASSERT_TRUE(dc.Attach(c.dc));
    const COLORREF tl = RGB(255, 0, 0), br = RGB(0, 0, 255);
    dc.Draw3dRect(2, 1, 8, 6, tl, br);  // covers x 2..9, y 1..6
    dc.Detach();
    EXPECT_EQ(c.at(2, 1), tl);
    EXPECT_EQ(c.at(8, 1), tl);
    EXPECT_EQ(c.at(2, 5), tl);
    EXPECT_EQ(c.at(9, 1), br) << "the right side starts at the top";
    EXPECT_EQ(c.at(9, 6), br);
    EXPECT_EQ(c.at(2, 6), br) << "the bottom side starts at the left";
    // The top side fills x 2..8 and the left side y 1..5; pixel (2, 1) lies on both, so 11 pixels
    // remain.
    EXPECT_EQ(c.count(tl), 7 + 5 - 1);  // sharing the top-left corner
    EXPECT_EQ(c.count(br), 6 + 8 - 1);  // sharing the bottom-right corner
    EXPECT_EQ(c.at(5, 3), RGB(255, 255, 255)) << "the inside is left alone";
}

}  // namespace
