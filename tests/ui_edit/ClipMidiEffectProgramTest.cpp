// A MIDI effect put into one of two clips of a track from the clips pane's menu (MIDI FX > Test
// Transpose), as a user does it: played, that clip's note is heard an octave up on the virtual
// output and the other clip's as it was; saved and opened again, the clip still has it; undo
// takes it out, the project then saved byte for byte as before, and redo puts it back; the clip
// deleted and the delete undone, it is back with its effect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/ToneProject.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// 4/4 at 960 ticks a quarter and 120 a minute: middle C at the start, E at the second measure.
constexpr const char* kTwoNotesCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 7680, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 64, 100\n2, 4320, Note_off_c, 0, 64, 0\n"
    "2, 7680, End_track\n0, 0, End_of_file\n";

constexpr char kTransposeClass[] = "{5B0A3E2C-8D14-4F6B-9C61-2E7F4A1D0B93}";

// The test transpose entered as an installer enters an outside MIDI effect, and the track's
// output on the virtual port whose messages the program writes to a capture.
void InstallTranspose(const talvotest::TempDir& home) {
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
        << "key \"CLSID\" \"" << kTransposeClass << "\"\n  \"\" sz \"Test Transpose\"\n"
        << "key \"CLSID\" \"" << kTransposeClass << "\" \"InprocServer32\"\n  \"\" sz \"" << TALVO_TRANSPOSE_FX << "\"\n";
    std::ofstream(home.file("HKEY_LOCAL_MACHINE.registry"))
        << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\" \"" << kTransposeClass << "\"\n";
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
}

size_t CapturedLines(const std::string& capture) {
    std::ifstream in(capture);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The keys of the note-ons captured from the line'th on.
std::vector<int> KeysSince(const std::string& capture, size_t from) {
    std::vector<int> keys;
    std::ifstream in(capture);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < from) continue;
        std::istringstream words(line);
        std::string port, ms, status, key, velocity;
        if (words >> port >> ms >> status >> key >> velocity && status == "90" && velocity != "00")
            keys.push_back(std::stoi(key, nullptr, 16));
    }
    return keys;
}

// Played from the start until notes have sounded, then stopped: every key heard (a clip playing
// the second note as well would sound it with the first clip's one, in the same pass).
std::vector<int> PlayedKeys(UiSession& ui, const std::string& capture, size_t notes = 2) {
    const size_t from = CapturedLines(capture);
    const bool atStart = ui.OpenMenu("tg") && ui.WaitWindow("Go to Time") && ui.Key("Home shift+End") &&
                         ui.Type("1:01:000") && ui.Key("Return") && ui.WaitNoWindow("Go to Time");
    if (!atStart || !ui.OpenMenu("tp")) return {};
    ui.WaitFor("the notes played", [&] { return KeysSince(capture, from).size() >= notes; });
    ui.OpenMenu("tp");  // stops
    ui.WaitIdle();
    return KeysSince(capture, from);
}

// Delete from the first clip's menu, the hole closed: the second clip's note alone is left, at
// the start; undo gives the clip back with its effect, the project saved as before the delete.
void DeleteAndUndo(UiSession& ui, const UiWindow& clips, const std::string& capture, const std::string& project,
                   const std::string& before) {
    ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3) && talvotest::PickMenuItem(ui, "&Delete...") &&
                ui.WaitWindow("Delete &Hole") && ui.Type("h") && ui.Key("Return") && ui.WaitNoWindow("Delete &Hole") &&
                ui.WaitIdle())
        << ui.Error();
    EXPECT_EQ(PlayedKeys(ui, capture, 1), (std::vector<int>{64})) << "the deleted clip is still heard";
    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    // The clip's menu opened and closed again: its right click puts the now time where it was.
    ui.Click(clips.x + 20, clips.y + 8, 3);
    ui.Key("Escape");
    ui.WaitMenuClosed();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "the delete's undone save differs";
    EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "undone, the clip came back without its effect";
    ui.Click(clips.x + 20, clips.y + 8, 3);
    ui.Key("Escape");
    ui.WaitMenuClosed();
    EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before);
}

TEST(ClipMidiEffectProgram, ATransposeInOneOfTwoClipsMovesOnlyItsNotesAndIsKeptAndUndone) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    InstallTranspose(home);
    std::ofstream(home.file("song.csv")) << kTwoNotesCsv;
    const std::string song = home.file("song.mid"), project = home.file("clips.tvp");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    const std::string capture = home.file("midi-capture.txt");
    std::string edited;
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        // The second measure a clip of its own (Edit > Create Clips).
        ASSERT_TRUE(talvotest::SelectByTime(ui, "2:01:000", "3:01:000") && ui.OpenMenu("ee") && ui.WaitIdle())
            << ui.Error();
        ASSERT_TRUE(talvotest::SelectByTime(ui, "1:01:000", "1:04:000")) << ui.Error();
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{60, 64}));
        const UiWindow clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(clips) << ui.Error();
        // The first clip's menu; opened and closed once first, as its right click moves the now
        // time, which the save compared with keeps.
        ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3) && !ui.WaitMenu("MIDI F&X").empty() && ui.Key("Escape") &&
                    ui.WaitMenuClosed())
            << ui.Error();
        const std::string before = talvotest::SaveAndRead(ui, project);
        ASSERT_FALSE(before.empty());
        ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3)) << ui.Error();
        ASSERT_TRUE(talvotest::PickMenuItem(ui, "MIDI F&X")) << ui.Error();
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS"); folder && !ui.WaitMenu("Test Transpose").empty())
            ui.SaveScreenshot(std::string(folder) + "/clip-midi-fx-menu.png");
        ASSERT_TRUE(talvotest::PickMenuItem(ui, "Test Transpose") && ui.WaitMenuClosed() && ui.WaitIdle())
            << ui.Error();
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS"))
            ui.SaveScreenshot(std::string(folder) + "/clip-midi-fx.png");
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "the first clip through its transpose";
        ui.Click(clips.x + 20, clips.y + 8, 3);
        ui.Key("Escape");
        ui.WaitMenuClosed();
        edited = talvotest::SaveAndRead(ui, project);
        EXPECT_FALSE(edited == before) << "the clip's effect is not in the save";
        DeleteAndUndo(ui, clips, capture, project, edited);

        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "the undone save differs";
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{60, 64})) << "undone, the clip plays dry";
        ui.Click(clips.x + 20, clips.y + 8, 3);
        ui.Key("Escape");
        ui.WaitMenuClosed();
        ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == edited) << "the redone save differs";
        DeleteAndUndo(ui, clips, capture, project, edited);
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // Opened again: the clip still has its effect, and saves as it was.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "reopened, the clip lost its effect";
    // The chain read from the file comes back whole from a delete too.
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    ui.Click(clips.x + 20, clips.y + 8, 3);
    ui.Key("Escape");
    ui.WaitMenuClosed();
    const std::string reopened = talvotest::SaveAndRead(ui, project);
    ASSERT_FALSE(reopened.empty());
    DeleteAndUndo(ui, clips, capture, project, reopened);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
