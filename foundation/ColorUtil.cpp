/*
 * Converts colours between RGB and an integer 0..240 hue, lightness and saturation scale, and
 * derives shades from them. The lightening, darkening and contrast functions share one path:
 * RgbToHls splits the colour, the parts are changed and clamped, and HlsToRgb rebuilds it through
 * HlsToRgbChannel. Integer rounding can shift a channel on the way: grey 128 has lightness 120 and
 * comes back as 127. Readable text is chosen separately, by relative luminance, with BlendColor
 * stepping the text toward white or black.
 */
#include "foundation/ColorUtil.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/Gdi.h"

namespace {

constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

// 0 means not read yet; a count that was read is at least 1.
DWORD g_displayColorCount = 0;

BYTE ClampScale(double value) {
    double t = std::trunc(value);
    if (!(t > 0)) return 0;  // also NaN
    if (t > kHlsMax) return kHlsMax;
    return static_cast<BYTE>(t);
}

}  // namespace

DWORD GetDisplayColorCount() {
    if (g_displayColorCount) return g_displayColorCount;
    HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    if (!dc) return 1;  // not cached: a later call may find the display
    int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    DeleteDC(dc);
    // The upper bound keeps the shift inside a DWORD: 32 bits per pixel are counted as 1u << 31.
    bits = std::clamp(bits, 0, 31);
    g_displayColorCount = 1u << bits;
    return g_displayColorCount;
}

BOOL IsHighColor() { return GetDisplayColorCount() >= 256; }

