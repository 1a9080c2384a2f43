// The MIDI track strip as a user meets it: under the title band the rows of its widget list
// (volume, pan, velocity trim, channel, bank, patch, key and time offsets, chorus, reverb). The
// choices made on it are heard at once on the track's output (the virtual output's capture), are
// saved with the project (the file written from the save, read with midicsv), and each is one
// step of the undo history.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiTabs.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kSizeButton = 16;
// The body's rows: 14 high, 2 apart, from 2 below the 18-pixel title band, 4 in from the left.
constexpr int kRowTop = 20, kRowHeight = 14, kRowStep = 16;

const char* kMidiStripSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Piano\"\n2, 0, Note_on_c, 0, 60, 100\n2, 480, Note_off_c, 0, 60, 0\n"
    "2, 480, End_track\n"
    "0, 0, End_of_file\n";

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string MenuList(const std::vector<talvotest::UiMenuItem>& items) {
    std::string out;
    for (const auto& i : items) out += "[" + i.text + (i.checked ? " *" : "") + "] ";
    return out;
}

// The capture's messages (status and data bytes in hex) from the line'th on.
std::vector<std::string> SentSince(const std::string& capture, size_t from) {
    std::vector<std::string> out;
    std::ifstream in(capture);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < from) continue;
        std::istringstream words(line);
        std::string port, ms, byte, message;
        if (!(words >> port >> ms)) continue;
        while (words >> byte) message += (message.empty() ? "" : " ") + byte;
        out.push_back(message);
    }
    return out;
}

// A saved project up to its file statistics (which count the time spent editing it).
std::string WithoutStatistics(const std::string& project) { return project.substr(0, project.find("FILESTATS")); }

size_t LinesOf(const std::string& capture) { return SentSince(capture, 0).size(); }

class MidiStripUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("midicsv");
        const std::string csv = home.file("song.csv"), song = home.file("song.mid");
        std::ofstream(csv) << kMidiStripSong;
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        // The keyboard on an input of its own: the virtual Out 1 loops back into In 1, and the
        // current track's echo would send everything it hears there out again, round and round.
        std::ofstream(home.file("REDOZO.INI"))
            << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
            << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        capture = home.file("midi-capture.txt");
        ui = std::make_unique<UiSession>(Program(), home.path(), std::vector<std::string>{song});
        ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui->SetDeadline(20000);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("song.mid - Track")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        project = home.file("strip.tvp");
        ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project))
            << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("strip.tvp - Track")) << ui->Error();
        ASSERT_TRUE(Maximize()) << ui->Error();
    }
    void TearDown() override {
        if (!ui || !ui->IsRunning()) return;
        if (ui->FindWindows("strip.tvp* - Track").empty()) {
            EXPECT_EQ(ui->Quit(), 0) << ui->Error();
        } else {
            EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
        }
    }
    virtual std::string Program() { return TALVO_APP_PROGRAM; }
    // "Midi Widgets" W0..W14 in the program's settings file, before the start.
    void WriteWidgetOrder(const std::vector<std::string>& order) {
        std::ofstream ini(home.file("FENWIRTH.INI"));
        ini << "[Midi Widgets]\n";
        for (size_t i = 0; i < order.size(); ++i) ini << "W" << i << "=" << order[i] << "\n";
    }
    // The Edit menu's first item (the undo step offered) and whether it is enabled.
    std::string UndoEntry() {
        return talvotest::EditMenuUndoEntry(*ui);
    }
    bool Maximize() {
        for (const UiWindow& w : ui->FindWindows("Piano"))
            if (w.name == "Piano") strip = w;
        if (!strip) return false;
        const int before = strip.height;
        if (!ui->Click(strip.x + strip.width - 2 - kSizeButton / 2, strip.y + 3 + 6)) return false;
        return ui->WaitFor("the strip maximized", [&] {
            for (const UiWindow& w : ui->FindWindows("Piano"))
                if (w.name == "Piano" && w.height > before) strip = w;
            return strip.height > before;
        });
    }
    int RowY(int row) const { return strip.y + kRowTop + kRowStep * row + kRowHeight / 2; }
    // The menu of the selector on the row (a double click on it); its items once open.
    std::vector<talvotest::UiMenuItem> OpenSelector(int row, const std::string& item, int x = 20) {
        if (!ui->DoubleClick(strip.x + x, RowY(row))) return {};
        return ui->WaitMenu(item);
    }
    bool Save() {
        const talvotest::FileStamp was = talvotest::FileStampOf(project);
        if (!ui->WaitIdle() || !ui->OpenMenu("fs") || !ui->WaitIdle()) return false;
        return ui->WaitFor("the save", [&] { return talvotest::FileStampOf(project) != was; });
    }
    // midicsv of the standard MIDI file a second program writes from the saved project.
    std::string MidiOfSave(const std::string& name) {
        const talvotest::TempDir other;
        const std::string out = home.file(name);
        const talvotest::ToolRun run = talvotest::RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" +
                                                             project + "' --save-as '" + out + "' --quit");
        if (!run.Ok()) return "export failed";
        return talvotest::ToolOutput("midicsv '" + out + "'");
    }

    talvotest::TempDir home;
    std::string capture, project;
    std::unique_ptr<UiSession> ui;
    UiWindow strip;
};

const talvotest::UiMenuItem* ItemOf(const std::vector<talvotest::UiMenuItem>& items, const std::string& text) {
    for (const auto& i : items)
        if (i.text == text) return &i;
    return nullptr;
}

// Rows of the default widget order that the strip shows: volume, pan, velocity trim, input,
// output, channel, bank, patch, key, time, chorus, reverb, then the snap-to-scale group's two.
enum MidiRow { kInputRow = 3, kChannelRow = 5, kBankRow = 6, kPatchRow = 7, kKeyRow = 8 };

