// The colours of envelopes by what they drive: which screen colour each parameter takes, darkened
// for the common table's entries, with the types written out as the automation server files them.
#include <gtest/gtest.h>

#include "app/views/clips/EnvelopeColors.h"
#include "foundation/ColorUtil.h"
#include "ui/framework/bars/ScreenColors.h"

namespace {

// Every screen colour told apart by its index.
struct IndexColours final : IScreenColors {
    COLORREF GetScreenColor(int index) override { return RGB(index & 0xFF, 255 - (index & 0xFF), 0x40); }
};

constexpr GUID kTrack = {0xb7bdd963, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kBus = {0x6a46cfaf, 0xf9b0, 0x47dc, {0x9d, 0x8f, 0x21, 0xd5, 0x1b, 0xd8, 0x62, 0x27}};
constexpr GUID kClip = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kVolume = {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kPan = {0xb7bdd950, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kMute = {0xb7bdd951, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kPanB = {0xf70b12d4, 0x284f, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kOnOffB = {0x8f81d335, 0xcbc4, 0x415a, {0x8b, 0x7d, 0x87, 0x53, 0x14, 0x4d, 0x5d, 0x7d}};
constexpr GUID kSendLevel = {0x934c883c, 0x1d13, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSendPan = {0xe7c35994, 0x2a89, 0x11d4, {0x85, 0x52, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kSendSurroundBalance = {0xb49e23ae, 0x221f, 0x4531, {0x9a, 0x15, 0xdd, 0x63, 0x62, 0x11, 0xdf, 0x28}};
constexpr GUID kController = {0xb7bdd95b, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kClipOffset = {0x27c8cb6b, 0x388a, 0x11d4, {0x9c, 0xd2, 0x00, 0x50, 0xda, 0xc9, 0xca, 0xc1}};
constexpr GUID kNumbered = {0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}};
constexpr GUID kSurroundPercent = {0x3397148b, 0x64e8, 0x4f21, {0x83, 0x5e, 0xd1, 0xbc, 0x42, 0x8b, 0x65, 0x4e}};
constexpr GUID kSurroundBalance = {0xcfa692bd, 0x659f, 0x48d1, {0x8a, 0x4c, 0x71, 0x6b, 0x0b, 0x1e, 0x6a, 0x9b}};
// A plug-in's own parameter type: in no table.
constexpr GUID kPlugInParam = {0x1d2e3f40, 0x5a6b, 0x4c7d, {0x8e, 0x9f, 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}};

TEST(EnvelopeColors, EachParameterTakesItsScreenColour) {
    IndexColours colours;
    const struct {
        GUID container, type;
        DWORD number;
        LONG sendBus;
        int screen;
        bool darkened;
    } cases[] = {
        // Clip parameters, not darkened.
        {kClip, kVolume, 0, -1, 65, false},
        {kClip, kPan, 0, -1, 66, false},
        {kClip, kMute, 0, -1, 59, false},
        {kClip, kClipOffset, 0, -1, 67, false},
        // Sends by the bus they play to, eight colours from each base.
        {kTrack, kSendLevel, 3, 9, 44, false},
        {kTrack, kSendPan, 0, 2, 53, false},
        {kBus, kSendSurroundBalance, 1, 15, 188, false},
        // Numbered parameters by number.
        {kTrack, kNumbered, 30, -1, 50, false},
        // The common table, darkened: a number of -1 there takes any number.
        {kTrack, kVolume, 0, -1, 40, true},
        {kBus, kVolume, 5, -1, 40, true},
        {kTrack, kController, 7, -1, 40, true},
        {kTrack, kPan, 0, -1, 41, true},
        {kTrack, kController, 10, -1, 41, true},
        {kTrack, kController, 91, -1, 63, true},
        {kTrack, kController, 93, -1, 62, true},
        {kTrack, kSurroundPercent, 0, -1, 104, true},
        {kTrack, kSurroundBalance, 0, -1, 180, true},
        {kTrack, kOnOffB, 0, -1, 59, true},
        {kBus, kPanB, 0, -1, 75, true},
        // A clip container's other parameter goes to the table too.
        {kClip, kController, 91, -1, 63, true},
        // Off the table: the default colour of the number (mod 15), not darkened. Controller 7
        // on channel 4 is no longer controller 7 to the table.
        {kTrack, kPlugInParam, 16, -1, 40, false},
        {kTrack, kPlugInParam, 2, -1, 41, false},
        {kTrack, kController, (3u << 24) | 7, -1, 62, false},  // 50331655 mod 15 = 10
        {kTrack, kController, 11, -1, 59, false},
        // A send with no project to ask is in no table either.
        {kTrack, kSendLevel, 3, -1, 103, false},
    };
    for (const auto& c : cases) {
        EnvelopeColourKey key;
        key.container = c.container;
        key.parameterType = c.type;
        key.parameterNumber = c.number;
        key.sendBus = c.sendBus;
        const COLORREF want = c.darkened ? DarkenColor(colours.GetScreenColor(c.screen), 0.15)
                                         : colours.GetScreenColor(c.screen);
        EXPECT_EQ(GetParameterColor(colours, key), want) << "screen colour " << c.screen << " number " << c.number;
    }
}

}  // namespace
