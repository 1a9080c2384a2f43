// A bus strip's effects bin as a user meets it: an audio track plays to a new bus; the bin's menu
// (a right click on its empty part) offers the registered audio plug-ins, and the test's gain of
// 0.5 inserted there lowers what the project plays by 6.02 dB (sox); its bypass box brings the dry
// level back and Delete takes it out. None of these edits enters the undo history, each marks
// the project changed, and the saved projects open with the bin as it was saved. A row dragged
// into a second running copy of the program reaches nothing there and stays where it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "resources/Resources.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/BusBinUi.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;
using namespace talvotest::busbin;

// The settings store of the classes root with the gain filter's server and its entry in the
// audio plug-in category, as an installer would leave them.
void RegisterBinGain(const talvotest::TempDir& home) {
    std::ofstream f(home.file("HKEY_CLASSES_ROOT.registry"));
    f << "talvo-registry 1\n"
      << "key\n";
    talvotest::busbin::WriteBinGainKeys(f);
}

const char* kBinSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

std::string BinSongFile(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kBinSong;
    return talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The track strip's rows: 14 high, 2 apart, from 20 below its top; the output selector is row 4.
int BinTrackRowY(const UiWindow& s, int row) { return s.y + 20 + 16 * row + 7; }

UiWindow BinToneStrip(UiSession& ui) {
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("tone"))
        if (w.name == "tone") strip = w;
    return strip;
}

// File > Import Audio of the tone; its strip maximized; its output to a new stereo bus.
bool BinImportToneToNewBus(UiSession& ui, const std::string& tone) {
    if (!(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.Key("alt+y") && ui.WaitIdle() && ui.Key("alt+n") &&
          ui.Key("Home shift+End") && ui.Type(tone) && ui.Key("Return") && ui.WaitNoWindow("Import Audio")))
        return false;
    UiWindow strip = BinToneStrip(ui);
    if (!strip) return false;
    const int before = strip.height;
    if (!ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) return false;
    if (!ui.WaitFor("the strip maximized", [&] {
            strip = BinToneStrip(ui);
            return strip.height > before;
        }))
        return false;
    // The output selector, the strip's sixth row.
    if (!ui.DoubleClick(strip.x + 20, BinTrackRowY(strip, 5))) return false;
    for (const auto& i : ui.WaitMenu("New Stereo Bus"))
        if (i.text == "New Stereo Bus") return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
    return false;
}

bool BinSaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

// The tone on a new bus, the project saved as path, the console open: its bus strip and bin.
::testing::AssertionResult BinConsoleOfToneBus(UiSession& ui, const std::string& tone, const std::string& path,
                                               UiWindow* bus, BinPlace* bin) {
    if (!(ui.WaitWindow("Keys") && BinImportToneToNewBus(ui, tone) && BinSaveAs(ui, path) && ui.OpenMenu("vc")))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    *bus = ui.WaitWindow("busstrip");
    if (!*bus || !ui.WaitIdle()) return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    *bin = WaitBin(ui, *bus);
    if (bin->top < bus->y) return ::testing::AssertionFailure() << "no bin in the strip: " << ui.Error();
    return ::testing::AssertionSuccess();
}

// The same, with the tone's track strip and its bin too.
::testing::AssertionResult BinConsoleOfToneTrack(UiSession& ui, const std::string& tone, const std::string& path,
                                                 UiWindow* bus, BinPlace* busBin, UiWindow* track, BinPlace* trackBin) {
    const ::testing::AssertionResult console = BinConsoleOfToneBus(ui, tone, path, bus, busBin);
    if (!console) return console;
    *track = ui.WaitWindow("audiotrackstrip");
    if (!*track) return ::testing::AssertionFailure() << "no track strip: " << ui.WindowList();
    *trackBin = WaitBin(ui, *track);
    if (trackBin->top < track->y) return ::testing::AssertionFailure() << "no bin in the track's strip";
    return ::testing::AssertionSuccess();
}

// The first item of the Edit menu (the undo entry) as text and state.
std::string BinUndoEntry(UiSession& ui) {
    return talvotest::EditMenuUndoEntry(ui);
}

// A saved project played from its start in a session of its own: the peak of the left channel
// and the box of the bin's first row as the reopened console shows it.
struct BinPlayed {
    double peak = NAN;
    uint32_t box = 0;
};
// opened, when given, meets what the program shows first (and may save the project elsewhere).
::testing::AssertionResult BinPlayProject(const talvotest::TempDir& home, const std::string& project,
                                          const std::string& out, BinPlayed* played,
                                          const std::function<::testing::AssertionResult(UiSession&)>& opened = {},
                                          const std::string& first = "Talvo") {
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_WAVE_OUT", out);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!ui.Start(first)) return ::testing::AssertionFailure() << ui.Error();
    if (opened) {
        const ::testing::AssertionResult met = opened(ui);
        if (!met) return met;
    } else if (!(ui.WaitWindow(name) && ui.WaitIdle())) {
        return ::testing::AssertionFailure() << ui.Error() << " " << ui.WindowList();
    }
    if (!(ui.OpenMenu("vc") && ui.WaitWindow("busstrip") && ui.WaitIdle()))
        return ::testing::AssertionFailure() << ui.Error() << " " << ui.WindowList();
    const UiWindow bus = ui.WaitWindow("busstrip");
    played->box = BoxColour(ui, WaitBin(ui, bus), 0);
    if (!talvotest::PlayInto(ui, out, 4.5)) return ::testing::AssertionFailure() << "no play: " << ui.Error();
    if (ui.QuitDiscardingChanges() != 0 && ui.IsRunning()) return ::testing::AssertionFailure() << ui.Error();
    played->peak = talvotest::SoxFigure(talvotest::ToolOutput("sox '" + out + "' -n remix 1 stats 2>&1"), "Pk lev dB");
    return ::testing::AssertionSuccess();
}

TEST(ConsoleEffectsBinUi, TheGainInsertedFromTheBinsMenuIsHeardBypassedAndRemovedOutsideTheUndoHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string gain = home.file("gain.tvp"), bypassed = home.file("bypassed.tvp"), removed = home.file("removed.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, gain, &bus, &bin));
        const std::string undo = BinUndoEntry(ui);

        // The menu of the empty bin: the remove item greyed, the bin's bypass, the audio list.
        ASSERT_TRUE(ui.Click(bus.x + 20, bin.top + 50, 3)) << ui.Error();
        const auto menu = ui.WaitMenu("Audio FX");
        ASSERT_FALSE(menu.empty()) << ui.Error();
        const talvotest::UiMenuItem* audio = nullptr;
        for (const auto& i : menu) {
            if (i.text == "&Delete") {
                EXPECT_FALSE(i.enabled) << "nothing to remove";
            }
            if (i.text == "Audio FX") audio = &i;
        }
        ASSERT_NE(audio, nullptr);
        ASSERT_TRUE(audio->popup);
        ASSERT_TRUE(ui.Click((audio->left + audio->right) / 2, (audio->top + audio->bottom) / 2)) << ui.Error();
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Test Gain"), "Test Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain's row, on", [&] { return BoxColour(ui, bin, 0) == kBoxOn; }))
            << std::hex << BoxColour(ui, bin, 0) << " " << ui.Error();
        EXPECT_FALSE(ui.FindWindows("gain.tvp*").empty()) << "marked changed: " << ui.WindowList();
        EXPECT_EQ(BinUndoEntry(ui), undo) << "the insertion is no undo step";
        ASSERT_TRUE(ui.Save()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("saved", [&] { return ui.FindWindows("gain.tvp*").empty(); })) << ui.WindowList();

        // The box bypasses it.
        ASSERT_TRUE(ui.Click(bin.BoxX(), bin.RowY(0))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the box off", [&] { return BoxColour(ui, bin, 0) == kBoxOff; })) << ui.Error();
        EXPECT_EQ(BinUndoEntry(ui), undo) << "the bypass is no undo step";
        ASSERT_TRUE(BinSaveAs(ui, bypassed)) << ui.Error();

        // Delete on the selected row takes it out.
        ASSERT_TRUE(ui.Click(bus.x + 40, bin.RowY(0))) << ui.Error();
        ASSERT_TRUE(ui.Key("Delete")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the row gone", [&] {
            const uint32_t c = BoxColour(ui, bin, 0);
            return c != kBoxOn && c != kBoxOff;
        })) << ui.Error();
        EXPECT_EQ(BinUndoEntry(ui), undo) << "the removal is no undo step";
        ASSERT_TRUE(BinSaveAs(ui, removed)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    BinPlayed wet, dry, none;
    ASSERT_TRUE(BinPlayProject(home, gain, home.file("gain.wav"), &wet));
    ASSERT_TRUE(BinPlayProject(home, bypassed, home.file("bypassed.wav"), &dry));
    ASSERT_TRUE(BinPlayProject(home, removed, home.file("removed.wav"), &none));
    // The tone's peak is -12 dB; the gain of 0.5 takes 20 log10(0.5) = -6.02 dB off it.
    EXPECT_NEAR(dry.peak, -12.0, 0.2);
    EXPECT_NEAR(none.peak, dry.peak, 0.1);
    EXPECT_NEAR(wet.peak - dry.peak, -6.02, 0.1) << wet.peak << " " << dry.peak;
    // Reopened, the bins show what was saved.
    EXPECT_EQ(wet.box, kBoxOn);
    EXPECT_EQ(dry.box, kBoxOff);
    EXPECT_NE(none.box, kBoxOn);
    EXPECT_NE(none.box, kBoxOff);
}

// Another class of the test effects' server entered beside the gain, in the same category.
void AddBinClass(const talvotest::TempDir& home, const char* clsid, const char* name) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"), std::ios::app)
        << "key \"CLSID\" \"" << clsid << "\"\n"
        << "key \"CLSID\" \"" << clsid << "\" \"InprocServer32\"\n"
        << "  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n"
        << "key \"CLSID\" \"" << kBinCategory << "\" \"Instance\" \"" << clsid << "\"\n"
        << "  \"FriendlyName\" sz \"" << name << "\"\n"
        << "  \"CLSID\" sz \"" << clsid << "\"\n";
}

// The gain with one parameter ("Gain", 0.5 at first) beside the plain gain, in the same category.
const char kBinParamGainClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E08}";
void RegisterBinParamGain(const talvotest::TempDir& home) {
    RegisterBinGain(home);
    AddBinClass(home, kBinParamGainClass, "Test Param Gain");
}

