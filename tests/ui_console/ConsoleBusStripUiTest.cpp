// A bus strip as a user meets it. "-6.0" typed into the volume read-out lowers the bus's mix export
// by 6.0 dB (sox), "-INF" silences it and the read-out says so. The interleave key: noise with
// different left and right sides plays through a new bus; the key, lit while the bus is stereo,
// makes the bus mono when clicked (the mix export's two sides the same samples, sox), the project
// saved so opens with the key dark and exports the same mono mix, and a second click gives the
// stereo mix back. Two buses with tones of their own: the solo key of one leaves only its tone in
// the export, and off again the whole mix comes back. The output chosen from the strip menu sends a
// bus into another bus, back to its main, or to the second output, where its tone is then heard;
// the export, Bounce to Track(s) and a freeze hear every main at its own level and mute.
// "100L" typed into a bus's pan read-out silences the export's right side. The strip's volume, pan,
// mute, solo and interleave each mark the project and are saved, and none is a step of the undo
// history. Reset All Meters, from the console's or the track window's meter options, clears the
// peaks of the bus's and the track's strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ios>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiBounce.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"
#include "tests/ui_track/HeaderTools.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kBusSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "0, 0, End_of_file\n";

// The interleave key's lamp, dark and lit (the skin's colours as the screen gives them).
constexpr uint32_t kMonoDark = 0x3A3A3A, kMonoLit = 0x7AE04A;

// The solo key's lamp, dark.
constexpr uint32_t kSoloDark = 0x5A4010;

// The mute key's lamp, dark and lit.
constexpr uint32_t kMuteDark = 0x104A5A, kMuteLit = 0x2AD2FF;

// The volume knob's face.
constexpr uint32_t kKnobFace = 0x7A706A;

// The box of the pixels of that colour in the strip.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool found() const { return right >= left; }
};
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

// The middle of its top row but one (a lamp's colour there, above the letter on it); x -1 when
// there are no such pixels.
struct Spot {
    int x = -1, y = -1;
};
Spot ColourSpot(const UiScreenshot& shot, const UiWindow& strip, uint32_t colour) {
    const Box b = ColourBox(shot, strip, colour);
    return b.found() ? Spot{(b.left + b.right) / 2, std::min(b.top + 1, b.bottom)} : Spot{};
}

// The largest sample of one side less the other (sox).
double SideDifference(const std::string& wav) { return talvotest::SoxStat(wav, "remix 1v1,2v-1", "Maximum amplitude"); }

// The largest sample of the wave (side 0) or of one side (1 left, 2 right).
double MaxAmplitude(const std::string& wav, int side = 0) {
    return talvotest::SoxStat(wav, side ? "remix " + std::to_string(side) : "", "Maximum amplitude");
}

// The RMS level of the left side in dB.
double LeftRms(const std::string& wav) { return 20.0 * std::log10(talvotest::SoxStat(wav, "remix 1", "RMS *amplitude")); }

// The tone imported onto a new track played through a new bus, the mix exported first when a
// file is given, then the console opened: the bus's strip and its volume knob's face.
::testing::AssertionResult OpenToneBus(UiSession& ui, const std::string& tone, const std::string& exportFirst,
                                       UiWindow* bus, Box* knob) {
    if (!ui.Start() || !ui.WaitWindow("Keys") || !talvotest::ImportAudioToNewBus(ui, tone, "tone") ||
        (!exportFirst.empty() && !talvotest::ExportUndithered(ui, exportFirst)) || !ui.OpenMenu("vc"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    *bus = ui.WaitWindow("busstrip");
    if (!*bus || !ui.WaitIdle()) return ::testing::AssertionFailure() << "no bus strip: " << ui.WindowList();
    if (!ui.WaitFor("the volume knob", [&] { return (*knob = ColourBox(ui.Screenshot(), *bus, kKnobFace)).found(); }))
        return ::testing::AssertionFailure() << ui.Error();
    return ::testing::AssertionSuccess();
}

TEST(ConsoleBusStripUi, LevelsTypedIntoTheVolumeReadOutAreHeardAtThatLevel) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 3, &song, &tone));
    const std::string unity = home.file("unity.wav"), lowered = home.file("lowered.wav"), silent = home.file("silent.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, unity, &bus, &knob));
    // The read-out under the knob, edited in place by a double click: the level it shows first.
    const int x = knob.left + 8, y = knob.bottom + 9;
    for (const auto& [was, typed] : {std::pair<std::string, std::string>{"0.0", "-6.0"}, {"-6.0", "-INF"}}) {
        ASSERT_TRUE(ui.DoubleClick(x, y) && ui.WaitWindow(was)) << was << ": " << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type(typed) && ui.Key("Return") && ui.WaitNoWindow(typed) && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, typed == "-6.0" ? lowered : silent)) << ui.Error();
    }
    // The bottom of the range reads "-INF".
    ASSERT_TRUE(ui.DoubleClick(x, y) && ui.WaitWindow("-INF")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("-INF")) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    EXPECT_NEAR(LeftRms(unity) - LeftRms(lowered), 6.0, 0.1);
    EXPECT_EQ(MaxAmplitude(silent), 0.0) << "-INF plays nothing";
}

