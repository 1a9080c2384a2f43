// A MIDI track's inline piano roll as a user switches it with the strip's piano-roll button: the
// row shows its notes on the pitch rows the strip's height gives each pitch (the row's height less
// two over 128 pitches, pitch 127 at the top) and shades the black keys' rows across the row,
// where no clip lies too. The button again takes the grid away; the project saved with it shown
// opens with it shown. A double click on the grid draws a note, read back with midicsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// One track: C4 from tick 1920 to 2880 and E4 from 3840 to 4800, at 10 pixels a quarter note.
const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2880, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 64, 100\n2, 4800, Note_off_c, 0, 64, 0\n"
    "2, 4800, End_track\n"
    "0, 0, End_of_file\n";

// The same with volume at half way (64) at tick 5760.
const char* kControllerSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2880, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 64, 100\n2, 4800, Note_off_c, 0, 64, 0\n"
    "2, 5760, Control_c, 0, 7, 64\n"
    "2, 5760, End_track\n"
    "0, 0, End_of_file\n";

// At a tenth of a second a quarter: C4 from tick 1920, G4 at quarter 60, six seconds in and well
// past the pane's right edge at 10 pixels a quarter.
const char* kFollowSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 100000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2880, Note_off_c, 0, 60, 0\n"
    "2, 57600, Note_on_c, 0, 67, 100\n2, 58560, Note_off_c, 0, 67, 0\n"
    "2, 58560, End_track\n"
    "0, 0, End_of_file\n";

// The grid's note colour, as the screen reads it.
constexpr uint32_t kNote = 40 | (90 << 8) | (210u << 16);
int TickX(int ticks) { return (10 * ticks + 480) / 960; }

