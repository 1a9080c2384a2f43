// The audio commands of Process > Audio as a user runs them on a project with a clip of sox's
// tone: Reverse writes the reversed audio into a new file of the project, sox's reverse of the
// tone to the sample; Fade with its dialog's linear fade in gives sox's fade of that; Edit > Undo
// and Redo give the saves byte for byte. Pitch Detect writes the tone's note into a new track.
// Remove DC Offset takes each channel's own offset out, or above its threshold only; Crossfade fades two overlapping clips as
// sox does. Without the outside pitch editor the pitch-editing region items are greyed over
// selected audio, and choosing one changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;

using talvotest::WaveResidue;

TEST(WaveProcessProgram, ReverseAndFadeFromTheProcessMenuThenUndoAndRedo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("process.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 gain -6"));
    // 4/4 at 120 BPM: the first measure is the tone's two seconds.
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fa")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type(project)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Save As")) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone))
        << ui.Error();
    const auto waves = [&] {
        std::set<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
            if (e.path().extension() == ".wav" && e.path() != tone) found.insert(e.path().string());
        return found;
    };
    const auto save = [&] {
        return ui.OpenMenu("fs") ? talvotest::ProjectBytesWithoutEditTime(project) : std::string();
    };
    // The one new wave file a step wrote.
    const auto written = [&](const std::set<std::string>& before) {
        std::vector<std::string> made;
        for (const std::string& w : waves())
            if (!before.count(w)) made.push_back(w);
        EXPECT_EQ(made.size(), 1u);
        return made.empty() ? std::string() : made[0];
    };
    // Edit > Select by Time over the first measure.
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const std::string imported = save();
    ASSERT_FALSE(imported.empty());

    // Process > Audio > Reverse.
    std::set<std::string> before = waves();
    ASSERT_TRUE(ui.OpenMenu("par")) << ui.Error();
    const std::string reversed = save();
    EXPECT_FALSE(reversed == imported);
    const std::string reversedFile = written(before);
    ASSERT_FALSE(reversedFile.empty());
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + tone + "' '" + home.file("ref-reverse.wav") + "' reverse"));
    EXPECT_EQ(WaveResidue(home.file("ref-reverse.wav"), reversedFile), 0.0);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == imported) << "the undone save is not the one from before";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == reversed) << "the redone save is not the edited one";

    // Process > Audio > Fade, the dialog's linear fade in.
    before = waves();
    ASSERT_TRUE(ui.OpenMenu("paf")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Fade")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("OK")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Fade")) << ui.Error();
    const std::string faded = save();
    const std::string fadedFile = written(before);
    ASSERT_FALSE(fadedFile.empty());
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + home.file("ref-reverse.wav") + "' '" + home.file("ref-fade.wav") +
                                       "' fade t 2"));
    EXPECT_LE(WaveResidue(home.file("ref-fade.wav"), fadedFile), 2.0 / 32768);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == reversed);

    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == faded);

    // Fade again, the dialog's list moved one down from the last choice (linear fade in) to the
    // linear fade out: sox's linear fade-out over the two seconds of the faded tone.
    before = waves();
    ASSERT_TRUE(ui.OpenMenu("paf")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Fade") && ui.WaitWindow("Linear Fade In")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Down")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Linear Fade Out")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Fade")) << ui.Error();
    const std::string fadedOut = written(before);
    ASSERT_FALSE(fadedOut.empty());
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + home.file("ref-fade.wav") + "' '" + home.file("ref-fade-out.wav") +
                                       "' fade t 0 2 2"));
    EXPECT_LE(WaveResidue(home.file("ref-fade-out.wav"), fadedOut), 2.0 / 32768);
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == faded);

    // Process > Audio > Pitch Detect over the faded tone: the project exported to MIDI holds the
    // tone's note, A 440 (key 69), at velocity 64 and no other key, as midicsv reads it. Undone,
    // the project saves as before and the export is the one from before; redone, the project
    // saves as the detection did (the new track in its automation groups under their first ids).
    const std::string midiBefore = talvotest::MidiOfProject(home, project, "before.mid");
    EXPECT_EQ(midiBefore.find("Note_on_c"), std::string::npos) << midiBefore;
    ASSERT_TRUE(ui.OpenMenu("pap") && ui.WaitWindow("Pitch Detect") && ui.Key("Return") &&
                ui.WaitNoWindow("Pitch Detect") && ui.WaitIdle())
        << ui.Error();
    const std::string detected = save();
    EXPECT_FALSE(detected == faded) << "Pitch Detect wrote nothing";
    const std::string midi = talvotest::MidiOfProject(home, project, "detected.mid");
    std::istringstream rows(midi);
    int sounding = 0;
    for (std::string row; std::getline(rows, row);) {
        int track = 0, channel = 0, key = 0, velocity = 0;
        long tick = 0;
        if (std::sscanf(row.c_str(), "%d, %ld, Note_on_c, %d, %d, %d", &track, &tick, &channel, &key, &velocity) != 5 ||
            velocity == 0)
            continue;
        ++sounding;
        EXPECT_EQ(key, 69) << row;
        EXPECT_EQ(velocity, 64) << row;
    }
    EXPECT_GE(sounding, 1) << midi;
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Pitch Detect");
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == faded) << "the undone detection does not save as before it";
    EXPECT_EQ(talvotest::MidiOfProject(home, project, "undone.mid"), midiBefore);
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(save() == detected) << "the redone detection does not save as the detection did";
    EXPECT_EQ(talvotest::MidiOfProject(home, project, "redone.mid"), midi);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Remove DC Offset's threshold: its field is shut (drawn as such) until "Only above a threshold"
