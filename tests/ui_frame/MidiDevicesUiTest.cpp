// Options > MIDI Devices as a user drives it, over in-process devices the test names: the move-
// to-top button ordering the outputs, OK reopening the ports in list order (the settings file and
// a played note show it), the no-output warning keeping the dialog open, Cancel then putting the
// earlier ports back, and the warning's box turning the warning off even when cancelled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}


// The section's keys and values as crudini lists them ("key = value"), a line each.
std::vector<std::string> IniSection(const std::string& file, const std::string& section) {
    return talvotest::ToolLines(("crudini --format=ini --get '" + file + "' '" + section + "' 2>/dev/null | grep = "));
}

class MidiDevicesUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("crudini");
        song = home.file("ports-song.mid");
        talvotest::WriteOneNoteSong(song);
        redozo = home.file("REDOZO.INI");
        std::ofstream(redozo) << "[MIDI Output Devices]\n0=Port A\nMaxOutPort=0\n"
                              << "[MIDI Input Devices]\n0=Keys A\nMaxInPort=0\n";
        capture = home.file("midi-capture.txt");
        arrivals = home.file("midi-arrivals.txt");
        std::ofstream(arrivals).flush();
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_MIDI_OUTPUTS", "Port A;Port B;Port C;Port D");
        ui->SetEnvironment("TALVO_MIDI_INPUTS", "Keys A;Keys B");
        ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("ports-song")) << ui->Error();
    }
    void TearDown() override {
        if (ui && ui->IsRunning()) {
            EXPECT_EQ(ui->Quit(), 0) << ui->Error();
        }
    }

    // Opens the dialog; the output list's window.
    UiWindow OpenDialog() {
        EXPECT_TRUE(ui->OpenMenu("od")) << ui->Error();
        EXPECT_TRUE(ui->WaitWindow("MIDI Devices")) << ui->Error() << ui->WindowList();
        UiWindow list;
        EXPECT_TRUE(ui->WaitFor("the output list", [&] {
            for (const UiWindow& w : ui->FindWindows(""))
                if (ui->WindowItems(w.id).find("Port B\n") != std::string::npos) return (list = w).id != 0;
            return false;
        })) << ui->WindowList();
        return list;
    }
    std::vector<std::string> Outputs() { return IniSection(redozo, "MIDI Output Devices"); }

    talvotest::TempDir home;
    std::string song, redozo, capture, arrivals;
    std::unique_ptr<UiSession> ui;
};

// A device plugged in while the program runs is offered, and chosen opens and is kept as the
// others are. The dialog reads the lists as it opens, so it is opened until it shows them.
TEST_F(MidiDevicesUi, ADevicePluggedInWhileRunningIsOfferedAndKept) {
    std::ofstream(arrivals, std::ios::app) << "out Port E\nin Keys C\n";
    UiWindow inputs, outputs;
    ASSERT_TRUE(ui->WaitFor("the plugged-in devices offered", [&] {
        if (!ui->OpenMenu("od") || !ui->WaitWindow("MIDI Devices")) return false;
        inputs = outputs = UiWindow();
        ui->WaitFor("the lists", [&] {
            for (const UiWindow& w : ui->FindWindows("")) {
                const std::string items = ui->WindowItems(w.id);
                if (items.find("Keys B\n") != std::string::npos) inputs = w;
                if (items.find("Port B\n") != std::string::npos) outputs = w;
            }
            return inputs && outputs;
        });
        const bool offered = inputs && outputs && ui->WindowItems(outputs.id).find("Port E\n") != std::string::npos &&
                             ui->WindowItems(inputs.id).find("Keys C\n") != std::string::npos;
        if (!offered && ui->Key("Escape")) ui->WaitNoWindow("MIDI Devices");
        return offered;
    })) << ui->Error() << ui->WindowList();
    // Listed after the devices there were: their order, and the numbers open ports go by, stay.
    const std::vector<std::string> outRows = talvotest::SplitLines(ui->WindowItems(outputs.id));
    const std::vector<std::string> inRows = talvotest::SplitLines(ui->WindowItems(inputs.id));
    ASSERT_FALSE(outRows.empty());
    EXPECT_EQ(outRows.front(), "Port A");
    EXPECT_EQ(outRows.back(), "Port E");
    EXPECT_EQ(inRows, (std::vector<std::string>{"Keys A", "Keys B", "Keys C"}));
    // Both chosen beside the open ones, OK.
    ASSERT_TRUE(ui->Key("alt+i End space alt+o End space")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+o Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error() << ui->WindowList();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"0 = Port A", "1 = Port E", "MaxOutPort = 1"})) << ReadAll(redozo);
    EXPECT_EQ(IniSection(redozo, "MIDI Input Devices"), (std::vector<std::string>{"0 = Keys A", "1 = Keys C", "MaxInPort = 1"}))
        << ReadAll(redozo);
    // Opened again, the dialog shows them open: first among the outputs, after Port A.
    const UiWindow again = OpenDialog();
    ASSERT_TRUE(again);
    const std::vector<std::string> reopened = talvotest::SplitLines(ui->WindowItems(again.id));
    ASSERT_GE(reopened.size(), 2u);
    EXPECT_EQ(reopened[0], "Port A");
    EXPECT_EQ(reopened[1], "Port E");
    ASSERT_TRUE(ui->Key("Escape")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error();
}

