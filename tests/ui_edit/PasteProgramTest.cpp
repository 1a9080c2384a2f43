// Paste in the program as a user runs it: Copy of measure 2, the now time moved with Go to Time,
// Edit > Paste and the Paste dialog's OK, File > Save, then midicsv against awk over the source
// (the copy lands at the now time); Undo gives the unedited save byte for byte and Redo the pasted
// one.
// A Standard MIDI File another program (xclip) put on the clipboard pastes at the now time; a
// damaged one is refused with a message and changes nothing. Edit > Cut over 2:1:000 .. 4:1:000 with
// Delete Hole takes two measures out (everything later 7680 ticks earlier, the first tempo kept at
// 0), and a sliding Paste at 2:1:000 puts them back whole, tempo changes and markers included. A
// copy in one running program pastes in another through the X clipboard.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

using talvotest::kFourNoteSongCsv;

// What another program offers: two notes of its own, at 0 and 480.
constexpr const char* kOtherCsv =
    "0, 0, Header, 1, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Note_on_c, 0, 72, 90\n"
    "1, 240, Note_off_c, 0, 72, 0\n"
    "1, 480, Note_on_c, 0, 74, 91\n"
    "1, 720, Note_off_c, 0, 74, 0\n"
    "1, 960, End_track\n"
    "0, 0, End_of_file\n";

constexpr const char* kRows = "($3==\"Note_on_c\" && $6>0) || $3==\"Marker_t\"";

class PasteProgram : public talvotest::EditSongTest {
protected:
    std::vector<std::string> Rows() {
        return SortedLines(talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '" + std::string(kRows) +
                                                " { $1=\"\"; print }'"));
    }
    std::vector<std::string> AwkOverSource(const std::string& program) {
        return SortedLines(talvotest::ToolLines("midicsv '" + source + "' | awk -F', *' '" + std::string(kRows) +
                                                " { t=$2; " + program + " }'"));
    }
    // The file's bytes offered on the clipboard by xclip as a Standard MIDI File. xclip's
    // background child takes the selection, and the server may not know it yet when the command
    // returns: the wait is until the clipboard gives the bytes back.
    bool OfferOnClipboard(const std::string& path) {
        UiSession& ui = Ui();
        const std::string bytes = FileBytes(path);
        return talvotest::RunTool("xclip -selection clipboard -t 'Standard MIDI File' -i '" + path +
                                  "' >/dev/null 2>&1 </dev/null")
                   .Ok() &&
               ui.WaitFor("the clipboard to offer " + path, [&] {
                   return talvotest::RunTool("xclip -o -selection clipboard -t 'Standard MIDI File' 2>/dev/null").out ==
                          bytes;
               });
    }
    // Edit > Copy over the range (Select by Time), the Copy dialog answered as it opens.
    bool CopyRange(const std::string& from, const std::string& thru) {
        UiSession& ui = Ui();
        return SelectByTime(from, thru) && ui.OpenMenu("eo") && ui.WaitWindow("M&arkers").id && ui.Key("Return") &&
               ui.WaitNoWindow("M&arkers");
    }
    // Edit > Paste and the dialog's OK with what it offers.
    bool PasteWithDialog() {
        UiSession& ui = Ui();
        return ui.OpenMenu("ep") && ui.WaitWindow("Paste &time:").id && ui.Key("Return") &&
               ui.WaitNoWindow("Paste &time:");
    }
};

// 4/4 at 960 a quarter, 3/4 from measure 4 (11520); tempo changes and markers before, inside and
// after measures 2 and 3 (3840 .. 11520); no note sounds over either end of that range.
constexpr const char* kCutCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 1920, Tempo, 400000\n"
    "1, 2500, Marker_t, \"Intro\"\n"
    "1, 4800, Tempo, 450000\n"
    "1, 5000, Marker_t, \"Verse\"\n"
    "1, 11520, Time_signature, 3, 2, 24, 8\n"
    "1, 11520, Tempo, 600000\n"
    "1, 13000, Marker_t, \"Coda\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 8000, Note_on_c, 0, 65, 70\n"
    "2, 8100, Note_off_c, 0, 65, 0\n"
    "2, 12000, Note_on_c, 0, 69, 50\n"
    "2, 12500, Note_off_c, 0, 69, 0\n"
    "2, 15000, Note_on_c, 0, 71, 40\n"
    "2, 15300, Note_off_c, 0, 71, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