// Module row 5 in its third state: its button in the label column, clicked once.
bool BinShowBars(UiSession& ui) {
    const UiWindow labels = ui.WaitWindow("modulelabels");
    return labels && ui.Click(labels.x + 4, labels.y + labels.height - 2 - 5 * 16 - 8) && ui.WaitIdle();
}

// Value bar i of a bin in the third state: 63 + 2 + 16 i under the bin's top, 14 high; shown when
// the strip's middle there is not the bin's ground.
int BinBarY(const BinPlace& bin, int i) { return bin.top + 63 + 2 + 16 * i + 7; }
bool BinBarShown(UiSession& ui, const UiWindow& strip, const BinPlace& bin, int i) {
    return (ui.PixelAt(strip.x + strip.width / 2, BinBarY(bin, i)) & 0xFFFFFF) != kBinGround;
}
// The texts of a menu's checked items, one after the other.
// A value bar's menu is its bound control's: the automation entries, then, after a separator,
// the bar's parameters, which are returned; nothing when the automation entries are missing.
std::vector<talvotest::UiMenuItem> BarParamItems(const std::vector<talvotest::UiMenuItem>& menu) {
    bool automation = false;
    size_t first = 0;
    for (size_t i = 0; i < menu.size(); ++i) {
        automation = automation || menu[i].text == "Automation &Write Enable";
        if (menu[i].separator) first = i + 1;
    }
    if (!automation) return {};
    return std::vector<talvotest::UiMenuItem>(menu.begin() + long(first), menu.end());
}

std::string BinCheckedItems(const std::vector<talvotest::UiMenuItem>& menu) {
    std::string checked;
    for (const auto& i : menu)
        if (i.checked) checked += i.text;
    return checked;
}

// The console bag's lines of the bar lists (the reader's "plist" and "pdefault"), without the word.
std::vector<std::string> BinBagLines(const std::string& project, const std::string& word) {
    const std::string reader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";
    std::vector<std::string> out;
    for (const std::string& line : talvotest::ToolLines("python3 '" + reader + "' '" + project + "'"))
        if (line.rfind(word + " ", 0) == 0) out.push_back(line.substr(word.size() + 1));
    return out;
}

// The value bars: the bin's row in its third state (its button in the label column, clicked
// once) shows, under the rows, one bar for the selected plug-in's one parameter: 4 in from the
// strip's sides, 2 under the rows' ground of 63, 14 high. Its menu lists that parameter, checked;
// chosen there, the console keeps the list for the bus and the instance and as the class default.
// A value typed over it sets the gain (25: 0.25, 12.04 dB under the tone); dragged to the left
// end it takes the gain to 0: the saved project plays silent, where the
// project saved before the drag plays the gain's 0.5 (6.02 dB under the tone).
TEST(ConsoleEffectsBinUi, TheSelectedPlugInsValueBarSetsItsParameterAndItsMenuNamesIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinParamGain(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string half = home.file("half.tvp"), quarter = home.file("quarter.tvp"), silent = home.file("silent.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, half, &bus, &bin));
        ASSERT_TRUE(ui.Click(bus.x + 20, bin.top + 50, 3)) << ui.Error();
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Audio FX"), "Audio FX")) << ui.Error();
        // The two gains share their first word: a group of their own.
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Test"), "Test")) << ui.Error();
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Param Gain"), "Param Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();

        const UiWindow labels = ui.WaitWindow("modulelabels");
        ASSERT_TRUE(labels) << ui.WindowList();
        ASSERT_TRUE(ui.Click(labels.x + 4, labels.y + labels.height - 2 - 5 * 16 - 8) && ui.WaitIdle()) << ui.Error();
        bus = ui.WaitWindow("busstrip");
        ASSERT_TRUE(ui.WaitFor("the bin with its bars", [&] {
            bin = BinOf(ui, bus);
            return bin.groundHeight == 144 - 4;
        })) << bin.groundHeight;
        // The taller row moved the bin up.
        const int barX = bus.x + bus.width / 2, barY = bin.top + 63 + 2 + 7;
        const auto groundAtBar = [&] { return (ui.PixelAt(barX, barY) & 0xFFFFFF) == kBinGround; };
        ASSERT_TRUE(ui.WaitFor("the bar drawn", [&] { return !groundAtBar(); })) << ui.Error();
        const int belowOne = bin.top + 63 + 2 + 16 + 7;
        EXPECT_EQ(ui.PixelAt(barX, belowOne) & 0xFFFFFF, kBinGround) << "one parameter, one bar";

        ASSERT_TRUE(ui.Click(barX, barY, 3)) << ui.Error();
        const auto menu = BarParamItems(ui.WaitMenu("Gain"));
        ASSERT_EQ(menu.size(), 1u) << ui.Error();
        EXPECT_TRUE(menu[0].checked);
        ASSERT_TRUE(BinClickItem(ui, menu, "Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        // The menu's automation entries act on the bar's parameter: its writing armed, then off again.
        for (const bool armed : {true, false}) {
            ASSERT_TRUE(ui.Click(barX, barY, 3)) << ui.Error();
            ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Automation &Write Enable"), "Automation &Write Enable")) << ui.Error();
            ASSERT_TRUE(ui.WaitMenuClosed() && ui.Click(barX, barY, 3)) << ui.Error();
            const auto again = ui.WaitMenu("Automation &Write Enable");
            const auto write = std::find_if(again.begin(), again.end(),
                                            [](const talvotest::UiMenuItem& i) { return i.text == "Automation &Write Enable"; });
            ASSERT_NE(write, again.end()) << ui.Error();
            EXPECT_EQ(write->checked, armed);
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        }
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, half)) << ui.Error();
        const std::vector<std::string> lists = BinBagLines(half, "plist");
        ASSERT_EQ(lists.size(), 1u);
        EXPECT_NE(lists[0].find(std::string(" ") + kBinParamGainClass + " 0"), std::string::npos) << lists[0];
        EXPECT_EQ(BinBagLines(half, "pdefault"), std::vector<std::string>{std::string(kBinParamGainClass) + " 0"});

        // A value typed over the focused bar: 25 of its 0 to 100 sets the gain to 0.25.
        ASSERT_TRUE(ui.Click(barX, barY) && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Type("25") && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(BinSaveAs(ui, quarter)) << ui.Error();

        // The drag: the pointer goes back to where it was pressed after each move.
        bool ok = ui.MouseDown(barX, barY);
        for (int step = 0; ok && step < 30; ++step) ok = ui.MouseMove(barX - 40, barY);
        ok = ui.MouseUp() && ok;
        ASSERT_TRUE(ok) << ui.Error();
        ASSERT_TRUE(BinSaveAs(ui, silent)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    BinPlayed before, typed, after;
    ASSERT_TRUE(BinPlayProject(home, half, home.file("half.wav"), &before));
    ASSERT_TRUE(BinPlayProject(home, quarter, home.file("quarter.wav"), &typed));
    ASSERT_TRUE(BinPlayProject(home, silent, home.file("silent.wav"), &after));
    EXPECT_NEAR(before.peak, -12.0 - 6.02, 0.2);
    EXPECT_NEAR(typed.peak, -12.0 - 12.04, 0.2) << "20 log10(0.25)";
    EXPECT_LT(after.peak, -60.0) << "the gain at 0";
}

// The gain with a two-valued second parameter "Mute" (off at first) that silences it.
const char kBinMuteGainClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E15}";

// A two-valued parameter's bar is a switch: it shows only off (empty) or on (full), and a click
// flips it. The gain's bar (0.5) beside it fills its left half: the mute bar's pixels match the
// gain's inside that half only once it is on, and then match its own left half right of the
// middle too. The project saved with it on plays silent; the one saved before plays the gain.
TEST(ConsoleEffectsBinUi, ATwoValuedParametersBarIsASwitchThatAClickFlips) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    AddBinClass(home, kBinMuteGainClass, "Test Mute Gain");
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string off = home.file("off.tvp"), on = home.file("on.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, off, &bus, &bin));
        ASSERT_TRUE(BinInsertByMenu(ui, bus, bin, "Test > Mute Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the plug-in's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();
        ASSERT_TRUE(BinShowBars(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("the bin with its bars", [&] {
            bus = ui.WaitWindow("busstrip");
            bin = BinOf(ui, bus);
            return bin.groundHeight == 144 - 4 && BinBarShown(ui, bus, bin, 1);
        })) << bin.groundHeight;
        EXPECT_FALSE(BinBarShown(ui, bus, bin, 2)) << "two parameters, two bars";
        // The bars' area: 4 in from the strip's sides and 2 more inside the skin; the gain fills
        // it up to its middle. Sampled on the bar's upper rows, above the text.
        const int left = bus.x + 4 + 2, width = bus.width - 8 - 4, inHalf = left + width / 2 - 3,
                  pastHalf = left + width * 5 / 8;
        const auto at = [&](int x, int bar) { return ui.PixelAt(x, BinBarY(bin, bar) - 3) & 0xFFFFFF; };
        ASSERT_TRUE(ui.WaitFor("the gain's bar drawn", [&] { return at(inHalf, 0) != at(pastHalf, 0); })) << ui.Error();
        EXPECT_NE(at(inHalf, 1), at(inHalf, 0)) << "the mute bar empty while off";
        const auto menu = [&] {
            if (!ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1), 3)) return std::string();
            const auto items = BarParamItems(ui.WaitMenu("Mute"));
            const std::string checked = BinCheckedItems(items);
            return ui.Key("Escape") && ui.WaitMenuClosed() && items.size() == 2 ? checked : std::string();
        };
        EXPECT_EQ(menu(), "Mute");
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, off)) << ui.Error();

        ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the mute bar full", [&] {
            return at(inHalf, 1) == at(inHalf, 0) && at(pastHalf, 1) == at(inHalf, 1);
        })) << std::hex << at(inHalf, 1) << " " << at(inHalf, 0) << " " << at(pastHalf, 1);
        ASSERT_TRUE(BinSaveAs(ui, on)) << ui.Error();
        // Clicked again it is off, and empty.
        ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1))) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the mute bar empty", [&] { return at(inHalf, 1) != at(inHalf, 0); })) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    BinPlayed before, muted;
    ASSERT_TRUE(BinPlayProject(home, off, home.file("off.wav"), &before));
    ASSERT_TRUE(BinPlayProject(home, on, home.file("on.wav"), &muted));
    EXPECT_NEAR(before.peak, -12.0 - 6.02, 0.2) << "the gain's 0.5";
    EXPECT_LT(muted.peak, -60.0) << "muted";
}

