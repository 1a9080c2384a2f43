// The panel fonts: the program's face at its point size and the small face two points below, the
// standard GUI font until a face is named, and the widgets writing in them.
#include <gtest/gtest.h>

#include <string>

#include "panels/Panel.h"
#include "panels/PanelFonts.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/MulDiv.h"
#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

// The font choice is held outside any panel, so a choice left by one test would reach the next.
// TearDown clears it even when an ASSERT ends a test early.
struct PanelFonts : ::testing::Test {
    void TearDown() override { ClearPanelFontChoice(); }
    static int Dpi() {
        HDC dc = GetDC(nullptr);
        const int p = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
        // A display that reports no resolution counts as 96 dots per inch, so the expected heights
        // never come out as zero.
        return p > 0 ? p : 96;
    }
    static LOGFONTW Described(HFONT font) {
        LOGFONTW lf{};
        // GetObjectW returns the bytes it wrote, so a full LOGFONTW here also shows that the
        // handle really is a font.
        EXPECT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
        return lf;
    }
    // Columns of the value strip holding ink: anything but the erased background of its corner.
    static int TextColumns(int value) {
        // Panel and meter are built anew on each call, after the caller has set or cleared the
        // font choice, so one call's count owes nothing to widgets of an earlier one.
        CPanel panel;
        panel.Root()->SetPosition(0, 0, 200, 60);
        CWidget* meter = CreateWidget(kWidgetMeter, &panel, panel.Root());
        meter->GetControl()->SetShowValue(TRUE);
        meter->SetPosition(0, 0, 200, 60);
        meter->SetValue(value, FALSE, nullptr, TRUE);
        CWidgetCtl* ctl = meter->GetControl();
        ctl->SetColour(4, RGB(0, 0, 255));
        gditest::Canvas cv(200, 60, RGB(255, 255, 255));
        panel.Root()->Draw(cv.dc, nullptr);
        const RECT area = ctl->GetValueArea();
        int columns = 0;
        for (int x = area.left; x < area.right; ++x) {
            bool ink = false;
            // The corner pixel stands for the background, so the digits must not reach it. The
            // scan of a column stops at its first differing pixel, and the column adds 1 however
            // much ink it holds.
            for (int y = area.top; y < area.bottom && !ink; ++y) ink = cv.at(x, y) != cv.at(area.left, area.top);
            columns += ink;
        }
        return columns;
    }
};

}  // namespace

TEST_F(PanelFonts, TheNamedFaceAndSizeMakeTheNormalAndTheSmallFont) {
    EXPECT_EQ(PanelNormalFont(), reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    EXPECT_EQ(PanelSmallFont(), reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    struct Case {
        int points;
        const char16_t* face;
        const char16_t* smallFace;
        const char16_t* smallShown;
        int normalHeight, smallHeight;  // points, before the display's resolution
    } const cases[] = {
        {8, u"Liberation Sans", u"DejaVu Sans", u"DejaVu Sans", 8, 6},
        {12, u"DejaVu Sans", u"", u"DejaVu Sans", 12, 10},
        {2, u"Liberation Sans", u"", u"Liberation Sans", 2, 1},  // never a size of nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        // Each case replaces the choice before it without clearing, so a font kept from the
        // previous case would fail here.
        SetPanelFontChoice(PanelFontChoice{c.face, c.smallFace, c.points, 1});
        const LOGFONTW normal = Described(PanelNormalFont()), small = Described(PanelSmallFont());
        EXPECT_EQ(std::u16string(normal.lfFaceName), c.face);
        // A negative lfHeight asks for the height of the characters, not of the cell. At 96 dots
        // per inch 12 points give -16, and the small font's 10 points give -13.
        EXPECT_EQ(normal.lfHeight, -MulDiv(c.normalHeight, Dpi(), 72));
        EXPECT_EQ(normal.lfWeight, 400);
        EXPECT_EQ(normal.lfCharSet, 1);
        EXPECT_EQ(normal.lfPitchAndFamily, 0x22);
        // An empty small face takes the normal one, as the second and third cases expect.
        EXPECT_EQ(std::u16string(small.lfFaceName), c.smallShown);
        EXPECT_EQ(small.lfHeight, -MulDiv(c.smallHeight, Dpi(), 72));
        EXPECT_EQ(small.lfWeight, 400);
        LOGFONTW bold{};
        ASSERT_TRUE(GetPanelFontDescription(FALSE, 700, &bold));
        EXPECT_EQ(bold.lfWeight, 700);
        EXPECT_EQ(bold.lfHeight, normal.lfHeight);
    }
    ClearPanelFontChoice();
    EXPECT_EQ(PanelNormalFont(), reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    LOGFONTW none{};
    EXPECT_FALSE(GetPanelFontDescription(FALSE, 400, &none));
}

TEST_F(PanelFonts, ValuesAreWrittenInThePanelFont) {
    const int standard = TextColumns(127);
    // With no ink at all the comparison below would pass for almost anything, so the standard
    // count must be above zero first.
    ASSERT_GT(standard, 0);
    SetPanelFontChoice(PanelFontChoice{u"Liberation Sans", u"", 20, 1});
    const int large = TextColumns(127);
    // Twenty points against the standard font's eight or so: the digits are far wider.
    EXPECT_GT(large, standard * 3 / 2);
    ClearPanelFontChoice();
    // The exact count must return, which shows that nothing of the 20 point font stays behind once
    // the choice is cleared.
    EXPECT_EQ(TextColumns(127), standard);
}