TEST_F(MidiDevicesUi, MoveToTopOrdersTheOutputsAndOkOpensThemInThatOrder) {
    const UiWindow list = OpenDialog();
    ASSERT_TRUE(list);
    // The open output first, then the others as the system lists them (its mapper and synth too).
    const std::vector<std::string> rows = talvotest::SplitLines(ui->WindowItems(list.id));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "Port A");
    std::vector<std::string> ports;
    for (const std::string& row : rows)
        if (row.rfind("Port ", 0) == 0) ports.push_back(row);
    EXPECT_EQ(ports, (std::vector<std::string>{"Port A", "Port B", "Port C", "Port D"}));
    const size_t c = std::find(rows.begin(), rows.end(), "Port C") - rows.begin();
    ASSERT_LT(c, rows.size());
    // Port C chosen beside Port A, then moved up under it; the rest keep their order.
    std::string keys = "alt+o Home";
    for (size_t k = 0; k < c; ++k) keys += " Down";
    ASSERT_TRUE(ui->Key(keys + " space")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+m")) << ui->Error();
    std::vector<std::string> moved = rows;
    moved.erase(moved.begin() + static_cast<long>(c));
    moved.insert(moved.begin() + 1, "Port C");
    ASSERT_TRUE(ui->WaitFor("the moved outputs", [&] { return talvotest::SplitLines(ui->WindowItems(list.id)) == moved; }))
        << ui->WindowItems(list.id);
    // Return on the list, not on the button that has the focus now.
    ASSERT_TRUE(ui->Key("alt+o Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error() << ui->WindowList();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"0 = Port A", "1 = Port C", "MaxOutPort = 1"})) << ReadAll(redozo);
    EXPECT_EQ(IniSection(redozo, "MIDI Input Devices"), (std::vector<std::string>{"0 = Keys A", "MaxInPort = 0"}));

    // The dialog opened again lists the open outputs in port order, first.
    const UiWindow again = OpenDialog();
    ASSERT_TRUE(again);
    EXPECT_EQ(talvotest::SplitLines(ui->WindowItems(again.id)), moved);
    ASSERT_TRUE(ui->Key("Escape")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error();

    // The song's note (port 1 of the track, the first output) reaches Port A, the reopened port.
    ASSERT_TRUE(ui->Key("space")) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the note on Port A", [&] {
        for (const std::string& line : talvotest::SplitLines(ReadAll(capture)))
            if (line.rfind("0 ", 0) == 0 && line.find(" 90 3C 64") != std::string::npos) return true;
        return false;
    })) << ReadAll(capture);
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
}

