// The MIDI-effect, soft-synth and inter-application device lists as the program scans them from
// the registry store, and the "MIDI Plugins" popup of the machine's MIDI plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "app/views/strips/PlugInMenus.h"
#include "platform/mfc/Menu.h"
#include "platform/user/Menu.h"
#include "platform/win/Debug.h"
#include "platform/win/Registry.h"
#include "tests/support/RegistrySeed.h"

namespace plugin_kinds_test {

// Registry entries are written to a seeded store, the plug-in managers scan it, and their records,
// command ids and popup menus are compared with expectations worked out in the tests. Entries
// added by a test reach a manager only through a new scan, so each such test writes first and then
// rescans, or destroys the managers and looks one up again. The "MIDI Plugins" functions are
// different: they are called straight after a change to the store. Small helpers write keys, list
// subkeys in store order and flatten a menu to text and id pairs; text is narrowed unit by unit,
// which suits ASCII names only.
std::string Narrow(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

// A GUID in braces takes 38 characters, and the terminator makes 39; with a smaller buffer
// StringFromGUID2 writes no usable text.
std::u16string Braced(const GUID& id) {
    WCHAR text[39] = {};
    StringFromGUID2(id, text, 39);
    return text;
}

// A failed parse is not reported, so callers must pass a well-formed GUID in braces.
GUID Parse(const char16_t* text) {
    GUID id = GUID_NULL;
    CLSIDFromString(text, &id);
    return id;
}

// Empty text with a null value name creates the key and sets no default value, which is how the
// tests enter a class without a name. Empty text under a named value is still written. The size is
// in bytes and counts the terminator: "Quiver" takes (6 + 1) * 2 = 14. A failed assertion leaves
// only this helper, and the calling test runs on.
void SetText(HKEY root, const std::u16string& path, const char16_t* value, const std::u16string& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    if (!text.empty() || value)
        RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
    RegCloseKey(k);
}

void SetDword(HKEY root, const std::u16string& path, const char16_t* value, DWORD n) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // REG_DWORD data is little-endian, so 0x152 is stored as the bytes 52 01 00 00 whatever the
    // host's byte order.
    const BYTE bytes[4] = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
    RegSetValueExW(k, value, 0, REG_DWORD, bytes, 4);
    RegCloseKey(k);
}

// Opens without creating; RegCreateKeyExW would make the key whose absence is being asked about.
bool KeyExists(HKEY root, const std::u16string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

// The subkeys of a key in the order the store gives them.
std::vector<std::u16string> Subkeys(HKEY root, const std::u16string& path) {
    std::vector<std::u16string> names;
    HKEY k = nullptr;
    // A key that is not there gives an empty list, the same as a key without subkeys.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256] = {};
        // RegEnumKeyExW overwrites this with the length of the name it found, so the full buffer
        // size has to be set again for each subkey.
        DWORD chars = 256;
        if (RegEnumKeyExW(k, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name);
    }
    RegCloseKey(k);
    return names;
}

const char16_t kFilters[] = u"Software\\Fenwirth Music Software\\MIDI Filters";

// A MIDI effect as its installer enters it: its filter subkey and its class's name.
void AddMidiEffect(const GUID& id, const std::u16string& name) {
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kFilters) + u"\\" + Braced(id), nullptr, u"");
    SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + Braced(id), nullptr, name);
}

struct Item {
    std::string text;
    UINT id;
};

// A null menu gives no items, because the loop tests the handle before it asks for a count. An
// item that opens a submenu has no command of its own, and its id reads as 0xFFFFFFFF.
std::vector<Item> Items(HMENU menu) {
    std::vector<Item> items;
    for (int i = 0; menu && i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[256] = {};
        ::GetMenuStringW(menu, UINT(i), text, 255, MF_BYPOSITION);
        items.push_back({Narrow(CString(text)), ::GetMenuItemID(menu, i)});
    }
    return items;
}

