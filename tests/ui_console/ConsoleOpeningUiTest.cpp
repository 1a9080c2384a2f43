// The console as it first opens on a song of four tracks: every track strip and the output strips
// lie whole inside their panes, which are as wide as their strips; the empty bus pane between them
// keeps only the room for a press that inserts a bus, and the window is no wider than that: no
// empty stretch is left beside the strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CellLayout.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;
using talvotest::kFourTracks;


// Across: the strips scroll up and down with the console, never sideways out of view.
bool Inside(const UiWindow& inner, const UiWindow& outer) {
    return inner.x >= outer.x && inner.x + inner.width <= outer.x + outer.width;
}

int StripsWidth(const std::vector<UiWindow>& strips) {
    int w = 0;
    for (const UiWindow& s : strips) w += s.width;
    return w;
}

TEST(ConsoleOpeningUi, EveryStripShowsWholeWithNoEmptyStretchBesideThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kFourTracks);
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session =
        talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("four.tvp"), &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(ui.WaitFor("four track strips", [&] { return ui.FindWindows("miditrackstrip").size() == 4; }))
        << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();

    const UiWindow tracks = ui.WaitWindow("trackpane"), mains = ui.WaitWindow("mainspane");
    ASSERT_TRUE(tracks && mains) << ui.WindowList();
    const std::vector<UiWindow> trackStrips = ui.FindWindows("miditrackstrip");
    std::vector<UiWindow> outputs = ui.FindWindows("outputstrip");
    ASSERT_FALSE(outputs.empty()) << ui.WindowList();
    for (const UiWindow& s : trackStrips)
        EXPECT_TRUE(Inside(s, tracks)) << s.name << " at " << s.x << " of " << tracks.x;
    for (const UiWindow& s : outputs) EXPECT_TRUE(Inside(s, mains)) << s.name << " at " << s.x << " of " << mains.x;
    // The track and mains panes are as wide as their strips: no empty stretch inside them.
    EXPECT_EQ(tracks.width, StripsWidth(trackStrips));
    EXPECT_EQ(mains.width, StripsWidth(outputs));
    const UiWindow buses = ui.WaitWindow("buspane");
    ASSERT_TRUE(buses) << ui.WindowList();
    // No buses: the column is the press's room alone, and nothing is drawn in it.
    EXPECT_GE(buses.width, 48);
    EXPECT_LE(buses.width, 48 + 8) << "the console's window was left wider than its strips";
    const talvotest::UiScreenshot shot = ui.Screenshot();
    const uint32_t ground = shot.At(buses.x + 1, buses.y + 1) & 0xFFFFFF;
    for (int y = buses.y; y < buses.y + buses.height; y += 7)
        for (int x = buses.x; x < buses.x + buses.width; ++x)
            ASSERT_EQ(shot.At(x, y) & 0xFFFFFF, ground) << "drawn at " << x - buses.x << ", " << y - buses.y;
    // The track strips end where the bus column begins: what the labels and mains leave is theirs.
    EXPECT_LE(buses.x - (tracks.x + tracks.width), 8) << "a stretch between the track strips and the bus column";

    // Buses inserted from the pane's menu widen the window with them: every strip in view and
    // room beside the last for the next press, no more.
    for (size_t n = 1; n <= 4; ++n) {
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane && ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("b")) << ui.Error();
        ASSERT_TRUE(talvotest::WaitStripCount(ui, n)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    }
    const UiWindow widened = ui.WaitWindow("buspane");
    ASSERT_TRUE(widened) << ui.WindowList();
    const std::vector<UiWindow> busStrips = ui.FindWindows("busstrip");
    for (const UiWindow& s : busStrips) EXPECT_TRUE(Inside(s, widened)) << s.name << " at " << s.x;
    EXPECT_GE(widened.width, StripsWidth(busStrips) + 20);
    EXPECT_LE(widened.width, StripsWidth(busStrips) + 48 + 8);

    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Opened on a fresh settings folder, the console is as tall as its rows: each strip's top row (the
