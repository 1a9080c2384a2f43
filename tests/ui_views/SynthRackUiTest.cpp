// The synth rack view as a user meets it: two General MIDI synths put in from Insert > Soft
// Synths, View > Synth Rack shows one strip for each, two lines high, the current one shaded; the
// view's keys move the shade; clicks on the strips' mute, solo and connect buttons mute and solo
// the synths' tracks and disconnect a synth, which the saved project keeps (the rack shows them
// so when the project opens again), and no undo step comes of them. With "Synth Rack View"
// checked in the insert options, the view opens as the synth comes in.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"
#include "tests/support/UiStripBin.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

void WriteRackSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// The view's own window: the smallest of those named after it (its frames carry the name too).
UiWindow RackView(UiSession& ui) {
    UiWindow best;
    for (const UiWindow& w : ui.FindWindows("Synth Rack"))
        if (w.name == "Synth Rack" && (!best || w.width * w.height < best.width * best.height)) best = w;
    return best;
}

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// The fill of the given colour at alpha over a pixel, as the screen's blend gives it (within 1).
bool IsBlendOf(uint32_t got, uint32_t over, uint32_t colour, int alpha) {
    for (int shift : {0, 8, 16}) {
        const int want = (Channel(colour, shift) * alpha + Channel(over, shift) * (255 - alpha) + 127) / 255;
        if (std::abs(Channel(got, shift) - want) > 1) return false;
    }
    return true;
}

std::string Hex(uint32_t c) {
    char b[16];
    std::snprintf(b, sizeof b, "%06X", unsigned(c & 0xFFFFFF));
    return b;
}

// Where the strips lie on the screen: the first strip's white top and left edges, the row height
// from its black bottom edge, and its right end where that edge ends (the window's own place on
// the screen may count a border).
struct RackPlace {
    int left = -1, top = -1, right = -1, row = -1;
};

RackPlace PlaceOf(UiSession& ui, const UiWindow& w) {
    RackPlace p;
    const auto is = [&](int x, int y, uint32_t c) { return (ui.PixelAt(x, y) & 0xFFFFFF) == c; };
    for (int y = w.y; y < w.y + 6 && p.top < 0; ++y)
        if (is(w.x + 4, y, 0xFFFFFF)) p.top = y;
    if (p.top < 0) return {};
    for (int x = w.x; x < w.x + 6 && p.left < 0; ++x)
        if (is(x, p.top + 5, 0xFFFFFF)) p.left = x;
    if (p.left < 0) return {};
    for (int y = p.top + 1; y < p.top + 200 && p.row < 0; ++y)
        if (is(p.left + 2, y, 0)) p.row = y - p.top + 1;
    if (p.row < 16) return {};
    // The strip's black bottom edge runs to its right end (a scroll bar may stand beyond it).
    int x = p.left + 1;
    while (x < w.x + w.width && is(x, p.top + p.row - 1, 0)) ++x;
    p.right = x;
    // A black window border beyond the strip continues the edge: the strip ends where its own
    // black right edge has the skin inside it.
    while (p.right - p.left > 200 && is(p.right - 2, p.top + 5, 0)) --p.right;
    return p.right - p.left < 200 ? RackPlace{} : p;
}

// The view once it stands where it stays and shows its two strips (each with its black bottom
// edge, the second a row below the first); none when it does not come.
RackPlace DrawnRack(UiSession& ui) {
    RackPlace p;
    const bool drawn = ui.WaitFor("the rack's two strips drawn", [&] {
        UiWindow w;
        if (!ui.WaitIdle() || !(w = RackView(ui))) return false;
        p = PlaceOf(ui, w);
        const UiWindow again = RackView(ui);
        return p.row > 0 && (ui.PixelAt(p.left + 2, p.top + 2 * p.row - 1) & 0xFFFFFF) == 0 && again.x == w.x &&
               again.y == w.y;
    });
    return drawn ? p : RackPlace{};
}

bool InsertGmSynth(UiSession& ui) {
    if (!ui.OpenMenu("i")) return false;
    const auto insert = ui.WaitMenu("Soft Synths");
    if (!talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) return false;
    const auto synths = ui.WaitMenu("GM Synth");
    if (!talvotest::ChooseMenuItem(ui, synths, "GM Synth") || !ui.WaitMenuClosed()) return false;
    // The options as they come: a MIDI track and the synth's audio track.
    return ui.WaitWindow("Insert Soft Synth Options") && ui.Key("Return") &&
           ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle();
}

