// A plug-in from the clips pane's menu of clip effects (Audio FX > Test Gain) with two clips
// selected, as a user does it: both clips' bins take it and a property view opens for each; the
// export plays both clips at the gain's half (sox's tones at half, within 0.1 dB). A plug-in that
// takes one channel only goes into a mono clip's bin while a stereo clip's bin refuses it, saying
// so (and does not offer to leave the plug-in out of the lists); the mono clip's bin keeps it and
// the export hears the mono clip through it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

off_t ClipFxFileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

int ViewsOf(UiSession& ui, const std::string& plugIn) {
    int n = 0;
    for (const UiWindow& w : ui.FindWindows(plugIn + " - "))
        if (w.name.rfind(plugIn + " - ", 0) == 0) ++n;
    return n;
}

TEST(ClipEffectsProgram, APlugInFromTheClipMenuGoesIntoEverySelectedClipsBin) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    std::ofstream(std::string(home) + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    talvotest::TempDir scratch;
    const std::string low = scratch.file("low.wav"), high = scratch.file("high.wav"), ref = scratch.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + low + "' synth 2 sine 440 gain -12"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + high + "' synth 2 sine 660 gain -12"));
    const std::string refHigh = scratch.file("ref-high.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + low + "' '" + ref + "' vol 0.5"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + high + "' '" + refHigh + "' vol 0.5"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const std::string project = scratch.file("clips.tvp");

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, low)) << ui.Error();
    // The second clip after the first: the now time to the end (Ctrl+End), then the import.
    ASSERT_TRUE(ui.Key("ctrl+End") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", high)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/clip-fx-imported.png");
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "3:01:000")) << ui.Error();

    // The first clip's menu (the first row, from the pane's left edge), its Audio FX, the gain.
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3)) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Audio F&X")) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Test Gain") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("a view for each clip's gain", [&] { return ViewsOf(ui, "Test Gain") == 2; }))
        << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/clip-fx-views.png");

    // Back to the track window (its empty clips pane below the track) for the main menu.
    ASSERT_TRUE(ui.ClickIn(clips, clips.width / 2, clips.height - 20) && ui.WaitIdle()) << ui.Error();
    const std::string mix = scratch.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
                ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
                ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return ClipFxFileSize(mix) > 44; }))
        << ui.Error() << ui.WindowList();
    EXPECT_NEAR(talvotest::SoxStretchDb(mix, 0.1, 1.8, "RMS lev dB"), talvotest::SoxStretchDb(ref, 0.1, 1.8, "RMS lev dB"),
                0.1)
        << "the first clip not at the gain's half";
    EXPECT_NEAR(talvotest::SoxStretchDb(mix, 2.1, 1.8, "RMS lev dB"),
                talvotest::SoxStretchDb(refHigh, 0.1, 1.8, "RMS lev dB"), 0.1)
        << "the second clip not at the gain's half";
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(ClipEffectsProgram, AClipWhoseBinRefusesThePlugInSaysSoAndTheOtherKeepsIt) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/mono_only_gain.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    std::ofstream(std::string(home) + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    talvotest::TempDir scratch;
    const std::string mono = scratch.file("mono.wav"), stereo = scratch.file("stereo.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + mono + "' synth 2 sine 440 gain -12"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + stereo + "' synth 2 sine 660 gain -12"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const std::string project = scratch.file("clips.tvp");

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, mono)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", stereo)) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "3:01:000")) << ui.Error();

    ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3)) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Audio F&X")) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Mono Only Gain") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be inserted")) << ui.Error() << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/clip-fx-refused.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("could not be inserted") && ui.WaitIdle()) << ui.Error();
    // The mono clip's bin keeps it: the saved project names it once (its bin's entry).
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    std::ifstream file(project, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string name = "Mono Only Gain";
    size_t count = 0;
    for (size_t at = saved.find(name); at != std::string::npos; at = saved.find(name, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << "not one clip's bin holding the plug-in";

    // Heard in the export: the mono clip, on a track its stereo neighbour makes stereo, through
    // its gain on both sides; the stereo clip as it was. The tones are at -12 dBFS, an RMS of
    // -15.05 dB; the gain's half takes 6.02 dB off.
    ASSERT_TRUE(ui.ClickIn(clips, clips.width / 2, clips.height - 20) && ui.WaitIdle()) << ui.Error();
    const std::string mix = scratch.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
                ui.Key("alt+b") && ui.Key("Home Down Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
                ui.WaitIdle() && ui.WaitFor("the exported file", [&] { return ClipFxFileSize(mix) > 44; }))
        << ui.Error() << ui.WindowList();
    for (const char* side : {"1", "2"}) {
        SCOPED_TRACE(std::string("channel ") + side);
        const std::string one = scratch.file(std::string("side") + side + ".wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox '" + mix + "' '" + one + "' remix " + side));
        EXPECT_NEAR(talvotest::SoxStretchDb(one, 0.1, 1.8, "RMS lev dB"), -15.05 - 6.02, 0.1)
            << "the mono clip not through its gain";
        EXPECT_NEAR(talvotest::SoxStretchDb(one, 2.1, 1.8, "RMS lev dB"), -15.05, 0.1)
            << "the stereo clip not as it was";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
