// The track properties and track output dialogs as a user runs them from the track pane's menu.
// While the properties dialog is open the channel and patch chosen are heard on the track's
// output (the MIDI capture of the virtual output); Cancel leaves the project as it was. OK makes
// every change one step of the undo history: the file written from the saved project carries the
// patch and the offsets, and undoing that step gives the first save back byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramWithInstruments.h"
#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/TrackWindowDump.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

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

// midicsv of the standard MIDI file written from the saved project by a second program.
std::string MidiOf(const talvotest::TempDir& home, const std::string& project, const std::string& name) {
    const talvotest::TempDir other;
    const std::string out = home.file(name);
    const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                         project + "' --save-as '" + out + "' --quit");
    if (!run.Ok()) return "export failed";
    return talvotest::ToolOutput("midicsv '" + out + "'");
}

// The program changes the virtual output was sent, as "status patch" in hex, in the order sent.
std::vector<std::string> ProgramChanges(const std::string& capture) {
    std::vector<std::string> out;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string port, ms, status, data;
        if (!(words >> port >> ms >> status >> data)) continue;
        if (status.size() == 2 && status[0] == 'C') out.push_back(status + " " + data);
    }
    return out;
}

struct Pane {
    UiSession& ui;
    UiWindow Strip(const std::string& name) {
        for (const UiWindow& w : talvotest::ShownStrips(ui, {"Piano", "Bass"}))
            if (w.name == name) return w;
        return UiWindow{};
    }
    // The strip made the current one by a click on its number box, the pane's menu opened below
    // the strips, then the item chosen by its mnemonic.
    bool Command(const std::string& strip, const std::string& item, const std::string& key) {
        const UiWindow s = Strip(strip), pane = ui.WaitWindow("Tracks");
        if (!s || !pane) return false;
        return ui.Click(s.x + 17, s.y + s.height - 4) && ui.WaitIdle() &&
               ui.Click(pane.x + pane.width / 2, pane.y + pane.height - 30, 3) && !ui.WaitMenu(item).empty() &&
               ui.Key(key);
    }
    // A field of the open dialog by the mnemonic of its label: its whole text replaced.
    bool Field(const std::string& mnemonic, const std::string& text) {
        return ui.Key("alt+" + mnemonic) && ui.Key("ctrl+a") && ui.Type(text);
    }
};

class TrackPropertiesDialogUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("midicsv");
        const std::string csv = home.file("song.csv"), song = home.file("song.mid");
        std::ofstream(csv) << kSong;
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        // The first virtual output is the program's MIDI output, where the tracks play.
        std::ofstream(home.file("REDOZO.INI"))
            << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
            << "[MIDI Input Devices]\n0=Virtual MIDI In 1\nMaxInPort=0\n";
        capture = home.file("midi-capture.txt");
        ui = std::make_unique<UiSession>(Program(), home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui->SetDeadline(20000);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("song.mid - Track")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        project = home.file("props.tvp");
        ASSERT_TRUE(SaveAs(*ui, project)) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("props.tvp - Track")) << ui->Error();
    }
    // The program run: the built one, or a copy of it with instruments beside it.
    virtual std::string Program() { return TALVO_APP_PROGRAM; }
    // The file written from the first save (a second program's start: only where a test needs it).
    void ExportFirstSave() {
        before = MidiOf(home, project, "before.mid");
        ASSERT_NE(before, "export failed");
    }
    void TearDown() override {
        if (!ui || !ui->IsRunning()) return;
        if (ui->FindWindows("props.tvp* - Track").empty()) {
            EXPECT_EQ(ui->Quit(), 0) << ui->Error();
        } else {
            EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
        }
    }

    talvotest::TempDir home;
    std::string capture, project, before;
    std::unique_ptr<UiSession> ui;
};

