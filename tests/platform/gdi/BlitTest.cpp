// Block transfers: ROP3 codes, monochrome conversions, stretching, colour keys and blending.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/win/Errors.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

struct Rop3Case {
    DWORD rop;
    COLORREF expected;
};

TEST(GdiBlit, Rop3CodesOnKnownPixels) {
    // Source F0 CC 0F, destination AA 55 33, brush 0F F0 55 (R G B); results by hand.
    const COLORREF S = RGB(0xF0, 0xCC, 0x0F), D = RGB(0xAA, 0x55, 0x33), P = RGB(0x0F, 0xF0, 0x55);
    const Rop3Case cases[] = {
        {SRCCOPY, S},
        {SRCAND, RGB(0xA0, 0x44, 0x03)},
        {SRCPAINT, RGB(0xFA, 0xDD, 0x3F)},
        {SRCINVERT, RGB(0x5A, 0x99, 0x3C)},
        {SRCERASE, RGB(0x50, 0x88, 0x0C)},
        {NOTSRCCOPY, RGB(0x0F, 0x33, 0xF0)},
        {NOTSRCERASE, RGB(0x05, 0x22, 0xC0)},
        {MERGECOPY, RGB(0x00, 0xC0, 0x05)},
        {MERGEPAINT, RGB(0xAF, 0x77, 0xF3)},
        {PATCOPY, P},
        {PATINVERT, RGB(0xA5, 0xA5, 0x66)},
        {DSTINVERT, RGB(0x55, 0xAA, 0xCC)},
        {BLACKNESS, kBlack},
        {WHITENESS, kWhite},
    };
    Canvas src(4, 4, S);
    for (const auto& c : cases) {
        Canvas dst(4, 4, D);
        HBRUSH b = CreateSolidBrush(P);
        HGDIOBJ old = SelectObject(dst.dc, b);
        EXPECT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, c.rop)) << std::hex << c.rop;
        EXPECT_EQ(dst.at(1, 1), c.expected) << std::hex << c.rop;
        EXPECT_EQ(dst.at(2, 2), c.expected) << std::hex << c.rop;
        EXPECT_EQ(dst.at(0, 0), D);
        EXPECT_EQ(dst.at(3, 3), D);
        SelectObject(dst.dc, old);
        DeleteObject(b);
    }
    // PatBlt takes only the ROPs without a source.
    Canvas dst(4, 4, D);
    EXPECT_TRUE(PatBlt(dst.dc, 0, 0, 4, 4, DSTINVERT));
    EXPECT_EQ(dst.at(3, 3), RGB(0x55, 0xAA, 0xCC));
    EXPECT_FALSE(PatBlt(dst.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 4, 4, nullptr, 0, 0, SRCCOPY));
}

