// The fade tool as a user drags an audio clip's fade handle: the fade-out handle at the clip's top
// right corner dragged left sets a fade-out that ends at the clip's end; a press and release
// without moving, or Escape during the drag, change nothing; the drag is one undo step, and undo
// and redo give the saved project back byte for byte (the file statistics excepted); the export
// of the mix sounds the fade (sox).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/GmReference.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_edit/EditSong.h"

namespace clipsfadeui {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kFadeSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 2400, End_track\n"
    "0, 0, End_of_file\n";

class ClipsFadeUi : public talvotest::EditSongTest {
protected:
    std::string Save() {
        EXPECT_TRUE(Ui().Save()) << Ui().Error();
        EXPECT_TRUE(Ui().WaitIdle()) << Ui().Error();
        return talvotest::ClipsProjectBytes(project);
    }
    std::string project;
};

TEST_F(ClipsFadeUi, TheFadeOutHandleDraggedLeftFadesOutToTheClipsEnd) {
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::KeepNowTimeOnRightClick(home.path());
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFadeSong, "fade.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();
    // A 4-second tone imported at the song's start: 8 quarter notes, 80 pixels.
    const std::string tone = home.file("tone.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 4 sine 1000 vol 0.5").Ok());
    const UiWindow strip = talvotest::ImportAudioRow(ui, tone, "tone");
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    const int rowTop = clips.y + (strip.y - pane.y);
    ASSERT_GT(strip.height, 30) << "a row tall enough for the handles";
    project = home.file("fade.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
        << ui.Error();
    const std::string plain = Save();
    const std::string noUndo = talvotest::ClipsUndoText(ui);
    // Without a fade-out the handle is the clip's last 6 pixels in its top quarter.
    const int hy = rowTop + strip.height / 8 + 1;

    // A press and release without a move, then Escape during a drag: no edit, and the mouse goes.
    ASSERT_TRUE(ui.Click(clips.x + 78, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(clips.x + 75, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(clips.x + 70, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(clips.x + 65, hy)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(Save() == plain) << "no fade yet";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);

    // Dragged to 3.0 s (60 pixels): one undo step.
    ASSERT_TRUE(ui.MouseDown(clips.x + 78, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(clips.x + 70, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(clips.x + 60, hy)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    const std::string faded = Save();
    EXPECT_TRUE(faded != plain) << "the fade-out is saved";
    // The fade-out from 3.0 s to the clip's end at 4.0 s is 44100 samples long: the saved clip
    // holds that length (a 32-bit little-endian count) beside the other 44100s (the rates).
    auto count = [](const std::string& bytes, const std::string& what) {
        size_t n = 0;
        for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
        return n;
    };
    const std::string samples("\x44\xAC\0\0", 4);
    EXPECT_EQ(count(faded, samples), count(plain, samples) + 1) << "a fade-out of 44100 samples";
    EXPECT_NE(talvotest::ClipsUndoText(ui), noUndo);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == plain) << "undo";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == faded) << "redo";

    // A right click on the fade-out's handle (now at 3.0 s, the row's whole height) opens its
    // curve menu, the clip's kind checked; "Fast" is one undo step of its own.
    ASSERT_TRUE(ui.Click(clips.x + 62, rowTop + strip.height / 2, 3)) << ui.Error();
    const std::vector<UiMenuItem> curves = ui.WaitMenu("&Fast");
    ASSERT_EQ(curves.size(), 3u) << ui.Error();
    EXPECT_TRUE(curves[0].checked) << "the default curve, linear";
    EXPECT_EQ(curves[1].text, "&Fast");
    ASSERT_TRUE(ui.Click((curves[1].left + curves[1].right) / 2, (curves[1].top + curves[1].bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    const std::string fast = Save();
    EXPECT_TRUE(fast != faded) << "the curve is saved";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Fade Curve");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == faded) << "undo of the curve";
    // Heard: a linear fade over the last second has the RMS of the full tone times 1/sqrt(3),
    // 4.77 dB below the second before it.
    const std::string mix = home.file("faded.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, mix)) << ui.Error();
    const double full = talvotest::SoxStretchDb(mix, 1.0, 1.0, "RMS lev dB"),
                 tail = talvotest::SoxStretchDb(mix, 3.0, 1.0, "RMS lev dB");
    EXPECT_NEAR(full - tail, 4.77, 0.2) << full << " dB before the fade, " << tail << " dB in it";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace clipsfadeui