// The lock covers lines that arrive from another thread. The tests read the text without it, so
// they first detach the listener; it must also be detached before this object goes out of scope.
struct DebugLines final : talvo::IDebugOutputListener {
    void DebugOutput(const std::string& text) override {
        std::lock_guard<std::mutex> lock(mutex);
        all += text;
    }
    std::mutex mutex;
    std::string all;
};

class PlugInKinds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt", {{"GAIN", "/unused"}}));
        // Managers may still hold what an earlier test scanned, so they are scanned again once the
        // seed is in place.
        RescanPlugInManagers();
    }
    // The environment and the listener belong to the whole process. Left set, the device list
    // would reach the next test's scan, and the listener would point at an object on a finished
    // test's stack.
    void TearDown() override {
        unsetenv("TALVO_TEST_REWIRE_DEVICES");
        talvo::SetDebugOutputListener(nullptr);
        DestroyPlugInManagers();
    }
};

// 70 effects that pass, the eight classes never listed and one with no name: the first 63 in the
// store's order are listed, sorted without regard to case (of two equal names the later first),
// on 56384 to 56446; 56447 is nobody's. The Process menu shows all 63 with their ids.
TEST_F(PlugInKinds, TheMidiEffectsListTheFirst63SortedAndNeverTheExcludedClasses) {
    const char16_t* const never[] = {
        u"{B7441A60-0F5B-11D2-9134-00600817CDCA}", u"{20648980-2230-11D2-AF6A-00104BC9200C}",
        u"{5FA5E6E3-0A82-11D2-9134-00600817CDCA}", u"{012F4602-10EB-11D2-A266-00AA0061EA5D}",
        u"{BD337AA1-DC8E-11D2-A8E0-0000A0090DAF}", u"{03A707E0-EF2D-11D1-AFFF-00A0C90DA071}",
        u"{FB965400-F92E-11D1-AFFF-00A0C90DA071}", u"{75547F20-E36C-11D1-AFFF-00A0C90DA071}"};
    for (const char16_t* id : never) AddMidiEffect(Parse(id), u"Never Shown");
    // A filter entry with no class name behind it. Its first field is one below that of the first
    // generated id, so it collides with none of the 70.
    SetText(HKEY_LOCAL_MACHINE, std::u16string(kFilters) + u"\\{7D000000-1111-4222-8333-444455556666}", nullptr, u"");
    std::vector<std::u16string> names;
    for (int i = 0; i < 70; ++i) {
        // The first field carries the index: effect i has 0x7D000001 + i, which lets the
        // expectation below find the name from the id alone.
        const GUID id = {0x7D000001u + unsigned(i), 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
        // One-word names in a scrambled order and mixed case; two differ only in case.
        std::u16string name = i == 69 ? u"qUIVER" : i == 68 ? u"Quiver" : u"";
        if (name.empty()) {
            // 37 and 70 share no factor, so each i gets a different k. For i = 1, k = 37: odd, so
            // a lower-case letter, 'a' + 11 = 'l'; then "fx", '1' from 37 / 26 and 'c' from 37 %
            // 7, giving "lfx1c". The letter and the digit together fix k, so no two generated
            // names are equal even without regard to case.
            const int k = (i * 37) % 70;
            name = std::u16string(1, char16_t((k % 2 ? u'a' : u'A') + k % 26)) + u"fx" + char16_t(u'0' + k / 26) +
                   char16_t(u'a' + k % 7);
        }
        AddMidiEffect(id, name);
        names.push_back(name);
    }
    RescanPlugInManagers();
    CPlugInManager& midi = PlugInManager(PlugInKind::Midi);

    // What the store gives first, read here on its own.
    struct Expect {
        std::u16string name;
        GUID id;
    };
    std::vector<Expect> taken;
    // Excluded and nameless entries are passed over before the count is tested, so they use up
    // none of the 63 places; of the 70 that qualify, the last seven in store order are left out.
    for (const std::u16string& sub : Subkeys(HKEY_LOCAL_MACHINE, kFilters)) {
        const GUID id = Parse(sub.c_str());
        if (std::any_of(std::begin(never), std::end(never), [&](const char16_t* n) { return IsEqualGUID(Parse(n), id); }))
            continue;
        if (sub == u"{7D000000-1111-4222-8333-444455556666}") continue;
        if (taken.size() == 63) break;
        // Turns the id back into the index: 0x7D000005 gives 4. This needs every entry that gets
        // this far to be one of the 70 made above.
        const auto at = size_t(id.Data1 - 0x7D000001u);
        taken.push_back({names[at], id});
    }
    ASSERT_EQ(taken.size(), 63u);
    // Only the comparison uses folded copies; the records must still carry each name in the case
    // it was entered in.
    auto lower = [](std::u16string s) {
        for (auto& c : s) c = char16_t(std::towlower(wint_t(c)));
        return s;
    };
    // Insertion before the first not smaller: the later of equal names goes first.
    std::vector<Expect> sorted;
    for (const Expect& e : taken) {
        auto at = std::find_if(sorted.begin(), sorted.end(), [&](const Expect& s) { return lower(s.name) >= lower(e.name); });
        sorted.insert(at, e);
    }

    ASSERT_EQ(midi.Records().size(), 63u);
    for (size_t i = 0; i < 63; ++i) {
        // Going through the command id checks the sort order and the numbering together.
        const CPlugIn* r = midi.GetPlugInByCommand(56384 + UINT(i));
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(std::u16string(r->name.GetString()), sorted[i].name) << i;
        EXPECT_TRUE(IsEqualGUID(r->clsid, sorted[i].id)) << i;
        EXPECT_TRUE(IsEqualGUID(r->kind, kPlugInKindMfx));
    }
    EXPECT_FALSE(midi.IsPlugInCommand(56447));
    for (const char16_t* id : never) EXPECT_EQ(midi.FindPlugIn(Parse(id)), nullptr);

    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 33122, midi.GetPlaceholder().GetString());
    // The result is the position of the popup in the menu, which is what GetSubMenu takes below.
    const UINT place = midi.BuildMenu(&menu, kPlugInProcessingMode);
    ASSERT_NE(place, kNoPlugInMenu);
    const std::vector<Item> items = Items(::GetSubMenu(menu.GetSafeHmenu(), int(place)));
    ASSERT_EQ(items.size(), 63u);
    for (size_t i = 0; i < 63; ++i) {
        EXPECT_EQ(items[i].id, 56384 + i);
        // Names in the processing menu end in three dots; the real-time menu shows them bare.
        EXPECT_EQ(items[i].text, Narrow(CString(sorted[i].name.c_str())) + "...");
    }

    // The clip effects are the same list on their own block.
    CPlugInManager& clip = PlugInManager(PlugInKind::ClipMidi);
    ASSERT_EQ(clip.Records().size(), 63u);
    // The same 63 effects in the same order run from 53536 to 53536 + 62 = 53598, so comparing the
    // first and last catches a shifted block.
    EXPECT_TRUE(IsEqualGUID(clip.GetPlugInByCommand(53536)->clsid, sorted[0].id));
    EXPECT_TRUE(IsEqualGUID(clip.GetPlugInByCommand(53598)->clsid, sorted[62].id));
    EXPECT_FALSE(clip.IsPlugInCommand(53599));
}

