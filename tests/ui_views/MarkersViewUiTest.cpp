// The markers view as a user meets it: View > Markers lists the song's markers ("L" or "U", the
// time code at 120 a minute, measure:beat:tick and the name, as the list gives its lines); Insert
// adds one at the now time through the marker dialog, or named A1, A2 without it while the
// transport plays; Delete removes the selected ones as one undo step; the bar's lock button locks
// or unlocks the selection without moving a marker. Each change is read back with midicsv on the
// program's save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;
using talvotest::UiWindow;

// 4/4 at 120 a quarter: a measure is two seconds, 3840 ticks.
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"Verse\"\n"
    "1, 7680, Marker_t, \"Chorus\"\n"
    "1, 11520, Marker_t, \"Bridge\"\n"
    "1, 19200, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 480, Note_off_c, 0, 60, 0\n"
    "2, 19200, Note_on_c, 0, 62, 100\n"
    "2, 19680, Note_off_c, 0, 62, 0\n"
    "2, 19680, End_track\n"
    "0, 0, End_of_file\n";

using Lines = std::vector<std::string>;

class MarkersViewUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "markers.mid"));
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vm")) << ui.Error();
        list = ui.WaitWindow("Markers List");
        bar = ui.WaitWindow("Markers Tools");
        ASSERT_TRUE(list && bar && ui.WaitIdle()) << ui.Error();
    }
    // The list's lines as it gives them.
    Lines Shown() { return talvotest::SplitLines(Ui().WindowItems(list.id)); }
    bool WaitShown(const Lines& lines) {
        return Ui().WaitFor("the markers listed", [&] { return Shown() == lines; });
    }
    // "tick name" of each marker of the program's save (locked ones are written as cue points).
    Lines SavedMarkers() {
        Saved();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Marker_t\" || $3==\"Cue_point_t\" {print $2, $4}'");
    }
    // The first line, clicked near its top: the caret and the only selected line.
    bool ClickFirstLine() { return Ui().Click(list.x + 40, list.y + 5) && Ui().WaitIdle(); }
    // A look at the screen kept where TALVO_TEST_SHOTS names a folder.
    void Shot(const std::string& name) {
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) Ui().SaveScreenshot(std::string(folder) + "/" + name);
    }
    bool ClickLock() { return Ui().Click(bar.x + 6 + 11, bar.y + 2 + 11) && Ui().WaitIdle(); }

    UiWindow list, bar;
};

