// File > Import Audio as a user chooses it the moment a new project's window appears: the quick-start
// dialog's New, OK in New Project, and the import at once, long before the program hands the new
// project the engine and the hardware on its own (a few seconds later, or later still while a dialog
// is open). The import takes the engine itself: the sine's track is there and no error is shown.
// The dialog as it opens on a fresh settings folder shows each of its controls whole, inside its
// frame, none over another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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


TEST(ImportAfterNewUi, TheImportDialogShowsEveryControlWholeInsideItsFrame) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Start a new project")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Start a new project")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fi")) << ui.Error();
    UiWindow dialog;
    ASSERT_TRUE(ui.WaitFor("the Import Audio dialog", [&] {
        for (const UiWindow& w : ui.FindWindows("Import Audio"))
            if (w.name == "Import Audio") dialog = w;
        return static_cast<bool>(dialog);
    })) << ui.WindowList();
    // The common dialog's own controls and the import's panel below them, by their texts.
    const char* const texts[] = {"Look &in:", "&Up", "File &name:", "&Open", "Files of &type:", "Cancel",
                                 "Format:", "Samples:", "Length:", "&Bit depth:", "&Play", "Cop&y into project",
                                 "Split into &mono tracks", "Help"};
    // Inside the frame: the dialog's border (2 pixels at least) is left clear on every side.
    const int border = 2;
    std::vector<UiWindow> shown;
    for (const char* text : texts) {
        UiWindow found;
        for (const UiWindow& w : ui.FindWindows(text))
            if (w.name == text && w.CentreX() > dialog.x && w.CentreX() < dialog.x + dialog.width &&
                w.CentreY() > dialog.y && w.CentreY() < dialog.y + dialog.height)
                found = w;
        ASSERT_TRUE(found) << text << ui.WindowList();
        EXPECT_GE(found.x, dialog.x + border) << text;
        EXPECT_GE(found.y, dialog.y + border) << text;
        EXPECT_LE(found.x + found.width, dialog.x + dialog.width - border) << text;
        EXPECT_LE(found.y + found.height, dialog.y + dialog.height - border) << text;
        EXPECT_GT(found.width, 0) << text;
        EXPECT_GT(found.height, 0) << text;
        for (const UiWindow& other : shown) {
            const bool apart = found.x + found.width <= other.x || other.x + other.width <= found.x ||
                               found.y + found.height <= other.y || other.y + other.height <= found.y;
            EXPECT_TRUE(apart) << text << " lies over " << other.name;
        }
        shown.push_back(found);
    }
    EXPECT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Import Audio")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