// The Edit menu's first item, read from the main window (a click on its empty ground first, out
// of the way of the floating rack, which has a menu of its own).
std::string UndoItemText(UiSession& ui) {
    if (!ui.Click(1100, 850) || !ui.WaitIdle() || !ui.OpenMenu("e")) return "?";
    const std::vector<UiMenuItem> items = ui.WaitMenu("Undo History...");
    const std::string text = items.empty() ? "?" : items[0].text + (items[0].enabled ? " on" : " off");
    ui.Key("Escape Escape");
    ui.WaitMenuClosed();
    return text;
}

TEST(SynthRackUi, EachSynthHasAStripTheCurrentOneShadedAndItsButtonsChangeTheSavedProjectWithoutAnUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = home.file("song.mid"), project = home.file("rack.tvp");
    WriteRackSong(song);

    const uint32_t shade = 0x12FAC6;
    int row = 0;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("rack")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
        const std::string undoBefore = UndoItemText(ui);

        ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
        const RackPlace view = DrawnRack(ui);
        ASSERT_GT(view.row, 0) << ui.Error() << ui.WindowList();
        row = view.row;
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/synth-rack.png");
        // Two strips and nothing under them: the view's ground under the second.
        EXPECT_NE(ui.PixelAt(view.left + 2, view.top + 2 * row + 2), ui.PixelAt(view.left + 2, view.top + 2));

        // The shade of the current strip (the first) lies over the buttons' middle, from the
        // container's left (52) to the mute button's (22 + 22 from the right), 4 rows in from the
        // top and 5 from the bottom; the second strip shows the skin under it.
        const auto shadedRow = [&](int strip) {
            const int top = view.top + strip * row;
            const int right = view.right - 45;
            const uint32_t skin = ui.PixelAt(view.left + 53, view.top + (1 - strip) * row + 5);
            return IsBlendOf(ui.PixelAt(view.left + 53, top + 5), skin, shade, 120) &&
                   IsBlendOf(ui.PixelAt(right, top + 4), ui.PixelAt(right, view.top + (1 - strip) * row + 4), shade, 120) &&
                   ui.PixelAt(view.left + 53, top + 3) == ui.PixelAt(view.left + 53, view.top + (1 - strip) * row + 3) &&
                   ui.PixelAt(view.left + 51, top + 5) == ui.PixelAt(view.left + 51, view.top + (1 - strip) * row + 5);
        };
        EXPECT_TRUE(shadedRow(0)) << Hex(ui.PixelAt(view.left + 53, view.top + 5)) << " over "
                                  << Hex(ui.PixelAt(view.left + 53, view.top + row + 5));
        EXPECT_FALSE(shadedRow(1));
        // Down moves the shade to the second strip, Up back.
        ASSERT_TRUE(ui.Click(view.left + 10, view.top + 10) && ui.Key("Down") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the second strip current", [&] { return shadedRow(1) && !shadedRow(0); }));
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS"))
            ui.SaveScreenshot(std::string(folder) + "/synth-rack-down.png");
        ASSERT_TRUE(ui.Key("Up") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the first strip current", [&] { return shadedRow(0) && !shadedRow(1); }));

        // The mute button of the first strip, unlit, then lit by a click.
        // (The face is 14 pixels square in the middle of the 22-pixel widget; its left column is
        // read, clear of the letter.)
        const int muteX = view.right - 33, muteY = view.top + row / 2;
        const int faceX = view.right - 38, faceY = row / 2 - 5;
        const uint32_t unlit = ui.PixelAt(faceX, view.top + faceY);
        ASSERT_TRUE(ui.Click(muteX, muteY) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the mute lit", [&] { return ui.PixelAt(faceX, view.top + faceY) != unlit; }));
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS"))
            ui.SaveScreenshot(std::string(folder) + "/synth-rack-muted.png");
        EXPECT_EQ(ui.PixelAt(faceX, view.top + row + faceY), unlit) << "the second synth muted too";
        // The second synth soloed and disconnected from its strip's solo and connect buttons.
        const int soloX = view.right - 16, connectX = view.left + 36;
        const uint32_t soloUnlit = ui.PixelAt(soloX, view.top + row + faceY);
        const uint32_t connectLit = ui.PixelAt(connectX, view.top + row + faceY);
        ASSERT_TRUE(ui.Click(view.right - 11, view.top + row + row / 2) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the solo lit", [&] { return ui.PixelAt(soloX, view.top + row + faceY) != soloUnlit; }));
        ASSERT_TRUE(ui.Click(view.left + 41, view.top + row + row / 2) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the connection off",
                               [&] { return ui.PixelAt(connectX, view.top + row + faceY) != connectLit; }));
        EXPECT_EQ(ui.PixelAt(connectX, view.top + faceY), connectLit) << "the first synth disconnected too";
        EXPECT_EQ(UndoItemText(ui), undoBefore) << "the rack's edits became undo steps";
        ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }

    // Opened again, the first synth is still muted, the second not.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("rack")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    const RackPlace view = DrawnRack(ui);
    ASSERT_EQ(view.row, row) << ui.Error() << ui.WindowList();
    const int faceX = view.right - 38, faceY = row / 2 - 5;
    const uint32_t first = ui.PixelAt(faceX, view.top + faceY), second = ui.PixelAt(faceX, view.top + row + faceY);
    // The lit mute is the yellow of the button, the unlit one grey.
    EXPECT_GT(Channel(first, 0), Channel(first, 16) + 100) << Hex(first);
    EXPECT_LT(std::abs(Channel(second, 0) - Channel(second, 16)), 30) << Hex(second);
    // The second synth soloed (green) and disconnected (grey), the first still connected (blue).
    const uint32_t solo = ui.PixelAt(view.right - 16, view.top + row + faceY);
    const uint32_t connected = ui.PixelAt(view.left + 36, view.top + faceY);
    const uint32_t disconnected = ui.PixelAt(view.left + 36, view.top + row + faceY);
    EXPECT_GT(Channel(solo, 8), Channel(solo, 0) + 100) << Hex(solo);
    EXPECT_GT(Channel(connected, 16), Channel(connected, 0) + 100) << Hex(connected);
    EXPECT_LT(std::abs(Channel(disconnected, 0) - Channel(disconnected, 16)), 30) << Hex(disconnected);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The rack's bar: insert, delete; the property page, the insert options; freeze. Buttons are 30
// wide from 2 in, a separator 8.
int RackButtonX(const UiWindow& bar, int button) {
    const int separators = button >= 4 ? 2 : button >= 2 ? 1 : 0;
    return bar.x + 17 + 30 * button + 8 * separators;
}

// The General MIDI synth's class id as the saved rack stores it (little-endian fields).
size_t Count(const std::string& bytes, const std::string& part) {
    size_t n = 0;
    for (size_t at = bytes.find(part); at != std::string::npos; at = bytes.find(part, at + 1)) ++n;
    return n;
}

const std::string kGmClassBytes("\x52\x8A\x1E\x3C\x0B\x6D\x7E\x4F\x9A\x21\x5B\x7C\x0E\x4D\x91\xA6", 16);

TEST(SynthRackUi, TheBarsInsertPutsASynthInTheSavedRackAndDeleteTakesItOut) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = home.file("song.mid"), project = home.file("bar.tvp");
    WriteRackSong(song);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("bar")) << ui.Error() << ui.WindowList();
    ASSERT_EQ(talvotest::ReadFileBytes(project).find(kGmClassBytes), std::string::npos);

    ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    const UiWindow bar = ui.WaitWindow("Synth Rack Tools");
    ASSERT_TRUE(bar && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    // Insert drops the synth list itself (there is no other kind to choose from).
    ASSERT_TRUE(ui.Click(RackButtonX(bar, 0), bar.y + 13)) << ui.Error();
    const auto synths = ui.WaitMenu("GM Synth");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, synths, "GM Synth") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Soft Synth Options") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    UiWindow ok;
    for (const UiWindow& w : ui.FindWindows("OK"))
        if (w.name == "OK") ok = w;
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Insert Soft Synth Options") &&
                ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    RackPlace strip;
    ASSERT_TRUE(ui.WaitFor("the synth's strip", [&] {
        const UiWindow w = ui.WaitIdle() ? RackView(ui) : UiWindow{};
        return w && (strip = PlaceOf(ui, w)).row > 0;
    })) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/synth-rack-bar.png");
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    const std::string inserted = talvotest::ReadFileBytes(project);
    EXPECT_NE(inserted.find(kGmClassBytes), std::string::npos) << "the saved rack has no synth";

    // The strip's buttons name what they do and their state when the pointer rests on them.
    const auto tipAt = [&](int x, int y, const std::string& text) {
        bool shown = false;
        if (ui.MouseMove(x, y) && ui.MouseMove(x + 1, y))
            shown = ui.WaitFor("the tip " + text, [&] {
                for (const UiWindow& w : ui.FindWindows(text))
                    if (w.name == text) return true;
                return false;
            });
        return shown;
    };
    EXPECT_TRUE(tipAt(strip.right - 33, strip.top + strip.row / 2, "Mute off")) << ui.WindowList();
    EXPECT_TRUE(tipAt(strip.left + 41, strip.top + strip.row / 2, "Connected: click to disconnect")) << ui.WindowList();

    // Delete takes the current synth (the one just put in) out of the rack and of the save.
    const uint32_t stripPixel = ui.PixelAt(strip.left + 2, strip.top + 2);
    ASSERT_TRUE(ui.Click(RackButtonX(bar, 1), bar.y + 13) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the strip gone", [&] {
        return ui.WaitIdle() && ui.PixelAt(strip.left + 2, strip.top + 2) != stripPixel;
    }));
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    // The tracks the insertion made stay (they name the synth they were made for); the rack's
    // entry and its record go.
    EXPECT_LT(Count(talvotest::ReadFileBytes(project), kGmClassBytes), Count(inserted, kGmClassBytes))
        << "the synth is still saved";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// With the floating rack the active window, Alt and a letter open the main menu's menu of that
