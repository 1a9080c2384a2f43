// Tracks > Freeze Track, Thaw Track and Quick Unfreeze Track as a user runs them, at 120 BPM on an
// audio track with clips at [0, 960) and [3840, 4800) ticks (0-0.5 s and 2-2.5 s), the freeze
// options at their defaults (a 5 s tail, one render per track): the rendered file lasts the last
// clip's end plus the tail, 7.5 s (soxi), and over the project's 2.5 s it equals the unfrozen
// mix (sox, difference 0); the frozen project's mix is the unfrozen one (the replaced clips are
// silent). Undo gives the unfrozen save byte for byte; a quick unfreeze and refreeze render no
// new file; a thaw keeps a clip added after the freeze and a never-frozen track is refused with a
// message. A mono track freezes into a mono file. Tracks > Synth Freeze freezes the program's
// synth in an audio track's bin with the MIDI track that plays it: the frozen track plays the
// rendered file (the MIDI track archived, the mix stays), undo gives the save byte for byte, and
// a quick unfreeze, a refreeze and a thaw give the live synth back. On the same synth, File >
// Export Audio of some notes picked by Select by Filter plays those notes and no other.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"
#include "tests/ui_console/BusBinUi.h"
#include "tests/ui_edit/ToneProject.h"
#include "tests/ui_track/StripSendsUi.h"

namespace {

using talvotest::UiSession;

std::string FreezeTool(const std::string& command) { return talvotest::ToolFirstLine(command + " 2>&1"); }

// The wave files a freeze wrote, anywhere in the home.
std::vector<std::string> FreezeFiles(const talvotest::TempDir& home) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        if (e.path().filename().string().rfind("Freeze", 0) == 0 && e.path().extension() == ".wav")
            out.push_back(e.path().string());
    return out;
}

// sox's RMS amplitude of a minus b over the first seconds of each.
double DifferenceRms(const std::string& a, const std::string& b, const std::string& seconds) {
    const std::string v = talvotest::ToolFirstLine("sox -m '" + a + "' -v -1 '|sox \"" + b + "\" -p trim 0 " + seconds +
                                                   "' -n trim 0 " + seconds + " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

double SegmentRms(const std::string& file, const std::string& from, const std::string& length) {
    const std::string v = talvotest::ToolFirstLine("sox '" + file + "' -n trim " + from + " " + length +
                                                   " stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'");
    return v.empty() ? -1.0 : std::stod(v);
}

class FreezeProgram : public ::testing::Test {
protected:
    void WriteSong() {
        std::ofstream(home.file("start.csv")) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                                 "1, 0, Time_signature, 4, 2, 24, 8\n1, 0, End_track\n2, 0, Start_track\n"
                                                 "2, 0, Title_t, \"Keys\"\n2, 0, End_track\n0, 0, End_of_file\n";
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("start.csv") + "' '" + song + "'").Ok());
    }
    bool GoToTime(const std::string& time) {
        return ui->OpenMenu("tg") && ui->WaitWindow("Go to Time").id && ui->Key("Home shift+End") && ui->Type(time) &&
               ui->Key("Return") && ui->WaitNoWindow("Go to Time");
    }
    bool Import(const std::string& file) { return ui->AnswerFileDialog("fi", "Import Audio", file); }
    std::string SaveBytes() {
        return ui->Save() && ui->WaitIdle() ? talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)) : std::string();
    }
    // File > Export Audio of the mix as a stereo wave file.
    bool ExportMix(const std::string& file) {
        return ui->OpenMenu("fe") && ui->WaitWindow("Export Audio").id && ui->Key("alt+n") && ui->Key("Home shift+End") &&
               ui->Type(file) && ui->Key("alt+t") && ui->Key("Home") && ui->Key("Return") &&
               ui->WaitNoWindow("Export Audio") && ui->WaitIdle();
    }
    bool Menu(const std::string& keys) { return ui->OpenMenu(keys) && ui->WaitIdle(); }
    // The track of the strip named so made the current one by a click on its number box.
    bool MakeCurrent(const std::string& name) {
        std::vector<talvotest::UiWindow> strips;
        if (!ui->WaitFor("the strip " + name, [&] { return !(strips = talvotest::ShownStrips(*ui, {name})).empty(); }))
            return false;
        const talvotest::UiWindow& s = strips[0];
        return ui->Click(s.x + 17, s.y + s.height - 4) && ui->WaitIdle();
    }

    talvotest::TempDir home;
    const std::string song = home.file("start.mid"), project = home.file("freeze.tvp");
    std::unique_ptr<UiSession> ui;
};