TEST(ConsoleBusStripUi, TheInterleaveKeyMakesTheBusMonoAsHeardAndTheProjectKeepsIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), noise = home.file("noise.wav");
    ASSERT_FALSE(song.empty());
    // White noise on the left, pink on the right.
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + noise + "' synth 3 whitenoise pinknoise gain -12").Ok());
    const std::string project = home.file("mono.tvp"), stereo = home.file("stereo.wav"), mono = home.file("mono.wav"),
                      reopened = home.file("reopened.wav"), back = home.file("back.wav");
    Spot keyAt;  // the key in its strip: from its left, and up from its foot
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
        ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, noise, "noise")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, stereo)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        const UiWindow bus = ui.WaitWindow("busstrip");
        ASSERT_TRUE(bus && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        Spot key;
        ASSERT_TRUE(ui.WaitFor("the interleave key lit", [&] {
            key = ColourSpot(ui.Screenshot(), bus, kMonoLit);
            return key.x >= 0;
        })) << ui.Error();
        ASSERT_TRUE(ui.Click(key.x, key.y)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the key dark", [&] { return ColourSpot(ui.Screenshot(), bus, kMonoLit).x < 0; }))
            << ui.Error();
        // The module rows stand on the strip's foot.
        keyAt = Spot{key.x - bus.x, bus.y + bus.height - key.y};
        ASSERT_TRUE(talvotest::ExportUndithered(ui, mono)) << ui.Error();
        ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_EQ(ui.Quit(), 0) << ui.Error();
    }
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("mono.tvp") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, reopened)) << ui.Error();
        if (ui.FindWindows("busstrip").empty()) {
            ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
        }
        const UiWindow bus = ui.WaitWindow("busstrip");
        ASSERT_TRUE(bus && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        const int x = bus.x + keyAt.x, y = bus.y + bus.height - keyAt.y;
        ASSERT_TRUE(ui.WaitFor("the key dark with the project",
                               [&] { return (ui.PixelAt(x, y) & 0xFFFFFF) == kMonoDark; }))
            << std::hex << ui.PixelAt(x, y);
        ASSERT_TRUE(ui.Click(x, y)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the key lit", [&] { return ColourSpot(ui.Screenshot(), bus, kMonoLit).x >= 0; }))
            << ui.Error();
        ASSERT_TRUE(talvotest::ExportUndithered(ui, back)) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    }
    EXPECT_GT(SideDifference(stereo), 0.1) << "the two sides differ";
    EXPECT_GE(SideDifference(mono), 0.0);
    EXPECT_LT(SideDifference(mono), 1e-4) << "a mono bus plays the same to both sides";
    EXPECT_LT(talvotest::MixDifference(mono, reopened), 1e-4);
    EXPECT_LT(talvotest::MixDifference(stereo, back), 1e-4);
}

// A low and a high tone (500 Hz and 3 kHz at -12 dB) each on a track and a new bus of its own,
// the low one's made first; the mix exported into both, then the console opened: the two bus
// strips, left to right.
::testing::AssertionResult OpenTwoToneBuses(UiSession& ui, const talvotest::TempDir& home, const std::string& both,
                                            std::vector<UiWindow>* buses) {
    const std::string low = home.file("low.wav"), high = home.file("high.wav");
    if (!talvotest::RunTool("sox -n -r 48000 -c 2 -b 16 '" + low + "' synth 3 sine 500 gain -12").Ok() ||
        !talvotest::RunTool("sox -n -r 48000 -c 2 -b 16 '" + high + "' synth 3 sine 3000 gain -12").Ok())
        return ::testing::AssertionFailure() << "sox made no tones";
    if (!ui.Start() || !ui.WaitWindow("Keys") || !talvotest::ImportAudioToNewBus(ui, low, "low"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    if (!talvotest::MinimizeStripAndPick(ui, "low", "Keys") || !talvotest::ImportAudioToNewBus(ui, high, "high", false) ||
        !talvotest::ExportUndithered(ui, both) || !ui.OpenMenu("vc"))
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    if (!ui.WaitFor("two bus strips", [&] {
            *buses = ui.FindWindows("busstrip");
            return buses->size() == 2;
        }) ||
        !ui.WaitIdle())
        return ::testing::AssertionFailure() << ui.Error() << ui.WindowList();
    std::sort(buses->begin(), buses->end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    return ::testing::AssertionSuccess();
}

TEST(ConsoleBusStripUi, TheSoloKeyOfOneBusLeavesOnlyItsToneAndOffGivesTheMixBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong);
    ASSERT_FALSE(song.empty());
    const std::string both = home.file("both.wav"), soloed = home.file("soloed.wav"), unsoloed = home.file("unsoloed.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    std::vector<UiWindow> buses;
    ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
    // The first bus's strip is the left one.
    const UiWindow first = buses[0];
    Spot solo;
    ASSERT_TRUE(ui.WaitFor("the solo key", [&] {
        solo = ColourSpot(ui.Screenshot(), first, kSoloDark);
        return solo.x >= 0;
    })) << ui.Error();
    ASSERT_TRUE(ui.Click(solo.x, solo.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the solo key lit", [&] { return (ui.PixelAt(solo.x, solo.y) & 0xFFFFFF) != kSoloDark; }))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, soloed)) << ui.Error();
    ASSERT_TRUE(ui.Click(solo.x, solo.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the solo key dark", [&] { return (ui.PixelAt(solo.x, solo.y) & 0xFFFFFF) == kSoloDark; }))
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, unsoloed)) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double lowBoth = talvotest::BandRmsDb(both, "400-600"), highBoth = talvotest::BandRmsDb(both, "2500-3500");
    ASSERT_TRUE(std::isfinite(lowBoth) && std::isfinite(highBoth)) << lowBoth << " " << highBoth;
    EXPECT_GT(highBoth, -40.0) << "both tones play without a solo";
    EXPECT_NEAR(talvotest::BandRmsDb(soloed, "400-600"), lowBoth, 0.1) << "the soloed bus plays as it did";
    EXPECT_LT(talvotest::BandRmsDb(soloed, "2500-3500"), highBoth - 60.0) << "the other bus is silent";
    EXPECT_LT(talvotest::MixDifference(both, unsoloed), 1e-4) << "solo off gives the whole mix back";
}

// Export Audio with the buses as its source: each bus into a file of its own, holding its own
// tone only, and the two files summed are the whole mix's render (a null test).
TEST(ConsoleBusStripUi, EachBusExportsToAFileOfItsOwnAndTheirSumIsTheMix) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong);
    ASSERT_FALSE(song.empty());
    const std::string both = home.file("both.wav"), sum = home.file("sum.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    std::vector<UiWindow> buses;
    ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
    // The kinds of source: tracks, buses, the entire mix.
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(home.file("bus*.wav")) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+b") &&
                ui.Key("End") && ui.Key("alt+s") && ui.Key("Home Down") && ui.Key("Return") &&
                ui.WaitNoWindow("Export Audio") && ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(home.path()))
        if (e.path().filename().string().rfind("bus-", 0) == 0) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    const double low = talvotest::BandRmsDb(both, "400-600"), high = talvotest::BandRmsDb(both, "2500-3500");
    // One file holds the low tone as the mix has it and nothing of the high, the other the reverse.
    const bool lowFirst = talvotest::BandRmsDb(files[0], "400-600") > talvotest::BandRmsDb(files[1], "400-600");
    const std::string& lowFile = files[lowFirst ? 0 : 1];
    const std::string& highFile = files[lowFirst ? 1 : 0];
    EXPECT_NEAR(talvotest::BandRmsDb(lowFile, "400-600"), low, 0.1);
    // The filters' own leakage of the other tone lies some 60 dB down.
    EXPECT_LT(talvotest::BandRmsDb(lowFile, "2500-3500"), high - 50.0);
    EXPECT_NEAR(talvotest::BandRmsDb(highFile, "2500-3500"), high, 0.1);
    EXPECT_LT(talvotest::BandRmsDb(highFile, "400-600"), low - 50.0);
    ASSERT_TRUE(talvotest::RunTool("sox -m -v 1 '" + files[0] + "' -v 1 '" + files[1] + "' -e floating-point '" + sum + "'").Ok());
    EXPECT_LT(talvotest::MixDifference(both, sum), 1e-4) << "the buses add up to the mix";
}

// Tracks > Bounce to Track(s) with the buses as its source, both chosen: each bus on a new track
// of its own, its file holding its own tone as the mix has it and nothing of the other's, and
// the two files summed are the whole mix's export (a null test): the bounce's taps take each bus
// as it leaves it and change nothing of the mix after it.
TEST(ConsoleBusStripUi, BounceToTracksPutsEachBusOnATrackOfItsOwnAndTheirSumIsTheMix) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong);
    ASSERT_FALSE(song.empty());
    const std::string both = home.file("both.wav"), sum = home.file("sum.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    std::vector<UiWindow> buses;
    ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
    // The kinds of source: tracks, buses, the entire mix; stereo.
    ASSERT_TRUE(ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)") && ui.Key("alt+s") && ui.Key("Home Down") &&
                ui.Key("alt+c") && ui.Key("Home Down Down") && ui.Key("Return") &&
                ui.WaitNoWindow("Bounce to Track(s)") && ui.WaitIdle())
        << ui.Error();
    // The console shows the two new tracks' strips beside the tones'.
    ASSERT_TRUE(ui.WaitFor("two new tracks", [&] { return ui.FindWindows("audiotrackstrip").size() >= 4; }))
        << ui.WindowList();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        // The import's own copy of each (named with " (n)") left out.
        if (e.path().extension() == ".wav" && e.path().filename().string().rfind("Bounce", 0) == 0 &&
            e.path().filename().string().find(" (") == std::string::npos)
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    const double low = talvotest::BandRmsDb(both, "400-600"), high = talvotest::BandRmsDb(both, "2500-3500");
    const bool lowFirst = talvotest::BandRmsDb(files[0], "400-600") > talvotest::BandRmsDb(files[1], "400-600");
    const std::string& lowFile = files[lowFirst ? 0 : 1];
    const std::string& highFile = files[lowFirst ? 1 : 0];
    EXPECT_NEAR(talvotest::BandRmsDb(lowFile, "400-600"), low, 0.1);
    EXPECT_LT(talvotest::BandRmsDb(lowFile, "2500-3500"), high - 50.0);
    EXPECT_NEAR(talvotest::BandRmsDb(highFile, "2500-3500"), high, 0.1);
    EXPECT_LT(talvotest::BandRmsDb(highFile, "400-600"), low - 50.0);
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + files[0] + "'"), talvotest::ToolOutput("soxi -s '" + both + "'"));
    EXPECT_EQ(talvotest::ToolOutput("soxi -s '" + files[1] + "'"), talvotest::ToolOutput("soxi -s '" + both + "'"));
    ASSERT_TRUE(talvotest::RunTool("sox -m -v 1 '" + files[0] + "' -v 1 '" + files[1] + "' -e floating-point '" + sum + "'").Ok());
    // The bounced files are 16-bit with the engine's dither: a few steps apart at most.
    EXPECT_LT(talvotest::MixDifference(both, sum), 1e-3) << "the buses add up to the mix";
}

