// The event list as a user meets it: View > Event List opens it over the current track of a song
// made by csvmidi; below the column titles each event of the track is a row of text one list line
// high, in its kind's colour, and rows stop where the track's events end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/PreviewPage.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_on_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 62, 90\n"
    "1, 1200, Note_off_c, 0, 62, 0\n"
    "1, 1920, Pitch_bend_c, 0, 0\n"
    "1, 2880, Note_on_c, 0, 64, 80\n"
    "1, 3000, Note_off_c, 0, 64, 0\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 1, 70, 50\n"
    "2, 200, Note_off_c, 1, 70, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

constexpr uint32_t kWhite = 0xFFFFFF, kGrid = 0xCCCCCC;  // the list's background, and its grid at 80 %

// The rows' bottom lines: grid-coloured runs across the middle of the window.
std::vector<int> GridLines(const UiScreenshot& shot, const UiWindow& w) {
    std::vector<int> ys;
    for (int y = w.y; y < w.y + w.height; ++y) {
        int run = 0;
        for (int x = w.x + w.width / 4; x < w.x + w.width / 2; ++x) run += (shot.At(x, y) & 0xFFFFFF) == kGrid;
        if (run == w.width / 4) ys.push_back(y);
    }
    return ys;
}

// Pixels of the band y0..y1 of the window that are neither background nor grid: drawn text.
int InkIn(const UiScreenshot& shot, const UiWindow& w, int y0, int y1) {
    int ink = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = w.x + 40; x < w.x + w.width / 2; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            ink += c != kWhite && c != kGrid;
        }
    return ink;
}

// The song made by csvmidi, opened in the program, and View > Event List chosen.
class EventListUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_TOOL(talvotest::RunTool("command -v csvmidi").Ok(), "csvmidi is not installed");
        const std::string csv = home.file("song.csv");
        song = home.file("song.mid");
        std::ofstream(csv) << Song();
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        Prepare();
        ASSERT_TRUE(ui().Start()) << ui().Error();
        if (!OpensList()) return;
        ASSERT_TRUE(ui().OpenMenu("vl")) << ui().Error();
        list = ui().WaitWindow("Event List");
        ASSERT_TRUE(list) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    }
    UiSession& ui() { return *session; }
    // Before the program starts.
    virtual void Prepare() {}
    // The fixture opens the list from the View menu.
    virtual bool OpensList() { return true; }
    virtual const char* Song() const { return kSongCsv; }

    talvotest::TempDir home;
    std::string song;
    std::unique_ptr<UiSession> session;
    UiWindow list;
};

