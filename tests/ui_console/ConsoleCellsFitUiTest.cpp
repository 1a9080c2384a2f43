// Every cell of every console strip at its default width, as the strip last drew it (each strip
// publishes its controls' rectangles, the parts of their faces no text may cover, and each text it
// drew with the extent the drawing layer measured in the face it drew in): no two shown cells
// overlap, every text lies inside its own cell and off its arrow, and a text that is not cut with
// an ellipsis fits its rectangle across and down; each text's colour reads on the ground the
// screen shows under it (contrast ratio 4.5 against the commonest colour of its box).
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::Cell;
using talvotest::LayoutFaults;
using talvotest::ParseCells;
using talvotest::CellText;
using talvotest::UiSession;
using talvotest::UiWindow;

// What breaks the layout in every shown strip of each kind (its count checked too).
std::string KindFaults(UiSession& ui, std::initializer_list<std::pair<const char*, size_t>> kinds) {
    std::string faults;
    for (const auto& [kind, count] : kinds) {
        const std::vector<UiWindow> shown = ui.FindWindows(kind);
        EXPECT_EQ(shown.size(), count) << kind << ui.WindowList();
        for (const UiWindow& w : shown) {
            std::vector<Cell> cells;
            if (!ui.WaitFor(std::string(kind) + " cells", [&] {
                    cells = ParseCells(ui.WindowItems(w.id));
                    return !cells.empty();
                })) {
                faults += std::string(kind) + " published no cells\n";
                continue;
            }
            const bool anyText = std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return !c.texts.empty(); });
            if (!anyText) faults += std::string(kind) + " drew no text\n";
            faults += LayoutFaults(std::string(kind) + " " + std::to_string(w.x), cells, ui.Screenshot(), w.x, w.y);
        }
    }
    return faults;
}

// The label column beside the strips: its rows' names and its switches laid out as every cell,
// and each row's name inside its row: no row's rule (a line of the rule colour across most of the
// column) runs through the lines a name's text takes.
std::string LabelFaults(UiSession& ui, const std::string& when) {
    const UiWindow labels = ui.WaitWindow("modulelabels");
    if (!labels) return when + ": no label column\n";
    std::vector<Cell> cells;
    if (!ui.WaitFor("the label column's cells", [&] { return !(cells = ParseCells(ui.WindowItems(labels.id))).empty(); }))
        return when + ": the label column published no cells\n";
    const talvotest::UiScreenshot shot = ui.Screenshot();
    std::string faults = LayoutFaults("modulelabels " + when, cells, shot, labels.x, labels.y);
    constexpr uint32_t kRule = 0x00A09682;
    std::vector<int> rules;
    for (int y = 0; y < labels.height; ++y) {
        // Most of the names' half beside the strips: a name drawn over the rule hides a little.
        int ruled = 0;
        for (int x = labels.width / 2; x < labels.width; ++x) ruled += shot.At(labels.x + x, labels.y + y) == kRule;
        if (ruled * 3 >= (labels.width - labels.width / 2) * 2) rules.push_back(y);
    }
    if (rules.size() < 3) faults += when + ": " + std::to_string(rules.size()) + " row rules in the label column\n";
    for (const Cell& c : cells)
        for (const CellText& t : c.texts) {
            if (c.box.right <= labels.width / 2) continue;  // a switch: no rule crosses that half
            const int top = (t.format & 4u) ? (t.box.top + t.box.bottom - t.height) / 2 : t.box.top;
            for (int y : rules)
                if (y > top && y < top + t.height)
                    faults += when + ": the rule at " + std::to_string(y) + " runs through \"" + t.text + "\"\n";
        }
    return faults;
}

TEST(ConsoleCellsFitUi, EveryStripCellHoldsItsTextsAndNoneOverlapAnother) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    std::string error;
    auto ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, talvotest::ConsoleSong(home, talvotest::kFourTracks),
                                     home.file("song.tvp"), &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    // MIDI tracks alone: a short pan row.
    std::string faults = LabelFaults(*ui, "tracks alone");
    ASSERT_TRUE(talvotest::InsertStereoAndSurroundBus(*ui)) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    // The four tracks, the two buses and the main output.
    faults += KindFaults(*ui, {{"miditrackstrip", 4}, {"busstrip", 2}, {"outputstrip", 1}});
    faults += LabelFaults(*ui, "with the buses");
    EXPECT_EQ(faults, "");
    EXPECT_TRUE(talvotest::SaveChangedProject(*ui, home.file("song.tvp"))) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// The send rows as drawn: an audio track (sox's tone) with a send into a new stereo bus and a
// surround bus beside it, the console showing module row 4 (the MIDI strip beside it shows its
// channel, bank and patch there).
TEST(ConsoleCellsFitUi, TheSendRowsCellsHoldTheirTextsAndNoneOverlapAnother) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home,
                                                    "0, 0, Header, 1, 2, 960\n"
                                                    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                                                    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
                                                    "0, 0, End_of_file\n");
    const std::string tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    const UiWindow track = talvotest::ImportMaximizedTone(ui, tone);
    ASSERT_TRUE(track) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::InsertSendToNewBus(ui, track)) << ui.Error();
    UiWindow pane, strip;
    ASSERT_TRUE(talvotest::ConsoleWithSends(ui, home.file("sends.tvp"), &pane, &strip));
    const UiWindow buses = ui.WaitWindow("buspane");
    ASSERT_TRUE(buses) << ui.WindowList();
    ASSERT_TRUE(ui.Click(buses.x + buses.width - 20, buses.CentreY(), 3) && !ui.WaitMenu("Insert &Surround Bus").empty() &&
                ui.Key("s") && talvotest::WaitStripCount(ui, 2))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::string faults = KindFaults(ui, {{"audiotrackstrip", 1}, {"miditrackstrip", 1}, {"busstrip", 2}});
    // The send row shows: its destination names the bus.
    const std::vector<Cell> cells = ParseCells(ui.WindowItems(strip.id));
    const bool named = std::any_of(cells.begin(), cells.end(), [](const Cell& c) {
        return std::any_of(c.texts.begin(), c.texts.end(), [](const CellText& t) { return t.text.rfind("Bus 1", 0) == 0; });
    });
    EXPECT_TRUE(named) << "no send row names its bus";
    EXPECT_EQ(faults, "");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