// is checked, and a threshold of -23 dB (0.071) between the two channels' offsets takes out the
// left channel's 0.1 and leaves the right one's 0.05 (sox's means of the new file).
// The first sounding note of a midicsv listing: its key and its start in quarter notes x 960,
// whatever division the export uses; key -1 when none sounds.
std::pair<int, long> FirstNote(const std::string& csv, int* others) {
    std::istringstream rows(csv);
    long division = 960;
    std::pair<int, long> first{-1, 0};
    *others = 0;
    for (std::string row; std::getline(rows, row);) {
        int track = 0, format = 0, tracks = 0, channel = 0, key = 0, velocity = 0;
        long tick = 0, div = 0;
        if (std::sscanf(row.c_str(), "%d, %ld, Header, %d, %d, %ld", &track, &tick, &format, &tracks, &div) == 5) {
            division = div > 0 ? div : 960;
            continue;
        }
        if (std::sscanf(row.c_str(), "%d, %ld, Note_on_c, %d, %d, %d", &track, &tick, &channel, &key, &velocity) != 5 ||
            velocity == 0)
            continue;
        if (first.first < 0)
            first = {key, tick * 960 / division};
        else if (key != first.first)
            ++*others;
    }
    return first;
}

// The Pitch Detect page's values reach the detection: the shortest note, chosen in its list by
// name or typed as ticks, holds the tone's A 440 back until that many ticks have passed since the
// clip's start (each run undone before the next). The page opens with the record's 15 typed in
// its list, and the last choice comes back the next time.
TEST(WaveProcessProgram, PitchDetectTakesThePagesShortestNote) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("pitch.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 -b 16 '" + tone + "' synth 2 sine 440 gain -6"));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();

    struct Case {
        const char* typed;  // into the shortest-note list
        long ticks;         // what it stands for
        const char* shownNext;
    };
    // 120 BPM: the tone lasts 1920 ticks, and the analysis settles within a few periods.
    const Case cases[] = {
        {"Eighth", 480, "Eighth"},
        {"1", 1, "1"},
        {"Sixteenth", 240, "Sixteenth"},
        {"700", 700, "700"},
    };
    const char* shown = "15";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(ui.OpenMenu("pap") && ui.WaitWindow("Pitch Detect")) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(ui.WaitWindow(shown)) << "the list does not show " << shown << "\n" << ui.WindowList();
        ASSERT_TRUE(ui.Key("alt+e Home shift+End") && ui.Type(c.typed)) << ui.Error();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Pitch Detect") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
        const std::string midi = talvotest::MidiOfProject(home, project, "detected.mid");
        int others = 0;
        const auto [key, start] = FirstNote(midi, &others);
        EXPECT_EQ(key, 69) << midi;
        EXPECT_EQ(others, 0) << midi;
        EXPECT_GE(start, c.ticks) << midi;
        EXPECT_LT(start, c.ticks + 60) << midi;
        EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Pitch Detect");
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        shown = c.shownNext;
    }
    // A pitch class without its octave bounds no range: the page stays open with it and nothing
    // runs.
    ASSERT_TRUE(ui.OpenMenu("pap") && ui.WaitWindow("Pitch Detect")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+l Home shift+End") && ui.Type("C#") && ui.Key("Return") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.WaitTopWindow("Pitch Detect")) << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoTopWindow("Pitch Detect") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Redo"), "&Redo Pitch Detect") << "the refused page ran a command";
    ASSERT_TRUE(ui.OpenMenu("fs") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST(WaveProcessProgram, RemoveDcOffsetAboveAThresholdKeepsTheSmallerOffset) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string mono = home.file("mono.wav"), shifted = home.file("shifted.wav"), project = home.file("dc.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 '" + mono + "' synth 2 sine 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + mono + "' '" + home.file("l.wav") + "' dcshift 0.1"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + mono + "' '" + home.file("r.wav") + "' dcshift -0.05"));
    ASSERT_TRUE(
        talvotest::CheckPasses("sox -M '" + home.file("l.wav") + "' '" + home.file("r.wav") + "' '" + shifted + "'"));
    const auto mean = [](const std::string& file, int channel) {
        const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n remix " + std::to_string(channel) +
                                                       " stat 2>&1 | sed -n 's/^Mean    amplitude: *//p'");
        return v.empty() ? 1.0 : std::stod(v);
    };
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, shifted)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    const auto wavesBefore = talvotest::WaveDigests(home.file("Projects"));

    ASSERT_TRUE(ui.OpenMenu("pao") && ui.WaitWindow("Remove DC Offset")) << ui.Error() << ui.WindowList();
    const talvotest::UiWindow field = ui.WaitWindow("-90");
    ASSERT_TRUE(field) << ui.WindowList();
    const auto fill = [&] { return ui.PixelAt(field.x + 3, field.y + 3); };
    const uint32_t shut = fill();
    ASSERT_TRUE(ui.Key("alt+t")) << ui.Error();
    const uint32_t open = fill();
    EXPECT_NE(open, shut) << "the field looks the same with its check box on";
    ASSERT_TRUE(ui.Key("alt+t")) << ui.Error();
    EXPECT_EQ(fill(), shut) << "the field did not shut again";
    ASSERT_TRUE(ui.Key("alt+t alt+d Home shift+End") && ui.Type("-23")) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Remove DC Offset") && ui.WaitIdle()) << ui.Error() << ui.WindowList();
    std::string file;
    for (const auto& [name, digest] : talvotest::WaveDigests(home.file("Projects")))
        if (!wavesBefore.count(name)) file = name;
    ASSERT_FALSE(file.empty()) << ui.WindowList();
    EXPECT_NEAR(mean(file, 1), 0.0, 2.0 / 32768);
    EXPECT_NEAR(mean(file, 2), -0.05, 0.001);
}