// input selector, 2 below the row's top) starts at the strip's top, with no band of nothing above
// it, and the name band still shows every name at the strip's foot.
TEST(ConsoleOpeningUi, TheConsoleOpensAsTallAsItsRowsWithNoEmptyBandAboveThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kFourTracks);
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session =
        talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("four.tvp"), &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(ui.WaitFor("four track strips", [&] { return ui.FindWindows("miditrackstrip").size() == 4; }))
        << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow tracks = ui.WaitWindow("trackpane");
    ASSERT_TRUE(tracks) << ui.WindowList();
    const talvotest::UiScreenshot shot = ui.Screenshot();
    for (const UiWindow& s : ui.FindWindows("miditrackstrip")) {
        // The selector's light face, down the strip 10 in from its left.
        int face = -1;
        for (int y = s.y + 1; y < s.y + s.height && face < 0; ++y) {
            const uint32_t c = shot.At(s.x + 10, y) & 0xFFFFFF;
            if ((c & 0xFF) >= 0xC0 && ((c >> 8) & 0xFF) >= 0xC0 && ((c >> 16) & 0xFF) >= 0xC0) face = y - s.y;
        }
        EXPECT_GE(face, 2) << s.name;
        EXPECT_LE(face, 8) << "a band of " << face << " pixels above the strip's rows";
        EXPECT_TRUE(talvotest::NameFieldInk(shot, s, tracks).found()) << "the name band lost its name";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The label column as it opens and as rows are hidden and shown from its buttons: every shown
// row's rule at its top (the rows stacked upward from 40 above the panes' foot), and between one
// rule and the next exactly one name, whole; no name, button or switch drawn over another. What
// is wrong, empty when the column is right.
std::string LabelColumnFaults(UiSession& ui, const std::string& when, std::vector<std::string>* names) {
    const UiWindow labels = ui.WaitWindow("modulelabels"), pane = ui.WaitWindow("trackpane");
    if (!labels || !pane) return when + ": no label column\n";
    std::vector<talvotest::Cell> cells;
    if (!ui.WaitFor("the label column's cells",
                    [&] { return !(cells = talvotest::ParseCells(ui.WindowItems(labels.id))).empty(); }))
        return when + ": the label column published no cells\n";
    std::string faults;
    for (size_t i = 0; i < cells.size(); ++i)
        for (size_t j = i + 1; j < cells.size(); ++j)
            if (cells[i].box.Overlaps(cells[j].box))
                faults += when + ": \"" + cells[i].name + "\" " + cells[i].box.Str() + " overlaps \"" + cells[j].name +
                          "\" " + cells[j].box.Str() + "\n";
    const talvotest::UiScreenshot shot = ui.Screenshot();
    const int half = labels.width / 2;
    std::vector<int> rules;
    for (int y = 0; y < labels.height; ++y) {
        int ruled = 0;
        for (int x = half; x < labels.width; ++x) ruled += (shot.At(labels.x + x, labels.y + y) & 0xFFFFFF) == 0xA09682;
        if (ruled * 3 >= (labels.width - half) * 2) rules.push_back(y);
    }
    const int foot = pane.y + pane.height - 40 - labels.y;
    if (rules.size() < 3) faults += when + ": " + std::to_string(rules.size()) + " rules\n";
    names->clear();
    std::vector<int> perRow(rules.size(), 0);
    for (const talvotest::Cell& c : cells) {
        if (c.box.left < half) continue;  // the switches' half
        for (const talvotest::CellText& t : c.texts) {
            names->push_back(t.text);
            const talvotest::CellBox ink = talvotest::InkOf(t);
            if (ink.left < half || ink.right > labels.width)
                faults += when + ": \"" + t.text + "\" cut at " + ink.Str() + "\n";
            size_t row = rules.size();
            for (size_t r = 0; r < rules.size(); ++r)
                if (ink.top > rules[r] && ink.bottom <= (r + 1 < rules.size() ? rules[r + 1] : foot)) row = r;
            if (row == rules.size()) faults += when + ": \"" + t.text + "\" " + ink.Str() + " lies in no row\n";
            else ++perRow[row];
        }
    }
    for (size_t r = 0; r < rules.size(); ++r)
        if (perRow[r] != 1)
            faults += when + ": the row from " + std::to_string(rules[r]) + " has " + std::to_string(perRow[r]) +
                      " names\n";
    std::vector<std::string> sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) faults += when + ": a name drawn twice\n";
    return faults;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ConsoleOpeningUi, TheLabelColumnNamesEachRowBesideItAndNoSwitchCoversAName) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kFourTracks);
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session =
        talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, home.file("four.tvp"), &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(ui.WaitFor("four track strips", [&] { return ui.FindWindows("miditrackstrip").size() == 4; }))
        << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::vector<std::string> names;
    EXPECT_EQ(LabelColumnFaults(ui, "opened", &names), "");
    EXPECT_TRUE(Has(names, "Effects") && Has(names, "Output") && Has(names, "Input")) << names.size();
    const size_t opened = names.size();

    // The effects row (5) hidden, then the EQ row (6) shown, from their buttons (16 pixels each
    // from 2 above the column's foot, module 0 lowest): the column follows each time.
    const auto press = [&](int module, int presses) {
        for (int i = 0; i < presses; ++i) {
            const UiWindow labels = ui.WaitWindow("modulelabels");
            if (!labels || !ui.Click(labels.x + 4, labels.y + labels.height - 2 - module * 16 - 8) || !ui.WaitIdle())
                return false;
        }
        return true;
    };
    // Shown, large, hidden.
    ASSERT_TRUE(press(5, 2)) << ui.Error();
    EXPECT_EQ(LabelColumnFaults(ui, "effects hidden", &names), "");
    EXPECT_FALSE(Has(names, "Effects"));
    EXPECT_EQ(names.size(), opened - 1);
    ASSERT_TRUE(press(6, 1)) << ui.Error();
    EXPECT_EQ(LabelColumnFaults(ui, "EQ shown", &names), "");
    EXPECT_EQ(names.size(), opened);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
