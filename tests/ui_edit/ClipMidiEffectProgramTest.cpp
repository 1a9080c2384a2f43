// A MIDI effect put into one of two clips of a track from the clips pane's menu (MIDI FX > Test
// Transpose), as a user does it: played, that clip's note is heard an octave up on the virtual
// output and the other clip's as it was; saved and opened again, the clip still has it; undo
// takes it out, the project then saved byte for byte as before, and redo puts it back; the clip
// deleted and the delete undone, it is back with its effect. The clip's own effects bin, as the
// clip menu's Clip Effects opens it: two transposes inserted, bypassed, reordered and deleted
// there, heard in the capture, kept through a save and none of it an undo step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/UiReadBacks.h"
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

// The clip's floating bin: rows 16 high under a title row of 16, each with its on/off box in the
// left column, filled on (0x40c0f0) while the effect plays, off (0x404040) while bypassed.
constexpr uint32_t kBinBoxOn = 0x40c0f0, kBinBoxOff = 0x404040;

// The box colour of a row of the bin (0 for none) and a point inside the box.
uint32_t BinRowBox(UiSession& ui, const UiWindow& bin, int row, int* at = nullptr) {
    const talvotest::UiScreenshot shot = ui.Screenshot();
    const int top = bin.y + 1 + 16 + 16 * row;
    for (int y = top; y < top + 16; ++y)
        for (int x = bin.x; x < bin.x + 18; ++x) {
            const uint32_t c = shot.At(x, y) & 0xFFFFFF;
            if (c == kBinBoxOn || c == kBinBoxOff) {
                if (at) at[0] = x + 2, at[1] = y + 2;
                return c;
            }
        }
    return 0;
}

// The first clip's menu, Clip Effects: its bin. A bin open over the clip is closed first by its
// close box (the title row's left cell), as it lies where the menu is opened.
UiWindow OpenFirstClipBin(UiSession& ui, const UiWindow& clips) {
    for (const UiWindow& open : ui.FindWindows("Bin"))
        if (open.name == "Bin" && !(ui.Click(open.x + 9, open.y + 8) && ui.WaitNoWindow("Bin"))) return UiWindow{};
    if (!ui.Click(clips.x + 20, clips.y + 8, 3) || !talvotest::PickMenuItem(ui, "Clip E&ffects...") ||
        !ui.WaitMenuClosed())
        return UiWindow{};
    return ui.WaitWindow("Bin");
}

bool InsertFromBin(UiSession& ui, const UiWindow& bin) {
    return ui.Click(bin.x + 60, bin.y + 25, 3) && talvotest::PickMenuItem(ui, "MIDI FX") &&
           talvotest::PickMenuItem(ui, "Test Transpose") && ui.WaitMenuClosed() && ui.WaitIdle();
}

// The boxes of the bin's two rows, read until they show what is expected.
bool BoxesShow(UiSession& ui, const UiWindow& bin, uint32_t first, uint32_t second) {
    return ui.WaitFor("the bin's boxes", [&] { return BinRowBox(ui, bin, 0) == first && BinRowBox(ui, bin, 1) == second; });
}

// The focused row carried one row on with Ctrl held (Down or Up), put there when Ctrl is let go.
bool CarryFocused(UiSession& ui, const std::string& key) {
    return ui.KeyDown("ctrl") && ui.Key(key) && ui.KeyUp("ctrl") && ui.WaitIdle();
}

