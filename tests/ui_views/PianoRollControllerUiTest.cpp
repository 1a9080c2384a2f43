// The piano roll's controller pane as a user meets it: the piano roll's own toolbar shows it under
// the notes; the current track's velocities stand there as bars whose tops sit on the rows the
// value mapping gives (y = bottom - 4 - velocity x (height - 8) / 127, truncated); the draw tool,
// chosen on the same toolbar, paints the velocities of the notes under a stroke, or with Shift
// along a straight line, each gesture one undo step. Every edit is read back from the program's
// save with midicsv; undone, the save is the one before it byte for byte; Escape mid-stroke writes
// nothing. Controllers and the wheel in use show as markers at their rows; a press on one, or the
// kind drop-down over the scale, makes its kind the one drawn; a press on a marker of the pane's
// kind drags its value, with Alt it erases. The select tool moves and copies markers and drags a
// band's selection by its values. The toolbar's note lengths give the draw tool's new notes their
// length, dotted and triplet included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Four quarter notes a quarter apart, each velocity its own.
constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 62, 90\n"
    "1, 1440, Note_off_c, 0, 62, 0\n"
    "1, 1920, Note_on_c, 0, 64, 80\n"
    "1, 2400, Note_off_c, 0, 64, 0\n"
    "1, 2880, Note_on_c, 0, 65, 70\n"
    "1, 3360, Note_off_c, 0, 65, 0\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

// A song with controller 7 and the pitch wheel beside its note (a controller 7 at tick 0 would
// be the track's volume, not an event).
constexpr const char* kControllersCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 240, Control_c, 0, 7, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Pitch_bend_c, 0, 12000\n"
    "1, 1920, Control_c, 0, 7, 20\n"
    "1, 2400, Pitch_bend_c, 0, 4000\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

// Tick -> value of every controller-7 event, and of every pitch-wheel event, of a file.
struct SongControllers {
    std::map<long, int> volume, wheel;
};

// The fields of every line midicsv prints for a file, without their leading blanks.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) {
            const size_t first = field.find_first_not_of(' ');
            fields.push_back(first == std::string::npos ? std::string() : field.substr(first));
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

SongControllers ReadControllers(const std::string& path) {
    SongControllers out;
    for (const std::vector<std::string>& f : CsvRows(path)) {
        if (f.size() >= 5 && f[2] == "Pitch_bend_c") out.wheel[std::stol(f[1])] = std::stoi(f[4]);
        if (f.size() >= 6 && f[2] == "Control_c" && std::stoi(f[4]) == 7) out.volume[std::stol(f[1])] = std::stoi(f[5]);
    }
    return out;
}

// The velocity of each note-on, by its tick; and the lengths of notes by their key.
struct SongNotes {
    std::map<long, int> velocity;
    std::map<int, long> length;
};

SongNotes ReadNotes(const std::string& path) {
    SongNotes out;
    std::map<int, long> on;
    for (const std::vector<std::string>& f : CsvRows(path)) {
        if (f.size() < 6 || (f[2] != "Note_on_c" && f[2] != "Note_off_c")) continue;
        const long t = std::stol(f[1]);
        const int k = std::stoi(f[4]), v = std::stoi(f[5]);
        if (f[2] == "Note_on_c" && v > 0) {
            out.velocity[t] = v;
            on[k] = t;
        } else if (on.count(k)) {
            out.length[k] = t - on[k];
            on.erase(k);
        }
    }
    return out;
}

// The mapping, worked from its definition: a pane of height h, y counted from its top.
int RowOfValue(int value, int h) { return h - 4 - static_cast<int>(std::trunc(value * (h - 8.0) / 127)); }
int ValueOfRow(int y, int h) {
    const double v = std::trunc(127 * ((h - y - 4) / (h - 8.0)) + 0.5);
    return static_cast<int>(std::fmin(127, std::fmax(0, v)));
}
int VelocityOfRow(int y, int h) { return std::max(1, ValueOfRow(y, h)); }
int RowOfWheel(int value, int h) { return h - 4 - static_cast<int>(std::trunc(value * (h - 8.0) / 16383)); }
int ValueOfWideRow(int y, int h) {
    const double v = std::trunc(16383 * ((h - y - 4) / (h - 8.0)) + 0.5);
    return static_cast<int>(std::fmin(16383, std::fmax(0, v)));
}

