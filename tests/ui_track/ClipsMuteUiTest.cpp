// The mute mode of the clip pane as a user drags in it: Ctrl+Shift+M picks it; in time mode a
// drag along the lower half of a layer mutes that stretch of its clip, the upper half makes it
// sound again; a double click mutes or unmutes the clips under the pointer, which the pane shades;
// Escape during a drag changes nothing. Each release is one undo step ("Clip Mute") and undo and
// redo give the saved project back byte for byte (the file statistics excepted).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/GmReference.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiExport.h"
#include "tests/support/UiSession.h"
#include "tests/support/MidiCsvNotes.h"
#include "tests/support/UiReadBacks.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_edit/EditSong.h"

namespace clipsmuteui {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

// Two tracks, each one clip from tick 1920 to 5760 (20 to 60 pixels at 10 pixels a quarter).
const char* kMuteSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 5280, Note_on_c, 0, 64, 100\n2, 5760, Note_off_c, 0, 64, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 1920, Note_on_c, 0, 60, 100\n3, 2400, Note_off_c, 0, 60, 0\n"
    "3, 5280, Note_on_c, 0, 64, 100\n3, 5760, Note_off_c, 0, 64, 0\n"
    "3, 5760, End_track\n"
    "0, 0, End_of_file\n";

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

class ClipsMuteUi : public talvotest::EditSongTest {
protected:
    bool Layout() {
        UiSession& ui = Ui();
        const UiWindow pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        if (!pane || !clips) return false;
        for (const char* name : {"Alpha", "Bravo"}) {
            const UiWindow strip = ui.WaitWindow(name);
            if (!strip) return false;
            top.push_back(clips.y + (strip.y - pane.y));
            height.push_back(strip.height);
        }
        return ui.WaitIdle();
    }
    int X(int pixel) const { return clips.x + pixel; }
    int Lower(int row) const { return top[row] + height[row] * 3 / 4; }
    int Upper(int row) const { return top[row] + height[row] / 4 + 1; }
    // Ctrl+S, the project read back.
    std::string Save() {
        EXPECT_TRUE(Ui().Save()) << Ui().Error();
        EXPECT_TRUE(Ui().WaitIdle()) << Ui().Error();
        return talvotest::ClipsProjectBytes(project);
    }
    bool TimeDrag(int from, int to, int y) {
        UiSession& ui = Ui();
        return ui.MouseDown(X(from), y) && ui.MouseMove(X((from + to) / 2), y) && ui.MouseMove(X(to), y) &&
               ui.MouseUp();
    }

    // A 4-second mono tone of sox's at the frequency, imported on a row of its own: its strip (none
    // when a step failed); the track pane in pane.
    UiWindow ImportTone(int hertz, UiWindow* pane) {
        UiSession& ui = Ui();
        *pane = ui.WaitWindow("Tracks");
        clips = ui.WaitWindow("Clips");
        const std::string tone = home.file("tone.wav");
        if (!*pane || !clips || !talvotest::RunTool("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 4 sine " +
                                                     std::to_string(hertz) + " vol 0.5")
                                      .Ok())
            return UiWindow{};
        return talvotest::ImportAudioRow(ui, tone, "tone");
    }

