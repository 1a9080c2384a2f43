// The main window's status bar while its menus are open: the highlighted item's prompt (its
// command string up to the line break, read here from the resource library's own string list),
// and the idle text again once the menu is closed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// The prompt of command id as the string list has it: the quoted text up to its "\n".
std::string PromptOf(unsigned id) {
    std::ifstream in(TALVO_TEST_DATA "/../../resources/ZIZIZU14/strings.txt");
    const std::string key = std::to_string(id) + " \"";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const std::string text = line.substr(key.size());
        const size_t cut = text.find("\\n");
        return cut == std::string::npos ? std::string() : text.substr(0, cut);
    }
    return {};
}

class MenuPromptUi : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_UI_SESSION(); }
};

TEST_F(MenuPromptUi, TheFileMenusItemsPromptInTheStatusBarUntilItCloses) {
    const struct {
        unsigned id;
        const char* item;
    } items[] = {{34101, "Export Track Temp&late..."}, {34480, "Track Template Op&tions..."}};
    for (const auto& i : items) ASSERT_FALSE(PromptOf(i.id).empty()) << "no prompt in the strings for " << i.id;

    // A one-note song opened at the start, so that no quick-start dialog stands in front.
    talvotest::TempDir home;
    const std::string song = home.file("prompt-song.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow bar = ui.WaitWindow("Ready");
    ASSERT_TRUE(bar) << ui.Error() << ui.WindowList();
    const auto barShows = [&](const std::string& want) {
        return ui.WaitFor("the status bar's \"" + want + "\"", [&] { return ui.WindowText(bar.id) == want; });
    };

    ASSERT_TRUE(ui.OpenMenu("f")) << ui.Error();
    for (const auto& i : items) {
        bool moved = false;
        for (const UiMenuItem& m : ui.WaitMenu(i.item))
            if (m.text == i.item) moved = ui.MouseMove((m.left + m.right) / 2, (m.top + m.bottom) / 2);
        ASSERT_TRUE(moved) << ui.Error();
        EXPECT_TRUE(barShows(PromptOf(i.id))) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";
    }
    // Escape closes the pop-up, a second one leaves the menu bar.
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(barShows("Ready")) << ui.Error() << " shows \"" << ui.WindowText(bar.id) << "\"";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