constexpr const char* kMapRows =
    "($3==\"Note_on_c\" && $6>0) || $3==\"Tempo\" || $3==\"Time_signature\" || $3==\"Marker_t\"";

TEST_F(PasteProgram, CutWithTheSpanRemovedThenASlidingPasteBringsItBack) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kCutCsv, "cut-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto rows = [](const std::string& path, const std::string& program) {
        return SortedLines(talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '" + std::string(kMapRows) +
                                                " { t=$2; " + program + " }'"));
    };

    ASSERT_TRUE(SelectByTime("2:01:000", "4:01:000")) << ui.Error();
    // Edit > Cut: Delete Hole, then tempo changes, meter changes (offered with the hole) and markers.
    ASSERT_TRUE(ui.OpenMenu("ec")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Delete &Hole").id) << ui.Error();
    ASSERT_TRUE(ui.Type("htma")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Delete &Hole")) << ui.Error();
    const std::string cut = Saved();
    EXPECT_EQ(rows(song, "$1=\"\"; print"),
              rows(source, "if (t>=3840 && t<11520) next; if (t>=11520) $2=t-7680; $1=\"\"; print"));
    EXPECT_EQ(rows(song, "if ($3==\"Tempo\") { print $2; exit }"), std::vector<std::string>{"0"});
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), cut);

    // Edit > Paste at 2:1:000, the advanced half opened and the existing material slid later.
    ASSERT_TRUE(GoToTime("2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ep")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Paste &time:").id) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+d")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("E&xisting material:").id) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+x End Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Paste &time:")) << ui.Error();
    const std::string pasted = Saved();
    // Back as the program first saved them (a tempo keeps the program's own resolution); at 2:1:000
    // the clipboard's lead stands: the tempo in force there, 400000 from 1920 on.
    const std::string first = home.file("unedited.mid");
    std::ofstream(first, std::ios::binary) << unedited;
    EXPECT_EQ(rows(song, "if (t==3840) next; $1=\"\"; print"), rows(first, "$1=\"\"; print")) << ui.Error();
    EXPECT_EQ(rows(song, "if (t==3840) { $1=\"\"; print }"), std::vector<std::string>{" 3840 Tempo 400000"})
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), cut);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), pasted);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PasteProgram, CopyMoveTheNowTimePasteUndoRedoAndPasteFromAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFourNoteSongCsv, "paste-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    ASSERT_TRUE(CopyRange("2:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(GoToTime("5:01:000")) << ui.Error();
    ASSERT_TRUE(PasteWithDialog()) << ui.Error();
    const std::string pasted = Saved();
    // Measure 2's notes and marker again from 5:1, 11520 ticks later.
    EXPECT_EQ(Rows(), AwkOverSource("$1=\"\"; print; if (t>=3840 && t<7680) { $2=t+11520; print }")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), pasted);

    if (access("/usr/bin/xclip", X_OK) != 0) {
        if (talvotest::InCi()) ADD_FAILURE() << "xclip is not installed";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
        return;
    }
    // Another program's Standard MIDI File, without our trailer: its whole length is pasted at
    // 7:1 (23040).
    const std::string other = home.file("other.mid");
    std::ofstream(home.file("other.csv")) << kOtherCsv;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("other.csv") + "' '" + other + "'").Ok());
    ASSERT_TRUE(OfferOnClipboard(other)) << ui.Error();
    ASSERT_TRUE(GoToTime("7:01:000")) << ui.Error();
    ASSERT_TRUE(PasteWithDialog()) << ui.Error();
    const std::string fromOther = Saved();
    std::vector<std::string> expected =
        AwkOverSource("$1=\"\"; print; if (t>=3840 && t<7680) { $2=t+11520; print }");
    expected.push_back(" 23040 Note_on_c 0 72 90");
    expected.push_back(" 23520 Note_on_c 0 74 91");
    EXPECT_EQ(Rows(), SortedLines(expected)) << ui.Error();

    // Bytes that are no MIDI file: a message, nothing pasted.
    std::ofstream(home.file("junk.bin"), std::ios::binary) << std::string("MThd\0\0\0\6junk-not-a-song", 23);
    ASSERT_TRUE(OfferOnClipboard(home.file("junk.bin"))) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ep")) << ui.Error();
    // The message box, named as the program is (the main window's name holds the song's too).
    EXPECT_TRUE(ui.WaitFor("the message box", [&] {
        for (const talvotest::UiWindow& w : ui.FindWindows("Talvo"))
            if (w.name == "Talvo") return true;
        return false;
    })) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_EQ(Saved(), fromOther);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Measure 2 copied in this program and pasted at 3:1:000 into another one, running beside it with
