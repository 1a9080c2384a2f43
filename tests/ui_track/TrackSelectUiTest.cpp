// Choosing, inserting and deleting tracks in the track pane as a user does: clicks on the strips'
// number boxes with Shift and Ctrl, a Ctrl-drag across rows, double clicks, the arrow keys, Insert,
// and the pane's menu (insert an audio track, a MIDI track, a folder, several tracks through their
// dialog; delete and wipe). The selection is read from the number boxes after each step; the edits
// from the saved project as a Standard MIDI File; undoing them all gives the file saved before them
// byte for byte, and redoing them the file saved after. A click keeps a selected time range, over
// which Delete in the pane deletes; Clone Tracks copies the chosen tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
// The number box: another strip's, the current strip's; the selection's cross over it, whose
// line runs across the box 9 below the band's top.
constexpr uint32_t kNumberOther = Rgb(0x23, 0x27, 0x2d), kNumberCurrent = Rgb(0x30, 0x42, 0x5c);
constexpr uint32_t kSelectedCross = Rgb(0xe8, 0xe8, 0xe8);
constexpr int kCrossRow = 9;
// A strip's title band: its top 18 pixels. A folder strip made this much taller has room for a
// click below its band while every row of these tests still fits the pane.
constexpr int kTitleBand = 18, kRoomBelowBand = 10;

const std::vector<std::string> kNames = {"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead", "Choir", "Strings"};

std::string Song() {
    std::string csv = "0, 0, Header, 1, 11, 96\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string t = std::to_string(i + 2);
        const std::string note = std::to_string(40 + i);
        csv += t + ", 0, Start_track\n" + t + ", 0, Title_t, \"" + kNames[i] + "\"\n" + t + ", 0, Note_on_c, 0, " + note +
               ", 100\n" + t + ", 96, Note_off_c, 0, " + note + ", 0\n" + t + ", 96, End_track\n";
    }
    return csv + "0, 0, End_of_file\n";
}

// The song written by csvmidi as song.mid in the home folder: its path, or "" when csvmidi failed.
std::string WriteSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << Song();
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The program started on the song, its track window open and idle.
bool StartOnSong(UiSession& ui) { return ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle(); }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

// File, Save; done once the file has been written again.
bool Save(UiSession& ui, const std::string& path) {
    const talvotest::FileStamp was = talvotest::FileStampOf(path);
    if (!ui.WaitIdle() || !ui.OpenMenu("fs") || !ui.WaitIdle()) return false;
    return ui.WaitFor("the save of " + path, [&] { return talvotest::FileStampOf(path) != was; });
}

// The saved project written as a Standard MIDI File by a second program of its own home.
std::string Export(const talvotest::TempDir& home, const std::string& project, const std::string& name) {
    const talvotest::TempDir other;
    const std::string out = home.file(name);
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                         project + "' --save-as '" + out + "' --quit");
    return run.Ok() ? ReadAll(out) : "export failed";
}

// Undo ("eu") or Redo ("er") from the Edit menu, then File, Save: the save as another program
// writes it out as a Standard MIDI File, or "" when a step failed.
std::string StepAndExport(UiSession& ui, const talvotest::TempDir& home, const std::string& project,
                          const std::string& menu, const std::string& name) {
    if (!ui.OpenMenu(menu) || !ui.WaitIdle() || !Save(ui, project)) return "";
    return Export(home, project, name);
}

// The track names (Title_t) of a written file, in its order, and its note-on count.
std::vector<std::string> Titles(const std::string& file) {
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + file + "'"))
        if (const size_t at = line.find("Title_t, \""); at != std::string::npos)
            out.push_back(line.substr(at + 10, line.rfind('"') - at - 10));
    return out;
}
// Notes sounding: note-ons of a velocity above 0.
size_t NoteOns(const std::string& file) {
    size_t n = 0;
    for (std::string line : talvotest::ToolLines("midicsv '" + file + "'")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.find("Note_on_c") != std::string::npos && line.substr(line.rfind(',') + 1) != " 0") ++n;
    }
    return n;
}

// The key of each track's first note, in file order (0 for a track without notes, the tempo
// track's included).
std::vector<int> FirstKeys(const std::string& file) {
    std::vector<int> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + file + "'")) {
        if (line.find("Start_track") != std::string::npos) out.push_back(0);
        if (const size_t at = line.find("Note_on_c, "); at != std::string::npos && !out.empty() && out.back() == 0) {
            const size_t key = line.find(", ", at + 11);
            if (key != std::string::npos) out.back() = std::atoi(line.c_str() + key + 2);
        }
    }
    return out;
}

// The Tracks menu's item "<title>...", its dialog answered by the keys given and Return.
bool TracksMenuDialog(UiSession& ui, const std::string& title, const std::string& keysInDialog) {
    if (!ui.OpenMenu("k")) return false;
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu(title + "...");
    for (const auto& item : items)
        if (item.text == title + "..." && item.enabled) {
            return ui.Click((item.left + item.right) / 2, (item.top + item.bottom) / 2) && ui.WaitWindow(title) &&
                   (keysInDialog.empty() || ui.Key(keysInDialog)) && ui.Key("Return") && ui.WaitNoWindow(title) &&
                   ui.WaitIdle();
        }
    return false;
}

struct Pane {
    UiSession& ui;
    std::vector<std::string> names;