// The effect kept for chains shows in the insertion menu and not in the Process menu; a
// description is read from the program's plug-in notes.
TEST_F(PlugInKinds, TheChainOnlyEffectIsOfferedForInsertionAlone) {
    const GUID chainOnly = Parse(u"{E528B3F8-0243-4378-B5EC-BE616109FA89}");
    const GUID other = {0x7D100001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
    AddMidiEffect(chainOnly, u"Arpeggio Live");
    AddMidiEffect(other, u"Velocity");
    SetText(HKEY_CLASSES_ROOT, u"FenwirthPlugIns\\" + Braced(other), u"Description", u"Scales velocities");
    RescanPlugInManagers();
    CPlugInManager& midi = PlugInManager(PlugInKind::Midi);
    ASSERT_EQ(midi.Records().size(), 2u);
    EXPECT_EQ(Narrow(midi.FindPlugIn(other)->description), "Scales velocities");
    // Only a description is entered for this effect, and without a help topic the field reads -1.
    EXPECT_EQ(midi.FindPlugIn(other)->helpTopic, -1);
    // Both effects are in the records already, so whatever differs between the two menus is
    // decided when the menu is built, not during the scan. Each mode gets a new menu with its own
    // placeholder.
    for (int mode : {kPlugInProcessingMode, kPlugInRealTimeMode}) {
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 33122, midi.GetPlaceholder().GetString());
        const UINT place = midi.BuildMenu(&menu, mode);
        std::vector<std::string> texts;
        for (const Item& i : Items(::GetSubMenu(menu.GetSafeHmenu(), int(place)))) texts.push_back(i.text);
        if (mode == kPlugInProcessingMode) EXPECT_EQ(texts, std::vector<std::string>{"Velocity..."});
        else EXPECT_EQ(texts, (std::vector<std::string>{"Arpeggio Live", "Velocity"}));
    }
}

