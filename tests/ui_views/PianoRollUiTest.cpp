// The piano roll as a user meets it: View > Piano Roll opens it on the song's track; its notes sit
// at the pixels the grid's mapping gives (x = ticks x 96 / 960 from the grid's left edge, rows one
// below another from pitch 127 down, their height read off note 60); the select tool drags a note
// a quarter later and a row up, Ctrl at the release copies, a rubber band and Delete remove notes,
// the draw tool (D) puts a note of the step length where it is clicked and, with Alt held at the
// press, erases the notes it passes; Escape in the middle of a gesture writes nothing. Each edit
// is checked in the program's save with midicsv, undone back to the save before it byte for byte
// and redone to the one after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv = pianorollui::kThreeNotesCsv;

using pianorollui::kTrackColour;
using pianorollui::Notes;
using pianorollui::NotesSent;

class PianoRollUi : public talvotest::EditSongTest {
protected:
    // The grid's geometry read off the screen: the top of pitch 60's row and the row height, from
    // the fill of note 60 (its outline is one pixel inside the row on every side).
    bool Measure() { return pianorollui::MeasureKey60(Ui().Screenshot(), grid, &top60, &row); }
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    std::string Save() {
        EXPECT_TRUE(Ui().OpenMenu("fs")) << Ui().Error();
        return FileBytes(song);
    }
    // The Edit menu's undo item as it reads ("&Undo Insert\tCtrl+Z"), the menu closed again.
    std::string UndoItem() {
        const std::string text = talvotest::EditMenuText(Ui(), "&Undo");
        return text.substr(0, text.find('\t'));
    }
    // The song open in its piano roll, the grid measured.
    void OpenRoll(const char* csv, const char* name) {
        OpenSong(csv, name);
        if (!Ready()) return;
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        grid = ui.WaitWindow("Piano Roll Notes");
        ASSERT_TRUE(grid) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    }

    UiWindow grid;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollUi, NotesAreMovedCopiedDeletedAndDrawnWithTheMouse) {
    OpenRoll(kSongCsv, "roll.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    const std::set<std::string> original = {"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0"};
    ASSERT_EQ(Notes(song), original);
    {
        // Notes 64 and 67 where the mapping puts them: a quarter (96 px) and four and seven rows on.
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(960) + 24, Y(64) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_EQ(shot.At(X(1920) + 24, Y(67) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_NE(shot.At(X(960) + 24, Y(65) + row / 2) & 0xFFFFFF, kTrackColour);
    }

    // Select tool: note 64 pressed near its start, dragged 96 px right and one row up.
    const std::string before = Save();
    ASSERT_TRUE(ui.Drag(X(960) + 4, Y(64) + row / 2, X(960) + 4 + 96, Y(64) + row / 2 - row)) << ui.Error();
    const std::string moved = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "65@1920+480/100/0", "67@1920+480/100/0"}));
    EXPECT_EQ(UndoItem(), "&Undo Move Notes");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "undo of the move";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "redo of the move";

    // Ctrl held at the release copies: note 60 dragged two quarters later stays where it was too.
    ASSERT_TRUE(ui.MouseDown(X(0) + 4, Y(60) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(0) + 40, Y(60) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(0) + 4 + 192, Y(60) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("Control_L")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("Control_L")) << ui.Error();
    const std::string copied = Save();
    EXPECT_EQ(UndoItem(), "&Undo Copy Notes");
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "60@1920+480/100/0", "65@1920+480/100/0",
                                                   "67@1920+480/100/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "undo of the copy";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), copied) << "redo of the copy";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Escape in the middle of a rubber band: nothing is selected, so Delete removes nothing.
    ASSERT_TRUE(ui.MouseDown(X(0) + 60, Y(59) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1920) + 60, Y(66) + 1)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "a cancelled band selected something";

    // A rubber band round notes 60 and 65 (not 67, a row above 65's), then Delete: one undo step.
    ASSERT_TRUE(ui.Drag(X(0) + 2, Y(59) + row / 2, X(1920) + 60, Y(65) + 1)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    const std::string deleted = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"67@1920+480/100/0"}));
    EXPECT_EQ(UndoItem(), "&Undo Erase Notes");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "undo of the delete";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), deleted) << "redo of the delete";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // The draw tool (D): Escape after the press leaves nothing; a click at tick 2880, pitch 72
    // makes a note of the step length (a quarter) at velocity 100 on channel 0.
    ASSERT_TRUE(ui.Click(X(1920) + 24, Y(67) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(2880) + 1, Y(72) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Save(), moved) << "a cancelled draw left something behind";
    ASSERT_TRUE(ui.Click(X(2880) + 1, Y(72) + row / 2)) << ui.Error();
    const std::string drawn = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "65@1920+480/100/0", "67@1920+480/100/0",
                                                   "72@2880+960/100/0"}));
    EXPECT_EQ(UndoItem(), "&Undo Insert") << "the draw's step is not named";
    {
        // The new note's rectangle in the track colour from x(2880) to x(3840), in row 72; the
        // black-key row of C#4 is shaded darker than the white-key row of D4 beside it.
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(2880) + 2, Y(72) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_EQ(shot.At(X(3840) - 3, Y(72) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_NE(shot.At(X(3840) + 2, Y(72) + row / 2) & 0xFFFFFF, kTrackColour);
        EXPECT_NE(shot.At(X(2880) + 20, Y(73) + row / 2) & 0xFFFFFF, kTrackColour);
        // Lightness (the mean of the largest and smallest channel, 0..255) 8 % lower.
        const auto lightness = [](uint32_t c) {
            const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            return (std::max({r, g, b}) + std::min({r, g, b})) / 2.0;
        };
        const uint32_t white = shot.At(X(4800) + 30, Y(62) + row / 2), black = shot.At(X(4800) + 30, Y(61) + row / 2);
        EXPECT_NE(white, black);
        EXPECT_NEAR(lightness(black), lightness(white) * 0.92, 3.0);
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), moved) << "undo of the draw";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), drawn) << "redo of the draw";

    // Alt held at the press turns the draw tool into an eraser for the gesture: every note the
    // pointer passes goes, as one undo step.
    ASSERT_TRUE(ui.KeyDown("Alt_L")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(2880) + 10, Y(72) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2400) + 10, Y(70) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1920) + 10, Y(67) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("Alt_L")) << ui.Error();
    const std::string erased = Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "65@1920+480/100/0"}));
    EXPECT_EQ(UndoItem(), "&Undo Erase Notes");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), drawn) << "undo of the erase";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Save(), erased) << "redo of the erase";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A band of the select tool or of the zoom band, ended by Escape or by the focus going to a dialog
