#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/ColorUtil.h"
#include "tests/support/Contrast.h"

namespace {

struct Hls {
    BYTE h, l, s;
};

std::string Rgb(COLORREF c) {
    return "(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," +
           std::to_string(GetBValue(c)) + ")";
}

}  // namespace

TEST(ColorUtil, RgbToHlsOnTheScaleOf240) {
    struct Case {
        COLORREF rgb;
        Hls hls;
    } cases[] = {
        {RGB(255, 0, 0), {0, 120, 240}},
        {RGB(0, 255, 0), {80, 120, 240}},
        {RGB(0, 0, 255), {160, 120, 240}},
        {RGB(128, 128, 128), {160, 120, 0}},
        {RGB(255, 255, 255), {160, 240, 0}},
        {RGB(0, 0, 0), {160, 0, 0}},
        {RGB(255, 0, 32), {235, 120, 240}},   // hue just below 240
        {RGB(200, 100, 50), {13, 118, 144}},  // lightness below the middle
        {RGB(255, 200, 150), {19, 191, 240}},  // above it
    };
    for (const Case& t : cases) {
        BYTE h = 0, l = 0, s = 0;
        RgbToHls(t.rgb, &h, &l, &s);
        EXPECT_EQ(h, t.hls.h) << Rgb(t.rgb);
        EXPECT_EQ(l, t.hls.l) << Rgb(t.rgb);
        EXPECT_EQ(s, t.hls.s) << Rgb(t.rgb);
    }
}

TEST(ColorUtil, HlsToRgbComesBackWithinRounding) {
    struct Case {
        Hls hls;
        COLORREF rgb;
    } cases[] = {
        {{0, 120, 240}, RGB(255, 0, 0)},
        {{235, 120, 240}, RGB(255, 0, 32)},  // blue hue wraps below 0
        {{13, 118, 144}, RGB(201, 99, 50)},
        {{160, 120, 0}, RGB(127, 127, 127)},  // grey: 120 x 255 / 240 truncated
        {{160, 189, 25}, RGB(196, 196, 206)},
    };
    for (const Case& t : cases)
        EXPECT_EQ(Rgb(HlsToRgb(t.hls.h, t.hls.l, t.hls.s)), Rgb(t.rgb)) << int(t.hls.h) << "," << int(t.hls.l);

    // The channel function: rising, flat, falling, low; hues past 240 come round.
    EXPECT_EQ(HlsToRgbChannel(40, 200, 20), 40 + (160 * 20 + 20) / 40);
    EXPECT_EQ(HlsToRgbChannel(40, 200, 100), 200);
    EXPECT_EQ(HlsToRgbChannel(40, 200, 150), 40 + (160 * 10 + 20) / 40);
    EXPECT_EQ(HlsToRgbChannel(40, 200, 200), 40);
    EXPECT_EQ(HlsToRgbChannel(40, 200, 260), 40 + (160 * 20 + 20) / 40);
}

TEST(ColorUtil, LighterDarkerAndContrastingShades) {
    struct Case {
        const char* what;
        COLORREF got, expected;
    } cases[] = {
        {"lighten red fully", LightenColor(RGB(255, 0, 0), 1.0), RGB(255, 255, 255)},
        {"lighten blue-grey fully", LightenColor(RGB(40, 60, 90), 1.0), RGB(255, 255, 255)},
        {"lighten red by half", LightenColor(RGB(255, 0, 0), 0.5), RGB(255, 128, 128)},
        {"darken red fully", DarkenColor(RGB(255, 0, 0), 1.0), RGB(0, 0, 0)},
        {"darken red by half", DarkenColor(RGB(255, 0, 0), 0.5), RGB(128, 0, 0)},
        {"darken grey by a quarter", DarkenColor(RGB(128, 128, 128), 0.25), RGB(95, 95, 95)},
        {"darken past black", DarkenColor(RGB(255, 0, 0), 2.0), RGB(0, 0, 0)},
        {"contrast of red", AdjustColorContrast(RGB(255, 0, 0), 0.1), RGB(250, 58, 58)},
        {"contrast of white", AdjustColorContrast(RGB(255, 255, 255), 0.2), RGB(196, 196, 206)},
        // Lightness 100 + 255 is past the scale: it stays at the top, it does not wrap to 99.
        {"contrast of a dark grey", AdjustColorContrast(RGB(106, 106, 106), 1.0), RGB(255, 255, 255)},
        {"contrast of black, far", AdjustColorContrast(RGB(0, 0, 0), -1.0), RGB(0, 0, 0)},
    };
    for (const Case& t : cases) EXPECT_EQ(Rgb(t.got), Rgb(t.expected)) << t.what;
}

