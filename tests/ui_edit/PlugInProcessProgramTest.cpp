// An audio plug-in applied from the Process menu as a user does it: the test gain opens its dialog
// with its page; Cancel changes nothing, Audition plays the trial until Stop (heard at the
// page's level) and takes it back (the clips pane flags the auditioned range's ends meanwhile), and a gain of a quarter typed on
// the page and OK writes one new wave file over the selected clip of sox's tone, sox's tone at a
// quarter of its level to within a step of the 16-bit samples; Edit > Undo gives the save byte
// for byte and leaves the clip's own file as it was. The mixing page's mono is sox's mean of the
// two channels; a clip of one channel opens the dialog at mono; a plug-in without pages of its own
// is set up on the mixing page alone. With the audio folder's disk full, OK says so and leaves
// the project and its files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/GmReference.h"
#include "tests/support/RegistrySeed.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiMenuTexts.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

long long FileSize(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<long long>(size);
}

bool ClickItem(UiSession& ui, const UiMenuItem* item) {
    return item && ui.Click((item->left + item->right) / 2, (item->top + item->bottom) / 2);
}

TEST(PlugInProcessProgram, TheGainPlugInIsSetUpInItsDialogAuditionedAndRunAndUndoGivesTheClipBack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("sha256sum");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_process.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), ref = scratch.file("ref.wav");
    const std::string project = scratch.file("gain.tvp");
    // Two channels that differ, so that a mix of them shows.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 sine 660"));
    // The gain typed on the plug-in's page is exactly a quarter: sox's quarter without dither.
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + tone + "' '" + ref + "' vol 0.25"));
    // The mixing page's mono: the mean of the two channels, through the plug-in's own half.
    const std::string refMono = scratch.file("ref-mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + tone + "' '" + refMono + "' remix 1v0.25,2v0.25"));
    const std::string played = scratch.file("played.wav");
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());

    // The program's wave files, wherever it put them.
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path != tone && path != ref && path != played && path.find("/ref-") == std::string::npos)
                    all[path] = digest;
        return all;
    };
    // The wave files made since the earlier look.
    const auto madeSince = [&](const std::map<std::string, std::string>& earlier) {
        std::vector<std::string> made;
        for (const auto& [path, digest] : waves())
            if (!earlier.count(path)) made.push_back(path);
        return made;
    };

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ui.SetEnvironment("TALVO_WAVE_OUT", played);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string imported = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(imported.empty());
    const auto before = waves();
    ASSERT_EQ(before.size(), 1u) << "the imported clip's file";

    // The Process menu's Audio FX popup, open.
    const auto openEffects = [&] {
        if (!ui.OpenMenu("p")) return std::vector<UiMenuItem>{};
        const auto process = ui.WaitMenu("Audio FX");
        if (!ClickItem(ui, talvotest::MenuItemNamed(process, "Audio &FX"))) return std::vector<UiMenuItem>{};
        return ui.WaitMenu("Test Gain...");
    };

    // A plug-in that cannot be made: the program says so and offers to leave it out; No keeps
    // it listed, and the project and its files stay as they were.
    auto effects = openEffects();
    ASSERT_TRUE(ClickItem(ui, talvotest::MenuItemNamed(effects, "Broken Flanger..."))) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("could not be created")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("n") && ui.WaitNoWindow("could not be created") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "a plug-in that failed changed the project";
    EXPECT_EQ(waves(), before);

    // Test Gain...: enabled over the selected audio, it opens the plug-in's dialog with its page
    // and the mixing page. Cancel runs nothing.
    const auto openDialog = [&] {
        const auto items = openEffects();
        const UiMenuItem* gain = talvotest::MenuItemNamed(items, "Test Gain...");
        if (!gain || !gain->enabled) return UiWindow{};
        if (!ClickItem(ui, gain) || !ui.WaitMenuClosed()) return UiWindow{};
        return ui.WaitWindow("&Audition");
    };
    ASSERT_TRUE(openDialog()) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitTopWindow("Test Gain")) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-dialog.png");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "Cancel changed the project";
    EXPECT_EQ(waves(), before);

    // Audition: the trial plays into the virtual output until Stop, and is taken back. Eight
    // measures, longer than the test takes, so that it plays until it is stopped. While it plays
    // the clips pane marks the range's two ends with flags along its top: at 10 pixels a quarter
    // note the range's end is at x 320, the flag's staff a quarter of a scroll bar's width (17)
    // right of it, reaching from y 2 to 26, in screen colour 15 (red, 0x0000FF as a COLORREF).
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "9:01:000")) << ui.Error();
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    const auto flagged = [&](int x) { return ui.PixelAt(clips.x + x + 17 / 4, clips.y + 14) == 0x0000FFu; };
    EXPECT_FALSE(flagged(0) || flagged(320)) << "a flag before the audition";
    // The dry tone played first, as the project plays it: the level the trial is heard against.
    const long long dryStart = std::max(FileSize(played), 44LL);
    ASSERT_TRUE(ui.OpenMenu("tp") &&
                ui.WaitFor("the dry tone heard", [&] { return FileSize(played) >= dryStart + 44100 * 4 / 2; }) &&
                ui.StopTransport())
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") && ui.Type("1:01:000") &&
                ui.Key("Return") && ui.WaitNoWindow("Go to Time") && ui.WaitIdle())
        << ui.Error();
    UiWindow audition = openDialog();
    ASSERT_TRUE(audition) << ui.Error();
    const long long heardBefore = FileSize(played);
    ASSERT_TRUE(ui.ClickIn(audition, audition.width / 2, audition.height / 2)) << ui.Error();
    const UiWindow stop = ui.WaitWindow("&Stop");
    ASSERT_TRUE(stop) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-audition.png");
    // A tenth of a second of 16-bit stereo at 44100 Hz past the header.
    ASSERT_TRUE(ui.WaitFor("the trial heard", [&] { return FileSize(played) >= std::max(heardBefore, 0LL) + 44 + 17640; }))
        << FileSize(played);
    EXPECT_TRUE(ui.WaitFor("the range's flags", [&] { return flagged(0) && flagged(320); }));
    EXPECT_FALSE(flagged(160)) << "a flag inside the range";
    ASSERT_TRUE(ui.ClickIn(stop, stop.width / 2, stop.height / 2)) << ui.Error();
    audition = ui.WaitWindow("&Audition");
    ASSERT_TRUE(audition) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the flags gone", [&] { return !flagged(0) && !flagged(320); }));
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "the audition left its trial in the project";
    const auto beforeRun = waves();

    // A quarter typed on the plug-in's page, and OK.
    ASSERT_TRUE(openDialog()) << ui.Error();
    const UiWindow field = ui.WaitWindow("0.5");
    ASSERT_TRUE(field) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.ClickIn(field, field.width / 2, field.height / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("End shift+Home") && ui.Type("0.25") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();

    const std::string processed = talvotest::SaveAndRead(ui, project);
    EXPECT_FALSE(processed == imported) << "the plug-in changed nothing";
    std::vector<std::string> made = madeSince(beforeRun);
    ASSERT_EQ(made.size(), 1u);
    // One step of the 16-bit samples (a quarter rounds either way); sox prints the residue to
    // three figures.
    EXPECT_LE(talvotest::WaveResidue(ref, made[0]), 1.02 / 32768);
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -D '" + made[0] + "'"), talvotest::ToolFirstLine("soxi -D '" + tone + "'"));

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "the undone save is not the one from before";
    for (const auto& [path, digest] : before) EXPECT_EQ(waves()[path], digest) << path;

    // The mixing page (the tab after the plug-in's, the tabs taking the keys first): mono. The
    // plug-in is made anew for each run, at its own half.
    ASSERT_TRUE(openDialog()) << ui.Error();
    ASSERT_TRUE(ui.Key("Right")) << ui.Error();
    const UiWindow mono = ui.WaitWindow("Replaces the selection as &mono audio");
    ASSERT_TRUE(mono) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.ClickIn(mono, 6, mono.height / 2)) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-mixing.png");
    const auto beforeMono = waves();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(talvotest::SaveAndRead(ui, project) == imported) << "mono changed nothing";
    made = madeSince(beforeMono);
    // The clip's mono copy that the plug-in read, and what it wrote.
    ASSERT_EQ(made.size(), 2u);
    const double step = 1.02 / 32768;
    const auto within = [&](const std::string& a, const std::string& b) {
        return talvotest::WaveResidue(a, b) <= step && talvotest::WaveResidue(b, a) <= step;
    };
    const std::string refMean = scratch.file("ref-mean.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + tone + "' '" + refMean + "' remix 1v0.5,2v0.5"));
    if (within(refMean, made[1])) std::swap(made[0], made[1]);
    for (const std::string& m : made) EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + m + "'"), "1") << m;
    EXPECT_TRUE(within(refMean, made[0])) << "no plain mean of the two channels";
    // The mean is taken in 16 bits before the gain: within a step.
    EXPECT_TRUE(within(refMono, made[1])) << "the processed mono is not sox's";

    // The clip is one channel now, so the dialog offers mono at first: OK halves it as it is,
    // with no copy made in another width.
    ASSERT_TRUE(openDialog()) << ui.Error();
    const auto beforeDefault = waves();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    made = madeSince(beforeDefault);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + made[0] + "'"), "1");
    const std::string refEighth = scratch.file("ref-eighth.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + refMono + "' '" + refEighth + "' vol 0.5"));
    EXPECT_TRUE(within(refEighth, made[0])) << "the mono clip at half is not sox's";

    // A plug-in without pages of its own is set up on the mixing page alone (no tabs); OK runs it:
    // the pass-through writes the clip's audio as it is.
    const std::string halved = made[0];
    auto items = openEffects();
    const UiMenuItem* pass = talvotest::MenuItemNamed(items, "Plain Pass Through...");
    ASSERT_TRUE(pass && pass->enabled) << ui.Error();
    ASSERT_TRUE(ClickItem(ui, pass) && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Replaces the selection as &mono audio")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.WaitTopWindow("Plain Pass Through")) << ui.WindowList();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-nopages.png");
    const auto beforePass = waves();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    made = madeSince(beforePass);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(within(halved, made[0])) << "the pass-through changed the audio";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    // The capture, closed: the dry tone before the audition, the trial after it, 16-bit stereo. The
    // trial is heard through the page's half: 6.02 dB under the dry tone on each side (sox stats).
    const std::string frames = std::to_string((heardBefore - 44) / 4) + "s";
    const auto peakDb = [&](const std::string& trim, int side) {
        const std::string peak = talvotest::ToolFirstLine("sox '" + played + "' -n trim " + trim + " remix " +
                                                          std::to_string(side) + " stats 2>&1 | sed -n 's/^Pk lev dB *//p'");
        return peak.empty() ? NAN : std::stod(peak);
    };
    for (int side : {1, 2}) {
        const double dry = peakDb("0 " + frames, side), trial = peakDb(frames, side);
        // The strip's centred pan takes its law's share off both; the dry tone need only be heard.
        EXPECT_GT(dry, -20.0) << "the dry tone not heard, side " << side;
        EXPECT_NEAR(trial - dry, 20.0 * std::log10(0.5), 0.1) << "the trial heard at another level, side " << side;
    }
}

