// The piano roll's track list as a user works it: the toolbar's track list button shows one row
// per shown track in the window's order (each row's drawn toggle filled with its track's colour);
// the drawn toggle takes a track's notes off the grid and back, the excluded toggle greys them;
// the mute button silences the track in playback (heard through the MIDI outputs' capture), the
// solo and arm buttons light; a drag of a row onto another reorders the rows; the row's context
// menu turns the track's snap to scale on and picks its root and scale; Down moves the selection
// to the next row. Row geometry follows the
// list's metrics: the side S of a button box (read off the first drawn toggle), rows 2 S + 5 high,
// the toggles at the row's top left, the buttons S + 3 lower.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

// Three tracks on one port, a note each: 60 on the first at 0, 64 on the second at 960, 67 on the
// third at 1920.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Title_t, \"Alpha\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Beta\"\n"
    "2, 960, Note_on_c, 1, 64, 100\n"
    "2, 1440, Note_off_c, 1, 64, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 0, Title_t, \"Gamma\"\n"
    "3, 1920, Note_on_c, 2, 67, 100\n"
    "3, 2400, Note_off_c, 2, 67, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

// The note grid's colours of tracks 0 to 2 (tracks without a colour of their own), and the grey of
// an excluded track.
constexpr uint32_t kColours[3] = {0x20 | 0x80 << 8 | 0xE0 << 16, 0xE0 | 0x60 << 8 | 0x20 << 16,
                                  0x30 | 0xA0 << 8 | 0x40 << 16};
constexpr uint32_t kGrey = 0xC0C0C0, kWhite = 0xFFFFFF;
// Button fills, the top of a vertical gradient from yellow, green and red to their light tints:
// the full channels at 0xFF, the others low.
constexpr uint32_t kMuteTop = 0x00FFFF, kSoloTop = 0x00FF00, kArmTop = 0x0000FF;
bool Lit(uint32_t colour, uint32_t full) {
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF;
        if (((full >> shift) & 0xFF) ? c != 0xFF : c >= 0x40) return false;
    }
    return true;
}
constexpr int kListImage = 13;

class PianoRollTrackListUi : public talvotest::EditSongTest {
protected:
    uint32_t At(int x, int y) { return Ui().PixelAt(x, y) & 0xFFFFFF; }
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    // Where a row's parts are, from the list's left top corner.
    int RowTop(int r) const { return list.y + r * (2 * side + 5); }
    int DrawnX() const { return list.x + 1 + side / 2; }
    int ExcludedX() const { return list.x + 1 + side + side / 2; }
    int ToggleY(int r) const { return RowTop(r) + 1 + side / 2; }
    int ButtonX(int k) const { return list.x + 1 + k * side + side / 2; }
    int ButtonY(int r) const { return RowTop(r) + 1 + side + 3 + side / 2; }
    // Inside the name area, away from the boxes.
    int NameX() const { return list.x + 3 * side + 8; }
    // The colour a note of key at tick shows in the grid, a few pixels into it.
    uint32_t NoteColour(long tick, int key) { return At(X(tick) + 24, Y(key) + row / 2); }
    // The fill of row r's drawn toggle, one pixel inside its sunken frame.
    uint32_t DrawnFill(int r) { return At(list.x + 3, RowTop(r) + 3); }
    // The top line of a button's fill, inside its one-pixel frame.
    uint32_t ButtonTop(int r, int k) { return At(ButtonX(k), RowTop(r) + 1 + side + 3 + 1); }
    bool Until(const std::string& what, const std::function<bool()>& done) { return Ui().WaitFor(what, done); }
    // The pop-up of a row's context menu; the item with the text, or null.
    const UiMenuItem* Item(const std::vector<UiMenuItem>& menu, const std::string& text) {
        for (const UiMenuItem& i : menu)
            if (i.text == text) return &i;
        return nullptr;
    }
    bool ClickItem(const UiMenuItem* i) { return i && Ui().Click((i->left + i->right) / 2, (i->top + i->bottom) / 2); }

