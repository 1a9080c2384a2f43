// The MIDI input filter sheet as a user runs it from a MIDI strip's input menu: a grid of channel
// boxes per MIDI input under a row of named presets. The keyboard is a second track of the song
// that plays on the virtual Out 2, which loops back into the only open input, In 2: the notes
// it plays on the channels cleared in the sheet are neither echoed on the listening track's
// output (the capture of Out 1) nor recorded (the file written from the saved project, read with
// midicsv). OK is one step of the undo history, Cancel changes nothing, and a preset saved,
// changed and chosen again gives its boxes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

constexpr int kSizeButton = 16;
// The body's rows: 14 high, 2 apart, from 2 below the 18-pixel title band; the input is the
// fourth of the default widget order (volume, pan, trim, input).
constexpr int kRowTop = 20, kRowHeight = 14, kRowStep = 16, kInputRow = 3;
// The title band: the number box at its left, the arm lamp 162 - 2 x 17 before its right end.
constexpr int kNumberBoxX = 17, kBandY = 9;

// Keys listens on Out 1's channel 1; Player plays on Out 2 (port 1) keys 64 on channel 3, 65 on
// channel 4 and 67 on channel 1, a quarter note apart at 120 BPM.
const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 48, 100\n2, 240, Note_off_c, 0, 48, 0\n"
    "2, 240, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 480, Note_on_c, 2, 64, 100\n3, 720, Note_off_c, 2, 64, 0\n"
    "3, 960, Note_on_c, 3, 65, 100\n3, 1200, Note_off_c, 3, 65, 0\n"
    "3, 1440, Note_on_c, 0, 67, 100\n3, 1680, Note_off_c, 0, 67, 0\n"
    "3, 1680, End_track\n"
    "0, 0, End_of_file\n";

// The keys of the note-ons of one track of midicsv's output.
std::vector<int> NotesOfTrack(const std::string& csv, int track) {
    std::vector<int> keys;
    std::istringstream lines(csv);
    std::string line;
    const std::string head = std::to_string(track) + ", ";
    while (std::getline(lines, line)) {
        if (line.rfind(head, 0) != 0 || line.find("Note_on_c") == std::string::npos) continue;
        int t = 0, time = 0, channel = 0, key = 0, velocity = 0;
        if (std::sscanf(line.c_str(), "%d, %d, Note_on_c, %d, %d, %d", &t, &time, &channel, &key, &velocity) == 5 &&
            velocity > 0)
            keys.push_back(key);
    }
    return keys;
}

