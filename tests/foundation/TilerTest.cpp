#include <gtest/gtest.h>

#include "foundation/Tiler.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

TEST(Tiler, SixteenSquareOverFortyByTwentyMakesSixCutCopies) {
    const COLORREF blue = RGB(0, 0, 200), red = RGB(200, 0, 0), white = RGB(255, 255, 255);
    Canvas c(48, 24);
    HBITMAP bitmap = CreateCompatibleBitmap(c.dc, 16, 16);
    {
        HDC mem = CreateCompatibleDC(c.dc);
        HGDIOBJ old = SelectObject(mem, bitmap);
        HBRUSH b = CreateSolidBrush(blue);
        RECT all = {0, 0, 16, 16};
        FillRect(mem, &all, b);
        DeleteObject(b);
        SetPixelV(mem, 15, 15, red);  // marks each copy's bottom-right pixel
        SelectObject(mem, old);
        DeleteDC(mem);
    }
    CTiler tiler(bitmap);
    RECT rc = {0, 0, 40, 20};
    tiler.Tile(c.dc, &rc);
    // Two whole copies in the top row; the third is 8 wide and the lower row 4 high, so theirs
    // are cut off.
    EXPECT_EQ(c.count(red), 2);
    EXPECT_EQ(c.at(15, 15), red);
    EXPECT_EQ(c.at(31, 15), red);
    EXPECT_EQ(c.count(blue, 0, 0, 40, 20), 40 * 20 - 2);
    EXPECT_EQ(c.count(white, 40, 0, 48, 24), 8 * 24);
    EXPECT_EQ(c.count(white, 0, 20, 40, 24), 40 * 4);
}