// The amplifier's bundle alone as the folder LV2_PATH names, for this test and the sessions it
// starts: the whole of swh makes a list longer than the screen.
struct Lv2Folder {
    explicit Lv2Folder(const std::string& folder) { setenv("LV2_PATH", folder.c_str(), 1); }
    ~Lv2Folder() { unsetenv("LV2_PATH"); }
    void Use(const std::string& folder) const { setenv("LV2_PATH", folder.c_str(), 1); }
};
bool CopyAmplifierTo(const std::string& folder) {
    return talvotest::RunTool("mkdir -p '" + folder + "' && cp -r /usr/lib/lv2/amp-swh.lv2 '" + folder + "/'").Ok();
}

// The tone on a new bus whose bin holds the machine's amplifier, inserted from the bin's menu,
// saved as project.
::testing::AssertionResult BinSaveAmplifierProject(const talvotest::TempDir& home, const std::string& project) {
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    if (song.empty()) return ::testing::AssertionFailure() << "no song";
    if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok())
        return ::testing::AssertionFailure() << "no tone";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    if (!ui.Start()) return ::testing::AssertionFailure() << ui.Error();
    UiWindow bus;
    BinPlace bin;
    const ::testing::AssertionResult console = BinConsoleOfToneBus(ui, tone, project, &bus, &bin);
    if (!console) return console;
    if (!(ui.Click(bus.x + 20, bin.top + 50, 3) && BinClickItem(ui, ui.WaitMenu("Audio FX"), "Audio FX") &&
          BinClickItem(ui, ui.WaitMenu("Simple amplifier"), "Simple amplifier") && ui.WaitMenuClosed()))
        return ::testing::AssertionFailure() << ui.Error();
    if (!ui.WaitFor("the amplifier's row, on", [&] { return BoxColour(ui, bin, 0) == kBoxOn; }))
        return ::testing::AssertionFailure() << std::hex << BoxColour(ui, bin, 0) << " " << ui.Error();
    const std::string name = project.substr(project.rfind('/') + 1);
    if (!(ui.Save() && ui.WaitFor("saved", [&] { return ui.FindWindows(name + "*").empty(); })))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    if (ui.Quit() != 0) return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// The machine's LV2 amplifier (swh-lv2) is in the bin's audio list by its own name; inserted
// there it stays in the saved project, which reopens with it on and plays the tone at its level
// (the amplifier starts at 0 dB).
TEST(ConsoleEffectsBinUi, TheMachinesLv2AmplifierIsOfferedInsertedAndPlayed) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    talvotest::TempDir home;
    ASSERT_TRUE(CopyAmplifierTo(home.file("lv2")));
    Lv2Folder lv2(home.file("lv2"));
    const std::string project = home.file("amp.tvp");
    ASSERT_TRUE(BinSaveAmplifierProject(home, project));
    BinPlayed played;
    ASSERT_TRUE(BinPlayProject(home, project, home.file("amp.wav"), &played));
    EXPECT_EQ(played.box, kBoxOn);
    EXPECT_NEAR(played.peak, -12.0, 0.2);
}

// The LV2 effect's saved state in a project file: "LV2S", the version and the controls (each a
// 16-bit length, the symbol, a 32-bit value), then from version 2 the properties (each two texts,
// 32-bit flags, a 32-bit size and its bytes); empty unless the file holds exactly one.
std::string Lv2StateIn(const std::string& file) {
    const std::string bytes = talvotest::ReadFileBytes(file);
    const size_t at = bytes.find("LV2S");
    if (at == std::string::npos || bytes.find("LV2S", at + 1) != std::string::npos) return {};
    size_t p = at + 4;
    bool whole = true;
    auto word = [&](int n) {
        if (p + n > bytes.size()) return whole = false, size_t(0);
        size_t v = 0;
        for (int i = 0; i < n; ++i) v |= size_t(static_cast<unsigned char>(bytes[p + i])) << (8 * i);
        p += n;
        return v;
    };
    const size_t version = word(4);
    for (size_t n = word(4); whole && n > 0; --n) p += word(2) + 4;
    if (version >= 2)
        for (size_t n = word(4); whole && n > 0; --n) {
            p += word(2);
            p += word(2) + 4;
            p += word(4);
        }
    return whole && p <= bytes.size() ? bytes.substr(at, p - at) : std::string();
}

// The same project opened where the amplifier is not installed: the missing plug-ins dialog names
// it and the bus once, its button opens the lookup page with the amplifier's class id and name
// (read back with Python's URL parser; the id is the URI's name-based UUID), the tone plays past it
// at its own level, and the project saved there keeps the amplifier's state byte for byte, so
// that it comes back where the amplifier is.
TEST(ConsoleEffectsBinUi, AMissingLv2EffectIsToldOncePlaysBypassedAndKeepsItsState) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("python3");
    TALVO_REQUIRE_TOOL(bool(std::ifstream("/usr/lib/lv2/amp-swh.lv2/manifest.ttl")), "swh-lv2 is not installed");
    talvotest::TempDir home;
    ASSERT_TRUE(CopyAmplifierTo(home.file("lv2")));
    ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + home.file("nolv2") + "'").Ok());
    Lv2Folder lv2(home.file("lv2"));
    const std::string project = home.file("amp.tvp"), resaved = home.file("resaved.tvp");
    ASSERT_TRUE(BinSaveAmplifierProject(home, project));
    const std::string state = Lv2StateIn(project);
    ASSERT_FALSE(state.empty());

    // The desktop's opener, as the program finds it on PATH, writes down the address it is given.
    const std::string opened = home.file("opened.txt"), bin = home.file("bin");
    ASSERT_TRUE(talvotest::RunTool("mkdir -p '" + bin + "'").Ok());
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << "'\n";
    ASSERT_TRUE(talvotest::RunTool("chmod +x '" + bin + "/xdg-open'").Ok());
    const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    lv2.Use(home.file("nolv2"));
    int warnings = 0;
    std::string text;
    BinPlayed played;
    const ::testing::AssertionResult ran = BinPlayProject(home, project, home.file("missing.wav"), &played, [&](UiSession& ui) {
        const UiWindow dialog = ui.WaitWindow("Missing Plug-ins");
        const UiWindow told = ui.WaitWindow("Simple amplifier");
        if (!dialog || !told) return ::testing::AssertionFailure() << "not told: " << ui.Error() << ui.WindowList();
        warnings = int(ui.FindWindows("could not be loaded").size());
        text = told.name;
        const UiWindow lookUp = ui.WaitWindow("Look Them Up");
        if (!(lookUp && ui.Click(lookUp.CentreX(), lookUp.CentreY()) &&
              ui.WaitFor("the page opened", [&] { return !talvotest::ReadFileBytes(opened).empty(); })))
            return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
        if (!(ui.KeyNoWait("Escape") && ui.WaitMain("Talvo - amp.tvp") && ui.WaitNoWindow("Missing Plug-ins")))
            return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
        if (!ui.FindWindows("could not be loaded").empty())
            return ::testing::AssertionFailure() << "told again: " << ui.WindowList();
        if (!BinSaveAs(ui, resaved)) return ::testing::AssertionFailure() << ui.Error();
        return ::testing::AssertionSuccess();
    }, "Missing Plug-ins");
    setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(ran);
    EXPECT_EQ(warnings, 1);
    // The bus's bin: the amplifier named once.
    EXPECT_EQ(text, "The effect Simple amplifier of a bus could not be loaded; the bus plays without it and keeps it "
                    "as it was saved.\r\n");
    const std::string query = talvotest::ToolOutput(
        "python3 -c 'import sys, urllib.parse as u; a = open(sys.argv[1]).read(); "
        "print(a.split(\"?\")[0]); [print(k + \"=\" + v) for k, v in u.parse_qsl(a.split(\"?\", 1)[1])]' '" + opened + "'");
    const std::string id = talvotest::ToolOutput(
        "python3 -c 'import uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, \"http://plugin.org.uk/swh-plugins/amp\")).upper())'");
    // The program's own version block gives the name and both versions; id ends with its line's end.
    const std::u16string wide = TALVO_FILE_VERSION;
    const std::string version(wide.begin(), wide.end());  // digits and points
    EXPECT_EQ(query, "https://plugins.example.org/lookup\nproduct=Talvo\nversion=" + version + "\nbuild=" + version +
                         "\nid1=" + id + "name1=Simple amplifier\n");
    EXPECT_NEAR(played.peak, -12.0, 0.2);
    EXPECT_EQ(Lv2StateIn(resaved), state);

    // Where the amplifier is, the project saved without it has it back, on and playing.
    lv2.Use(home.file("lv2"));
    BinPlayed back;
    ASSERT_TRUE(BinPlayProject(home, resaved, home.file("back.wav"), &back));
    EXPECT_EQ(back.box, kBoxOn);
    EXPECT_NEAR(back.peak, -12.0, 0.2);
}

