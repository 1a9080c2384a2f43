// The pattern brush as a user meets it: the patterns folder (set in the settings store) holds
// grooves.mid, whose markers "Beat" at 0 and "End" at 960 make one pattern of four notes a
// sixteenth apart; the brush button's arrow opens its menu, the group's submenu lists "Beat", and
// painting from tick 0 to 2400 at one height lays the pattern end to end: ten notes at 0, 240 ...
// 2160, each 240 long, at the pitch under the pointer and the brush's velocity 103, one undo
// step. Moving back to the press leaves nothing, Escape leaves nothing, and after six other groups
// were opened (so that the first let its patterns go) the first group's item still paints its own
// pattern. Checked through the program's save with midicsv. The scrub tool's line sounds each
// note it enters and silences it as it leaves, long notes and notes shorter than its least travel
// included, heard through the MIDI outputs' capture file. Resting on the brush button shows a tip
// naming the chosen pattern; a press, a key or leaving puts it away, and it catches no input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_views/PianoRollScreen.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiMenuItem;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 7680, End_track\n"
    "0, 0, End_of_file\n";

// The groove: markers Beat and End, four notes of a sixteenth from 0.
constexpr const char* kGroovesCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Marker_t, \"Beat\"\n"
    "1, 0, Note_on_c, 0, 50, 90\n"
    "1, 240, Note_off_c, 0, 50, 0\n"
    "1, 240, Note_on_c, 0, 52, 90\n"
    "1, 480, Note_off_c, 0, 52, 0\n"
    "1, 480, Note_on_c, 0, 53, 90\n"
    "1, 720, Note_off_c, 0, 53, 0\n"
    "1, 720, Note_on_c, 0, 55, 90\n"
    "1, 960, Note_off_c, 0, 55, 0\n"
    "1, 960, Marker_t, \"End\"\n"
    "1, 960, End_track\n"
    "0, 0, End_of_file\n";

// Another group: one half note a pattern, so that a wrong pick shows in the lengths; the first
// group has a second pattern of the same name, a quarter note.
std::string OtherGroupCsv(int i) {
    const std::string name = "\"Half" + std::to_string(i) + "\"";
    std::string csv = "0, 0, Header, 0, 1, 960\n1, 0, Start_track\n1, 0, Marker_t, " + name +
                      "\n1, 0, Note_on_c, 0, 40, 90\n1, 1920, Note_off_c, 0, 40, 0\n";
    if (i == 1)
        csv += "1, 1920, Marker_t, " + name + "\n1, 1920, Note_on_c, 0, 45, 90\n1, 2880, Note_off_c, 0, 45, 0\n"
               "1, 3840, Marker_t, \"End\"\n1, 3840, End_track\n0, 0, End_of_file\n";
    else
        csv += "1, 1920, Marker_t, \"End\"\n1, 1920, End_track\n0, 0, End_of_file\n";
    return csv;
}

// A group of one pattern, a triad on its first tick: painted at one height its three notes meet.
constexpr const char* kChordsCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Marker_t, \"Triad\"\n"
    "1, 0, Note_on_c, 0, 60, 90\n"
    "1, 0, Note_on_c, 0, 64, 90\n"
    "1, 0, Note_on_c, 0, 67, 90\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 480, Note_off_c, 0, 64, 0\n"
    "1, 480, Note_off_c, 0, 67, 0\n"
    "1, 480, Marker_t, \"End\"\n"
    "1, 480, End_track\n"
    "0, 0, End_of_file\n";

// The notes of a file counted: a set of notes hides a doubled one, this does not.
size_t NoteOns(const std::string& path) { return pianorollui::NoteList(path).size(); }

using pianorollui::kTrackColour;
using pianorollui::Notes;
using pianorollui::NotesSent;

