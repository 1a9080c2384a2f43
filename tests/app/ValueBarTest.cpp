// The strips' value bars: drags measure from the press point (510 pixels the range, the velocity
// trim 500), keys step by the kind's counts, the fill follows the value in each style, the kinds
// show their values as the user reads them, and the pointer a drag hides always shows again.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/views/strips/controls/TVValueBars.h"
#include "foundation/props/FaderTaper.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/app/WindowlessSite.h"
#include "ui/controls/NWControlSite.h"

namespace {

using BarSite = WindowlessSite;

std::string BarText(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

// The labels and tips come from the resource library.
class ValueBar : public ::testing::Test {
protected:
    void SetUp() override {
        m_saved = AfxGetResourceHandle();
        m_library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(m_library, nullptr);
        AfxSetResourceHandle(m_library);
    }
    void TearDown() override {
        AfxSetResourceHandle(m_saved);
        if (m_library) FreeLibrary(m_library);
    }
    HINSTANCE m_saved = nullptr;
    HMODULE m_library = nullptr;
};

template <class Bar>
void PlaceBar(Bar& bar) {
    bar.SetSize(SIZE{200, 14}, FALSE);
    bar.MoveTo(POINT{10, 20}, FALSE);
}

TEST_F(ValueBar, DragsMeasureFromThePressPointAndKeysStepByTheKindsCounts) {
    BarSite site;
    struct BarCase {
        const char* kind;
        double start;
        int dx;
        UINT flags;
        double expected;
    };
    const BarCase drags[] = {
        {"volume", 0.0, 255, 0, 0.5},  {"volume", 0.0, 510, 0, 1.0},      {"volume", 0.5, -255, 0, 0.0},
        {"volume", 0.0, 1020, 0, 1.0}, {"volume", 0.25, 255, MK_SHIFT, 0.25}, {"velocity", 0.0, 250, 0, 0.5},
        {"velocity", 0.0, 500, 0, 1.0}, {"pan", 0.5, -51, 0, 0.4},
    };
    for (const BarCase& c : drags) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.dx));
        CTVVolumeControl volume(&site, nullptr);
        CTVVelocityTrimControl velocity(&site, nullptr);
        CTVTrackPanControl pan(&site, nullptr);
        CTVHorizGradient& bar = std::string(c.kind) == "volume"     ? static_cast<CTVHorizGradient&>(volume)
                                : std::string(c.kind) == "velocity" ? static_cast<CTVHorizGradient&>(velocity)
                                                                    : static_cast<CTVHorizGradient&>(pan);
        PlaceBar(bar);
        bar.SetValue(c.start, FALSE);
        const POINT press{100, 25}, to{100 + c.dx, 25};
        bar.OnLButtonDown(0, &press);
        // The same x again changes nothing; the pointer goes back to the press point after every
        // move, so one move measures the whole distance.
        bar.OnMouseMove(c.flags, &press);
        bar.OnMouseMove(c.flags, &to);
        bar.OnLButtonUp(0, &to);
        EXPECT_NEAR(bar.GetValue(), c.expected, 1e-12);
    }

    // The pointer is back on the press point after every move, whether or not the display
    // reports that return: moves to the same place add up.
    {
        CTVTrackPanControl pan(&site, nullptr);
        PlaceBar(pan);
        const POINT press{100, 25}, to{40, 25};
        pan.OnLButtonDown(0, &press);
        for (int i = 0; i < 3; ++i) pan.OnMouseMove(0, &to);
        EXPECT_NEAR(pan.GetValue(), 0.5 - 3 * 60 * 0.5 / 255, 1e-12);
        for (int i = 0; i < 2; ++i) pan.OnMouseMove(0, &to);
        EXPECT_EQ(pan.GetValue(), 0.0) << "held at the end";
        pan.OnLButtonUp(0, &to);
        EXPECT_EQ(site.hidden, 0);
    }

    struct Step {
        const char* kind;
        int action;
        double expected;
    };
    const Step steps[] = {
        {"volume", NWA_STEPUP, 0.5 + 1.0 / 127}, {"volume", NWA_STEPDOWN, 0.5 - 1.0 / 127},
        {"volume", NWA_PAGEUP, 0.5 + 1.0 / 30},  {"volume", NWA_PAGEDOWN, 0.5 - 1.0 / 30},
        {"velocity", NWA_STEPUP, 0.5 + 1.0 / 254}, {"velocity", NWA_PAGEUP, 0.5 + 1.0 / 64},
        {"pan", NWA_STEPDOWN, 0.5 - 1.0 / 200},  {"pan", NWA_PAGEUP, 0.5 + 1.0 / 20},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.kind) + " " + std::to_string(s.action));
        CTVVolumeControl volume(&site, nullptr);
        CTVVelocityTrimControl velocity(&site, nullptr);
        CTVTrackPanControl pan(&site, nullptr);
        CTVHorizGradient& bar = std::string(s.kind) == "volume"     ? static_cast<CTVHorizGradient&>(volume)
                                : std::string(s.kind) == "velocity" ? static_cast<CTVHorizGradient&>(velocity)
                                                                    : static_cast<CTVHorizGradient&>(pan);
        bar.SetValue(0.5, FALSE);
        EXPECT_TRUE(bar.OnAction(s.action));
        EXPECT_NEAR(bar.GetValue(), s.expected, 1e-12);
        // Velocity: one unit per small step.
        if (&bar == &velocity && s.action == NWA_STEPUP) {
            EXPECT_EQ(BarText(bar.FormatValue(nullptr, bar.GetValue())), "1");
        }
    }
    // Steps stop at the ends.
    CTVVolumeControl volume(&site, nullptr);
    volume.SetValue(1.0, FALSE);
    volume.OnAction(NWA_PAGEUP);
    EXPECT_EQ(volume.GetValue(), 1.0);
}

