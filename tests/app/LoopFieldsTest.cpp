// What the loop construction view's fields read and show: only a finite number is taken from the
// typed text (a typo, "nan" or "inf" is refused rather than read as 0 or stored), the slice gain
// shows as decibels and the pan as percent left or right of the centre, and typed decibels and
// percents become the factor and pan the loop keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "app/views/loopcon/LoopEdits.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Module.h"

namespace {

// The texts come from the resource library, as in the program.
class LoopFieldTexts : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        if (library) FreeLibrary(library);
    }
    HMODULE library = nullptr;
};

TEST(LoopFields, OnlyAFiniteNumberIsReadAsATable) {
    const struct {
        const char16_t* text;
        BOOL ok;
        double value;
    } cases[] = {
        {u"120", TRUE, 120.0},    {u" 120.5 ", TRUE, 120.5}, {u"-6", TRUE, -6.0},     {u"1e3", TRUE, 1000.0},
        {u"+0.25", TRUE, 0.25},   {u"abc", FALSE, 0},        {u"nan", FALSE, 0},      {u"NaN", FALSE, 0},
        {u"inf", FALSE, 0},       {u"-inf", FALSE, 0},       {u"infinity", FALSE, 0}, {u"1e999", FALSE, 0},
        {u"12abc", FALSE, 0},     {u"12 3", FALSE, 0},       {u"", FALSE, 0},         {u"   ", FALSE, 0},
        {u"0x10", FALSE, 0},      {u"-", FALSE, 0},
    };
    for (const auto& c : cases) {
        double v = -12345.0;
        EXPECT_EQ(loopedit::ParseNumber(CString(c.text), &v), c.ok) << CStringA(CString(c.text)).GetString();
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        } else {
            EXPECT_EQ(v, -12345.0) << "a refused text leaves the value";
        }
    }
    LONG n = -1;
    EXPECT_TRUE(loopedit::ParseInteger(CString(u"8"), &n));
    EXPECT_EQ(n, 8);
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"8.5"), &n));
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"nan"), &n));
    EXPECT_FALSE(loopedit::ParseInteger(CString(u"99999999999"), &n));
    EXPECT_EQ(n, 8);
}

TEST_F(LoopFieldTexts, GainAndPanTextsAsATable) {
    const struct {
        float gain;
        const char16_t* text;
    } gains[] = {{1.0f, u"0.0 dB"}, {0.5f, u"-6.0 dB"}, {3.9810717f, u"12.0 dB"}, {0.0f, u"-inf dB"}};
    for (const auto& g : gains)
        EXPECT_TRUE(loopedit::GainText(g.gain) == CString(g.text)) << CStringA(loopedit::GainText(g.gain)).GetString();
    const struct {
        float pan;
        const char16_t* text;
    } pans[] = {{0.0f, u"100% L"}, {0.25f, u"50% L"}, {0.5f, u"C"}, {0.75f, u"50% R"}, {1.0f, u"100% R"}};
    for (const auto& p : pans) EXPECT_TRUE(loopedit::PanText(p.pan) == CString(p.text)) << p.pan;
}

TEST(LoopFields, TypedDecibelsAndPercentsAsATable) {
    EXPECT_EQ(loopedit::GainFromDecibels(-100.0), 0.0f);
    EXPECT_EQ(loopedit::GainFromDecibels(-150.0), 0.0f);
    EXPECT_FLOAT_EQ(loopedit::GainFromDecibels(0.0), 1.0f);
    EXPECT_NEAR(loopedit::GainFromDecibels(6.0), 1.9953, 1e-4);
    EXPECT_NEAR(loopedit::GainFromDecibels(12.0), loopedit::kGainCeiling, 1e-5);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(150.0), 1.0f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(-20.0), 0.4f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(-100.0), 0.0f);
    EXPECT_FLOAT_EQ(loopedit::PanFromPercent(0.0), 0.5f);
}

}  // namespace