// (File > Open by its keys) while the button is held: nothing is selected, zoomed or located, so
// the grid shows what it showed before the press, the band's inverted outline wiped away, and
// Delete removes nothing.
TEST_F(PianoRollUi, ABandEndedByEscapeOrTheFocusGoingSelectsZoomsAndLocatesNothing) {
    OpenRoll(kSongCsv, "band.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    const std::string before = Save();
    const auto differing = [&](const UiScreenshot& a, const UiScreenshot& b) {
        int n = 0;
        for (int y = grid.y; y < grid.y + grid.height; ++y)
            for (int x = grid.x; x < grid.x + grid.width; ++x) n += (a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF);
        return n;
    };
    const struct {
        const char* what;
        const char* tool;  // the keys choosing the tool after the select tool
        bool dialog;       // the focus goes to the Open dialog, else Escape
    } cases[] = {
        {"select band, Escape", "", false},
        {"select band, focus lost", "", true},
        {"zoom band, Escape", "ctrl+shift+x", false},
        {"zoom band, focus lost", "ctrl+shift+x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The focus into the grid by a click on empty space (which locates there), then the tool.
        ASSERT_TRUE(ui.Key("s")) << ui.Error();
        ASSERT_TRUE(ui.Click(X(4800) + 30, Y(50) + row / 2)) << ui.Error();
        if (*c.tool) {
            ASSERT_TRUE(ui.Key(c.tool)) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiScreenshot shown = ui.Screenshot();
        // Round notes 60 and 64, as the tests above select them.
        ASSERT_TRUE(ui.MouseDown(X(0) + 60, Y(59) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(960) + 60, Y(62))) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(1920) + 60, Y(65) + 1)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_GT(differing(ui.Screenshot(), shown), 0) << "no band is shown";
        if (c.dialog) {
            ASSERT_TRUE(ui.Key("ctrl+o") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Open")) << ui.Error();
        } else {
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        }
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(differing(ui.Screenshot(), shown), 0) << "the grid changed";
        ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        EXPECT_EQ(Save(), before) << "the band selected notes";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A note that began two bars before the left edge (the grid scrolled with Shift and the wheel)
// is hit and selected where it shows; Delete while notes are dragged removes them, each its own
// undo step; a tool chosen in the middle of a drag ends it with nothing written.
constexpr const char* kLongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 48, 90\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 64, 100\n"
    "1, 1440, Note_off_c, 0, 64, 0\n"
    "1, 1920, Note_on_c, 0, 67, 100\n"
    "1, 2400, Note_off_c, 0, 67, 0\n"
    "1, 15360, Note_off_c, 0, 48, 0\n"
    "1, 15360, End_track\n"
    "0, 0, End_of_file\n";

// A right click on a note opens its properties; OK writes what was typed as one undo step, Cancel
// writes nothing.
TEST_F(PianoRollUi, TheNotePropertiesDialogEditsTheNoteClicked) {
    OpenRoll(kSongCsv, "props.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    const std::string before = Save();
    struct Step {
        std::vector<std::string> fields;  // typed into time, pitch, velocity, duration, channel
        std::set<std::string> notes;
    };
    const std::set<std::string> original = {"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0"};
    const Step steps[] = {
        {{"", "", "33", "", ""}, {"60@0+480/100/0", "64@960+480/33/0", "67@1920+480/100/0"}},
        {{"1:4:0", "", "", "240", ""}, {"60@0+480/100/0", "64@2880+240/100/0", "67@1920+480/100/0"}},
        // Values the fields refuse keep the dialog open; Cancel then leaves the note alone.
        {{"", "", "200", "", ""}, original},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.fields[0] + "|" + step.fields[2] + "|" + step.fields[3]);
        ASSERT_TRUE(ui.Click(X(960) + 8, Y(64) + row / 2, 3)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Note Properties")) << ui.Error();
        for (size_t i = 0; i < step.fields.size(); ++i) {
            if (!step.fields[i].empty()) {
                ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
                ASSERT_TRUE(ui.Type(step.fields[i])) << ui.Error();
            }
            if (i + 1 < step.fields.size()) {
                ASSERT_TRUE(ui.Key("Tab")) << ui.Error();
            }
        }
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        if (step.notes == original) {
            EXPECT_FALSE(ui.FindWindows("Note Properties").empty()) << "a refused value closed the dialog";
            ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitNoWindow("Note Properties")) << ui.Error();
        Save();
        EXPECT_EQ(Notes(song), step.notes);
        if (step.notes != original) {
            ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
            EXPECT_EQ(Save(), before) << "undone in one step";
        } else {
            EXPECT_EQ(Save(), before);
        }
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollUi, LongNotesDeleteDuringADragAndAToolChangeMidDrag) {
    // A scan-back setting that would start every scan after the left edge changes nothing: the
    // grid reaches back by each clip's longest note.
    std::ofstream(home.file("FENWIRTH.INI")) << "[Piano-roll view]\nScanBack=-1\n";
    OpenSong(kLongCsv, "long.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    // The window's title names the project, the view and the one track it shows.
    ASSERT_TRUE(ui.WaitWindow("long.mid - Piano Roll - ")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    const std::string before = Save();

    // Two bars later at the left edge: eight wheel steps of a quarter with Shift.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ui.ClickWith(grid.CentreX(), grid.CentreY(), "shift", 5)) << ui.Error();
    const auto XS = [&](long ticks) { return grid.x + static_cast<int>((ticks - 7680) * 96 / 960); };
    ASSERT_EQ(ui.PixelAt(XS(7680) + 50, Y(48) + row / 2) & 0xFFFFFF, kTrackColour) << "the long note";
    ASSERT_TRUE(ui.Click(XS(7680) + 50, Y(48) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "undo of the long note's delete";
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(ui.ClickWith(grid.CentreX(), grid.CentreY(), "shift", 4)) << ui.Error();

    // Notes 60 and 64 picked (Shift adds), dragged, and Delete while the button is held.
    ASSERT_TRUE(ui.Click(X(0) + 4, Y(60) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.ClickWith(X(960) + 4, Y(64) + row / 2, "shift")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(960) + 4, Y(64) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(960) + 40, Y(64) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"48@0+15360/90/0", "67@1920+480/100/0"}));
    EXPECT_EQ(UndoItem(), "&Undo Erase Notes");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "two undo steps give both notes back";

    // The draw tool chosen in the middle of a drag of note 67: nothing moves, and the draw tool
    // is the one that answers the next press.
    ASSERT_TRUE(ui.MouseDown(X(1920) + 4, Y(67) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1920) + 100, Y(67) + row / 2 - row)) << ui.Error();
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1920) + 150, Y(67) + row / 2 - 2 * row)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Save(), before) << "a drag ended by a tool change wrote something";
    ASSERT_TRUE(ui.Click(X(3840) + 1, Y(62) + row / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"48@0+15360/90/0", "60@0+480/100/0", "64@960+480/100/0",
                                                   "67@1920+480/100/0", "62@3840+960/100/0"}));

    // Undo (Ctrl+Z) while a note is being drawn: the drawn note of before goes, the gesture ends
    // and its release draws nothing.
    ASSERT_TRUE(ui.MouseDown(X(4800) + 1, Y(62) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Save(), before) << "a gesture went on over an undo";

    // The note rows zoomed out a step (Ctrl+Down: level 2 to 3, rows 2 L / 3 high), again (4:
    // L / 2), then back through the history with U, one step at a time.
    const int line = row;  // level 2: one line
    ASSERT_TRUE(ui.Key("ctrl+Down")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, 2 * line / 3);
    ASSERT_TRUE(ui.Key("ctrl+Down")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, 2 * line / 4);
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, 2 * line / 3);
    ASSERT_TRUE(ui.Key("u")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, line);
    ASSERT_TRUE(ui.Key("ctrl+Up")) << ui.Error();  // already at the largest rows: nothing
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, line);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The draw tool takes hold of a note it presses by where the press falls in it: its start edge
// (the first sixth) moves the start and keeps the end, near the start (to a third) moves it in
// time only, the body (to two thirds) in pitch only, the rest moves its end. Each is one undo step.
// Delete during the drag removes the note.
TEST_F(PianoRollUi, TheDrawToolMovesAndResizesTheNoteItPresses) {
    OpenRoll(kSongCsv, "grip.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(X(4800) + 30, Y(62) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    const std::string before = Save();
    // Note 64 spans 48 px from X(960); every drag also goes a row up.
    const struct {
        int at, dx;
        const char* note;
    } cases[] = {
        {2, -96, "64@0+1440/100/0"},     // start edge, a quarter earlier: longer by a quarter
        {2, 24, "64@1200+240/100/0"},    // start edge, a sixteenth later: the end stays
        {11, 96, "64@1920+480/100/0"},   // near the start: time only
        {24, 96, "65@960+480/100/0"},    // body: pitch only
        {44, 96, "64@960+1440/100/0"},   // end: longer by a quarter
        {44, -96, "64@960+2/100/0"},     // end, a quarter back: no shorter than two ticks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_TRUE(ui.Drag(X(960) + c.at, Y(64) + row / 2, X(960) + c.at + c.dx, Y(64) + row / 2 - row)) << ui.Error();
        Save();
        EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", c.note, "67@1920+480/100/0"}));
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Save(), before) << "undo";
    }
    // Delete while the tool holds note 64, Ctrl down or not, removes it as a step of its own;
    // Delete while a new note is drawn drops that note.
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl ? "Ctrl held" : "no Ctrl");
        ASSERT_TRUE(ui.MouseDown(X(960) + 24, Y(64) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(960) + 60, Y(64) + row / 2 - row)) << ui.Error();
        if (ctrl) {
            ASSERT_TRUE(ui.KeyDown("Control_L")) << ui.Error();
        }
        ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        if (ctrl) {
            ASSERT_TRUE(ui.KeyUp("Control_L")) << ui.Error();
        }
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        Save();
        EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "67@1920+480/100/0"}));
        EXPECT_EQ(UndoItem(), "&Undo Erase Notes");
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Save(), before) << "undo of the delete";
    }
    ASSERT_TRUE(ui.MouseDown(X(3840) + 1, Y(62) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(4800), Y(62) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Save(), before) << "Delete kept the note being drawn";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The draw tool with Alt held at the press erases: every note the pointer passes over while the
// button is down goes, the whole sweep as one undo step; a sweep over no note changes nothing.
TEST_F(PianoRollUi, AnAltSweepOfTheDrawToolErasesTheNotesItPasses) {
    OpenRoll(kSongCsv, "erase.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(X(4800) + 30, Y(62) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    const std::string before = Save();
    struct Point {
        long ticks;
        int key;
    };
    const struct {
        const char* what;
        Point press;
        std::vector<Point> moves;
        std::set<std::string> left;
    } cases[] = {
        {"over nothing", {240, 50}, {{1200, 50}, {2000, 70}}, {"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0"}},
        {"a press on a note", {240, 60}, {}, {"64@960+480/100/0", "67@1920+480/100/0"}},
        {"along a row", {700, 64}, {{1000, 64}, {1300, 64}, {1600, 64}}, {"60@0+480/100/0", "67@1920+480/100/0"}},
        {"over all three", {100, 58}, {{200, 60}, {1100, 64}, {2100, 67}, {2600, 70}}, {}},
        // One move far from the press, as a fast sweep reaches the program: the note between
        // goes too.
        {"a leap over a note", {240, 60}, {{2100, 67}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ui.KeyDown("Alt_L")) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(X(c.press.ticks), Y(c.press.key) + row / 2)) << ui.Error();
        for (const Point& p : c.moves) ASSERT_TRUE(ui.MouseMove(X(p.ticks), Y(p.key) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        ASSERT_TRUE(ui.KeyUp("Alt_L")) << ui.Error();
        const std::string erased = Save();
        EXPECT_EQ(Notes(song), c.left);
        if (c.left.size() == 3) {
            EXPECT_EQ(erased, before);
            continue;
        }
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Save(), before) << "one undo gives every erased note back";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        EXPECT_EQ(Save(), erased) << "redo of the sweep";
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    EXPECT_EQ(Save(), before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the controller pane hidden, the draw tool pressed with Ctrl on empty space draws a velocity
// line: the notes whose start it passes (or lies up to 60 ticks before it) take the velocity of the
// pointer's height, (grid bottom - y) x 127 / grid height, between 1 and 127. Each line is one undo
// step; Escape during one writes nothing.
TEST_F(PianoRollUi, TheDrawToolsVelocityLineSetsTheNotesItCrosses) {
    OpenRoll(kSongCsv, "line.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.Click(X(4800) + 30, Y(62) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    const std::string before = Save();
    const int h = grid.height;
    const auto velocity = [&](int clientY) { return std::clamp((h - clientY) * 127 / h, 1, 127); };
    const auto note = [](const char* at, int v) { return std::string(at) + "+480/" + std::to_string(v) + "/0"; };
    // Presses on empty space (row 50); the line runs along the row at client height yc.
    const struct {
        long from, to;
        int yc;
        bool on60, on64, on67;
    } cases[] = {
        {40, 1200, h / 4, true, true, false},        // over 60 and 64: 60 starts 40 ticks before it
        {80, 1200, h / 3, false, true, false},       // 60 starts 80 ticks before: too far
        {2000, 1900, 0, false, false, true},         // right to left over 67, at the top: 127
        {1800, 2000, h - 1, false, false, true},     // at the bottom: never below 1
        {2500, 4000, h / 2, false, false, false},    // over no start: nothing changes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        const int v = velocity(c.yc);
        ASSERT_TRUE(ui.KeyDown("Control_L")) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(X(c.from), Y(50) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X((c.from + c.to) / 2), grid.y + c.yc)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(c.to), grid.y + c.yc)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
        ASSERT_TRUE(ui.KeyUp("Control_L")) << ui.Error();
        const std::string lined = Save();
        EXPECT_EQ(Notes(song), (std::set<std::string>{note("60@0", c.on60 ? v : 100), note("64@960", c.on64 ? v : 100),
                                                       note("67@1920", c.on67 ? v : 100)}));
        if (!c.on60 && !c.on64 && !c.on67) {
            EXPECT_EQ(lined, before) << "a line over no note wrote something";
            continue;
        }
        EXPECT_EQ(UndoItem(), "&Undo Edit Notes");
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Save(), before) << "undo of the line";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        EXPECT_EQ(Save(), lined) << "redo of the line";
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    // Escape in the middle of a line: nothing changes, and no note is drawn either.
    ASSERT_TRUE(ui.KeyDown("Control_L")) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(40), Y(50) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1200), grid.y + h / 4)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("Control_L")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Save(), before) << "a cancelled line wrote something";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Notes sound as they are worked, heard through the MIDI outputs' capture file (NotesSent).
class PianoRollAudition : public PianoRollUi {
protected:
    void Open(bool polyphonic) {
        capture = home.file("midi-capture.txt");
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        // The first virtual output chosen as the program's MIDI output, as the MIDI devices page
        // stores it: port 0, where the song's track plays.
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        if (!polyphonic) std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nPRVPolyphonicAudition=0\n";
        OpenSong(kSongCsv, "hear.mid");
        if (!Ready()) return;
        ASSERT_TRUE(Ui().OpenMenu("vr")) << Ui().Error();
        grid = Ui().WaitWindow("Piano Roll Notes");
        ASSERT_TRUE(grid) << Ui().Error();
        keys = Ui().WaitWindow("Piano Roll Keys");
        ASSERT_TRUE(keys) << Ui().Error();
        ASSERT_TRUE(Ui().WaitIdle()) << Ui().Error();
        ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
        heard = NotesSent(capture).size();
    }
    // What sounded since the last call, once as many messages as expected have been written
    // (the program sent them all before it went idle; a thread of its own writes them).
    std::vector<std::string> Heard(size_t expected) {
        EXPECT_TRUE(Ui().WaitIdle()) << Ui().Error();
        std::vector<std::string> all = NotesSent(capture);
        Ui().WaitFor("the notes written", [&] {
            all = NotesSent(capture);
            return all.size() >= heard + expected;
        });
        if (all.size() < heard + expected) ADD_FAILURE() << "the capture holds:\n" << FileBytes(capture).substr(0, 2000);
        std::vector<std::string> since(all.begin() + static_cast<long>(std::min(heard, all.size())), all.end());
        heard = all.size();
        return since;
    }
    // The three notes in a rubber band, then note 60 pressed, moved a quarter on and one row up.
    void DragAllUpARow() {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.Drag(X(0) + 2, Y(59) + row / 2, X(1920) + 60, Y(68) + 1)) << ui.Error();
        ASSERT_TRUE(ui.MouseDown(X(0) + 4, Y(60) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(0) + 4 + 96, Y(60) + row / 2)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(0) + 4 + 96, Y(60) + row / 2 - row)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    }
    int KeyY(int key) const { return Y(key) + row / 2; }

    std::string capture;
    UiWindow keys;
    size_t heard = 0;
};

TEST_F(PianoRollAudition, DraggedDrawnAndPlayedNotesSound) {
    Open(true);
    if (!Ready()) return;
    UiSession& ui = Ui();
    DragAllUpARow();
    EXPECT_EQ(Heard(12), (std::vector<std::string>{"on 60 100", "on 64 100", "on 67 100", "off 60", "off 64", "off 67",
                                                   "on 61 100", "on 65 100", "on 68 100", "off 61", "off 65",
                                                   "off 68"}));
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"61@960+480/100/0", "65@1920+480/100/0", "68@2880+480/100/0"}));

    // The draw tool sounds the note it puts down until the button is released.
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(4800) + 1, KeyY(72))) << ui.Error();
    EXPECT_EQ(Heard(2), (std::vector<std::string>{"on 72 100", "off 72"}));

    // A press on the keyboard column dragged from 60 to 64 plays every key passed, one at a time.
    ASSERT_TRUE(ui.MouseDown(keys.CentreX(), KeyY(60))) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(keys.CentreX(), KeyY(64))) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Heard(10), (std::vector<std::string>{"on 60 100", "off 60", "on 61 100", "off 61", "on 62 100", "off 62",
                                                   "on 63 100", "off 63", "on 64 100", "off 64"}));
    Save();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollAudition, WithoutPolyphonicAuditionOnlyThePressedNoteSounds) {
    Open(false);
    if (!Ready()) return;
    DragAllUpARow();
    EXPECT_EQ(Heard(4), (std::vector<std::string>{"on 60 100", "off 60", "on 61 100", "off 61"}));
    Save();
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
}

