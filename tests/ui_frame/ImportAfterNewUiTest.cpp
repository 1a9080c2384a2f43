// File > Import Audio as a user chooses it the moment a new project's window appears: the quick-start
// dialog's New, OK in New Project, and the import at once, long before the program hands the new
// project the engine and the hardware on its own (a few seconds later, or later still while a dialog
// is open). The import takes the engine itself: the sine's track is there and no error is shown.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

TEST(ImportAfterNewUi, AudioImportedAsANewProjectAppearsMakesItsTrack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 3 sine 997 gain -12"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Start a new project")) << ui.Error() << ui.WindowList();
    UiWindow button;
    for (const UiWindow& w : ui.FindWindows("New"))
        if (w.name == "New") button = w;
    ASSERT_TRUE(button) << ui.WindowList();
    ASSERT_TRUE(ui.Click(button.CentreX(), button.CentreY()) && ui.WaitWindow("New Project")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+k") && ui.Key("Return") && ui.WaitNoWindow("New Project")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio"))
        << ui.Error() << ui.WindowList();
    const char* const failed = "The audio engine reports an error";
    ASSERT_TRUE(ui.WaitFor("the track or an error", [&] {
        const std::string windows = ui.WindowList();
        return windows.find("[tone]") != std::string::npos || windows.find(failed) != std::string::npos;
    })) << ui.WindowList();
    EXPECT_EQ(ui.WindowList().find(failed), std::string::npos) << ui.WindowList();
    EXPECT_NE(ui.WindowList().find("[tone]"), std::string::npos) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
