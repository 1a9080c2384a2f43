/*
 * Paints with the drawing helpers on small canvases and reads single pixels back, so edges,
 * rounding and pattern grids are checked exactly. Where no other ground is given, a pixel that was
 * not drawn on reads as white, which is how drawing outside a rectangle shows up. Several tests
 * also set a colour, pen or palette on the device context first and look at it again after the
 * call. The text test takes positions from a text log instead of from pixels.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/DrawUtil.h"
#include "platform/gdi/Surface.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/GdiTextLog.h"

using gditest::Canvas;

namespace {

// Spells a colour as its three channels, so a failed comparison prints "(33,67,10)" and not one
// packed number.
std::string Rgb(COLORREF c) {
    return "(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
           std::to_string(GetBValue(c)) + ")";
}

const COLORREF kWhite = RGB(255, 255, 255);

}  // namespace

TEST(DrawUtil, GradientColumnsAndRowsRoundTowardTheEndColour) {
    const COLORREF from = RGB(0, 0, 0), to = RGB(100, 200, 30);
    // Three steps: i x (to - from) / 3 rounded: 33.3 -> 33, 66.7 -> 67, 133.3 -> 133.
    const COLORREF steps[3] = {RGB(0, 0, 0), RGB(33, 67, 10), RGB(67, 133, 20)};
    {
        // The rectangle below covers columns 2 to 4 and rows 1 to 3: right and bottom are
        // exclusive, so column 5 and row 4 must stay white.
        Canvas c(8, 6);
        SetBkColor(c.dc, RGB(1, 2, 3));
        RECT rc = {2, 1, 5, 4};
        // All ones as the last colour stands for "no fallback". It plays no part while gradients
        // are switched on.
        FillGradientH(c.dc, &rc, from, to, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i)
            for (int y = 1; y < 4; ++y) EXPECT_EQ(Rgb(c.at(2 + i, y)), Rgb(steps[i])) << "column " << i;
        EXPECT_EQ(c.at(5, 2), kWhite);
        EXPECT_EQ(c.at(2, 0), kWhite);
        EXPECT_EQ(c.at(3, 4), kWhite);
        // The fill must hand the device context back with the background colour the caller had
        // set.
        EXPECT_EQ(GetBkColor(c.dc), RGB(1, 2, 3));
    }
    {
        Canvas c(6, 8);
        RECT rc = {1, 2, 4, 5};
        FillGradientV(c.dc, &rc, from, to, 0xFFFFFFFFu);
        for (int i = 0; i < 3; ++i)
            for (int x = 1; x < 4; ++x) EXPECT_EQ(Rgb(c.at(x, 2 + i)), Rgb(steps[i])) << "row " << i;
        EXPECT_EQ(c.at(2, 5), kWhite);
        EXPECT_EQ(c.at(0, 3), kWhite);
    }
    {
        Canvas c(4, 4);
        // Left equals right, so there are no columns, and the width that the steps are divided by
        // is zero. Nothing may be drawn: all 4 x 4 = 16 pixels stay white.
        RECT empty = {2, 2, 2, 4};
        FillGradientH(c.dc, &empty, from, to, 0xFFFFFFFFu);
        EXPECT_EQ(c.count(kWhite), 16);
    }
}

TEST(DrawUtil, GradientWithAPaletteGivesTheSameColoursAndLeavesTheDcsPalette) {
    // The single entry (10,20,30) matches none of the gradient's steps, so a colour taken from the
    // palette would fail the check below.
    LOGPALETTE lp = {0x300, 1, {{10, 20, 30, 0}}};
    HPALETTE palette = CreatePalette(&lp);
    ASSERT_NE(palette, nullptr);
    Canvas c(3, 2);
    HGDIOBJ before = GetCurrentObject(c.dc, OBJ_PAL);
    RECT rc = {0, 0, 3, 1};
    FillGradientH(c.dc, &rc, RGB(0, 0, 0), RGB(100, 200, 30), 0xFFFFFFFFu, palette);
    EXPECT_EQ(Rgb(c.at(1, 0)), Rgb(RGB(33, 67, 10)));  // palette-relative on a true-colour surface
    // The earlier palette has to be selected again, or the DeleteObject at the end would hit a
    // palette still in use by the device context.
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PAL), before);
    // The palette is the one call's: the next fill without one selects none.
    RECT below = {0, 1, 3, 2};
    FillGradientV(c.dc, &below, RGB(0, 0, 0), RGB(100, 200, 30), 0xFFFFFFFFu);
    // One row high means one step, and step 0 is the start colour itself.
    EXPECT_EQ(Rgb(c.at(1, 1)), Rgb(RGB(0, 0, 0)));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PAL), before);
    DeleteObject(palette);
}

TEST(DrawUtil, GradientSwitchOffFillsWithTheFallbackOrTheFirstColour) {
    ASSERT_TRUE(GetGradientSwitch());
    // The switch outlives this test, so it is turned on again before the checks; left off, the
    // other gradient tests would get flat fills.
    SetGradientSwitch(FALSE);
    Canvas c(6, 2);
    RECT left = {0, 0, 3, 2}, right = {3, 0, 6, 2};
    FillGradientH(c.dc, &left, RGB(10, 20, 30), RGB(200, 0, 0), 0xFFFFFFFFu);
    FillGradientV(c.dc, &right, RGB(10, 20, 30), RGB(200, 0, 0), RGB(5, 6, 7));
    SetGradientSwitch(TRUE);
    // Without a fallback the 3 x 2 = 6 pixels take the gradient's first colour. With one, the
    // fallback wins over it, as the right half shows.
    EXPECT_EQ(c.count(RGB(10, 20, 30), 0, 0, 3, 2), 6);
    EXPECT_EQ(c.count(RGB(5, 6, 7), 3, 0, 6, 2), 6);
}

TEST(DrawUtil, CheckerStippleTintsEverySecondPixelOnAFixedGrid) {
    // On a grey ground the tint is seen to combine with what is there, not replace it: red over
    // (128,128,128) gives (128,0,0), while over white it gives plain red.
    const COLORREF red = RGB(255, 0, 0), grey = RGB(128, 128, 128);
    Canvas c(7, 5, grey);
    // The arguments after the device context are the tile size, the grid's origin, the pattern
    // kind (0 is the checker), the alpha and the colour.
    CPatternFill fill(c.dc, 4, 4, 0, 0, 0, 0, red);
    ASSERT_NE(fill.GetBitmap(), nullptr);
    RECT rc = {0, 0, 7, 5};  // more than one tile each way
    SetTextColor(c.dc, RGB(1, 1, 1));
    fill.Fill(c.dc, &rc);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(Rgb(c.at(x, y)), Rgb((x + y) % 2 == 0 ? RGB(128, 0, 0) : grey)) << x << "," << y;
    EXPECT_EQ(GetTextColor(c.dc), RGB(1, 1, 1));

    // A fill that starts one pixel further on stays on the same grid.
    Canvas d(4, 2);
    RECT part = {1, 0, 4, 2};
    fill.Fill(d.dc, &part);
    // Pixel (1,0) has an odd sum and stays white. If the grid began at the rectangle's corner, it
    // would be the first one tinted.
    EXPECT_EQ(d.at(1, 0), kWhite);
    EXPECT_EQ(d.at(2, 0), red);
    EXPECT_EQ(d.at(1, 1), red);

    // The origin shifts the grid.
    CPatternFill shifted(c.dc, 4, 4, 1, 0, 0, 0, red);
    Canvas e(2, 1);
    RECT one = {0, 0, 2, 1};
    shifted.Fill(e.dc, &one);
    // With an origin of 1 in x, pixel 0 lies at grid column -1, which is odd, and pixel 1 at
    // column 0, which is tinted.
    EXPECT_EQ(e.at(0, 0), kWhite);
    EXPECT_EQ(e.at(1, 0), red);
}

TEST(DrawUtil, SparseStippleTintsEveryThirdPixelOfEverySecondRow) {
    const COLORREF blue = RGB(0, 0, 255);
    Canvas c(6, 4);
    CPatternFill fill(c.dc, 6, 4, 0, 0, 1, 0, blue);
    RECT rc = {0, 0, 6, 4};
    fill.Fill(c.dc, &rc);
    // Row 2 is moved one column to the right against row 0: columns 1 and 4 instead of 0 and 3.
    const char* expected[4] = {"x..x..", "......", ".x..x.", "......"};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c.at(x, y), expected[y][x] == 'x' ? blue : kWhite) << x << "," << y;
}

TEST(DrawUtil, AlphaPatternBlendsEachPixelOnce) {
    Canvas c(10, 6);
    // Kind 2 blends the colour over every pixel, here black at alpha 128.
    CPatternFill fill(c.dc, 4, 4, 0, 0, 2, 128, RGB(0, 0, 0));
    RECT rc = {0, 0, 10, 6};
    fill.Fill(c.dc, &rc);
    // 255 x (255 - 128) / 255 = 127 everywhere, tile edges included.
    for (POINT p : {POINT{0, 0}, POINT{3, 3}, POINT{4, 4}, POINT{8, 0}, POINT{9, 5}}) {
        // The points lie on both sides of a tile corner, in a third tile and in the last, cut-off
        // one. A pixel blended twice would come out near 127 x 127 / 255 = 63, far outside the
        // tolerance of 1.
        COLORREF px = c.at(p.x, p.y);
        EXPECT_NEAR(GetRValue(px), 127, 1) << p.x << "," << p.y;
        EXPECT_EQ(GetRValue(px), GetBValue(px));
    }
    EXPECT_EQ(c.at(4, 4), c.at(3, 3));
}

TEST(DrawUtil, OpaqueTextFillsItsRectangleAndPlacesTheText) {
    const COLORREF green = RGB(0, 160, 0);
    Canvas c(140, 60);
    SetBkColor(c.dc, green);
    const RECT rc = {10, 10, 110, 40};
    SIZE extent;
    GetTextExtentPoint32W(c.dc, u"Tempo", 5, &extent);
    // The right-aligned and centred positions below hold only for text narrower than the 100-pixel
    // rectangle.
    ASSERT_LT(extent.cx, 100);
    auto log = GdiGetTextLog(c.dc);

    // Cleared before each call, so that one record afterwards means one text output.
    log->clear();
    DrawTextOpaque(c.dc, &rc, u"Tempo", -1, DT_RIGHT, OPAQUE);
    ASSERT_EQ(log->records.size(), 1u);
    // Right alignment keeps two pixels free at the edge: text 40 wide would start at 110 - 2 - 40
    // = 68. Without DT_VCENTER it sits at the rectangle's top.
    EXPECT_EQ(log->records[0].origin.x, 110 - 2 - extent.cx);
    EXPECT_EQ(log->records[0].origin.y, 10);
    EXPECT_EQ(c.at(10, 10), green);
    EXPECT_EQ(c.at(109, 39), green);
    EXPECT_EQ(c.at(12, 38), green);
    EXPECT_EQ(c.at(110, 40), kWhite);  // nothing past the rectangle
    EXPECT_EQ(c.at(109, 40), kWhite);
    EXPECT_EQ(c.at(110, 39), kWhite);
    EXPECT_EQ(c.at(9, 9), kWhite);

    log->clear();
    DrawTextOpaque(c.dc, &rc, u"Tempo", 5, DT_CENTER | DT_VCENTER, OPAQUE);
    ASSERT_EQ(log->records.size(), 1u);
    // Centring uses the full width without that margin: text 40 wide would start at 10 + 60 / 2 =
    // 40.
    EXPECT_EQ(log->records[0].origin.x, 10 + (100 - extent.cx) / 2);
    EXPECT_EQ(log->records[0].origin.y, 10 + (30 - extent.cy) / 2);

    Canvas t(140, 60);
    SetBkColor(t.dc, green);
    DrawTextOpaque(t.dc, &rc, u"Tempo", 5, 0, TRANSPARENT);
    EXPECT_EQ(t.at(109, 39), kWhite);
    // The mode passed in stays set on the device context after the call.
    EXPECT_EQ(GetBkMode(t.dc), TRANSPARENT);

    // A line feed goes to the word-breaking path, which still fills the whole rectangle.
    Canvas w(140, 60);
    SetBkColor(w.dc, green);
    EXPECT_GT(DrawTextOpaque(w.dc, &rc, u"A\nB", -1, DT_WORDBREAK, OPAQUE), 0);
    EXPECT_EQ(w.at(109, 39), green);
    EXPECT_TRUE(GdiGetTextLog(w.dc)->contains(u"B"));
}

TEST(DrawUtil, SunkenAndRaisedFramesOnTheOuterPixels) {
    const COLORREF back = RGB(10, 20, 30), shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT);
    // With equal colours the corner checks could not tell a sunken frame from a raised one.
    ASSERT_NE(shadow, light);
    for (bool sunken : {true, false}) {
        Canvas c(7, 6, back);
        RECT rc = {1, 1, 6, 5};
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
        SelectObject(c.dc, pen);
        if (sunken)
            DrawSunkenFrame(c.dc, &rc);
        else
            DrawRaisedFrame(c.dc, &rc);
        const COLORREF tl = sunken ? shadow : light, br = sunken ? light : shadow;
        EXPECT_EQ(c.at(1, 1), tl);
        EXPECT_EQ(c.at(3, 1), tl);  // top
        EXPECT_EQ(c.at(5, 1), tl);  // top-right corner belongs to the top line
        EXPECT_EQ(c.at(1, 3), tl);  // left
        EXPECT_EQ(c.at(5, 3), br);  // right
        EXPECT_EQ(c.at(3, 4), br);  // bottom
        EXPECT_EQ(c.at(1, 4), br);  // bottom-left corner belongs to the bottom line
        EXPECT_EQ(c.count(back, 2, 2, 5, 4), 6);  // inside untouched
        EXPECT_EQ(c.count(back, 0, 0, 7, 1), 7);  // nothing outside
        EXPECT_EQ(c.count(back, 0, 5, 7, 6), 7);
        // The caller's pen does not come back: the stock black pen is left selected. That is why
        // the pen can be deleted here, and why a caller who needs its own pen must select it
        // again.
        EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(DrawUtil, StretchTransparentBltSkipsTheKeyColour) {
    // Each source pixel is stretched to two. The key-coloured one leaves columns 0 and 1 of the
    // target as they were.
    Canvas src(2, 1), dst(4, 1, RGB(9, 9, 9));
    src.set(0, 0, RGB(255, 0, 255));
    src.set(1, 0, RGB(0, 100, 0));
    EXPECT_TRUE(StretchTransparentBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.at(0, 0), RGB(9, 9, 9));
    EXPECT_EQ(dst.at(1, 0), RGB(9, 9, 9));
    EXPECT_EQ(dst.at(2, 0), RGB(0, 100, 0));
    EXPECT_EQ(dst.at(3, 0), RGB(0, 100, 0));
}
