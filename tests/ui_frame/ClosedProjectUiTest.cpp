// Ctrl+F4 closes the project window the program started with (the project with it); the commands
// that act on the project in hand are then offered no more, and their keys do nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

TEST(ClosedProjectUi, CtrlF4ClosesTheProjectAndItsCommandsAreOfferedNoMore) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("closed-song.mid");
    talvotest::WriteEightSecondSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("closed-song.mid - Track")) << ui.Error();
    // Each item's enabled state, by its text, in a menu opened by its mnemonics.
    const auto enabled = [&](const std::string& keys, const std::vector<std::string>& texts) {
        std::map<std::string, bool> states;
        if (!ui.OpenMenu(keys)) return states;
        for (const UiMenuItem& i : ui.WaitMenu(texts.front()))
            for (const std::string& t : texts)
                if (i.text == t) states[t] = i.enabled;
        ui.Key("Escape Escape");
        ui.WaitMenuClosed();
        return states;
    };
    const std::vector<std::string> transport = {"&Play", "Re&cord", "&Go to Time...", "Go t&o Start", "Auto Shuttle..."};
    const std::vector<std::string> options = {"&Project..."};
    struct Row {
        const char* when;
        bool offered;
    };
    for (const Row& row : {Row{"open", true}, Row{"closed", false}}) {
        SCOPED_TRACE(row.when);
        if (!row.offered) {
            ASSERT_TRUE(ui.Key("ctrl+F4")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow("closed-song")) << ui.Error() << ui.WindowList();
        }
        std::map<std::string, bool> want;
        for (const std::string& t : transport) want[t] = row.offered;
        EXPECT_EQ(enabled("t", transport), want);
        want.clear();
        for (const std::string& t : options) want[t] = row.offered;
        EXPECT_EQ(enabled("o", options), want);
    }
    // Their keys find no project: nothing plays, no time is asked for.
    ASSERT_TRUE(ui.Key("space ctrl+g") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Go to Time").empty()) << ui.WindowList();
    EXPECT_EQ(enabled("t", {"&Stop"}), (std::map<std::string, bool>{{"&Stop", false}}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
