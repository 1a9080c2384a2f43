// The program on a MIDI file as a user runs Retrograde, Nudge Up, Length, Slide and Groove Quantize
// (with its browser and define dialog) from the Process menu: the saved notes checked with midicsv
// against figures worked out by hand, stored grooves read by their layout, the Undo item named
// after the command, Undo giving the unedited save byte for byte and Redo the edit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_edit/GrooveFileBytes.h"

namespace {

class ProcessProgram : public talvotest::EditSongTest {};

using talvotest::GrooveBytes;
using talvotest::UiMenuItem;
using talvotest::UiWindow;
using talvotest::UiSession;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 200, Note_off_c, 0, 60, 0\n"
    "2, 481, Note_on_c, 0, 120, 100\n"
    "2, 700, Note_off_c, 0, 120, 0\n"
    "2, 1020, Note_on_c, 0, 116, 100\n"
    "2, 1500, Note_off_c, 0, 116, 0\n"
    "2, 2281, Note_on_c, 0, 67, 40\n"
    "2, 2900, Note_off_c, 0, 67, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

// (time, key) of every Note_on with a velocity (or, with offs, of every note's end), in file order.
std::vector<std::pair<long, long>> NoteOns(const std::string& path, bool offs = false) {
    std::vector<std::pair<long, long>> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long v[6] = {};
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld, %ld, %ld", &v[0], &v[1], kind, &v[3], &v[4], &v[5]) ==
                6 &&
            (std::string(kind) == "Note_on_c" || std::string(kind) == "Note_off_c") && (v[5] > 0) != offs)
            out.emplace_back(v[1], v[4]);
    }
    return out;
}

std::string UndoText(UiSession& ui, const std::string& prefix) {
    return talvotest::EditMenuText(ui, prefix);
}

TEST_F(ProcessProgram, RetrogradeNudgeLengthAndSlideFromTheProcessMenuUndoByteForByte) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "process-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();

    // The first measure selected on every track.
    ASSERT_TRUE(SelectByTime("1:01:000", "2:01:000")) << ui.Error();

    struct Step {
        const char* keys;
        const char* dialog;  // the dialog the command opens, null for none
        const char* type;    // typed into its first field, then further keys before Return
        const char* more;
        const char* undo;
        bool offs;           // the notes' ends are checked instead of their starts
        std::vector<std::pair<long, long>> notes;
    } steps[] = {
        // t' = 3840 - t - duration.
        {"pr", nullptr, "", "", "&Undo Retrograde", false, {{940, 67}, {2340, 116}, {3140, 120}, {3640, 60}}},
        {"puu", nullptr, "", "", "&Undo Nudge Up", false, {{100, 61}, {481, 121}, {1020, 117}, {2281, 68}}},
        // Durations doubled, the start times box cleared: ends at t + 2d.
        {"pl", "Length", "200", "Tab space", "&Undo Length", true, {{300, 60}, {919, 120}, {1980, 116}, {3519, 67}}},
        // One measure later: 3840 ticks in 4/4.
        {"pe", "Slide", "1", "", "&Undo Slide", false, {{3940, 60}, {4321, 120}, {4860, 116}, {6121, 67}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.keys);
        ASSERT_TRUE(ui.OpenMenu(s.keys)) << ui.Error();
        if (s.dialog) {
            ASSERT_TRUE(ui.WaitWindow(s.dialog)) << ui.Error();
            ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
            ASSERT_TRUE(ui.Type(s.type)) << ui.Error();
            if (*s.more) {
                ASSERT_TRUE(ui.Key(s.more)) << ui.Error();
            }
            ASSERT_TRUE(ui.Key("Return")) << ui.Error();
            ASSERT_TRUE(ui.WaitNoWindow(s.dialog)) << ui.Error();
        }
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        const std::string edited = talvotest::FileBytes(song);
        std::vector<std::pair<long, long>> notes = NoteOns(song, s.offs);
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, s.notes);
        EXPECT_EQ(UndoText(ui, "&Undo"), s.undo);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        EXPECT_EQ(talvotest::FileBytes(song), unedited);
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
        EXPECT_EQ(talvotest::FileBytes(song), edited);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    // The last undo changed the project: closing asks, and No leaves the file as saved.
    const std::string saved = talvotest::FileBytes(song);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), saved);
}

// (tick, microseconds a quarter) of every Tempo row of the save, by midicsv.
std::vector<std::pair<long, long>> Tempos(const std::string& path) {
    std::vector<std::pair<long, long>> out;
    for (const std::string& line : talvotest::ToolLines("midicsv '" + path + "'")) {
        long track = 0, time = 0, value = 0;
        char kind[32] = {};
        if (std::sscanf(line.c_str(), "%ld, %ld, %31[^,], %ld", &track, &time, kind, &value) == 4 &&
            std::string(kind) == "Tempo")
            out.emplace_back(time, value);
    }
    return out;
}

