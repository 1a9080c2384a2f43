// Clips between two running copies of the program, each with its own settings folder, on one X
// server: copied in one and pasted in the other, and dragged from one clips pane onto the
// other's, which takes them as a Standard MIDI File (the clip drag format names its process, so
// neither copy takes the other's drag for one of its own). A third client that offers the clip
// drag format of the receiving copy, with a payload naming that copy and its live view, is not
// taken for an inside drag either: its MIDI data is pasted, and without MIDI data nothing is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FolderEntries.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/XdndFileSource.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

// Ten pixels a quarter (960 ticks) at the pane's first zoom: Alpha's clip from 20 to 50 px.
const char* kTarget =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 1920, Note_on_c, 0, 60, 100\n2, 4800, Note_off_c, 0, 60, 0\n"
    "2, 4800, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 1920, Note_on_c, 0, 62, 100\n3, 2400, Note_off_c, 0, 62, 0\n"
    "3, 2400, End_track\n"
    "0, 0, End_of_file\n";

// The other copy's song: one clip of two notes on Charlie, from 1920 to 4320.
const char* kOther =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Charlie\"\n"
    "2, 1920, Note_on_c, 0, 76, 100\n2, 2400, Note_off_c, 0, 76, 0\n"
    "2, 3840, Note_on_c, 0, 77, 100\n2, 4320, Note_off_c, 0, 77, 0\n"
    "2, 4320, End_track\n"
    "0, 0, End_of_file\n";

// One track with one note 70 from 0 to 480.
const char* kOutside =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 70, 100\n2, 480, Note_off_c, 0, 70, 0\n2, 480, End_track\n"
    "0, 0, End_of_file\n";

class ClipsTwoPrograms : public talvotest::EditSongTest {
protected:
    // The note-ons of a saved song: track number to "tick key" lines.
    static std::map<int, std::vector<std::string>> NotesOf(const std::string& path) {
        std::map<int, std::vector<std::string>> out;
        for (const std::string& line : talvotest::ToolLines(
                 "midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2, $5}'")) {
            const size_t space = line.find(' ');
            out[std::atoi(line.c_str())].push_back(line.substr(space + 1));
        }
        return out;
    }
    // The keyboard to a copy's main window, as a window manager gives it to the window clicked.
    static bool Focus(UiSession& ui) {
        return talvotest::RunTool("xdotool windowfocus --sync " + std::to_string(ui.Main().id)).Ok() && ui.WaitIdle();
    }
    // The first copy's save, with the keyboard given to it first.
    std::string SavedA() {
        EXPECT_TRUE(Focus(Ui())) << Ui().Error();
        return Saved();
    }
    std::map<int, std::vector<std::string>> Notes() {
        SavedA();
        return NotesOf(song);
    }
    std::string MidiFile(const char* csv, const std::string& name) {
        const std::string text = home.file(name + ".csv"), mid = home.file(name);
        std::ofstream(text) << csv;
        return talvotest::RunTool("csvmidi '" + text + "' '" + mid + "'").Ok() ? mid : std::string();
    }
};