class PianoRollBrushUi : public talvotest::EditSongTest {
protected:
    // The patterns folder with its groups, named in the settings store before the program starts.
    void MakePatterns(int others, bool grooves = true, bool chords = false) {
        const std::string folder = home.file("patterns");
        std::filesystem::create_directories(folder);
        auto make = [&](const std::string& name, const std::string& csv) {
            std::ofstream(home.file(name + ".csv")) << csv;
            ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file(name + ".csv") + "' '" + folder + "/" + name + ".mid'").Ok());
        };
        if (grooves) make("grooves", kGroovesCsv);
        if (chords) make("chords", kChordsCsv);
        for (int i = 1; i <= others; ++i) make("other" + std::to_string(i), OtherGroupCsv(i));
        std::ofstream store(home.path() + "/HKEY_CURRENT_USER.registry");
        store << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"UserPaths\"\n"
              << "  \"PatternFolder\" sz \"" << folder << "\"\n";
    }
    bool FindButton(int image, int* x, int* y) { return pianorollui::FindBarImage(Ui().Screenshot(), bar, image, x, y); }
    // The brush button's arrow: right of the 23-pixel face the image sits at the left of.
    bool OpenBrushMenu() {
        int x = 0, y = 0;
        return FindButton(kBrushImage, &x, &y) && Ui().Click(x + 23 + 6, y + 8) && !Ui().WaitMenu("&Plain Notes").empty();
    }
    bool ClickItem(const std::string& text) {
        for (const UiMenuItem& i : Ui().WaitMenu(text))
            if (i.text == text) return Ui().Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        return false;
    }
    bool Measure() { return pianorollui::MeasureKey60(Ui().Screenshot(), grid, &top60, &row); }
    // One virtual MIDI output whose sends go to a capture file: its path.
    std::string CaptureMidi() {
        const std::string capture = home.file("midi-capture.txt");
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        return capture;
    }
    // The second of group other1's two patterns named Half1, from the brush's menu.
    void PickSecondHalf1() {
        UiSession& ui = Ui();
        ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
        ASSERT_TRUE(ClickItem("other1")) << ui.Error();
        std::vector<UiMenuItem> same;
        for (const UiMenuItem& i : ui.WaitMenu("Half1"))
            if (i.text == "Half1") same.push_back(i);
        ASSERT_EQ(same.size(), 2u);
        ASSERT_TRUE(ui.Click((same[1].left + same[1].right) / 2, (same[1].top + same[1].bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }
    int X(long ticks) const { return grid.x + static_cast<int>(ticks * 96 / 960); }
    int Y(int key) const { return top60 - (key - 60) * row; }
    // The piano roll open, its geometry read, a tool of the bar (the brush) chosen.
    void OpenRoll(int tool = kBrushImage) {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("vr")) << ui.Error();
        grid = ui.WaitWindow("Piano Roll Notes");
        bar = ui.WaitWindow("Piano Roll Tools");
        ASSERT_TRUE(grid && bar) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(Measure()) << "note 60 is not on the screen";
        int x = 0, y = 0;
        ASSERT_TRUE(FindButton(tool, &x, &y)) << "no button of image " << tool;
        ASSERT_TRUE(ui.Click(x + 4, y + 4)) << ui.Error();
    }
    // A stroke at one height from one tick to another, released there.
    bool Paint(long from, long to, int key) {
        UiSession& ui = Ui();
        return ui.MouseDown(X(from), Y(key) + row / 2) && ui.MouseMove((X(from) + X(to)) / 2, Y(key) + row / 2) &&
               ui.MouseMove(X(to), Y(key) + row / 2) && ui.MouseUp();
    }

    static constexpr int kDrawImage = 1, kSixteenthImage = 6, kBrushImage = 11, kScrubImage = 12;
    UiWindow grid, bar;
    int top60 = 0, row = 0;
};

TEST_F(PianoRollBrushUi, APatternOfTheFolderIsPaintedEndToEndAsOneUndoStep) {
    MakePatterns(0);
    OpenSong(kSongCsv, "brush.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // The menu: the options, the recent patterns, the group with its one pattern.
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    {
        bool velocity = false, plain = false;
        for (const UiMenuItem& i : ui.WaitMenu("&Plain Notes")) {
            if (i.text == "Fixed &Velocity...") velocity = i.checked && i.enabled;
            if (i.text == "&Plain Notes") plain = i.checked && !i.enabled;
            if (i.text == "Keep Pattern Velocities") {
                EXPECT_FALSE(i.enabled) << "disabled while plain notes";
            }
        }
        EXPECT_TRUE(velocity) << "a new window paints its fixed velocity";
        EXPECT_TRUE(plain) << "a new window paints plain notes";
    }
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_TRUE(ClickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    const std::string before = Saved();
    ASSERT_TRUE(Paint(0, 2400, 72)) << ui.Error();
    const std::string painted = Saved();
    std::set<std::string> expected = {"60@0+480/100/0"};
    for (long t = 0; t < 2400; t += 240) expected.insert("72@" + std::to_string(t) + "+240/103/0");
    EXPECT_EQ(Notes(song), expected);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "one undo step takes the whole stroke back";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Saved(), painted) << "redo of the stroke";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Back to the press before the release: nothing painted, nothing written.
    ASSERT_TRUE(ui.MouseDown(X(480), Y(74) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1500), Y(74) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2400), Y(74) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(480), Y(74) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Saved(), before) << "a stroke taken back to its press wrote something";

    // Escape in the middle of a stroke: nothing stays, not even an empty clip.
    // While the button is held the laid notes show in the track's colour up to the pointer.
    ASSERT_TRUE(ui.MouseDown(X(0), Y(74) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1500), Y(74) + row / 2)) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ(shot.At(X(240) + 3, Y(74) + row / 2) & 0xFFFFFF, kTrackColour) << "the note laid at 240";
        EXPECT_EQ(shot.At(X(1440) + 3, Y(74) + row / 2) & 0xFFFFFF, kTrackColour) << "the note laid at 1440";
        EXPECT_NE(shot.At(X(1680) + 3, Y(74) + row / 2) & 0xFFFFFF, kTrackColour) << "nothing past the pointer";
    }
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(Saved(), before) << "a cancelled stroke left something behind";
    EXPECT_NE(ui.PixelAt(X(240) + 3, Y(74) + row / 2) & 0xFFFFFF, kTrackColour) << "a cancelled note still shows";

    // Delete in the middle of a stroke ends it as the release would.
    ASSERT_TRUE(ui.MouseDown(X(0), Y(76) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(960), Y(76) + row / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "76@0+240/103/0", "76@240+240/103/0", "76@480+240/103/0",
                                                   "76@720+240/103/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before);

    // The picked pattern is the first of the recent patterns.
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("&Recent Patterns")) << ui.Error();
    EXPECT_FALSE(ui.WaitMenu("grooves [ Beat ] ").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
}

TEST_F(PianoRollBrushUi, TheBrushButtonsTipNamesTheChosenPatternAndGoesOnPressKeyOrLeave) {
    MakePatterns(0);
    OpenSong(kSongCsv, "brushtip.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    int bx = 0, by = 0;
    ASSERT_TRUE(FindButton(kBrushImage, &bx, &by));
    const std::string tipPrefix = "Pattern Brush: ";
    // Off the bar onto the grid, then back to rest on the brush button's face.
    auto hover = [&] { return ui.MouseMove(X(3000), Y(66)) && ui.MouseMove(bx + 8, by + 8); };

    ASSERT_TRUE(hover()) << ui.Error();
    UiWindow tip = ui.WaitWindow(tipPrefix);
    ASSERT_TRUE(tip) << ui.Error();
    EXPECT_EQ(tip.name, "Pattern Brush: Plain Notes") << "no pattern chosen yet";
    EXPECT_GT(tip.y, by + 8) << "the tip sits below the pointer";
    ASSERT_TRUE(ui.MouseMove(X(3000), Y(66))) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(tipPrefix)) << "leaving the button left the tip up";

    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_TRUE(ClickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    ASSERT_TRUE(hover()) << ui.Error();
    tip = ui.WaitWindow(tipPrefix);
    ASSERT_TRUE(tip) << ui.Error();
    EXPECT_EQ(tip.name, "Pattern Brush: grooves [ Beat ] ");
    ASSERT_TRUE(ui.Click(bx + 4, by + 4)) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(tipPrefix)) << "a press left the tip up";

    ASSERT_TRUE(hover()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(tipPrefix)) << ui.Error();
    ASSERT_TRUE(ui.Key("Shift_L")) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(tipPrefix)) << "a key left the tip up";

    // The strokes that follow reach the grid: the chosen pattern laid end to end.
    ASSERT_TRUE(hover()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow(tipPrefix)) << ui.Error();
    ASSERT_TRUE(Paint(0, 960, 72)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "72@0+240/103/0", "72@240+240/103/0",
                                                   "72@480+240/103/0", "72@720+240/103/0"}));
}