TEST_F(TrackPropertiesDialogUi, PreviewsWhileOpenCancelRestoresAndOkIsOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(ExportFirstSave());
    Pane pane{*ui};
    // The dialog of the second track, headed by its number and name.
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    EXPECT_TRUE(ui->WaitWindow("Track 2: Bass")) << ui->WindowList();
    // Channel 3 and the first patch of the list: heard at once on channel 3.
    const size_t sentBefore = ProgramChanges(capture).size();
    ASSERT_TRUE(ui->Key("alt+h") && ui->Key("Down")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+p") && ui->Key("Down") && ui->Key("Down")) << ui->Error();
    ASSERT_TRUE(pane.Field("k", "12") && pane.Field("v", "-7")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the patch preview", [&] {
        const std::vector<std::string> sent = ProgramChanges(capture);
        return sent.size() > sentBefore && sent.back() == "C2 01";
    })) << ReadAll(capture);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("props.tvp - Track").empty()) << "Cancel leaves the project unmodified";
    // The dialog opened again shows what the track had: channel 2, no offsets. The input menu
    // dismissed and OK change nothing either.
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    EXPECT_TRUE(ui->FindWindows("12").empty() && ui->FindWindows("-7").empty() && ui->FindWindows("3").empty())
        << ui->WindowList();
    EXPECT_FALSE(ui->FindWindows("2").empty()) << ui->WindowList();
    const UiWindow input = ui->WaitWindow("(none)");
    ASSERT_TRUE(input && ui->Click(input.CentreX(), input.CentreY()) && !ui->WaitMenu().empty()) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->Click(ok.CentreX(), ok.CentreY()) && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("props.tvp - Track").empty()) << "nothing changed, no step was made";

    // OK: patch typed as 200 (cut to 127), key offset +12, time offset 960.
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(pane.Field("p", "200") && pane.Field("k", "12") && pane.Field("t", "960")) << ui->Error();
    ASSERT_TRUE(pane.Field("n", "Lead")) << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "OK marks the project";
    ASSERT_TRUE(ui->WaitWindow("Lead")) << "the strip shows the new name";
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    const std::string after = MidiOf(home, project, "after.mid");
    EXPECT_NE(after.find("3, 0, Program_c, 1, 127"), std::string::npos) << after;
    EXPECT_NE(after.find("3, 0, Title_t, \"Lead\""), std::string::npos) << after;
    EXPECT_EQ(before.find("Program_c"), std::string::npos) << before;

    // One step: undo gives the first save back, redo the second.
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    EXPECT_EQ(MidiOf(home, project, "undone.mid"), before);
    EXPECT_TRUE(ReadAll(home.file("undone.mid")) == ReadAll(home.file("before.mid")));
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    EXPECT_EQ(MidiOf(home, project, "redone.mid"), after);
}

