// A piano roll window comes back as it was: a window given note zoom level 4 (two steps of
// Ctrl+Down from level 2, rows half as tall), the draw tool and the controller pane (whose lanes
// are velocity and the song's CC7) is closed; its state block, kept as the view type's default in
// the settings store, starts with the words 0, 0 and 224 (read with xxd) and holds those values at
// the record's offsets; a new window, in this program and in the next one, opens from it with the
// same row height, the draw tool (a click draws a note, seen with midicsv) and the pane. A damaged
// default (cut short, a record size word of 0xFFFFFFFF) is left unused: the window opens with the
// default rows, the select tool and no pane. A project saved with its piano roll (two tracks, the
// draw tool, level 4, the pane with three lanes, a brush pattern) opens it again as it was in the
// next program, whatever the default state says; a damaged block in the project opens a window
// of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::FileBytes;
using talvotest::RunTool;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Control_c, 0, 7, 90\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 1920, Control_c, 0, 7, 60\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

constexpr int kSelectImage = 0, kDrawImage = 1, kPaneImage = 10, kBrushImage = 11;

class PianoRollStateUi : public talvotest::EditSongTest {
protected:
    std::string Store() const { return home.file("HKEY_CURRENT_USER.registry"); }
    std::string StoredHex() const { return pianorollui::StoredStateHex(Store()); }
    long BlockWord(size_t offset) { return pianorollui::StoredStateWord(Store(), offset); }
    void ReplaceStoredHex(const std::string& hex) {
        std::ifstream in(Store());
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        const std::string old = StoredHex();
        ASSERT_FALSE(old.empty());
        text.replace(text.find(old), old.size(), hex);
        std::ofstream(Store(), std::ios::trunc) << text;
    }
    void OpenRoll() {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        grid = ui.WaitWindow("Piano Roll Notes");
        bar = ui.WaitWindow("Piano Roll Tools");
        ASSERT_TRUE(grid && bar) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    void CloseRoll() {
        UiSession& ui = Ui();
        const UiWindow frame = ui.WaitWindow(" - Piano Roll - ");
        ASSERT_TRUE(frame) << ui.Error();
        ASSERT_TRUE(ui.Click(frame.x + frame.width - 14, frame.y + 9)) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(" - Piano Roll - ")) << ui.Error();
    }
    bool ClickButton(int image) {
        int x = 0, y = 0;
        if (!pianorollui::FindBarImage(Ui().Screenshot(), bar, image, &x, &y)) return false;
        return Ui().Click(x + 4, y + 4);
    }
    int RowHeight() {
        int top60 = 0, row = 0;
        return pianorollui::MeasureKey60(Ui().Screenshot(), grid, &top60, &row) ? row : -1;
    }
    bool PaneShown() {
        const std::vector<UiWindow> w = Ui().FindWindows("Piano Roll Controllers");
        return !w.empty() && w.front().height > 10;
    }
    // A click at tick 2880 on the row of note 72 (twelve rows above note 60's): with the draw
    // tool a note there.
    std::set<std::string> ClickAndSave(int row) {
        int top60 = 0, measured = 0;
        EXPECT_TRUE(pianorollui::MeasureKey60(Ui().Screenshot(), grid, &top60, &measured));
        EXPECT_TRUE(Ui().Click(grid.x + 288 + 2, top60 - 12 * row + row / 2)) << Ui().Error();
        Saved();
        return pianorollui::Notes(song);
    }

    // Bytes of a file, and the file written back.
    static std::string Bytes(const std::string& path) { return FileBytes(path); }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

    UiWindow grid, bar;
};

// Two tracks, a controller each after the start (where a file's first values become the track's
// own): CC7 on the first, CC10 on the second.
constexpr const char* kTwoTracksCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Title_t, \"Alpha\"\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 1920, Control_c, 0, 7, 90\n"
    "1, 7680, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Beta\"\n"
    "2, 960, Note_on_c, 1, 64, 100\n"
    "2, 1440, Note_off_c, 1, 64, 0\n"
    "2, 1920, Control_c, 1, 10, 30\n"
    "2, 7680, End_track\n"
    "0, 0, End_of_file\n";

// The groove of the brush tests: markers Beat and End, one note.
constexpr const char* kGrooveCsv =
    "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n1, 0, Marker_t, \"Beat\"\n1, 0, Note_on_c, 0, 50, 90\n"
    "1, 240, Note_off_c, 0, 50, 0\n1, 960, Marker_t, \"End\"\n1, 960, End_track\n0, 0, End_of_file\n";

