// Search, Search Next and Insert Marker from the program's menus, as a user runs them: the now
// time read back from the Go to Time dialog walks over the C4 notes that midicsv lists in the
// source; past the last one the program asks whether to search again from the start, and No
// leaves the now time where it was. A marker inserted at the now time lands there in the saved
// file, and Ctrl+Z gives the unedited save byte for byte, Ctrl+Y the edited one. The tempo dialog
// at the now time changes the tempo in effect there (where it starts) or inserts one at the now
// time; with a marker that makes three steps, undone to the unedited save and redone to the
// edited one byte for byte; a tempo outside 8..1000 beats a minute is refused with a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"Verse\"\n"
    "1, 9600, End_track\n"
    "2, 0, Start_track\n"
    "2, 240, Note_on_c, 0, 62, 90\n"
    "2, 400, Note_off_c, 0, 62, 0\n"
    "2, 480, Note_on_c, 0, 60, 100\n"
    "2, 700, Note_off_c, 0, 60, 0\n"
    "2, 1920, Note_on_c, 0, 64, 80\n"
    "2, 2200, Note_off_c, 0, 64, 0\n"
    "2, 4800, Note_on_c, 0, 60, 70\n"
    "2, 5000, Note_off_c, 0, 60, 0\n"
    "2, 6000, Note_on_c, 0, 67, 60\n"
    "2, 6500, Note_off_c, 0, 67, 0\n"
    "2, 9600, End_track\n"
    "0, 0, End_of_file\n";

class SearchMarkerProgram : public talvotest::EditSongTest {
protected:
    // The question whether to search again from the start (its text is a label of the box).
    bool WaitQuestion() {
        UiSession& ui = Ui();
        return ui.WaitFor("the question", [&] { return !ui.FindWindows("Search again from the beginning").empty(); });
    }
    // Edit > Insert Marker at the now time: the marker dialog, its name typed over.
    bool InsertMarker(const std::string& name) {
        UiSession& ui = Ui();
        return ui.OpenMenu("ek") && ui.WaitTopWindow("Marker").id && ui.Type(name) && ui.Key("Return") &&
               ui.WaitNoTopWindow("Marker");
    }
    // The button of the open message box (its window is named as the program is).
    bool Answer(const std::string& button) {
        UiSession& ui = Ui();
        const UiWindow b = ui.WaitWindow(button);
        return b && ui.Click(b.CentreX(), b.CentreY()) && ui.WaitNoWindow(button);
    }
};

