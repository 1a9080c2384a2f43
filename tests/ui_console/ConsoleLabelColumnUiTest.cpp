// The label column's switches as a user meets them. With a bus whose meter its own menu turned
// off, the meters switch (lit while any meter shows) turns every meter record off, and on again:
// all of them (second meter records too, where strips keep any), as the console's bag in the
// saved project holds them. The width switch makes every strip narrow; the meter options set the
// buses' meter range alone; the EQ plot row's button offers the plots' range, which the project
// keeps; the picture row's button switches the console's pictures option and comes back large.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kLabelSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

const std::string kLabelBagReader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";

// The bag reader's lines that start with the word, without it.
std::vector<std::string> BagLines(const std::string& project, const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("python3 '" + kLabelBagReader + "' '" + project + "'"))
        if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
    return out;
}

// The enabled field of each record line (key, tap, scale, display, range, enabled, class, owner).
std::string EnabledFields(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) {
        std::istringstream in(r);
        int v[8] = {};
        for (int& x : v) in >> x;
        out += std::to_string(v[5]);
    }
    return out;
}

const UiMenuItem* ItemNamed(const std::vector<UiMenuItem>& items, const std::string& text) {
    for (const UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

class ConsoleLabelColumnUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("python3");
        const std::string song = talvotest::ConsoleSong(home, kLabelSong);
        ASSERT_FALSE(song.empty());
        project = home.file("labels.tvp");
        std::string error;
        ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        ASSERT_TRUE(ui->WaitWindow("miditrackstrip")) << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    bool Save() { return talvotest::SaveChangedProject(*ui, project); }
    // The column's switches: above the ten module buttons (16 pixels each from 2 above the
    // column's foot), 2 pixels up, the meters switch on two thirds of the width; the width switch
    // on top of it.
    int MetersY() const { return labels.y + labels.height - 2 - 10 * 16 - 2 - 8; }
    int WidthY() const { return MetersY() - 16; }
    int ModuleY(int module) const { return labels.y + labels.height - 2 - module * 16 - 8; }
    bool MetersLit() {
        // Its ground above its text: the shown shade, else the dark one.
        return (ui->PixelAt(labels.x + 3, MetersY() - 8) & 0xFFFFFF) == 0x8C7660;
    }

    talvotest::TempDir home;
    std::string project;
    std::unique_ptr<UiSession> ui;
    UiWindow labels;
};

// The rules of the label column at the row tops, upward from 40 pixels above the panes' foot
// (the column's own foot too) over rows 0, 9, 1, 2, 3, 5, 8 of these heights:
// the rows whose rule is missing, empty when all are as they should be.
std::string MissingRowRules(UiSession& ui, const UiWindow& labels, const UiWindow& pane, const std::vector<int>& heights) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    const bool ruled[] = {true, true, true, true, true, true, true};
    std::string out;
    int y = pane.y + pane.height - 40;
    for (size_t i = 0; i < heights.size() && i < std::size(ruled); ++i) {
        y -= heights[i];
        // A short row's name may lie across the next row's rule: a third of it is enough.
        int rule = 0;
        for (int x = labels.x; x < labels.x + labels.width; ++x) rule += (shot.At(x, y) & 0xFFFFFF) == 0xA09682;
        if ((rule >= labels.width / 3) != ruled[i]) out += " row " + std::to_string(i) + " at " + std::to_string(y);
    }
    return out;
}

