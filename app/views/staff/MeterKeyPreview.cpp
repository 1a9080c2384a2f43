// A meter and key drawn small, as a staff with its key signature and time signature filling a
// rectangle (the transport's meter/key display).
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "app/views/staff/NotationDraw.h"
#include "app/views/staff/NotationFont.h"
#include "model/MeterMap.h"
#include "platform/gdi/Gdi.h"

namespace {

HFONT PreviewFont(int height) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfCharSet = SYMBOL_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    for (int i = 0; kNotationFace[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = kNotationFace[i];
    return CreateFontIndirectW(&lf);
}

// The glyph's inked box in the DC's font; its advance when the device gives no outlines.
SIZE GlyphBox(HDC dc, char16_t c) {
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    if (GetGlyphOutlineW(dc, c, GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR)
        return SIZE{static_cast<LONG>(gm.gmBlackBoxX), static_cast<LONG>(gm.gmBlackBoxY)};
    SIZE size{};
    GetTextExtentPoint32W(dc, &c, 1, &size);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    return SIZE{size.cx, std::max<LONG>(1, (tm.tmHeight - tm.tmInternalLeading) / 4)};
}

// One number of a time signature centred on cx: one digit, or two about the middle.
void DrawMeterNumber(HDC dc, int value, int cx, int baseline, int gap) {
    if (value < 0 || value > 99) return;
    const UINT align = GetTextAlign(dc);
    auto digit = [&](int d, UINT horizontal, int x) {
        const char16_t c = static_cast<char16_t>(u'0' + d);
        SetTextAlign(dc, TA_BASELINE | horizontal);
        TextOutW(dc, x, baseline, &c, 1);
    };
    if (value < 10) {
        digit(value, TA_CENTER, cx);
    } else {
        digit(value / 10, TA_RIGHT, cx - MulDiv(gap, 1, 12));
        digit(value % 10, TA_LEFT, cx + MulDiv(gap, 1, 12));
    }
    SetTextAlign(dc, align);
}

}  // namespace

BOOL DrawMeterKeyPreview(HDC dc, const RECT& rc, const MeterEntry& meter) {
    const int unitW = (rc.right - rc.left + 4) / 9, unitH = (rc.bottom - rc.top - 1) / 6;
    if (!dc || unitW <= 0 || unitH <= 0) return FALSE;
    // The larger of the two heights the units allow, shrunk until the notehead fits a unit.
    int height = std::max(-MulDiv(unitW, 32000, 8219), -MulDiv(unitH, 32000, 6094));
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    SIZE head{};
    for (;;) {
        font = PreviewFont(height);
        if (!font) return FALSE;
        oldFont = SelectObject(dc, font);
        head = GlyphBox(dc, u'q');
        if (head.cx <= unitW && head.cy <= unitH && head.cy > 0) break;
        SelectObject(dc, oldFont);
        DeleteObject(font);
        if (height >= -1) return FALSE;
        ++height;
    }
    const int n = head.cx, s = head.cy, sharp = GlyphBox(dc, u'#').cx;
    const COLORREF text = GetTextColor(dc);
    HPEN pen = CreatePen(PS_SOLID, 1, text);
    HBRUSH brush = CreateSolidBrush(RGB(GetRValue(text) * 2 / 3, GetGValue(text) * 2 / 3, GetBValue(text) * 2 / 3));
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, brush);
    const UINT oldAlign = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const int top = rc.top + 2 * s;
    for (int k = 0; k < 5; ++k) FillLineRect(dc, rc.left, top + k * s, rc.right, top + k * s);
    // The key signature on a treble staff (top line step 45), sharps or flats at their steps.
    static const int sharps[7] = {10, 7, 11, 8, 5, 9, 6}, flats[7] = {6, 9, 5, 8, 4, 7, 3};
    const int key = std::clamp<int>(static_cast<int8_t>(meter.key & 0xFF), -7, 7);
    const int count = std::abs(key);
    const char16_t sign = key < 0 ? u'b' : u'#';
    for (int i = 0; i < count; ++i) {
        const int step = (key < 0 ? flats : sharps)[i] + 35;
        TextOutW(dc, rc.left + n / 2 + i * sharp, top + ((45 - step) * s + 1) / 2, &sign, 1);
    }
    // The time signature right of them: the beats above the middle line, the beat note below.
    const int x = rc.left + n / 2 + count * sharp + n / 2, width = n * 3 / 2, middle = top + 2 * s;
    const int denominator = meter.beatUnit >= 0 && meter.beatUnit < 8 ? 1 << meter.beatUnit : -1;
    DrawMeterNumber(dc, static_cast<int>(meter.beats), x + width / 2, middle, n);
    DrawMeterNumber(dc, denominator, x + width / 2, middle + 2 * s, n);
    SetBkMode(dc, oldMode);
    SetTextAlign(dc, oldAlign);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(brush);
    DeleteObject(pen);
    DeleteObject(font);
    return TRUE;
}