// Every channel aftertouch of a file as tick -> (channel, value); every controller event as
// (tick, channel, number, value) in the file's order.
struct SongChannelValues {
    std::map<long, std::pair<int, int>> aftertouch;
    std::vector<std::vector<long>> controls;
};

SongChannelValues ReadChannelValues(const std::string& path) {
    SongChannelValues out;
    for (const std::vector<std::string>& f : CsvRows(path)) {
        if (f.size() >= 5 && f[2] == "Channel_aftertouch_c") out.aftertouch[std::stol(f[1])] = {std::stoi(f[3]), std::stoi(f[4])};
        if (f.size() >= 6 && f[2] == "Control_c")
            out.controls.push_back({std::stol(f[1]), std::stol(f[3]), std::stol(f[4]), std::stol(f[5])});
    }
    return out;
}

class PianoRollControllerUi : public talvotest::EditSongTest {
protected:
    // Inside the toolbar button whose image is frame i of the bar's picture.
    bool FindButton(int image, int* x, int* y) {
        if (!pianorollui::FindBarImage(Ui().Screenshot(), bar, image, x, y)) return false;
        *x += 4;
        *y += 4;
        return true;
    }
    bool ClickButton(int image) {
        int x = 0, y = 0;
        if (!FindButton(image, &x, &y)) return false;
        return Ui().Click(x, y);
    }
    int X(long ticks) const { return pane.x + static_cast<int>(ticks * 96 / 960); }
    // The colour at the foot of column x (a bar's, where one stands), and the first row from the
    // top of the pane that has it.
    uint32_t Foot(const UiScreenshot& shot, int x) { return shot.At(x, pane.y + pane.height - 5) & 0xFFFFFF; }
    int BarTop(const UiScreenshot& shot, int x) {
        for (int y = pane.y; y < pane.y + pane.height; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) == Foot(shot, x)) return y - pane.y;
        return -1;
    }

    // The piano roll open with its controller pane shown.
    void OpenPane() {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        bar = ui.WaitWindow("Piano Roll Tools");
        ASSERT_TRUE(bar) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ClickButton(kPaneImage)) << "no controller pane button on the bar";
        pane = ui.WaitWindow("Piano Roll Controllers");
        ASSERT_TRUE(pane) << ui.Error();
        ASSERT_GT(pane.height, 40);
    }

    UiWindow bar, pane;
    static constexpr int kSelectImage = 0, kDrawImage = 1, kEighthImage = 5, kDottedImage = 8, kTripletImage = 9, kPaneImage = 10;
};