// The input selector's menu lists the inputs the engine opened, as its project's record holds
// them: none, the one input opened (no "All Inputs" with one), then the presets and the filter.
TEST_F(MidiStripUi, TheInputMenuListsTheInputsTheEngineOpened) {
    const auto items = OpenSelector(kInputRow, "Virtual MIDI In 2");
    std::vector<std::string> texts;
    for (const auto& i : items) texts.push_back(i.separator ? "-" : i.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"None", "Virtual MIDI In 2", "-", "Input Presets", "Input &Filter..."}))
        << MenuList(items);
    const talvotest::UiMenuItem* input = ItemOf(items, "Virtual MIDI In 2");
    EXPECT_TRUE(input && input->popup) << MenuList(items);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
}

// Channel 3 and patch 5 from the selectors' menus, bank 1 and key offset +12 typed in place: each
// heard at once, each saved, each one step of the history; the menu opened and dismissed
// changes and sends nothing.
TEST_F(MidiStripUi, ChoicesAreHeardSavedAndUndoneStepByStep) {
    const std::string first = MidiOfSave("first.mid");
    ASSERT_NE(first, "export failed");
    // A menu dismissed: nothing sent, nothing changed.
    size_t sent = LinesOf(capture);
    auto patches = OpenSelector(kPatchRow, "(none)");
    ASSERT_EQ(patches.size(), 129u) << MenuList(patches);
    EXPECT_TRUE(patches[0].checked);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
    EXPECT_EQ(LinesOf(capture), sent) << ReadWhole(capture);
    EXPECT_FALSE(ui->FindWindows("strip.tvp - Track").empty()) << "the project is unchanged";

    // Channel 3: its item of the menu.
    const auto channels = OpenSelector(kChannelRow, "(none)");
    ASSERT_EQ(channels.size(), 17u) << MenuList(channels);
    const talvotest::UiMenuItem* three = nullptr;
    for (const auto& i : channels)
        if (i.text.rfind("3", 0) == 0) three = &i;
    ASSERT_TRUE(three) << MenuList(channels);
    EXPECT_TRUE(channels[1].checked) << "channel 1 is the track's";
    ASSERT_TRUE(ui->Click((three->left + three->right) / 2, (three->top + three->bottom) / 2) && ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp* - Track")) << "the choice marks the project";

    // Bank 1 typed in place (the selector's command key), then patch 5 from the menu by its text:
    // bank select and program change on channel 3 at once.
    sent = LinesOf(capture);
    ASSERT_TRUE(ui->Click(strip.x + 60, RowY(kBankRow)) && ui->Key("Return") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("ctrl+a") && ui->Type("1") && ui->Key("Return") && ui->WaitIdle()) << ui->Error();
    patches = OpenSelector(kPatchRow, "5");
    const talvotest::UiMenuItem* five = ItemOf(patches, "5");
    ASSERT_TRUE(five) << MenuList(patches);
    ASSERT_TRUE(ui->Click((five->left + five->right) / 2, (five->top + five->bottom) / 2) && ui->WaitMenuClosed())
        << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the program change", [&] {
        const auto now = SentSince(capture, sent);
        return !now.empty() && now.back() == "C2 05";
    })) << ReadWhole(capture);
    const auto patchSent = SentSince(capture, sent);
    const std::vector<std::string> expected{"B2 00 00", "B2 20 01", "C2 05"};
    EXPECT_TRUE(std::search(patchSent.begin(), patchSent.end(), expected.begin(), expected.end()) != patchSent.end())
        << ReadWhole(capture);

    // Key offset +12 typed in place.
    ASSERT_TRUE(ui->Click(strip.x + 20, RowY(kKeyRow)) && ui->Key("Return") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("ctrl+a") && ui->Type("12") && ui->Key("Return") && ui->WaitIdle()) << ui->Error();

    ASSERT_TRUE(Save()) << ui->Error();
    const std::string after = MidiOfSave("after.mid");
    for (const char* line : {"2, 0, Control_c, 2, 0, 0", "2, 0, Control_c, 2, 32, 1", "2, 0, Program_c, 2, 5"})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;

    // Played: the C4 comes out an octave up on channel 3.
    sent = LinesOf(capture);
    ASSERT_TRUE(ui->OpenMenu("tp")) << ui->Error();  // Transport > Play
    ASSERT_TRUE(ui->WaitFor("the note played", [&] {
        for (const std::string& m : SentSince(capture, sent))
            if (m.rfind("92 48", 0) == 0) return true;
        return false;
    })) << ReadWhole(capture);
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();

    // Four steps: undone, the first save again.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(MidiOfSave("undone.mid"), first);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(MidiOfSave("redone.mid"), after);
}

// The snap-to-scale group under the reverb bar: the scale selector on its row after the enable
// button's width, the button and the root selector below. Root F and the major scale from their
// menus, the button clicked on (its square filled): three steps that the saved project holds, and
// that undone give the first save back byte for byte (up to the file statistics, which count the
// editing time).
// The track properties dialog from the strip's menu: the channel chosen there shows on the strip
// while the dialog is open (its row drawn anew), and Cancel gives the strip its row back.
TEST_F(MidiStripUi, ThePropertiesDialogPreviewsOnTheStripAndCancelRestoresIt) {
    const auto channelRow = [&] {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        std::vector<uint32_t> pixels;
        for (int y = RowY(kChannelRow) - kRowHeight / 2; y < RowY(kChannelRow) + kRowHeight / 2; ++y)
            for (int x = strip.x + 4; x < strip.x + strip.width - 4; ++x) pixels.push_back(shot.At(x, y));
        return pixels;
    };
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const std::vector<uint32_t> before = channelRow();
    ASSERT_TRUE(ui->Click(strip.x + 17, strip.y + 9) && ui->WaitIdle() && ui->Click(strip.x + 17, strip.y + 9, 3) &&
                !ui->WaitMenu("Track &Properties...").empty() && ui->Key("p"))
        << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("Track Properties")) << ui->Error();
    ASSERT_TRUE(ui->Key("alt+h") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the strip's channel row redrawn", [&] { return channelRow() != before; }));
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Track Properties")) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the strip's channel row as it was", [&] { return channelRow() == before; }));
    EXPECT_FALSE(ui->FindWindows("strip.tvp - Track").empty()) << "Cancel leaves the project unmodified";
}

