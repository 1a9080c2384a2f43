// The bus row of the track window as a user meets it: the pane's menu adds buses, each shown as
// a strip in the graph's bus order; a strip's name is renamed in place; a strip dragged onto the
// top one moves its bus there; Delete removes the current strip's bus. Adding, moving and
// deleting are undo steps whose undo gives the project saved before them byte for byte, and whose
// redo the one after. The bus name band is drawn in screen colour 85.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cmath>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/StripTitleBand.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/HeaderTools.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// One track with one beat of middle C at the velocity given (0: a note-off, so nothing sounds).
void WriteSong(const std::string& path, unsigned char velocity = 100) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, velocity, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// Screen colour 85 of the program's table, the bus name band's ground.
constexpr uint32_t kNameBand = 0x00B57878;

struct BusRow {
    UiSession& ui;
    UiWindow pane;
    // The strips inside the pane (with below, also those past its bottom), top first, by their
    // names.
    std::vector<UiWindow> Strips(bool below = false) {
        std::vector<UiWindow> out;
        std::vector<std::string> names = {"Third", "Surround Bus 3", "Surround Bus 4"};
        for (int i = 1; i <= 24; ++i) names.push_back("Bus " + std::to_string(i));
        for (const std::string& name : names)
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name && w.x >= pane.x && w.x < pane.x + pane.width && w.y >= pane.y &&
                    (below || w.y < pane.y + pane.height))
                    out.push_back(w);
        std::sort(out.begin(), out.end(), [](const UiWindow& a, const UiWindow& b) { return a.y < b.y; });
        return out;
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> names;
        for (const UiWindow& w : Strips()) names.push_back(w.name);
        return names;
    }
    bool WaitRows(const std::vector<std::string>& rows) {
        return ui.WaitFor("the bus rows", [&] { return Rows() == rows; });
    }
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : Strips())
            if (w.name == name) return w;
        return UiWindow{};
    }
    // The pane's menu, below the strips, and one of its items.
    bool Add(const std::string& key, const std::string& item) {
        return ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 6, 3) && !ui.WaitMenu(item).empty() && ui.Key(key) &&
               ui.WaitMenuClosed();
    }
    // Three buses added from the menu, "Bus 1" to "Bus 3" top first, the program idle after.
    bool AddThree() {
        for (const char* name : {"Bus 1", "Bus 2", "Bus 3"})
            if (!Add("b", "Add &Bus") || !ui.WaitWindow(name)) return false;
        return WaitRows({"Bus 1", "Bus 2", "Bus 3"}) && ui.WaitIdle();
    }
    // The title band's free part: right of the name, left of the mute button.
    static int MoveX(const UiWindow& s) { return s.x + std::min(120, s.width - 80); }
};

// The program on a one-beat song in a home of its own, its bus row found.
struct SongWithBusRow {
    talvotest::TempDir home;
    std::string song = home.file("song.mid");
    UiSession ui{TALVO_APP_PROGRAM, home.path(), {(WriteSong(song), song)}};
    BusRow row{ui, UiWindow{}};
    bool Start() {
        if (!ui.Start() || !ui.WaitWindow("song.mid - Track")) return false;
        row.pane = ui.WaitWindow("Buses");
        return row.pane && ui.WaitIdle();
    }
};

TEST(BusPaneUi, BusesAddedMovedAndDeletedFromTheRowEachAnUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("buses.tvp");
    WriteSong(song);
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
        BusRow row{ui, ui.WaitWindow("Buses")};
        ASSERT_TRUE(row.pane && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(row.Rows().empty()) << "a song of MIDI tracks has no buses";

        ASSERT_TRUE(row.AddThree()) << ui.Error() << ui.WindowList();
        {
            // The name band inside the name's frame, right of its text.
            const UiWindow first = row.Strip("Bus 1");
            const talvotest::UiScreenshot shot = ui.Screenshot();
            EXPECT_EQ(shot.At(first.x + 60, first.y + 4) & 0xFFFFFF, kNameBand);
        }
        // The third renamed in place: its name moves with it where the others are named by place.
        {
            const UiWindow third = row.Strip("Bus 3");
            ASSERT_TRUE(ui.DoubleClick(third.x + 20, third.y + 8)) << ui.Error();
            ASSERT_TRUE(ui.Key("ctrl+a") && ui.Type("Third") && ui.Key("Return")) << ui.Error();
            ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third"})) << ui.Error() << ui.WindowList();
        }
        ASSERT_TRUE(ui.OpenMenu("fa") && ui.WaitWindow("Save As")) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(project) && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
        const auto save = [&] {
            EXPECT_TRUE(ui.Save()) << ui.Error();
            EXPECT_TRUE(ui.WaitIdle()) << ui.Error();
            return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
        };
        const std::string three = save();

        ASSERT_TRUE(row.Add("b", "Add &Bus")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third", "Bus 4"})) << ui.Error() << ui.WindowList();
        const std::string four = save();
        EXPECT_NE(four, three);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third"})) << ui.Error();
        EXPECT_TRUE(save() == three) << "undo of the insert gives the project before it";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third", "Bus 4"})) << ui.Error();
        EXPECT_TRUE(save() == four) << "redo of the insert gives the project after it";

        // The third strip dragged onto the top one: its bus goes first.
        {
            const UiWindow third = row.Strip("Third"), top = row.Strip("Bus 1");
            const int x = BusRow::MoveX(third);
            ASSERT_TRUE(ui.MouseDown(x, third.y + 6) && ui.MouseMove(x, third.y + 10) &&
                        ui.MouseMove(x, (third.y + top.y) / 2) && ui.MouseMove(x, top.y + 6) && ui.MouseUp())
                << ui.Error();
        }
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3", "Bus 4"})) << ui.Error() << ui.WindowList();
        const std::string moved = save();
        EXPECT_NE(moved, four);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third", "Bus 4"})) << ui.Error();
        EXPECT_TRUE(save() == four) << "undo of the move gives the project before it";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3", "Bus 4"})) << ui.Error();
        EXPECT_TRUE(save() == moved) << "redo gives the project after it";

        // A click on the second strip makes it current; Delete takes its bus away, and its strip.
        {
            const UiWindow second = row.Strip("Bus 2");
            ASSERT_TRUE(ui.Click(BusRow::MoveX(second), second.y + 6)) << ui.Error();
        }
        const std::string current = save();
        ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3"})) << ui.Error() << ui.WindowList();
        const std::string deleted = save();
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3", "Bus 4"})) << ui.Error();
        EXPECT_TRUE(save() == current) << "undo of the delete gives the project before it";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3"})) << ui.Error();
        EXPECT_TRUE(save() == deleted) << "redo of the delete gives the project after it";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The rows come back with the project, in the order it was saved; a surround bus added there
    // gets a strip of its own at the end.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start()) << again.Error();
    BusRow back{again, again.WaitWindow("Buses")};
    ASSERT_TRUE(back.pane) << again.Error() << again.WindowList();
    EXPECT_TRUE(back.WaitRows({"Third", "Bus 2", "Bus 3"})) << again.Error() << again.WindowList();
    ASSERT_TRUE(back.Add("s", "Add &Surround Bus")) << again.Error();
    EXPECT_TRUE(back.WaitRows({"Third", "Bus 2", "Bus 3", "Surround Bus 4"})) << again.Error() << again.WindowList();
    EXPECT_TRUE(again.Save()) << again.Error();
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// The bus row's own move cursor: over a bus strip's move area the server shows the resource
// library's cursor 1341 (size, hot spot and every pixel), carried it stays below the strips and
// over another strip, and after the drop the pane's own comes back; the bus moved.
TEST(BusPaneUi, TheMoveCursorShowsOverTheMoveAreaAndAllThroughADrag) {
    TALVO_REQUIRE_UI_SESSION();
    const talvotest::CursorPicture move = talvotest::ResourceCursor(TALVO_APP_PROGRAM, 1341);
    ASSERT_TRUE(move) << "cursor 1341 in the resource library";
    XDisplay* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    ASSERT_TRUE(talvotest::ServerCursor(probe)) << "no libXfixes to read the server's cursor with (package libxfixes3)";
    SongWithBusRow session;
    ASSERT_TRUE(session.Start()) << session.ui.Error();
    UiSession& ui = session.ui;
    BusRow& row = session.row;
    ASSERT_TRUE(row.AddThree()) << ui.Error() << ui.WindowList();
    // The third named, so its move shows: the others are named by their place.
    {
        const UiWindow third = row.Strip("Bus 3");
        ASSERT_TRUE(ui.DoubleClick(third.x + 20, third.y + 8)) << ui.Error();
        ASSERT_TRUE(ui.Key("ctrl+a") && ui.Type("Third") && ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third"}) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    }
    const auto shownAt = [&](int x, int y) {
        return ui.MouseMove(x, y) && ui.WaitIdle() ? talvotest::ServerCursor(probe) : talvotest::CursorPicture{};
    };
    // Where the pane's menu opens: below the strips.
    const int emptyX = row.pane.x + row.pane.width / 2, emptyY = row.pane.y + row.pane.height - 6;
    const talvotest::CursorPicture own = shownAt(emptyX, emptyY);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own == move) << "below the strips the pointer is the pane's own";
    const UiWindow third = row.Strip("Third"), top = row.Strip("Bus 1");
    ASSERT_TRUE(third && top);
    const int x = BusRow::MoveX(third);
    EXPECT_EQ(shownAt(x, third.y + 6), move) << "over the move area";
    ASSERT_TRUE(ui.MouseDown(x, third.y + 6) && ui.MouseMove(x, third.y + 10)) << ui.Error();
    EXPECT_EQ(shownAt(emptyX, emptyY), move) << "carried below the strips";
    EXPECT_EQ(shownAt(x, top.y + 6), move) << "carried onto another strip";
    ASSERT_TRUE(ui.MouseUp() && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3"})) << ui.Error() << ui.WindowList();
    EXPECT_EQ(shownAt(emptyX, emptyY), own) << "the pane's own again";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    XCloseDisplay(probe);
}

// ---- What the bus does to the sound ----

off_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

long ByteRate(const std::string& wav) {
    std::ifstream f(wav, std::ios::binary);
    unsigned char b[32] = {};
    f.read(reinterpret_cast<char*>(b), sizeof b);
    return long(b[28] | (b[29] << 8) | (b[30] << 16) | (long(b[31]) << 24));
}

// Played from the now time until the output holds that many seconds more, then Stop chosen; FALSE
// when there was no output or a step failed.
bool PlayForSeconds(UiSession& ui, const std::string& out, double seconds) {
    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    return start > 0 && rate > 0 && ui.OpenMenu("tp") &&
           ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(seconds * double(rate)); }) &&
           ui.StopTransport();
}

double SoxFigure(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    if (at == std::string::npos) return NAN;
    try {
        return std::stod(text.substr(at + name.size()));
    } catch (...) {
        return NAN;
    }
}

// Rows of a strip's body: 14 high, 2 apart, from 2 below the 18-pixel title band.
int BodyRowY(const UiWindow& s, int row) { return s.y + 20 + 16 * row + 7; }
// The size button that maximizes a strip: the band's last 16 pixels but 2.
bool Maximize(UiSession& ui, const std::string& name) {
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) strip = w;
    const int before = strip.height;
    if (!strip || !ui.Click(strip.x + strip.width - 10, strip.y + 9)) return false;
    return ui.WaitFor(name + " maximized", [&] {
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name && w.height > before) return true;
        return false;
    });
}
UiWindow Named(UiSession& ui, const std::string& name) {
    for (const UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return w;
    return UiWindow{};
}

// The maximized track "lr" sent to the bus by its output selector (its sixth row), which lists
// the buses. Empty when done, else what failed.
std::string RouteTrackTo(UiSession& ui, const std::string& name) {
    const UiWindow track = Named(ui, "lr");
    if (!track || !ui.DoubleClick(track.x + 20, BodyRowY(track, 5))) return "the output selector";
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu(name);
    const talvotest::UiMenuItem* bus = nullptr;
    for (const auto& item : items)
        if (item.text == name) bus = &item;
    if (!bus || !ui.Click((bus->left + bus->right) / 2, (bus->top + bus->bottom) / 2) || !ui.WaitMenuClosed())
        return "the bus item";
    return "";
}

// The tone imported as a track and routed to a new bus "Bus 1" by the track's output selector,
// both strips maximized. Empty when done, else what failed.
// The tone imported as the track "lr".
bool ImportTone(UiSession& ui, const std::string& tone) {
    return ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
           ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio") &&
           ui.WaitWindow("lr");
}
std::string RouteToneToNewBus(UiSession& ui, const std::string& tone) {
    if (!ImportTone(ui, tone)) return "import";
    BusRow row{ui, ui.WaitWindow("Buses")};
    if (!row.pane || !row.Add("b", "Add &Bus") || !ui.WaitWindow("Bus 1")) return "the bus";
    if (!Maximize(ui, "lr") || !Maximize(ui, "Bus 1")) return "maximize";
    return RouteTrackTo(ui, "Bus 1");
}

// One session: the tone's track routed to a new bus, the edit made on the two strips (empty when
// it failed, else what failed), the song played past the tone's end. sox's statistics of the
// output with the remix given.
using StripEdit = std::function<std::string(UiSession&, const UiWindow& track, const UiWindow& bus)>;
double PlayThroughBus(const talvotest::TempDir& home, const std::string& song, const std::string& tone,
                      const std::string& out, const StripEdit& edit, const std::string& remix,
                      const std::string& figure, std::string* error) {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    auto fail = [&](const std::string& what) {
        *error = what + ": " + ui.Error() + ui.WindowList();
        return NAN;
    };
    if (!ui.Start() || !ui.WaitWindow("song.mid - Track")) return fail("start");
    if (const std::string failed = RouteToneToNewBus(ui, tone); !failed.empty()) return fail(failed);
    if (edit)
        if (const std::string failed = edit(ui, Named(ui, "lr"), Named(ui, "Bus 1")); !failed.empty()) return fail(failed);
    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    if (start <= 0 || rate <= 0) return fail("no output");
    if (!(ui.OpenMenu("tp") && ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(4.5 * double(rate)); }) &&
          ui.StopTransport()))
        return fail("play");
    // The routing changed the song: its save question is answered No.
    ui.QuitDiscardingChanges();
    return SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix " + remix + " stats 2>&1"), figure);
}