TEST_F(ProcessProgram, FitToTimeChangesTheTemposOrTheEventsAndRefusesATempoPastTheLimit) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "fit-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(SelectByTime("1:01:000", "2:01:000")) << ui.Error();
    auto fit = [&ui](const std::string& end, const std::string& mode) {
        ASSERT_TRUE(ui.OpenMenu("pm")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Fit to Time")) << ui.Error();
        // The range the dialog was opened for, and its end offered as the new end.
        EXPECT_TRUE(ui.WaitWindow("1:01:000")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(end)) << ui.Error();
        ASSERT_TRUE(ui.Key(mode)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Fit to Time")) << ui.Error();
    };
    struct Step {
        const char* end;
        const char* mode;
        std::vector<std::pair<long, long>> tempos;
        std::vector<std::pair<long, long>> notes;
    } steps[] = {
        // The measure (2 s at 120 bpm) to end at beat 3 (1 s): 240 bpm over it, 120 after it.
        {"1:03:000", "alt+t", {{0, 250000}, {3840, 500000}}, {{100, 60}, {481, 120}, {1020, 116}, {2281, 67}}},
        // The events scaled to end two measures on: every start doubles, the tempo stays.
        {"3:01:000", "alt+e", {{0, 500000}}, {{200, 60}, {962, 120}, {2040, 116}, {4562, 67}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.end);
        ASSERT_NO_FATAL_FAILURE(fit(s.end, s.mode));
        const std::string edited = Saved();
        EXPECT_EQ(Tempos(song), s.tempos);
        std::vector<std::pair<long, long>> notes = NoteOns(song);
        std::sort(notes.begin(), notes.end());
        EXPECT_EQ(notes, s.notes);
        EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Fit to Time");
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        EXPECT_EQ(Saved(), unedited);
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        EXPECT_EQ(Saved(), edited);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    }
    // To end 48 ticks after the start asks for 120 x 80 bpm: refused with the program's message,
    // nothing changed and nothing to undo.
    ASSERT_NO_FATAL_FAILURE(fit("1:01:048", "alt+t"));
    EXPECT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(UndoText(ui, "&Redo"), "&Redo Fit to Time");
    // A new end that is no time is refused with a message and the dialog stays; Cancel then
    // leaves the project as it was.
    ASSERT_TRUE(ui.OpenMenu("pm")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Fit to Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type("later")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    EXPECT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Fit to Time")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Fit to Time")) << ui.Error();
    EXPECT_EQ(Saved(), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The time strength stored with each groove of a file, read by the layout (name -> strength).
std::map<std::string, long> StoredTimeStrengths(const std::string& path) {
    const std::string b = talvotest::FileBytes(path);
    std::map<std::string, long> out;
    size_t at = 20;
    auto u16 = [&b, &at]() {
        const long v = at + 1 < b.size() ? (static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8) : -1;
        at += 2;
        return v;
    };
    while (at + 2 <= b.size()) {
        const long n = u16();
        const std::string name = b.substr(at, static_cast<size_t>(n));
        at += static_cast<size_t>(n);
        u16(), u16(), u16();
        const long flags = u16(), count = u16();
        long settings[6] = {-1, -1, -1, -1, -1, -1};
        if (flags & 0x8000)
            for (long& v : settings) v = u16();
        const size_t step = ((flags & 1) ? 2 : 1) + ((flags & 0x20) ? 2 : (flags & 0x10) ? 1 : 0) + ((flags & 0x100) ? 1 : 0);
        at += step * static_cast<size_t>(count);
        at += static_cast<size_t>(u16());
        out[name] = settings[3];
    }
    return out;
}

TEST_F(ProcessProgram, GrooveQuantizeFromAFileTheBrowserPicks) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "groove-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + home.file("grooves") + "'").Ok());
    // Straight quarters: the first point on the downbeat, three of 960, the closing 960.
    std::ofstream(home.file("grooves/Straight.grv"), std::ios::binary)
        << GrooveBytes("Quarters", 960, {0, 960, 960, 960, 960});
    std::ofstream(home.file("grooves/Broken.grv"), std::ios::binary) << GrooveBytes("Zero", 0, {960, 960});
    ASSERT_TRUE(SelectByTime("1:01:000", "2:01:000")) << ui.Error();

    // Process > Groove Quantize, Browse to the file, OK with the page's first values: resolution
    // 240 and window 100 give a capture window of 120 ticks, so 100 goes to 0 and 1020 to 960
    // (its end, 1500, goes to 1920: duration 960), while 481 and 2281 are too far from a point;
    // the note at 0 takes the distance to the next point, 960, as its duration.
    ASSERT_TRUE(ui.OpenMenu("pg")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Groove Quantize")) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(talvotest::BrowseToGroove(ui, home.file("grooves/Straight.grv")));
    ASSERT_TRUE(ui.WaitWindow("Quarters")) << ui.Error();
    const UiWindow ok = ui.WaitWindow("OK");
    ASSERT_TRUE(ok) << ui.Error();
    ASSERT_TRUE(ui.ClickIn(ok, ok.width / 2, ok.height / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Groove Quantize")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string edited = talvotest::FileBytes(song);
    EXPECT_EQ(NoteOns(song), (std::vector<std::pair<long, long>>{{0, 60}, {481, 120}, {960, 116}, {2281, 67}}));
    std::vector<std::pair<long, long>> ends = NoteOns(song, true);
    std::sort(ends.begin(), ends.end());
    EXPECT_EQ(ends, (std::vector<std::pair<long, long>>{{700, 120}, {960, 60}, {1920, 116}, {2900, 67}}));
    EXPECT_EQ(UndoText(ui, "&Undo"), "&Undo Groove Quantize");
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), edited);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Define stores the groove with the page's settings: a click below the time slider's thumb
    // pages it to 90; a shift-click puts it back at 100.
    ASSERT_TRUE(ui.OpenMenu("pg")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Groove Quantize")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Quarters")) << ui.Error();
    const UiWindow timeLabel = ui.WaitWindow("&Time:"), durationLabel = ui.WaitWindow("D&uration:"),
                   allKinds = ui.WaitWindow("&All kinds of events");
    ASSERT_TRUE(timeLabel && durationLabel && allKinds) << ui.Error();
    // Dialog units from the labels' places (7 and 75 across, 101 and 170 down): the slider spans
    // 40..60 across and 101..161 down; the thumb sits at its top.
    const double ax = (durationLabel.x - timeLabel.x) / 68.0, ay = (allKinds.y - timeLabel.y) / 69.0;
    const int sliderX = timeLabel.x + static_cast<int>((50 - 7) * ax), sliderY = timeLabel.y + static_cast<int>(50 * ay);
    auto define = [&ui, ax](const std::string& name) {
        const UiWindow button = ui.WaitWindow("&Define...");
        ASSERT_TRUE(button) << ui.Error();
        ASSERT_TRUE(ui.ClickIn(button, button.width / 2, button.height / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Define Groove")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type("Saved")) << ui.Error();
        // Into the name box (Tab stays in a combo box's edit field here): right of its label.
        const UiWindow label = ui.WaitWindow("&Name:");
        ASSERT_TRUE(label) << ui.Error();
        ASSERT_TRUE(ui.Click(label.x + static_cast<int>((70 - 7 + 30) * ax), label.CentreY())) << ui.Error();
        ASSERT_TRUE(ui.Type(name)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Define Groove")) << ui.Error();
    };
    ASSERT_TRUE(ui.Click(sliderX, sliderY)) << ui.Error();
    define("Clicked");
    ASSERT_TRUE(ui.ClickWith(sliderX, sliderY, "shift")) << ui.Error();
    define("Reset");
    ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Groove Quantize")) << ui.Error();
    const std::string saved = home.file("grooves/Saved.grv");
    const talvotest::ToolRun header = talvotest::RunTool("xxd -l 20 -p '" + saved + "'");
    EXPECT_EQ(header.out.substr(0, 40), "46656e77697274682047726f6f76651a01000000");
    EXPECT_EQ(StoredTimeStrengths(saved), (std::map<std::string, long>{{"Clicked", 90}, {"Reset", 100}}));

    // A groove of timebase 0 is refused with a message of the program's own (the newest window;
    // it names the file in its text); nothing changes.
    ASSERT_TRUE(ui.OpenMenu("pg")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Groove Quantize")) << ui.Error();
    ASSERT_NO_FATAL_FAILURE(talvotest::BrowseToGroove(ui, home.file("grooves/Broken.grv")));
    const UiWindow ok2 = ui.WaitWindow("OK");
    ASSERT_TRUE(ok2) << ui.Error();
    ASSERT_TRUE(ui.ClickIn(ok2, ok2.width / 2, ok2.height / 2)) << ui.Error();
    EXPECT_EQ(ui.WaitWindow("Talvo").name, "Talvo") << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Groove Quantize")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_EQ(talvotest::FileBytes(song), unedited);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
