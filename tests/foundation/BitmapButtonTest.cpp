/*
 * Checks how a bitmap resource is recoloured with system colours and how it is drawn on an
 * owner-drawn button. A tiny bitmap is built byte by byte and registered under a test module,
 * whole as 301 and cut short as 302, while 399 stays unregistered. The loading tests read single
 * pixels back through a memory DC. The drawing tests fill a canvas with a colour the button does
 * not use, so that counting it afterwards tells which pixels were painted.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/BitmapButton.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace {

// Low byte first, the byte order of bitmap resources, whatever the order of the host.
void Put32(std::vector<BYTE>& b, DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& b, WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
}

// A bottom-up 4-bit 4 x 2 bitmap resource: the top row shows table entries 0..3 (black, dark
// grey, light grey, white), the bottom row entry 4 (red) four times.
std::vector<BYTE> TestBitmap() {
    std::vector<BYTE> b;
    Put32(b, 40);
    Put32(b, 4);
    Put32(b, 2);
    Put16(b, 1);
    Put16(b, 4);
    for (int i = 0; i < 6; ++i) Put32(b, 0);  // compression, size, resolution, colours used, important
    // Entries are 0x00RRGGBB, the reverse of a COLORREF: 0xFF0000 is red here and is read back as
    // RGB(255, 0, 0). The entries not listed are zero.
    const DWORD table[16] = {0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xFF0000};
    for (DWORD c : table) Put32(b, c);
    for (BYTE v : {0x44, 0x44, 0, 0}) b.push_back(v);  // bottom row first
    // The high four bits are the left pixel, so 0x01, 0x23 gives entries 0, 1, 2, 3. Four pixels
    // take two bytes, and two zeros pad the row to the four-byte boundary.
    for (BYTE v : {0x01, 0x23, 0, 0}) b.push_back(v);
    return b;
}

HINSTANCE Module() {
    // The static makes the registration happen once, at the first call, whichever test runs first.
    static HINSTANCE module = [] {
        HINSTANCE m = ResourceModuleHandle(u"talvo-test-bitmaps");
        std::vector<BYTE> bitmap = TestBitmap();
        ResourceRegisterData(m, RT_BITMAP, MAKEINTRESOURCEW(301), bitmap.data(), static_cast<DWORD>(bitmap.size()));
        // The same bitmap cut short inside its pixels.
        ResourceRegisterData(m, RT_BITMAP, MAKEINTRESOURCEW(302), bitmap.data(), static_cast<DWORD>(bitmap.size() - 3));
        return m;
    }();
    return module;
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap);
    COLORREF c = GetPixel(mem, x, y);
    // The bitmap must be out of the DC before the caller can delete it.
    SelectObject(mem, old);
    DeleteDC(mem);
    return c;
}

}  // namespace

TEST(BitmapButton, SystemColoursReplaceTheFourGreys) {
    HBITMAP bitmap = LoadSysColorBitmap(Module(), 301, FALSE, COLOR_BTNTEXT, COLOR_HIGHLIGHT, COLOR_BTNFACE,
                                        COLOR_INFOBK);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(PixelOf(bitmap, 1, 0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(PixelOf(bitmap, 2, 0), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelOf(bitmap, 3, 0), GetSysColor(COLOR_INFOBK));
    EXPECT_EQ(PixelOf(bitmap, 0, 1), RGB(255, 0, 0));  // other colours stay
    DeleteObject(bitmap);

    // Mono: light grey becomes the third colour, everything else the second.
    bitmap = LoadSysColorBitmap(Module(), 301, TRUE, COLOR_BTNTEXT, COLOR_HIGHLIGHT, COLOR_BTNFACE, COLOR_INFOBK);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(PixelOf(bitmap, 2, 0), GetSysColor(COLOR_BTNFACE));
    // This pixel was red: in mono other colours are replaced too, not just the greys.
    EXPECT_EQ(PixelOf(bitmap, 3, 1), GetSysColor(COLOR_HIGHLIGHT));
    DeleteObject(bitmap);

    EXPECT_EQ(LoadSysColorBitmap(Module(), 399, FALSE, 0, 0, 0, 0), nullptr);  // no such bitmap
    EXPECT_EQ(LoadSysColorBitmap(Module(), 302, FALSE, 0, 0, 0, 0), nullptr);  // cut short
}

TEST(BitmapButton, FaceBitmapAndEdgeOfAnOwnerDrawnButton) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    for (bool pressed : {false, true}) {
        Canvas c(20, 10, RGB(1, 2, 3));
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = pressed ? ODS_SELECTED : 0;
        item.hDC = c.dc;
        item.rcItem = RECT{0, 0, 20, 10};
        DrawBitmapButton(Module(), 301, &item, 1);
        // Centred: x = (20 - 4) / 2, y = (10 - 2) / 2, one pixel further when pressed.
        const int p = pressed ? 1 : 0;
        // The bitmap's corner lands at (8, 4), or (9, 5) when pressed; its black, dark grey and
        // white pixels show the text, shadow and highlight colours.
        EXPECT_EQ(c.at(8 + p, 4 + p), GetSysColor(COLOR_BTNTEXT));
        EXPECT_EQ(c.at(9 + p, 4 + p), GetSysColor(COLOR_BTNSHADOW));
        EXPECT_EQ(c.at(11 + p, 4 + p), GetSysColor(COLOR_BTNHIGHLIGHT));
        EXPECT_EQ(c.at(8 + p, 5 + p), RGB(255, 0, 0));
        EXPECT_EQ(c.at(4, 4), face);
        EXPECT_NE(c.at(0, 0), face);  // the edge
        // None of the canvas colour is left, so the whole rectangle was painted.
        EXPECT_EQ(c.count(RGB(1, 2, 3)), 0);
    }

    // Left and right alignment.
    Canvas left(20, 10), right(20, 10);
    // The last argument of DrawBitmapButton places the bitmap: 0 left, 1 centred, 2 right. With
    // itemState zero the button is not pressed and nothing is shifted.
    DRAWITEMSTRUCT item = {};
    item.itemAction = ODA_DRAWENTIRE;
    item.rcItem = RECT{0, 0, 20, 10};
    item.hDC = left.dc;
    DrawBitmapButton(Module(), 301, &item, 0);
    // Column 1 holds the black pixel but is covered by the edge, so the dark grey one in column 2
    // is checked.
    EXPECT_EQ(left.at(2, 4), GetSysColor(COLOR_BTNSHADOW));  // from x = 1, under the two-pixel edge
    item.hDC = right.dc;
    DrawBitmapButton(Module(), 301, &item, 2);
    // The bitmap starts at column 15, one pixel short of the right side; two further on is its
    // light grey pixel.
    EXPECT_EQ(right.at(20 - 4 - 1, 4), GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(right.at(20 - 4 - 1 + 2, 4), GetSysColor(COLOR_BTNFACE));
}

TEST(BitmapButton, FocusOnlyDrawLeavesTheButtonUntouched) {
    Canvas c(20, 10, RGB(1, 2, 3));
    DRAWITEMSTRUCT item = {};
    item.itemAction = ODA_FOCUS;
    item.hDC = c.dc;
    item.rcItem = RECT{0, 0, 20, 10};
    DrawBitmapButton(Module(), 301, &item, 1);
    EXPECT_EQ(c.count(RGB(1, 2, 3)), 200);

    // A missing bitmap still gives the face.
    item.itemAction = ODA_DRAWENTIRE;
    DrawBitmapButton(Module(), 399, &item, 1);
    // The canvas was still untouched, so all 20 x 10 pixels come from this draw; the face fills
    // even the border, with no edge drawn.
    EXPECT_EQ(c.count(GetSysColor(COLOR_BTNFACE)), 200);
}