TEST_F(ValueBar, TheFillFollowsTheValueInEachStyle) {
    const RECT b{10, 2, 110, 12};  // 100 wide
    struct BarCase {
        int style;
        double value;
        int left, right;
        bool dark;
    };
    const BarCase cases[] = {
        {CTVHorizGradient::FillFromLeft, 0.0, 10, 10, false},
        {CTVHorizGradient::FillFromLeft, 1.0, 10, 110, false},
        {CTVHorizGradient::FillFromLeft, 0.5, 10, 60, false},
        {CTVHorizGradient::FillMarker, 0.5, 58, 62, false},
        // Centre: 96 usable, the middle a 4-pixel dark block.
        {CTVHorizGradient::FillFromCentre, 0.5, 58, 62, true},
        {CTVHorizGradient::FillFromCentre, 0.498, 57, 62, true},
        {CTVHorizGradient::FillFromCentre, 0.49, 57, 62, false},
        {CTVHorizGradient::FillFromCentre, 0.503, 58, 62, false},
        {CTVHorizGradient::FillFromCentre, 1.0, 58, 110, false},
        {CTVHorizGradient::FillFromCentre, 0.0, 10, 62, false},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.style) + " " + std::to_string(c.value));
        bool dark = false;
        const RECT r = ValueBarGeometry::Fill(c.style, b, c.value, 0.0, 1.0, &dark);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(dark, c.dark);
    }
}

TEST_F(ValueBar, TheLabelMakesRoomAndTheGangTabMovesIt) {
    BarSite site;
    CTVBusControl send(&site, nullptr, 1, 0, nullptr);  // no label
    PlaceBar(send);
    EXPECT_TRUE(IsRectEmpty(&send.GetLabelRect()));
    EXPECT_EQ(send.GetActiveRect().left, 10);
    EXPECT_EQ(send.GetActiveRect().right, 208);
    CTVVolumeControl volume(&site, nullptr);
    PlaceBar(volume);
    const int labelRight = CTVHorizGradient::LabelRight(10);
    EXPECT_EQ(volume.GetLabelRect().left, 12);
    EXPECT_EQ(volume.GetLabelRect().right, labelRight);
    EXPECT_EQ(volume.GetActiveRect().left, labelRight + 2);
    volume.ShowIndicator(TRUE);
    volume.OnLayout();
    EXPECT_EQ(volume.GetLabelRect().left, 18) << "the gang tab's 6 pixels";
    EXPECT_EQ(volume.GetTabRect().right - volume.GetTabRect().left, 6);
}

TEST_F(ValueBar, TheKindsShowTheirValuesAsTheUserReadsThem) {
    BarSite site;
    CTVVolumeControl volume(&site, nullptr);
    CTVTrackPanControl pan(&site, nullptr);
    CTVVolumeTrimControl trim(&site, nullptr);
    CTVVelocityTrimControl velocity(&site, nullptr);
    CTVMidiVolumeControl midi(&site, nullptr);
    CTVGenericMidiControl chorus(&site, nullptr, kBarChorusLabel, 62);
    struct BarCase {
        CTVHorizGradient* bar;
        double value;
        const char* text;
    };
    const BarCase cases[] = {
        {&volume, 0.0, "-INF"},        {&volume, 101.0 / 127, "0.0"},  {&volume, 1.0, "6.0"},
        {&pan, 0.5, "C"},              {&pan, 0.0, "100% L"},         {&pan, 1.0, "100% R"},
        {&pan, 0.25, "50% L"},         {&trim, 0.5, "0.0 dB"},        {&trim, 1.0, "18.0 dB"},
        {&trim, 0.0, "-18.0 dB"},      {&velocity, 0.0, "-127"},      {&velocity, 0.5, "0"},
        {&midi, 101.0 / 127, "101"},   {&chorus, 0.0, "0"},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.text);
        CString out;
        c.bar->FormatValue(&out, c.value);
        EXPECT_EQ(BarText(out), c.text);
        EXPECT_EQ(BarText(c.bar->GetValueText()), c.text);
    }
    // Defaults: unity on the fader law, centre pans, 101 and 100 of 127 for the MIDI bars.
    EXPECT_NEAR(volume.GetDefaultValue(), 101.0 / 127, 1e-6);
    EXPECT_NEAR(GainToFaderPosition(1.0f), 101.0 / 127, 1e-6);
    EXPECT_EQ(pan.GetDefaultValue(), 0.5);
    EXPECT_NEAR(midi.GetDefaultValue(), 101.0 / 127, 1e-12);
    EXPECT_NEAR(chorus.GetDefaultValue(), 100.0 / 127, 1e-12);
    // The volume tip has no spaces around "=", the pan's has.
    volume.SetValue(101.0 / 127, FALSE);
    CString tip;
    volume.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Vol=0.0");
    pan.SetValue(0.0, FALSE);
    pan.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Pan = 100% L");
    trim.SetValue(0.75, FALSE);
    trim.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Volume Trim 9.0 dB");
}