TEST_F(ConsoleLabelColumnUi, MetersAndWidthSwitchesAndThePlotRangeReachEveryStrip) {
    // A bus, its meter turned off from its own menu: the records disagree.
    const UiWindow busPane = ui->WaitWindow("buspane");
    ASSERT_TRUE(busPane) << ui->WindowList();
    ASSERT_TRUE(ui->Click(busPane.x + busPane.width - 20, busPane.CentreY(), 3)) << ui->Error();
    ASSERT_FALSE(ui->WaitMenu("Insert &Bus").empty()) << ui->Error();
    ASSERT_TRUE(ui->Key("b")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("a bus strip", [&] { return ui->FindWindows("busstrip").size() == 1; })) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const UiWindow bus = ui->FindWindows("busstrip").front();
    ASSERT_TRUE(ui->Click(bus.x + 20, bus.y + 3, 3)) << ui->Error();
    const std::vector<UiMenuItem> items = ui->WaitMenu("Show &Meters");
    const UiMenuItem* meters = ItemNamed(items, "Show &Meters");
    ASSERT_TRUE(meters) << ui->Error();
    ASSERT_TRUE(ui->Click((meters->left + meters->right) / 2, (meters->top + meters->bottom) / 2) && ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string mixed = EnabledFields(BagLines(project, "meter"));
    ASSERT_NE(mixed.find('0'), std::string::npos) << "the bus's meter is off";
    ASSERT_NE(mixed.find('1'), std::string::npos) << "the others are on";

    labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    // The rules of the shown rows at the strips' row tops: the rows stack upward from 40 pixels
    // above the panes' foot in the order
    // 0, 9, 1, 2, 3, 5, 8 (4, 6 and 7 hidden) at 19, 34, 171, 23, 34, 71 and 42 pixels; the
    // lowest rows too, whose rules stand beside the switches.
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(pane) << ui->WindowList();
    EXPECT_EQ(MissingRowRules(*ui, labels, pane, {19, 34, 171, 23, 34, 71, 42}), "");
    ASSERT_TRUE(MetersLit()) << "meters show";
    ASSERT_TRUE(ui->Click(labels.x + 4, MetersY()) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the switch dark", [&] { return !MetersLit(); })) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::vector<std::string> offMeters = BagLines(project, "meter"), offSecond = BagLines(project, "second");
    EXPECT_EQ(EnabledFields(offMeters), std::string(offMeters.size(), '0'));
    EXPECT_EQ(EnabledFields(offSecond), std::string(offSecond.size(), '0'));
    ASSERT_TRUE(ui->Click(labels.x + 4, MetersY()) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the switch lit", [&] { return MetersLit(); })) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::vector<std::string> onMeters = BagLines(project, "meter"), onSecond = BagLines(project, "second");
    EXPECT_EQ(EnabledFields(onMeters), std::string(onMeters.size(), '1'));
    EXPECT_EQ(EnabledFields(onSecond), std::string(onSecond.size(), '1'));

    // The width switch: every strip at the narrow width (mode 0, 55 pixels), in the bag too.
    ASSERT_TRUE(ui->Click(labels.x + 4, WidthY())) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("narrow strips", [&] {
        const std::vector<UiWindow> tracks = ui->FindWindows("miditrackstrip"), buses = ui->FindWindows("busstrip");
        return tracks.size() == 1 && tracks.front().width == 55 && buses.size() == 1 && buses.front().width == 55;
    })) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Save()) << ui->Error();
    for (const std::string& strip : BagLines(project, "strip")) {
        std::istringstream in(strip);
        int key = 0, width = -1;
        in >> key >> width;
        EXPECT_EQ(width, 0) << "strip " << key;
    }

    // The meter options right of the meters switch: the buses' meters to their 12 dB range; the
    // tracks' and the mains' keep theirs (42 dB, range 3).
    // The switches take the column's left half.
    ASSERT_TRUE(ui->Click(labels.x + labels.width / 2 - 4, MetersY())) << ui->Error();
    const std::vector<UiMenuItem> groups = ui->WaitMenu("&Buses");
    const UiMenuItem* buses = ItemNamed(groups, "&Buses");
    ASSERT_TRUE(buses && buses->popup) << ui->Error();
    EXPECT_TRUE(ItemNamed(groups, "&Tracks") && ItemNamed(groups, "Track S&econd Meters") && ItemNamed(groups, "&Mains"));
    ASSERT_TRUE(ui->Click((buses->left + buses->right) / 2, (buses->top + buses->bottom) / 2)) << ui->Error();
    const std::vector<UiMenuItem> busItems = ui->WaitMenu("Post-F&ader");
    ASSERT_TRUE(ItemNamed(busItems, "42 dB") && ItemNamed(busItems, "12 dB")) << ui->Error();
    EXPECT_TRUE(ItemNamed(busItems, "42 dB")->checked);
    EXPECT_TRUE(ItemNamed(busItems, "&Show Meters")->checked);
    const UiMenuItem* narrowest = ItemNamed(busItems, "12 dB");
    ASSERT_TRUE(ui->Click((narrowest->left + narrowest->right) / 2, (narrowest->top + narrowest->bottom) / 2) &&
                ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    for (const std::string& record : BagLines(project, "meter")) {
        std::istringstream in(record);
        int v[8] = {};
        for (int& x : v) in >> x;
        EXPECT_EQ(v[4], v[6] == 2 ? 5 : 3) << record;
    }

    // The EQ plot row's button: the plots' range, 12 dB fixed.
    EXPECT_EQ(BagLines(project, "eq_range"), std::vector<std::string>{"0"});
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(7), 3)) << ui->Error();
    const std::vector<UiMenuItem> ranges = ui->WaitMenu("Automatic");
    ASSERT_EQ(ranges.size(), 4u) << ui->Error();
    EXPECT_TRUE(ranges[0].checked);
    const UiMenuItem* twelve = ItemNamed(ranges, "12 dB");
    ASSERT_TRUE(twelve) << ui->Error();
    ASSERT_TRUE(ui->Click((twelve->left + twelve->right) / 2, (twelve->top + twelve->bottom) / 2) && ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(BagLines(project, "eq_range"), std::vector<std::string>{"2"});

    // The picture row's button: off; on again at the large size the console's pictures option
    // asks for by default (state 2), the console's show-pictures option written on; off again,
    // the option written off.
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    const auto showIcons = [&] {
        const std::string text = talvotest::ReadFileBytes(store), key = "\"MixerShowIcons\" dword 0x";
        const size_t at = text.find(key);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size(), 8), nullptr, 16);
    };
    const auto pictureRow = [&] {
        const std::vector<std::string> modules = BagLines(project, "modules");
        return modules.size() == 1 ? modules.front().substr(modules.front().rfind(' ') + 1) : std::string("(none)");
    };
    EXPECT_EQ(pictureRow(), "1");
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(9)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(pictureRow(), "0");
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(9)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the option on", [&] { return showIcons() == 1; })) << talvotest::ReadFileBytes(store);
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(pictureRow(), "2");
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(9)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the option off", [&] { return showIcons() == 0; })) << talvotest::ReadFileBytes(store);
    // A quick second click is a second press: a double click turns the row on and off again.
    ASSERT_TRUE(ui->DoubleClick(labels.x + 4, ModuleY(9)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(pictureRow(), "0") << "the second click of a double click was lost";
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

TEST_F(ConsoleLabelColumnUi, ASurroundBusMakesThePanRowTallAndTheConsoleGrowsToIt) {
    labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    // Row 3 off and on again from its button: the console, fitted to its rows when it opened, is
    // fitted to the same height again.
    const int opened = ui->WaitWindow("labels.tvp - Console").height;
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(3)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the console fitted without row 3", [&] {
        const UiWindow c = ui->WaitWindow("labels.tvp - Console");
        return c && c.height == opened - 34;
    })) << ui->WaitWindow("labels.tvp - Console").height << " from " << opened;
    ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(3)) && ui->WaitIdle()) << ui->Error();
    UiWindow console;
    ASSERT_TRUE(ui->WaitFor("the console fitted", [&] {
        console = ui->WaitWindow("labels.tvp - Console");
        return console && console.height == opened;
    })) << ui->WaitWindow("labels.tvp - Console").height << " from " << opened;
    const UiWindow busPane = ui->WaitWindow("buspane");
    ASSERT_TRUE(busPane) << ui->WindowList();
    // Insert Surround Bus from the bus pane's menu: the graph gains its surround node, and row 2
    // goes from 23 to 80 pixels; the console's window grows upward by the difference.
    ASSERT_TRUE(ui->Click(busPane.x + busPane.width - 20, busPane.CentreY(), 3)) << ui->Error();
    ASSERT_FALSE(ui->WaitMenu("Insert &Surround Bus").empty()) << ui->Error();
    ASSERT_TRUE(ui->Key("s")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the console grown", [&] {
        const UiWindow now = ui->WaitWindow("labels.tvp* - Console");
        return now.height == console.height + 57 && now.y + now.height == console.y + console.height;
    })) << "was " << console.y << " + " << console.height << ", now " << ui->WaitWindow("labels.tvp* - Console").y
        << " + " << ui->WaitWindow("labels.tvp* - Console").height;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    labels = ui->WaitWindow("modulelabels");
    const UiWindow pane = ui->WaitWindow("trackpane");
    ASSERT_TRUE(labels && pane) << ui->WindowList();
    EXPECT_EQ(MissingRowRules(*ui, labels, pane, {19, 34, 171, 80, 34, 71, 42}), "");
    EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
}