class InlineRollUi : public talvotest::EditSongTest {
protected:
    UiWindow Alpha() {
        for (const UiWindow& w : Ui().FindWindows("Alpha"))
            if (w.name == "Alpha") return w;
        return UiWindow{};
    }
    // The size button that maximizes the strip: the band's last 16 pixels but 2.
    bool Maximize() {
        const UiWindow before = Alpha();
        return before && Ui().Click(before.x + before.width - 10, before.y + 9) &&
               Ui().WaitFor("the strip maximized", [&] { return Alpha().height > before.height; }) && Ui().WaitIdle();
    }
    // The row's place in the clips pane beside the strip.
    bool Layout() {
        const UiWindow pane = Ui().WaitWindow("Tracks"), strip = Alpha();
        clips = Ui().WaitWindow("Clips");
        if (!pane || !clips || !strip) return false;
        top = clips.y + (strip.y - pane.y);
        height = strip.height;
        return true;
    }
    // A pitch's row: from its top to the next pitch down's top.
    int PitchTop(int pitch) const { return top + int(std::trunc((127 - pitch) * ((height - 2) / 128.0))) + 1; }
    int PitchMiddle(int pitch) const { return (PitchTop(pitch) + PitchTop(pitch - 1) - 1) / 2; }
    // The button after the lane button: mute, solo and arm from 162 before the band's right end,
    // echo 3 after arm, lanes 3 after echo, the piano roll 3 after the lanes, all 2 below the top.
    bool PressPianoRoll() {
        const UiWindow s = Alpha();
        const int laneLeft = std::max(s.width - 162, 38) + 3 * 17 + 2 + 16 + 3;
        return Ui().Click(s.x + laneLeft + 16 + 3 + 7, s.y + 2 + 6) && Ui().WaitIdle();
    }
    // "N" where C4 shows in the note colour, "E" where E4 does, "K" where the empty row shades
    // C#4's row darker than C4's.
    std::string Grid() {
        const UiScreenshot shot = Ui().Screenshot();
        std::string out;
        if ((shot.At(clips.x + TickX(2400), PitchMiddle(60)) & 0xFFFFFF) == kNote) out += "N";
        if ((shot.At(clips.x + TickX(4300), PitchMiddle(64)) & 0xFFFFFF) == kNote) out += "E";
        const int emptyX = clips.x + TickX(9600);
        const uint32_t black = shot.At(emptyX, PitchMiddle(61)) & 0xFFFFFF, white = shot.At(emptyX, PitchMiddle(60)) & 0xFFFFFF;
        const auto sum = [](uint32_t c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
        if (sum(black) < sum(white)) out += "K";
        return out;
    }
    // Columns of the empty part of C4's row from tick 9600 to 13440 (four quarters) that the grid's
    // lines darken: those not in the row's plain colour, the one most columns show.
    int GridLines() {
        const UiScreenshot shot = Ui().Screenshot();
        std::map<uint32_t, int> colours;
        std::vector<uint32_t> row;
        for (int x = clips.x + TickX(9600); x < clips.x + TickX(13440); ++x) row.push_back(shot.At(x, PitchMiddle(60)) & 0xFFFFFF);
        for (uint32_t c : row) ++colours[c];
        uint32_t plain = 0;
        for (const auto& [c, n] : colours)
            if (n > colours[plain]) plain = c;
        return int(std::count_if(row.begin(), row.end(), [&](uint32_t c) { return c != plain; }));
    }
    // The grid drop-down, the first of the strip's rows while the grid shows: its menu's item.
    bool ChooseGrid(const std::string& text) {
        const UiWindow s = Alpha();
        if (!Ui().DoubleClick(s.x + 20, s.y + 20 + 7)) return false;
        for (const talvotest::UiMenuItem& item : Ui().WaitMenu(text))
            if (item.text == text)
                return Ui().Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) && Ui().WaitMenuClosed() &&
                       Ui().WaitIdle();
        return false;
    }
    // The controller drop-down, the row under the grid's.
    std::vector<talvotest::UiMenuItem> OpenControllerMenu() {
        const UiWindow s = Alpha();
        if (!Ui().DoubleClick(s.x + 20, s.y + 20 + 16 + 7)) return {};
        return Ui().WaitMenu("Velocity");
    }
    // The lanes switch after the grid drop-down, where the strip last laid it out (screen
    // coordinates); empty while it is not shown.
    talvotest::CellBox LanesSwitch() {
        const UiWindow s = Alpha();
        for (const talvotest::Cell& c : talvotest::ParseCells(Ui().WindowItems(s.id)))
            if (c.name == "Show or hide the controller pane's lanes")
                return talvotest::CellBox{s.x + c.box.left, s.y + c.box.top, s.x + c.box.right, s.y + c.box.bottom};
        return talvotest::CellBox{};
    }
    // The height of the controller band's bar at a tick: the band is the bottom quarter of the
    // row (its rectangle a pixel inside the strip's), a bar rises from 4 above its foot.
    int BarAt(const UiScreenshot& shot, int ticks) const {
        int n = 0;
        for (int y = top; y < top + height; ++y) n += (shot.At(clips.x + TickX(ticks), y) & 0xFFFFFF) == kBar;
        return n;
    }
    int BarOf(int value) const { return value * ((height - 2) / 4 - 8) / 127; }
    // The bars at the fixture's two notes and its controller event.
    std::vector<int> Bars() {
        const UiScreenshot shot = Ui().Screenshot();
        return std::vector<int>{BarAt(shot, 1920), BarAt(shot, 3840), BarAt(shot, 5760)};
    }
    // Within a pixel of each other, bar by bar.
    static bool Near(const std::vector<int>& got, const std::vector<int>& want) {
        for (size_t i = 0; i < want.size(); ++i)
            if (std::abs(got[i] - want[i]) > 1) return false;
        return true;
    }
    static constexpr uint32_t kBar = 230 | (120 << 8) | (0u << 16);
    // The program closed (exit status 0) and started again on the project, laid out as before.
    bool Reopen(const std::string& project, const std::string& title) {
        if (session->Quit() != 0) return false;
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
        return session->Start() && Ui().WaitWindow(title) && Ui().WaitIdle() && Layout();
    }
    UiWindow clips;
    int top = 0, height = 0;
};