TEST(ClipMidiEffectProgram, TheClipsBinBypassesReordersAndRemovesItsMidiEffectsOutsideTheUndoHistory) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    InstallTranspose(home);
    std::ofstream(home.file("song.csv")) << kTwoNotesCsv;
    const std::string song = home.file("song.mid"), project = home.file("clips.tvp"),
                      kept = home.file("kept.tvp");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    const std::string capture = home.file("midi-capture.txt");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(talvotest::SelectByTime(ui, "2:01:000", "3:01:000") && ui.OpenMenu("ee") && ui.WaitIdle())
            << ui.Error();
        const UiWindow clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(clips) << ui.Error();

        // Nothing selected, the clip menu's MIDI effects are greyed; over the clip they are not.
        ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + clips.height - 20) && ui.WaitIdle() &&
                    ui.Click(clips.x + 20, clips.y + clips.height - 20, 3) && talvotest::PickMenuItem(ui, "MIDI F&X"))
            << ui.Error();
        for (const auto& item : ui.WaitMenu("Test Transpose"))
            if (item.text == "Test Transpose") {
                EXPECT_FALSE(item.enabled) << "no MIDI clip is selected";
            }
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        ASSERT_TRUE(ui.Click(clips.x + 20, clips.y + 8, 3) && talvotest::PickMenuItem(ui, "MIDI F&X")) << ui.Error();
        for (const auto& item : ui.WaitMenu("Test Transpose"))
            if (item.text == "Test Transpose") {
                EXPECT_TRUE(item.enabled) << "the clip under the pointer is selected";
            }
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();

        // The save to come back to, the now time where each later bin opening puts it.
        UiWindow bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(bin) << ui.Error() << ui.WindowList();
        const std::string before = talvotest::SaveAndRead(ui, project);
        ASSERT_FALSE(before.empty());
        const std::string undo = talvotest::EditMenuUndoEntry(ui);

        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(bin && InsertFromBin(ui, bin)) << ui.Error();
        ASSERT_TRUE(InsertFromBin(ui, bin)) << ui.Error();
        ASSERT_TRUE(BoxesShow(ui, bin, kBinBoxOn, kBinBoxOn)) << ui.Error();
        if (const char* folder = std::getenv("TALVO_TEST_SHOTS")) ui.SaveScreenshot(std::string(folder) + "/clip-midi-bin.png");
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{84, 64})) << "two octaves up through both";

        // The first row's box bypasses its transpose.
        bin = OpenFirstClipBin(ui, clips);
        int box[2] = {0, 0};
        ASSERT_EQ(BinRowBox(ui, bin, 0, box), kBinBoxOn);
        ASSERT_TRUE(ui.Click(box[0], box[1]) && BoxesShow(ui, bin, kBinBoxOff, kBinBoxOn)) << ui.Error();
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "one octave up, the other bypassed";
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(BoxesShow(ui, bin, kBinBoxOff, kBinBoxOn)) << "the bypass did not last";
        const std::string bypassed = talvotest::SaveAndRead(ui, project);
        EXPECT_FALSE(bypassed == before);

        // The bypassed effect carried below the other, and back: the second save as the first.
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(ui.Click(bin.x + 70, box[1]) && ui.WaitIdle() && CarryFocused(ui, "Down")) << ui.Error();
        ASSERT_TRUE(BoxesShow(ui, bin, kBinBoxOn, kBinBoxOff)) << "not moved";
        const std::string moved = talvotest::SaveAndRead(ui, project);
        EXPECT_FALSE(moved == bypassed) << "the save keeps the old order";
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(ui.Click(bin.x + 70, box[1] + 16) && ui.WaitIdle() && CarryFocused(ui, "Up")) << ui.Error();
        ASSERT_TRUE(BoxesShow(ui, bin, kBinBoxOff, kBinBoxOn)) << "not moved back";
        EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == bypassed) << "moved back, the save differs";
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(ui.Click(bin.x + 70, box[1]) && ui.WaitIdle() && CarryFocused(ui, "Down")) << ui.Error();
        ASSERT_TRUE(BoxesShow(ui, bin, kBinBoxOn, kBinBoxOff)) << ui.Error();
        EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == moved);
        std::ofstream(kept, std::ios::binary) << std::ifstream(project, std::ios::binary).rdbuf();
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undo) << "a bin edit went into the undo history";

        // Delete takes out the focused effect (the bypassed one), then the other; the clip
        // without effects saves as it did before it had any.
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(ui.Click(bin.x + 70, box[1] + 16) && ui.Key("Delete") &&
                    BoxesShow(ui, bin, kBinBoxOn, 0))
            << ui.Error();
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "the bypassed one was not the one taken";
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(ui.Click(bin.x + 70, box[1]) && ui.Key("Delete") && BoxesShow(ui, bin, 0, 0)) << ui.Error();
        EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{60, 64})) << "the clip still plays an effect";
        bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(bin) << ui.Error();
        EXPECT_TRUE(talvotest::SaveAndRead(ui, project) == before) << "an empty chain stayed in the clip";
        EXPECT_EQ(talvotest::EditMenuUndoEntry(ui), undo) << "a removal went into the undo history";
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The reordered chain read back: the bypass and the order as they were saved.
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {kept});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{72, 64})) << "reopened, the bypass was lost";
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    {
        const UiWindow bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(bin) << ui.Error();
        EXPECT_TRUE(BoxesShow(ui, bin, kBinBoxOn, kBinBoxOff)) << "reopened, the order or the bypass differs";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The project whose clip holds two transposes (the second bypassed) opened where the transpose is
// not installed: one message names both, the clip's bin keeps both in their places with the
// bypass, and the clip plays as written.
TEST(ClipMidiEffectProgram, EffectsOfAClipMissingWhenItOpensAreNamedInOneMessageAndKept) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    talvotest::TempDir home;
    InstallTranspose(home);
    std::ofstream(home.file("song.csv")) << kTwoNotesCsv;
    const std::string song = home.file("song.mid"), project = home.file("clips.tvp");
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + home.file("song.csv") + "' '" + song + "'").Ok());
    const std::string capture = home.file("midi-capture.txt");
    {
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetDeadline(20000);
        ASSERT_TRUE(ui.Start() && ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
        ASSERT_TRUE(talvotest::SelectByTime(ui, "2:01:000", "3:01:000") && ui.OpenMenu("ee") && ui.WaitIdle())
            << ui.Error();
        const UiWindow clips = ui.WaitWindow("Clips");
        ASSERT_TRUE(clips) << ui.Error();
        UiWindow bin = OpenFirstClipBin(ui, clips);
        ASSERT_TRUE(bin && InsertFromBin(ui, bin) && InsertFromBin(ui, bin)) << ui.Error();
        int box[2] = {0, 0};
        ASSERT_EQ(BinRowBox(ui, bin, 1, box), kBinBoxOn);
        ASSERT_TRUE(ui.Click(box[0], box[1]) && BoxesShow(ui, bin, kBinBoxOn, kBinBoxOff)) << ui.Error();
        ASSERT_FALSE(talvotest::SaveAndRead(ui, project).empty()) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
    // The transpose's class gone from the store, as on a machine without it.
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry")) << "talvo-registry 1\nkey\nkey \"CLSID\"\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {project});
    ui.SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui.SetDeadline(20000);
    ASSERT_TRUE(ui.Start("Missing Plug-ins")) << ui.Error() << ui.WindowList();
    std::vector<UiWindow> told;
    for (const UiWindow& w : ui.FindWindows("could not be loaded"))
        if (w.name.find("Test Transpose") != std::string::npos) told.push_back(w);
    ASSERT_EQ(told.size(), 1u) << "not one message: " << ui.WindowList();
    size_t named = 0;
    for (size_t at = told[0].name.find("Test Transpose"); at != std::string::npos;
         at = told[0].name.find("Test Transpose", at + 1))
        ++named;
    EXPECT_EQ(named, 2u) << told[0].name;
    ASSERT_TRUE(ui.KeyNoWait("Escape") && ui.WaitMain("Talvo - clips.tvp") && ui.WaitNoWindow("Missing Plug-ins"))
        << ui.Error() << ui.WindowList();
    EXPECT_EQ(PlayedKeys(ui, capture), (std::vector<int>{60, 64})) << "a missing effect is heard";
    const UiWindow clips = ui.WaitWindow("Clips");
    ASSERT_TRUE(clips) << ui.Error();
    const UiWindow bin = OpenFirstClipBin(ui, clips);
    ASSERT_TRUE(bin) << ui.Error();
    EXPECT_TRUE(BoxesShow(ui, bin, kBinBoxOn, kBinBoxOff)) << "the missing effects were not kept as they were";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