// The three panes' blocks at the end of the console's saved layout: each 84 bytes, the width
// mode, the meter record and the second meter record (seven 32-bit words each) and six reserved
// words of -1. Empty when the file holds no such run of three.
std::vector<std::vector<int32_t>> PaneBlocks(const std::string& project) {
    std::ifstream f(project, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[at + size_t(k)])) << (8 * k);
        return int32_t(v);
    };
    auto block = [&](size_t at) {
        if (at + 84 > bytes.size() || uint32_t(word(at)) > 2) return false;
        for (size_t w = 15; w < 21; ++w)
            if (word(at + 4 * w) != -1) return false;
        return true;
    };
    std::vector<std::vector<int32_t>> out;
    for (size_t at = 0; at + 3 * 84 <= bytes.size(); ++at) {
        if (!block(at) || !block(at + 84) || !block(at + 168)) continue;
        for (size_t b = 0; b < 3; ++b) {
            std::vector<int32_t> words;
            for (size_t w = 0; w < 21; ++w) words.push_back(word(at + 84 * b + 4 * w));
            out.push_back(words);
        }
        break;
    }
    return out;
}

TEST_F(ConsoleLabelColumnUi, ThePanesBlocksHoldTheirWidthModeAndMeterRecordsAndComeBackWithTheProject) {
    labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    auto stripsAt = [&](int width) {
        return ui->WaitFor("the strips' width", [&] {
            const std::vector<UiWindow> tracks = ui->FindWindows("miditrackstrip");
            return tracks.size() == 1 && tracks.front().width == width;
        });
    };
    ASSERT_TRUE(ui->Click(labels.x + 4, WidthY()) && stripsAt(55)) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::vector<std::vector<int32_t>> narrow = PaneBlocks(project);
    ASSERT_EQ(narrow.size(), 3u) << "three pane blocks in the saved layout";
    std::vector<int32_t> classes;
    for (const std::vector<int32_t>& b : narrow) {
        EXPECT_EQ(b[0], 0) << "the narrow width mode";
        // The pane's own meter records: a strip class and no owner.
        EXPECT_EQ(b[7], -1);
        EXPECT_EQ(b[14], -1);
        EXPECT_EQ(b[5], 1) << "meters shown";
        EXPECT_GE(b[4], 0);
        EXPECT_LE(b[4], 5) << "a range of the menu";
        classes.push_back(b[6]);
    }
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<int32_t>{1, 2, 3})) << "tracks, buses and mains, one each";

    // Back to the usual width: only the width words change.
    ASSERT_TRUE(ui->Click(labels.x + 4, WidthY()) && stripsAt(76)) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(Save()) << ui->Error();
    const std::vector<std::vector<int32_t>> usual = PaneBlocks(project);
    ASSERT_EQ(usual.size(), 3u);
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(usual[b][0], 1) << "pane " << b;
        EXPECT_EQ(std::vector<int32_t>(usual[b].begin() + 1, usual[b].end()),
                  std::vector<int32_t>(narrow[b].begin() + 1, narrow[b].end()))
            << "pane " << b;
    }
    ASSERT_EQ(ui->Quit(), 0) << ui->Error();
    ui.reset();

    // The project opened again shows its console as saved, and saves the same blocks.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("labels.tvp - Console") && again.WaitWindow("miditrackstrip") && again.WaitIdle())
        << again.Error() << again.WindowList();
    const std::string copy = home.file("again.tvp");
    ASSERT_TRUE(again.AnswerFileDialog("fa", "Save As", copy)) << again.Error();
    ASSERT_TRUE(again.WaitFor("the copy saved", [&] { return PaneBlocks(copy).size() == 3; })) << again.Error();
    EXPECT_EQ(PaneBlocks(copy), usual);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// A console too short for its module rows: the bar beside the panes scrolls every pane and the