// a home and a song of its own (kOtherCsv): the other program's save holds its own two notes and
// the copied notes and marker 3840 ticks later than they were.
TEST_F(PasteProgram, ACopyInOneProgramPastesInAnother) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFourNoteSongCsv, "copy-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(CopyRange("2:01:000", "3:01:000")) << ui.Error();

    talvotest::TempDir otherHome;
    const std::string otherSong = otherHome.file("other.mid");
    std::ofstream(otherHome.file("other.csv")) << kOtherCsv;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + otherHome.file("other.csv") + "' '" + otherSong + "'").Ok());
    const std::string otherSource = otherHome.file("other-source.mid");
    ASSERT_TRUE(talvotest::RunTool("cp '" + otherSong + "' '" + otherSource + "'").Ok());
    UiSession other(TALVO_APP_PROGRAM, otherHome.path(), {otherSong});
    ASSERT_TRUE(other.Start()) << other.Error();
    ASSERT_TRUE(other.OpenMenu("tg") && other.WaitWindow("Go to Time").id && other.Key("Home shift+End") &&
                other.Type("3:01:000") && other.Key("Return") && other.WaitNoWindow("Go to Time"))
        << other.Error();
    ASSERT_TRUE(other.OpenMenu("ep") && other.WaitWindow("Paste &time:").id && other.Key("Return") &&
                other.WaitNoWindow("Paste &time:"))
        << other.Error();
    ASSERT_TRUE(other.OpenMenu("fs")) << other.Error();
    EXPECT_EQ(SortedLines(talvotest::ToolLines("midicsv '" + otherSong + "' | awk -F', *' '" + std::string(kRows) +
                                               " { $1=\"\"; print }'")),
              SortedLines({" 0 Note_on_c 0 72 90", " 480 Note_on_c 0 74 91", " 7840 Note_on_c 0 64 80",
                           " 8640 Marker_t \"Verse\"", " 9840 Note_on_c 0 66 75"}))
        << other.Error();
    EXPECT_EQ(other.Quit(), 0) << other.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Measure 2 copied and pasted at 5:1:000 three times (the dialog's repetitions typed, the repeat
// length the copy's, Link Repetitions ticked): its notes and marker at 11520 + k x 3840 for k = 0,
// 1, 2. With the repetitions selected Unlink Clips is offered, as it is only for clips sharing
// their events. Undo and redo give the saves byte for byte.
TEST_F(PasteProgram, ThreeLinkedRepetitionsLandAMeasureApart) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFourNoteSongCsv, "repeat-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(CopyRange("2:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(GoToTime("5:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ep")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Paste &time:").id) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+p Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("3")) << ui.Error();
    // The advanced half: Link Repetitions, offered once there is more than one.
    ASSERT_TRUE(ui.Key("alt+d")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Link repetitions").id) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+l Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Paste &time:")) << ui.Error();
    const std::string pasted = Saved();
    EXPECT_EQ(Rows(), AwkOverSource("$1=\"\"; print; if (t>=3840 && t<7680) for (k=0; k<3; ++k) { $2=t+11520+k*3840; "
                                    "print }"))
        << ui.Error();
    ASSERT_TRUE(SelectByTime("5:01:000", "8:01:000")) << ui.Error();
    EXPECT_TRUE(MenuItemEnabled("e", "Un&link Clips...")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), pasted);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