// The left less the right, as an RMS in dB.
double PlayThroughBus(const talvotest::TempDir& home, const std::string& song, const std::string& tone,
                      const std::string& out, bool mono, std::string* error) {
    // The bus's switch, first of its widget list.
    const StripEdit press = [](UiSession& ui, const UiWindow&, const UiWindow& bus) {
        return ui.Click(bus.x + 20, BodyRowY(bus, 0)) ? std::string() : std::string("the switch");
    };
    return PlayThroughBus(home, song, tone, out, mono ? press : StripEdit(), "1v1,2v-1", "RMS lev dB", error);
}

// Two tones, 440 Hz left and 660 Hz right, through a bus: as it is, the sides differ; with its
// output switched to mono they are one signal, and their difference is silence.
TEST(BusPaneUi, TheMonoSwitchPlaysTheBusAsOneSignal) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav");
    WriteSong(song);
    // The bus strip's widgets reordered in the program's settings file: the switch first.
    const char* order[] = {"Interleave", "volume", "pan", "inputgain", "inputpan", "Output", "FX", "Aux"};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'Bus Widgets' W" +
                                       std::to_string(i) + " " + order[i])
                        .Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth 4 sine 440 sine 660").Ok());
    std::string error;
    const double stereo = PlayThroughBus(home, song, tone, home.file("stereo.wav"), false, &error);
    ASSERT_FALSE(std::isnan(stereo)) << error;
    const double mono = PlayThroughBus(home, song, tone, home.file("mono.wav"), true, &error);
    ASSERT_FALSE(std::isnan(mono)) << error;
    EXPECT_GT(stereo, -40.0) << "the two sides differ";
    EXPECT_LE(mono, -90.0) << "one signal on both sides";
}

// The bus strip's rows follow the "Bus Widgets" list of the program's settings: with the switch
// named first its row leads and the others follow one row down; with one name misspelt the whole
// list is the default one (volume, pan, input gain, input pan, output, switch, effects, sends), so
// the switch's row is the sixth. Compared by each row's line of pixels through its middle, the
// strip maximized.
TEST(BusPaneUi, TheBusWidgetsListOrdersTheRowsAndAMisspeltNameGivesTheDefaultOrder) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("crudini");
    const std::vector<std::string> named = {"Interleave", "volume", "pan", "inputgain", "inputpan", "Output", "FX", "Aux"};
    std::vector<std::string> misspelt = named;
    misspelt[0] = "Interleav";
    auto rows = [](const std::vector<std::string>& list, std::string* error) {
        std::vector<std::vector<uint32_t>> out;
        talvotest::TempDir home;
        const std::string song = home.file("song.mid");
        WriteSong(song);
        for (size_t i = 0; i < list.size(); ++i)
            if (!talvotest::RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'Bus Widgets' W" + std::to_string(i) +
                                    " '" + list[i] + "'")
                     .Ok())
                return out;
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        BusRow row{ui, UiWindow{}};
        if (!ui.Start() || !ui.WaitWindow("song.mid - Track") || !(row.pane = ui.WaitWindow("Buses")) || !ui.WaitIdle() ||
            !row.Add("b", "Add &Bus") || !ui.WaitWindow("Bus 1") || !Maximize(ui, "Bus 1") || !ui.WaitIdle()) {
            *error = ui.Error() + ui.WindowList();
            return out;
        }
        const UiWindow s = Named(ui, "Bus 1");
        const talvotest::UiScreenshot shot = ui.Screenshot();
        // The rows the strip's height holds, above its meter.
        for (int r = 0; r < 8 && BodyRowY(s, r) + 7 < s.y + s.height - 12; ++r) {
            std::vector<uint32_t> line;
            for (int x = s.x + 2; x < s.x + s.width - 2; ++x) line.push_back(shot.At(x, BodyRowY(s, r)) & 0xFFFFFF);
            out.push_back(std::move(line));
        }
        ui.QuitDiscardingChanges();
        return out;
    };
    std::string error;
    const std::vector<std::vector<uint32_t>> first = rows(named, &error), fallback = rows(misspelt, &error);
    ASSERT_GE(first.size(), 6u) << error;
    ASSERT_EQ(fallback.size(), first.size()) << error;
    EXPECT_TRUE(first[0] == fallback[5]) << "the switch's row";
    EXPECT_FALSE(first[0] == fallback[0]) << "the switch leads only where it is named first";
    for (size_t r = 1; r < 6; ++r) EXPECT_TRUE(first[r] == fallback[r - 1]) << "row " << r;
}

// A level typed into a strip's bar: a click on its row gives it the focus, Enter opens the
// entry with the level shown (0 dB: "0.0").
std::string TypeLevel(UiSession& ui, const UiWindow& strip, int row, const std::string& level) {
    if (!(ui.Click(strip.x + 10, BodyRowY(strip, row)) && ui.Key("Return") && ui.WaitWindow("0.0") &&
          ui.Key("Home shift+End") && ui.Type(level) && ui.Key("Return") && ui.WaitNoWindow("0.0")))
        return "the level typed on row " + std::to_string(row);
    return "";
}

// The track's trim bar (its third row) and the bus's input gain bar each lower what the track
// plays through the bus by the level typed into them: -6.0 in one is 6 dB down at the output, in
// both 12 dB, against the same route with neither touched; so does the bus's volume bar, and its
// mute button silences it all; Edit > Undo takes a typed level back.
// Measured on the tone's steady part: from 1.5 s after the sound starts, for 2 s; and on its
// first 0.2 s, which already play at the set level.
TEST(BusPaneUi, TheTracksTrimAndTheBussInputGainVolumeAndMuteAreHeardAndUndone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav");
    // The song's note is played by the program's synth into the same output for its first
    // 0.8 s; silenced here, the opening holds the tone alone.
    WriteSong(song, 0);
    // The bus strip's input gain first.
    const char* order[] = {"inputgain", "volume", "pan", "inputpan", "Interleave", "Output", "FX", "Aux"};
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'Bus Widgets' W" +
                                       std::to_string(i) + " " + order[i])
                        .Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    constexpr int kTrackTrimRow = 2, kBusInputGainRow = 0, kBusVolumeRow = 1;
    const StripEdit trim = [](UiSession& ui, const UiWindow& track, const UiWindow&) {
        return TypeLevel(ui, track, kTrackTrimRow, "-6.0");
    };
    const StripEdit gain = [](UiSession& ui, const UiWindow&, const UiWindow& bus) {
        return TypeLevel(ui, bus, kBusInputGainRow, "-6.0");
    };
    const StripEdit volume = [](UiSession& ui, const UiWindow&, const UiWindow& bus) {
        return TypeLevel(ui, bus, kBusVolumeRow, "-6.0");
    };
    const StripEdit both = [&](UiSession& ui, const UiWindow& track, const UiWindow& bus) {
        const std::string failed = trim(ui, track, bus);
        return failed.empty() ? gain(ui, track, bus) : failed;
    };
    const auto undone = [](const StripEdit& edit) {
        return StripEdit([edit](UiSession& ui, const UiWindow& track, const UiWindow& bus) {
            const std::string failed = edit(ui, track, bus);
            if (!failed.empty()) return failed;
            return ui.OpenMenu("eu") && ui.WaitIdle() ? std::string() : std::string("Edit > Undo");
        });
    };
    const std::string steady = "1 silence 1 0.01 1% trim 1.5 2";
    std::string error;
    const double unity = PlayThroughBus(home, song, tone, home.file("unity.wav"), nullptr, steady, "Pk lev dB", &error);
    ASSERT_FALSE(std::isnan(unity)) << error;
    EXPECT_NEAR(unity, -12.0, 0.1) << "the tone's own level on the left";
    const auto opening = [&](const std::string& wav) {
        return SoxFigure(talvotest::ToolOutput("sox '" + wav + "' -n remix 1 silence 1 0.01 1% trim 0 0.2 stats 2>&1"),
                         "Pk lev dB");
    };
    EXPECT_NEAR(opening(home.file("unity.wav")), -12.0, 0.1) << "the opening at unity";
    struct Case {
        const char* name;
        StripEdit edit;
        double down;
    };
    for (const Case& c : {Case{"trim", trim, 6.0}, Case{"input gain", gain, 6.0}, Case{"both", both, 12.0},
                          Case{"bus volume", volume, 6.0}, Case{"trim undone", undone(trim), 0.0},
                          Case{"input gain undone", undone(gain), 0.0}}) {
        const double got = PlayThroughBus(home, song, tone, home.file(std::string(c.name) + ".wav"), c.edit, steady,
                                          "Pk lev dB", &error);
        ASSERT_FALSE(std::isnan(got)) << c.name << ": " << error;
        EXPECT_NEAR(got, unity - c.down, 0.1) << c.name;
        EXPECT_NEAR(opening(home.file(std::string(c.name) + ".wav")), unity - c.down, 0.1) << c.name << ", opening";
    }
    // The bus's mute button (16 pixels wide, 70 from the strip's right end): nothing is heard.
    const StripEdit mute = [](UiSession& ui, const UiWindow&, const UiWindow& bus) {
        return ui.Click(bus.x + bus.width - 70 + 8, bus.y + 9) ? std::string() : std::string("the mute button");
    };
    const double muted = PlayThroughBus(home, song, tone, home.file("muted.wav"), mute, "1", "Pk lev dB", &error);
    ASSERT_FALSE(std::isnan(muted)) << error;
    EXPECT_LE(muted, -90.0) << "the muted bus";
}

