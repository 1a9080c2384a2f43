// Pens, brushes, shapes, ROP2 modes and 3-D edges, checked on single pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/win/Errors.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/GdiTextLog.h"

using gditest::Canvas;

namespace {

// Draws into small in-memory canvases through GDI calls and compares the resulting pixels with
// colours derived from the drawing rules. The tests build their own Canvas, which is white unless
// a colour is given, draw through its dc, and read results back with at and count, whose optional
// rectangle leaves out its right and bottom sides. Pens and brushes made by a test are taken out
// of the DC before they are deleted, because GDI does not allow deleting a selected object. Two
// kinds of state outlive a canvas: the program-wide text log, read only as a difference, and the
// system colours, which the test that changes them must put back.
const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// Pairs a mixing mode with the colour one pen pixel must leave on the destination.
struct Rop2Case {
    int rop;
    COLORREF expected;
};

TEST(GdiDraw, Rop2ModesCombinePenAndDestinationBitByBit) {
    // Pen 0F F0 33 over destination 55 55 AA (R G B), results worked out by hand.
    const COLORREF pen = RGB(0x0F, 0xF0, 0x33), dst = RGB(0x55, 0x55, 0xAA);
    // The twelve expected colours all differ, so one mode mistaken for another shows up. XOR, for
    // example, gives 0F^55=5A, F0^55=A5 and 33^AA=99; R2_MASKPENNOT is pen AND NOT destination, so
    // 0F&AA=0A, F0&AA=A0 and 33&55=11.
    const Rop2Case cases[] = {
        {R2_COPYPEN, pen},
        {R2_XORPEN, RGB(0x5A, 0xA5, 0x99)},
        {R2_NOT, RGB(0xAA, 0xAA, 0x55)},
        {R2_NOTXORPEN, RGB(0xA5, 0x5A, 0x66)},
        {R2_MERGEPEN, RGB(0x5F, 0xF5, 0xBB)},
        {R2_MASKPEN, RGB(0x05, 0x50, 0x22)},
        {R2_NOTCOPYPEN, RGB(0xF0, 0x0F, 0xCC)},
        {R2_MASKPENNOT, RGB(0x0A, 0xA0, 0x11)},
        {R2_MERGENOTPEN, RGB(0xF5, 0x5F, 0xEE)},
        {R2_BLACK, kBlack},
        {R2_WHITE, kWhite},
        {R2_NOP, dst},
    };
    for (const auto& c : cases) {
        // A new canvas per mode gives a clean destination and a DC still in its default mode,
        // which the SetROP2 check below depends on.
        Canvas cv(8, 3, dst);
        HPEN p = CreatePen(PS_SOLID, 1, pen);
        HGDIOBJ old = SelectObject(cv.dc, p);
        // SetROP2 returns the previous mode, so this also pins R2_COPYPEN as the default of a new
        // DC.
        EXPECT_EQ(SetROP2(cv.dc, c.rop), R2_COPYPEN);
        MoveToEx(cv.dc, 1, 1, nullptr);
        LineTo(cv.dc, 5, 1);
        EXPECT_EQ(cv.at(1, 1), c.expected) << "rop " << c.rop;
        EXPECT_EQ(cv.at(4, 1), c.expected) << "rop " << c.rop;
        EXPECT_EQ(cv.at(5, 1), dst) << "the end point is not drawn, rop " << c.rop;
        EXPECT_EQ(cv.at(1, 0), dst);
        SelectObject(cv.dc, old);
        DeleteObject(p);
    }
}

TEST(GdiDraw, XorTwiceRestoresAndPolylineJoinsAreDrawnOnce) {
    Canvas cv(10, 10, RGB(10, 20, 30));
    HPEN p = CreatePen(PS_SOLID, 1, kWhite);
    SelectObject(cv.dc, p);
    SetROP2(cv.dc, R2_XORPEN);
    POINT pts[] = {{1, 1}, {6, 1}, {6, 6}};
    Polyline(cv.dc, pts, 3);
    // XOR with white turns 10, 20, 30 into 245, 235, 225. If both segments drew the join at (6,1),
    // the second would turn it back to the background. This has to be checked after a single pass,
    // since the count after the second pass would not notice.
    EXPECT_EQ(cv.at(6, 1), RGB(245, 235, 225)) << "a corner pixel inverted once, not twice";
    EXPECT_EQ(cv.at(6, 6), RGB(10, 20, 30));
    Polyline(cv.dc, pts, 3);
    // The second pass inverts the same pixels again, so all 10x10 pixels hold the background once
    // more.
    EXPECT_EQ(cv.count(RGB(10, 20, 30)), 100);
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    DeleteObject(p);
}

TEST(GdiDraw, PenStylesAndWidths) {
    Canvas cv(30, 12);
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    HGDIOBJ old = SelectObject(cv.dc, dot);
    SetBkMode(cv.dc, TRANSPARENT);
    MoveToEx(cv.dc, 0, 1, nullptr);
    LineTo(cv.dc, 20, 1);
    // A dot pen of width 1 runs three pixels on and three off from the start point: x 0-2 black,
    // 3-5 gap, 6-8 black, 9-11 gap. In TRANSPARENT mode the gaps keep the white canvas.
    for (int x = 0; x < 12; ++x) EXPECT_EQ(cv.at(x, 1), (x / 3) % 2 == 0 ? kBlack : kWhite) << x;
    // In OPAQUE mode the gaps take the background colour.
    SetBkMode(cv.dc, OPAQUE);
    SetBkColor(cv.dc, kRed);
    MoveToEx(cv.dc, 0, 3, nullptr);
    LineTo(cv.dc, 20, 3);
    // With the same phase as above, x=1 lies in the first dash and x=4 in the first gap.
    EXPECT_EQ(cv.at(1, 3), kBlack);
    EXPECT_EQ(cv.at(4, 3), kRed);

    HPEN wide = CreatePen(PS_SOLID, 3, kBlue);
    SelectObject(cv.dc, wide);
    MoveToEx(cv.dc, 2, 7, nullptr);
    LineTo(cv.dc, 20, 7);
    // A pen three wide is centred on the line, so y=7 covers rows 6 to 8 and leaves 5 and 9 alone.
    // Column 10 is well away from both ends, so the shape of the line caps does not matter.
    EXPECT_EQ(cv.at(10, 6), kBlue);
    EXPECT_EQ(cv.at(10, 7), kBlue);
    EXPECT_EQ(cv.at(10, 8), kBlue);
    EXPECT_EQ(cv.at(10, 5), kWhite);
    EXPECT_EQ(cv.at(10, 9), kWhite);

    SelectObject(cv.dc, GetStockObject(NULL_PEN));
    MoveToEx(cv.dc, 0, 10, nullptr);
    LineTo(cv.dc, 20, 10);
    // The null pen paints nothing, so all 30 pixels of row 10 stay white, yet LineTo must still
    // move the current position to x=20.
    EXPECT_EQ(cv.count(kWhite, 0, 10, 30, 11), 30);
    POINT pos;
    GetCurrentPositionEx(cv.dc, &pos);
    EXPECT_EQ(pos.x, 20);
    SelectObject(cv.dc, old);
    DeleteObject(dot);
    DeleteObject(wide);
}

TEST(GdiDraw, LinesFarOutsideTheSurfaceAreClippedQuickly) {
    Canvas cv(10, 10);
    // The line spans 4000000000 pixels, more than a signed 32-bit difference can hold, while only
    // ten of them lie on the surface. Clipping has to come before stepping, or the call would walk
    // the whole length.
    MoveToEx(cv.dc, -2000000000, 5, nullptr);
    EXPECT_TRUE(LineTo(cv.dc, 2000000000, 5));
    EXPECT_EQ(cv.count(kBlack), 10);
    HPEN dot = CreatePen(PS_DOT, 1, kBlack);
    SelectObject(cv.dc, dot);
    SetBkMode(cv.dc, TRANSPARENT);
    MoveToEx(cv.dc, 3, -2000000000, nullptr);
    EXPECT_TRUE(LineTo(cv.dc, 3, 2000000000));
    // The dash phase counts from the far start: step 2000000000 is 2 of the 3-on-3-off cycle.
    EXPECT_EQ(cv.at(3, 0), kBlack);
    // Row 0 is the last pixel of a dash (phase 2), rows 1 to 3 are phases 3 to 5 and stay white,
    // and row 4 starts the next dash at phase 0.
    EXPECT_EQ(cv.at(3, 1), kWhite);
    EXPECT_EQ(cv.at(3, 4), kBlack);
    // Row 5 is already black from the horizontal line above, but it falls inside the dash on rows
    // 4 to 6, so the count is still four.
    EXPECT_EQ(cv.count(kBlack, 3, 0, 4, 10), 4) << "y 0, 4, 5 and 6";
    // A diagonal runs pixel by pixel.
    Canvas c2(6, 6);
    MoveToEx(c2.dc, 0, 0, nullptr);
    LineTo(c2.dc, 5, 5);
    // The end point (5,5) is left out, so the diagonal has five pixels and not six.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c2.at(i, i), kBlack);
    EXPECT_EQ(c2.count(kBlack), 5);
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
}

// Straight lines, either way along, under a clip of two rectangles and with a mixing mode: only
// the pixels from the start up to the end point that fall inside the clip change, each once.
TEST(GdiDraw, StraightLinesKeepToEveryClipRectangle) {
    struct Case {
        POINT from, to;
    };
    // Both directions cover the same twelve pixels, 0 to 11. The excluded end point lies just off
    // the surface, at 12 going forward and at -1 going back.
    const Case cases[] = {{{0, 4}, {12, 4}}, {{11, 4}, {-1, 4}}, {{4, 0}, {4, 12}}, {{4, 11}, {4, -1}}};
    for (const Case& c : cases) {
        Canvas cv(12, 12);
        HRGN clip = CreateRectRgn(1, 1, 4, 12);
        HRGN second = CreateRectRgn(6, 0, 9, 12);
        HRGN wide = CreateRectRgn(0, 6, 12, 9);
        // The union is columns 1-3 from row 1 down, columns 6-8, and rows 6-8 across the full
        // width. The horizontal lines on row 4 therefore show in two separate runs, x 1-3 and 6-8,
        // while the vertical lines on column 4 show only at y 6-8.
        CombineRgn(clip, clip, second, RGN_OR);
        CombineRgn(clip, clip, wide, RGN_OR);
        SelectClipRgn(cv.dc, clip);
        // R2_NOT on white gives black, and a pixel visited twice would turn white again, so double
        // drawing is caught as well as missing pixels.
        SetROP2(cv.dc, R2_NOT);
        MoveToEx(cv.dc, c.from.x, c.from.y, nullptr);
        ASSERT_TRUE(LineTo(cv.dc, c.to.x, c.to.y));
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool horizontal = c.from.y == c.to.y;
                const int along = horizontal ? x : y, across = horizontal ? y : x;
                // One coordinate of these points is fixed at 4, so x + y - 4 gives the position
                // along the line whichever way it runs. From (11,4) to (-1,4) this yields lo=-1,
                // hi=11 and end=-1, which leaves 0 to 11 as drawn. A new case must also keep its
                // line on coordinate 4.
                const int lo = std::min(c.from.x + c.from.y - 4, c.to.x + c.to.y - 4);
                const int hi = std::max(c.from.x + c.from.y - 4, c.to.x + c.to.y - 4);
                const int end = c.to.x + c.to.y - 4;
                const bool onLine = across == 4 && along >= lo && along <= hi && along != end;
                // The region itself is the reference here: selecting it for clipping uses a copy,
                // so the handle stays free for this query.
                const bool inClip = PtInRegion(clip, x, y) != FALSE;
                EXPECT_EQ(cv.at(x, y), onLine && inClip ? kBlack : kWhite) << x << "," << y << " from " << c.from.x << "," << c.from.y;
            }
        SelectClipRgn(cv.dc, nullptr);
        DeleteObject(clip);
        DeleteObject(second);
        DeleteObject(wide);
    }
}