TEST_F(MarkersViewUi, ListsInsertsAndDeletesSeveralAsOneStep) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    Shot("markers-view.png");
    ASSERT_TRUE(WaitShown({"U 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    Shot("markers-view.png");

    // Insert at the now time (measure 6) through the dialog.
    ASSERT_TRUE(ClickFirstLine()) << ui.Error();
    ASSERT_TRUE(GoToTime("6:1:0")) << ui.Error();
    ASSERT_TRUE(ui.Key("Insert")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Lock SMPTE")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Outro") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(WaitShown({"U 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge",
                           "U 00:00:10:00 6:1:000 Outro"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    EXPECT_EQ(SavedMarkers(), (Lines{"3840 \"Verse\"", "7680 \"Chorus\"", "11520 \"Bridge\"", "19200 \"Outro\""}));
    const std::string withOutro = FileBytes(song);

    // Verse and Chorus selected, then deleted together.
    ASSERT_TRUE(ClickFirstLine() && ui.Key("shift+Down") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(WaitShown({"U 00:00:06:00 4:1:000 Bridge", "U 00:00:10:00 6:1:000 Outro"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    EXPECT_EQ(SavedMarkers(), (Lines{"11520 \"Bridge\"", "19200 \"Outro\""}));
    // One undo gives both back.
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(WaitShown({"U 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge",
                           "U 00:00:10:00 6:1:000 Outro"}))
        << ui.Error();
    EXPECT_EQ(SavedMarkers(), (Lines{"3840 \"Verse\"", "7680 \"Chorus\"", "11520 \"Bridge\"", "19200 \"Outro\""}));
    EXPECT_EQ(FileBytes(song), withOutro) << "the undone delete is not the earlier save";
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "undoing the insert does not give the song as it was";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// File > Print Preview and its Print put every marker into the PDF file named: under a heading with the
// project's title and the column headings, a line each with its time code, measure:beat:tick
// and name, as pdftotext reads them; File > Print Font sets the size they print in.
TEST_F(MarkersViewUi, PrintPreviewPrintsEveryMarkerUnderTheTitle) {
    if (!Ready()) return;
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    UiSession& ui = Ui();
    ASSERT_TRUE(WaitShown({"U 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge"}))
        << ui.Error();
    ASSERT_TRUE(ClickFirstLine()) << ui.Error();
    const std::string pdf = song.substr(0, song.rfind('/')) + "/markers.pdf";
    ASSERT_TRUE(ui.PrintFromPreview("fw", pdf)) << ui.Error() << ui.WindowList();
    ui.WaitFor("the printout", [&] { return access(pdf.c_str(), R_OK) == 0; });
    ASSERT_EQ(access(pdf.c_str(), R_OK), 0) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS"))
        talvotest::RunTool("cp '" + pdf + "' '" + std::string(folder) + "/markers-print.pdf'");
    // Each printed line with its runs of blanks as one.
    Lines printed;
    for (const std::string& line : talvotest::ToolLines("pdftotext -layout '" + pdf + "' -")) {
        std::string one;
        for (char c : line)
            if (c != '\f' && (c != ' ' || (!one.empty() && one.back() != ' '))) one += c;  // pages end in a form feed
        while (!one.empty() && one.back() == ' ') one.pop_back();
        if (!one.empty()) printed.push_back(one);
    }
    std::string all;
    for (const std::string& line : printed) all += line + "\n";
    ASSERT_GE(printed.size(), 5u) << all;
    EXPECT_EQ(printed[0], "Markers of markers.mid") << all;
    EXPECT_EQ(printed[1], "SMPTE Lock M:B:T Name") << all;
    EXPECT_EQ(Lines(printed.begin() + 2, printed.end()),
              (Lines{"00:00:02:00 2:1:000 Verse", "00:00:04:00 3:1:000 Chorus", "00:00:06:00 4:1:000 Bridge"}))
        << all;

    // File > Print Font: 14 points in place of 10 print the lines 1.4 times as tall.
    auto lineHeight = [&](const std::string& file) {
        for (const std::string& line : talvotest::ToolLines("pdftotext -bbox '" + file + "' -"))
            if (line.find(">Verse<") != std::string::npos) {
                const double top = std::stod(line.substr(line.find("yMin=\"") + 6));
                const double bottom = std::stod(line.substr(line.find("yMax=\"") + 6));
                return bottom - top;
            }
        return 0.0;
    };
    const double small = lineHeight(pdf);
    ASSERT_GT(small, 0.0);
    ASSERT_TRUE(ui.OpenMenu("fr")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("AaBbYyZz")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+s Down Down Down Return")) << ui.Error();  // 10, 11, 12, 14
    ASSERT_TRUE(ui.WaitNoWindow("AaBbYyZz")) << ui.Error();
    const std::string larger = song.substr(0, song.rfind('/')) + "/larger.pdf";
    ASSERT_TRUE(ui.PrintFromPreview("fw", larger)) << ui.Error() << ui.WindowList();
    ui.WaitFor("the second printout", [&] { return access(larger.c_str(), R_OK) == 0; });
    EXPECT_NEAR(lineHeight(larger) / small, 1.4, 0.1);

    // A pipe in the printout's place is refused by name, as a save refuses it, and stays a pipe.
    const std::string pipe = song.substr(0, song.rfind('/')) + "/pipe.pdf";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(ui.OpenMenu("fw") && ui.WaitTopWindow("Print Preview") && ui.WaitIdle() && ui.Key("alt+p") &&
                ui.WaitNoTopWindow("Print Preview") && ui.WaitTopWindow("Print") && ui.WaitIdle() && ui.Type(pipe) &&
                ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("already exists") && ui.Key("y") && ui.WaitNoTopWindow("Print")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("Could not print to")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Could not print to")) << ui.Error();
    struct stat st{};
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(access((pipe + ".part").c_str(), F_OK), 0);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(MarkersViewUi, LockingAMixedSelectionUnlocksAllThenLocksAllWithoutMovingThem) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickFirstLine() && ClickLock()) << ui.Error();
    ASSERT_TRUE(WaitShown({"L 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    Shot("markers-locked.png");
    ASSERT_TRUE(ClickFirstLine() && ui.Key("shift+Down") && ui.WaitIdle() && ClickLock()) << ui.Error();
    ASSERT_TRUE(WaitShown({"U 00:00:02:00 2:1:000 Verse", "U 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    ASSERT_TRUE(ClickLock()) << ui.Error();
    ASSERT_TRUE(WaitShown({"L 00:00:02:00 2:1:000 Verse", "L 00:00:04:00 3:1:000 Chorus", "U 00:00:06:00 4:1:000 Bridge"}))
        << ui.Error() << "\n" << ui.WindowItems(list.id);
    EXPECT_EQ(SavedMarkers(), (Lines{"3840 \"Verse\"", "7680 \"Chorus\"", "11520 \"Bridge\""})) << "a locked marker moved";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The last marker alone selects from it (measure 4) to the end of the song's last event (the note
// at 19200, 480 long: 6:01:480), as Select by Time shows the range it opens on.
TEST_F(MarkersViewUi, SelectingTheLastMarkerSelectsToTheLastEvent) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickFirstLine() && ui.Key("Down Down") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("et") && ui.WaitWindow("Select by Time")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("6:01:480")) << ui.Error() << "\n" << ui.WindowList();
    EXPECT_FALSE(ui.FindWindows("4:01:000").empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Select by Time")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(MarkersViewUi, WhilePlayingInsertNamesTheMarkersWithoutADialog) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ClickFirstLine()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Insert") && ui.WaitIdle() && ui.Key("Insert")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("A1 and A2 listed", [&] {
        int named = 0;
        for (const std::string& line : Shown())
            if (line.size() > 3 && (line.substr(line.size() - 3) == " A1" || line.substr(line.size() - 3) == " A2")) ++named;
        return named == 2;
    })) << ui.Error() << "\n" << ui.WindowItems(list.id);
    EXPECT_TRUE(ui.FindWindows("Lock SMPTE").empty()) << "a marker dialog opened";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    Lines names;
    for (const std::string& line : SavedMarkers()) names.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(names.size(), 5u);
    EXPECT_NE(std::find(names.begin(), names.end(), "\"A1\""), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "\"A2\""), names.end());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