    std::vector<UiWindow> Strips() { return talvotest::ShownStrips(ui, names); }
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : Strips())
            if (w.name == name) return w;
        return UiWindow{};
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        for (const UiWindow& w : Strips()) out.push_back(w.name);
        return out;
    }
    // The left edge of a strip's number box (members of a folder are indented), or -1.
    static int NumberLeft(const UiScreenshot& shot, const UiWindow& w) {
        for (int x = w.x; x < w.x + 80 && x < w.x + w.width; ++x) {
            const uint32_t c = shot.At(x, w.y + 2) & 0xFFFFFF;
            if (c == kNumberOther || c == kNumberCurrent) return x;
        }
        return -1;
    }
    // "name" for each selected track strip, "name*" for the current one, in row order.
    std::string Selection() {
        const UiScreenshot shot = ui.Screenshot();
        std::string out;
        for (const UiWindow& w : Strips()) {
            if (w.name.rfind("Folder", 0) == 0) continue;
            const int left = NumberLeft(shot, w);
            if (left < 0) continue;
            const bool selected = (shot.At(left + 2, w.y + kCrossRow) & 0xFFFFFF) == kSelectedCross;
            const bool current = (shot.At(left, w.y + 2) & 0xFFFFFF) == kNumberCurrent;
            if (selected) out += (out.empty() ? "" : " ") + w.name;
            if (current) out += (out.empty() ? "" : " ") + std::string("[") + w.name + "]";
        }
        return out;
    }
    std::string Current() {
        const UiScreenshot shot = ui.Screenshot();
        for (const UiWindow& w : Strips()) {
            const int left = NumberLeft(shot, w);
            if (left >= 0 && (shot.At(left, w.y + 2) & 0xFFFFFF) == kNumberCurrent) return w.name;
        }
        return "";
    }
    // The middle of the number box's upper half (clear of its lower-left corner); a folder's box
    // is 22 wide after its 11-pixel icon 2 from the left.
    bool NumberPoint(const std::string& name, int aside, int* x, int* y) {
        const UiWindow w = Strip(name);
        if (!w) return false;
        const UiScreenshot shot = ui.Screenshot();
        const int left = NumberLeft(shot, w);
        const bool folder = name.rfind("Folder", 0) == 0;
        *x = (folder ? w.x + 2 + 11 + 11 : (left < 0 ? w.x : left) + 17) + aside;
        *y = w.y + 5;
        return true;
    }
    bool ClickNumber(const std::string& name, const std::string& modifier = "", int aside = 0) {
        int x = 0, y = 0;
        if (!NumberPoint(name, aside, &x, &y)) return false;
        return modifier.empty() ? ui.Click(x, y) : ui.ClickWith(x, y, modifier);
    }
    // The strip's own menu, by a right click on its number box; an empty name: the pane's menu,
    // from the keyboard (the strips may fill the pane).
    bool Menu(const std::string& onStrip, const std::string& item) {
        if (onStrip.empty()) return ui.Key("shift+F10") && !ui.WaitMenu(item).empty();
        const UiWindow w = Strip(onStrip);
        return w && ui.Click(w.x + 17, w.y + 5, 3) && !ui.WaitMenu(item).empty();
    }
    // The strip made taller (or shorter) by a drag of its bottom edge (over a folder's number
    // box, clear of its icon and lamps), so that it has room below its title band.
    bool Resize(const std::string& name, int by) {
        const UiWindow w = Strip(name);
        if (!w) return false;
        const int was = w.height;
        return ui.Drag(w.x + 24, w.y + w.height - 2, w.x + 24, w.y + w.height - 2 + by) &&
               ui.WaitFor(name + " resized", [&] { return Strip(name).height == was + by; }) && ui.WaitIdle();
    }
    // A folder strip's menu, by a right click left of its size buttons: over its title band, or
    // half-way down the room below it (none: false).
    bool FolderMenu(const std::string& name, bool onBand, const std::string& item) {
        const UiWindow w = Strip(name);
        if (!w || (!onBand && w.height < kTitleBand + 4)) return false;
        const int y = onBand ? w.y + 9 : w.y + kTitleBand + (w.height - kTitleBand) / 2;
        return ui.Click(w.x + w.width - 60, y, 3) && !ui.WaitMenu(item).empty();
    }
    // Whether the track's strip is indented as a folder's member, measured against a strip of no
    // folder.
    bool Indented(const std::string& name, const std::string& inNoFolder) {
        const UiScreenshot shot = ui.Screenshot();
        const int left = NumberLeft(shot, Strip(name)), plain = NumberLeft(shot, Strip(inNoFolder));
        return left >= 0 && plain >= 0 && left > plain;
    }
};

