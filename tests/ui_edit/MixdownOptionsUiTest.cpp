// The mixdown's shared options as a user sets them in File > Export Audio and Tracks > Bounce to
// Track(s): the rate, bit depth, channels and mix options chosen are those of the written file
// (soxi, sox), a preset saved, changed and loaded brings every field back, and the bounce renders
// the tracks chosen each into a track of its own; the MP3 options' bit rate and tag are the MP3
// file's. The project: a 200 Hz tone and a 3 kHz tone on two tracks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiBounce.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;

std::string Tool(const std::string& command) { return talvotest::ToolFirstLine(command + " 2>&1"); }

// The RMS of the file's band above 1.5 kHz (the high tone) or below 800 Hz (the low one).
double BandRms(const std::string& file, bool high) {
    const std::string v = Tool("sox '" + file + "' -n " + (high ? "highpass 1500" : "lowpass 800") +
                               " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

// A song with one MIDI track, "Keys", the current one (csvmidi): each audio import makes a track of its own.
std::string WriteKeysSong(const talvotest::TempDir& home) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
                          "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n0, 0, End_of_file\n";
    return talvotest::CheckPasses("csvmidi '" + csv + "' '" + song + "'") ? song : std::string();
}

struct TwoTones {
    talvotest::TempDir home;
    std::string low = home.file("low.wav"), high = home.file("high.wav"), project = home.file("tones.tvp");
};

// "high" made the current track by a click on its name, then muted (Tracks > Mute).
bool MuteHigh(UiSession& ui) {
    const std::vector<talvotest::UiWindow> strips = ui.FindWindows("high");
    return !strips.empty() && ui.Click(strips[0].CentreX(), strips[0].CentreY()) && ui.WaitIdle() &&
           ui.OpenMenu("ku") && ui.WaitIdle();
}

// The program with the two tones each on a track of its own ("low", then "high").
bool StartTwoTones(TwoTones& t, UiSession& ui) {
    if (!talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + t.low + "' synth 3 sine 200 gain -12") ||
        !talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + t.high + "' synth 3 sine 3000 gain -12"))
        return false;
    return ui.Start() && talvotest::SaveAsAndImport(ui, t.project, t.low) &&
           ui.AnswerFileDialog("fi", "Import Audio", t.high) &&
           ui.WaitFor("both tracks", [&] { return !ui.FindWindows("low").empty() && !ui.FindWindows("high").empty(); });
}

// The export dialog's fields set by keys from where they stand; empty keys leave a field.
struct ExportChoice {
    std::string name, rate, bitKeys, channelKeys;
    bool toggleMutes = false;
};

bool ChooseInExportDialog(UiSession& ui, const ExportChoice& c) {
    if (!(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(c.name))) return false;
    if (!c.rate.empty() && !(ui.Key("alt+r") && ui.Key("Home shift+End") && ui.Type(c.rate))) return false;
    if (!c.bitKeys.empty() && !(ui.Key("alt+b") && ui.Key(c.bitKeys))) return false;
    if (!c.channelKeys.empty() && !(ui.Key("alt+c") && ui.Key(c.channelKeys))) return false;
    return !c.toggleMutes || ui.Key("alt+m");
}

#define REQUIRE_MIX_TOOLS()         \
    TALVO_REQUIRE_UI_SESSION();     \
    TALVO_REQUIRE_COMMAND("sox");   \
    TALVO_REQUIRE_COMMAND("soxi");  \
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed")