TEST_F(FreezeProgram, FreezeUndoQuickUnfreezeRefreezeAndThawOnTheTrackMenu) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    WriteSong();
    // Undithered 16-bit renders, so that two renders of the same mix are the same samples.
    std::ofstream(home.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    const std::string a = home.file("a.wav"), b = home.file("b.wav"), c = home.file("c.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + a + "' synth 0.5 sine 440 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + b + "' synth 0.5 sine 660 gain -6"));
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + c + "' synth 0.5 sine 880 gain -6"));
    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
    ASSERT_TRUE(Import(a)) << ui->Error();
    // The clips go to the current track's place: the new audio track, made current.
    ASSERT_TRUE(MakeCurrent("a")) << ui->WindowList();
    ASSERT_TRUE(GoToTime("2:01:000") && Import(b)) << ui->Error();
    ASSERT_TRUE(GoToTime("1:01:000")) << ui->Error();
    // One play and stop first: the engine sizes its buffers once and the project keeps the size.
    ASSERT_TRUE(Menu("tp") && ui->StopTransport()) << ui->Error();
    const std::string unfrozen = SaveBytes();
    ASSERT_FALSE(unfrozen.empty());
    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ExportMix(mix)) << ui->Error();
    ASSERT_EQ(FreezeTool("soxi -D '" + mix + "'"), "2.500000");

    // The freeze: one file of 7.5 s whose first 2.5 s are the mix.
    ASSERT_TRUE(Menu("kf")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the freeze's file", [&] { return FreezeFiles(home).size() == 1; })) << ui->WindowList();
    const std::string frozenFile = FreezeFiles(home)[0];
    EXPECT_EQ(FreezeTool("soxi -D '" + frozenFile + "'"), "7.500000");
    EXPECT_EQ(FreezeTool("soxi -c '" + frozenFile + "'"), "2");
    EXPECT_EQ(DifferenceRms(mix, frozenFile, "2.5"), 0.0);
    EXPECT_EQ(SegmentRms(frozenFile, "2.5", "5"), 0.0) << "a tail of silence";
    const std::string frozen = SaveBytes();
    EXPECT_NE(frozen, unfrozen);
    // The frozen project sounds as the unfrozen one: the replaced clips are hidden.
    const std::string frozenMix = home.file("frozen-mix.wav");
    ASSERT_TRUE(ExportMix(frozenMix)) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, frozenMix, "2.5"), 0.0);
    EXPECT_EQ(FreezeTool("soxi -D '" + frozenMix + "'"), "7.500000");
    // The track is frozen: a second freeze is not offered.
    ASSERT_TRUE(Menu("kf")) << ui->Error();
    EXPECT_EQ(FreezeFiles(home).size(), 1u);

    // Undo gives the unfrozen save, redo the frozen one.
    ASSERT_TRUE(Menu("eu")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == unfrozen) << "undo of the freeze";
    ASSERT_TRUE(Menu("er")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == frozen) << "redo of the freeze";

    // Quick unfreeze, then freeze: the kept clips come back, nothing is rendered.
    ASSERT_TRUE(Menu("kq")) << ui->Error();
    const std::string quick = home.file("quick-mix.wav");
    ASSERT_TRUE(ExportMix(quick)) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, quick, "2.5"), 0.0);
    ASSERT_TRUE(Menu("kf")) << ui->Error();
    EXPECT_EQ(FreezeFiles(home).size(), 1u);
    EXPECT_TRUE(SaveBytes() == frozen) << "the quick refreeze";

    // A clip added to the frozen track stays when the track is thawed; the rendered one goes.
    ASSERT_TRUE(GoToTime("5:01:000") && Import(c)) << ui->Error();
    ASSERT_TRUE(Menu("kw")) << ui->Error();
    const std::string thawed = home.file("thawed-mix.wav");
    ASSERT_TRUE(ExportMix(thawed)) << ui->Error();
    EXPECT_EQ(FreezeTool("soxi -D '" + thawed + "'"), "8.500000") << "the added clip ends at 8.5 s";
    EXPECT_EQ(DifferenceRms(mix, thawed, "2.5"), 0.0);
    EXPECT_NEAR(SegmentRms(thawed, "8", "0.5"), SegmentRms(c, "0", "0.5"), 1e-4);
    EXPECT_EQ(SegmentRms(thawed, "2.5", "5.5"), 0.0) << "the rendered clip's tail is gone";

    // The thawed track is not frozen: a second thaw is refused and changes nothing.
    const std::string afterThaw = SaveBytes();
    ASSERT_TRUE(ui->OpenMenu("kw")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("The track is not frozen").id) << ui->WindowList();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("The track is not frozen")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == afterThaw);

    // Undo of the thaw freezes again with the added clip kept.
    ASSERT_TRUE(Menu("eu")) << ui->Error();
    const std::string refrozen = home.file("refrozen-mix.wav");
    ASSERT_TRUE(ExportMix(refrozen)) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, refrozen, "2.5"), 0.0);
    EXPECT_EQ(SegmentRms(refrozen, "2.5", "5"), 0.0);
    EXPECT_NEAR(SegmentRms(refrozen, "8", "0.5"), SegmentRms(c, "0", "0.5"), 1e-4) << "the added clip";
    EXPECT_FALSE(SaveBytes().empty());
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