TEST_F(InlineRollUi, ThePianoRollButtonShowsTheRowsNotesOnTheirPitchRowsAndTheProjectKeepsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "roll.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string project = home.file("roll.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("roll.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    // A pitch row of at least a pixel: the shading and the notes can be told apart.
    ASSERT_GE(PitchTop(60) - PitchTop(61), 1) << height;
    EXPECT_EQ(Grid(), "");
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the grid gone", [&] { return Grid() == ""; })) << Grid();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the grid again", [&] { return Grid() == "NEK"; })) << Grid();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("roll.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Reopen(project, "roll.tvp - Track")) << Ui().Error();
    UiSession& again = Ui();
    EXPECT_TRUE(again.WaitFor("the grid after reopening", [&] { return Grid() == "NEK"; })) << Grid();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// A row at the height a new track gets is far too low for 128 pitch rows: the piano-roll button
// grows it to the least height where every pitch row is a pixel high (128 rows and the two pixels
// the row keeps), the notes and the drop-downs show there, and the growth is one layout undo
// step. A row taller than that keeps its height.
TEST_F(InlineRollUi, ThePianoRollButtonGrowsARowTooLowForTheRollToTheLeastHeightThatShowsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "short.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    constexpr int kLeast = 128 + 2;
    ASSERT_TRUE(ui.WaitFor("the strip", [&] { return bool(Alpha()); }) && Layout()) << ui.Error() << ui.WindowList();
    const int before = height;
    ASSERT_LT(before, kLeast) << "a new track's row is low";
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row grown", [&] { return Alpha().height == kLeast; })) << Alpha().height;
    ASSERT_TRUE(ui.WaitIdle() && Layout()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    ASSERT_TRUE(ChooseGrid("Eighth")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the eighths' lines", [&] { return GridLines() == 8; })) << GridLines();
    // Off and on again: the row is tall enough now and stays as it is.
    ASSERT_TRUE(PressPianoRoll() && PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid again", [&] { return Grid() == "NEK"; })) << Grid();
    EXPECT_EQ(Alpha().height, kLeast);
    // The growth undone as a layout step: the row's height before, the roll still on.
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the row's height back", [&] { return Alpha().height == before; })) << Alpha().height;
    // A maximized row is taller than that already: the button leaves its height alone.
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(Maximize()) << ui.Error();
    const int tall = Alpha().height;
    ASSERT_GT(tall, kLeast);
    ASSERT_TRUE(PressPianoRoll() && Layout()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the grid in the tall row", [&] { return Grid() == "NEK"; })) << Grid();
    EXPECT_EQ(Alpha().height, tall);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The button's last choice holds for MIDI rows made later: a track inserted then, and the track of
// a song opened then, show the roll and come in grown to the least height that shows it. The new
// track is still one undo step (its growth is no step of its own), and a project saved with a low
// rolled row opens at the height it was saved with.
TEST_F(InlineRollUi, RowsMadeWhileTheRollIsTheChoiceComeInGrownToShowIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "later.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    constexpr int kLeast = 128 + 2;
    const auto row = [&](const std::string& name) {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name) return w;
        return UiWindow{};
    };
    ASSERT_TRUE(ui.WaitFor("the strip", [&] { return bool(Alpha()); }) && Layout()) << ui.Error() << ui.WindowList();
    const int low = height;
    ASSERT_LT(low, kLeast);
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row grown", [&] { return Alpha().height == kLeast; })) << Alpha().height;
    // Back to the low row, the roll still on, and saved so.
    ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the row low again", [&] { return Alpha().height == low; })) << Alpha().height;
    const std::string project = home.file("low.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("low.tvp - Track") && ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.Key("Insert") && ui.WaitWindow("Track 1") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the new row grown", [&] { return row("Track 1").height == kLeast; })) << row("Track 1").height;
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitNoWindow("Track 1") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(Alpha().height, low) << "one undo takes the track away and nothing else";

    // The project saved with its low rolled row, opened again beside it under another name: the
    // row keeps the height it was saved with.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", home.file("other.tvp"))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("other.tvp - Track") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("low.tvp - Track") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    std::vector<int> rows;
    for (const UiWindow& w : ui.FindWindows("Alpha"))
        if (w.name == "Alpha") rows.push_back(w.height);
    EXPECT_EQ(rows, (std::vector<int>{low, low}));

    // A song opened now: its MIDI track's row shows the roll at the least height.
    const std::string csv = home.file("beta.csv"), beta = home.file("beta.mid");
    std::string text = kSong;
    text.replace(text.find("Alpha"), 5, "Betaa");
    std::ofstream(csv) << text;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + beta + "'").Ok());
    ASSERT_TRUE(ui.AnswerFileDialog("fo", "Open", beta)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("beta.mid - Track") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitFor("the opened song's row grown", [&] { return row("Betaa").height == kLeast; })) << row("Betaa").height;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A double click on the grid draws a note: the key of the pitch row under the pointer, at the
// time there, a quarter note long (the strip's grid); past the clip's end a clip is made for it.
// The save holds it; a double click on it draws no second note there; one undo takes the note and
// its clip away: the save is the first one again.
TEST_F(InlineRollUi, ADoubleClickOnTheGridDrawsANoteAsOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "draw.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    const auto notes = [&] {
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3 ~ /^Note_o/ {print $2, $3, $5, $6}'");
    };
    ASSERT_TRUE(ui.DoubleClick(clips.x + TickX(7680), PitchMiddle(67)) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the note drawn", [&] {
        return (ui.Screenshot().At(clips.x + TickX(8160), PitchMiddle(67)) & 0xFFFFFF) == kNote;
    }));
    ASSERT_FALSE(Saved().empty());
    // The program ends its notes with a note-on of velocity 0.
    EXPECT_EQ(notes(), (std::vector<std::string>{"1920 Note_on_c 60 100", "2880 Note_on_c 60 0", "3840 Note_on_c 64 100",
                                                 "4800 Note_on_c 64 0", "7680 Note_on_c 67 100", "8640 Note_on_c 67 0"}));
    // Again on the note just drawn: nothing is stacked on it.
    const std::string drawn = talvotest::FileBytes(song);
    ASSERT_TRUE(ui.DoubleClick(clips.x + TickX(8160), PitchMiddle(67)) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Saved(), drawn);
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Saved(), unedited) << "one undo step took the note and its clip";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The grid drop-down sets the row's grid: a line at each step (none while the steps are under 4
// pixels apart, at 10 pixels a quarter), and the length of the note a double click draws there.
// The project saved keeps the grid: it opens with the same lines.
TEST_F(InlineRollUi, TheGridDropDownSetsTheRowsLinesAndTheLengthOfNotesDrawn) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "grid.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    EXPECT_EQ(GridLines(), 4) << "a quarter note's grid at first";
    const auto notes = [&] {
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3 ~ /^Note_o/ && $5 == 67 {print $2, $6}'");
    };
    const struct {
        const char* item;
        int lines, ticks, at;
    } cases[] = {{"Eighth", 8, 480, 7680}, {"Sixteenth", 0, 240, 15360}, {"Half", 2, 1920, 23040}};
    std::vector<std::string> drawn;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(ChooseGrid(c.item)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the grid's lines", [&] { return GridLines() == c.lines; })) << GridLines();
        ASSERT_TRUE(ui.DoubleClick(clips.x + TickX(c.at), PitchMiddle(67)) && ui.WaitIdle()) << ui.Error();
        drawn.push_back(std::to_string(c.at) + " 100");
        drawn.push_back(std::to_string(c.at + c.ticks) + " 0");
        ASSERT_FALSE(Saved().empty());
        EXPECT_EQ(notes(), drawn);
    }
    // The now time back at the start: the project opens scrolled to it as the song ends here.
    ASSERT_TRUE(GoToTime("1:01:000")) << ui.Error();
    const std::string project = home.file("grid.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("grid.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Reopen(project, "grid.tvp - Track")) << Ui().Error();
    UiSession& again = Ui();
    EXPECT_TRUE(again.WaitFor("the half note's grid after reopening", [&] { return GridLines() == 2; })) << GridLines();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The controller band at the row's foot shows the notes' velocities at first; the controller
