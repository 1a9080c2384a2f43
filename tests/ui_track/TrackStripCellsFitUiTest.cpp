// Every cell of a MIDI and an audio track strip at the track window's default width, as the strip
// last drew it: each text lies inside its cell and clear of its label's divider, and a text not
// cut with an ellipsis fits its rectangle ("Key" and "Time" were cut to "Ke" and "Tin", "Patch"
// ran over the divider); the name fields show the names whole.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/ClipsUiSaves.h"

namespace {

using talvotest::Cell;
using talvotest::CellText;
using talvotest::ParseCells;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Warm Mallets\"\n2, 0, Note_on_c, 0, 60, 100\n"
    "2, 96, Note_off_c, 0, 60, 0\n2, 96, End_track\n"
    "0, 0, End_of_file\n";

UiWindow StripNamed(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return w;
    return UiWindow{};
}

// The strip's cells once it has drawn texts.
std::vector<Cell> CellsOf(UiSession& ui, const UiWindow& strip) {
    std::vector<Cell> cells;
    ui.WaitFor("the strip's cells", [&] {
        cells = ParseCells(ui.WindowItems(strip.id));
        for (const Cell& c : cells)
            if (!c.texts.empty()) return true;
        return false;
    });
    return cells;
}

// Whether some cell drew the text.
bool DrewText(const std::vector<Cell>& cells, const std::string& text) {
    for (const Cell& c : cells)
        for (const CellText& t : c.texts)
            if (!(t.format & DT_CALCRECT) && t.text == text) return true;
    return false;
}

TEST(TrackStripCellsFitUi, MidiAndAudioStripsShowTheirNamesAndLabelsWholeAtTheDefaultWidth) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), wav = home.file("Soft Pad.wav");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1 sine 440 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioRow(ui, wav, "Soft Pad")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::string faults;
    auto check = [&](const std::string& name) {
        const UiWindow strip = StripNamed(ui, name);
        if (!strip) return ADD_FAILURE() << name << ui.WindowList();
        const std::vector<Cell> cells = CellsOf(ui, strip);
        if (cells.empty()) return ADD_FAILURE() << name << " published no cells";
        // Each text fits its cell, no cell lies over another, and each text reads against its
        // ground as drawn on the screen.
        faults += talvotest::LayoutFaults(name, cells, ui.Screenshot(), strip.x, strip.y);
        // The name field drew the track's name, whole.
        EXPECT_TRUE(DrewText(cells, name)) << ui.WindowItems(strip.id);
    };
    check("Soft Pad");
    // The MIDI strip maximized, its input and output rows and its offsets shown.
    const UiWindow midi = StripNamed(ui, "Warm Mallets");
    ASSERT_TRUE(midi) << ui.WindowList();
    ASSERT_TRUE(ui.Click(midi.x + midi.width - 2 - 8, midi.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip maximized", [&] { return StripNamed(ui, "Warm Mallets").height > midi.height; }));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    check("Warm Mallets");
    EXPECT_EQ(faults, "");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
