// The skin bitmaps of the entry fields and drop buttons: the bitmap cache tints only grey pixels,
// so every pixel must be grey, and the rim and arrow must sit where the controls expect them.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/ResourceImage.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

struct SkinCase {
    WORD id;
    int width;
    int height;
    POINT rim;    // a pixel of the dark rim
    POINT face;   // a pixel of the light face
};

TEST(SkinBitmapsTest, FieldAndDropButtonAreGreyWithARimAroundALighterFace) {
    HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(module, nullptr);
    // 16022's arrow: four rows (7, 5, 3, 1 pixels) from row 8, centred on column 8.
    const SkinCase cases[] = {{16021, 256, 20, {0, 10}, {100, 10}}, {16022, 17, 20, {8, 8}, {2, 10}}};
    for (const SkinCase& c : cases) {
        SCOPED_TRACE(c.id);
        HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(c.id));
        ASSERT_NE(bitmap, nullptr);
        BITMAP bm = {};
        ASSERT_TRUE(GetObjectW(bitmap, sizeof bm, &bm));
        EXPECT_EQ(bm.bmWidth, c.width);
        EXPECT_EQ(bm.bmHeight, c.height);
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, bitmap);
        int coloured = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                COLORREF p = GetPixel(dc, x, y);
                if (GetRValue(p) != GetGValue(p) || GetGValue(p) != GetBValue(p)) ++coloured;
            }
        EXPECT_EQ(coloured, 0);
        EXPECT_LT(GetRValue(GetPixel(dc, c.rim.x, c.rim.y)), 0x60);
        EXPECT_GT(GetRValue(GetPixel(dc, c.face.x, c.face.y)), 0xC0);
        if (c.id == 16022) {
            EXPECT_LT(GetRValue(GetPixel(dc, 5, 8)), 0x60);   // the arrow's widest row
            EXPECT_GT(GetRValue(GetPixel(dc, 4, 8)), 0xC0);
            EXPECT_GT(GetRValue(GetPixel(dc, 7, 11)), 0xB0);  // its tip is one pixel
        }
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    FreeLibrary(module);
}

}  // namespace

namespace {

// The record-arm key strip: five 22-pixel keys side by side (off, hot, pressed, disabled, lit)
// with lamp 0xf0483c on face 0x3a3f47. Centre pixels worked out from the drawing's mixes.
TEST(SkinBitmapsTest, RecordArmKeysShowTheLampDimmedLitAndGreyed) {
    HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(module, nullptr);
    HBITMAP strip = LoadBitmapW(module, MAKEINTRESOURCEW(403));
    ASSERT_NE(strip, nullptr);
    BITMAP bm = {};
    ASSERT_TRUE(GetObjectW(strip, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 5 * 22);
    EXPECT_EQ(bm.bmHeight, 22);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, strip);
    struct Key {
        int index;
        COLORREF centre;
    } keys[] = {
        {0, RGB(131, 67, 67)},   // off: lamp mixed 60 % towards the face
        {4, RGB(240, 72, 60)},   // lit: the lamp itself
        {3, RGB(92, 92, 92)},    // disabled: the half-lit lamp in grey
    };
    for (const Key& k : keys) {
        EXPECT_EQ(GetPixel(dc, k.index * 22 + 11, 11), k.centre) << k.index;
        EXPECT_EQ(GetPixel(dc, k.index * 22, 5), RGB(24, 26, 30)) << k.index;  // the rim
    }
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(strip);
    FreeLibrary(module);
}

}  // namespace
