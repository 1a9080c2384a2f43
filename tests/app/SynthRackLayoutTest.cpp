// The synth rack strip's widget places, worked by hand: fixed buttons at both ends, the name and
// preset boxes at their measured widths, shrunk two parts to three when the room is short, the
// preset box raised by twelves when it would be narrower than 12.
#include <gtest/gtest.h>

#include "app/views/synthrack/SynthRackLayout.h"

namespace {

TEST(SynthRackLayout, NamesShrinkTwoPartsToThreeAndThePresetBoxKeepsTwelvePixels) {
    const struct {
        int name, preset, room, wantName, wantPreset;
    } cases[] = {
        {150, 100, 200, 130, 69},  // 50 short: 20 from the name, 30 and one from the preset
        {100, 30, 90, 72, 17},     // the preset box left at 5 is raised by 12, the name pays
        {100, 10, 40, 24, 15},     // left at -33: raised by four twelves
        {60, 40, 100, 60, 40},     // just room: nothing changes
        {60, 40, 99, 60, 39},      // one short: the preset gives it and one more
        {60, 40, 300, 60, 40},
    };
    for (const auto& c : cases) {
        int wn = c.name, wp = c.preset;
        FitSynthStripNames(c.room, &wn, &wp);
        EXPECT_EQ(wn, c.wantName) << c.name << " " << c.preset << " in " << c.room;
        EXPECT_EQ(wp, c.wantPreset) << c.name << " " << c.preset << " in " << c.room;
    }
}

TEST(SynthRackLayout, WidgetsSitAtTheirPlacesAcrossTheStrip) {
    SynthStripMeasures m;
    m.charWidth = 7;
    m.textHeight = 13;
    m.widestPort = 60;
    m.widestPreset = 50;
    m.hasPresets = TRUE;
    const struct {
        RECT strip;
        BOOL presets;
        LONG nameRight, presetRight, muteLeft;
    } cases[] = {
        // Room 260 for 74 + 64.
        {{0, 0, 400, 30}, TRUE, 170, 234, 356},
        // Room 60, 78 short: the name 74 - 31, the preset 64 - 46 - 1.
        {{0, 0, 200, 30}, TRUE, 139, 156, 156},
        // Without presets the box is as wide as its 12 characters and 9.
        {{0, 0, 400, 30}, FALSE, 170, 263, 356},
        // A strip lower down and further right keeps the same offsets.
        {{10, 60, 410, 90}, TRUE, 180, 244, 366},
    };
    for (const auto& c : cases) {
        m.hasPresets = c.presets;
        m.noPresetChars = 12;
        const SynthStripRects s = LayoutSynthStrip(c.strip, m);
        const LONG x = c.strip.left;
        EXPECT_EQ(s.handle.left, x);
        EXPECT_EQ(s.handle.right, x + 30);
        EXPECT_EQ(s.connect.left, x + 30);
        EXPECT_EQ(s.connect.right, x + 52);
        EXPECT_EQ(s.container.left, x + 52);
        EXPECT_EQ(s.container.right, x + 74);
        EXPECT_EQ(s.freeze.left, x + 74);
        EXPECT_EQ(s.freeze.right, x + 96);
        EXPECT_EQ(s.name.left, x + 96);
        EXPECT_EQ(s.name.right, c.nameRight);
        EXPECT_EQ(s.preset.left, c.nameRight);
        EXPECT_EQ(s.preset.right, c.presetRight);
        EXPECT_EQ(s.mute.left, c.muteLeft);
        EXPECT_EQ(s.mute.right, c.strip.right - 22);
        EXPECT_EQ(s.solo.left, c.strip.right - 22);
        EXPECT_EQ(s.solo.right, c.strip.right);
        // Full height but for the preset box: (30 / 2 - 13 / 2 + 1) down, 11 high.
        EXPECT_EQ(s.mute.top, c.strip.top);
        EXPECT_EQ(s.name.bottom, c.strip.bottom);
        EXPECT_EQ(s.preset.top, c.strip.top + 10);
        EXPECT_EQ(s.preset.bottom, c.strip.top + 21);
    }
}

}  // namespace