TEST(TrackSelectUi, SelectionInsertDeleteAndWipeFromThePaneAreEachOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("tracks.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    for (int i = 1; i <= 20; ++i) names.push_back("Track " + std::to_string(i));
    names.push_back("Folder 1");
    names.push_back("Folder 2");
    Pane pane{ui, names};
    ASSERT_EQ(pane.Rows().size(), 10u) << ui.WindowList();

    // The last two tracks into a folder of their own (Choir current, Strings selected too).
    ASSERT_TRUE(pane.ClickNumber("Choir")) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Strings", "ctrl")) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Choir Strings [Strings]");
    ASSERT_TRUE(pane.Menu("Strings", "Mo&ve to Folder") && ui.Key("v")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitMenuClosed() && ui.WaitWindow("Folder 1") && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> start = {"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead",
                                            "Folder 1", "Choir", "Strings"};
    ASSERT_EQ(pane.Rows(), start);

    // ---- Selection, read after each step ----
    struct Step {
        const char* what;
        std::function<bool()> act;
        const char* selection;
    };
    const UiWindow pad = pane.Strip("Pad");
    // Two clicks on one box count as a double click: the second of a pair goes 14 pixels aside.
    const std::vector<Step> steps = {
        {"a click on row 2", [&] { return pane.ClickNumber("Snare"); }, "Snare [Snare]"},
        {"a Ctrl-drag over Keys, Pad and Lead from an unselected row",
         [&] {
             const UiWindow keys = pane.Strip("Keys"), lead = pane.Strip("Lead");
             return ui.KeyDown("ctrl") && ui.MouseDown(keys.x + 17, keys.y + 5) && ui.MouseMove(pad.x + 17, pad.y + 5) &&
                    ui.MouseMove(lead.x + 17, lead.y + 5) && ui.MouseUp() && ui.KeyUp("ctrl");
         },
         "Snare Keys [Keys] Pad Lead"},
        // The rows from the last press's row to the folder's, the folder's members with them.
        {"Shift on the folder's row", [&] { return pane.ClickNumber("Folder 1", "shift"); },
         "Keys [Keys] Pad Lead Choir Strings"},
        {"a double click", [&] { return ui.DoubleClick(pad.x + 17, pad.y + 5); },
         "Kick Snare Hat Tom Bass Keys Pad [Pad] Lead Choir Strings"},
        {"a second double click", [&] { return ui.DoubleClick(pad.x + 17, pad.y + 5); }, "[Pad]"},
        {"a click", [&] { return pane.ClickNumber("Pad", "", -7); }, "Pad [Pad]"},
        {"a click on the only selected track", [&] { return pane.ClickNumber("Pad", "", 7); }, "[Pad]"},
        {"Down", [&] { return ui.Key("Down"); }, "[Lead]"},
        {"Down twice, past the folder's row", [&] { return ui.Key("Down Down"); }, "[Choir]"},
        {"Up twice, End and Home", [&] { return ui.Key("Up Up End Home"); }, "[Lead]"},
        // The folder's row passed and left again takes its members with it.
        {"a drag from Lead down to Choir, then up past Lead to Keys in one move",
         [&] {
             int x = 0, y = 0, choirX = 0, choirY = 0, keysX = 0, keysY = 0;
             return pane.NumberPoint("Lead", 7, &x, &y) && pane.NumberPoint("Choir", 0, &choirX, &choirY) &&
                    pane.NumberPoint("Keys", 0, &keysX, &keysY) && ui.MouseDown(x, y) && ui.MouseMove(choirX, choirY) &&
                    ui.MouseMove(keysX, keysY) && ui.MouseUp();
         },
         "Keys Pad Lead [Lead]"},
        {"a click on the drag's first row", [&] { return pane.ClickNumber("Lead", "", -7); }, "Lead [Lead]"},
        {"a click on it once more", [&] { return pane.ClickNumber("Lead", "", 7); }, "[Lead]"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.act() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(pane.Selection(), s.selection);
    }

    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string before = Export(home, project, "before.mid");
    ASSERT_NE(before, "export failed");
    EXPECT_EQ(Titles(home.file("before.mid")), kNames);

    // ---- Edits, each one step ----
    // Insert: a MIDI track (the current track's kind) in front of Lead, current and in sight.
    ASSERT_TRUE(ui.Key("Insert") && ui.WaitWindow("Track 8") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Current(), "Track 8");
    // The pane's menu: an audio track, a MIDI track and a folder after the last row.
    ASSERT_TRUE(pane.Menu("", "Insert &Audio Track") && ui.Key("a") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Track 12") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(pane.Menu("", "Insert &MIDI Track") && ui.Key("m") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Track 13") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Current(), "Track 13");
    ASSERT_TRUE(pane.Menu("", "Insert Track F&older") && ui.Key("o") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Folder 2") && ui.WaitIdle()) << ui.Error();
    // Insert Tracks: one audio and two MIDI tracks.
    ASSERT_TRUE(pane.Menu("", "Insert &Tracks...") && ui.Key("t") && ui.WaitWindow("Insert Tracks")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("1") && ui.Key("Tab Home shift+End") && ui.Type("2") &&
                ui.Key("Return") && ui.WaitNoWindow("Insert Tracks"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Track 16") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    // Unnamed tracks show their number: the first went in front of Lead, the rest after the last row.
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> rows = {"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Track 8",
                                           "Lead", "Folder 1", "Choir", "Strings", "Track 12", "Track 13",
                                           "Folder 2", "Track 14", "Track 15", "Track 16"};
    // The pane shows as many rows as fit, from the top.
    const std::vector<std::string> inSight = pane.Rows();
    ASSERT_GE(inSight.size(), 10u);
    EXPECT_TRUE(std::equal(inSight.begin(), inSight.end(), rows.begin())) << ui.WindowList();

    // Page Down: the rows move up by one and the new top row's track is current.
    ASSERT_TRUE(ui.Key("Next") && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(pane.Strips().empty());
    EXPECT_EQ(pane.Strips().front().name, "Snare");
    EXPECT_EQ(pane.Current(), "Snare");
    // Page Up: back by one, the first track current.
    ASSERT_TRUE(ui.Key("Prior") && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(pane.Strips().empty());
    EXPECT_EQ(pane.Strips().front().name, "Kick");
    EXPECT_EQ(pane.Current(), "Kick");
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();

    // Delete: Hat (selected) goes; the next current track is one that stays.
    ASSERT_TRUE(pane.ClickNumber("Hat")) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Hat [Hat]");
    ASSERT_TRUE(pane.Menu("Hat", "&Delete Track") && ui.Key("d") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Hat") && ui.WaitIdle()) << ui.Error();
    const std::string afterDelete = pane.Current();
    EXPECT_FALSE(afterDelete.empty()) << "a track that stays is current";
    EXPECT_NE(afterDelete, "Hat");
    // Wipe: Tom (selected) keeps its strip and loses its notes.
    ASSERT_TRUE(pane.ClickNumber("Tom")) << ui.Error();
    ASSERT_TRUE(pane.Menu("", "&Wipe Track") && ui.Key("w") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(pane.Strip("Tom"));

    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    const std::string after = Export(home, project, "after.mid");
    std::vector<std::string> titles = Titles(home.file("after.mid"));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Hat"), 0) << "deleted";
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Tom"), 1) << "wiped, not deleted";
    // The tempo track, the nine named tracks left and the six inserted ones.
    EXPECT_EQ(talvotest::ToolOutput("midicsv '" + home.file("after.mid") + "' | grep -c Start_track"), "16\n");
    EXPECT_EQ(NoteOns(home.file("after.mid")), NoteOns(home.file("before.mid")) - 2) << "Hat's and Tom's notes are gone";

    // Undo every step: the file saved before; redo them all: the file saved after.
    // The Edit menu names each step as it stands first in line.
    const char* kSteps[] = {"&Undo Wipe Track", "&Undo Delete Track", "&Undo Insert Track", "&Undo Insert Track Folder",
                            "&Undo Insert Track", "&Undo Insert Track", "&Undo Insert Track"};
    for (const char* step : kSteps) {
        ASSERT_TRUE(ui.OpenMenu("e")) << ui.Error();
        EXPECT_FALSE(ui.WaitMenu(step).empty()) << step;
        ASSERT_TRUE(ui.Key("u") && ui.WaitIdle()) << ui.Error();
    }
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_TRUE(Export(home, project, "undone.mid") == before) << "undoing every step gives the first save back";
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), start);
    for (size_t i = 0; i < std::size(kSteps); ++i) ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_TRUE(Export(home, project, "redone.mid") == after) << "redoing every step gives the later save back";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A click on a strip's number box after Select by Time keeps the time range: Delete in the pane
// then runs the Edit menu's Delete over that range of the one track clicked (Snare loses its
// note, the others keep theirs); without a time range Delete does nothing.
TEST(TrackSelectUi, AClickKeepsTheTimeRangeAndDeleteDeletesInItOnTheClickedTrack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    Pane pane{ui, kNames};
    const std::string project = home.file("range.tvp");
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string unedited = Export(home, project, "unedited.mid");
    ASSERT_EQ(NoteOns(home.file("unedited.mid")), kNames.size());

    // No time range: Delete over the clicked track changes nothing.
    ASSERT_TRUE(pane.ClickNumber("Hat") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Hat [Hat]");
    ASSERT_TRUE(ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("Delete &Hole").empty()) << "no Delete dialog without a range";

    // The first measure, then a click on Snare: only Snare, the range kept.
    ASSERT_TRUE(ui.OpenMenu("et") && ui.WaitWindow("Select by Time") && ui.Key("Home shift+End") &&
                ui.Type("1:01:000") && ui.Key("Tab Home shift+End") && ui.Type("2:01:000") && ui.Key("Return") &&
                ui.WaitNoWindow("Select by Time") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Snare") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Snare [Snare]");
    ASSERT_TRUE(ui.Key("Delete") && ui.WaitWindow("Delete &Hole")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Delete &Hole") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    Export(home, project, "deleted.mid");
    std::vector<int> keys = FirstKeys(home.file("unedited.mid"));
    ASSERT_EQ(keys.size(), kNames.size() + 1);
    keys[2] = 0;
    EXPECT_EQ(FirstKeys(home.file("deleted.mid")), keys) << "Snare's note alone is gone";
    EXPECT_EQ(Titles(home.file("deleted.mid")), kNames);
    EXPECT_TRUE(StepAndExport(ui, home, project, "eu", "undone.mid") == unedited) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Clone Tracks from the Tracks menu over two chosen tracks, three repetitions: the copies come
// right after the last of them, in turn (Snare, Bass, Snare, Bass, Snare, Bass), each with its
// source's name and note, as one undo step. A clone of one track without events or properties
// typed to go to track 1 gives an unnamed track without notes in front of the first. Undoing both
// gives the save before them byte for byte, redoing them the save after.
TEST(TrackSelectUi, CloneTracksCopiesTheChosenTracksInTurnAsOneStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("clones.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    for (int i = 1; i <= 20; ++i) names.push_back("Track " + std::to_string(i));
    Pane pane{ui, names};
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string before = Export(home, project, "before.mid");
    ASSERT_NE(before, "export failed");
    // The tempo track, then the ten tracks' notes 40, 41, ...
    std::vector<int> keys = {0};
    for (size_t i = 0; i < kNames.size(); ++i) keys.push_back(int(40 + i));
    ASSERT_EQ(FirstKeys(home.file("before.mid")), keys);

    const auto clone = [&](const std::string& keysInDialog) { return TracksMenuDialog(ui, "Clone Tracks", keysInDialog); };
    ASSERT_TRUE(pane.ClickNumber("Snare") && pane.ClickNumber("Bass", "ctrl") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Snare Bass [Bass]");
    ASSERT_TRUE(clone("alt+r Home shift+End 3")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    const std::string cloned = Export(home, project, "cloned.mid");
    EXPECT_EQ(Titles(home.file("cloned.mid")),
              (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Snare", "Bass", "Snare", "Bass", "Snare",
                                        "Bass", "Keys", "Pad", "Lead", "Choir", "Strings"}));
    std::vector<int> copies = keys;
    copies.insert(copies.begin() + 6, {41, 44, 41, 44, 41, 44});
    EXPECT_EQ(FirstKeys(home.file("cloned.mid")), copies);

    // Kick alone, without events and properties, to track 1.
    ASSERT_TRUE(ui.Key("Home") && pane.ClickNumber("Kick") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Kick [Kick]");
    ASSERT_TRUE(clone("alt+e alt+p alt+t Home shift+End 1")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    const std::string after = Export(home, project, "after.mid");
    std::vector<int> unnamed = copies;
    unnamed.insert(unnamed.begin() + 1, 0);
    EXPECT_EQ(FirstKeys(home.file("after.mid")), unnamed);
    EXPECT_EQ(Titles(home.file("after.mid")), Titles(home.file("cloned.mid"))) << "the copy has no name";

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(StepAndExport(ui, home, project, "eu", "undone.mid") == before) << "two undos give the first save";
    EXPECT_TRUE(StepAndExport(ui, home, project, "er", "redone1.mid") == cloned) << "one step for the whole clone";
    EXPECT_TRUE(StepAndExport(ui, home, project, "er", "redone2.mid") == after);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A script of track edits (insert, clone, sort, a row dragged to another place, delete, wipe,
// a folder inserted), each one step: each undo saves as before its step byte for byte, each redo
// as after it.
TEST(TrackSelectUi, AScriptOfTrackEditsUndoneAndRedoneSavesAsBeforeAndAfterIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("script.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    names.insert(names.end(), {"Track 11", "Folder 1"});
    Pane pane{ui, names};
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    // The project keeps the current track, which the clicks between the edits choose and no undo
    // or redo replays: the first row's is made current before each save. (Home only scrolls.)
    // Two such clicks in a row land apart, so that they never make a double click.
    int aside = 0;
    const auto saved = [&] {
        if (!ui.Key("Home") || !ui.WaitIdle()) return std::string();
        const std::vector<std::string> rows = pane.Rows();
        aside = aside == 0 ? -6 : 0;
        return !rows.empty() && pane.ClickNumber(rows.front(), "", aside) && ui.WaitIdle() && ui.Save() && ui.WaitIdle()
                   ? talvotest::ProjectBytesWithoutEditTime(project)
                   : std::string();
    };
    const std::string before = saved();
    ASSERT_FALSE(before.empty());
    // A strip dragged by its title band onto another's upper part: in front of it.
    const auto moveRow = [&](const std::string& name, const std::string& onto) {
        const UiWindow s = pane.Strip(name), t = pane.Strip(onto);
        const int x = s.x + s.width - 46;
        return s && t && ui.MouseDown(x, s.y + 9) && ui.MouseMove(x, s.y + 14) && ui.MouseMove(x, (s.y + t.y) / 2) &&
               ui.MouseMove(x, t.y + 5) && ui.MouseUp() && ui.WaitIdle();
    };
    struct Edit {
        const char* what;
        std::function<bool()> act;
    };
    const Edit script[] = {
        {"insert a MIDI track",
         [&] {
             return pane.Menu("", "Insert &MIDI Track") && ui.Key("m") && ui.WaitMenuClosed() && ui.WaitWindow("Track 11") &&
                    ui.WaitIdle();
         }},
        {"clone Snare and Bass twice",
         [&] {
             return ui.Key("Home") && pane.ClickNumber("Snare") && pane.ClickNumber("Bass", "ctrl") &&
                    TracksMenuDialog(ui, "Clone Tracks", "alt+r Home shift+End 2");
         }},
        {"sort by name", [&] { return TracksMenuDialog(ui, "Sort Tracks", ""); }},
        {"drag Hat in front of the first Bass", [&] { return ui.Key("Home") && moveRow("Hat", "Bass"); }},
        {"delete Kick",
         [&] {
             return pane.ClickNumber("Kick") && pane.Menu("Kick", "&Delete Track") && ui.Key("d") && ui.WaitMenuClosed() &&
                    ui.WaitNoWindow("Kick") && ui.WaitIdle();
         }},
        {"wipe Choir",
         [&] {
             return pane.ClickNumber("Choir") && pane.Menu("", "&Wipe Track") && ui.Key("w") && ui.WaitMenuClosed() &&
                    ui.WaitIdle();
         }},
        {"insert a folder",
         [&] {
             return pane.Menu("", "Insert Track F&older") && ui.Key("o") && ui.WaitMenuClosed() &&
                    ui.WaitWindow("Folder 1") && ui.WaitIdle();
         }},
    };
    // Each step's save: undone, the one before it; redone, its own.
    std::vector<std::string> saves = {before};
    for (const Edit& edit : script) {
        ASSERT_TRUE(edit.act()) << edit.what << ": " << ui.Error() << ui.WindowList();
        saves.push_back(saved());
        EXPECT_FALSE(saves.back() == saves[saves.size() - 2]) << edit.what << " changed the project";
    }
    for (size_t i = std::size(script); i-- > 0;) {
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << script[i].what << ": " << ui.Error();
        EXPECT_TRUE(saved() == saves[i]) << script[i].what << " undone";
    }
    for (size_t i = 0; i < std::size(script); ++i) {
        ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << script[i].what << ": " << ui.Error();
        EXPECT_TRUE(saved() == saves[i + 1]) << script[i].what << " redone";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Insert Audio Track and Insert MIDI Track from the pane's menu, each undone, redone and undone
// again: undone, the project saves as before the insert; redone, as after it, the new strip's
// controls back in the automation groups they first joined.
TEST(TrackSelectUi, AnInsertedTrackRedoneSavesAsTheInsertDid) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("inserts.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    names.push_back("Track 11");
    Pane pane{ui, names};
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const auto saved = [&] {
        return ui.Save() && ui.WaitIdle() ? talvotest::ProjectBytesWithoutEditTime(project) : std::string();
    };
    const std::string before = saved();
    ASSERT_FALSE(before.empty());
    const auto shown = [&] { return static_cast<bool>(pane.Strip("Track 11")); };
    for (const char* kind : {"Insert &Audio Track", "Insert &MIDI Track"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(ui.Key("End") && pane.Menu("", kind) && ui.Key(kind[8] == 'A' ? "a" : "m") && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the new strip", shown) && ui.WaitIdle()) << ui.WindowList();
        const std::string inserted = saved();
        ASSERT_FALSE(inserted.empty());
        EXPECT_FALSE(inserted == before);
        for (const char* step : {"eu", "er", "eu"}) {
            SCOPED_TRACE(step);
            const bool redo = step[1] == 'r';
            ASSERT_TRUE(ui.OpenMenu(step)) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("the strip", [&] { return shown() == redo; }) && ui.WaitIdle()) << ui.WindowList();
            EXPECT_TRUE(saved() == (redo ? inserted : before)) << "the project changed";
        }
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Hide Tracks from a chosen strip's menu: the selected tracks' strips go out of sight (the folder of
// two with them when both are chosen), the current track moves to the next shown one, the project
// keeps every track, and one layout undo (Ctrl+Shift+Z) shows them again; the folder strip's
// menu shows its hidden members and hides the folder.
TEST(TrackSelectUi, HideTracksHidesTheChosenStripsAsOneLayoutStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    names.push_back("Folder 1");
    Pane pane{ui, names};
    // Choir and Strings into a folder of their own.
    ASSERT_TRUE(pane.ClickNumber("Choir")) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Strings", "ctrl")) << ui.Error();
    ASSERT_TRUE(pane.Menu("Strings", "Mo&ve to Folder") && ui.Key("v")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitMenuClosed() && ui.WaitWindow("Folder 1") && ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> all = pane.Rows();
    ASSERT_EQ(all, (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead", "Folder 1",
                                             "Choir", "Strings"}));

    // Hat and Tom chosen, Tom current: both go, Bass becomes current.
    ASSERT_TRUE(pane.ClickNumber("Hat")) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Tom", "ctrl")) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Hat Tom [Tom]");
    ASSERT_TRUE(pane.Menu("Tom", "&Hide Tracks") && ui.Key("h") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Bass", "Keys", "Pad", "Lead", "Folder 1", "Choir",
                                                     "Strings"}));
    EXPECT_EQ(pane.Current(), "Bass");
    EXPECT_EQ(pane.Selection(), "[Bass]") << "the hidden tracks left the selection";
    ASSERT_TRUE(Save(ui, song)) << ui.Error();
    EXPECT_EQ(Titles(song), kNames) << "hiding deletes nothing";

    // Both members of the folder chosen: the folder's strip goes with them.
    ASSERT_TRUE(pane.ClickNumber("Choir")) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Strings", "ctrl")) << ui.Error();
    ASSERT_TRUE(pane.Menu("Strings", "&Hide Tracks") && ui.Key("h") && ui.WaitMenuClosed() && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Bass", "Keys", "Pad", "Lead"}));

    // Each hide is one layout step.
    ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Bass", "Keys", "Pad", "Lead", "Folder 1", "Choir",
                                                     "Strings"}));
    ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), all);

    // The folder strip's menu: Show Hidden Members brings back a member hidden by itself, Hide
    // Folder takes the folder with its members out of sight, one layout step each.
    const auto folderMenu = [&](const std::string& item, const std::string& key) {
        const UiWindow f = pane.Strip("Folder 1");
        return f && ui.Click(f.x + f.width - 60, f.y + 9, 3) && !ui.WaitMenu(item).empty() && ui.Key(key) &&
               ui.WaitMenuClosed() && ui.WaitIdle();
    };
    ASSERT_TRUE(pane.ClickNumber("Choir")) << ui.Error();
    ASSERT_TRUE(pane.Menu("Choir", "&Hide Tracks") && ui.Key("h") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead",
                                                     "Folder 1", "Strings"}));
    ASSERT_TRUE(folderMenu("Sho&w Hidden Members", "w")) << ui.Error();
    EXPECT_EQ(pane.Rows(), all);
    ASSERT_TRUE(folderMenu("Hide &Folder", "f")) << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead"}));
    ASSERT_TRUE(ui.Key("ctrl+shift+z") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), all);

    // Insert MIDI Track from the folder's menu opened below its title band: a new track inside
    // the folder, in its first member's place (so it is named after the ninth row), one undo step.
    pane.names.push_back("Track 9");
    ASSERT_TRUE(pane.Resize("Folder 1", kRoomBelowBand)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(pane.FolderMenu("Folder 1", false, "Insert &MIDI Track") && ui.Key("m") && ui.WaitMenuClosed() &&
                ui.WaitFor("the new strip", [&] { return static_cast<bool>(pane.Strip("Track 9")); }) && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead",
                                                     "Folder 1", "Track 9", "Choir", "Strings"}));
    EXPECT_TRUE(pane.Indented("Track 9", "Lead")) << "the new track is a member";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Rows(), all);
    // (The same tracks as the last save: the file's bytes need not change.)
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(Titles(song), kNames);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Insert Audio Track from a track strip's menu puts an audio track with its first clip stream in
// front of that track, and from a folder strip's menu into the folder above its first member (the
// menu opened over the folder's title band: above the folder, in no folder); the
// Edit menu names the step after the clip, Insert MIDI Track's plain. Each is one step: undone,
// the project saves as before it byte for byte; redone, as after it. The pane's own Insert Audio
// Track makes a track without a stream, so its save grows by less.
TEST(TrackSelectUi, AStripsInsertAudioTrackBringsItsFirstClipStreamAsOneStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("strips.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    std::vector<std::string> names = kNames;
    for (const char* more : {"Track 5", "Track 9", "Track 11", "Folder 1", "Folder 2"}) names.push_back(more);
    Pane pane{ui, names};
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const auto saved = [&] {
        return ui.Save() && ui.WaitIdle() ? talvotest::ProjectBytesWithoutEditTime(project) : std::string();
    };
    ASSERT_EQ(pane.Rows(), kNames);
    std::vector<std::string> withFifth = kNames;
    withFifth.insert(withFifth.begin() + 4, "Track 5");

    // A strip's menu opened and closed (its track becomes the current one, which is no step);
    // the save then; the item chosen from the menu opened again; the rows it gives; the Edit
    // menu's name for the step; undone the save before, redone the save after.
    const auto oneStep = [&](const std::function<bool()>& openMenu, const std::string& item, const std::string& key,
                             const std::string& made, const std::vector<std::string>& rows,
                             const std::string& undoName, std::string* saveAfter,
                             const std::function<void()>& alsoCheck = {}) {
        SCOPED_TRACE(item + " " + undoName);
        ASSERT_TRUE(openMenu() && ui.Key("Escape") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
        const std::string was = saved();
        ASSERT_FALSE(was.empty());
        ASSERT_TRUE(openMenu() && ui.Key(key) && ui.WaitMenuClosed()) << ui.Error();
        const auto shown = [&] { return static_cast<bool>(pane.Strip(made)); };
        ASSERT_TRUE(ui.WaitFor("the new strip", shown) && ui.WaitIdle()) << ui.WindowList();
        if (!rows.empty()) {
            EXPECT_EQ(pane.Rows(), rows);
        }
        if (alsoCheck) alsoCheck();
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), undoName);
        const std::string after = *saveAfter = saved();
        EXPECT_FALSE(after.empty() || after == was);
        for (const char* step : {"eu", "er", "eu"}) {
            SCOPED_TRACE(step);
            const bool redo = step[1] == 'r';
            ASSERT_TRUE(ui.OpenMenu(step)) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("the strip", [&] { return shown() == redo; }) && ui.WaitIdle()) << ui.WindowList();
            EXPECT_TRUE(saved() == (redo ? after : was)) << "the save differs from the one " << (redo ? "after" : "before")
                                                         << " the insert";
        }
    };
    const auto bassMenu = [&] { return pane.Menu("Bass", "Insert &Audio Track"); };
    std::string withClip, midi, plain, member;
    oneStep(bassMenu, "Insert &Audio Track", "a", "Track 5", withFifth, "&Undo Insert Track With Clip", &withClip);
    oneStep(bassMenu, "Insert &MIDI Track", "m", "Track 5", withFifth, "&Undo Insert Track", &midi);
    // The pane's plain Insert Audio Track, after the last track (the rows scroll to it).
    oneStep([&] { return ui.Key("End") && pane.Menu("", "Insert &Audio Track"); }, "Insert &Audio Track", "a",
            "Track 11", {}, "&Undo Insert Track", &plain);
    EXPECT_GT(withClip.size(), plain.size()) << "the strip's insert carries a clip stream";

    // Choir and Strings into a folder; the folder strip's Insert Audio Track from below its
    // title band: a member with its stream, in the first member's place above it.
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Choir")) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Strings", "ctrl")) << ui.Error();
    ASSERT_TRUE(pane.Menu("Strings", "Mo&ve to Folder") && ui.Key("v")) << ui.Error();
    ASSERT_FALSE(ui.WaitMenu("New Folder").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitMenuClosed() && ui.WaitWindow("Folder 1") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Rows(), (std::vector<std::string>{"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead",
                                                     "Folder 1", "Choir", "Strings"}));
    const auto menuOf = [&](const char* name, bool onBand) {
        return [&pane, name, onBand] { return pane.FolderMenu(name, onBand, "Insert &Audio Track"); };
    };
    ASSERT_TRUE(pane.Resize("Folder 1", kRoomBelowBand)) << ui.Error() << ui.WindowList();
    oneStep(menuOf("Folder 1", false), "Insert &Audio Track", "a", "Track 9",
            {"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead", "Folder 1", "Track 9", "Choir", "Strings"},
            "&Undo Insert Track With Clip", &member,
            [&] { EXPECT_TRUE(pane.Indented("Track 9", "Lead")) << "the new track is a member"; });

    // Over the folder's title band the same menu puts the track above the folder, in no folder:
    // at the folder's row, so named after the ninth row as well.
    std::string above;
    oneStep(menuOf("Folder 1", true), "Insert &MIDI Track", "m", "Track 9",
            {"Kick", "Snare", "Hat", "Tom", "Bass", "Keys", "Pad", "Lead", "Track 9", "Folder 1", "Choir", "Strings"},
            "&Undo Insert Track", &above, [&] {
                EXPECT_FALSE(pane.Indented("Track 9", "Lead")) << "the new track is in no folder";
                EXPECT_TRUE(pane.Indented("Choir", "Lead")) << "the folder keeps its members";
            });

    // An empty folder after the last track: its Insert MIDI Track puts the track in it, at the
    // folder's row (the folder stays last).
    ASSERT_TRUE(pane.Menu("", "Insert Track F&older") && ui.Key("o") && ui.WaitMenuClosed() &&
                ui.WaitFor("the new folder", [&] { return static_cast<bool>(pane.Strip("Folder 2")); }) && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    std::string intoEmpty;
    ASSERT_TRUE(ui.Key("End") && ui.WaitIdle() && pane.Resize("Folder 2", kRoomBelowBand)) << ui.Error() << ui.WindowList();
    oneStep(menuOf("Folder 2", false), "Insert &MIDI Track", "m", "Track 11", {}, "&Undo Insert Track", &intoEmpty);
    // Both folders as short as before, so that every row fits the pane again.
    ASSERT_TRUE(pane.Resize("Folder 2", -kRoomBelowBand)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitFor("the strip", [&] { return static_cast<bool>(pane.Strip("Track 11")); }) &&
                ui.Key("Home") && ui.WaitIdle() && pane.Resize("Folder 1", -kRoomBelowBand))
        << ui.Error() << ui.WindowList();
    const std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(rows.end() - 3, rows.end()),
              (std::vector<std::string>{"Strings", "Folder 2", "Track 11"}))
        << "the folder stays after the last track with the new one in it";
    EXPECT_TRUE(pane.Indented("Track 11", "Lead")) << "the new track is the folder's member";
    EXPECT_FALSE(saved().empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// A strip's maximize button pressed, then pressed again: the strip comes back to its normal
// height (the one the minimize button gives a minimized strip back), from a minimized strip and
// from one at that height before. Saved with a strip maximized and opened again, the strips show
// and a track inserted there gets a strip of its own.
TEST(TrackSelectUi, AMaximizedStripComesBackToItsHeightAndTheReopenedPaneShowsNewStrips) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("sizes.tvp");
    ASSERT_FALSE(song.empty());
    std::vector<std::string> names = kNames;
    names.push_back("Track 11");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
        Pane pane{ui, names};
        // The size buttons: minimize 27, maximize 10 before the band's right end.
        const auto press = [&](const std::string& name, int fromRight) {
            const UiWindow s = pane.Strip(name);
            return s && ui.WaitIdle() && ui.Click(s.x + s.width - fromRight, s.y + 9) && ui.WaitIdle();
        };
        const auto heightOf = [&](const std::string& name) { return pane.Strip(name).height; };
        const int minimized = heightOf("Kick");
        ASSERT_GT(minimized, 0) << ui.WindowList();
        ASSERT_TRUE(press("Kick", 27)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("Kick normal", [&] { return heightOf("Kick") > minimized; })) << ui.WindowList();
        const int normal = heightOf("Kick");
        ASSERT_EQ(heightOf("Snare"), minimized);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(press("Snare", 10)) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("Snare maximized", [&] { return heightOf("Snare") > normal; })) << ui.WindowList();
            ASSERT_TRUE(press("Snare", 10)) << ui.Error();
            EXPECT_TRUE(ui.WaitFor("Snare normal", [&] { return heightOf("Snare") == normal; }))
                << heightOf("Snare") << " for " << normal;
        }
        ASSERT_TRUE(press("Kick", 10)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("Kick maximized", [&] { return heightOf("Kick") > normal; }));
        ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("sizes.tvp - Track") && ui.WaitIdle()) << ui.Error();
    Pane pane{ui, names};
    ASSERT_TRUE(ui.WaitFor("Kick", [&] { return static_cast<bool>(pane.Strip("Kick")); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("End") && pane.Menu("", "Insert &MIDI Track") && ui.Key("m") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the new strip", [&] { return static_cast<bool>(pane.Strip("Track 11")); }))
        << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A strip's bottom edge dragged in moves the program takes one by one, the last of them close to
// the one before (as when motion reports come merged): the strip ends as tall as the pointer's
// distance from the press says, growing and shrinking alike.
TEST(TrackSelectUi, AStripsEdgeDraggedInUnevenStepsEndsWhereThePointerIs) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    Pane pane{ui, kNames};
    const int start = pane.Strip("Snare").height;
    ASSERT_GT(start, 0) << ui.WindowList();
    struct Case {
        std::vector<int> moves;
        int height;
    };
    for (const Case& c : {Case{{5, 8, 10}, start + 10}, Case{{-5, -8, -10}, start}, Case{{3, 12, 13}, start + 13},
                          Case{{-7, -12, -13}, start}}) {
        SCOPED_TRACE(c.height - start);
        const UiWindow w = pane.Strip("Snare");
        ASSERT_TRUE(w) << ui.WindowList();
        const int x = w.x + 24, y = w.y + w.height - 2;
        ASSERT_TRUE(ui.MouseDown(x, y)) << ui.Error();
        for (int by : c.moves) ASSERT_TRUE(ui.MouseMove(x, y + by)) << ui.Error();
        ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the strip's height", [&] { return pane.Strip("Snare").height == c.height; }))
            << pane.Strip("Snare").height << " for " << c.height;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

namespace {

// Edit > Select All (Ctrl+A) and Select None from the keyboard and the menu, Delete over what
// Ctrl+A selected in the track pane and in the piano roll, and plain Home and End: the track pane
// keeps them for its first and last rows (the now time stays), the piano roll has none of its own
// (they go to the song's start and end).
TEST(TrackSelectUi, CtrlASelectsEveryTrackAndDeleteDeletesItWhereverTheFocusIs) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string song = WriteSong(home), project = home.file("all.tvp");
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    Pane pane{ui, kNames};
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string unedited = Export(home, project, "unedited.mid");
    ASSERT_EQ(NoteOns(home.file("unedited.mid")), kNames.size());

    // The menu names the key.
    bool named = false, none = false;
    std::string items;
    for (const talvotest::UiMenuItem& i : talvotest::EditMenuItems(ui)) {
        named = named || (i.text == "Select All" && i.accel == "Ctrl+A" && i.enabled);
        none = none || (i.text == "Select &None" && i.enabled);
        items += i.text + "\t" + i.accel + (i.enabled ? "" : " (off)") + "\n";
    }
    EXPECT_TRUE(named && none) << "Edit menu: Select All (Ctrl+A), Select None in\n" << items;

    std::string everyTrack;
    for (const std::string& name : kNames) everyTrack += (everyTrack.empty() ? "" : " ") + name + (name == "Hat" ? " [Hat]" : "");
    ASSERT_TRUE(pane.ClickNumber("Hat") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(pane.Selection(), "Hat [Hat]");
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Selection(), everyTrack) << "Ctrl+A in the track pane";
    ASSERT_TRUE(ui.OpenMenu("en") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(pane.Selection(), "[Hat]") << "Select None";

    // Home and End are the pane's own: the now time does not move.
    const long start = talvotest::NowTicksFromGoToTime(ui);
    ASSERT_GE(start, 0) << ui.Error();
    ASSERT_TRUE(pane.ClickNumber("Hat") && ui.Key("End") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui), start) << "End in the track pane";

    // Delete over everything Ctrl+A took: the Edit menu's Delete, every note gone in the save.
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle() && pane.ClickNumber("Hat") && ui.Key("ctrl+a") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Delete") && ui.WaitWindow("Delete &Hole")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Delete &Hole") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    Export(home, project, "none-left.mid");
    EXPECT_EQ(NoteOns(home.file("none-left.mid")), 0u);
    EXPECT_TRUE(StepAndExport(ui, home, project, "eu", "undone.mid") == unedited) << ui.Error();

    // The piano roll keeps no Home or End: they go to the start and the end of the song.
    ASSERT_TRUE(ui.OpenMenu("vr") && ui.WaitWindow("Piano Roll - ") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("End") && ui.WaitIdle()) << ui.Error();
    const long end = talvotest::NowTicksFromGoToTime(ui);
    EXPECT_GT(end, start) << "End in the piano roll";
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(ui), start) << "Home in the piano roll";

    // Ctrl+A and Delete there delete the notes it shows: Hat's, the current track's.
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle() && ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    Export(home, project, "piano-roll.mid");
    const std::vector<int> before = FirstKeys(home.file("unedited.mid"));
    const std::vector<int> after = FirstKeys(home.file("piano-roll.mid"));
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[3], 0) << "Hat's note deleted in the piano roll";
    EXPECT_LT(NoteOns(home.file("piano-roll.mid")), kNames.size());

    // In the event list Ctrl+A takes every row and Delete is the Edit menu's over them all.
    ASSERT_TRUE(ui.OpenMenu("vl") && ui.WaitWindow("Event List") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("ctrl+a") && ui.WaitIdle() && ui.Key("Delete") && ui.WaitWindow("Delete &Hole"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Delete &Hole") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    Export(home, project, "event-list.mid");
    EXPECT_EQ(NoteOns(home.file("event-list.mid")), 0u);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// View > Track Window > Strip Heights: the current track's strip 10 % taller and shorter, every
// strip 10 % or a fifth taller and shorter, each height as the factor gives it (truncated, never
// below the least); Undo Layout (Ctrl+Shift+Z) takes each press back as one step.
TEST(TrackSelectUi, StripHeightCommandsScaleTheCurrentOrEveryStripAndUndoAsOneStepEach) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = WriteSong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(StartOnSong(ui)) << ui.Error();
    Pane pane{ui, kNames};
    const std::vector<std::string> watched = {"Kick", "Snare", "Hat"};
    const auto heights = [&] {
        std::vector<int> out;
        for (const std::string& name : watched) out.push_back(pane.Strip(name).height);
        return out;
    };
    const std::vector<int> start = heights();
    ASSERT_GT(start[1], 0) << ui.WindowList();
    const int least = *std::min_element(start.begin(), start.end());
    ASSERT_TRUE(pane.ClickNumber("Snare") && ui.WaitIdle()) << ui.Error();
    const auto times = [&](int h, double f) { return std::max(int(h * f), least); };
    struct Step {
        const char* item;  // the mnemonic in Strip Heights
        bool every;
        double factor;
    } steps[] = {{"t", false, 1.1}, {"t", false, 1.1}, {"f", true, 1.2}, {"a", true, 1.1}, {"s", false, 0.9},
                 {"r", true, 0.9}, {"h", true, 0.8}};
    std::vector<std::vector<int>> seen = {start};
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.item) + " after " + std::to_string(seen.size() - 1) + " steps");
        std::vector<int> want = seen.back();
        for (size_t i = 0; i < want.size(); ++i)
            if (s.every || watched[i] == "Snare") {
                // A fifth: the height plus a fifth of it, both truncated.
                want[i] = s.factor == 1.2   ? want[i] + int(want[i] * 0.2)
                          : s.factor == 0.8 ? std::max(want[i] - int(want[i] * 0.2), least)
                                            : times(want[i], s.factor);
            }
        ASSERT_TRUE(ui.OpenMenu(std::string("vng") + s.item)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the heights", [&] { return heights() == want; }))
            << ::testing::PrintToString(heights()) << " for " << ::testing::PrintToString(want);
        seen.push_back(heights());
    }
    for (size_t back = seen.size() - 1; back-- > 0;) {
        SCOPED_TRACE("undo to " + std::to_string(back));
        ASSERT_TRUE(ui.Key("ctrl+shift+z")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the heights before", [&] { return heights() == seen[back]; }))
            << ::testing::PrintToString(heights()) << " for " << ::testing::PrintToString(seen[back]);
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
