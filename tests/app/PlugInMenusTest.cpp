// The plug-in lists as the program scans them from the registry store and the menus built from
// them: sorted, grouped by their leading words, excluded plug-ins kept out, each item under its
// own command id inside its manager's block.
#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "app/views/strips/PlugInMenus.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/win/Resource.h"
#include "tests/support/RegistrySeed.h"

namespace {

std::string Narrow(const CString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += char(s[i]);
    return out;
}

struct Item {
    std::string text;
    UINT id;
    bool separator, popup, grayed;
};

std::vector<Item> Items(HMENU menu) {
    std::vector<Item> items;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[256] = {};
        ::GetMenuStringW(menu, UINT(i), text, 255, MF_BYPOSITION);
        const UINT state = ::GetMenuState(menu, UINT(i), MF_BYPOSITION);
        items.push_back({Narrow(CString(text)), ::GetMenuItemID(menu, i), (state & MF_SEPARATOR) != 0,
                         ::GetSubMenu(menu, i) != nullptr, (state & MF_GRAYED) != 0});
    }
    return items;
}

class PlugInMenus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt", {{"GAIN", "/unused"}}));
        RescanPlugInManagers();
    }
    void TearDown() override {
        SetPlugInInventory(nullptr);
        DestroyPlugInManagers();
    }
    // A popup menu holding the manager's popup alone, built in the mode; its popup.
    HMENU Built(CPlugInManager& m, int mode) {
        menu.DestroyMenu();
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 100, u"Before");
        menu.AppendMenu(MF_STRING, 33123, m.GetPlaceholder().GetString());
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 101, u"After");
        place = m.BuildMenu(&menu, mode);
        return ::GetSubMenu(menu.GetSafeHmenu(), int(place));
    }
    CMenu menu;
    UINT place = kNoPlugInMenu;
};

// The singles in name order, a separator, then the group with its shared word as title; ids from
// the block's first in list order; excluded plug-ins neither shown nor given a command.
TEST_F(PlugInMenus, TheScanSortsGroupsAndNumbersTheAudioPlugInsAndLeavesTheExcludedOut) {
    CPlugInManager& audio = PlugInManager(PlugInKind::Audio);
    HMENU popup = Built(audio, kPlugInRealTimeMode);
    ASSERT_NE(popup, nullptr);
    const std::vector<Item> top = Items(menu.GetSafeHmenu());
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1].text, "Audio FX");
    EXPECT_TRUE(top[2].separator);
    EXPECT_EQ(top[3].text, "After");

    const std::vector<Item> items = Items(popup);
    const std::vector<std::string> texts = {"Broken Flanger", "Fenwirth Delay (Stereo)", "Media Echo", "Test Gain", "",
                                            "Vintage"};
    ASSERT_EQ(items.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(items[i].text, texts[i]) << i;
    for (UINT i = 0; i < 4; ++i) EXPECT_EQ(items[i].id, 56448 + i) << items[i].text;
    EXPECT_TRUE(items[4].separator);
    const std::vector<Item> group = Items(::GetSubMenu(popup, 5));
    ASSERT_EQ(group.size(), 4u);
    const char* const members[] = {"Chorus", "Delay", "Delay", "Reverb"};
    for (UINT i = 0; i < 4; ++i) {
        EXPECT_EQ(group[i].text, members[i]);
        EXPECT_EQ(group[i].id, 56452 + i);
    }
    // The scanned name stays for the bins; the group's title is the list's.
    const CPlugIn* chorus = audio.GetPlugInByCommand(56452);
    ASSERT_NE(chorus, nullptr);
    EXPECT_EQ(Narrow(chorus->listedName), "Vintage Chorus");
    EXPECT_EQ(Narrow(chorus->description), "A chorus of the old school");

    // The two excluded come last, their ids inside the list but never offered.
    ASSERT_EQ(audio.Records().size(), 10u);
    for (UINT id : {56456u, 56457u}) {
        const CPlugIn* r = audio.GetPlugInByCommand(id);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->excluded);
        EXPECT_TRUE(Narrow(r->listedName) == "Hidden Phaser" || Narrow(r->listedName) == "Hidden Tremolo");
    }
    EXPECT_FALSE(audio.IsPlugInCommand(56458));

    // In processing mode every item's text ends in "...", the group's title does not.
    popup = Built(audio, kPlugInProcessingMode);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Items(popup)[0].text, "Broken Flanger...");
    EXPECT_EQ(Items(popup)[5].text, "Vintage");
    EXPECT_EQ(Items(::GetSubMenu(popup, 5))[3].text, "Reverb...");

    // Excluded now: it goes after the others, keeps a command id and is shown no more.
    const GUID flanger = {0x6A1F0C01, 0x0000, 0x4A11, {0x8B, 0x22, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x08}};
    audio.MarkExcluded(flanger);
    ASSERT_NE(audio.FindPlugIn(flanger), nullptr);
    EXPECT_TRUE(audio.FindPlugIn(flanger)->excluded);
    EXPECT_EQ(audio.GetPlugInByCommand(56455), audio.FindPlugIn(flanger));
    popup = Built(audio, kPlugInRealTimeMode);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(Items(popup)[0].text, "Fenwirth Delay (Stereo)");
    EXPECT_EQ(Items(popup).size(), 5u);

    // Built again at the same place: one popup, one separator after it.
    const UINT again = audio.BuildMenu(&menu, kPlugInRealTimeMode);
    EXPECT_EQ(again, place);
    EXPECT_EQ(Items(menu.GetSafeHmenu()).size(), 4u);
}