// The strip menu's Output pop-up of a bus strip, open: its items (the mains, the other buses,
// then the new buses), empty when it did not open.
std::vector<talvotest::UiMenuItem> OpenOutputMenu(UiSession& ui, const UiWindow& strip) {
    if (!ui.Click(strip.x + 20, strip.y + 3, 3)) return {};
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("&Output"))
        if (i.text == "&Output" && ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2))
            return ui.WaitMenu("New Stereo Bus");
    return {};
}

// A bus's output chosen from its strip menu: the low tone's bus sent into the high tone's bus is
// heard through that bus (the second bus's mute silences both tones, unmuted the mix is as
// before), and sent back to the mains it plays past the muted bus again.
TEST(ConsoleBusStripUi, TheOutputChosenFromTheStripMenuSendsTheBusWhereItSays) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong);
    ASSERT_FALSE(song.empty());
    const std::string both = home.file("both.wav"), direct = home.file("direct.wav"), through = home.file("through.wav"),
                      unmuted = home.file("unmuted.wav"), back = home.file("back.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    std::vector<UiWindow> buses;
    ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
    const UiWindow lowBus = buses[0], highBus = buses[1];

    // The high tone's bus muted: the low tone, on its own bus to the mains, still plays.
    Spot mute;
    ASSERT_TRUE(ui.WaitFor("the mute key", [&] {
        mute = ColourSpot(ui.Screenshot(), highBus, kMuteDark);
        return mute.x >= 0;
    })) << ui.Error();
    ASSERT_TRUE(ui.Click(mute.x, mute.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mute lit", [&] { return (ui.PixelAt(mute.x, mute.y) & 0xFFFFFF) != kMuteDark; }));
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, direct)) << ui.Error();

    // The low bus's Output: the mains first, then the other bus, checked where it goes now.
    std::vector<talvotest::UiMenuItem> items = OpenOutputMenu(ui, lowBus);
    ASSERT_FALSE(items.empty()) << ui.Error() << ui.WindowList();
    std::string listed;
    for (const auto& i : items) listed += "[" + i.text + (i.checked ? "*" : "") + "]";
    // Separators part the mains, the other buses and the new buses.
    const talvotest::UiMenuItem *mainItem = nullptr, *busItem = nullptr;
    int group = 0;
    for (const auto& i : items) {
        if (i.separator || i.text.empty()) {
            ++group;
            continue;
        }
        if (group == 0 && i.checked) mainItem = &i;
        if (group == 1 && !busItem) busItem = &i;
    }
    ASSERT_TRUE(mainItem && busItem) << "the bus's main checked, the other bus listed: " << listed;
    EXPECT_FALSE(busItem->checked) << listed;
    const std::string mainName = mainItem->text, busName = busItem->text;
    ASSERT_TRUE(ui.Click((busItem->left + busItem->right) / 2, (busItem->top + busItem->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, through)) << ui.Error();
    items = OpenOutputMenu(ui, lowBus);
    bool checkedBus = false;
    for (const auto& i : items) checkedBus |= i.text == busName && i.checked;
    EXPECT_TRUE(checkedBus) << "the menu does not show the new output: " << listed;
    ASSERT_TRUE(ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed()) << ui.Error();

    // Unmuted, the low tone comes through the high tone's bus at its level.
    ASSERT_TRUE(ui.Click(mute.x, mute.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mute dark", [&] { return (ui.PixelAt(mute.x, mute.y) & 0xFFFFFF) == kMuteDark; }));
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, unmuted)) << ui.Error();

    // Muted again and the low bus sent back to the main: it plays past the muted bus.
    ASSERT_TRUE(ui.Click(mute.x, mute.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the mute lit", [&] { return (ui.PixelAt(mute.x, mute.y) & 0xFFFFFF) != kMuteDark; }));
    items = OpenOutputMenu(ui, lowBus);
    const talvotest::UiMenuItem* again = nullptr;
    for (const auto& i : items)
        if (i.text == mainName) again = &i;
    ASSERT_TRUE(again) << ui.Error();
    ASSERT_TRUE(ui.Click((again->left + again->right) / 2, (again->top + again->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, back)) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double lowBoth = talvotest::BandRmsDb(both, "400-600"), highBoth = talvotest::BandRmsDb(both, "2500-3500");
    ASSERT_GT(lowBoth, -40.0);
    ASSERT_GT(highBoth, -40.0);
    EXPECT_NEAR(talvotest::BandRmsDb(direct, "400-600"), lowBoth, 0.1) << "the low bus goes to the main";
    EXPECT_LT(talvotest::BandRmsDb(direct, "2500-3500"), highBoth - 60.0) << "the muted bus plays";
    EXPECT_LT(talvotest::BandRmsDb(through, "400-600"), lowBoth - 60.0) << "the low bus still reaches the main";
    EXPECT_LT(talvotest::BandRmsDb(through, "2500-3500"), highBoth - 60.0);
    EXPECT_LT(talvotest::MixDifference(both, unmuted), 1e-4) << "through the other bus at unity, the mix is as before";
    EXPECT_LT(talvotest::MixDifference(direct, back), 1e-4) << "back on the main, the low bus plays past the muted one";
}

// A bus's output moved to the second output's main from its strip menu: the tone it carries
// plays into that output (its wave file, sox) and leaves the first one silent.
TEST(ConsoleBusStripUi, ABusSentToTheSecondOutputFromItsStripMenuPlaysThere) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 5, &song, &tone));
    const std::string out1 = home.file("out1.wav"), out2 = home.file("out2.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", out1);
    ui.SetEnvironment("TALVO_WAVE_OUT2", out2);
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, "", &bus, &knob));
    std::vector<talvotest::UiMenuItem> items = OpenOutputMenu(ui, bus);
    std::string listed;
    const talvotest::UiMenuItem* second = nullptr;
    for (const auto& i : items) {
        listed += "[" + i.text + (i.checked ? "*" : "") + "]";
        if (i.text == "Virtual Wave Out 2") second = &i;
    }
    ASSERT_TRUE(second) << "no second output's main: " << listed;
    EXPECT_FALSE(second->checked) << listed;
    ASSERT_TRUE(ui.Click((second->left + second->right) / 2, (second->top + second->bottom) / 2) && ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    // Each output's file grows on a thread of its own: played until the one checked holds 2 s, as a
    // loaded machine can leave it behind the first.
    const long rate = talvotest::WavByteRate(out1);
    ASSERT_GT(rate, 0);
    ASSERT_TRUE(ui.OpenMenu("tp") &&
                ui.WaitFor("the second output's play", [&] { return talvotest::FileSize(out2) >= off_t(2.0 * double(rate)); }) &&
                ui.StopTransport())
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    EXPECT_GE(talvotest::FileSize(out2), off_t(1.5 * double(talvotest::WavByteRate(out2)))) << "the second output did not run";
    EXPECT_NEAR(talvotest::SidePeakDb(out2, 1), -12.0, 0.5) << "the tone did not play into the second output";
    EXPECT_NEAR(talvotest::SidePeakDb(out2, 2), -12.0, 0.5);
    EXPECT_EQ(talvotest::SidePeakDb(out1, 1), -INFINITY) << "the tone still plays into the first output";
    EXPECT_EQ(talvotest::SidePeakDb(out1, 2), -INFINITY);
}