// A patch text that does not begin with a digit is no patch.
TEST_F(TrackPropertiesDialogUi, APatchTypedWithoutADigitIsNone) {
    Pane pane{*ui};
    ASSERT_TRUE(pane.Command("Piano", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(pane.Field("p", "5") && ui->Key("Return") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    EXPECT_NE(MidiOf(home, project, "five.mid").find("2, 0, Program_c, 0, 5"), std::string::npos);
    ASSERT_TRUE(pane.Command("Piano", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(pane.Field("p", "x5") && ui->Key("Return") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    EXPECT_EQ(MidiOf(home, project, "none.mid").find("Program_c"), std::string::npos);
}

// The output dialog: a MIDI port chosen for the current track, one undo step; the properties
// dialog shows the track's port.
TEST_F(TrackPropertiesDialogUi, TheOutputDialogSetsTheMidiPortAsOneUndoStep) {
    Pane pane{*ui};
    const auto portShown = [&](const std::string& port) {
        if (!pane.Command("Bass", "Track &Properties...", "p") || !ui->WaitWindow("Track Properties")) return false;
        const bool shown = static_cast<bool>(ui->WaitWindow(port));
        return ui->Key("Escape") && ui->WaitNoWindow("Track Properties") && shown;
    };
    ASSERT_TRUE(portShown("1-Virtual MIDI Out 1")) << ui->WindowList();
    ASSERT_TRUE(pane.Command("Bass", "Track Po&rt...", "r")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Output")) << ui->Error();
    // The MIDI list offers the output ports by number; nothing is chosen at first.
    ASSERT_TRUE(ui->Key("alt+m") && ui->Key("Down") && ui->Key("Down")) << ui->Error();
    EXPECT_TRUE(ui->WaitWindow("2-Virtual MIDI Out 2")) << ui->WindowList();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Track Output")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "the change marks the project";
    EXPECT_TRUE(portShown("2-Virtual MIDI Out 2")) << ui->WindowList();
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(portShown("1-Virtual MIDI Out 1")) << "undone";
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(portShown("2-Virtual MIDI Out 2")) << "redone";
}

// The sources page: both tracks selected in its list get every channel of the MIDI input from the
// button's menu; OK makes it one undo step, and the tracks' own dialogs show the input.
TEST_F(TrackPropertiesDialogUi, TheSourcesPageSetsTheInputOfTheSelectedTracks) {
    Pane pane{*ui};
    const std::string omni = "Virtual MIDI In 1 - Omni";
    const auto inputShown = [&](const std::string& strip, const std::string& input) {
        if (!pane.Command(strip, "Track &Properties...", "p") || !ui->WaitWindow("Track Properties")) return false;
        const bool shown = static_cast<bool>(ui->WaitWindow(input));
        return ui->Key("Escape") && ui->WaitNoWindow("Track Properties") && shown;
    };
    ASSERT_TRUE(inputShown("Bass", "(none)")) << ui->WindowList();
    ASSERT_TRUE(pane.Command("Bass", "Track &Sources...", "s")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Sources")) << ui->Error();
    // The list has the focus: the first row, then the second one too.
    ASSERT_TRUE(ui->Key("Down") && ui->Key("Home") && ui->Key("shift+End") && ui->WaitIdle()) << ui->Error();
    const UiWindow button = ui->WaitWindow("(none)");
    ASSERT_TRUE(button) << ui->WindowList();
    ASSERT_TRUE(ui->Click(button.CentreX(), button.CentreY())) << ui->Error();
    ASSERT_FALSE(ui->WaitMenu("Virtual MIDI In 1").empty()) << ui->Error();
    ASSERT_TRUE(ui->Key("Down") && ui->Key("Down") && ui->Key("Right") && !ui->WaitMenu("All Channels").empty() &&
                ui->Key("Return") && ui->WaitMenuClosed())
        << ui->Error();
    EXPECT_TRUE(ui->WaitWindow(omni)) << ui->WindowList();
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->Click(ok.CentreX(), ok.CentreY()) && ui->WaitNoWindow("Track Sources")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "the change marks the project";
    EXPECT_TRUE(inputShown("Piano", omni));
    EXPECT_TRUE(inputShown("Bass", omni));
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(inputShown("Piano", "(none)")) << "one step undoes both";
    EXPECT_TRUE(inputShown("Bass", "(none)"));
}

// The swatch beside each colour button shows the colour OK would give the track: a colour picked
// (201, 11, 21) exactly; with the preset box checked again the preset's colour instead, and
// another preset chosen another colour.
TEST_F(TrackPropertiesDialogUi, TheSwatchesShowTheColoursTheTrackWouldGet) {
    Pane pane{*ui};
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p") && ui->WaitWindow("Track Properties")) << ui->Error();
    const UiWindow button = ui->WaitWindow("Colour &1...");
    ASSERT_TRUE(button) << ui->WindowList();
    // Inside the swatch: the 24 dialog units left of the button's 4-unit gap.
    const int x = button.x - 16, y = button.CentreY();
    const auto swatch = [&] { return ui->PixelAt(x, y); };
    const uint32_t preset = swatch(), picked = 201u | 11u << 8 | 21u << 16;  // a COLORREF
    // The dialog's own face just under the swatch (the gap above the OK row): the swatch is not it.
    EXPECT_NE(preset, ui->PixelAt(x, button.y + button.height + 3)) << std::hex << preset;
    ASSERT_TRUE(ui->Key("alt+1") && ui->WaitWindow("Color")) << ui->Error();
    ASSERT_TRUE(pane.Field("r", "201") && pane.Field("g", "11") && pane.Field("u", "21")) << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Color")) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the picked colour shown", [&] { return swatch() == picked; }))
        << std::hex << swatch();
    // The preset box checked again: the preset's colour; the next preset: another one.
    ASSERT_TRUE(ui->Key("alt+c") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the preset's colour again", [&] { return swatch() == preset; })) << std::hex << swatch();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the next preset's colour", [&] { return swatch() != preset && swatch() != picked; }))
        << std::hex << swatch();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
}

// A colour preset chosen in the dialog is the track's on OK: the project saved and opened again
// in a program of its own shows that preset in the track's dialog and its colour in the swatch,
// while the other track keeps its own.
TEST_F(TrackPropertiesDialogUi, APresetChosenIsTheTracksOnOkAndComesBackWithTheSave) {
    // The track's dialog opened by the program running now, and the swatch of its first colour.
    const auto openDialog = [&](const std::string& strip, uint32_t* swatch) {
        if (!Pane{*ui}.Command(strip, "Track &Properties...", "p") || !ui->WaitWindow("Track Properties")) return false;
        const UiWindow button = ui->WaitWindow("Colour &1...");
        if (!button || !ui->WaitIdle()) return false;
        *swatch = ui->PixelAt(button.x - 16, button.CentreY());
        return true;
    };
    uint32_t own = 0, chosen = 0;
    ASSERT_TRUE(openDialog("Bass", &own)) << ui->Error();
    ASSERT_TRUE(ui->FindWindows("Preset 4").empty()) << "the track's own preset is another: " << ui->WindowList();
    // The preset box is checked: twice leaves it so with the focus, and the list after it.
    ASSERT_TRUE(ui->Key("alt+c") && ui->Key("alt+c") && ui->Key("Tab") && ui->Key("Home") && ui->Key("Down") &&
                ui->Key("Down") && ui->Key("Down"))
        << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Preset 4")) << ui->WindowList();
    const UiWindow button = ui->WaitWindow("Colour &1...");
    ASSERT_TRUE(ui->WaitFor("the chosen preset's colour", [&] {
        chosen = ui->PixelAt(button.x - 16, button.CentreY());
        return chosen != own;
    })) << std::hex << own;
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    EXPECT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "the preset marks the project";
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    ASSERT_EQ(ui->Quit(), 0) << ui->Error();

    ui = std::make_unique<UiSession>(Program(), home.path(), std::vector<std::string>{project});
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp - Track") && ui->WaitIdle()) << ui->Error();
    uint32_t shown = 0;
    ASSERT_TRUE(openDialog("Bass", &shown)) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("Preset 4").empty()) << ui->WindowList();
    EXPECT_EQ(shown, chosen) << std::hex << shown << " for " << chosen;
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(openDialog("Piano", &shown)) << ui->Error();
    EXPECT_TRUE(ui->FindWindows("Preset 4").empty()) << ui->WindowList();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
}

// A colour of the track's own from the colour picker: OK keeps it, the picker opened again starts
// from it, and undo gives the track its preset colour back.
TEST_F(TrackPropertiesDialogUi, AColourChosenInThePickerIsTheTracksOwnAndUndoable) {
    Pane pane{*ui};
    // The picker of the first colour from the properties dialog; shown: its red, green and blue.
    const auto openPicker = [&] {
        return pane.Command("Bass", "Track &Properties...", "p") && ui->WaitWindow("Track Properties") &&
               ui->Key("alt+1") && ui->WaitWindow("Color");
    };
    const auto closeBoth = [&] {
        return ui->Key("Escape") && ui->WaitNoWindow("Color") && ui->Key("Escape") &&
               ui->WaitNoWindow("Track Properties");
    };
    const auto shows = [&](const char* r, const char* g, const char* b) {
        return !ui->FindWindows(r).empty() && !ui->FindWindows(g).empty() && !ui->FindWindows(b).empty();
    };
    ASSERT_TRUE(openPicker()) << ui->Error();
    ASSERT_TRUE(pane.Field("r", "201") && pane.Field("g", "11") && pane.Field("u", "21")) << ui->Error();
    const UiWindow pick = ui->WaitWindow("OK");
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Color")) << ui->Error();
    (void)pick;
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->Click(ok.CentreX(), ok.CentreY()) && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "the colour marks the project";
    ASSERT_TRUE(openPicker()) << ui->Error();
    EXPECT_TRUE(shows("201", "11", "21")) << ui->WindowList();
    ASSERT_TRUE(closeBoth()) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(openPicker()) << ui->Error();
    EXPECT_FALSE(shows("201", "11", "21")) << "undone: the preset's colour again";
    ASSERT_TRUE(closeBoth()) << ui->Error();
}

// Two banks of named patches on the first output's channels.
const char* kBrowserDefinitions =
    ".Patch Names\r\n\r\n"
    "[Piano Set]\r\n0=Grand Piano\r\n1=Bright Piano\r\n\r\n"
    "[Strings Set]\r\n0=Violins\r\n3=Pizzicato Strings\r\n\r\n"
    ".Instrument Definitions\r\n\r\n"
    "[Test Synth]\r\nPatch[0]=Piano Set\r\nPatch[128]=Strings Set\r\n";

class TrackPropertiesBrowserUi : public TrackPropertiesDialogUi {
protected:
    std::string Program() override { return talvotest::ProgramWithInstruments(programDir, kBrowserDefinitions, "Test Synth"); }
    talvotest::TempDir programDir;
};

// The dialog's browser lists the instrument's names by name (Bright Piano, Grand Piano, Pizzicato
// Strings, Violins); a row tried is heard on the track; Cancel there keeps the dialog's patch,
// OK puts the row's bank and patch in the dialog, and the dialog's OK makes them the track's as
// one undo step: the file written from the save selects bank 128 (controller 0 value 1,
// controller 32 value 0) and program 3 on the track's channel 2.
TEST_F(TrackPropertiesBrowserUi, TheBrowserChoosesTheBankAndPatchOfTheDialog) {
    ASSERT_NO_FATAL_FAILURE(ExportFirstSave());
    Pane pane{*ui};
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p") && ui->WaitWindow("Track Properties")) << ui->Error();
    const auto browse = [&] {
        return ui->Key("alt+w") && ui->WaitWindow("Patch Browser") && ui->WaitWindow("Patches") && ui->WaitIdle();
    };
    // Tried and cancelled: the dialog's patch is still none.
    ASSERT_TRUE(browse()) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Patch Browser")) << ui->Error();
    EXPECT_TRUE(ui->FindWindows("Bright Piano").empty()) << ui->WindowList();
    // The third row by name, tried (heard on channel 2) and taken.
    const size_t sentBefore = ProgramChanges(capture).size();
    ASSERT_TRUE(browse()) << ui->Error();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->Key("Down") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the row heard", [&] {
        const std::vector<std::string> sent = ProgramChanges(capture);
        return sent.size() > sentBefore && sent.back() == "C1 03";
    })) << ReadAll(capture);
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Patch Browser")) << ui->Error();
    EXPECT_TRUE(ui->WaitWindow("Pizzicato Strings")) << ui->WindowList();
    EXPECT_TRUE(ui->WaitWindow("128-Strings Set")) << ui->WindowList();
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->Click(ok.CentreX(), ok.CentreY()) && ui->WaitNoWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("props.tvp* - Track")) << "OK marks the project";
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    const std::string after = MidiOf(home, project, "after.mid");
    for (const char* row : {"3, 0, Control_c, 1, 0, 1", "3, 0, Control_c, 1, 32, 0", "3, 0, Program_c, 1, 3"})
        EXPECT_NE(after.find(row), std::string::npos) << row << "\n" << after;
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save(*ui, project)) << ui->Error();
    EXPECT_EQ(MidiOf(home, project, "undone.mid"), before);
}

// The browser button says what it does in its tip while the pointer rests on it.
TEST_F(TrackPropertiesBrowserUi, TheBrowseButtonsTipSaysWhatItDoes) {
    Pane pane{*ui};
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p") && ui->WaitWindow("Track Properties")) << ui->Error();
    const UiWindow browse = ui->WaitWindow("Bro&wse...");
    ASSERT_TRUE(browse) << ui->WindowList();
    EXPECT_TRUE(ui->FindWindows("Choose the patch from the instrument's lists").empty()) << "no tip before the pointer";
    ASSERT_TRUE(ui->MouseMove(browse.CentreX(), browse.CentreY())) << ui->Error();
    EXPECT_TRUE(ui->WaitWindow("Choose the patch from the instrument's lists")) << ui->WindowList();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
}

// The dialog's Instruments button assigns instruments from the track's own output and channel
// (the second channel of the first output is the selected row): "<default>" chosen there and kept
// as the defaults (the box is checked from the start) replaces the second channel's "Test Synth"
// in the assignment file beside the program and leaves the others'.
TEST_F(TrackPropertiesBrowserUi, TheInstrumentsButtonAssignsFromTheTracksOutputAndChannel) {
    Pane pane{*ui};
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p") && ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+u") && ui->WaitWindow("Assign Instruments") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+u") && ui->Key("Home") && ui->WaitIdle()) << ui->Error();
    // "Save as defaults" is checked from the start.
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Assign Instruments")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    const std::string map = ReadAll(programDir.file("program/INSTRMAP.INI"));
    const auto line = [&](const std::string& text) { return ("\n" + map).find("\n" + text + "\r\n") != std::string::npos; };
    EXPECT_TRUE(line("0=Test Synth")) << map;
    EXPECT_FALSE(line("1=Test Synth")) << map;
    EXPECT_TRUE(line("2=Test Synth")) << map;
}

}  // namespace