// ---- Peak labels ----

// The peak label's box in the bus's data row: 40 by 13 pixels, 2 in from the row's top right.
struct LabelBox {
    int left, top, right, bottom;
};
LabelBox PeakLabelBox(const UiWindow& data, const UiWindow& buses, const UiWindow& strip) {
    const int top = data.y + (strip.y - buses.y) + 2, right = data.x + data.width - 2;
    return {right - 40, top, right, top + 13};
}
int CountIn(const talvotest::UiScreenshot& shot, const LabelBox& b, uint32_t colour) {
    int n = 0;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) n += (shot.At(x, y) & 0xFFFFFF) == colour ? 1 : 0;
    return n;
}
// The read-out's colours (COLORREFs): red above 0 dB, yellow above -6 dB, else white.
constexpr uint32_t kLabelRed = 0x2040ff, kLabelYellow = 0x20ffff, kLabelWhite = 0xffffff;
uint32_t LabelColourOf(double db) { return db > 0.0 ? kLabelRed : db > -6.0 ? kLabelYellow : kLabelWhite; }
// The colour the label's text is drawn in: its smoothed edges on black are that colour scaled
// down, so each bright pixel points the way of one of the three. 0 when the bright pixels are
// fewer than 3 or do not agree.
uint32_t LabelTextColour(const talvotest::UiScreenshot& shot, const LabelBox& b) {
    auto channels = [](uint32_t c) {
        return std::array<double, 3>{double(c & 0xFF), double((c >> 8) & 0xFF), double((c >> 16) & 0xFF)};
    };
    auto cosine = [&](uint32_t p, uint32_t q) {
        const auto a = channels(p), c = channels(q);
        double dot = 0, na = 0, nc = 0;
        for (int i = 0; i < 3; ++i) dot += a[size_t(i)] * c[size_t(i)], na += a[size_t(i)] * a[size_t(i)], nc += c[size_t(i)] * c[size_t(i)];
        return dot / std::sqrt(na * nc);
    };
    uint32_t found = 0;
    int bright = 0;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const uint32_t p = shot.At(x, y) & 0xFFFFFF;
            const auto c = channels(p);
            if (std::max({c[0], c[1], c[2]}) < 100) continue;
            uint32_t best = 0;
            double score = -1;
            for (uint32_t k : {kLabelRed, kLabelYellow, kLabelWhite})
                if (cosine(p, k) > score) score = cosine(p, k), best = k;
            if (found && best != found) return 0;
            found = best;
            ++bright;
        }
    return bright >= 3 ? found : 0;
}

// The header bar's meters arrow, the first tool of the list below: 22 pixels of button, then it.
bool OpenMeterOptions(UiSession& ui) {
    const UiWindow bar = ui.WaitWindow("Track Header");
    return bar && ui.Click(bar.x + 3 + 22 + 5, bar.y + bar.height / 2 - 10 + 8) && !ui.WaitMenu("Bus &Peak Labels").empty();
}
bool MeterOptionChecked(UiSession& ui) {
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("Bus &Peak Labels"))
        if (i.text == "Bus &Peak Labels") return i.checked;
    return false;
}
bool ChooseMeterOption(UiSession& ui, const std::string& text) {
    for (const talvotest::UiMenuItem& i : ui.WaitMenu(text))
        if (i.text == text) return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}
bool ChooseBusPeakLabels(UiSession& ui) { return ChooseMeterOption(ui, "Bus &Peak Labels"); }

// The header bar's meter options switch the bus rows' peak labels on: a black box at the row's top
// right, "-INF" in white before any sound; a tone played through the bus gives the label the
// colour of the peak that sox measures on the output. The switch travels with the project.
TEST(BusPaneUi, PeakLabelsFromTheMeterOptionsShowTheBusPeakAndComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav"), out = home.file("out.wav"),
                      project = home.file("labels.tvp");
    WriteSong(song);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth 4 sine 440 gain -2").Ok());
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT", out);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
        const std::string failed = RouteToneToNewBus(ui, tone);
        ASSERT_TRUE(failed.empty()) << failed << ": " << ui.Error() << ui.WindowList();
        const UiWindow data = ui.WaitWindow("Bus Data"), buses = ui.WaitWindow("Buses"), strip = Named(ui, "Bus 1");
        ASSERT_TRUE(data && buses && strip && ui.WaitIdle()) << ui.Error();
        const LabelBox box = PeakLabelBox(data, buses, strip);
        EXPECT_EQ(CountIn(ui.Screenshot(), box, 0), 0) << "no label before they are asked for";

        ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
        EXPECT_FALSE(MeterOptionChecked(ui));
        ASSERT_TRUE(ChooseBusPeakLabels(ui)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the label of no sound yet", [&] {
            const talvotest::UiScreenshot shot = ui.Screenshot();
            return CountIn(shot, box, 0) > 200 && LabelTextColour(shot, box) == kLabelWhite;
        }));

        ASSERT_TRUE(PlayForSeconds(ui, out, 4.5)) << ui.Error();
        const double peak = SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n stats 2>&1"), "Pk lev dB");
        ASSERT_FALSE(std::isnan(peak));
        // Well inside one band of the read-out's colours, whatever the pan law.
        ASSERT_TRUE(std::fabs(peak) > 0.5 && std::fabs(peak + 6.0) > 0.5) << peak;
        const uint32_t expected = LabelColourOf(peak);
        EXPECT_TRUE(ui.WaitFor("the label in the colour of the peak", [&] {
            return LabelTextColour(ui.Screenshot(), box) == expected;
        })) << "peak " << peak << " dB";
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ui.Quit();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    const UiWindow data = ui.WaitWindow("Bus Data"), buses = ui.WaitWindow("Buses");
    ASSERT_TRUE(data && buses && ui.WaitWindow("Bus 1")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const LabelBox box = PeakLabelBox(data, buses, Named(ui, "Bus 1"));
    EXPECT_TRUE(ui.WaitFor("the label again", [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        return CountIn(shot, box, 0) > 200 && LabelTextColour(shot, box) == kLabelWhite;
    }));
    ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
    EXPECT_TRUE(MeterOptionChecked(ui));
    ASSERT_TRUE(ChooseBusPeakLabels(ui)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no label", [&] { return CountIn(ui.Screenshot(), box, 0) == 0; }));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Either peak-label switch is kept with the project: each changes it (the title's mark), and the
// project saved is unchanged again, before the other switch.
TEST(BusPaneUi, EachPeakLabelSwitchChangesTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), project = home.file("switch.tvp");
    WriteSong(song);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("switch.tvp - Track")) << ui.Error();
    for (const char* item : {"Bus &Peak Labels", "&Clip Peak Labels", "Bus &Peak Labels"}) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(OpenMeterOptions(ui) && ChooseMeterOption(ui, item)) << ui.Error();
        EXPECT_TRUE(ui.WaitWindow("switch.tvp* - Track")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitNoWindow("switch.tvp* - Track")) << ui.Error();
    }
    ui.Quit();
}

