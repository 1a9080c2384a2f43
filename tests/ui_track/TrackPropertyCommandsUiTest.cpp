// The Track menu's property commands as a user runs them: each asks its value in the one-value
// dialog and changes the current track as one step of the undo history. The file saved from the
// project carries the channel, the bank (controllers 0 and 32) and the patch; undoing every step
// gives back the project as it was saved before, byte for byte, and redoing them the later one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kNumberCurrent = 0x30 | (0x42 << 8) | (0x5c << 16);

const char* kSong =
    "0, 0, Header, 1, 3, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n3, 0, Note_on_c, 1, 40, 100\n3, 96, Note_off_c, 1, 40, 0\n"
    "3, 96, End_track\n"
    "0, 0, End_of_file\n";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SaveAs(UiSession& ui, const std::string& path) {
    return ui.AnswerFileDialog("fa", "Save As", path);
}

// File, Save; done once the file has been written again.
bool Save(UiSession& ui, const std::string& path) {
    const talvotest::FileStamp was = talvotest::FileStampOf(path);
    if (!ui.WaitIdle() || !ui.OpenMenu("fs") || !ui.WaitIdle()) return false;
    return ui.WaitFor("the save of " + path, [&] { return talvotest::FileStampOf(path) != was; });
}

// The text midicsv makes of the file the program writes as a standard MIDI file from the saved project.
// Its own home: a second program beside the running one would hand the file to that one.
std::string MidiOf(const talvotest::TempDir& home, const std::string& project, const std::string& name) {
    const talvotest::TempDir other;
    const std::string out = home.file(name);
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                         project + "' --save-as '" + out + "' --quit");
    if (!run.Ok()) return "export failed";
    return talvotest::ToolOutput("midicsv '" + out + "'");
}

struct Command {
    const char* keys;     // the menu path
    const char* caption;  // the dialog's
    const char* typed;
};
// Channel 10, bank 300 (controllers 0 = 2 and 32 = 44), patch 33, and the others; the time offset
// in the project's form of an offset.
const Command kCommands[] = {
    {"kc", "Track Channel", "10"},    {"kb", "Track Bank", "300"},          {"kt", "Track Patch", "33"},
    {"kv", "Track Volume", "64"},     {"kp", "Track Pan", "20"},            {"kk", "Track Key Offset", "5"},
    {"kl", "Track Velocity Offset", "-7"}, {"ki", "Track Time Offset", "+48"},
};

TEST(TrackPropertyCommandsUi, EachCommandIsAnUndoStepAndTheSavedFileCarriesChannelBankAndPatch) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("props.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    std::string current;
    {
        const UiScreenshot shot = ui.Screenshot();
        for (const char* name : {"Piano", "Bass"})
            for (const UiWindow& w : ui.FindWindows(name))
                if (w.name == name && (shot.At(w.x + 3, w.y + 2) & 0xFFFFFF) == kNumberCurrent) current = name;
    }
    ASSERT_FALSE(current.empty()) << "no current track shown";
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    // The project file counts its saves, so the file written from it stands for its content.
    const std::string before = MidiOf(home, project, "before.mid");
    ASSERT_NE(before, "export failed");

    const size_t n = std::size(kCommands);
    for (const Command& c : kCommands) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(ui.OpenMenu(c.keys) && ui.WaitWindow(c.caption)) << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(c.typed) && ui.Key("Return") && ui.WaitNoWindow(c.caption))
            << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("props.tvp* - Track")) << "the change marks the project";
    }
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    const std::string text = MidiOf(home, project, "after.mid");
    EXPECT_NE(text, before);
    // The current track's notes play on channel 10 (9 counted from 0), after bank and patch.
    const int track = current == "Piano" ? 2 : 3;
    const std::string t = std::to_string(track) + ", 0, ";
    EXPECT_NE(text.find(t + "Control_c, 9, 0, 2"), std::string::npos) << text;
    EXPECT_NE(text.find(t + "Control_c, 9, 32, 44"), std::string::npos) << text;
    EXPECT_NE(text.find(t + "Program_c, 9, 33"), std::string::npos) << text;
    // Key +5, velocity -7, and "+48" ticks at the song's 96 per quarter: half a quarter later.
    EXPECT_NE(text.find(std::to_string(track) + ", 48, Note_on_c, 9, 65, 93"), std::string::npos) << text;

    // Edit, Undo for every step: the file written is as before; Redo for all of them: as after.
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_EQ(MidiOf(home, project, "undone.mid"), before) << "undoing every step gives the first save back";
    EXPECT_TRUE(ReadAll(home.file("undone.mid")) == ReadAll(home.file("before.mid")));
    for (size_t i = 0; i < n; ++i) ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(Save(ui, project)) << ui.Error();
    EXPECT_EQ(MidiOf(home, project, "redone.mid"), text) << "redoing every step gives the later save back";
    EXPECT_TRUE(ReadAll(home.file("redone.mid")) == ReadAll(home.file("after.mid")));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A volume or pan typed beyond 127 is refused: the dialog stays, and the history gains nothing.
TEST(TrackPropertyCommandsUi, AVolumeOutOfRangeIsRefused) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("kv") && ui.WaitWindow("Track Volume")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("300") && ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("Track Volume").empty()) << "the value is refused";
    ui.Key("Escape");
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    if (!ui.FindWindows("Track Volume").empty()) ui.Key("Escape");
    ASSERT_TRUE(ui.WaitNoWindow("Track Volume")) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("song.mid* - Track").empty()) << "nothing changed";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace

namespace {

// The keys reach the program again once a dialog has closed: after the Save As dialog and the
// one-value dialog, Ctrl+S saves at once and Ctrl+Z undoes.
TEST(TrackPropertyCommandsUi, KeysReachTheProgramAfterTheDialogCloses) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("keys.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("keys.tvp - Track")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("kk") && ui.WaitWindow("Track Key Offset")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("3") && ui.Key("Return") && ui.WaitNoWindow("Track Key Offset"))
        << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("keys.tvp* - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("ctrl+s")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("keys.tvp - Track")) << "Ctrl+S after the dialog saves the project";
    ASSERT_TRUE(ui.WaitIdle() && ui.Key("ctrl+z")) << ui.Error();
    EXPECT_TRUE(ui.WaitWindow("keys.tvp* - Track")) << "Ctrl+Z undoes the change";
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The time offset typed as a time of the project: "2:1:0", the start of the second measure, is one
// measure of 4/4 at the song's 96 ticks a quarter, so the current track's note moves to 384.
TEST(TrackPropertyCommandsUi, TheTimeOffsetIsTypedAsMeasuresBeatsAndTicks) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("midicsv");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid"), project = home.file("time.tvp");
    std::ofstream(csv) << kSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("song.mid - Track")) << ui.Error();
    ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("ki") && ui.WaitWindow("Track Time Offset")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type("2:1:0") && ui.Key("Return") && ui.WaitNoWindow("Track Time Offset"))
        << ui.Error();
    ASSERT_TRUE(SaveAs(ui, project)) << ui.Error();
    const std::string text = MidiOf(home, project, "time.mid");
    const bool piano = text.find("2, 384, Note_on_c, 0, 60, 100") != std::string::npos;
    const bool bass = text.find("3, 384, Note_on_c, 1, 40, 100") != std::string::npos;
    EXPECT_TRUE(piano != bass) << "one track, the current one, moves a measure:\n" << text;
    EXPECT_NE(text.find(piano ? "3, 0, Note_on_c, 1, 40, 100" : "2, 0, Note_on_c, 0, 60, 100"), std::string::npos) << text;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
