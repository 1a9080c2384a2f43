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
#include "model/ParamConnectionTemplate.h"
#include "foundation/props/FaderTaper.h"
#include "ui/meters/NWMeterCtrl.h"

namespace {

using namespace mixerparam;

// Each UTF-16 unit is cut to one char, so the result is faithful only for ASCII text. The
// read-outs compared in these tests are all ASCII.
std::string Narrow(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

// The cases cover each read-out at its ends and thresholds. A pan counts its distance from the
// middle, doubled: 0.75 gives (0.75 - 0.5) * 2 = "50% R". Volumes outside the range, and NaN, must
// still print one of the end texts.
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
    // The typed text is stored as a fader position, not as decibels, so the check goes back
    // through the taper: position to gain, then 20 * log10(gain). The tolerance of 0.1 is one step
    // of the read-out's single decimal.
    EXPECT_NEAR(20.0 * std::log10(FaderPositionToGain(float(v))), -6.0, 0.1);
    EXPECT_EQ(Narrow(MixerValueText(kVolume, 0xFFFFFFFFu, FALSE, v)), "-6.0") << "the read-out prints what was typed";
    ASSERT_TRUE(MixerParseValueText(kVolume, u"-inf", &v));
    // "-inf" has to give exactly position 0, the bottom of the fader, so this is an exact
    // comparison and not a near one.
    EXPECT_EQ(v, 0.0);
    // Blanks around the number are accepted, and 6 is still inside the limit, while +7 below is
    // refused. Typing differs here from display, which shows a value past the top as "6.0".
    ASSERT_TRUE(MixerParseValueText(kVolume, u" 6 ", &v));
    EXPECT_NEAR(20.0 * std::log10(FaderPositionToGain(float(v))), 6.0, 0.1);
    for (const char16_t* bad : {u"+7", u"abc", u"1e9", u"", u"-145"}) {
        // Set afresh for each text, so that a failed parse which wrote to its output would show up
        // under the text that caused it.
        double kept = 0.25;
        EXPECT_FALSE(MixerParseValueText(kVolume, bad, &kept)) << Narrow(CString(bad));
        EXPECT_EQ(kept, 0.25);
    }
    ASSERT_TRUE(MixerParseValueText(kPan, u"50% L", &v));
    // Half way to the left from the middle: 0.5 - 0.5 * 0.5 = 0.25.
    EXPECT_DOUBLE_EQ(v, 0.25);
    ASSERT_TRUE(MixerParseValueText(kWavePreview, u"40%", &v));
    EXPECT_DOUBLE_EQ(v, 0.4);
    EXPECT_FALSE(MixerParseValueText(kWavePreview, u"140%", &v));
}

// A MIDI strip's pan is controller 10: it reads and is typed as a pan; other controllers are
// percentages.
TEST(MixerValueText, TheMidiPanControllerShowsPanText) {
    // The same value 0.65 appears under both numbers: controller 10 reads it as a pan, (0.65 -
    // 0.5) * 2 = "30% R", and controller 7 as "65%". The type is the same for both, so the number
    // alone decides.
    struct Case {
        DWORD number;
        double v;
        const char* text;
    } cases[] = {
        {10, 0.5, "C"}, {10, 0.0, "100% L"}, {10, 1.0, "100% R"}, {10, 0.65, "30% R"}, {7, 0.65, "65%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Narrow(MixerValueText(PARAM_TYPE_CONTROLLER, c.number, FALSE, c.v)), c.text) << c.number << " at " << c.v;
    double v = -1.0;
    // The controller number comes last here and must be passed for the text to be read as a pan.
    ASSERT_TRUE(MixerParseValueText(PARAM_TYPE_CONTROLLER, u"50% L", &v, 10));
    EXPECT_DOUBLE_EQ(v, 0.25);
    ASSERT_TRUE(MixerParseValueText(PARAM_TYPE_CONTROLLER, u"40%", &v, 7));
    EXPECT_DOUBLE_EQ(v, 0.4);
    CString low, high;
    // The limits come back as read-out texts in the parameter's own form, so for controller 10
    // they are pan texts and not percentages.
    MixerEditLimits(PARAM_TYPE_CONTROLLER, &low, &high, 10);
    EXPECT_EQ(Narrow(low), "100% L");
    EXPECT_EQ(Narrow(high), "100% R");
}

// A manager with strips of the three classes registered as the panes register them.
struct Fixture {
    // Keys 3 and 7 are strips of class 2 and key 9 is one of class 3, each starting with width
    // mode 1 and size step 0. The tests below count on these keys and starting values.
    CMixerManager manager{nullptr};
    Fixture() {
        for (int key : {3, 7, 9}) {
            MixerMeterRecord record;
            record.stripClass = key == 9 ? 3 : 2;
            // EXPECT and not ASSERT: gtest's fatal assertions return from the function they stand
            // in, which a constructor does not allow.
            EXPECT_EQ(manager.RegisterStrip(key, {1, 1, record.stripClass, 0}, record, nullptr, nullptr), S_OK);
        }
    }
};

// Reads a little-endian word byte by byte, so alignment and the host's byte order don't matter.
// There is no bounds check: at + 3 must lie inside the vector.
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
    // The 16 tag bytes are a GUID as it lies in memory, its first word little-endian: 71 1F 5C 86
    // is 0x865C1F71.
    EXPECT_EQ(std::memcmp(bytes.data(), "\x71\x1F\x5C\x86\xC0\xD0\x6E\x43\xBD\x80\x1C\x24\x3D\x22\xEC\x52", 16), 0);
    EXPECT_EQ(U32(bytes, 16), bytes.size() - 16) << "the section counts its own length word";
    // The walk starts after the tag (16 bytes), the length (4) and 8 bytes that this test doesn't
    // check. From here on "at" is moved by the size of each part, so a changed entry size shifts
    // every later check.
    size_t at = 28;
    EXPECT_EQ(U32(bytes, at), 10u);
    const uint32_t states[10] = {1, 1, 1, 1, 0, 1, 0, 0, 1, 1};
    // Moving "at" inside the macro works because gtest evaluates each argument once. The loop
    // leaves it on the last state, at 28 + 40 = 68.
    for (uint32_t s : states) EXPECT_EQ(U32(bytes, at += 4), s);
    EXPECT_EQ(U32(bytes, at += 4), 0u) << "no plug-in defaults";
    EXPECT_EQ(U32(bytes, at += 4), 2u) << "strips 3 and 9";
    EXPECT_EQ(U32(bytes, at += 4), 3u);
    at += 20;
    EXPECT_EQ(U32(bytes, at), 9u);
    // A strip entry is 20 bytes: the key, then the four words given at registration. The class is
    // the third of those, 12 bytes from the key.
    EXPECT_EQ(U32(bytes, at + 12), 3u) << "the output strip's class";
    at += 20;
    EXPECT_EQ(U32(bytes, at), 2u) << "meter records of the same two keys";
    // Skips the count and two records of 32 bytes, each a key and the seven words of a meter
    // record.
    at += 4 + 2 * 32;
    EXPECT_EQ(U32(bytes, at), 0u);  // secondary records
    EXPECT_EQ(U32(bytes, at + 4), 0u);  // item lists
    EXPECT_EQ(U32(bytes, at + 8), 0u);  // plug-in lists
    // The three empty counts must end the state exactly: 188 + 12 = 200 bytes, with nothing after
    // them.
    EXPECT_EQ(at + 12, bytes.size());

    CMixerManager back(nullptr);
    size_t used = 0;
    ASSERT_EQ(back.LoadState(bytes.data(), bytes.size(), TRUE, &used), S_OK);
    EXPECT_EQ(used, bytes.size());
    std::vector<BYTE> again;
    // Saved without a filter this time: key 7 must stay out because the load never brought it in.
    // The manager loaded into had no strips registered, so the entries come from the state alone.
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
    // The module states are consecutive words from offset 32, so module 4 lies at 32 + 4 * 4 = 48.
    put(32 + 16, 2);
    // Offset of the strip count: 28, the count of modules, ten states of 4 bytes and the count of
    // plug-in defaults make 76. The first strip entry, key 3, follows at 80.
    const size_t strips = 28 + 4 + 40 + 4;
    put(strips + 4 + 4, 7);    // width mode of key 3
    put(strips + 4 + 16, 9);   // its size step
    CMixerManager loaded(nullptr);
    ASSERT_EQ(loaded.LoadState(bytes.data(), bytes.size(), TRUE), S_OK);
    EXPECT_EQ(loaded.GetModuleState(0), 1) << "a state the row cannot take keeps the row";
    EXPECT_EQ(loaded.GetModuleState(4), 2);
    int mode = -1, step = -1;
    ASSERT_EQ(loaded.GetStripWidthMode(3, &mode), S_OK);
    // The two bad fields are treated differently: width mode 7 comes down to 2, the highest mode,
    // while size step 9 goes back to 0.
    EXPECT_EQ(mode, 2);
    ASSERT_EQ(loaded.GetStripSizeStep(3, &step), S_OK);
    EXPECT_EQ(step, 0);

    // Another tag: nothing read.
    std::vector<BYTE> other = bytes;
    other[0] ^= 0xFF;
    EXPECT_EQ(loaded.LoadState(other.data(), other.size(), TRUE), E_FAIL);
    // A huge strip count in a short section asks for nothing it cannot hold.
    std::vector<BYTE> huge = bytes;
    // The count becomes 0xFFFFFFFF while the section stays as short as it was. The load still
    // succeeds, so reading has to stop at the section's end and not trust the count.
    for (int i = 0; i < 4; ++i) huge[strips + size_t(i)] = 0xFF;
    CMixerManager bounded(nullptr);
    ASSERT_EQ(bounded.LoadState(huge.data(), huge.size(), TRUE), S_OK);
    // Every cut of the bag loads what lies before the cut and no more.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CMixerManager cut(nullptr);
        const HRESULT hr = cut.LoadState(bytes.data(), n, TRUE);
        // Twenty bytes are the tag and the length word, the least that counts as a state. Any
        // longer cut loads, even though its length word then promises more than is there.
        EXPECT_EQ(hr, n < 20 ? E_FAIL : S_OK) << n;
        // Key 3's entry is complete at 76 + 4 + 20 = 100 bytes. With fewer, the key must be
        // unknown, not present with half-read settings.
        if (n < strips + 24) {
            int m = 0;
            EXPECT_EQ(cut.GetStripWidthMode(3, &m), E_INVALIDARG) << "no strip entry read from " << n << " bytes";
        }
    }
}

TEST(MixerManagerState, RegisteringAKeyAgainKeepsItsSettings) {
    Fixture f;
    // Width 0 differs from the 1 that the second registration passes, so the check below can tell
    // a kept setting from an overwritten one.
    ASSERT_EQ(f.manager.SetStripWidthMode(3, 0), S_OK);
    MixerMeterRecord record;
    record.stripClass = 2;
    record.range = 5;
    EXPECT_EQ(f.manager.RegisterStrip(3, {1, 1, 2, 0}, record, nullptr, nullptr), S_OK);
    int mode = -1;
    f.manager.GetStripWidthMode(3, &mode);
    EXPECT_EQ(mode, 0) << "a strip made again keeps its width";
    MixerMeterRecord noClass;
    // A record whose class was never set is refused, and the key must not be left half registered.
    EXPECT_EQ(f.manager.RegisterStrip(11, {1, 1, 2, 0}, noClass, nullptr, nullptr), E_INVALIDARG);
    EXPECT_FALSE(f.manager.HasStrip(11));
    EXPECT_EQ(f.manager.SetStripSizeStep(3, 4), E_INVALIDARG);
    EXPECT_EQ(f.manager.SetStripWidthMode(3, 3), E_INVALIDARG);
    MixerMeterRecord secondary;
    secondary.stripClass = 1;
    secondary.tap = 2;
    // Class 1 is right for a secondary record, so the tap of 2 is what gets this one refused.
    EXPECT_EQ(f.manager.SetStripSecondaryMeterRecord(3, secondary), E_INVALIDARG) << "a secondary record taps 3";
}

const GUID kGainClass = {0x1A2B3C4D, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kGainClass only in its second field. A lookup that compared just the first word
// would mix the two classes up.
const GUID kOtherClass = {0x1A2B3C4D, 0x0009, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kInstanceA = {0x00000A00, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID kInstanceB = {0x00000B00, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

using List = std::vector<int32_t>;

// The list starts as {-9}, a value no test stores, so getting {-9} back proves that the call left
// its output alone. The result code is checked here, and the key names the failing call.
List Listed(const CMixerManager& m, int key, const GUID& cls, const GUID& inst, HRESULT expected) {
    List out{-9};
    EXPECT_EQ(m.GetPluginParamList(key, cls, inst, &out), expected) << key;
    return out;
}

TEST(MixerParamLists, AnInstancesChoiceBecomesItsClassDefaultForOtherStrips) {
    Fixture f;
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_FALSE), List{-9}) << "nothing stored leaves the list";
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {0, 7, 2, 3}), S_OK);
    // The list stands in parentheses because the preprocessor would otherwise split it at its
    // commas into several macro arguments. List{-9} has no comma and needs none.
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_OK), (List{0, 7, 2, 3}));
    // Another strip, another instance of the class: the default.
    EXPECT_EQ(Listed(f.manager, 9, kGainClass, kInstanceB, S_OK), (List{0, 7, 2, 3}));
    EXPECT_EQ(Listed(f.manager, 9, kOtherClass, kInstanceB, S_FALSE), List{-9});
    // Strip 9 chooses its own: strip 3 keeps its list, the default follows the last choice.
    ASSERT_EQ(f.manager.SetPluginParamList(9, kGainClass, kInstanceB, {1, 0}), S_OK);
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_OK), (List{0, 7, 2, 3}));
    // Strip 7 has no list of its own, so it gets the class default even for instance A, on which
    // strip 3 has its own list.
    EXPECT_EQ(Listed(f.manager, 7, kGainClass, kInstanceA, S_OK), (List{1, 0}));
    // Stored again: replaced, not added beside.
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {5, 6, 7, 8}), S_OK);
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_OK), (List{5, 6, 7, 8}));
    // A list is stored for this strip and instance, yet a null output gives S_FALSE.
    EXPECT_EQ(f.manager.GetPluginParamList(3, kGainClass, kInstanceA, nullptr), S_FALSE);
}