// Process > Audio > Remove DC Offset over a stereo tone whose left channel sits 0.1 above zero and
// whose right one 0.05 below it: with the sheet's defaults each channel loses its own offset, so
// both means are zero and the clip is sox's tone without the shift to a sample or two (sox). Undo
// gives the save and every wave file of the project as before; Redo the edited save.
TEST(WaveProcessProgram, RemoveDcOffsetTakesEachChannelsOwnOffsetThenUndoAndRedo) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha256sum");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string plain = home.file("plain.wav"), shifted = home.file("shifted.wav");
    const std::string project = home.file("dc.tvp");
    // The shifts are made on the written tone without dither, so each is an exact sum.
    const std::string mono = home.file("mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 '" + mono + "' synth 2 sine 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + mono + "' '" + home.file("l.wav") + "' dcshift 0.1"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D '" + mono + "' '" + home.file("r.wav") + "' dcshift -0.05"));
    ASSERT_TRUE(
        talvotest::CheckPasses("sox -M '" + home.file("l.wav") + "' '" + home.file("r.wav") + "' '" + shifted + "'"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -M '" + mono + "' '" + mono + "' '" + plain + "'"));
    const auto mean = [](const std::string& file, int channel) {
        const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n remix " + std::to_string(channel) +
                                                       " stat 2>&1 | sed -n 's/^Mean    amplitude: *//p'");
        return v.empty() ? 1.0 : std::stod(v);
    };
    // The fixture is what the test says it is.
    ASSERT_NEAR(mean(shifted, 1), 0.1, 0.001);
    ASSERT_NEAR(mean(shifted, 2), -0.05, 0.001);

    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, shifted)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    // The project's own wave files (not the test's sources) with their data's digests.
    const auto waves = [&] { return talvotest::WaveDigests(home.file("Projects")); };
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string before = save();
    ASSERT_FALSE(before.empty());
    const auto wavesBefore = waves();
    ASSERT_EQ(wavesBefore.size(), 1u) << "the imported copy";

    ASSERT_TRUE(ui.OpenMenu("pao") && ui.WaitWindow("Remove DC Offset") && ui.WaitWindow("OK") && ui.Key("Return") &&
                ui.WaitNoWindow("Remove DC Offset") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    const std::string edited = save();
    EXPECT_FALSE(edited == before);
    std::string file;
    for (const auto& [name, digest] : waves())
        if (!wavesBefore.count(name)) file = name;
    ASSERT_FALSE(file.empty()) << ui.WindowList();
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + file + "'"), "88200");
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -c '" + file + "'"), "2");
    EXPECT_NEAR(mean(file, 1), 0.0, 1.0 / 32768);
    EXPECT_NEAR(mean(file, 2), 0.0, 1.0 / 32768);
    EXPECT_LE(WaveResidue(plain, file), 2.0 / 32768);

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == before) << "the undone save is not the one from before";
    for (const auto& [name, digest] : waves())
        if (wavesBefore.count(name)) {
            EXPECT_EQ(digest, wavesBefore.at(name)) << name;
        }
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_TRUE(save() == edited) << "the redone save is not the edited one";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Process > Audio > Crossfade over sox's 3 s tone imported at 0 s and again at 2 s on the same
// track, with the dialog's first offer (linear out for the earlier clip, linear in for the
// later): the mix exported over the five seconds is sox's mix of the tone faded out over its last
// second and the tone faded in over its first, placed 2 s on. One undo step gives the save and
// the wave data from before.
TEST(WaveProcessProgram, CrossfadeFadesTheOverlapOfTwoClipsAsSoxMixesThem) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("sha256sum");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("crossfade.tvp");
    ASSERT_TRUE(talvotest::WriteTone(tone));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(talvotest::SaveAsAndImport(ui, project, tone)) << ui.Error();
    // At 120 BPM in 4/4: 2:01:000 is 2 s, 3:03:000 is 5 s.
    ASSERT_TRUE(ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") && ui.Type("2:01:000") &&
                ui.Key("Return") && ui.WaitNoWindow("Go to Time"))
        << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "3:03:000")) << ui.Error();
    const auto waves = [&] { return talvotest::WaveDigests(home.file("Projects")); };
    const auto save = [&] { return talvotest::SaveAndRead(ui, project); };
    const std::string before = save();
    ASSERT_FALSE(before.empty());
    const auto wavesBefore = waves();
    ASSERT_EQ(wavesBefore.size(), 2u) << "the two imported copies";

    ASSERT_TRUE(ui.OpenMenu("pac") && ui.WaitWindow("Crossfade") && ui.WaitWindow("OK") && ui.Key("Return") &&
                ui.WaitNoWindow("Crossfade") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    EXPECT_FALSE(save() == before);
    // File > Export Audio of the selection: wave, stereo, 24 bits (16 would be dithered).
    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ui.OpenMenu("fe") && ui.WaitWindow("Export Audio") && ui.Key("alt+n") && ui.Key("Home shift+End") &&
                ui.Type(mix) && ui.Key("alt+t") && ui.Key("Home") && ui.Key("alt+c") && ui.Key("Home Down") &&
                ui.Key("alt+b") && ui.Key("Home Down") && ui.Key("Return") && ui.WaitNoWindow("Export Audio") &&
                ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(std::filesystem::exists(mix)) << ui.WindowList();
    EXPECT_EQ(talvotest::ToolFirstLine("soxi -s '" + mix + "'"), "220500");
    const std::string out = home.file("out.wav"), in = home.file("in.wav"), ref = home.file("ref.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + tone + "' '" + out + "' fade t 0 3 1 pad 0 2"));
    ASSERT_TRUE(talvotest::CheckPasses("sox '" + tone + "' '" + in + "' fade t 1 pad 2"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -D -m -v 1 '" + out + "' -v 1 '" + in + "' -b 24 '" + ref + "'"));
    EXPECT_LE(WaveResidue(ref, mix), 2.0 / 32768);

    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_TRUE(save() == before) << "the undone save is not the one from before";
    const auto wavesAfter = waves();
    for (const auto& [name, digest] : wavesBefore) {
        ASSERT_TRUE(wavesAfter.count(name)) << name;
        EXPECT_EQ(wavesAfter.at(name), digest) << name;
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}


TEST(WaveProcessProgram, WithoutThePitchEditorItsRegionItemsAreGreyedOverSelectedAudio) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    talvotest::TempDir home;
    const std::string tone = home.file("tone.wav"), project = home.file("pitch.tvp");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 2 sine 440 gain -6"));
    const std::string song = talvotest::WriteEmptySong(home);
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fi", "Import Audio", tone)) << ui.Error();
    ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "2:01:000")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    const std::string before = talvotest::ProjectBytesWithoutEditTime(project);

    ASSERT_TRUE(ui.OpenMenu("pa")) << ui.Error();
    const std::vector<talvotest::UiMenuItem> items = ui.WaitMenu("Create Pitc&h-Editing Region");
    std::map<std::string, bool> enabled;
    for (const talvotest::UiMenuItem& item : items) enabled[item.text] = item.enabled;
    ASSERT_TRUE(enabled.count("Create Pitc&h-Editing Region") && enabled.count("Remo&ve Pitch-Editing Region"));
    EXPECT_TRUE(enabled["&Reverse"]) << "the selection holds audio";
    EXPECT_FALSE(enabled["Create Pitc&h-Editing Region"]) << "offered without the pitch editor";
    EXPECT_FALSE(enabled["Remo&ve Pitch-Editing Region"]) << "offered without a region";
    // Its mnemonic on the greyed item does nothing.
    ASSERT_TRUE(ui.Key("h") && ui.Key("Escape") && ui.Key("Escape") && ui.WaitMenuClosed() && ui.WaitIdle())
        << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("fs")) << ui.Error();
    EXPECT_TRUE(talvotest::ProjectBytesWithoutEditTime(project) == before);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
