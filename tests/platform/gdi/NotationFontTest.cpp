// The notation font made at build time, as fontconfig and fontforge read it, and as the drawing
// layer maps, measures and inks its symbol codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/win/Text.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

const std::string kFont = TALVO_NOTATION_FONT;

#define REQUIRE_NOTATION_FONT() \
    TALVO_REQUIRE_TOOL(!kFont.empty(), "the notation font was not made: python3-fontforge or lilypond-fonts is missing")

HFONT notationFont(int height, BYTE charSet = SYMBOL_CHARSET) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, charSet, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       NONANTIALIASED_QUALITY, DEFAULT_PITCH, u"OVKNote");
}

struct AddedFont {
    std::u16string path = Utf8ToUtf16(kFont);
    int faces = AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    ~AddedFont() {
        if (faces > 0) RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr);
    }
};

}  // namespace

TEST(NotationFont, OutsideToolsReadTheFamilyCodesAndStaffSpace) {
    REQUIRE_NOTATION_FONT();
    TALVO_REQUIRE_COMMAND("fc-query");
    EXPECT_EQ(talvotest::ToolFirstLine("fc-query -f '%{family}\\n' '" + kFont + "'"), "OVKNote");
    TALVO_REQUIRE_TOOL(talvotest::CheckPasses("/usr/bin/python3 -c 'import fontforge' 2>/dev/null"),
                       "python3-fontforge is not installed");
    EXPECT_EQ(talvotest::ToolFirstLine("/usr/bin/python3 '" TALVO_NOTATION_FONT_CHECK "' '" + kFont + "' 2>/dev/null"),
              "ok");
}

// The box GGO_METRICS gives is where TextOut inks the glyph, for the symbol codes the staff view
// draws, and the filled notehead is a quarter of the em high.
TEST(NotationFont, SymbolCodesInkInsideTheirMeasuredBox) {
    REQUIRE_NOTATION_FONT();
    AddedFont added;
    ASSERT_GT(added.faces, 0);
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    struct Case {
        int height;
        char16_t code;
    };
    const Case cases[] = {{-35, u'q'}, {-35, u'&'}, {-35, u'#'}, {-35, u'?'}, {-35, u'w'}, {-80, u'P'}, {-400, u'q'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("height ") + std::to_string(c.height) + " code " + static_cast<char>(c.code));
        gditest::Canvas canvas(600, 900);
        HGDIOBJ old = SelectObject(canvas.dc, notationFont(c.height));
        GLYPHMETRICS gm{};
        ASSERT_NE(GetGlyphOutlineW(canvas.dc, c.code, GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
        SetTextAlign(canvas.dc, TA_BASELINE | TA_LEFT);
        SetBkMode(canvas.dc, TRANSPARENT);
        const int x0 = 100, y0 = 500;
        TextOutW(canvas.dc, x0, y0, &c.code, 1);
        int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
        for (int y = 0; y < canvas.h; ++y)
            for (int x = 0; x < canvas.w; ++x)
                if (canvas.at(x, y) != RGB(255, 255, 255)) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_LE(left, right) << "nothing inked: the code did not reach the symbol cmap";
        EXPECT_NEAR(left, x0 + gm.gmptGlyphOrigin.x, 1);
        EXPECT_NEAR(top, y0 - gm.gmptGlyphOrigin.y, 1);
        EXPECT_NEAR(right - left + 1, static_cast<int>(gm.gmBlackBoxX), 1);
        EXPECT_NEAR(bottom - top + 1, static_cast<int>(gm.gmBlackBoxY), 1);
        if (c.code == u'q') {
            EXPECT_NEAR(static_cast<int>(gm.gmBlackBoxY), -c.height / 4, 1);
        }
        DeleteObject(SelectObject(canvas.dc, old));
    }
}

TEST(NotationFont, GlyphOutlinesCanBeRefusedForTheFallback) {
    REQUIRE_NOTATION_FONT();
    AddedFont added;
    gditest::Canvas canvas(10, 10);
    HGDIOBJ old = SelectObject(canvas.dc, notationFont(-35));
    GLYPHMETRICS gm{};
    TalvoGdiRefuseGlyphOutlines(TRUE);
    EXPECT_EQ(GetGlyphOutlineW(canvas.dc, u'q', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
    TalvoGdiRefuseGlyphOutlines(FALSE);
    EXPECT_NE(GetGlyphOutlineW(canvas.dc, u'q', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);
    DeleteObject(SelectObject(canvas.dc, old));
}