// Each row's choices against the file soxi and sox read: rate (one off the list typed in its
// field), width and sample kind, channels, length, and whether the muted track is heard (the
// mutes option unticked lets it sound).
TEST(MixdownOptionsUi, WhatTheExportDialogChoosesIsTheWrittenFile) {
    REQUIRE_MIX_TOOLS();
    TwoTones t;
    UiSession ui(TALVO_APP_PROGRAM, t.home.path(), {WriteKeysSong(t.home)});
    ASSERT_TRUE(StartTwoTones(t, ui)) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(MuteHigh(ui)) << ui.Error();

    const struct {
        ExportChoice choice;
        const char *rate, *bits, *encoding, *channels;
        bool highHeard;
    } kRows[] = {
        {{"a.wav", "22050", "Home Down", "Home", false}, "22050", "24", "Signed Integer PCM", "1", false},
        {{"b.wav", "37800", "End", "Home Down", true}, "37800", "32", "Floating Point PCM", "2", true},
        {{"c.wav", "48000", "Home", "", true}, "48000", "16", "Signed Integer PCM", "2", false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.choice.name);
        const std::string file = t.home.file(row.choice.name);
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
        ExportChoice choice = row.choice;
        choice.name = file;
        ASSERT_TRUE(ChooseInExportDialog(ui, choice)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(std::filesystem::exists(file)) << ui.WindowList();
        EXPECT_EQ(Tool("soxi -r '" + file + "'"), row.rate);
        EXPECT_EQ(Tool("soxi -b '" + file + "'"), row.bits);
        EXPECT_EQ(Tool("soxi -e '" + file + "'"), row.encoding);
        EXPECT_EQ(Tool("soxi -c '" + file + "'"), row.channels);
        EXPECT_EQ(Tool("soxi -s '" + file + "'"), std::to_string(3 * std::stol(row.rate)));
        // Each tone alone at -12 dB has an RMS of 0.177.
        EXPECT_NEAR(BandRms(file, false), 0.177, 0.01);
        if (row.highHeard) EXPECT_NEAR(BandRms(file, true), 0.177, 0.01);
        else EXPECT_LT(BandRms(file, true), 0.02);  // the low tone through the filter's skirt: 0.003
    }
    // MP3 is refused at a rate it has not and nothing is written.
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
    ASSERT_TRUE(ChooseInExportDialog(ui, {t.home.file("d.mp3"), "37800", "", ""}) && ui.Key("alt+t") &&
                ui.Key("Home Down Down Down") && ui.Key("Return"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("MP3 files are written at")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("MP3 files are written at")) << ui.Error();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Export Audio")) << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(t.home.file("d.mp3")));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// A preset keeps what the dialog held when it was saved: with every field changed afterwards,
// choosing it brings back the rate, depth, channels, source and the mutes option, as the file
// written then shows; it is there again after the program restarts.
TEST(MixdownOptionsUi, APresetSavedChangedAndLoadedRestoresEveryField) {
    REQUIRE_MIX_TOOLS();
    TwoTones t;
    const std::string song = WriteKeysSong(t.home);
    {
        UiSession ui(TALVO_APP_PROGRAM, t.home.path(), {song});
        ASSERT_TRUE(StartTwoTones(t, ui)) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(MuteHigh(ui)) << ui.Error();
        ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
        // Saved: 22050 Hz, 24 bits, mono, the muted track heard.
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
        ASSERT_TRUE(ChooseInExportDialog(ui, {t.home.file("x.wav"), "22050", "Home Down", "Home", true})) << ui.Error();
        // The preset's name, then Tab to the save button and Space.
        ASSERT_TRUE(ui.Key("alt+p") && ui.Type("Mine") && ui.Key("Tab") && ui.Key("space") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Export Audio")) << ui.Error();
        EXPECT_FALSE(std::filesystem::exists(t.home.file("x.wav")));
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    UiSession ui(TALVO_APP_PROGRAM, t.home.path(), {t.project});
    ASSERT_TRUE(ui.Start() && ui.WaitWindow("high")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
    // Every field changed: 48000 Hz, 16 bits, split, the mutes kept, each track to its own file.
    const std::string file = t.home.file("p.wav");
    ASSERT_TRUE(ChooseInExportDialog(ui, {file, "48000", "Home", "End", true}) && ui.Key("alt+s") && ui.Key("Home"))
        << ui.Error();
    // The presets sorted without regard to case: " [All]", " [None]", "All - Ignore Mute/Solo",
    // "Buses - Split Mono", "Entire Mix - No FX", "Mine".
    // In the dropped list each step applies the preset it reaches; it opens on the current one.
    ASSERT_TRUE(ui.Key("alt+p") && ui.Key("alt+Down") && ui.Key("Up Up Up Up Up Up Up Up Up Up") &&
                ui.Key("Down Down Down Down Down") &&
                ui.Key("Return") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.Key("alt+n") && ui.Key("Home shift+End") && ui.Type(file)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Export Audio") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(file)) << ui.WindowList();
    EXPECT_EQ(Tool("soxi -r '" + file + "'"), "22050");
    EXPECT_EQ(Tool("soxi -b '" + file + "'"), "24");
    EXPECT_EQ(Tool("soxi -c '" + file + "'"), "1");
    EXPECT_NEAR(BandRms(file, false), 0.177, 0.01);
    EXPECT_NEAR(BandRms(file, true), 0.177, 0.01);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Bounce to Track(s) with the tracks as its source: each chosen track into a new track of its
// own, each file holding its own tone only; a track left out of the list's choice is not bounced.
TEST(MixdownOptionsUi, BounceToTracksRendersEachChosenTrackIntoATrackOfItsOwn) {
    REQUIRE_MIX_TOOLS();
    TwoTones t;
    UiSession ui(TALVO_APP_PROGRAM, t.home.path(), {WriteKeysSong(t.home)});
    ASSERT_TRUE(StartTwoTones(t, ui)) << ui.Error() << ui.WindowList();
    const auto bounced = [&] {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(t.home.path()))
            // The import's own copy of each (named with " (n)") left out.
            if (e.path().extension() == ".wav" && e.path().filename().string().rfind("Bounce", 0) == 0 &&
                e.path().filename().string().find(" (") == std::string::npos)
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    // Tracks, both chosen, stereo.
    ASSERT_TRUE(ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+s") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down Down") && ui.Key("Return") &&
                ui.WaitNoWindow("Bounce to Track(s)") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("two new tracks", [&] { return talvotest::BounceStrips(ui) >= 2; })) << ui.WindowList();
    std::vector<std::string> files = bounced();
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
    // Named after their tracks and numbered in the list's order (sorted by name: high, then low).
    EXPECT_NE(files[0].find("-high-2.wav"), std::string::npos) << files[0];
    EXPECT_NE(files[1].find("-low-1.wav"), std::string::npos) << files[1];
    EXPECT_LE(talvotest::WaveResidue(t.high, files[0]), 0.001);
    EXPECT_LE(talvotest::WaveResidue(t.low, files[1]), 0.001);
    ASSERT_TRUE(ui.Key("ctrl+z") && ui.WaitFor("the new tracks to go", [&] { return talvotest::BounceStrips(ui) == 0; }))
        << ui.WindowList();
    for (const std::string& f : files) std::filesystem::remove(f);

    // The list's first item alone (Tab from the kind into the list, Home).
    ASSERT_TRUE(ui.OpenMenu("kx") && ui.WaitWindow("Bounce to Track(s)")) << ui.Error();
    ASSERT_TRUE(ui.Key("alt+s") && ui.Key("Tab") && ui.Key("Home") && ui.Key("Return") &&
                ui.WaitNoWindow("Bounce to Track(s)") && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.WaitFor("a new track", [&] { return talvotest::BounceStrips(ui) >= 1; })) << ui.WindowList();
    files = bounced();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(talvotest::WaveResidue(t.low, files[0]), 0.001);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The MP3 options follow the export's rate: at 22050 Hz the list runs from 8 to 160 kbit/s, at
// 44100 Hz to 320, and the rate chosen is the file's (mediainfo; the decoded file's rate by lame
// and soxi). The title and artist typed are the file's ID3 texts (id3v2), a title of 250
// characters cut to 199.
TEST(MixdownOptionsUi, TheMp3OptionsBitRateAndTagAreTheFiles) {
    REQUIRE_MIX_TOOLS();
    TALVO_REQUIRE_COMMAND("lame");
    TALVO_REQUIRE_COMMAND("mediainfo");
    TALVO_REQUIRE_COMMAND("id3v2");
    TwoTones t;
    UiSession ui(TALVO_APP_PROGRAM, t.home.path(), {WriteKeysSong(t.home)});
    ASSERT_TRUE(StartTwoTones(t, ui)) << ui.Error() << ui.WindowList();
    const std::string title(250, 'x');
    const struct {
        const char *name, *rate, *bitKeys, *kbps;
        bool tag;
    } kRows[] = {
        {"a.mp3", "22050", "End", "160000", false},
        {"b.mp3", "22050", "Home", "8000", false},
        {"c.mp3", "44100", "End", "320000", true},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string file = t.home.file(row.name), decoded = file + ".wav";
        ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
        ASSERT_TRUE(ChooseInExportDialog(ui, {file, row.rate, "Home", "Home Down"}) && ui.Key("alt+t") &&
                    ui.Key("Home Down Down Down") && ui.Key("Return") && ui.WaitWindow("MP3 Options"))
            << ui.Error();
        ASSERT_TRUE(ui.Key("alt+b") && ui.Key(row.bitKeys)) << ui.Error();
        if (row.tag) {
            ASSERT_TRUE(ui.Key("alt+i") && ui.Key("alt+t") && ui.Type(title) && ui.Key("alt+a") && ui.Type("Someone"))
                << ui.Error();
        }
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("MP3 Options") && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(std::filesystem::exists(file)) << ui.WindowList();
        EXPECT_EQ(Tool("mediainfo --Inform='Audio;%BitRate%' '" + file + "'"), row.kbps);
        ASSERT_TRUE(talvotest::CheckPasses("lame --quiet --decode '" + file + "' '" + decoded + "'"));
        EXPECT_EQ(Tool("soxi -r '" + decoded + "'"), row.rate);
        const std::string tags = talvotest::RunTool("id3v2 -l '" + file + "'").out;
        if (row.tag) {
            EXPECT_NE(tags.find("TIT2 (Title/songname/content description): " + std::string(199, 'x') + "\n"),
                      std::string::npos)
                << tags;
            EXPECT_NE(tags.find("TPE1 (Lead performer(s)/Soloist(s)): Someone\n"), std::string::npos) << tags;
        } else {
            EXPECT_EQ(tags.find("TIT2"), std::string::npos) << tags;
        }
    }
    // Cancelled, the options write nothing.
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio")) << ui.Error();
    ASSERT_TRUE(ChooseInExportDialog(ui, {t.home.file("d.mp3"), "", "", ""}) && ui.Key("Return") &&
                ui.WaitWindow("MP3 Options") && ui.Key("Escape") && ui.WaitNoWindow("MP3 Options") && ui.WaitIdle())
        << ui.Error();
    EXPECT_FALSE(std::filesystem::exists(t.home.file("d.mp3")));
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