TEST(GdiBlit, MonochromeSourcesUseTextAndBackgroundColours) {
    HDC mono = CreateCompatibleDC(nullptr);
    const BYTE bits[2] = {0x40, 0};  // pixel 0 black (0), pixel 1 white (1)
    HBITMAP mb = CreateBitmap(2, 1, 1, 1, bits);
    HGDIOBJ oldMono = SelectObject(mono, mb);
    Canvas dst(2, 1, RGB(0x33, 0x66, 0x99));
    SetTextColor(dst.dc, kRed);
    SetBkColor(dst.dc, kBlue);
    BitBlt(dst.dc, 0, 0, 2, 1, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(dst.at(0, 0), kRed);
    EXPECT_EQ(dst.at(1, 0), kBlue);

    // A stipple through SRCAND: black where the mask is 0, the destination kept where it is 1.
    Canvas dst2(2, 1, RGB(0x33, 0x66, 0x99));
    SetTextColor(dst2.dc, kBlack);
    SetBkColor(dst2.dc, kWhite);
    BitBlt(dst2.dc, 0, 0, 2, 1, mono, 0, 0, SRCAND);
    EXPECT_EQ(dst2.at(0, 0), kBlack);
    EXPECT_EQ(dst2.at(1, 0), RGB(0x33, 0x66, 0x99));

    // Colour to monochrome: pixels of the source's background colour become white (1).
    Canvas src(2, 1, RGB(10, 20, 30));
    src.set(1, 0, RGB(10, 20, 31));
    SetBkColor(src.dc, RGB(10, 20, 30));
    BitBlt(mono, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY);
    BYTE out[2] = {0xFF, 0xFF};
    EXPECT_EQ(GetBitmapBits(mb, 2, out), 2);
    EXPECT_EQ(out[0] & 0xC0, 0x80);
    SelectObject(mono, oldMono);
    DeleteObject(mb);
    DeleteDC(mono);
}

TEST(GdiBlit, StretchBltScalesAndMirrors) {
    Canvas src(2, 1);
    src.set(0, 0, kRed);
    src.set(1, 0, kBlue);
    Canvas dst(4, 2);
    EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.at(0, 0), kRed);
    EXPECT_EQ(dst.at(1, 0), kRed);
    EXPECT_EQ(dst.at(2, 0), kBlue);
    EXPECT_EQ(dst.at(3, 0), kBlue);
    EXPECT_TRUE(StretchBlt(dst.dc, 4, 1, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(dst.at(0, 1), kBlue);
    EXPECT_EQ(dst.at(3, 1), kRed);

    // Shrinking: HALFTONE averages the pixels it drops, COLORONCOLOR keeps one of them.
    Canvas small(1, 1);
    EXPECT_EQ(SetStretchBltMode(small.dc, HALFTONE), BLACKONWHITE);
    StretchBlt(small.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(small.at(0, 0), RGB(128, 0, 128));
    SetStretchBltMode(small.dc, COLORONCOLOR);
    StretchBlt(small.dc, 0, 0, 1, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_TRUE(small.at(0, 0) == kRed || small.at(0, 0) == kBlue);

    // Overlapping copy within one surface moves the original pixels.
    Canvas one(4, 1);
    one.set(0, 0, kRed);
    one.set(1, 0, kBlue);
    BitBlt(one.dc, 1, 0, 2, 1, one.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(one.at(1, 0), kRed);
    EXPECT_EQ(one.at(2, 0), kBlue);
}

TEST(GdiBlit, TransparentBltSkipsTheKeyColour) {
    const COLORREF magenta = RGB(255, 0, 255);
    Canvas src(2, 2, magenta);
    src.set(1, 1, kRed);
    Canvas dst(4, 4, kBlue);
    EXPECT_TRUE(TransparentBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, magenta));
    EXPECT_EQ(dst.at(0, 0), kBlue);
    EXPECT_EQ(dst.at(1, 1), kBlue);
    EXPECT_EQ(dst.at(2, 2), kRed);
    EXPECT_EQ(dst.at(3, 3), kRed);
    EXPECT_FALSE(TransparentBlt(dst.dc, 0, 0, -4, 4, src.dc, 0, 0, 2, 2, magenta));
}

TEST(GdiBlit, AlphaBlendArithmetic) {
    {
        // Constant alpha 128: 200*128/255 = 100.4, (100*128 + 100*127)/255 = 100, 255*127/255 = 127.
        Canvas src(1, 1, RGB(200, 100, 0));
        Canvas dst(1, 1, RGB(0, 100, 255));
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
        EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(dst.at(0, 0), RGB(100, 100, 127));
    }
    {
        // Premultiplied source (R 128, G 64, B 0, alpha 128) over (0, 200, 255):
        // G = 64 + 200*127/255 = 64 + 99.6, B = 255*127/255.
        Canvas src(1, 1);
        src.bits[0] = 0x80804000u;
        Canvas dst(1, 1, RGB(0, 200, 255));
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(dst.at(0, 0), RGB(128, 164, 127));
        // With constant alpha 128 as well: alpha 64, R 64, G 32 + 200*191/255 = 32 + 149.8, B 191.
        Canvas dst2(1, 1, RGB(0, 200, 255));
        bf.SourceConstantAlpha = 128;
        EXPECT_TRUE(AlphaBlend(dst2.dc, 0, 0, 1, 1, src.dc, 0, 0, 1, 1, bf));
        EXPECT_EQ(dst2.at(0, 0), RGB(64, 182, 191));
    }
    {
        Canvas src(2, 2, kRed);
        Canvas dst(4, 4, kBlue);
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, 0};
        EXPECT_TRUE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, bf)) << "stretching is allowed";
        EXPECT_EQ(dst.at(3, 3), kRed);
        SetLastError(0);
        EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 3, 2, bf)) << "source outside its bitmap";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 2, dst.dc, 1, 1, 2, 2, bf)) << "overlap on one surface";
        bf.BlendOp = 1;
        EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 2, src.dc, 0, 0, 2, 2, bf));
    }
}