// letter, as they do from every view.
TEST(SynthRackUi, AltWithALetterOpensTheMainMenuFromTheFloatingRack) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("song.mid");
    WriteRackSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    UiWindow w;
    ASSERT_TRUE(ui.WaitFor("the rack view", [&] { return ui.WaitIdle() && (w = RackView(ui)); })) << ui.WindowList();
    ASSERT_TRUE(ui.Click(w.x + w.width / 2, w.y + w.height / 2) && ui.WaitIdle()) << ui.Error();
    for (const auto& [key, item] : std::vector<std::pair<std::string, std::string>>{{"alt+e", "Undo History..."},
                                                                                     {"alt+v", "Synt&h Rack"}}) {
        ASSERT_TRUE(ui.Key(key)) << ui.Error();
        const auto items = ui.WaitMenu(item);
        EXPECT_FALSE(items.empty()) << key << " opened no menu: " << ui.Error();
        ui.Key("Escape Escape");
        ui.WaitMenuClosed();
        ASSERT_TRUE(ui.Click(w.x + w.width / 2, w.y + w.height / 2) && ui.WaitIdle()) << ui.Error();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// 120 BPM, 960 ticks a quarter, on "Keys": middle C at 1 s for a quarter second.
std::string RackSongCsv(const talvotest::TempDir& home) {
    const std::string csv = home.file("keys.csv"), song = home.file("keys.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 1920, Note_on_c, 0, 60, 100\n"
                          "2, 2400, Note_off_c, 0, 60, 0\n2, 3840, End_track\n"
                          "0, 0, End_of_file\n";
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

off_t RackFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// File > Export Audio to a plain stereo wave file of 32-bit floats.
bool ExportMix(UiSession& ui, const std::string& mix) {
    return ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
           ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
           ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
           ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return RackFileSize(mix) > 44; });
}

// The song's track played by the synth: heard in the export; muted from the rack, silent; the
// mute clicked off again, heard again.
TEST(SynthRackUi, AMuteFromTheRackSilencesTheSynthInTheExportAndItsSecondClickBringsItBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = RackSongCsv(home);
    ASSERT_FALSE(song.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
    const UiWindow keys = talvotest::MaximizeStrip(ui, "Keys");
    ASSERT_TRUE(keys) << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui.Error();
    const auto outputs = ui.WaitMenu("2-GM Synth 1");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();

    const std::string heard = home.file("heard.wav"), muted = home.file("muted.wav"), again = home.file("again.wav");
    ASSERT_TRUE(ExportMix(ui, heard)) << ui.Error() << ui.WindowList();
    EXPECT_GT(talvotest::SoxStretchDb(heard, 1.0, 0.25, "RMS lev dB"), -50.0) << "the note is not heard";

    ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed()) << ui.Error();
    UiWindow w;
    ASSERT_TRUE(ui.WaitFor("the rack view", [&] { return ui.WaitIdle() && (w = RackView(ui)) && PlaceOf(ui, w).row > 0; }))
        << ui.WindowList();
    const RackPlace view = PlaceOf(ui, w);
    ASSERT_TRUE(ui.Click(view.right - 33, view.top + view.row / 2) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(1100, 850) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ExportMix(ui, muted)) << ui.Error() << ui.WindowList();
    EXPECT_LT(talvotest::SoxStretchDb(muted, 0.0, 2.0, "Pk lev dB"), -60.0) << "the muted synth is heard";

    ASSERT_TRUE(ui.Click(view.right - 33, view.top + view.row / 2) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Click(1100, 850) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ExportMix(ui, again)) << ui.Error() << ui.WindowList();
    EXPECT_GT(talvotest::SoxStretchDb(again, 1.0, 0.25, "RMS lev dB"), -50.0) << "unmuted, the note is not heard";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The user's store with presets "P000" ... for the General MIDI synth's class, as the preset
// dialogs save them (one binary value each under the program's key).
void SeedGmPresets(const talvotest::TempDir& home, int count) {
    std::ofstream f(home.file("HKEY_CURRENT_USER.registry"));
    f << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
         "key \"Software\" \"Fenwirth Music Software\" \"Talvo\"\n"
         "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
         "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Presets\"\n"
         "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"Presets\" "
         "\"{3C1E8A52-6D0B-4F7E-9A21-5B7C0E4D91A6}\"\n";
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d", i);
        f << "  \"" << name << "\" binary 00\n";
    }
}

// A click on the preset box lists the synth's presets: 100 in one list, 101 in groups of 50
// titled by their first and last names.
TEST(SynthRackUi, ThePresetBoxListsAHundredPresetsFlatAndMoreInGroupsOfFifty) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    for (const int count : {100, 101}) {
        SCOPED_TRACE(count);
        talvotest::TempDir home;
        talvotest::RegisterGmSynth(home);
        SeedGmPresets(home, count);
        const std::string song = home.file("song.mid");
        WriteRackSong(song);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed()) << ui.Error();
        UiWindow w;
        ASSERT_TRUE(ui.WaitFor("the rack view", [&] { return ui.WaitIdle() && (w = RackView(ui)) && PlaceOf(ui, w).row > 0; }))
            << ui.WindowList();
        const RackPlace view = PlaceOf(ui, w);
        // The preset box follows the name box, 96 pixels in plus the name's width: it is found by
        // its dark frame along the strip's middle.
        int box = -1;
        for (int x = view.left + 100; x < view.right - 50 && box < 0; ++x)
            if ((ui.PixelAt(x, view.top + view.row / 2) & 0xFFFFFF) == 0x014212) box = x;
        ASSERT_GT(box, 0) << "no preset box";
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS"))
            ui.SaveScreenshot(std::string(folder) + "/synth-rack-presets-" + std::to_string(count) + ".png");
        ASSERT_TRUE(ui.Click(box + 6, view.top + view.row / 2)) << ui.Error();
        const std::vector<UiMenuItem> items = ui.WaitMenu(count == 100 ? "P099" : "P100 - P100");
        if (count == 100) {
            ASSERT_EQ(items.size(), 100u) << talvotest::MenuItemsText(items);
            EXPECT_EQ(items.front().text, "P000");
            for (const UiMenuItem& i : items) EXPECT_FALSE(i.popup) << i.text;
        } else {
            ASSERT_EQ(items.size(), 3u) << talvotest::MenuItemsText(items);
            EXPECT_EQ(items[0].text, "P000 - P049");
            EXPECT_EQ(items[1].text, "P050 - P099");
            for (const UiMenuItem& i : items) EXPECT_TRUE(i.popup) << i.text;
        }
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
}

