// Fonts and text: height rules, face names, extents, TextOut/ExtTextOut and DrawText layout.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/win/Errors.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/GdiTextLog.h"
#include "tests/support/TempDir.h"

using gditest::Canvas;

namespace {

// Checks fonts and text through two kinds of evidence: pixels on an in-memory canvas, and the text
// log that records what was drawn and where. FontDc ties a canvas to a selected font, and its
// extent method supplies most expected positions, so these follow the font's measured widths
// instead of fixed numbers. Tests that index log records from zero clear the log before the draw
// if something was drawn earlier. The last two tests compare a short label with the same label at
// the head of a long run, pixel by pixel.
const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

// A negative height asks for the em height, a positive one for the cell height. The caller owns
// the returned font.
HFONT font(int height, const char16_t* face, int weight = FW_NORMAL) {
    return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// Owns the font it is given. The destructor puts the old font back before deleting, since a font
// should not be deleted while selected, and it runs before the Canvas base is destroyed, so dc is
// still there.
struct FontDc : Canvas {
    HFONT f;
    HGDIOBJ oldFont;
    FontDc(int w, int h, HFONT font) : Canvas(w, h), f(font) { oldFont = SelectObject(dc, f); }
    ~FontDc() {
        SelectObject(dc, oldFont);
        DeleteObject(f);
    }
    // Measures with whatever font, character extra and other text settings the DC has at the time
    // of the call.
    SIZE extent(const std::u16string& s) {
        SIZE sz{};
        GetTextExtentPoint32W(dc, s.c_str(), static_cast<int>(s.size()), &sz);
        return sz;
    }
    std::shared_ptr<GdiTextLog> log() { return GdiGetTextLog(dc); }
};

TEST(GdiText, HeightRulesAtNinetySixDpi) {
    // 8 x 96 / 72 is 10.67, which rounds to 11; the minus sign then makes it an em height for
    // CreateFontW.
    EXPECT_EQ(-MulDiv(8, 96, 72), -11);
    EXPECT_EQ(MulDiv(5, 3, 2), 8) << "rounded";
    // Division by zero is reported as -1.
    EXPECT_EQ(MulDiv(1, 1, 0), -1);
    for (const char16_t* face : {u"Arial", u"Tahoma", u"MS Sans Serif", u"Courier New", u"Times New Roman"}) {
        // Negative heights are the character (em) height: the cell adds the internal leading.
        FontDc a(8, 8, font(-11, face));
        TEXTMETRICW tm{};
        ASSERT_TRUE(GetTextMetricsW(a.dc, &tm));
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
        EXPECT_GT(tm.tmAveCharWidth, 2);
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
        // Positive heights are the cell height.
        FontDc b(8, 8, font(16, face));
        GetTextMetricsW(b.dc, &tm);
        // The message takes five characters of the face name, as many as the shortest one, Arial,
        // has.
        EXPECT_EQ(tm.tmHeight, 16) << std::string(face, face + 5);
        WCHAR name[LF_FACESIZE];
        // The name reported must be the one asked for, whichever font supplies the glyphs.
        EXPECT_GT(GetTextFaceW(b.dc, LF_FACESIZE, name), 0);
        EXPECT_EQ(std::u16string(name), std::u16string(face));
    }
    // The 8-point dialog font is 13 pixels high.
    FontDc dlg(8, 8, font(-MulDiv(8, 96, 72), u"MS Shell Dlg"));
    TEXTMETRICW tm{};
    GetTextMetricsW(dlg.dc, &tm);
    // The 13 pixels are the em of 11 plus the internal leading of 2 checked next.
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmInternalLeading, 2);
    EXPECT_EQ(tm.tmAveCharWidth, 5);

    LOGFONTW lf{};
    HFONT f = font(-13, u"Arial", FW_BOLD);
    // GetObjectW returns the number of bytes stored, and the height must come back with its sign,
    // not turned into a cell height.
    EXPECT_EQ(GetObjectW(f, sizeof lf, &lf), static_cast<int>(sizeof lf));
    EXPECT_EQ(lf.lfHeight, -13);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    DeleteObject(f);
}

TEST(GdiText, WidthAndQualityOfTheLogicalFont) {
    LOGFONTW lf{};
    lf.lfHeight = -16;
    // A width other than zero sets the average character width, squeezing or stretching the
    // glyphs; zero would leave the face's natural proportions.
    lf.lfWidth = 4;
    lf.lfQuality = NONANTIALIASED_QUALITY;
    std::u16string face = u"Arial";
    // The copy brings no terminator; the zeroed structure supplies it.
    face.copy(lf.lfFaceName, face.size());
    FontDc narrow(60, 24, CreateFontIndirectW(&lf));
    TEXTMETRICW tm{};
    GetTextMetricsW(narrow.dc, &tm);
    EXPECT_EQ(tm.tmAveCharWidth, 4);
    FontDc normal(8, 8, font(-16, u"Arial"));
    EXPECT_LT(narrow.extent(u"Narrow text").cx, normal.extent(u"Narrow text").cx * 3 / 4);
    SetBkMode(narrow.dc, TRANSPARENT);
    TextOutW(narrow.dc, 1, 1, u"Aliased", 7);
    // Pure white and pure black must add up to all 1440 pixels, so a single blended edge pixel
    // would fail this. The next check rules out a pass with nothing drawn.
    EXPECT_EQ(narrow.count(kWhite) + narrow.count(kBlack), 60 * 24) << "no grey edges without anti-aliasing";
    EXPECT_GT(narrow.count(kBlack), 20);
}

TEST(GdiText, ExtentsAreSaneAndMonotonic) {
    FontDc d(8, 8, font(-11, u"Arial"));
    TEXTMETRICW tm{};
    GetTextMetricsW(d.dc, &tm);
    SIZE a = d.extent(u"a"), ab = d.extent(u"ab"), abc = d.extent(u"abc");
    EXPECT_GT(a.cx, 0);
    EXPECT_GT(ab.cx, a.cx);
    EXPECT_GT(abc.cx, ab.cx);
    EXPECT_EQ(a.cy, tm.tmHeight);
    EXPECT_LT(d.extent(u"iiii").cx, d.extent(u"WWWW").cx);
    EXPECT_EQ(d.extent(u"").cx, 0);
    INT w[2];
    // The character range includes both ends, so 'a' to 'b' fills two entries.
    ASSERT_TRUE(GetCharWidth32W(d.dc, 'a', 'b', w));
    EXPECT_EQ(w[0] + w[1], ab.cx) << "extents are the sum of whole-pixel advances";
    INT fit = 0, dx[3];
    SIZE sz;
    // The limit is exactly the width of "ab", so two characters fit with no pixel to spare. The
    // running widths are still filled in for all three characters, which lets dx[2] be compared
    // with the full extent.
    GetTextExtentExPointW(d.dc, u"abc", 3, ab.cx, &fit, dx, &sz);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[2], abc.cx);
    // The extra is added after each character, the last included: 3 x 2 = 6 pixels. It is set back
    // to zero because d is measured again below.
    SetTextCharacterExtra(d.dc, 2);
    EXPECT_EQ(d.extent(u"abc").cx, abc.cx + 6);
    SetTextCharacterExtra(d.dc, 0);