// The track tabs under the strip column choose the rows the strip's body shows: on I/O the
// input, output and channel come first, All gives the whole list back, and the tab chosen is
// kept with the project's layout (the project opened again shows the same tab and rows).
TEST_F(MidiStripUi, TheTrackTabsChooseTheRowsAndTheLayoutKeepsTheTab) {
    const std::string tabs = "Track Tabs:";
    std::string seen;
    ASSERT_TRUE(talvotest::WaitTabsOf(*ui, tabs, "[All*][Mix][FX][I/O]", &seen)) << seen << "\n" << ui->WindowList();
    struct Case {
        const char* tab;
        int row;
        const char* item;  // an item of the menu the row's selector opens
        size_t items;
    } cases[] = {
        {"I/O", 0, "Virtual MIDI In 2", 5}, {"I/O", 2, "(none)", 17}, {"All", kInputRow, "Virtual MIDI In 2", 5},
        {"All", kChannelRow, "(none)", 17},  {"I/O", 2, "(none)", 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " row " + std::to_string(c.row));
        ASSERT_TRUE(talvotest::ClickTabOf(*ui, tabs, c.tab)) << ui->WindowList();
        ASSERT_TRUE(talvotest::WaitTabsOf(*ui, tabs, std::string(c.tab) == "All" ? "[All*][Mix][FX][I/O]" : "[All][Mix][FX][I/O*]", &seen))
            << seen;
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
        const auto items = OpenSelector(c.row, c.item);
        EXPECT_EQ(items.size(), c.items) << MenuList(items);
        ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
    }
    // A tab is a view of the strips, not a change to the project.
    EXPECT_FALSE(ui->FindWindows("strip.tvp - Track").empty()) << ui->WindowList();
    ASSERT_TRUE(ui->Key("ctrl+s") && ui->WaitIdle()) << ui->Error();
    ASSERT_EQ(ui->Quit(), 0) << ui->Error();

    ui = std::make_unique<UiSession>(Program(), home.path(), std::vector<std::string>{project});
    ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp - Track") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(talvotest::WaitTabsOf(*ui, tabs, "[All][Mix][FX][I/O*]", &seen)) << seen;
    for (const UiWindow& w : ui->FindWindows("Piano"))
        if (w.name == "Piano") strip = w;
    ASSERT_TRUE(strip) << ui->WindowList();
    const auto items = OpenSelector(0, "Virtual MIDI In 2");
    EXPECT_EQ(items.size(), 5u) << MenuList(items);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();
}

// Two banks of named patches on the first output's channels.
const char* kStripBrowserDefinitions =
    ".Patch Names\r\n\r\n"
    "[Piano Set]\r\n0=Grand Piano\r\n1=Bright Piano\r\n\r\n"
    "[Strings Set]\r\n0=Violins\r\n3=Pizzicato Strings\r\n\r\n"
    ".Instrument Definitions\r\n\r\n"
    "[Test Synth]\r\nPatch[0]=Piano Set\r\nPatch[128]=Strings Set\r\n";

class MidiStripBrowserUi : public MidiStripUi {
protected:
    std::string Program() override {
        return talvotest::ProgramWithInstruments(programDir, kStripBrowserDefinitions, "Test Synth");
    }
    talvotest::TempDir programDir;
};

// A right press on the patch or the bank selector opens the patch browser of the track's
// instrument. Cancelled, it leaves the project as it was; a row picked there (the third by name,
// Pizzicato Strings: bank 128, patch 3) is the track's bank and patch, heard on its channel, saved
// (the exported file selects controller 0 value 1, controller 32 value 0 and program 3) and one
// step of the history.
TEST_F(MidiStripBrowserUi, ARightPressOnTheBankOrPatchOpensThePatchBrowser) {
    const std::string first = MidiOfSave("first.mid");
    ASSERT_NE(first, "export failed");
    const auto browse = [&](int row) {
        return ui->Click(strip.x + 20, RowY(row), 3) && ui->WaitWindow("Patch Browser") && ui->WaitWindow("Patches") &&
               ui->WaitIdle();
    };
    ASSERT_TRUE(browse(kPatchRow)) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("Patch Browser") && ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("strip.tvp - Track").empty()) << "Cancel leaves the project unmodified";

    const size_t sent = LinesOf(capture);
    ASSERT_TRUE(browse(kBankRow)) << ui->Error() << ui->WindowList();
    ASSERT_TRUE(ui->Key("Tab") && ui->Key("Down") && ui->Key("Down") && ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("Return") && ui->WaitNoWindow("Patch Browser")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp* - Track")) << "the pick marks the project";
    const std::vector<std::string> heard = SentSince(capture, sent);
    const std::vector<std::string> expected{"B0 00 01", "B0 20 00", "C0 03"};
    EXPECT_TRUE(std::search(heard.begin(), heard.end(), expected.begin(), expected.end()) != heard.end())
        << ReadWhole(capture);
    // The patch selector names the pick: its menu checks it.
    const auto patches = OpenSelector(kPatchRow, "Pizzicato Strings");
    const talvotest::UiMenuItem* pick = ItemOf(patches, "Pizzicato Strings");
    EXPECT_TRUE(pick && pick->checked) << MenuList(patches);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed() && ui->WaitIdle()) << ui->Error();

    ASSERT_TRUE(Save()) << ui->Error();
    const std::string after = MidiOfSave("after.mid");
    for (const char* line : {"2, 0, Control_c, 0, 0, 1", "2, 0, Control_c, 0, 32, 0", "2, 0, Program_c, 0, 3"})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(MidiOfSave("undone.mid"), first);
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_EQ(MidiOfSave("redone.mid"), after);
}