TEST_F(MidiDevicesUi, TheNoOutputWarningKeepsTheDialogAndCancelPutsThePortsBack) {
    const std::string store = home.path() + "/HKEY_CURRENT_USER.registry";
    ASSERT_TRUE(OpenDialog());
    // Port A unchosen: no output at all.
    ASSERT_TRUE(ui->Key("alt+o Home space Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("No MIDI Output")) << ui->Error() << ui->WindowList();
    // OK in the warning: back in the ports dialog, the empty choice already applied.
    ASSERT_TRUE(ui->Key("Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("No MIDI Output")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("MIDI Devices")) << ui->Error();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"MaxOutPort = -1"})) << ReadAll(redozo);
    // Cancel: the ports the dialog found are open and saved again.
    ASSERT_TRUE(ui->Key("Escape")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error();
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"0 = Port A", "MaxOutPort = 0"})) << ReadAll(redozo);

    // The warning's box ticked and the warning cancelled: the dialog closes, warnings are off.
    ASSERT_TRUE(OpenDialog());
    ASSERT_TRUE(ui->Key("alt+o Home space Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("No MIDI Output")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+d Escape")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error() << ui->WindowList();
    std::string stored = ReadAll(store);
    for (char& c : stored) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(stored.find("\"warn about midi\" dword 0x00000000"), std::string::npos) << stored;
    EXPECT_EQ(Outputs(), (std::vector<std::string>{"MaxOutPort = -1"})) << ReadAll(redozo);

    // With warnings off, OK with nothing chosen simply closes.
    ASSERT_TRUE(OpenDialog());
    ASSERT_TRUE(ui->Key("Return")) << ui->Error();
    ASSERT_TRUE(ui->WaitNoWindow("MIDI Devices")) << ui->Error() << ui->WindowList();
    EXPECT_TRUE(ui->FindWindows("No MIDI Output").empty());
}

}  // namespace

namespace {

// Record of a MIDI track with MIDI inputs on the system but none open: the no-input warning
// first, whether the track is armed or, with none armed, current; cancelled, nothing records
// (there is nothing to record from) and nothing more is said; its box ticked turns the warning
// off even though the warning is cancelled, and the devices dialog is not shown. Warnings off,
// Record says plainly that nothing can be recorded.
TEST(MidiDevicesRecordUi, RecordWithNoInputOpenWarnsUntilTheBoxIsTicked) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("record-song.mid");
    talvotest::WriteEightSecondSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Port A\nMaxOutPort=0\n[MIDI Input Devices]\nMaxInPort=-1\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_OUTPUTS", "Port A");
    ui.SetEnvironment("TALVO_MIDI_INPUTS", "Keys A");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("record-song")) << ui.Error();
    const auto recording = [&] {
        bool on = true;
        if (!ui.OpenMenu("t")) return true;
        for (const talvotest::UiMenuItem& i : ui.WaitMenu("Re&cord"))
            if (i.text == "Re&cord") on = i.checked;
        ui.Key("Escape Escape");
        return !ui.WaitMenuClosed() || on;
    };
    // Nothing armed: the current track would record. Cancelled, nothing starts.
    ASSERT_TRUE(ui.Key("r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("No MIDI Input")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("No MIDI Input") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("no MIDI input is open").empty()) << "told once";
    EXPECT_FALSE(recording());
    // The MIDI track armed.
    ASSERT_TRUE(ui.OpenMenu("kr") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Key("r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("No MIDI Input")) << ui.Error() << ui.WindowList();
    ASSERT_TRUE(ui.Key("alt+d Escape")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("No MIDI Input") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.FindWindows("MIDI Devices").empty());
    EXPECT_FALSE(recording());
    std::string store = ReadAll(home.path() + "/HKEY_CURRENT_USER.registry");
    for (char& c : store) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(store.find("\"warn about midi\" dword 0x00000000"), std::string::npos) << store;
    // Warnings off: no offer to choose devices, only the plain word that nothing can be recorded.
    ASSERT_TRUE(ui.Key("r")) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("no MIDI input is open")) << ui.Error() << ui.WindowList();
    EXPECT_TRUE(ui.FindWindows("No MIDI Input").empty());
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("no MIDI input is open") && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(recording());
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();  // the arm changed the project
}

}  // namespace
