// A MIDI effect applied from the Process menu as a user does it: the test transpose effect, set up
// in its dialog over a range chosen with Select by Time; Cancel changes nothing, OK moves only the
// notes in the range 12 higher (midicsv of the exported song), and Undo gives the earlier project
// save byte for byte, Redo the edited one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace midi_effect_program {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// 4/4 at 960 ticks a quarter; a note on each beat of the first measure.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 100\n"
    "2, 1440, Note_off_c, 0, 62, 0\n"
    "2, 1920, Note_on_c, 0, 64, 100\n"
    "2, 2400, Note_off_c, 0, 64, 0\n"
    "2, 2880, Note_on_c, 0, 65, 100\n"
    "2, 3360, Note_off_c, 0, 65, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

// "time key" of each sounding note of a file.
std::vector<std::string> Notes(const std::string& path) {
    // Only rows where all six fields parse can match: "1, 0, Tempo, 500000" stops at four, while
    // Time_signature also gives six and is dropped by the kind test. The width 31 leaves room for
    // the terminating null in kind[32]. A Note_on_c with velocity 0 means a note off, so it isn't
    // counted.
    std::vector<std::string> notes;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, channel = 0, key = 0, velocity = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &track, &time, kind, &channel, &key,
                        &velocity) == 6 &&
            std::string(kind) == "Note_on_c" && velocity > 0)
            notes.push_back(std::to_string(time) + " " + std::to_string(key));
    }
    return notes;
}

// Clicks the middle of the item's rectangle. A null item gives false, so callers can pass a failed
// lookup straight in.
bool ClickItem(UiSession& ui, const UiMenuItem* item) {
    return item && ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2);
}

TEST(MidiEffectProgram, TheTransposeEffectMovesTheNotesInTheRangeAsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/transpose_fx.txt",
                                        {{"TRANSPOSE", TALVO_TRANSPOSE_FX}}));
    talvotest::TempDir scratch;
    const std::string song = scratch.file("song.mid"), project = scratch.file("transpose.tvp");
    // The unnamed stream closes at the end of this statement, so the CSV is fully written before
    // csvmidi reads it.
    std::ofstream(scratch.file("song.csv")) << kSongCsv;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + scratch.file("song.csv") + "' '" + song + "'").Ok());

    // Declared after scratch and so destroyed before it, also when an ASSERT returns early: the
    // session goes before the directory holding its files.
    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::SaveAndRead(ui, project);
    // An empty baseline would let the later comparisons pass on two failed reads.
    ASSERT_FALSE(before.empty());

    // The second and third beats.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:02:000", "1:04:000")) << ui.Error();
    // Opens the effect's dialog from the menus, giving false at the first step that fails. The
    // "&Audition" control serves as the sign that the dialog is up, and its disappearance below as
    // the sign that it has closed.
    const auto openDialog = [&] {
        if (!ui.OpenMenu("p")) return false;
        if (!ClickItem(ui, talvotest::MenuItemNamed(ui.WaitMenu("MIDI FX"), "MIDI F&X"))) return false;
        const auto items = ui.WaitMenu("Test Transpose...");
        const UiMenuItem* transpose = talvotest::MenuItemNamed(items, "Test Transpose...");
        return transpose && transpose->enabled && ClickItem(ui, transpose) && ui.WaitMenuClosed() &&
               ui.WaitWindow("&Audition") && ui.WaitTopWindow("Test Transpose");
    };
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    // Optional picture for a person to look at; its result isn't checked, so it can't fail the
    // test.
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/midi-effect-dialog.png");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    // Compared with == inside EXPECT_TRUE, so a failure prints the short message and not two whole
    // project files.
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "Cancel changed the project";

    // The range isn't selected again: this run relies on the selection outlasting the cancelled
    // dialog.
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    // Return accepts the dialog as it opened, with no parameter touched, so the shift of 12
    // checked below comes from its initial setting.
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    const std::string edited = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(edited.empty());
    EXPECT_FALSE(edited == before) << "OK applied nothing";
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Test Transpose");

    // A single Undo must bring back both moved notes at once.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "the undone save differs";
    // Redo also leaves the project in its edited state, which the export below depends on.
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == edited) << "the redone save differs";

    const std::string exported = scratch.file("exported.mid");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", exported)) << ui.Error();
    // The range covers ticks 960 to 2880, so 62 becomes 74 and 64 becomes 76. The note at 2880
    // starts exactly on the range's end and keeps key 65: the end is exclusive.
    EXPECT_EQ(Notes(exported), (std::vector<std::string>{"0 60", "960 74", "1920 76", "2880 65"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace midi_effect_program