TEST(ConsoleBusStripUi, HundredPercentLeftTypedIntoThePanReadOutSilencesTheRightSide) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 3, &song, &tone));
    const std::string centre = home.file("centre.wav"), left = home.file("left.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tone, "tone")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, centre)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip");
    const UiWindow pane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(bus && pane && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    // The module rows stack upward from 40 above the panes' foot: row 0 19 high, row 9 34, row 1
    // 171, then the pan's row 2, its bar 2 in.
    const int panTop = pane.y + pane.height - 40 - 19 - 34 - 171 - 23;
    const int x = bus.x + bus.width / 2, y = panTop + 2 + 6;
    auto editing = [&](const std::string& text) {
        return ui.WaitFor("the read-out edited from " + text, [&] { return talvotest::HasWindowNamed(ui, text); });
    };
    ASSERT_TRUE(ui.Click(x, y) && ui.WaitIdle() && ui.Key("Return") && editing("C")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Type("100L") && ui.Key("Return") && ui.WaitFor("the edit closed", [&] { return !talvotest::HasWindowNamed(ui, "100L"); }) &&
                ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, left)) << ui.Error();
    // The read-out now says where the pan is. Pressed off the first press's spot: with only keys
    // between, the two presses would make a double click, which sets the pan back to its default.
    ASSERT_TRUE(ui.Click(x + 4, y) && ui.WaitIdle() && ui.Key("Return") && editing("100% L")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("100% L")) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    EXPECT_GT(MaxAmplitude(centre, 2), 0.1) << "the centred bus plays on the right";
    EXPECT_GT(MaxAmplitude(left, 1), 0.1) << "the left side plays";
    EXPECT_EQ(MaxAmplitude(left, 2), 0.0) << "nothing on the right";
}