// A soft synth entry whose class has no name is not listed and stays in the store; the pitch
// editor is found by its class and shown nowhere; the loop player is never offered.
TEST_F(PlugInKinds, ASoftSynthWithoutAClassIsSkippedAndItsEntryKept) {
    const std::u16string nameless = u"MfxSoftSynths\\{7D200001-1111-4222-8333-444455556666}";
    SetText(HKEY_CLASSES_ROOT, nameless, nullptr, u"");
    // The subkey is planted as a witness: if the scan removed the entry it skips, this would go
    // with it.
    SetText(HKEY_CLASSES_ROOT, nameless + u"\\Extra", u"Kept", u"yes");
    const GUID named = {0x7D200002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
    // The entry itself has no text here, so "Organ Tone" can only come from the class's key.
    SetText(HKEY_CLASSES_ROOT, u"MfxSoftSynths\\" + Braced(named), nullptr, u"");
    SetText(HKEY_CLASSES_ROOT, u"CLSID\\" + Braced(named), nullptr, u"Organ Tone");
    const GUID pitch = Parse(u"{3CB6453B-E79A-4A8C-AD02-943F87C2EAC6}");
    SetText(HKEY_CLASSES_ROOT, u"MfxSoftSynths\\" + Braced(pitch), nullptr, u"Pitch Editor");
    const GUID loop = Parse(u"{F718845E-BC87-4248-83C4-A9C99294EA63}");
    SetText(HKEY_CLASSES_ROOT, u"MfxSoftSynths\\" + Braced(loop), nullptr, u"Loop Player");
    DebugLines log;
    // The listener stays on from before the rescan until after the look-up, so the message is
    // caught whichever of the two calls does the scanning.
    talvo::SetDebugOutputListener(&log);
    RescanPlugInManagers();
    CPlugInManager& synths = PlugInManager(PlugInKind::Synth);
    talvo::SetDebugOutputListener(nullptr);

    EXPECT_EQ(synths.FindPlugIn(Parse(u"{7D200001-1111-4222-8333-444455556666}")), nullptr);
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, nameless + u"\\Extra")) << "another program's entry is left alone";
    EXPECT_NE(log.all.find("{7D200001-1111-4222-8333-444455556666}"), std::string::npos) << log.all;
    ASSERT_NE(synths.FindPlugIn(named), nullptr);
    EXPECT_EQ(Narrow(synths.FindPlugIn(named)->name), "Organ Tone");
    ASSERT_NE(synths.FindPlugIn(pitch), nullptr);
    // Exclusion is a mark on a record that stays in the list: a look-up by class still finds the
    // pitch editor, while the menu passes over it.
    EXPECT_TRUE(synths.FindPlugIn(pitch)->excluded);

    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 33788, synths.GetPlaceholder().GetString());
    const UINT place = synths.BuildMenu(&menu, kPlugInRealTimeMode);
    std::vector<std::string> texts;
    for (const Item& i : Items(::GetSubMenu(menu.GetSafeHmenu(), int(place)))) texts.push_back(i.text);
    // The named synth and the program's own, whose text comes from the resource library.
    EXPECT_EQ(texts.size(), 2u);
    // Counted instead of compared by position, since the other item's text, and so its place in
    // the order, comes from resources.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Organ Tone"), 1);
    for (const char* hidden : {"Pitch Editor", "Loop Player"})
        EXPECT_EQ(std::count(texts.begin(), texts.end(), hidden), 0) << hidden;
}