// The strip with its effects bin first in its widget list, and the test MIDI effect (notes an
// octave up) installed as outside effects are.
class MidiStripFxUi : public MidiStripUi {
protected:
    void SetUp() override {
        WriteWidgetOrder({"FX", "PRV", "volume", "pan", "Trim", "Input", "Output", "Channel", "Bank", "Patch", "Key",
                          "Time", "Chorus", "Reverb", "SnapToScale"});
        const std::string cls = "{5B0A3E2C-8D14-4F6B-9C61-2E7F4A1D0B93}";
        std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
            << "talvo-registry 1\nkey\nkey \"CLSID\"\n"
            << "key \"CLSID\" \"" << cls << "\"\n  \"\" sz \"Test Transpose\"\n"
            << "key \"CLSID\" \"" << cls << "\" \"InprocServer32\"\n  \"\" sz \"" << TALVO_TRANSPOSE_FX << "\"\n";
        std::ofstream(home.file("HKEY_LOCAL_MACHINE.registry"))
            << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
            << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\"\n"
            << "key \"Software\" \"Fenwirth Music Software\" \"MIDI Filters\" \"" << cls << "\"\n";
        MidiStripUi::SetUp();
    }
    // The bin: the first line of its rule colour below the band, 4 in from the strip's left; its
    // lines 15 high from 1 below it; the first line's box the first run of a box colour.
    static constexpr uint32_t kRule = 0xc08040, kBoxOn = 0x40c0f0, kBoxOff = 0x404040;
    struct Bin {
        int top = -1, boxX = -1;
        int LineY(int line) const { return top + 1 + 15 * line + 7; }
    };
    Bin FindBin() {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        Bin bin;
        for (int y = strip.y + 18; y < strip.y + strip.height && bin.top < 0; ++y)
            if ((shot.At(strip.x + 5, y) & 0xFFFFFF) == kRule) bin.top = y;
        if (bin.top < 0) return bin;
        for (int x = strip.x + 4; x < strip.x + strip.width && bin.boxX < 0; ++x) {
            const uint32_t c = shot.At(x, bin.LineY(0)) & 0xFFFFFF;
            if (c == kBoxOn || c == kBoxOff) bin.boxX = x + 3;
        }
        return bin;
    }
    uint32_t Box(const Bin& bin) { return bin.boxX < 0 ? 0 : ui->PixelAt(bin.boxX, bin.LineY(0)) & 0xFFFFFF; }
    // Played from the start: the key the track's C4 sounds as on its channel (the first note-on
    // captured after the play began), -1 when none comes.
    int PlayedKey() {
        const size_t from = LinesOf(capture);
        int key = -1;
        if (!ui->OpenMenu("tp")) return -2;
        ui->WaitFor("the note played", [&] {
            for (const std::string& m : SentSince(capture, from))
                if (m.size() == 8 && m.rfind("90 ", 0) == 0 && m.substr(6) != "00") {
                    key = std::stoi(m.substr(3, 2), nullptr, 16);
                    return true;
                }
            return false;
        });
        if (!ui->OpenMenu("tr") || !ui->WaitIdle()) return -3;
        return key;
    }
};

