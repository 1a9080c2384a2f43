// An audio clip's snap offset set at the now time from the clip menu: the clip shows its marker
// (a line in colour entry 28 at the offset), the project's save holds it (it differs from the
// save before, and a copy of the program opening that save shows the marker at the same place),
// and one undo gives the save back byte for byte (its file statistics aside), redo the edited
// one. A MIDI clip takes none. A clip with a snap offset dragged with snap off moves by the
// pointer's time, its marker with it; with snap on its snap offset, not its start, lands on the grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/HeaderTools.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// A MIDI track with one note; at 120 bpm and 10 pixels a quarter, 20 pixels a second.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 960, Note_on_c, 0, 60, 100\n2, 4800, Note_off_c, 0, 60, 0\n"
    "2, 4800, End_track\n"
    "0, 0, End_of_file\n";

// Entry 28 of the screen colour table as it is built in (a COLORREF).
constexpr uint32_t kMarkerColour = 0x006B645E;

class ClipsSnapOffset : public talvotest::EditSongTest {
protected:
    // The project's save without its file statistics (they count the editing time).
    static std::string Project(const std::string& path) { return talvotest::WithoutFileStats(talvotest::ReadFileBytes(path)); }
    // A row's middle in the clips pane, beside the track's strip.
    int RowY(const std::string& track) {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips"), strip = ui.WaitWindow(track);
        return pane && clips && strip ? clips.y + (strip.y - pane.y) + strip.height / 2 : -1;
    }
    // Pixels of the marker's colour in the column at x, over the row around y.
    static int MarkerPixels(const talvotest::UiScreenshot& shot, int x, int y) {
        int n = 0;
        for (int dy = -10; dy <= 10; ++dy) n += (shot.At(x, y + dy) & 0xFFFFFF) == kMarkerColour ? 1 : 0;
        return n;
    }
    // The marker's line at x: a run down the row there, and nothing of it two pixels to the left
    // (its flag points right).
    static bool MarkerAt(UiSession& ui, int x, int y) {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        return MarkerPixels(shot, x, y) >= 6 && MarkerPixels(shot, x - 2, y) == 0;
    }
    static bool NoMarkerNear(UiSession& ui, int x, int y) {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        for (int dx = -2; dx <= 8; ++dx)
            if (MarkerPixels(shot, x + dx, y)) return false;
        return true;
    }
    // Right click at the point and the clip menu's item by its mnemonic.
    static bool ClipMenu(UiSession& ui, int x, int y, const std::string& key) {
        return ui.Click(x, y, 3) && !ui.WaitMenu("Set Snap &Offset to Now").empty() && ui.Key(key) &&
               ui.WaitMenuClosed();
    }
    // The pane's columns (from its left) where a marker's line shows, for a failure's message.
    static std::string MarkerColumns(UiSession& ui, int left, int y) {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        std::string out;
        for (int x = 2; x < 200; ++x)
            if (MarkerPixels(shot, left + x, y) >= 6 && MarkerPixels(shot, left + x - 2, y) == 0) out += " " + std::to_string(x);
        return out;
    }
    // The seconds at which the export's first channel first leaves silence, as sox prints it; -1
    // when it never does.
    static double SoundStart(const std::string& wav) {
        const std::string out = talvotest::ToolOutput(
            "sox '" + wav + "' -t dat - remix 1 | awk '!/^;/ && ($2 > 0.002 || $2 < -0.002) {print $1; exit}'");
        return out.empty() ? -1.0 : std::atof(out.c_str());
    }
};

// The tone's clip from 0 to 4 s with its snap offset at 0.75 s (15 pixels, a dotted eighth note
// in), dragged 37 pixels (1.85 s) right by a press 30 pixels in. Snap off: it sounds from 1.85 s
// and the marker is at 52 pixels. Snap on at a quarter note: the offset's 2.6 s lies nearer the
// beat at 2.5 s than the one at 3 s, so the clip sounds from 1.75 s, where snapping its start
// would have put it at 2 s. Each drag is undone before the next; the snapped one, redone and
// saved, is where it landed in the project opened again.
TEST_F(ClipsSnapOffset, ADraggedClipMovesByThePointerAndSnapsByItsSnapOffset) {
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "snap"));
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 220 gain -6").Ok());
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("tone")) << ui.WindowList();
    const UiWindow clips = ui.WaitWindow("Clips");
    const int y = RowY("tone");
    ASSERT_TRUE(clips && y > 0) << ui.Error();
    ASSERT_TRUE(ui.Click(clips.x + 30, y) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ClipMenu(ui, clips.x + 15, y, "o")) << ui.Error();
    ASSERT_TRUE(GoToTime("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the marker at 0.75 s", [&] { return MarkerAt(ui, clips.x + 15, y); }));

    struct Case {
        const char* what;
        bool snap;
        double sounds;
        int marker;
    };
    const Case cases[] = {{"snap off", false, 1.85, 52}, {"snap on", true, 1.75, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.snap) {
            const UiWindow bar = ui.WaitWindow("Track Header");
            ASSERT_TRUE(bar && ui.Click(bar.x + 3 + 11, bar.y + bar.height / 2 - 10 + 8) && ui.WaitIdle()) << ui.Error();
        }
        ASSERT_TRUE(ui.Click(clips.x + 30, y) && ui.WaitIdle() && ui.Drag(clips.x + 30, y, clips.x + 67, y)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Drag and Drop Options").id) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Drag and Drop Options")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the marker moved", [&] { return MarkerAt(ui, clips.x + c.marker, y); }))
            << "marker columns:" << MarkerColumns(ui, clips.x, y);
        // Nothing selected, so the export is the whole project's.
        ASSERT_TRUE(ui.Click(clips.x + 190, RowY("Keys")) && ui.WaitIdle()) << ui.Error();
        const std::string mix = home.file(std::string(c.snap ? "on" : "off") + ".wav");
        ASSERT_TRUE(talvotest::ExportWave(ui, mix)) << ui.Error();
        EXPECT_NEAR(SoundStart(mix), c.sounds, 0.002);
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the marker back", [&] { return MarkerAt(ui, clips.x + 15, y); }));
    }

    // The snapped drag again, saved: the project opened again has the clip where it landed.
    const std::string project = home.file("dragged.tvp"), again = home.file("again.wav");
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitFor("the marker on the beat", [&] { return MarkerAt(ui, clips.x + 50, y); }))
        << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    const UiWindow clips2 = reopened.WaitWindow("Clips"), pane2 = reopened.WaitWindow("Tracks"),
                   strip2 = reopened.WaitWindow("tone");
    ASSERT_TRUE(clips2 && pane2 && strip2) << reopened.Error();
    const int y2 = clips2.y + (strip2.y - pane2.y) + strip2.height / 2;
    EXPECT_TRUE(reopened.WaitFor("the marker after reopening", [&] { return MarkerAt(reopened, clips2.x + 50, y2); }))
        << "marker columns:" << MarkerColumns(reopened, clips2.x, y2);
    ASSERT_TRUE(talvotest::ExportWave(reopened, again)) << reopened.Error();
    EXPECT_NEAR(SoundStart(again), 1.75, 0.002) << "as saved";
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

