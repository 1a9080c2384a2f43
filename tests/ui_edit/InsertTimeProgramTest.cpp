// Edit > Insert Time in the program as a user runs it: one measure at 3:1:000 (the dialog's time
// and amount typed, its boxes as they open with nothing selected), File > Save, then midicsv
// against awk over the source: every note, tempo, meter and marker at or after tick 7680 is 3840
// ticks later, the rest stays. Undo gives the unedited save byte for byte, Redo the edited one. An
// amount of 0 changes nothing (the meter change included) and adds no undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

// 4/4 at 960 a quarter; a 3/4 meter from measure 4 (tick 11520); a note held over the insertion
// point (7000 .. 8000) stays where it starts.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 1920, Tempo, 400000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 7680, Tempo, 480000\n"
    "1, 11520, Time_signature, 3, 2, 24, 8\n"
    "1, 11520, Tempo, 600000\n"
    "1, 15360, Marker_t, \"Coda\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 7680, Note_on_c, 0, 65, 70\n"
    "2, 7800, Note_off_c, 0, 65, 0\n"
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12500, Note_off_c, 0, 69, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

constexpr const char* kRows =
    "($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || $3==\"Time_signature\" || $3==\"Marker_t\"";

class InsertTimeProgram : public talvotest::EditSongTest {
protected:
    std::vector<std::string> Rows() {
        return SortedLines(
            talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '" + std::string(kRows) + " { $1=\"\"; print }'"));
    }
    // Edit > Insert Time at the time, of the amount in measures, answered with OK.
    bool InsertTime(const std::string& at, const std::string& amount) {
        UiSession& ui = Ui();
        return ui.OpenMenu("ei") && ui.WaitWindow("Insert Time").id && ui.Key("Home shift+End") && ui.Type(at) &&
               ui.Key("Tab Home shift+End") && ui.Type(amount) && ui.Key("Return") && ui.WaitNoWindow("Insert Time");
    }
};

TEST_F(InsertTimeProgram, OneMeasureAtMeasureThreeMovesEverythingLaterAndUndoRedoGiveTheSaves) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "insert-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // An amount of 0 opens no gap: nothing moves, meters included, and nothing is left to undo.
    ASSERT_TRUE(InsertTime("3:01:000", "0")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);

    ASSERT_TRUE(InsertTime("3:01:000", "1")) << ui.Error();
    const std::string edited = Saved();
    const std::vector<std::string> expected = SortedLines(talvotest::ToolLines(
        "midicsv '" + source + "' | awk -F', *' '" + std::string(kRows) +
        " { if ($2>=7680) $2+=3840; $1=\"\"; print }'"));
    EXPECT_EQ(Rows(), expected);
    EXPECT_FALSE(expected.empty());

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), edited);
    // The one step was the gap: undone again, the song is as it was.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Split Clips at markers, Create Clips and Unlink Clips from the Edit menu: each answered and
// saved, its undo gives the save before it byte for byte. Unlink is greyed while no selected clip
// shares its events; after a linked split it is offered.
TEST_F(InsertTimeProgram, SplitCreateAndUnlinkClipsFromTheEditMenu) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "split-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto unlinkEnabled = [this]() { return MenuItemEnabled("e", "Un&link Clips..."); };
    ASSERT_TRUE(SelectByTime("1:01:000", "5:01:000")) << ui.Error();
    EXPECT_FALSE(unlinkEnabled());
    // At markers, the pieces kept linked (the dialog's defaults).
    ASSERT_TRUE(ui.OpenMenu("es")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Split Clips").id) << ui.Error();
    ASSERT_TRUE(ui.Type("r")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Split Clips")) << ui.Error();
    // The events stay where they were: the clips only divide them.
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(SelectByTime("1:01:000", "5:01:000")) << ui.Error();
    EXPECT_TRUE(unlinkEnabled());
    ASSERT_TRUE(ui.OpenMenu("el")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Unlink Clips").id) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Unlink Clips")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);

    // Create Clips over measures 2 and 3: the notes keep their times in the new clip.
    ASSERT_TRUE(SelectByTime("2:01:000", "4:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ee")) << ui.Error();
    EXPECT_EQ(Rows(), SortedLines(talvotest::ToolLines("midicsv '" + source + "' | awk -F', *' '" + std::string(kRows) +
                                                         " { $1=\"\"; print }'")));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