// The header bar's Clip Peak Labels puts the same label at the top right of every audio track's
// row in the clips pane: "-INF" in white before any sound, then the colour of the peak sox
// measures on the output once the tone has played; the MIDI track's row below gets none. The
// switch comes back with the project, and the item again takes the labels away.
TEST(BusPaneUi, ClipPeakLabelsShowEachAudioTracksPeakInItsRowAndComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav"), out = home.file("out.wav"),
                      project = home.file("cliplabels.tvp");
    WriteSong(song, 0);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth 4 sine 440 gain -2").Ok());
    // The label boxes of the audio row and of the MIDI track's row below it.
    const auto boxes = [](UiSession& ui) {
        const UiWindow clips = ui.WaitWindow("Clips"), tracks = ui.WaitWindow("Tracks");
        const int right = clips.x + clips.width - 2;
        const auto box = [&](const std::string& name) {
            const int top = clips.y + (Named(ui, name).y - tracks.y) + 2;
            return LabelBox{right - 40, top, right, top + 13};
        };
        return std::pair<LabelBox, LabelBox>{box("lr"), box("Track 2")};
    };
    const auto labelled = [](const talvotest::UiScreenshot& shot, const LabelBox& b, uint32_t colour) {
        return CountIn(shot, b, 0) > 200 && LabelTextColour(shot, b) == colour;
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT", out);
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
        ASSERT_TRUE(ImportTone(ui, tone) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        const auto [audio, midi] = boxes(ui);
        EXPECT_EQ(CountIn(ui.Screenshot(), audio, 0), 0) << "no label before they are asked for";
        ASSERT_TRUE(OpenMeterOptions(ui) && ChooseMeterOption(ui, "&Clip Peak Labels")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the label of no sound yet", [&] { return labelled(ui.Screenshot(), audio, kLabelWhite); }));
        EXPECT_EQ(CountIn(ui.Screenshot(), midi, 0), 0) << "a MIDI row has no label";

        ASSERT_TRUE(PlayForSeconds(ui, out, 4.5)) << ui.Error();
        const double peak = SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n stats 2>&1"), "Pk lev dB");
        ASSERT_FALSE(std::isnan(peak));
        ASSERT_TRUE(std::fabs(peak) > 0.5 && std::fabs(peak + 6.0) > 0.5) << peak;
        EXPECT_TRUE(ui.WaitFor("the label in the colour of the peak", [&] {
            return labelled(ui.Screenshot(), audio, LabelColourOf(peak));
        })) << "peak " << peak << " dB";
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        ui.Quit();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("lr") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const LabelBox audio = boxes(ui).first;
    EXPECT_TRUE(ui.WaitFor("the label again", [&] { return labelled(ui.Screenshot(), audio, kLabelWhite); }));
    ASSERT_TRUE(OpenMeterOptions(ui) && ChooseMeterOption(ui, "&Clip Peak Labels")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("no label", [&] { return CountIn(ui.Screenshot(), audio, 0) == 0; }));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The session of a meter test: a song of no tracks with the meters tool first on the header bar,
// a stereo 1 kHz tone of the seconds at -12 dB imported and routed to a new bus "Bus 1", the
// output captured to out when it is given.
void StartToneThroughBus(const talvotest::TempDir& home, int seconds, const std::string& out,
                         std::unique_ptr<UiSession>* session) {
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav");
    WriteSong(song, 0);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth " + std::to_string(seconds) +
                                   " sine 1000 gain -12")
                    .Ok());
    *session = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    UiSession& ui = **session;
    if (!out.empty()) ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
    const std::string failed = RouteToneToNewBus(ui, tone);
    ASSERT_TRUE(failed.empty()) << failed << ": " << ui.Error() << ui.WindowList();
}

// An item of the header bar's meter options open on the screen (null when it is not there).
const talvotest::UiMenuItem* MeterItem(const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    for (const talvotest::UiMenuItem& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// The header bar's meter options with one group's submenu opened from them: its items.
std::vector<talvotest::UiMenuItem> OpenMeterGroup(UiSession& ui, const std::string& group) {
    if (!OpenMeterOptions(ui)) return {};
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Bus &Peak Labels");
    const talvotest::UiMenuItem* popup = MeterItem(items, group);
    if (!popup || !popup->popup || !ui.Click((popup->left + popup->right) / 2, (popup->top + popup->bottom) / 2)) return {};
    return ui.WaitMenu("90 dB");
}

// A meter's frame (RGB 20 20 20 at its four corners) fills the rectangle.
bool MeterFramed(const talvotest::UiScreenshot& shot, int left, int top, int right, int bottom) {
    for (const auto& [x, y] : {std::pair{left, top}, std::pair{right - 1, top}, std::pair{left, bottom - 1},
                               std::pair{right - 1, bottom - 1}})
        if ((shot.At(x, y) & 0xFFFFFF) != 0x202020u) return false;
    return true;
}

// A peak reset names its strip: a double click on the tone's track's peak read-out (in its title
// band, 95 before the strip's right end, 24 by 14) clears that read-out and leaves the bus's peak
// label as the tone left it; Reset All Meters from the header bar's meter options clears the
// label too.
TEST(BusPaneUi, ATracksPeakResetLeavesTheBussPeakAndResetAllMetersClearsIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), tone = home.file("lr.wav"), out = home.file("out.wav");
    WriteSong(song);
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 '" + tone + "' synth 10 sine 440 gain -2").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
    const std::string failed = RouteToneToNewBus(ui, tone);
    ASSERT_TRUE(failed.empty()) << failed << ": " << ui.Error() << ui.WindowList();
    const UiWindow data = ui.WaitWindow("Bus Data"), buses = ui.WaitWindow("Buses"), bus = Named(ui, "Bus 1"),
                   track = Named(ui, "lr");
    ASSERT_TRUE(data && buses && bus && track && ui.WaitIdle()) << ui.Error();
    const LabelBox box = PeakLabelBox(data, buses, bus);
    ASSERT_TRUE(OpenMeterOptions(ui) && ChooseBusPeakLabels(ui)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the label of no sound yet", [&] { return LabelTextColour(ui.Screenshot(), box) == kLabelWhite; }));
    const int readoutX = track.x + track.width - 95, readoutY = track.y + 2;
    const auto readout = [&](const talvotest::UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = readoutY; y < readoutY + 14; ++y)
            for (int x = readoutX; x < readoutX + 24; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
        return pixels;
    };
    const std::vector<uint32_t> blank = readout(ui.Screenshot());

    // Stopped while the tone still plays, so the transport menu's Stop is there and closes it.
    ASSERT_TRUE(PlayForSeconds(ui, out, 2.0) && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    // About -2 dB, whatever the pan law: the label's yellow, and the track's read-out shows it.
    ASSERT_TRUE(ui.WaitFor("the bus's peak", [&] { return LabelTextColour(ui.Screenshot(), box) == kLabelYellow; }));
    ASSERT_NE(readout(ui.Screenshot()), blank) << "the track's reading";

    ASSERT_TRUE(ui.DoubleClick(readoutX + 12, readoutY + 7)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the track's reading cleared", [&] { return readout(ui.Screenshot()) == blank; }) && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(LabelTextColour(ui.Screenshot(), box), kLabelYellow) << "the bus kept its peak";

    ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
    bool chosen = false;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("&Reset All Meters"))
        if (i.text == "&Reset All Meters")
            chosen = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    ASSERT_TRUE(chosen) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the label of no sound again", [&] { return LabelTextColour(ui.Screenshot(), box) == kLabelWhite; }));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Two seconds of the song played and stopped: the peak of the output as sox measures it, NaN
// when there is no output or the play failed.
double PlayedPeak(UiSession& ui, const std::string& out) {
    if (!PlayForSeconds(ui, out, 2.0)) return NAN;
    return SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n stats 2>&1"), "Pk lev dB");
}

// The header bar's meter options put the bus strips' meters down their right side too: a bar of
// two channels (5 pixels each), 10 wide, 2 in from the strip's right edge, from the 18-pixel
// title band to 1 above the foot, in place of the one along the foot (2 in from either side, 10
// high, 3 above the foot). It fills from its foot up: a tone through the bus lights, on the
// strip's 60 dB range, (60 + peak) / 60 of its length (its height less 5), the peak as sox
// measures the output (the song's one note silent); set to 24 dB from the bus meters' options,
// (24 + peak) / 24.
TEST(BusPaneUi, TheBusMeterGoesDownTheSideFromTheMeterOptionsAndShowsTheBussLevel) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string out = home.file("out.wav");
    std::unique_ptr<UiSession> session;
    ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 8, out, &session));
    UiSession& ui = *session;
    const UiWindow strip = Named(ui, "Bus 1");
    ASSERT_TRUE(strip && ui.WaitIdle()) << ui.Error();
    const auto framed = MeterFramed;
    const int footLeft = strip.x + 2, footRight = strip.x + strip.width - 2, footBottom = strip.y + strip.height - 3;
    const int sideRight = strip.x + strip.width - 2, sideLeft = sideRight - 10, sideTop = strip.y + 18,
              sideBottom = strip.y + strip.height - 1;
    EXPECT_TRUE(ui.WaitFor("the meter along the foot",
                           [&] { return framed(ui.Screenshot(), footLeft, footBottom - 10, footRight, footBottom); }));
    EXPECT_FALSE(framed(ui.Screenshot(), sideLeft, sideTop, sideRight, sideBottom)) << "no side meter first";

    ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
    bool chosen = false;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("Meters Down the &Side"))
        if (i.text == "Meters Down the &Side")
            chosen = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    ASSERT_TRUE(chosen) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bus meter down the side",
                           [&] { return framed(ui.Screenshot(), sideLeft, sideTop, sideRight, sideBottom); }))
        << ui.Error();
    EXPECT_FALSE(framed(ui.Screenshot(), footLeft, footBottom - 10, footRight, footBottom)) << "the foot meter is gone";
    // The first channel's column: from the frame's row up, where the lit part ends the unlit
    // colour of the quiet meter (nothing played yet) begins.
    const int x = sideLeft + 2, yB = sideBottom - 1, length = (sideBottom - sideTop) - 5;
    const uint32_t unlit = ui.PixelAt(x, yB - 1) & 0xFFFFFF;
    const auto litTop = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        int y = yB;
        while (y > yB - length && (shot.At(x, y - 1) & 0xFFFFFF) != unlit) --y;
        return y;
    };
    EXPECT_EQ(litTop(), yB) << "lit before any sound";

    // The level through the bus, as the output has it.
    const double peak = PlayedPeak(ui, out);
    ASSERT_TRUE(peak < -1.0 && peak > -50.0) << peak << ": " << ui.Error();

    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.WaitIdle()) << ui.Error();
    const int want = yB - int(double(length) * (60.0 + peak) / 60.0 + 0.5);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    int seen = -1, highest = yB;
    EXPECT_TRUE(ui.WaitFor("the side bar at the bus's level", [&] {
        seen = litTop();
        highest = std::min(highest, seen);
        return std::abs(seen - want) <= 1;
    })) << "lit up to " << yB - seen << " of " << length << ", want " << yB - want << " for " << peak << " dB; at most " << yB - highest;
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();

    // The bus meters' options at 24 dB: the meter takes the range at once, (24 + peak) / 24 lit.
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<talvotest::UiMenuItem> group = OpenMeterGroup(ui, "B&us Meter Options");
    const talvotest::UiMenuItem* range = MeterItem(group, "24 dB");
    ASSERT_TRUE(range && ui.Click((range->left + range->right) / 2, (range->top + range->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.WaitIdle()) << ui.Error();
    const int narrow = yB - int(double(length) * (24.0 + peak) / 24.0 + 0.5);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the side bar at the bus's level of 24 dB", [&] {
        seen = litTop();
        return std::abs(seen - narrow) <= 1;
    })) << "lit up to " << yB - seen << " of " << length << ", want " << yB - narrow << " for " << peak << " dB";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A bus strip's meter down its side (as the test above draws it): its first channel's column,
// lit from the frame's row up to the level, the unlit colour of the quiet meter above.
struct SideMeter {
    int left = 0, top = 0, right = 0, bottom = 0, x = 0, yB = 0, length = 0;
    uint32_t unlit = 0;
    explicit SideMeter(const UiWindow& strip)
        : left(strip.x + strip.width - 12), top(strip.y + 18), right(strip.x + strip.width - 2),
          bottom(strip.y + strip.height - 1), x(left + 2), yB(bottom - 1), length(bottom - top - 5) {}
    bool Shown(UiSession& ui) const { return MeterFramed(ui.Screenshot(), left, top, right, bottom); }
    // Read while nothing plays.
    void ReadUnlit(UiSession& ui) { unlit = ui.PixelAt(x, yB - 1) & 0xFFFFFF; }
    int LitTop(UiSession& ui) const {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        int y = yB;
        while (y > yB - length && (shot.At(x, y - 1) & 0xFFFFFF) != unlit) --y;
        return y;
    }
    // The row a peak lights up to on a range of db decibels: (db + peak) / db of the length.
    int RowOf(double peak, int db) const { return yB - int(double(length) * (double(db) + peak) / double(db) + 0.5); }
};

// The song played from its start until the meter is lit to the row; stopped in any case.
bool LitWhilePlaying(UiSession& ui, const SideMeter& meter, int row, const std::string& what, int* seen) {
    if (!ui.Key("ctrl+Home") || !ui.WaitIdle() || !ui.OpenMenu("tp")) return false;
    const bool lit = ui.WaitFor(what, [&] {
        *seen = meter.LitTop(ui);
        return std::abs(*seen - row) <= 1;
    });
    return ui.StopTransport() && lit;
}

// An item of an open menu clicked; false when it is not there.
bool ClickMenuItem(UiSession& ui, const talvotest::UiMenuItem* item) {
    return item && ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2) && ui.WaitMenuClosed();
}

// The meter words of the saved project's track and bus rows, read with python: the track row's
// meter mode, input meter mode, range and input range (in dB), then each strip's range, mode and
// option bits, and the audio strips' input meters' the same; the bus row's mode, range, saved
// flags (bits 0 and 1 exchanged), meter point and switch B, then its strips' as above.
constexpr const char* kMeterWordsScript = R"PY(
import struct, sys, uuid
b = open(sys.argv[1], 'rb').read()
def block(tag):
    at = b.find(uuid.UUID(tag).bytes_le)
    assert at >= 0, tag
    size, = struct.unpack_from('<I', b, at + 16)
    return b[at:at + 20 + size]