// label column up and down together. While the rows fit, the bar is greyed (no thumb, a click on
// it moves nothing); with rows 4, 6 and 7 shown large the window cannot grow tall enough on the
// screen, the strips' foot lies under the panes' foot, and the thumb dragged down shows it, every
// pixel row of the strip and of the column moved up by what was out of sight; dragged back up, the
// strips stand at the panes' top again; once the rows fit again the strips go back to the top.
TEST_F(ConsoleLabelColumnUi, TheBarBesideAShortConsoleScrollsTheStripsAndTheLabelsTogether) {
    UiWindow pane, strip, mains;
    const auto fetch = [&] {
        labels = ui->WaitWindow("modulelabels");
        pane = ui->WaitWindow("trackpane");
        strip = ui->WaitWindow("miditrackstrip");
        mains = ui->WaitWindow("mainspane");
        return labels && pane && strip && mains;
    };
    ASSERT_TRUE(fetch()) << ui->WindowList();
    // The bar stands right of the mains column, as tall as the panes, its arrows 17 pixels long.
    const auto barX = [&] { return mains.x + mains.width + 8; };
    const auto barTrack = [&] {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        std::vector<uint32_t> column;
        for (int y = pane.y + 18; y < pane.y + pane.height - 18; ++y) column.push_back(shot.At(barX(), y) & 0xFFFFFF);
        return column;
    };
    const auto oneColour = [](const std::vector<uint32_t>& column) {
        return !column.empty() && std::all_of(column.begin(), column.end(), [&](uint32_t c) { return c == column[0]; });
    };
    ASSERT_EQ(strip.y, pane.y);
    ASSERT_EQ(strip.height, pane.height) << "the rows fit";
    EXPECT_TRUE(oneColour(barTrack())) << "a greyed bar has no thumb";
    ASSERT_TRUE(ui->Click(barX(), pane.y + pane.height - 30) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(fetch()) << ui->WindowList();
    EXPECT_EQ(strip.y, pane.y) << "nothing to scroll";

    // Rows 6 and 4 shown large (two presses each from hidden): more than the window can grow to.
    for (int module : {6, 6, 4, 4}) {
        const int before = strip.height;
        ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(module))) << ui->Error();
        // The window fits the rows where the screen lets it; the strips are as tall as the rows or
        // the panes, whichever is more.
        ASSERT_TRUE(ui->WaitFor("the rows changed", [&] { return fetch() && strip.height != before; }))
            << module << " " << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(fetch()) << ui->WindowList();
    }
    const int hidden = strip.height - pane.height;
    ASSERT_GT(hidden, 0) << "the window could not grow to the rows: " << ui->WindowList();
    ASSERT_EQ(strip.y, pane.y);
    EXPECT_FALSE(oneColour(barTrack())) << "the bar shows its thumb";

    const auto rows = [](const talvotest::UiScreenshot& shot, const UiWindow& w, int top, int count) {
        std::vector<uint32_t> px;
        for (int y = top; y < top + count; ++y)
            for (int x = w.x; x < w.x + w.width; ++x) px.push_back(shot.At(x, y) & 0xFFFFFF);
        return px;
    };
    // Pixel rows that stay in sight: those just below what the scroll takes out of sight, and
    // above the label column's switches (ten module buttons and two rows of switches, 16 pixels
    // each, from 2 above its foot), which stay where they are.
    const talvotest::UiScreenshot before = ui->Screenshot();
    const int top = pane.y + hidden + 4, switches = labels.y + labels.height - 2 - 12 * 16 - 2;
    const int count = std::min(20, switches - top);
    ASSERT_GE(count, 8) << "rows of the label column in sight before and after";
    const std::vector<uint32_t> stripRows = rows(before, strip, top, count), labelRows = rows(before, labels, top, count);

    // The thumb (from the bar's top arrow) dragged down past the bar's foot.
    ASSERT_TRUE(ui->Drag(barX(), pane.y + 17 + 4, barX(), pane.y + pane.height + 40)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strips' foot in sight", [&] {
        return fetch() && strip.y + strip.height == pane.y + pane.height;
    })) << strip.y << " " << strip.height << " " << pane.y << " " << pane.height;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_EQ(pane.y - strip.y, hidden);
    ASSERT_TRUE(fetch()) << ui->WindowList();
    std::vector<uint32_t> movedStrip, movedLabels;
    EXPECT_TRUE(ui->WaitFor("the rows moved up", [&] {
        const talvotest::UiScreenshot after = ui->Screenshot();
        movedStrip = rows(after, strip, top - hidden, count);
        movedLabels = rows(after, labels, top - hidden, count);
        return movedStrip == stripRows && movedLabels == labelRows;
    })) << "strip " << (movedStrip == stripRows) << " labels " << (movedLabels == labelRows);
    EXPECT_NE(rows(ui->Screenshot(), strip, top, count), stripRows) << "the rows are not where they were";

    // Back up from the thumb at the bar's foot.
    ASSERT_TRUE(ui->Drag(barX(), pane.y + pane.height - 17 - 4, barX(), pane.y - 40)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strips at the top", [&] { return fetch() && strip.y == pane.y; }))
        << strip.y << " " << pane.y;

    // Scrolled down again, then the large rows taken away until the rows fit: the strips stand at
    // the top and the bar is greyed again.
    ASSERT_TRUE(ui->Drag(barX(), pane.y + 17 + 4, barX(), pane.y + pane.height + 40)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the strips' foot in sight", [&] {
        return fetch() && strip.y + strip.height == pane.y + pane.height;
    })) << strip.y;
    for (int module : {4, 6}) {
        const int was = strip.height;
        ASSERT_TRUE(ui->WaitIdle() && fetch()) << ui->Error();
        ASSERT_TRUE(ui->Click(labels.x + 4, ModuleY(module))) << ui->Error();
        ASSERT_TRUE(ui->WaitFor("the strips lower", [&] { return fetch() && strip.height < was; }))
            << module << " " << ui->WindowList();
    }
    ASSERT_TRUE(ui->WaitFor("the rows fit", [&] { return fetch() && strip.height == pane.height && strip.y == pane.y; }))
        << strip.y << " " << strip.height << " " << pane.y << " " << pane.height;
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the bar greyed", [&] { return fetch() && oneColour(barTrack()); }));
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