// More synths than the view has rows for: Up from the first strip picks the last, and the view
// scrolls down to show it shaded at its foot; Down wraps to the first and scrolls back up; M, S
// and C work the first strip's buttons and no other's.
TEST(SynthRackUi, ARackTallerThanTheViewScrollsToTheStripTheKeysPick) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = home.file("song.mid");
    WriteRackSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vh") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    UiWindow w;
    ASSERT_TRUE(ui.WaitFor("the empty rack", [&] { return bool(w = RackView(ui)); })) << ui.WindowList();
    // Enough synths for the view's height and three more (the rows are at least 16 high).
    const int synths = std::max(w.height, 100) / 16 + 3;
    // Each from the main window's menu (a click on its ground first: the floating rack has its own).
    for (int i = 0; i < synths; ++i)
        ASSERT_TRUE(ui.Click(1100, 850) && ui.WaitIdle() && InsertGmSynth(ui)) << i << ": " << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/synth-rack-tall.png");
    // The last synth put in is current, the view scrolled down to it. The rack's caption takes the
    // keys; Down wraps to the first strip, scrolled back to the top.
    const std::vector<UiWindow> frames = ui.FindWindows(" - Synth Rack");
    ASSERT_FALSE(frames.empty()) << ui.WindowList();
    ASSERT_TRUE(ui.Click(frames[0].x + 300, frames[0].y + 8) && ui.WaitIdle() && ui.Key("Down") && ui.WaitIdle())
        << ui.Error();
    RackPlace view;
    ASSERT_TRUE(ui.WaitFor("the rack at its top", [&] { return ui.WaitIdle() && (w = RackView(ui)) && (view = PlaceOf(ui, w)).row > 0; }))
        << ui.WindowList();
    const uint32_t shade = 0x12FAC6;
    const uint32_t skin = ui.PixelAt(view.left + 53, view.top + view.row + 5);
    const auto shadedAt = [&](int y) { return IsBlendOf(ui.PixelAt(view.left + 53, y), skin, shade, 120); };
    EXPECT_TRUE(ui.WaitFor("the first strip current", [&] { return shadedAt(view.top + 5); }));
    ASSERT_TRUE(ui.Key("Up") && ui.WaitIdle()) << ui.Error();
    // The last strip stands at the view's foot, shaded, the first scrolled away.
    const auto shadedLow = [&] {
        for (int y = w.y + w.height - 1; y > w.y + w.height / 2; --y)
            if (shadedAt(y)) return true;
        return false;
    };
    EXPECT_TRUE(ui.WaitFor("the last strip shaded at the foot", shadedLow));
    EXPECT_FALSE(shadedAt(view.top + 5));
    ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("back at the first strip", [&] { return shadedAt(view.top + 5) && !shadedLow(); }));
    // M, S and C work the current strip's buttons.
    const int faceY = view.top + view.row / 2 - 5;
    const struct {
        const char* key;
        int x;
    } keys[] = {{"m", view.right - 38}, {"s", view.right - 16}, {"c", view.left + 36}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const uint32_t before = ui.PixelAt(k.x, faceY), second = ui.PixelAt(k.x, faceY + view.row);
        ASSERT_TRUE(ui.Key(k.key) && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitFor(std::string("the face of ") + k.key, [&] { return ui.PixelAt(k.x, faceY) != before; }))
            << std::hex << before << " " << ui.PixelAt(k.x, faceY);
        EXPECT_EQ(ui.PixelAt(k.x, faceY + view.row), second) << k.key << " worked the second strip";
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The insert options' "Synth Rack View" checked: the rack view opens with the synth it shows;
// unchecked (as it comes, and as the first insert leaves it), no view opens.
TEST(SynthRackUi, TheRackViewOpensOnInsertWhenTheOptionsAskForIt) {
    TALVO_REQUIRE_UI_SESSION();
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = home.file("song.mid");
    WriteRackSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
    EXPECT_FALSE(RackView(ui)) << "the rack opened though the options did not ask for it";

    ASSERT_TRUE(ui.OpenMenu("i")) << ui.Error();
    const auto insert = ui.WaitMenu("Soft Synths");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) << ui.Error();
    const auto synths = ui.WaitMenu("GM Synth");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, synths, "GM Synth") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Soft Synth Options") && ui.Key("alt+r") && ui.Key("Return") &&
                ui.WaitNoWindow("Insert Soft Synth Options"))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the rack view", [&] { return bool(RackView(ui)); })) << ui.WindowList();
    EXPECT_GT(DrawnRack(ui).row, 0) << "the rack does not show the two synths";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

