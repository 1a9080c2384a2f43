/*
 * Checks an off-screen DC that collects drawing for a target DC and copies it over in its
 * destructor, within the clip box set on the target beforehand. Each test starts from a small
 * white bitmap and paints through the memory DC in an inner block, so the copy happens at that
 * block's closing brace. Pixels read afterwards show what reached the target, or a bitmap supplied
 * by the caller.
 */
#include "ui/framework/MemDC.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// A 40 x 30 target filled white.
struct Target {
    CDC dc;
    CBitmap bmp;
    CBitmap* old = nullptr;
    Target() {
        dc.CreateCompatibleDC(nullptr);
        bmp.CreateBitmap(40, 30, 1, 32, nullptr);
        old = dc.SelectObject(&bmp);
        dc.FillSolidRect(0, 0, 40, 30, kWhite);
    }
    // Members are destroyed in reverse order, bmp before dc, and GDI does not delete a bitmap that
    // is still selected into a DC.
    ~Target() { dc.SelectObject(old); }
};

TEST(MemDCTest, CopiesOnlyTheClipBoxAtItsPlace) {
    Target t;
    t.dc.IntersectClipRect(10, 5, 20, 15);
    {
        CMemDC mem(&t.dc);
        EXPECT_EQ(mem.Area().left, 10);
        EXPECT_EQ(mem.Area().bottom, 15);
        // Same logical coordinates as the target: paint far more than the clip box.
        mem.FillSolidRect(0, 0, 40, 30, kRed);
        mem.SetPixel(10, 5, RGB(0, 0, 255));
        // Nothing reaches the target before the end of the paint.
        EXPECT_EQ(t.dc.GetPixel(12, 7), kWhite);
    }
    // The clip is lifted first because GetPixel returns CLR_INVALID outside it, not the white to
    // compare.
    t.dc.SelectClipRgn(nullptr);
    // Right and bottom are exclusive: (19, 14) is the last red corner, (20, 10) and (15, 15) lie
    // just past it.
    struct Case { int x, y; COLORREF want; } cases[] = {
        {10, 5, RGB(0, 0, 255)}, {11, 5, kRed}, {19, 14, kRed}, {9, 5, kWhite},
        {20, 10, kWhite},         {15, 15, kWhite}, {15, 4, kWhite}, {0, 0, kWhite},
    };
    for (const Case& c : cases) EXPECT_EQ(t.dc.GetPixel(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(MemDCTest, SuppliedBitmapStaysTheCallersAndHoldsThePicture) {
    Target t;
    CBitmap own;
    own.CreateBitmap(40, 30, 1, 32, nullptr);
    {
        CMemDC mem(&t.dc, &own);
        mem.FillSolidRect(0, 0, 40, 30, kRed);
    }
    ASSERT_NE(own.GetSafeHandle(), nullptr);
    BITMAP info{};
    ASSERT_NE(own.GetBitmap(&info), 0);
    EXPECT_EQ(info.bmWidth, 40);
    // A bitmap can be selected into one DC at a time, so this waits until mem is gone.
    CDC check;
    check.CreateCompatibleDC(nullptr);
    CBitmap* old = check.SelectObject(&own);
    EXPECT_EQ(check.GetPixel(39, 29), kRed);
    check.SelectObject(old);
    EXPECT_EQ(t.dc.GetPixel(39, 29), kRed);
}

TEST(MemDCTest, EmptyClipBoxChangesNothing) {
    Target t;
    t.dc.IntersectClipRect(5, 5, 5, 5);
    {
        CMemDC mem(&t.dc);
        EXPECT_TRUE(IsRectEmpty(&mem.Area()));
        mem.FillSolidRect(0, 0, 40, 30, kRed);
    }
    t.dc.SelectClipRgn(nullptr);
    for (int x : {0, 5, 39}) EXPECT_EQ(t.dc.GetPixel(x, 5), kWhite);
}

}  // namespace