u32 = lambda blk, o: struct.unpack_from('<I', blk, o)[0]
def each(blk, tag, first):
    out, key = [], uuid.UUID(tag).bytes_le
    o = blk.find(key)
    while o >= 0:
        out.append('/'.join(str(u32(blk, o + first + 4 * k)) for k in (0, 1, 3)))
        o = blk.find(key, o + 16)
    return ','.join(out)
base = lambda blk: each(blk, '04A44C6D-DF97-4055-BA73-90DD53F77A3C', 57)
t = block('8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1')
bus = block('3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1')
tail = 52 + u32(bus, 48)
print('tracks', u32(t, 32), u32(t, 36), u32(t, 40), u32(t, 44), base(t), 'input', each(t, '07BA021E-6E85-4297-9F0C-8AD0E2593A65', 28))
print('buses', u32(bus, 28), u32(bus, 32), u32(bus, 40), u32(bus, tail), u32(bus, tail + 12), base(bus))
)PY";

// The bus meters' range chosen from the meter options goes with the project: reopened, the bus
// strip's side meter lights (24 + peak) / 24 of its length for the tone, the peak as sox measures
// the output. Changed to 42 dB, a bus added after it meters on 42 dB, (42 + peak) / 42, down its
// side as the row's meters are, and saved holds the row's range, mode and flags.
TEST(BusPaneUi, TheBusMetersRangeComesBackWithTheProjectAndABusAddedLaterTakesTheRowsRange) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string out = home.file("out.wav"), project = home.file("range.tvp");
    {
        std::unique_ptr<UiSession> session;
        ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 8, "", &session));
        UiSession& ui = *session;
        ASSERT_TRUE(Named(ui, "Bus 1") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
        ASSERT_TRUE(ClickMenuItem(ui, MeterItem(ui.WaitMenu("Meters Down the &Side"), "Meters Down the &Side")))
            << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the side meter", [&] { return SideMeter(Named(ui, "Bus 1")).Shown(ui); })) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && ClickMenuItem(ui, MeterItem(OpenMeterGroup(ui, "B&us Meter Options"), "24 dB")))
            << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project) && ui.WaitIdle()) << ui.Error();
        ui.Quit();
    }
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Bus 1") && ui.WaitWindow("lr") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    SideMeter first(Named(ui, "Bus 1"));
    ASSERT_TRUE(ui.WaitFor("the side meter again", [&] { return first.Shown(ui); })) << ui.Error();
    first.ReadUnlit(ui);
    EXPECT_EQ(first.LitTop(ui), first.yB) << "lit before any sound";

    const double peak = PlayedPeak(ui, out);
    ASSERT_TRUE(peak < -1.0 && peak > -50.0) << peak << ": " << ui.Error();
    int seen = -1;
    EXPECT_TRUE(LitWhilePlaying(ui, first, first.RowOf(peak, 24), "the saved 24 dB range", &seen))
        << "lit up to " << first.yB - seen << " of " << first.length << ", want "
        << first.yB - first.RowOf(peak, 24) << " for " << peak << " dB (60 dB: " << first.yB - first.RowOf(peak, 60)
        << ")";

    ASSERT_TRUE(ui.WaitIdle() && ClickMenuItem(ui, MeterItem(OpenMeterGroup(ui, "B&us Meter Options"), "42 dB")))
        << ui.Error();
    // The maximized strip fills the row: the bus comes from its own menu.
    const UiWindow strip = Named(ui, "Bus 1");
    ASSERT_TRUE(ui.Click(BusRow::MoveX(strip), strip.y + 9, 3) && !ui.WaitMenu("Insert &Bus").empty() && ui.Key("b") &&
                ui.WaitMenuClosed() && ui.WaitWindow("Bus 2") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    // The first hidden from its menu, so the new one has the row.
    ASSERT_TRUE(ui.Click(BusRow::MoveX(strip), strip.y + 9, 3) && !ui.WaitMenu("&Hide Bus").empty() && ui.Key("h") &&
                ui.WaitMenuClosed() && ui.WaitFor("the first bus hidden", [&] { return Named(ui, "Bus 2").y == strip.y; }) &&
                ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const std::string routed = RouteTrackTo(ui, "Bus 2");
    ASSERT_TRUE(routed.empty() && ui.WaitIdle()) << routed << ": " << ui.Error();
    SideMeter added(Named(ui, "Bus 2"));
    ASSERT_TRUE(ui.WaitFor("the new bus's meter down its side", [&] { return added.Shown(ui); }))
        << ui.Error() << " at " << added.left << "," << added.top << " " << added.right << "," << added.bottom;
    added.ReadUnlit(ui);
    // The check tells the ranges apart: the row's 42 dB from the strip's own 60.
    EXPECT_GT(std::abs(added.RowOf(peak, 42) - added.RowOf(peak, 60)), 2) << added.length << " long";
    EXPECT_TRUE(LitWhilePlaying(ui, added, added.RowOf(peak, 42), "the new bus on 42 dB", &seen))
        << "lit up to " << added.yB - seen << " of " << added.length << ", want "
        << added.yB - added.RowOf(peak, 42) << " for " << peak << " dB (60 dB: " << added.yB - added.RowOf(peak, 60)
        << ")";
    // The bar passes every row on its way up, whatever its range: the saved strips tell. Both
    // bus strips hold the row's range, mode and flags (saved with bits 0 and 1 exchanged).
    const std::string again = home.file("added.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", again) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    std::ofstream(home.file("words.py")) << kMeterWordsScript;
    const talvotest::ToolRun words = talvotest::RunTool("python3 '" + home.file("words.py") + "' '" + again + "' 2>&1");
    ASSERT_TRUE(words.Ok()) << words.out;
    std::istringstream lines(words.out);
    std::string line, busLine;
    while (std::getline(lines, line))
        if (line.rfind("buses ", 0) == 0) busLine = line;
    std::istringstream fields(busLine);
    std::string tag, strips;
    unsigned mode = 0, range = 0, saved = 0, point = 0, switchB = 0;
    ASSERT_TRUE(fields >> tag >> mode >> range >> saved >> point >> switchB >> strips) << words.out;
    EXPECT_EQ(range, 42u);
    const unsigned flags = (saved & ~3u) | ((saved & 1u) << 1) | ((saved & 2u) >> 1);
    const std::string row = "42/" + std::to_string(mode) + "/" + std::to_string(flags);
    EXPECT_EQ(strips, row + "," + row) << "each bus strip's range/mode/flags, the row's " << row;
}

// The header bar's meters button (the first tool, 22 pixels wide, left of its arrow) takes every
// strip's meter away and gives it back. The meter options switch the track strips' meters and
// the bus strips' meters each on their own, every switch checked while a strip of its kind shows
// its meter; with none shown the button gives them all back. Each meter is seen by its frame at
// the strip's foot: the track's 14 high, the bus's 10 high, 2 in from the sides.
TEST(BusPaneUi, TheMetersButtonAndTheMeterOptionsShowAndHideTheStripsMeters) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    std::unique_ptr<UiSession> session;
    ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 2, "", &session));
    UiSession& ui = *session;
    const UiWindow track = Named(ui, "lr"), bus = Named(ui, "Bus 1"), bar = ui.WaitWindow("Track Header");
    ASSERT_TRUE(track && bus && bar && ui.WaitIdle()) << ui.Error();
    const auto frameAt = MeterFramed;
    // "T" while the track's meter shows, "B" while the bus's does.
    const auto shown = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        const int trackBottom = track.y + track.height - 2, busBottom = bus.y + bus.height - 3;
        return std::string(frameAt(shot, track.x + 2, trackBottom - 14, track.x + track.width - 2, trackBottom) ? "T" : "-") +
               (frameAt(shot, bus.x + 2, busBottom - 10, bus.x + bus.width - 2, busBottom) ? "B" : "-");
    };
    std::string seen;
    const auto expectShown = [&](const std::string& what, const std::string& want) {
        EXPECT_TRUE(ui.WaitFor(what, [&] { return (seen = shown()) == want; })) << what << ": " << seen;
    };
    const int buttonY = bar.y + bar.height / 2 - 10 + 8;
    expectShown("both meters at first", "TB");
    ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
    expectShown("no meter after the button", "--");
    ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
    expectShown("both meters back after the button", "TB");

    // Each switch of the options with the checks it shows first, then what is left shown. The
    // input meters show only while a track is armed: switched off they change nothing here, but
    // the button counts them.
    struct MeterStep {
        const char* item;  // null: the checks only
        bool trackChecked, inputChecked, busChecked;
        const char* left;
    };
    const MeterStep steps[] = {{"Track &Meters", true, true, true, "-B"},
                 {"&Bus Meters", false, true, true, "--"},
                 {"Track &Input Meters", false, true, false, "--"},
                 {nullptr, false, false, false, "--"}};
    const auto options = [&](const MeterStep& step) {
        SCOPED_TRACE(step.item ? step.item : "the checks");
        ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Track &Meters");
        const talvotest::UiMenuItem *trackItem = MeterItem(items, "Track &Meters"),
                                    *inputItem = MeterItem(items, "Track &Input Meters"),
                                    *busItem = MeterItem(items, "&Bus Meters");
        ASSERT_TRUE(trackItem && inputItem && busItem) << ui.WindowList();
        EXPECT_EQ(trackItem->checked, step.trackChecked);
        EXPECT_EQ(inputItem->checked, step.inputChecked);
        EXPECT_EQ(busItem->checked, step.busChecked);
        if (!step.item) {
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
            return;
        }
        const talvotest::UiMenuItem* chosen = MeterItem(items, step.item);
        ASSERT_TRUE(ui.Click((chosen->left + chosen->right) / 2, (chosen->top + chosen->bottom) / 2) && ui.WaitMenuClosed())
            << ui.Error();
        expectShown(std::string("after ") + step.item, step.left);
    };
    for (const auto& step : steps) ASSERT_NO_FATAL_FAILURE(options(step));
    // No switch on: the button gives every meter back and checks every switch.
    ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
    expectShown("both meters back with no switch on before", "TB");
    ASSERT_NO_FATAL_FAILURE(options(MeterStep{nullptr, true, true, true, "TB"}));

    // The bus strip's own Show Meters (its menu, from a right click on its title band) is what the
    // bus switch reads: off there, the switch shows unchecked, and the button then still takes
    // the track's meter away.
    ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, bus.y + 6, 3)) << ui.Error();
    const std::vector<talvotest::UiMenuItem> own = ui.WaitMenu("Show &Meters");
    const talvotest::UiMenuItem* showMeters = MeterItem(own, "Show &Meters");
    ASSERT_TRUE(showMeters && showMeters->checked) << ui.WindowList();
    ASSERT_TRUE(ui.Click((showMeters->left + showMeters->right) / 2, (showMeters->top + showMeters->bottom) / 2) &&
                ui.WaitMenuClosed())
        << ui.Error();
    expectShown("the bus's own meter off", "T-");
    ASSERT_NO_FATAL_FAILURE(options(MeterStep{nullptr, true, true, false, "T-"}));
    ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
    expectShown("no meter after the button", "--");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The meters button switches the meters under a meter pause that ends with the switch: with the
