// The surround panner's typed entries and value texts: what each parameter takes, the value it
// stores, and what it shows again, figured by hand from the display mappings.
#include <gtest/gtest.h>

#include <string>

#include "app/views/console/PopupPannerWnd.h"

namespace {

// Copies the text out of the local CString, so the result owns its characters and compares
// directly with u"" literals.
std::u16string Text(PannerParam p, double v) {
    const CString t = PannerValueText(p, v);
    return std::u16string(t.GetString());
}

TEST(PopupPannerText, TypedEntriesStoreTheirMappedValueAndRefuseWhatLiesOutside) {
    struct Case {
        PannerParam param;
        const char16_t* typed;
        bool taken;
        double stored;
    };
    // Angle runs backwards: stored = (180 - degrees) / 360, so 90 gives 90 / 360 = 0.25 and -180
    // gives 1.0. FrontRear is (entry + 100) / 200, so 30 gives 0.65; Percent divides by 100 and
    // Width by 360. Percent refuses 40.5 although it lies within 0 .. 100. In refused rows the
    // stored figure is not compared.
    const Case cases[] = {
        {PannerParam::Angle, u"90", true, 0.25},          {PannerParam::Angle, u"-180", true, 1.0},
        {PannerParam::Angle, u"180", true, 0.0},          {PannerParam::Angle, u"181", false, 0},
        {PannerParam::FrontRear, u"30", true, 0.65},      {PannerParam::FrontRear, u"-100", true, 0.0},
        {PannerParam::FrontRear, u"100.5", false, 0},     {PannerParam::Percent, u"40", true, 0.4},
        {PannerParam::Percent, u"40.5", false, 0},        {PannerParam::Percent, u"101", false, 0},
        {PannerParam::Width, u"90", true, 0.25},          {PannerParam::Width, u"-1", false, 0},
        {PannerParam::Angle, u"abc", false, 0},           {PannerParam::Angle, u"", false, 0},
        {PannerParam::LfeLevel, u"-80", false, 0},        {PannerParam::LfeLevel, u"7", false, 0},
        {PannerParam::LfeMode, u"1", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted entry in the table stores -7, so a refused entry that still wrote its output
        // would show.
        double v = -7.0;
        const std::u16string typed(c.typed);
        EXPECT_EQ(PannerParseTyped(c.param, c.typed, &v) != FALSE, c.taken) << std::string(typed.begin(), typed.end());
        if (c.taken)
            EXPECT_DOUBLE_EQ(v, c.stored) << std::string(typed.begin(), typed.end());
        else
            EXPECT_EQ(v, -7.0) << "a refused entry changed the value";
    }
    // A level within the typed limits is taken and shows as that level again.
    double v = 0.0;
    // Only the round trip is checked here; the stored value itself is not pinned to a number.
    ASSERT_TRUE(PannerParseTyped(PannerParam::LfeLevel, u"-6.0", &v));
    EXPECT_EQ(Text(PannerParam::LfeLevel, v), u"-6.0");
}

TEST(PopupPannerText, ValuesShowAsTheirDisplayMappings) {
    EXPECT_EQ(Text(PannerParam::Angle, 0.25), u"90.0");
    EXPECT_EQ(Text(PannerParam::Angle, 0.5), u"0.0");
    // The two ends keep their signs: 180 - 360 * 1.0 shows as -180.0, while an entry of 180 is
    // stored as 0.0.
    EXPECT_EQ(Text(PannerParam::Angle, 1.0), u"-180.0");
    EXPECT_EQ(Text(PannerParam::FrontRear, 0.65), u"30.0");
    EXPECT_EQ(Text(PannerParam::Percent, 1.0), u"100.0");
    // 1.0 / 6.0 has no exact double, so this also relies on the text being rounded to one decimal.
    EXPECT_EQ(Text(PannerParam::Width, 1.0 / 6.0), u"60.0");
    // Outside 0 .. 1 (or not a number) reads as the nearer end.
    EXPECT_EQ(Text(PannerParam::Percent, 1.5), u"100.0");
}

TEST(PopupPannerText, EachParameterHasAMainAndASendTypeThatNameIt) {
    for (PannerParam p : {PannerParam::Angle, PannerParam::Percent, PannerParam::Width, PannerParam::LfeMode,
                          PannerParam::FrontRear, PannerParam::LfeLevel})
        for (BOOL send : {FALSE, TRUE}) {
            // Starts as a parameter other than p, so a lookup that returns true without writing
            // its result fails the comparison.
            PannerParam back = PannerParam::LfeMode == p ? PannerParam::Angle : PannerParam::LfeMode;
            ASSERT_TRUE(PannerParamOfType(PannerParamType(p, send), &back));
            EXPECT_EQ(back, p);
        }
    EXPECT_NE(PannerParamType(PannerParam::Angle, FALSE), PannerParamType(PannerParam::Angle, TRUE));
    // {825E90C9-9F03-4873-85BF-94ABCD6D06D2} and {CFA692BD-659F-48D1-8A4C-716B0B1E6A9B}
    EXPECT_EQ(PannerParamType(PannerParam::Angle, FALSE).Data1, 0x825E90C9u);
    // Compares just the first 32 bits of the id.
    EXPECT_EQ(PannerParamType(PannerParam::FrontRear, FALSE).Data1, 0xCFA692BDu);
}

}  // namespace
