// Every cell of every console strip at its default width, as the strip last drew it (each strip
// publishes its controls' rectangles, the parts of their faces no text may cover, and each text it
// drew with the extent the drawing layer measured in the face it drew in): no two shown cells
// overlap, every text lies inside its own cell and off its arrow, and a text that is not cut with
// an ellipsis fits its rectangle across and down.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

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
            words >> t.format >> t.width >> t.height;
            std::getline(words.ignore(1), t.text);
            cells.back().texts.push_back(t);
        }
    }
    return cells;
}

// What in one strip's cells breaks the layout, a line each.
std::string LayoutFaults(const std::string& strip, const std::vector<Cell>& cells) {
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
    std::string faults;
    // The four tracks, the two buses and the main output.
    for (const auto& [kind, count] : {std::pair<const char*, size_t>{"miditrackstrip", 4}, {"busstrip", 2}, {"outputstrip", 1}}) {
        const std::vector<UiWindow> shown = ui->FindWindows(kind);
        EXPECT_EQ(shown.size(), count) << kind << ui->WindowList();
        for (const UiWindow& w : shown) {
            std::vector<Cell> cells;
            ASSERT_TRUE(ui->WaitFor(std::string(kind) + " cells", [&] {
                cells = ParseCells(ui->WindowItems(w.id));
                return !cells.empty();
            })) << kind;
            const bool anyText = std::any_of(cells.begin(), cells.end(), [](const Cell& c) { return !c.texts.empty(); });
            EXPECT_TRUE(anyText) << kind << " drew no text";
            faults += LayoutFaults(std::string(kind) + " " + std::to_string(w.x), cells);
        }
    }
    EXPECT_EQ(faults, "");
    EXPECT_TRUE(talvotest::SaveChangedProject(*ui, home.file("song.tvp"))) << ui->Error();
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