// tone playing through the bus, the track's and the bus's meters taken away and given back light
// up with the level again at once, the song playing on throughout. A meter counts as lit while
// a quarter of the inside of its frame differs from its quiet picture before the song played.
TEST(BusPaneUi, MetersSwitchedOffAndOnWhilePlayingShowTheLevelAgain) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string out = home.file("out.wav");
    std::unique_ptr<UiSession> session;
    ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 30, out, &session));
    UiSession& ui = *session;
    const UiWindow track = Named(ui, "lr"), bus = Named(ui, "Bus 1"), bar = ui.WaitWindow("Track Header");
    ASSERT_TRUE(track && bus && bar && ui.WaitIdle()) << ui.Error();
    // Each meter's frame at its strip's foot: the track's 14 high, the bus's 10, 2 in from the sides.
    struct Meter {
        const char* name;
        int left, top, right, bottom;
        std::vector<uint32_t> quiet;
    };
    const int trackBottom = track.y + track.height - 2, busBottom = bus.y + bus.height - 3;
    Meter meters[] = {{"the track's", track.x + 2, trackBottom - 14, track.x + track.width - 2, trackBottom, {}},
                      {"the bus's", bus.x + 2, busBottom - 10, bus.x + bus.width - 2, busBottom, {}}};
    const auto inside = [](const talvotest::UiScreenshot& shot, const Meter& m) {
        std::vector<uint32_t> px;
        for (int y = m.top + 1; y < m.bottom - 1; ++y)
            for (int x = m.left + 1; x < m.right - 1; ++x) px.push_back(shot.At(x, y) & 0xFFFFFF);
        return px;
    };
    const auto framed = [](const talvotest::UiScreenshot& shot, const Meter& m) {
        return MeterFramed(shot, m.left, m.top, m.right, m.bottom);
    };
    std::string seen;
    // "L" for a lit meter, "Q" for a quiet one, "-" for none; the track's first.
    const auto state = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        std::string out;
        for (const Meter& m : meters) {
            if (!framed(shot, m)) {
                out += "-";
                continue;
            }
            const std::vector<uint32_t> now = inside(shot, m);
            size_t differ = 0;
            for (size_t i = 0; i < now.size() && i < m.quiet.size(); ++i) differ += now[i] != m.quiet[i];
            out += differ * 4 >= now.size() ? "L" : "Q";
        }
        return out;
    };
    const auto expect = [&](const std::string& what, const std::string& want) {
        EXPECT_TRUE(ui.WaitFor(what, [&] { return (seen = state()) == want; })) << what << ": " << seen;
    };
    ASSERT_TRUE(ui.WaitFor("both meters", [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        return framed(shot, meters[0]) && framed(shot, meters[1]);
    })) << ui.Error();
    {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        for (Meter& m : meters) m.quiet = inside(shot, m);
    }
    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    ASSERT_TRUE(start > 0 && rate > 0) << "no output";
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    expect("both meters lit by the tone", "LL");
    const int buttonY = bar.y + bar.height / 2 - 10 + 8;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
        expect("no meter after the button", "--");
        const off_t before = FileSize(out);
        ASSERT_TRUE(ui.Click(bar.x + 3 + 11, buttonY)) << ui.Error();
        expect("both meters back and lit", "LL");
        EXPECT_TRUE(ui.WaitFor("the song plays on", [&] { return FileSize(out) >= before + off_t(rate / 2); }));
    }
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// ---- The title band ----

// A bus strip's band: skin 2438 (RGB 2e333b) across it, skin 2355 (RGB 23272d) over its first 35
// pixels, the name on screen colour 85 and, 4 pixels right of the name, an etched separator.
TEST(BusPaneUi, TheTitleBandShowsItsSkinsAndASeparatorRightOfTheName) {
    TALVO_REQUIRE_UI_SESSION();
    SongWithBusRow session;
    ASSERT_TRUE(session.Start()) << session.ui.Error();
    UiSession& ui = session.ui;
    BusRow& row = session.row;
    ASSERT_TRUE(row.Add("b", "Add &Bus") && ui.WaitWindow("Bus 1") && ui.WaitIdle()) << ui.Error();
    constexpr uint32_t kBand = 0x3b332e, kNumber = 0x2d2723;
    const UiWindow s = Named(ui, "Bus 1");
    talvotest::UiScreenshot shot;
    int nameRight = -1;
    ASSERT_TRUE(ui.WaitFor("the name band", [&] {
        shot = ui.Screenshot();
        return (nameRight = talvotest::StripNameRight(shot, s, kNameBand)) > 0;
    })) << ui.Error();
    auto at = [&](int x, int y) { return shot.At(s.x + x, s.y + y) & 0xFFFFFF; };
    for (const auto& [x, y] : {std::pair{0, 0}, {34, 0}, {34, 17}, {1, 9}}) EXPECT_EQ(at(x, y), kNumber) << x << "," << y;
    for (const auto& [x, y] : {std::pair{35, 0}, {35, 17}, {nameRight + 6, 9}}) EXPECT_EQ(at(x, y), kBand) << x << "," << y;
    EXPECT_TRUE(talvotest::TitleSeparatorAt(shot, s, nameRight + 4)) << "name ends at " << nameRight;
    EXPECT_EQ(at(nameRight + 3, 3), kBand) << "the separator's column is its own";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A bitmap of the program's resource list as its drawing gives its pixels (COLORREFs): "cross"
// (its first colour on the middle column and row, the second elsewhere) or "gradient" of one
// colour. Width 0 when the list has no such bitmap the test can draw.
struct ResourceBitmap {
    int width = 0, height = 0;
    std::string drawing;
    uint32_t first = 0, second = 0;
    uint32_t At(int x, int y) const {
        if (drawing == "cross") return x == width / 2 || y == height / 2 ? first : second;
        return first;
    }
};
ResourceBitmap ReadResourceBitmap(int id) {
    std::ifstream list(std::string(TALVO_TEST_DATA) + "/../../resources/ZIZIZU14/bitmaps.txt");
    const auto colour = [](const std::string& hex) {
        const uint32_t rgb = uint32_t(std::stoul(hex, nullptr, 16));
        return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16);
    };
    for (std::string line; std::getline(list, line);) {
        std::istringstream words(line);
        std::string kind, c1, c2;
        int at = -1;
        ResourceBitmap b;
        if (!(words >> kind >> at >> b.drawing >> b.width >> b.height >> c1 >> c2) || kind != "bitmap" || at != id) continue;
        b.first = colour(c1);
        b.second = colour(c2);
        if (b.drawing == "cross" || (b.drawing == "gradient" && b.first == b.second)) return b;
        break;
    }
    return ResourceBitmap{};
}

// The number box of a bus strip: the band's first 35 pixels, 18 high, skin 2355 under skin 2437
// (tiled from its left, magenta clear) while the bus is selected; the name control covers part of
// it, and a pixel that shows neither skin's colour is taken as covered. Per strip of the names,
// top first: 'x' the box shows the mark (at least 4 of its pixels in sight), '-' the bare box, '?'
// neither.
std::string NumberBoxMarks(UiSession& ui, BusRow& row, const std::vector<std::string>& names) {
    static const ResourceBitmap box = ReadResourceBitmap(2355), mark = ReadResourceBitmap(2437);
    constexpr uint32_t kClear = 0xFF00FF;
    if (!box.width || !mark.width) return "no skins in the resource list";
    const talvotest::UiScreenshot shot = ui.Screenshot();
    std::string out;
    for (const std::string& name : names) {
        const UiWindow s = row.Strip(name);
        bool bare = bool(s), marked = bool(s);
        int markSeen = 0;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 35; ++x) {
                const uint32_t seen = shot.At(s.x + x, s.y + y) & 0xFFFFFF, ground = box.At(x, y),
                               skin = mark.At(x % mark.width, y % mark.height);
                if (seen != ground && seen != mark.first) continue;
                bare = bare && seen == ground;
                marked = marked && seen == (skin == kClear ? ground : skin);
                markSeen += skin != kClear;
            }
        out += marked && markSeen >= 4 ? 'x' : bare ? '-' : '?';
    }
    return out;
}
const std::vector<std::string> kThreeBuses = {"Bus 1", "Bus 2", "Bus 3"};

