// The bus row of the track window as a user meets it: the pane's menu adds buses, each shown as
// a strip in the graph's bus order; a strip's name is renamed in place; a strip dragged onto the
// top one moves its bus there; Delete removes the current strip's bus. Adding and moving are undo
// steps whose undo gives the project saved before them byte for byte, and whose redo the one
// after. The bus name band is drawn in screen colour 85.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cmath>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// Screen colour 85 of the program's table, the bus name band's ground.
constexpr uint32_t kNameBand = 0x00B57878;

struct BusRow {
    UiSession& ui;
    UiWindow pane;
    // The strips inside the pane, top first, by their names.
    std::vector<UiWindow> Strips() {
        std::vector<UiWindow> out;
        for (const char* name : {"Bus 1", "Bus 2", "Bus 3", "Bus 4", "Third", "Surround Bus 3", "Surround Bus 4"})
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name && w.x >= pane.x && w.x < pane.x + pane.width && w.y >= pane.y &&
                    w.y < pane.y + pane.height)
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
    // The title band's free part: right of the name, left of the mute button.
    static int MoveX(const UiWindow& s) { return s.x + std::min(120, s.width - 80); }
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

        for (const char* name : {"Bus 1", "Bus 2", "Bus 3"}) {
            ASSERT_TRUE(row.Add("b", "Add &Bus")) << ui.Error();
            ASSERT_TRUE(ui.WaitWindow(name)) << ui.Error() << ui.WindowList();
        }
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Bus 3"})) << ui.Error() << ui.WindowList();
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
        EXPECT_NE(save(), three);
        ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third"})) << ui.Error();
        EXPECT_TRUE(save() == three) << "undo of the insert gives the project before it";
        ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
        ASSERT_TRUE(row.WaitRows({"Bus 1", "Bus 2", "Third", "Bus 4"})) << ui.Error();
        const std::string four = save();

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
            ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        }
        ASSERT_TRUE(row.WaitRows({"Third", "Bus 2", "Bus 3"})) << ui.Error() << ui.WindowList();
        save();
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

// One session: the tone's track routed to a new bus by its output selector, the bus's
// mono/stereo switch pressed when asked, the song played past the tone's end. The RMS of the
// output's left less its right, in dB.
double PlayThroughBus(const talvotest::TempDir& home, const std::string& song, const std::string& tone,
                      const std::string& out, bool mono, std::string* error) {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    auto fail = [&](const std::string& what) {
        *error = what + ": " + ui.Error() + ui.WindowList();
        return NAN;
    };
    if (!ui.Start() || !ui.WaitWindow("song.mid - Track")) return fail("start");
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio") &&
          ui.WaitWindow("lr")))
        return fail("import");
    BusRow row{ui, ui.WaitWindow("Buses")};
    if (!row.pane || !row.Add("b", "Add &Bus") || !ui.WaitWindow("Bus 1")) return fail("the bus");
    if (!Maximize(ui, "lr") || !Maximize(ui, "Bus 1")) return fail("maximize");
    // The track's output selector (its fifth row) lists the bus.
    const UiWindow track = Named(ui, "lr");
    if (!ui.DoubleClick(track.x + 20, BodyRowY(track, 4))) return fail("the output selector");
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Bus 1");
    const talvotest::UiMenuItem* bus = nullptr;
    for (const auto& item : items)
        if (item.text == "Bus 1") bus = &item;
    if (!bus || !ui.Click((bus->left + bus->right) / 2, (bus->top + bus->bottom) / 2) || !ui.WaitMenuClosed())
        return fail("the bus item");
    // The bus's switch, first of its widget list.
    const UiWindow strip = Named(ui, "Bus 1");
    if (mono && !ui.Click(strip.x + 20, BodyRowY(strip, 0))) return fail("the switch");
    const off_t start = FileSize(out);
    const long rate = ByteRate(out);
    if (start <= 0 || rate <= 0) return fail("no output");
    if (!(ui.OpenMenu("tp") && ui.WaitFor("the tone played", [&] { return FileSize(out) >= start + off_t(4.5 * double(rate)); }) &&
          ui.OpenMenu("ts")))
        return fail("play");
    ui.Quit();
    return SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 1v1,2v-1 stats 2>&1"), "RMS lev dB");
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

}  // namespace