// What a bus strip's controls change is no step of the undo history: each marks the project
// changed and is saved with it, while the Edit menu offers the same undo step as before. Adding
// the bus, beside them, is a step.
TEST(ConsoleBusStripUi, TheStripsControlsMarkTheProjectButFileNoUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), project = home.file("steps.tvp");
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    // The track window's title shows the mark.
    const std::string unchanged = "steps.tvp - Track", changed = "steps.tvp* - Track";
    const std::string noStep = talvotest::EditMenuUndoEntry(ui);
    const UiWindow busPane = ui.WaitWindow("buspane");
    ASSERT_TRUE(busPane) << ui.WindowList();
    ASSERT_TRUE(ui.Click(busPane.x + busPane.width - 20, busPane.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
                ui.Key("b") && ui.WaitMenuClosed())
        << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip");
    const UiWindow pane = ui.WaitWindow("trackpane");
    ASSERT_TRUE(bus && pane && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    const std::string busStep = talvotest::EditMenuUndoEntry(ui);
    EXPECT_NE(busStep, noStep) << "the new bus is an undo step";
    ASSERT_TRUE(talvotest::SaveChangedProject(ui, project) && ui.WaitWindow(unchanged)) << ui.Error() << ui.WindowList();

    // Places on the strip as its skin draws them.
    const UiScreenshot shot = ui.Screenshot();
    const Box knob = ColourBox(shot, bus, kKnobFace);
    const Spot mute = ColourSpot(shot, bus, kMuteDark), solo = ColourSpot(shot, bus, kSoloDark),
               mono = ColourSpot(shot, bus, kMonoLit);
    ASSERT_TRUE(knob.found() && mute.x >= 0 && solo.x >= 0 && mono.x >= 0) << "the volume knob, mute, solo and interleave keys";
    // The pan's bar: the module rows stack upward from 40 above the panes' foot: row 0 19 high,
    // row 9 34, row 1 171, then row 2.
    const int panX = bus.x + bus.width / 2, panY = pane.y + pane.height - 40 - 19 - 34 - 171 - 23 + 2 + 6;
    auto typeInto = [&](bool doubleClick, int x, int y, const std::string& text) {
        const bool opened = doubleClick ? ui.DoubleClick(x, y) : ui.Click(x, y) && ui.WaitIdle() && ui.Key("Return");
        return opened && ui.WaitIdle() && ui.Type(text) && ui.Key("Return") && ui.WaitIdle();
    };
    const std::vector<std::pair<std::string, std::function<bool()>>> controls = {
        {"the volume read-out", [&] { return typeInto(true, knob.left + 8, knob.bottom + 9, "-6.0"); }},
        {"the pan read-out", [&] { return typeInto(false, panX, panY, "100L"); }},
        {"the mute key", [&] { return ui.Click(mute.x, mute.y); }},
        {"the solo key", [&] { return ui.Click(solo.x, solo.y); }},
        {"the interleave key", [&] { return ui.Click(mono.x, mono.y); }},
    };
    for (const auto& [name, use] : controls) {
        const std::string before = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
        ASSERT_TRUE(use()) << name << ": " << ui.Error();
        EXPECT_TRUE(ui.WaitWindow(changed)) << name << " marks the project: " << ui.WindowList();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), busStep) << name << " is no undo step";
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << name << ": " << ui.Error();
        EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) != before) << name << " is saved";
        EXPECT_TRUE(ui.WaitWindow(unchanged)) << ui.WindowList();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Every window of the project says alike whether it has changes not saved: an edit made in the
// console (a new bus) and one from the main menu (its undo) each put "*" after the project's name
// in both the track window's and the console's titles, and each save takes it off both.
TEST(ConsoleBusStripUi, AnEditMarksTheTrackWindowAndTheConsoleAndASaveClearsBoth) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), project = home.file("steps.tvp");
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    const auto titled = [&](const std::string& title) {
        size_t n = 0;
        for (const UiWindow& w : ui.FindWindows(title)) n += w.name == title;
        return n;
    };
    const auto both = [&](const char* mark) {
        return ui.WaitFor(std::string("both titles ") + (*mark ? "marked" : "plain"), [&] {
            return titled(std::string("steps.tvp") + mark + " - Track") == 1 &&
                   titled(std::string("steps.tvp") + mark + " - Console") == 1;
        });
    };
    ASSERT_TRUE(both("")) << ui.WindowList();
    const UiWindow busPane = ui.WaitWindow("buspane");
    ASSERT_TRUE(busPane) << ui.WindowList();
    const std::vector<std::pair<const char*, std::function<bool()>>> edits = {
        {"a bus inserted in the console",
         [&] {
             return ui.Click(busPane.x + busPane.width - 20, busPane.CentreY(), 3) &&
                    !ui.WaitMenu("Insert &Bus").empty() && ui.Key("b") && ui.WaitMenuClosed() &&
                    ui.WaitWindow("busstrip");
         }},
        {"Edit > Undo", [&] { return ui.OpenMenu("eu") && ui.WaitNoWindow("busstrip"); }},
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(edit() && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(both("*")) << ui.WindowList();
        ASSERT_TRUE(talvotest::SaveChangedProject(ui, project)) << ui.Error();
        EXPECT_TRUE(both("")) << ui.WindowList();
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A tone played through a bus: the peak read-out at the foot of the strip's meter row, under the
// meter, shows the peak the tone reached and keeps it when the transport stops; a double click
// on it clears it, the meter's holds with it, and the strip looks as before the tone played.
TEST(ConsoleBusStripUi, ADoubleClickOnThePeakReadOutClearsTheBusStripsPeaks) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 3, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, "", &bus, &knob));
    // The meter row starts 2 above the knob's bitmap (its face a pixel lower) and is 171 high;
    // the read-out, 16 high, ends 2 above its foot and 2 in from the strip's right edge.
    const int top = knob.top - 3 + 171 - 2 - 16, right = bus.x + bus.width - 2;
    const auto readout = [&](const UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = top; y < top + 16; ++y)
            for (int x = bus.x + bus.width / 2; x < right; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
        return pixels;
    };
    // The strip but for the read-out's rim, where the control the double click focused shows it.
    const auto strip = [&](const UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = bus.y; y < bus.y + bus.height; ++y)
            for (int x = bus.x; x < bus.x + bus.width; ++x) {
                const bool rim = y >= top && y < top + 16 && x >= right - 24 && x < right &&
                                 (y == top || y == top + 15 || x == right - 24 || x == right - 1);
                if (!rim) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
            }
        return pixels;
    };
    const UiScreenshot silent = ui.Screenshot();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the peak read", [&] { return readout(ui.Screenshot()) != readout(silent); })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_NE(readout(ui.Screenshot()), readout(silent)) << "the peak went with the transport";
    ASSERT_TRUE(ui.DoubleClick(right - 6, top + 8)) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the strip as before the tone", [&] { return strip(ui.Screenshot()) == strip(silent); }))
        << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Reset All Meters, from the console's meter options (the drop-down beside the label column's