// The tone on a new bus, the console open and a second bus inserted from the bus pane's menu by
// its key ("b" a stereo bus, "s" a surround one): both strips from the left and their bins.
::testing::AssertionResult BinTwoBuses(UiSession& ui, const std::string& tone, const char* key,
                                       std::vector<UiWindow>* buses, BinPlace* first, BinPlace* second) {
    if (!(ui.WaitWindow("Keys") && BinImportToneToNewBus(ui, tone) && ui.OpenMenu("vc")))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    const UiWindow pane = ui.WaitWindow("buspane");
    if (!pane || !ui.Click(pane.x + pane.width - 20, pane.CentreY(), 3) || ui.WaitMenu("Insert &Bus").empty() ||
        !ui.Key(key))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    if (!ui.WaitFor("two bus strips", [&] {
            *buses = ui.FindWindows("busstrip");
            return buses->size() == 2;
        }))
        return ::testing::AssertionFailure() << ui.WindowList();
    std::sort(buses->begin(), buses->end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    if (!ui.WaitFor("both bins drawn", [&] {
            *first = BinOf(ui, (*buses)[0]);
            *second = BinOf(ui, (*buses)[1]);
            return first->groundHeight == 71 - 4 && second->groundHeight == 71 - 4;
        }))
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// Pressed at one point and moved to another in four steps before letting go, Ctrl held from
// before the press for a copy.
bool BinDrag(UiSession& ui, int fx, int fy, int tx, int ty, bool copy) {
    if (copy && !ui.KeyDown("ctrl")) return false;
    bool ok = ui.MouseDown(fx, fy);
    for (int step = 1; ok && step <= 4; ++step) ok = ui.MouseMove(fx + (tx - fx) * step / 4, fy + (ty - fy) * step / 4);
    ok = ui.MouseUp() && ok;
    return (!copy || ui.KeyUp("ctrl")) && ok;
}

// Row 0 of one bus's bin dragged to another bus's bin: with Ctrl a copy (both bins hold it), a
// plain drag a move (the source one shorter); a drag that ends where it began (its own row)
// changes nothing and marks nothing changed; the project keeps what the drags made.
TEST(ConsoleEffectsBinUi, ACtrlDragCopiesAPlainDragMovesAndADropOnItsOwnRowChangesNothing) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    const std::string project = home.file("drags.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    std::vector<UiWindow> buses;
    BinPlace a, b;
    ASSERT_TRUE(BinTwoBuses(ui, tone, "b", &buses, &a, &b));
    auto rowState = [&](const BinPlace& bin, int row) {
        const uint32_t c = BoxColour(ui, bin, row);
        return c == kBoxOn ? 1 : c == kBoxOff ? 0 : -1;  // on, off, no row
    };
    auto insertGain = [&](const UiWindow& strip, const BinPlace& bin) {
        if (!ui.Click(strip.x + 20, bin.top + 50, 3)) return false;
        for (const auto& i : ui.WaitMenu("Audio FX"))
            if (i.text == "Audio FX" && !ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2)) return false;
        for (const auto& i : ui.WaitMenu("Test Gain"))
            if (i.text == "Test Gain") return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };
    ASSERT_TRUE(insertGain(buses[0], a)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("bus 1's gain", [&] { return rowState(a, 0) == 1; })) << ui.Error();
    ASSERT_TRUE(BinSaveAs(ui, project)) << ui.Error();
    const std::string undo = BinUndoEntry(ui);

    // Pressed and let go on its own row, moving inside it only: no drag, nothing changed. Each
    // press of this test lies apart from the one before: two quick presses on one spot are a
    // double click.
    ASSERT_TRUE(ui.MouseDown(buses[0].x + 50, a.RowY(0)) && ui.MouseMove(buses[0].x + 54, a.RowY(0) + 2) && ui.MouseUp())
        << ui.Error();
    EXPECT_EQ(rowState(a, 0), 1);
    EXPECT_EQ(rowState(a, 1), -1);
    EXPECT_TRUE(ui.FindWindows("drags.tvp*").empty()) << "a click marks nothing changed: " << ui.WindowList();

    // Ctrl held from the press: a copy into bus 2's empty bin.
    const int bx = buses[1].x + 30, by = b.top + 40;
    ASSERT_TRUE(BinDrag(ui, buses[0].x + 40, a.RowY(0), bx, by, true)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the copy in bus 2", [&] { return rowState(b, 0) == 1; })) << ui.Error();
    EXPECT_EQ(rowState(a, 0), 1) << "the source keeps its plug-in";
    EXPECT_FALSE(ui.FindWindows("drags.tvp*").empty()) << "the copy marks the project changed";

    // A plain drag below bus 2's row: a move; bus 1 empties, bus 2 holds two.
    ASSERT_TRUE(BinDrag(ui, buses[0].x + 30, a.RowY(0), bx, by, false)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the move", [&] { return rowState(b, 1) == 1 && rowState(a, 0) == -1; }))
        << ui.Error() << " " << rowState(a, 0) << " " << rowState(b, 1);
    EXPECT_EQ(BinUndoEntry(ui), undo) << "drags are no undo steps";
    ASSERT_TRUE(ui.Save()) << ui.Error();
    ASSERT_EQ(ui.Quit(), 0) << ui.Error();

    // Reopened: bus 1's bin empty, bus 2's two rows.
    UiSession again(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(again.Start() && again.WaitWindow("drags.tvp")) << again.Error();
    ASSERT_TRUE(again.OpenMenu("vc")) << again.Error();
    std::vector<UiWindow> reopened;
    ASSERT_TRUE(again.WaitFor("two bus strips", [&] {
        reopened = again.FindWindows("busstrip");
        return reopened.size() == 2;
    })) << again.WindowList();
    std::sort(reopened.begin(), reopened.end(), [](const UiWindow& l, const UiWindow& r) { return l.x < r.x; });
    ASSERT_TRUE(again.WaitIdle()) << again.Error();
    BinPlace a2, b2;
    ASSERT_TRUE(again.WaitFor("both bins drawn", [&] {
        a2 = BinOf(again, reopened[0]);
        b2 = BinOf(again, reopened[1]);
        return a2.groundHeight == 71 - 4 && b2.groundHeight == 71 - 4;
    })) << again.Error();
    EXPECT_NE(BoxColour(again, a2, 0), kBoxOn);
    EXPECT_EQ(BoxColour(again, b2, 0), kBoxOn);
    EXPECT_EQ(BoxColour(again, b2, 1), kBoxOn);
    EXPECT_EQ(again.Quit(), 0) << again.Error();
}

// A second running copy of the program (MultipleInstance=1) side by side with the first: a row of
// the first's bin dragged onto the second's bin, plain or with Ctrl, reaches nothing there (a
// plug-in's record never leaves its process); the second's bin stays empty and its project
// unchanged, and the first keeps its plug-in, the project unchanged too.
TEST(ConsoleEffectsBinUi, ARowDraggedIntoASecondRunningCopyIsRefusedAndBothBinsStayAsTheyWere) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    std::ofstream(home.file("FENWIRTH.INI")) << "[WINFENW]\nMultipleInstance=1\n";
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession first(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(first.Start()) << first.Error();
    UiWindow busA;
    BinPlace binA;
    ASSERT_TRUE(BinConsoleOfToneBus(first, tone, home.file("first.tvp"), &busA, &binA));
    ASSERT_TRUE(first.Click(busA.x + 20, binA.top + 50, 3)) << first.Error();
    ASSERT_TRUE(BinClickItem(first, first.WaitMenu("Audio FX"), "Audio FX")) << first.Error();
    ASSERT_TRUE(BinClickItem(first, first.WaitMenu("Test Gain"), "Test Gain") && first.WaitMenuClosed()) << first.Error();
    ASSERT_TRUE(first.WaitFor("the first's gain", [&] { return BoxColour(first, binA, 0) == kBoxOn; })) << first.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(first, home.file("first.tvp"))) << first.Error();

    UiSession second(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(second.Start()) << second.Error();
    ASSERT_TRUE(second.IsRunning() && first.IsRunning()) << "both copies run";
    UiWindow probe;
    BinPlace probeBin;
    ASSERT_TRUE(BinConsoleOfToneBus(second, tone, home.file("second.tvp"), &probe, &probeBin));
    // The second copy's window moved right of the first's bus strip, which then shows beside
    // the second's (the second stays on top: a press does not raise a window).
    const int left = busA.x + busA.width + 10, shift = left - second.Main().x;
    ASSERT_GT(shift, 0);
    ASSERT_LT(probe.x + shift + probe.width, 1280) << "the second's strip on the screen";
    ASSERT_TRUE(second.MoveWindow(second.Main(), left, second.Main().y) && second.WaitIdle()) << second.Error();
    UiWindow busB;
    ASSERT_TRUE(second.WaitFor("the second's strip moved", [&] {
        busB = second.WaitWindow("busstrip");
        return busB && busB.x >= busA.x + busA.width;
    })) << second.WindowList();
    const BinPlace binB = WaitBin(second, busB);
    ASSERT_GE(binB.top, busB.y) << second.Error();
    ASSERT_NE(BoxColour(second, binB, 0), kBoxOn) << "the second's bin starts empty";
    // The first repaints what the move uncovered when it gets to it: the server's background
    // shows there until then.
    ASSERT_TRUE(first.WaitFor("the first's strip beside the second", [&] { return BoxColour(first, binA, 0) == kBoxOn; }))
        << std::hex << BoxColour(first, binA, 0) << " " << first.Error();

    for (const bool copy : {false, true}) {
        ASSERT_TRUE(BinDrag(first, busA.x + 40, binA.RowY(0), busB.x + 30, binB.top + 40, copy)) << first.Error();
        ASSERT_TRUE(first.WaitIdle() && second.WaitIdle()) << first.Error() << second.Error();
        EXPECT_EQ(BoxColour(first, binA, 0), kBoxOn) << (copy ? "copy" : "move") << ": the first keeps its plug-in";
        EXPECT_NE(BoxColour(second, binB, 0), kBoxOn) << (copy ? "copy" : "move") << ": nothing reached the second";
        EXPECT_TRUE(first.FindWindows("first.tvp*").empty()) << first.WindowList();
        EXPECT_TRUE(second.FindWindows("second.tvp*").empty()) << second.WindowList();
    }
    EXPECT_EQ(second.Quit(), 0) << second.Error();
    EXPECT_EQ(first.Quit(), 0) << first.Error();
}

// More plug-ins than the bin's four rows (its 63-pixel ground over rows of 15): the down button
// shows at the bin's right, 2 above the ground's foot; each click scrolls one row, and the rows
// stop with one empty row left at the bottom; the up button then shows 7 below the bin's top.
TEST(ConsoleEffectsBinUi, MoreRowsThanFitScrollUntilOneEmptyRowIsLeft) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(BinImportToneToNewBus(ui, tone)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip");
    ASSERT_TRUE(bus) << ui.Error();
    const BinPlace bin = WaitBin(ui, bus);
    ASSERT_GE(bin.top, 0) << ui.Error();
    // The buttons: 9 square, 5 in from the bin's right.
    const int buttonX = bus.x + bus.width - 9 - 5 + 4, downY = bin.top + 63 - 9 - 2 + 4, upY = bin.top + 7 + 4;
    auto ground = [&](int x, int y) { return (ui.PixelAt(x, y) & 0xFFFFFF) == kBinGround; };
    EXPECT_TRUE(ground(buttonX, downY)) << "no scroll button on an empty bin";
    for (int n = 1; n <= 5; ++n) {
        // Each time on the empty part below the rows shown: appended at the end.
        ASSERT_TRUE(ui.Click(bus.x + 20, bin.top + 2 + 63 + 2, 3)) << ui.Error();
        for (const auto& i : ui.WaitMenu("Audio FX"))
            if (i.text == "Audio FX") {
                ASSERT_TRUE(ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2)) << ui.Error();
            }
        bool clicked = false;
        for (const auto& i : ui.WaitMenu("Test Gain"))
            if (i.text == "Test Gain") clicked = ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
        ASSERT_TRUE(clicked && ui.WaitMenuClosed()) << n << ": " << ui.Error();
    }
    // Five plug-ins, four rows: the selection (the fifth, just inserted) is scrolled into view,
    // the first row shown is the second plug-in; both buttons show.
    ASSERT_TRUE(ui.WaitFor("the down button", [&] { return !ground(buttonX, downY); })) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the up button", [&] { return !ground(buttonX, upY); })) << ui.Error();
    EXPECT_EQ(BoxColour(ui, bin, 3), kBoxOn);
    // Down once more: one empty row at the bottom, and no further down.
    ASSERT_TRUE(ui.Click(buttonX, downY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("one empty row", [&] { return BoxColour(ui, bin, 3) != kBoxOn; })) << ui.Error();
    EXPECT_EQ(BoxColour(ui, bin, 2), kBoxOn);
    EXPECT_TRUE(ui.WaitFor("the down button gone", [&] { return ground(buttonX, downY); })) << ui.Error();
    // Up back to the first row: four rows shown, the up button gone.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(ui.Click(buttonX, upY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("scrolled to the top", [&] { return ground(buttonX, upY); })) << ui.Error();
    EXPECT_EQ(BoxColour(ui, bin, 3), kBoxOn);
    EXPECT_FALSE(ground(buttonX, downY)) << "the fifth is below the rows again";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The classes root of the bin tests with the program's General MIDI synth among the soft synths
// beside the test's gain.
void RegisterBinGainAndSynth(const talvotest::TempDir& home) {
    RegisterBinGain(home);
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"), std::ios::app)
        << "key \"MfxSoftSynths\"\n"
        << "key \"MfxSoftSynths\" \"{3C1E8A52-6D0B-4F7E-9A21-5B7C0E4D91A6}\"\n  \"\" sz \"GM Synth\"\n";
}

// A stereo bus's bin offers the audio plug-ins and the soft synths; a surround bus's offers the
// audio plug-ins only, since a synth's output has no place among surround channels, and refuses a
// synth dragged there from the stereo bus. The test's stereo gain goes into the surround bus's bin
// all the same (through the linker).
TEST(ConsoleEffectsBinUi, ASurroundBusNeitherOffersNorTakesASoftSynthWhileAStereoBusOffersOne) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGainAndSynth(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    std::vector<UiWindow> buses;
    BinPlace stereo, surround;
    ASSERT_TRUE(BinTwoBuses(ui, tone, "s", &buses, &stereo, &surround));

    // The top-level items of each bin's menu.
    auto offered = [&](const UiWindow& strip, const BinPlace& bin) {
        std::vector<std::string> lists;
        if (!ui.Click(strip.x + 20, bin.top + 50, 3)) return lists;
        for (const auto& i : ui.WaitMenu("Audio FX"))
            if (i.popup) lists.push_back(i.text);
        ui.Key("Escape");
        ui.WaitMenuClosed();
        return lists;
    };
    EXPECT_EQ(offered(buses[0], stereo), (std::vector<std::string>{"Audio FX", "Soft Synths"}));
    EXPECT_EQ(offered(buses[1], surround), (std::vector<std::string>{"Audio FX"}));

    // The synth in the stereo bus's bin, saved; dragged onto the surround bus's bin, by a move and
    // by a copy, it is refused there: both bins stay as they were and nothing is marked changed.
    const std::string project = home.file("surround.tvp");
    ASSERT_TRUE(BinSaveAs(ui, project)) << ui.Error();
    ASSERT_TRUE(ui.Click(buses[0].x + 20, stereo.top + 50, 3)) << ui.Error();
    ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Soft Synths"), "Soft Synths")) << ui.Error();
    ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("GM Synth"), "GM Synth")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the synth's row", [&] { return BoxColour(ui, stereo, 0) == kBoxOn; }))
        << std::hex << BoxColour(ui, stereo, 0) << " " << ui.Error();
    ASSERT_TRUE(ui.Save()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("saved", [&] { return ui.FindWindows("surround.tvp*").empty(); })) << ui.WindowList();
    const int tx = buses[1].x + 30, ty = surround.top + 40;
    for (const bool copy : {false, true}) {
        // Each press away from the one before, so that none is taken for a double click.
        ASSERT_TRUE(BinDrag(ui, buses[0].x + (copy ? 40 : 30), stereo.RowY(0), tx, ty, copy)) << ui.Error();
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        const uint32_t target = BoxColour(ui, surround, 0);
        EXPECT_TRUE(target != kBoxOn && target != kBoxOff) << (copy ? "copy" : "move") << std::hex << " " << target;
        EXPECT_EQ(BoxColour(ui, stereo, 0), kBoxOn) << (copy ? "copy" : "move");
        EXPECT_TRUE(ui.FindWindows("surround.tvp*").empty()) << "a refused drop marks nothing: " << ui.WindowList();
    }

    ASSERT_TRUE(ui.Click(buses[1].x + 20, surround.top + 50, 3)) << ui.Error();
    ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Audio FX"), "Audio FX")) << ui.Error();
    ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("Test Gain"), "Test Gain")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the gain's row in the surround bin", [&] { return BoxColour(ui, surround, 0) == kBoxOn; }))
        << std::hex << BoxColour(ui, surround, 0) << " " << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}


// An audio track's strip in the console has its own bin in module row 5: the gain inserted there
// from its menu lowers the track (the tone through its bus 6.02 dB down), outside the undo
// history; a Ctrl drag of its row onto the bus strip's bin copies it there, and the project then
// plays both gains (12.04 dB down), the track's bin keeping its own.
TEST(ConsoleEffectsBinUi, ATrackStripsBinTakesTheGainAndCopiesItToTheBusStripsBin) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string onTrack = home.file("track.tvp"), onBoth = home.file("both.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus, track;
        BinPlace busBin, trackBin;
        ASSERT_TRUE(BinConsoleOfToneTrack(ui, tone, onTrack, &bus, &busBin, &track, &trackBin));
        const std::string undo = BinUndoEntry(ui);
        auto rowState = [&](const BinPlace& bin, int row) {
            const uint32_t c = BoxColour(ui, bin, row);
            return c == kBoxOn ? 1 : c == kBoxOff ? 0 : -1;  // on, off, no row
        };

        ASSERT_TRUE(BinInsertByMenu(ui, track, trackBin, "Test Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the track's gain", [&] { return rowState(trackBin, 0) == 1; })) << ui.Error();
        EXPECT_EQ(rowState(busBin, 0), -1) << "the bus's bin is another chain";
        EXPECT_EQ(BinUndoEntry(ui), undo) << "the insertion is no undo step";
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, onTrack)) << ui.Error();

        ASSERT_TRUE(BinDrag(ui, track.x + 30, trackBin.RowY(0), bus.x + 30, busBin.top + 40, true)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the copy in the bus", [&] { return rowState(busBin, 0) == 1; })) << ui.Error();
        EXPECT_EQ(rowState(trackBin, 0), 1) << "the track keeps its gain";
        EXPECT_EQ(BinUndoEntry(ui), undo) << "the copy is no undo step";
        ASSERT_TRUE(BinSaveAs(ui, onBoth)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    BinPlayed track, both;
    ASSERT_TRUE(BinPlayProject(home, onTrack, home.file("track.wav"), &track));
    ASSERT_TRUE(BinPlayProject(home, onBoth, home.file("both.wav"), &both));
    EXPECT_NEAR(track.peak, -12.0 - 6.02, 0.2) << "20 log10(0.5) off the tone";
    EXPECT_NEAR(both.peak, -12.0 - 12.04, 0.2) << "the track's and the bus's gains";
    EXPECT_NE(track.box, kBoxOn) << "the bus's bin reopens empty";
    EXPECT_EQ(both.box, kBoxOn);
}

// A gain in the track strip's bin whose state cannot be saved stops Ctrl+S and the export's
// render (which plays a saved copy): each box names the plug-in and the track, the project file
// stays byte for byte as it was, nothing is exported and the project stays changed. Once the
// plug-in saves again, Ctrl+S writes it with its state and the project reopens with it.
TEST(ConsoleEffectsBinUi, ATrackEffectWhoseStateCannotBeSavedStopsTheSaveAndNamesItself) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinGain(home);
    AddBinClass(home, "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E16}", "Test Refusing Save");
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string project = home.file("refused.tvp"), mix = home.file("mix.wav"), refuse = home.file("refuse");
    const std::string plugIn = "The plug-in \"Test Refusing Save\" of the track \"1: tone\" could not save its settings";
    std::ofstream(refuse) << "on";
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_TEST_REFUSE_SAVE", refuse);
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus, track;
        BinPlace busBin, trackBin;
        ASSERT_TRUE(BinConsoleOfToneTrack(ui, tone, project, &bus, &busBin, &track, &trackBin));
        const std::string before = talvotest::ReadFileBytes(project);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(BinInsertByMenu(ui, track, trackBin, "Test > Refusing Save")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain in the bin", [&] { return BoxColour(ui, trackBin, 0) == kBoxOn; })) << ui.Error();

        ASSERT_TRUE(ui.WaitIdle() && ui.Key("ctrl+s")) << ui.Error();
        const UiWindow told = ui.WaitWindow("could not save its settings");
        ASSERT_TRUE(told) << ui.Error() << ui.WindowList();
        EXPECT_EQ(told.name, "Could not save " + project + ".\n" + plugIn + " (Unspecified error).");
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not save its settings")) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(talvotest::ReadFileBytes(project) == before) << "the file is as it was";
        EXPECT_FALSE(std::filesystem::exists(project + ".saving")) << "no half file left";
        EXPECT_FALSE(ui.FindWindows("refused.tvp*").empty()) << "still changed: " << ui.WindowList();

        // The export renders a saved copy of the project: the same plug-in stops it.
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                    ui.Type(mix) && ui.Key("Return"))
            << ui.Error();
        const UiWindow render = ui.WaitWindow("could not save its settings");
        ASSERT_TRUE(render) << ui.Error() << ui.WindowList();
        EXPECT_NE(render.name.find(plugIn), std::string::npos) << render.name;
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not save its settings")) << ui.Error() << ui.WindowList();
        if (!ui.FindWindows("Export Audio", true).empty()) {
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Export Audio")) << ui.Error();
        }
        EXPECT_FALSE(std::filesystem::exists(mix)) << "nothing exported";
        EXPECT_TRUE(talvotest::ReadFileBytes(project) == before);

        std::filesystem::remove(refuse);
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("saved", [&] { return ui.FindWindows("refused.tvp*").empty(); })) << ui.WindowList();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The state the gain saved: its tag and its gain of 0.5.
    const std::string state = std::string("GAIN") + std::string("\x00\x00\x00\x3f", 4);
    EXPECT_NE(talvotest::ReadFileBytes(project).find(state), std::string::npos) << "the plug-in's state is in the file";
    BinPlayed played;
    ASSERT_TRUE(BinPlayProject(home, project, home.file("played.wav"), &played));
    EXPECT_NEAR(played.peak, -12.0 - 6.02, 0.2) << "the reopened track plays its gain";
}

// The gain with ten parameters ("Gain", then "P1" to "P9"), in the same category.
const char kBinTenParamClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E11}";
void RegisterBinTenParams(const talvotest::TempDir& home) {
    RegisterBinGain(home);
    AddBinClass(home, kBinTenParamClass, "Test Ten Params");
}

