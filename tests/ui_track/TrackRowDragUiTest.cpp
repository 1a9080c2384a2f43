// Strips reordered by dragging, as a user does it: a press on a strip's title band and a move of
// a few pixels picks the row up, the strip under the pointer shows a red bracket along its top,
// and the release moves the row as one undo step. A track dragged up onto a closed folder's upper
// part lands in front of it; one dropped on its lower part becomes a member and is hidden; one
// dragged down onto its upper part lands after the folder's last member, outside it. Sort Tracks of the Tracks menu sorts the rows
// by name with the folder as one block. The saved song's track names follow the rows without the
// folders, and undo gives the saves before each step byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 6, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Echo\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 0, Note_on_c, 1, 40, 100\n3, 96, Note_off_c, 1, 40, 0\n3, 96, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Charlie\"\n4, 0, Note_on_c, 2, 50, 100\n4, 96, Note_off_c, 2, 50, 0\n4, 96, End_track\n"
    "5, 0, Start_track\n5, 0, Title_t, \"Delta\"\n5, 0, Note_on_c, 3, 52, 100\n5, 96, Note_off_c, 3, 52, 0\n5, 96, End_track\n"
    "6, 0, Start_track\n6, 0, Title_t, \"Alpha\"\n6, 0, Note_on_c, 4, 55, 100\n6, 96, Note_off_c, 4, 55, 0\n6, 96, End_track\n"
    "0, 0, End_of_file\n";

// A strip's least height: the pane's hit test splits a strip at half of it.
constexpr int kMinStrip = 18;

const std::vector<std::string> kNames = {"Echo", "Bravo", "Charlie", "Delta", "Alpha", "Folder 1", "Drums"};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The song written by csvmidi as song.mid in home: its path, or "" when csvmidi failed.
std::string WriteSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The program started, its track window open and idle: the track pane's window, or none.
UiWindow StartOnSong(UiSession& ui) {
    if (!ui.Start() || !ui.WaitWindow("song.mid - Track")) return UiWindow{};
    const UiWindow pane = ui.WaitWindow("Tracks");
    return pane && ui.WaitIdle() ? pane : UiWindow{};
}

// The move area of a strip: its title band right of the MIDI strip's piano-roll button (57 before
// the band's right end) and left of the size buttons (35 before it).
int MoveX(const UiWindow& s) { return s.x + s.width - 46; }
// A strip's upper part drops at its row, its lower part into it (the pane's hit test splits at
// half the minimum strip height).
int RowY(const UiWindow& s) { return s.y + 5; }
int IntoY(const UiWindow& s) { return s.y + kMinStrip / 2 + 4; }

bool Red(uint32_t c) { return (c & 0xFFFFFF) == 0x0000FF; }

struct Pane {
    UiSession& ui;
    std::vector<UiWindow> Strips() { return talvotest::ShownStrips(ui, kNames); }
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : Strips())
            if (w.name == name) return w;
        return UiWindow{};
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (const UiWindow& s : Strips()) names.push_back(s.name);
        return names;
    }
    // The red bracket along the strip's top, a little in from its left end.
    bool Marked(const UiScreenshot& shot, const UiWindow& s) {
        for (int y = s.y + 1; y <= s.y + 3; ++y)
            if (Red(shot.At(s.x + 20, y))) return true;
        return false;
    }
    // A press on the strip's move area, a few moves to the target, and (unless held) the release.
    bool Drag(const std::string& name, const UiWindow& target, int y, bool release = true) {
        const UiWindow s = Strip(name);
        if (!s || !target) return false;
        const int x = MoveX(s);
        if (!ui.MouseDown(x, s.y + 9) || !ui.MouseMove(x, s.y + 14) || !ui.MouseMove(x, (s.y + y) / 2) ||
            !ui.MouseMove(x, y))
            return false;
        return !release || ui.MouseUp();
    }
};