// Keys alone plays the General MIDI synth (put in without a MIDI track of its own). Its mute
// clicked plainly carries to the synth's audio track, clicked with Ctrl it spares it: muted
// plainly and then unmuted with Ctrl, Keys plays into a synth track still muted and nothing is
// heard; muted with Ctrl and unmuted plainly, the note is heard again.
TEST(SynthRackUi, CtrlClickOnAMidiTracksMuteSparesTheSynthTracksItDrives) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    const std::string song = RackSongCsv(home);
    ASSERT_FALSE(song.empty());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("i")) << ui.Error();
    const auto insert = ui.WaitMenu("Soft Synths");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) << ui.Error();
    const auto synths = ui.WaitMenu("GM Synth");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, synths, "GM Synth") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Soft Synth Options") && ui.Key("alt+m") && ui.Key("Return") &&
                ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const UiWindow keys = talvotest::MaximizeStrip(ui, "Keys");
    ASSERT_TRUE(keys) << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui.Error();
    const auto outputs = ui.WaitMenu("2-GM Synth 1");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();

    // Keys' mute button: 162 before its title band's right end, 2 below the band's top.
    const int muteX = keys.x + std::max(keys.width - 162, 38) + 7, muteY = keys.y + 2 + 6;
    const auto clickMute = [&](bool ctrl) {
        return (ctrl ? ui.ClickWith(muteX, muteY, "ctrl") : ui.Click(muteX, muteY)) && ui.WaitIdle();
    };
    const std::string spared = home.file("spared.wav"), carried = home.file("carried.wav");
    ASSERT_TRUE(clickMute(false) && clickMute(true)) << ui.Error();
    ASSERT_TRUE(ExportMix(ui, spared)) << ui.Error() << ui.WindowList();
    EXPECT_LT(talvotest::SoxStretchDb(spared, 0.0, 2.0, "Pk lev dB"), -60.0) << "the synth track was unmuted";

    ASSERT_TRUE(clickMute(true) && clickMute(false)) << ui.Error();
    ASSERT_TRUE(ExportMix(ui, carried)) << ui.Error() << ui.WindowList();
    EXPECT_GT(talvotest::SoxStretchDb(carried, 1.0, 0.25, "RMS lev dB"), -50.0) << "the synth track stayed muted";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Screen colour 201, the waveform preview, as the screenshot reads it.
