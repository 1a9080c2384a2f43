// A user's first-run defaults: the built-in presets are what each owner saves for what the name
// says (read back here from the bytes, and applied through the preset store), a user's own preset
// of a built-in name is kept; the folders keep a stored folder that exists (its trailing
// separator dropped), take the default for one that is gone and make it, and without the
// machine's project folder the user is warned and no folder is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/PresetMgr.h"
#include "app/StartupTrace.h"
#include "app/UserDefaults.h"
#include "app/UserFolders.h"
#include "app/documents/AudioProcessPages.h"
#include "app/documents/BounceSettingsPersist.h"
#include "app/documents/EvtFiltPropPage.h"
#include "foundation/props/Property.h"
#include "app/MidiInputFilterPropertySheet.h"
#include "commands/filter/EventFilterCriteria.h"
#include "commands/filter/EventFilterSlots.h"
#include "platform/com/Variant.h"
#include "midiplugins/synth/PresetManagerHost.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/TempDir.h"

namespace {

// Checks the built-in preset table by decoding its bytes, then runs the install steps and reads
// their outcome back from the registry, the pages and the app object. The helpers turn saved bytes
// and wide strings into values that can be compared and printed. The registry is the state the
// tests share, and a value already stored there counts as the user's own, so the fixture empties
// both trees around each test. Order matters: a user's values are written first, the install runs
// next, and the results are read last.
CString UdFolderText(const std::string& path) { return CString(TalvoWidePath(path).c_str()); }

// A page's saved values read the way the archive lays them out: a 16-bit type, then a double
// (type 5) or a 16-bit truth value (type 11).
struct UdSaved {
    std::vector<double> numbers;
    std::vector<bool> flags;
    std::string order;  // 'd' and 'b' in the order they came
};
// Walks the bytes entry by entry, so a double takes 2 + 8 = 10 bytes and a truth value 2 + 2 = 4.
// An unknown type or a value cut short adds '?' and ends the walk, as the start of the next entry
// can't be known; a test that compares the order then fails. A single byte left at the end is
// ignored.
UdSaved UdReadValues(const std::vector<BYTE>& bytes) {
    UdSaved out;
    size_t at = 0;
    while (at + 2 <= bytes.size()) {
        // The low byte comes first: 05 00 gives 5.
        const int type = bytes[at] | bytes[at + 1] << 8;
        at += 2;
        if (type == 5 && at + 8 <= bytes.size()) {
            double d = 0;
            // Copied rather than read through a cast pointer, because the double starts at an
            // offset such as 2 or 12 that need not be aligned for it.
            std::memcpy(&d, &bytes[at], 8);
            out.numbers.push_back(d);
            out.order += 'd';
            at += 8;
        } else if (type == 11 && at + 2 <= bytes.size()) {
            // Any bit set counts as true, so both FF FF and 01 00 read as true.
            out.flags.push_back((bytes[at] | bytes[at + 1] << 8) != 0);
            out.order += 'b';
            at += 2;
        } else {
            out.order += '?';
            break;
        }
    }
    return out;
}

// Reads four bytes, low byte first: 01 00 00 30 gives 0x30000001. There is no bounds check, so at
// + 4 must not go past the end of the bytes. Each byte is widened before its shift, which keeps
// the top one out of an int's sign bit.
DWORD UdWord(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

std::string UdNarrow(const CString& s) { return Utf16ToUtf8(std::u16string(s.GetString(), size_t(s.GetLength()))); }

class UserDefaultsTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        // Cleared before the test too: a preset or folder left by a run that broke off would be
        // kept as the user's own and change the results.
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Presets");
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"UserPaths");
    }
    void TearDown() override {
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"Presets");
        CAppRegKey(nullptr, TRUE).DeleteSubTree(u"UserPaths");
        // The log outlives a test, and the folder test counts the boxes in it from zero.
        MessageBoxClearLog();
        ResourceFrameworkTest::TearDown();
    }
    // Matches the class and the whole name, leading spaces included. The result points into the
    // table itself and is null when no preset has that pair.
    const FactoryPreset* Find(const GUID& kind, const char16_t* name) {
        for (const FactoryPreset& p : FactoryPresetTable())
            if (IsEqualGUID(p.classId, kind) && p.name == CString(name)) return &p;
        return nullptr;
    }
    // Reads the registry and not the app object, so it shows what was really saved; a missing
    // value reads as the empty default given here.
    static CString Stored(LPCWSTR name) {
        CString value;
        CAppRegKey(u"UserPaths", FALSE).ReadString(name, u"", &value);
        return value;
    }
    // Built on the path of the program's own key and handed to each preset manager the tests
    // acquire.
    CPresetManagerHost host{std::u16string(CAppRegKey::Path())};
};