// The piano roll's own key set: in the bindings editor the Piano Roll View set lists the roll's
// commands; F6 bound to "Note Rows Shorter" and F5 to "Draw Tool" there work in the roll (the
// rows shrink a step, a click draws a note), where before they did nothing.
TEST_F(PianoRollUi, KeysBoundInThePianoRollSetRunItsCommands) {
    OpenRoll(kSongCsv, "keys.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    const int line = row;
    ASSERT_TRUE(ui.Click(X(1920) + 24, Y(67) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("F6")) << ui.Error();
    ASSERT_TRUE(Measure());
    ASSERT_EQ(row, line) << "F6 does something before it is bound";

    ASSERT_TRUE(ui.OpenMenu("ok") && ui.WaitWindow("Loca&te Key...")) << ui.Error();
    // The Piano Roll View set, the eighth row of the set list.
    ASSERT_TRUE(ui.Key("alt+s Home")) << ui.Error();
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(ui.Key("Down")) << ui.Error();
    const auto bind = [&](const std::string& key, const std::string& command) {
        if (!ui.Key("alt+y " + key)) return false;
        const UiWindow label = ui.WaitWindow("Comman&ds:");
        if (!label || !ui.Click(label.x + 20, label.y + label.height + 30) || !ui.Key("Home")) return false;
        if (!ui.WaitWindow("(no binding)")) return false;
        for (int i = 0; i < 12 && ui.FindWindows(command).empty(); ++i)
            if (!ui.Key("Down")) return false;
        return !ui.FindWindows(command).empty() && ui.Key("alt+b");
    };
    ASSERT_TRUE(bind("F6", "Note Rows Shorter")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(bind("F5", "Draw Tool")) << ui.Error() << ui.WindowList();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Loca&te Key...")) << ui.Error();

    ASSERT_TRUE(ui.Click(X(1920) + 24, Y(67) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("F6")) << ui.Error();
    ASSERT_TRUE(Measure());
    EXPECT_EQ(row, 2 * line / 3) << "F6 did not make the rows shorter";
    ASSERT_TRUE(ui.Key("F5")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, Y(72) + row / 2)) << ui.Error();
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "64@960+480/100/0", "67@1920+480/100/0",
                                                   "72@2880+960/100/0"}))
        << "F5 did not pick the draw tool";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the piano roll on the first of two tracks and every note of the first measure selected,
// the Process menu's nudges move that track's notes only: Nudge Later (setting 1, 10 milliseconds,
// 19.2 ticks at 120 quarters a minute) by 19 or 20 ticks, Nudge Up a semitone; each one undo step.
TEST_F(PianoRollUi, NudgesMoveTheSelectedNotesOfTheTracksDrawnOnly) {
    constexpr const char* kTwoTracksCsv =
        "0, 0, Header, 1, 3, 960\n"
        "1, 0, Start_track\n"
        "1, 0, Tempo, 500000\n"
        "1, 7680, End_track\n"
        "2, 0, Start_track\n"
        "2, 0, Note_on_c, 0, 60, 100\n"
        "2, 480, Note_off_c, 0, 60, 0\n"
        "2, 960, Note_on_c, 0, 64, 100\n"
        "2, 1440, Note_off_c, 0, 64, 0\n"
        "2, 1920, Note_on_c, 0, 67, 100\n"
        "2, 2400, Note_off_c, 0, 67, 0\n"
        "2, 7680, End_track\n"
        "3, 0, Start_track\n"
        "3, 480, Note_on_c, 1, 72, 90\n"
        "3, 960, Note_off_c, 1, 72, 0\n"
        "3, 7680, End_track\n"
        "0, 0, End_of_file\n";
    OpenRoll(kTwoTracksCsv, "nudge.mid");
    if (!Ready() || HasFatalFailure()) return;
    UiSession& ui = Ui();
    const std::string before = Save();
    const std::string other = "72@480+480/90/1";
    ASSERT_TRUE(SelectByTime("1:1:0", "2:1:0")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("pul")) << ui.Error();  // Process > Nudge > Nudge Later (Setting 1)
    Save();
    {
        const std::set<std::string> notes = Notes(song);
        long d = -1;
        for (const std::string& n : notes)
            if (n.rfind("60@", 0) == 0) d = std::stol(n.substr(3));
        EXPECT_TRUE(d == 19 || d == 20) << d;
        EXPECT_EQ(notes, (std::set<std::string>{"60@" + std::to_string(d) + "+480/100/0",
                                                "64@" + std::to_string(960 + d) + "+480/100/0",
                                                "67@" + std::to_string(1920 + d) + "+480/100/0", other}));
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "undo of the nudge";

    ASSERT_TRUE(ui.OpenMenu("puu")) << ui.Error();  // Nudge Up
    Save();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"61@0+480/100/0", "65@960+480/100/0", "68@1920+480/100/0", other}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Save(), before) << "undo of Nudge Up";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A right click on the keyboard column opens the note-name dialog: a named list ("0..127") puts
// its names in the column in place of the keys, so the black key of C#4 is gone and its row holds
// the name's text; Cancel changes nothing; the instrument's names bring the keyboard back.
TEST_F(PianoRollUi, TheKeyboardColumnShowsTheNoteNamesChosenInItsDialog) {
    OpenSong(kSongCsv, "names.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    const UiWindow keys = ui.WaitWindow("Piano Roll Keys");
    ASSERT_TRUE(grid && keys) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
    constexpr uint32_t kBlackKey = 0x202020;
    // Inside C#4's black key (three fifths of the column wide), clear of a name's first letters.
    const int bx = keys.x + keys.width * 3 / 5 - 3, by = Y(61) + row / 2;
    const auto pixel = [&] { return ui.PixelAt(bx, by) & 0xFFFFFF; };
    // Text pixels (darker than the row lines) in the left part of C#4's row.
    const auto textInRow = [&] {
        const UiScreenshot shot = ui.Screenshot();
        int dark = 0;
        for (int y = Y(61) + 1; y < Y(61) + row; ++y)
            for (int x = keys.x; x < bx; ++x) dark += (shot.At(x, y) & 0xFF) < 0x80;
        return dark;
    };
    ASSERT_EQ(pixel(), kBlackKey) << "C#4 is no black key at the start";
    const auto openDialog = [&] {
        return ui.Click(bx, by, 3) && static_cast<bool>(ui.WaitWindow("Note Names"));
    };
    const auto click = [&](const std::string& name) {
        const UiWindow w = ui.WaitWindow(name);
        return w && ui.Click(w.x + 4, w.CentreY());
    };

    // Cancel after picking a list leaves the keys.
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(click("&Named list:")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Note Names")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle());
    EXPECT_EQ(pixel(), kBlackKey) << "Cancel changed the names";

    // The named list: pick the registry's first list, "0..127", in the combo box.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(click("&Named list:")) << ui.Error();
    ASSERT_TRUE(ui.Key("Tab Home")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("0..127")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(click("OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Note Names")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the names in the column", [&] { return pixel() != kBlackKey; })) << ui.Error();
    EXPECT_EQ(pixel(), 0xFFFFFFu);
    EXPECT_GT(textInRow(), 0) << "no name in C#4's row of " << row << " pixels";

    // The dialog opens on the list chosen; the instrument's names give the keyboard back.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("0..127")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(click("Names from the track's &instrument")) << ui.Error();
    ASSERT_TRUE(click("OK")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Note Names")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the keyboard back", [&] { return pixel() == kBlackKey; })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// While the select tool drags note 64 (at 960) two quarters on and two rows up, the place it left
// shows its outline, unless the settings turn ghost events off: the note's top edge drawn in
// a shade of the feedback colour, its inside the grid's own (as the same pixels a measure on, where
// there is no note); the note stands filled in that colour where the drag has it. Escape ends the drag with the song as it was.
class PianoRollGhosts : public PianoRollUi {
protected:
    void Drag(bool ghosts) {
        if (!ghosts) std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nPRVShowGhostEvents=0\n";
        OpenRoll(kSongCsv, "ghost.mid");
        if (!Ready() || HasFatalFailure()) return;
        UiSession& ui = Ui();
        const std::string before = Save();
        const int y = Y(64) + row / 2;
        ASSERT_TRUE(ui.MouseDown(X(960) + 4, y)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(960) + 40, y - row)) << ui.Error();
        ASSERT_TRUE(ui.MouseMove(X(960) + 4 + 192, y - 2 * row)) << ui.Error();
        auto at = [&](int x, int yy) { return ui.PixelAt(x, yy) & 0xFFFFFF; };
        auto ground = [&](int x, int yy) { return at(x - X(960) + X(4800), yy); };
        EXPECT_TRUE(ui.WaitFor("the note where the drag has it", [&] {
            return at(X(2880) + 24, Y(66) + row / 2) != ground(X(2880) + 24, Y(66) + row / 2);
        })) << ui.Error();
        // The note where the drag has it filled in the feedback colour (screen colour 205), not
        // in the track's nor hatched, and its outline at the old place in the same colour.
        EXPECT_EQ(at(X(2880) + 24, Y(66) + row / 2), pianorollui::kFeedbackColour);
        EXPECT_EQ(at(X(2880) + 24, Y(66) + row / 2 + 1), pianorollui::kFeedbackColour);
        const int x = X(960) + 24;
        if (ghosts)
            EXPECT_TRUE(pianorollui::IsFeedbackShade(at(x, Y(64)))) << "no outline where the note was: " << std::hex
                                                                    << at(x, Y(64));
        else
            EXPECT_EQ(at(x, Y(64)), ground(x, Y(64))) << "an outline with ghost events off";
        EXPECT_NE(at(x, Y(64)), kTrackColour);
        EXPECT_EQ(at(x, y), ground(x, y)) << "the outline is filled";
        ASSERT_TRUE(ui.Key("Escape") && ui.MouseUp()) << ui.Error();
        EXPECT_EQ(Save(), before);
    }
};

TEST_F(PianoRollGhosts, TheDraggedNotesPlaceShowsItsOutline) { Drag(true); }
TEST_F(PianoRollGhosts, WithGhostEventsOffTheDraggedNotesPlaceIsEmpty) { Drag(false); }

}  // namespace