// The letter a user presses for the item, lower case; 0 for none.
char16_t AccessLetter(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == u'&') {
            if (text[i + 1] != u'&') return char16_t(std::towlower(wint_t(text[i + 1])));
            ++i;
        }
    return 0;
}

// Each popup of the menu, its own and its popups' items, where two items share a letter.
void CollectClashes(HMENU menu, const std::string& path, std::vector<std::string>& clashes) {
    std::map<char16_t, std::string> taken;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        char16_t text[256] = {};
        ::GetMenuStringW(menu, UINT(i), text, 255, MF_BYPOSITION);
        const std::string name = Narrow(CString(text));
        if (const char16_t letter = AccessLetter(text)) {
            const auto [at, fresh] = taken.emplace(letter, name);
            if (!fresh) clashes.push_back(path + ": " + at->second + " / " + name);
        }
        if (HMENU sub = ::GetSubMenu(menu, i)) CollectClashes(sub, path + " > " + name, clashes);
    }
}

// The main menu as the program opens it, its Process menu's effects built in their places: those
// get letters of their own there, and no other popup gains two items on one letter. A rebuild (each
// opening) keeps the letters; the effects bins' menus keep their plain titles.
TEST_F(PlugInMenus, TheProcessMenusEffectsGetLettersOfTheirOwnAndNoPopupGainsAShare) {
    const HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    HMENU bar = LoadMenuW(library, MAKEINTRESOURCEW(156));
    ASSERT_NE(bar, nullptr);
    HMENU process = nullptr;
    for (int i = 0; i < ::GetMenuItemCount(bar); ++i) {
        char16_t text[64] = {};
        ::GetMenuStringW(bar, UINT(i), text, 63, MF_BYPOSITION);
        if (std::u16string(text) == u"&Process") process = ::GetSubMenu(bar, i);
    }
    ASSERT_NE(process, nullptr);
    CMenu* menu = CMenu::FromHandle(process);
    for (int pass = 0; pass < 2; ++pass) {
        for (PlugInKind kind : {PlugInKind::Audio, PlugInKind::Midi})
            PlugInManager(kind).BuildMenu(menu, kPlugInProcessingMode);
        const std::vector<Item> items = Items(process);
        ASSERT_GE(items.size(), 3u);
        EXPECT_EQ(items[0].text, "Audio &FX") << pass;
        EXPECT_TRUE(items[0].popup) << "the seeded audio effects are listed";
        EXPECT_TRUE(items[1].separator);
        EXPECT_EQ(items[2].text, "MIDI F&X") << pass;
    }
    // No popup has two items on one letter.
    std::vector<std::string> clashes;
    CollectClashes(bar, "menu", clashes);
    EXPECT_EQ(clashes, std::vector<std::string>{});
    ::DestroyMenu(bar);

    CMenu bin;
    bin.CreatePopupMenu();
    ASSERT_TRUE(PlugInManager(PlugInKind::Audio).AppendMenu(&bin, TRUE));
    EXPECT_EQ(Items(bin.GetSafeHmenu())[0].text, "Audio FX");
    AfxSetResourceHandle(saved);
}