// drop-down lists velocity and the kinds the track uses, and the volume chosen there takes the
// band. The project saved keeps the choice.
TEST_F(InlineRollUi, TheControllerDropDownChoosesTheValuesTheRowsBandShows) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kControllerSong, "values.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    ASSERT_GE(height, 48) << "a row too low for the band";
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    const auto bars = [&] { return Bars(); };
    const auto near = [](const std::vector<int>& got, const std::vector<int>& want) { return Near(got, want); };
    const std::vector<int> velocities{BarOf(100), BarOf(100), 0}, volume{0, 0, BarOf(64)};
    EXPECT_TRUE(ui.WaitFor("the velocities", [&] { return near(bars(), velocities); })) << ::testing::PrintToString(bars());
    const std::vector<talvotest::UiMenuItem> items = OpenControllerMenu();
    std::vector<std::string> kinds;
    for (const auto& i : items)
        if (!i.separator) kinds.push_back(i.text);
    ASSERT_EQ(kinds.size(), 3u) << ::testing::PrintToString(kinds);
    EXPECT_EQ(kinds.front(), "Velocity");
    const talvotest::UiMenuItem& chosen = items[1];
    ASSERT_TRUE(ui.Click((chosen.left + chosen.right) / 2, (chosen.top + chosen.bottom) / 2) && ui.WaitMenuClosed() &&
                ui.WaitIdle())
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the volume", [&] { return near(bars(), volume); })) << ::testing::PrintToString(bars());

    const std::string project = home.file("values.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("values.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Reopen(project, "values.tvp - Track")) << Ui().Error();
    UiSession& again = Ui();
    EXPECT_TRUE(again.WaitFor("the volume after reopening", [&] { return near(bars(), volume); }))
        << ::testing::PrintToString(bars());
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The lanes switch beside the grid drop-down shows and hides the controller band at the row's
// foot; the project keeps it hidden. Its arrow opens the kind menu as the controller drop-down
// does, and the kind chosen there shows in the band again.
TEST_F(InlineRollUi, TheLanesSwitchHidesAndShowsTheControllerBandAndItsArrowChoosesTheKind) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kControllerSong, "lanes.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid", [&] { return Grid() == "NEK"; })) << Grid();
    talvotest::CellBox lanes;
    ASSERT_TRUE(ui.WaitFor("the lanes switch", [&] {
        lanes = LanesSwitch();
        return lanes.right > lanes.left;
    }))
        << ui.WindowItems(Alpha().id);
    const auto bars = [&] { return Bars(); };
    const auto near = [](const std::vector<int>& got, const std::vector<int>& want) { return Near(got, want); };
    const std::vector<int> velocities{BarOf(100), BarOf(100), 0}, none{0, 0, 0}, volume{0, 0, BarOf(64)};
    ASSERT_TRUE(ui.WaitFor("the velocities", [&] { return near(bars(), velocities); })) << ::testing::PrintToString(bars());
    // Clear of the arrow at the switch's right end.
    const auto press = [&] { return ui.Click(lanes.left + 4, (lanes.top + lanes.bottom) / 2) && ui.WaitIdle(); };
    const struct {
        const char* what;
        std::vector<int> want;
    } steps[] = {{"the band hidden", none}, {"the band back", velocities}, {"the band hidden again", none}};
    for (const auto& step : steps) {
        ASSERT_TRUE(press()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(step.what, [&] { return near(bars(), step.want); })) << step.what << ::testing::PrintToString(bars());
    }
    EXPECT_EQ(Grid(), "NEK") << "the notes stay";
    const std::string project = home.file("lanes.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("lanes.tvp - Track")) << ui.Error();
    ASSERT_TRUE(Reopen(project, "lanes.tvp - Track")) << Ui().Error();
    UiSession& again = Ui();
    ASSERT_TRUE(again.WaitFor("the grid after reopening", [&] { return Grid() == "NEK"; })) << Grid();
    EXPECT_TRUE(near(bars(), none)) << ::testing::PrintToString(bars());
    // The arrow: the kind menu; volume chosen shows the band with it.
    ASSERT_TRUE(again.WaitFor("the lanes switch", [&] {
        lanes = LanesSwitch();
        return lanes.right > lanes.left;
    }));
    ASSERT_TRUE(again.Click(lanes.right - 3, (lanes.top + lanes.bottom) / 2)) << again.Error();
    const std::vector<talvotest::UiMenuItem> items = again.WaitMenu("Velocity");
    ASSERT_GE(items.size(), 2u) << again.Error();
    const talvotest::UiMenuItem& chosen = items[1];
    ASSERT_TRUE(again.Click((chosen.left + chosen.right) / 2, (chosen.top + chosen.bottom) / 2) && again.WaitMenuClosed() &&
                again.WaitIdle())
        << again.Error();
    EXPECT_TRUE(again.WaitFor("the volume", [&] { return near(bars(), volume); })) << ::testing::PrintToString(bars());
    EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
}

// While the song plays the pane turns its pages with the now time, so the row's roll shows the
// notes being played: G4, far past the pane's edge at the start, comes into the row.
TEST_F(InlineRollUi, WhilePlayingTheRowFollowsTheNowTime) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kFollowSong, "follow.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(Maximize() && Layout()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(PressPianoRoll()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid", [&] { return Grid().find('N') != std::string::npos; })) << Grid();
    const auto g4Shown = [&] {
        const UiScreenshot shot = ui.Screenshot();
        for (int x = clips.x; x < clips.x + clips.width; ++x)
            if ((shot.At(x, PitchMiddle(67)) & 0xFFFFFF) == kNote) return true;
        return false;
    };
    ASSERT_FALSE(g4Shown());
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();  // Transport > Play
    EXPECT_TRUE(ui.WaitFor("G4 in the row", g4Shown));
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