// The strip's bin of MIDI effects, at the top of its rows: its menu (a right click on it) offers the
// installed MIDI effects; the transpose inserted there plays the track's C4 as C5, its bypass
// box plays it as written again, and Delete takes it out. The bin's edits mark the project
// but enter no step of the history; the saved project holds the effect.
TEST_F(MidiStripFxUi, TheStripsBinInsertsBypassesAndRemovesMidiEffects) {
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const Bin bin = FindBin();
    ASSERT_EQ(bin.top, strip.y + kRowTop) << "the bin first under the band, strip " << strip.y << "+" << strip.height;
    EXPECT_EQ(bin.boxX, -1) << "an empty bin shows no effect";
    EXPECT_EQ(PlayedKey(), 60);
    const std::string undoBefore = UndoEntry();

    ASSERT_TRUE(ui->Click(strip.x + 60, bin.LineY(0), 3)) << ui->Error();
    const auto menu = ui->WaitMenu("MIDI FX");
    const talvotest::UiMenuItem* effects = ItemOf(menu, "MIDI FX");
    ASSERT_TRUE(effects && effects->popup) << MenuList(menu);
    const talvotest::UiMenuItem* remove = ItemOf(menu, "&Delete");
    EXPECT_TRUE(remove && !remove->enabled) << "nothing to delete under the pointer";
    ASSERT_TRUE(ui->Click((effects->left + effects->right) / 2, (effects->top + effects->bottom) / 2)) << ui->Error();
    const auto installed = ui->WaitMenu("Test Transpose");
    const talvotest::UiMenuItem* transpose = ItemOf(installed, "Test Transpose");
    ASSERT_TRUE(transpose) << MenuList(installed);
    ASSERT_TRUE(ui->Click((transpose->left + transpose->right) / 2, (transpose->top + transpose->bottom) / 2) &&
                ui->WaitMenuClosed() && ui->WaitIdle())
        << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp* - Track")) << "the insertion marks the project";
    Bin now;
    ASSERT_TRUE(ui->WaitFor("the effect's line", [&] {
        now = FindBin();
        return now.boxX >= 0;
    }));
    EXPECT_EQ(Box(now), kBoxOn);
    EXPECT_EQ(PlayedKey(), 72);

    // Bypassed by its box: heard as written.
    ASSERT_TRUE(ui->Click(now.boxX, now.LineY(0)) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the box off", [&] { return Box(now) == kBoxOff; }));
    EXPECT_EQ(PlayedKey(), 60);
    ASSERT_TRUE(ui->Click(now.boxX, now.LineY(0)) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the box on", [&] { return Box(now) == kBoxOn; }))
        << std::hex << Box(now) << " at " << std::dec << now.boxX << "," << now.LineY(0) << "; bin now at "
        << FindBin().top << "," << FindBin().boxX;

    // No step of the history; the save holds the effect's class.
    const std::string undoAfter = UndoEntry();
    EXPECT_EQ(undoAfter, undoBefore);
    ASSERT_TRUE(Save()) << ui->Error();
    const std::string classBytes("\x2C\x3E\x0A\x5B\x14\x8D\x6B\x4F\x9C\x61\x2E\x7F\x4A\x1D\x0B\x93", 16);
    EXPECT_NE(ReadWhole(project).find(classBytes), std::string::npos) << "the saved chain names the effect";

    // With the bin focused, End is still the track pane's (its last row): the now time stays.
    ASSERT_TRUE(ui->Click(now.boxX + 30, now.LineY(0)) && ui->WaitIdle()) << ui->Error();
    const long nowBefore = talvotest::NowTicksFromGoToTime(*ui);
    ASSERT_GE(nowBefore, 0) << ui->Error();
    ASSERT_TRUE(ui->Click(now.boxX + 30, now.LineY(0)) && ui->Key("End") && ui->WaitIdle()) << ui->Error();
    EXPECT_EQ(talvotest::NowTicksFromGoToTime(*ui), nowBefore) << "End with the bin focused";

    // Selected and deleted: the bin is empty and the note plays as written.
    ASSERT_TRUE(ui->Click(now.boxX + 30, now.LineY(0)) && ui->WaitIdle() && ui->Key("Delete") && ui->WaitIdle())
        << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the bin emptied", [&] { return FindBin().boxX < 0; }));
    EXPECT_EQ(PlayedKey(), 60);
}

// The strip with the snap-to-scale group first in its widget list.
class MidiSnapStripUi : public MidiStripUi {
protected:
    void SetUp() override {
        WriteWidgetOrder({"SnapToScale", "PRV", "volume", "pan", "Trim", "Input", "Output", "Channel", "Bank", "Patch",
                          "Key", "Time", "FX", "Chorus", "Reverb"});
        MidiStripUi::SetUp();
    }
};

TEST_F(MidiSnapStripUi, SnapToScaleSetsTheTracksScaleAsUndoableSteps) {
    constexpr int kScaleRow = 0, kRootRow = 1;
    ASSERT_TRUE(ui->OpenMenu("fs") && ui->WaitIdle()) << ui->Error();
    const std::string first = ReadWhole(project);
    const auto click = [&](const talvotest::UiMenuItem& i) {
        return ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    };
    auto roots = OpenSelector(kRootRow, "C#", 60);
    ASSERT_EQ(roots.size(), 12u) << MenuList(roots) << " strip " << strip.y << "+" << strip.height;
    EXPECT_TRUE(roots[0].checked && roots[0].text == "C") << MenuList(roots);
    ASSERT_TRUE(click(roots[5]) && ui->WaitMenuClosed()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp* - Track")) << "the root marks the project";
    roots = OpenSelector(kRootRow, "C#", 60);
    ASSERT_EQ(roots.size(), 12u) << MenuList(roots);
    EXPECT_TRUE(roots[5].checked && roots[5].text == "F") << MenuList(roots);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();

    // The scale library's families, then its two dialogs; the family of the track's scale checked.
    const auto categories = OpenSelector(kScaleRow, "&Church Modes", 60);
    const talvotest::UiMenuItem* modes = ItemOf(categories, "&Church Modes");
    const talvotest::UiMenuItem* symmetrical = ItemOf(categories, "&Symmetrical and Chromatic");
    ASSERT_TRUE(modes && modes->popup && symmetrical && symmetrical->popup) << MenuList(categories);
    EXPECT_TRUE(ItemOf(categories, "Scale &Manager...") && ItemOf(categories, "Scale Se&ttings...")) << MenuList(categories);
    EXPECT_TRUE(symmetrical->checked && !modes->checked) << "a new track's scale is the chromatic one";
    ASSERT_TRUE(click(*symmetrical)) << ui->Error();
    const auto chromatics = ui->WaitMenu("Whole Tone (Hexatonic)");
    const talvotest::UiMenuItem* chromatic = ItemOf(chromatics, "Chromatic");
    ASSERT_TRUE(chromatic && chromatic->checked) << MenuList(chromatics);
    ASSERT_TRUE(click(*modes)) << ui->Error();
    const auto scales = ui->WaitMenu("Ionian (Major)");
    const talvotest::UiMenuItem* major = ItemOf(scales, "Ionian (Major)");
    ASSERT_TRUE(major && !major->checked) << MenuList(scales);
    ASSERT_TRUE(click(*major) && ui->WaitMenuClosed()) << ui->Error();

    // The button (a press inside its left end): an empty square framed, then filled. The square's
    // middle lies within the button's first 14 pixels (it is as high as the row and centred).
    const int buttonX = strip.x + 4 + 7, buttonY = RowY(kRootRow);
    const auto region = [&] {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        std::vector<uint32_t> pixels;
        for (int x = strip.x + 4; x < strip.x + 4 + 30; ++x) pixels.push_back(shot.At(x, buttonY));
        return pixels;
    };
    const std::vector<uint32_t> off = region();
    ASSERT_TRUE(ui->Click(buttonX, buttonY) && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the square filled", [&] { return region() != off; }));
    // Filled, with the focus frame the press gave the button.
    const std::vector<uint32_t> on = region();

    ASSERT_TRUE(Save()) << ui->Error();
    const std::string snapped = ReadWhole(project);
    EXPECT_NE(snapped, first);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("the square emptied", [&] { return region() != on; }));
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(WithoutStatistics(ReadWhole(project)) == WithoutStatistics(first)) << "undone: the first save";
    // The MIDI strip's own block sits before its base block in the track window's layout.
    const std::string saved = ReadWhole(project);
    const std::vector<uint8_t> paneTag = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                          0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    const talvotest::TrackPaneBlock pane =
        talvotest::ReadTrackPaneBlock(std::vector<uint8_t>(saved.begin(), saved.end()), paneTag);
    ASSERT_TRUE(pane.found);
    ASSERT_EQ(pane.midiBlocks.size(), 1u);
    EXPECT_EQ(pane.midiBlocks[0].size(), 16u + 48u + 4u) << "no lanes";
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(WithoutStatistics(ReadWhole(project)) == WithoutStatistics(snapped)) << "redone: the second save";
    EXPECT_TRUE(ui->WaitFor("the square filled again", [&] { return region() == on; }));
    roots = OpenSelector(kRootRow, "C#", 60);
    ASSERT_EQ(roots.size(), 12u) << MenuList(roots);
    EXPECT_TRUE(roots[5].checked) << MenuList(roots);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();
}

// The Tracks menu's scale submenu lists the scale library's families for the current track, its
// scale checked; a scale chosen there is the track's (the strip's selector shows it checked, the
// save holds it) and one undo step (the first save comes back byte for byte).
TEST_F(MidiSnapStripUi, TheTracksMenusScaleSubmenuSetsTheCurrentTracksScale) {
    constexpr int kScaleRow = 0;
    ASSERT_TRUE(ui->OpenMenu("fs") && ui->WaitIdle()) << ui->Error();
    const std::string first = ReadWhole(project);
    const auto click = [&](const talvotest::UiMenuItem& i) {
        return ui->Click((i.left + i.right) / 2, (i.top + i.bottom) / 2);
    };
    // The menu's items, the one with the text clicked and the menu it opens waited for.
    const auto open = [&](const std::vector<talvotest::UiMenuItem>& items, const std::string& text,
                          const std::string& inside) {
        const talvotest::UiMenuItem* item = ItemOf(items, text);
        if (!item || !item->enabled || !click(*item)) return std::vector<talvotest::UiMenuItem>{};
        return ui->WaitMenu(inside);
    };
    ASSERT_TRUE(ui->OpenMenu("k")) << ui->Error();
    const auto tracks = ui->WaitMenu("Snap to Scale");
    const auto snap = open(tracks, "Snap to Scale", "Track Snap to Scale");
    EXPECT_TRUE(ItemOf(snap, "Scale &Manager...") && ItemOf(snap, "Scale Se&ttings...")) << MenuList(snap);
    const auto families = open(snap, "Track Snap to Scale", "&Church Modes");
    ASSERT_EQ(families.size(), 7u) << MenuList(families);
    const char* names[] = {"&Church Modes", "&Melodic Minor", "&Harmonic Minor", "&Blues and Pentatonic",
                           "&Symmetrical and Chromatic", "&World and Other", "&User"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(families[i].text, names[i]);
        EXPECT_TRUE(families[i].popup) << names[i];
        EXPECT_EQ(families[i].checked, i == 4) << names[i] << ": a new track's scale is the chromatic one";
    }
    const auto chromatics = open(families, "&Symmetrical and Chromatic", "Whole Tone (Hexatonic)");
    const talvotest::UiMenuItem* chromatic = ItemOf(chromatics, "Chromatic");
    ASSERT_TRUE(chromatic && chromatic->checked && chromatic->enabled) << MenuList(chromatics);
    const auto modes = open(families, "&Church Modes", "Ionian (Major)");
    const talvotest::UiMenuItem* dorian = ItemOf(modes, "Dorian");
    ASSERT_TRUE(dorian && dorian->enabled && !dorian->checked) << MenuList(modes);
    ASSERT_TRUE(click(*dorian) && ui->WaitMenuClosed()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("strip.tvp* - Track")) << "the scale marks the project";

    // The strip shows the track's new scale.
    const auto categories = OpenSelector(kScaleRow, "&Church Modes", 60);
    const talvotest::UiMenuItem* church = ItemOf(categories, "&Church Modes");
    ASSERT_TRUE(church && church->checked) << MenuList(categories);
    const auto scales = open(categories, "&Church Modes", "Dorian");
    const talvotest::UiMenuItem* shown = ItemOf(scales, "Dorian");
    EXPECT_TRUE(shown && shown->checked) << MenuList(scales);
    ASSERT_TRUE(ui->Key("Escape") && ui->Key("Escape") && ui->WaitMenuClosed()) << ui->Error();

    ASSERT_TRUE(Save()) << ui->Error();
    const std::string dorianSave = ReadWhole(project);
    EXPECT_TRUE(dorianSave.find("Dorian") != std::string::npos ||
                dorianSave.find(std::string("D\0o\0r\0i\0a\0n", 11)) != std::string::npos)
        << "the scale's name saved";
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(WithoutStatistics(ReadWhole(project)) == WithoutStatistics(first)) << "undone: the first save";
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(Save()) << ui->Error();
    EXPECT_TRUE(WithoutStatistics(ReadWhole(project)) == WithoutStatistics(dorianSave)) << "redone";
}

// The rows follow "Midi Widgets" W0..W14 as crudini writes them (names in any case); one name the
// strip does not know gives the default order as a whole. A row holds a selector when its menu
// opens on a double click: the channel's 17 items, the bank's 1 (no instrument banks), the
// patch's 129, each after "(none)", the input's and output's others; the bars' and offset boxes'
// rows are half a selector wide (3 + 2c against 9 + 4c pixels).
TEST(MidiStripWidgetsUi, RowsFollowTheIniOrderAndABadNameGivesTheDefault) {
    TALVO_REQUIRE_UI_SESSION();
    TALVO_REQUIRE_COMMAND("csvmidi");
    TALVO_REQUIRE_COMMAND("crudini");
    talvotest::TempDir home;
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << kMidiStripSong;
    ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
    const std::vector<std::string> order{"Reverb", "Chorus", "Time", "Key", "Patch", "Bank", "Channel", "Trim",
                                         "pan", "VOLUME", "Output", "Input", "FX", "PRV", "SnapToScale"};
    const std::string ini = home.file("FENWIRTH.INI");
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' 'Midi Widgets' W" + std::to_string(i) + " " +
                                       order[i])
                        .Ok());
    // Each row's kind: the menu's item count (0: no menu, a bar), and the face beyond a bar's width.
    const auto rows = [&](std::string* error) {
        std::vector<std::string> kinds;
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetDeadline(20000);
        if (!ui.Start() || !ui.WaitWindow("song.mid - Track")) {
            *error = ui.Error();
            return kinds;
        }
        UiWindow strip;
        for (const UiWindow& w : ui.FindWindows("Piano"))
            if (w.name == "Piano") strip = w;
        const int before = strip.height;
        if (!strip || !ui.Click(strip.x + strip.width - 2 - kSizeButton / 2, strip.y + 3 + 6) ||
            !ui.WaitFor("the strip maximized", [&] {
                for (const UiWindow& w : ui.FindWindows("Piano"))
                    if (w.name == "Piano" && w.height > before) strip = w;
                return strip.height > before;
            })) {
            *error = ui.Error();
            return kinds;
        }
        if (!ui.WaitIdle()) return kinds;
        const talvotest::UiScreenshot shot = ui.Screenshot();
        // Each row's right end: the last column unlike the strip's body at its right edge.
        std::vector<int> ends;
        for (int row = 0; row < 10; ++row) {
            const int y = strip.y + kRowTop + kRowStep * row + kRowHeight / 2;
            const uint32_t body = shot.At(strip.x + strip.width - 6, y);
            int end = strip.x;
            for (int x = strip.x + 4; x < strip.x + strip.width - 6; ++x)
                if (shot.At(x, y) != body) end = x;
            ends.push_back(end - strip.x);
        }
        const int shortest = *std::min_element(ends.begin(), ends.end());
        for (int row = 0; row < 10; ++row) {
            if (ends[size_t(row)] < shortest * 3 / 2) {
                kinds.push_back("bar");
                continue;
            }
            const int y = strip.y + kRowTop + kRowStep * row + kRowHeight / 2;
            const std::vector<talvotest::UiMenuItem> items =
                ui.DoubleClick(strip.x + 20, y) ? ui.WaitMenu() : std::vector<talvotest::UiMenuItem>{};
            const bool none = !items.empty() && items[0].text == "(none)";
            kinds.push_back(items.size() == 17 && none    ? "channel"
                            : items.size() == 1 && none   ? "bank"
                            : items.size() == 129 && none ? "patch"
                                                          : "selector");
            if (!items.empty() && !(ui.Key("Escape") && ui.WaitMenuClosed())) break;
        }
        if (ui.Quit() != 0) *error = ui.Error();
        return kinds;
    };
    std::string error;
    EXPECT_EQ(rows(&error), (std::vector<std::string>{"bar", "bar", "bar", "bar", "patch", "bank", "channel", "bar",
                                                      "bar", "bar"}))
        << error;
    ASSERT_TRUE(talvotest::RunTool("crudini --set '" + ini + "' 'Midi Widgets' W6 Chanel").Ok());
    EXPECT_EQ(rows(&error), (std::vector<std::string>{"bar", "bar", "bar", "selector", "selector", "channel", "bank",
                                                      "patch", "bar", "bar"}))
        << error;
}

// The strip's screen colours as a fresh setup has them: the body's ground and its rule colour.
constexpr uint32_t kBodyGround = 0x71645F, kRuleColour = 0x8A7F7A;
// The snap picture: a 10 x 10 disc of radius 4 in 0xf0c040, its corners keyed out.
constexpr uint32_t kSnapPictureInk = 0x40C0F0;

// A strip whose widget list is the given fifteen names, maximized.
class MidiOrderStripUi : public MidiStripUi {
protected:
    explicit MidiOrderStripUi(std::vector<std::string> order) : order_(std::move(order)) {}
    void SetUp() override {
        WriteWidgetOrder(order_);
        MidiStripUi::SetUp();
    }
    // Every way the pixels of the snap group's frame and picture differ from what the group draws:
    // its frame from the enable button's left (4 in) to the scale selector's right (a selector's
    // 9 + 32 average character widths on), from the scale's top (20 down) to the root's bottom (2
    // rows of 14, 2 apart), the frame's top and left edges showing in the corner the enable button
    // leaves free above itself, a line right under the group, and the picture centred in the
    // corner's first 5 average character widths less 6. The average width comes from the enable
    // button's width (4 of them): the scale selector starts where the corner's ground ends.
    std::string SnapFrameFaults(const talvotest::UiScreenshot& shot) const {
        const auto at = [&](int x, int y) { return shot.At(strip.x + x, strip.y + y) & 0xFFFFFF; };
        constexpr int kLeft = 4, kTop = 20, kRootTop = 36, kBottom = 50;
        int enable = 0;
        for (int x = kLeft + 1; x < kLeft + 80 && !enable; ++x)
            if (at(x, kTop + 1) != kBodyGround) enable = x - kLeft;
        if (enable < 16 || enable % 4) return "no enable button width found: " + std::to_string(enable);
        const int average = enable / 4, selector = 9 + 32 * average;
        std::ostringstream faults;
        faults << std::hex;
        const auto expect = [&](int x, int y, uint32_t colour, const char* what) {
            if (at(x, y) != colour)
                faults << what << " (" << std::dec << x << "," << y << std::hex << ") " << at(x, y) << "; ";
        };
        for (int x = kLeft; x < kLeft + enable; ++x) expect(x, kTop, kRuleColour, "top edge");
        for (int y = kTop; y < kRootTop; ++y) expect(kLeft, y, kRuleColour, "left edge");
        for (int x = kLeft; x < kLeft + selector; ++x) expect(x, kBottom, kRuleColour, "line under");
        const int cornerRight = kLeft + 5 * average - 6;
        const int px = (kLeft + cornerRight) / 2 - 5, py = (kTop + kRootTop) / 2 - 5;
        for (int y = kTop + 1; y < kRootTop; ++y)
            for (int x = kLeft + 1; x < kLeft + enable; ++x) {
                const int bx = x - px, by = y - py;
                const double dx = bx - 4.5, dy = by - 4.5;
                const bool ink = bx >= 0 && bx < 10 && by >= 0 && by < 10 && dx * dx + dy * dy <= 16;
                expect(x, y, ink ? kSnapPictureInk : kBodyGround, ink ? "picture" : "corner ground");
            }
        return faults.str();
    }

private:
    std::vector<std::string> order_;
};

class MidiSnapOnlyStripUi : public MidiOrderStripUi {
protected:
    MidiSnapOnlyStripUi()
        : MidiOrderStripUi({"SnapToScale", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV", "PRV",
                            "PRV", "PRV", "PRV"}) {}
};

class MidiBareStripUi : public MidiOrderStripUi {
protected:
    MidiBareStripUi() : MidiOrderStripUi(std::vector<std::string>(15, "PRV")) {}
};

// The snap-to-scale group alone in the body: framed, underlined, its picture in the free corner;
// the frame stays as it is with the snapping switched on by the enable button (the square fills)
// and off again by the undo.
TEST_F(MidiSnapOnlyStripUi, TheSnapGroupIsFramedWithItsPicture) {
    std::string faults;
    ASSERT_TRUE(ui->WaitFor("the framed group", [&] { return (faults = SnapFrameFaults(ui->Screenshot())).empty(); }))
        << faults;
    const auto square = [&] {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        std::vector<uint32_t> pixels;
        for (int x = strip.x + 4; x < strip.x + 4 + 14; ++x) pixels.push_back(shot.At(x, RowY(1)));
        return pixels;
    };
    const std::vector<uint32_t> off = square();
    ASSERT_TRUE(ui->Click(strip.x + 4 + 7, RowY(1)) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the square filled", [&] { return square() != off; }));
    EXPECT_EQ(SnapFrameFaults(ui->Screenshot()), "") << "snapping on";
    // Undone: the press left the focus mark on the button, so the empty square is not the first one.
    const std::vector<uint32_t> on = square();
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the square emptied", [&] { return square() != on; }));
    EXPECT_EQ(SnapFrameFaults(ui->Screenshot()), "") << "snapping off again";
}

// Without the group in the widget list the body is bare where its frame and picture would be.
TEST_F(MidiBareStripUi, WithoutTheSnapGroupThereIsNoFrame) {
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const talvotest::UiScreenshot shot = ui->Screenshot();
    int drawn = 0;
    for (int y = 20; y <= 50; ++y)
        for (int x = 4; x < 4 + 60; ++x) drawn += (shot.At(strip.x + x, strip.y + y) & 0xFFFFFF) != kBodyGround;
    EXPECT_EQ(drawn, 0);
    EXPECT_FALSE(SnapFrameFaults(shot).empty());
}

// The MIDI track's picture in the title band's status area (15 x 15, 2 right of the 35-pixel
// number box, 2 below the band's top) while the track icons show without their large column: a
// keyboard, row by row (k ink, W white keys, . keyed out to the band).
constexpr const char* kKeyboardPicture[15] = {
    "...............", "...............", "...............", "...............", ".kkkkkkkkkkkkkk",
    ".kWkWWkWWkWWkWk", ".kWkWWkWWkWWkWk", ".kWkWWkWWkWWkWk", ".kWkWWkWWkWWkWk", ".kkWWkWWkWWkWWk",
    ".kkWWkWWkWWkWWk", ".kkWWkWWkWWkWWk", ".kkkkkkkkkkkkkk", "...............", "..............."};

std::string KeyboardFaults(const talvotest::UiScreenshot& shot, const UiWindow& strip) {
    std::ostringstream faults;
    faults << std::hex;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x) {
            const uint32_t p = shot.At(strip.x + 37 + x, strip.y + 2 + y) & 0xFFFFFF;
            const char c = kKeyboardPicture[y][x];
            const bool ok = c == 'k' ? p == 0x202020 : c == 'W' ? p == 0xFFFFFF : p != 0xC0C0C0;
            if (!ok) faults << c << "(" << std::dec << x << "," << y << std::hex << ")=" << p << " ";
        }
    return faults.str();
}

class MidiIconStripUi : public MidiStripUi {
protected:
    // The track icons on, in the strip's title band only or with the large column too.
    void ShowIcons(bool column) {
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
            << "key \"Software\" \"Fenwirth Music Software\" \"Talvo\"\n"
            << "key \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
            << "  \"TVShowIcons\" dword 0x00000001\n"
            << "  \"TVShowIconsInStrip\" dword 0x0000000" << (column ? 1 : 0) << "\n";
    }
};

class MidiBandIconStripUi : public MidiIconStripUi {
protected:
    void SetUp() override {
        ShowIcons(false);
        MidiStripUi::SetUp();
    }
};

class MidiColumnIconStripUi : public MidiIconStripUi {
protected:
    void SetUp() override {
        ShowIcons(true);
        MidiStripUi::SetUp();
    }
};

TEST_F(MidiBandIconStripUi, TheTracksPictureSitsInTheStatusArea) {
    std::string faults;
    EXPECT_TRUE(ui->WaitFor("the keyboard", [&] { return (faults = KeyboardFaults(ui->Screenshot(), strip)).empty(); }))
        << faults;
}

// With the large icon column the picture is the column's, not the band's.
TEST_F(MidiColumnIconStripUi, TheLargeColumnTakesThePictureFromTheStatusArea) {
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    const talvotest::UiScreenshot shot = ui->Screenshot();
    int whiteKeys = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            whiteKeys += kKeyboardPicture[y][x] == 'W' &&
                         (shot.At(strip.x + 37 + x, strip.y + 2 + y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_EQ(whiteKeys, 0);
    EXPECT_FALSE(KeyboardFaults(shot, strip).empty());
}

}  // namespace