    // The list shown by its toolbar button (it starts hidden), and S read off the first drawn
    // toggle: its fill runs S - 2 pixels down inside the frame.
    void ShowList() {
        UiSession& ui = Ui();
        EXPECT_TRUE(ui.FindWindows("Piano Roll Track List").empty() ||
                    ui.FindWindows("Piano Roll Track List").front().width <= 1);
        int bx = 0, by = 0;
        ASSERT_TRUE(pianorollui::FindBarImage(ui.Screenshot(), bar, kListImage, &bx, &by)) << "no track list button";
        ASSERT_TRUE(ui.Click(bx + 4, by + 4)) << ui.Error();
        // The widest list: another window's may be there, hidden.
        ASSERT_TRUE(Until("the track list shows", [&] {
            list = UiWindow{};
            for (const UiWindow& w : ui.FindWindows("Piano Roll Track List"))
                if (w.width >= 40 && w.width > list.width) list = w;
            return static_cast<bool>(list);
        })) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiScreenshot shot = ui.Screenshot();
        int n = 0;
        while ((shot.At(list.x + 3, list.y + 2 + n) & 0xFFFFFF) == kColours[0]) ++n;
        side = n + 2;
        ASSERT_GE(side, 10) << "no drawn toggle in the track's colour at the list's top left";
    }

    UiWindow grid, list, bar;
    int top60 = 0, row = 0, side = 0;
    std::string capture;
};