namespace {

// The main window asked to close (the window manager's close message) while a track dialog runs,
// with the dialog's preview on the track: the dialog keeps the window, and still answers; its
// Cancel puts the track back. The program's exit path (a terminating signal) under a dialog ends
// the dialog first, as cancelled, then the program, with nothing left using the closed project.
TEST_F(TrackPropertiesDialogUi, ClosingTheMainWindowUnderAnOpenTrackDialog) {
    Pane pane{*ui};
    const struct {
        const char *item, *key, *title, *change;
    } dialogs[] = {{"Track &Properties...", "p", "Track Properties", "alt+h Down"},
                   {"Track Po&rt...", "r", "Track Output", "alt+m Down"}};
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.title);
        ASSERT_TRUE(pane.Command("Bass", d.item, d.key)) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow(d.title)) << ui->Error();
        ASSERT_TRUE(ui->Key(d.change)) << ui->Error();
        ASSERT_TRUE(ui->RequestClose() && ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow(d.title)) << ui->WindowList();
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow(d.title)) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        EXPECT_FALSE(ui->FindWindows("props.tvp - Track").empty()) << "Cancel leaves the project unmodified";
    }
    ASSERT_TRUE(pane.Command("Bass", "Track &Properties...", "p")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+h") && ui->Key("Down") && pane.Field("k", "12")) << ui->Error();
    ASSERT_EQ(::kill(ui->Pid(), SIGTERM), 0);
    EXPECT_EQ(ui->WaitExit(), 0) << ui->Stderr();
}

}  // namespace
