// Paste in the program as a user runs it: Copy of measure 2, the now time moved with Go to Time,
// Edit > Paste and the Paste dialog's OK, File > Save, then midicsv against awk over the source
// (the copy lands at the now time); Undo gives the unedited save byte for byte and Redo the pasted
// one.
// A Standard MIDI File another program (xclip) put on the clipboard pastes at the now time; a
// damaged one is refused with a message and changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::SortedLines;
using talvotest::UiSession;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 4800, Marker_t, \"Verse\"\n"
    "1, 15360, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 4000, Note_on_c, 0, 64, 80\n"
    "2, 4500, Note_off_c, 0, 64, 0\n"
    "2, 6000, Note_on_c, 0, 66, 75\n"
    "2, 7000, Note_off_c, 0, 66, 0\n"
    "2, 8700, Note_on_c, 0, 67, 60\n"
    "2, 9000, Note_off_c, 0, 67, 0\n"
    "2, 15360, End_track\n"
    "0, 0, End_of_file\n";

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
    // Edit > Paste and the dialog's OK with what it offers.
    bool PasteWithDialog() {
        UiSession& ui = Ui();
        return ui.OpenMenu("ep") && ui.WaitWindow("Paste &time:").id && ui.Key("Return") &&
               ui.WaitNoWindow("Paste &time:");
    }
};

TEST_F(PasteProgram, CopyMoveTheNowTimePasteUndoRedoAndPasteFromAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "paste-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    ASSERT_TRUE(SelectByTime("2:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eo")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("M&arkers")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("M&arkers")) << ui.Error();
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

}  // namespace
