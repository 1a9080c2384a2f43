// The installed audio plug-ins as a user meets them in the program's menus: the Process menu's
// Audio FX popup (each name followed by "...", as it opens a dialog) and an effects bin's menu
// (the names alone), both sorted with the "Fenwirth" and the three "Vintage" plug-ins in groups of
// their own after the single ones, the excluded ones absent. A plug-in that cannot be created offers to leave it
// out; Yes keeps it out of the lists from then on, also after a restart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Registry.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_track/OneTrackSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char kFlangerSubkey[] =
    "Software\\Fenwirth Music Software\\ExcludedPlugIns\\{6A1F0C01-0000-4A11-8B22-0C0D0E0F1008}";

// Opens the popup item of the open menu and gives the items of the menu it opens, which holds
// the item 'expect'.
std::vector<UiMenuItem> OpenPopup(UiSession& ui, const std::vector<UiMenuItem>& items, const std::string& popup,
                                  const std::string& expect) {
    const UiMenuItem* item = talvotest::MenuItemNamed(items, popup);
    if (!item || !item->popup || !ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) return {};
    return ui.WaitMenu(expect);
}

bool FlangerExcluded() {
    HKEY key = nullptr;
    const std::string path = kFlangerSubkey;
    const std::u16string wide(path.begin(), path.end());
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

class PlugInMenusUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home);
        ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt",
                                            {{"GAIN", TALVO_GAIN_FILTER}}));
        song = talvotest::WriteSongFile(scratch, talvotest::OneTrackSong());
        ASSERT_FALSE(song.empty());
        ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + scratch.file("lv2") + "'").Ok());
    }
    // The program on the test's settings, with no LV2 plug-ins of the machine's in its lists.
    void Prepare(UiSession& ui) { ui.SetEnvironment("LV2_PATH", scratch.file("lv2")); }
    // The bin of the tone's strip, its menu open at the bin's second line.
    std::vector<UiMenuItem> OpenBinMenu(UiSession& ui, const UiWindow& strip) {
        talvotest::StripBin bin;
        if (!ui.WaitFor("the bin drawn", [&] {
                bin = talvotest::FindStripBin(ui, strip);
                return bin.top >= 0;
            }))
            return {};
        if (!ui.Click(strip.x + 60, bin.LineY(1), 3)) return {};
        return ui.WaitMenu("Audio FX");
    }

    const char* home = std::getenv("TALVO_HOME");
    talvotest::TempDir scratch;
    std::string song;
};

TEST_F(PlugInMenusUi, TheMenusListTheInstalledPlugInsGroupedAndAFailingOneCanBeLeftOut) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string tone = scratch.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    const std::string project = scratch.file("song.tvp");
    // The delay shares its first word with the time stretch the program brings (offline only).
    const std::vector<std::string> singles = {"Broken Flanger", "Media Echo", "Test Gain"};
    {
        UiSession ui(TALVO_APP_PROGRAM, home, {song});
        Prepare(ui);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Alpha")) << ui.Error();

        // Process > Audio FX: each name with "...", the group after a separator.
        ASSERT_TRUE(ui.OpenMenu("p")) << ui.Error();
        const auto process = ui.WaitMenu("Audio FX");
        const auto effects = OpenPopup(ui, process, "Audio &FX", "Broken Flanger...");
        std::vector<std::string> expected;
        for (const std::string& s : singles) expected.push_back(s + "...");
        expected.push_back("-");
        expected.push_back("Fenwirth");
        expected.push_back("Vintage");
        EXPECT_EQ(talvotest::MenuTexts(effects), expected);
        const auto maker = OpenPopup(ui, effects, "Fenwirth", "Delay (Stereo)...");
        EXPECT_EQ(talvotest::MenuTexts(maker), (std::vector<std::string>{"Delay (Stereo)...", "Time/Pitch Stretch 2..."}));
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        const auto vintage = OpenPopup(ui, effects, "Vintage", "Chorus...");
        EXPECT_EQ(talvotest::MenuTexts(vintage), (std::vector<std::string>{"Chorus...", "Delay...", "Delay...", "Reverb..."}));
        ASSERT_TRUE(ui.Key("Escape Escape Escape Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

        ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() &&
                    ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") &&
                    ui.WaitNoWindow("Import Audio"))
            << ui.Error();
        const UiWindow strip = talvotest::MaximizeStrip(ui, "tone");
        ASSERT_TRUE(strip) << ui.Error();

        // The bin's menu: the names alone, the excluded nowhere.
        const auto menu = OpenBinMenu(ui, strip);
        const auto audio = OpenPopup(ui, menu, "Audio FX", "Broken Flanger");
        expected = singles;
        expected.push_back("-");
        expected.push_back("Fenwirth");
        expected.push_back("Vintage");
        EXPECT_EQ(talvotest::MenuTexts(audio), expected);
        // The stretch runs offline only: the bin's group holds the delay alone.
        EXPECT_EQ(talvotest::MenuTexts(OpenPopup(ui, audio, "Fenwirth", "Delay (Stereo)")),
                  (std::vector<std::string>{"Delay (Stereo)"}));
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        const auto group = OpenPopup(ui, audio, "Vintage", "Chorus");
        EXPECT_EQ(talvotest::MenuTexts(group), (std::vector<std::string>{"Chorus", "Delay", "Delay", "Reverb"}));
        for (const auto* list : {&menu, &audio, &group})
            for (const UiMenuItem& i : *list) EXPECT_EQ(i.text.find("Hidden"), std::string::npos) << i.text;

        // The flanger cannot be made: the program offers to leave it out, and Yes does.
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(talvotest::PickMenuItem(ui, "Broken Flanger")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("could not be created")) << ui.Error() << " " << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow("Leave \"Broken Flanger\" out of the plug-in lists")) << ui.Error();
        ASSERT_TRUE(ui.Key("y")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("could not be created")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the flanger's exclusion written", FlangerExcluded)) << ui.Error();

        // At once the lists go without it.
        const auto again = OpenPopup(ui, OpenBinMenu(ui, strip), "Audio FX", "Media Echo");
        EXPECT_EQ(talvotest::MenuItemNamed(again, "Broken Flanger"), nullptr);
        ASSERT_TRUE(ui.Key("Escape Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        // After a restart it stays out.
        UiSession ui(TALVO_APP_PROGRAM, home, {project});
        Prepare(ui);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.tvp")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("p")) << ui.Error();
        const auto effects = OpenPopup(ui, ui.WaitMenu("Audio FX"), "Audio &FX", "Media Echo...");
        EXPECT_EQ(talvotest::MenuTexts(effects),
                  (std::vector<std::string>{"Media Echo...", "Test Gain...", "-", "Fenwirth", "Vintage"}));
        ASSERT_TRUE(ui.Key("Escape Escape Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