TEST_F(PianoRollBrushUi, AnItemOfAGroupThatLetItsPatternsGoStillPaintsItsOwnPattern) {
    MakePatterns(6);
    OpenSong(kSongCsv, "brush6.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // grooves opened first, then six others: the oldest read group, grooves, lets its patterns go
    // while its submenu still lists "Beat".
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("Beat").empty()) << ui.Error();
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(ClickItem("other" + std::to_string(i))) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Half" + std::to_string(i)).empty()) << ui.Error();
    }
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_TRUE(ClickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

    ASSERT_TRUE(Paint(0, 960, 72)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "72@0+240/103/0", "72@240+240/103/0", "72@480+240/103/0",
                                                   "72@720+240/103/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Of two patterns of one name, the second item paints the second one's quarter note.
    ASSERT_NO_FATAL_FAILURE(PickSecondHalf1());
    ASSERT_TRUE(Paint(0, 1920, 72)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "72@0+960/103/0"}));
}

TEST_F(PianoRollBrushUi, NoNoteIsPaintedTwiceAndAStrokeOrANotePastTheClipMakesOne) {
    MakePatterns(0, true, true);
    OpenSong(kSongCsv, "twice.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_TRUE(ClickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    const std::string before = Saved();

    // The same stroke twice: the second lays only notes the track has, so it writes nothing and
    // files no step (one undo takes the first stroke back).
    const std::set<std::string> beat = {"60@0+480/100/0", "72@0+240/103/0", "72@240+240/103/0", "72@480+240/103/0",
                                        "72@720+240/103/0"};
    ASSERT_TRUE(Paint(0, 960, 72)) << ui.Error();
    const std::string once = Saved();
    EXPECT_EQ(Notes(song), beat);
    ASSERT_TRUE(Paint(0, 960, 72)) << ui.Error();
    EXPECT_EQ(Saved(), once) << "a note painted over its twin was doubled";
    EXPECT_EQ(NoteOns(song), 5u);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before) << "the second stroke filed an undo step of its own";

    // A triad at the pointer's pitch: its three notes land on one key, and one of them is kept.
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("chords")) << ui.Error();
    ASSERT_TRUE(ClickItem("Triad")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(Paint(960, 1920, 70)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "70@960+480/103/0", "70@1440+480/103/0"}));
    EXPECT_EQ(NoteOns(song), 3u);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Far past the song's one clip (its notes end at 480): the stroke goes into a clip of its
    // own, and one undo takes the notes and the clip back.
    ASSERT_TRUE(Paint(4800, 5760, 74)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "74@4800+480/103/0", "74@5280+480/103/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    Saved();
    EXPECT_EQ(NoteOns(song), 3u) << "redo brings the stroke back";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // The draw tool there too: a click far past the clip draws a note of the step length into a
    // clip of its own, and one undo takes both back.
    int x = 0, y = 0;
    ASSERT_TRUE(FindButton(kDrawImage, &x, &y)) << "no draw tool button";
    ASSERT_TRUE(ui.Click(x + 4, y + 4)) << ui.Error();
    ASSERT_TRUE(ui.Click(X(6720) + 2, Y(76) + row / 2)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "76@6720+960/100/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before);
}

TEST_F(PianoRollBrushUi, TheChosenPatternComesBackByItsStartAndAGonePatternPaintsPlainNotes) {
    MakePatterns(1);
    OpenSong(kSongCsv, "gone.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    // The second of other1's two patterns named Half1: a quarter note at its start.
    ASSERT_NO_FATAL_FAILURE(PickSecondHalf1());
    const std::set<std::string> second = {"60@0+480/100/0", "72@0+960/103/0"};
    ASSERT_TRUE(Paint(0, 1920, 72)) << ui.Error();
    Saved();
    ASSERT_EQ(Notes(song), second);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    const std::string before = Saved();

    // Closed and opened again, the window's brush paints the same one of the two.
    const auto reopen = [&] {
        const UiWindow frame = ui.WaitWindow(" - Piano Roll - ");
        ASSERT_TRUE(frame) << ui.Error();
        ASSERT_TRUE(ui.Click(frame.x + frame.width - 14, frame.y + 9)) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow(" - Piano Roll - ")) << ui.Error();
        OpenRoll();
    };
    reopen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Paint(0, 1920, 72)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), second) << "the brush came back with the first pattern of the name";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Saved(), before);
    reopen();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    const std::set<std::string> plainQuarters = {"60@0+480/100/0", "72@0+960/103/0", "72@960+960/103/0"};
    const auto restart = [&] {
        session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ASSERT_TRUE(session->Start()) << session->Error();
        OpenRoll();
    };
    // The menu's items now: whether plain notes is checked; the recent patterns' submenu opened.
    const auto openRecent = [&](bool* plain) {
        ASSERT_TRUE(OpenBrushMenu()) << Ui().Error();
        for (const UiMenuItem& i : Ui().WaitMenu("&Plain Notes"))
            if (i.text == "&Plain Notes") *plain = i.checked;
        ASSERT_TRUE(ClickItem("&Recent Patterns")) << Ui().Error();
    };
    const std::string store = home.file("HKEY_CURRENT_USER.registry");

    // The next program, the group's file holding other patterns only: the saved pattern is not
    // there, so the window's brush paints plain notes of the step length (a quarter) at the
    // pointer's pitch and the brush's velocity; the recent pattern is still offered, and picking
    // it (it cannot load) leaves plain notes too.
    std::ofstream(home.file("renamed.csv")) << OtherGroupCsv(2);
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("renamed.csv") + "' '" + home.file("patterns") + "/other1.mid'").Ok());
    restart();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Paint(0, 1920, 72)) << Ui().Error();
    Saved();
    EXPECT_EQ(Notes(song), plainQuarters) << "a brush whose pattern is gone painted something else";
    ASSERT_TRUE(Ui().OpenMenu("eu")) << Ui().Error();
    Saved();
    {
        bool plain = false;
        openRecent(&plain);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(plain) << "the menu shows plain notes";
        ASSERT_TRUE(ClickItem("other1 [ Half1 ] ")) << Ui().Error();
        ASSERT_TRUE(Ui().WaitMenuClosed()) << Ui().Error();
    }
    ASSERT_TRUE(Paint(0, 1920, 72)) << Ui().Error();
    Saved();
    EXPECT_EQ(Notes(song), plainQuarters) << "a recent pattern that cannot load painted something else";
    ASSERT_TRUE(Ui().OpenMenu("eu")) << Ui().Error();
    Saved();
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();

    // And with the group's file gone: plain notes again, and the pattern no longer offered.
    std::filesystem::remove(home.file("patterns") + "/other1.mid");
    restart();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Paint(0, 1920, 72)) << Ui().Error();
    Saved();
    EXPECT_EQ(Notes(song), plainQuarters);
    {
        bool plain = false;
        openRecent(&plain);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(plain);
    }
    ASSERT_TRUE(Ui().Key("Escape Escape")) << Ui().Error();
    ASSERT_TRUE(Ui().WaitMenuClosed()) << Ui().Error();
    // The window's state as it closes: after the section, the brush settings with no pattern
    // (both names empty, start -1) and a recent list of version 2 that holds nothing.
    const UiWindow frame = Ui().WaitWindow(" - Piano Roll - ");
    ASSERT_TRUE(frame) << Ui().Error();
    ASSERT_TRUE(Ui().Click(frame.x + frame.width - 14, frame.y + 9)) << Ui().Error();
    ASSERT_TRUE(Ui().WaitNoWindow(" - Piano Roll - ")) << Ui().Error();
    const long section = 12 + 224;
    const long brush = section + pianorollui::StoredStateWord(store, section);
    EXPECT_EQ(pianorollui::StoredStateWord(store, brush + 16), 1) << "plain notes";
    EXPECT_EQ(pianorollui::StoredStateWord(store, brush + 20), 0) << "no group name";
    EXPECT_EQ(pianorollui::StoredStateWord(store, brush + 28), 0xFFFFFFFFL) << "no start";
    EXPECT_EQ(pianorollui::StoredStateWord(store, brush + 32), 2) << "the list's version";
    EXPECT_EQ(pianorollui::StoredStateWord(store, brush + 36), 0) << "a pattern whose group is gone is still offered";
}