// A press on a bus strip's number corner (the lower-left corner of the band's first 35 pixels)
// selects the bus alone (a press on a selected one among others too), Shift the buses from the
// last press's one when that is selected, Ctrl flips one, and a press on the only selected bus
// lets it go; a selected bus's number box carries skin 2437. A press elsewhere on the number box
// selects nothing.
TEST(BusPaneUi, TheNumberCornerSelectsBusesAndTheSelectedOnesAreMarked) {
    TALVO_REQUIRE_UI_SESSION();
    SongWithBusRow session;
    ASSERT_TRUE(session.Start()) << session.ui.Error();
    UiSession& ui = session.ui;
    BusRow& row = session.row;
    ASSERT_TRUE(row.AddThree()) << ui.Error() << ui.WindowList();
    auto marks = [&] { return NumberBoxMarks(ui, row, kThreeBuses); };
    auto corner = [&](const char* name, const std::string& modifier) {
        const UiWindow s = row.Strip(name);
        // Above the band's bottom 3 pixels, which grab the strip's edge.
        return modifier.empty() ? ui.Click(s.x + 1, s.y + 13) : ui.ClickWith(s.x + 1, s.y + 13, modifier);
    };
    ASSERT_EQ(marks(), "---");
    struct Step {
        const char* bus;
        std::string modifier, after;
    };
    // No two presses in a row on one strip, which would make a double click.
    const Step steps[] = {
        {"Bus 1", "", "x--"},     {"Bus 3", "shift", "xxx"}, {"Bus 2", "", "-x-"},     {"Bus 1", "ctrl", "xx-"},
        {"Bus 2", "", "-x-"},     {"Bus 3", "ctrl", "-xx"},  {"Bus 2", "ctrl", "--x"}, {"Bus 3", "", "---"},
        {"Bus 1", "ctrl", "x--"}, {"Bus 2", "shift", "xx-"}, {"Bus 3", "ctrl", "xxx"}, {"Bus 2", "shift", "-xx"},
        {"Bus 3", "", "--x"},     {"Bus 2", "ctrl", "-xx"},  {"Bus 1", "ctrl", "xxx"}, {"Bus 3", "ctrl", "xx-"},
        // The last press's bus is not selected: Shift adds one.
        {"Bus 1", "shift", "xx-"},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(corner(step.bus, step.modifier)) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(step.after, [&] { return marks() == step.after; }))
            << step.modifier << " " << step.bus << ": " << marks();
    }
    // The number box beyond its corner is the band: no selection.
    const UiWindow first = row.Strip("Bus 1");
    ASSERT_TRUE(ui.Click(first.x + 20, first.y + 4)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(marks(), "xx-");
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A press on a number corner dragged over the other strips: while the button is held the strips
// from the pressed one to the one under the mouse are selected and the ones left again let go,
// also when one move jumps across the pressed strip; the release keeps what the drag made. A
// drag from a Ctrl press gives the strips it passes the state the press gave its own.
TEST(BusPaneUi, ADragFromTheNumberCornerSelectsTheStripsItPasses) {
    TALVO_REQUIRE_UI_SESSION();
    SongWithBusRow session;
    ASSERT_TRUE(session.Start()) << session.ui.Error();
    UiSession& ui = session.ui;
    BusRow& row = session.row;
    ASSERT_TRUE(row.AddThree()) << ui.Error() << ui.WindowList();
    auto marks = [&] { return NumberBoxMarks(ui, row, kThreeBuses); };
    ASSERT_EQ(marks(), "---");
    // The strips stay where they are during the drags: their corners, taken once.
    std::vector<std::pair<int, int>> corners;
    for (const std::string& name : kThreeBuses) {
        const UiWindow s = row.Strip(name);
        corners.push_back({s.x + 1, s.y + 13});
    }
    enum Act { kPress, kCtrlPress, kMove, kRelease };
    struct Step {
        const char* what;
        Act act;
        int bus;
        const char* after;
    };
    const Step steps[] = {
        {"a press on Bus 2", kPress, 1, "-x-"},
        {"down to Bus 3", kMove, 2, "-xx"},
        {"one jump up past the pressed strip to Bus 1", kMove, 0, "xx-"},
        {"back onto the pressed strip", kMove, 1, "-x-"},
        {"one jump down past it to Bus 3", kMove, 2, "-xx"},
        {"the release", kRelease, 2, "-xx"},
        {"a Ctrl press on selected Bus 3", kCtrlPress, 2, "-x-"},
        {"up to Bus 2", kMove, 1, "---"},
        {"up to Bus 1", kMove, 0, "---"},
        {"the release", kRelease, 0, "---"},
        {"a Ctrl press on Bus 1", kCtrlPress, 0, "x--"},
        {"down to Bus 3", kMove, 2, "xxx"},
        {"the release", kRelease, 2, "xxx"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const auto [x, y] = corners[size_t(step.bus)];
        bool done = false;
        switch (step.act) {
        case kPress: done = ui.MouseMove(x, y) && ui.MouseDown(x, y); break;
        case kCtrlPress: done = ui.MouseMove(x, y) && ui.KeyDown("ctrl") && ui.MouseDown(x, y); break;
        case kMove: done = ui.MouseMove(x, y); break;
        case kRelease: done = ui.MouseUp() && ui.KeyUp("ctrl"); break;
        }
        ASSERT_TRUE(done) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(step.after, [&] { return marks() == step.after; })) << marks();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A drag from the number corner held below the row scrolls it a strip at a time while the button
// stays down, selecting each strip that comes in; the strips in sight at the release all carry
// the mark, the last bus among them.
TEST(BusPaneUi, ADragHeldBelowTheRowScrollsItAndSelectsTheStripsThatComeIn) {
    TALVO_REQUIRE_UI_SESSION();
    SongWithBusRow session;
    ASSERT_TRUE(session.Start()) << session.ui.Error();
    UiSession& ui = session.ui;
    BusRow& row = session.row;
    // Buses from the row's menu until the last ones lie below the row's bottom: by a right click
    // below the strips while there is room, then from the keyboard (the row keeps the focus).
    for (int made = 1; made <= 24 && row.Rows().size() == row.Strips(true).size(); ++made) {
        const std::vector<UiWindow> strips = row.Strips();
        const bool room = strips.empty() || strips.back().y + strips.back().height < row.pane.y + row.pane.height - 12;
        const bool added = room ? row.Add("b", "Add &Bus")
                                : ui.Key("shift+F10") && !ui.WaitMenu("Add &Bus").empty() && ui.Key("b") && ui.WaitMenuClosed();
        ASSERT_TRUE(added && ui.WaitFor("bus " + std::to_string(made), [&] { return row.Strips(true).size() == size_t(made); }) &&
                    ui.WaitIdle())
            << ui.Error() << ui.WindowList();
    }
    ASSERT_LT(row.Rows().size(), row.Strips(true).size()) << "the row holds every strip";
    const std::vector<UiWindow> all = row.Strips(true);
    const std::string lastBus = all.back().name;
    // The strips whose number box is wholly in sight.
    auto inSight = [&] {
        std::vector<std::string> out;
        for (const UiWindow& w : row.Strips())
            if (w.y + 18 <= row.pane.y + row.pane.height) out.push_back(w.name);
        return out;
    };
    const UiWindow first = row.Strip("Bus 1");
    ASSERT_TRUE(ui.MouseDown(first.x + 1, first.y + 13) &&
                ui.MouseMoveNoWait(first.x + 1, row.pane.y + row.pane.height + 20))
        << ui.Error();
    std::vector<std::string> shown;
    const bool scrolled = ui.WaitFor("the last bus in sight, marked", [&] {
        shown = inSight();
        return !shown.empty() && shown.back() == lastBus && NumberBoxMarks(ui, row, shown) == std::string(shown.size(), 'x');
    });
    ASSERT_TRUE(ui.MouseUp()) << ui.Error();
    EXPECT_TRUE(scrolled) << NumberBoxMarks(ui, row, shown);
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    shown = inSight();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.front(), "Bus 1") << "the row scrolled";
    EXPECT_EQ(NumberBoxMarks(ui, row, shown), std::string(shown.size(), 'x')) << "after the release";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// ---- The layout block ----

// The bus row's block of a saved project, found by its tag, written to out; with "damage" the
// project is written to out with the block's strip list rewritten in place: the first strip's
// data emptied (as a strip whose save failed leaves it), the second's own block dropped so that
// only the strip base's block is left, the rest as it was; the list keeps its size, zero-padded.
// Prints the strip count and the words after the list.
constexpr const char* kBusBlockScript = R"PY(
import struct, sys, uuid
mode, src, out = sys.argv[1:4]
b = bytearray(open(src, 'rb').read())
at = b.find(uuid.UUID('3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1').bytes_le)
assert at >= 0, 'no bus row block'
size, = struct.unpack_from('<I', b, at + 16)
block = b[at:at + 20 + size]
u32 = lambda o: struct.unpack_from('<I', block, o)[0]
assert u32(20) == 9, 'version'
listSize = u32(48)
count = u32(52)
entries, o = [], 56
for i in range(count):
    bus, n = u32(o), u32(o + 4)
    entries.append((bus, bytes(block[o + 8:o + 8 + n])))
    o += 8 + n
tail = block[52 + listSize:]
if mode == 'damage':
    base = uuid.UUID('04A44C6D-DF97-4055-BA73-90DD53F77A3C').bytes_le
    own = entries[1][1]
    assert own.find(base) > 0, 'the strip base block follows the strip own block'
    entries[0] = (entries[0][0], b'')
    entries[1] = (entries[1][0], own[own.find(base):])
    body = struct.pack('<I', count) + b''.join(struct.pack('<II', i, len(d)) + d for i, d in entries)
    assert len(body) <= listSize
    b[at + 52:at + 52 + listSize] = body + bytes(listSize - len(body))
    open(out, 'wb').write(b)
else:
    open(out, 'wb').write(block)
print(count, tail.hex())
)PY";

std::string BusBlock(const std::string& mode, const std::string& project, const std::string& out) {
    std::ofstream(out + ".py") << kBusBlockScript;
    const talvotest::ToolRun run = talvotest::RunTool("python3 '" + out + ".py' " + mode + " '" + project + "' '" + out + "' 2>&1");
    return run.Ok() ? run.out : "failed: " + run.out;
}

// The bus row's settings and its strips' data travel with the project: three buses, each strip
// made taller by dragging its bottom edge, saved; opened and saved again, the row's block is the
// same byte for byte (cmp). The list rewritten as a failed strip save and an older strip's data
// leave it: the first strip comes back at its first height, the second still taller from the
// strip base's block alone, the third from its own, and the row's fields after the list read on.
TEST(BusPaneUi, TheRowsLayoutBlockComesBackByteForByteAndReadsPastDamagedStripData) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("python3");
    TALVO_REQUIRE_COMMAND("cmp");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), first = home.file("first.tvp"), again = home.file("again.tvp"),
                      damaged = home.file("damaged.tvp"), resaved = home.file("resaved.tvp");
    WriteSong(song);
    const std::vector<std::string> names = {"Bus 1", "Bus 2", "Surround Bus 3"};
    auto heights = [&](BusRow& row) {
        std::vector<int> out;
        for (const std::string& n : names) out.push_back(row.Strip(n).height);
        return out;
    };
    int least = 0;
    std::vector<int> grown;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
        BusRow row{ui, ui.WaitWindow("Buses")};
        ASSERT_TRUE(row.pane && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(row.Add("b", "Add &Bus") && ui.WaitWindow("Bus 1")) << ui.Error();
        ASSERT_TRUE(row.Add("b", "Add &Bus") && ui.WaitWindow("Bus 2")) << ui.Error();
        ASSERT_TRUE(row.Add("s", "Add &Surround Bus") && ui.WaitWindow("Surround Bus 3")) << ui.Error();
        ASSERT_TRUE(row.WaitRows(names) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        least = row.Strip("Bus 1").height;
        // Each strip's bottom edge (its last 3 pixels) dragged 10 pixels down, one after the other
        // from the last, so that none moves under the pointer.
        for (auto n = names.rbegin(); n != names.rend(); ++n) {
            const UiWindow s = row.Strip(*n);
            const int x = s.x + 40, y = s.y + s.height - 2;
            ASSERT_TRUE(ui.MouseDown(x, y) && ui.MouseMove(x, y + 4) && ui.MouseMove(x, y + 7) && ui.MouseMove(x, y + 10) &&
                        ui.MouseUp())
                << ui.Error();
            ASSERT_TRUE(ui.WaitFor(*n + " taller", [&] { return row.Strip(*n).height > least; })) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        grown = heights(row);
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", first)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string saved = BusBlock("extract", first, home.file("first.block"));
    ASSERT_EQ(saved.substr(0, 2), "3 ") << saved;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {first});
        ASSERT_TRUE(ui.Start() && ui.WaitWindow("first.tvp - Track")) << ui.Error();
        BusRow row{ui, ui.WaitWindow("Buses")};
        ASSERT_TRUE(row.pane && row.WaitRows(names) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        EXPECT_EQ(heights(row), grown);
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", again)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    EXPECT_EQ(BusBlock("extract", again, home.file("again.block")), saved);
    EXPECT_TRUE(talvotest::RunTool("cmp '" + home.file("first.block") + "' '" + home.file("again.block") + "'").Ok())
        << "the row's block saved again differs";

    ASSERT_EQ(BusBlock("damage", first, damaged), saved);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {damaged});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("damaged.tvp - Track")) << ui.Error();
    BusRow row{ui, ui.WaitWindow("Buses")};
    ASSERT_TRUE(row.pane && row.WaitRows(names) && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(heights(row), (std::vector<int>{least, grown[1], grown[2]}));
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", resaved)) << ui.Error();
    EXPECT_EQ(BusBlock("extract", resaved, home.file("resaved.block")), saved) << "the fields after the list";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// ---- The status area ----

// Once a track's picture is chosen the track window shows icons, and each bus strip its kind's
// picture left of its name: a round lamp 16 pixels across from (2, 2) with the bus's speakers on
// it, green at its middle for a bus and blue for a surround bus, its light grey corners clear on
// the title band.
TEST(BusPaneUi, WithTheTrackIconsShownEachBusStripShowsItsKindsPicture) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("convert");
    talvotest::TempDir home;
    const std::string song = home.file("song.mid"), picture = home.file("pic.bmp");
    WriteSong(song);
    ASSERT_TRUE(talvotest::RunTool("convert -size 32x32 xc:red BMP3:" + picture).Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("song.mid - Track")) << ui.Error();
    BusRow row{ui, ui.WaitWindow("Buses")};
    ASSERT_TRUE(row.pane && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(row.Add("b", "Add &Bus") && ui.WaitWindow("Bus 1")) << ui.Error();
    ASSERT_TRUE(row.Add("s", "Add &Surround Bus") && ui.WaitWindow("Surround Bus 2")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    constexpr uint32_t kGreen = 0x60c060, kBlue = 0xe09040;  // COLORREFs of the lamps
    struct Picture {
        uint32_t centre, corner, band;
    };
    auto picture_of = [&](const std::string& name) {
        const UiWindow s = Named(ui, name);
        const talvotest::UiScreenshot shot = ui.Screenshot();
        auto at = [&](int x, int y) { return shot.At(s.x + x, s.y + y) & 0xFFFFFF; };
        return Picture{at(2 + 7, 2 + 7), at(2, 2), at(1, 2)};
    };
    EXPECT_NE(picture_of("Bus 1").centre, kGreen) << "no picture while icons are off";
    EXPECT_NE(picture_of("Surround Bus 2").centre, kBlue);

    ASSERT_TRUE(ui.OpenMenu("kn") && ui.WaitWindow("Open")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+n ctrl+a") && ui.Type(picture) && ui.Key("Return") && ui.WaitNoWindow("Open")) << ui.Error();
    for (const auto& [name, lamp] : {std::pair<std::string, uint32_t>{"Bus 1", kGreen}, {"Surround Bus 2", kBlue}}) {
        Picture p{};
        EXPECT_TRUE(ui.WaitFor(name + "'s picture", [&] { return (p = picture_of(name)).centre == lamp; }))
            << std::hex << p.centre;
        EXPECT_EQ(p.corner, p.band) << name << ": the picture's corner is clear";
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A menu as the user reads it: each item's text without its '&', "*" when checked, "~" when
// greyed, separators left out, joined by "|".
std::string MenuReads(const std::vector<talvotest::UiMenuItem>& items) {
    std::string out;
    for (const talvotest::UiMenuItem& i : items) {
        if (i.separator) continue;
        std::string text;
        for (char c : i.text)
            if (c != '&') text += c;
        out += (out.empty() ? "" : "|") + text + (i.checked ? "*" : "") + (i.enabled ? "" : "~");
    }
    return out;
}

// How a group of the meter options reads for its values: the mode (1 peak, 2 RMS, 3 both), the
// display flags (1 hold marker, 2 scale), whether the held peak is off (its item greyed without
// the hold marker), the range checked, then the group's meter points as they read.
std::string GroupReads(int mode, int flags, bool decays, int db, const std::string& points) {
    std::string s = std::string("Peak") + (mode == 1 ? "*" : "") + "|RMS" + (mode == 2 ? "*" : "") + "|Peak and RMS" +
                    (mode == 3 ? "*" : "") + "|Show Scale" + (flags & 2 ? "*" : "") + "|Peak Hold Marker" +
                    (flags & 1 ? "*" : "") + "|Hold Decays" + (decays ? "*" : "") + (flags & 1 ? "" : "~");
    for (int range : {90, 78, 60, 42, 24, 12}) s += "|" + std::to_string(range) + " dB" + (range == db ? "*" : "");
    return s + points;
}

bool CloseMenus(UiSession& ui) { return ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed(); }

// The header bar's meter options, group by group (the track strips', their input meters', the bus
// strips'): each reads its values' checks as the rules give them, and an item chosen gives the
// group its new value at once: a range, a mode, the hold marker (which lets the held-peak item
// be chosen), the scale, a meter point. Switch B and the clip peak labels flip. Saved, the rows'
// words hold the values and each strip took what its group passed on; opened again, the menus
// read the same.
TEST(BusPaneUi, TheMeterOptionsCheckEachGroupsValuesAndChangeThemAndTheyComeBackWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string project = home.file("meters.tvp");
    const std::string tracks = "&Track Meter Options", inputs = "I&nput Meter Options", buses = "B&us Meter Options";
    struct Step {
        const std::string* group;
        const char* choose;
        std::string before, after;
    };
    const std::string trackPoints = "|Pre-Fader|Post-Sends*", busPoints = "|Pre-Fader|Post-Fader|Post-Sends*";
    const Step steps[] = {
        {&tracks, "12 dB", GroupReads(1, 2, false, 60, trackPoints), GroupReads(1, 2, false, 12, trackPoints)},
        {&tracks, "Pre-&Fader", GroupReads(1, 2, false, 12, trackPoints), GroupReads(1, 2, false, 12, "|Pre-Fader*|Post-Sends")},
        {&inputs, "Peak &and RMS", GroupReads(1, 2, false, 60, ""), GroupReads(3, 2, false, 60, "")},
        {&buses, "Peak &Hold Marker", GroupReads(1, 2, false, 60, busPoints), GroupReads(1, 3, false, 60, busPoints)},
        {&buses, "Hold &Decays", GroupReads(1, 3, false, 60, busPoints), GroupReads(1, 3, true, 60, busPoints)},
        {&buses, "Show S&cale", GroupReads(1, 3, true, 60, busPoints), GroupReads(1, 1, true, 60, busPoints)},
        {&buses, "Post-F&ader", GroupReads(1, 1, true, 60, busPoints), GroupReads(1, 1, true, 60, "|Pre-Fader|Post-Fader*|Post-Sends")},
    };
    const auto reads = [](UiSession& ui, const std::string& group) {
        const std::string seen = MenuReads(OpenMeterGroup(ui, group));
        return CloseMenus(ui) ? seen : "(menus left open) " + seen;
    };
    const auto switches = [](UiSession& ui) {
        if (!OpenMeterOptions(ui)) return std::string("(no menu)");
        const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Bus &Peak Labels");
        const talvotest::UiMenuItem *b = MeterItem(items, "Second Meter S&witch"), *clip = MeterItem(items, "&Clip Peak Labels");
        const std::string seen = b && clip ? std::string(b->checked ? "B" : "-") + (clip->checked ? "C" : "-") : "(missing)";
        return ui.Key("Escape") && ui.WaitMenuClosed() ? seen : "(menu left open)";
    };
    {
        std::unique_ptr<UiSession> session;
        ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 2, "", &session));
        UiSession& ui = *session;
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        for (const Step& step : steps) {
            SCOPED_TRACE(*step.group + ": " + step.choose);
            const std::vector<talvotest::UiMenuItem> items = OpenMeterGroup(ui, *step.group);
            EXPECT_EQ(MenuReads(items), step.before);
            const talvotest::UiMenuItem* item = MeterItem(items, step.choose);
            ASSERT_TRUE(item) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2) && ui.WaitMenuClosed())
                << ui.Error();
            EXPECT_EQ(reads(ui, *step.group), step.after);
        }
        EXPECT_EQ(switches(ui), "B-");
        for (const char* item : {"Second Meter S&witch", "&Clip Peak Labels"}) {
            ASSERT_TRUE(OpenMeterOptions(ui)) << ui.Error();
            const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Bus &Peak Labels");
            const talvotest::UiMenuItem* chosen = MeterItem(items, item);
            ASSERT_TRUE(chosen && ui.Click((chosen->left + chosen->right) / 2, (chosen->top + chosen->bottom) / 2) &&
                        ui.WaitMenuClosed())
                << item << ": " << ui.Error();
        }
        EXPECT_EQ(switches(ui), "-C");
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The track row: mode 5 as it was, input mode 5 with RMS added (7), 12 dB and the input's
    // 60; the tone's strip took 12 dB, its input meters mode 7, and, made after the pane's values,
    // its mode 5; the song's MIDI strip, which has no meters, keeps its own 60 dB and mode 1. The bus row: mode 5 without the held peak (1), 60 dB, flags 1 (saved
    // as 2), meter point 1, switch B off (on at first); its strip took mode 1 and flags 1.
    std::ofstream(home.file("words.py")) << kMeterWordsScript;
    const talvotest::ToolRun words = talvotest::RunTool("python3 '" + home.file("words.py") + "' '" + project + "' 2>&1");
    ASSERT_TRUE(words.Ok()) << words.out;
    EXPECT_EQ(words.out, "tracks 5 7 12 60 12/5/2,60/1/2 input 60/7/2\nbuses 1 60 2 1 0 60/1/1\n");

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Bus 1") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(reads(ui, tracks), steps[1].after);
    EXPECT_EQ(reads(ui, inputs), steps[2].after);
    EXPECT_EQ(reads(ui, buses), steps[6].after);
    EXPECT_EQ(switches(ui), "-C");
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The audio and MIDI strips' own meter words in a saved project's track row, read with python
// ("read" project: "audio M/O midi M/O"), or set to M and O in a copy ("set" project copy M O).
constexpr const char* kStripMeterWordsScript = R"PY(
import struct, sys, uuid
b = bytearray(open(sys.argv[2], 'rb').read())
key = lambda tag: uuid.UUID(tag).bytes_le
t = b.find(key('8D0E44C1-3BBC-11D4-9CD2-0050DAC9CAC1'))
end = t + 20 + struct.unpack_from('<I', b, t + 16)[0]
base = key('04A44C6D-DF97-4055-BA73-90DD53F77A3C')
strips = []
for own in ('07BA021E-6E85-4297-9F0C-8AD0E2593A65', '7B9574E2-05F8-4057-8B94-7CBAA5B1BD5E'):
    at = b.find(key(own), t, end)
    assert at >= 0, own
    strips.append(b.find(base, at, end))
if sys.argv[1] == 'set':
    for at in strips:
        struct.pack_into('<I', b, at + 61, int(sys.argv[4]))
        struct.pack_into('<I', b, at + 69, int(sys.argv[5]))
    open(sys.argv[3], 'wb').write(b)
else:
    w = lambda at: '%d/%d' % (struct.unpack_from('<I', b, at + 61)[0], struct.unpack_from('<I', b, at + 69)[0])
    print('audio', w(strips[0]), 'midi', w(strips[1]))
)PY";

// A project whose track strips saved other meter modes and flags than their row's (an older
// project, say): opened, the audio strip takes the row's mode 5 and flags 2, as a load ends by
// giving them; the MIDI strip, which has no meters, keeps what it read, so saving it again
// changes nothing of it.
TEST(BusPaneUi, AnOpenedProjectsAudioStripsTakeTheRowsMeterModeAndFlagsAndMidiStripsKeepTheirs) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    TALVO_REQUIRE_COMMAND("python3");
    talvotest::TempDir home;
    const std::string saved = home.file("saved.tvp"), other = home.file("other.tvp"), again = home.file("again.tvp");
    std::ofstream(home.file("strips.py")) << kStripMeterWordsScript;
    const auto script = [&](const std::string& args) {
        return talvotest::RunTool("python3 '" + home.file("strips.py") + "' " + args + " 2>&1");
    };
    {
        std::unique_ptr<UiSession> session;
        ASSERT_NO_FATAL_FAILURE(StartToneThroughBus(home, 2, "", &session));
        UiSession& ui = *session;
        ASSERT_TRUE(ui.WaitIdle() && ui.AnswerFileDialog("fa", "Save As", saved) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const talvotest::ToolRun first = script("read '" + saved + "'");
    ASSERT_TRUE(first.Ok()) << first.out;
    EXPECT_EQ(first.out, "audio 5/2 midi 1/2\n") << "as made";
    const talvotest::ToolRun set = script("set '" + saved + "' '" + other + "' 3 3");
    ASSERT_TRUE(set.Ok()) << set.out;

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {other});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Bus 1") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", again) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    const talvotest::ToolRun read = script("read '" + again + "'");
    ASSERT_TRUE(read.Ok()) << read.out;
    EXPECT_EQ(read.out, "audio 5/2 midi 3/3\n");
}

}  // namespace
