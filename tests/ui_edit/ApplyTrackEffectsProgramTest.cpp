// Process > Audio > Apply Track Effects as a user uses it: the test gain (a half, which it saves
// as its state) in the track's effects bin, sox's tone selected. The dialog's Cancel runs nothing;
// OK renders the clip through the gain into one new wave file, sox's tone at half to within a
// step of the 16-bit samples, takes the gain out of the bin (the line gone, its open view
// closed, last), leaves the render playing in the clip's place (the export is sox's half), and is one
// undo step: undone, the project saves as before, the gain back in the bin with its state (the
// same sha256). With the box cleared the gain stays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/GmReference.h"
#include "tests/support/ProjectSaves.h"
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

// The sha256 of the test gain's one saved state in a project save ("GAIN" and its gain, eight
// bytes); empty unless the save holds exactly one.
std::string GainStateSha256(const talvotest::TempDir& scratch, const std::string& save) {
    const size_t at = save.find("GAIN");
    if (at == std::string::npos || save.find("GAIN", at + 1) != std::string::npos || at + 8 > save.size()) return {};
    const std::string file = scratch.file("state.bin");
    std::ofstream(file, std::ios::binary) << save.substr(at, 8);
    return talvotest::FileSha256(file);
}

TEST(ApplyTrackEffectsProgram, TheTracksGainGoesIntoTheClipAndOutOfTheBinAsOneUndoStep) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha256sum");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/param_gain.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), ref = scratch.file("ref.wav");
    const std::string project = scratch.file("apply.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 sine 660"));
    // The test gain multiplies by exactly a half: sox's half without dither.
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + tone + "' '" + ref + "' vol 0.5"));
    // The render into 16 bits undithered, so that it can be compared sample for sample.
    std::ofstream(std::string(home) + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path != tone && path != ref && path.find("/mix.wav") == std::string::npos) all[path] = digest;
        return all;
    };

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();

    // The gain into the track's bin (Audio FX > Test Gain from the bin's menu).
    const UiWindow strip = talvotest::MaximizeStrip(ui, "tone");
    ASSERT_TRUE(strip) << ui.WindowList();
    talvotest::StripBin bin;
    ASSERT_TRUE(ui.WaitFor("the bin drawn", [&] { return (bin = talvotest::FindStripBin(ui, strip)).top >= 0; })) << ui.Error();
    ASSERT_TRUE(ui.Click(strip.x + 60, bin.LineY(1), 3)) << ui.Error();
    ASSERT_TRUE(ui.WaitMenu("Audio FX").size() > 0 && talvotest::PickMenuItem(ui, "Audio FX")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenu("Test Param Gain").size() > 0 && talvotest::PickMenuItem(ui, "Test Param Gain") &&
                ui.WaitMenuClosed())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain's line", [&] { return (bin = talvotest::FindStripBin(ui, strip)).boxX >= 0; }))
        << ui.Error();

    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string withGain = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(withGain.empty());
    const auto before = waves();
    ASSERT_EQ(before.size(), 1u) << "the imported clip's file";
    const std::string state = GainStateSha256(scratch, withGain);
    ASSERT_FALSE(state.empty()) << "no one gain state in the save";

    // Cancel runs nothing.
    ASSERT_TRUE(ui.OpenMenu("pat") && ui.WaitWindow("Apply Track Effects")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Apply Track Effects") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == withGain) << "Cancel changed the project";
    EXPECT_EQ(waves(), before);

    // OK with the effects taken out (checked at first).
    ASSERT_TRUE(ui.OpenMenu("pat") && ui.WaitWindow("Apply Track Effects")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Apply Track Effects") && ui.WaitIdle()) << ui.Error();
    const std::string applied = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(applied.empty());
    EXPECT_FALSE(applied == withGain);
    std::vector<std::string> made;
    for (const auto& [path, digest] : waves())
        if (!before.count(path)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u) << "one rendered clip";
    EXPECT_LE(talvotest::WaveResidue(ref, made[0]), 1.02 / 32768);
    EXPECT_LE(talvotest::WaveResidue(made[0], ref), 1.02 / 32768);
    EXPECT_TRUE(ui.WaitFor("the bin empty", [&] { return talvotest::FindStripBin(ui, strip).boxX < 0; })) << ui.Error();
    // The project plays the render in the clip's place: the export (nothing selected, Edit >
    // Select None) is sox's half.
    const std::string mix = scratch.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("en") && ui.WaitIdle() && ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") &&
                ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") &&
                ui.Key("alt+c") && ui.Key("Home Down") && ui.Key("alt+b") && ui.Key("Home Down Down") &&
                ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle() &&
                ui.WaitFor("the exported file", [&] { return std::filesystem::exists(mix) && std::filesystem::file_size(mix) > 44; }))
        << ui.Error() << ui.WindowList();
    EXPECT_NEAR(talvotest::SoxStretchDb(mix, 0.1, 1.8, "RMS lev dB"), talvotest::SoxStretchDb(ref, 0.1, 1.8, "RMS lev dB"),
                0.1)
        << "the rendered clip is not in the project";
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();

    // One undo step: the save from before, the gain back with its state, the clip's file as it was.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    const std::string undone = talvotest::SaveAndRead(ui, project);
    EXPECT_TRUE(undone == withGain) << "undone, the project is not as before";
    EXPECT_EQ(GainStateSha256(scratch, undone), state) << "the gain's state not given back";
    EXPECT_TRUE(ui.WaitFor("the gain back", [&] { return talvotest::FindStripBin(ui, strip).boxX >= 0; })) << ui.Error();
    for (const auto& [path, digest] : before) EXPECT_EQ(waves()[path], digest) << path;
    // Redone, the rendered clip again.
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == applied) << "redone, the project is not as applied";

    // Undone again and applied with the box cleared: the clip is rendered, the gain stays.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the gain back", [&] { return talvotest::FindStripBin(ui, strip).boxX >= 0; })) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const auto beforeKept = waves();
    ASSERT_TRUE(ui.OpenMenu("pat") && ui.WaitWindow("Apply Track Effects")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+r") && ui.Key("Return") && ui.WaitNoWindow("Apply Track Effects") && ui.WaitIdle())
        << ui.Error();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    made.clear();
    for (const auto& [path, digest] : waves())
        if (!beforeKept.count(path)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u) << "one rendered clip";
    EXPECT_LE(talvotest::WaveResidue(ref, made[0]), 1.02 / 32768);
    EXPECT_TRUE(talvotest::FindStripBin(ui, strip).boxX >= 0) << "the gain left the bin though it was to stay";

    // The gain's view open (then back to the track window by the clips pane's empty part): taking
    // the effects out closes it.
    ASSERT_TRUE(ui.DoubleClick(strip.x + 60, bin.LineY(0)) && ui.WaitWindow("Test Param Gain [1: tone]")) << ui.WindowList();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips && ui.ClickIn(clips, clips.width / 2, clips.height - 20) && ui.WaitIdle() &&
                talvotest::SelectByTime(ui, "1:01:000", "2:01:000"))
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("pat") && ui.WaitWindow("Apply Track Effects")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Apply Track Effects") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the bin empty", [&] { return talvotest::FindStripBin(ui, strip).boxX < 0; })) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("Test Param Gain [1: tone]")) << "the gain's view stayed open" << ui.WindowList();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