TEST_F(PianoRollTrackListUi, RowsTogglesButtonsDragAndSnapMenu) {
    capture = home.file("midi-capture.txt");
    environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    OpenSong(kSongCsv, "tracks.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // Every track selected (nothing was), so the piano roll shows all three.
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    bar = ui.WaitWindow("Piano Roll Tools");
    ASSERT_TRUE(grid && bar) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // A click on the empty grid lets go of the notes the time selection took.
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(pianorollui::MeasureKey60(ui.Screenshot(), grid, &top60, &row)) << "note 60 is not on the screen";
    EXPECT_EQ(NoteColour(960, 64), kColours[1]);
    EXPECT_EQ(NoteColour(1920, 67), kColours[2]);

    ASSERT_NO_FATAL_FAILURE(ShowList());
    // The rows in the frame's order (the project's), each toggle in its track's colour.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(DrawnFill(r), kColours[r]) << "row " << r;
    // Below them the trailing row shows nothing but the list's face.
    EXPECT_NE(DrawnFill(3), kWhite);

    // The drawn toggle of the second row: its notes leave the grid and come back.
    ASSERT_TRUE(ui.Click(DrawnX(), ToggleY(1))) << ui.Error();
    ASSERT_TRUE(Until("row 1 not drawn", [&] { return DrawnFill(1) == kWhite; })) << ui.Error();
    ASSERT_TRUE(Until("note 64 off the grid", [&] { return NoteColour(960, 64) != kColours[1]; })) << ui.Error();
    EXPECT_EQ(NoteColour(0, 60), kColours[0]);
    ASSERT_TRUE(ui.Click(DrawnX(), ToggleY(1))) << ui.Error();
    ASSERT_TRUE(Until("note 64 back", [&] { return NoteColour(960, 64) == kColours[1]; })) << ui.Error();
    EXPECT_EQ(DrawnFill(1), kColours[1]);

    // The excluded toggle of the third row: the box and the track's notes turn grey.
    ASSERT_TRUE(ui.Click(ExcludedX(), ToggleY(2))) << ui.Error();
    ASSERT_TRUE(Until("note 67 grey", [&] { return NoteColour(1920, 67) == kGrey; })) << ui.Error();
    EXPECT_EQ(At(list.x + 1 + side + 2, RowTop(2) + 3), kGrey);
    ASSERT_TRUE(ui.Click(ExcludedX(), ToggleY(2))) << ui.Error();
    ASSERT_TRUE(Until("note 67 coloured", [&] { return NoteColour(1920, 67) == kColours[2]; })) << ui.Error();

    // Solo and arm light their buttons; a second click puts them out.
    ASSERT_TRUE(ui.Click(ButtonX(1), ButtonY(1))) << ui.Error();
    ASSERT_TRUE(Until("solo lit", [&] { return Lit(ButtonTop(1, 1), kSoloTop); })) << ui.Error();
    ASSERT_TRUE(ui.Click(ButtonX(1), ButtonY(1))) << ui.Error();
    ASSERT_TRUE(Until("solo out", [&] { return !Lit(ButtonTop(1, 1), kSoloTop); })) << ui.Error();
    ASSERT_TRUE(ui.Click(ButtonX(2), ButtonY(2))) << ui.Error();
    ASSERT_TRUE(Until("arm lit", [&] { return Lit(ButtonTop(2, 2), kArmTop); })) << ui.Error();
    ASSERT_TRUE(ui.Click(ButtonX(2), ButtonY(2))) << ui.Error();
    ASSERT_TRUE(Until("arm out", [&] { return !Lit(ButtonTop(2, 2), kArmTop); })) << ui.Error();

    // Mute on the first row: playback sends the other tracks' notes and not its note 60.
    ASSERT_TRUE(ui.Click(ButtonX(0), ButtonY(0))) << ui.Error();
    ASSERT_TRUE(Until("mute lit", [&] { return Lit(ButtonTop(0, 0), kMuteTop); })) << ui.Error();
    {
        const size_t before = pianorollui::NotesSent(capture).size();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        std::vector<std::string> sent;
        ASSERT_TRUE(Until("note 67 played", [&] {
            sent = pianorollui::NotesSent(capture);
            return std::find(sent.begin() + static_cast<long>(std::min(before, sent.size())), sent.end(), "on 67 100") !=
                   sent.end();
        })) << talvotest::FileBytes(capture).substr(0, 2000);
        ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
        const std::vector<std::string> played(sent.begin() + static_cast<long>(before), sent.end());
        EXPECT_NE(std::find(played.begin(), played.end(), "on 64 100"), played.end());
        EXPECT_EQ(std::find(played.begin(), played.end(), "on 60 100"), played.end()) << "the muted track played";
    }
    ASSERT_TRUE(ui.Click(ButtonX(0), ButtonY(0))) << ui.Error();
    ASSERT_TRUE(Until("mute out", [&] { return !Lit(ButtonTop(0, 0), kMuteTop); })) << ui.Error();

    // Dragging the third row onto the first puts it first; the rows follow the new order.
    ASSERT_TRUE(ui.Drag(NameX(), ToggleY(2), NameX(), ToggleY(0))) << ui.Error();
    ASSERT_TRUE(Until("rows reordered", [&] { return DrawnFill(0) == kColours[2]; })) << ui.Error();
    EXPECT_EQ(DrawnFill(1), kColours[0]);
    EXPECT_EQ(DrawnFill(2), kColours[1]);
    // Onto the row just below changes nothing; onto the trailing row moves a row to the end.
    ASSERT_TRUE(ui.Drag(NameX(), ToggleY(0), NameX(), ToggleY(1))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(DrawnFill(0), kColours[2]);
    ASSERT_TRUE(ui.Drag(NameX(), ToggleY(0), NameX(), ToggleY(3))) << ui.Error();
    ASSERT_TRUE(Until("row moved to the end", [&] { return DrawnFill(2) == kColours[2]; })) << ui.Error();
    EXPECT_EQ(DrawnFill(0), kColours[0]);
    EXPECT_EQ(DrawnFill(1), kColours[1]);
    // The grid still shows every track's note in its colour.
    EXPECT_EQ(NoteColour(0, 60), kColours[0]);
    EXPECT_EQ(NoteColour(1920, 67), kColours[2]);

    // The project as it is before the row menu's choices, saved to be compared after their undo
    // (with the menu opened and dismissed once, so that what the right click itself changes is in).
    const std::string unsnapped = home.file("plain.tvp"), snapped = home.file("snapped.tvp"),
                      undone = home.file("undone.tvp");
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Snap to &Scale").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", unsnapped)) << ui.Error();

    // The context menu of the first row: snap on, root D, scale Dorian; each shows checked after.
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    std::vector<UiMenuItem> menu = ui.WaitMenu("Snap to &Scale");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    ASSERT_NE(Item(menu, "Track Snap to Scale"), nullptr);
    EXPECT_TRUE(Item(menu, "Track Snap to Scale")->popup);
    EXPECT_FALSE(Item(menu, "Snap to &Scale")->checked);
    ASSERT_TRUE(ClickItem(Item(menu, "Snap to &Scale"))) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    menu = ui.WaitMenu("Snap to &Scale");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    EXPECT_TRUE(Item(menu, "Snap to &Scale")->checked);
    ASSERT_TRUE(ClickItem(Item(menu, "&Root"))) << ui.Error();
    std::vector<UiMenuItem> roots = ui.WaitMenu("D#");
    ASSERT_FALSE(roots.empty()) << ui.Error();
    EXPECT_TRUE(Item(roots, "C")->checked);
    ASSERT_TRUE(ClickItem(Item(roots, "D"))) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    menu = ui.WaitMenu("Snap to &Scale");
    ASSERT_TRUE(ClickItem(Item(menu, "&Root"))) << ui.Error();
    roots = ui.WaitMenu("D#");
    ASSERT_FALSE(roots.empty()) << ui.Error();
    EXPECT_TRUE(Item(roots, "D")->checked);
    EXPECT_FALSE(Item(roots, "C")->checked);
    ASSERT_TRUE(ClickItem(Item(menu, "Track Snap to Scale"))) << ui.Error();
    std::vector<UiMenuItem> categories = ui.WaitMenu("&Church Modes");
    ASSERT_FALSE(categories.empty()) << ui.Error();
    ASSERT_TRUE(ClickItem(Item(categories, "&Church Modes"))) << ui.Error();
    std::vector<UiMenuItem> modes = ui.WaitMenu("Dorian");
    ASSERT_FALSE(modes.empty()) << ui.Error();
    ASSERT_TRUE(ClickItem(Item(modes, "Dorian"))) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    menu = ui.WaitMenu("Snap to &Scale");
    ASSERT_TRUE(ClickItem(Item(menu, "Track Snap to Scale"))) << ui.Error();
    categories = ui.WaitMenu("&Church Modes");
    ASSERT_FALSE(categories.empty()) << ui.Error();
    EXPECT_TRUE(Item(categories, "&Church Modes")->checked);
    EXPECT_FALSE(Item(categories, "&Blues and Pentatonic")->checked);
    ASSERT_TRUE(ClickItem(Item(categories, "&Church Modes"))) << ui.Error();
    modes = ui.WaitMenu("Dorian");
    ASSERT_FALSE(modes.empty()) << ui.Error();
    EXPECT_TRUE(Item(modes, "Dorian")->checked);
    ASSERT_TRUE(ui.Key("Escape Escape Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    // Each of the three choices is one step of the undo history: three undos give the project
    // saved before them, byte for byte but for the file's statistics.
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", snapped)) << ui.Error();
    const auto project = [](const std::string& path) {
        return talvotest::WithoutFileStats(talvotest::ReadFileBytes(path));
    };
    EXPECT_NE(project(snapped), project(unsnapped)) << "the snap settings are saved";
    for (int step = 0; step < 3; ++step) ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", undone)) << ui.Error();
    EXPECT_EQ(project(undone), project(unsnapped));

    // A click on a row's name selects it (its face lighter than the others'); Down moves the
    // selection, and the current track, to the next row.
    auto face = [&](int r) { return At(list.x + 1 + 3 * side + 1, ButtonY(r)); };
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0))) << ui.Error();
    ASSERT_TRUE(Until("row 0 selected", [&] { return face(0) != face(1) && face(1) == face(2); })) << ui.Error();
    const uint32_t selected = face(0), plain = face(1);
    ASSERT_TRUE(ui.Key("Down")) << ui.Error();
    ASSERT_TRUE(Until("row 1 selected", [&] { return face(1) == selected && face(0) == plain; })) << ui.Error();

    // Nothing changed since the last save.
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Below the rows the list's menu picks the tracks the window shows: the dialog lists the project's
// tracks and a row for a new track, which is made as one undo step (undone, the save is the one
// before byte for byte, and the window lets the track go); Next and Previous Tracks show each
// shown track's neighbour, or the first or last track alone when there is none.
// Two piano rolls of one project, each showing tracks of its own and naming it in its title: with
// Ctrl held at View > Piano Roll a second window opens on the current track beside the first; Next Tracks in the second
// shows Beta there while the first goes on showing Alpha; the project is untouched.
// The grid presses only the notes it draws: with the second row's drawn toggle off, a drag from
// where its note 64 was moves nothing (a band over empty grid); drawn again, the same drag moves
// it a quarter later, and undo puts it back.
TEST_F(PianoRollTrackListUi, ANoteIsPressedOnlyWhileItsTrackIsDrawn) {
    OpenSong(kSongCsv, "drawn.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    bar = ui.WaitWindow("Piano Roll Tools");
    ASSERT_TRUE(grid && bar) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(pianorollui::MeasureKey60(ui.Screenshot(), grid, &top60, &row)) << "note 60 is not on the screen";
    ASSERT_NO_FATAL_FAILURE(ShowList());
    const auto save = [&] {
        EXPECT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        return pianorollui::Notes(song);
    };
    const std::set<std::string> original = {"60@0+480/100/0", "64@960+480/100/1", "67@1920+480/100/2"};
    ASSERT_EQ(save(), original);
    const int x = X(960) + 4, y = Y(64) + row / 2;

    ASSERT_TRUE(ui.Click(DrawnX(), ToggleY(1))) << ui.Error();
    ASSERT_TRUE(Until("note 64 off the grid", [&] { return NoteColour(960, 64) != kColours[1]; })) << ui.Error();
    ASSERT_TRUE(ui.Drag(x, y, x + 96, y)) << ui.Error();
    EXPECT_EQ(save(), original) << "a note not drawn was dragged";

    ASSERT_TRUE(ui.Click(DrawnX(), ToggleY(1))) << ui.Error();
    ASSERT_TRUE(Until("note 64 back", [&] { return NoteColour(960, 64) == kColours[1]; })) << ui.Error();
    ASSERT_TRUE(ui.Drag(x, y, x + 96, y)) << ui.Error();
    EXPECT_EQ(save(), (std::set<std::string>{"60@0+480/100/0", "64@1920+480/100/1", "67@1920+480/100/2"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(save(), original) << "undo of the move";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollTrackListUi, TwoPianoRollsOfAProjectShowTracksOfTheirOwn) {
    OpenSong(kSongCsv, "two.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(pianorollui::OpenPianoRoll(ui, &grid, &bar, &top60, &row)) << ui.Error();
    // The window's title names the first track, which has no name of its own, as the track
    // window does.
    const std::string alpha = "two.mid - Piano Roll - Track 1";
    ASSERT_TRUE(ui.WaitWindow(alpha)) << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string before = talvotest::FileBytes(song);
    const auto titled = [&](const std::string& title) {
        size_t n = 0;
        for (const UiWindow& w : ui.FindWindows(title)) n += w.name == title;
        return n;
    };

    ASSERT_TRUE(ui.OpenMenu("v")) << ui.Error();
    const UiMenuItem* item = nullptr;
    const std::vector<UiMenuItem> view = ui.WaitMenu("Piano &Roll");
    item = Item(view, "Piano &Roll");
    ASSERT_TRUE(item) << ui.Error();
    ASSERT_TRUE(ui.ClickWith((item->left + item->right) / 2, (item->top + item->bottom) / 2, "ctrl")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(Until("a second piano roll", [&] { return titled(alpha) == 2; })) << ui.WindowList();
    // The new window's toolbar is the one that was not there before.
    const UiWindow first = bar;
    for (const UiWindow& w : ui.FindWindows("Piano Roll Tools"))
        if (w.id != first.id) bar = w;
    ASSERT_NE(bar.id, first.id) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(ShowList());
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(4), 3)) << ui.Error();
    const std::vector<UiMenuItem> menu = ui.WaitMenu("&Next Tracks");
    ASSERT_TRUE(ClickItem(Item(menu, "&Next Tracks"))) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(Until("Beta in the second window", [&] { return titled("two.mid - Piano Roll - Beta") == 1; }))
        << ui.WindowList();
    EXPECT_EQ(titled(alpha), 1u) << "the first window changed its track: " << ui.WindowList();
    EXPECT_TRUE(Until("Beta in the second window's list", [&] { return DrawnFill(0) == kColours[1]; })) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(PianoRollTrackListUi, PickTracksAndTheirNeighbours) {
    OpenSong(kSongCsv, "pick.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(pianorollui::OpenPianoRoll(ui, &grid, &bar, &top60, &row)) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(ShowList());
    const uint32_t empty = DrawnFill(1);  // the list's face below the one row
    ASSERT_NE(empty, kColours[1]);
    const auto save = [&] {
        EXPECT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        return talvotest::FileBytes(song);
    };
    const auto trackCount = [&] {
        // "0, 0, Header, format, tracks, division"
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'")) {
            std::istringstream in(line);
            std::string field[5];
            for (std::string& f : field) std::getline(in, f, ',');
            if (field[2] == " Header") return std::stoi(field[4]);
        }
        return -1;
    };
    const auto menu = [&](const std::string& item) {
        ASSERT_TRUE(ui.Click(NameX(), ToggleY(4), 3)) << ui.Error();
        std::vector<UiMenuItem> items = ui.WaitMenu(item);
        ASSERT_TRUE(ClickItem(Item(items, item))) << "no item " << item << " " << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    };
    const std::string before = save();
    const int chunks = trackCount();  // the song's tracks, with the tempo track the save may add
    ASSERT_GE(chunks, 3);

    // Cancelled, the dialog changes nothing.
    ASSERT_NO_FATAL_FAILURE(menu("&Pick Tracks..."));
    ASSERT_TRUE(ui.WaitWindow("Pick Tracks")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Pick Tracks")) << ui.Error();
    EXPECT_EQ(DrawnFill(1), empty);

    // Alpha stays picked; Gamma and the new-track row are picked too (space toggles the row).
    ASSERT_NO_FATAL_FAILURE(menu("&Pick Tracks..."));
    ASSERT_TRUE(ui.WaitWindow("Pick Tracks")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home Down Down space Down space Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Pick Tracks")) << ui.Error();
    // The list is drawn again as each pick lands: the rows are read once it shows all three.
    EXPECT_TRUE(Until("Alpha, Gamma and the new track", [&] {
        return DrawnFill(2) != empty && DrawnFill(0) == kColours[0] && DrawnFill(1) == kColours[2] &&
               DrawnFill(3) == empty;
    })) << ui.Error() << " rows " << DrawnFill(0) << " " << DrawnFill(1) << " " << DrawnFill(2) << " " << DrawnFill(3);
    EXPECT_EQ(NoteColour(1920, 67), kColours[2]);
    EXPECT_NE(NoteColour(960, 64), kColours[1]) << "Beta was not picked";
    const std::string picked = save();
    EXPECT_EQ(trackCount(), chunks + 1);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(save(), before) << "undo of the new track";
    ASSERT_TRUE(Until("the new track's row gone", [&] { return DrawnFill(2) == empty; })) << ui.Error();
    EXPECT_EQ(DrawnFill(1), kColours[2]);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(save(), picked) << "redo of the new track";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(save(), before);

    // Alpha and Gamma shown: next gives Beta alone (nothing follows Gamma), then Gamma, then,
    // with nothing after it, the first track; previous from there the last.
    const struct {
        const char* item;
        uint32_t colour;
    } steps[] = {{"&Next Tracks", kColours[1]}, {"&Next Tracks", kColours[2]}, {"&Next Tracks", kColours[0]},
                 {"P&revious Tracks", kColours[2]}, {"P&revious Tracks", kColours[1]}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        ASSERT_NO_FATAL_FAILURE(menu(step.item));
        ASSERT_TRUE(Until("one row", [&] { return DrawnFill(0) == step.colour && DrawnFill(1) == empty; })) << ui.Error();
    }
    EXPECT_EQ(save(), before) << "showing tracks changed the project";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// The row menu's two scale commands open the document's dialogs. In the scale manager the keys
// pick the first family and its second scale (Dorian, 1 2 b3 4 5 6 b7); "#4" is checked, then
// its partner "b5", which clears "#4"; a click on the keyboard's C sharp adds "b2". Each change is
// in the user's registry store at once, the degree field lists the degrees, and the keyboard shows
// a dot on each key of the scale. The resolve-method dialog's second choice is kept as method 3.
TEST_F(PianoRollTrackListUi, ScaleManagerAndScaleSettingsFromTheRowMenu) {
    OpenSong(kSongCsv, "tracks.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    bar = ui.WaitWindow("Piano Roll Tools");
    ASSERT_TRUE(grid && bar) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(ShowList());

    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    std::vector<UiMenuItem> menu = ui.WaitMenu("Scale &Manager...");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    ASSERT_TRUE(Item(menu, "Scale &Manager...")->enabled);
    ASSERT_TRUE(ClickItem(Item(menu, "Scale &Manager..."))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Scale Manager")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The family list has the focus: Down takes the first family; Tab to the scales, Down twice.
    ASSERT_TRUE(ui.Key("Down Tab Down Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    auto holds = [](const std::string& path, const char* text) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str().find(text) != std::string::npos;
    };
    auto stored = [&](const char* line) { return holds(store, line); };
    ASSERT_TRUE(stored("\"Dorian\" dword 0x0000a4a9")) << "the built-ins are written at the first run";
    auto clickBox = [&](const std::string& text) {
        for (const UiWindow& w : ui.FindWindows(text))
            if (w.name == text) return ui.Click(w.x + 5, w.CentreY());
        return false;
    };
    ASSERT_TRUE(clickBox("#4")) << ui.WindowList();
    ASSERT_TRUE(Until("Dorian with #4", [&] { return stored("\"Dorian\" dword 0x0000a5a9"); })) << ui.Error();
    ASSERT_TRUE(clickBox("b5")) << ui.WindowList();
    ASSERT_TRUE(Until("Dorian with b5 and not #4", [&] { return stored("\"Dorian\" dword 0x0000a6a9"); })) << ui.Error();
    const UiWindow keys = ui.WaitWindow("Keyboard");
    ASSERT_TRUE(keys) << ui.Error();
    ASSERT_TRUE(ui.Click(keys.x + 20, keys.y + 30)) << ui.Error();
    ASSERT_TRUE(Until("Dorian with b2", [&] { return stored("\"Dorian\" dword 0x0000a6ad"); })) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("1, b2, 2, b3, 4, b5, 5, 6, b7")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // Dots (0, 128, 255) at the dot centres of C sharp, F sharp and A; none on G sharp or B.
    const uint32_t dot = 0xFF8000;
    EXPECT_EQ(At(keys.x + 21, keys.y + 54), dot);
    EXPECT_EQ(At(keys.x + 85, keys.y + 54), dot);
    EXPECT_EQ(At(keys.x + 121, keys.y + 86), dot);
    EXPECT_EQ(At(keys.x + 109, keys.y + 54), 0x202020u);
    EXPECT_EQ(At(keys.x + 143, keys.y + 86), 0xFFFFFFu);
    // Three clicks on C sharp, lower than the last, the first two quick (the second comes as a
    // double click): b2 goes.
    ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 40) && ui.Click(keys.x + 20, keys.y + 40)) << ui.Error();
    ASSERT_TRUE(Until("Dorian without b2", [&] { return stored("\"Dorian\" dword 0x0000a6a9"); })) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Scale Manager")) << ui.Error();
    EXPECT_TRUE(stored("\"Dorian\" dword 0x0000a6a9")) << "closing keeps what was written";

    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    menu = ui.WaitMenu("Scale Se&ttings...");
    ASSERT_FALSE(menu.empty()) << ui.Error();
    ASSERT_TRUE(ClickItem(Item(menu, "Scale Se&ttings..."))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Scale Settings")) << ui.Error();
    const UiWindow down = ui.WaitWindow("down to the next scale note");
    ASSERT_TRUE(down) << ui.Error();
    ASSERT_TRUE(ui.Click(down.x + 5, down.CentreY())) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Scale Settings")) << ui.Error();
    ASSERT_TRUE(Until("the resolve method kept", [&] { return holds(home.file("REDOZO.INI"), "ResolveMethod=3"); }))
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Tracks > Snap to Scale > Snap to Scale over the project's MIDI tracks, whose rows' menus show
// each track's snap checked: with two of the three on, all three go on; again, all go off; each
// time one undo step for the three. A note drawn on a track that snaps to C major, at C sharp,
// lands on D in the saved file.
TEST_F(PianoRollTrackListUi, TheTracksMenusSnapToScaleSwitchesTheTracksAsOneStep) {
    capture = home.file("midi-capture.txt");
    const std::string arrivals = home.file("midi-arrivals.txt");
    std::ofstream(arrivals).flush();
    environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
    environment.emplace_back("TALVO_MIDI_ARRIVALS", arrivals);
    // The keyboard on In 2: Out 1 loops back into In 1, which stays closed.
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    OpenSong(kSongCsv, "snapped.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
    grid = ui.WaitWindow("Piano Roll Notes");
    bar = ui.WaitWindow("Piano Roll Tools");
    ASSERT_TRUE(grid && bar) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(pianorollui::MeasureKey60(ui.Screenshot(), grid, &top60, &row)) << "note 60 is not on the screen";
    ASSERT_NO_FATAL_FAILURE(ShowList());

    // The row's menu, open; its snap item clicked when asked, else the menu dismissed.
    const auto rowSnaps = [&](int r, bool click) {
        if (!ui.Click(NameX(), ToggleY(r), 3)) return -1;
        const std::vector<UiMenuItem> menu = ui.WaitMenu("Snap to &Scale");
        const UiMenuItem* snap = Item(menu, "Snap to &Scale");
        if (!snap) return -1;
        const int checked = snap->checked ? 1 : 0;
        if (click ? !ClickItem(snap) : !ui.Key("Escape")) return -1;
        return ui.WaitMenuClosed() ? checked : -1;
    };
    const auto rows = [&] {
        std::string out;
        for (int r = 0; r < 3; ++r) out += std::to_string(rowSnaps(r, false));
        return out;
    };
    const auto tracksCommand = [&] {
        if (!ui.OpenMenu("k")) return false;
        const std::vector<UiMenuItem> tracks = ui.WaitMenu("Snap to Scale");
        if (!ClickItem(Item(tracks, "Snap to Scale"))) return false;
        const std::vector<UiMenuItem> popup = ui.WaitMenu("Track Snap to Scale");
        const UiMenuItem* snap = Item(popup, "Snap to &Scale");
        return snap && snap->enabled && ClickItem(snap) && ui.WaitMenuClosed() && ui.WaitIdle();
    };
    ASSERT_EQ(rows(), "000");
    ASSERT_EQ(rowSnaps(0, true), 0);
    ASSERT_EQ(rowSnaps(1, true), 0);
    ASSERT_EQ(rows(), "110");
    ASSERT_TRUE(tracksCommand()) << ui.Error();
    EXPECT_EQ(rows(), "111") << "one track off: all on";
    ASSERT_TRUE(tracksCommand()) << ui.Error();
    EXPECT_EQ(rows(), "000") << "all on: all off";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), "111") << "one undo takes the three back";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), "110");
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(rows(), "111");

    // The first track's scale C major (its root is C), chosen from its row's menu, which makes it
    // the current track; then the draw tool at C sharp.
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0), 3)) << ui.Error();
    std::vector<UiMenuItem> menu = ui.WaitMenu("Snap to &Scale");
    ASSERT_TRUE(ClickItem(Item(menu, "Track Snap to Scale"))) << ui.Error();
    const std::vector<UiMenuItem> families = ui.WaitMenu("&Church Modes");
    ASSERT_TRUE(ClickItem(Item(families, "&Church Modes"))) << ui.Error();
    const std::vector<UiMenuItem> modes = ui.WaitMenu("Ionian (Major)");
    ASSERT_TRUE(ClickItem(Item(modes, "Ionian (Major)"))) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(NameX(), ToggleY(0)) && ui.WaitIdle()) << ui.Error();
    // C sharp played into the keyboard's input while the transport runs is echoed through the
    // current track as D.
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    std::ofstream(arrivals, std::ios::app) << "play 1 90 3D 64\nplay 1 80 3D 00\n";
    std::vector<std::string> sent;
    ASSERT_TRUE(Until("the echo", [&] {
        sent = pianorollui::NotesSent(capture);
        return std::find(sent.begin(), sent.end(), "off 62") != sent.end();
    })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.OpenMenu("tr") && ui.WaitIdle()) << ui.Error();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "on 62 100"), sent.end()) << talvotest::FileBytes(capture);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "on 61 100"), sent.end()) << "the echo was not snapped";
    ASSERT_TRUE(ui.Click(X(1920) + 24, Y(67) + row / 2)) << ui.Error();  // the focus into the grid
    ASSERT_TRUE(ui.Key("d")) << ui.Error();
    ASSERT_TRUE(ui.Click(X(2880) + 1, Y(61) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    std::set<std::string> drawn;
    for (const std::string& note : pianorollui::Notes(song))
        if (note.find("@2880+") != std::string::npos) drawn.insert(note.substr(0, note.find('@')));
    EXPECT_EQ(drawn, (std::set<std::string>{"62"})) << "the drawn note, snapped up from 61";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
