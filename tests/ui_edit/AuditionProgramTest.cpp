// The program as a user auditions Quantize from its dialog: the Audition button plays the trial
// and reads "Stop" meanwhile; a close of the main window is refused while it plays; the second
// press ends it; Cancel then leaves the project as it was saved, with nothing to undo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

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

TEST_F(AuditionProgram, TheQuantizeDialogAuditionsAndHoldsTheProgramOpenWhileItPlays) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "audition-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // A range far longer than the test: the audition plays until it is stopped.
    ASSERT_TRUE(ui.OpenMenu("et")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Select by Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("200:01:000")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Select by Time")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("pq")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quantize")) << ui.Error();
    // Five fields, three boxes, OK and Cancel before the Audition button.
    ASSERT_TRUE(ui.Key("Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Stop")) << ui.Error();
    // Closing while the trial plays is refused: the program and the dialog stay.
    ASSERT_TRUE(ui.RequestClose()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.IsRunning());
    EXPECT_TRUE(ui.WaitWindow("Stop")) << ui.Error();
    // The second press ends the audition.
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Audition")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Quantize")) << ui.Error();

    // The trial was taken back and nothing was filed.
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(FileBytes(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("e")) << ui.Error();
    for (const UiMenuItem& i : ui.WaitMenu("Undo &History...")) {
        if (i.text.rfind("&Undo", 0) == 0) {
            EXPECT_FALSE(i.enabled) << i.text;
        }
    }
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