// A plug-in of ten parameters shows four bars (0 to 3) under the bin in its third state, while
// each bar's menu lists all ten. Parameter 7 chosen on the second bar is checked there, stored
// as 0, 7, 2, 3 for the bus and the instance and as the class's default; the same plug-in then
// inserted in the track strip's bin, an instance with no list of its own, shows 7 on its second
// bar too.
TEST(ConsoleEffectsBinUi, TenParametersShowFourBarsAndAChosenParameterBecomesTheClasssDefault) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinTenParams(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    const std::string project = home.file("bars.tvp");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    UiWindow bus;
    BinPlace bin;
    ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, project, &bus, &bin));
    auto insertTen = [&](const UiWindow& strip, const BinPlace& at) { return BinInsertByMenu(ui, strip, at, "Test > Ten Params"); };
    ASSERT_TRUE(insertTen(bus, bin)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the plug-in's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();

    ASSERT_TRUE(BinShowBars(ui)) << ui.Error() << ui.WindowList();
    bus = ui.WaitWindow("busstrip");
    ASSERT_TRUE(ui.WaitFor("the bin with its bars", [&] {
        bin = BinOf(ui, bus);
        return bin.groundHeight == 144 - 4;
    })) << bin.groundHeight;
    const auto isGround = [&](const UiWindow& strip, const BinPlace& b, int i) { return !BinBarShown(ui, strip, b, i); };
    ASSERT_TRUE(ui.WaitFor("four bars", [&] {
        return !isGround(bus, bin, 0) && !isGround(bus, bin, 1) && !isGround(bus, bin, 2) && !isGround(bus, bin, 3);
    })) << ui.Error();
    EXPECT_TRUE(isGround(bus, bin, 4)) << "no fifth bar";

    // The second bar's menu: all ten parameters, its own (P1) checked.
    ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1), 3)) << ui.Error();
    auto menu = BarParamItems(ui.WaitMenu("P9"));
    ASSERT_EQ(menu.size(), 10u) << ui.Error();
    EXPECT_EQ(menu[0].text, "Gain");
    EXPECT_EQ(menu[7].text, "P7");
    EXPECT_EQ(BinCheckedItems(menu), "P1");
    ASSERT_TRUE(BinClickItem(ui, menu, "P7") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1), 3)) << ui.Error();
    menu = BarParamItems(ui.WaitMenu("P9"));
    EXPECT_EQ(BinCheckedItems(menu), "P7") << "the bar shows what was chosen";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    const std::vector<std::string> lists = BinBagLines(project, "plist");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_NE(lists[0].find(std::string(" ") + kBinTenParamClass + " 0,7,2,3"), std::string::npos) << lists[0];
    EXPECT_EQ(BinBagLines(project, "pdefault"), std::vector<std::string>{std::string(kBinTenParamClass) + " 0,7,2,3"});

    // Another instance in the track's strip takes the class's default.
    const UiWindow track = ui.WaitWindow("audiotrackstrip");
    ASSERT_TRUE(track) << ui.WindowList();
    const BinPlace trackBin = WaitBin(ui, track);
    ASSERT_EQ(trackBin.groundHeight, 144 - 4) << "the track's bin in the third state too";
    ASSERT_TRUE(insertTen(track, trackBin)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the track's bars", [&] { return !isGround(track, trackBin, 3); })) << ui.Error();
    ASSERT_TRUE(ui.Click(track.x + track.width / 2, BinBarY(trackBin, 1), 3)) << ui.Error();
    menu = BarParamItems(ui.WaitMenu("P9"));
    EXPECT_EQ(BinCheckedItems(menu), "P7") << "the class's default";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // The bus's plug-in deleted: the bus's list goes with it, the class's default stays.
    ASSERT_TRUE(ui.Click(bus.x + 40, bin.RowY(0)) && ui.Key("Delete")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the bus's row gone", [&] {
        const uint32_t c = BoxColour(ui, bin, 0);
        return c != kBoxOn && c != kBoxOff;
    })) << ui.Error();
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
    EXPECT_TRUE(BinBagLines(project, "plist").empty()) << BinBagLines(project, "plist")[0];
    EXPECT_EQ(BinBagLines(project, "pdefault"), std::vector<std::string>{std::string(kBinTenParamClass) + " 0,7,2,3"});
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A bypass box of the bin flipped and back, which marks the project changed, then the project
// saved.
::testing::AssertionResult BinFlipAndSave(UiSession& ui, const BinPlace& bin, int row, const std::string& project) {
    if (!(ui.Click(bin.BoxX(), bin.RowY(row)) && ui.WaitFor("off", [&] { return BoxColour(ui, bin, row) == kBoxOff; }) &&
          ui.Click(bin.BoxX(), bin.RowY(row)) && ui.WaitFor("on", [&] { return BoxColour(ui, bin, row) == kBoxOn; }) &&
          talvotest::SaveChangedProject(ui, project)))
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// A stored list naming a parameter the plug-in lacks (99, written into the saved console state
// over a chosen 7): the reopened bin's bars stop at that position (one bar, for parameter 0), and
// nothing is stored over the list.
TEST(ConsoleEffectsBinUi, AStoredListNamingAMissingParameterStopsTheBarsThere) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinTenParams(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    const std::string project = home.file("stops.tvp");
    const auto isGround = [](UiSession& ui, const UiWindow& strip, const BinPlace& b, int i) {
        return !BinBarShown(ui, strip, b, i);
    };
    // The bus strip and its bin in the third state.
    const auto barBin = [](UiSession& ui, UiWindow* bus, BinPlace* bin) {
        return ui.WaitFor("the bin with its bars", [&] {
            *bus = ui.WaitWindow("busstrip");
            *bin = BinOf(ui, *bus);
            return bin->groundHeight == 144 - 4;
        });
    };
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, project, &bus, &bin));
        ASSERT_TRUE(BinInsertByMenu(ui, bus, bin, "Test > Ten Params")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the plug-in's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();
        ASSERT_TRUE(BinShowBars(ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(barBin(ui, &bus, &bin)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("four bars", [&] { return !isGround(ui, bus, bin, 3); })) << ui.Error();
        ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 1), 3)) << ui.Error();
        ASSERT_TRUE(BinClickItem(ui, ui.WaitMenu("P9"), "P7") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    const std::string list = std::string(" ") + kBinTenParamClass + " ";
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    EXPECT_NE(BinBagLines(project, "plist")[0].find(list + "0,7,2,3"), std::string::npos);
    const std::string reader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";
    ASSERT_TRUE(talvotest::RunTool("python3 '" + reader + "' '" + project + "' --list-entry 7,99").Ok());
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    ASSERT_NE(BinBagLines(project, "plist")[0].find(list + "0,99,2,3"), std::string::npos);

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("stops.tvp") && ui.OpenMenu("vc")) << ui.Error();
    UiWindow bus;
    BinPlace bin;
    ASSERT_TRUE(barBin(ui, &bus, &bin)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the first bar", [&] { return !isGround(ui, bus, bin, 0); })) << ui.Error();
    EXPECT_TRUE(isGround(ui, bus, bin, 1)) << "the bars stop where the list names no parameter";
    EXPECT_TRUE(isGround(ui, bus, bin, 2));
    ASSERT_TRUE(ui.Click(bus.x + bus.width / 2, BinBarY(bin, 0), 3)) << ui.Error();
    const auto menu = BarParamItems(ui.WaitMenu("P9"));
    ASSERT_EQ(menu.size(), 10u) << ui.Error();
    EXPECT_TRUE(menu[0].checked) << "the first bar shows the gain";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    // Saved again (a bypass flipped and back marks it changed): the list as it was read.
    ASSERT_TRUE(BinFlipAndSave(ui, bin, 0, project));
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    EXPECT_NE(BinBagLines(project, "plist")[0].find(list + "0,99,2,3"), std::string::npos) << BinBagLines(project, "plist")[0];
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The ten-parameter gain that takes at most two channels: a surround bus runs it through the
// surround linker.
const char kBinStereoTenParamClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E14}";