TEST(TrackRowDragUi, StripsDragIntoAndPastAClosedFolderAndSortWithTheFolderAsABlock) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    const UiWindow paneWindow = StartOnSong(ui);
    ASSERT_TRUE(paneWindow) << ui.Error();
    Pane pane{ui};
    const auto titles = [&song] {
        std::vector<std::string> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
            if (const size_t at = line.find("Title_t, \""); at != std::string::npos)
                out.push_back(line.substr(at + 10, line.rfind('"') - at - 10));
        return out;
    };
    const auto save = [&] {
        EXPECT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        return ReadFile(song);
    };
    ASSERT_EQ(pane.Rows(), (std::vector<std::string>{"Echo", "Bravo", "Charlie", "Delta", "Alpha"}));

    // The current track (the first) into a new folder from the pane's menu, then the folder
    // closed by its icon.
    {
        // Below the last strip.
        ASSERT_TRUE(ui.Click(paneWindow.x + paneWindow.width / 2, paneWindow.y + paneWindow.height - 30, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Mo&ve to Folder").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("v")) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Folder 1")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    ASSERT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Echo", "Bravo", "Charlie", "Delta", "Alpha"}));
    {
        const UiWindow folder = pane.Strip("Folder 1");
        ASSERT_TRUE(ui.Click(folder.x + 6, folder.y + 9)) << ui.Error();
    }
    ASSERT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Bravo", "Charlie", "Delta", "Alpha"}));
    const std::vector<uint8_t> start = save();

    // A wobble of 2 pixels after the press picks nothing up. (On a strip the next drag does not
    // start from, so that the two presses do not make a double click.)
    {
        const UiWindow delta = pane.Strip("Delta");
        ASSERT_TRUE(ui.MouseDown(MoveX(delta), delta.y + 9) && ui.MouseMove(MoveX(delta) + 2, delta.y + 11) &&
                    ui.MouseUp())
            << ui.Error();
        EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Bravo", "Charlie", "Delta", "Alpha"}));
        EXPECT_EQ(save(), start) << "nothing moved";
    }

    // Escape or Delete during a drag ends it: the mark goes, the release then moves nothing, and
    // Delete deletes no track. (Each from a strip of its own, so that two presses make no double
    // click.)
    struct Cancel {
        const char* key;
        const char* dragged;
    };
    for (const Cancel& cancel : {Cancel{"Escape", "Alpha"}, Cancel{"Delete", "Charlie"}}) {
        ASSERT_TRUE(pane.Drag(cancel.dragged, pane.Strip("Bravo"), RowY(pane.Strip("Bravo")), false)) << ui.Error();
        {
            const UiScreenshot shot = ui.Screenshot();
            EXPECT_TRUE(pane.Marked(shot, pane.Strip("Bravo"))) << cancel.key << ": the drag is under way";
        }
        ASSERT_TRUE(ui.Key(cancel.key)) << ui.Error();
        {
            const UiScreenshot shot = ui.Screenshot();
            for (const UiWindow& s : pane.Strips())
                EXPECT_FALSE(pane.Marked(shot, s)) << cancel.key << ", " << s.name << ": the mark is gone";
        }
        ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Bravo", "Charlie", "Delta", "Alpha"})) << cancel.key;
        EXPECT_EQ(save(), start) << cancel.key << ": the cancelled drag changed nothing";
    }

    // Bravo dragged up onto the folder's upper part: in front of it, in no folder.
    ASSERT_TRUE(pane.Drag("Bravo", pane.Strip("Folder 1"), RowY(pane.Strip("Folder 1")))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Bravo", "Folder 1", "Charlie", "Delta", "Alpha"}));
    const std::vector<uint8_t> above = save();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bravo", "Echo", "Charlie", "Delta", "Alpha"}));

    // Alpha held over the folder's lower part: the folder's strip shows the mark, no other does.
    ASSERT_TRUE(pane.Drag("Alpha", pane.Strip("Folder 1"), IntoY(pane.Strip("Folder 1")), false)) << ui.Error();
    {
        const UiScreenshot shot = ui.Screenshot();
        for (const UiWindow& s : pane.Strips())
            EXPECT_EQ(pane.Marked(shot, s), s.name == "Folder 1") << s.name;
    }
    // Dropped there: a member of the closed folder after its last one, its strip hidden.
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Bravo", "Folder 1", "Charlie", "Delta"}));
    {
        const UiScreenshot shot = ui.Screenshot();
        for (const UiWindow& s : pane.Strips()) EXPECT_FALSE(pane.Marked(shot, s)) << s.name << ": the mark is gone";
    }
    const std::vector<uint8_t> joined = save();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bravo", "Echo", "Alpha", "Charlie", "Delta"}));

    // Bravo dragged down onto the folder's upper part: after its last member, outside it.
    ASSERT_TRUE(pane.Drag("Bravo", pane.Strip("Folder 1"), RowY(pane.Strip("Folder 1")))) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Bravo", "Charlie", "Delta"}));
    const std::vector<uint8_t> passed = save();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Echo", "Alpha", "Bravo", "Charlie", "Delta"}));

    // Sort Tracks by name, ascending (the dialog's first choice): the folder sorts by its name as
    // one block, its members by theirs inside it.
    // The dialog's keys: Alt+D picks Descending, Return takes it.
    const auto sortTracks = [&](const char* order) {
        if (!ui.OpenMenu("k")) return ::testing::AssertionFailure() << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Sort Tracks...");
        const talvotest::UiMenuItem* sortItem = nullptr;
        for (const auto& item : items)
            if (item.text == "Sort Tracks...") sortItem = &item;
        if (!sortItem || !sortItem->enabled) return ::testing::AssertionFailure() << "no Sort Tracks item " << ui.Error();
        if (!ui.Click((sortItem->left + sortItem->right) / 2, (sortItem->top + sortItem->bottom) / 2) ||
            !ui.WaitWindow("Sort Tracks") || (order && !ui.Key(order)) || !ui.Key("Return") ||
            !ui.WaitNoWindow("Sort Tracks") || !ui.WaitIdle())
            return ::testing::AssertionFailure() << ui.Error();
        return ::testing::AssertionSuccess();
    };
    // The order a byte-wise stable sort gives the same names.
    const auto sorted = [&home](const std::vector<std::string>& names, bool descending) {
        std::ofstream list(home.file("names.txt"), std::ios::trunc);
        for (const std::string& n : names) list << n << "\n";
        list.close();
        return talvotest::ToolLines(std::string("LC_ALL=C sort -s ") + (descending ? "-r " : "") + "'" +
                                    home.file("names.txt") + "'");
    };
    ASSERT_TRUE(sortTracks(nullptr));
    EXPECT_EQ(pane.Rows(), sorted({"Folder 1", "Bravo", "Charlie", "Delta"}, false));
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Bravo", "Charlie", "Delta", "Folder 1"}));
    const std::vector<uint8_t> ascending = save();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Bravo", "Charlie", "Delta", "Alpha", "Echo"}));

    // Descending: the folder first as one block, its members reversed inside it.
    ASSERT_TRUE(sortTracks("alt+d"));
    EXPECT_EQ(pane.Rows(), sorted({"Bravo", "Charlie", "Delta", "Folder 1"}, true));
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Delta", "Charlie", "Bravo"}));
    const std::vector<uint8_t> descending = save();
    std::vector<std::string> members = sorted({"Alpha", "Echo"}, true), names = titles();
    members.insert(members.end(), {"Delta", "Charlie", "Bravo"});
    EXPECT_EQ(names, members);
    // Ascending again gives the first sort's save; its undo the descending one.
    ASSERT_TRUE(sortTracks("alt+a"));
    EXPECT_EQ(save(), ascending);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(save(), descending);

    // Undo step by step: each save before it, byte for byte.
    for (const std::vector<uint8_t>* before : {&ascending, &passed, &joined, &above, &start}) {
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(save(), *before);
    }
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Bravo", "Charlie", "Delta", "Alpha"}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The move cursor: over a strip's move area the server shows the resource library's cursor 1341
// (size, hot spot and every pixel); carried, the strip keeps it wherever the pointer goes, over
// the empty pane below the strips too, where the pointer otherwise is the pane's own; dropped or
// cancelled, the pane's own comes back there.
TEST(TrackRowDragUi, TheMoveCursorShowsOverTheMoveAreaAndAllThroughADrag) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    const talvotest::CursorPicture move = talvotest::ResourceCursor(TALVO_APP_PROGRAM, 1341);
    ASSERT_TRUE(move) << "cursor 1341 in the resource library";
    XDisplay* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(talvotest::ServerCursor(probe)) << "no libXfixes to read the server's cursor with (package libxfixes3)";
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    const UiWindow paneWindow = StartOnSong(ui);
    ASSERT_TRUE(paneWindow) << ui.Error();
    Pane pane{ui};
    const int emptyX = paneWindow.x + paneWindow.width / 2, emptyY = paneWindow.y + paneWindow.height - 30;
    const auto shownAt = [&](int x, int y) {
        return ui.MouseMove(x, y) && ui.WaitIdle() ? talvotest::ServerCursor(probe) : talvotest::CursorPicture{};
    };
    const talvotest::CursorPicture own = shownAt(emptyX, emptyY);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own == move) << "below the strips the pointer is the pane's own";

    struct Step {
        const char* what;
        const char* dragged;
        const char* ending;  // a key, or null for the release
    };
    const Step steps[] = {{"dropped", "Alpha", nullptr}, {"cancelled by Escape", "Delta", "Escape"}};
    for (const Step& step : steps) {
        const UiWindow from = pane.Strip(step.dragged), bravo = pane.Strip("Bravo");
        ASSERT_TRUE(from && bravo) << step.what;
        const int x = MoveX(from);
        EXPECT_EQ(shownAt(x, from.y + 9), move) << step.what << ": over the move area";
        ASSERT_TRUE(ui.MouseDown(x, from.y + 9) && ui.MouseMove(x, from.y + 14)) << ui.Error();
        EXPECT_EQ(shownAt(emptyX, emptyY), move) << step.what << ": carried below the strips";
        EXPECT_EQ(shownAt(x, RowY(bravo)), move) << step.what << ": carried onto a strip";
        if (step.ending) {
            ASSERT_TRUE(ui.Key(step.ending)) << ui.Error();
        }
        ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(shownAt(emptyX, emptyY), own) << step.what << ": the pane's own again";
    }
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Echo", "Alpha", "Bravo", "Charlie", "Delta"})) << "one drop";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    XCloseDisplay(probe);
}

// The folder strip's lamps over its members: with two of three muted by their own strips the
// folder's mute lamp shows mixed, one press on it unmutes all three, the next mutes all three; the
// archive lamp archives them all; its solo, arm and echo lamps do the same for theirs. Each
// member's own lamp follows.
TEST(TrackRowDragUi, TheFoldersLampsShowAndSwitchAllItsMembers) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Tracks") && ui.WaitIdle()) << ui.Error();
    Pane pane{ui};
    // Echo (the current track) into a new folder, then Bravo and Charlie dragged into it.
    {
        const UiWindow echo = pane.Strip("Echo");
        ASSERT_TRUE(ui.Click(echo.x + 17, echo.y + echo.height - 4, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Mo&ve to Folder").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("v")) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitWindow("Folder 1") && ui.WaitIdle()) << ui.Error();
    }
    for (const char* name : {"Bravo", "Charlie"}) {
        ASSERT_TRUE(pane.Drag(name, pane.Strip("Folder 1"), IntoY(pane.Strip("Folder 1")))) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    ASSERT_EQ(pane.Rows(), (std::vector<std::string>{"Folder 1", "Echo", "Bravo", "Charlie", "Delta", "Alpha"}));

    // The lamps: a track strip's mute 162 before its right end, the folder's archive 19 before
    // that; all 2 below the top, 16 x 14. Read in the middle of the lamp's top: below the hover and
    // focus frames (the button's second and third rows), above the lamp's letter.
    const auto lamp = [&](const std::string& strip, int fromMute) {
        const UiWindow s = pane.Strip(strip);
        const UiScreenshot shot = ui.Screenshot();
        return shot.At(s.x + s.width - 162 + fromMute + 7, s.y + 2 + 3) & 0xFFFFFF;
    };
    // The press handled, and what it drew, before the release comes, as when the user holds the
    // button a moment: the lamps must follow from the release's own change.
    const auto click = [&](const std::string& strip, int fromMute) {
        const UiWindow s = pane.Strip(strip);
        return ui.MouseDown(s.x + s.width - 162 + fromMute + 8, s.y + 2 + 7) && ui.MouseUp();
    };
    constexpr uint32_t kMuteOff = 0x104a5a, kMuteOn = 0x20d0f0, kMuteSome = 0x1888a0;
    constexpr uint32_t kArchiveOff = 0x303030, kArchiveAll = 0x808080;
    EXPECT_EQ(lamp("Folder 1", 0), kMuteOff);
    EXPECT_EQ(lamp("Folder 1", -19), kArchiveOff);
    ASSERT_TRUE(click("Echo", 0) && click("Bravo", 0)) << ui.Error();
    EXPECT_EQ(lamp("Echo", 0), kMuteOn);
    EXPECT_EQ(lamp("Folder 1", 0), kMuteSome) << "two of three muted";
    // One press: all three unmuted.
    ASSERT_TRUE(click("Folder 1", 0)) << ui.Error();
    for (const char* name : {"Folder 1", "Echo", "Bravo", "Charlie"}) EXPECT_EQ(lamp(name, 0), kMuteOff) << name;
    EXPECT_EQ(lamp("Delta", 0), kMuteOff);
    // The next: all three muted, the track outside the folder untouched.
    ASSERT_TRUE(click("Folder 1", 0)) << ui.Error();
    for (const char* name : {"Folder 1", "Echo", "Bravo", "Charlie"}) EXPECT_EQ(lamp(name, 0), kMuteOn) << name;
    EXPECT_EQ(lamp("Delta", 0), kMuteOff);
    // Solo, arm and echo stand over the members' own (17, 34 and 53 after mute): one member's own
    // press shows mixed, the folder's next press turns all three off, the one after all on.
    struct Switch {
        const char* what;
        int at;
        uint32_t off, on, some;
    };
    const Switch switches[] = {{"solo", 17, 0x1a4a1a, 0x40e030, 0x30a028},
                               {"arm", 34, 0x1a1a4a, 0x2030f0, 0x1e2aa0},
                               {"echo", 53, 0x4a2a1a, 0xf09030, 0xa8642a}};
    for (const Switch& w : switches) {
        EXPECT_EQ(lamp("Folder 1", w.at), w.off) << w.what;
        ASSERT_TRUE(click("Bravo", w.at)) << ui.Error();
        EXPECT_EQ(lamp("Bravo", w.at), w.on) << w.what;
        EXPECT_EQ(lamp("Folder 1", w.at), w.some) << w.what << ": one of three";
        ASSERT_TRUE(click("Folder 1", w.at)) << ui.Error();
        for (const char* name : {"Folder 1", "Echo", "Bravo", "Charlie"}) {
            // Bravo is the current track since its own press: its echo lamp shows the automatic
            // echo while its own echo is off.
            if (std::string(w.what) == "echo" && std::string(name) == "Bravo") {
                EXPECT_NE(lamp(name, w.at), w.on);
                continue;
            }
            EXPECT_EQ(lamp(name, w.at), w.off) << w.what << name;
        }
        ASSERT_TRUE(click("Folder 1", w.at)) << ui.Error();
        for (const char* name : {"Folder 1", "Echo", "Bravo", "Charlie"}) EXPECT_EQ(lamp(name, w.at), w.on) << w.what << name;
        EXPECT_EQ(lamp("Delta", w.at), w.off) << w.what;
        ASSERT_TRUE(click("Folder 1", w.at)) << ui.Error();
        EXPECT_EQ(lamp("Folder 1", w.at), w.off) << w.what;
    }
    // Archive all: each member's mute lamp shows it is archived.
    ASSERT_TRUE(click("Folder 1", -19)) << ui.Error();
    EXPECT_EQ(lamp("Folder 1", -19), kArchiveAll);
    for (const char* name : {"Echo", "Bravo", "Charlie"}) EXPECT_EQ(lamp(name, 0), kArchiveAll) << name;
    EXPECT_EQ(lamp("Delta", 0), kMuteOff);
    // With every member archived the folder shows no mute, solo or arm lamp.
    EXPECT_NE(lamp("Folder 1", 0), kMuteOn);
    for (const Switch& w : switches) EXPECT_NE(lamp("Folder 1", w.at), w.on) << w.what;
    EXPECT_EQ(lamp("Folder 1", 53), switches[2].off) << "the echo lamp stays";

    // Folder Properties from the pane's menu over a member (Echo, the current track, is one):
    // the name typed there names the folder's strip.
    {
        // Below the last strip.
        const UiWindow tracks = ui.WaitWindow("Tracks");
        ASSERT_TRUE(tracks && ui.Click(tracks.x + tracks.width / 2, tracks.y + tracks.height - 30, 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Fold&er Properties...").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("e")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Folder Properties")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("Drums") && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Folder Properties")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Drums")) << ui.Error();
    }

    // The folder's own menu: Delete Folder asks first. Cancel keeps everything; No deletes only
    // the folder, its tracks staying out of any folder, and one undo brings it back with them;
    // Yes deletes the folder with its tracks, the track outside it staying.
    const auto deleteFolder = [&](const std::string& answer) {
        const UiWindow f = ui.WaitWindow("Drums");
        if (!f || !ui.Click(f.x + f.width - 60, f.y + 9, 3) || ui.WaitMenu("&Delete Folder...").empty() ||
            !ui.Key("d"))
            return false;
        const UiWindow button = ui.WaitWindow(answer);
        return button && ui.Click(button.x + button.width / 2, button.y + button.height / 2) && ui.WaitNoWindow(answer) &&
               ui.WaitIdle();
    };
    const std::vector<std::string> withFolder = {"Drums", "Echo", "Bravo", "Charlie", "Delta", "Alpha"};
    ASSERT_EQ(pane.Rows(), withFolder);
    ASSERT_TRUE(deleteFolder("Cancel")) << ui.Error();
    EXPECT_EQ(pane.Rows(), withFolder);
    ASSERT_TRUE(deleteFolder("&No")) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Echo", "Bravo", "Charlie", "Delta", "Alpha"}));
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), withFolder);
    ASSERT_TRUE(deleteFolder("&Yes")) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Delta", "Alpha"}));
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const auto titles = [&song] {
        std::vector<std::string> out;
        for (const std::string& line : talvotest::ToolLines("midicsv '" + song + "'"))
            if (const size_t at = line.find("Title_t, \""); at != std::string::npos)
                out.push_back(line.substr(at + 10, line.rfind('"') - at - 10));
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Delta", "Alpha"})) << "the folder's tracks went with it";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), withFolder) << "one undo step";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