class MidiInputFilterSheetUi : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_UI_SESSION();
        TALVO_REQUIRE_COMMAND("csvmidi");
        TALVO_REQUIRE_COMMAND("midicsv");
        const std::string csv = home.file("song.csv"), song = home.file("song.mid");
        std::ofstream(csv) << Song();
        ASSERT_TRUE(talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok());
        // Keys echoes on Out 1, which loops back into In 1: closed, so its echo ends there.
        std::ofstream(home.file("REDOZO.INI"))
            << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
            << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        capture = home.file("midi-capture.txt");
        project = home.file("filter.tvp");
        ASSERT_NO_FATAL_FAILURE(Start(song));
        ASSERT_TRUE(ui->AnswerFileDialog("fa", "Save As", project)) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("filter.tvp - Track")) << ui->Error();
        ASSERT_TRUE(MaximizeKeys()) << ui->Error();
        // Keys the current track (a click on its number box): the project keeps which one is.
        ASSERT_TRUE(ui->Click(strip.x + kNumberBoxX, strip.y + kBandY) && ui->WaitIdle()) << ui->Error();
    }
    void Start(const std::string& file) {
        ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{file});
        ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
        ui->SetDeadline(20000);
        ASSERT_TRUE(ui->Start()) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow(" - Track")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
    void TearDown() override {
        if (!ui || !ui->IsRunning()) return;
        if (ui->FindWindows("filter.tvp* - Track").empty()) {
            EXPECT_EQ(ui->Quit(), 0) << ui->Error();
        } else {
            EXPECT_EQ(ui->QuitDiscardingChanges(), 0) << ui->Error();
        }
    }
    virtual const char* Song() const { return kSong; }
    UiWindow StripOf(const std::string& name) {
        for (const UiWindow& w : ui->FindWindows(name))
            if (w.name == name) return w;
        return UiWindow{};
    }
    UiWindow KeysStrip() { return StripOf("Keys"); }
    bool MaximizeKeys() { return MaximizeStrip("Keys"); }
    bool MaximizeStrip(const std::string& name) {
        strip = StripOf(name);
        if (!strip) return false;
        // Reopened, the strip is as it was saved.
        if (strip.height > kRowTop + kRowStep * (kInputRow + 1)) return true;
        const int before = strip.height;
        if (!ui->Click(strip.x + strip.width - 2 - kSizeButton / 2, strip.y + 3 + 6)) return false;
        return ui->WaitFor("the strip maximized", [&] {
            const UiWindow now = StripOf(name);
            if (now.height > before) strip = now;
            return strip.height > before;
        });
    }
    // The project saved with File > Save, up to its statistics.
    std::string Save() {
        const talvotest::FileStamp was = talvotest::FileStampOf(project);
        if (!ui->WaitIdle() || !ui->OpenMenu("fs") || !ui->WaitIdle()) return "save failed";
        if (!ui->WaitFor("the save", [&] { return talvotest::FileStampOf(project) != was; })) return "save failed";
        return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    }
    // The sheet from the strip's input menu: its window, its first row's label and the channel
    // buttons over the boxes.
    bool OpenSheet() {
        const int y = strip.y + kRowTop + kRowStep * kInputRow + kRowHeight / 2;
        if (!ui->DoubleClick(strip.x + 20, y)) return false;
        const std::vector<talvotest::UiMenuItem> items = ui->WaitMenu("Input &Filter...");
        const auto item = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.text == "Input &Filter..."; });
        if (item == items.end() || !item->enabled) return false;
        if (!ui->Click((item->left + item->right) / 2, (item->top + item->bottom) / 2)) return false;
        if (!ui->WaitWindow("MIDI Input Filter") || !ui->WaitWindow("Save Preset") || !ui->WaitIdle()) return false;
        for (const UiWindow& w : ui->FindWindows("MIDI Input Filter"))
            if (w.width > sheet.width || !sheet) sheet = w;
        label = UiWindow{};
        for (const UiWindow& w : ui->FindWindows("Virtual MIDI In 2"))
            if (w.name == "Virtual MIDI In 2" && Inside(w)) label = w;
        columns.assign(16, UiWindow{});
        for (int c = 0; c < 16; ++c)
            for (const UiWindow& w : ui->FindWindows(std::to_string(c + 1)))
                if (w.name == std::to_string(c + 1) && Inside(w)) columns[size_t(c)] = w;
        return label && std::all_of(columns.begin(), columns.end(), [](const UiWindow& w) { return bool(w); });
    }
    bool Inside(const UiWindow& w) const {
        return w.x >= sheet.x && w.y >= sheet.y && w.x + w.width <= sheet.x + sheet.width &&
               w.y + w.height <= sheet.y + sheet.height;
    }
    // The box of channel c (1-based): under its button, level with the row's label.
    bool ClickBox(int c) { return ui->Click(columns[size_t(c - 1)].CentreX(), label.CentreY()) && ui->WaitIdle(); }
    bool ClickBoxes(std::initializer_list<int> channels) {
        for (int c : channels)
            if (!ClickBox(c)) return false;
        return true;
    }
    // The channels whose boxes show a check mark: the 13-pixel mark starts a dialog unit right of
    // the button's left edge, white inside unless checked.
    std::set<int> Checked() {
        const talvotest::UiScreenshot shot = ui->Screenshot();
        std::set<int> on;
        for (int c = 1; c <= 16; ++c) {
            const UiWindow& b = columns[size_t(c - 1)];
            const int left = b.x + (b.width + 6) / 12, cy = label.CentreY();
            bool dark = false;
            for (int x = left + 3; x <= left + 9 && !dark; ++x)
                for (int y = cy - 3; y <= cy + 3 && !dark; ++y) {
                    const uint32_t p = shot.At(x, y);
                    dark = (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF) < 3 * 0x60;
                }
            if (dark) on.insert(c);
        }
        return on;
    }
    bool Press(const std::string& name) {
        for (const UiWindow& w : ui->FindWindows(name))
            if (w.name == name && Inside(w)) return ui->Click(w.CentreX(), w.CentreY()) && ui->WaitIdle();
        return false;
    }
    // The preset box, left of the save button: its whole text replaced.
    bool TypePreset(const std::string& name) {
        UiWindow save;
        for (const UiWindow& w : ui->FindWindows("Save Preset"))
            if (w.name == "Save Preset") save = w;
        return save && ui->Click(save.x - 30, save.CentreY()) && ui->Key("ctrl+a") && ui->Type(name) && ui->WaitIdle();
    }
    std::string Store() { return talvotest::ReadFileBytes(home.file("HKEY_CURRENT_USER.registry")); }
    talvotest::TempDir home;
    std::string capture, project;
    std::unique_ptr<UiSession> ui;
    UiWindow strip, sheet, label;
    std::vector<UiWindow> columns;
};