TEST_F(PianoRollStateUi, AClosedWindowsStateOpensTheNextAndADamagedOneIsLeftUnused) {
    OpenSong(kSongCsv, "state.mid");
    if (!Ready()) return;
    TALVO_REQUIRE_TOOL(RunTool("command -v xxd").Ok(), "xxd is not installed");
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    const int defaultRow = RowHeight();
    ASSERT_GT(defaultRow, 4) << "note 60 is not on the screen";
    EXPECT_FALSE(PaneShown());
    // Level 2 to 4: two steps out, each row half as tall.
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Down ctrl+Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("rows half as tall", [&] { return RowHeight() == defaultRow / 2; })) << ui.Error();
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    ASSERT_TRUE(ClickButton(kPaneImage)) << "no controller pane button";
    ASSERT_TRUE(ui.WaitFor("the pane", [&] { return PaneShown(); })) << ui.Error();
    CloseRoll();
    if (HasFatalFailure()) return;

    // A new window of the same program: the saved rows, tool and pane.
    OpenRoll();
    if (HasFatalFailure()) return;
    EXPECT_EQ(RowHeight(), defaultRow / 2);
    EXPECT_TRUE(ui.WaitFor("the pane", [&] { return PaneShown(); })) << ui.Error();
    const int row = RowHeight();
    EXPECT_EQ(ClickAndSave(row), (std::set<std::string>{"60@0+480/100/0", "72@2880+960/100/0"}))
        << "the draw tool did not draw";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    Saved();
    CloseRoll();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    // The stored block: 0, 0, 224, the record's 0 and 224, level 4, tool 6 (draw), pane shown,
    // then the section: one track, the current kind, two lanes (velocity and controller 7).
    ASSERT_FALSE(StoredHex().empty()) << "no default state stored";
    EXPECT_EQ(BlockWord(0), 0);
    EXPECT_EQ(BlockWord(4), 0);
    EXPECT_EQ(BlockWord(8), 224);
    EXPECT_EQ(BlockWord(12), 0);
    EXPECT_EQ(BlockWord(16), 224);
    EXPECT_EQ(BlockWord(12 + 64), 4);
    EXPECT_EQ(BlockWord(12 + 100), 6);
    EXPECT_EQ(BlockWord(12 + 164), 1);
    const size_t section = 12 + 224;
    EXPECT_EQ(BlockWord(section + 4), 1) << "one shown track";
    const size_t lanes = section + 12 + 16;
    EXPECT_EQ(BlockWord(lanes), 2) << "two lanes";
    EXPECT_EQ(BlockWord(lanes + 4), 0) << "velocity first";
    EXPECT_EQ(BlockWord(lanes + 20), 3) << "then a controller";
    EXPECT_EQ(BlockWord(lanes + 24), 7) << "number 7";

    // The next program opens its piano roll from the stored state.
    const std::string good = StoredHex();
    {
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ASSERT_TRUE(session->Start()) << session->Error();
        OpenRoll();
        if (HasFatalFailure()) return;
        EXPECT_EQ(RowHeight(), defaultRow / 2);
        EXPECT_TRUE(PaneShown());
        EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
    }

    // Damaged defaults: the window opens as a new one would.
    std::string hugeRecord = good;
    hugeRecord.replace(16, 8, "ffffffff");
    const std::string cut = good.substr(0, good.size() / 2);
    for (const std::string& damaged : {cut, hugeRecord}) {
        ReplaceStoredHex(damaged);
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ASSERT_TRUE(session->Start()) << session->Error();
        OpenRoll();
        if (HasFatalFailure()) return;
        EXPECT_EQ(RowHeight(), defaultRow) << "damaged block of " << damaged.size() / 2 << " bytes";
        EXPECT_FALSE(PaneShown());
        // The select tool: a click on empty rows draws nothing.
        EXPECT_EQ(ClickAndSave(defaultRow), (std::set<std::string>{"60@0+480/100/0"}));
        // Closing writes the window's own state over the damaged one.
        CloseRoll();
        EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
        ReplaceStoredHex(good);
    }
}