// The surround bus (the second strip from the left) and its bin in the third state.
::testing::AssertionResult BinSurroundBarBin(UiSession& ui, UiWindow* strip, BinPlace* bin) {
    if (ui.WaitFor("the surround bus's bin with its bars", [&] {
            std::vector<UiWindow> buses = ui.FindWindows("busstrip");
            if (buses.size() != 2) return false;
            std::sort(buses.begin(), buses.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
            *strip = buses[1];
            *bin = BinOf(ui, *strip);
            return bin->groundHeight == 144 - 4;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
}

// The linked ten-parameter gain's list is kept under the linker's class, the entry's class in
// the chain.
const char kBinLinkerClass[] = "{593B6630-92D8-4FB2-B1E2-EDF029F9AF89}";

// A stereo bus and a surround bus; in the surround bus's bin the linked ten-parameter gain, then
// the plain gain; parameter 7 chosen on the linked gain's second bar; saved as project.
::testing::AssertionResult BinSaveSurroundChoice(const talvotest::TempDir& home, const std::string& project) {
    RegisterBinGain(home);
    AddBinClass(home, kBinStereoTenParamClass, "Test Stereo Ten Params");
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    if (song.empty()) return ::testing::AssertionFailure() << "no song";
    if (!talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok())
        return ::testing::AssertionFailure() << "no tone";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    if (!ui.Start()) return ::testing::AssertionFailure() << ui.Error();
    std::vector<UiWindow> buses;
    BinPlace stereo, surround;
    const ::testing::AssertionResult two = BinTwoBuses(ui, tone, "s", &buses, &stereo, &surround);
    if (!two) return two;
    if (!(BinInsertByMenu(ui, buses[1], surround, "Test > Stereo Ten Params") &&
          ui.WaitFor("the linked gain's row", [&] { return BoxColour(ui, surround, 0) == kBoxOn; }) &&
          BinInsertByMenu(ui, buses[1], surround, "Test > Gain") &&
          ui.WaitFor("the gain's row", [&] { return BoxColour(ui, surround, 1) == kBoxOn; })))
        return ::testing::AssertionFailure() << ui.Error();
    // The bars follow the selection: the linked gain's row selected again.
    if (!(ui.Click(buses[1].x + 40, surround.RowY(0)) && BinShowBars(ui)))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    UiWindow strip;
    BinPlace bin;
    const ::testing::AssertionResult bars = BinSurroundBarBin(ui, &strip, &bin);
    if (!bars) return bars;
    if (!(ui.WaitFor("four bars", [&] { return BinBarShown(ui, strip, bin, 3); }) &&
          ui.Click(strip.x + strip.width / 2, BinBarY(bin, 1), 3) && BinClickItem(ui, ui.WaitMenu("P9"), "P7") &&
          ui.WaitMenuClosed() && BinSaveAs(ui, project)))
        return ::testing::AssertionFailure() << ui.Error();
    if (ui.Quit() != 0) return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

// A surround bus's bin keeps its plug-ins with the project: the linked ten-parameter gain and the
// plain gain after it come back on when the project is opened again (the bin is read before the
// project's surround layout reaches it). The linked gain's bars are the linker's: parameter 7
// chosen on the second bar is kept under the linker's class for the instance, and stays when the
// reopened project is saved again.
TEST(ConsoleEffectsBinUi, ASurroundBusKeepsItsPlugInsWithTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string project = home.file("kept.tvp");
    ASSERT_TRUE(BinSaveSurroundChoice(home, project));
    const std::string list = std::string(" ") + kBinLinkerClass + " 0,7,2,3";
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    EXPECT_NE(BinBagLines(project, "plist")[0].find(list), std::string::npos) << BinBagLines(project, "plist")[0];

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("kept.tvp") && ui.OpenMenu("vc")) << ui.Error() << ui.WindowList();
    UiWindow strip;
    BinPlace bin;
    ASSERT_TRUE(BinSurroundBarBin(ui, &strip, &bin));
    ASSERT_TRUE(ui.WaitFor("both rows back", [&] { return BoxColour(ui, bin, 0) == kBoxOn && BoxColour(ui, bin, 1) == kBoxOn; }))
        << std::hex << BoxColour(ui, bin, 0) << " " << BoxColour(ui, bin, 1);
    // Saved again (the plain gain's bypass flipped and back marks it changed): the list stays.
    ASSERT_TRUE(BinFlipAndSave(ui, bin, 1, project));
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    EXPECT_NE(BinBagLines(project, "plist")[0].find(list), std::string::npos) << BinBagLines(project, "plist")[0];
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The linker's stored list with an entry naming a parameter it lacks (99, written into the saved
// console state over the chosen 7): the reopened surround bus shows four bars, the second back on
// its own parameter (P1, checked in its menu), and the repaired list is what the project keeps.
TEST(ConsoleEffectsBinUi, TheSurroundLinkersStoredListIsRepairedWhereItNamesAMissingParameter) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string project = home.file("mended.tvp");
    ASSERT_TRUE(BinSaveSurroundChoice(home, project));
    const std::string reader = std::string(TALVO_TEST_DATA) + "/../ui_console/mixer_bag.py";
    ASSERT_TRUE(talvotest::RunTool("python3 '" + reader + "' '" + project + "' --list-entry 7,99").Ok());
    const std::string list = std::string(" ") + kBinLinkerClass + " ";
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    ASSERT_NE(BinBagLines(project, "plist")[0].find(list + "0,99,2,3"), std::string::npos) << BinBagLines(project, "plist")[0];

    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("mended.tvp") && ui.OpenMenu("vc")) << ui.Error() << ui.WindowList();
    UiWindow strip;
    BinPlace bin;
    ASSERT_TRUE(BinSurroundBarBin(ui, &strip, &bin));
    ASSERT_TRUE(ui.WaitFor("both rows back", [&] { return BoxColour(ui, bin, 0) == kBoxOn && BoxColour(ui, bin, 1) == kBoxOn; }));
    // The linked gain's row selected: its bars.
    ASSERT_TRUE(ui.Click(strip.x + 40, bin.RowY(0))) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("four bars", [&] { return BinBarShown(ui, strip, bin, 3); })) << ui.Error();
    ASSERT_TRUE(ui.Click(strip.x + strip.width / 2, BinBarY(bin, 1), 3)) << ui.Error();
    const auto menu = BarParamItems(ui.WaitMenu("P9"));
    ASSERT_EQ(menu.size(), 10u) << ui.Error();
    EXPECT_EQ(BinCheckedItems(menu), "P1") << "the second bar back on its own parameter";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(BinFlipAndSave(ui, bin, 1, project));
    ASSERT_EQ(BinBagLines(project, "plist").size(), 1u);
    EXPECT_NE(BinBagLines(project, "plist")[0].find(list + "0,1,2,3"), std::string::npos) << BinBagLines(project, "plist")[0];
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}


// The parameter gain's property page, served by the same test module.
const char kBinGainPageClass[] = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5EF2}";
void RegisterBinGainPage(const talvotest::TempDir& home) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"), std::ios::app)
        << "key \"CLSID\" \"" << kBinGainPageClass << "\"\n"
        << "key \"CLSID\" \"" << kBinGainPageClass << "\" \"InprocServer32\"\n"
        << "  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n";
}

