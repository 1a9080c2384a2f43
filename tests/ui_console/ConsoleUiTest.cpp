// The console as a user meets it: View > Console opens it beside the track window; the bus pane's
// menu adds buses, each shown as a strip in bus order (undo and redo take them away and back);
// saved with the project, the console's settings travel in the project's "MixMgrBag2" bag, which a
// reader of our own written from the bag's layout parses; strips of width modes 0, 1 and 2 lie at
// 55, 76 and 92 pixels, framed in the strip pen, with the pane's ground after the last, their name
// bands whole at the panes' foot. A level typed into a bus's volume read-out turns that bus's knob
// (and no other), text that is no level is refused with a message; a mute key lights for its bus
// alone; a strip dragged onto another moves its bus (undone by Undo); the level and the mute come
// back with the project, and the strip menu deletes a bus as one undo step. Undo and redo of an
// added, moved or deleted bus give the saved project back byte for byte. A save the disk
// refuses leaves the project's file, and the bag in it, as the last save wrote them; the next
// save writes the new state. In a MIDI file's project every track, bus and the mains keep a
// strip, and a key, of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::InsertStereoAndSurroundBus;
using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;
using talvotest::WaitStripCount;

const std::string kBagReader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";

void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

std::vector<UiWindow> StripsLeftToRight(UiSession& ui, const std::string& name) {
    std::vector<UiWindow> strips = ui.FindWindows(name);
    std::sort(strips.begin(), strips.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    return strips;
}

// Three buses inserted from the bus pane's menu, each strip waited for.
bool InsertThreeBuses(UiSession& ui) {
    if (!ui.WaitIdle()) return false;
    // Each press in the room beside the last strip, where the column now has it.
    for (size_t n = 1; n <= 3; ++n)
        if (const UiWindow pane = ui.WaitWindow("buspane"); !pane || !ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) || ui.WaitMenu("Insert &Bus").empty() || !ui.Key("b") ||
            !WaitStripCount(ui, n))
            return false;
    return true;
}