TEST_F(PianoRollStateUi, AProjectOpensItsOwnWindowAsItWasSaved) {
    TALVO_REQUIRE_TOOL(RunTool("command -v xxd").Ok(), "xxd is not installed");
    // The patterns folder with grooves.mid, named in the settings store before the program starts.
    const std::string folder = home.file("patterns");
    ASSERT_TRUE(RunTool("mkdir -p '" + folder + "'").Ok());
    std::ofstream(home.file("groove.csv")) << kGrooveCsv;
    ASSERT_TRUE(RunTool("csvmidi '" + home.file("groove.csv") + "' '" + folder + "/grooves.mid'").Ok());
    std::ofstream(Store()) << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" "
                              "\"UserPaths\"\n  \"PatternFolder\" sz \"" << folder << "\"\n";
    OpenSong(kTwoTracksCsv, "layout.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string project = home.file("layout.tvp");
    ASSERT_TRUE(SelectByTime("1:1:0", "3:1:0")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    // Opened, closed and opened again: from the default state its lanes are gathered from both
    // tracks (velocity, CC7 and CC10).
    OpenRoll();
    if (HasFatalFailure()) return;
    CloseRoll();
    if (HasFatalFailure()) return;
    OpenRoll();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ui.WaitWindow("Piano Roll - Several Tracks")) << "both tracks shown: " << ui.WindowList();
    // A click on the empty grid lets go of the notes the time selection took.
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    const int defaultRow = RowHeight();
    ASSERT_GT(defaultRow, 4);
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Down ctrl+Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("rows half as tall", [&] { return RowHeight() == defaultRow / 2; })) << ui.Error();
    // The brush's pattern picked from its menu (the brush button's arrow), then the draw tool.
    {
        int x = 0, y = 0;
        ASSERT_TRUE(pianorollui::FindBarImage(ui.Screenshot(), bar, kBrushImage, &x, &y));
        ASSERT_TRUE(ui.Click(x + 23 + 6, y + 8)) << ui.Error();
        for (const char* item : {"grooves", "Beat"}) {
            bool clicked = false;
            for (const talvotest::UiMenuItem& i : ui.WaitMenu(item))
                if (!clicked && i.text == item) clicked = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
            ASSERT_TRUE(clicked) << item << ": " << ui.Error();
        }
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }
    ASSERT_TRUE(ClickButton(kDrawImage)) << "no draw tool button";
    ASSERT_TRUE(ClickButton(kPaneImage)) << "no controller pane button";
    ASSERT_TRUE(ui.WaitFor("the pane", [&] { return PaneShown(); })) << ui.Error();
    // Saved with the project; then the window is changed back (level 2, the select tool, no
    // pane), so the default state it leaves on closing differs from the project's in each value.
    {
        const talvotest::FileStamp was = talvotest::FileStampOf(project);
        ASSERT_TRUE(ui.WaitIdle() && ui.Key("ctrl+s")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the project saved", [&] { return talvotest::FileStampOf(project) != was; }))
            << ui.Error();
    }
    ASSERT_TRUE(ui.Click(grid.x + grid.width - 20, grid.y + 10)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Up ctrl+Up")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("rows as tall as first", [&] { return RowHeight() == defaultRow; })) << ui.Error();
    ASSERT_TRUE(ClickButton(kSelectImage)) << "no select tool button";
    ASSERT_TRUE(ClickButton(kPaneImage)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("no pane", [&] { return !PaneShown(); })) << ui.Error();
    CloseRoll();
    if (HasFatalFailure()) return;
    ASSERT_EQ(BlockWord(12 + 100), 5) << "the default state holds the select tool";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    // The next program opens the project, and its piano roll from the project's block.
    const std::string saved = Bytes(project);
    const auto openProject = [&] {
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
        ASSERT_TRUE(session->Start()) << session->Error();
        grid = Ui().WaitWindow("Piano Roll Notes");
        bar = Ui().WaitWindow("Piano Roll Tools");
        ASSERT_TRUE(grid && bar) << "the project's piano roll did not open: " << Ui().WindowList();
        ASSERT_TRUE(Ui().WaitIdle()) << Ui().Error();
    };
    openProject();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Ui().WaitWindow("Piano Roll - Several Tracks")) << "the project's two tracks: " << Ui().WindowList();
    EXPECT_EQ(RowHeight(), defaultRow / 2);
    EXPECT_TRUE(PaneShown());
    // Closing writes what the window had as the default state: the project's values.
    CloseRoll();
    if (HasFatalFailure()) return;
    EXPECT_EQ(BlockWord(12 + 64), 4) << "note level";
    EXPECT_EQ(BlockWord(12 + 100), 6) << "the draw tool";
    EXPECT_EQ(BlockWord(12 + 164), 1) << "the pane shown";
    const size_t section = 12 + 224;
    EXPECT_EQ(BlockWord(section + 4), 2) << "two shown tracks";
    EXPECT_EQ(BlockWord(section + 16 + 16), 3) << "the lanes: velocity, CC7 and CC10 (a default state on this one track's window would give two)";
    // The brush settings after the section: version 4, velocity 103, keep flags 0 and 0, plain
    // notes 0, then the group's name.
    const long sectionLength = BlockWord(section);
    ASSERT_GT(sectionLength, 0);
    const size_t brush = section + static_cast<size_t>(sectionLength);
    EXPECT_EQ(BlockWord(brush), 4);
    EXPECT_EQ(BlockWord(brush + 16), 0) << "a pattern, not plain notes";
    EXPECT_EQ(BlockWord(brush + 20), 7) << "the group name grooves";
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();

    // The project's block damaged (its record size word 0xFFFFFFFF): the project still opens,
    // with a piano roll of its own that takes nothing of the block (not its two tracks).
    const std::string record = std::string("\0\0\0\0\0\0\0\0\xE0\0\0\0\0\0\0\0\xE0\0\0\0", 20);
    const size_t at = saved.find(record);
    ASSERT_NE(at, std::string::npos) << "no piano roll block in the project";
    std::string damaged = saved;
    damaged.replace(at + 8, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    Write(project, damaged);
    openProject();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Ui().FindWindows("Piano Roll - Several Tracks").empty()) << Ui().WindowList();
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
}

}  // namespace