// A send without a destination keeps the first colour and shows an empty name in its tip.
TEST_F(ValueBar, ASendWithoutDestinationHasTheFirstColourAndAnEmptyName) {
    struct NoSends : IStripSendInfo {
        BOOL GetSendDestination(int, int, int* position, CString* name) override {
            *position = 12345;
            *name = u"junk";
            return FALSE;
        }
    } none;
    struct Sends : IStripSendInfo {
        BOOL GetSendDestination(int, int, int* position, CString* name) override {
            *position = 10;
            *name = u"Reverb";
            return TRUE;
        }
    } sends;
    BarSite site;
    CTVBusControl lost(&site, nullptr, 1, 0, &none), found(&site, nullptr, 1, 0, &sends);
    CTVBusPanControl lostPan(&site, nullptr, 1, 0, &none), foundPan(&site, nullptr, 1, 0, &sends);
    EXPECT_EQ(lost.GetBarColour(), StripScreenColor(43));
    EXPECT_EQ(found.GetBarColour(), StripScreenColor(43 + 2));
    EXPECT_EQ(lostPan.GetBarColour(), StripScreenColor(51));
    EXPECT_EQ(foundPan.GetBarColour(), StripScreenColor(51 + 2));
    CString tip;
    lost.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Send Level  = 0.0");
    found.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Send Level Reverb = 0.0");
    lostPan.GetTooltipText(&tip);
    EXPECT_EQ(BarText(tip), "Send Pan  = C");
    // Disabled: grey of the colour's own lightness.
    foundPan.Enable(FALSE);
    const COLORREF g = foundPan.GetBarColour();
    EXPECT_TRUE(GetRValue(g) == GetGValue(g) && GetGValue(g) == GetBValue(g));
    EXPECT_EQ(g, GreyOfLightness(StripScreenColor(53)));
}

// The pointer a drag hides shows again at every end of the drag; a press on a disabled bar hides
// nothing and its release shows nothing.
TEST_F(ValueBar, ThePointerShowsAgainAtEveryEndOfADrag) {
    struct BarCase {
        const char* end;
        void (*finish)(CTVHorizGradient&);
    };
    const BarCase cases[] = {
        {"release", [](CTVHorizGradient& b) { const POINT p{50, 25}; b.OnLButtonUp(0, &p); }},
        {"right press", [](CTVHorizGradient& b) { const POINT p{50, 25}; b.OnRButtonDown(0, &p); }},
        {"lost capture", [](CTVHorizGradient& b) { b.ClearPressed(); }},
        {"disable", [](CTVHorizGradient& b) { b.Enable(FALSE); }},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.end);
        BarSite site;
        {
            CTVVolumeControl bar(&site, nullptr);
            PlaceBar(bar);
            const POINT p{50, 25};
            bar.OnLButtonDown(0, &p);
            EXPECT_EQ(site.hidden, 1);
            EXPECT_TRUE(bar.IsPointerHidden());
            c.finish(bar);
            EXPECT_EQ(site.hidden, 0);
            EXPECT_FALSE(bar.IsPressed());
            // A release after the end toggles nothing more.
            bar.OnLButtonUp(0, &p);
            EXPECT_EQ(site.hidden, 0);
        }
        EXPECT_EQ(site.hidden, 0);
    }
    // A double click hides once and its release shows again.
    BarSite site;
    CTVVolumeControl bar(&site, nullptr);
    PlaceBar(bar);
    bar.SetValue(0.0, FALSE);
    const POINT p{50, 25};
    bar.OnLButtonDown(0, &p);
    bar.OnLButtonUp(0, &p);
    bar.OnLButtonDblClk(0, &p);
    EXPECT_EQ(site.hidden, 1);
    bar.OnLButtonUp(0, &p);
    EXPECT_EQ(site.hidden, 0);
    EXPECT_NEAR(bar.GetValue(), 101.0 / 127, 1e-6) << "a double click resets to unity";
    // Disabled: no hide, no show.
    bar.Enable(FALSE);
    bar.OnLButtonDown(0, &p);
    bar.OnLButtonUp(0, &p);
    EXPECT_EQ(site.hidden, 0);
    // The typed entry is refused while the bar is pressed.
    bar.Enable(TRUE);
    bar.OnLButtonDown(0, &p);
    EXPECT_FALSE(bar.EditValueText());
    bar.OnLButtonUp(0, &p);
}

}  // namespace
