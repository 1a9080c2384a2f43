// Panel pictures drawn onto a memory context: copied at their place, stretched, tiled from a grid
// anchored anywhere and drawn with their corner colour showing what lies under them, each checked
// against the pixels an outside tool reports or the test works out.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panels/SharedBitmap.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/MemFile.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

using gditest::Canvas;

namespace {

// A 24-bit BMP by hand whose pixel (x, y) is colour(x, y) as 0x00RRGGBB.
template <class F>
std::vector<BYTE> DrawnBmp24(int width, int height, F colour) {
    const size_t row = ((24 * width + 31) / 32) * 4;
    std::vector<BYTE> b(14 + 40 + row * height, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<DWORD>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<DWORD>(width));
    put32(22, static_cast<DWORD>(height));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD c = colour(x, y);
            BYTE* p = &b[54 + row * (height - 1 - y) + 3 * x];
            p[0] = c & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = (c >> 16) & 0xFF;
        }
    return b;
}

CSharedBitmap DrawnPicture(std::vector<BYTE> bytes) {
    CSharedBitmap picture;
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    EXPECT_TRUE(picture.Load(&file));
    return picture;
}

COLORREF DrawnRef(DWORD rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

}  // namespace

TEST(PictureDrawing, AThumbFromAnOutsideToolIsDrawnAtItsPlaceWithItsPixels) {
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir dir;
    const std::string bmp = dir.file("t.bmp");
    ASSERT_TRUE(talvotest::RunTool("convert -size 32x144 gradient: -type Palette BMP3:" + bmp).Ok());
    const talvotest::ToolRun rgb = talvotest::RunTool("convert " + bmp + " -depth 8 rgb:-");
    ASSERT_TRUE(rgb.Ok());
    ASSERT_EQ(rgb.out.size(), 32u * 144u * 3u);
    std::ifstream in(bmp, std::ios::binary);
    CSharedBitmap thumb = DrawnPicture(std::vector<BYTE>(std::istreambuf_iterator<char>(in), {}));

    Canvas cv(60, 170, RGB(255, 0, 255));
    thumb.Draw(cv.dc, 7, 11, INT_MIN, INT_MIN);
    int wrong = 0;
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            COLORREF expected = RGB(255, 0, 255);
            if (x >= 7 && x < 39 && y >= 11 && y < 155) {
                const BYTE* p = reinterpret_cast<const BYTE*>(rgb.out.data()) + 3 * ((y - 11) * 32 + (x - 7));
                expected = RGB(p[0], p[1], p[2]);
            }
            wrong += cv.at(x, y) != expected;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(PictureDrawing, StretchedPicturesCoverTheirEdgesAndKeepToTheClip) {
    // 2 x 2: red, green / blue, white.
    const DWORD colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    CSharedBitmap picture = DrawnPicture(DrawnBmp24(2, 2, [&](int x, int y) { return colours[y * 2 + x]; }));
    Canvas cv(20, 20, RGB(0, 0, 0));
    // Draw at 8 x 6: each source pixel a 4 x 3 block.
    picture.Draw(cv.dc, 2, 2, 8, 6);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 2 && y < 8;
            ASSERT_EQ(cv.at(x, y), inside ? DrawnRef(colours[((y - 2) / 3) * 2 + (x - 2) / 4]) : RGB(0, 0, 0)) << x << "," << y;
        }
    // Over (10, 10, 17, 17) with both edges: 8 x 8; only the clip's part is drawn.
    Canvas st(20, 20, RGB(0, 0, 0));
    const RECT dest{10, 10, 17, 17}, clip{12, 10, 20, 14};
    picture.DrawStretched(st.dc, &dest, &clip);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool drawn = x >= 12 && x < 18 && y >= 10 && y < 14;
            ASSERT_EQ(st.at(x, y), drawn ? DrawnRef(colours[((y - 10) / 4) * 2 + (x - 10) / 4]) : RGB(0, 0, 0)) << x << "," << y;
        }
    // The context's own clip is back afterwards.
    RECT box;
    EXPECT_EQ(GetClipBox(st.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.left, 0);
}

TEST(PictureDrawing, TilesStartOnTheGridLineEvenLeftOfTheOrigin) {
    // 10 x 4 tile whose pixel tells its own column and row.
    auto tilePixel = [](int x, int y) { return static_cast<DWORD>(x * 20) << 16 | static_cast<DWORD>(y * 50) << 8 | 9; };
    CSharedBitmap tile = DrawnPicture(DrawnBmp24(10, 4, tilePixel));
    struct Case {
        RECT area;
        int ox, oy;
    };
    const Case cases[] = {
        {{12, 3, 37, 17}, 5, 5},    // first column at 5, first row at 1
        {{0, 0, 23, 9}, 30, 7},     // origin right of and below the area: columns at -10, 0, …
        {{4, 2, 40, 20}, -13, -3},  // negative origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ox);
        Canvas cv(40, 20, RGB(255, 0, 255));
        tile.DrawTiled(cv.dc, &c.area, c.ox, c.oy, RGB(0, 0, 0));
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                const bool inside = x >= c.area.left && x < c.area.right && y >= c.area.top && y < c.area.bottom;
                const int tx = ((x - c.ox) % 10 + 10) % 10, ty = ((y - c.oy) % 4 + 4) % 4;
                ASSERT_EQ(cv.at(x, y), inside ? DrawnRef(tilePixel(tx, ty)) : RGB(255, 0, 255)) << x << "," << y;
            }
    }
    // No picture: the area takes the fill.
    CSharedBitmap none;
    Canvas cv(10, 10, RGB(0, 0, 0));
    const RECT area{2, 3, 6, 8};
    none.DrawTiled(cv.dc, &area, 0, 0, RGB(1, 2, 3));
    EXPECT_EQ(cv.count(RGB(1, 2, 3)), 4 * 5);
    EXPECT_EQ(cv.at(2, 3), RGB(1, 2, 3));
}

TEST(PictureDrawing, TheCornerColourShowsWhatIsUnderAndTheTintMasksTheRest) {
    // 4 x 4 with a white corner colour around a 2 x 2 middle of (0x80, 0xC0, 0xF0).
    auto pixel = [](int x, int y) -> DWORD { return (x == 1 || x == 2) && (y == 1 || y == 2) ? 0x80C0F0 : 0xFFFFFF; };
    CSharedBitmap picture = DrawnPicture(DrawnBmp24(4, 4, pixel));
    struct Case {
        COLORREF tint;
        COLORREF middle;
        int size;
    };
    const Case cases[] = {
        {RGB(255, 255, 255), RGB(0x80, 0xC0, 0xF0), INT_MIN},
        {RGB(0xFF, 0x0F, 0x00), RGB(0x80, 0x00, 0x00), INT_MIN},
        {RGB(255, 255, 255), RGB(0x80, 0xC0, 0xF0), 8},  // stretched: the middle is (2, 2)-(6, 6)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Canvas cv(12, 12, RGB(9, 9, 9));
        picture.DrawTransparent(cv.dc, 2, 3, c.size, c.size, c.tint);
        const int scale = c.size == INT_MIN ? 1 : 2;
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                const int px = x - 2, py = y - 3;
                const bool middle = px >= scale && px < 3 * scale && py >= scale && py < 3 * scale;
                ASSERT_EQ(cv.at(x, y), middle ? c.middle : RGB(9, 9, 9)) << x << "," << y;
            }
    }
}
