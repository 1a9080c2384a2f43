/*
 * Checks four EQ and effects-bin controls against hand-computed pixels, values and callbacks, with
 * small fakes standing in for what the controls talk to. The fixture lends the plot its fakes by
 * address, so a test scripts a gain, peak, range mode or bypass flag in them and then looks at
 * what the plot computes or paints. After a scripted change of gains the order is MarkDirty,
 * UpdateCurve, then Draw, because an update without a mark fetches nothing. The filter type
 * control and the bin entry are driven through their action and mouse handlers, and their fakes
 * count or list the calls that come back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/ui/controls/ControlHost.h"
#include "ui/controls/NWEqPlot.h"
#include "ui/controls/NWFxControl.h"
#include "ui/controls/NWScreenColors.h"

namespace {

using nwtest::Canvas;
using nwtest::Host;

// Gives the indices the tests look for distinct colours and any other index black, so a pixel read
// back from a canvas tells which index painted it.
class Colours : public INWScreenColors {
public:
    HRESULT GetScreenColor(int index, COLORREF* c) override {
        *c = index == 145 ? 0x123456 : index == 146 ? 0x00ff80 : index == 225 ? 0x3399cc : 0;
        return S_OK;
    }
};

// Plays back whatever the test has put in its fields. The responses counter is what tells a real
// fetch from an update that found the curve still good.
class ScriptedEq : public IEqPlotSource {
public:
    std::vector<float> gains = std::vector<float>(kEqPoints, 0.0f);
    float peak = 0.0f;
    BOOL bypassed = FALSE, current = TRUE;
    int responses = 0;
    float params[8] = {};
    HRESULT GetResponse(float* out, int count, float* p) override {
        ++responses;
        // Nothing checks count here, so gains must hold at least that many values; it starts with
        // kEqPoints of them.
        std::copy(gains.begin(), gains.begin() + count, out);
        *p = peak;
        return S_OK;
    }
    BOOL IsCurveCurrent(void*) override { return current; }
    BOOL IsBypassed() override { return bypassed; }
    HRESULT GetParam(int index, float* v) override {
        *v = params[index];
        return S_OK;
    }
};

class EqTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Make(0, 0, 300, 200)); }
    // Controls leave the host while its window still exists, and pending messages are pumped
    // before the temporary window map is emptied.
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    // The position is part of the expected results: with the face at (10, 10), the pixel
    // coordinates in the tests follow from it.
    CNWEqPlotCtrl* Plot() {
        auto* p = new CNWEqPlotCtrl(&host, &eq, &view, &colours);
        host.AddControl(p, FALSE, FALSE);
        p->Show(TRUE);
        p->MoveTo(POINT{10, 10}, FALSE);
        return p;
    }
    nwtest::Skins skins;
    Host host;
    ScriptedEq eq;
    EqViewState view;
    Colours colours;
};

TEST_F(EqTest, GridLinesSitOnTheLogAxis) {
    CNWEqPlotCtrl* p = Plot();
    // 104 x 52 face at (10, 10): plot (14, 14) .. (110, 58), 96 wide
    const RECT plot = p->GetPlotRect();
    ASSERT_EQ(14, plot.left);
    ASSERT_EQ(110, plot.right);
    const double span = std::log10(19980.0) - std::log10(20.0);
    // For 625 Hz the sum is 14 + 1.49485 / 2.99957 x 96 = 61.84, so 61. The 1e-9 stops a product a
    // hair below a whole number from being truncated to the pixel before.
    for (double f : {625.0, 2500.0, 10000.0}) {
        // 20 Hz at the left edge, 19 980 Hz at the right
        const int x = static_cast<int>(14 + (std::log10(f) - std::log10(20.0)) / span * 96 + 1e-9);
        EXPECT_NEAR(x, p->FreqToX(f), 1) << f;
    }
    EXPECT_EQ(14, p->FreqToX(20.0));
    // A hair above the top frequency, so that rounding in the logarithms cannot leave the result
    // just short of the right edge.
    EXPECT_EQ(110, p->FreqToX(19980.0 + 1e-6));
    p->UpdateCurve();
    Canvas canvas(200, 100);
    p->Draw(&canvas.dc);
    // Row 20 is inside the plot but well above the 0 dB line at row 36, so the colour found there
    // has to come from a vertical line.
    for (double f : {625.0, 2500.0, 10000.0}) EXPECT_EQ(COLORREF(0x123456), canvas.At(p->FreqToX(f), 20)) << f;
    EXPECT_EQ(COLORREF(0x123456), canvas.At(60, (14 + 58) / 2));  // the 0 dB line
}

TEST_F(EqTest, AutomaticRangeAndTheCurve) {
    // The expected range is the smallest multiple of 6 that holds the largest gain, at least 6 and
    // at most 24: 7 gives 12, 30 stops at 24. In the last row the reported peak is 0.2 while the
    // curve reaches 9, and 12 shows that the curve itself counts.
    const struct {
        float peak;
        float largest;  // the largest |gain| of the curve
        float range;
    } cases[] = {{7, 7, 12}, {30, 30, 24}, {6, 6, 6}, {0.4f, 0.4f, 6}, {0.0f, 0.0f, 6}, {-15, 15, 18}, {0.2f, 9, 12}};
    CNWEqPlotCtrl* p = Plot();
    for (const auto& c : cases) {
        std::fill(eq.gains.begin(), eq.gains.end(), 0.0f);
        // The row with peak -15 puts -15 in the curve and the last row puts -9, so magnitudes are
        // tested on the negative side too.
        eq.gains[40] = c.peak >= 0 && c.largest == c.peak ? c.peak : -c.largest;
        eq.peak = c.peak;
        // The gains were changed behind the plot's back; without the mark the update would keep
        // the previous case's curve and range.
        p->MarkDirty();
        ASSERT_EQ(0, p->UpdateCurve());
        EXPECT_EQ(c.range, p->GetGainRange()) << c.peak;
    }
    // The curve still holds -9 from the last case, which gave 12 automatically, so 18 can only
    // come from the mode.
    view.rangeMode = 3;
    p->MarkDirty();
    p->UpdateCurve();
    EXPECT_EQ(18.0f, p->GetGainRange());
    // A gain beyond the range stops at the plot's edge; point 40 is at x = trunc(14 + 40 / 80 x 96 + 0.5).
    view.rangeMode = 1;
    std::fill(eq.gains.begin(), eq.gains.end(), 0.0f);
    eq.gains[40] = 20.0f;
    p->MarkDirty();
    p->UpdateCurve();
    EXPECT_EQ(14, p->GainToY(20.0));
    Canvas canvas(200, 100);
    p->Draw(&canvas.dc);
    // Rows 15 and 30 both lie between the plot's top at 14 and the 0 dB row at 36, so the spike
    // has to cover the column along its height.
    EXPECT_EQ(COLORREF(0x00ff80), canvas.At(62, 15));
    EXPECT_EQ(COLORREF(0x00ff80), canvas.At(62, 30));
    // There is no MarkDirty or UpdateCurve before the second Draw: bypass has to take effect at
    // drawing time, without a new fetch.
    eq.bypassed = TRUE;
    p->Draw(&canvas.dc);
    EXPECT_EQ(p->CurveColour(TRUE), canvas.At(62, 30));
    // Without this the check above would also pass if bypass did not change the colour.
    EXPECT_NE(p->CurveColour(TRUE), COLORREF(0x00ff80));
}

TEST_F(EqTest, BandChangesMarkThePlotOnce) {
    CNWEqPlotCtrl* p = Plot();
    p->UpdateCurve();
    // Later counts are taken relative to this one, so the test does not depend on how many fetches
    // the first update needed.
    const int fetched = eq.responses;
    EXPECT_EQ(0, p->UpdateCurve());
    EXPECT_EQ(fetched, eq.responses);
    auto* gain = new CNWEqHorizGradient(&host, 1030, 7, 0, p, 2);
    host.AddControl(gain, FALSE, FALSE);
    gain->Show(TRUE);
    // Even with FALSE as the second argument, the new value has to mark the plot's curve dirty.
    gain->SetValue(0.7, FALSE);
    EXPECT_TRUE(p->IsCurveDirty());
    p->UpdateCurve();
    p->UpdateCurve();
    EXPECT_EQ(fetched + 1, eq.responses);
    // Index 2 is the last constructor argument of the gradient. 0.25 is exact as a float, so the
    // comparison after the reload can be exact.
    eq.params[2] = 0.25f;
    gain->Reload();
    EXPECT_EQ(0.25, gain->GetValue());
    gain->Reload();  // the reload itself marked the plot; the value is the EQ's now
    EXPECT_EQ(0.25, gain->GetValue());
    EXPECT_FALSE(p->AreParamsChanged());
}

class Strip : public IEqControlsOwner {
public:
    CNWControlSite* site = nullptr;
    int refreshed = 0;
    CNWControlSite* GetEqSite() override { return site; }
    void RefreshEqControls() override { ++refreshed; }
};

TEST_F(EqTest, FilterTypeStepsByQuarters) {
    Strip strip;
    strip.site = &host;
    auto* t = new CNWEqFilterTypeCtrl(&strip, 1033, 4, TRUE);
    host.AddControl(t, FALSE, FALSE);
    t->Enable(TRUE);
    const double up[] = {0.25, 0.5, 0.75, 1.0, 1.0};
    for (double v : up) {
        // The step at the top still returns TRUE: an action counts as handled even when the value
        // cannot move.
        EXPECT_TRUE(t->OnAction(NWA_STEPUP));
        EXPECT_EQ(v, t->GetValue());
    }
    EXPECT_EQ(4, strip.refreshed);  // no change at the top
    // Four steps lead from 1.0 to 0.0, and the fifth checks that the value stops there.
    for (int i = 0; i < 5; ++i) t->OnAction(NWA_PAGEDOWN);
    EXPECT_EQ(0.0, t->GetValue());
    EXPECT_FALSE(t->OnAction(NWA_MENU));
}

// The steps go from type to type of those the band offers, whatever their number: up to the
// last and down to the first, one type a step, and from a value between two places to the
// neighbour of the type that value names.
TEST_F(EqTest, FilterTypeStepsThroughTheTypesItsBandOffers) {
    struct Case {
        size_t types;
        double start;
        std::vector<double> up, down;  // the values after each step from the start
    };
    // With n types the places are i / (n - 1), so three types sit at 0, 0.5 and 1. A start value
    // is rounded to a place: 0.3 x 2 = 0.6 gives place 1, 0.2 x 2 = 0.4 gives place 0, and 0.5 x 3
    // = 1.5 rounds up to place 2. A single type has no interval to divide by and stays at 0.
    const Case cases[] = {
        {5, 0.0, {0.25, 0.5, 0.75, 1.0, 1.0}, {0.0}},
        {3, 0.0, {0.5, 1.0, 1.0}, {0.0}},
        {3, 1.0, {1.0}, {0.5, 0.0, 0.0}},
        {2, 0.0, {1.0, 1.0}, {0.0}},
        {1, 0.0, {0.0, 0.0}, {0.0}},
        {3, 0.3, {1.0}, {}},   // 0.3 names the second of three: up is the third
        {3, 0.2, {0.5}, {}},   // 0.2 names the first: up is the second
        {4, 0.5, {}, {1.0 / 3.0}},  // 0.5 of four rounds to the third: down is the second
    };
    for (const Case& c : cases) {
        Strip strip;
        strip.site = &host;
        auto* t = new CNWEqFilterTypeCtrl(&strip, 1033, 4, TRUE);
        host.AddControl(t, FALSE, FALSE);
        t->Enable(TRUE);
        t->SetTypeCount(c.types);
        const auto from = [&] { t->SetValue(c.start, FALSE); };
        from();
        for (size_t i = 0; i < c.up.size(); ++i) {
            EXPECT_TRUE(t->OnAction(NWA_STEPUP));
            EXPECT_DOUBLE_EQ(t->GetValue(), c.up[i]) << c.types << " types from " << c.start << ", step up " << i + 1;
        }
        // The downward list counts from the start value too. Without this reset the first row
        // would step down from 1.0 to 0.75 instead of staying at 0.0.
        from();
        for (size_t i = 0; i < c.down.size(); ++i) {
            EXPECT_TRUE(t->OnAction(NWA_STEPDOWN));
            EXPECT_DOUBLE_EQ(t->GetValue(), c.down[i]) << c.types << " types from " << c.start << ", step down " << i + 1;
        }
        // RemoveControl does not delete, and the control was given the address of strip, which
        // ends with this pass, so it is removed and deleted here.
        host.RemoveControl(t);
        delete t;
    }
}

// Keeps the callbacks in one list, so that a test checks their order as well as their number;
// dragAnswer is what the entry gets back from a drag.
class Bin : public IFxBinControlSite {
public:
    std::vector<std::string> calls;
    int dragAnswer = 0;
    void SelectControl(CNWFxControl*) override { calls.push_back("select"); }
    void OnBoxClicked(CNWFxControl*) override { calls.push_back("box"); }
    void OpenControl(CNWFxControl*) override { calls.push_back("open"); }
    void DeleteControl(CNWFxControl*) override { calls.push_back("delete"); }
    int DragControl(CNWFxControl*, UINT) override {
        calls.push_back("drag");
        return dragAnswer;
    }
};

TEST_F(EqTest, EffectsBinEntryReportsItsGestures) {
    Bin bin;
    auto entry = [&](BOOL box, INWScreenColors* c, int y) {
        auto* e = new CNWFxControl(&host, &bin, box, c);
        host.AddControl(e, FALSE, FALSE);
        e->Show(TRUE);
        e->Enable(TRUE);
        e->SetStyleField(NWS_SELFUPDATE, 1);
        e->MoveTo(POINT{10, y}, FALSE);
        e->SetSize(SIZE{60, 16}, FALSE);
        return e;
    };
    CNWFxControl* e = entry(TRUE, &colours, 10);
    // box: x 13 .. 19, y 10 + (16 - 6) / 2 = 15 .. 21
    EXPECT_EQ(13, e->GetBox().left);
    EXPECT_EQ(15, e->GetBox().top);
    // The name point lies right of the box, while (15, 17) falls inside 13 .. 19 by 15 .. 21.
    POINT name{40, 18}, box{15, 17};
    e->OnLButtonDown(0, &name);
    e->OnLButtonUp(0, &name);
    // A press off the box selects and then offers a drag; the answer 0 leaves the check state
    // alone.
    EXPECT_EQ((std::vector<std::string>{"select", "drag"}), bin.calls);
    EXPECT_FALSE(e->IsChecked());
    bin.calls.clear();
    e->OnLButtonDown(0, &box);
    e->OnLButtonUp(0, &box);
    EXPECT_EQ((std::vector<std::string>{"select", "box"}), bin.calls);
    EXPECT_TRUE(e->IsChecked());
    bin.calls.clear();
    // The double click on the box must add nothing: the single "open" below belongs to the one on
    // the name.
    e->OnLButtonDblClk(0, &box);
    e->OnLButtonDblClk(0, &name);
    EXPECT_TRUE(e->OnAction(NWA_DELETE));
    EXPECT_EQ((std::vector<std::string>{"open", "delete"}), bin.calls);
    Canvas canvas(100, 40);
    e->Draw(&canvas.dc);
    EXPECT_EQ(COLORREF(0x3399cc), canvas.At(16, 18));  // screen colour 225 when on
    // Three marks share the 60 pixels from x 10, one in the middle of each third: 10 + 60 x 0.5 /
    // 3 = 20, then 20 further each time.
    e->m_markCount = 3;
    EXPECT_EQ(20, e->MarkX(0));
    EXPECT_EQ(40, e->MarkX(1));
    EXPECT_EQ(60, e->MarkX(2));
    // An entry without a box toggles when the bin's drag answers 1.
    CNWFxControl* plain = entry(FALSE, nullptr, 40);
    bin.dragAnswer = 1;
    POINT at{30, 48};
    plain->OnLButtonDown(0, &at);
    plain->OnLButtonUp(0, &at);
    EXPECT_TRUE(plain->IsChecked());
}

}  // namespace