// meters switch) and from the track window's (its header bar's meter arrow): a tone played
// through a bus leaves its peak on the read-outs of the bus strip and of the tone's track strip in
// the console (tiled beside the track window); the command clears both, each read-out looking
// again as before the tone played.
TEST(ConsoleBusStripUi, ResetAllMetersClearsThePeaksOfEveryStrip) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 20, &song, &tone));
    ASSERT_NO_FATAL_FAILURE(talvotest::PutHeaderToolFirst(home, "meter"));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, "", &bus, &knob));
    // Window > Tile: the track window's header bar and the console side by side.
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    bus = ui.WaitWindow("busstrip");
    ASSERT_TRUE(ui.WaitFor("the volume knob", [&] { return (knob = ColourBox(ui.Screenshot(), bus, kKnobFace)).found(); }))
        << ui.Error();
    const UiWindow track = ui.WaitWindow("audiotrackstrip"), labels = ui.WaitWindow("modulelabels"),
                   header = ui.WaitWindow("Track Header");
    ASSERT_TRUE(track && labels && header) << ui.WindowList();
    talvotest::MeterBox meter;
    ASSERT_TRUE(ui.WaitFor("the track strip's meter", [&] {
        return (meter = talvotest::FindStripMeter(ui.Screenshot(), track)).left >= 0;
    })) << ui.Error();
    // The bus's read-out: 16 high, ending 2 above the foot of the 171-pixel meter row, which
    // starts 2 above the knob's bitmap (its face a pixel lower).
    const int top = knob.top - 3 + 171 - 2 - 16, right = bus.x + bus.width - 2;
    const auto busReadout = [&](const UiScreenshot& shot) {
        std::vector<uint32_t> pixels;
        for (int y = top + 1; y < top + 15; ++y)
            for (int x = bus.x + bus.width / 2; x < right - 1; ++x) pixels.push_back(shot.At(x, y) & 0xFFFFFF);
        return pixels;
    };
    const auto trackReadout = [&](const UiScreenshot& shot) { return talvotest::PeakReadoutPixels(shot, track, meter); };
    const UiScreenshot silent = ui.Screenshot();
    const auto choose = [&](const std::vector<talvotest::UiMenuItem>& items) {
        for (const talvotest::UiMenuItem& i : items)
            if (i.text == "&Reset All Meters") return ui.Click((i.left + i.right) / 2, (i.top + i.bottom) / 2) && ui.WaitMenuClosed();
        return false;
    };
    const struct {
        const char* from;
        std::function<bool()> reset;
    } routes[] = {
        {"the console's meter options",
         [&] {
             // Above the ten module buttons (16 each from 2 above the column's foot), 2 up, in
             // the column's left half.
             return ui.Click(labels.x + labels.width / 2 - 4, labels.y + labels.height - 2 - 10 * 16 - 2 - 8) &&
                    choose(ui.WaitMenu("&Reset All Meters"));
         }},
        {"the track window's meter options",
         [&] {
             return ui.Click(header.x + 3 + 22 + 5, header.y + header.height / 2 - 10 + 8) &&
                    choose(ui.WaitMenu("&Reset All Meters"));
         }},
    };
    for (const auto& [from, reset] : routes) {
        SCOPED_TRACE(from);
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("both peaks read", [&] {
            const UiScreenshot shot = ui.Screenshot();
            return busReadout(shot) != busReadout(silent) && trackReadout(shot) != trackReadout(silent);
        })) << ui.Error();
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        ASSERT_TRUE(reset()) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.WaitFor("the bus's read-out cleared", [&] { return busReadout(ui.Screenshot()) == busReadout(silent); }))
            << ui.Error();
        EXPECT_TRUE(ui.WaitFor("the track's read-out cleared",
                               [&] { return trackReadout(ui.Screenshot()) == trackReadout(silent); }))
            << ui.Error();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A bus muted from the console tells the views which bus changed, and the track window's bus row
// passes that on to that bus's strip alone: with a mark painted into each of the row's strips, the
// mute of Bus 2 repaints Bus 2 there (its mark covered) and leaves Bus 1 and Bus 3 as they were.
TEST(ConsoleBusStripUi, ABusMutedInTheConsoleRepaintsOnlyItsOwnStripInTheTrackWindow) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), project = home.file("marks.tvp");
    ASSERT_FALSE(song.empty());
    std::string error;
    std::unique_ptr<UiSession> session = talvotest::OpenConsole(TALVO_APP_PROGRAM, home, song, project, &error);
    ASSERT_TRUE(session) << error;
    UiSession& ui = *session;
    // Each press in the room beside the last strip, where the column now has it.
    for (size_t n = 1; n <= 3; ++n) {
        const UiWindow busPane = ui.WaitWindow("buspane");
        ASSERT_TRUE(busPane) << ui.WindowList();
        ASSERT_TRUE(ui.Click(busPane.x + busPane.width - 20, busPane.CentreY(), 3) && !ui.WaitMenu("Insert &Bus").empty() &&
                    ui.Key("b") && ui.WaitMenuClosed() &&
                    ui.WaitFor("the bus strips", [&] { return ui.FindWindows("busstrip").size() == n; }))
            << ui.Error();
    }
    // The console and the track window side by side.
    ASSERT_TRUE(ui.OpenMenu("wt") && ui.WaitIdle()) << ui.Error();
    const auto rowStrip = [&](const std::string& name) {
        const UiWindow row = ui.WaitWindow("Buses");
        for (const UiWindow& w : ui.FindWindows(name))
            if (w.name == name && row && w.x >= row.x && w.y >= row.y && w.y + w.height <= row.y + row.height) return w;
        return UiWindow{};
    };
    const char* names[] = {"Bus 1", "Bus 2", "Bus 3"};
    ASSERT_TRUE(ui.WaitFor("the row's three strips", [&] {
        for (const char* n : names)
            if (!rowStrip(n)) return false;
        return true;
    })) << ui.WindowList();
    // In each strip's name band, right of the name.
    const auto markAt = [&](const std::string& name) {
        const UiWindow w = rowStrip(name);
        return std::pair<int, int>{w.x + std::min(120, w.width - 80), w.y + 6};
    };
    constexpr uint32_t kMark = 0xFF00FF;
    const auto marked = [&](const std::string& name) {
        const auto [x, y] = markAt(name);
        return (ui.PixelAt(x + 2, y + 2) & 0xFFFFFF) == kMark;
    };
    std::vector<UiWindow> strips = ui.FindWindows("busstrip");
    std::sort(strips.begin(), strips.end(), [](const UiWindow& a, const UiWindow& b) { return a.x < b.x; });
    ASSERT_EQ(strips.size(), 3u);
    const Spot mute = ColourSpot(ui.Screenshot(), strips[1], kMuteDark);
    ASSERT_GE(mute.x, 0) << "the second bus strip's mute key";
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    for (const char* n : names) {
        const auto [x, y] = markAt(n);
        ASSERT_TRUE(ui.PaintMark(x, y, kMark) && ui.WaitFor(std::string(n) + " marked", [&] { return marked(n); })) << n;
    }
    ASSERT_TRUE(ui.Click(mute.x, mute.y)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("Bus 2 repainted", [&] { return !marked("Bus 2"); })) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(marked("Bus 1")) << "Bus 1 was repainted";
    EXPECT_TRUE(marked("Bus 3")) << "Bus 3 was repainted";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