TEST_F(PianoRollControllerUi, VelocitiesAreShownAndDrawnInThePane) {
    OpenSong(kSongCsv, "velocities.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenPane();
    if (HasFatalFailure()) return;
    const int h = pane.height;

    // Each note's bar, two pixels wide at its start, tops where the mapping puts them.
    {
        const UiScreenshot shot = ui.Screenshot();
        const std::pair<long, int> notes[] = {{960, 90}, {1920, 80}, {2880, 70}};
        for (const auto& [tick, velocity] : notes) {
            EXPECT_EQ(BarTop(shot, X(tick)), RowOfValue(velocity, h)) << "bar of the note at " << tick;
            EXPECT_EQ(BarTop(shot, X(tick) + 1), RowOfValue(velocity, h)) << "bar of the note at " << tick;
            EXPECT_NE(Foot(shot, X(tick) + 2), Foot(shot, X(tick))) << "right of the bar at " << tick;
            EXPECT_NE(Foot(shot, X(tick) - 1), Foot(shot, X(tick))) << "left of the bar at " << tick;
        }
    }

    // A level stroke from just before the second note to past the third: those two take the
    // stroke's value, the others keep theirs.
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    const std::string before = Saved();
    const int level = RowOfValue(40, h) - 3;
    ASSERT_TRUE(ui.Drag(X(960) - 6, pane.y + level, X(1920) + 20, pane.y + level)) << ui.Error();
    const std::string stroked = Saved();
    {
        const SongNotes n = ReadNotes(song);
        const int v = VelocityOfRow(level, h);
        EXPECT_EQ(n.velocity, (std::map<long, int>{{0, 100}, {960, v}, {1920, v}, {2880, 70}}));
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(BarTop(shot, X(960)), RowOfValue(v, h)) << "the drawn bar";
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the stroke";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), stroked) << "redo of the stroke";

    // A stroke taken below the pane's bottom, then right across the last note, writes velocity
    // 1, never 0 (a note-off). Each move is waited on, so the columns skipped between two moves
    // hold the row of the first.
    ASSERT_TRUE(ui.MouseDown(X(2880) - 4, pane.y + h - 10)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2880) - 4, pane.y + h + 30)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2880) + 6, pane.y + h + 30)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    Saved();
    {
        const SongNotes n = ReadNotes(song);
        EXPECT_EQ(n.velocity.at(2880), 1);
        EXPECT_EQ(n.velocity.at(0), 100);
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), stroked);

    // Shift held at the press: a straight line from the first note's column high up to the last
    // note's low down; each note takes the line's row at its column.
    const int y0 = 8, y1 = h - 12, x0 = 0, x1 = X(2880) + 10 - pane.x;
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    ASSERT_TRUE(ui.Drag(pane.x + x0, pane.y + y0, pane.x + x1, pane.y + y1)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("shift")) << ui.Error();
    {
        std::map<long, int> expected;
        for (long tick : {0L, 960L, 1920L, 2880L}) {
            const int x = X(tick) - pane.x;
            expected[tick] = VelocityOfRow(y0 + (x - x0) * (y1 - y0) / (x1 - x0), h);
        }
        Saved();
        const SongNotes n = ReadNotes(song);
        EXPECT_EQ(n.velocity, expected);
        EXPECT_GT(expected[0], expected[960]);
        EXPECT_GT(expected[1920], expected[2880]);
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), stroked) << "undo of the line";

    // Escape in the middle of a stroke: nothing is written.
    ASSERT_TRUE(ui.MouseDown(X(960) - 4, pane.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1920) + 6, pane.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Saved(), stroked) << "a cancelled stroke";

    // The bar's button hides the pane again.
    ASSERT_TRUE(ClickButton(kPaneImage)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the pane to go", [&] {
        for (const UiWindow& w : ui.FindWindows("Piano Roll Controllers"))
            if (w.height > 0) return false;
        return true;
    })) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The now line crosses the pane where it crosses the notes, inverting what it meets; a click of