TEST_F(PianoRollBrushUi, TheMenusOptionsSetLengthsVelocitiesAndPitches) {
    MakePatterns(0);
    OpenSong(kSongCsv, "options.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;

    // No pattern chosen: plain notes of the step length (a sixteenth) at the pointer's pitch.
    int x = 0, y = 0;
    ASSERT_TRUE(FindButton(kSixteenthImage, &x, &y)) << "no sixteenth button";
    ASSERT_TRUE(ui.Click(x + 4, y + 4)) << ui.Error();
    ASSERT_TRUE(Paint(0, 960, 70)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "70@0+240/103/0", "70@240+240/103/0", "70@480+240/103/0",
                                                   "70@720+240/103/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // The velocity dialog opens at 103; 64 confirmed is the painted notes' velocity.
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("Fixed &Velocity...")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Pattern Brush Velocity")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("103")) << "the dialog opens at the brush's velocity" << ui.WindowList();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("64")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Pattern Brush Velocity")) << ui.Error();

    // The groove picked, its own velocities (90) and pitches kept: the file's notes, moved to
    // the press.
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    ASSERT_TRUE(ClickItem("grooves")) << ui.Error();
    ASSERT_TRUE(ClickItem("Beat")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(Paint(960, 1920, 70)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "70@960+240/64/0", "70@1200+240/64/0", "70@1440+240/64/0",
                                                   "70@1680+240/64/0"}));
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    for (const char* option : {"Keep Pattern Velocities", "Keep Pattern Pitches"}) {
        ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
        ASSERT_TRUE(ClickItem(option)) << option << ": " << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    }
    ASSERT_TRUE(Paint(960, 1920, 70)) << ui.Error();
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"60@0+480/100/0", "50@960+240/90/0", "52@1200+240/90/0", "53@1440+240/90/0",
                                                   "55@1680+240/90/0"}));
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    for (const UiMenuItem& i : ui.WaitMenu("&Plain Notes")) {
        if (i.text == "Fixed &Velocity...") {
            EXPECT_FALSE(i.checked) << "unchecked while the velocities are kept";
        } else if (i.text == "Keep Pattern Velocities") {
            EXPECT_TRUE(i.checked && i.enabled);
        } else if (i.text == "&Plain Notes") {
            EXPECT_TRUE(!i.checked && i.enabled);
        }
    }
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
}