// File > Export Audio exports the entire mix: every main the tracks reach, not only the one that
// times the devices. The low tone's bus sent from its strip menu to the placeholder main ("Main
// Output") or to the second output's main is still heard in the export at its level, and the high
// tone's bus, left where it was, stays as it was.
TEST(ConsoleBusStripUi, TheExportHoldsABusSentToAnyMainFromItsStripMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    for (const char* mainName : {"Main Output", "Virtual Wave Out 2"}) {
        SCOPED_TRACE(mainName);
        talvotest::TempDir home;
        const std::string song = talvotest::ConsoleSong(home, kBusSong);
        ASSERT_FALSE(song.empty());
        const std::string both = home.file("both.wav"), moved = home.file("moved.wav");
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
        std::vector<UiWindow> buses;
        ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
        std::vector<talvotest::UiMenuItem> items = OpenOutputMenu(ui, buses[0]);
        std::string listed;
        const talvotest::UiMenuItem* target = nullptr;
        for (const auto& i : items) {
            listed += "[" + i.text + (i.checked ? "*" : "") + "]";
            if (i.text == mainName) target = &i;
        }
        ASSERT_TRUE(target) << listed;
        ASSERT_FALSE(target->checked) << listed;
        ASSERT_TRUE(ui.Click((target->left + target->right) / 2, (target->top + target->bottom) / 2) && ui.WaitMenuClosed())
            << ui.Error();
        ASSERT_TRUE(ui.WaitIdle() && talvotest::ExportUndithered(ui, moved)) << ui.Error();
        EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

        const double lowBoth = talvotest::BandRmsDb(both, "400-600"), highBoth = talvotest::BandRmsDb(both, "2500-3500");
        ASSERT_GT(lowBoth, -40.0);
        ASSERT_GT(highBoth, -40.0);
        EXPECT_NEAR(talvotest::BandRmsDb(moved, "400-600"), lowBoth, 0.1) << "the bus's main is left out of the export";
        EXPECT_NEAR(talvotest::BandRmsDb(moved, "2500-3500"), highBoth, 0.1);
    }
}

// The whole mix takes every main at its own level and mute. The low tone's bus sent from its strip
// menu to the second output, that output's two levels typed to "-6.0" in the output strip: the
// export has the low tone 6.0 dB down and the high tone, on the first output, as it was; with that
// output's two mutes on, the low tone is gone. Bounce to Track(s) takes the same mix as the export
// (its file's low tone 6.0 dB down, muted off again).
TEST(ConsoleBusStripUi, TheExportAndTheBounceTakeEachMainAtItsOwnLevelAndMute) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong);
    ASSERT_FALSE(song.empty());
    const std::string both = home.file("both.wav"), lowered = home.file("lowered.wav"), muted = home.file("muted.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
    std::vector<UiWindow> buses;
    ASSERT_TRUE(OpenTwoToneBuses(ui, home, both, &buses));
    std::vector<talvotest::UiMenuItem> items = OpenOutputMenu(ui, buses[0]);
    const auto second = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Virtual Wave Out 2"; });
    ASSERT_NE(second, items.end()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Click((second->left + second->right) / 2, (second->top + second->bottom) / 2) && ui.WaitMenuClosed() &&
                ui.WaitIdle())
        << ui.Error();

    // The output strip's columns: the placeholder main, the first output's and the second's, each
    // with a left and a right level and mute.
    UiWindow outputs;
    ASSERT_TRUE(talvotest::WidenMainsPane(ui, &outputs)) << ui.Error() << ui.WindowList();
    const UiScreenshot shot = ui.Screenshot();
    const std::vector<talvotest::ColourArea> knobs = talvotest::ColourColumns(shot, outputs, kKnobFace),
                                             mutes = talvotest::ColourColumns(shot, outputs, kMuteDark);
    ASSERT_EQ(knobs.size(), 6u) << "three mains of two levels";
    ASSERT_EQ(mutes.size(), 6u) << "three mains of two mutes";
    auto named = [&](const std::string& text, bool shown) {
        return ui.WaitFor("a window named " + text, [&] { return talvotest::HasWindowNamed(ui, text) == shown; });
    };
    for (size_t side = 4; side < 6; ++side) {
        ASSERT_TRUE(ui.DoubleClick(knobs[side].left + 8, knobs[side].bottom + 9) && named("0.0", true))
            << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Type("-6.0") && ui.Key("Return") && named("-6.0", false) && ui.WaitIdle()) << ui.Error();
    }
    ASSERT_TRUE(talvotest::ExportUndithered(ui, lowered)) << ui.Error();
    const auto clickMutes = [&](uint32_t after) {
        for (size_t side = 4; side < 6; ++side) {
            UiWindow key = outputs;
            key.x = mutes[side].left, key.y = mutes[side].top;
            key.width = mutes[side].right - mutes[side].left + 1, key.height = mutes[side].bottom - mutes[side].top + 1;
            if (!ui.Click(key.x + key.width / 2, key.y + key.height / 2) ||
                !ui.WaitFor("the mute's lamp", [&] { return ColourBox(ui.Screenshot(), key, after).found(); }))
                return false;
        }
        return ui.WaitIdle();
    };
    ASSERT_TRUE(clickMutes(kMuteLit)) << ui.Error();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, muted)) << ui.Error();
    ASSERT_TRUE(clickMutes(kMuteDark)) << ui.Error();
    // The track window lies under the console, the new track's strips out of sight: its file.
    ASSERT_TRUE(talvotest::BounceToTrackStereo(ui, [&] { return !talvotest::BouncedWave(home.path()).empty(); }))
        << ui.Error() << ui.WindowList();
    const std::string bounced = talvotest::BouncedWave(home.path());
    ASSERT_FALSE(bounced.empty());
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();

    const double lowBoth = talvotest::BandRmsDb(both, "400-600"), highBoth = talvotest::BandRmsDb(both, "2500-3500");
    ASSERT_GT(lowBoth, -40.0);
    ASSERT_GT(highBoth, -40.0);
    for (const std::string& wav : {lowered, bounced}) {
        SCOPED_TRACE(wav);
        EXPECT_NEAR(talvotest::BandRmsDb(wav, "400-600"), lowBoth - 6.0, 0.1) << "the second output's level";
        EXPECT_NEAR(talvotest::BandRmsDb(wav, "2500-3500"), highBoth, 0.1) << "the first output's own tone";
    }
    EXPECT_LT(talvotest::BandRmsDb(muted, "400-600"), lowBoth - 50.0) << "the second output's mutes";
    EXPECT_NEAR(talvotest::BandRmsDb(muted, "2500-3500"), highBoth, 0.1);
}

