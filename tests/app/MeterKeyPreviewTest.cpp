// The meter/key preview drawn into a canvas larger than its rectangle: ink only inside it, five
// lines a staff space apart from two spaces down, the key's signs from half a head in, the meter
// right of them, and nothing at all where the rectangle is too small for the smallest font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/views/staff/NotationDraw.h"
#include "model/MeterMap.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/RequireTool.h"

namespace {

const std::string kFont = TALVO_BUILD_DIR "/fonts/OVKNote.ttf";
const COLORREF kWhite = RGB(255, 255, 255);

// Keeps the font registered for this process as long as the object lives, so it must outlive the
// drawing. The path is declared first because the initialiser of faces uses it. A count of 0 means
// the font was not added, and then nothing is removed.
struct AddedFont {
    std::u16string path = Utf8ToUtf16(kFont);
    int faces = AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    ~AddedFont() {
        if (faces > 0) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    }
};

// The unit is the power of two of the lower number: 2 stands for quarters and 3 for eighths, so
// Meter(12, 3, 0) is 12/8. A key above 0 counts sharps, one below 0 flats.
MeterEntry Meter(int beats, int unit, int key) {
    MeterEntry m{};
    m.measure = 1, m.beats = beats, m.beatUnit = unit, m.key = key;
    return m;
}

// Rows count from the rectangle's top and columns from its left edge, and -1 means no ink was
// found off the lines. Both ink counts cover the whole canvas.
struct Picture {
    std::vector<int> lines;  // rows dark across the whole rectangle
    int firstInkOffLines = -1, lastInkOffLines = -1, outside = 0, ink = 0;
};

Picture Draw(const RECT& rc, const MeterEntry& meter, BOOL* drawn) {
    gditest::Canvas cv(160, 120);
    SetTextColor(cv.dc, RGB(0, 0, 0));
    *drawn = DrawMeterKeyPreview(cv.dc, rc, meter);
    Picture p;
    for (int y = 0; y < cv.h; ++y) {
        // Starting from the width test keeps an empty or inverted rectangle from reporting every
        // row as a line, since the inner loop would then never run to disprove it.
        bool across = rc.right > rc.left;
        for (int x = rc.left; x < rc.right && across; ++x) across = cv.at(x, y) != kWhite;
        if (across) p.lines.push_back(y - rc.top);
    }
    // A second pass, because the full set of line rows must be known before ink can be told apart
    // as on or off them.
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            if (cv.at(x, y) == kWhite) continue;
            ++p.ink;
            if (x < rc.left || x >= rc.right || y < rc.top || y >= rc.bottom) ++p.outside;
            bool onLine = false;
            for (int l : p.lines) onLine |= l == y - rc.top;
            // Ink in a line's row says nothing about where signs and digits stand. It has already
            // been counted in the totals above.
            if (onLine) continue;
            if (p.firstInkOffLines < 0 || x - rc.left < p.firstInkOffLines) p.firstInkOffLines = x - rc.left;
            p.lastInkOffLines = std::max(p.lastInkOffLines, x - rc.left);
        }
    return p;
}

}  // namespace

TEST(MeterKeyPreview, AStaffWithTheKeyAndMeterFillsTheRectangle) {
    TALVO_REQUIRE_TOOL(std::ifstream(kFont).good(), "the notation font was not made (python3-fontforge missing)");
    AddedFont font;
    ASSERT_GT(font.faces, 0);
    const RECT rc{12, 10, 12 + 86, 10 + 61};  // units of 10 by 10 pixels
    const struct {
        const char* what;
        MeterEntry meter;
    } cases[] = {
        {"C major, 4/4", Meter(4, 2, 0)},
        {"three sharps, 3/4", Meter(3, 2, 3)},
        {"three flats, 3/4", Meter(3, 2, -3)},
        {"twelve eight", Meter(12, 3, 0)},
        {"a key byte of -9 drawn as seven flats", Meter(4, 2, 0xF7)},
    };
    std::vector<Picture> pictures;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BOOL drawn = FALSE;
        const Picture p = Draw(rc, c.meter, &drawn);
        EXPECT_TRUE(drawn);
        EXPECT_EQ(p.outside, 0);
        ASSERT_EQ(p.lines.size(), 5u);
        const int s = p.lines[1] - p.lines[0];
        EXPECT_GT(s, 2);
        EXPECT_LE(s, 10) << "a space is at most a unit";
        // With a space of 6 the rows are 12, 18, 24, 30 and 36. With the largest, 10, the last
        // line is row 60, the bottom row of the 61.
        for (size_t k = 0; k < 5; ++k) EXPECT_EQ(p.lines[k], 2 * s + int(k) * s);
        // The five lines alone make 5 * 86 = 430 dark pixels, so anything more comes from the
        // signs and digits.
        EXPECT_GT(p.ink, 5 * (rc.right - rc.left)) << "only the lines";
        pictures.push_back(p);
    }
    // Signs push the meter right; either kind as far for the same count; two digits are wider.
    EXPECT_GT(pictures[1].lastInkOffLines, pictures[0].lastInkOffLines);
    // Without key signs the first ink off the lines is the meter's; with sharps it is the first
    // sharp, which starts further left.
    EXPECT_LT(pictures[1].firstInkOffLines, pictures[0].firstInkOffLines);
    EXPECT_LE(std::abs(pictures[1].lastInkOffLines - pictures[2].lastInkOffLines), 2);
    // Neither picture has key signs, so first to last ink spans just the meter.
    EXPECT_GT(pictures[3].lastInkOffLines - pictures[3].firstInkOffLines,
              pictures[0].lastInkOffLines - pictures[0].firstInkOffLines);
    // The byte 0xF7 is -9 as a signed byte. Held to seven flats, it must reach further right than
    // three flats and still end inside the rectangle.
    EXPECT_GT(pictures[4].lastInkOffLines, pictures[2].lastInkOffLines);
    EXPECT_LT(pictures[4].lastInkOffLines, rc.right - rc.left);
}

TEST(MeterKeyPreview, ARectangleTooSmallForAnyFontGetsNothing) {
    TALVO_REQUIRE_TOOL(std::ifstream(kFont).good(), "the notation font was not made (python3-fontforge missing)");
    AddedFont font;
    // In turn: 6 pixels high, 4 pixels wide, empty, and inverted.
    for (const RECT& rc : {RECT{10, 10, 60, 16}, RECT{10, 10, 14, 60}, RECT{10, 10, 10, 10}, RECT{40, 40, 10, 10}}) {
        // Starts as TRUE so that the FALSE expected below has to come from the call.
        BOOL drawn = TRUE;
        const Picture p = Draw(rc, Meter(4, 2, 2), &drawn);
        EXPECT_FALSE(drawn) << rc.left << "," << rc.top << " " << rc.right << "," << rc.bottom;
        EXPECT_EQ(p.ink, 0);
    }
}