// The devices of the enumerator are listed sorted, each under the enumerator's class; one that
// cannot count them leaves the list empty with a line in the log, and the scan still succeeds.
TEST_F(PlugInKinds, TheDeviceListFollowsTheEnumeratorAndAFailedCountLeavesItEmpty) {
    // COM takes the library to load for a class from the default value of its InprocServer32 key,
    // so this puts the test's enumerator behind that class id.
    SetText(HKEY_CLASSES_ROOT, u"CLSID\\{023184E2-2BB5-4298-BF6B-7BB211E102CD}\\InprocServer32", nullptr,
            std::u16string(TALVO_REWIRE_ENUM, TALVO_REWIRE_ENUM + std::char_traits<char>::length(TALVO_REWIRE_ENUM)));
    setenv("TALVO_TEST_REWIRE_DEVICES", "Drum Box;bass station;Arp One", 1);
    RescanPlugInManagers();
    CPlugInManager& devices = PlugInManager(PlugInKind::ReWire);
    ASSERT_EQ(devices.Records().size(), 3u);
    // The devices are entered in another order, and the lower-case name tells the sorts apart: by
    // plain character codes "bass station" would come last.
    const char* const order[] = {"Arp One", "bass station", "Drum Box"};
    for (UINT i = 0; i < 3; ++i) {
        const CPlugIn* r = devices.GetPlugInByCommand(57120 + i);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Narrow(r->name), order[i]);
        EXPECT_TRUE(IsEqualGUID(r->kind, kPlugInKindReWire));
    }
    const GUID enumerator = Parse(u"{023184E2-2BB5-4298-BF6B-7BB211E102CD}");
    // All devices share the enumerator's class id, so the id cannot tell one from another; a
    // particular device has to be reached by its command.
    EXPECT_EQ(devices.FindPlugIn(enumerator), devices.Records()[0].get()) << "a look-up finds the first";

    setenv("TALVO_TEST_REWIRE_DEVICES", "!fail", 1);
    DebugLines log;
    talvo::SetDebugOutputListener(&log);
    // With the old managers gone, the look-up below has to make a new one, and it does so while
    // the listener is attached.
    DestroyPlugInManagers();
    CPlugInManager& none = PlugInManager(PlugInKind::ReWire);
    talvo::SetDebugOutputListener(nullptr);
    EXPECT_TRUE(none.Records().empty());
    EXPECT_NE(log.all.find("ReWire devices could not be counted"), std::string::npos) << log.all;
    EXPECT_TRUE(none.Enumerate());
}

