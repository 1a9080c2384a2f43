// The program as a user auditions Quantize and Groove Quantize from their dialogs: the Audition
// button plays the trial and reads "Stop" meanwhile; a close of the main window is refused while
// it plays; the second press ends it; Cancel then leaves the project as it was saved, with nothing
// to undo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_edit/GrooveFileBytes.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 200, Note_off_c, 0, 60, 0\n"
    "2, 1020, Note_on_c, 0, 64, 100\n"
    "2, 1500, Note_off_c, 0, 64, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class AuditionProgram : public talvotest::EditSongTest {};

TEST_F(AuditionProgram, TheQuantizeDialogsAuditionAndHoldTheProgramOpenWhileTheyPlay) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "audition-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string groove = home.file("quarters.grv");
    std::ofstream(groove, std::ios::binary) << talvotest::GrooveBytes("Quarters", 960, {0, 960, 960, 960, 960});

    // A range far longer than the test: the audition plays until it is stopped.
    ASSERT_TRUE(ui.OpenMenu("et")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Select by Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("200:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Select by Time")) << ui.Error();

    struct Case {
        const char* menu;
        const char* title;
        const char* groove;  // a file the page's browser picks first, or null
    };
    const Case cases[] = {
        {"pq", "Quantize", nullptr},
        {"pg", "Groove Quantize", groove.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(ui.OpenMenu(c.menu)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow(c.title)) << ui.Error();
        if (c.groove) {
            ASSERT_NO_FATAL_FAILURE(talvotest::BrowseToGroove(ui, c.groove));
            ASSERT_TRUE(ui.WaitWindow("Quarters")) << ui.Error();
        }
        const UiWindow audition = ui.WaitWindow("A&udition");
        ASSERT_TRUE(audition) << ui.Error();
        ASSERT_TRUE(ui.ClickIn(audition, audition.width / 2, audition.height / 2)) << ui.Error();
        const UiWindow stop = ui.WaitWindow("Stop");
        ASSERT_TRUE(stop) << ui.Error();
        // Closing while the trial plays is refused: the program and the dialog stay.
        ASSERT_TRUE(ui.RequestClose()) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.IsRunning());
        EXPECT_TRUE(ui.WaitWindow("Stop")) << ui.Error();
        // The second press ends the audition.
        ASSERT_TRUE(ui.ClickIn(stop, stop.width / 2, stop.height / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("A&udition")) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(c.title)) << ui.Error();

        // The trial was taken back and nothing was filed.
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        EXPECT_EQ(talvotest::FileBytes(song), unedited);
        ASSERT_TRUE(ui.OpenMenu("e")) << ui.Error();
        for (const UiMenuItem& i : ui.WaitMenu("Undo &History...")) {
            if (i.text.rfind("&Undo", 0) == 0) {
                EXPECT_FALSE(i.enabled) << i.text;
            }
        }
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