// The mixing page's third way: the gain's half of the selected beats as a new clip on the track
// picked, at the selection's start. Asked to, the source loses the range (the export is the tone
// with its middle at half); not asked, it keeps it (the middle is the tone and its half together).
// Each run is one step of Edit > Undo, which gives the save back byte for byte.
TEST(PlugInProcessProgram, NewClipsGoToThePickedTrackAtTheSelectionsStartAndTakeTheRangeOnlyWhenAsked) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_process.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), project = scratch.file("mix.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 gain -6"));
    // The tone twice, one clip after the other. At 120 to the quarter the selected first two beats
    // of measure 2 are 2 s to 3 s, where the second clip starts and runs a second beyond: the new
    // clip's audio is its first second at the gain's half.
    const std::string refMiddle = scratch.file("ref-middle.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + tone + "' '" + refMiddle + "' trim 0 1 vol 0.5"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+End") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "2:01:000", "2:03:000")) << ui.Error();
    const std::string imported = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(imported.empty());
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path.find("/ref-") == std::string::npos && path.find("/export-") == std::string::npos)
                    all[path] = digest;
        return all;
    };
    const auto before = waves();

    // The gain's dialog at its mixing page, new clips chosen there.
    std::string step;
    const auto openMixing = [&] {
        step = "the Process menu";
        if (!ui.OpenMenu("p")) return false;
        if (!ClickItem(ui, talvotest::MenuItemNamed(ui.WaitMenu("Audio FX"), "Audio &FX"))) return false;
        step = "the gain's item";
        const auto items = ui.WaitMenu("Test Gain...");
        const UiMenuItem* gain = talvotest::MenuItemNamed(items, "Test Gain...");
        if (!gain || !gain->enabled || !ClickItem(ui, gain) || !ui.WaitMenuClosed() || !ui.WaitWindow("&Audition"))
            return false;
        step = "the mixing page's new clips";
        if (!ui.Key("Right")) return false;
        const UiWindow newClips = ui.WaitWindow("Is added as new &clips on a track");
        return newClips && ui.ClickIn(newClips, 6, newClips.height / 2) && ui.WaitIdle();
    };
    int exports = 0;
    const auto exported = [&] {
        const std::string file = scratch.file("export-" + std::to_string(++exports) + ".wav");
        // The whole project, with nothing selected (Edit > Select None), then the range again.
        const bool ok = ui.OpenMenu("en") && ui.WaitIdle() && ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") &&
                        ui.Key("Home shift+End") && ui.Type(file) && ui.Key("alt+t") && ui.Key("Home") &&
                        ui.Key("alt+c") && ui.Key("Home Down") && ui.Key("alt+b") && ui.Key("Home Down Down") &&
                        ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle() &&
                        ui.WaitFor("the exported file", [&] { return FileSize(file) > 44; }) &&
                        talvotest::SelectByTime(ui, "2:01:000", "2:03:000");
        return ok ? file : std::string();
    };
    const double toneDb = talvotest::SoxStretchDb(tone, 0.05, 0.9, "RMS lev dB");
    const auto level = [&](const std::string& file, double from, double seconds) {
        return talvotest::SoxStretchDb(file, from, seconds, "RMS lev dB");
    };

    // The project has no audio track but the tones': the page offers it and, last, the new-track
    // row, which is picked; with the range taken out of the source.
    ASSERT_TRUE(openMixing()) << step << ": " << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("1: tone")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("End") && ui.WaitIdle()) << ui.Error();
    const UiWindow newRow = ui.WaitWindow(": New track");
    ASSERT_TRUE(newRow) << ui.WindowList();
    const std::string newRowText = ui.WindowText(newRow.id);
    const UiWindow remove = ui.WaitWindow("&Remove the range from the source clips");
    ASSERT_TRUE(remove && ui.ClickIn(remove, 6, remove.height / 2)) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-newclips.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    const std::string removed = talvotest::SaveAndRead(ui, project);
    EXPECT_FALSE(removed == imported) << "new clips changed nothing";
    std::vector<std::string> made;
    for (const auto& [path, digest] : waves())
        if (!before.count(path)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u) << "the new clip's file";
    EXPECT_LE(talvotest::WaveResidue(refMiddle, made[0]), 1.02 / 32768);
    EXPECT_LE(talvotest::WaveResidue(made[0], refMiddle), 1.02 / 32768);
    // The source clip's own file is as it was.
    for (const auto& [path, digest] : before) EXPECT_EQ(waves()[path], digest) << path;
    std::string mix = exported();
    ASSERT_FALSE(mix.empty()) << ui.Error() << ui.WindowList();
    EXPECT_NEAR(level(mix, 0.05, 1.9), toneDb, 0.1) << "the first clip is not the tone";
    EXPECT_NEAR(level(mix, 2.05, 0.9), toneDb - 6.02, 0.1) << "the range is not the gain's half alone";
    EXPECT_NEAR(level(mix, 3.05, 0.9), toneDb, 0.1) << "the second clip's rest is not the tone";

    // The page now lists the made track as an audio track, the new-track row one further on.
    ASSERT_TRUE(openMixing()) << step << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("End") && ui.WaitIdle()) << ui.Error();
    const UiWindow combo = ui.WaitWindow(": New track");
    ASSERT_TRUE(combo) << ui.WindowList();
    EXPECT_NE(ui.WindowText(combo.id), newRowText) << "no track was made";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();

    // One step: undo gives the save back.
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "undo left the new clips or the cut";

    // The tone's own track picked (the first row), not asked to take the range: no track is made,
    // the source keeps the range, and the middle sounds the tone and its half.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "2:01:000", "2:03:000")) << ui.Error();
    ASSERT_TRUE(openMixing()) << step << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow(": New track")) << "the first row is the new track's";
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-pickedtrack.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    mix = exported();
    ASSERT_FALSE(mix.empty()) << ui.Error();
    EXPECT_NEAR(level(mix, 0.05, 1.9), toneDb, 0.1);
    EXPECT_NEAR(level(mix, 2.05, 0.9), toneDb + 20 * std::log10(1.5), 0.1) << "the source lost the range unasked";
    EXPECT_NEAR(level(mix, 3.05, 0.9), toneDb, 0.1);
    ASSERT_TRUE(openMixing()) << step << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("End") && ui.WaitIdle()) << ui.Error();
    const UiWindow stillNew = ui.WaitWindow(": New track");
    ASSERT_TRUE(stillNew) << ui.WindowList();
    EXPECT_EQ(ui.WindowText(stillNew.id), newRowText) << "a track was made for a clip on the picked one";
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "undo left the new clip";

    // A MIDI track (Insert > MIDI Track) is no place for audio: the page skips it, the tone's row
    // just above the new-track row, which is numbered past both tracks.
    ASSERT_TRUE(ui.OpenMenu("im") && ui.WaitIdle() && talvotest::SelectByTime(ui, "2:01:000", "2:03:000")) << ui.Error();
    ASSERT_TRUE(openMixing()) << step << ": " << ui.Error();
    ASSERT_TRUE(ui.Key("alt+t") && ui.Key("End") && ui.WaitIdle()) << ui.Error();
    const UiWindow past = ui.WaitWindow(": New track");
    ASSERT_TRUE(past) << ui.WindowList();
    EXPECT_EQ(ui.WindowText(past.id).substr(0, 3), "3: ");
    ASSERT_TRUE(ui.Key("Up") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the tone's row above it", [&] {
        const std::string row = ui.WindowText(past.id);
        return row.size() > 6 && row.substr(row.size() - 6) == ": tone";
    })) << ui.WindowText(past.id);
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "undo left the MIDI track";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The audio folder's disk full once the tone is in (a preloaded stand-in refuses its writes with
// ENOSPC while a flag file exists): the gain OK'd from its dialog says the disk is full, leaves
// no new file, half-written or whole, and the project saves as before; the disk free again, the
// same run succeeds.
TEST(PlugInProcessProgram, AFullDiskStopsTheGainWithItsReasonAndKeepsTheProject) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_menus.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/plugin_process.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), project = scratch.file("full.tvp"), flag = scratch.file("full");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path != tone) all[path] = digest;
        return all;
    };
    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LD_PRELOAD", TALVO_FAIL_WRITE_PRELOAD);
    ui.SetEnvironment("TALVO_FAIL_WRITES_UNDER", std::string(home) + "/Projects/Audio Data");
    ui.SetEnvironment("TALVO_FAIL_WRITES_WHILE", flag);
    ui.SetEnvironment("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=1:abort_on_error=1");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string before = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(before.empty());
    const auto kept = waves();
    ASSERT_EQ(kept.size(), 1u) << "the imported clip's file";
    ASSERT_NE(kept.begin()->first.find("/Projects/Audio Data/"), std::string::npos) << kept.begin()->first;

    const auto runGain = [&] {
        if (!ui.OpenMenu("p")) return false;
        const auto process = ui.WaitMenu("Audio FX");
        if (!ClickItem(ui, talvotest::MenuItemNamed(process, "Audio &FX"))) return false;
        const auto items = ui.WaitMenu("Test Gain...");
        const UiMenuItem* gain = talvotest::MenuItemNamed(items, "Test Gain...");
        return gain && gain->enabled && ClickItem(ui, gain) && ui.WaitMenuClosed() && ui.WaitWindow("&Audition") &&
               ui.Key("Return") && ui.WaitNoWindow("&Audition");
    };
    std::ofstream(flag) << "the disk is full from now on";
    ASSERT_TRUE(runGain()) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.WaitWindow("the disk is full")) << ui.WindowList();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("Return") && ui.WaitNoWindow("the disk is full")) << ui.Error();
    EXPECT_EQ(waves(), kept) << "a file of the failed run is left";
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "the failed run changed the project";

    std::filesystem::remove(flag);
    ASSERT_TRUE(runGain() && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(waves().size(), 2u) << "the run on a free disk wrote no file";
    EXPECT_FALSE(talvotest::SaveAndRead(ui, project) == before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

// The time stretch, which the program brings with it, from the Process menu's audio effects:
// "200" typed in its page's Time (%) field, a tempo of -50 %, and OK makes the two seconds of the
// tone four, as loud as soundstretch's on the same file; Edit > Undo gives the save back byte for
// byte and leaves the clip's file as it was.
TEST(PlugInProcessProgram, TheTimeStretchFromTheProcessMenuDoublesTheClipAsSoundstretchDoes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soundstretch");
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), ref = scratch.file("ref.wav"), project = scratch.file("st.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440"));
    ASSERT_TRUE(talvotest::CheckPasses("soundstretch '" + tone + "' '" + ref + "' -tempo=-50"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path != tone && path != ref) all[path] = digest;
        return all;
    };

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string imported = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(imported.empty());
    const auto before = waves();
    ASSERT_EQ(before.size(), 1u) << "the imported clip's file";

    const std::string name = "Fenwirth Time/Pitch Stretch 2...";
    ASSERT_TRUE(ui.OpenMenu("p")) << ui.Error();
    const auto process = ui.WaitMenu("Audio FX");
    ASSERT_TRUE(ClickItem(ui, talvotest::MenuItemNamed(process, "Audio &FX"))) << ui.Error();
    const auto items = ui.WaitMenu(name);
    const UiMenuItem* stretch = talvotest::MenuItemNamed(items, name);
    ASSERT_TRUE(stretch && stretch->enabled) << ui.Error();
    ASSERT_TRUE(ClickItem(ui, stretch) && ui.WaitMenuClosed() && ui.WaitWindow("&Audition")) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/stretch-dialog.png");
    const UiWindow field = ui.WaitWindow("100");
    ASSERT_TRUE(field) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.ClickIn(field, field.width / 2, field.height / 2)) << ui.Error();
    ASSERT_TRUE(ui.Key("End shift+Home") && ui.Type("200") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error() << ui.WindowList();

    const std::string stretched = talvotest::SaveAndRead(ui, project);
    EXPECT_FALSE(stretched == imported) << "the stretch changed nothing";
    std::vector<std::string> made;
    for (const auto& [path, digest] : waves())
        if (!before.count(path)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u);
    const double seconds = std::atof(talvotest::ToolFirstLine("soxi -D '" + made[0] + "'").c_str());
    EXPECT_NEAR(seconds, 4.0, 0.04);
    EXPECT_NEAR(talvotest::SoxStretchDb(made[0], 0.1, 3.8, "RMS lev dB"), talvotest::SoxStretchDb(ref, 0.1, 3.8, "RMS lev dB"),
                0.5);

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == imported) << "the undone save is not the one from before";
    for (const auto& [path, digest] : before) EXPECT_EQ(waves()[path], digest) << path;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A value on the slider page, beside the slider.