// The "MIDI Plugins" popup offers the entries whose type has both 0x02 and 0x10 and nothing
// outside 0x152, on 57152 + their index, once per menu; with none, the placeholder goes.
TEST_F(PlugInKinds, TheMidiPlugInsPopupOffersTheEntriesOfTheRightType) {
    // 0x152 is 0x100 + 0x40 + 0x10 + 0x02. So 0x12 and 0x152 are offered; 0x13 is refused for its
    // 0x01 and 0x212 for its 0x200, though both have the two needed bits; 0x02 lacks 0x10.
    struct Row {
        const char16_t* id;
        const char16_t* name;
        DWORD type;
    };
    const Row rows[] = {
        {u"{7D300001-1111-4222-8333-444455556666}", u"Twelve", 0x12},
        {u"{7D300002-1111-4222-8333-444455556666}", u"Thirteen", 0x13},
        {u"{7D300003-1111-4222-8333-444455556666}", u"Two", 0x02},
        {u"{7D300004-1111-4222-8333-444455556666}", u"Full", 0x152},
        {u"{7D300005-1111-4222-8333-444455556666}", u"Outside", 0x212},
    };
    for (const Row& r : rows) {
        SetDword(HKEY_LOCAL_MACHINE, std::u16string(u"Software\\MIDI Plugins\\") + r.id, u"Type", r.type);
        SetText(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + r.id, nullptr, r.name);
    }
    // The count takes in all five entries, also the three that the popup refuses, and no rescan
    // comes between writing them and asking.
    ASSERT_EQ(GetMidiPlugInCount(), 5);
    GUID id;
    CString name;
    DWORD type = 0;
    EXPECT_EQ(GetMidiPlugInEntry(0, nullptr, &name, &type), E_POINTER);
    // Valid indexes run from 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(GetMidiPlugInEntry(5, &id, &name, &type), E_FAIL);

    // The store's order decides the indexes.
    std::vector<std::u16string> order = Subkeys(HKEY_LOCAL_MACHINE, u"Software\\MIDI Plugins");
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 100, u"Before");
    menu.AppendMenu(MF_STRING, 101, u"(MIDI Plugins)");
    menu.AppendMenu(MF_STRING, 102, u"After");
    // The second pass meets a menu that is already built. It must still have four items with the
    // popup in second place, so building again neither adds another popup nor doubles the entries.
    for (int pass = 0; pass < 2; ++pass) {
        BuildMidiPlugInMenu(&menu);
        const std::vector<Item> top = Items(menu.GetSafeHmenu());
        ASSERT_EQ(top.size(), 4u) << pass;
        EXPECT_EQ(top[1].text, "MIDI Plugins");
        std::vector<std::pair<std::string, UINT>> got, want;
        for (const Item& i : Items(::GetSubMenu(menu.GetSafeHmenu(), 1))) got.emplace_back(i.text, i.id);
        // A refused entry still uses up its index, so the ids can have gaps: were the store to
        // keep the order of the rows, "Twelve" would get 57152 and "Full" 57155.
        for (size_t i = 0; i < order.size(); ++i)
            for (const Row& r : rows)
                if (order[i] == r.id && (r.type == 0x12 || r.type == 0x152))
                    want.emplace_back(Narrow(CString(r.name)), 57152 + UINT(i));
        EXPECT_EQ(got, want);
    }

    ASSERT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"Software\\MIDI Plugins"), ERROR_SUCCESS);
    EXPECT_EQ(GetMidiPlugInCount(), 0);
    // S_FALSE counts as success for the SUCCEEDED macro, so a caller must compare with S_OK before
    // using the outputs. An empty list answers this way, unlike an index past the end of a filled
    // one, which fails.
    EXPECT_EQ(GetMidiPlugInEntry(0, &id, &name, &type), S_FALSE);
    CMenu empty;
    empty.CreatePopupMenu();
    empty.AppendMenu(MF_STRING, 101, u"(MIDI Plugins)");
    BuildMidiPlugInMenu(&empty);
    EXPECT_EQ(::GetMenuItemCount(empty.GetSafeHmenu()), 0);
}

}  // namespace plugin_kinds_test
