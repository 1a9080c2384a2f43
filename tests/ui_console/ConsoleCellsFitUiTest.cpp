// Every cell of every console strip at its default width, as the strip last drew it (each strip
// publishes its controls' rectangles, the parts of their faces no text may cover, and each text it
// drew with the extent the drawing layer measured in the face it drew in): no two shown cells
// overlap, every text lies inside its own cell and off its arrow, and a text that is not cut with
// an ellipsis fits its rectangle across and down; each text's colour reads on the ground the
// screen shows under it (contrast ratio 4.5 against the commonest colour of its box).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/Contrast.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool Overlaps(const Box& o) const {
        return std::max(left, o.left) < std::min(right, o.right) && std::max(top, o.top) < std::min(bottom, o.bottom);
    }
    bool Inside(const Box& o) const { return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom; }
    std::string Str() const {
        return "(" + std::to_string(left) + "," + std::to_string(top) + ")-(" + std::to_string(right) + "," +
               std::to_string(bottom) + ")";
    }
};

struct Text {
    Box box;
    unsigned format = 0;
    int width = 0, height = 0;
    uint32_t colour = 0;  // 0xBBGGRR
    std::string text;
};

struct Cell {
    Box box;
    std::string name;
    std::vector<Box> arrows;
    std::vector<Text> texts;
};

std::vector<Cell> ParseCells(const std::string& items) {
    std::vector<Cell> cells;
    std::istringstream in(items);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        Box b;
        words >> kind >> b.left >> b.top >> b.right >> b.bottom;
        if (kind == "cell") {
            Cell c;
            c.box = b;
            std::getline(words >> std::ws, c.name);
            cells.push_back(c);
        } else if (kind == "arrow" && !cells.empty()) {
            cells.back().arrows.push_back(b);
        } else if (kind == "text" && !cells.empty()) {
            Text t;
            t.box = b;
            words >> t.format >> t.width >> t.height >> t.colour;
            std::getline(words.ignore(1), t.text);
            cells.back().texts.push_back(t);
        }
    }
    return cells;
}

// The ground under a text, row by row: the colour most pixels of each row of its box show, the
// text's own colour aside, over the rows a line of its height takes at the box's middle (faces are
// shaded from top to bottom). The box in the strip's coordinates, the strip at x, y on the shot.
std::vector<uint32_t> GroundsOf(const UiScreenshot& shot, int x, int y, const Box& b, int height, uint32_t text) {
    std::vector<uint32_t> grounds;
    const int middle = (b.top + b.bottom) / 2, half = std::max(1, height / 2 - 2);
    for (int row = std::max(b.top, middle - half); row < std::min(b.bottom, middle + half); ++row) {
        std::map<uint32_t, int> seen;
        for (int col = b.left; col < b.right; ++col)
            if (const uint32_t c = shot.At(x + col, y + row) & 0xFFFFFF; c != text) ++seen[c];
        uint32_t ground = 0;
        int most = 0;
        for (const auto& [colour, count] : seen)
            if (count > most) ground = colour, most = count;
        if (most > 0) grounds.push_back(ground);
    }
    return grounds;
}

// What in one strip's cells breaks the layout, a line each (the strip's client area at x, y on the
// screen shot).
std::string LayoutFaults(const std::string& strip, const std::vector<Cell>& cells, const UiScreenshot& shot, int x, int y) {
    std::string faults;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Cell& c = cells[i];
        const std::string who = strip + " \"" + c.name + "\" " + c.box.Str();
        for (size_t j = i + 1; j < cells.size(); ++j)
            if (c.box.Overlaps(cells[j].box))
                faults += who + " overlaps \"" + cells[j].name + "\" " + cells[j].box.Str() + "\n";
        for (const Text& t : c.texts) {
            if (t.format & DT_CALCRECT) continue;
            const std::string what = who + " text \"" + t.text + "\" in " + t.box.Str();
            if (!t.box.Inside(c.box)) faults += what + " lies outside its cell\n";
            for (const Box& a : c.arrows)
                if (t.box.Overlaps(a)) faults += what + " covers the arrow " + a.Str() + "\n";
            const int across = t.box.right - t.box.left, down = t.box.bottom - t.box.top;
            if (!(t.format & DT_END_ELLIPSIS) && t.width > across)
                faults += what + " is " + std::to_string(t.width) + " wide and not cut\n";
            if ((t.format & DT_SINGLELINE) && t.height > down)
                faults += what + " is " + std::to_string(t.height) + " high\n";
            if (t.text.find_first_not_of(' ') == std::string::npos || across <= 0 || down <= 0) continue;
            double ratio = 21;
            uint32_t ground = 0;
            for (uint32_t g : GroundsOf(shot, x, y, t.box, t.height, t.colour))
                if (const double r = talvotest::ContrastRatio(t.colour, g); r < ratio) ratio = r, ground = g;
            if (ratio < 4.5) {
                char colours[80];
                snprintf(colours, sizeof colours, " in %06X on %06X reads at %.1f:1\n", t.colour, ground, ratio);
                faults += what + colours;
            }
        }
    }
    return faults;
}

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

TEST(ConsoleCellsFitUi, EveryStripCellHoldsItsTextsAndNoneOverlapAnother) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    std::string error;
    auto ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, talvotest::ConsoleSong(home, talvotest::kFourTracks),
                                     home.file("song.tvp"), &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(talvotest::InsertStereoAndSurroundBus(*ui)) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    // The four tracks, the two buses and the main output.
    std::string faults = KindFaults(*ui, {{"miditrackstrip", 4}, {"busstrip", 2}, {"outputstrip", 1}});
    // The label column beside them: its rows' names and its switches.
    const UiWindow labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    std::vector<Cell> cells;
    ASSERT_TRUE(ui->WaitFor("the label column's cells", [&] {
        cells = ParseCells(ui->WindowItems(labels.id));
        return !cells.empty();
    }));
    faults += LayoutFaults("modulelabels", cells, ui->Screenshot(), labels.x, labels.y);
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
        return std::any_of(c.texts.begin(), c.texts.end(), [](const Text& t) { return t.text.rfind("Bus 1", 0) == 0; });
    });
    EXPECT_TRUE(named) << "no send row names its bus";
    EXPECT_EQ(faults, "");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