TEST(ColorUtil, ScaledAndBlendedChannelsRoundAndClamp) {
    EXPECT_EQ(Rgb(ScaleColor(RGB(200, 51, 10), 3, 2)), Rgb(RGB(255, 77, 15)));
    EXPECT_EQ(Rgb(ScaleColor(RGB(200, 51, 10), -1, 1)), Rgb(RGB(0, 0, 0)));
    EXPECT_EQ(Rgb(ScaleColor(RGB(200, 51, 10), 1, 3)), Rgb(RGB(67, 17, 3)));

    const COLORREF from = RGB(0, 100, 255), to = RGB(255, 0, 0);
    EXPECT_EQ(Rgb(BlendColor(from, to, 1, 2)), Rgb(RGB(128, 50, 127)));  // halves away from zero
    EXPECT_EQ(Rgb(BlendColor(from, to, 0, 4)), Rgb(from));
    EXPECT_EQ(Rgb(BlendColor(from, to, 4, 4)), Rgb(to));
    EXPECT_EQ(Rgb(BlendColor(from, to, 2, 1)), Rgb(RGB(255, 0, 0)));  // past the far end
    EXPECT_EQ(Rgb(BlendColor(from, to, 1, 0)), Rgb(from));

    struct {
        INT in;
        DWORD out;
    } clamps[] = {{-5, 0}, {0, 0}, {128, 128}, {255, 255}, {300, 255}, {INT32_MIN, 0}, {INT32_MAX, 255}};
    for (auto c : clamps) EXPECT_EQ(Clamp255(c.in), c.out) << c.in;
}

// Checked against contrast ratios worked by hand from the sRGB luminance: on each ground the
// chosen text reads better than the other; the two greys sit either side of the crossover.
TEST(ColorUtil, ReadableTextIsWhiteOnDarkGroundsAndBlackOnLightOnes) {
    struct {
        COLORREF ground, text;
    } cases[] = {
        {RGB(0, 0, 0), RGB(255, 255, 255)},
        {RGB(255, 255, 255), RGB(0, 0, 0)},
        {RGB(0x6A, 0x72, 0x81), RGB(255, 255, 255)},  // luminance 0.167: white 4.84:1, black 4.34:1
        {RGB(0x82, 0xA0, 0xBE), RGB(0, 0, 0)},        // 0.336: black 7.72:1, white 2.72:1
        {RGB(0x75, 0x75, 0x75), RGB(255, 255, 255)},  // 0.178: white 4.61:1, black 4.56:1
        {RGB(0x77, 0x77, 0x77), RGB(0, 0, 0)},        // 0.184: black 4.69:1, white 4.48:1
        {RGB(0, 0, 255), RGB(255, 255, 255)},
        {RGB(255, 255, 0), RGB(0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadableTextOn(c.ground), c.text) << std::hex << c.ground;
}

// A text colour is moved only as far as the ratio asks, toward the side that reads better: the
// strips' grey label on their grey ground (2.7:1) comes out lighter at 4.5:1 or just above, a
// colour that already reads is kept, and a ratio no colour reaches gives white or black.
TEST(ColorUtil, ReadableTextMovesAColourJustFarEnoughToReadAtTheRatio) {
    struct {
        COLORREF text, ground;
        double ratio;
        COLORREF toward;
        bool kept;
    } cases[] = {
        {0x00B3AEAD, 0x0071645F, 4.5, RGB(255, 255, 255), false},
        {RGB(0x40, 0x40, 0x40), RGB(0x60, 0x60, 0x60), 4.5, RGB(255, 255, 255), false},
        {RGB(0xA0, 0xA0, 0xA0), RGB(0xD0, 0xD0, 0xD0), 4.5, RGB(0, 0, 0), false},
        {RGB(255, 255, 255), 0x0071645F, 4.5, RGB(255, 255, 255), true},
        {RGB(0x20, 0x20, 0x60), RGB(0xF0, 0xF0, 0xF0), 4.5, RGB(0, 0, 0), true},
    };
    for (const auto& c : cases) {
        const COLORREF got = ReadableTextOn(c.text, c.ground, c.ratio);
        EXPECT_GE(talvotest::ContrastRatio(got, c.ground), c.ratio) << std::hex << c.text << " on " << c.ground;
        if (c.kept) {
            EXPECT_EQ(got, c.text) << std::hex << c.text;
            continue;
        }
        // Between the colour and white or black: each channel on the way, and no further than
        // a step past the ratio.
        for (int shift : {0, 8, 16}) {
            const int from = int((c.text >> shift) & 0xFF), to = int((c.toward >> shift) & 0xFF);
            const int at = int((got >> shift) & 0xFF);
            EXPECT_TRUE((at - from) * (to - from) >= 0 && std::abs(at - from) <= std::abs(to - from)) << std::hex << got;
        }
        EXPECT_LT(talvotest::ContrastRatio(got, c.ground), c.ratio + 0.3) << std::hex << got;
    }
    EXPECT_EQ(ReadableTextOn(RGB(0x70, 0x70, 0x70), RGB(0x60, 0x60, 0x60), 21.0), RGB(255, 255, 255));
}

TEST(ColorUtil, DisplayColourCountComesFromTheDisplayDepth) {
    // The display is 32 bits deep: the count stops at 1 << 31.
    EXPECT_EQ(GetDisplayColorCount(), 0x80000000u);
    EXPECT_EQ(GetDisplayColorCount(), 0x80000000u);
    EXPECT_TRUE(IsHighColor());
}