// Keys hears channel 1 of In 2 alone (set in the sheet and kept in the project). Opened again with
// In 1 open as well, a system-exclusive message played into In 1 is recorded, which no armed
// track's filter hears: after the pass the user is told, and the message stays on Keys with the
// note it heard (midicsv of the save).
TEST_F(MidiInputFilterSheetUi, AMessageFromAnInputNoArmedTrackHearsStaysOnTheTrackWithAWarning) {
    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    ASSERT_TRUE(ClickBox(1)) << ui->Error();
    ASSERT_EQ(Checked(), std::set<int>{1});
    ASSERT_TRUE(Press("OK")) << ui->Error();
    const UiWindow keep = ui->WaitWindow("&Yes");
    ASSERT_TRUE(keep && ui->Click(keep.CentreX(), keep.CentreY()) && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
    ASSERT_NE(Save(), "save failed");
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();

    std::ofstream(home.file("REDOZO.INI"))
        << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
        << "[MIDI Input Devices]\n0=Virtual MIDI In 1\n1=Virtual MIDI In 2\nMaxInPort=1\n";
    const std::string arrivals = home.file("midi-arrivals.txt");
    std::ofstream(arrivals).flush();
    ui = std::make_unique<UiSession>(TALVO_APP_PROGRAM, home.path(), std::vector<std::string>{project});
    ui->SetEnvironment("TALVO_MIDI_CAPTURE", capture);
    ui->SetEnvironment("TALVO_MIDI_ARRIVALS", arrivals);
    ui->SetDeadline(20000);
    ASSERT_TRUE(ui->Start()) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("filter.tvp - Track")) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(MaximizeKeys()) << ui->Error();
    ASSERT_TRUE(ui->Click(strip.x + kNumberBoxX, strip.y + kBandY) && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->OpenMenu("kr") && ui->WaitIdle()) << ui->Error();
    ASSERT_TRUE(ui->Key("ctrl+Home") && ui->OpenMenu("tc")) << ui->Error();
    // The message into In 1, then a note Keys hears into In 2.
    std::ofstream(arrivals, std::ios::app) << "play 0 F0 7D 01 02 03 F7\nplay 1 90 3C 64\nplay 1 80 3C 00\n";
    ASSERT_TRUE(ui->WaitFor("the notes echoed", [&] {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return std::count(echoed.begin(), echoed.end(), 60) > 0 && std::count(echoed.begin(), echoed.end(), 67) > 0;
    })) << talvotest::ReadFileBytes(capture);
    // Stop from the menu: the warning comes as the pass is filed.
    ASSERT_TRUE(ui->Key("alt+t") && !ui->WaitMenu("&Stop").empty() && ui->Key("s")) << ui->Error();
    const std::string warning =
        "Some recorded events pass no armed track's MIDI input filter; they were kept on the track that recorded them.";
    ASSERT_TRUE(ui->WaitWindow(warning)) << ui->WindowList();
    const UiWindow ok = ui->WaitWindow("OK");
    ASSERT_TRUE(ok && ui->ClickIn(ok, ok.width / 2, ok.height / 2) && ui->WaitNoWindow(warning)) << ui->Error();
    ASSERT_NE(Save(), "save failed");
    const std::string midi = talvotest::MidiOfProject(home, project, "recorded.mid");
    const std::vector<int> kept = NotesOfTrack(midi, 2);
    EXPECT_EQ(std::set<int>(kept.begin(), kept.end()), (std::set<int>{48, 60, 67})) << midi;
    bool sysex = false;
    std::istringstream lines(midi);
    for (std::string line; std::getline(lines, line);)
        sysex = sysex || (line.rfind("2, ", 0) == 0 && line.find("System_exclusive, 5, 125, 1, 2, 3, 247") != std::string::npos);
    EXPECT_TRUE(sysex) << midi;
}