// What the bag reader printed: the first word of each line and the rest.
std::multimap<std::string, std::string> ReadBag(const std::string& project) {
    std::multimap<std::string, std::string> facts;
    for (const std::string& line : talvotest::ToolLines("python3 '" + kBagReader + "' '" + project + "'")) {
        const size_t space = line.find(' ');
        facts.emplace(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return facts;
}

std::string Fact(const std::multimap<std::string, std::string>& facts, const std::string& key) {
    auto it = facts.find(key);
    return it == facts.end() ? std::string("(none)") : it->second;
}

// The saved strips counted by kind (1 tracks, 2 buses, 3 the output), each key once.
std::map<int, int> StripsPerKind(const std::multimap<std::string, std::string>& bag) {
    std::map<int, int> kinds;  // key: kind
    for (auto [it, end] = bag.equal_range("strip"); it != end; ++it) {
        std::istringstream fields(it->second);
        int key = 0, width = 0, shown = 0, kind = 0;
        fields >> key >> width >> shown >> kind;
        EXPECT_TRUE(kinds.emplace(key, kind).second) << "key " << key << " twice";
    }
    std::map<int, int> perKind;
    for (const auto& [key, kind] : kinds) ++perKind[kind];
    return perKind;
}

// The strip pen: screen colour 142 of the program's table (0x00695953) with its contrast raised by
// a quarter, as the standard HLS conversion gives it.
uint32_t ExpectedFramePen() {
    const std::string out = talvotest::ToolFirstLine(
        "python3 -c 'import colorsys\n"
        "r, g, b = 0x53, 0x59, 0x69\n"
        "h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)\n"
        "l, s = l * 255, s * 255\n"
        "s = s + 32 if s <= 128 else s - 32\n"
        "l = l + 63.75 if l <= 128 else l - 63.75\n"
        "r, g, b = colorsys.hls_to_rgb(h, min(255, max(0, l)) / 255, min(255, max(0, s)) / 255)\n"
        "print(round(r * 255) | round(g * 255) << 8 | round(b * 255) << 16)'");
    return uint32_t(std::stoul(out.empty() ? "0" : out));
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// The console's ground: screen colour 224 of the program's table.
constexpr uint32_t kPaneGround = 0x0081726A;

TEST(ConsoleUi, BusesFromThePaneMenuTheSavedBagAndTheStripWidths) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("console.tvp");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Console")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.FindWindows("busstrip").empty()) << "a song of MIDI tracks has no buses";
        ASSERT_EQ(ui.FindWindows("outputstrip").size(), 1u) << "one output strip shows every main";

        // Three buses from the pane's menu; each appears as a strip.
        for (size_t n = 1; n <= 3; ++n) {
            const UiWindow room = ui.WaitWindow("buspane");
            ASSERT_TRUE(room && ui.Click(room.x + room.width - 20, room.CentreY(), 3)) << ui.Error();
            ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
            ASSERT_TRUE(ui.Key("b")) << ui.Error();
            ASSERT_TRUE(WaitStripCount(ui, n)) << ui.Error() << ui.WindowList();
        }
        // Adding a bus is an undo step.
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(WaitStripCount(ui, 2)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(WaitStripCount(ui, 3)) << ui.Error();
        // In bus order, side by side from the pane's left edge, in the pane's width mode 1.
        const std::vector<UiWindow> strips = StripsLeftToRight(ui, "busstrip");
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].x - pane.x, int(76 * i)) << "strip " << i;
            EXPECT_EQ(strips[i].width, 76) << "strip " << i;
        }

        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        ASSERT_EQ(access(project.c_str(), R_OK), 0) << "the project was not written";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    // The bag as its layout reads: ten modules, a section that counts itself, every table whole.
    auto bag = ReadBag(project);
    EXPECT_EQ(Fact(bag, "bag"), "MixMgrBag2");
    EXPECT_EQ(Fact(bag, "modules"), "10 1 1 1 1 0 1 0 0 1 1") << "the rows a console starts with";
    const int bagSize = std::stoi(Fact(bag, "bag_size")), section = std::stoi(Fact(bag, "section"));
    EXPECT_EQ(bagSize, section + 16);
    EXPECT_EQ(std::stoi(Fact(bag, "used")), bagSize) << "the tables end where the bag does";
    EXPECT_EQ(Fact(bag, "strips"), "5") << "the song's track, three buses and the output strip";
    std::vector<std::string> keys;
    int tracks = 0, buses = 0, outputs = 0;
    for (auto [it, end] = bag.equal_range("strip"); it != end; ++it) {
        std::istringstream fields(it->second);
        std::string key;
        int width = 0, shown = 0, kind = 0, step = 0;
        fields >> key >> width >> shown >> kind >> step;
        keys.push_back(key);
        EXPECT_EQ(width, 1) << it->second;
        EXPECT_EQ(shown, 1) << it->second;
        tracks += kind == 1;
        buses += kind == 2;
        outputs += kind == 3;
    }
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(buses, 3);
    EXPECT_EQ(outputs, 1) << "the output strip's entry is kept though it has no bus of its own";
    std::string meterKeys;
    for (const std::string& k : keys) meterKeys += (meterKeys.empty() ? "" : " ") + k;
    EXPECT_EQ(Fact(bag, "meters"), meterKeys) << "a meter record for every strip";

    // Width modes 0, 1 and 2 for the three buses, written into the bag as a saved console has them.
    ASSERT_EQ(talvotest::RunTool("python3 '" + kBagReader + "' '" + project + "' --widths 0,1,2").status, 0);
    const uint32_t pen = ExpectedFramePen();
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("Console")) << again.Error() << again.WindowList();
    const UiWindow pane = again.WaitWindow("buspane");
    ASSERT_TRUE(pane) << again.Error();
    ASSERT_TRUE(again.WaitFor("three strips", [&] { return again.FindWindows("busstrip").size() == 3; }));
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const std::vector<UiWindow> strips = StripsLeftToRight(again, "busstrip");
    const int lefts[3] = {0, 55, 131}, widths[3] = {55, 76, 92};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(strips[size_t(i)].x - pane.x, lefts[i]) << "strip " << i;
        EXPECT_EQ(strips[size_t(i)].width, widths[i]) << "strip " << i;
    }
    const UiScreenshot shot = again.Screenshot();
    ASSERT_TRUE(shot.ok());
    for (int y : {pane.y + 5, pane.CentreY(), pane.y + pane.height - 5}) {
        for (int x : lefts) EXPECT_TRUE(Near(shot.At(pane.x + x, y), pen, 4)) << std::hex << shot.At(pane.x + x, y) << " at " << std::dec << x << "," << y - pane.y;
        for (int x = 223; x < pane.width; x += 37)
            EXPECT_EQ(shot.At(pane.x + x, y) & 0xFFFFFF, kPaneGround) << "at " << x << "," << y - pane.y;
    }
    // The name band: the 40 rows at the foot of every strip, whose foot is its pane's. Under row 0
    // it is tiled from its top with bitmap 1064 of the resource list (24 rows of a gradient from
    // 0x4A4F57 to 0x3D4148); the name field, 16 rows with a rim of 0x3A3A3A, stands 2 below the
    // band's top, 2 in from either side of the strip. Columns 1 and width - 2, beside the field,
    // show the tile all the way down; the field's right rim stands between tile above and below:
    // the output selector, 2 rows into the 19 rows of module row 0 and 17 rows tall, leaves the
    // band's first row alone. The name is centred in the field: its ink keeps as far from the
    // left rim as from the right one.
    const auto tile = [](int row) {
        const int from[3] = {0x4A, 0x4F, 0x57}, to[3] = {0x3D, 0x41, 0x48};
        uint32_t c = 0;
        for (int i = 0; i < 3; ++i)
            c |= uint32_t(std::lround(from[i] + (to[i] - from[i]) * (double(row % 24) / 23.0))) << (8 * i);
        return c;
    };
    const UiWindow trackPane = again.WaitWindow("trackpane"), midi = again.WaitWindow("miditrackstrip");
    ASSERT_TRUE(trackPane && midi) << again.WindowList();
    const struct {
        const char* what;
        UiWindow strip, in;
        bool hasName;  // the bus strips show their bus's name; the song's track has none
    } named[] = {{"the narrow bus strip", strips[0], pane, true},
                 {"the normal bus strip", strips[1], pane, true},
                 {"the wide bus strip", strips[2], pane, true},
                 {"the track's strip", midi, trackPane, false}};
    for (const auto& [what, strip, in, hasName] : named) {
        const int band = in.y + in.height - 40;
        std::string wrong;
        const auto expect = [&](int column, int row, uint32_t want) {
            if ((shot.At(strip.x + column, band + row) & 0xFFFFFF) != want)
                wrong += " (" + std::to_string(column) + "," + std::to_string(row) + ")";
        };
        for (int row = 0; row < 40; ++row) {
            expect(1, row, tile(row));
            expect(strip.width - 2, row, tile(row));
            expect(strip.width - 3, row, row >= 2 && row < 18 ? 0x3A3A3Au : tile(row));
        }
        EXPECT_EQ(wrong, "") << what << ": the pixels (column, row of the band) not as drawn";
        if (!hasName) continue;
        // Inside its rim and shaded inner edges (the left column, the top and bottom rows) the
        // field's face is the same across a row; ink is what differs from it.
        const auto [first, last] = talvotest::NameFieldInk(shot, strip, in);
        ASSERT_GE(last, first) << what << ": no name in the field";
        EXPECT_GT(first - 4, 2) << what << ": the name starts at the field's left rim";
        EXPECT_LE(std::abs((first - 4) - (strip.width - 4 - last)), 2)
            << what << ": ink from column " << first << " to " << last << " of " << strip.width;
    }
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// Tracks, buses and the mains each have a number of their own, so each has a strip of its own: a
// MIDI file of five tracks opened and three buses inserted from the bus pane's menu, the saved bag
// holds nine strips (five tracks', three buses' and the output strip) under nine different keys.
TEST(ConsoleUi, EveryTrackBusAndTheMainsKeepAStripOfItsOwn) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    std::string csv = "0, 0, Header, 1, 6, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int t = 2; t <= 6; ++t) {
        const std::string n = std::to_string(t);
        csv += n + ", 0, Start_track\n" + n + ", 0, Title_t, \"T" + n + "\"\n" + n + ", 0, End_track\n";
    }
    csv += "0, 0, End_of_file\n";
    const std::string song = talvotest::ConsoleSong(home, csv.c_str()), project = home.file("keys.tvp");
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(InsertThreeBuses(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    const auto bag = ReadBag(project);
    EXPECT_EQ(Fact(bag, "strips"), "9") << "five tracks, three buses and the output strip";
    EXPECT_EQ(StripsPerKind(bag), (std::map<int, int>{{1, 5}, {2, 3}, {3, 1}}));
}

// A MIDI file imported into a project that has buses already: the new tracks take numbers no bus
// holds. One track and three buses, then File > Import MIDI of a file with five note tracks (the
// first lands on the current track, four are new): the saved bag holds five track strips, three
// bus strips and the output strip, each under a key of its own.
TEST(ConsoleUi, TracksImportedIntoAProjectWithBusesTakeNumbersNoBusHolds) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(
        home, "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
              "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 60, 90\n2, 480, Note_off_c, 0, 60, 0\n"
              "2, 480, End_track\n0, 0, End_of_file\n");
    std::string csv = "0, 0, Header, 1, 6, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n";
    for (int t = 2; t <= 6; ++t) {
        const std::string n = std::to_string(t);
        csv += n + ", 0, Start_track\n" + n + ", 0, Title_t, \"I" + n + "\"\n" + n + ", 0, Note_on_c, " +
               std::to_string(t - 2) + ", " + std::to_string(60 + t) + ", 90\n" + n + ", 480, Note_off_c, " +
               std::to_string(t - 2) + ", " + std::to_string(60 + t) + ", 0\n" + n + ", 480, End_track\n";
    }
    csv += "0, 0, End_of_file\n";
    const std::string imported = home.file("five.mid");
    std::ofstream(home.file("five.csv")) << csv;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("five.csv") + "' '" + imported + "'").Ok());
    ASSERT_FALSE(song.empty());
    const std::string project = home.file("keys.tvp");
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(InsertThreeBuses(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fm") && ui.WaitWindow("Import MIDI")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type(imported) && ui.Key("Return") && ui.WaitNoWindow("Import MIDI")) << ui.Error();
    // The last imported track's row in the track window (the console shows only the strips that fit).
    ASSERT_TRUE(ui.WaitWindow("I6")) << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    const auto bag = ReadBag(project);
    EXPECT_EQ(Fact(bag, "strips"), "9") << "five tracks, three buses and the output strip";
    EXPECT_EQ(StripsPerKind(bag), (std::map<int, int>{{1, 5}, {2, 3}, {3, 1}}));
}

// Where a bus strip's volume knob is drawn: the box of its face colour (the knob skin's disc),
// found in the strip's part of the screen.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= left; }
};
Box KnobBox(const UiScreenshot& shot, const UiWindow& strip) {
    constexpr uint32_t kKnobFace = 0x007A706A;
    Box b;
    for (int y = strip.y; y < strip.y + strip.height; ++y)
        for (int x = strip.x; x < strip.x + strip.width; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == kKnobFace) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}