TEST(MixerParamLists, ListsLongerThanTheBarsAreCutToFour) {
    Fixture f;
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {9, 8, 7, 6, 5, 4}), S_OK);
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_OK), (List{9, 8, 7, 6}));
    // The class default is cut as well, not only the strip's own list: both keep the first four
    // entries in their order.
    EXPECT_EQ(Listed(f.manager, 7, kGainClass, kInstanceB, S_OK), (List{9, 8, 7, 6}));
}

TEST(MixerParamLists, PruningDropsOnlyTheStripsListsOfInstancesThatLeft) {
    Fixture f;
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {0, 7, 2, 3}), S_OK);
    ASSERT_EQ(f.manager.SetPluginParamList(3, kOtherClass, kInstanceB, {2}), S_OK);
    ASSERT_EQ(f.manager.SetPluginParamList(9, kGainClass, kInstanceB, {3, 2}), S_OK);
    // The argument names the class and instance pairs still present on the strip; lists of other
    // pairs are dropped for that key.
    ASSERT_EQ(f.manager.PrunePluginParamLists(3, {{kOtherClass, kInstanceB}}), S_OK);
    // {3, 2} is the default left by strip 9, the last to choose for this class. Strip 3's own {0,
    // 7, 2, 3} would have shown here had it survived.
    EXPECT_EQ(Listed(f.manager, 3, kGainClass, kInstanceA, S_OK), (List{3, 2})) << "the class default stays";
    EXPECT_EQ(Listed(f.manager, 3, kOtherClass, kInstanceB, S_OK), List{2});
    EXPECT_EQ(Listed(f.manager, 9, kGainClass, kInstanceB, S_OK), (List{3, 2})) << "another strip untouched";
    // The same class and instance of another pairing is not kept by the pair.
    ASSERT_EQ(f.manager.PrunePluginParamLists(9, {{kGainClass, kInstanceA}, {kOtherClass, kInstanceB}}), S_OK);
    // Moves the class default to {1}. Until now it equalled strip 9's own list {3, 2}, so reading
    // {3, 2} could not have told whether that list was gone.
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {1}), S_OK);
    EXPECT_EQ(Listed(f.manager, 9, kGainClass, kInstanceB, S_OK), List{1}) << "strip 9's own list went";
    EXPECT_EQ(f.manager.PrunePluginParamLists(42, {}), S_OK) << "a key without lists";
}