const std::set<int> kAllButThreeAndFour = {1, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Armed, Keys hears every channel of In 2; the sheet clears channels 3 and 4, and OK (saving the
// edit as the preset the question names) makes it one undo step. Recording then keeps and
// echoes only the channel-1 note; the project opened again shows the same boxes.
TEST_F(MidiInputFilterSheetUi, ClearedChannelsAreNeitherEchoedNorRecordedAndOkIsOneUndoStep) {
    // Keys, the current track, armed from the Tracks menu.
    ASSERT_TRUE(ui->OpenMenu("kr") && ui->WaitIdle()) << ui->Error();
    const std::string armed = Save();
    ASSERT_NE(armed, "save failed");

    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    const std::set<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(Checked(), all) << "the armed track hears every channel";
    ASSERT_TRUE(ClickBoxes({3, 4})) << ui->Error();
    EXPECT_EQ(Checked(), kAllButThreeAndFour);
    EXPECT_TRUE(ui->WaitWindow(" [*]")) << "the preset box marks the change: " << ui->WindowList();
    ASSERT_TRUE(Press("OK")) << ui->Error();
    // The change is offered as a preset named for the empty box; Yes keeps it.
    ASSERT_TRUE(ui->WaitWindow("\"Untitled\"")) << ui->WindowList();
    const UiWindow yes = ui->WaitWindow("&Yes");
    ASSERT_TRUE(yes && ui->Click(yes.CentreX(), yes.CentreY()) && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
    ASSERT_TRUE(ui->WaitWindow("filter.tvp* - Track")) << "OK marks the project";
    EXPECT_TRUE(ui->WaitFor("the preset stored", [&] { return Store().find("Untitled") != std::string::npos; }));
    const std::string filtered = Save();
    ASSERT_NE(filtered, "save failed");
    EXPECT_NE(filtered, armed);

    // One step: undo gives the armed save back byte for byte, redo the filtered one.
    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == armed);
    ASSERT_TRUE(ui->OpenMenu("er") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(Save() == filtered);

    // Recorded from the start: Player's three notes loop back into In 2; once the channel-1
    // note's echo is out, the earlier two would have been too.
    ASSERT_TRUE(ui->Key("ctrl+Home") && ui->OpenMenu("tc")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("the channel-1 note echoed", [&] {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return std::count(echoed.begin(), echoed.end(), 67) > 0;
    })) << talvotest::ReadFileBytes(capture);
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
    const std::vector<int> played = talvotest::CapturedNotesSent(capture, 1);
    EXPECT_EQ(std::set<int>(played.begin(), played.end()), (std::set<int>{64, 65, 67})) << talvotest::ReadFileBytes(capture);
    const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 64), 0) << talvotest::ReadFileBytes(capture);
    EXPECT_EQ(std::count(echoed.begin(), echoed.end(), 65), 0) << talvotest::ReadFileBytes(capture);
    ASSERT_NE(Save(), "save failed");
    const std::string midi = talvotest::MidiOfProject(home, project, "recorded.mid");
    // Keys: its own note and the recorded channel-1 one.
    const std::vector<int> kept = NotesOfTrack(midi, 2);
    EXPECT_EQ(std::set<int>(kept.begin(), kept.end()), (std::set<int>{48, 67})) << midi;

    // Opened again, the sheet shows the filter the project keeps.
    EXPECT_EQ(ui->Quit(), 0) << ui->Error();
    ASSERT_NO_FATAL_FAILURE(Start(project));
    ASSERT_TRUE(MaximizeKeys()) << ui->Error();
    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    EXPECT_EQ(Checked(), kAllButThreeAndFour);
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
}

// Cancel after edits leaves the project as it was. Two presets saved from the boxes, the boxes
// changed, each preset chosen from the box gives its own boxes back; the one deleted leaves the
// store.
// A fresh settings folder: the first run put the factory presets of both filter sheets in the
// store, and the MIDI input filter sheet's preset box steps through them, sorted by name: Up
// chooses the first, "All Channels", which checks every box, and Down "Channel 1", its box alone.
TEST_F(MidiInputFilterSheetUi, AFreshSettingsFolderHoldsTheFactoryPresetsAndTheSheetChoosesThem) {
    const std::string store = Store();
    for (const char* name : {"All Channels", "Channel 16", "All Events", "Text and Lyrics", "Normalize to -1.0dB"})
        EXPECT_NE(store.find(name), std::string::npos) << name;
    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    EXPECT_EQ(Checked(), std::set<int>{});
    ASSERT_TRUE(TypePreset("Channel") && ui->Key("Up") && ui->WaitIdle()) << ui->Error();
    std::set<int> all;
    for (int c = 1; c <= 16; ++c) all.insert(c);
    EXPECT_TRUE(ui->WaitFor("every box", [&] { return Checked() == all; })) << ui->Error();
    ASSERT_TRUE(ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("channel 1's box", [&] { return Checked() == std::set<int>{1}; })) << ui->Error();
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
}

TEST_F(MidiInputFilterSheetUi, CancelChangesNothingAndPresetsGiveTheirBoxesBack) {
    const std::string first = Save();
    ASSERT_NE(first, "save failed");
    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    EXPECT_EQ(Checked(), std::set<int>{}) << "no input yet";
    ASSERT_TRUE(ClickBoxes({1, 2, 9})) << ui->Error();
    EXPECT_EQ(Checked(), (std::set<int>{1, 2, 9}));
    ASSERT_TRUE(Press("Cancel") && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
    ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    EXPECT_FALSE(ui->FindWindows("filter.tvp - Track").empty()) << "Cancel leaves the project unmodified";
    EXPECT_TRUE(Save() == first);

    ASSERT_TRUE(OpenSheet()) << ui->WindowList();
    EXPECT_EQ(Checked(), std::set<int>{}) << "Cancel put the filter back";
    ASSERT_TRUE(ClickBoxes({1, 2}) && TypePreset("Alpha") && Press("Save Preset")) << ui->Error();
    ASSERT_TRUE(ClickBox(3) && TypePreset("Beta") && Press("Save Preset")) << ui->Error();
    ASSERT_TRUE(ui->WaitFor("both presets stored", [&] {
        const std::string store = Store();
        return store.find("Alpha") != std::string::npos && store.find("Beta") != std::string::npos;
    }));
    ASSERT_TRUE(ClickBoxes({1, 16})) << ui->Error();
    EXPECT_EQ(Checked(), (std::set<int>{2, 3, 16}));
    // The list is sorted: Up from Beta chooses Alpha, Down Beta again.
    ASSERT_TRUE(TypePreset("Beta") && ui->Key("Up") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("Alpha's boxes", [&] { return Checked() == std::set<int>{1, 2}; }));
    ASSERT_TRUE(ui->Key("Down") && ui->WaitIdle()) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("Beta's boxes", [&] { return Checked() == std::set<int>{1, 2, 3}; }));
    ASSERT_TRUE(Press("Delete Preset")) << ui->Error();
    EXPECT_TRUE(ui->WaitFor("Beta gone from the store", [&] {
        const std::string store = Store();
        return store.find("Alpha") != std::string::npos && store.find("Beta") == std::string::npos;
    }));
    ASSERT_TRUE(ui->Key("Escape") && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
}

}  // namespace

namespace {

// Lead, a second track on Out 1, follows Player.
const char* kTwoListenersSong =
    "0, 0, Header, 1, 4, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 48, 100\n2, 240, Note_off_c, 0, 48, 0\n"
    "2, 240, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 480, Note_on_c, 2, 64, 100\n3, 720, Note_off_c, 2, 64, 0\n"
    "3, 960, Note_on_c, 3, 65, 100\n3, 1200, Note_off_c, 3, 65, 0\n"
    "3, 1440, Note_on_c, 0, 67, 100\n3, 1680, Note_off_c, 0, 67, 0\n"
    "3, 1680, End_track\n"
    "4, 0, Start_track\n4, 0, Title_t, \"Lead\"\n4, 0, Note_on_c, 1, 36, 100\n4, 240, Note_off_c, 1, 36, 0\n"
    "4, 240, End_track\n"
    "0, 0, End_of_file\n";

class TwoListenersUi : public MidiInputFilterSheetUi {
protected:
    const char* Song() const override { return kTwoListenersSong; }
    // The track made current and armed, its strip's sheet opened, every box but those of the
    // channels given clicked off, and OK pressed.
    void HearOnly(const std::string& track, std::initializer_list<int> channels) {
        // A maximized strip hides the others: its button brings them back.
        if (strip && strip.name != track) {
            ASSERT_TRUE(ui->Click(strip.x + strip.width - 2 - kSizeButton / 2, strip.y + 3 + 6)) << ui->Error();
            ASSERT_TRUE(ui->WaitFor("the other strips shown", [&] { return bool(StripOf(track)); })) << ui->WindowList();
        }
        ASSERT_TRUE(MaximizeStrip(track)) << ui->WindowList();
        ASSERT_TRUE(ui->Click(strip.x + kNumberBoxX, strip.y + kBandY) && ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(ui->OpenMenu("kr") && ui->WaitIdle()) << ui->Error();
        ASSERT_TRUE(OpenSheet()) << ui->WindowList();
        for (int c = 1; c <= 16; ++c) {
            if (std::find(channels.begin(), channels.end(), c) != channels.end()) continue;
            ASSERT_TRUE(ClickBox(c)) << ui->Error();
        }
        std::set<int> heard(channels);
        ASSERT_EQ(Checked(), heard);
        // OK keeps the edit as a preset named for the track.
        ASSERT_TRUE(TypePreset(track) && Press("OK")) << ui->Error();
        ASSERT_TRUE(ui->WaitWindow("\"" + track + "\"")) << ui->WindowList();
        const UiWindow yes = ui->WaitWindow("&Yes");
        ASSERT_TRUE(yes && ui->Click(yes.CentreX(), yes.CentreY()) && ui->WaitNoWindow("MIDI Input Filter")) << ui->Error();
        ASSERT_TRUE(ui->WaitIdle()) << ui->Error();
    }
};

// Keys and Lead armed for the one input, Keys hearing channel 1 and Lead channels 3 and 4: the pass
// gives each the notes of its channels (read from the saved project with midicsv), and one undo
// takes both takes away.
TEST_F(TwoListenersUi, EachArmedTrackTakesTheChannelsItsFilterHears) {
    ASSERT_NO_FATAL_FAILURE(HearOnly("Lead", {3, 4}));
    ASSERT_NO_FATAL_FAILURE(HearOnly("Keys", {1}));
    ASSERT_TRUE(ui->Key("ctrl+Home") && ui->OpenMenu("tc")) << ui->Error();
    // The last note Player plays is Keys's: once its echo is out, the other two are in as well.
    ASSERT_TRUE(ui->WaitFor("the channel-1 note echoed", [&] {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return std::count(echoed.begin(), echoed.end(), 67) > 0;
    })) << talvotest::ReadFileBytes(capture);
    ASSERT_TRUE(ui->StopTransport()) << ui->Error();
    ASSERT_NE(Save(), "save failed");
    const std::string midi = talvotest::MidiOfProject(home, project, "recorded.mid");
    const std::vector<int> keys = NotesOfTrack(midi, 2), lead = NotesOfTrack(midi, 4);
    EXPECT_EQ(std::set<int>(keys.begin(), keys.end()), (std::set<int>{48, 67})) << midi;
    EXPECT_EQ(std::set<int>(lead.begin(), lead.end()), (std::set<int>{36, 64, 65})) << midi;

    ASSERT_TRUE(ui->OpenMenu("eu") && ui->WaitIdle()) << ui->Error();
    ASSERT_NE(Save(), "save failed");
    const std::string undone = talvotest::MidiOfProject(home, project, "undone.mid");
    EXPECT_EQ(NotesOfTrack(undone, 2), std::vector<int>{48}) << undone;
    EXPECT_EQ(NotesOfTrack(undone, 4), std::vector<int>{36}) << undone;
}

}  // namespace
