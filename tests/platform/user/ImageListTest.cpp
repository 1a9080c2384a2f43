/*
 * Checks the image list calls with small bitmaps built in memory, looking at return values, counts
 * and single pixels read back after a draw. The tests get their pictures from strip, which also
 * makes the bitmap behind Canvas. Canvas starts blue, so a pixel still blue after a draw was left
 * unpainted or fully see-through. Lists take copies of the pixels, so a test destroys its lists
 * and deletes its source bitmaps separately.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommCtrl.h"

namespace {

// A 32-bit top-down bitmap with pixels 0xAARRGGBB from `at`.
HBITMAP strip(int w, int h, const std::function<uint32_t(int, int)>& at) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // The minus sign makes row 0 the top one. With a positive height the loop below would fill the
    // picture upside down, and tests whose rows differ would read the wrong half.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    // At 32 bits a pixel, rows have no padding, so row y starts exactly y * w pixels in.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[y * w + x] = at(x, y);
    return b;
}

// Pixels hold red in the high byte, while a COLORREF holds it in the low one: 0xFF0000 here reads
// back as RGB(255, 0, 0). The top byte is zero, so these colours carry no alpha.
constexpr uint32_t kRed = 0xFF0000, kMagenta = 0xFF00FF, kWhite = 0xFFFFFF;

// A surface to draw on, blue all over.
struct Canvas {
    // Members are initialised in the order declared: old needs both the DC and the bitmap, so it
    // must stay last.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = strip(32, 8, [](int, int) { return 0x0000FFu; });
    HGDIOBJ old = SelectObject(dc, bitmap);
    ~Canvas() {
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
};

TEST(ImageList, AddRemoveAndCount) {
    HIMAGELIST l = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 0, 0);
    ASSERT_NE(l, nullptr);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(l, &cx, &cy));
    EXPECT_EQ(cx, 8);
    HBITMAP three = strip(24, 8, [](int x, int) { return x < 8 ? kRed : x < 16 ? 0x00FF00u : kMagenta; });
    HBITMAP narrow = strip(5, 8, [](int, int) { return kRed; });
    // A strip is cut into images by width: 24 / 8 = 3. The result is the index of the first new
    // image, so 0 here and 3 for the next call, with 6 in all.
    EXPECT_EQ(ImageList_Add(l, three, nullptr), 0);
    EXPECT_EQ(ImageList_AddMasked(l, three, RGB(255, 0, 255)), 3);
    EXPECT_EQ(ImageList_GetImageCount(l), 6);
    EXPECT_EQ(ImageList_Add(l, narrow, nullptr), -1);  // narrower than one image
    EXPECT_EQ(ImageList_Add(l, nullptr, nullptr), -1);
    EXPECT_TRUE(ImageList_Remove(l, 1));
    EXPECT_FALSE(ImageList_Remove(l, 9));
    EXPECT_EQ(ImageList_GetImageCount(l), 5);
    IMAGEINFO info = {};
    // Images lie side by side, so image 2 starts at x = 2 * 8 = 16.
    ASSERT_TRUE(ImageList_GetImageInfo(l, 2, &info));
    EXPECT_EQ(info.rcImage.left, 16);
    EXPECT_NE(info.hbmMask, nullptr);
    EXPECT_TRUE(ImageList_RemoveAll(l));
    EXPECT_EQ(ImageList_GetImageCount(l), 0);
    EXPECT_TRUE(ImageList_Destroy(l));
    // A list that is gone, or never was, is refused.
    EXPECT_FALSE(ImageList_Destroy(l));
    EXPECT_EQ(ImageList_GetImageCount(l), 0);
    EXPECT_EQ(ImageList_Add(l, three, nullptr), -1);
    // Sizes that would ask for gigabytes are refused, not tried.
    EXPECT_EQ(ImageList_Create(0, 8, ILC_COLOR24, 0, 0), nullptr);
    EXPECT_EQ(ImageList_Create(100000, 100000, ILC_COLOR24, 0, 0), nullptr);
    HIMAGELIST big = ImageList_Create(1024, 1024, ILC_COLOR32, 0, 0);
    // One image takes 1024 * 1024 * 4 bytes, or 4 MiB, so a million would need about 4 TB. The
    // refusal must leave the list usable, as the next call shows.
    EXPECT_FALSE(ImageList_SetImageCount(big, 1000000));
    EXPECT_TRUE(ImageList_SetImageCount(big, 2));
    EXPECT_EQ(ImageList_GetImageCount(big), 2);
    ImageList_Destroy(big);
    DeleteObject(three);
    DeleteObject(narrow);
}

TEST(ImageList, DrawsThroughTheMaskOnTheBackground) {
    HIMAGELIST l = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 1, 1);
    // Left half red, right half the mask colour.
    HBITMAP image = strip(8, 8, [](int x, int) { return x < 4 ? kRed : kMagenta; });
    ASSERT_EQ(ImageList_AddMasked(l, image, RGB(255, 0, 255)), 0);
    EXPECT_EQ(ImageList_GetBkColor(l), CLR_NONE);
    // CLR_INVALID in left is a marker for "no exact colour": the loop then checks for grey or for
    // a blend, depending on state.
    struct Case {
        COLORREF bk;
        UINT style;
        DWORD state;
        COLORREF left, right;
    } cases[] = {
        {CLR_NONE, ILD_NORMAL, 0, RGB(255, 0, 0), RGB(0, 0, 255)},           // no background: see-through
        {RGB(0, 255, 0), ILD_NORMAL, 0, RGB(255, 0, 0), RGB(0, 255, 0)},     // the list's background
        {RGB(0, 255, 0), ILD_TRANSPARENT, 0, RGB(255, 0, 0), RGB(0, 0, 255)},
        {CLR_NONE, ILD_BLEND50, 0, CLR_INVALID, RGB(0, 0, 255)},              // half the white foreground
        {CLR_NONE, ILD_TRANSPARENT, ILS_SATURATE, CLR_INVALID, RGB(0, 0, 255)},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        ImageList_SetBkColor(l, c.bk);
        // cx and cy stay 0, which asks for the whole image.
        IMAGELISTDRAWPARAMS p = {};
        p.cbSize = sizeof p;
        p.himl = l;
        p.i = 0;
        p.hdcDst = canvas.dc;
        // The image covers columns 10 to 17: x = 11 falls in the red half, x = 15 in the masked
        // half and x = 9 just outside.
        p.x = 10;
        p.y = 0;
        // CLR_DEFAULT defers to the list's own background, so the colour set from c.bk decides.
        p.rgbBk = CLR_DEFAULT;
        p.rgbFg = RGB(255, 255, 255);
        p.fStyle = c.style;
        p.fState = c.state;
        ASSERT_TRUE(ImageList_DrawIndirect(&p));
        EXPECT_EQ(canvas.at(9, 3), RGB(0, 0, 255));  // nothing outside the image
        EXPECT_EQ(canvas.at(15, 3), c.right) << c.style;
        COLORREF left = canvas.at(11, 3);
        if (c.left != CLR_INVALID) {
            EXPECT_EQ(left, c.left) << c.style;
        } else if (c.state & ILS_SATURATE) {
            // Grey: all three the same.
            EXPECT_EQ(GetRValue(left), GetGValue(left));
            EXPECT_EQ(GetGValue(left), GetBValue(left));
        } else {
            // Half red, half white.
            EXPECT_NEAR(GetRValue(left), 255, 1);
            // (0 + 255) / 2 is 127.5, so the tolerance allows for rounding either way.
            EXPECT_NEAR(GetGValue(left), 128, 2);
            EXPECT_NEAR(GetBValue(left), 128, 2);
        }
    }
    // The list holds only image 0. The temporary Canvas lives until the whole expression ends, so
    // its DC is valid during the call.
    EXPECT_FALSE(ImageList_Draw(l, 1, Canvas().dc, 0, 0, ILD_NORMAL));
    ImageList_Destroy(l);
    DeleteObject(image);
}

// An image without a mask is copied as it is, from the list's picture of every image, which a
// replaced or removed image makes again: the second draw shows the new pixels, not the old ones.
TEST(ImageList, AnOpaqueImageShowsWhatTheListHoldsAfterItChanges) {
    HIMAGELIST l = ImageList_Create(8, 8, ILC_COLOR24, 3, 0);
    // Image 1 is green above and white below, so reading rows 1 and 6 would also catch a picture
    // drawn upside down.
    HBITMAP three = strip(24, 8, [](int x, int y) { return x < 8 ? kRed : x < 16 ? (y < 4 ? 0x00FF00u : kWhite) : kMagenta; });
    HBITMAP grey = strip(8, 8, [](int, int) { return 0x808080u; });
    ASSERT_EQ(ImageList_Add(l, three, nullptr), 0);
    // The steps build on each other and must stay in order. Replacing image 1 gives red, grey,
    // magenta; removing image 0 moves grey to index 0; removing it again leaves magenta there.
    struct Step {
        std::function<void()> change;
        int image;
        COLORREF top, bottom;
    } steps[] = {
        {[] {}, 1, RGB(0, 255, 0), RGB(255, 255, 255)},
        {[] {}, 2, RGB(255, 0, 255), RGB(255, 0, 255)},
        {[&] { ImageList_Replace(l, 1, grey, nullptr); }, 1, RGB(128, 128, 128), RGB(128, 128, 128)},
        {[&] { ImageList_Remove(l, 0); }, 0, RGB(128, 128, 128), RGB(128, 128, 128)},
        {[&] { ImageList_Remove(l, 0); }, 0, RGB(255, 0, 255), RGB(255, 0, 255)},
    };
    for (const Step& s : steps) {
        s.change();
        Canvas canvas;
        ASSERT_TRUE(ImageList_Draw(l, s.image, canvas.dc, 10, 0, ILD_NORMAL));
        EXPECT_EQ(canvas.at(9, 1), RGB(0, 0, 255));  // nothing outside the image
        EXPECT_EQ(canvas.at(18, 1), RGB(0, 0, 255));
        EXPECT_EQ(canvas.at(10, 1), s.top) << s.image;
        EXPECT_EQ(canvas.at(17, 6), s.bottom) << s.image;
    }
    // Part of an image, from an offset in it.
    Canvas canvas;
    IMAGELISTDRAWPARAMS p = {};
    p.cbSize = sizeof p;
    p.himl = l;
    p.i = 0;
    p.hdcDst = canvas.dc;
    p.x = 0;
    p.y = 0;
    p.cx = 3;
    p.cy = 8;
    // Columns 6 and 7 are all that remain of an 8-wide image, so a request for 3 columns paints
    // just x = 0 and 1.
    p.xBitmap = 6;
    p.rgbBk = CLR_DEFAULT;
    p.fStyle = ILD_NORMAL;
    ASSERT_TRUE(ImageList_DrawIndirect(&p));
    EXPECT_EQ(canvas.at(1, 1), RGB(255, 0, 255));
    EXPECT_EQ(canvas.at(2, 1), RGB(0, 0, 255));  // only the two columns left of the offset
    ImageList_Destroy(l);
    DeleteObject(three);
    DeleteObject(grey);
}

TEST(ImageList, MaskBitmapsAndAlpha) {
    // A separate mask: white is background.
    HIMAGELIST l = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 0, 0);
    HBITMAP image = strip(4, 4, [](int, int) { return kRed; });
    // Rows 0 and 1 are masked out, so row 0 keeps the canvas blue and row 3 shows red.
    HBITMAP mask = strip(4, 4, [](int, int y) { return y < 2 ? kWhite : 0u; });
    ASSERT_EQ(ImageList_Add(l, image, mask), 0);
    Canvas a;
    ASSERT_TRUE(ImageList_Draw(l, 0, a.dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(a.at(1, 0), RGB(0, 0, 255));
    EXPECT_EQ(a.at(1, 3), RGB(255, 0, 0));
    // A 32-bit list blends images that carry alpha.
    HIMAGELIST alpha = ImageList_Create(4, 4, ILC_COLOR32, 0, 0);
    // Alpha 0x80 is 128 of 255, and the red is not premultiplied. Over blue, that gives red 255 *
    // 128 / 255 = 128 and blue 255 * 127 / 255 = 127.
    HBITMAP half = strip(4, 4, [](int, int) { return 0x80FF0000u; });
    ASSERT_EQ(ImageList_Add(alpha, half, nullptr), 0);
    Canvas b;
    ASSERT_TRUE(ImageList_Draw(alpha, 0, b.dc, 0, 0, ILD_NORMAL));
    COLORREF mixed = b.at(2, 2);
    EXPECT_NEAR(GetRValue(mixed), 128, 2);
    EXPECT_NEAR(GetBValue(mixed), 127, 2);
    // A 24-bit list takes the same picture opaque.
    HIMAGELIST opaque = ImageList_Create(4, 4, ILC_COLOR24, 0, 0);
    ImageList_Add(opaque, half, nullptr);
    Canvas c;
    ImageList_Draw(opaque, 0, c.dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(c.at(2, 2), RGB(255, 0, 0));
    HIMAGELIST copy = ImageList_Duplicate(l);
    EXPECT_EQ(ImageList_GetImageCount(copy), 1);
    // The duplicate is a list in its own right and is destroyed along with the one it came from.
    for (HIMAGELIST x : {l, alpha, opaque, copy}) ImageList_Destroy(x);
    for (HBITMAP x : {image, mask, half}) DeleteObject(x);
}

}  // namespace
