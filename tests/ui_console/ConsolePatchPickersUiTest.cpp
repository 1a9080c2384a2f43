// The bank and patch pickers of the console's MIDI strip as a user meets them, with an instrument
// definition beside the program that names two banks of the first output: a click on either
// picker opens the patch browser over the instrument's names. Cancel after trying a row leaves
// the project untouched; a search for "pizz" leaves the one string patch of bank 128, and OK
// makes it the track's bank and patch, one step of the history: the MIDI file a second program
// writes from the save holds the bank select and the program change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProgramWithInstruments.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_console/ConsoleSession.h"

namespace {

using talvotest::UiScreenshot;
using talvotest::UiSession;
using talvotest::UiWindow;

const char* kPickerSong =
    "0, 0, Header, 1, 2, 96\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Lead\"\n2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n"
    "2, 96, End_track\n"
    "0, 0, End_of_file\n";

const char* kPickerDefinitions =
    ".Patch Names\r\n\r\n"
    "[Piano Set]\r\n0=Grand Piano\r\n1=Bright Piano\r\n\r\n"
    "[Strings Set]\r\n0=Violins\r\n3=Pizzicato Strings\r\n\r\n"
    ".Instrument Definitions\r\n\r\n"
    "[Test Synth]\r\nPatch[0]=Piano Set\r\nPatch[128]=Strings Set\r\n";

class ConsolePatchPickersUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("midicsv");
        const std::string song = talvotest::ConsoleSong(home, kPickerSong);
        ASSERT_FALSE(song.empty());
        project = home.file("pick.tvp");
        std::string error;
        const std::string program = talvotest::ProgramWithInstruments(programDir, kPickerDefinitions, "Test Synth");
        ui = talvotest::OpenConsole(program, home, song, project, &error);
        ASSERT_TRUE(ui) << error;
        ASSERT_TRUE(ui->WaitWindow("miditrackstrip")) << ui->WindowList();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    bool Save() { return talvotest::SaveChangedProject(*ui, project); }
    // A save whether or not the project was marked: the track window's title unmarked after it.
    bool SaveUnmarked() { return ui->WaitIdle() && ui->Key("ctrl+s") && ui->WaitIdle() && ui->WaitWindow("pick.tvp - Track"); }
    std::string Saved() { return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project)); }
    std::string MidiOfSave(const std::string& name) { return talvotest::MidiOfProject(home, project, name); }

    talvotest::TempDir home, programDir;
    std::string project;
    std::unique_ptr<UiSession> ui;
};

// The lowest row of the list holding text (dark pixels), -1 when none.
int PickerLowestInk(const UiScreenshot& shot, const UiWindow& list) {
    int lowest = -1;
    for (int y = list.y + 2; y < list.y + list.height - 2; ++y)
        for (int x = list.x + 2; x < list.x + list.width - 2; ++x) {
            const uint32_t c = shot.At(x, y);
            if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 200) {
                lowest = y;
                break;
            }
        }
    return lowest;
}

TEST_F(ConsolePatchPickersUi, TheBrowserFromAPickerSetsBankAndPatchAsOneStep) {
    // Row 4 (channel, bank, patch) shown by its button at the foot of the label column.
    const UiWindow labels = ui->WaitWindow("modulelabels");
    ASSERT_TRUE(labels) << ui->WindowList();
    ASSERT_TRUE(ui->Click(labels.x + labels.width / 4, labels.y + labels.height - 2 - 4 * 16 - 8) && ui->WaitIdle()) << ui->Error();
    const UiWindow pane = ui->WaitWindow("trackpane");
    const UiWindow strip = ui->WaitWindow("miditrackstrip");
    ASSERT_TRUE(pane && strip) << ui->WindowList();
    // Row 4 stands above rows 0, 9, 1, 2 and 3 (19, 34, 171, 23 and 34 pixels) from 40 pixels
    // above the pane's foot; in it the channel selector, the bank picker 2 pixels under it and
    // the patch picker 4 pixels under that, each 18 pixels high.
    const int top4 = pane.y + pane.height - 40 - 19 - 34 - 171 - 23 - 34 - 171;
    const int bankY = top4 + 4 + 18 + 2 + 9, patchY = top4 + 4 + 18 + 2 + 18 + 4 + 9;
    ASSERT_TRUE(SaveUnmarked()) << ui->Error() << ui->WindowList();
    const std::string before = Saved();

    // Tried and cancelled: the track keeps its bank and patch, the project stays unmarked.
    ASSERT_TRUE(ui->Click(strip.CentreX(), bankY)) << ui->Error();
    UiWindow list = ui->WaitWindow("Patches");
    ASSERT_TRUE(list && ui->WaitWindow("Patch Browser")) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const int fullList = PickerLowestInk(ui->Screenshot(), list);
    ASSERT_GT(fullList, list.y) << "the four named patches are listed";
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Patch Browser")) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("pick.tvp - Track").empty()) << "a cancelled browser changes nothing";

    // Searched and chosen from the patch picker.
    ASSERT_TRUE(ui->Click(strip.CentreX(), patchY)) << ui->Error();
    list = ui->WaitWindow("Patches");
    ASSERT_TRUE(list) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle() && ui->Type("pizz")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the list narrowed", [&] {
        const int lowest = PickerLowestInk(ui->Screenshot(), list);
        return lowest > list.y && lowest < fullList - 8;
    })) << ui->Error();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->WaitIdle() && ui->Key("Return") && ui->WaitNoWindow("Patch Browser"))
        << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("pick.tvp* - Track")) << "the choice marks the project";
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string chosen = Saved();
    EXPECT_TRUE(chosen != before);
    const std::string midi = MidiOfSave("chosen.mid");
    EXPECT_NE(midi.find("Control_c, 0, 0, 1"), std::string::npos) << midi;
    EXPECT_NE(midi.find("Control_c, 0, 32, 0"), std::string::npos) << midi;
    EXPECT_NE(midi.find("Program_c, 0, 3"), std::string::npos) << midi;

    // One step: undone, the save before it; redone, the choice again.
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == before) << "undo gives the bank and patch back";
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(Saved() == chosen);
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
}

}  // namespace