TEST_F(EventListUi, ViewEventListOpensTheCurrentTracksRows) {
    const UiScreenshot shot = ui().Screenshot();
    ASSERT_TRUE(shot.ok());
    // The current track's four events (two notes, the bend, the third note): four rows, evenly
    // one line apart, each with text, and nothing drawn in the line below the last.
    const std::vector<int> grid = GridLines(shot, list);
    ASSERT_EQ(grid.size(), 4u) << "one grid line under each row";
    const int line = grid[1] - grid[0];
    EXPECT_GE(line, 10);
    for (size_t i = 1; i < grid.size(); ++i) EXPECT_EQ(grid[i] - grid[i - 1], line) << "row " << i;
    for (size_t i = 0; i < grid.size(); ++i) EXPECT_GT(InkIn(shot, list, grid[i] - line + 1, grid[i]), 20) << "row " << i;
    EXPECT_EQ(InkIn(shot, list, grid.back() + 1, grid.back() + line), 0) << "text below the last row";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The list's context menu, opened by a right click in it, carries a checked item for each kind
// shown; choosing Pitch Wheel takes the bend's row away, and choosing it again brings it back.
TEST_F(EventListUi, TheContextMenuHidesAndShowsAKindsRows) {
    const std::vector<int> grid = GridLines(ui().Screenshot(), list);
    ASSERT_EQ(grid.size(), 4u);
    for (const size_t rows : {3u, 4u}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(ui().Click(list.x + list.width / 3, grid[0] - 3, 3)) << ui().Error();  // on the first row
        const std::vector<talvotest::UiMenuItem> items = ui().WaitMenu("Pitch &Wheel");
        ASSERT_FALSE(items.empty()) << ui().Error();
        ASSERT_EQ(items.size(), 18u);
        for (const auto& item : items) EXPECT_EQ(item.checked, item.text != "Pitch &Wheel" || rows == 3u) << item.text;
        const auto wheel = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Pitch &Wheel"; });
        ASSERT_TRUE(ui().Click((wheel->left + wheel->right) / 2, (wheel->top + wheel->bottom) / 2)) << ui().Error();
        ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(GridLines(ui().Screenshot(), list).size(), rows);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The centre of each button's picture on the list's bar, from the layout: the track button's
// picture is the first thing drawn on the bar (found in the band of the pictures); buttons are 30
// wide, the track button 12 more for its arrow, separators 8. Empty when the bar shows nothing.
std::vector<int> BarButtons(const UiScreenshot& shot, const UiWindow& bar) {
    const int mid = bar.y + bar.height / 2;
    const uint32_t face = shot.At(bar.x + bar.width - 4, mid) & 0xFFFFFF;
    auto ink = [&](int x) {
        for (int y = mid - 6; y <= mid + 6; ++y)
            if ((shot.At(x, y) & 0xFFFFFF) != face) return true;
        return false;
    };
    int x = bar.x + 2;
    while (x < bar.x + bar.width && !ink(x)) ++x;
    int end = x;
    while (end < bar.x + bar.width && ink(end)) ++end;
    if (end - x < 8) return {};
    std::vector<int> centres;
    int centre = (x + end) / 2;
    for (const char* item = "d|bb|bbbbbb|bb"; *item; ++item) {
        if (*item == '|') {
            centre += 8;
            continue;
        }
        centres.push_back(centre);
        centre += *item == 'd' ? 42 : 30;
    }
    return centres;
}

// The list's bar lies above the column titles: the track button with its arrow, insert and delete,
// six kinds, the kinds dialog and the outside events. Its Pitch Wheel button hides the bend's row
// and is down while the row is hidden; pressed again the row is back and the button up.
TEST_F(EventListUi, TheBarsKindButtonHidesItsRowsAndIsDownWhileTheyAreHidden) {
    const UiWindow bar = ui().WaitWindow("Event List Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    const UiScreenshot shot = ui().Screenshot();
    EXPECT_LT(bar.y + bar.height, GridLines(shot, list).front()) << "the bar above the rows";
    const std::vector<int> buttons = BarButtons(shot, bar);
    ASSERT_EQ(buttons.size(), 11u);
    const int y = bar.y + bar.height / 2;
    const uint32_t face = shot.At(bar.x + bar.width - 4, y);
    // A picture on every button: more than the face within its 16 pixels.
    for (size_t b = 0; b < buttons.size(); ++b) {
        int drawn = 0;
        for (int dx = -7; dx <= 7; ++dx) drawn += shot.At(buttons[b] + dx, y) != face || shot.At(buttons[b] + dx, y + 3) != face;
        EXPECT_GT(drawn, 2) << "button " << b;
    }
    const int wheel = buttons[6];
    // Beside the picture, inside the button's image: the bar's own face while the button is up.
    const int edge = wheel - 10;
    const uint32_t up = shot.At(edge, y);
    EXPECT_EQ(up, face);
    for (const size_t rows : {3u, 4u}) {
        SCOPED_TRACE(rows);
        ASSERT_TRUE(ui().Click(wheel, y)) << ui().Error();
        ASSERT_TRUE(ui().Click(list.x + list.width / 2, list.y + list.height - 10)) << ui().Error();  // away from the bar
        ASSERT_TRUE(ui().WaitFor("the rows redrawn", [&] { return GridLines(ui().Screenshot(), list).size() == rows; }))
            << ui().Error();
        ASSERT_TRUE(ui().WaitFor("the button drawn", [&] { return (ui().PixelAt(edge, y) != up) == (rows == 3u); }))
            << ui().Error();
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The track button's arrow opens the menu of the track commands; Next Tracks lists the second
// track in place of the first, Ctrl+Shift+PgUp steps back to the first and again past it to the
// last, and Ctrl+Shift+T opens the picker, which adds the first track beside it.
TEST_F(EventListUi, TheTrackCommandsChangeTheListedTracks) {
    const UiWindow bar = ui().WaitWindow("Event List Tools");
    ASSERT_TRUE(bar) << ui().Error() << ui().WindowList();
    const std::vector<int> buttons = BarButtons(ui().Screenshot(), bar);
    ASSERT_FALSE(buttons.empty());
    // The arrow: the track button's last 12 pixels.
    ASSERT_TRUE(ui().Click(buttons[0] + 15 + 6, bar.y + bar.height / 2)) << ui().Error();
    const std::vector<talvotest::UiMenuItem> items = ui().WaitMenu("&Next Tracks");
    ASSERT_EQ(items.size(), 3u) << ui().Error();
    const auto next = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text.find("&Next") == 0; });
    ASSERT_NE(next, items.end());
    ASSERT_TRUE(ui().Click((next->left + next->right) / 2, (next->top + next->bottom) / 2)) << ui().Error();
    ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    struct Step {
        const char* keys;
        const char* title;
        size_t rows;
    };
    const Step steps[] = {{"", "Event List - 2", 1}, {"ctrl+shift+Prior", "Event List - 1", 4},
                          {"ctrl+shift+Prior", "Event List - 2", 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.title);
        if (*s.keys) {
            ASSERT_TRUE(ui().Key(s.keys)) << ui().Error();
        }
        ASSERT_TRUE(ui().WaitWindow(s.title)) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitFor("the rows", [&] { return GridLines(ui().Screenshot(), list).size() == s.rows; }))
            << ui().Error();
    }
    ASSERT_TRUE(ui().Key("ctrl+shift+t")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Pick Tracks")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("Home space Return")) << ui().Error();  // the first track picked too
    ASSERT_TRUE(ui().WaitNoWindow("Pick Tracks")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Event List - 1, 2")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("both tracks' rows", [&] { return GridLines(ui().Screenshot(), list).size() == 5u; }))
        << ui().Error();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The list moved to a floating frame by its window menu's Float, and back into the main window by
// the floating frame's Dock in Main Window: each way the new frame lists the same track, with the
// same rows, and keeps the lock.
TEST_F(EventListUi, TheListMovesToAFloatingFrameAndBackKeepingItsTrackAndLock) {
    ASSERT_TRUE(ui().Key("ctrl+shift+Next")) << ui().Error();  // the second track
    UiWindow frame = ui().WaitWindow("Event List - 2");
    ASSERT_TRUE(frame) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("its row", [&] { return GridLines(ui().Screenshot(), frame).size() == 1u; })) << ui().Error();
    // The window menu opens from the caption's left corner.
    auto menu = [&](const UiWindow& w, const std::string& item) {
        EXPECT_TRUE(ui().Click(w.x + 8, w.y + 10)) << ui().Error();
        return ui().WaitMenu(item);
    };
    auto choose = [&](const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
        const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.text == text; });
        if (it == items.end()) return false;
        return ui().Click((it->left + it->right) / 2, (it->top + it->bottom) / 2) && ui().WaitMenuClosed();
    };
    auto locked = [](const std::vector<talvotest::UiMenuItem>& items) {
        for (const auto& i : items)
            if (i.text == "Lock Contents") return i.checked;
        return false;
    };
    ASSERT_TRUE(choose(menu(frame, "Lock Contents"), "Lock Contents")) << ui().Error();
    const struct {
        const char* move;
        const char* back;  // the item the new frame's menu offers to move again
    } moves[] = {{"Float", "Dock in Main Window"}, {"Dock in Main Window", "Float"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.move);
        const std::vector<talvotest::UiMenuItem> items = menu(frame, m.move);
        ASSERT_FALSE(items.empty()) << ui().Error();
        EXPECT_TRUE(locked(items));
        ASSERT_TRUE(choose(items, m.move)) << ui().Error();
        const unsigned long old = frame.id;
        ASSERT_TRUE(ui().WaitFor("the new frame", [&] {
            for (const UiWindow& w : ui().FindWindows("Event List - 2"))
                if (w.id != old && w.name.find("Event List - 2") != std::string::npos) frame = w;
            return frame.id != old;
        })) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        EXPECT_EQ(GridLines(ui().Screenshot(), frame).size(), 1u) << "the same track's row";
        const std::vector<talvotest::UiMenuItem> again = menu(frame, m.back);
        ASSERT_FALSE(again.empty()) << ui().Error();
        EXPECT_TRUE(locked(again)) << "the lock kept";
        ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
        ASSERT_TRUE(ui().WaitMenuClosed()) << ui().Error();
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Saved as a project with the list open and the project opened again: the list is back in its
// place with the same track's rows.
TEST_F(EventListUi, TheListComesBackWithTheProject) {
    const std::string project = home.file("song-project.tvp");
    const int relX = list.x - ui().Main().x, relY = list.y - ui().Main().y;
    ASSERT_TRUE(ui().OpenMenu("fa")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Save As")) << ui().Error();
    ASSERT_TRUE(ui().Key("Home shift+End")) << ui().Error();
    ASSERT_TRUE(ui().Type(project)) << ui().Error();
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Save As")) << ui().Error();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();

    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    const UiWindow back = again.WaitWindow("Event List - 1");
    ASSERT_TRUE(back) << again.Error() << again.WindowList();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    EXPECT_EQ(back.x - again.Main().x, relX) << "placed as it was saved";
    EXPECT_EQ(back.y - again.Main().y, relY) << "placed as it was saved";
    EXPECT_EQ(back.width, list.width);
    EXPECT_EQ(GridLines(again.Screenshot(), back).size(), 4u) << "the same track's four rows";
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The horizontal extent of the focus frame on a row's bottom line (the grid line the frame lies on,
// inverted there to 0x333333 by its dots). {0, 0} when none is.
std::pair<int, int> FocusFrame(const UiScreenshot& shot, const UiWindow& w, int gridY) {
    int left = 0, right = 0;
    for (int x = w.x; x < w.x + w.width; ++x)
        if ((shot.At(x, gridY) & 0xFFFFFF) == (kGrid ^ 0xFFFFFF)) {
            if (!left) left = x;
            right = x;
        }
    return {left, right};
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// "tick key velocity" of each sounding note on channel 1 (the first track) of the file.
std::vector<std::string> Notes(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $4==0 && $6>0 {print $2, $5, $6}'");
}

// Typed into the key cell of the first note, "72" Enter gives key 72, '+' steps it to 73; Delete
// removes the note and Insert puts a note 60 of velocity 100 at the now time. Each edit is one
// step: undone, the song saves byte for byte as before it; redone, as after it.
TEST_F(EventListUi, EditsInTheListAreEachOneUndoStep) {
    UiSession& ui = *session;
    const std::vector<int> grid = GridLines(ui.Screenshot(), list);
    ASSERT_EQ(grid.size(), 4u);
    const int line = grid[1] - grid[0];
    // The first row's time, where the focus frame starts (a click on its mark would select the
    // note, and Delete would be the Edit menu's): then the key column is six steps right of the
    // first.
    const std::pair<int, int> time = FocusFrame(ui.Screenshot(), list, grid[0]);
    ASSERT_GT(time.second - time.first, 20) << "no focus frame on the first row";
    ASSERT_TRUE(ui.Click((time.first + time.second) / 2, grid[0] - line / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Left Left Right Right Right Right Right Right")) << ui.Error();
    auto save = [&] {
        EXPECT_TRUE(ui.Key("ctrl+s")) << ui.Error();
        EXPECT_TRUE(ui.WaitIdle()) << ui.Error();
        return Bytes(song);
    };
    const std::string unedited = save();
    ASSERT_EQ(Notes(song), (std::vector<std::string>{"0 60 100", "960 62 90", "2880 64 80"}));

    struct Step {
        const char* what;
        const char* keys;
        std::vector<std::string> notes;
    };
    const Step steps[] = {
        {"72 typed into the key", "7 2 Return", {"0 72 100", "960 62 90", "2880 64 80"}},
        {"+ steps the key", "plus", {"0 73 100", "960 62 90", "2880 64 80"}},
        {"Delete removes the note", "Delete", {"960 62 90", "2880 64 80"}},
        {"Insert puts a note at the now time", "Insert", {"0 60 100", "960 62 90", "2880 64 80"}},
    };
    std::string before = unedited;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(ui.Key(s.keys)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const std::string edited = save();
        EXPECT_EQ(Notes(song), s.notes);
        ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
        EXPECT_EQ(save(), before) << "undone";
        ASSERT_TRUE(ui.Key("ctrl+y")) << ui.Error();
        EXPECT_EQ(save(), edited) << "redone";
        before = edited;
    }
    // A key the cell cannot take stays in the editor; Escape leaves the song as it was.
    ASSERT_TRUE(ui.Key("Home 1 9 9 Return Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(save(), before) << "a key of 199 was taken";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// "track tick key velocity" of each sounding note of the saved song, "track tick control number
// value" of each controller, "track tick bend value" of each bend.
std::vector<std::string> SavedNotes(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2, $5, $6} "
                                "$3==\"Control_c\" {print $1, $2, \"control\", $5, $6} $3==\"Pitch_bend_c\" {print $1, $2, \"bend\", $5}'");
}

// A drag up the velocity cell of the first note steps it once a movement, the pointer held inside
// the cell however far it goes; each step is one undo step.
TEST_F(EventListUi, AVerticalDragInTheVelocityCellStepsItAndKeepsThePointerInTheCell) {
    const std::vector<int> grid = GridLines(ui().Screenshot(), list);
    ASSERT_EQ(grid.size(), 4u);
    const int line = grid[1] - grid[0];
    ASSERT_TRUE(ui().Click(list.x + 12, grid[0] - line / 2)) << ui().Error();
    ASSERT_TRUE(ui().Key("Left Left Right Right Right Right Right Right Right")) << ui().Error();  // the velocity
    const std::pair<int, int> cell = FocusFrame(ui().Screenshot(), list, grid[0]);
    ASSERT_GT(cell.second - cell.first, 20) << "no focus frame on the first row";
    const int x = (cell.first + cell.second) / 2, y = grid[0] - line / 2;
    ASSERT_TRUE(ui().MouseDown(x, y)) << ui().Error();
    for (const int dy : {1, 3, 5, 60}) ASSERT_TRUE(ui().MouseMove(x, y - dy)) << ui().Error();
    const std::vector<std::string> at = talvotest::ToolLines("xdotool getmouselocation --shell");
    int px = -1, py = -1;
    for (const std::string& l : at) {
        if (l.rfind("X=", 0) == 0) px = std::stoi(l.substr(2));
        if (l.rfind("Y=", 0) == 0) py = std::stoi(l.substr(2));
    }
    EXPECT_GE(px, cell.first - 1);
    EXPECT_LE(px, cell.second + 1);
    EXPECT_GE(py, grid[0] - line) << "the pointer left the cell";
    EXPECT_LE(py, grid[0]);
    ASSERT_TRUE(ui().MouseUp()) << ui().Error();
    ASSERT_TRUE(ui().Key("ctrl+s")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    std::vector<std::string> notes = SavedNotes(song);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "2 0 60 103"), notes.end()) << testing::PrintToString(notes);
    ASSERT_TRUE(ui().Key("ctrl+z ctrl+z ctrl+z ctrl+s")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    notes = SavedNotes(song);
    EXPECT_NE(std::find(notes.begin(), notes.end(), "2 0 60 100"), notes.end()) << "three steps undone";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// The left edge of the rows: where the grid line under a row starts.
int RowsLeft(const UiScreenshot& shot, const UiWindow& w, int gridY) {
    int x = w.x + w.width / 4;
    while (x > w.x && (shot.At(x - 1, gridY) & 0xFFFFFF) == kGrid) --x;
    return x;
}

// A drag down the rows' marks selects the events of every row passed, up as well as down; with
// Ctrl it turns each row passed over, and a Shift press selects from the cursor's row and the drag
// goes on from there. Delete then removes exactly the events selected, each gesture checked through
// a save and undone before the next.
TEST_F(EventListUi, ADragOverTheMarksSelectsTheRowsPassedAndDeleteRemovesThem) {
    const UiScreenshot shot = ui().Screenshot();
    const std::vector<int> grid = GridLines(shot, list);
    ASSERT_EQ(grid.size(), 4u);
    const int line = grid[1] - grid[0];
    // Under the last row, clear of the focus frame on the first.
    const int x = RowsLeft(shot, list, grid.back()) + 3;  // inside the two characters of the marks
    auto rowY = [&](int r) { return grid[size_t(r)] - line / 2; };
    auto save = [&] {
        EXPECT_TRUE(ui().Key("ctrl+s")) << ui().Error();
        EXPECT_TRUE(ui().WaitIdle()) << ui().Error();
        return Bytes(song);
    };
    // The song's lines without their track numbers: the program's save puts the tempo in a track
    // of its own.
    auto lines = [&] {
        std::vector<std::string> out;
        for (const std::string& l : SavedNotes(song)) out.push_back(l.substr(l.find(' ') + 1));
        return out;
    };
    const std::vector<std::string> all = lines();
    std::string unedited;
    const std::string rows[] = {"0 60 100", "960 62 90", "1920 bend 0", "2880 64 80"};
    for (const std::string& r : rows) ASSERT_NE(std::find(all.begin(), all.end(), r), all.end()) << r << testing::PrintToString(all);

    struct Gesture {
        const char* modifier;  // held over the press, the moves and the release; "" for none
        int from, to;          // rows pressed and released on
    };
    struct Case {
        const char* what;
        std::vector<Gesture> gestures;
        std::vector<int> removed;
    };
    const Case cases[] = {
        {"a drag down", {{"", 1, 2}}, {1, 2}},
        {"a drag up", {{"", 3, 1}}, {1, 2, 3}},
        {"Ctrl turns each row passed over", {{"", 0, 1}, {"ctrl", 1, 3}}, {0, 2, 3}},
        {"Shift selects from the cursor's row and the drag extends it", {{"", 0, 0}, {"shift", 1, 2}}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Gesture& g : c.gestures) {
            if (*g.modifier) {
                ASSERT_TRUE(ui().KeyDown(g.modifier)) << ui().Error();
            }
            ASSERT_TRUE(ui().MouseDown(x, rowY(g.from))) << ui().Error();
            const int step = g.to > g.from ? 1 : -1;
            for (int r = g.from; r != g.to; r += step) ASSERT_TRUE(ui().MouseMove(x, rowY(r + step))) << ui().Error();
            ASSERT_TRUE(ui().MouseUp()) << ui().Error();
            if (*g.modifier) {
                ASSERT_TRUE(ui().KeyUp(g.modifier)) << ui().Error();
            }
        }
        // The Edit menu's Delete of the selection, which asks what to take.
        ASSERT_TRUE(ui().KeyNoWait("Delete")) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Delete &Hole")) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().Key("Return")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("Delete &Hole")) << ui().Error();
        save();
        std::vector<std::string> expected = all;
        for (const int r : c.removed) expected.erase(std::find(expected.begin(), expected.end(), rows[r]));
        EXPECT_EQ(lines(), expected);
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        const std::string undone = save();
        ASSERT_EQ(lines(), all) << "one undo step puts them back";
        // Byte for byte as the program saved the song before the first deletion.
        if (unedited.empty()) unedited = undone;
        EXPECT_EQ(undone, unedited);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Typed cells: a track number moves the note to that track; Enter on the kind opens the kind
// dialog, whose Controller makes the note a controller (its two data bytes read as number and
// value); a wheel value out of range, a letter in the kind and a malformed length change nothing.
// Each change is one undo step, the save byte for byte.
TEST_F(EventListUi, TypedCellsMoveAndRekindAndRefuseBadValues) {
    const std::vector<int> grid = GridLines(ui().Screenshot(), list);
    ASSERT_EQ(grid.size(), 4u);
    const int line = grid[1] - grid[0];
    auto save = [&] {
        EXPECT_TRUE(ui().Key("ctrl+s")) << ui().Error();
        EXPECT_TRUE(ui().WaitIdle()) << ui().Error();
        return Bytes(song);
    };
    // On the first row, as each step starts, so that the save is the program's own.
    ASSERT_TRUE(ui().Click(list.x + 12, grid[0] - line / 2)) << ui().Error();
    const std::string unedited = save();
    struct Step {
        const char* what;
        int row;
        const char* keys;        // from the row's first cell
        const char* dialog;      // a dialog the keys open, answered with answer
        const char* answer;
        const char* gained;      // a line of SavedNotes after it; empty: nothing changes
    };
    const Step steps[] = {
        {"a track number typed", 0, "Right 2 Return", "", "", "3 0 60 100"},
        {"the kind dialog's Controller", 0, "Right Right Right Right Right Return", "Event Kind", "alt+c Return", "2 0 control 60 100"},
        {"a wheel beyond 8191", 2, "Right Right Right Right Right Right 9 0 0 0 Return Escape", "", "", ""},
        {"a letter in the kind", 0, "Right Right Right Right Right x", "", "", ""},
        {"a malformed length", 0, "Right Right Right Right Right Right Right Right 1 colon 2 colon 3 colon 4 Return Escape", "",
         "", ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(ui().Click(list.x + 12, grid[size_t(s.row)] - line / 2)) << ui().Error();
        ASSERT_TRUE(ui().Key("Left Left")) << ui().Error();
        ASSERT_TRUE(ui().Key(s.keys)) << ui().Error();
        if (*s.dialog) {
            ASSERT_TRUE(ui().WaitWindow(s.dialog)) << ui().Error() << ui().WindowList();
            ASSERT_TRUE(ui().Key(s.answer)) << ui().Error();
            ASSERT_TRUE(ui().WaitNoWindow(s.dialog)) << ui().Error();
        }
        ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
        const std::string edited = save();
        if (!*s.gained) {
            EXPECT_EQ(edited, unedited) << "changed";
            continue;
        }
        const std::vector<std::string> notes = SavedNotes(song);
        EXPECT_NE(std::find(notes.begin(), notes.end(), s.gained), notes.end()) << testing::PrintToString(notes);
        EXPECT_EQ(std::find(notes.begin(), notes.end(), "2 0 60 100"), notes.end()) << "the note is still there";
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        EXPECT_EQ(save(), unedited) << "undone";
        ASSERT_TRUE(ui().Key("ctrl+y")) << ui().Error();
        EXPECT_EQ(save(), edited) << "redone";
        ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
        EXPECT_EQ(save(), unedited);
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Ctrl+Shift+K opens the kinds shown. Its MIDI button hides every row of the song (all MIDI), and
// shows them all again when the note box is clear; the Pitch Wheel box takes the bend's row away.
// The list shows each choice once the dialog is closed, with Escape (it lies over the rows while
// open); what was changed stays.
TEST_F(EventListUi, TheKindsDialogHidesAndShowsGroupsAndKinds) {
    const struct {
        const char* keys;
        size_t rows;
    } steps[] = {{"alt+m", 0}, {"alt+m", 4}, {"alt+w", 3}, {"alt+m alt+m", 4}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.keys);
        ASSERT_TRUE(ui().Key("ctrl+shift+k")) << ui().Error();
        ASSERT_TRUE(ui().WaitWindow("Kinds Shown")) << ui().Error() << ui().WindowList();
        ASSERT_TRUE(ui().Key(s.keys)) << ui().Error();
        ASSERT_TRUE(ui().Key("Escape")) << ui().Error();
        ASSERT_TRUE(ui().WaitNoWindow("Kinds Shown")) << ui().Error();
        ASSERT_TRUE(ui().WaitFor("the rows", [&] { return GridLines(ui().Screenshot(), list).size() == s.rows; }))
            << ui().Error();
    }
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// With the clips' MIDI viewer set to the event list, a double click on a clip opens the list of its
// track.
class EventListFromClipUi : public EventListUi {
protected:
    void Prepare() override {
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Track View\"\n"
               "  \"MidiViewer\" dword 0x00000002\n";
    }
    bool OpensList() override { return false; }
};

TEST_F(EventListFromClipUi, ADoubleClickOnAClipOpensItsTracksList) {
    const UiWindow clips = ui().WaitWindow("Clips"), track = ui().WaitWindow("Track 1");
    ASSERT_TRUE(clips && track) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().FindWindows("Event List").empty());
    ASSERT_TRUE(ui().DoubleClick(clips.x + 30, track.CentreY())) << ui().Error();
    const UiWindow opened = ui().WaitWindow("Event List - 1");
    ASSERT_TRUE(opened) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the track's rows", [&] { return GridLines(ui().Screenshot(), opened).size() == 4u; }))
        << ui().Error();
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// A song with a patch change at 480 (patch 5, no bank); the one at 0 becomes the track's own
// patch as the file is read.
class EventListPatchUi : public EventListUi {
protected:
    const char* Song() const override {
        return "0, 0, Header, 1, 1, 960\n"
               "1, 0, Start_track\n"
               "1, 0, Program_c, 0, 3\n"
               "1, 480, Program_c, 0, 5\n"
               "1, 960, Note_on_c, 0, 60, 100\n"
               "1, 1920, Note_off_c, 0, 60, 0\n"
               "1, 3840, End_track\n"
               "0, 0, End_of_file\n";
    }
};

// Enter on a patch change's patch opens the bank and patch dialog on its patch; the next patch
// chosen there is the event's, one undo step; a number typed into the cell goes in as well.
TEST_F(EventListPatchUi, EnterOnAPatchChangeOpensTheBankAndPatchDialog) {
    const std::vector<int> grid = GridLines(ui().Screenshot(), list);
    ASSERT_EQ(grid.size(), 2u);
    auto programs = [&] {
        EXPECT_TRUE(ui().Key("ctrl+s")) << ui().Error();
        EXPECT_TRUE(ui().WaitIdle()) << ui().Error();
        return talvotest::ToolLines("midicsv '" + song + "' | awk -F', *' '$3==\"Program_c\" {print $2, $5}'");
    };
    ASSERT_TRUE(ui().Click(list.x + 12, grid[0] - (grid[1] - grid[0]) / 2)) << ui().Error();
    ASSERT_TRUE(ui().Key("Left Left Right Right Right Right Right Right Right Right")) << ui().Error();  // the patch
    ASSERT_TRUE(ui().Key("Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitWindow("Bank/Patch Change")) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().Key("Down Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoWindow("Bank/Patch Change")) << ui().Error();
    EXPECT_EQ(programs(), (std::vector<std::string>{"0 3", "480 6"}));
    ASSERT_TRUE(ui().Key("ctrl+z")) << ui().Error();
    EXPECT_EQ(programs(), (std::vector<std::string>{"0 3", "480 5"}));
    ASSERT_TRUE(ui().Key("4 2 Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitIdle()) << ui().Error();
    EXPECT_EQ(programs(), (std::vector<std::string>{"0 3", "480 42"}));
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

// Auditions go to the virtual output, the capture read back as notes.
class EventListAuditionUi : public EventListUi {
protected:
    void Prepare() override {
        capture = home.file("midi-capture.txt");
        ui().SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
    }
    std::vector<std::string> Sent() { return pianorollui::NotesSent(capture); }
    std::string capture;
};

// Shift+Ctrl+Space plays the current note and Space let go ends it; with Shift let go first the
// note still ends; and one still held when the program closes ends with it.
TEST_F(EventListAuditionUi, ShiftCtrlSpacePlaysTheNoteAndEveryWayOfLettingGoEndsIt) {
    const std::vector<int> grid = GridLines(ui().Screenshot(), list);
    ASSERT_EQ(grid.size(), 4u);
    ASSERT_TRUE(ui().Click(list.x + 12, grid[0] - (grid[1] - grid[0]) / 2)) << ui().Error();
    struct Step {
        const char* what;
        std::vector<std::pair<bool, const char*>> keys;  // down (true) or up
        std::vector<std::string> sent;                    // all the notes sent by then
    };
    const Step steps[] = {
        {"Space let go first", {{true, "shift"}, {true, "ctrl"}, {true, "space"}, {false, "space"}, {false, "ctrl"}, {false, "shift"}},
         {"on 60 100", "off 60"}},
        {"Shift let go first", {{true, "shift"}, {true, "ctrl"}, {true, "space"}, {false, "shift"}, {false, "space"}, {false, "ctrl"}},
         {"on 60 100", "off 60", "on 60 100", "off 60"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (const auto& [down, key] : s.keys) ASSERT_TRUE(down ? ui().KeyDown(key) : ui().KeyUp(key)) << ui().Error();
        ASSERT_TRUE(ui().WaitFor("the notes", [&] { return Sent() == s.sent; })) << testing::PrintToString(Sent());
    }
    for (const char* key : {"shift", "ctrl", "space"}) ASSERT_TRUE(ui().KeyDown(key)) << ui().Error();
    ASSERT_TRUE(ui().WaitFor("the third note", [&] { return Sent().size() == 5u; })) << testing::PrintToString(Sent());
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
    // The server's keys let go for the next test (the program is gone, so nothing waits on it).
    for (const char* key : {"space", "ctrl", "shift"}) ui().KeyUp(key);
    EXPECT_EQ(Sent().size(), 6u) << testing::PrintToString(Sent());
    EXPECT_EQ(Sent().back(), "off 60") << "closing ends the held note";
}

// With the list active the File menu offers Print Preview; a print font of 12
// points chosen in its dialog (File > Print Font, the size list stepped down twice from 10) is
// what the preview's pages are printed in: the current track's four rows under the six column
// titles, each character 0.6 em of 12 points wide.
TEST_F(EventListUi, PrintPreviewPrintsTheRowsInThePrintFontChosen) {
    TALVO_REQUIRE_TOOL(access("/usr/bin/pdftotext", X_OK) == 0, "pdftotext (poppler-utils) reads the printout");
    ASSERT_TRUE(ui().OpenMenu("f")) << ui().Error();
    bool preview = false;
    for (const talvotest::UiMenuItem& item : ui().WaitMenu("Print Previe&w..."))
        if (item.text == "Print Previe&w...") preview = item.enabled;
    EXPECT_TRUE(preview);
    ASSERT_TRUE(ui().Key("Escape Escape") && ui().WaitMenuClosed()) << ui().Error();

    ASSERT_TRUE(ui().OpenMenu("fr")) << ui().Error();
    const UiWindow font = ui().WaitTopWindow("Font");
    ASSERT_TRUE(font) << ui().WindowList();
    ASSERT_TRUE(ui().Key("Tab Down Down Return")) << ui().Error();
    ASSERT_TRUE(ui().WaitNoTopWindow("Font")) << ui().WindowList();

    // The preview's one page, with the rows on it (Letter at 150 dpi: 1275 pixels wide).
    ASSERT_TRUE(ui().OpenMenu("fw")) << ui().Error();
    const UiWindow shown = ui().WaitTopWindow("Print Preview");
    ASSERT_TRUE(shown && ui().WaitWindow("Page 1") && ui().WaitIdle()) << ui().Error() << ui().WindowList();
    const talvotest::PreviewInk page = talvotest::PreviewPageInk(ui(), shown, 1275, 0);
    ASSERT_GT(page.width, 200);
    EXPECT_GT(page.ink, 100);
    ASSERT_TRUE(ui().Key("Next") && ui().WaitIdle()) << ui().Error();
    EXPECT_TRUE(ui().FindWindows("Page 2").empty()) << "the four rows on one page";
    ASSERT_TRUE(ui().Key("Escape") && ui().WaitNoTopWindow("Print Preview")) << ui().Error();

    const std::string pdf = home.file("list.pdf");
    ASSERT_TRUE(ui().PrintFromPreview("fw", pdf)) << ui().Error() << ui().WindowList();
    ASSERT_TRUE(ui().WaitFor("the printout", [&] { return access(pdf.c_str(), R_OK) == 0; })) << ui().WindowList();
    const std::string info = talvotest::RunTool("pdfinfo '" + pdf + "'").out;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +1\n"))) << info;
    const std::string text = talvotest::RunTool("pdftotext -layout '" + pdf + "' -").out;
    EXPECT_NE(text.find("Event List of song.mid"), std::string::npos) << text;
    const std::regex titles("Trk +HMSF +MBT +Chn +Kind +Data");
    EXPECT_TRUE(std::regex_search(text, titles)) << text;
    EXPECT_EQ(talvotest::ToolLines("pdftotext -layout '" + pdf + "' - | grep -c ' Note '").front(), "3") << text;
    EXPECT_EQ(talvotest::ToolLines("pdftotext -layout '" + pdf + "' - | grep -c ' Wheel '").front(), "1") << text;

    const std::string boxes = talvotest::RunTool("pdftotext -bbox '" + pdf + "' -").out;
    const std::regex trk(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>Trk<)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(boxes, m, trk)) << boxes;
    const double perChar = (std::stod(m[2]) - std::stod(m[1])) / 3;  // points
    EXPECT_NEAR(perChar, 0.6 * 12, 0.4) << "the titles' characters are 12-point ones";
    EXPECT_EQ(ui().Quit(), 0) << ui().Error();
}

}  // namespace