bool PageShows(UiSession& ui, const UiWindow& slider, const std::string& value) {
    for (const UiWindow& w : ui.FindWindows(value))
        if (w.name == value && std::abs(w.y - slider.y) < slider.height && w.x > slider.x) return true;
    return false;
}

// The dark pixels of the "Gain" label left of a gain page's slider: the page puts the label at
// (8, 12), 40 by 16, and the slider at (50, 8).
int LabelInk(UiSession& ui, const UiWindow& slider) {
    const int left = slider.x - 42, top = slider.y + 4;
    const talvotest::UiScreenshot shot = ui.Screenshot(left, top, 40, 16);
    int ink = 0;
    for (int y = top; y < top + 16; ++y)
        for (int x = left; x < left + 40; ++x) {
            const uint32_t c = shot.At(x, y);
            if (c != 0xFFFFFFFFu && (c & 0xFF) < 0x60 && (c >> 8 & 0xFF) < 0x60 && (c >> 16 & 0xFF) < 0x60) ++ink;
        }
    return ink;
}

// Presets in the plug-in dialog: "Loud" is stored from the property view of the gain with a slider
// page, put into the clip's bin, with the slider at its end (a gain of 1). The Process menu's
// dialog of the same plug-in starts at the gain's own half; "Loud" picked from its preset box
// moves the page to 100, and OK writes the clip at a gain of 1, sox's tone to within a step.
TEST(PlugInProcessProgram, APresetStoredInThePlugInsViewIsPickedInTheDialogAndRuns) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("csvmidi");
    const char* home = std::getenv("TALVO_HOME");
    ASSERT_TRUE(home);
    ASSERT_TRUE(talvotest::SeedRegistry(std::string(TALVO_TEST_DATA) + "/plugins/param_gain.txt",
                                        {{"GAIN", TALVO_GAIN_FILTER}}));
    std::ofstream(std::string(home) + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    talvotest::TempDir scratch;
    const std::string tone = scratch.file("tone.wav"), project = scratch.file("preset.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 gain -6"));
    const std::string song = talvotest::WriteEmptySong(scratch);
    ASSERT_FALSE(song.empty());
    const auto waves = [&] {
        std::map<std::string, std::string> all;
        for (const std::string& folder : {std::string(home), scratch.path()})
            for (const auto& [path, digest] : talvotest::WaveDigests(folder))
                if (path != tone) all[path] = digest;
        return all;
    };

    UiSession ui(TALVO_APP_PROGRAM, home, {song});
    ui.SetEnvironment("LV2_PATH", scratch.path());
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();

    // The clip's menu, its Audio FX, the gain: its view opens at 50.
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3)) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Audio F&X")) << ui.Error();
    ASSERT_TRUE(talvotest::PickMenuItem(ui, "Test Param Gain") && ui.WaitMenuClosed() && ui.WaitIdle()) << ui.Error();
    UiWindow slider = ui.WaitWindow("Gain level");
    ASSERT_TRUE(slider) << ui.WindowList();
    ASSERT_TRUE(ui.WaitFor("the view at 50", [&] { return PageShows(ui, slider, "50"); })) << ui.WindowList();
    for (int i = 0; i < 20 && !PageShows(ui, slider, "100"); ++i)
        ASSERT_TRUE(ui.Click(slider.x + slider.width - 3, slider.CentreY()) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(PageShows(ui, slider, "100")) << ui.WindowList();
    const int viewInk = LabelInk(ui, slider);
    EXPECT_GT(viewInk, 10) << "the view's label";
    const UiWindow label = ui.WaitWindow("Preset:"), save = ui.WaitWindow("Save Preset");
    ASSERT_TRUE(label && save) << ui.WindowList();
    ASSERT_TRUE(ui.Click(label.x + label.width + 40, label.CentreY()) && ui.Key("Home shift+End") && ui.Type("Loud"))
        << ui.Error();
    ASSERT_TRUE(ui.Click(save.CentreX(), save.CentreY()) && ui.WaitIdle()) << ui.Error();
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/preset-view.png");

    // Back to the track window (the clips pane's empty part) for the Process menu.
    ASSERT_TRUE(ui.ClickIn(clips, clips.width / 2, clips.height - 20) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const auto before = waves();
    ASSERT_TRUE(ui.OpenMenu("p")) << ui.Error();
    const auto process = ui.WaitMenu("Audio FX");
    ASSERT_TRUE(ClickItem(ui, talvotest::MenuItemNamed(process, "Audio &FX"))) << ui.Error();
    const auto items = ui.WaitMenu("Test Param Gain...");
    const UiMenuItem* gain = talvotest::MenuItemNamed(items, "Test Param Gain...");
    ASSERT_TRUE(gain && gain->enabled) << ui.Error();
    ASSERT_TRUE(ClickItem(ui, gain) && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("&Audition")) << ui.Error() << ui.WindowList();
    // The dialog's page: the one of the two sliders that is not the view's.
    const auto dialogSlider = [&] {
        for (const UiWindow& w : ui.FindWindows("Gain level"))
            if (w.name == "Gain level" && (w.x != slider.x || w.y != slider.y)) return w;
        return UiWindow{};
    };
    ASSERT_TRUE(ui.WaitFor("the dialog's page", [&] { return bool(dialogSlider()); })) << ui.WindowList();
    slider = dialogSlider();
    EXPECT_TRUE(ui.WaitFor("the dialog's page at 50", [&] { return PageShows(ui, slider, "50"); })) << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+p") && ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitFor("the page at the preset's 100", [&] { return PageShows(ui, slider, "100"); }))
        << ui.WindowList();
    // The page in the dialog, over the tabs, draws as in its view.
    EXPECT_TRUE(ui.WaitIdle() && ui.WaitFor("the dialog's label drawn", [&] { return LabelInk(ui, slider) == viewInk; }))
        << LabelInk(ui, slider) << " dark pixels, not " << viewInk;
    if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/plugin-presets.png");
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("&Audition") && ui.WaitIdle()) << ui.Error() << ui.WindowList();

    ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty());
    std::vector<std::string> made;
    for (const auto& [path, digest] : waves())
        if (!before.count(path)) made.push_back(path);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_LE(talvotest::WaveResidue(tone, made[0]), 1.02 / 32768) << "not the preset's gain of 1";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}