void RgbToHls(COLORREF colour, BYTE* hue, BYTE* lightness, BYTE* saturation) {
    const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const int l = ((mx + mn) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h = kUndefinedHue, s = 0;
    if (mx != mn) {
        const int range = mx - mn;
        // The widest range possible at this lightness, so s stays within 0..240. It cannot be 0
        // here, because mx and mn differ.
        const int d = l <= kHlsMax / 2 ? mx + mn : 2 * kRgbMax - mx - mn;
        s = (range * kHlsMax + d / 2) / d;
        // How far a channel lies below the maximum, as 0..40, a sixth of the hue circle. For
        // RGB(255, 128, 0) blue gives 40 and green 20, so the hue is 20.
        auto delta = [&](int c) { return ((mx - c) * (kHlsMax / 6) + range / 2) / range; };
        if (r == mx)
            h = delta(b) - delta(g);
        else if (g == mx)
            h = kHlsMax / 3 + delta(r) - delta(b);
        else
            h = 2 * kHlsMax / 3 + delta(g) - delta(r);
        // Red with more blue than green falls below 0: RGB(255, 0, 128) gives 20 - 40 = -20, which
        // becomes 220.
        if (h < 0) h += kHlsMax;
    }
    if (hue) *hue = static_cast<BYTE>(h);
    if (lightness) *lightness = static_cast<BYTE>(l);
    if (saturation) *saturation = static_cast<BYTE>(s);
}

// One channel as a function of hue: it climbs from m1 to m2 over 0..40, holds m2 up to 120, falls
// back over 120..160 and stays at m1 for the rest.
WORD HlsToRgbChannel(WORD m1, WORD m2, WORD hue) {
    // HlsToRgb passes hues from -80 up. A negative one arrives wrapped to a large WORD, is still
    // far above 160 after the subtraction and so yields m1, the value its true place in 160..239
    // has.
    if (hue > kHlsMax) hue = static_cast<WORD>(hue - kHlsMax);
    const int a = m1, b = m2;
    if (hue < kHlsMax / 6) return static_cast<WORD>(a + ((b - a) * hue + kHlsMax / 12) / (kHlsMax / 6));
    if (hue < kHlsMax / 2) return m2;
    if (hue < kHlsMax * 2 / 3)
        return static_cast<WORD>(a + ((b - a) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6));
    return m1;
}

COLORREF HlsToRgb(BYTE hue, BYTE lightness, BYTE saturation) {
    const int l = lightness, s = saturation;
    if (s == 0) {
        const int v = l * kRgbMax / kHlsMax;
        return RGB(v, v, v);
    }
    // m2 is the highest channel and m1 the lowest, still on the 0..240 scale. Hue 0, lightness
    // 120, saturation 240 gives m2 = 240 and m1 = 0, hence RGB(255, 0, 0).
    const int m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax
                                    : l + s - (l * s + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * l - m2;
    auto channel = [&](int h) {
        int c = HlsToRgbChannel(static_cast<WORD>(m1), static_cast<WORD>(m2), static_cast<WORD>(h));
        return std::min((c * kRgbMax + kHlsMax / 2) / kHlsMax, kRgbMax);
    };
    return RGB(channel(hue + kHlsMax / 3), channel(hue), channel(hue - kHlsMax / 3));
}

COLORREF LightenColor(COLORREF colour, double fraction) {
    BYTE h, l, s;
    RgbToHls(colour, &h, &l, &s);
    return HlsToRgb(h, ClampScale(l + std::trunc((kHlsMax - l) * fraction + 0.5)), s);
}

COLORREF DarkenColor(COLORREF colour, double fraction) {
    BYTE h, l, s;
    RgbToHls(colour, &h, &l, &s);
    return HlsToRgb(h, ClampScale(l - std::trunc(l * fraction)), s);
}

COLORREF AdjustColorContrast(COLORREF colour, double factor) {
    BYTE h, l, s;
    RgbToHls(colour, &h, &l, &s);
    // Kept within the scale: wrapping to the low 8 bits would turn a lighter shade dark.
    const double s2 = s <= 128 ? s + factor * 128 : s - factor * 128;
    // Values up to 128 are raised and larger ones lowered: with factor 0.1, lightness 100 becomes
    // 125 and 200 becomes 174.
    const double l2 = l <= 128 ? l + factor * 255 : l - factor * 255;
    return HlsToRgb(h, ClampScale(l2), ClampScale(s2));
}

namespace {
// Undoes the sRGB transfer curve per channel before weighting; the result runs from 0 for black to
// 1 for white.
double RelativeLuminance(COLORREF c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(GetRValue(c)) + 0.7152 * linear(GetGValue(c)) + 0.0722 * linear(GetBValue(c));
}

double ContrastOf(COLORREF a, COLORREF b) {
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

COLORREF ReadableTextOn(COLORREF ground) {
    const double l = RelativeLuminance(ground);
    // White gives (1.05) / (l + 0.05), black (l + 0.05) / 0.05: equal where l is about 0.179.
    return 1.05 / (l + 0.05) >= (l + 0.05) / 0.05 ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

COLORREF ReadableTextOn(COLORREF text, COLORREF ground, double ratio) {
    const COLORREF toward = ReadableTextOn(ground);
    constexpr int kSteps = 64;
    // Step 0 is the text colour itself. If no step reaches the ratio, the full white or black is
    // returned, whatever contrast it has.
    for (int step = 0; step < kSteps; ++step)
        if (const COLORREF c = BlendColor(text, toward, step, kSteps); ContrastOf(c, ground) >= ratio) return c;
    return toward;
}

DWORD Clamp255(INT value) { return value < 0 ? 0u : value > 255 ? 255u : static_cast<DWORD>(value); }

COLORREF ScaleColor(COLORREF colour, INT numerator, INT denominator) {
    // MulDiv answers -1 for a zero denominator, which clamps to 0, so the result is then black.
    auto scale = [&](int c) { return Clamp255(MulDiv(c, numerator, denominator)); };
    return RGB(scale(GetRValue(colour)), scale(GetGValue(colour)), scale(GetBValue(colour)));
}

COLORREF BlendColor(COLORREF from, COLORREF to, INT numerator, INT denominator) {
    // Without this test MulDiv's -1 would darken each channel by one.
    if (denominator == 0) return from & 0x00FFFFFF;
    auto blend = [&](int a, int b) { return Clamp255(a + MulDiv(b - a, numerator, denominator)); };
    return RGB(blend(GetRValue(from), GetRValue(to)), blend(GetGValue(from), GetGValue(to)),
               blend(GetBValue(from), GetBValue(to)));
}