TEST(GdiDraw, RectangleExcludesRightAndBottomEdges) {
    Canvas cv(10, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(cv.dc, red);
    Rectangle(cv.dc, 2, 2, 7, 6);
    EXPECT_EQ(cv.at(2, 2), kBlack);
    EXPECT_EQ(cv.at(6, 5), kBlack);
    EXPECT_EQ(cv.at(6, 3), kBlack);
    EXPECT_EQ(cv.at(7, 5), kWhite);
    EXPECT_EQ(cv.at(6, 6), kWhite);
    EXPECT_EQ(cv.at(3, 3), kRed);
    // The outline runs over x 2-6 and y 2-5, which leaves x 3-5 and y 3-4 for the brush.
    EXPECT_EQ(cv.count(kRed), 3 * 2);

    // Without a pen the filled area is one pixel smaller on the right and bottom.
    Canvas c2(10, 10);
    SelectObject(c2.dc, red);
    SelectObject(c2.dc, GetStockObject(NULL_PEN));
    Rectangle(c2.dc, 2, 2, 7, 6);
    // The fill covers x 2-5 and y 2-4, so column 6, which the pen would have drawn, stays white.
    EXPECT_EQ(c2.count(kRed), 4 * 3);
    EXPECT_EQ(c2.at(2, 2), kRed);
    EXPECT_EQ(c2.at(6, 4), kWhite);
    // The red brush is selected in two DCs and has to leave both before it is deleted.
    SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(c2.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

TEST(GdiDraw, EllipseRoundRectAndPolygonFillInsideTheirOutline) {
    Canvas cv(40, 24);
    HBRUSH red = CreateSolidBrush(kRed);
    SelectObject(cv.dc, red);
    Ellipse(cv.dc, 0, 0, 20, 20);
    EXPECT_EQ(cv.at(10, 10), kRed);
    EXPECT_EQ(cv.at(0, 0), kWhite);
    EXPECT_EQ(cv.at(19, 19), kWhite);
    // The box 0..20 excludes its far sides, so the outline touches columns 0 and 19, and column 20
    // stays white.
    EXPECT_EQ(cv.at(0, 10), kBlack);
    EXPECT_EQ(cv.at(19, 10), kBlack);
    EXPECT_EQ(cv.at(10, 0), kBlack);
    EXPECT_EQ(cv.at(20, 10), kWhite);

    // The last two arguments are the full width and height of the corner ellipse, so the corners
    // curve over four pixels each way. The middle of the top edge, x=30, is straight.
    RoundRect(cv.dc, 22, 0, 38, 12, 8, 8);
    EXPECT_EQ(cv.at(22, 0), kWhite) << "the corner is rounded off";
    EXPECT_EQ(cv.at(30, 0), kBlack);
    EXPECT_EQ(cv.at(30, 6), kRed);

    POINT tri[] = {{22, 14}, {38, 14}, {30, 22}};
    Polygon(cv.dc, tri, 3);
    EXPECT_EQ(cv.at(30, 14), kBlack);
    EXPECT_EQ(cv.at(30, 16), kRed);
    // This point is inside the triangle's bounding box but outside the shape: on row 20 the left
    // side has moved in to x=28.
    EXPECT_EQ(cv.at(23, 20), kWhite);
    SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
}

// The fill keeps its room between calls: a large shape and then a small one elsewhere, and a
// call of several polygons, each fill only inside its own outlines; a polygon of one point refuses
// the whole call and draws nothing.
TEST(GdiDraw, PolygonsDrawnOneAfterAnotherFillOnlyTheirOwnInsides) {
    Canvas cv(40, 24);
    HBRUSH red = CreateSolidBrush(kRed), blue = CreateSolidBrush(kBlue);
    SelectObject(cv.dc, GetStockObject(NULL_PEN));
    SelectObject(cv.dc, red);
    const POINT large[] = {{0, 0}, {30, 0}, {30, 20}, {0, 20}};
    Polygon(cv.dc, large, 4);
    SelectObject(cv.dc, blue);
    const POINT small[] = {{32, 2}, {38, 2}, {38, 8}, {32, 8}};
    // With no pen selected, only the fill paints, so the pixels below test the brush alone. The
    // square covers x 32-37, leaving a white gap at x=31 beside the large shape.
    Polygon(cv.dc, small, 4);
    const POINT two[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}, {10, 10}, {14, 10}, {14, 14}, {10, 14}};
    // The counts split the single point array in order: the first four points form one square and
    // the next four the other.
    const INT counts[] = {4, 4};
    ASSERT_TRUE(PolyPolygon(cv.dc, two, counts, 2));
    const POINT bad[] = {{20, 2}, {26, 2}, {26, 6}, {20, 6}, {22, 10}};
    // The first polygon is valid and only the second is too short, so the call must check all
    // counts before it paints anything.
    const INT badCounts[] = {4, 1};
    EXPECT_FALSE(PolyPolygon(cv.dc, bad, badCounts, 2));
    // (8,8) lies between the two blue squares and must stay red. (23,4) lies inside the valid
    // first polygon of the refused call and would be blue if that call had painted before failing.
    struct Pixel {
        int x, y;
        COLORREF colour;
    } pixels[] = {
        {15, 18, kRed},  {35, 5, kBlue},  {31, 5, kWhite}, {35, 12, kWhite}, {39, 5, kWhite},
        {4, 4, kBlue},   {12, 12, kBlue}, {8, 8, kRed},    {16, 16, kRed},   {23, 4, kRed},
    };
    for (const Pixel& px : pixels) EXPECT_EQ(cv.at(px.x, px.y), px.colour) << px.x << "," << px.y;
    SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);
    DeleteObject(blue);
}

TEST(GdiDraw, BrushesFillRectFrameRectInvertRect) {
    Canvas cv(16, 16);
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, kBlue);
    SetBkColor(cv.dc, kRed);
    RECT all{0, 0, 16, 16};
    FillRect(cv.dc, &all, hatch);
    EXPECT_EQ(cv.at(0, 0), kBlue);
    // The cross hatch repeats every eight pixels, so (8,3) is on a vertical line and (3,8) on a
    // horizontal one.
    EXPECT_EQ(cv.at(8, 3), kBlue);
    EXPECT_EQ(cv.at(3, 8), kBlue);
    EXPECT_EQ(cv.at(3, 3), kRed) << "hatch gaps take the background colour";
    DeleteObject(hatch);

    // (HBRUSH)(COLOR_x + 1) stands for the system colour, as for window class backgrounds.
    FillRect(cv.dc, &all, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1)));
    // The added one keeps colour index 0 from looking like a null brush handle.
    EXPECT_EQ(cv.at(5, 5), GetSysColor(COLOR_BTNFACE));
    RECT r{2, 2, 8, 8};
    FrameRect(cv.dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // FrameRect paints a one-pixel border with the brush, just inside the rectangle: 2 and 7 are
    // on it, 8 is outside and 3 keeps the earlier fill.
    EXPECT_EQ(cv.at(2, 2), kBlack);
    EXPECT_EQ(cv.at(7, 7), kBlack);
    EXPECT_EQ(cv.at(3, 3), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(cv.at(8, 8), GetSysColor(COLOR_BTNFACE));
    InvertRect(cv.dc, &r);
    EXPECT_EQ(cv.at(2, 2), kWhite);
    // Inverting a face channel of 192 gives 255-192=63, and the black border becomes white.
    EXPECT_EQ(cv.at(3, 3), RGB(63, 63, 63));

    // A pattern brush from a monochrome bitmap: 0 bits in the text colour, 1 bits in the background colour.
    const BYTE rows[4] = {0x40, 0, 0x80, 0};  // word-aligned rows: row 0 is 0 1, row 1 is 1 0
    HBITMAP pat = CreateBitmap(2, 2, 1, 1, rows);
    HBRUSH pb = CreatePatternBrush(pat);
    // A monochrome pattern has no colours of its own, so both DC colours must be set before the
    // fill; the background is still red from the hatch check.
    SetTextColor(cv.dc, kBlack);
    SetBkColor(cv.dc, kWhite);
    FillRect(cv.dc, &all, pb);
    EXPECT_EQ(cv.at(0, 0), kBlack);
    EXPECT_EQ(cv.at(1, 0), kWhite);
    EXPECT_EQ(cv.at(0, 1), kWhite);
    // The 2x2 pattern repeats, so x=3 on row 1 takes pattern column 1, a 0 bit, and gets the text
    // colour.
    EXPECT_EQ(cv.at(3, 1), kBlack);
    // Deleting a pattern brush does not delete the bitmap it was made from, so each needs its own
    // call.
    DeleteObject(pb);
    DeleteObject(pat);
}

TEST(GdiDraw, DrawEdgeUsesTheClassicColours) {
    const COLORREF light = GetSysColor(COLOR_3DLIGHT), hi = GetSysColor(COLOR_3DHILIGHT),
                   shadow = GetSysColor(COLOR_3DSHADOW), dk = GetSysColor(COLOR_3DDKSHADOW),
                   face = GetSysColor(COLOR_3DFACE);
    // These fixed values are what the colour comparisons in this file take for granted, such as
    // the inverted face colour of 63.
    EXPECT_EQ(face, RGB(192, 192, 192));
    EXPECT_EQ(shadow, RGB(128, 128, 128));
    EXPECT_EQ(hi, kWhite);
    EXPECT_EQ(dk, kBlack);
    {
        // Red is not one of the edge colours, so a pixel the call leaves alone is easy to tell
        // apart.
        Canvas cv(6, 6, kRed);
        RECT r{0, 0, 6, 6};
        EXPECT_TRUE(DrawEdge(cv.dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
        EXPECT_EQ(cv.at(0, 0), light);
        EXPECT_EQ(cv.at(4, 0), light);
        EXPECT_EQ(cv.at(5, 0), dk) << "the dark shadow owns the top-right corner";
        EXPECT_EQ(cv.at(0, 5), dk);
        EXPECT_EQ(cv.at(5, 5), dk);
        EXPECT_EQ(cv.at(1, 1), hi);
        EXPECT_EQ(cv.at(4, 1), shadow);
        EXPECT_EQ(cv.at(4, 4), shadow);
        EXPECT_EQ(cv.at(2, 2), face);
        // BF_ADJUST moves the rectangle in by the two drawn edges on each side, from 0..6 to 2..4,
        // which is the area BF_MIDDLE filled.
        EXPECT_EQ(r.left, 2);
        EXPECT_EQ(r.bottom, 4);
    }
    {
        Canvas cv(6, 6, kRed);
        RECT r{0, 0, 6, 6};
        DrawEdge(cv.dc, &r, EDGE_SUNKEN, BF_RECT);
        EXPECT_EQ(cv.at(0, 0), shadow);
        EXPECT_EQ(cv.at(1, 1), dk);
        EXPECT_EQ(cv.at(5, 5), hi);
        EXPECT_EQ(cv.at(4, 4), light);
        EXPECT_EQ(cv.at(2, 2), kRed) << "no BF_MIDDLE, no fill";
        EXPECT_EQ(r.left, 0) << "no BF_ADJUST, rectangle kept";
    }
    {
        Canvas cv(6, 6, kRed);
        RECT r{0, 0, 6, 6};
        // BF_SOFT swaps the two lit colours: the highlight moves to the outer edge and the light
        // colour to the inner one.
        DrawEdge(cv.dc, &r, EDGE_RAISED, BF_RECT | BF_SOFT);
        EXPECT_EQ(cv.at(0, 0), hi);
        EXPECT_EQ(cv.at(1, 1), light);
        // An etched edge is a sunken outer edge with a raised inner one, and a bump is the
        // reverse. These calls paint over the same canvas, so the order matters for what is read
        // afterwards.
        DrawEdge(cv.dc, &r, EDGE_ETCHED, BF_RECT);
        EXPECT_EQ(cv.at(0, 0), shadow);
        EXPECT_EQ(cv.at(1, 1), hi);
        EXPECT_EQ(cv.at(5, 5), hi);
        EXPECT_EQ(cv.at(4, 4), shadow);
        DrawEdge(cv.dc, &r, EDGE_BUMP, BF_RECT);
        EXPECT_EQ(cv.at(0, 0), light);
        EXPECT_EQ(cv.at(1, 1), dk);
        DrawEdge(cv.dc, &r, BDR_SUNKENOUTER, BF_BOTTOMRIGHT);
        EXPECT_EQ(cv.at(5, 0), hi);
        // The light corner is left from the bump edge above, and only the right column and bottom
        // row were repainted.
        EXPECT_EQ(cv.at(0, 0), light) << "BF_BOTTOMRIGHT leaves top and left alone";
    }
}

TEST(GdiDraw, SetPixelGetPixelAndBadHandles) {
    Canvas cv(4, 4);
    EXPECT_EQ(SetPixel(cv.dc, 1, 2, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetPixel(cv.dc, 1, 2), RGB(1, 2, 3));
    // The index is y * width + x with the top row first. A COLORREF keeps red in its lowest byte,
    // so RGB(1,2,3) is 0x030201 as a COLORREF but 0x010203 as a stored pixel; the mask drops the
    // unused high byte.
    EXPECT_EQ(cv.bits[2 * 4 + 1] & 0xFFFFFF, 0x010203u) << "B, G, R order in memory";
    EXPECT_EQ(GetPixel(cv.dc, 9, 9), CLR_INVALID);
    EXPECT_EQ(SetPixel(cv.dc, -1, 0, 0), CLR_INVALID);

    HDC bogus = reinterpret_cast<HDC>(static_cast<intptr_t>(0x1234));
    // Clearing the error first makes sure the code read below comes from LineTo and not from an
    // earlier call.
    SetLastError(0);
    EXPECT_FALSE(LineTo(bogus, 1, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(0x5678))));
    EXPECT_EQ(SelectObject(cv.dc, reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(0x5678))), nullptr);
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
    EXPECT_EQ(GetObjectType(cv.dc), static_cast<DWORD>(OBJ_MEMDC));
    // Valid modes run from 1 to 16, so a return of 0 cannot be mistaken for a previous mode.
    EXPECT_EQ(SetROP2(cv.dc, 0), 0) << "out-of-range modes are refused";
}

}  // namespace

namespace {

TEST(GdiDraw, DrawStateDisabledEmbossesTheShape) {
    // A 3x3 bitmap with a black centre pixel on white.
    Canvas img(3, 3);
    img.set(1, 1, kBlack);
    HBITMAP bmp = reinterpret_cast<HBITMAP>(GetCurrentObject(img.dc, OBJ_BITMAP));
    Canvas cv(6, 6, kRed);
    EXPECT_TRUE(DrawStateW(cv.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(bmp), 0, 1, 1, 3, 3, DST_BITMAP | DSS_NORMAL))
        << "the bitmap may stay selected elsewhere";
    // The image's centre (1,1) drawn at offset (1,1) lands on (2,2). In the normal state the white
    // pixels are copied too, so (1,1) loses its red.
    EXPECT_EQ(cv.at(2, 2), kBlack);
    EXPECT_EQ(cv.at(1, 1), kWhite);
    Canvas cv2(6, 6, kRed);
    // A width and height of zero mean the bitmap's own size. The one black pixel now leaves two
    // marks: shadow at its own place (2,2) and highlight one pixel down and right at (3,3).
    EXPECT_TRUE(DrawStateW(cv2.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(bmp), 0, 1, 1, 0, 0, DST_BITMAP | DSS_DISABLED));
    EXPECT_EQ(cv2.at(2, 2), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(cv2.at(3, 3), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(cv2.at(1, 1), kRed) << "background pixels are left alone";
    SetLastError(0);
    EXPECT_FALSE(DrawStateW(cv2.dc, nullptr, nullptr, 0, 0, 0, 0, 16, 16, DST_ICON));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    // Disabled text is embossed too, and still logged.
    Canvas cv3(60, 20, GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(DrawStateW(cv3.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(u"&Mute"), 0, 2, 2, 0, 0,
                           DST_PREFIXTEXT | DSS_DISABLED));
    // The limits are loose on purpose of the check: both emboss colours must appear, whatever the
    // exact glyph shapes are.
    EXPECT_GT(cv3.count(GetSysColor(COLOR_3DSHADOW)), 5);
    EXPECT_GT(cv3.count(GetSysColor(COLOR_3DHILIGHT)), 5);
    // The ampersand only marks the underlined letter, so it is absent from the logged text.
    EXPECT_TRUE(GdiGetTextLog(cv3.dc)->contains(u"Mute"));
}

TEST(GdiDraw, DrawStateTextIsLoggedOnceOnTheDCItIsDrawnOn) {
    // The same text drawn plainly at (0, 0) gives the box to expect, moved to where DrawState puts it.
    Canvas plain(60, 20);
    RECT all{0, 0, 60, 20};
    // The length 5 counts the ampersand, although only four letters are drawn.
    DrawTextW(plain.dc, u"&Solo", 5, &all, DT_SINGLELINE | DT_NOCLIP);
    ASSERT_EQ(GdiGetTextLog(plain.dc)->records.size(), 1u);
    const GdiTextRecord drawn = GdiGetTextLog(plain.dc)->records[0];

    for (UINT state : {DSS_NORMAL, DSS_DISABLED, DSS_MONO}) {
        Canvas cv(60, 20);
        SetTextColor(cv.dc, kBlue);
        // The program log may already hold records, such as the plain drawing above, so only its
        // growth is compared.
        const size_t before = GdiProgramTextLog()->records.size();
        ASSERT_TRUE(DrawStateW(cv.dc, nullptr, nullptr, reinterpret_cast<LPARAM>(u"&Solo"), 0, 5, 3, 0, 0,
                               DST_PREFIXTEXT | state));
        const auto& recs = GdiGetTextLog(cv.dc)->records;
        ASSERT_EQ(recs.size(), 1u) << state;
        EXPECT_EQ(recs[0].text, u"Solo");
        // The DrawState position (5,3) is added to the origin and bounds recorded for the text
        // drawn at (0,0).
        EXPECT_EQ(recs[0].origin.x, drawn.origin.x + 5);
        EXPECT_EQ(recs[0].origin.y, drawn.origin.y + 3);
        RECT box = drawn.bounds;
        OffsetRect(&box, 5, 3);
        EXPECT_TRUE(EqualRect(&recs[0].bounds, &box)) << state;
        // The log keeps the DC's text colour even in the disabled state, where the painted pixels
        // use the emboss colours.
        EXPECT_EQ(recs[0].color, kBlue);
        // The scratch image it was drawn on first logs nothing of its own.
        EXPECT_EQ(GdiProgramTextLog()->records.size(), before + 1) << state;
    }
}

}  // namespace

namespace {

TEST(GdiDraw, FrameControlsInTheClassicLook) {
    Canvas cv(16, 14, kRed);
    RECT r{0, 0, 16, 14};
    EXPECT_TRUE(DrawFrameControl(cv.dc, &r, DFC_CAPTION, DFCS_CAPTIONCLOSE));
    EXPECT_EQ(cv.at(0, 0), GetSysColor(COLOR_3DLIGHT)) << "a raised frame";
    EXPECT_EQ(cv.at(15, 13), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(cv.at(8, 7), GetSysColor(COLOR_BTNTEXT)) << "the cross meets in the middle";
    EXPECT_EQ(cv.at(8, 3), GetSysColor(COLOR_BTNFACE));
    // No red left means the control covers its whole rectangle, down to the last pixel (15,13).
    EXPECT_EQ(cv.count(kRed), 0);

    Canvas menu(12, 12, kRed);
    RECT m{0, 0, 12, 12};
    EXPECT_TRUE(DrawFrameControl(menu.dc, &m, DFC_MENU, DFCS_MENUCHECK));
    EXPECT_EQ(menu.count(kRed), 0);
    EXPECT_GT(menu.count(kBlack), 10);
    // Black and white together make up all 12*12=144 pixels, so no system colour gets into the
    // mask.
    EXPECT_EQ(menu.count(kBlack) + menu.count(kWhite), 144) << "a black-on-white mask";

    Canvas check(13, 13, kRed);
    RECT c{0, 0, 13, 13};
    EXPECT_TRUE(DrawFrameControl(check.dc, &c, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
    EXPECT_EQ(check.at(0, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(check.at(3, 3), GetSysColor(COLOR_WINDOW));
    EXPECT_GT(check.count(GetSysColor(COLOR_WINDOWTEXT)), 10);
    // An unknown control type is refused.
    EXPECT_FALSE(DrawFrameControl(check.dc, &c, 9, 0));

    // The glyphs are filled in their colours whatever brush the caller has selected and whatever
    // colour its DC brush has, and both are as they were afterwards.
    Canvas own(16, 14, kRed);
    // Neither blue nor red belongs to the control's look, so one pixel of either would show that
    // the caller's brush or DC brush colour leaked into the drawing.
    HBRUSH blue = CreateSolidBrush(kBlue);
    SelectObject(own.dc, blue);
    SetDCBrushColor(own.dc, kRed);
    // Names a control to draw and one pixel its glyph must cover.
    struct Glyph {
        UINT type, state;
        int x, y;
    } glyphs[] = {{DFC_CAPTION, DFCS_CAPTIONCLOSE, 8, 7}, {DFC_CAPTION, DFCS_CAPTIONMAX, 3, 3},
                  {DFC_SCROLL, DFCS_SCROLLDOWN, 8, 7}};
    for (const Glyph& g : glyphs) {
        EXPECT_TRUE(DrawFrameControl(own.dc, &r, g.type, g.state));
        EXPECT_EQ(own.at(g.x, g.y), GetSysColor(COLOR_BTNTEXT)) << g.state;
        EXPECT_EQ(own.count(kBlue), 0) << g.state;
        EXPECT_EQ(own.count(kRed), 0) << g.state;
        EXPECT_EQ(GetCurrentObject(own.dc, OBJ_BRUSH), reinterpret_cast<HGDIOBJ>(blue)) << g.state;
        EXPECT_EQ(GetDCBrushColor(own.dc), kRed) << g.state;
    }
    SelectObject(own.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
}

// A colour set is what every later read gives, on any thread, and what the colour's brush fills
// with; elements out of range are passed over, and the colours set before them kept.
TEST(GdiDraw, SetSysColorsChangesReadsAndTheColourBrush) {
    // System colours are shared by the whole process, so the old values are saved before the
    // change and put back at the end.
    const COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
    // The bad indexes 31 and -1 stand between two good ones, so the button text colour is set only
    // if the call goes on past them.
    const INT elements[] = {COLOR_BTNFACE, 31, -1, COLOR_BTNTEXT};
    const COLORREF colours[] = {RGB(12, 34, 56), kRed, kBlue, 0xFF000000u | RGB(7, 8, 9)};
    ASSERT_TRUE(SetSysColors(4, elements, colours));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(12, 34, 56));
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), RGB(7, 8, 9)) << "the high byte is no part of a colour";
    EXPECT_EQ(GetSysColor(31), 0u);
    COLORREF seen = 0;
    std::thread reader([&] { seen = GetSysColor(COLOR_BTNFACE); });
    // Joining before the read both orders the two accesses to seen and makes sure the value has
    // been written.
    reader.join();
    EXPECT_EQ(seen, RGB(12, 34, 56));
    Canvas cv(4, 4);
    RECT all{0, 0, 4, 4};
    // The fill goes through the system brush and then the index form, since both must follow the
    // new colours and not the ones from before the change.
    FillRect(cv.dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    EXPECT_EQ(cv.at(1, 1), RGB(12, 34, 56));
    FillRect(cv.dc, &all, reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNTEXT + 1)));
    EXPECT_EQ(cv.at(2, 2), RGB(7, 8, 9));
    // A null element list is refused even though the count and colours are given.
    EXPECT_FALSE(SetSysColors(1, nullptr, colours));
    const INT back[] = {COLOR_BTNFACE, COLOR_BTNTEXT};
    const COLORREF was[] = {face, text};
    // The checks since the change are EXPECT, which do not leave the test on failure, so the
    // restore is still reached and other tests find the colours they expect.
    ASSERT_TRUE(SetSysColors(2, back, was));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), face);
}

}  // namespace