TEST(MixerParamLists, TheStripsListsTravelWithTheStateAndDamagedOnesAreCut) {
    Fixture f;
    ASSERT_EQ(f.manager.SetPluginParamList(3, kGainClass, kInstanceA, {0, 7, 2, 3}), S_OK);
    ASSERT_EQ(f.manager.SetPluginParamList(7, kOtherClass, kInstanceB, {1}), S_OK);
    std::vector<BYTE> bytes;
    auto keep = [](void*, int key) -> BOOL { return key != 7; };
    ASSERT_EQ(f.manager.SaveState(&bytes, TRUE, keep, nullptr), S_OK);
    // The table closes the state: count 1, key 3, one list of two GUIDs, 4 and its entries.
    const size_t table = bytes.size() - (4 + 8 + 32 + 4 + 16);
    EXPECT_EQ(U32(bytes, table), 1u) << "key 7 is gone";
    EXPECT_EQ(U32(bytes, table + 4), 3u);
    EXPECT_EQ(U32(bytes, table + 8), 1u);
    EXPECT_EQ(U32(bytes, table + 12), kGainClass.Data1);
    // The instance follows the 16 bytes of the class GUID: 12 + 16 = 28. The entry count comes
    // another 16 bytes on, at 44.
    EXPECT_EQ(U32(bytes, table + 28), kInstanceA.Data1);
    EXPECT_EQ(U32(bytes, table + 44), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(U32(bytes, table + 48 + 4 * i), (List{0, 7, 2, 3})[i]);

    CMixerManager back(nullptr);
    // Puts a list into the target before loading. Afterwards strip 9 must read {0, 7, 2, 3}, which
    // takes both the loss of {2, 2} and a class default that arrived with the state.
    ASSERT_EQ(back.SetPluginParamList(9, kGainClass, kInstanceB, {2, 2}), S_OK);
    ASSERT_EQ(back.LoadState(bytes.data(), bytes.size(), TRUE), S_OK);
    EXPECT_EQ(Listed(back, 3, kGainClass, kInstanceA, S_OK), (List{0, 7, 2, 3}));
    EXPECT_EQ(Listed(back, 9, kGainClass, kInstanceB, S_OK), (List{0, 7, 2, 3})) << "the loaded table replaces";
    std::vector<BYTE> again;
    ASSERT_EQ(back.SaveState(&again, TRUE), S_OK);
    EXPECT_EQ(again, bytes);

    // A crafted list of six entries (the section length and the count grown to match) loads as four.
    std::vector<BYTE> longer = bytes;
    auto put = [](std::vector<BYTE>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
    };
    put(longer, table + 44, 6);
    // Appending works because this list is the last thing in the state, so the two new words fall
    // directly behind its four entries.
    for (uint32_t v : {11u, 12u}) {
        for (int i = 0; i < 4; ++i) longer.push_back(BYTE(v >> (8 * i)));
    }
    // The section length counts from its own word, so it is the whole size less the 16 tag bytes.
    // Left at its old value, it would end the section before the added entries.
    put(longer, 16, uint32_t(longer.size() - 16));
    CMixerManager crafted(nullptr);
    ASSERT_EQ(crafted.LoadState(longer.data(), longer.size(), TRUE), S_OK);
    EXPECT_EQ(Listed(crafted, 3, kGainClass, kInstanceA, S_OK), (List{0, 7, 2, 3}));
    // A huge list count in a short section reads what is there.
    put(longer, table + 44, 0xFFFFFFFFu);
    CMixerManager huge(nullptr);
    ASSERT_EQ(huge.LoadState(longer.data(), longer.size(), TRUE), S_OK);
    EXPECT_EQ(Listed(huge, 3, kGainClass, kInstanceA, S_OK), (List{0, 7, 2, 3}));
    // Without the strip tables (the frame's window state) the lists in memory stay.
    CMixerManager frame(nullptr);
    ASSERT_EQ(frame.SetPluginParamList(9, kOtherClass, kInstanceB, {3}), S_OK);
    // Moves the class default to {1} through another key. If the load dropped strip 9's own list,
    // the check below would read {1} instead of {3}.
    ASSERT_EQ(frame.SetPluginParamList(5, kOtherClass, kInstanceA, {1}), S_OK);
    std::vector<BYTE> plain;
    // FALSE leaves the strip tables out, and the load has to be given the same flag. The empty
    // manager's state therefore says nothing about lists.
    ASSERT_EQ(CMixerManager(nullptr).SaveState(&plain, FALSE), S_OK);
    ASSERT_EQ(frame.LoadState(plain.data(), plain.size(), FALSE), S_OK);
    EXPECT_EQ(Listed(frame, 9, kOtherClass, kInstanceB, S_OK), List{3});
}

}  // namespace

