// The track window's snap as a user meets it: a clip dragged 37 pixels with snap off moves by
// their time alone, with the Snap button pressed it lands on a beat of the saved record's
// 960-tick grid, and the switch comes back on with the project saved and opened again. The
// notes' times are read back from the program's saves with midicsv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/HeaderTools.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One clip from tick 1920 to 5760 (20 to 60 pixels at 10 pixels a quarter note).
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 127, 100\n2, 2400, Note_off_c, 0, 127, 0\n"
    "2, 3840, Note_on_c, 0, 127, 100\n2, 4320, Note_off_c, 0, 127, 0\n"
    "2, 5280, Note_on_c, 0, 127, 100\n2, 5760, Note_off_c, 0, 127, 0\n"
    "2, 5760, End_track\n"
    "0, 0, End_of_file\n";

int TickX(int ticks) { return (10 * ticks + 480) / 960; }

// The note-on ticks of a MIDI file.
std::vector<long> NoteTimes(const std::string& path) {
    std::vector<long> out;
    for (const std::string& line :
         talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2}'"))
        out.push_back(std::atol(line.c_str()));
    return out;
}

class ClipsSnapUi : public talvotest::EditSongTest {
protected:
    // The clips pane and the middle of the track's row in it.
    static bool Row(UiSession& ui, UiWindow* clips, int* y) {
        const UiWindow pane = ui.WaitWindow("Tracks"), strip = ui.WaitWindow("Alpha");
        *clips = ui.WaitWindow("Clips");
        if (!pane || !*clips || !strip) return false;
        *y = clips->y + (strip.y - pane.y) + strip.height / 2;
        return ui.WaitIdle();
    }
    // The clip starting at startTicks selected by a click, then dragged 37 pixels right along
    // its row, the drop's options taken as they stand.
    static bool DragClip(UiSession& ui, const UiWindow& clips, int y, int startTicks) {
        const int x = clips.x + TickX(startTicks) + 11;
        if (!ui.Click(x + 6, y) || !ui.WaitIdle() || !ui.Drag(x, y, x + 37, y)) return false;
        if (!ui.WaitWindow("Drag and Drop Options").id) return false;
        return ui.Key("Return") && ui.WaitNoWindow("Drag and Drop Options");
    }
    // The song opened with the Snap button first on the header bar; the clips pane and the row.
    void OpenWithSnapButton(const char* file, UiWindow* clips, int* y) {
        ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "snap"));
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, file));
        if (!Ready()) return;
        ASSERT_TRUE(Row(Ui(), clips, y)) << Ui().Error();
    }
    // The Snap button, put first on the header bar: 22 pixels wide from 3 in.
    static bool PressSnap(UiSession& ui) {
        const UiWindow bar = ui.WaitWindow("Track Header");
        return bar && ui.Click(bar.x + 3 + 11, bar.y + bar.height / 2 - 10 + 8) && ui.WaitIdle();
    }
};

TEST_F(ClipsSnapUi, ADraggedClipLandsOnABeatWithSnapOnAndTheSwitchIsSaved) {
    TALVO_REQUIRE_COMMAND("crudini");
    UiWindow clips;
    int y = 0;
    ASSERT_NO_FATAL_FAILURE(OpenWithSnapButton("snap.mid", &clips, &y));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // Snap off: 37 pixels are 3552 ticks.
    ASSERT_TRUE(DragClip(ui, clips, y, 1920)) << ui.Error() << ui.WindowList();
    (void)Saved();
    EXPECT_EQ(NoteTimes(song), (std::vector<long>{5472, 7392, 8832})) << "moved by the pixels' time";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "undone";

    // Snap on: 5472 lies nearer the beat at 5760 than the one at 4800.
    ASSERT_TRUE(PressSnap(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(DragClip(ui, clips, y, 1920)) << ui.Error();
    (void)Saved();
    EXPECT_EQ(NoteTimes(song), (std::vector<long>{5760, 7680, 9120})) << "on the beat";

    // The settings page from the button's arrow: the grid's quarter note chosen; Cancel, with the
    // settings store as it was, byte for byte.
    {
        const std::string store = home.file("HKEY_CURRENT_USER.registry");
        const std::string stored = talvotest::ReadFileBytes(store);
        const talvotest::FileStamp stamp = talvotest::FileStampOf(store);
        ASSERT_FALSE(stored.empty()) << "the program keeps its settings there";
        const UiWindow bar = ui.WaitWindow("Track Header");
        ASSERT_TRUE(bar && ui.Click(bar.x + 3 + 22 + 5, bar.y + bar.height / 2 - 10 + 8)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Snap &to")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitWindow("Quarter")) << ui.WindowList();
        if (const char* shot = std::getenv("TALVO_SNAP_PAGE_SHOT")) ui.SaveScreenshot(shot);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Snap &to")) << ui.Error();
        (void)Saved();
        EXPECT_EQ(NoteTimes(song), (std::vector<long>{5760, 7680, 9120})) << "Cancel changed nothing";
        EXPECT_EQ(talvotest::ReadFileBytes(store), stored) << "the settings store";
        EXPECT_TRUE(talvotest::FileStampOf(store) == stamp) << "not written again";
    }

    // The switch goes with the project's window state.
    const std::string project = home.file("snap.tvp"), again = home.file("again.mid");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    ASSERT_TRUE(Row(reopened, &clips, &y)) << reopened.Error();
    // From 5760: 9312 snaps to 9600, a beat of measure 3.
    ASSERT_TRUE(DragClip(reopened, clips, y, 5760)) << reopened.Error();
    ASSERT_TRUE(reopened.AnswerFileDialog("fa", "Save As", again)) << reopened.Error();
    EXPECT_EQ(NoteTimes(again), (std::vector<long>{9600, 11520, 12960})) << "snap still on after reopening";
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

// Snap-by: a clip off the grid, moved 37 pixels (3552 ticks, 3.7 quarter notes), goes on by four
// whole quarter notes and stays off the grid; snap-to would have put it on the beat at 9120.
TEST_F(ClipsSnapUi, WithSnapByADraggedClipMovesByWholeSteps) {
    TALVO_REQUIRE_COMMAND("crudini");
    UiWindow clips;
    int y = 0;
    ASSERT_NO_FATAL_FAILURE(OpenWithSnapButton("snapby.mid", &clips, &y));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(DragClip(ui, clips, y, 1920)) << ui.Error() << ui.WindowList();
    (void)Saved();
    ASSERT_EQ(NoteTimes(song), (std::vector<long>{5472, 7392, 8832})) << "off the grid, snap off";

    // The settings from the button's arrow while the snap is off: snap by, OK. The grid keeps its
    // quarter note (the page shows step 1 for a snap switched off) and the button switches it on.
    const UiWindow bar = ui.WaitWindow("Track Header");
    ASSERT_TRUE(bar && ui.Click(bar.x + 3 + 22 + 5, bar.y + bar.height / 2 - 10 + 8)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Snap &by")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+b") && ui.Key("Return") && ui.WaitNoWindow("Snap &by")) << ui.Error();
    ASSERT_TRUE(PressSnap(ui)) << ui.Error();

    ASSERT_TRUE(DragClip(ui, clips, y, 5472)) << ui.Error();
    (void)Saved();
    EXPECT_EQ(NoteTimes(song), (std::vector<long>{9312, 11232, 12672})) << "four quarter notes on";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
