// The console's value texts and typed values, and the console manager's saved state: the bag
// layout field by field, what a save leaves out, and what a damaged state loads as.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "app/views/console/MixerBaseStrip.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerMidiTrackStrip.h"
#include "app/views/console/MixerValueText.h"
#include "foundation/props/FaderTaper.h"
#include "ui/meters/NWMeterCtrl.h"

namespace {

using namespace mixerparam;

std::string Narrow(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

TEST(MixerValueText, ShowsEachParameterKindAsItsReadOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const GUID* type;
        BOOL twoState;
        double v;
        const char* text;
    } cases[] = {
        {&kVolume, FALSE, 101.0 / 127.0, "0.0"},  // unity at 101 of 127
        {&kVolume, FALSE, 0.0, "-INF"},
        {&kVolume, FALSE, -0.5, "-INF"},  // below the range: its bottom
        {&kVolume, FALSE, nan, "-INF"},
        {&kVolume, FALSE, 1.0, "6.0"},  // the top lies past +6 dB: the limit
        {&kVolume, FALSE, 7.0, "6.0"},
        {&kOutputLeftLevel, FALSE, 101.0 / 127.0, "0.0"},
        {&kInputGain, FALSE, 0.0, "-INF"},
        {&kPan, FALSE, 0.5, "C"},
        {&kPan, FALSE, 0.0, "100% L"},
        {&kPan, FALSE, 1.0, "100% R"},
        {&kInputPan, FALSE, 0.75, "50% R"},
        {&kInterleave, TRUE, 1.0, "Stereo"},
        {&kInterleave, TRUE, 0.49, "Mono"},
        {&kMute, TRUE, 0.5, "On"},  // two-state: on from 0.5
        {&kSolo, TRUE, 0.4999, "Off"},
        {&kWavePreview, FALSE, 0.333, "33%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(MixerValueText(*c.type, 0xFFFFFFFFu, c.twoState, c.v)), c.text) << c.text << " for " << c.v;
}

TEST(MixerValueText, TypedLevelsFollowTheFaderLawAndBadTextChangesNothing) {
    double v = -1.0;
    ASSERT_TRUE(MixerParseValueText(kVolume, u"-6.0", &v));
    EXPECT_NEAR(20.0 * std::log10(FaderPositionToGain(float(v))), -6.0, 0.1);
    EXPECT_EQ(Narrow(MixerValueText(kVolume, 0xFFFFFFFFu, FALSE, v)), "-6.0") << "the read-out prints what was typed";
    ASSERT_TRUE(MixerParseValueText(kVolume, u"-inf", &v));
    EXPECT_EQ(v, 0.0);
    ASSERT_TRUE(MixerParseValueText(kVolume, u" 6 ", &v));
    EXPECT_NEAR(20.0 * std::log10(FaderPositionToGain(float(v))), 6.0, 0.1);
    for (const char16_t* bad : {u"+7", u"abc", u"1e9", u"", u"-145"}) {
        double kept = 0.25;
        EXPECT_FALSE(MixerParseValueText(kVolume, bad, &kept)) << Narrow(CString(bad));
        EXPECT_EQ(kept, 0.25);
    }
    ASSERT_TRUE(MixerParseValueText(kPan, u"50% L", &v));
    EXPECT_DOUBLE_EQ(v, 0.25);
    ASSERT_TRUE(MixerParseValueText(kWavePreview, u"40%", &v));
    EXPECT_DOUBLE_EQ(v, 0.4);
    EXPECT_FALSE(MixerParseValueText(kWavePreview, u"140%", &v));
}

// A manager with strips of the three classes registered as the panes register them.
struct Fixture {
    CMixerManager manager{nullptr};
    Fixture() {
        for (int key : {3, 7, 9}) {
            MixerMeterRecord record;
            record.stripClass = key == 9 ? 3 : 2;
            EXPECT_EQ(manager.RegisterStrip(key, {1, 1, record.stripClass, 0}, record, nullptr, nullptr), S_OK);
        }
    }
};

uint32_t U32(const std::vector<BYTE>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(MixerManagerState, SavesTheBagLayoutAndLeavesOutKeysThatAreGone) {
    Fixture f;
    std::vector<BYTE> bytes;
    // Key 7's bus was deleted since: it is in no table, and every count says so.
    auto keep = [](void*, int key) -> BOOL { return key != 7; };
    ASSERT_EQ(f.manager.SaveState(&bytes, TRUE, keep, nullptr), S_OK);
    ASSERT_GE(bytes.size(), 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x71\x1F\x5C\x86\xC0\xD0\x6E\x43\xBD\x80\x1C\x24\x3D\x22\xEC\x52", 16), 0);
    EXPECT_EQ(U32(bytes, 16), bytes.size() - 16) << "the section counts its own length word";
    size_t at = 28;
    EXPECT_EQ(U32(bytes, at), 10u);
    const uint32_t states[10] = {1, 1, 1, 1, 0, 1, 0, 0, 1, 1};
    for (uint32_t s : states) EXPECT_EQ(U32(bytes, at += 4), s);
    EXPECT_EQ(U32(bytes, at += 4), 0u) << "no plug-in defaults";
    EXPECT_EQ(U32(bytes, at += 4), 2u) << "strips 3 and 9";
    EXPECT_EQ(U32(bytes, at += 4), 3u);
    at += 20;
    EXPECT_EQ(U32(bytes, at), 9u);
    EXPECT_EQ(U32(bytes, at + 12), 3u) << "the output strip's class";
    at += 20;
    EXPECT_EQ(U32(bytes, at), 2u) << "meter records of the same two keys";
    at += 4 + 2 * 32;
    EXPECT_EQ(U32(bytes, at), 0u);  // secondary records
    EXPECT_EQ(U32(bytes, at + 4), 0u);  // item lists
    EXPECT_EQ(U32(bytes, at + 8), 0u);  // plug-in lists
    EXPECT_EQ(at + 12, bytes.size());

    CMixerManager back(nullptr);
    size_t used = 0;
    ASSERT_EQ(back.LoadState(bytes.data(), bytes.size(), TRUE, &used), S_OK);
    EXPECT_EQ(used, bytes.size());
    std::vector<BYTE> again;
    ASSERT_EQ(back.SaveState(&again, TRUE), S_OK);
    EXPECT_EQ(again, bytes) << "load and save give the same bag";
}

TEST(MixerManagerState, DamagedStatesLoadClampedAndKeepWhatTheyCannotTell) {
    Fixture f;
    std::vector<BYTE> bytes;
    ASSERT_EQ(f.manager.SaveState(&bytes, TRUE), S_OK);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = BYTE(v >> (8 * i));
    };
    // Module 0 asks for state 2 (not among its states), module 4 for 2 (allowed).
    put(32, 2);
    put(32 + 16, 2);
    const size_t strips = 28 + 4 + 40 + 4;
    put(strips + 4 + 4, 7);    // width mode of key 3
    put(strips + 4 + 16, 9);   // its size step
    CMixerManager loaded(nullptr);
    ASSERT_EQ(loaded.LoadState(bytes.data(), bytes.size(), TRUE), S_OK);
    EXPECT_EQ(loaded.GetModuleState(0), 1) << "a state the row cannot take keeps the row";
    EXPECT_EQ(loaded.GetModuleState(4), 2);
    int mode = -1, step = -1;
    ASSERT_EQ(loaded.GetStripWidthMode(3, &mode), S_OK);
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(loaded.GetStripSizeStep(3, &step), S_OK);
    EXPECT_EQ(step, 0);

    // Another tag: nothing read.
    std::vector<BYTE> other = bytes;
    other[0] ^= 0xFF;
    EXPECT_EQ(loaded.LoadState(other.data(), other.size(), TRUE), E_FAIL);
    // A huge strip count in a short section asks for nothing it cannot hold.
    std::vector<BYTE> huge = bytes;
    for (int i = 0; i < 4; ++i) huge[strips + size_t(i)] = 0xFF;
    CMixerManager bounded(nullptr);
    ASSERT_EQ(bounded.LoadState(huge.data(), huge.size(), TRUE), S_OK);
    // Every cut of the bag loads what lies before the cut and no more.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMixerManager cut(nullptr);
        const HRESULT hr = cut.LoadState(bytes.data(), n, TRUE);
        EXPECT_EQ(hr, n < 20 ? E_FAIL : S_OK) << n;
        if (n < strips + 24) {
            int m = 0;
            EXPECT_EQ(cut.GetStripWidthMode(3, &m), E_INVALIDARG) << "no strip entry read from " << n << " bytes";
        }
    }
}

TEST(MixerManagerState, RegisteringAKeyAgainKeepsItsSettings) {
    Fixture f;
    ASSERT_EQ(f.manager.SetStripWidthMode(3, 0), S_OK);
    MixerMeterRecord record;
    record.stripClass = 2;
    record.range = 5;
    EXPECT_EQ(f.manager.RegisterStrip(3, {1, 1, 2, 0}, record, nullptr, nullptr), S_OK);
    int mode = -1;
    f.manager.GetStripWidthMode(3, &mode);
    EXPECT_EQ(mode, 0) << "a strip made again keeps its width";
    MixerMeterRecord noClass;
    EXPECT_EQ(f.manager.RegisterStrip(11, {1, 1, 2, 0}, noClass, nullptr, nullptr), E_INVALIDARG);
    EXPECT_FALSE(f.manager.HasStrip(11));
    EXPECT_EQ(f.manager.SetStripSizeStep(3, 4), E_INVALIDARG);
    EXPECT_EQ(f.manager.SetStripWidthMode(3, 3), E_INVALIDARG);
    MixerMeterRecord secondary;
    secondary.stripClass = 1;
    secondary.tap = 2;
    EXPECT_EQ(f.manager.SetStripSecondaryMeterRecord(3, secondary), E_INVALIDARG) << "a secondary record taps 3";
}

}  // namespace

// The range menu's entries name the span of the meter's range: 16086 "12 dB" .. 16091 "90 dB".
TEST(MixerMeterMenu, EachEntryPicksTheRangeItsLabelNames) {
    struct Case { UINT id; int range; int spanDb; };
    const Case cases[] = {{16091, 0, 90}, {16090, 1, 78}, {16089, 2, 60}, {16088, 3, 42}, {16087, 4, 24}, {16086, 5, 12}};
    for (const Case& c : cases) {
        EXPECT_EQ(CMixerBaseStrip::MeterMenuIdOfRange(c.range), c.id) << c.range;
        EXPECT_EQ(CMixerBaseStrip::MeterRangeOfMenuId(c.id), c.range) << c.id;
        EXPECT_EQ(CNWMeterCtrl::RangeDbFromIndex(c.range), c.spanDb) << c.range;
    }
    for (int range : {-1, 6, 1000}) EXPECT_EQ(CMixerBaseStrip::MeterMenuIdOfRange(range), 0u) << range;
    for (UINT id : {0u, 16083u, 16085u, 16092u}) EXPECT_EQ(CMixerBaseStrip::MeterRangeOfMenuId(id), -1) << id;
}

// A MIDI strip's controller binding number carries the channel in its top byte: no channel (-1)
// and channels outside 0..15 as 0xFF, so the rebuild's comparison finds an unchanged binding again.
TEST(MixerMidiStrip, ControllerBindingNumbersHoldTheChannelInTheirTopByte) {
    const struct {
        LONG channel, number;
        DWORD index;
    } cases[] = {
        {-1, 7, 0xFF000007u}, {0, 7, 0x00000007u}, {15, 74, 0x0F00004Au}, {16, 1, 0xFF000001u}, {3, 0x1FFFFFF, 0x03FFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMixerMidiTrackStrip::ControllerBindingIndex(c.channel, c.number), c.index) << c.channel << " " << c.number;
}