// Ctrl+S of the project, its file then copied for a later play.
bool BinSaveCopy(UiSession& ui, const std::string& project, const std::string& copy) {
    std::error_code error;
    return talvotest::SaveChangedProject(ui, project) &&
           std::filesystem::copy_file(project, copy, std::filesystem::copy_options::overwrite_existing, error);
}

// The open property frames of the parameter gain, floating or in the MDI area: named after it.
size_t BinGainFrames(UiSession& ui) {
    size_t n = 0;
    for (const UiWindow& w : ui.FindWindows("Test Param Gain [")) n += w.name.rfind("Test Param Gain [Bus 1]", 0) == 0 ? 1 : 0;
    return n;
}

// An item of a frame's system menu (its top-left corner clicked), chosen.
bool BinFrameMenuItem(UiSession& ui, const UiWindow& frame, const std::string& item) {
    return frame && ui.Click(frame.x + 8, frame.y + 8) && BinClickItem(ui, ui.WaitMenu(item), item) && ui.WaitMenuClosed();
}

// The page's value text (its static beside the slider) is one of these numbers.
bool BinPageShows(UiSession& ui, const UiWindow& slider, const std::string& value) {
    for (const UiWindow& w : ui.FindWindows(value))
        if (w.name == value && std::abs(w.y - slider.y) < slider.height && w.x > slider.x) return true;
    return false;
}

// The page's slider taken to its right (+1) or left (-1) end: its channel clicked beyond the
// thumb, a page of the range each time, until the page's text shows the end.
bool BinSliderToEnd(UiSession& ui, const UiWindow& slider, int way) {
    const std::string end = way > 0 ? "100" : "0";
    const int x = way > 0 ? slider.x + slider.width - 3 : slider.x + 3;
    for (int i = 0; i < 20 && !BinPageShows(ui, slider, end); ++i)
        if (!(ui.Click(x, slider.CentreY()) && ui.WaitIdle())) return false;
    return BinPageShows(ui, slider, end);
}