TEST_F(FreezeProgram, AMonoTrackFreezesIntoAMonoFile) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    WriteSong();
    const std::string tone = home.file("mono.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 1 '" + tone + "' synth 1 sine 440 gain -6"));
    // A tail of one second, as an 8-byte double in the store.
    std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"FreezeSettings\"\n"
           "  \"FreezeTailDuration\" binary 000000000000F03F\n";
    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
    ASSERT_TRUE(Import(tone)) << ui->Error();
    ASSERT_TRUE(MakeCurrent("mono")) << ui->WindowList();
    ASSERT_TRUE(Menu("kf")) << ui->Error();

    ASSERT_TRUE(ui->WaitFor("the freeze's file", [&] { return FreezeFiles(home).size() == 1; })) << ui->WindowList();
    const std::string frozenFile = FreezeFiles(home)[0];
    EXPECT_EQ(FreezeTool("soxi -c '" + frozenFile + "'"), "1");
    EXPECT_EQ(FreezeTool("soxi -D '" + frozenFile + "'"), "2.000000");
    EXPECT_FALSE(SaveBytes().empty());
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}


// The import's "Split into mono tracks" ticked last (and the dialog cancelled, which keeps it) is
// for files the user imports: a freeze of a stereo track still takes its render whole onto the
// track, so the frozen project plays the unfrozen mix (sox, difference 0) and makes no track. Undo
// and Redo save as before and after the freeze.
TEST_F(FreezeProgram, AFreezeAfterTheSplitIsChosenKeepsItsRenderWholeOnTheTrack) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    WriteSong();
    std::ofstream(home.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    const std::string tone = home.file("wide.wav");
    // Unlike channels, so that a render split across two tracks plays otherwise.
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -b 16 -c 2 '" + tone + "' synth 0.5 sine 440 sine 660 gain -6"));
    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
    ASSERT_TRUE(Import(tone)) << ui->Error();
    ASSERT_TRUE(MakeCurrent("wide")) << ui->WindowList();
    ASSERT_TRUE(ui->OpenMenu("fi") && ui->WaitWindow("Import Audio").id && ui->WaitWindow("Split into &mono tracks").id &&
                ui->Key("alt+m") && ui->WaitIdle() && ui->Key("Escape") && ui->WaitNoWindow("Import Audio"))
        << ui->Error() << ui->WindowList();
    ASSERT_TRUE(GoToTime("1:01:000") && Menu("tp") && ui->StopTransport()) << ui->Error();
    const std::string unfrozen = SaveBytes();
    const std::string mix = home.file("mix.wav");
    ASSERT_TRUE(ExportMix(mix)) << ui->Error();
    // A track the import makes is named after its file.
    const auto renderTracks = [&] {
        const std::vector<talvotest::UiWindow> all = ui->FindWindows("Freeze");
        return std::count_if(all.begin(), all.end(), [](const talvotest::UiWindow& w) { return w.name.rfind("Freeze", 0) == 0; });
    };

    ASSERT_TRUE(Menu("kf")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the freeze's file", [&] { return FreezeFiles(home).size() == 1; })) << ui->WindowList();
    EXPECT_EQ(FreezeTool("soxi -c '" + FreezeFiles(home)[0] + "'"), "2");
    const std::string frozen = SaveBytes();
    EXPECT_FALSE(frozen == unfrozen);
    EXPECT_EQ(renderTracks(), 0) << ui->WindowList();
    const std::string frozenMix = home.file("frozen-mix.wav");
    ASSERT_TRUE(ExportMix(frozenMix)) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, frozenMix, "0.5"), 0.0) << "the frozen mix";

    ASSERT_TRUE(Menu("eu")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == unfrozen) << "undo of the freeze";
    ASSERT_TRUE(Menu("er")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == frozen) << "redo of the freeze";
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}


// 120 BPM: middle C at 1 s for a quarter second on "Keys"; the audio track "host" (four silent
// seconds) holds the program's synth in its bin and Keys plays it.
class FreezeSynthProgram : public FreezeProgram {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("sox");
        TALVO_REQUIRE_COMMAND("soxi");
        TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
        soundFont = talvotest::GmSoundFont();
        TALVO_REQUIRE_TOOL(!soundFont.empty(), "no General MIDI SoundFont is installed");
        talvotest::RegisterGmSynth(home);
        WriteKeys("2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n2, 2400, End_track\n");
        if (HasFatalFailure()) return;
        std::ofstream(home.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDitherAlgorithm=0\n";
    }
    // The song: a tempo track, then Keys with these events (its end among them).
    void WriteKeys(const std::string& keys) {
        std::ofstream(home.file("start.csv")) << "0, 0, Header, 1, 2, 960\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                                                 "1, 0, End_track\n2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
                                              << keys << "0, 0, End_of_file\n";
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("start.csv") + "' '" + song + "'").Ok());
    }
    // The program on the song, the synth in the host's bin and Keys's output on it, saved.
    void StartWithSynth() {
        const std::string host = home.file("host.wav");
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 -b 16 '" + host + "' trim 0 4"));
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_SOUNDFONT", soundFont);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("Keys")) << ui->Error();
        ASSERT_TRUE(Import(host)) << ui->Error();
        const talvotest::UiWindow audio = talvotest::MaximizeStrip(*ui, "host");
        ASSERT_TRUE(audio) << ui->WindowList();
        ASSERT_TRUE(talvotest::InsertGmSynthInBin(*ui, audio));
        // The audio strip minimized (the button before the maximize one), for the MIDI strip to show.
        ASSERT_TRUE(ui->Click(audio.x + audio.width - 2 - 16 - 8, audio.y + 3 + 6)) << ui->Error();
        ASSERT_TRUE(ui->WaitFor("the audio strip minimized",
                                [&] { return talvotest::StripNamed(*ui, "host").height < audio.height; }))
            << ui->WindowList();
        const talvotest::UiWindow keys = talvotest::MaximizeStrip(*ui, "Keys");
        ASSERT_TRUE(keys) << ui->WindowList();
        ASSERT_TRUE(ui->DoubleClick(keys.x + 20, keys.y + 20 + 16 * 4 + 7)) << ui->Error();
        const auto outputs = ui->WaitMenu("2-GM Synth 1");
        ASSERT_TRUE(talvotest::ChooseMenuItem(*ui, outputs, "2-GM Synth 1")) << talvotest::MenuItemsText(outputs);
        ASSERT_TRUE(ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
        // One play and stop first: the engine sizes its buffers once and the project keeps the size.
        ASSERT_TRUE(Menu("tp") && ui->StopTransport()) << ui->Error();
    }
    // The mix exported into a fresh file of that name, with the note where it lies.
    std::string Mix(const std::string& name) {
        const std::string file = home.file(name + ".wav");
        return ExportMix(file) ? file : std::string();
    }
    std::string soundFont;
};

TEST_F(FreezeSynthProgram, AFrozenSynthPlaysItsRenderUndoAndThawGiveTheSynthBack) {
    StartWithSynth();
    if (HasFatalFailure()) return;
    const std::string unfrozen = SaveBytes();
    ASSERT_FALSE(unfrozen.empty());
    const std::string mix = Mix("mix");
    ASSERT_FALSE(mix.empty()) << ui->Error();
    ASSERT_EQ(FreezeTool("soxi -D '" + mix + "'"), "4.000000");
    ASSERT_GT(SegmentRms(mix, "1", "0.25"), 0.001) << "the note is not heard";
    // Keys is the current track; archived, it plays nothing, so neither does the live synth.
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    const std::string archived = Mix("archived");
    ASSERT_FALSE(archived.empty()) << ui->Error();
    EXPECT_LT(SegmentRms(archived, "1", "0.25"), 1e-4) << "an archived track still plays its synth";
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    ASSERT_TRUE(SaveBytes() == unfrozen) << "archive twice";

    // The freeze renders the host with the synth from 0 to its clip's end plus the 5 s tail.
    ASSERT_TRUE(Menu("kyf")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the freeze's file", [&] { return FreezeFiles(home).size() == 1; })) << ui->WindowList();
    const std::string frozenFile = FreezeFiles(home)[0];
    EXPECT_EQ(FreezeTool("soxi -D '" + frozenFile + "'"), "9.000000");
    EXPECT_EQ(FreezeTool("soxi -c '" + frozenFile + "'"), "2");
    EXPECT_EQ(DifferenceRms(mix, frozenFile, "4"), 0.0) << "the render is not the mix";
    const std::string frozen = SaveBytes();
    EXPECT_NE(frozen, unfrozen);
    // The frozen project sounds as before, and so it does with Keys archived: the render plays,
    // not the synth.
    const std::string frozenMix = Mix("frozen-mix");
    ASSERT_FALSE(frozenMix.empty()) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, frozenMix, "4"), 0.0);
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    const std::string frozenArchived = Mix("frozen-archived");
    ASSERT_FALSE(frozenArchived.empty()) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, frozenArchived, "4"), 0.0) << "the frozen track does not play its render";
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == frozen);

    // Undo takes the two archive switches back, then the freeze: the unfrozen save; redo gives
    // the frozen one.
    ASSERT_TRUE(Menu("eu") && Menu("eu") && Menu("eu")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == unfrozen) << "undo of the synth freeze";
    const std::string undone = Mix("undone");
    ASSERT_FALSE(undone.empty()) << ui->Error();
    EXPECT_EQ(DifferenceRms(mix, undone, "4"), 0.0);
    ASSERT_TRUE(Menu("er")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == frozen) << "redo of the synth freeze";

    // A quick unfreeze plays the live synth (archived Keys is silent again); a refreeze renders
    // nothing and gives the frozen save.
    ASSERT_TRUE(Menu("kyq")) << ui->Error();
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    const std::string quickArchived = Mix("quick-archived");
    ASSERT_FALSE(quickArchived.empty()) << ui->Error();
    EXPECT_LT(SegmentRms(quickArchived, "1", "0.25"), 1e-4) << "the quick unfreeze kept the render playing";
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    ASSERT_TRUE(Menu("kyf")) << ui->Error();
    EXPECT_EQ(FreezeFiles(home).size(), 1u) << "a refreeze rendered";
    EXPECT_TRUE(SaveBytes() == frozen) << "the quick refreeze";

    // The thaw takes the render away and the synth plays live again.
    ASSERT_TRUE(Menu("kyt")) << ui->Error();
    const std::string thawed = Mix("thawed");
    ASSERT_FALSE(thawed.empty()) << ui->Error();
    EXPECT_EQ(FreezeTool("soxi -D '" + thawed + "'"), "4.000000") << "the render's clip is still there";
    EXPECT_EQ(DifferenceRms(mix, thawed, "4"), 0.0);
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    const std::string thawedArchived = Mix("thawed-archived");
    ASSERT_FALSE(thawedArchived.empty()) << ui->Error();
    EXPECT_LT(SegmentRms(thawedArchived, "1", "0.25"), 1e-4);
    ASSERT_TRUE(Menu("kh")) << ui->Error();
    // Nothing is frozen now: a second thaw is refused and changes nothing.
    const std::string afterThaw = SaveBytes();
    ASSERT_TRUE(ui->OpenMenu("kyt")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("The synth is not frozen").id) << ui->WindowList();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("The synth is not frozen")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == afterThaw);
    // Undo of the archive switches and the thaw freezes again.
    ASSERT_TRUE(Menu("eu") && Menu("eu") && Menu("eu")) << ui->Error();
    EXPECT_TRUE(SaveBytes() == frozen) << "undo of the thaw";
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// With "HideMidiTracks" on, the synth freeze takes the strip of Keys, the MIDI track that plays
// the synth, out of the track pane; undo brings it back and redo takes it again; a thaw shows it
// whatever the option.
TEST_F(FreezeSynthProgram, WithHideMidiTracksTheFreezeHidesTheStripOfTheTrackThatPlaysTheSynth) {
    std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
        << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\" \"FreezeSettings\"\n"
           "  \"HideMidiTracks\" dword 0x00000001\n";
    StartWithSynth();
    if (HasFatalFailure()) return;
    const auto shown = [&](bool there) {
        return ui->WaitFor(there ? "the strip of Keys" : "no strip of Keys",
                           [&] { return bool(talvotest::StripNamed(*ui, "Keys")) == there; });
    };
    ASSERT_TRUE(shown(true)) << ui->WindowList();
    ASSERT_TRUE(Menu("kyf")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the freeze's file", [&] { return FreezeFiles(home).size() == 1; })) << ui->WindowList();
    EXPECT_TRUE(shown(false)) << ui->WindowList();
    EXPECT_TRUE(talvotest::StripNamed(*ui, "host")) << "the soft-synth track's own strip stays";
    ASSERT_TRUE(Menu("eu")) << ui->Error();
    EXPECT_TRUE(shown(true)) << ui->WindowList();
    ASSERT_TRUE(Menu("er")) << ui->Error();
    EXPECT_TRUE(shown(false)) << ui->WindowList();
    ASSERT_TRUE(Menu("kyt")) << ui->Error();
    EXPECT_TRUE(shown(true)) << ui->WindowList();
    EXPECT_FALSE(SaveBytes().empty());
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

// A project with an audio clip, the program's synth in the audio track's bin, a MIDI track that
// plays it, a volume envelope on that track, a send from the audio track into a bus and the
// test's gain in the bus's bin, saved by the program: two runs that open it and
// save it (with the wall clock held still) write the same bytes, as a project and as a MIDI
// file, and a save of that save is the same to the byte.
TEST_F(FreezeSynthProgram, AProjectWithASynthAndAudioSavesTheSameBytesInTwoRuns) {
    {
        std::ofstream registry(home.file("HKEY_CLASSES_ROOT.registry"), std::ios::app);
        talvotest::busbin::WriteBinGainKeys(registry);
    }
    // Keys's volume changes too, for an envelope made of them.
    ASSERT_NO_FATAL_FAILURE(WriteKeys("2, 480, Control_c, 0, 7, 40\n2, 1440, Control_c, 0, 7, 90\n"
                                      "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
                                      "2, 2880, Control_c, 0, 7, 127\n2, 2880, End_track\n"));
    StartWithSynth();
    if (HasFatalFailure()) return;
    const std::string plain = SaveBytes();
    // Edit > MIDI to Shapes of controller 7 over the first two measures: Keys's volume envelope.
    ASSERT_TRUE(SelectByTime(*ui, "1:01:000", "3:01:000")) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("em") && ui->WaitWindow("MIDI to Shapes") && ui->WaitWindow("Controller")) << ui->Error();
    ASSERT_TRUE(ui->Key("Tab Home shift+End") && ui->Type("7") && ui->Key("Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI to Shapes")) << ui->Error();
    const std::string enveloped = SaveBytes();
    ASSERT_FALSE(enveloped.empty());
    ASSERT_NE(enveloped, plain);
    // A send from the audio track into a new stereo bus, from the strip's menu: Keys's strip
    // minimized, for the audio strip to show.
    const talvotest::UiWindow keys = talvotest::StripNamed(*ui, "Keys");
    ASSERT_TRUE(keys) << ui->WindowList();
    ASSERT_TRUE(ui->Click(keys.x + keys.width - 2 - 16 - 8, keys.y + 3 + 6)) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the audio strip", [&] { return bool(talvotest::StripNamed(*ui, "host")); })) << ui->WindowList();
    const talvotest::UiWindow host = talvotest::MaximizeStrip(*ui, "host");
    ASSERT_TRUE(host) << ui->WindowList();
    ASSERT_TRUE(talvotest::sendrows::SendInsertToNewStereoBus(*ui, host, nullptr));
    std::string bused;
    ASSERT_TRUE(ui->WaitFor("the bus and send in the save", [&] {
        bused = SaveBytes();
        return !bused.empty() && bused != enveloped;
    })) << ui->Error();
    // The gain in the new bus's bin, from the console.
    ASSERT_TRUE(ui->OpenMenu("vc") && ui->WaitWindow("busstrip") && ui->WaitIdle()) << ui->Error() << ui->WindowList();
    const talvotest::UiWindow bus = ui->WaitWindow("busstrip");
    const talvotest::busbin::BinPlace bin = talvotest::busbin::WaitBin(*ui, bus);
    ASSERT_GE(bin.top, bus.y) << "no bin in the bus strip: " << ui->Error();
    ASSERT_TRUE(talvotest::busbin::BinInsertByMenu(*ui, bus, bin, "Test Gain")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the gain's row, on",
                            [&] { return talvotest::busbin::BoxColour(*ui, bin, 0) == talvotest::busbin::kBoxOn; }))
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the gain in the save", [&] {
        const std::string gained = SaveBytes();
        return !gained.empty() && gained != bused;
    })) << ui->Error();
    ASSERT_EQ(ui->Quit(), 0) << ui->Error();
    ui.reset();
    // One batch run on its own, on the same settings and synth.
    auto save = [&](const std::string& in, const std::string& out) {
        const talvotest::ToolRun run = talvotest::RunTool(
            "env TALVO_HOME='" + home.path() + "' TALVO_AUDIO=virtual TALVO_MIDI=virtual TALVO_DISPLAY=headless TALVO_SOUNDFONT='" +
            soundFont + "' LD_PRELOAD='" TALVO_FIXED_CLOCK_PRELOAD "' ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 '" TALVO_APP_PROGRAM
            "' '" + in + "' --save-as '" + out + "' --quit 2>&1");
        EXPECT_TRUE(run.Ok()) << in << " to " << out << ": " << run.out;
        return talvotest::ReadFileBytes(out);
    };
    for (const char* kind : {".tvp", ".mid"}) {
        SCOPED_TRACE(kind);
        const std::string first = save(project, home.file(std::string("first") + kind));
        EXPECT_GT(first.size(), 14u);
        EXPECT_TRUE(save(project, home.file(std::string("second") + kind)) == first) << "two runs differ";
    }
    // The gain is in the batch run's project (its class id, as a project holds a GUID).
    const std::string gainId("\x20\x5a\x1e\x7c\x3d\x4b\x8f\x4e\x9a\x61\x0d\x2c\x3b\x4a\x5e\x01", 16);
    EXPECT_NE(talvotest::ReadFileBytes(home.file("first.tvp")).find(gainId), std::string::npos) << "no gain saved";
    const std::string again = home.file("again.tvp");
    EXPECT_TRUE(save(home.file("first.tvp"), again) == talvotest::ReadFileBytes(home.file("first.tvp")))
        << "a save of the save differs";
}

