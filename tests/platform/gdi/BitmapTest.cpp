// Bitmaps and DIBs: memory layout of DIB sections, GetObject, and the DIB transfer functions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/win/Errors.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace {

// Checks pixel storage by writing through one route and reading through another: SetPixel against
// raw section memory, CreateBitmap against GetBitmapBits, and packed DIB bytes against a canvas.
// The helper builds the 32-bit header for the two DIB section tests, where a positive height means
// bottom-up rows. Pixels in memory read 0x00RRGGBB, while a COLORREF holds red in its low byte, so
// the two forms of one colour look reversed. A bitmap has to be selected out of its DC before it
// can be deleted, which fixes the order of each cleanup.
BITMAPINFO info32(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    return bi;
}

TEST(GdiBitmap, BottomUpDibSectionKeepsTheBottomRowFirstInMemory) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = info32(3, 2);
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_NE(bmp, nullptr);
    auto* bits = static_cast<uint32_t*>(p);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetPixel(dc, 0, 0, RGB(1, 2, 3));  // top row: the second row in memory
    // Rows are three pixels long, so the top-left pixel is at (2 - 1 - 0) * 3 + 0 = 3.
    EXPECT_EQ(bits[3], 0x00010203u);
    EXPECT_EQ(bits[0], 0u);
    bits[2] = 0x00AABBCCu;  // memory row 0 = bottom row, x = 2
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0xAA, 0xBB, 0xCC));

    DIBSECTION ds{};
    // The size passed decides what is filled: the whole DIBSECTION here, just a BITMAP further
    // down. The return value is the number of bytes written.
    EXPECT_EQ(GetObject(bmp, sizeof ds, &ds), static_cast<int>(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, p);
    // 3 pixels * 4 bytes = 12, already a multiple of four, so there is no padding.
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);
    BITMAP bm{};
    EXPECT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(bmp)) << "a selected bitmap cannot be deleted";
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bmp));
    DeleteDC(dc);

    // Top-down sections keep the top row first.
    Canvas cv(3, 2);
    SetPixel(cv.dc, 0, 0, RGB(1, 2, 3));
    // The mask leaves out the reserved top byte, which this check does not care about.
    EXPECT_EQ(cv.bits[0] & 0xFFFFFF, 0x010203u);
}

TEST(GdiBitmap, OnlyThirtyTwoBitDibSectionsAndSaneSizes) {
    BITMAPINFO bi = info32(4, 4);
    bi.bmiHeader.biBitCount = 24;
    // Starts as a non-null pointer, so the null check below proves that the failed call cleared
    // it.
    void* p = reinterpret_cast<void*>(1);
    SetLastError(0);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // 100000 * 100000 * 4 bytes is 40,000,000,000, more than 32 bits can count, so a size worked
    // out in 32 bits would wrap to something that looks possible.
    bi = info32(100000, 100000);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
    EXPECT_EQ(CreateBitmap(-5, 5, 1, 32, nullptr), nullptr);
}

