// A bus strip as a user meets it. "-6.0" typed into the volume read-out lowers the bus's mix
// export by 6.0 dB (sox), "-INF" silences it and the read-out says so. The interleave key: noise with different left and right sides plays
// through a new bus; the key, lit while the bus is stereo, makes the bus mono when clicked (the
// mix export's two sides the same samples, sox), the project saved so opens with the key dark and
// exports the same mono mix, and a second click gives the stereo mix back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ios>
#include <string>
#include <utility>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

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

// Its centre; x -1 when there are no such pixels.
struct Spot {
    int x = -1, y = -1;
};
Spot ColourSpot(const UiScreenshot& shot, const UiWindow& strip, uint32_t colour) {
    const Box b = ColourBox(shot, strip, colour);
    return b.found() ? Spot{(b.left + b.right) / 2, (b.top + b.bottom) / 2} : Spot{};
}

// The largest sample of one side less the other (sox).
double SideDifference(const std::string& wav) {
    const std::string v = talvotest::ToolFirstLine("sox '" + wav + "' -n remix 1v1,2v-1 stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

// The RMS level of the left side in dB.
double LeftRms(const std::string& wav) {
    const std::string v =
        talvotest::ToolFirstLine("sox '" + wav + "' -n remix 1 stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    return v.empty() ? NAN : 20.0 * std::log10(std::stod(v));
}

double MaxAmplitude(const std::string& wav) {
    const std::string v =
        talvotest::ToolFirstLine("sox '" + wav + "' -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

TEST(ConsoleBusStripUi, LevelsTypedIntoTheVolumeReadOutAreHeardAtThatLevel) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sox");
    talvotest::TempDir home;
    const std::string song = talvotest::ConsoleSong(home, kBusSong), tone = home.file("tone.wav");
    ASSERT_FALSE(song.empty());
    ASSERT_TRUE(talvotest::RunTool("sox -n -r 48000 -c 2 -b 16 '" + tone + "' synth 3 sine 1000 gain -12").Ok());
    const std::string unity = home.file("unity.wav"), lowered = home.file("lowered.wav"), silent = home.file("silent.wav");
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Keys")) << ui.Error();
    ASSERT_TRUE(talvotest::ImportAudioToNewBus(ui, tone, "tone")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(talvotest::ExportUndithered(ui, unity)) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("vc")) << ui.Error();
    const UiWindow bus = ui.WaitWindow("busstrip");
    ASSERT_TRUE(bus && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    Box knob;
    ASSERT_TRUE(ui.WaitFor("the volume knob", [&] {
        knob = ColourBox(ui.Screenshot(), bus, kKnobFace);
        return knob.found();
    })) << ui.Error();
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
                               [&] { return (ui.Screenshot().At(x, y) & 0xFFFFFF) == kMonoDark; }))
            << std::hex << ui.Screenshot().At(x, y);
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

}  // namespace