// the select tool in the pane moves the now time to the snapped time under it, a band or a
// cancelled press does not.
TEST_F(PianoRollControllerUi, TheNowLineCrossesThePaneAndAClickThereLocates) {
    OpenSong(kSongCsv, "nowline.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenPane();
    if (HasFatalFailure()) return;
    const UiWindow grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ClickButton(kSelectImage)) << "no select tool button";
    // Inverted in the pane's column at the time, the pane's ground beside it.
    const auto lineAt = [&](long ticks) {
        const UiScreenshot shot = ui.Screenshot();
        const int y = pane.y + 12;
        const uint32_t ground = shot.At(X(ticks) + 3, y) & 0xFFFFFF;
        return ground == 0xECF4F4 && (shot.At(X(ticks), y) & 0xFFFFFF) == (~ground & 0xFFFFFF);
    };
    EXPECT_FALSE(lineAt(1440));
    // A click between the notes' bars: the now time there (a multiple of the snap, 240).
    ASSERT_TRUE(ui.Click(X(1440), pane.y + 12)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the now line at 1440", [&] { return lineAt(1440); }));
    {
        // The note grid's line is in the same column.
        const UiScreenshot shot = ui.Screenshot();
        const int y = grid.y + 4;
        EXPECT_EQ(shot.At(X(1440), y) & 0xFFFFFF, ~shot.At(X(1440) + 3, y) & 0xFFFFFF);
    }
    // A band and a press given up with Escape leave the now time where it is.
    ASSERT_TRUE(ui.Drag(X(2400), pane.y + 12, X(2400) + 30, pane.y + 30)) << ui.Error();
    ASSERT_TRUE(ui.MouseDown(X(3360), pane.y + 12)) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(lineAt(1440));
    EXPECT_FALSE(lineAt(2400));
    EXPECT_FALSE(lineAt(3360));
    EXPECT_EQ(Saved(), unedited) << "locating edits nothing";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollControllerUi, NoteLengthButtonsGiveDrawnNotesTheirLength) {
    OpenSong(kSongCsv, "lengths.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    bar = ui.WaitWindow("Piano Roll Tools");
    ASSERT_TRUE(bar) << ui.Error();
    UiWindow grid = ui.WaitWindow("Piano Roll Notes");
    ASSERT_TRUE(grid) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    // A note drawn with each choice, each a quarter further on, on the row of note 60 (the first
    // note's row, found by the track's colour in its column 24), undone before the next.
    const UiScreenshot shot = ui.Screenshot();
    int row60 = -1;
    for (int y = grid.y; y < grid.y + grid.height && row60 < 0; ++y)
        if ((shot.At(grid.x + 24, y) & 0xFFFFFF) == (0x20 | 0x80 << 8 | 0xE0u << 16)) row60 = y + 2;
    ASSERT_GE(row60, 0) << "note 60 is not on the screen";
    struct Case {
        std::vector<int> buttons;
        long length;
    };
    // The eighth; dotted (720); dotted again, back to the eighth; triplet (320).
    const Case cases[] = {{{kEighthImage}, 480}, {{kDottedImage}, 720}, {{kDottedImage}, 480}, {{kTripletImage}, 320}};
    long at = 960;
    for (const Case& c : cases) {
        for (int b : c.buttons) ASSERT_TRUE(ClickButton(b)) << "button " << b;
        const int x = grid.x + static_cast<int>(at * 96 / 960) + 2;
        ASSERT_TRUE(ui.Click(x, row60)) << ui.Error();
        Saved();
        // The drawn note is the later of the two on key 60: its length is the one read last.
        const SongNotes n = ReadNotes(song);
        ASSERT_EQ(n.velocity.count(at), 1u) << "no note drawn at " << at;
        EXPECT_EQ(n.length.at(60), c.length) << "the note drawn at " << at;
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        at += 960;
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

TEST_F(PianoRollControllerUi, ControllersAndTheWheelAreChosenDrawnAndErased) {
    OpenSong(kControllersCsv, "controllers.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenPane();
    if (HasFatalFailure()) return;
    const int h = pane.height;
    const SongControllers original{{{240, 100}, {1920, 20}}, {{960, 12000}, {2400, 4000}}};
    {
        const SongControllers n = ReadControllers(song);
        ASSERT_EQ(n.volume, original.volume);
        ASSERT_EQ(n.wheel, original.wheel);
    }
    // The markers, six pixels wide from the event's column, centred on the value's row: the two
    // controller-7 markers alike, the wheel's of another colour.
    const int cc240 = RowOfValue(100, h), cc1920 = RowOfValue(20, h), w960 = RowOfWheel(12000, h),
              w2400 = RowOfWheel(4000, h);
    {
        const UiScreenshot shot = ui.Screenshot();
        const uint32_t a = shot.At(X(240) + 3, pane.y + cc240) & 0xFFFFFF, b = shot.At(X(1920) + 3, pane.y + cc1920) & 0xFFFFFF,
                       w = shot.At(X(960) + 3, pane.y + w960) & 0xFFFFFF;
        const uint32_t ground = shot.At(pane.x + 60, pane.y + h / 2) & 0xFFFFFF;
        EXPECT_EQ(a, b) << "the markers of one kind";
        EXPECT_NE(a, ground);
        EXPECT_NE(w, ground);
        EXPECT_NE(w, a) << "the wheel's marker";
        EXPECT_EQ(shot.At(X(2400) + 3, pane.y + w2400) & 0xFFFFFF, w);
        EXPECT_EQ(shot.At(X(1920) + 3, pane.y + cc1920 - 8) & 0xFFFFFF, shot.At(X(1920) + 3, pane.y + 6) & 0xFFFFFF)
            << "above the marker";
    }

    // A press on a controller-7 marker makes it the pane's kind and writes nothing; a level stroke
    // over the second half of the song then replaces its controller-7 events by exactly one, at
    // the stroke's first column, with the value of its row.
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    const std::string before = Saved();
    ASSERT_TRUE(ui.Click(X(1920) + 3, pane.y + cc1920)) << ui.Error();
    EXPECT_EQ(Saved(), before) << "choosing the kind";
    const int level = h / 3, first = X(960) - 10 - pane.x;
    ASSERT_TRUE(ui.Drag(pane.x + first, pane.y + level, X(2880) + 10, pane.y + level)) << ui.Error();
    {
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_EQ(n.volume, (std::map<long, int>{{240, 100}, {first * 10L, ValueOfRow(level, h)}}));
        EXPECT_EQ(n.wheel, original.wheel) << "the wheel is another kind";
        EXPECT_EQ(ReadNotes(song).velocity, (std::map<long, int>{{0, 100}}));
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the controller stroke";

    // The drop-down over the scale lists velocity and the kinds in use, by number, the current one
    // checked; its wheel item makes the wheel the pane's kind.
    {
        const UiWindow kind = ui.WaitWindow("Piano Roll Controller Kind");
        ASSERT_TRUE(kind) << ui.Error();
        // Two controls one above the other, each half the cell less its three pixels of margin.
        const int half = std::max(8, (kind.height - 3) / 2);
        ASSERT_TRUE(ui.Click(kind.x + 10, kind.y + 2 + half + half / 2)) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Velocity");
        ASSERT_EQ(items.size(), 5u) << ui.Error();
        EXPECT_EQ(items[0].text, "Velocity");
        EXPECT_FALSE(items[0].checked);
        EXPECT_EQ(items[1].text, "Pitch Wheel (Channel 1)");
        EXPECT_EQ(items[2].text.rfind("Controller: ", 0), 0u) << items[2].text;
        EXPECT_NE(items[2].text.find(" (Channel 1)"), std::string::npos) << items[2].text;
        EXPECT_TRUE(items[2].checked) << "controller 7 is the current kind";
        EXPECT_TRUE(items[3].separator);
        EXPECT_EQ(items[4].text, "Other Kind...");
        ASSERT_TRUE(ui.Click((items[1].left + items[1].right) / 2, (items[1].top + items[1].bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(Saved(), before) << "choosing the kind";
        // As drawn: the kind's name on its face, clear of the one arrow at its right end, and
        // the lane switch above it, neither over the other.
        std::vector<talvotest::Cell> cells;
        ASSERT_TRUE(ui.WaitFor("the wheel named on the kind's face", [&] {
            cells = talvotest::ParseCells(ui.WindowItems(kind.id));
            return std::any_of(cells.begin(), cells.end(), [](const talvotest::Cell& c) {
                return std::any_of(c.texts.begin(), c.texts.end(),
                                   [](const talvotest::CellText& t) { return t.text.rfind("Pitch Wheel", 0) == 0; });
            });
        })) << ui.WindowItems(kind.id);
        ASSERT_EQ(cells.size(), 2u);
        for (const talvotest::Cell& c : cells) EXPECT_EQ(c.arrows.size(), 1u) << c.name;
        EXPECT_EQ(talvotest::LayoutFaults("kind", cells, ui.Screenshot(), kind.x, kind.y), "");
    }

    // The wheel: a line along the centre row rests the wheel, 8192; along the bottom row, 0.
    struct Line {
        int row, value;
    };
    const Line lines[] = {{RowOfWheel(8192, h), 8192}, {h - 4, 0}};
    for (const Line& line : lines) {
        ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
        ASSERT_TRUE(ui.Drag(X(480), pane.y + line.row, X(2880), pane.y + line.row)) << ui.Error();
        ASSERT_TRUE(ui.KeyUp("shift")) << ui.Error();
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_EQ(n.wheel, (std::map<long, int>{{480, line.value}})) << "a level wheel line on row " << line.row;
        EXPECT_EQ(n.volume, original.volume);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Saved(), before) << "undo of the wheel line";
    }

    // Alt at a press on a wheel marker: the wheel's events the pointer passes go, nothing else.
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(960) + 3, pane.y + w960, X(2400) + 20, pane.y + w960)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    {
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_TRUE(n.wheel.empty());
        EXPECT_EQ(n.volume, original.volume);
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the erase";

    // The select tool, on controller 7: its marker at 1920 dragged to a quarter later (the snap
    // takes the pointer's 2190 to 2160) and up to the row of 30 moves it there; Ctrl down at the
    // release copies it instead.
    ASSERT_TRUE(ui.Click(X(1920) + 3, pane.y + cc1920)) << ui.Error();
    ASSERT_TRUE(ClickButton(kSelectImage)) << "no select tool button";
    const int up = RowOfValue(30, h), moved = ValueOfRow(up, h);
    ASSERT_TRUE(ui.Drag(X(1920) + 3, pane.y + cc1920, X(2160) + 3, pane.y + up)) << ui.Error();
    Saved();
    EXPECT_EQ(ReadControllers(song).volume, (std::map<long, int>{{240, 100}, {2160, moved}})) << "the moved marker";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the move";
    // A press on another window first: a quick press at the move's own point would be the second
    // of a double click.
    ASSERT_TRUE(ClickButton(kSelectImage)) << "no select tool button";
    ASSERT_TRUE(ui.MouseDown(X(1920) + 3, pane.y + cc1920)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2160) + 3, pane.y + up)) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("ctrl")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("ctrl")) << ui.Error();
    Saved();
    EXPECT_EQ(ReadControllers(song).volume, (std::map<long, int>{{240, 100}, {1920, 20}, {2160, moved}}))
        << "the copied marker";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the copy";

    // A band over everything after the note selects the controller and wheel events inside it;
    // pressing a selected marker drags them all by its change of value, in its time.
    ASSERT_TRUE(ui.Drag(X(100), pane.y + 2, X(2600), pane.y + h - 2)) << ui.Error();
    const int higher = RowOfValue(110, h), delta = ValueOfRow(higher, h) - 100;
    ASSERT_TRUE(ui.Drag(X(240) + 3, pane.y + cc240, X(240) + 3, pane.y + higher)) << ui.Error();
    {
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_EQ(n.volume, (std::map<long, int>{{240, 100 + delta}, {1920, 20 + delta}}));
        EXPECT_EQ(n.wheel, (std::map<long, int>{{960, 12000 + delta}, {2400, 4000 + delta}}));
        EXPECT_EQ(ReadNotes(song).velocity, (std::map<long, int>{{0, 100}})) << "the note is before the band";
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the drag of the selection";

    // The draw tool pressed on a marker of the pane's kind drags its value, in its own time (the
    // selection emptied first by a select tool's click on nothing, so that it drags alone).
    ASSERT_TRUE(ui.Click(X(3000), pane.y + h / 2)) << ui.Error();
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    const int row60 = RowOfValue(60, h);
    ASSERT_TRUE(ui.Drag(X(1920) + 3, pane.y + cc1920, X(1920) + 40, pane.y + row60)) << ui.Error();
    Saved();
    EXPECT_EQ(ReadControllers(song).volume, (std::map<long, int>{{240, 100}, {1920, ValueOfRow(row60, h)}}))
        << "the marker's value dragged";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the value drag";

    // The lane switch over the kind's drop-down hides every lane, markers and bars alike, and
    // shows them again.
    {
        const UiWindow kind = ui.WaitWindow("Piano Roll Controller Kind");
        const int half = std::max(8, (kind.height - 3) / 2);
        auto marker = [&] { return ui.PixelAt(X(960) + 3, pane.y + w960) & 0xFFFFFF; };
        auto ground = [&] { return ui.PixelAt(pane.x + 60, pane.y + h / 2) & 0xFFFFFF; };
        const uint32_t shown = marker();
        ASSERT_NE(shown, ground());
        ASSERT_TRUE(ui.Click(kind.x + 6, kind.y + 1 + half / 2)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the lanes to hide", [&] { return marker() == ground(); })) << ui.Error();
        EXPECT_EQ(ui.PixelAt(X(0) + 1, pane.y + h - 6) & 0xFFFFFF, ground()) << "the velocity lane hides too";
        ASSERT_TRUE(ui.Click(kind.x + 6, kind.y + 1 + half / 2)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the lanes to show", [&] { return marker() == shown; })) << ui.Error();
        EXPECT_EQ(Saved(), before) << "lanes are a view's, not the song's";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Kinds the track does not use yet are named in the kind menu's dialog: channel aftertouch, an RPN
// on another channel; the pane then draws and writes that kind. A number outside its kind's range
// is refused and the dialog stays; Cancel keeps the kind.
TEST_F(PianoRollControllerUi, KindsNotInUseAreNamedInTheKindMenusDialog) {
    OpenSong(kSongCsv, "otherkinds.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenPane();
    if (HasFatalFailure()) return;
    const int h = pane.height;
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    const std::string before = Saved();
    const UiWindow kind = ui.WaitWindow("Piano Roll Controller Kind");
    ASSERT_TRUE(kind) << ui.Error();
    const int half = std::max(8, (kind.height - 3) / 2);
    const std::string caption = "Choose the Pane's Kind";
    // The menu's last item opens the dialog, its kind list focused.
    const auto openDialog = [&] {
        if (!ui.Click(kind.x + 10, kind.y + 2 + half + half / 2)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Other Kind...");
        if (items.empty()) return false;
        const talvotest::UiMenuItem& other = items.back();
        EXPECT_EQ(other.text, "Other Kind...");
        return ui.Click((other.left + other.right) / 2, (other.top + other.bottom) / 2) && ui.WaitMenuClosed() &&
               bool(ui.WaitWindow(caption));
    };
    const auto ok = [&] {
        const UiWindow button = ui.WaitWindow("OK");
        return button && ui.Click(button.CentreX(), button.CentreY());
    };
    const int level = h / 3, first = X(960) - 10 - pane.x;

    // Channel aftertouch: the second kind of the list, channel 1. A level stroke writes one event
    // with its row's value, and its marker stands on that row.
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home Down")) << ui.Error();
    ASSERT_TRUE(ok()) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow(caption)) << ui.Error();
    EXPECT_EQ(Saved(), before) << "choosing the kind";
    ASSERT_TRUE(ui.Drag(pane.x + first, pane.y + level, X(2880) + 10, pane.y + level)) << ui.Error();
    {
        Saved();
        const SongChannelValues n = ReadChannelValues(song);
        const int value = ValueOfRow(level, h);
        EXPECT_EQ(n.aftertouch, (std::map<long, std::pair<int, int>>{{first * 10L, {0, value}}}));
        EXPECT_TRUE(n.controls.empty());
        EXPECT_EQ(ReadNotes(song).velocity, (std::map<long, int>{{0, 100}, {960, 90}, {1920, 80}, {2880, 70}}));
        const UiScreenshot shot = ui.Screenshot();
        const uint32_t ground = shot.At(pane.x + first + 20, pane.y + 6) & 0xFFFFFF;
        EXPECT_NE(shot.At(pane.x + first + 3, pane.y + RowOfValue(value, h)) & 0xFFFFFF, ground) << "the marker";
        EXPECT_EQ(shot.At(pane.x + first + 3, pane.y + RowOfValue(value, h) - 8) & 0xFFFFFF, ground) << "above it";
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the aftertouch stroke";

    // RPN 261 on channel 2: fourteen-bit values, written as the number's and the value's two
    // halves, a tick apart up to the event's own (the save gives every event the track's channel;
    // the kind menu tells the lane's).
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.Key("End Up Tab")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("261") && ui.Key("Tab Home Down")) << ui.Error();
    ASSERT_TRUE(ok()) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow(caption)) << ui.Error();
    ASSERT_TRUE(ui.Drag(pane.x + first, pane.y + level, X(2880) + 10, pane.y + level)) << ui.Error();
    const std::string rpn = Saved();
    {
        const SongChannelValues n = ReadChannelValues(song);
        const long at = first * 10L, v = ValueOfWideRow(level, h);
        EXPECT_EQ(n.controls, (std::vector<std::vector<long>>{
                                  {at - 3, 0, 101, 2}, {at - 2, 0, 100, 5}, {at - 1, 0, 6, v >> 7}, {at, 0, 38, v & 127}}));
        EXPECT_TRUE(n.aftertouch.empty());
    }
    {
        ASSERT_TRUE(ui.Click(kind.x + 10, kind.y + 2 + half + half / 2)) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Other Kind...");
        ASSERT_EQ(items.size(), 4u) << ui.Error();
        EXPECT_EQ(items[1].text, "RPN: 261 (Channel 2)");
        EXPECT_TRUE(items[1].checked);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    }

    // Controller 200 does not exist: the range message, the dialog stays; Cancel then leaves the
    // pane on the RPN, so a stroke earlier in the song adds to it.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.Key("Home Down Down Tab")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("200")) << ui.Error();
    ASSERT_TRUE(ok()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("between 0 and 127")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("between 0 and 127")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow(caption)) << "a refused number closed the dialog";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow(caption)) << ui.Error();
    EXPECT_EQ(Saved(), rpn);
    ASSERT_TRUE(ui.Drag(X(240), pane.y + h - 20, X(600), pane.y + h - 20)) << ui.Error();
    {
        Saved();
        const SongChannelValues n = ReadChannelValues(song);
        ASSERT_EQ(n.controls.size(), 8u);
        EXPECT_EQ(n.controls[3], (std::vector<long>{240, 0, 38, ValueOfWideRow(h - 20, h) & 127})) << "another RPN event";
        EXPECT_EQ(n.controls[0][2], 101);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A Shift line over the controller-7 lane, from above the pane's band to below it, replaces the
// lane's events under it by one per change of row, falling along the line and clamped to 0..127;
// an Alt stroke erases only the lane's events it passes; Ctrl let go before the release of a drag
// moves rather than copies.
TEST_F(PianoRollControllerUi, ControllerLinesErasesAndDragsKeepToTheirLaneAndRange) {
    OpenSong(kControllersCsv, "lines.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenPane();
    if (HasFatalFailure()) return;
    const int h = pane.height;
    const int cc240 = RowOfValue(100, h), cc1920 = RowOfValue(20, h);
    const std::map<long, int> wheel{{960, 12000}, {2400, 4000}};
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    const std::string before = Saved();
    ASSERT_TRUE(ui.Click(X(1920) + 3, pane.y + cc1920)) << ui.Error();

    // From x0 (after the first marker) two rows from the top to x1 (past the second) on the
    // pane's last row, both outside the band.
    const int x0 = X(480) - pane.x, x1 = X(2880) - pane.x, y0 = 2, y1 = h - 1;
    ASSERT_TRUE(ui.KeyDown("shift")) << ui.Error();
    ASSERT_TRUE(ui.Drag(pane.x + x0, pane.y + y0, pane.x + x1, pane.y + y1)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("shift")) << ui.Error();
    {
        std::map<long, int> expected{{240, 100}};
        int last = -1;
        for (int x = x0; x <= x1; ++x) {
            const int y = y0 + (x - x0) * (y1 - y0) / (x1 - x0);
            if (y == last) continue;
            last = y;
            expected[x * 10L] = ValueOfRow(y, h);
        }
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_EQ(n.volume, expected);
        EXPECT_EQ(n.wheel, wheel);
        EXPECT_EQ(n.volume.at(x0 * 10L), 127);
        EXPECT_EQ(n.volume.rbegin()->second, 0);
        int previous = 128;
        for (const auto& [tick, value] : n.volume) {
            if (tick == 240) continue;
            EXPECT_LE(value, previous) << "at " << tick;
            EXPECT_GE(value, 0);
            previous = value;
        }
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the line";

    // Alt from the first controller-7 marker over the first wheel event: only that marker goes.
    ASSERT_TRUE(ui.KeyDown("alt")) << ui.Error();
    ASSERT_TRUE(ui.Drag(X(240) + 3, pane.y + cc240, X(1500), pane.y + cc240)) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("alt")) << ui.Error();
    {
        Saved();
        const SongControllers n = ReadControllers(song);
        EXPECT_EQ(n.volume, (std::map<long, int>{{1920, 20}}));
        EXPECT_EQ(n.wheel, wheel);
    }
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the erase";

    // The select tool: Ctrl pressed during the drag and let go before the release moves.
    ASSERT_TRUE(ClickButton(kSelectImage)) << "no select tool button";
    const int up = RowOfValue(30, h);
    ASSERT_TRUE(ui.MouseDown(X(1920) + 3, pane.y + cc1920)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2160) + 3, pane.y + up)) << ui.Error();
    ASSERT_TRUE(ui.KeyDown("ctrl")) << ui.Error();
    ASSERT_TRUE(ui.KeyUp("ctrl")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    Saved();
    EXPECT_EQ(ReadControllers(song).volume, (std::map<long, int>{{240, 100}, {2160, ValueOfRow(up, h)}}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "undo of the move";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