TEST_F(SearchMarkerProgram, SearchForC4WalksTheNowTimeOverItsNotesAndNoAtTheEndLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "find-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    std::vector<long> c4;
    for (const std::string& line :
         talvotest::ToolLines("midicsv '" + source + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 && $5==60 {print $2}'"))
        c4.push_back(std::atol(line.c_str()));
    ASSERT_EQ(c4.size(), 2u);
    ASSERT_EQ(NowTicks(), 0) << ui.Error();

    // Transport > Search: the event filter, named for the search, with the key range 60..60 (C5,
    // as the program names notes).
    ASSERT_TRUE(ui.OpenMenu("th")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Search")) << ui.Error();
    ASSERT_TRUE(ui.Type("k")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("C5")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("C5")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Search")) << ui.Error();
    EXPECT_EQ(NowTicks(), c4[0]) << ui.Error();

    // Transport > Search Next: the second C4.
    ASSERT_TRUE(ui.OpenMenu("ta")) << ui.Error();
    EXPECT_EQ(NowTicks(), c4[1]) << ui.Error();

    // Past the last one: the question, and No leaves the now time.
    ASSERT_TRUE(ui.OpenMenu("ta")) << ui.Error();
    ASSERT_TRUE(WaitQuestion()) << ui.Error();
    ASSERT_TRUE(Answer("&No")) << ui.Error();
    EXPECT_EQ(NowTicks(), c4[1]) << ui.Error();

    // A search that found nothing starts again at the now time, which holds the last C4; past it
    // the question again, and Yes goes on from the start, to the first C4. Searching changed
    // nothing in the song.
    ASSERT_TRUE(ui.OpenMenu("ta")) << ui.Error();
    EXPECT_EQ(NowTicks(), c4[1]) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ta")) << ui.Error();
    ASSERT_TRUE(WaitQuestion()) << ui.Error();
    ASSERT_TRUE(Answer("&Yes")) << ui.Error();
    EXPECT_EQ(NowTicks(), c4[0]) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(SearchMarkerProgram, AMarkerInsertedAtTheNowTimeIsOneStepUndoneAndRedoneByteForByte) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "flag-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string markers = " | awk -F', *' '$3==\"Marker_t\" {print $2, $4}'";

    // Edit > Insert Marker at 2:3:000 (5760).
    ASSERT_TRUE(GoToTime("2:03:000")) << ui.Error();
    ASSERT_TRUE(InsertMarker("Bridge")) << ui.Error();
    const std::string edited = Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + markers),
              (std::vector<std::string>{"3840 \"Verse\"", "5760 \"Bridge\""}));
    // The rest as it was: every row of the unedited save but the new marker's (the first track
    // now ends at it).
    const std::string before = home.file("unedited.mid"), rest = " | grep -v -e Bridge -e '^1, .*End_track'";
    std::ofstream(before, std::ios::binary) << unedited;
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + rest), talvotest::ToolLines("midicsv '" + before + "'" + rest));

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    EXPECT_EQ(Saved(), edited);

    // Cancel in the dialog inserts nothing and makes no step: one undo is back at the start.
    ASSERT_TRUE(GoToTime("3:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ek")) << ui.Error();
    ASSERT_TRUE(ui.WaitTopWindow("Marker")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoTopWindow("Marker")) << ui.Error();
    EXPECT_EQ(Saved(), edited);
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(SearchMarkerProgram, AMarkerAndTempoChangesAtTheNowTimeUndoToTheUneditedSave) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "tempo-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string tempos = " | awk -F', *' '$3==\"Tempo\" {print $2, $4}'";
    // Edit > Insert Tempo Change: the tempo typed over, the insert choice taken when asked.
    const auto tempo = [&](const std::string& bpm, bool insert) {
        return ui.OpenMenu("ea") && ui.WaitWindow("&Change the tempo").id && (!insert || ui.Key("alt+i")) &&
               ui.Key("alt+t") && ui.Key("Home shift+End") && ui.Type(bpm) && ui.Key("Return") &&
               ui.WaitNoWindow("&Change the tempo");
    };

    ASSERT_TRUE(GoToTime("2:03:000")) << ui.Error();
    ASSERT_TRUE(InsertMarker("Bridge")) << ui.Error();
    // The tempo in effect at 2:3:000 is the first: 150 beats a minute from 0 (400000 us a beat).
    ASSERT_TRUE(tempo("150", false)) << ui.Error();
    Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + tempos), (std::vector<std::string>{"0 400000"}));
    // Inserted at the now time: 96 beats a minute (625000 us) from 5760.
    ASSERT_TRUE(tempo("96", true)) << ui.Error();
    const std::string edited = Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + tempos),
              (std::vector<std::string>{"0 400000", "5760 625000"}));
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Marker_t\" {print $2, $4}'"),
              (std::vector<std::string>{"3840 \"Verse\"", "5760 \"Bridge\""}));

    // Too slow a tempo: the message, then Cancel; no step is made.
    ASSERT_TRUE(ui.OpenMenu("ea")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Change the tempo")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("Home shift+End") && ui.Type("5") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("between 8.00 and 1000.00")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("between 8.00 and 1000.00")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Change the tempo")) << ui.Error();
    EXPECT_EQ(Saved(), edited);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
    EXPECT_EQ(Saved(), edited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

TEST_F(SearchMarkerProgram, AMarkerInsertedMakesClosingAskAboutSavingTheChange) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "ask-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(InsertMarker("Bridge")) << ui.Error();
    // The step is filed by the window thread's command: closing must see the project as changed.
    ASSERT_TRUE(ui.RequestClose()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save changes to")) << ui.Error() << ui.WindowList();
    (void)ui.Key("n");
    EXPECT_EQ(ui.WaitExit(), 0) << ui.Error();
}