// The range menu's entries name the span of the meter's range: 16086 "12 dB" .. 16091 "90 dB".
TEST(MixerMeterMenu, EachEntryPicksTheRangeItsLabelNames) {
    struct Case { UINT id; int range; int spanDb; };
    const Case cases[] = {{16091, 0, 90}, {16090, 1, 78}, {16089, 2, 60}, {16088, 3, 42}, {16087, 4, 24}, {16086, 5, 12}};
    // Both directions are checked: the id falls as the range index rises, 16091 - range, so index
    // 0 is the widest span and 5 the narrowest.
    for (const Case& c : cases) {
        EXPECT_EQ(CMixerBaseStrip::MeterMenuIdOfRange(c.range), c.id) << c.range;
        EXPECT_EQ(CMixerBaseStrip::MeterRangeOfMenuId(c.id), c.range) << c.id;
        EXPECT_EQ(CNWMeterCtrl::RangeDbFromIndex(c.range), c.spanDb) << c.range;
    }
    // An index without an entry gives id 0, and id 0 in turn gives -1 below, so the two failure
    // values agree. The ids tested next include the direct neighbours of the valid run, 16085 and
    // 16092.
    for (int range : {-1, 6, 1000}) EXPECT_EQ(CMixerBaseStrip::MeterMenuIdOfRange(range), 0u) << range;
    for (UINT id : {0u, 16083u, 16085u, 16092u}) EXPECT_EQ(CMixerBaseStrip::MeterRangeOfMenuId(id), -1) << id;
}

// A MIDI strip's controller binding number carries the channel in its top byte: no channel (-1)
// and channels outside 0..15 as 0xFF, so the rebuild's comparison finds an unchanged binding again.
TEST(MixerMidiStrip, ControllerBindingNumbersHoldTheChannelInTheirTopByte) {
    // The index is the channel shifted up by 24 bits, joined with the low 24 bits of the number:
    // channel 15 and number 74 give 0x0F00004A. A number too large is cut, so 0x1FFFFFF on channel
    // 3 becomes 0x03FFFFFF and the channel byte stays 3.
    const struct {
        LONG channel, number;
        DWORD index;
    } cases[] = {
        {-1, 7, 0xFF000007u}, {0, 7, 0x00000007u}, {15, 74, 0x0F00004Au}, {16, 1, 0xFF000001u}, {3, 0x1FFFFFF, 0x03FFFFFFu},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMixerMidiTrackStrip::ControllerBindingIndex(c.channel, c.number), c.index) << c.channel << " " << c.number;
}
