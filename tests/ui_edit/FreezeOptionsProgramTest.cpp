// Tracks > Freeze Options as a user fills it: on a fresh settings folder OK stores the defaults
// shown, a tail of a day is taken and one past it refused with its message, and the gate set
// through its Silence button is still there after a restart.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"
#include "tests/ui_frame/SettingsStore.h"

namespace {

using talvotest::UiSession;

std::string ReadStore(const std::string& store) {
    std::ifstream in(store, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool OpenFreezeOptions(UiSession& ui) { return ui.OpenMenu("kz") && ui.WaitWindow("Freeze Options"); }

TEST(FreezeOptionsProgram, DefaultsAreStoredTheTailIsHeldToADayAndTheGateSurvivesARestart) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string store = home.file("HKEY_CURRENT_USER.registry");
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(OpenFreezeOptions(ui)) << ui.Error() << ui.WindowList();
        EXPECT_EQ(talvotest::StoreDword(ReadStore(store), "FastBounce"), -1) << "written before OK";
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Freeze Options")) << ui.Error();
        const std::string stored = ReadStore(store);
        struct Row {
            const char* name;
            long long value;
        };
        for (const Row& r : {Row{"FastBounce", 1}, Row{"HideMidiTracks", 0}, Row{"SingleBouncePerTrack", 1},
                             Row{"szRemoveSilence", 0}})
            EXPECT_EQ(talvotest::StoreDword(stored, r.name), r.value) << r.name;

        // A day is the longest tail; past it the page keeps the sheet open with its message.
        ASSERT_TRUE(OpenFreezeOptions(ui)) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+t Home shift+End") && ui.Type("86400.5") && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("between 0.000 and 86400.000")) << ui.Error() << ui.WindowList();
        ASSERT_FALSE(ui.FindWindows("Freeze Options", true).empty()) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("between")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+t Home shift+End") && ui.Type("86400")) << ui.Error();
        // The gate: opens at -30 dB, holds for 200 ms.
        ASSERT_TRUE(ui.Key("alt+s") && ui.WaitWindow("Remove Silence")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+o Home shift+End") && ui.Type("-30")) << ui.Error();
        ASSERT_TRUE(ui.Key("alt+h Home shift+End") && ui.Type("200")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Remove Silence")) << ui.Error();
        // The focus is back on the Silence button, which Return would press again.
        ASSERT_TRUE(ui.Key("alt+t Return") && ui.WaitNoWindow("Freeze Options")) << ui.Error() << ui.WindowList();
        EXPECT_EQ(talvotest::StoreDword(ReadStore(store), "SilenceOpenDb"), 0xFFFFFFE2LL);
        EXPECT_EQ(talvotest::StoreDword(ReadStore(store), "SilenceHoldMs"), 200);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(OpenFreezeOptions(ui)) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("86400.000").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+s") && ui.WaitWindow("Remove Silence")) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("-30").empty()) << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("200").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Remove Silence")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Freeze Options")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
