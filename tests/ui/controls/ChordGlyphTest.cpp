#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/ChordGlyph.h"

namespace {

TEST(ChordGlyphTest, BaseFretOfChordGrids) {
    struct Case {
        std::vector<ChordStringEntry> strings;
        int base;
    } cases[] = {
        {{}, 0},
        {{{0, 3}, {-1, 9}}, 0},                      // only open and unplayed strings
        {{{1, 1}, {2, 4}, {3, 2}}, 0},               // frets 1 to 4
        {{{1, 5}, {3, 7}}, 4},
        {{{1, 3}, {2, 5}}, 2},
        {{{1, 2}, {4, 9}}, 1},                       // wider than the grid: still the lowest - 1
        {{{0, 12}, {1, 2}, {2, 3}}, 0},              // an open string's fret is ignored
        {{{-1, 15}, {1, 6}, {2, 6}, {3, 8}}, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetChordBaseFret(c.strings.data(), static_cast<int>(c.strings.size())), c.base) << c.strings.size();
    EXPECT_EQ(GetChordBaseFret(nullptr, 3), 0);
}

TEST(ChordGlyphTest, FontDescriptionMakesTheFontItDescribes) {
    struct Case {
        const char16_t* face;
        short size;
        BYTE bold, italic;
        short charset;
        int dpi;
        LONG height, weight;
        BYTE lfItalic, lfCharset;
    } cases[] = {
        {u"Times New Roman", 192, 0, 0, 0, 96, -16, 400, 0, 0},  // 12 pt at 96 dpi
        {u"Arial", 256, 1, 1, 0x180, 72, -16, 700, 1, 0x80},     // 16 pt; the low byte of the set
        {u"Courier", 200, 1, 0, 1, 96, -17, 700, 0, 1},          // 12.5 pt rounds to 17 px
    };
    for (const Case& c : cases) {
        CFontDesc d;
        d.Set(c.face, c.size, c.bold, c.italic, c.charset);
        LOGFONTW lf;
        d.ToLogFont(&lf, c.dpi);
        EXPECT_EQ(lf.lfHeight, c.height) << c.size;
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfItalic, c.lfItalic);
        EXPECT_EQ(lf.lfCharSet, c.lfCharset);
        EXPECT_EQ(CString(lf.lfFaceName), CString(c.face));
    }
    CFontDesc d;
    d.SetFaceName(u"Serif");
    CString copy = d.GetFaceName();
    copy += u"X";
    EXPECT_EQ(d.GetFaceName(), CString(u"Serif"));
}

TEST(ChordGlyphTest, RaisedGlyphSitsAboveTheBaselineAndTheBaselineIsKept) {
    nwtest::Canvas plain(120, 60), raised(120, 60);
    CFont font;
    font.CreateFont(-20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"DejaVu Sans");
    const int raise = 8, gap = 3;
    POINT after[2];
    nwtest::Canvas* canvases[2] = {&plain, &raised};
    for (int k = 0; k < 2; ++k) {
        HDC dc = canvases[k]->dc.GetSafeHdc();
        HGDIOBJ old = SelectObject(dc, font.GetSafeHandle());
        SetTextAlign(dc, TA_BASELINE | TA_UPDATECP);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        MoveToEx(dc, 20, 40, nullptr);
        if (k == 0) {
            const WCHAR ch = u'#';
            TextOutW(dc, 0, 0, &ch, 1);
        } else {
            DrawRaisedGlyph(dc, u'#', raise, gap);
        }
        GetCurrentPositionEx(dc, &after[k]);
        SelectObject(dc, old);
    }
    // The baseline is kept; the position moved by the glyph's width and two gaps.
    EXPECT_EQ(after[1].y, 40);
    EXPECT_EQ(after[1].x, after[0].x + 2 * gap);
    EXPECT_GT(after[0].x, 20);
    // The raised picture is the plain one moved by (gap, -raise): compare ink pixel by pixel.
    int ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) {
            const COLORREF p = plain.At(x, y);
            if (p == RGB(255, 255, 255)) continue;
            ++ink;
            ASSERT_EQ(raised.At(x + gap, y - raise), p) << x << "," << y;
        }
    EXPECT_GT(ink, 10);
}

}  // namespace
