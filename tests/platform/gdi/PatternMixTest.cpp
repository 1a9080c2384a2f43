// Monochrome 8 x 8 pattern brushes mixed into what is drawn (the hatches and shadows drawn over
// controls), and packed DIBs stretched and blitted with a transparent colour, against pixels
// the test works out itself.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace {

const COLORREF kMixWhite = RGB(255, 255, 255), kMixBlack = RGB(0, 0, 0);

// A pattern brush from eight rows, two bytes each as monochrome bitmaps are word-aligned.
HBRUSH MixPatternOf(const BYTE (&rows)[8], HBITMAP* bitmap) {
    BYTE bits[16] = {};
    for (int i = 0; i < 8; ++i) bits[2 * i] = rows[i];
    *bitmap = CreateBitmap(8, 8, 1, 1, bits);
    return CreatePatternBrush(*bitmap);
}

bool MixBitSet(const BYTE (&rows)[8], int x, int y) { return (rows[y & 7] >> (7 - (x & 7))) & 1; }

}  // namespace

TEST(GdiPatternMix, MaskedPatternsDarkenUnderSetBitsOnly) {
    struct Case {
        const char* name;
        BYTE rows[8];
    };
    const Case cases[] = {
        {"hatch", {0x44, 0x11, 0x44, 0x11, 0x44, 0x11, 0x44, 0x11}},
        {"checkerboard", {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}},
    };
    const COLORREF under = RGB(0x30, 0xC0, 0x90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HBITMAP pat = nullptr;
        HBRUSH brush = MixPatternOf(c.rows, &pat);
        ASSERT_NE(brush, nullptr);

        // Through a shape: no pen, the pen mix that ANDs the destination with the inverted brush.
        Canvas cv(24, 20, under);
        SetTextColor(cv.dc, kMixBlack);
        SetBkColor(cv.dc, kMixWhite);
        SetBkMode(cv.dc, TRANSPARENT);
        SetROP2(cv.dc, R2_MASKNOTPEN);
        HGDIOBJ oldPen = SelectObject(cv.dc, GetStockObject(NULL_PEN));
        HGDIOBJ oldBrush = SelectObject(cv.dc, brush);
        ASSERT_TRUE(Rectangle(cv.dc, 3, 2, 19, 15));  // a null pen leaves the right and bottom edges
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                const bool inside = x >= 3 && x < 18 && y >= 2 && y < 14;
                ASSERT_EQ(cv.at(x, y), inside && MixBitSet(c.rows, x, y) ? kMixBlack : under) << x << "," << y;
            }

        // Through a pattern blit with the destination-AND-pattern code: clear bits are the text
        // colour (black), set bits the background colour (white).
        Canvas pb(16, 16, under);
        SetTextColor(pb.dc, kMixBlack);
        SetBkColor(pb.dc, kMixWhite);
        SelectObject(pb.dc, brush);
        SetBrushOrgEx(pb.dc, 3, 0, nullptr);
        ASSERT_TRUE(PatBlt(pb.dc, 0, 0, 16, 16, 0x00A000C9u));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(pb.at(x, y), MixBitSet(c.rows, x - 3, y) ? under : kMixBlack) << x << "," << y;
        SelectObject(pb.dc, GetStockObject(WHITE_BRUSH));

        SelectObject(cv.dc, oldBrush);
        SelectObject(cv.dc, oldPen);
        DeleteObject(brush);
        DeleteObject(pat);
    }
}

TEST(GdiPatternMix, PackedPaletteDibsStretchAndBlitWithAKeyColour) {
    // A bottom-up 8-bit DIB of 4 x 3 with a four-entry colour table; index = (x + y) & 3.
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[4];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = 4;
    info.h.biHeight = 3;
    info.h.biPlanes = 1;
    info.h.biBitCount = 8;
    info.h.biClrUsed = 4;
    const COLORREF table[4] = {RGB(255, 255, 255), RGB(200, 10, 10), RGB(10, 200, 10), RGB(10, 10, 200)};
    for (int i = 0; i < 4; ++i) info.colours[i] = RGBQUAD{GetBValue(table[i]), GetGValue(table[i]), GetRValue(table[i]), 0};
    BYTE bits[3 * 4];
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x) bits[row * 4 + x] = static_cast<BYTE>((x + (2 - row)) & 3);  // row 0 is the bottom
    auto colourAt = [&](int x, int y) { return table[(x + y) & 3]; };

    // Stretched to three times its size, colour on colour: each source pixel becomes a 3 x 3 block.
    Canvas cv(20, 12, kMixBlack);
    SetStretchBltMode(cv.dc, COLORONCOLOR);
    ASSERT_EQ(StretchDIBits(cv.dc, 2, 1, 12, 9, 0, 0, 4, 3, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                            SRCCOPY),
              3);
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            const bool inside = x >= 2 && x < 14 && y >= 1 && y < 10;
            ASSERT_EQ(cv.at(x, y), inside ? colourAt((x - 2) / 3, (y - 1) / 3) : kMixBlack) << x << "," << y;
        }

    // The same picture made a device bitmap and blitted with white as its transparent colour.
    HDC mem = CreateCompatibleDC(cv.dc);
    HBITMAP b = CreateDIBitmap(cv.dc, &info.h, CBM_INIT, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ASSERT_NE(b, nullptr);
    HGDIOBJ old = SelectObject(mem, b);
    Canvas tb(10, 8, RGB(1, 2, 3));
    ASSERT_TRUE(TransparentBlt(tb.dc, 1, 1, 8, 6, mem, 0, 0, 4, 3, RGB(255, 255, 255)));
    for (int y = 0; y < tb.h; ++y)
        for (int x = 0; x < tb.w; ++x) {
            const bool inside = x >= 1 && x < 9 && y >= 1 && y < 7;
            const COLORREF src = inside ? colourAt((x - 1) / 2, (y - 1) / 2) : kMixWhite;
            ASSERT_EQ(tb.at(x, y), src == kMixWhite ? RGB(1, 2, 3) : src) << x << "," << y;
        }
    SelectObject(mem, old);
    DeleteObject(b);
    DeleteDC(mem);
}
