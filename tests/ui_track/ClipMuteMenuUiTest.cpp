// Clip Mute and Mute Time Range from the clip menu as a user picks them: a time range muted on one
// clip leaves its notes in that range out of the saved song (midicsv); a muted clip changes the
// saved project; Edit > Undo gives the unedited save byte for byte and Edit > Redo the edited one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// Two tracks, each one clip from tick 1920 to 5760 with notes at 1920, 3840 and 5280.
const char* kClipMuteMenuSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 62, 100\n2, 4320, Note_off_c, 0, 62, 0\n"
    "2, 5280, Note_on_c, 0, 64, 100\n2, 5760, Note_off_c, 0, 64, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 60, 100\n3, 2400, Note_off_c, 0, 60, 0\n"
    "3, 3840, Note_on_c, 0, 62, 100\n3, 4320, Note_off_c, 0, 62, 0\n"
    "3, 5280, Note_on_c, 0, 64, 100\n3, 5760, Note_off_c, 0, 64, 0\n"
    "3, 5760, End_track\n"
    "0, 0, End_of_file\n";

// 10 pixels a quarter note.
int ClipMuteMenuTickX(int ticks) { return (10 * ticks + 480) / 960; }

class ClipMuteMenuUi : public talvotest::EditSongTest {
protected:
    bool Layout() {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        if (!pane || !clips) return false;
        for (const char* name : {"Alpha", "Bravo"}) {
            const UiWindow strip = ui.WaitWindow(name);
            if (!strip) return false;
            rows.push_back({clips.y + (strip.y - pane.y), strip.height});
        }
        return ui.WaitIdle();
    }
    int X(int ticks) const { return clips.x + ClipMuteMenuTickX(ticks); }
    int Middle(int row) const { return rows[row].first + rows[row].second / 2; }
    // The clip menu by the menu key over the row, then its item by mnemonic.
    bool PickFromClipMenu(int row, const char* key) {
        UiSession& ui = Ui();
        return ui.MouseMove(X(3000), Middle(row)) && ui.Key("Menu") && !ui.WaitMenu("&Split Clips...").empty() &&
               ui.Key(key) && ui.WaitMenuClosed();
    }
    // The note-on ticks of each track of the saved song.
    std::map<int, std::vector<long>> Notes() {
        (void)Saved();
        std::map<int, std::vector<long>> out;
        for (const std::string& line :
             talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2}'")) {
            const int track = std::atoi(line.c_str());
            out[track].push_back(std::atol(line.c_str() + line.find(' ') + 1));
        }
        return out;
    }

    UiWindow clips;
    std::vector<std::pair<int, int>> rows;
};

TEST_F(ClipMuteMenuUi, MuteTimeRangeAndClipMuteFromTheClipMenuThenUndo) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kClipMuteMenuSong, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();

    // Ticks 3360 to 4560 of the first row: its middle note is muted and leaves the song.
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(3360), Middle(0), X(4560), Middle(0))) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    ASSERT_TRUE(PickFromClipMenu(0, "i")) << ui.Error();
    std::map<int, std::vector<long>> notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<long>{1920, 5280}));
    EXPECT_EQ(notes[3], (std::vector<long>{1920, 3840, 5280}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "undo takes the muted range back";

    // The second row's clip muted whole, in the project saved as the program's own file (a song
    // keeps no clip mute): the save changes; undone it is the one from before, redone the muted.
    const std::string project = home.file("mute.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
        << ui.Error();
    const auto save = [&] { return ui.OpenMenu("fs") ? talvotest::ClipsProjectBytes(project) : std::string(); };
    // The click moves the now time, which the project keeps: the save from before is taken after it.
    ASSERT_TRUE(ui.Click(X(3000), Middle(1))) << ui.Error();
    const std::string before = save();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(PickFromClipMenu(1, "u")) << ui.Error();
    const std::string muted = save();
    EXPECT_FALSE(muted == before) << "Clip Mute changed nothing";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == before) << "the undone save is not the one from before";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == muted) << "the redone save is not the muted one";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