TEST_F(PianoRollBrushUi, WithoutGroupsTheMenuHoldsItsOptionsAlone) {
    MakePatterns(0, false);
    OpenSong(kSongCsv, "empty.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OpenBrushMenu()) << ui.Error();
    std::vector<std::string> texts;
    for (const UiMenuItem& i : ui.WaitMenu("&Plain Notes")) {
        texts.push_back(i.text);
        if (i.text == "&Plain Notes") {
            EXPECT_TRUE(i.checked && !i.enabled) << "plain notes, and no way out of them";
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Fixed &Velocity...", "Keep Pattern Velocities", "Keep Pattern Pitches",
                                               "&Plain Notes", "", "&Recent Patterns"}));
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
}

TEST_F(PianoRollBrushUi, TheScrubLineSoundsTheNotesItIsOn) {
    // A note, a long one and one shorter than the line's least travel of 60 ticks.
    constexpr const char* kScrubCsv =
        "0, 0, Header, 0, 1, 960\n"
        "1, 0, Start_track\n"
        "1, 0, Note_on_c, 0, 60, 100\n"
        "1, 480, Note_off_c, 0, 60, 0\n"
        "1, 960, Note_on_c, 0, 64, 90\n"
        "1, 1920, Note_on_c, 0, 67, 80\n"
        "1, 1950, Note_off_c, 0, 67, 0\n"
        "1, 2400, Note_off_c, 0, 64, 0\n"
        "1, 7680, End_track\n"
        "0, 0, End_of_file\n";
    const std::string capture = CaptureMidi();
    OpenSong(kScrubCsv, "scrub.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll(kScrubImage);
    if (HasFatalFailure()) return;
    const size_t before = NotesSent(capture).size();
    const std::string saved = Saved();

    const int y = Y(70) + row / 2;
    ASSERT_TRUE(ui.MouseDown(X(240), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(720), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(1200), y)) << ui.Error();
    {
        // The line inverts what it crosses: the ground under it against the ground beside it.
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_EQ((shot.At(X(1200), y) ^ shot.At(X(1200) + 5, y)) & 0xFFFFFF, 0xFFFFFFu);
    }
    ASSERT_TRUE(ui.MouseMove(X(1930), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(2000), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    const std::vector<std::string> expected = {"on 60 100", "off 60", "on 64 90", "on 67 80", "off 67", "off 64"};
    std::vector<std::string> heard;
    ASSERT_TRUE(ui.WaitFor("the scrub's notes in the capture", [&] {
        const std::vector<std::string> all = NotesSent(capture);
        heard.assign(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        return heard.size() >= expected.size();
    })) << ui.Error();
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(Saved(), saved) << "the scrub edited something";
    EXPECT_NE(ui.PixelAt(X(1200), y) ^ ui.PixelAt(X(1200) + 5, y), 0xFFFFFFu) << "the line stayed";
}

TEST_F(PianoRollBrushUi, AScrubPastTheGridsEdgeScrollsItAndEndsEveryNoteItStarted) {
    // A long note under the line all the way, and three short ones beyond the grid's right edge.
    constexpr const char* kScrubCsv =
        "0, 0, Header, 0, 1, 960\n"
        "1, 0, Start_track\n"
        "1, 0, Note_on_c, 0, 60, 100\n"
        "1, 9600, Note_on_c, 0, 62, 90\n"
        "1, 9840, Note_off_c, 0, 62, 0\n"
        "1, 10560, Note_on_c, 0, 64, 90\n"
        "1, 10800, Note_off_c, 0, 64, 0\n"
        "1, 11520, Note_on_c, 0, 65, 90\n"
        "1, 11760, Note_off_c, 0, 65, 0\n"
        "1, 20000, Note_off_c, 0, 60, 0\n"
        "1, 23040, End_track\n"
        "0, 0, End_of_file\n";
    const std::string capture = CaptureMidi();
    OpenSong(kScrubCsv, "scrub-far.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    OpenRoll(kScrubImage);
    if (HasFatalFailure()) return;
    ASSERT_GT(X(9600), grid.x + grid.width + 30) << "the far notes are in view";
    const size_t before = NotesSent(capture).size();
    const std::string saved = Saved();
    const int y = Y(70) + row / 2;
    auto heard = [&] {
        const std::vector<std::string> all = NotesSent(capture);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
    };
    ASSERT_TRUE(ui.MouseDown(X(4800), y)) << ui.Error();
    // Held past the right edge: the grid scrolls on until the last short note is under the line.
    ASSERT_TRUE(ui.MouseMoveNoWait(grid.x + grid.width + 30, y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the grid scrolled to note 65", [&] {
        const std::vector<std::string> h = heard();
        return std::find(h.begin(), h.end(), "on 65 90") != h.end();
    })) << talvotest::FileBytes(capture).substr(0, 2000);
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    std::vector<std::string> got;
    ASSERT_TRUE(ui.WaitFor("every note ended", [&] {
        got = heard();
        return std::find(got.begin(), got.end(), "off 60") != got.end();
    })) << talvotest::FileBytes(capture).substr(0, 2000);
    // Each key alternates on and off, starting with on and ending with off; each short note once.
    std::map<std::string, std::vector<std::string>> byKey;
    for (const std::string& h : got) byKey[h.substr(h.find(' ') + 1, 2)].push_back(h.substr(0, h.find(' ')));
    for (const std::string key : {"60", "62", "64", "65"}) {
        const std::vector<std::string> expected = {"on", "off"};
        EXPECT_EQ(byKey[key], expected) << "key " << key;
    }
    EXPECT_EQ(byKey.size(), 4u);
    EXPECT_EQ(Saved(), saved) << "the scrub edited something";
}

TEST_F(PianoRollBrushUi, AuditionsSoundAsPlaybackWouldWithTheTracksOffsets) {
    const std::string capture = CaptureMidi();
    OpenSong(kSongCsv, "offsets.mid");
    if (!Ready()) return;
    UiSession& ui = Ui();
    // The track's key offset +5 and velocity offset -7, from the Track menu.
    for (const auto& [keys, caption, typed] : {std::tuple{"kk", "Track Key Offset", "5"},
                                               std::tuple{"kl", "Track Velocity Offset", "-7"}}) {
        ASSERT_TRUE(ui.OpenMenu(keys) && ui.WaitWindow(caption)) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(typed) && ui.Key("Return") && ui.WaitNoWindow(caption))
            << ui.Error();
    }
    OpenRoll(kScrubImage);
    if (HasFatalFailure()) return;
    size_t before = NotesSent(capture).size();
    auto heardSince = [&](size_t from, size_t count) {
        std::vector<std::string> got;
        EXPECT_TRUE(ui.WaitFor("the auditions in the capture", [&] {
            const std::vector<std::string> all = NotesSent(capture);
            got.assign(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
            return got.size() >= count;
        })) << ui.Error();
        return got;
    };
    // The scrub line over note 60: it sounds as 65, 7 softer.
    const int y = Y(70) + row / 2;
    ASSERT_TRUE(ui.MouseDown(X(120), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(240), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseMove(X(720), y)) << ui.Error();
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_EQ(heardSince(before, 2), (std::vector<std::string>{"on 65 93", "off 65"}));

    // The brush (plain notes of a quarter at the pointer's pitch, velocity 103): each laid note
    // sounds 5 up and 7 softer, and ends so.
    int bx = 0, by = 0;
    ASSERT_TRUE(FindButton(kBrushImage, &bx, &by));
    ASSERT_TRUE(ui.Click(bx + 4, by + 4)) << ui.Error();
    before = NotesSent(capture).size();
    ASSERT_TRUE(Paint(960, 1920 - 10, 72)) << ui.Error();
    EXPECT_EQ(heardSince(before, 2), (std::vector<std::string>{"on 77 96", "off 77"}));
    // The song file is written as it plays, the offsets applied to every note: the painted note
    // is 72 in the track, as the one of the file is 60.
    Saved();
    EXPECT_EQ(Notes(song), (std::set<std::string>{"65@0+480/93/0", "77@960+960/96/0"}));
}

}  // namespace