// A double click on the gain's row in a bus bin opens the gain's own page in a frame of its own,
// titled by the plug-in and the bus; docked in the main window it goes on in an MDI frame, and a
// second double click brings that frame forward. The
// page's slider taken to its end sets the running gain to 1: the saved project plays the
// tone as it is (-12 dB) where it played 6.02 dB under it before. The header keeps presets in the
// class's store: "Loud" saved at 1 and "Quiet Room" at 0 (the space typed into the box is text,
// not the transport's), "Loud" picked from the box gives 1 back (the project saved then plays
// it); deleted, it leaves the store and "Quiet Room" stays. Ctrl+S in the
// frame saves the project, but not while the box's text takes the keys. Removing the gain from
// the bin closes its frame.
TEST(ConsoleEffectsBinUi, ADoubleClickOpensThePlugInsPageWhoseSliderAndPresetsReachTheRunningGain) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinParamGain(home);
    RegisterBinGainPage(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string half = home.file("half.tvp"), full = home.file("full.tvp"), picked = home.file("picked.tvp");
    const std::string first = home.file("first.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, half, &bus, &bin));
        ASSERT_TRUE(BinInsertByMenu(ui, bus, bin, "Test > Param Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();
        ASSERT_TRUE(BinSaveCopy(ui, half, first)) << ui.Error();

        // Right of the bypass box, on the name.
        const int rowX = bin.BoxX() + 20, rowY = bin.RowY(0);
        ASSERT_TRUE(ui.DoubleClick(rowX, rowY)) << ui.Error();
        UiWindow slider = ui.WaitWindow("Gain level");
        ASSERT_TRUE(slider) << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("one frame", [&] { return BinGainFrames(ui) == 1; })) << ui.WindowList();
        EXPECT_TRUE(BinPageShows(ui, slider, "50")) << "the gain's 0.5 " << ui.WindowList();
        if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR")) ui.SaveScreenshot(std::string(keep) + "/plugin-view-floating.png");

        // Docked in the main window, the page comes along, made anew in an MDI frame.
        const UiWindow floating = ui.WaitTopWindow("Test Param Gain [Bus 1]");
        ASSERT_TRUE(BinFrameMenuItem(ui, floating, "Dock in Main Window")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoTopWindow("Test Param Gain [Bus 1]")) << ui.WindowList();
        ASSERT_TRUE(ui.WaitFor("one frame in the MDI area", [&] { return BinGainFrames(ui) == 1; })) << ui.WindowList();
        slider = ui.WaitWindow("Gain level");
        ASSERT_TRUE(slider && BinPageShows(ui, slider, "50")) << ui.WindowList();
        if (const char* keep = std::getenv("TALVO_SCREENSHOT_DIR")) ui.SaveScreenshot(std::string(keep) + "/plugin-view-docked.png");

        // Again: the same frame, no second one.
        ASSERT_TRUE(ui.DoubleClick(rowX, rowY) && ui.WaitIdle()) << ui.Error();
        EXPECT_EQ(BinGainFrames(ui), 1u) << ui.WindowList();

        slider = ui.WaitWindow("Gain level");
        ASSERT_TRUE(BinSliderToEnd(ui, slider, +1)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the page at 100", [&] { return BinPageShows(ui, slider, "100"); })) << ui.WindowList();
        // Ctrl+S pressed in the page's frame is the program's.
        ASSERT_TRUE(BinSaveCopy(ui, half, full)) << ui.Error();

        // The preset box is right of its label: "Loud" saved at 1, "Quiet Room" at 0.
        const UiWindow label = ui.WaitWindow("Preset:");
        ASSERT_TRUE(label) << ui.WindowList();
        const int boxX = label.x + label.width + 40;
        const UiWindow save = ui.WaitWindow("Save Preset");
        ASSERT_TRUE(save) << ui.WindowList();
        ASSERT_TRUE(ui.Click(boxX, label.CentreY()) && ui.Key("Home shift+End") && ui.Type("Loud")) << ui.Error();
        ASSERT_TRUE(ui.Click(save.CentreX(), save.CentreY()) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(BinSliderToEnd(ui, slider, -1)) << ui.WindowList();
        ASSERT_TRUE(ui.Click(boxX, label.CentreY()) && ui.Key("Home shift+End") && ui.Type("Quiet Room")) << ui.Error();
        ASSERT_TRUE(ui.Click(save.CentreX(), save.CentreY()) && ui.WaitIdle()) << ui.Error();
        // The box's list is sorted: "Loud" is the one above "Quiet Room", picked with the keys.
        ASSERT_TRUE(ui.Click(boxX, label.CentreY()) && ui.Key("Up") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the preset's 100", [&] { return BinPageShows(ui, slider, "100"); })) << ui.WindowList();
        // Out of the box's text (Tab), Ctrl+S is the program's again.
        ASSERT_TRUE(ui.Key("Tab") && BinSaveCopy(ui, half, picked)) << ui.Error();
        // "Loud" is in the box: deleted from the store.
        const UiWindow remove = ui.WaitWindow("Delete Preset");
        ASSERT_TRUE(remove && ui.Click(remove.CentreX(), remove.CentreY()) && ui.WaitIdle()) << ui.Error();

        // Delete on the selected row takes the gain out, and its frame with it.
        ASSERT_TRUE(ui.Click(rowX, rowY) && ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(ui.WaitNoWindow("Gain level")) << ui.WindowList();
        EXPECT_EQ(BinGainFrames(ui), 0u) << ui.WindowList();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    // The settings store keeps the presets as values named by them.
    std::string store;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (entry.path().extension() == ".registry") store += talvotest::ReadFileBytes(entry.path().string());
    EXPECT_NE(store.find("\"Quiet Room\""), std::string::npos) << store.substr(0, 2000);
    EXPECT_EQ(store.find("\"Loud\""), std::string::npos) << "deleted";
    BinPlayed before, moved, preset;
    ASSERT_TRUE(BinPlayProject(home, first, home.file("first.wav"), &before));
    ASSERT_TRUE(BinPlayProject(home, full, home.file("full.wav"), &moved));
    ASSERT_TRUE(BinPlayProject(home, picked, home.file("picked.wav"), &preset));
    EXPECT_NEAR(before.peak, -12.0 - 6.02, 0.2);
    EXPECT_NEAR(moved.peak, -12.0, 0.2) << "the slider at its end: a gain of 1";
    EXPECT_NEAR(preset.peak, -12.0, 0.2) << "the preset saved at 1";
}

// The frame of the gain's page closed by its caption's close box.
bool BinCloseGainFrame(UiSession& ui) {
    const UiWindow frame = ui.WaitTopWindow("Test Param Gain [Bus 1]");
    return frame && ui.Click(frame.x + frame.width - 12, frame.y + 10) && ui.WaitNoWindow("Gain level");
}

// The page's header has a menu of the presets chosen last for the plug-in's class, the latest
// first: none at first (one greyed item), then "Loud" (saved at 1) and "Quiet Room" (saved at 0)
// as the windows closed on them. With the gain at 0, "Loud" picked there gives the page and the
// running gain 1 again: the project saved then plays the tone at its own -12 dB.
TEST(ConsoleEffectsBinUi, ThePresetMenuOffersThePresetsChosenLastAndAppliesTheOnePicked) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinParamGain(home);
    RegisterBinGainPage(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 4 sine 1000 gain -12").Ok());
    const std::string project = home.file("menu.tvp"), picked = home.file("picked.tvp");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        UiWindow bus;
        BinPlace bin;
        ASSERT_TRUE(BinConsoleOfToneBus(ui, tone, project, &bus, &bin));
        ASSERT_TRUE(BinInsertByMenu(ui, bus, bin, "Test > Param Gain")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the gain's row", [&] { return BoxColour(ui, bin, 0) == kBoxOn; })) << ui.Error();
        const int rowX = bin.BoxX() + 20, rowY = bin.RowY(0);
        // Opened, a preset saved under the name typed into the box, and closed on it.
        const auto saveAndClose = [&](int way, const std::string& name) {
            UiWindow slider = ui.WaitWindow("Gain level");
            const UiWindow label = ui.WaitWindow("Preset:"), save = ui.WaitWindow("Save Preset");
            return slider && label && save && BinSliderToEnd(ui, slider, way) &&
                   ui.Click(label.x + label.width + 40, label.CentreY()) && ui.Key("Home shift+End") && ui.Type(name) &&
                   ui.Click(save.CentreX(), save.CentreY()) && ui.WaitIdle() && BinCloseGainFrame(ui);
        };
        const auto menuItems = [&](const std::string& first) {
            const UiWindow button = ui.WaitWindow("Recent Presets");
            std::vector<talvotest::UiMenuItem> items;
            if (button && ui.Click(button.CentreX(), button.CentreY())) items = ui.WaitMenu(first);
            return items;
        };
        ASSERT_TRUE(ui.DoubleClick(rowX, rowY) && ui.WaitWindow("Gain level")) << ui.WindowList();
        std::vector<talvotest::UiMenuItem> items = menuItems("(No presets used yet)");
        ASSERT_EQ(items.size(), 1u) << ui.Error();
        EXPECT_FALSE(items[0].enabled);
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(saveAndClose(+1, "Loud")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.DoubleClick(rowX, rowY) && ui.WaitWindow("Gain level")) << ui.WindowList();
        ASSERT_TRUE(saveAndClose(-1, "Quiet Room")) << ui.Error() << ui.WindowList();

        ASSERT_TRUE(ui.DoubleClick(rowX, rowY)) << ui.Error();
        const UiWindow slider = ui.WaitWindow("Gain level");
        ASSERT_TRUE(slider && BinPageShows(ui, slider, "0")) << ui.WindowList();
        items = menuItems("Loud");
        std::vector<std::string> texts;
        for (const auto& i : items) texts.push_back(i.text + (i.enabled ? "" : " (greyed)"));
        ASSERT_EQ(texts, (std::vector<std::string>{"Quiet Room", "Loud"}));
        ASSERT_TRUE(BinClickItem(ui, items, "Loud") && ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the preset's 100", [&] { return BinPageShows(ui, slider, "100"); })) << ui.WindowList();
        ASSERT_TRUE(BinSaveCopy(ui, project, picked)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    BinPlayed played;
    ASSERT_TRUE(BinPlayProject(home, picked, home.file("picked.wav"), &played));
    EXPECT_NEAR(played.peak, -12.0, 0.2) << "the preset saved at 1";
}

// A window open over a plug-in that is dragged to another bus goes along: the one frame names the
// bus it is in now, and deleting the plug-in there closes it.
TEST(ConsoleEffectsBinUi, AnEffectsWindowFollowsItsPlugInDraggedToAnotherBus) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    RegisterBinParamGain(home);
    RegisterBinGainPage(home);
    const std::string song = BinSongFile(home), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 1 sine 1000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    std::vector<UiWindow> buses;
    BinPlace a, b;
    ASSERT_TRUE(BinTwoBuses(ui, tone, "b", &buses, &a, &b));
    ASSERT_TRUE(BinInsertByMenu(ui, buses[0], a, "Test > Param Gain")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("bus 1's gain", [&] { return BoxColour(ui, a, 0) == kBoxOn; })) << ui.Error();
    ASSERT_TRUE(ui.DoubleClick(a.BoxX() + 20, a.RowY(0)) && ui.WaitWindow("Gain level")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitTopWindow("Test Param Gain [Bus 1]")) << ui.WindowList();
    const auto frames = [&] {
        std::vector<std::string> names;
        for (const UiWindow& w : ui.FindWindows("Test Param Gain [")) names.push_back(w.name.substr(0, w.name.find(']') + 1));
        return names;
    };
    ASSERT_TRUE(BinDrag(ui, buses[0].x + 30, a.RowY(0), buses[1].x + 30, b.top + 40, false)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the move", [&] { return BoxColour(ui, b, 0) == kBoxOn && BoxColour(ui, a, 0) != kBoxOn; }))
        << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the frame named after bus 2", [&] {
        return frames() == std::vector<std::string>{"Test Param Gain [Bus 2]"};
    })) << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("Gain level")) << ui.WindowList();
    ASSERT_TRUE(ui.Click(buses[1].x + 40, b.RowY(0)) && ui.Key("Delete") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("Gain level")) << ui.WindowList();
    EXPECT_TRUE(frames().empty()) << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