// The box of the pixels of one colour in a strip's part of the screen.
Box ColourBox(const UiScreenshot& shot, const UiWindow& strip, uint32_t colour) {
    Box b;
    for (int y = strip.y; y < strip.y + strip.height; ++y)
        for (int x = strip.x; x < strip.x + strip.width; ++x)
            if ((shot.At(x, y) & 0xFFFFFF) == colour) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}
// The mute key's lamp, off and lit (the skin's colours).
constexpr uint32_t kMuteOff = 0x00104A5A, kMuteLit = 0x002AD2FF;

// A conductor track and one empty MIDI track, "Keys": the console's first strips and its mains.
constexpr const char* kKeysSong =
    "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
    "1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, End_track\n0, 0, End_of_file\n";

// The knob's picture (its pointer shows the level), relative to the box.
std::vector<uint32_t> KnobPicture(const UiScreenshot& shot, const Box& b) {
    std::vector<uint32_t> p;
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x) p.push_back(shot.At(x, y) & 0xFFFFFF);
    return p;
}

TEST(ConsoleUi, ALevelTypedIntoTheVolumeReadOutMovesThatBusAndComesBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("levels.tvp");
    WriteSong(song);
    std::vector<uint32_t> typedPicture;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        // Each press in the room beside the last strip, where the column now has it.
        for (size_t n = 1; n <= 2; ++n) {
            const UiWindow pane = ui.WaitWindow("buspane");
            ASSERT_TRUE(pane) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui.Error();
            ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
            ASSERT_TRUE(ui.Key("b")) << ui.Error();
            ASSERT_TRUE(WaitStripCount(ui, n)) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const std::vector<UiWindow> strips = StripsLeftToRight(ui, "busstrip");
        const UiScreenshot before = ui.Screenshot();
        const Box knob1 = KnobBox(before, strips[0]), knob2 = KnobBox(before, strips[1]);
        ASSERT_TRUE(knob1.found() && knob2.found()) << "no volume knob on the bus strips";
        const std::vector<uint32_t> unity1 = KnobPicture(before, knob1), unity2 = KnobPicture(before, knob2);
        EXPECT_EQ(unity1, unity2) << "both buses start at the same level";

        // The read-out lies under the knob: a double click edits it in place.
        const int readoutX = knob1.left + 8, readoutY = knob1.bottom + 9;
        ASSERT_TRUE(ui.DoubleClick(readoutX, readoutY)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("0.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("-6.0")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("-6.0")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiScreenshot typed = ui.Screenshot();
        typedPicture = KnobPicture(typed, knob1);
        EXPECT_NE(typedPicture, unity1) << "the knob of the bus did not turn";
        EXPECT_EQ(KnobPicture(typed, knob2), unity2) << "the other bus moved too";

        // Text that is no level: a message, and the level stays.
        ASSERT_TRUE(ui.DoubleClick(readoutX, readoutY)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("-6.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("abc")) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Please enter a value between -INF and 6.0")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Please enter a value between")) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(KnobPicture(ui.Screenshot(), knob1), typedPicture);

        // The first bus's mute key lights; the second's stays off.
        const Box mute1 = ColourBox(typed, strips[0], kMuteOff);
        ASSERT_TRUE(mute1.found()) << "no mute key on the first strip";
        ASSERT_TRUE(ui.Click((mute1.left + mute1.right) / 2, (mute1.top + mute1.bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the mute lit", [&] { return ColourBox(ui.Screenshot(), strips[0], kMuteLit).found(); }))
            << ui.Error();
        EXPECT_FALSE(ColourBox(ui.Screenshot(), strips[1], kMuteLit).found());

        // Dragging the first strip by its top band onto the second moves its bus there, as an
        // undo step; undo puts it back.
        ASSERT_TRUE(ui.Drag(strips[0].x + 20, strips[0].y + 3, strips[1].x + 30, strips[1].y + 3)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the bus moved", [&] {
            const UiScreenshot now = ui.Screenshot();
            return KnobPicture(now, knob2) == typedPicture && KnobPicture(now, knob1) == unity1;
        })) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the bus back", [&] {
            const UiScreenshot now = ui.Screenshot();
            return KnobPicture(now, knob1) == typedPicture && KnobPicture(now, knob2) == unity2;
        })) << ui.Error();

        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("buspane")) << again.Error();
    ASSERT_TRUE(again.WaitFor("two strips", [&] { return again.FindWindows("busstrip").size() == 2; }));
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const std::vector<UiWindow> strips = StripsLeftToRight(again, "busstrip");
    const UiScreenshot shot = again.Screenshot();
    const Box knob1 = KnobBox(shot, strips[0]), knob2 = KnobBox(shot, strips[1]);
    ASSERT_TRUE(knob1.found() && knob2.found());
    EXPECT_EQ(KnobPicture(shot, knob1), typedPicture) << "the typed level did not come back with the project";
    EXPECT_NE(KnobPicture(shot, knob2), typedPicture);
    EXPECT_TRUE(ColourBox(shot, strips[0], kMuteLit).found()) << "the mute did not come back with the project";
    EXPECT_FALSE(ColourBox(shot, strips[1], kMuteLit).found());

    // The strip menu deletes the first bus: its strip goes, the other takes its place as it was.
    const auto bagBefore = ReadBag(project);
    const size_t sizeBefore = talvotest::ReadFileBytes(project).size();
    const std::vector<uint32_t> otherPicture = KnobPicture(shot, knob2);
    ASSERT_TRUE(again.Click(strips[0].x + 20, strips[0].y + 3, 3)) << again.Error();
    ASSERT_FALSE(again.WaitMenu("&Delete Bus").empty()) << again.Error();
    ASSERT_TRUE(again.Key("d")) << again.Error();
    ASSERT_TRUE(again.WaitFor("one strip", [&] { return again.FindWindows("busstrip").size() == 1; })) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    EXPECT_EQ(KnobPicture(again.Screenshot(), knob1), otherPicture);
    ASSERT_TRUE(talvotest::SaveChangedProject(again, project)) << again.Error();
    const auto bagDeleted = ReadBag(project);
    EXPECT_EQ(Fact(bagDeleted, "strips"), "3") << "the deleted bus's entry went with it";

    // Deleting is one undo step: the bus comes back at its place with its level and mute, and
    // the project saves as before (the automation groups it joins again have new ids of the same
    // length); redo deletes it again.
    ASSERT_TRUE(again.OpenMenu("eu")) << again.Error();
    ASSERT_TRUE(again.WaitFor("two strips", [&] { return again.FindWindows("busstrip").size() == 2; })) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const UiScreenshot undone = again.Screenshot();
    EXPECT_EQ(KnobPicture(undone, knob1), typedPicture);
    EXPECT_EQ(KnobPicture(undone, knob2), otherPicture);
    EXPECT_TRUE(ColourBox(undone, strips[0], kMuteLit).found()) << "the mute did not come back with the bus";
    ASSERT_TRUE(talvotest::SaveChangedProject(again, project)) << again.Error();
    EXPECT_EQ(ReadBag(project), bagBefore);
    EXPECT_EQ(talvotest::ReadFileBytes(project).size(), sizeBefore);
    ASSERT_TRUE(again.OpenMenu("er")) << again.Error();
    ASSERT_TRUE(again.WaitFor("one strip", [&] { return again.FindWindows("busstrip").size() == 1; })) << again.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(again, project)) << again.Error();
    EXPECT_EQ(ReadBag(project), bagDeleted);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// What cmp says of two saved projects with their statistics blanked: empty when they are the same
// byte for byte.
std::string CmpSaves(const talvotest::TempDir& home, const std::string& a, const std::string& b) {
    const std::string fa = home.file("cmp-a"), fb = home.file("cmp-b");
    std::ofstream(fa, std::ios::binary) << talvotest::WithoutFileStats(a);
    std::ofstream(fb, std::ios::binary) << talvotest::WithoutFileStats(b);
    const talvotest::ToolRun run = talvotest::RunTool("cmp '" + fa + "' '" + fb + "'");
    return run.Ok() ? std::string() : "differ: " + run.out;
}

// Adding, moving and deleting a bus are undo steps, and undo and redo give the saved project back
// byte for byte: the save after an undo is the one before the step, the save after the redo the
// one after it.
TEST(ConsoleUi, UndoAndRedoOfBusAddMoveAndDeleteGiveTheSavedProjectBackByteForByte) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("cmp");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("steps.tvp");
    WriteSong(song);
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    ASSERT_TRUE(ui.WaitWindow("buspane")) << ui.Error();
    // Each press in the room beside the last strip, where the column now has it.
    const auto insertBus = [&](size_t n) {
        const UiWindow pane = ui.WaitWindow("buspane");
        return pane && ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
               ui.Key("b") && WaitStripCount(ui, n);
    };
    ASSERT_TRUE(insertBus(1) && insertBus(2)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // The first bus at another level, so that a move shows in its knob and in the save.
    std::vector<UiWindow> strips = StripsLeftToRight(ui, "busstrip");
    const UiScreenshot before = ui.Screenshot();
    const Box knob1 = KnobBox(before, strips[0]), knob2 = KnobBox(before, strips[1]);
    ASSERT_TRUE(knob1.found() && knob2.found()) << "no volume knob on the bus strips";
    const std::vector<uint32_t> unity = KnobPicture(before, knob1);
    ASSERT_TRUE(ui.DoubleClick(knob1.left + 8, knob1.bottom + 9) && ui.WaitWindow("0.0")) << ui.Error();
    ASSERT_TRUE(ui.Type("-6.0") && ui.Key("Return") && ui.WaitNoWindow("-6.0") && ui.WaitIdle()) << ui.Error();
    const std::vector<uint32_t> typed = KnobPicture(ui.Screenshot(), knob1);
    ASSERT_NE(typed, unity);

    const auto save = [&](std::string* bytes) {
        if (!talvotest::SaveChangedProject(ui, project)) return false;
        *bytes = talvotest::ReadFileBytes(project);
        return true;
    };
    const auto undoRedo = [&](const char* what, const std::string& beforeStep, const std::string& afterStep,
                              const std::function<bool()>& undone, const std::function<bool()>& redone) {
        std::string bytes;
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitFor(std::string("the ") + what + " undone", undone)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && save(&bytes)) << ui.Error();
        EXPECT_EQ(CmpSaves(home, beforeStep, bytes), "") << "undo of the " << what;
        ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitFor(std::string("the ") + what + " redone", redone)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && save(&bytes)) << ui.Error();
        EXPECT_EQ(CmpSaves(home, afterStep, bytes), "") << "redo of the " << what;
    };
    const auto stripCount = [&](size_t n) { return [&ui, n] { return ui.FindWindows("busstrip").size() == n; }; };

    // Add: a third bus.
    std::string two, three;
    ASSERT_TRUE(save(&two)) << ui.Error();
    ASSERT_TRUE(insertBus(3)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && save(&three)) << ui.Error();
    ASSERT_NE(CmpSaves(home, two, three), "");
    undoRedo("added bus", two, three, stripCount(2), stripCount(3));

    // Move: the first strip dragged onto the second.
    strips = StripsLeftToRight(ui, "busstrip");
    ASSERT_EQ(strips.size(), 3u);
    const auto levelsAre = [&](const std::vector<uint32_t>& first, const std::vector<uint32_t>& second) {
        return [&ui, &knob1, &knob2, first, second] {
            const UiScreenshot now = ui.Screenshot();
            return KnobPicture(now, knob1) == first && KnobPicture(now, knob2) == second;
        };
    };
    ASSERT_TRUE(ui.Drag(strips[0].x + 20, strips[0].y + 3, strips[1].x + 30, strips[1].y + 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bus moved", levelsAre(unity, typed))) << ui.Error();
    std::string moved;
    ASSERT_TRUE(ui.WaitIdle() && save(&moved)) << ui.Error();
    ASSERT_NE(CmpSaves(home, three, moved), "");
    undoRedo("moved bus", three, moved, levelsAre(typed, unity), levelsAre(unity, typed));

    // Delete: the strip menu's Delete Bus on the moved bus (now second).
    ASSERT_TRUE(ui.Click(strips[1].x + 20, strips[1].y + 3, 3) && !ui.WaitMenu("&Delete Bus").empty()) << ui.Error();
    ASSERT_TRUE(ui.Key("d") && WaitStripCount(ui, 2)) << ui.Error();
    std::string deleted;
    ASSERT_TRUE(ui.WaitIdle() && save(&deleted)) << ui.Error();
    ASSERT_NE(CmpSaves(home, moved, deleted), "");
    undoRedo("deleted bus", moved, deleted, stripCount(3), stripCount(2));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The boxes of a colour's pixels in a strip, left to right, split where a column of the strip
// holds none: by default the knob face's, one box a knob.
std::vector<Box> KnobBoxes(const UiScreenshot& shot, const UiWindow& strip, uint32_t kKnobFace = 0x007A706A) {
    std::vector<Box> boxes;
    for (const talvotest::ColourArea& a : talvotest::ColourColumns(shot, strip, kKnobFace))
        boxes.push_back(Box{a.left, a.top, a.right, a.bottom});
    return boxes;
}

// The box of the pixels that differ between two pictures inside a box grown by 'margin'.
Box ChangedBox(const UiScreenshot& before, const UiScreenshot& after, const Box& around, int margin) {
    Box b;
    for (int y = around.top - margin; y <= around.bottom + margin; ++y)
        for (int x = around.left - margin; x <= around.right + margin; ++x)
            if ((before.At(x, y) & 0xFFFFFF) != (after.At(x, y) & 0xFFFFFF)) {
                b.left = std::min(b.left, x), b.right = std::max(b.right, x);
                b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(ConsoleUi, TheLinkButtonMovesAMainsTwoLevelsTogether) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow outputs = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(outputs) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiScreenshot before = ui.Screenshot();
    const std::vector<Box> knobs = KnobBoxes(before, outputs);
    ASSERT_GE(knobs.size(), 2u) << "a main shows a left and a right level";
    const std::vector<uint32_t> unity = KnobPicture(before, knobs[0]);
    ASSERT_EQ(KnobPicture(before, knobs[1]), unity);

    // Linked (the link key, lit when on): both levels are in the main's output gang, so a level
    // typed on one side moves the other with it.
    constexpr uint32_t kLinkOff = 0x0050305A, kLinkLit = 0x00E04AD0;
    // The first main's column: its two knobs and what lies under them.
    UiWindow column = outputs;
    column.width = knobs[1].right + 4 - outputs.x;
    const Box link = ColourBox(ui.Screenshot(), column, kLinkOff);
    ASSERT_TRUE(link.found()) << "no link key";
    ASSERT_TRUE(ui.Click((link.left + link.right) / 2, (link.top + link.bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the link lit", [&] { return ColourBox(ui.Screenshot(), column, kLinkLit).found(); }));
    // Each level shows the gang's mark: a box 8 pixels wide and 6 high at the fader's foot, one
    // pixel in from its left edge (clear of the face's figures).
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side ? "right level" : "left level");
        const Box& knob = knobs[size_t(side)];
        Box mark;
        ASSERT_TRUE(ui.WaitFor("the gang mark", [&] { return (mark = ChangedBox(before, ui.Screenshot(), knob, 6)).found(); }));
        EXPECT_EQ(mark.right - mark.left + 1, 8) << "mark " << mark.left << ".." << mark.right << " on the face " << knob.left << ".." << knob.right;
        EXPECT_EQ(mark.bottom - mark.top + 1, 6) << "mark " << mark.top << ".." << mark.bottom << " on the face " << knob.top << ".." << knob.bottom;
        EXPECT_GT(mark.top, (knob.top + knob.bottom) / 2) << "the mark at the fader's foot";
        EXPECT_LT(mark.left, (knob.left + knob.right) / 2) << "the mark at the fader's left";
    }
    ASSERT_TRUE(ui.DoubleClick(knobs[1].left + 8, knobs[1].bottom + 9)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("0.0")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("-12.0")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the right level", [&] { return KnobPicture(ui.Screenshot(), knobs[1]) != unity; }));
    ASSERT_TRUE(ui.WaitFor("the left level with it", [&] { return KnobPicture(ui.Screenshot(), knobs[0]) != unity; }));

    // Unlinked: both leave the gang, and the left level alone moves. (The link takes the focus,
    // so neither knob shows it: the two at one level look alike.)
    ASSERT_TRUE(ui.Click((link.left + link.right) / 2, (link.top + link.bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the link dark", [&] { return !ColourBox(ui.Screenshot(), column, kLinkLit).found(); }));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<uint32_t> low = KnobPicture(ui.Screenshot(), knobs[1]);
    EXPECT_EQ(KnobPicture(ui.Screenshot(), knobs[0]), low) << "the linked levels parted";
    ASSERT_TRUE(ui.DoubleClick(knobs[0].left + 8, knobs[0].bottom + 9)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("-12.0")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("0")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the left level back at unity", [&] { return KnobPicture(ui.Screenshot(), knobs[0]) == unity; }))
        << ui.Error();
    EXPECT_EQ(KnobPicture(ui.Screenshot(), knobs[1]), low) << "the right level moved without the link";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}


// A pan typed into a strip's pan read-out (centred before). The module rows stack upward from 40
// above the panes' foot: row 0 19 high, row 9 34, row 1 171, then the pan's row 2.
bool TypePan(UiSession& ui, const UiWindow& pane, const UiWindow& strip, const std::string& text) {
    const int x = strip.x + strip.width / 2, y = pane.y + pane.height - 40 - 19 - 34 - 171 - 23 + 2 + 6;
    auto named = [&](const std::string& name, bool shown) {
        return ui.WaitFor("a window named " + name, [&] { return talvotest::HasWindowNamed(ui, name) == shown; });
    };
    return ui.Click(x, y) && ui.WaitIdle() && ui.Key("Return") && named("C", true) && ui.Type(text) && ui.Key("Return") &&
           named(text, false) && ui.WaitIdle();
}

// Pan and mains as heard. A stereo tone at -12 dB through a new bus: "50L" typed into the bus's
// pan read-out keeps the left side and halves the right (the balance law a stereo source into a
// stereo bus follows: pan 0.25 gives gains 1 and 0.5, -6.02 dB), in the mix export. On the
// output strip, "-6.0" typed into each main's left level and each main's right mute switched on:
// what the program plays has its left side 6.0 dB below the export's and nothing on the right,
// and the project saved with them plays the same in a session of its own.
TEST(ConsoleUi, ABusPanAndTheMainsLevelsAndMutesAreHeardByTheirLaws) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kKeysSong);
    ASSERT_FALSE(song.empty());
    const std::string tone = home.file("tone.wav"), mix = home.file("mix.wav"), out = home.file("out.wav"),
                      again = home.file("again.wav"), project = home.file("mains.tvp");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 6 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tone, "tone")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip"), pane = ui.WaitWindow("trackpane"), outputs = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(bus && pane && outputs && ui.WaitIdle()) << ui.Error() << ui.WindowList();

    ASSERT_TRUE(TypePan(ui, pane, bus, "50L")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, mix)) << ui.Error();
    auto named = [&](const std::string& text, bool shown) {
        return ui.WaitFor("a window named " + text, [&] { return talvotest::HasWindowNamed(ui, text) == shown; });
    };

    // Each main's left level read-out (under its knob), and its right mute key.
    const UiScreenshot shot = ui.Screenshot();
    const std::vector<Box> knobs = KnobBoxes(shot, outputs), mutes = KnobBoxes(shot, outputs, kMuteOff);
    ASSERT_EQ(knobs.size(), 4u) << "two mains of two levels";
    ASSERT_EQ(mutes.size(), 4u) << "two mains of two mutes";
    for (size_t main = 0; main < 2; ++main) {
        const Box& left = knobs[2 * main];
        ASSERT_TRUE(ui.DoubleClick(left.left + 8, left.bottom + 9) && named("0.0", true)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("-6.0") && ui.Key("Return") && named("-6.0", false) && ui.WaitIdle()) << ui.Error();
        const Box& mute = mutes[2 * main + 1];
        UiWindow key = outputs;
        key.x = mute.left, key.y = mute.top, key.width = mute.right - mute.left + 1, key.height = mute.bottom - mute.top + 1;
        ASSERT_TRUE(ui.Click(key.x + key.width / 2, key.y + key.height / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the mute lit", [&] { return ColourBox(ui.Screenshot(), key, kMuteLit).found(); })) << ui.Error();
    }
    ASSERT_TRUE(talvotest::PlayInto(ui, out, 4.0)) << ui.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    // The reopened project, played in a session of its own.
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    reopened.SetEnvironment("TALVO_WAVE_OUT", again);
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("mains.tvp") && reopened.WaitIdle()) << reopened.Error();
    ASSERT_TRUE(talvotest::PlayInto(reopened, again, 4.0)) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();

    const double mixLeft = talvotest::SidePeakDb(mix, 1), mixRight = talvotest::SidePeakDb(mix, 2);
    EXPECT_NEAR(mixLeft, -12.0, 0.1) << "the left side at the tone's level";
    EXPECT_NEAR(mixRight - mixLeft, 20.0 * std::log10(0.5), 0.1) << "the right side at half";
    for (const std::string& played : {out, again}) {
        EXPECT_NEAR(talvotest::SidePeakDb(played, 1), mixLeft - 6.0, 0.1) << played;
        EXPECT_EQ(talvotest::SidePeakDb(played, 2), -INFINITY) << played << ": the right side plays";
    }
}

// A bus made mono by its interleave key pans by the project's pan law, the default one (sine and
// cosine scaled by the square root of 2, 0 dB each side at the centre): "50L" typed into its pan
// read-out is a pan of 0.25, gains sqrt(2) cos(pi/8) on the left and sqrt(2) sin(pi/8) on the
// right of the centred mono mix, in the mix export.
TEST(ConsoleUi, AMonoBusPansByThePanLaw) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kKeysSong);
    ASSERT_FALSE(song.empty());
    const std::string tone = home.file("tone.wav"), centre = home.file("centre.wav"), left = home.file("left.wav");
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 3 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tone, "tone")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip"), pane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(bus && pane && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    // The interleave key, lit while the bus is stereo.
    constexpr uint32_t kMonoLit = 0x7AE04A;
    Box key;
    ASSERT_TRUE(ui.WaitFor("the interleave key lit", [&] {
        key = ColourBox(ui.Screenshot(), bus, kMonoLit);
        return key.found();
    })) << ui.Error();
    ASSERT_TRUE(ui.Click((key.left + key.right) / 2, (key.top + key.bottom) / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the key dark", [&] { return !ColourBox(ui.Screenshot(), bus, kMonoLit).found(); })) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, centre)) << ui.Error();
    ASSERT_TRUE(TypePan(ui, pane, bus, "50L")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, left)) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double pi = std::acos(-1.0), a = 0.25 * pi / 2;
    const double mono = talvotest::SidePeakDb(centre, 1);
    ASSERT_TRUE(std::isfinite(mono)) << "the centred mono mix plays";
    EXPECT_NEAR(talvotest::SidePeakDb(centre, 2), mono, 0.05) << "centred, both sides alike";
    EXPECT_NEAR(talvotest::SidePeakDb(left, 1) - mono, 20.0 * std::log10(std::sqrt(2.0) * std::cos(a)), 0.1);
    EXPECT_NEAR(talvotest::SidePeakDb(left, 2) - mono, 20.0 * std::log10(std::sqrt(2.0) * std::sin(a)), 0.1);
}

// The pan bar's centre marker at a pan of 0.5: 4 pixels of the strips' bar colour, screen colour
// 101 (0x00D4B0A0), darkened by a fifth of its lightness on the 0..240 scale, as the standard HLS
// conversion gives it.
uint32_t ExpectedPanMarker() {
    const std::string out = talvotest::ToolFirstLine(
        "python3 -c 'import colorsys, math\n"
        "h, l, s = colorsys.rgb_to_hls(0xA0 / 255, 0xB0 / 255, 0xD4 / 255)\n"
        "l = round(l * 240)\n"
        "l = l - math.trunc(l * 0.2)\n"
        "r, g, b = colorsys.hls_to_rgb(h, l / 240, s)\n"
        "print(round(r * 255) | round(g * 255) << 8 | round(b * 255) << 16)'");
    return uint32_t(std::stoul(out.empty() ? "0" : out));
}

// The runs of exactly 4 pixels near a colour, bounded by other pixels, across a strip's width.
int MarkerRuns(const UiScreenshot& shot, const UiWindow& strip, uint32_t colour) {
    int runs = 0;
    for (int y = strip.y; y < strip.y + strip.height; ++y) {
        int run = 0;
        for (int x = strip.x; x <= strip.x + strip.width; ++x) {
            if (x < strip.x + strip.width && Near(shot.At(x, y), colour, 3)) {
                ++run;
                continue;
            }
            runs += run == 4;
            run = 0;
        }
    }
    return runs;
}

// A surround bus's strip as the pane makes it beside a stereo bus's: no stereo pan marker (its
// panning is the surround panner's); mute and solo side by side 7 pixels in, their bottom one
// pixel under the mute row (the stereo strip's sit 2 higher); the knob the narrower one while its
// meter shows the 5.1 bus's six channels; its mute lights for it alone and comes back with the
// project, whose reopened console makes the surround strip again.
TEST(ConsoleUi, ASurroundBusStripHasNoStereoPanAndItsMuteReachesItsBus) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("surround.tvp");
    WriteSong(song);
    const uint32_t marker = ExpectedPanMarker();
    constexpr uint32_t kSoloOff = 0x005A4010;
    Box stereoMute, surroundMute;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        ASSERT_TRUE(InsertStereoAndSurroundBus(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const std::vector<UiWindow> strips = StripsLeftToRight(ui, "busstrip");
        const UiScreenshot shot = ui.Screenshot();
        EXPECT_GE(MarkerRuns(shot, strips[0], marker), 1) << "the stereo bus shows its pan marker " << std::hex << marker;
        EXPECT_EQ(MarkerRuns(shot, strips[1], marker), 0) << "the surround bus has no stereo pan";
        stereoMute = ColourBox(shot, strips[0], kMuteOff);
        surroundMute = ColourBox(shot, strips[1], kMuteOff);
        ASSERT_TRUE(stereoMute.found() && surroundMute.found()) << "no mute keys";
        EXPECT_EQ(surroundMute.left - strips[1].x, stereoMute.left - strips[0].x) << "both mutes 7 in";
        EXPECT_EQ(surroundMute.bottom, stereoMute.bottom + 2);
        const Box solo = ColourBox(shot, strips[1], kSoloOff);
        ASSERT_TRUE(solo.found()) << "no solo key on the surround strip";
        EXPECT_EQ(solo.left, surroundMute.right + 2 + (surroundMute.left - strips[1].x - 7) * 2)
            << "solo one pixel right of mute";
        EXPECT_EQ(solo.bottom, surroundMute.bottom);
        const Box wide = KnobBox(shot, strips[0]);
        ASSERT_TRUE(wide.found());
        Box narrow;
        EXPECT_TRUE(ui.WaitFor("the narrow knob of a six-channel meter", [&] {
            narrow = KnobBox(ui.Screenshot(), strips[1]);
            return narrow.found() && narrow.right - narrow.left < wide.right - wide.left;
        })) << "knob widths " << wide.right - wide.left << " " << narrow.right - narrow.left;

        ASSERT_TRUE(ui.Click((surroundMute.left + surroundMute.right) / 2, (surroundMute.top + surroundMute.bottom) / 2))
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the mute lit", [&] { return ColourBox(ui.Screenshot(), strips[1], kMuteLit).found(); }))
            << ui.Error();
        EXPECT_FALSE(ColourBox(ui.Screenshot(), strips[0], kMuteLit).found()) << "the stereo bus muted too";
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("buspane")) << again.Error();
    ASSERT_TRUE(again.WaitFor("two strips", [&] { return again.FindWindows("busstrip").size() == 2; }));
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    const std::vector<UiWindow> strips = StripsLeftToRight(again, "busstrip");
    const UiScreenshot shot = again.Screenshot();
    EXPECT_EQ(MarkerRuns(shot, strips[1], marker), 0) << "the reopened surround bus got a stereo strip";
    EXPECT_TRUE(ColourBox(shot, strips[1], kMuteLit).found()) << "the mute did not come back with the project";
    EXPECT_FALSE(ColourBox(shot, strips[0], kMuteLit).found());
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

}  // namespace

// A right click on a bus meter offers the meter ranges with the strip's own checked; the one
// chosen is the strip's and travels in the saved bag's meter record (tap, scale, display, range).
TEST(ConsoleUi, TheBusMeterRangeMenuSetsTheStripsRange) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("ranges.tvp");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        const UiWindow pane = ui.WaitWindow("buspane");
        ASSERT_TRUE(pane) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui.Error();
        ASSERT_FALSE(ui.WaitMenu("Insert &Bus").empty()) << ui.Error();
        ASSERT_TRUE(ui.Key("b")) << ui.Error();
        ASSERT_TRUE(WaitStripCount(ui, 1)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const UiWindow strip = StripsLeftToRight(ui, "busstrip")[0];
        const Box knob = KnobBox(ui.Screenshot(), strip);
        ASSERT_TRUE(knob.found()) << "no volume knob on the bus strip";

        // The meter stands right-aligned in the knob's row, 4 pixels in from the strip's edge.
        ASSERT_TRUE(ui.Click(strip.x + strip.width - 7, knob.top + 6, 3)) << ui.Error();
        std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("42 dB");
        ASSERT_EQ(items.size(), 6u) << ui.Error();
        const char* labels[] = {"12 dB", "24 dB", "42 dB", "60 dB", "78 dB", "90 dB"};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(items[i].text, labels[i]);
            EXPECT_EQ(items[i].checked, i == 2) << "a new strip meters 42 dB (range 3)";
        }
        ASSERT_TRUE(ui.Click((items[0].left + items[0].right) / 2, (items[0].top + items[0].bottom) / 2)) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

        ASSERT_TRUE(ui.Click(strip.x + strip.width - 7, knob.top + 6, 3)) << ui.Error();
        items = ui.WaitMenu("12 dB");
        ASSERT_EQ(items.size(), 6u) << ui.Error();
        EXPECT_TRUE(items[0].checked) << "the range chosen is the strip's";
        EXPECT_FALSE(items[2].checked);
        ASSERT_TRUE(ui.Key("Escape")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

        ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
        ASSERT_TRUE(ui.Type(project)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    auto bag = ReadBag(project);
    int ranges12 = 0;
    for (auto [it, end] = bag.equal_range("meter"); it != end; ++it) {
        std::istringstream fields(it->second);
        int key = 0, tap = 0, scale = 0, display = 0, range = -1;
        fields >> key >> tap >> scale >> display >> range;
        if (range == 5) ++ranges12;
    }
    EXPECT_EQ(ranges12, 1) << "one strip, the bus's, meters 12 dB";
}

// The bus pane's menu opens the show-strips dialog: a row per track, then per bus, selected while
// its strip is shown. A bus row let go hides that strip (the next one takes its place), the hidden
// flag travels in the saved bag and comes back with the project; All shows every strip again and
// Cancel changes nothing.
TEST(ConsoleUi, TheShowStripsDialogHidesAndShowsStripsAndTheProjectKeepsThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("shown.tvp");
    WriteSong(song);
    // The pane looked up at each press: its room beside the strips moves as they come and go.
    auto showStrips = [](UiSession& ui, const std::string& keys) {
        const UiWindow pane = ui.WaitWindow("buspane");
        if (!pane || !ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) || ui.WaitMenu("Sh&ow/Hide Strips...").empty() ||
            !ui.Key("o") || !ui.WaitWindow("Show Strips") || !ui.Key(keys))
            return false;
        return ui.WaitNoWindow("Show Strips");
    };
    {
        std::string error;
        auto ui = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        for (size_t n = 1; n <= 2; ++n) {
            const UiWindow pane = ui->WaitWindow("buspane");
            ASSERT_TRUE(pane) << ui->Error();
            ASSERT_TRUE(ui->Click(pane.x + pane.width - 20, pane.CentreY(), 3)) << ui->Error();
            ASSERT_FALSE(ui->WaitMenu("Insert &Bus").empty()) << ui->Error();
            ASSERT_TRUE(ui->Key("b")) << ui->Error();
            ASSERT_TRUE(WaitStripCount(*ui, n)) << ui->Error();
        }
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        const std::vector<UiWindow> before = StripsLeftToRight(*ui, "busstrip");
        // Rows: the song's track, Bus 1, Bus 2. The first bus's row let go.
        ASSERT_TRUE(showStrips(*ui, "Home Down space Return")) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(WaitStripCount(*ui, 1)) << ui->Error() << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        const std::vector<UiWindow> after = StripsLeftToRight(*ui, "busstrip");
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0].id, before[1].id) << "the second bus's strip is the one left";
        EXPECT_EQ(after[0].x, before[0].x) << "it takes the first strip's place";
        // Cancel leaves the strips as they are.
        ASSERT_TRUE(showStrips(*ui, "alt+a Escape")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        EXPECT_EQ(ui->FindWindows("busstrip").size(), 1u);
        ASSERT_TRUE(talvotest::SaveChangedProject(*ui, project)) << ui->Error();
        EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    }
    // The bag holds the hidden flag of the first bus alone.
    int hidden = 0, buses = 0;
    const auto bag = ReadBag(project);
    for (auto [it, end] = bag.equal_range("strip"); it != end; ++it) {
        std::istringstream fields(it->second);
        std::string key;
        int width = 0, shown = 0, kind = 0;
        fields >> key >> width >> shown >> kind;
        if (kind != 2) {
            EXPECT_EQ(shown, 1) << it->second;
            continue;
        }
        ++buses;
        hidden += shown == 0;
    }
    EXPECT_EQ(buses, 2);
    EXPECT_EQ(hidden, 1);

    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    ASSERT_TRUE(again.WaitWindow("buspane")) << again.Error() << again.WindowList();
    ASSERT_TRUE(WaitStripCount(again, 1)) << again.Error();
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    // All shows both again.
    ASSERT_TRUE(showStrips(again, "alt+a Return")) << again.Error();
    ASSERT_TRUE(WaitStripCount(again, 2)) << again.Error() << again.WindowList();
    EXPECT_EQ(again.QuitDiscardingChanges(), 0) << again.Error();
}

TEST(ConsoleUi, ASaveTheDiskRefusesKeepsTheOldBagAndTheNextSaveWritesTheNewOne) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), disk = home.file("disk"), project = home.file("disk/bag.tvp"),
                      full = home.file("full");
    WriteSong(song);
    std::filesystem::create_directories(disk);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    // Writes under the folder fail while the file "full" exists.
    ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
    ui.SetEnvironment("TALVO_FAIL_WRITES_UNDER", disk);
    ui.SetEnvironment("TALVO_FAIL_WRITES_WHILE", full);
    ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc") && ui.WaitWindow("bag.tvp - Console") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("buspane")) << ui.WindowList();
    // Each press in the room beside the last strip, where the column now has it.
    auto addBus = [&](size_t n) {
        const UiWindow pane = ui.WaitWindow("buspane");
        return pane && ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
               ui.Key("b") && WaitStripCount(ui, n);
    };
    ASSERT_TRUE(addBus(1)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const std::string saved = talvotest::ReadFileBytes(project);
    ASSERT_EQ(Fact(ReadBag(project), "strips"), "3") << "the song's track, the bus and the output strip";

    // A second bus, saved onto a full disk: the save is refused and says so.
    ASSERT_TRUE(addBus(2)) << ui.Error() << ui.WindowList();
    std::ofstream(full) << "full";
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("ctrl+s")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Could not save")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("Could not save")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(talvotest::ReadFileBytes(project) == saved) << "the refused save changed the project's file";
    const auto kept = ReadBag(project);
    EXPECT_EQ(Fact(kept, "bag"), "MixMgrBag2");
    EXPECT_EQ(Fact(kept, "strips"), "3") << "the bag the last save wrote";

    // Room on the disk again: the next save writes the bag with both buses.
    std::filesystem::remove(full);
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const auto next = ReadBag(project);
    EXPECT_EQ(Fact(next, "strips"), "4");
    EXPECT_EQ(std::stoi(Fact(next, "used")), std::stoi(Fact(next, "bag_size"))) << "the tables end where the bag does";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

namespace {


// The ink of a field whose text may fill it (a long name cut short): every pixel inside the rim
// and its shaded inner edge that differs from its row's face (taken at the field's right, where
// the text does not reach) lies between that face and the colour, the lightest near the colour.
std::string LongTextInkFault(const UiScreenshot& shot, const talvotest::FieldBox& f, uint32_t colour) {
    using talvotest::Channel;
    int ink = 0, astray = 0, nearest = 255;
    for (int y = f.top + 2; y < f.bottom - 1; ++y) {
        const uint32_t face = shot.At(f.right - 2, y) & 0xFFFFFF;
        for (int x = f.left + 2; x < f.right - 1; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            if (c == face) continue;
            ++ink;
            astray += talvotest::InkBetween(c, face, colour) ? 0 : 1;
            nearest = std::min(nearest, std::abs(Channel(c, 0) - Channel(colour, 0)));
        }
    }
    if (ink == 0) return "no text in the field";
    if (astray) return std::to_string(astray) + " of " + std::to_string(ink) + " ink pixels not between the face and the colour";
    if (nearest > 8) return "the ink is no nearer the colour";
    return "";
}

// The console's names as a user reads them: the first main's name on the output strip, and on a
// surround bus's strip its output and its name, are written in dark grey on their light fields
// (screen colours 99 and 232), the short ones centred on their fields; the stereo bus's name beside
// them is written the same.
TEST(ConsoleUi, TheMainsNamesAndASurroundBussOutputAndNameAreWrittenInTheNameColour) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    ASSERT_TRUE(InsertStereoAndSurroundBus(ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow outputs = ui.WaitWindow("outputstrip");
    ASSERT_TRUE(outputs) << ui.Error();
    const std::vector<UiWindow> strips = StripsLeftToRight(ui, "busstrip");
    ASSERT_EQ(strips.size(), 2u);
    constexpr uint32_t kNameText = 0x404040;
    // The fields in the lowest 60 rows of a strip (the names) and, for the surround bus, the one
    // right above its name (its output, in the top module row).
    const auto fields = [&](const UiScreenshot& shot, const UiWindow& strip) {
        std::vector<talvotest::FieldBox> found;
        int y = strip.y + strip.height - 60;
        while (y < strip.y + strip.height) {
            const talvotest::FieldBox f = talvotest::FindReadOutField(shot, strip.x, strip.x + 8, y, strip.y + strip.height);
            if (!f.found()) break;
            found.push_back(f);
            y = f.bottom + 1;
        }
        return found;
    };
    const UiScreenshot shot = ui.Screenshot();
    const std::vector<talvotest::FieldBox> mains = fields(shot, outputs);
    ASSERT_FALSE(mains.empty()) << "no name field on the output strip";
    EXPECT_EQ(talvotest::ReadOutInkFault(shot, mains.back(), kNameText), "") << "the first main's name";
    const std::vector<talvotest::FieldBox> stereo = fields(shot, strips[0]);
    ASSERT_FALSE(stereo.empty());
    EXPECT_EQ(talvotest::ReadOutInkFault(shot, stereo.back(), kNameText), "") << "the stereo bus's name";
    const std::vector<talvotest::FieldBox> surround = fields(shot, strips[1]);
    ASSERT_EQ(surround.size(), 2u) << "the surround bus's output and name";
    // Both cut short ("Surround ..."), so they fill their fields.
    EXPECT_EQ(LongTextInkFault(shot, surround[0], kNameText), "") << "the surround bus's output";
    EXPECT_EQ(LongTextInkFault(shot, surround[1], kNameText), "") << "the surround bus's name";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