// A kind with nothing installed shows its title grayed; a menu with neither placeholder nor
// title is left alone.
TEST_F(PlugInMenus, AnEmptyKindShowsItsTitleGrayedAndAMenuWithoutAPlaceIsLeftAlone) {
    CPlugInManager& rewire = PlugInManager(PlugInKind::ReWire);
    EXPECT_EQ(Built(rewire, kPlugInRealTimeMode), nullptr);
    const std::vector<Item> top = Items(menu.GetSafeHmenu());
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(top[1].text, Narrow(rewire.GetTitle()));
    EXPECT_TRUE(top[1].grayed);
    EXPECT_TRUE(top[2].separator);

    CMenu other;
    other.CreatePopupMenu();
    other.AppendMenu(MF_STRING, 100, u"Cut");
    EXPECT_EQ(PlugInManager(PlugInKind::Audio).BuildMenu(&other, kPlugInRealTimeMode), kNoPlugInMenu);
    EXPECT_EQ(Items(other.GetSafeHmenu()).size(), 1u);
}

// With more plug-ins than the block has ids, none claims an id past the block's last: the next
// block's first (the ReWire manager's 57120) stays its own, excluded records or not.
TEST_F(PlugInMenus, MorePlugInsThanIdsStayInsideTheBlock) {
    HKEY root = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{4F6C2A10-6E3B-4D52-8A0E-91B7C4D3E210}\\Instance", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
    {
        talvo::RegistryWriteBatch batch;
        for (int i = 0; i < 700; ++i) {
            WCHAR id[39] = {};
            GUID g = {0x7B000000u + unsigned(i), 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
            StringFromGUID2(g, id, 39);
            HKEY k = nullptr;
            ASSERT_EQ(RegCreateKeyExW(root, id, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
            CString name;
            name.Format(u"Bulk %03d", i);
            RegSetValueExW(k, u"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.GetString()),
                           DWORD((name.GetLength() + 1) * 2));
            RegCloseKey(k);
        }
    }
    RegCloseKey(root);
    RescanPlugInManagers();
    CPlugInManager& audio = PlugInManager(PlugInKind::Audio);
    EXPECT_TRUE(audio.IsPlugInCommand(57119));
    EXPECT_FALSE(audio.IsPlugInCommand(57120));
    EXPECT_EQ(audio.GetPlugInByCommand(57120), nullptr);
    size_t shown = 0;
    for (const auto& r : audio.Records()) shown += r->excluded ? 0 : 1;
    EXPECT_EQ(shown, 57119u - 56448u + 1u);
}

// A candidate the engine's inventory refuses is left out (and logged); the others are still
// listed, sorted and grouped.
TEST_F(PlugInMenus, ACandidateTheEngineRefusesIsSkippedAndTheRestGrouped) {
    const GUID delay = {0x6A1F0C01, 0x0000, 0x4A11, {0x8B, 0x22, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x02}};
    std::vector<std::string> entered;
    SetPlugInInventory([&](const GUID& id, LPCWSTR name) {
        entered.push_back(Narrow(CString(name)));
        return IsEqualGUID(id, delay) ? E_FAIL : S_OK;
    });
    RescanPlugInManagers();
    CPlugInManager& audio = PlugInManager(PlugInKind::Audio);
    EXPECT_EQ(audio.FindPlugIn(delay), nullptr);
    EXPECT_EQ(entered.size(), 10u) << "every candidate is offered to the inventory";
    HMENU popup = Built(audio, kPlugInRealTimeMode);
    ASSERT_NE(popup, nullptr);
    const std::vector<Item> items = Items(popup);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[5].text, "Vintage");
    const std::vector<Item> group = Items(::GetSubMenu(popup, 5));
    ASSERT_EQ(group.size(), 3u);
    EXPECT_EQ(group[0].text, "Chorus");
    EXPECT_EQ(group[1].text, "Delay");
    EXPECT_EQ(group[2].text, "Reverb");
}

// "Reset" nonzero drops every exclusion and the key; zero keeps them; a subkey that is no class
// id ends the reading there.
TEST_F(PlugInMenus, TheExcludedListHonoursResetAndStopsAtAName) {
    const char16_t key[] = u"Software\\Fenwirth Music Software\\ExcludedPlugIns";
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    const BYTE zero[4] = {0, 0, 0, 0}, one[4] = {1, 0, 0, 0};
    RegSetValueExW(k, u"Reset", 0, REG_DWORD, zero, 4);
    LoadExcludedPlugIns();
    EXPECT_EQ(ExcludedPlugIns().size(), 2u);

    RegCloseKey(k);
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, key), ERROR_SUCCESS);
    for (const char16_t* sub : {u"{0000", u"{6A1F0C01-0000-4A11-8B22-0C0D0E0F1006}"}) {
        HKEY s = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::u16string(key) + u"\\" + sub).c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &s, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(s);
    }
    LoadExcludedPlugIns();
    EXPECT_EQ(ExcludedPlugIns().size(), 0u) << "the bad name comes first and ends the reading";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);

    RegSetValueExW(k, u"Reset", 0, REG_DWORD, one, 4);
    RegCloseKey(k);
    LoadExcludedPlugIns();
    EXPECT_TRUE(ExcludedPlugIns().empty());
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &k), ERROR_SUCCESS) << "the key is gone";
    RescanPlugInManagers();
    EXPECT_FALSE(PlugInManager(PlugInKind::Audio).Records().back()->excluded);
}