// Tracks > Freeze Track of a track whose output is the second output's main: the frozen file holds
// the track's tone at its level (sox, the 1 kHz band over the tone's length within 0.1 dB of the
// tone's).
TEST(ConsoleBusStripUi, AFreezeOfATrackPlayingOnTheSecondOutputHoldsItsTone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), tone = home.file("tone.wav"), other = home.file("other.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 1000 gain -12").Ok());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 44100 -c 2 -b 16 '" + other + "' synth 2 sine 3000 gain -12").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("Keys")) << ui.Error();
    // A second track on the first output, left out of the freeze.
    ASSERT_TRUE(talvotest::ImportAudioRoutedTo(ui, other, "other", "Virtual Wave Out") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::MinimizeStripAndPick(ui, "other", "Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioRoutedTo(ui, tone, "tone", "Virtual Wave Out 2", false) && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const auto frozen = [&] {
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().filename().string().rfind("Freeze", 0) == 0 && e.path().extension() == ".wav") return e.path().string();
        return std::string();
    };
    ASSERT_TRUE(ui.OpenMenu("kf") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the freeze's file", [&] { return !frozen().empty(); })) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
    // The tone's two seconds (the file runs on with the freeze's tail of silence).
    const auto level = [](const std::string& wav) {
        return 20.0 * std::log10(std::max(talvotest::SoxStat(wav, "trim 0 2 remix 1 sinc 900-1100", "RMS *amplitude"), 1e-12));
    };
    const double source = level(tone);
    ASSERT_GT(source, -40.0);
    EXPECT_NEAR(level(frozen()), source, 0.1) << "the track's main is left out of the freeze";
}

// The bus strip's controls in the console's colours. The volume read-out writes its level
// centred in the field, in screen colour 100 (near white): every pixel of its ink lies between
// the field's face and that colour, and the ink's middle is the field's. The bar meter, silent,
// shows its unlit foot in screen colour 197 darkened by 0.4 and then by 0.5, and its unlit top
// above -6 dB in colour 198 darkened by 0.5.
TEST(ConsoleBusStripUi, TheVolumeReadOutAndTheMeterTakeTheConsolesColours) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 3, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, "", &bus, &knob));
    // The screen colour table's entries 100, 197 and 198 as the screen gives them.
    constexpr uint32_t kText = 0x000000, kMeterLow = 0xFCEDDA, kMeterHigh = 0x5760F7;
    // The read-out's field under the knob.
    talvotest::FieldBox field;
    ASSERT_TRUE(ui.WaitFor("the volume read-out", [&] {
        return (field = talvotest::FindReadOutField(ui.Screenshot(), bus.x, bus.x + bus.width / 2, knob.bottom, knob.bottom + 40))
            .found();
    })) << ui.Error();
    const UiScreenshot shot = ui.Screenshot();
    EXPECT_EQ(talvotest::ReadOutInkFault(shot, field, kText), "");
    // The meter inside its frame, clear of its scale's figures at the left: the top quarter and
    // the lower half mostly unlit.
    const talvotest::MeterBox meter = talvotest::FindStripMeter(shot, bus);
    ASSERT_GE(meter.left, 0) << "no meter";
    uint32_t high = 0, low = 0;
    talvotest::UnlitMeterColours(shot, meter.left, meter.top, meter.right, meter.bottom, &high, &low);
    EXPECT_TRUE(talvotest::Near(high, talvotest::ScaleLightness(kMeterHigh, 0.5), 4)) << std::hex << high << " for " << talvotest::ScaleLightness(kMeterHigh, 0.5);
    EXPECT_TRUE(talvotest::Near(low, talvotest::ScaleLightness(kMeterLow, 0.6 * 0.5), 4)) << std::hex << low << " for " << talvotest::ScaleLightness(kMeterLow, 0.3);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The bus strip's output selector, just above the name band at the pane's foot, writes where the
// bus plays in the drop-downs' text colour, screen colour 100 (black), so it reads on the
// selector's light face: left of the arrow, ink most of the way from the face to black, and
// nothing lighter than the face.
TEST(ConsoleBusStripUi, TheOutputSelectorWritesItsOutputInTheDropDownsTextColour) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    std::string song, tone;
    ASSERT_TRUE(talvotest::ConsoleSongAndTone(home, kBusSong, 3, &song, &tone));
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bus;
    Box knob;
    ASSERT_TRUE(OpenToneBus(ui, tone, "", &bus, &knob));
    // The arrow takes the selector's right 16 pixels.
    const UiWindow pane = ui.WaitWindow("buspane");
    ASSERT_TRUE(pane) << ui.WindowList();
    const int band = pane.y + pane.height - 40, x0 = bus.x + 3, x1 = bus.x + bus.width - 3 - 16;
    int light = 0, dark = 0, rows = 0;
    const UiScreenshot shot = ui.Screenshot();
    for (int y = band - 22; y < band; ++y) {
        const uint32_t face = talvotest::CommonColour(shot, x0, y, x1, y + 1);
        const int level = talvotest::Channel(face, 0);
        if (level < 0xB0) continue;
        ++rows;
        for (int x = x0; x < x1; ++x) {
            const int ink = talvotest::Channel(shot.At(x, y), 0);
            if (ink > level + 1) ++light;
            if (ink <= level / 4) ++dark;
        }
    }
    EXPECT_GE(rows, 10) << "no selector face above the name band";
    EXPECT_EQ(light, 0) << "ink lighter than the face";
    EXPECT_GT(dark, 10) << "no ink near the text colour";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