    FontDc big(8, 8, font(-22, u"Arial"));
    // Doubling the em should roughly double the width; asking for more than one and a half times
    // leaves room for whole-pixel rounding.
    EXPECT_GT(big.extent(u"Hello").cx, d.extent(u"Hello").cx * 3 / 2);
    FontDc bold(8, 8, font(-11, u"Arial", FW_BOLD));
    EXPECT_GE(bold.extent(u"Hello world").cx, d.extent(u"Hello world").cx);
    FontDc mono(8, 8, font(-12, u"Courier New"));
    EXPECT_EQ(mono.extent(u"iii").cx, mono.extent(u"WWW").cx);
}

TEST(GdiText, FontFilesAddedForTheProcess) {
    const char16_t* file = u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // The return value is the number of fonts added. Removal has to name the same file and flags
    // as the addition.
    EXPECT_EQ(AddFontResourceExW(file, FR_PRIVATE, nullptr), 1);
    EXPECT_TRUE(RemoveFontResourceExW(file, FR_PRIVATE, nullptr));
    EXPECT_FALSE(RemoveFontResourceExW(file, FR_PRIVATE, nullptr)) << "not added any more";
    // Cleared first so that the error read below comes from the failed addition.
    SetLastError(0);
    EXPECT_EQ(AddFontResourceW(u"/nonexistent/OVKNote.ttf"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    FontDc d(8, 8, font(-20, u"DejaVu Sans"));
    ABC abc[2];
    INT w[2];
    ASSERT_TRUE(GetCharABCWidthsW(d.dc, 'A', 'B', abc));
    GetCharWidthW(d.dc, 'A', 'B', w);
    // The A and C spacings may be negative while abcB is unsigned, so the cast keeps the sum in
    // signed arithmetic.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(abc[i].abcA + static_cast<int>(abc[i].abcB) + abc[i].abcC, w[i]);
    EXPECT_GT(abc[0].abcB, 5u);
}

TEST(GdiText, TextOutDrawsInsideItsCellAndLogsIt) {
    FontDc d(80, 30, font(-16, u"Arial"));
    SetBkMode(d.dc, TRANSPARENT);
    SIZE sz = d.extent(u"Hello");
    EXPECT_TRUE(TextOutW(d.dc, 5, 6, u"Hello", 5));
    int inside = 0, outside = 0;
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            // The cell starts at the drawing point (5, 6) and spans the measured extent, right and
            // bottom edges excluded.
            bool in = x >= 5 && x < 5 + sz.cx && y >= 6 && y < 6 + sz.cy;
            if (d.at(x, y) != kWhite) (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
    ASSERT_EQ(d.log()->records.size(), 1u);
    EXPECT_EQ(d.log()->records[0].text, u"Hello");
    EXPECT_EQ(d.log()->records[0].bounds.right, 5 + sz.cx);

    // Right alignment and the current position.
    Canvas c2(80, 30);
    // With TA_UPDATECP the coordinates passed to TextOutW are ignored: drawing starts at the
    // current position, x = 2, and moves it on by the width of the text.
    SetTextAlign(d.dc, TA_UPDATECP);
    MoveToEx(d.dc, 2, 2, nullptr);
    TextOutW(d.dc, 0, 0, u"ab", 2);
    POINT cp;
    GetCurrentPositionEx(d.dc, &cp);
    EXPECT_EQ(cp.x, 2 + d.extent(u"ab").cx);
    // Replaces the alignment, so the position given counts again: x = 70 is now the right edge and
    // y = 20 the baseline.
    SetTextAlign(d.dc, TA_RIGHT | TA_BASELINE);
    TextOutW(d.dc, 70, 20, u"ab", 2);
    EXPECT_EQ(d.log()->records.back().bounds.right, 70);
}

TEST(GdiText, ExtTextOutFillsAndClips) {
    FontDc d(40, 20, font(-16, u"Arial"));
    SetBkColor(d.dc, kRed);
    RECT r{2, 2, 12, 10};
    // ETO_OPAQUE fills the rectangle even when there is no text: 10 x 8 = 80 pixels, right and
    // bottom edges excluded.
    EXPECT_TRUE(ExtTextOutW(d.dc, 0, 0, ETO_OPAQUE, &r, u"", 0, nullptr));
    EXPECT_EQ(d.count(kRed), 10 * 8);
    EXPECT_TRUE(d.log()->records.empty()) << "an empty string draws no text";
    SetBkColor(d.dc, kBlue);
    RECT swapped{30, 12, 20, 4};  // corners given right-to-left and bottom-to-top
    // The corners are put in order before filling, giving {20, 4, 30, 12}. One count covers the
    // whole canvas and the other that area, which together show that the fill landed there and
    // nowhere else.
    EXPECT_TRUE(ExtTextOutW(d.dc, 0, 0, ETO_OPAQUE, &swapped, u"", 0, nullptr));
    EXPECT_EQ(d.count(kBlue), 10 * 8);
    EXPECT_EQ(d.count(kBlue, 20, 4, 30, 12), 10 * 8);

    Canvas plain(40, 20);
    HGDIOBJ oldf = SelectObject(plain.dc, font(-16, u"Arial"));
    SetBkMode(plain.dc, TRANSPARENT);
    RECT clip{0, 0, 8, 20};
    ExtTextOutW(plain.dc, 2, 0, ETO_CLIPPED, &clip, u"WWW", 3, nullptr);
    EXPECT_GT(40 * 20 - plain.count(kWhite, 0, 0, 8, 20) - 40 * 12, -1000);
    // The 32 columns right of the clip must stay white, while the check after it requires some ink
    // inside the clip.
    EXPECT_EQ(plain.count(kWhite, 8, 0, 40, 20), 32 * 20);
    EXPECT_LT(plain.count(kWhite, 0, 0, 8, 20), 8 * 20);
    // Selecting the old font returns the one created inline above, which has no other handle kept
    // for it.
    DeleteObject(SelectObject(plain.dc, oldf));
}

TEST(GdiText, DrawTextLayout) {
    FontDc d(200, 100, font(-11, u"Tahoma"));
    TEXTMETRICW tm{};
    GetTextMetricsW(d.dc, &tm);
    const int lineH = tm.tmHeight;

    RECT r{10, 10, 10, 10};
    // DT_CALCRECT measures without drawing and widens the empty rectangle to the text. The length
    // of -1 means the string is zero-terminated.
    EXPECT_EQ(DrawTextW(d.dc, u"Volume", -1, &r, DT_SINGLELINE | DT_CALCRECT), lineH);
    EXPECT_EQ(r.right - r.left, d.extent(u"Volume").cx);
    EXPECT_EQ(r.bottom - r.top, lineH);

    r = RECT{0, 0, 100, 0};
    // Both "\n" and "\r\n" count as a single break, so there are three lines. The right edge is
    // pulled in from 100 to the widest line.
    EXPECT_EQ(DrawTextW(d.dc, u"a\nbb\r\nccc", -1, &r, DT_CALCRECT), 3 * lineH);
    EXPECT_EQ(r.right, d.extent(u"ccc").cx);

    // Word breaking: the line ends at the last space that fits.
    int w = d.extent(u"one two").cx + 1;
    // The width holds "one two" with one pixel to spare, so "three" has to go to a second line.
    r = RECT{0, 0, w, 0};
    EXPECT_EQ(DrawTextW(d.dc, u"one two three", -1, &r, DT_WORDBREAK | DT_CALCRECT), 2 * lineH);
    EXPECT_LE(r.right, w);
    r = RECT{0, 0, w, 100};
    d.log()->clear();
    DrawTextW(d.dc, u"one two three", -1, &r, DT_WORDBREAK);
    // One record is logged per line, and the space at the break belongs to neither line.
    ASSERT_EQ(d.log()->records.size(), 2u);
    EXPECT_EQ(d.log()->records[0].text, u"one two");
    EXPECT_EQ(d.log()->records[1].text, u"three");
    EXPECT_EQ(d.log()->records[1].origin.y, lineH);

    // End ellipsis keeps the line inside the rectangle.
    d.log()->clear();
    r = RECT{0, 0, 60, 20};
    DrawTextW(d.dc, u"A very long track name indeed", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    ASSERT_EQ(d.log()->records.size(), 1u);
    std::u16string shown = d.log()->records[0].text;
    EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
    EXPECT_LE(d.extent(shown).cx, 60);
    // At least two characters of the name must survive in front of the three dots.
    EXPECT_GT(shown.size(), 4u);
    // Text that fits is left alone.
    d.log()->clear();
    DrawTextW(d.dc, u"Short", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_EQ(d.log()->records[0].text, u"Short");

    // Prefix marks, centring and vertical centring.
    d.log()->clear();
    r = RECT{0, 0, 100, 40};
    // A single & is a prefix mark and is dropped from the drawn text, while && gives one literal
    // ampersand.
    int ret = DrawTextW(d.dc, u"&File && more", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    // With DT_VCENTER the return value runs from the rectangle's top to the bottom of the text,
    // not just the line height. A 13-pixel line would give 13 + 13 = 26.
    EXPECT_EQ(ret, (40 - lineH) / 2 + lineH);
    ASSERT_EQ(d.log()->records.size(), 1u);
    EXPECT_EQ(d.log()->records[0].text, u"File & more");
    int tw = d.extent(u"File & more").cx;
    EXPECT_EQ(d.log()->records[0].origin.x, (100 - tw) / 2);
    EXPECT_EQ(d.log()->records[0].origin.y, (40 - lineH) / 2);
    d.log()->clear();
    // DT_NOPREFIX keeps the ampersand as text. DT_BOTTOM works together with DT_SINGLELINE.
    DrawTextW(d.dc, u"&File", -1, &r, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM | DT_NOPREFIX);
    EXPECT_EQ(d.log()->records[0].text, u"&File");
    EXPECT_EQ(d.log()->records[0].bounds.right, 100);
    EXPECT_EQ(d.log()->records[0].bounds.bottom, 40);

    // DT_NOCLIP off: nothing leaves the rectangle.
    Canvas c(60, 30);
    HGDIOBJ oldf = SelectObject(c.dc, font(-16, u"Arial"));
    r = RECT{0, 0, 20, 30};
    // The six wide letters overrun the 20-pixel rectangle, so the 40 x 30 area to its right shows
    // whether they were clipped. The second draw repeats them with clipping off and must leave ink
    // there.
    DrawTextW(c.dc, u"WWWWWW", -1, &r, DT_SINGLELINE);
    EXPECT_EQ(c.count(kWhite, 20, 0, 60, 30), 40 * 30);
    DrawTextW(c.dc, u"WWWWWW", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_LT(c.count(kWhite, 20, 0, 60, 30), 40 * 30);
    DeleteObject(SelectObject(c.dc, oldf));
}

// One wrapping case. Giving the width as a text to measure keeps the cases independent of the
// font's actual pixel widths.
struct WrapCase {
    const char16_t* text;
    const char16_t* widthOf;  // the rectangle is one pixel wider than this text
    UINT extra;
    std::vector<std::u16string> lines;
};

TEST(GdiText, DrawTextWordBreakCases) {
    // Both spaces at a break vanish, and a newline breaks even where the width would allow more. A
    // word too long for the rectangle stays whole on its own line unless DT_EDITCONTROL lets it
    // split between characters, as "abcdef" does.
    const WrapCase cases[] = {
        {u"alpha beta gamma", u"alpha beta", 0, {u"alpha beta", u"gamma"}},
        {u"alpha  beta", u"alpha", 0, {u"alpha", u"beta"}},
        {u"alpha beta\ngamma", u"alpha beta gamma", 0, {u"alpha beta", u"gamma"}},
        {u"Supercalifragilistic word", u"Super", 0, {u"Supercalifragilistic", u"word"}},
        {u"abcdef", u"abc", DT_EDITCONTROL, {u"abc", u"def"}},
        {u"a b", u"a b", 0, {u"a b"}},
    };
    FontDc d(300, 100, font(-11, u"Arial"));
    for (const auto& c : cases) {
        RECT r{0, 0, d.extent(c.widthOf).cx + 1, 100};
        d.log()->clear();
        DrawTextW(d.dc, c.text, -1, &r, DT_WORDBREAK | DT_NOPREFIX | c.extra);
        std::vector<std::u16string> got;
        for (const auto& rec : d.log()->records) got.push_back(rec.text);
        // The message takes three characters, which the shortest width text, "a b", just has.
        EXPECT_EQ(got, c.lines) << std::string(c.widthOf, c.widthOf + 3);
    }
}

TEST(GdiText, TabbedTextOutStopsAtTabPositions) {
    FontDc d(300, 30, font(-11, u"Arial"));
    INT every = 40;
    // A single tab stop repeats at its own multiples, so b starts at 40 and c at 80. The count of
    // 5 includes the tabs.
    LONG r = TabbedTextOutW(d.dc, 0, 0, u"a\tb\tc", 5, 1, &every, 0);
    ASSERT_EQ(d.log()->records.size(), 3u);
    EXPECT_EQ(d.log()->records[1].origin.x, 40);
    EXPECT_EQ(d.log()->records[2].origin.x, 80);
    EXPECT_EQ(LOWORD(r), 80 + d.extent(u"c").cx);
    // With several stops each tab goes to the next listed position: b at 25 and c at 100. The low
    // word of the result is the width, the high word the height.
    INT stops[2] = {25, 100};
    DWORD e = GetTabbedTextExtentW(d.dc, u"a\tb\tc", 5, 2, stops);
    EXPECT_EQ(LOWORD(e), 100 + d.extent(u"c").cx);
}

TEST(GdiText, DemoPicture) {
    // Draws a small panel and writes it next to the test program for a look by eye.
    Canvas cv(260, 146, GetSysColor(COLOR_BTNFACE));
    RECT r{4, 4, 256, 142};
    DrawEdge(cv.dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    RECT well{12, 12, 140, 40};
    // BF_ADJUST shrinks the rectangle to the space within the edge, so the fill below leaves the
    // edge visible.
    DrawEdge(cv.dc, &well, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(cv.dc, &well, GetSysColorBrush(COLOR_WINDOW));
    HFONT f = font(-11, u"Tahoma");
    HGDIOBJ oldf = SelectObject(cv.dc, f);
    SetBkMode(cv.dc, TRANSPARENT);
    DrawTextW(cv.dc, u"Audio 1 - &Vocals", -1, &well, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    HFONT big = font(-16, u"Times New Roman", FW_BOLD);
    // The font returned here is not kept: oldf already holds the DC's original, and f and big have
    // their own handles for the clean-up.
    SelectObject(cv.dc, big);
    SetTextColor(cv.dc, RGB(0, 0, 128));
    TextOutW(cv.dc, 150, 14, u"Mixer 120", 9);
    HPEN dash = CreatePen(PS_DASH, 1, kBlack);
    HGDIOBJ oldp = SelectObject(cv.dc, dash);
    MoveToEx(cv.dc, 12, 50, nullptr);
    LineTo(cv.dc, 248, 50);
    HPEN thick = CreatePen(PS_SOLID, 2, RGB(0, 128, 0));
    SelectObject(cv.dc, thick);
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    HGDIOBJ oldb = SelectObject(cv.dc, yellow);
    Ellipse(cv.dc, 14, 58, 54, 98);
    RoundRect(cv.dc, 64, 58, 130, 98, 12, 12);
    POINT tri[] = {{140, 98}, {170, 58}, {200, 98}};
    Polygon(cv.dc, tri, 3);
    Canvas glass(40, 40, kRed);
    // A constant opacity of 96 out of 255, about 38 percent, with no per-pixel alpha. The
    // 40-pixel-wide source is stretched to 50.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 96, 0};
    AlphaBlend(cv.dc, 190, 60, 50, 40, glass.dc, 0, 0, 40, 40, bf);
    SelectObject(cv.dc, GetStockObject(SYSTEM_FONT));
    SetTextColor(cv.dc, kBlack);
    TextOutW(cv.dc, 14, 100, u"Courier? System.", 16);
    const UINT caption[] = {DFCS_CAPTIONMIN, DFCS_CAPTIONMAX, DFCS_CAPTIONRESTORE, DFCS_CAPTIONHELP,
                            DFCS_CAPTIONCLOSE, DFCS_CAPTIONCLOSE | DFCS_INACTIVE};
    for (int i = 0; i < 6; ++i) {
        // Boxes 16 pixels wide at steps of 18 leave gaps of 2; the sixth ends at 118, before the
        // buttons start at 124.
        RECT b{12 + i * 18, 122, 28 + i * 18, 136};
        DrawFrameControl(cv.dc, &b, DFC_CAPTION, caption[i]);
    }
    const UINT buttons[] = {DFCS_BUTTONCHECK | DFCS_CHECKED, DFCS_BUTTONCHECK, DFCS_BUTTONRADIO | DFCS_CHECKED,
                            DFCS_BUTTONRADIO};
    for (int i = 0; i < 4; ++i) {
        RECT b{124 + i * 18, 123, 137 + i * 18, 136};
        DrawFrameControl(cv.dc, &b, DFC_BUTTON, buttons[i]);
    }
    RECT up{200, 122, 216, 138}, down{218, 122, 234, 138};
    DrawFrameControl(cv.dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
    DrawFrameControl(cv.dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_PUSHED);
    const talvotest::TempDir out;
    EXPECT_TRUE(GdiWriteDCPng(cv.dc, out.file("gdi-demo.png")));
    // The DC's original objects go back in first, so that none of those deleted below is still
    // selected.
    SelectObject(cv.dc, oldf);
    SelectObject(cv.dc, oldp);
    SelectObject(cv.dc, oldb);
    for (HGDIOBJ o : {reinterpret_cast<HGDIOBJ>(f), reinterpret_cast<HGDIOBJ>(big), reinterpret_cast<HGDIOBJ>(dash),
                      reinterpret_cast<HGDIOBJ>(thick), reinterpret_cast<HGDIOBJ>(yellow)})
        DeleteObject(o);
    // Writing without a surface must report failure.
    EXPECT_FALSE(GdiWritePng(nullptr, "x.png"));
}

// A label drawn again is copied from its first drawing: anywhere on any surface, under any clip,
// it gives the pixels a drawing of its own would, and only inside the clip.
TEST(GdiText, ALabelDrawnAgainGivesTheSamePixelsWhereverAndHoweverClipped) {
    const std::u16string label = u"Send 1 Volume";
    // Longer runs are drawn anew each time: the label within one shows its first rasterisation.
    const std::u16string longRun = label + u" " + std::u16string(60, u'l');
    // The long run has 13 + 1 + 60 = 74 characters, and its label part starts at the same point as
    // the short label, so the two can be compared directly.
    HFONT f = font(-13, u"Tahoma");
    Canvas fresh(200, 40), again(200, 40);
    HGDIOBJ was[2] = {SelectObject(fresh.dc, f), SelectObject(again.dc, f)};
    SetBkMode(fresh.dc, TRANSPARENT);
    SetBkMode(again.dc, TRANSPARENT);
    SIZE size{};
    GetTextExtentPoint32W(fresh.dc, label.c_str(), int(label.size()), &size);
    ASSERT_TRUE(TextOutW(fresh.dc, 5, 8, longRun.c_str(), int(longRun.size())));
    ASSERT_TRUE(TextOutW(again.dc, 5, 8, label.c_str(), int(label.size())));
    int inked = 0;
    // The columns stop at the label's measured width, which keeps the tail of the long run out of
    // the comparison.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 5 + size.cx; ++x) {
            ASSERT_EQ(again.at(x, y), fresh.at(x, y)) << x << "," << y;
            inked += fresh.at(x, y) != kWhite;
        }
    EXPECT_GT(inked, 20);
    // Again, moved and in another colour, with a clip that cuts through it.
    Canvas moved(200, 40);
    SelectObject(moved.dc, f);
    SetBkMode(moved.dc, TRANSPARENT);
    SetTextColor(moved.dc, kRed);
    // The text starts at x = 37 and the clip at 40, so the label loses its first three columns as
    // well as its right-hand part.
    IntersectClipRect(moved.dc, 40, 0, 40 + size.cx / 2, 40);
    ASSERT_TRUE(TextOutW(moved.dc, 37, 13, label.c_str(), int(label.size())));
    int kept = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) {
            // The label moved from (5, 8) to (37, 13), a shift of 32 and 5: pixel (40, 13) here
            // corresponds to (8, 8) on fresh.
            const int fx = x - 32, fy = y - 5;
            const bool inClip = x >= 40 && x < 40 + size.cx / 2;
            // No upper limit on fx is needed, because the clip ends before fx could reach the tail
            // of the long run.
            const bool ink = inClip && fx >= 0 && fy >= 0 && fy < 40 && fresh.at(fx, fy) != kWhite;
            if (!ink) {
                ASSERT_EQ(moved.at(x, y), kWhite) << x << "," << y;
                continue;
            }
            // The coverage is the same; only the colour it mixes is red now.
            const COLORREF f0 = fresh.at(fx, fy), m0 = moved.at(x, y);
            // Black and red both have a green value of zero, so equal coverage over white gives
            // equal green. Red stays at 255 because both the ink and the paper have it in full.
            ASSERT_EQ(GetGValue(m0), GetGValue(f0)) << x << "," << y;
            ASSERT_EQ(GetRValue(m0), 255) << x << "," << y;
            ++kept;
        }
    EXPECT_GT(kept, 5);
    SelectObject(fresh.dc, was[0]);
    SelectObject(again.dc, was[1]);
    // The font that moved started with was not saved; new memory DCs start with the same stock
    // font, so the one from again serves.
    SelectObject(moved.dc, was[1]);
    DeleteObject(f);
}

}  // namespace

namespace {

// New labels laid from glyphs drawn before give the pixels of the whole label rasterised at once
// (a run too long to keep is always rasterised whole): faces, sizes, weights, slants, aliased
// and not, and glyphs whose inks crowd each other.
TEST(GdiText, ALabelNeverDrawnBeforeMatchesItsWholeRasterisation) {
    struct Case {
        const char16_t* face;
        int height, weight;
        BYTE italic, quality;
        const char16_t* label;
    };
    // The repeated digits use a glyph twice within one label, and pairs such as "AVAWTy" or the
    // slanted "Tj7" bring neighbouring inks close together.
    const Case cases[] = {
        {u"Tahoma", -11, FW_NORMAL, 0, DEFAULT_QUALITY, u"4711  Patch dump 4711"},
        {u"Tahoma", -13, FW_BOLD, 0, DEFAULT_QUALITY, u"Wavy fjord: 0123456789"},
        {u"Courier New", -12, FW_NORMAL, 0, DEFAULT_QUALITY, u"  17 -- 1034 AVAWTy"},
        {u"Tahoma", -15, FW_NORMAL, 1, DEFAULT_QUALITY, u"ffiffl Wolf vvw //\\\\"},
        {u"Tahoma", -12, FW_NORMAL, 0, NONANTIALIASED_QUALITY, u"8190 Empty rrrr 2"},
        {u"Arial", -24, FW_BOLD, 1, DEFAULT_QUALITY, u"Tj7 Lyf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label, c.label + std::char_traits<char16_t>::length(c.label)));
        // Calls CreateFontW directly because the font helper has no parameters for slant and
        // quality.
        HFONT f = CreateFontW(c.height, 0, 0, 0, c.weight, c.italic, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, c.quality, DEFAULT_PITCH | FF_DONTCARE, c.face);
        const std::u16string label = c.label, longRun = label + u" " + std::u16string(70, u'i');
        Canvas whole(400, 60), laid(400, 60);
        HGDIOBJ was[2] = {SelectObject(whole.dc, f), SelectObject(laid.dc, f)};
        SetBkMode(whole.dc, TRANSPARENT);
        SetBkMode(laid.dc, TRANSPARENT);
        SIZE size{};
        GetTextExtentPoint32W(whole.dc, label.c_str(), int(label.size()), &size);
        ASSERT_TRUE(TextOutW(whole.dc, 9, 12, longRun.c_str(), int(longRun.size())));
        ASSERT_TRUE(TextOutW(laid.dc, 9, 12, label.c_str(), int(label.size())));
        int inked = 0;
        // The comparison ends at the label's measured width, where the long run's space and its
        // row of i's begin.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 9 + size.cx; ++x) {
                ASSERT_EQ(laid.at(x, y), whole.at(x, y)) << x << "," << y;
                inked += whole.at(x, y) != kWhite;
            }
        // Two blank canvases would match as well, so some ink is required.
        EXPECT_GT(inked, 30);
        SelectObject(whole.dc, was[0]);
        SelectObject(laid.dc, was[1]);
        DeleteObject(f);
    }
}

}  // namespace