struct GroupCase {
    std::vector<std::u16string> names;
    // name and menu name of each record after grouping
    std::vector<std::pair<std::u16string, std::u16string>> expected;
};

// Grouping by leading words over the list in its (sorted) order.
TEST(PlugInNameGroups, GroupByTheirLeadingWords) {
    const std::u16string long127 = u"Long " + std::u16string(122, u'x');
    const std::u16string long128 = u"Long " + std::u16string(123, u'x');
    const GroupCase cases[] = {
        {{u"Vintage Chorus", u"Vintage Delay", u"Vintage Reverb"},
         {{u"Vintage", u"Chorus"}, {u"Vintage", u"Delay"}, {u"Vintage", u"Reverb"}}},
        // Tabs are blanks too.
        {{u"Tab\tOne", u"Tab\tTwo"}, {{u"Tab", u"One"}, {u"Tab", u"Two"}}},
        // Equal names without a blank form no group; with one, they do.
        {{u"Delay", u"Delay"}, {{u"Delay", u"Delay"}, {u"Delay", u"Delay"}}},
        {{u"Old Delay", u"Old Delay"}, {{u"Old", u"Delay"}, {u"Old", u"Delay"}}},
        // The shared words are the group's; a word only begun in common is not.
        {{u"Big Room Hall", u"Big Room Plate", u"Big Rig"},
         {{u"Big", u"Rig"}, {u"Big", u"Room Hall"}, {u"Big", u"Room Plate"}}},
        // A name that is one word of the next one's stays a single.
        {{u"Echo", u"Echo Plex"}, {{u"Echo", u"Echo"}, {u"Echo Plex", u"Echo Plex"}}},
        // Neighbours sharing nothing, and an empty name.
        {{u"", u"Alpha Beta", u"Gamma Delta"}, {{u"", u""}, {u"Alpha Beta", u"Alpha Beta"}, {u"Gamma Delta", u"Gamma Delta"}}},
        // Long names, at the cut and past it.
        {{long127, long128}, {{u"Long", long127.substr(5)}, {u"Long", long128.substr(5)}}},
    };
    const CPlugInManager::Block block{1, 100, 0, 0, 0, u"T", u"P"};
    for (const GroupCase& c : cases) {
        CPlugInManager m(block);
        for (const std::u16string& n : c.names) {
            auto r = std::make_unique<CPlugIn>(GUID_NULL, kPlugInKindFilter, CString(n.c_str()), CString(n.c_str()),
                                               CString(), CString(), -1);
            m.Insert(std::move(r));
        }
        m.GroupNamesByPrefix();
        ASSERT_EQ(m.Records().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(std::u16string(m.Records()[i]->name.GetString()), c.expected[i].first) << Narrow(c.names[0].c_str()) << " " << i;
            EXPECT_EQ(std::u16string(m.Records()[i]->menuName.GetString()), c.expected[i].second)
                << Narrow(c.names[0].c_str()) << " " << i;
        }
    }
}

}  // namespace