TEST_F(UserDefaultsTest, EachBuiltInPresetIsWhatItsOwnerSavesForWhatItsNameSays) {
    const std::vector<FactoryPreset>& table = FactoryPresetTable();
    std::map<std::string, int> counts;
    for (const FactoryPreset& p : table) {
        // Stays 0 for a class that none of the branches knows, so a preset of such a class fails
        // the size check below.
        size_t size = 0;
        // The fixed sizes follow from the entries: gain has four doubles and two flags, 4 * 10 + 2
        // * 4 = 48; normalize has one double, 10; DC removal has a double and two flags, 10 + 2 *
        // 4 = 18.
        if (IsEqualGUID(p.classId, CGainPropPage::kPresetClass)) size = 48, ++counts["gain"];
        if (IsEqualGUID(p.classId, CNormalizePropPage::kPresetClass)) size = 10, ++counts["normalize"];
        if (IsEqualGUID(p.classId, CRemoveDcOffsetPropPage::kPresetClass)) size = 18, ++counts["dc"];
        if (IsEqualGUID(p.classId, CBounceSettingsPersist::kPresetClass)) size = 136, ++counts["mixdown"];
        // These two have no fixed size: every event filter preset has the page's, and a MIDI
        // input preset grows with its name.
        if (IsEqualGUID(p.classId, GetEventFilterOptionsClsid())) {
            // "All Events" is the measure: each event filter preset must be as long as that one.
            size = Find(GetEventFilterOptionsClsid(), u"All Events")->bytes.size(), ++counts["event filter"];
            EXPECT_GT(size, 69u * 2u);
        }
        if (IsEqualGUID(p.classId, CMidiInputFilterPropertySheet::kPresetClass)) {
            // Taken from the preset itself, so for this kind the lower bound of 128 bytes does the
            // checking, not the comparison at the end of the loop.
            size = p.bytes.size(), ++counts["midi input"];
            EXPECT_GT(size, 16u * 8u) << "a mask for each of 16 inputs";
        }
        EXPECT_EQ(p.bytes.size(), size) << UdNarrow(p.name);
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{{"gain", 19},
                                                  {"normalize", 6},
                                                  {"dc", 3},
                                                  {"mixdown", 9},
                                                  {"event filter", 10},
                                                  {"midi input", 17}}));
    // 19 + 6 + 3 + 9 + 10 + 17 = 64, so the table holds nothing outside the six kinds.
    EXPECT_EQ(table.size(), 64u);

    // Gain: the four paths in dB (straight, cross, cross, straight), then the two polarities.
    const struct {
        // A path at -144 dB is shut: "Mute" has it on all four, "Swap Channels" opens just the two
        // cross paths, and "Pan Center, Left Channel Only" opens paths 0 and 2.
        const char16_t* name;
        double db[4];
        bool invert[2];
    } gains[] = {{u"6dB Cut", {-6, -144, -144, -6}, {false, false}},
                 {u"0.5dB Boost", {0.5, -144, -144, 0.5}, {false, false}},
                 {u"Swap Channels", {-144, 0, 0, -144}, {false, false}},
                 {u"Pan Center, Left Channel Only", {0, -144, 0, -144}, {false, false}},
                 {u"Mute", {-144, -144, -144, -144}, {false, false}},
                 {u"Phase Invert", {0, -144, -144, 0}, {true, true}},
                 {u"Default", {0, -144, -144, 0}, {false, false}}};
    for (const auto& g : gains) {
        const FactoryPreset* p = Find(CGainPropPage::kPresetClass, g.name);
        ASSERT_NE(p, nullptr) << Utf16ToUtf8(g.name);
        const UdSaved v = UdReadValues(p->bytes);
        // Must hold before the values are indexed: it proves that four numbers and two flags were
        // read.
        ASSERT_EQ(v.order, "ddddbb") << Utf16ToUtf8(g.name);
        for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(v.numbers[i], g.db[i]) << Utf16ToUtf8(g.name) << " path " << i;
        EXPECT_EQ(v.flags, std::vector<bool>(g.invert, g.invert + 2)) << Utf16ToUtf8(g.name);
    }
    const UdSaved normalize = UdReadValues(Find(CNormalizePropPage::kPresetClass, u"Normalize to -1.5dB")->bytes);
    ASSERT_EQ(normalize.order, "d");
    EXPECT_DOUBLE_EQ(normalize.numbers[0], -1.5);
    const UdSaved dc = UdReadValues(Find(CRemoveDcOffsetPropPage::kPresetClass, u"Remove DC Offset (threshold = -90dB)")->bytes);
    // The number lies between the two flags in the bytes, but numbers and flags are gathered
    // apart, so it is numbers[0] and the flags are 0 and 1.
    ASSERT_EQ(dc.order, "bdb");
    EXPECT_EQ(dc.flags, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(dc.numbers[0], -90.0);

    // Mixdown: one chunk of 136 bytes, id 0x3000 version 1, holding version 0 (the 21 words) and
    // version 1 (the encoder's id); Broadcast Wave is file type 2, tracks source kind 0.
    const std::vector<BYTE>& bwf = Find(CBounceSettingsPersist::kPresetClass, u"RAW Broadcast Wave Files")->bytes;
    // Ends the test on a wrong length, since the word reads below don't check their offsets.
    ASSERT_EQ(bwf.size(), 136u);
    EXPECT_EQ(UdWord(bwf, 0), 136u);
    EXPECT_EQ(UdWord(bwf, 4), 0u);
    // The id is in the upper 16 bits and the version in the lower.
    EXPECT_EQ(UdWord(bwf, 8), 0x30000001u);
    EXPECT_EQ(UdWord(bwf, 12), 96u) << "version 0's chunk: header and 84 bytes";
    EXPECT_EQ(UdWord(bwf, 20), 0x30000000u);
    // Two headers of 12 bytes come before the first word. The 21 words run from 24 to 108, and the
    // 28 bytes left up to 136 are the version 1 chunk: a 12-byte header and a 16-byte id.
    const size_t words = 24;
    EXPECT_EQ(UdWord(bwf, words + 4), 2u) << "file type";
    EXPECT_EQ(UdWord(bwf, words + 20), 0u) << "source kind";
    // The mute-and-solo preset keeps all but mix options 7 and 8.
    const std::vector<BYTE>& all = Find(CBounceSettingsPersist::kPresetClass, u"All - Ignore Mute/Solo")->bytes;
    // The 14 options are words 7 to 20, so option i lies at 52 + 4 * i: option 7 at 80, option 8
    // at 84, and the last ends at 108 with the chunk.
    for (int i = 0; i < 14; ++i) EXPECT_EQ(UdWord(all, words + 28 + 4 * size_t(i)), i == 7 || i == 8 ? 0u : 1u) << i;
    BounceSettings loaded;
    // Set to something other than the preset's 2, so that a load which changes nothing is noticed.
    loaded.m_eFileType = 0;
    CBounceSettingsPersist persist(&loaded);
    // The target loads through the persist object into the settings it was given, so all three
    // must live until the values are read.
    CPersistPresetTarget target(persist.GetPersistStreamFace());
    ASSERT_EQ(target.LoadPresetState(bwf.data(), DWORD(bwf.size())), S_OK);
    EXPECT_EQ(loaded.m_eFileType, 2u);
    EXPECT_EQ(loaded.m_eSourceKind, 0u);
}