// A plain copy at one size, worked out pixel by pixel here: each destination pixel inside the clip
// and the rectangle takes its source pixel whole (the reserved byte too), unless that pixel lies
// outside the source; the rest keep theirs. The clip has two parts and a hole between them.
TEST(GdiBlit, ACopyAtOneSizeTakesEachSourcePixelInsideTheClipAndTheSource) {
    struct Case {
        int x, y, w, h, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 8, 6, 0, 0},    // the whole surface
        {2, 1, 5, 4, 1, 1},    // inside both
        {0, 0, 8, 6, -3, -2},  // the source starts right of and below the destination's corner
        {1, 0, 7, 6, 4, 3},    // the source ends inside the rectangle
        {-2, -1, 12, 9, 0, 0}, // the rectangle past the surface on every side
        {3, 2, 4, 3, 9, 9},    // no source pixel at all
    };
    const int W = 8, H = 6, SW = 6, SH = 5;
    auto sourcePixel = [](int x, int y) { return 0x7F000000u | uint32_t(x * 20) << 16 | uint32_t(y * 30) << 8 | 0x11u; };
    auto oldPixel = [](int x, int y) { return uint32_t(x + 8 * y) << 8; };
    auto inClip = [](int x, int y) { return (x < 3 && y < 4) || (x >= 5 && y >= 1); };
    for (const Case& c : cases) {
        gditest::Canvas src(SW, SH), dst(W, H);
        for (int y = 0; y < SH; ++y)
            for (int x = 0; x < SW; ++x) src.bits[y * SW + x] = sourcePixel(x, y);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) dst.bits[y * W + x] = oldPixel(x, y);
        HRGN clip = CreateRectRgn(0, 0, 3, 4), right = CreateRectRgn(5, 1, W, H);
        CombineRgn(clip, clip, right, RGN_OR);
        SelectClipRgn(dst.dc, clip);
        DeleteObject(clip);
        DeleteObject(right);
        ASSERT_TRUE(BitBlt(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, SRCCOPY));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int u = c.sx + x - c.x, v = c.sy + y - c.y;
                const bool copied = inClip(x, y) && x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h && u >= 0 &&
                                    v >= 0 && u < SW && v < SH;
                EXPECT_EQ(dst.bits[y * W + x], copied ? sourcePixel(u, v) : oldPixel(x, y))
                    << "pixel " << x << "," << y << " of the copy to " << c.x << "," << c.y << " from " << c.sx << ","
                    << c.sy;
            }
    }
}

// A copy inside one surface reads the pixels as they were before it (scrolling a view).
TEST(GdiBlit, ACopyWithinOneSurfaceReadsThePixelsAsTheyWere) {
    const int W = 7, H = 4;
    for (const int dx : {-2, 2}) {
        gditest::Canvas c(W, H);
        for (int i = 0; i < W * H; ++i) c.bits[i] = uint32_t(i + 1);
        ASSERT_TRUE(BitBlt(c.dc, dx, 1, W, 2, c.dc, 0, 0, SRCCOPY));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int u = x - dx, v = y - 1;
                const bool copied = y >= 1 && y < 3 && u >= 0 && u < W;
                EXPECT_EQ(c.bits[y * W + x], copied ? uint32_t(v * W + u + 1) : uint32_t(y * W + x + 1))
                    << x << "," << y << " moved by " << dx;
            }
    }
}

}  // namespace