TEST(GdiBitmap, CompatibleBitmapsFollowTheDcsBitmap) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAP bm{};
    // A fresh memory DC holds a 1x1 monochrome bitmap, so its compatible bitmaps are monochrome.
    HBITMAP first = reinterpret_cast<HBITMAP>(GetCurrentObject(mem, OBJ_BITMAP));
    GetObject(first, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HBITMAP monoBmp = CreateCompatibleBitmap(mem, 8, 8);
    GetObject(monoBmp, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // Eight one-bit pixels fill one byte, and bitmap rows are rounded up to a 16-bit word, hence
    // 2.
    EXPECT_EQ(bm.bmWidthBytes, 2);
    HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
    GetObject(colour, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmPlanes, 1);
    // A device-dependent bitmap does not expose its memory, unlike a DIB section.
    EXPECT_EQ(bm.bmBits, nullptr);
    DeleteObject(monoBmp);
    DeleteObject(colour);
    DeleteDC(mem);
    DeleteDC(screen);
}

TEST(GdiBitmap, GetDIBitsGivesBottomUpRowsAndFillsTheHeader) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 2, 2);
    HDC mem = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    SetPixel(mem, 0, 0, RGB(1, 2, 3));
    SetPixel(mem, 1, 1, RGB(4, 5, 6));
    // GetDIBits requires that the bitmap is not selected into a DC when it is called.
    SelectObject(mem, old);

    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With no buffer and a zero bit count the call is a query: it describes the bitmap in the
    // header, which the later calls then reuse.
    EXPECT_NE(GetDIBits(screen, bmp, 0, 0, nullptr, &bi, DIB_RGB_COLORS), 0);
    EXPECT_EQ(bi.bmiHeader.biWidth, 2);
    EXPECT_EQ(bi.bmiHeader.biHeight, 2);
    EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
    EXPECT_EQ(bi.bmiHeader.biSizeImage, 16u);

    uint32_t px[4] = {};
    bi.bmiHeader.biCompression = BI_RGB;
    EXPECT_EQ(GetDIBits(screen, bmp, 0, 2, px, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(px[1], 0x00040506u) << "first row out is the bottom row";
    EXPECT_EQ(px[2], 0x00010203u);
    // 24-bit rows are padded to four bytes.
    bi.bmiHeader.biBitCount = 24;
    BYTE rgb[16];
    // The filler makes the padding check meaningful: a zero there must have been written by the
    // call.
    std::memset(rgb, 0xEE, sizeof rgb);
    EXPECT_EQ(GetDIBits(screen, bmp, 0, 2, rgb, &bi, DIB_RGB_COLORS), 2);
    // Two 3-byte pixels take 6 bytes, padded to 8. Bytes 3 to 5 are the second pixel of the bottom
    // row, stored blue, green, red: 6, 5, 4. The top row starts at byte 8 with its blue, 3.
    EXPECT_EQ(rgb[3], 0x06);
    EXPECT_EQ(rgb[5], 0x04);
    EXPECT_EQ(rgb[6], 0x00) << "padding";
    EXPECT_EQ(rgb[8], 0x03);
    DeleteDC(mem);
    DeleteObject(bmp);
    DeleteDC(screen);
}

TEST(GdiBitmap, StretchDIBitsAndSetDIBitsToDeviceReadColourTables) {
    // A 2x2 bottom-up 4-bit DIB: bottom row indexes 1 2, top row 3 0.
    struct {
        BITMAPINFOHEADER h;
        // BITMAPINFO declares room for one colour, but a 4-bit DIB whose biClrUsed is zero has a
        // table of 16, so the full table is laid out here and the struct is cast.
        RGBQUAD colors[16];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = 2;
    bi.h.biHeight = 2;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 4;
    // RGBQUAD lists blue first, so entry 1 is red, entry 2 green and entry 3 blue.
    bi.colors[1] = RGBQUAD{0, 0, 255, 0};
    bi.colors[2] = RGBQUAD{0, 255, 0, 0};
    bi.colors[3] = RGBQUAD{255, 0, 0, 0};
    // Each byte holds two pixels, the left one in the high four bits. Rows are padded to four
    // bytes, so the top row starts at index 4.
    const BYTE bits[8] = {0x12, 0, 0, 0, 0x30, 0, 0, 0};
    auto* info = reinterpret_cast<const BITMAPINFO*>(&bi);
    Canvas cv(4, 4, RGB(9, 9, 9));
    EXPECT_EQ(StretchDIBits(cv.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(cv.at(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(cv.at(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(cv.at(0, 1), RGB(255, 0, 0));
    EXPECT_EQ(cv.at(1, 1), RGB(0, 255, 0));
    // Doubled, and with an edited colour table, as for a recoloured resource bitmap.
    bi.colors[3] = RGBQUAD{0, 255, 255, 0};
    StretchDIBits(cv.dc, 0, 0, 4, 4, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY);
    // At double size (1, 1) still comes from source pixel (0, 0), index 3, now yellow; (3, 3)
    // comes from (1, 1), index 2.
    EXPECT_EQ(cv.at(1, 1), RGB(255, 255, 0));
    EXPECT_EQ(cv.at(3, 3), RGB(0, 255, 0));

    Canvas c2(4, 4, RGB(9, 9, 9));
    EXPECT_EQ(SetDIBitsToDevice(c2.dc, 1, 1, 2, 2, 0, 0, 0, 2, bits, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(c2.at(1, 1), RGB(255, 255, 0));
    EXPECT_EQ(c2.at(1, 2), RGB(255, 0, 0));
    EXPECT_EQ(c2.at(0, 0), RGB(9, 9, 9));

    // Seven bits per pixel is not a DIB depth, so no rows may be copied.
    bi.h.biBitCount = 7;
    EXPECT_EQ(StretchDIBits(cv.dc, 0, 0, 2, 2, 0, 0, 2, 2, bits, info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiBitmap, MonochromeBitmapBitsRoundTrip) {
    // 0xA0 is 1010 in its high four bits, so pixels 0 and 2 of the first row are set; 0x50 is
    // 0101, the opposite pattern.
    const BYTE rows[4] = {0xA0, 0x00, 0x50, 0x00};  // 4 pixels wide, rows padded to a word
    HBITMAP b = CreateBitmap(4, 2, 1, 1, rows);
    BITMAP bm{};
    GetObject(b, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    BYTE back[4] = {};
    EXPECT_EQ(GetBitmapBits(b, sizeof back, back), 4);
    EXPECT_EQ(back[0], 0xA0);
    EXPECT_EQ(back[2], 0x50);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetNearestColor(dc, RGB(200, 200, 200)), RGB(255, 255, 255));
    // The DC has just two colours to give, so this light one becomes white and sets a bit that was
    // clear.
    SetPixel(dc, 1, 0, RGB(250, 240, 230));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(255, 255, 255));
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(b);
}

}  // namespace