TEST_F(ClipsSnapOffset, TheSnapOffsetAtNowIsShownSavedAndUndone) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string tone = home.file("tone.wav"), project = home.file("snap.tvp");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 220 gain -6").Ok());
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("tone")) << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const UiWindow clips = ui.WaitWindow("Clips");
    const int toneY = RowY("tone"), keysY = RowY("Keys");
    ASSERT_TRUE(clips && toneY > 0 && keysY > 0) << ui.Error();
    // The tone's clip from 0 to 4 s (0 to 80 px); the now time at 2 s (2:01:000) is 40 px in.
    const int markerX = clips.x + 40;
    ASSERT_TRUE(NoMarkerNear(ui, markerX, toneY)) << "no marker before";

    // A MIDI clip selected: the item is greyed and takes nothing.
    ASSERT_TRUE(GoToTime("1:03:000")) << ui.Error();
    ASSERT_TRUE(ui.Click(clips.x + 30, keysY) && ui.WaitIdle()) << ui.Error();
    {
        ASSERT_TRUE(ui.Click(clips.x + 30, keysY, 3)) << ui.Error();
        std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Set Snap &Offset to Now");
        bool found = false;
        for (const talvotest::UiMenuItem& item : items)
            if (item.text == "Set Snap &Offset to Now") {
                found = true;
                EXPECT_FALSE(item.enabled) << "greyed for a MIDI clip";
            }
        EXPECT_TRUE(found);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }

    // The audio clip selected, the now time at 2 s, the item from the clip menu opened there: its
    // right click moves the now time to where it opens.
    ASSERT_TRUE(ui.Click(clips.x + 70, toneY) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(GoToTime("2:01:000")) << ui.Error();
    // The clip menu's right press makes the tone's track the current one, which the save keeps:
    // it is made so before the save the undo has to give back.
    ASSERT_TRUE(ui.Click(markerX, toneY, 3) && !ui.WaitMenu("Set Snap &Offset to Now").empty() &&
                ui.Key("Escape") && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    const std::string before = Project(project);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(ClipMenu(ui, markerX, toneY, "o")) << ui.Error();
    // The now line, drawn over the marker at first, moves away.
    ASSERT_TRUE(ui.Save()) << ui.Error();
    ASSERT_TRUE(GoToTime("1:01:000")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the marker at 2 s", [&] { return MarkerAt(ui, markerX, toneY); }));
    const std::string edited = Project(project);
    EXPECT_NE(edited, before) << "the save holds the snap offset";

    // Undo: the marker goes, the save is as before; redo brings both back.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the marker gone", [&] { return NoMarkerNear(ui, markerX, toneY); }));
    ASSERT_TRUE(GoToTime("2:01:000") && ui.Save()) << ui.Error();
    EXPECT_EQ(Project(project), before) << "one undo gives the save back";
    ASSERT_TRUE(GoToTime("1:01:000") && ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the marker again", [&] { return MarkerAt(ui, markerX, toneY); }));
    ASSERT_TRUE(GoToTime("2:01:000") && ui.Save()) << ui.Error();
    EXPECT_EQ(Project(project), edited) << "redo gives the edited save";
    // Saved with the now time away from the marker, for the next look.
    ASSERT_TRUE(GoToTime("1:01:000") && ui.Save()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    // The saved project opened again shows the marker where it was.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    const UiWindow clips2 = again.WaitWindow("Clips"), pane2 = again.WaitWindow("Tracks"), strip2 = again.WaitWindow("tone");
    ASSERT_TRUE(clips2 && pane2 && strip2) << again.Error();
    const int toneY2 = clips2.y + (strip2.y - pane2.y) + strip2.height / 2;
    ASSERT_TRUE(again.WaitFor("the marker after reopening", [&] { return MarkerAt(again, clips2.x + 40, toneY2); }));
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace
