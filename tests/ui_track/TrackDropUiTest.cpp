// Files dragged from another X client onto the track window: WAV files of sox's making dropped
// below the last row become clips on new tracks from there on, at the drop's time and as long as
// soxi counts them, one undo step taking all of them out; a WAV with a MIDI file, or a WAV with one
// that is gone, changes nothing; a MIDI file dropped on a strip is pasted onto that track at time 0.
// Undone, the drop saves as before it; redone, as after it, the new tracks' automation groups
// under their first ids. A split ticked in a cancelled import dialog leaves a stereo drop whole.
// With the audio engine not open (its data folder could not be made) a dropped WAV is refused
// with a message and changes nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiResources.h"
#include "tests/support/UiSession.h"
#include "tests/support/XdndFileSource.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

const char* kTrackDropSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 2400, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n3, 1920, Note_on_c, 0, 62, 100\n3, 2400, Note_off_c, 0, 62, 0\n"
    "3, 2400, End_track\n"
    "0, 0, End_of_file\n";

const char* kTrackDropMidi =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Note_on_c, 0, 70, 100\n2, 480, Note_off_c, 0, 70, 0\n2, 480, End_track\n"
    "0, 0, End_of_file\n";

std::string TrackDropBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The clips of one dump line ("Track n: name, start, end; ..."): start and end of each.
std::vector<std::pair<long, long>> TrackDropClips(const std::string& line) {
    std::vector<std::pair<long, long>> out;
    size_t at = line.find(':');
    while (at != std::string::npos) {
        const size_t comma = line.find(", ", at);
        if (comma == std::string::npos) break;
        const size_t second = line.find(", ", comma + 2);
        const size_t end = line.find(';', comma);
        if (second == std::string::npos || end == std::string::npos || second > end) break;
        out.emplace_back(std::atol(line.c_str() + comma + 2), std::atol(line.c_str() + second + 2));
        at = end;
    }
    return out;
}

class TrackDropUi : public ::testing::Test {
protected:
    void SetUp() override {
        const char* before = std::getenv("TMPDIR");
        saved = before ? before : "";
        setenv("TMPDIR", temp.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", saved.c_str(), 1);
    }
    // The clips pane's dump, one line per row, the keys given to the pane by a click on its
    // empty part below the rows (at the drop's time, where the first click put the now time).
    std::vector<std::string> Dump(UiSession& ui) {
        const std::string path = temp.file("ClipsViewDump.txt");
        std::remove(path.c_str());
        if (!ui.Click(emptyX, emptyY) || !ui.WaitIdle() || !ui.Key("ctrl+shift+d") || !ui.WaitFor("the dump", [&] { return !TrackDropBytes(path).empty(); }))
            return {};
        std::vector<std::string> lines = talvotest::ToolLines("iconv -f UTF-16LE -t UTF-8 '" + path + "'");
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    std::string Saved(UiSession& ui) { return ui.OpenMenu("fs") ? TrackDropBytes(project) : std::string(); }
    bool Drop(const std::vector<std::string>& paths, int x, int y) {
        talvotest::XdndFileSource source;
        if (!source.Open()) return false;
        bool ok = false;
        std::thread t([&] { ok = source.DropAt(paths, x, y); });
        t.join();
        return ok;
    }
    // Whether the saved project names a track or clip so (a name is stored with its terminator).
    static bool Names(const std::string& bytes, const char* name) {
        return bytes.find(std::string(name, std::char_traits<char>::length(name) + 1)) != std::string::npos;
    }
    // A refused drop's message box, answered.
    bool AnswerMessage(UiSession& ui) { return ui.WaitWindow("OK") && ui.Key("Return") && ui.WaitIdle(); }
    // The song as a standard MIDI file in home; empty when csvmidi failed.
    std::string Song() {
        const std::string song = home.file("song.mid");
        std::ofstream(home.file("song.csv")) << kTrackDropSong;
        return talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok() ? song : std::string();
    }
    // The program (opened on the song) saved as drop.tvp (or the name given), the now time at the
    // drop point below the last row (two measures at 10 pixels a quarter note); Bravo's strip in
    // *bravo. opening, when given, starts the program and answers what it asks before its main
    // window.
    bool StartSaved(UiSession& ui, UiWindow* bravo, const std::function<bool()>& opening = {},
                    const std::string& name = "drop.tvp") {
        project = home.file(name);
        if (opening ? !opening() : !ui.Start()) return false;
        const UiWindow pane = ui.WaitWindow("Tracks"), clips = ui.WaitWindow("Clips");
        *bravo = ui.WaitWindow("Bravo");
        if (!(pane && clips && *bravo && ui.WaitIdle())) return false;
        dropY = clips.y + (bravo->y - pane.y) + bravo->height + 12;
        dropX = clips.x + 80;
        emptyX = dropX;
        emptyY = clips.y + clips.height - 20;
        return dropY < clips.y + clips.height && ui.Click(emptyX, emptyY) && ui.WaitIdle() &&
               ui.AnswerFileDialog("fa", "Save As", project) && !TrackDropBytes(project).empty();
    }

    talvotest::TempDir home, temp;
    std::string saved, project;
    int emptyX = 0, emptyY = 0, dropX = 0, dropY = 0;
};

TEST_F(TrackDropUi, DroppedWavesBecomeClipsInOneUndoStepAndAMidiFileIsPasted) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    const std::string midi = home.file("lead.mid");
    std::ofstream(home.file("lead.csv")) << kTrackDropMidi;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("lead.csv") + "' '" + midi + "'").Ok());
    std::vector<std::string> waves;
    std::vector<long> samples;
    for (const char* length : {"0.5", "1", "1.5"}) {
        waves.push_back(home.file("a" + std::to_string(waves.size() + 1) + ".wav"));
        ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 '" + waves.back() + "' synth " + length + " sine 440"));
        samples.push_back(std::atol(talvotest::ToolFirstLine("soxi -s '" + waves.back() + "'").c_str()));
    }

    const std::string song = Song();
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bravo;
    ASSERT_TRUE(StartSaved(ui, &bravo)) << ui.Error() << ui.WindowList();
    const int belowY = dropY;
    const std::vector<std::string> unedited = Dump(ui);
    ASSERT_EQ(unedited.size(), 2u) << ui.Error();
    const std::string before = talvotest::WithoutFileStats(Saved(ui));

    ASSERT_TRUE(Drop(waves, dropX, belowY)) << "the program answered the drop";
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> dropped = Dump(ui);
    if (dropped.size() != 5u) ui.SaveScreenshot("/tmp/tfold2_drop.png");
    ASSERT_EQ(dropped.size(), 5u) << "three new rows" << ui.WindowList();
    EXPECT_EQ(dropped[0], unedited[0]);
    EXPECT_EQ(dropped[1], unedited[1]);
    for (size_t i = 0; i < 3; ++i) {
        const auto got = TrackDropClips(dropped[2 + i]);
        ASSERT_EQ(got.size(), 1u) << dropped[2 + i];
        EXPECT_EQ(got[0].first, 7680) << dropped[2 + i];
        // 120 beats a minute at 960 ticks a beat: 1920 ticks a second.
        EXPECT_EQ(got[0].second - got[0].first, samples[i] * 1920 / 44100) << dropped[2 + i];
    }
    const std::string withClips = Saved(ui);
    for (const char* name : {"a1", "a2", "a3"}) EXPECT_TRUE(Names(withClips, name)) << name;
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Dump(ui), unedited) << "one undo takes all three out";
    const std::string undone = Saved(ui);
    for (const char* name : {"a1", "a2", "a3"}) EXPECT_FALSE(Names(undone, name)) << name;
    EXPECT_TRUE(talvotest::WithoutFileStats(undone) == before) << "the drop undone";
    ASSERT_TRUE(ui.OpenMenu("er")) << ui.Error();
    EXPECT_EQ(Dump(ui), dropped);
    EXPECT_TRUE(talvotest::WithoutFileStats(Saved(ui)) == talvotest::WithoutFileStats(withClips)) << "the drop redone";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();

    // Refused, nothing changed: a WAV with a MIDI file (a message), and a WAV with one gone.
    ASSERT_TRUE(Drop({waves[0], midi}, dropX, belowY));
    {
        // The message is warning 16597 of the resource library, word for word.
        const std::string warning = talvotest::ResourceText(TALVO_APP_PROGRAM, 16597);
        ASSERT_FALSE(warning.empty()) << "string 16597 in the resource library";
        const UiWindow text = ui.WaitWindow(warning);
        ASSERT_TRUE(text) << ui.Error() << ui.WindowList();
        EXPECT_EQ(ui.WindowText(text.id), warning);
    }
    ASSERT_TRUE(AnswerMessage(ui)) << ui.Error() << ui.WindowList();
    EXPECT_EQ(Dump(ui), unedited);
    ASSERT_TRUE(Drop({waves[0], home.file("gone.wav")}, dropX, belowY));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    bool told = false;
    for (const UiWindow& w : ui.FindWindows("OK")) told = told || w.name == "OK";
    if (told) {
        ASSERT_TRUE(AnswerMessage(ui)) << ui.Error();
    }
    EXPECT_EQ(Dump(ui), unedited) << "the first file's clip went out again";
    EXPECT_FALSE(Names(Saved(ui), "a1"));

    // The MIDI file on Bravo's strip: left of the clip pane's time zero, so at time 0.
    ASSERT_TRUE(Drop({midi}, bravo.x + bravo.width / 2, bravo.y + bravo.height / 2));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> pasted = Dump(ui);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(pasted[0], unedited[0]);
    const auto bravoClips = TrackDropClips(pasted[1]);
    ASSERT_EQ(bravoClips.size(), 2u) << pasted[1];
    EXPECT_EQ(bravoClips[0].first + bravoClips[1].first, 1920) << "one clip of its own at 0";
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Dump(ui), unedited);
    EXPECT_FALSE(Saved(ui).empty());
    EXPECT_EQ(ui.Quit(), 0) << ui.Error() << ui.WindowList();
}

// A WAV dropped 4 pixels past measure 3 (8064 ticks at 10 pixels a quarter note) starts at that
// time with the snap off; with the window's quarter-note snap switched on by its key, on the beat
// at 7680 nearest it.
TEST_F(TrackDropUi, ADroppedFileLandsOnTheGridWhileSnapIsOn) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    const std::string wave = home.file("g.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 1 '" + wave + "' synth 0.5 sine 440"));
    const std::string song = Song();
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bravo;
    ASSERT_TRUE(StartSaved(ui, &bravo)) << ui.Error() << ui.WindowList();
    auto droppedStart = [&]() -> long {
        if (!Drop({wave}, dropX + 4, dropY) || !ui.WaitIdle()) return -1;
        const std::vector<std::string> rows = Dump(ui);
        const auto clips = rows.size() == 3 ? TrackDropClips(rows[2]) : std::vector<std::pair<long, long>>{};
        return clips.size() == 1 ? clips[0].first : -1;
    };
    EXPECT_EQ(droppedStart(), 8064) << "snap off: the pixel's time";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.Click(emptyX, emptyY) && ui.Key("ctrl+shift+n")) << ui.Error();
    EXPECT_EQ(droppedStart(), 7680) << "snap on: the beat";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// "Split into mono tracks" ticked in an import dialog that is then cancelled splits nothing: a
// stereo WAV dropped afterwards is one clip on one new track, as long as soxi counts it.
TEST_F(TrackDropUi, ASplitTickedInACancelledImportLeavesADroppedStereoFileWhole) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_COMMAND("soxi");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    const std::string wave = home.file("stereo.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 '" + wave + "' synth 1 sine 440 sine 660"));
    const long samples = std::atol(talvotest::ToolFirstLine("soxi -s '" + wave + "'").c_str());
    const std::string song = Song();
    ASSERT_FALSE(song.empty());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    UiWindow bravo;
    ASSERT_TRUE(StartSaved(ui, &bravo)) << ui.Error() << ui.WindowList();
    const std::vector<std::string> unedited = Dump(ui);
    ASSERT_EQ(unedited.size(), 2u) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("fi") && ui.WaitWindow("Import Audio") && ui.WaitIdle() && ui.Key("alt+m") &&
                ui.WaitIdle() && ui.Key("Escape") && ui.WaitNoWindow("Import Audio"))
        << ui.Error() << ui.WindowList();
    ASSERT_TRUE(Drop({wave}, dropX, dropY)) << "the program answered the drop";
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> dropped = Dump(ui);
    ASSERT_EQ(dropped.size(), 3u) << "one new row, not one a channel";
    EXPECT_EQ(dropped[0], unedited[0]);
    EXPECT_EQ(dropped[1], unedited[1]);
    const auto got = TrackDropClips(dropped[2]);
    ASSERT_EQ(got.size(), 1u) << dropped[2];
    EXPECT_EQ(got[0].first, 7680) << dropped[2];
    EXPECT_EQ(got[0].second - got[0].first, samples * 1920 / 44100) << dropped[2];
    EXPECT_TRUE(Names(Saved(ui), "stereo"));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error() << ui.WindowList();
}