TEST_F(ClipsTwoPrograms, ClipsGoFromOneRunningCopyToAnotherAsMidiAndAForgedInsideDragIsNotTaken) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kTarget, "target.mid"));
    if (!Ready()) return;
    UiSession& a = Ui();
    // The first copy's main window keeps to the screen's top half, the second's to the bottom
    // half: neither covers the other, whichever is raised.
    ASSERT_TRUE(talvotest::RunTool("xdotool windowsize --sync " + std::to_string(a.Main().id) + " 1280 550").Ok() &&
                a.WaitIdle())
        << a.Error();
    const UiWindow paneA = a.WaitWindow("Tracks"), clipsA = a.WaitWindow("Clips"), alpha = a.WaitWindow("Alpha");
    ASSERT_TRUE(paneA && clipsA && alpha && a.WaitIdle()) << a.Error();
    const int alphaY = clipsA.y + (alpha.y - paneA.y) + alpha.height / 2;

    // The second copy, with its own settings folder, its window moved to the bottom half.
    talvotest::TempDir homeB;
    const std::string songB = homeB.file("other.mid");
    {
        const std::string text = homeB.file("other.csv");
        std::ofstream(text) << kOther;
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + text + "' '" + songB + "'").Ok());
    }
    UiSession b(TALVO_APP_PROGRAM, homeB.path(), {songB});
    // Its temporary files, the file its drag out hands over among them, in a folder of the test's.
    talvotest::TempDir tempB;
    b.SetEnvironment("TMPDIR", tempB.path());
    ASSERT_TRUE(b.Start()) << b.Error();
    ASSERT_NE(b.Pid(), a.Pid());
    ASSERT_TRUE(b.MoveWindow(b.Main(), 0, 560)) << b.Error();
    const UiWindow paneB = b.WaitWindow("Tracks"), clipsB = b.WaitWindow("Clips"), charlie = b.WaitWindow("Charlie");
    ASSERT_TRUE(paneB && clipsB && charlie && b.WaitIdle()) << b.Error();
    ASSERT_GE(clipsB.y, 560) << "the second copy's window moved";
    ASSERT_LT(alphaY + alpha.height, 560) << "the first copy's rows are above the second's window";
    const int charlieY = clipsB.y + (charlie.y - paneB.y) + charlie.height / 2;
    // Two points of the clip from 20 to 45 px, far enough apart that a click at one and a press
    // at the other are no double click.
    const int charlieClipX = clipsB.x + 36, charliePressX = clipsB.x + 29;

    // Copied in the second copy, pasted in the first at 6:1 (19200) on Alpha: the clip's notes
    // keep their places in it.
    ASSERT_TRUE(Focus(b) && b.Click(charlieClipX, charlieY) && b.WaitIdle()) << b.Error();
    ASSERT_TRUE(b.OpenMenu("eo") && b.WaitWindow("M&arkers") && b.Key("Return") && b.WaitNoWindow("M&arkers"))
        << b.Error();
    ASSERT_TRUE(Focus(a) && a.Click(clipsA.x + 5, alphaY) && a.WaitIdle()) << a.Error();
    ASSERT_TRUE(GoToTime("6:01:000")) << a.Error();
    ASSERT_TRUE(a.OpenMenu("ep") && a.WaitWindow("Paste &time:") && a.Key("Return") && a.WaitNoWindow("Paste &time:"))
        << a.Error();
    std::map<int, std::vector<std::string>> notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<std::string>{"1920 60", "19200 76", "21120 77"})) << "pasted from the other copy";
    EXPECT_EQ(notes[3], (std::vector<std::string>{"1920 62"}));
    ASSERT_TRUE(a.OpenMenu("eu")) << a.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes the paste back";

    // Dragged from the second copy onto Bravo's row of the first at 100 px (tick 9600): a
    // Standard MIDI File of the clip, which holds its notes at their times in the song they came
    // from (1920 and 3840), pasted from the file's start at the drop, one undo step; the second
    // copy keeps its clip.
    ASSERT_TRUE(Focus(b) && b.Save()) << b.Error();
    const std::string uneditedB = FileBytes(songB);
    ASSERT_FALSE(uneditedB.empty());
    const UiWindow bravo = a.WaitWindow("Bravo");
    ASSERT_TRUE(bravo) << a.Error();
    const int bravoY = clipsA.y + (bravo.y - paneA.y) + bravo.height / 2;
    ASSERT_TRUE(b.Click(charlieClipX, charlieY) && b.WaitIdle()) << b.Error();
    ASSERT_TRUE(b.MouseDown(charliePressX, charlieY) && b.MouseMove(charliePressX + 30, charlieY) &&
                b.MouseMove(clipsA.x + 90, bravoY) && b.MouseMove(clipsA.x + 100, bravoY) && b.MouseUp())
        << b.Error();
    ASSERT_TRUE(b.WaitIdle() && a.WaitIdle()) << a.Error();
    notes = Notes();
    EXPECT_EQ(notes[3], (std::vector<std::string>{"1920 62", "11520 76", "13440 77"})) << "dropped from the other copy";
    EXPECT_EQ(notes[2], (std::vector<std::string>{"1920 60"}));
    ASSERT_TRUE(Focus(b) && b.Save()) << b.Error();
    EXPECT_EQ(FileBytes(songB), uneditedB) << "the drag out copies: the second copy keeps its clip";
    const std::string dragFolder = "talvo-drag-" + std::to_string(b.Pid());
    EXPECT_EQ(talvotest::FolderEntries(tempB.path()), std::vector<std::string>{dragFolder});
    EXPECT_EQ(talvotest::FolderEntries(tempB.file(dragFolder)), std::vector<std::string>{"Clips.mid"});
    EXPECT_EQ(b.Quit(), 0) << b.Error();
    EXPECT_TRUE(talvotest::FolderEntries(tempB.path()).empty()) << "the drag's file went with the second copy";
    ASSERT_TRUE(Focus(a) && a.OpenMenu("eu")) << a.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo takes the drop back";

    // A drag inside the first copy, ended with Escape, gives its view a live token; Alpha's clip
    // stays selected.
    const int alphaClipX = clipsA.x + 42, alphaPressX = clipsA.x + 30;
    ASSERT_TRUE(a.Click(alphaClipX, alphaY) && a.WaitIdle()) << a.Error();
    ASSERT_TRUE(a.MouseDown(alphaPressX, alphaY) && a.MouseMove(alphaPressX + 40, alphaY) && a.Key("Escape") &&
                a.MouseUp() && a.WaitIdle())
        << a.Error();
    EXPECT_EQ(Saved(), unedited) << "Escape ends the inside drag with nothing changed";

    // A third client offers the first copy's own clip drag format, its payload naming that copy
    // and the token of its first view (process id and token, 4 bytes each, low byte first):
    // taken for an inside drag, Alpha's selected clip would move. Only MIDI data is asked for.
    char name[64];
    std::snprintf(name, sizeof name, "Fenwirth 7.0 ClipsView ProcessID=%x", unsigned(a.Pid()));
    std::string payload;
    for (unsigned v : {unsigned(a.Pid()), 1u})
        for (int i = 0; i < 4; ++i) payload += static_cast<char>((v >> (8 * i)) & 0xFF);
    const std::string outside = MidiFile(kOutside, "outside.mid");
    ASSERT_FALSE(outside.empty());
    talvotest::XdndFileSource source;
    ASSERT_TRUE(source.Open());
    bool answered = false;
    auto drop = [&](const std::vector<std::pair<std::string, std::string>>& offers) {
        std::thread t([&] { answered = source.DropOffersAt(offers, clipsA.x + 100, bravoY); });
        t.join();
    };
    drop({{name, payload}, {"audio/midi", FileBytes(outside)}});
    ASSERT_TRUE(answered);
    EXPECT_TRUE(source.Accepted());
    EXPECT_EQ(source.Asked(), (std::vector<std::string>{"audio/midi"}));
    ASSERT_TRUE(a.WaitIdle()) << a.Error();
    notes = Notes();
    EXPECT_EQ(notes[2], (std::vector<std::string>{"1920 60"})) << "Alpha's clip did not move";
    EXPECT_EQ(notes[3], (std::vector<std::string>{"1920 62", "9600 70"})) << "the MIDI data was pasted";
    ASSERT_TRUE(a.OpenMenu("eu")) << a.Error();
    EXPECT_EQ(Saved(), unedited);

    // The clip drag format alone: nothing asked for, the drop refused, nothing changed.
    drop({{name, payload}});
    ASSERT_TRUE(answered);
    EXPECT_FALSE(source.Accepted());
    EXPECT_TRUE(source.Asked().empty());
    ASSERT_TRUE(a.WaitIdle()) << a.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(a.Quit(), 0) << a.Error();
}

}  // namespace