TEST_F(UserDefaultsTest, AUsersOwnPresetOfABuiltInNameIsKeptAndTheRestApplyThroughTheStore) {
    // The user's own "Default" of normalize, at -3 dB.
    {
        double level = -3.0;
        CNormalizePropPage page(&level);
        std::vector<BYTE> bytes;
        // Saved by a page of the same kind, so the stored bytes have the layout the store later
        // loads: the type 5 and then the eight bytes of -3.0.
        ASSERT_EQ(CPersistPresetTarget(&page).SavePresetState(&bytes), S_OK);
        CAppRegKey key(CPresetMgr::StoreKey(CNormalizePropPage::kPresetClass).GetString(), TRUE);
        ASSERT_EQ(key.WriteBinary(u"Default", bytes.data(), DWORD(bytes.size())), ERROR_SUCCESS);
    }
    // Has to come after the user's value is in the store; that value must then survive both runs.
    InstallFactoryPresets();
    InstallFactoryPresets();  // a second run, as after a lost first-run mark

    // Applies a preset as the program would, by way of the store. The result is false when no
    // manager is had, when the name isn't listed, or when applying it fails. The target is local
    // to the call, so the manager is released before it goes.
    const auto apply = [&](const GUID& kind, IPersistStream* page, const char16_t* name) {
        CPersistPresetTarget target(page);
        CPresetMgr* presets = CPresetMgr::Acquire(kind, nullptr, &target, &host);
        if (!presets) return false;
        presets->LoadPresetNames();
        bool applied = false;
        CString each;
        // Presets are applied by index, so the list is walked to find the name, until no name is
        // returned for an index. The walk goes on after a match; were a name listed twice, the
        // last one would decide.
        for (int i = 0; presets->GetPresetName(i, &each); ++i)
            if (each == CString(name)) applied = presets->ApplyPreset(i) == S_OK;
        CPresetMgr::Release(presets, nullptr);
        return applied;
    };
    // Neither of the levels expected below, so -3 and -1 can only come from the presets.
    double level = -7.0;
    CNormalizePropPage normalize(&level);
    ASSERT_TRUE(apply(CNormalizePropPage::kPresetClass, &normalize, u"Default"));
    EXPECT_DOUBLE_EQ(normalize.Value(), -3.0) << "the user's own -3 dB stays";
    ASSERT_TRUE(apply(CNormalizePropPage::kPresetClass, &normalize, u"Normalize to -1.0dB"));
    EXPECT_DOUBLE_EQ(normalize.Value(), -1.0);

    GainOptions options;
    CGainPropPage gain(&options);
    ASSERT_TRUE(apply(CGainPropPage::kPresetClass, &gain, u"6dB Cut"));
    const GainOptions cut = gain.Values();
    EXPECT_DOUBLE_EQ(cut.db[0], -6.0);
    EXPECT_DOUBLE_EQ(cut.db[1], -144.0);
    EXPECT_DOUBLE_EQ(cut.db[3], -6.0);

    // The names as stored, spaces and all.
    std::vector<std::string> names;
    {
        CAppRegKey key(CPresetMgr::StoreKey(CBounceSettingsPersist::kPresetClass).GetString(), FALSE);
        WCHAR name[256];
        for (DWORD i = 0;; ++i) {
            // RegEnumValueW takes the buffer's size here and puts the name's length in its place,
            // so it must be set again for each value; otherwise a short name would leave too
            // little room for a longer one.
            DWORD chars = 256;
            if (RegEnumValueW(key.GetKey(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            names.push_back(Utf16ToUtf8(std::u16string(name, chars)));
        }
    }
    // The same nine that the table holds for mixdown: two runs neither lose nor add a name.
    EXPECT_EQ(names.size(), 9u);
    EXPECT_NE(std::find(names.begin(), names.end(), " [All]"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), " [None]"), names.end());
}

TEST_F(UserDefaultsTest, TheEventFilterAndMidiInputPresetsApplyThroughTheirStores) {
    InstallFactoryPresets();
    // Takes a ready target instead of a page's stream, because the MIDI input filter has a target
    // class of its own.
    const auto apply = [&](const GUID& kind, IPresetTarget* target, const char16_t* name) {
        CPresetMgr* presets = CPresetMgr::Acquire(kind, nullptr, target, &host);
        if (!presets) return false;
        presets->LoadPresetNames();
        bool applied = false;
        CString each;
        for (int i = 0; presets->GetPresetName(i, &each); ++i)
            if (each == CString(name)) applied = presets->ApplyPreset(i) == S_OK;
        CPresetMgr::Release(presets, nullptr);
        return applied;
    };
    // The include box of each kind, as the page binds it.
    const auto included = [](const CEventFilterCriteria& criteria) {
        std::vector<int> kinds;
        for (int i = 0; i < CEventFilterCriteria::kCount; ++i) {
            const CEventFilterCriteria::Binding& b = CEventFilterCriteria::BindingAt(i);
            // The criteria bind several fields for a kind; only the include boxes tell which kinds
            // a preset lets through.
            if (b.field != CEventFilterCriteria::kInclude) continue;
            VARIANT v{};
            criteria.GetAt(i)->GetVariant(&v);
            // A box may come as a truth value or as a number, and a true VARIANT_BOOL is -1, so
            // both are tested against 0 and not against 1.
            if (v.vt == VT_BOOL ? v.boolVal != 0 : v.lVal != 0) kinds.push_back(b.index);
            VariantClear(&v);
        }
        // The bindings need not come in the order of the kinds, so the lists expected below must
        // be in ascending order.
        std::sort(kinds.begin(), kinds.end());
        return kinds;
    };
    struct Case {
        const char16_t* name;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        {u"Notes", {kFilterNote}},
        {u"Controllers", {kFilterControl}},
        {u"RPN and NRPN", {kFilterRpn, kFilterNrpn}},
        {u"Text and Lyrics", {kFilterText, kFilterLyric}},
    };
    for (const Case& c : cases) {
        CEventFilterCriteria criteria;
        // Each case starts from a freshly reset slot, so the kinds found don't depend on the case
        // before it.
        ResetEventFilterSlots(0, 1, nullptr);
        criteria.LoadFrom(GetEventFilterSlot(0), 4, 960);
        // The page works on these criteria, so a preset applied through the page shows up in them.
        CEvtFiltPropPage page(nullptr, &criteria, 0);
        CPersistPresetTarget target(&page);
        ASSERT_TRUE(apply(GetEventFilterOptionsClsid(), &target, c.name)) << UdNarrow(CString(c.name));
        EXPECT_EQ(included(criteria), c.kinds) << UdNarrow(CString(c.name));
    }
    {
        CEventFilterCriteria criteria;
        criteria.LoadFrom(GetEventFilterSlot(0), 4, 960);
        CEvtFiltPropPage page(nullptr, &criteria, 0);
        CPersistPresetTarget target(&page);
        ASSERT_TRUE(apply(GetEventFilterOptionsClsid(), &target, u"All Events"));
        EXPECT_EQ(included(criteria).size(), size_t(kFilterKinds));
    }

    // Channel 3 of every input: the third bit on an input's mask, the name as the filter's text.
    CMidiInputFilter filter;
    filter.EnableChannel(0, -1);
    CMidiInputFilterPresetTarget target(&filter);
    ASSERT_TRUE(apply(CMidiInputFilterPropertySheet::kPresetClass, &target, u"Channel 3"));
    // Channel 3 is bit 2, 1 << (3 - 1) = 0x0004. The mask must be exactly that on input 0,
    // whatever was set there before, and inputs 0 and 5 stand for the sixteen.
    EXPECT_EQ(filter.GetChannelMask(0), 0x0004);
    EXPECT_EQ(filter.GetChannelMask(5), 0x0004);
    EXPECT_EQ(UdNarrow(filter.GetText()), "Channel 3");
    const LONG open[] = {0, 1};
    // Channels count from 0 here, so 0 is the first channel, which is shut, and 2 is "Channel 3".
    EXPECT_FALSE(filter.IsChannelEnabled(1, 0, open, 2));
    EXPECT_TRUE(filter.IsChannelEnabled(1, 2, open, 2));
    ASSERT_TRUE(apply(CMidiInputFilterPropertySheet::kPresetClass, &target, u"All Channels"));
    EXPECT_TRUE(filter.PassesAll(open, 2));
}

TEST_F(UserDefaultsTest, AStoredFolderIsKeptWithoutItsSeparatorAndAVanishedOneGivesWayToTheDefault) {
    talvotest::TempDir dir;
    // Only "templates" and "other" are made; "projects" and "gone" must be missing at the start
    // for the checks on them to mean anything.
    std::filesystem::create_directories(dir.file("templates"));
    std::filesystem::create_directories(dir.file("other"));
    {
        CMakerRegKey maker(nullptr, TRUE);
        // The default that the vanished project folder gives way to further down.
        maker.WriteString(u"ProjectDir", UdFolderText(dir.file("projects")));
        CAppRegKey paths(u"UserPaths", TRUE);
        // Every folder that defaults beside the program is stored as one that exists.
        for (LPCWSTR name : {u"TrackTplFolder", u"TrackIconsFolder", u"EvlFolder", u"LayoutFolder", u"WavFileFolder",
                             u"VideoFileFolder", u"SysxFileFolder", u"PlayListFolder", u"GrooveFolder", u"PanelFolder",
                             u"DrumMapFolder", u"PatternFolder"})
            paths.WriteString(name, UdFolderText(dir.file("other")));
        paths.WriteString(u"TplFolder", UdFolderText(dir.file("templates")) + u"/");
        paths.WriteString(u"WrkFolder", UdFolderText(dir.file("gone")));
    }
    // The app holds a pointer to the trace, so it is declared first and destroyed last.
    CStartupTrace trace;
    auto app = std::make_unique<CFenwirthApp>(nullptr, &trace);
    // Loads the stored folders into the app, so the registry has to be filled before this and the
    // folders settled after it.
    app->InitUserPaths();
    InitUserFolders(app.get());
    EXPECT_TRUE(MessageBoxLog().empty());
    // The separator must be gone both from the registry and, on the next line, from the app's own
    // copy.
    EXPECT_EQ(Stored(u"TplFolder"), UdFolderText(dir.file("templates")));
    EXPECT_EQ(app->GetUserPathFolder(kTplFolder), UdFolderText(dir.file("templates")));
    EXPECT_EQ(Stored(u"WrkFolder"), UdFolderText(dir.file("projects")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("projects"))) << "the default is made";
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
    EXPECT_EQ(Stored(u"PatternFolder"), UdFolderText(dir.file("other")));

    // Without the machine's project folder: the warning, and nothing stored.
    {
        CMakerRegKey maker(nullptr, TRUE);
        maker.WriteString(u"ProjectDir", u"");
        CAppRegKey paths(u"UserPaths", TRUE);
        // The first half stored "projects", which now exists and would simply be kept; a missing
        // folder is needed again to make the default matter.
        paths.WriteString(u"WrkFolder", UdFolderText(dir.file("gone")));
    }
    InstallUserDefaults(app.get());
    const auto boxes = MessageBoxLog();
    // The log was empty after the first half, so this one box comes from the call above; the count
    // is asserted before the box is indexed.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"No project folder"), std::u16string::npos);
    // Still the missing folder: the stored text was neither replaced nor cleared.
    EXPECT_EQ(Stored(u"WrkFolder"), UdFolderText(dir.file("gone")));
    // The fixture emptied the presets and this test installs none by itself, so a size above 0
    // shows that the missing project folder did not stop that part of the work.
    EXPECT_GT(CAppRegKey(CPresetMgr::StoreKey(CGainPropPage::kPresetClass).GetString(), FALSE).GetBinarySize(u"6dB Cut"),
              0u)
        << "the presets are written all the same";
}

}  // namespace