constexpr uint32_t kWavePreview = 0x409640;

// The synth's audio track with its waveform-preview switch (in the arm lamp's place) on: while
// the song plays, the track's row in the clips pane shows the synth's output in the preview
// colour, flat before the chord at 1 s and standing out under it; stopped, or the switch off
// while it plays, the row is clear again.
TEST(SynthRackUi, TheSynthTracksWaveformPreviewDrawsItsOutputWhileItPlays) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    const std::string soundFont = talvotest::GmSoundFont();
    TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
    talvotest::TempDir home;
    talvotest::RegisterGmSynth(home);
    // 120 BPM, 960 a beat: a loud chord from 1 s to 2 s, the song to 4 s.
    const std::string csv = home.file("chord.csv"), song = home.file("chord.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 7680, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Control_c, 0, 7, 127\n"
                          "2, 1920, Note_on_c, 0, 48, 127\n2, 1920, Note_on_c, 0, 55, 127\n"
                          "2, 1920, Note_on_c, 0, 60, 127\n2, 1920, Note_on_c, 0, 64, 127\n"
                          "2, 3840, Note_off_c, 0, 48, 0\n2, 3840, Note_off_c, 0, 55, 0\n"
                          "2, 3840, Note_off_c, 0, 60, 0\n2, 3840, Note_off_c, 0, 64, 0\n2, 7680, End_track\n"
                          "0, 0, End_of_file\n";
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_SOUNDFONT", soundFont);
    ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out.wav"));
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(InsertGmSynth(ui)) << ui.Error() << ui.WindowList();
    const UiWindow keys = talvotest::MaximizeStrip(ui, "Keys");
    ASSERT_TRUE(keys) << ui.WindowList();
    ASSERT_TRUE(ui.DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui.Error();
    const auto outputs = ui.WaitMenu("2-GM Synth 1");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    // Keys back to its height, so that the synth's tracks come into the pane.
    ASSERT_TRUE(ui.Click(keys.x + keys.width - 2 - 8, keys.y + 3 + 6) && ui.WaitIdle()) << ui.Error();
    const UiWindow synthTrack = talvotest::MaximizeStrip(ui, "GM Synth 1 Stereo Out");
    ASSERT_TRUE(synthTrack) << ui.WindowList();
    const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(pane && clips) << ui.Error();

    // The row is the strip's band in the clips pane; a pass keeps one pixel clear at top and
    // bottom and gives each channel half of the rest.
    const int rowTop = clips.y + (synthTrack.y - pane.y), rowHeight = synthTrack.height;
    const int passTop = rowTop + 1, band = (rowHeight - 2) / 2, centre = passTop + band / 2;
    // Each column's reach above channel 0's centre in the preview colour (-1: none there).
    const auto reaches = [&] {
        const talvotest::UiScreenshot shot = ui.Screenshot();
        std::vector<int> reach(size_t(clips.width), -1);
        for (int x = 0; x < clips.width; ++x)
            for (int y = passTop; y <= centre; ++y)
                if ((shot.At(clips.x + x, y) & 0xFFFFFF) == kWavePreview) {
                    reach[size_t(x)] = centre - y;
                    break;
                }
        return reach;
    };
    const auto anyDrawn = [](const std::vector<int>& reach) {
        return std::any_of(reach.begin(), reach.end(), [](int r) { return r >= 0; });
    };
    EXPECT_FALSE(anyDrawn(reaches())) << "no preview before the switch";

    // The switch: the band's third button of its right-hand group, where an audio track has its
    // arm lamp.
    const int switchX = synthTrack.x + synthTrack.width - 137, switchY = synthTrack.y + 9;
    ASSERT_TRUE(ui.Click(switchX, switchY) && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(anyDrawn(reaches())) << "nothing to preview while stopped";

    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tp")) << ui.Error();
    // The chord sounds from 1 s to 2 s.
    std::vector<int> reach;
    const bool drawn = ui.WaitFor("the note drawn and the preview past it", [&] {
        reach = reaches();
        int loud = -1, last = -1;
        for (int x = 0; x < int(reach.size()); ++x) {
            if (reach[size_t(x)] >= 3 && loud < 0) loud = x;
            if (reach[size_t(x)] >= 0) last = x;
        }
        return loud >= 0 && last > loud + 6;
    });
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/synth-preview.png");
    ASSERT_TRUE(drawn) << ui.Error();
    // From the pass's start: silence drawn flat, then the note standing out of it, then the
    // decay falling back.
    int start = 0;
    while (start < int(reach.size()) && reach[size_t(start)] < 0) ++start;
    int loud = start;
    while (loud < int(reach.size()) && reach[size_t(loud)] < 3) ++loud;
    ASSERT_LT(loud, int(reach.size()));
    EXPECT_GE(loud - start, 10) << "a second of silence before the note";
    for (int x = start; x < loud; ++x) EXPECT_LE(reach[size_t(x)], 1) << "column " << x << " before the note";
    const int highest = *std::max_element(reach.begin() + loud, reach.end());
    EXPECT_GT(highest, 3);
    EXPECT_LE(highest, band / 2);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the preview gone once stopped", [&] { return !anyDrawn(reaches()); })) << ui.Error();

    // Played again, and switched off while it plays: the row is clear.
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the preview drawn again", [&] { return anyDrawn(reaches()); })) << ui.Error();
    ASSERT_TRUE(ui.Click(switchX, switchY) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the preview gone once switched off", [&] { return !anyDrawn(reaches()); })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}
