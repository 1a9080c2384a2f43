// The font dialog on the headless display: a scripted face is picked and confirmed, the caller
// gets it with the seeded size and colour, sizes are held within the caller's limits, and what
// the dialog cannot do is refused with its error rather than shown.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/CommDlg.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// The returned structure keeps the pointer lf, so the caller's LOGFONTW must outlive it. Fields
// not set here stay zero, which lets a test see that a failed call left iPointSize alone.
CHOOSEFONTW Request(LOGFONTW* lf, int points, COLORREF colour) {
    *lf = LOGFONTW{};
    // Points to pixels at 96 dpi, rounded by MulDiv: 30 points give -40. The minus sign asks for
    // character height rather than cell height.
    lf->lfHeight = -MulDiv(points, 96, 72);
    const std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf->lfFaceName);
    CHOOSEFONTW cf{};
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = lf;
    cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS | CF_LIMITSIZE;
    cf.rgbColors = colour;
    cf.nSizeMin = 18;
    cf.nSizeMax = 96;
    return cf;
}

// data must point to a vector of names. A nonzero return continues the enumeration; 0 would end it
// after the first face.
int CALLBACK Collect(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
    EXPECT_EQ(type, DWORD(TRUETYPE_FONTTYPE));
    reinterpret_cast<std::vector<std::u16string>*>(data)->emplace_back(font->lfFaceName);
    return 1;
}

TEST(FontDialog, TheInstalledFamiliesIncludeTheWindowsFacesTheyStandFor) {
    std::vector<std::u16string> faces;
    // The function returns the callback's last value, hence the 1.
    EXPECT_EQ(EnumFontFamiliesExW(nullptr, nullptr, Collect, reinterpret_cast<LPARAM>(&faces), 0), 1);
    ASSERT_FALSE(faces.empty());
    EXPECT_NE(std::find(faces.begin(), faces.end(), u"Arial"), faces.end());
    LOGFONTW only{};
    const std::u16string arial = u"arial";
    std::copy(arial.begin(), arial.end(), only.lfFaceName);
    std::vector<std::u16string> one;
    // A face name in the LOGFONTW restricts the enumeration to that family. The lower-case request
    // matches regardless of case, and the name comes back as Arial, once.
    EnumFontFamiliesExW(nullptr, &only, Collect, reinterpret_cast<LPARAM>(&one), 0);
    EXPECT_EQ(one, std::vector<std::u16string>{u"Arial"});
}

TEST(FontDialog, AConfirmedFaceComesBackWithTheSizeAndColourItWasGiven) {
    // There is no fixture here, so the test empties the script and log itself.
    CommonDialogClearScript();
    CommonDialogClearLog();
    struct Case {
        int points, expected;  // asked, given back (held within 18..96)
    } cases[] = {{30, 30}, {8, 18}, {200, 96}};
    for (const Case& c : cases) {
        LOGFONTW lf;
        CHOOSEFONTW cf = Request(&lf, c.points, RGB(255, 0, 0));
        CommonDialogScriptPath(CommonDialogKind::Font, u"Arial");
        ASSERT_TRUE(ChooseFontW(&cf)) << CommDlgExtendedError();
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
        // iPointSize counts tenths of a point: a request for 8 is raised to 18 and reported as
        // 180, with lfHeight -24; 200 is lowered to 96, giving 960 and -128.
        EXPECT_EQ(cf.iPointSize, c.expected * 10) << c.points;
        EXPECT_EQ(lf.lfHeight, -MulDiv(c.expected, 96, 72));
        EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));
        EXPECT_TRUE(cf.nFontType & SCREEN_FONTTYPE);
    }
    // A face the dialog does not list cannot be confirmed; Cancel leaves the request alone.
    for (bool cancel : {false, true}) {
        LOGFONTW lf;
        CHOOSEFONTW cf = Request(&lf, 30, RGB(0, 0, 255));
        if (cancel) CommonDialogScriptCancel(CommonDialogKind::Font);
        else CommonDialogScriptPath(CommonDialogKind::Font, u"No Such Face At All");
        EXPECT_FALSE(ChooseFontW(&cf));
        // Zero means the dialog ended without an error, so an unlisted face looks the same to the
        // caller as Cancel.
        EXPECT_EQ(CommDlgExtendedError(), 0u);
        EXPECT_EQ(cf.iPointSize, 0);
        EXPECT_EQ(std::u16string(lf.lfFaceName), u"Arial");
    }
    // Unscripted on the headless display: cancelled and logged.
    LOGFONTW lf;
    CHOOSEFONTW cf = Request(&lf, 30, 0);
    EXPECT_FALSE(ChooseFontW(&cf));
    const auto log = CommonDialogLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().kind, CommonDialogKind::Font);
    EXPECT_FALSE(log.back().confirmed);
}