    UiWindow clips;
    std::vector<int> top, height;
    std::string project;
};

TEST_F(ClipsMuteUi, TimeDragsAndDoubleClicksMuteAndUnmuteAsOneUndoStepEach) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kMuteSong, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    project = home.file("mute.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("mute.tvp")) << ui.WindowList();
    // A click on empty space gives the pane the keys; Ctrl+Shift+M the mute mode.
    ASSERT_TRUE(ui.Click(X(120), Lower(1))) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+shift+m")) << ui.Error();
    const std::string plain = Save();
    const std::string noUndo = talvotest::ClipsUndoText(ui);

    // Escape during a drag leaves the project as it was and lets the mouse go. (Each press lies 3
    // pixels or more from the one before it, which would otherwise make a double click.)
    ASSERT_TRUE(ui.MouseDown(X(34), Lower(0))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(38), Lower(0))) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(Save() == plain) << "Escape is no edit";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), noUndo);

    // A drag along the lower half mutes a stretch: one undo step named after the edit.
    ASSERT_TRUE(TimeDrag(30, 40, Lower(0))) << ui.Error();
    const std::string muted = Save();
    EXPECT_TRUE(muted != plain) << "the stretch is muted";
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clip Mute");
    // The same drag along the upper half makes it sound again.
    ASSERT_TRUE(TimeDrag(30, 40, Upper(0))) << ui.Error();
    const std::string sounding = Save();
    EXPECT_TRUE(sounding != muted);
    // Undo and redo, a step each, give the saves back byte for byte.
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == muted);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == plain);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(Save() == muted);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(Save() == plain);

    // A double click on the lower half mutes the whole clip, which the pane shades: its pixels
    // are those from before blended with grey 100 at 100/255; the other clip's stay.
    const int px = X(45), py = top[0] + height[0] / 2, py1 = top[1] + height[1] / 2;
    const talvotest::UiScreenshot before = ui.Screenshot();
    ASSERT_TRUE(ui.DoubleClick(X(45), Lower(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const talvotest::UiScreenshot shaded = ui.Screenshot();
    for (int shift : {0, 8, 16}) {
        const int c = Channel(before.At(px, py), shift);
        EXPECT_NEAR(Channel(shaded.At(px, py), shift), (100 * 100 + c * 155) / 255, 2) << shift;
        EXPECT_EQ(Channel(shaded.At(px, py1), shift), Channel(before.At(px, py1), shift)) << "the other clip sounds";
    }
    EXPECT_TRUE(Save() != plain);
    // A double click on the upper half unmutes it again.
    ASSERT_TRUE(ui.DoubleClick(X(50), Upper(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.PixelAt(px, py), before.At(px, py)) << "no shade left";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A time drag of the mute tool over a MIDI clip's first note draws that note in screen colour
// 196, the muted events' colour, and leaves the note after the stretch in the contents colour;
// undoing the mute brings the first note's colour back.
TEST_F(ClipsMuteUi, NotesInAStretchMutedByTimeAreDrawnInTheMutedColour) {
    // Alpha's second note lies past the clip's name, at 100 to 105 pixels.
    const char* song =
        "0, 0, Header, 1, 3, 960\n"
        "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
        "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
        "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
        "2, 9600, Note_on_c, 0, 60, 100\n2, 10080, Note_off_c, 0, 60, 0\n"
        "2, 10080, End_track\n"
        "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
        "3, 1920, Note_on_c, 0, 60, 100\n3, 2400, Note_off_c, 0, 60, 0\n"
        "3, 2400, End_track\n"
        "0, 0, End_of_file\n";
    ASSERT_NO_FATAL_FAILURE(OpenSong(song, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    constexpr uint32_t kContents = 0x602010, kMuted = 0xD6D6D6;
    // The notes of Alpha's clip: the row of each in its column.
    auto noteY = [&](const talvotest::UiScreenshot& shot, int x) {
        for (int y = top[0] + 1; y < top[0] + height[0] - 1; ++y)
            if ((shot.At(X(x), y) & 0xFFFFFF) == kContents) return y;
        return -1;
    };
    const talvotest::UiScreenshot before = ui.Screenshot();
    const int first = noteY(before, 22), second = noteY(before, 102);
    ASSERT_GE(first, 0) << "the first note is drawn";
    ASSERT_GE(second, 0) << "the second note is drawn";
    ASSERT_TRUE(ui.Click(X(150), Lower(1)) && ui.Key("ctrl+shift+m")) << ui.Error();
    ASSERT_TRUE(TimeDrag(15, 30, Lower(0)) && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clip Mute");
    const talvotest::UiScreenshot muted = ui.Screenshot();
    // Between the clip's outline at 20 and its name's box from 24 on.
    for (int x = 21; x < 24; ++x) EXPECT_EQ(muted.At(X(x), first) & 0xFFFFFF, kMuted) << "the muted note at " << x;
    EXPECT_EQ(muted.At(X(102), second) & 0xFFFFFF, kContents) << "the note after the stretch sounds";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.PixelAt(X(22), first) & 0xFFFFFF, kContents) << "undone, the note sounds again";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A time drag of the mute tool over Alpha's first note (C4 at tick 1920) mutes it in playback:
// what the virtual output is sent holds Bravo's C4 and both E4s, not Alpha's C4, as the saved
// song does.
TEST_F(ClipsMuteUi, ANoteInAStretchMutedByTimeIsNotPlayed) {
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    const std::string capture = home.file("midi-capture.txt");
    environment.push_back({"TALVO_MIDI_CAPTURE", capture});
    ASSERT_NO_FATAL_FAILURE(OpenSong(kMuteSong, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Layout()) << ui.Error();
    ASSERT_TRUE(ui.Click(X(150), Lower(1)) && ui.Key("ctrl+shift+m")) << ui.Error();
    ASSERT_TRUE(TimeDrag(15, 30, Lower(0)) && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clip Mute");
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> saved = talvotest::NoteList(song);
    EXPECT_EQ(std::count_if(saved.begin(), saved.end(), [](const std::string& n) { return n.rfind("60@", 0) == 0; }), 1)
        << "the saved song holds Bravo's C4 only";

    const auto heard = [&](int key) {
        const std::vector<int> keys = talvotest::CapturedNotesSent(capture, 0);
        return std::count(keys.begin(), keys.end(), key);
    };
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    // The E4s come after every C4: once both are sent, every C4 that plays has been.
    ASSERT_TRUE(ui.WaitFor("both E4s", [&] { return heard(64) >= 2; })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(heard(60), 1) << "Alpha's muted C4 is not played";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A time drag of the mute tool over 1.0 to 2.0 s of an audio clip (a 4-second tone from the
// song's start, 10 pixels a quarter note at 120 BPM: 20 to 40 pixels) silences that stretch in the
// exported mix and leaves the rest as the tone sounds (sox).
TEST_F(ClipsMuteUi, ATimeMuteOfAnAudioClipSilencesItsStretchInTheExport) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kMuteSong, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    UiWindow pane;
    const UiWindow strip = ImportTone(1000, &pane);
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    const int rowTop = clips.y + (strip.y - pane.y), lower = rowTop + strip.height * 3 / 4;
    ASSERT_TRUE(ui.Click(X(120), lower) && ui.Key("ctrl+shift+m")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(20), lower) && ui.MouseMove(X(30), lower) && ui.MouseMove(X(40), lower) && ui.MouseUp() &&
                ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clip Mute");
    const std::string mix = home.file("muted.wav");
    ASSERT_TRUE(talvotest::ExportWave(ui, mix)) << ui.Error();
    const double tonePeak = talvotest::SoxStretchDb(home.file("tone.wav"), 0.1, 0.8, "Pk lev dB");
    // Muted, the stretch holds only the export's dither to 16 bits (a few steps).
    EXPECT_LT(talvotest::SoxStretchDb(mix, 1.05, 0.9, "Pk lev dB"), -60.0) << "the muted stretch";
    for (double from : {0.1, 2.1, 3.0})
        EXPECT_NEAR(talvotest::SoxStretchDb(mix, from, 0.8, "Pk lev dB"), tonePeak, 0.2) << "sounding at " << from << " s";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A time drag of the mute tool over 40 to 70 pixels of an audio clip (a mono tone at full swing
// in every column, 80 pixels long) draws the waveform there as a dotted outline: along its top
// edge every other pixel, nothing between its edges; outside the stretch, and after an undo, the
// waveform is solid.
TEST_F(ClipsMuteUi, AnAudioClipsMutedStretchIsADottedOutline) {
    TALVO_REQUIRE_COMMAND("sox");
    ASSERT_NO_FATAL_FAILURE(OpenSong(kMuteSong, "mute.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    UiWindow pane;
    const UiWindow strip = ImportTone(220, &pane);
    ASSERT_TRUE(strip) << ui.Error() << ui.WindowList();
    constexpr uint32_t kContents = 0x602010;
    const int rowTop = clips.y + (strip.y - pane.y), centre = rowTop + strip.height / 2;
    auto contents = [&](const talvotest::UiScreenshot& shot, int x, int y) {
        return (shot.At(X(x), y) & 0xFFFFFF) == kContents;
    };
    // The waveform's column at x: from the centre up and down while it is drawn.
    auto extent = [&](const talvotest::UiScreenshot& shot, int x, int* top, int* bottom) {
        *top = *bottom = centre;
        while (*top > rowTop && contents(shot, x, *top - 1)) --*top;
        while (*bottom < rowTop + strip.height - 1 && contents(shot, x, *bottom + 1)) ++*bottom;
        return contents(shot, x, centre) ? *bottom - *top + 1 : 0;
    };
    // Until the overview is built and drawn.
    talvotest::UiScreenshot solid;
    int top = -1, bottom = -1;
    for (int tries = 0; tries < 400; ++tries) {
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        solid = ui.Screenshot();
        if (extent(solid, 50, &top, &bottom) > 10) break;
    }
    ASSERT_GT(bottom - top, 10) << "no waveform";
    const int inside = (top + centre) / 2;
    const int lower = rowTop + strip.height * 3 / 4;
    ASSERT_TRUE(ui.Click(X(150), lower) && ui.Key("ctrl+shift+m")) << ui.Error();
    ASSERT_TRUE(TimeDrag(40, 70, lower) && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(talvotest::ClipsUndoText(ui), "&Undo Clip Mute");
    const talvotest::UiScreenshot dotted = ui.Screenshot();
    int onTop = 0;
    for (int x = 44; x < 54; ++x) {
        EXPECT_FALSE(contents(dotted, x, inside)) << "filled between the edges at " << x;
        onTop += contents(dotted, x, top);
    }
    EXPECT_EQ(onTop, 5) << "every other pixel of the top edge";
    for (int x : {35, 75}) {
        int t = 0, b = 0;
        EXPECT_EQ(extent(dotted, x, &t, &b), bottom - top + 1) << "solid outside the stretch at " << x;
    }
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    int t = 0, b = 0;
    EXPECT_EQ(extent(ui.Screenshot(), 50, &t, &b), bottom - top + 1) << "undone, solid again";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace clipsmuteui