// Keys plays three notes on the synth, a quarter second each: A5 at 0.5 s, C5 at 1.5 s and C6 at
// 2.5 s. Select by Time over the two measures, then Select by Filter of the keys A5 to C6: the
// export of that selection plays A5 and C6 and not C5, which lies between them but is not
// selected.
class ExportSelectedNotesProgram : public FreezeSynthProgram {
protected:
    void SetUp() override {
        FreezeSynthProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        WriteKeys("2, 960, Note_on_c, 0, 69, 100\n2, 1200, Note_off_c, 0, 69, 0\n"
                  "2, 2880, Note_on_c, 0, 60, 100\n2, 3120, Note_off_c, 0, 60, 0\n"
                  "2, 4800, Note_on_c, 0, 72, 100\n2, 5040, Note_off_c, 0, 72, 0\n2, 5040, End_track\n");
    }
};

TEST_F(ExportSelectedNotesProgram, AnExportOfSomeNotesOfAClipPlaysThoseNotesOnly) {
    StartWithSynth();
    if (HasFatalFailure()) return;
    const std::string whole = Mix("whole");
    ASSERT_FALSE(whole.empty()) << ui->Error();
    for (const char* at : {"0.5", "1.5", "2.5"}) EXPECT_GT(SegmentRms(whole, at, "0.25"), 0.001) << at;
    ASSERT_TRUE(talvotest::SelectByTime(*ui, "1:01:000", "3:01:000")) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("ef") && ui->WaitWindow("Select by Filter").id) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+k") && ui->Key("Home shift+End") && ui->Type("A5") && ui->Key("Tab Home shift+End") &&
                ui->Type("C6") && ui->Key("Return") && ui->WaitNoWindow("Select by Filter"))
        << ui->Error() << ui->WindowList();
    const std::string some = Mix("some");
    ASSERT_FALSE(some.empty()) << ui->Error();
    // The range is the two measures still: the file starts at 0.
    EXPECT_EQ(FreezeTool("soxi -D '" + some + "'"), "4.000000");
    EXPECT_GT(SegmentRms(some, "0.5", "0.25"), 0.001) << "A5 is not heard";
    EXPECT_GT(SegmentRms(some, "2.5", "0.25"), 0.001) << "C6 is not heard";
    EXPECT_LT(SegmentRms(some, "1.5", "0.25"), 1e-4) << "C5, not selected, is heard";
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