TEST(FontDialog, WhatItCannotDoIsRefusedWithItsError) {
    // Each row breaks one rule and keeps the rest valid, so the error can be tied to it. In the
    // third row the limits are reversed, 96 as minimum and 18 as maximum.
    struct Case {
        DWORD flags;
        int low, high;
        DWORD size, error;
    } cases[] = {
        {CF_ENABLEHOOK, 18, 96, sizeof(CHOOSEFONTW), CDERR_NOHOOK},
        {CF_ENABLETEMPLATE, 18, 96, sizeof(CHOOSEFONTW), CDERR_NOTEMPLATE},
        {CF_LIMITSIZE, 96, 18, sizeof(CHOOSEFONTW), CFERR_MAXLESSTHANMIN},
        {0, 18, 96, sizeof(CHOOSEFONTW) - 4, CDERR_STRUCTSIZE},
    };
    for (const Case& c : cases) {
        LOGFONTW lf;
        CHOOSEFONTW cf = Request(&lf, 30, 0);
        cf.Flags = c.flags;
        cf.nSizeMin = c.low;
        cf.nSizeMax = c.high;
        cf.lStructSize = c.size;
        // Arial would be a valid answer, so a FALSE result comes from the refusal and not from
        // nobody answering.
        CommonDialogScriptPath(CommonDialogKind::Font, u"Arial");
        EXPECT_FALSE(ChooseFontW(&cf));
        EXPECT_EQ(CommDlgExtendedError(), c.error);
    }
    // Keeps any answer still queued after a refused call from reaching a later test.
    CommonDialogClearScript();
}

// Fixed pitch as fontconfig tells it (its families of spacing mono), and the Windows face that
// stands for one of them; a dialog asked for fixed-pitch faces lists those alone.
TEST(FontDialog, FixedPitchFacesAreTheOnesFontconfigCallsMono) {
    std::vector<std::u16string> mono;
    for (const std::string& line : talvotest::ToolLines("fc-list :spacing=mono:scalable=true family")) {
        // fc-list separates a family's alternative names with commas; the first is kept. Without a
        // comma, find gives npos and substr takes the whole line.
        const std::string family = line.substr(0, line.find(','));
        mono.emplace_back(family.begin(), family.end());
    }
    // Has to come before mono.front() below, which is undefined on an empty vector.
    TALVO_REQUIRE_TOOL(!mono.empty(), "no fixed-pitch face installed (fonts-dejavu-core has one)");
    struct Seen {
        std::vector<std::u16string> fixed, variable;
    } seen;
    auto collect = [](const LOGFONTW* font, const TEXTMETRICW* tm, DWORD, LPARAM data) -> int {
        auto* s = reinterpret_cast<Seen*>(data);
        // The low two bits hold the pitch; the higher bits hold the font family and must be masked
        // off before comparing.
        const bool fixed = (font->lfPitchAndFamily & 3) == FIXED_PITCH;
        // The metric's bit is set for faces that are not fixed pitch.
        EXPECT_EQ(fixed, (tm->tmPitchAndFamily & TMPF_FIXED_PITCH) == 0);
        (fixed ? s->fixed : s->variable).emplace_back(font->lfFaceName);
        return 1;
    };
    EnumFontFamiliesExW(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&seen), 0);
    // Checked in both directions: this loop finds faces wrongly reported as fixed, the next finds
    // mono families that were missed.
    for (const std::u16string& face : seen.fixed)
        EXPECT_TRUE(face == u"Courier New" || std::find(mono.begin(), mono.end(), face) != mono.end());
    for (const std::u16string& face : mono)
        EXPECT_NE(std::find(seen.fixed.begin(), seen.fixed.end(), face), seen.fixed.end());
    EXPECT_EQ(std::find(seen.fixed.begin(), seen.fixed.end(), u"Arial"), seen.fixed.end());
    ASSERT_FALSE(seen.variable.empty());
    // One face from each group, asked for with the same flags: the fixed one can be confirmed,
    // while the variable one is not listed and so ends in FALSE.
    const struct {
        std::u16string face;
        BOOL chosen;
    } cases[] = {{mono.front(), TRUE}, {seen.variable.front(), FALSE}};
    for (const auto& c : cases) {
        LOGFONTW lf;
        CHOOSEFONTW cf = Request(&lf, 30, 0);
        // Added to the flags from Request, so the size limits and the seeding from lf still apply.
        cf.Flags |= CF_FIXEDPITCHONLY;
        CommonDialogScriptPath(CommonDialogKind::Font, c.face);
        EXPECT_EQ(ChooseFontW(&cf), c.chosen);
        if (c.chosen) {
            EXPECT_EQ(std::u16string(lf.lfFaceName), c.face);
        }
    }
    CommonDialogClearScript();
}

}  // namespace