// The audio data folder the settings name lies below a plain file, the user refuses to choose
// another, and the one the engine falls back on beside its resource library is a plain file too
// (the program and the library copied into a folder of their own, the rest of the program's
// folder linked there): the engine cannot open, the program says so and goes on. Then a dropped
// WAV is refused with the engine's message, no track or clip comes, and the save is the one
// before the drop; a MIDI file is still pasted.
TEST_F(TrackDropUi, WithTheAudioEngineClosedAWaveDropIsRefusedAndAMidiDropStillPastes) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("sox");
    TALVO_REQUIRE_TOOL(access("/usr/bin/csvmidi", X_OK) == 0, "midicsv is not installed");
    namespace fs = std::filesystem;
    talvotest::TempDir bin;
    const fs::path built = fs::path(TALVO_APP_PROGRAM).parent_path();
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
        const fs::path to = fs::path(bin.path()) / entry.path().filename();
        const std::string name = entry.path().filename().string();
        // Both are found by their own real place, so they must be here in fact.
        if (name == "talvoapp" || name == "libZIZIZU14.so")
            fs::copy_file(entry.path(), to);
        else if (name != "Audio Data")
            fs::create_symlink(entry.path(), to);
    }
    std::ofstream(bin.file("Audio Data")) << "not a folder";
    std::ofstream(home.file("blocked")) << "not a folder";
    std::ofstream(home.file("AUD.INI")) << "[Wave]\nProfiledMME=1\nProfiledKS=1\n[Aud]\nDataDir="
                                        << home.file("blocked") << "/Audio Data\n";
    const std::string wave = home.file("a1.wav");
    ASSERT_TRUE(talvotest::CheckPasses("sox -n -r 44100 -c 2 '" + wave + "' synth 1 sine 440"));
    const std::string song = Song();
    ASSERT_FALSE(song.empty());

    UiSession ui(bin.file("talvoapp"), home.path(), {song});
    bool warned = false;
    UiWindow bravo;
    const auto opening = [&] {
        // The folder asked for is refused, and the engine's start is reported as a problem.
        if (!ui.Start("Browse for Folder") || !ui.KeyNoWait("Escape")) return false;
        warned = static_cast<bool>(ui.WaitWindow("started with a problem"));
        return warned && ui.KeyNoWait("Return") && ui.WaitNoWindow("started with a problem") && ui.WaitMain("Talvo");
    };
    // Without the engine's parts the project is kept as a MIDI file.
    ASSERT_TRUE(StartSaved(ui, &bravo, opening, "drop.mid")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(warned);
    const std::vector<std::string> unedited = Dump(ui);
    ASSERT_EQ(unedited.size(), 2u) << ui.Error();
    const std::string before = Saved(ui);
    ASSERT_FALSE(before.empty());
    const std::string undoBefore = talvotest::EditMenuUndoEntry(ui);

    ASSERT_TRUE(Drop({wave}, dropX, dropY)) << "the program answered the drop";
    ASSERT_TRUE(ui.WaitWindow("audio engine is not running")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(AnswerMessage(ui)) << ui.Error();
    EXPECT_EQ(Dump(ui), unedited) << "no new row";
    EXPECT_TRUE(Saved(ui) == before) << "the refused drop changed the project";
    EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undoBefore) << "the refused drop filed a step";

    // A MIDI file wants no engine: dropped on Bravo's strip it is pasted there at time 0, and
    // undone it leaves the save as before.
    const std::string midi = home.file("lead.mid");
    std::ofstream(home.file("lead.csv")) << kTrackDropMidi;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("lead.csv") + "' '" + midi + "'").Ok());
    ASSERT_TRUE(Drop({midi}, bravo.x + bravo.width / 2, bravo.y + bravo.height / 2));
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    const std::vector<std::string> pasted = Dump(ui);
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_EQ(TrackDropClips(pasted[1]).size(), 2u) << pasted[1];
    ASSERT_TRUE(ui.OpenMenu("eu")) << ui.Error();
    EXPECT_EQ(Dump(ui), unedited);
    EXPECT_TRUE(Saved(ui) == before) << "the paste undone";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error() << ui.WindowList();
}

}  // namespace
