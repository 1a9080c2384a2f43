// A DC whose clip is empty: everything drawn into it succeeds and changes no pixel, so a caller
// can run its drawing only for what the drawing works out (as a page does for the measure
// before the first one it shows). Checked on a canvas, and on the one-pixel memory DC such a
// caller makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace emptycliptest {

const COLORREF kWhite = RGB(255, 255, 255);

struct Call {
    const char* name;
    std::function<BOOL(HDC, HDC)> draw;  // the DC, a source DC for blits
};

const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        {"LineTo", [](HDC dc, HDC) -> BOOL { return MoveToEx(dc, 0, 0, nullptr) && LineTo(dc, 30, 20); }},
        {"Polyline", [](HDC dc, HDC) -> BOOL {
             const POINT p[3] = {{1, 1}, {30, 5}, {10, 25}};
             return Polyline(dc, p, 3);
         }},
        {"Polygon", [](HDC dc, HDC) -> BOOL {
             const POINT p[3] = {{1, 1}, {30, 5}, {10, 25}};
             return Polygon(dc, p, 3);
         }},
        {"Rectangle", [](HDC dc, HDC) -> BOOL { return Rectangle(dc, 2, 2, 28, 20); }},
        {"Ellipse", [](HDC dc, HDC) -> BOOL { return Ellipse(dc, 2, 2, 28, 20); }},
        {"Arc", [](HDC dc, HDC) -> BOOL { return Arc(dc, 2, 2, 28, 20, 2, 12, 28, 12); }},
        {"PatBlt", [](HDC dc, HDC) -> BOOL { return PatBlt(dc, 0, 0, 32, 24, PATCOPY); }},
        {"PatBlt inverting", [](HDC dc, HDC) -> BOOL { return PatBlt(dc, 0, 0, 32, 24, DSTINVERT); }},
        {"FillRect", [](HDC dc, HDC) -> BOOL {
             const RECT r{0, 0, 32, 24};
             return FillRect(dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))) != 0;
         }},
        {"SetPixel", [](HDC dc, HDC) -> BOOL {
             SetPixel(dc, 0, 0, RGB(0, 0, 0));
             return TRUE;
         }},
        {"TextOut", [](HDC dc, HDC) -> BOOL { return TextOutW(dc, 0, 0, u"Wq", 2); }},
        {"BitBlt", [](HDC dc, HDC src) -> BOOL { return BitBlt(dc, 0, 0, 32, 24, src, 0, 0, SRCCOPY); }},
    };
    return calls;
}

void Prepare(HDC dc) {
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SetTextColor(dc, RGB(0, 0, 0));
    HRGN empty = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(SelectClipRgn(dc, empty), NULLREGION);
    DeleteObject(empty);
}

TEST(GdiEmptyClip, DrawingSucceedsAndChangesNothing) {
    Canvas black(32, 24, RGB(0, 0, 0));
    for (const Call& call : Calls()) {
        Canvas canvas(32, 24);
        Prepare(canvas.dc);
        RECT box{};
        EXPECT_EQ(GetClipBox(canvas.dc, &box), NULLREGION);
        EXPECT_TRUE(call.draw(canvas.dc, black.dc)) << call.name;
        EXPECT_EQ(canvas.count(kWhite), 32 * 24) << call.name;
        // The clip taken off again, the same call draws.
        SelectClipRgn(canvas.dc, nullptr);
        EXPECT_TRUE(call.draw(canvas.dc, black.dc)) << call.name;
        EXPECT_LT(canvas.count(kWhite), 32 * 24) << call.name << " draws nothing even unclipped";
    }
}

TEST(GdiEmptyClip, AOnePixelMemoryDcTakesEveryCall) {
    Canvas black(32, 24, RGB(0, 0, 0));
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP one = CreateCompatibleBitmap(dc, 1, 1);
    ASSERT_TRUE(dc && one);
    HGDIOBJ old = SelectObject(dc, one);
    PatBlt(dc, 0, 0, 1, 1, WHITENESS);
    Prepare(dc);
    for (const Call& call : Calls()) {
        EXPECT_TRUE(call.draw(dc, black.dc)) << call.name;
        SelectClipRgn(dc, nullptr);
        EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, kWhite) << call.name;
        HRGN empty = CreateRectRgn(0, 0, 0, 0);
        SelectClipRgn(dc, empty);
        DeleteObject(empty);
    }
    SelectObject(dc, old);
    DeleteObject(one);
    DeleteDC(dc);
}

}  // namespace emptycliptest
