// A strip's surround panner: five values, each its own strip control, shown together. What the
// creating strip says it is (output or send panner) answers the capability queries, the values'
// texts read as the user reads them, a double click in the field puts every value back to its
// default with a notification each, and a value without its panner takes nothing.
#include <gtest/gtest.h>

#include <string>

#include "app/views/strips/controls/TVSurroundCtrl.h"
#include "tests/app/WindowlessSite.h"

namespace {

using PannerSite = WindowlessSite;

std::string PannerText(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

TEST(StripSurroundPanner, TheCapabilityMaskTellsAnOutputPannerFromASendPanner) {
    PannerSite site;
    CTVSurroundCtrl panner(&site, nullptr, 12, nullptr);
    const struct {
        int mask, n;
        BOOL has;
    } cases[] = {
        {0, 0, TRUE},  {0, 1, FALSE}, {CTVSurroundCtrl::kOutputPanner, 0, TRUE},
        {CTVSurroundCtrl::kOutputPanner, 1, TRUE},  {CTVSurroundCtrl::kOutputPanner, 2, FALSE},
        {CTVSurroundCtrl::kSendPanner, 1, FALSE},   {CTVSurroundCtrl::kSendPanner, 2, TRUE},
        {7, 3, TRUE},  {7, 4, FALSE}, {7, -1, FALSE},
    };
    for (const auto& c : cases) {
        panner.SetCapabilityMask(c.mask);
        EXPECT_EQ(panner.HasCapability(c.n), c.has) << "mask " << c.mask << " n " << c.n;
        EXPECT_EQ(panner.QueryCapability(c.n), c.has) << "mask " << c.mask << " n " << c.n;
    }
}

TEST(StripSurroundPanner, EachValueIsAStripControlWithItsOwnText) {
    PannerSite site;
    CTVSurroundCtrl panner(&site, nullptr, 12, nullptr);
    for (int key = 0; key < CTVSurroundCtrl::kSubControls; ++key) {
        ASSERT_NE(panner.SubControl(key), nullptr) << key;
        EXPECT_EQ(panner.SubControl(key)->GetOwner(), &panner);
    }
    EXPECT_EQ(panner.SubControl(CTVSurroundCtrl::kSubControls), nullptr);
    // Angle 0.25 is a quarter turn to the right of the front's 0.5, in degrees to the left.
    const struct {
        int key;
        double value;
        const char* text;
    } cases[] = {
        {kPanDistance, 0.5, "50.0"}, {kPanAngle, 0.25, "90.0"}, {kPanAngle, 0.75, "-90.0"},
        {kPanWidth, 0.25, "90.0"},   {kPanBalance, 0.2, "20.0"},
    };
    for (const auto& c : cases) {
        panner.SubControl(c.key)->SetValue(c.value, FALSE);
        EXPECT_EQ(PannerText(panner.SubControl(c.key)->GetValueText()), c.text) << c.key << " at " << c.value;
    }
    // The mask has no text.
    panner.SubControl(kPanMask)->SetValue(8.0, FALSE);
    EXPECT_EQ(PannerText(panner.SubControl(kPanMask)->GetValueText()), "");
    // A value not in the panner makes none.
    CTVOwnedSurroundCtrl stranger(&site, nullptr, &panner);
    CString out;
    panner.FormatSubValue(&stranger, &out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(StripSurroundPanner, ADoubleClickInTheFieldResetsEveryValueWithANotification) {
    PannerSite site;
    CTVSurroundCtrl panner(&site, nullptr, 12, nullptr);
    panner.SetSize(SIZE{20, 14}, FALSE);
    panner.MoveTo(POINT{10, 20}, FALSE);
    const double defaults[] = {0.5, 1.0, 0.125, 0.0, 0.5};
    const double moved[] = {0.3, 0.4, 0.6, 8.0, 0.9};
    for (int key = 0; key < CTVSurroundCtrl::kSubControls; ++key) {
        panner.SubControl(key)->SetDefaultValue(defaults[key]);
        panner.SubControl(key)->SetValue(moved[key], FALSE);
    }
    ASSERT_EQ(site.changes, 0);
    // Outside the field (a corner of the control): nothing.
    const POINT corner{10, 20};
    panner.OnLButtonDblClk(0, &corner);
    EXPECT_EQ(site.changes, 0);
    EXPECT_EQ(panner.SubControl(kPanAngle)->GetValue(), 0.3);
    const RECT& field = panner.GetCircleRect();
    const POINT centre{(field.left + field.right) / 2, (field.top + field.bottom) / 2};
    panner.OnLButtonDblClk(0, &centre);
    EXPECT_EQ(site.changes, CTVSurroundCtrl::kSubControls);
    for (int key = 0; key < CTVSurroundCtrl::kSubControls; ++key)
        EXPECT_EQ(panner.SubControl(key)->GetValue(), defaults[key]) << key;
    EXPECT_FALSE(panner.IsPressed());
    // Disabled, the panner takes no reset.
    panner.SubControl(kPanAngle)->SetValue(0.3, FALSE);
    panner.Enable(FALSE);
    panner.OnLButtonDblClk(0, &centre);
    EXPECT_EQ(panner.SubControl(kPanAngle)->GetValue(), 0.3);
}

TEST(StripSurroundPanner, AValueWithoutItsPannerTakesNothing) {
    PannerSite site;
    CTVOwnedSurroundCtrl orphan(&site, nullptr, nullptr);
    const double before = orphan.GetValue();
    orphan.SetValue(before + 0.25, TRUE);
    orphan.SetValue(before + 0.5, FALSE);
    EXPECT_EQ(orphan.GetValue(), before);
    EXPECT_EQ(site.changes, 0);
}

}  // namespace
