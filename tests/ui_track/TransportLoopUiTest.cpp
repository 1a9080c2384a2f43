// The Transport menu's loop, marker and ratio commands as a user drives them, at the track window's
// default zoom of 10 pixels a quarter note (a bar of 4/4 is 40 pixels) with the ruler's origin at
// time 0. Loop Playback shows the loop's flags on the ruler; dragged to bars 2 and 3, a play from
// bar 2 goes round that bar (the virtual output's capture: the same notes again every two seconds
// at 120 a minute), and with the loop off again it plays on to the song's end. The loop comes back
// with the saved project. The marker jumps move the now time to the markers' times; the menu's
// items are offered as the transport's state allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/SavedEnvelopeNodes.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/ClipsUiSaves.h"
#include "tests/ui_track/RulerBands.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;
using talvotest::UiWindow;

constexpr uint32_t kBackground = 0x94857A;

// Six bars at 120 a minute (two seconds a bar), markers at 2:1 and 4:1; quarter notes at 1:1 (C4),
// 2:1 (D4), 2:3 (E4), 3:1 (F4) and 5:1 (G4).
constexpr const char* kSong =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Time_signature, 4, 2, 24, 8\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, Marker_t, \"Verse\"\n"
    "1, 11520, Marker_t, \"Coda\"\n"
    "1, 19200, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 62, 100\n2, 4800, Note_off_c, 0, 62, 0\n"
    "2, 5760, Note_on_c, 0, 64, 100\n2, 6720, Note_off_c, 0, 64, 0\n"
    "2, 7680, Note_on_c, 0, 65, 100\n2, 8640, Note_off_c, 0, 65, 0\n"
    "2, 15360, Note_on_c, 0, 67, 100\n2, 16320, Note_off_c, 0, 67, 0\n"
    "2, 16320, End_track\n"
    "0, 0, End_of_file\n";

uint32_t Rgb(uint32_t c) { return c & 0xFFFFFF; }

std::vector<talvotest::CapturedNoteOn> TimedNoteOns(const std::string& capture) {
    return talvotest::CapturedTimedNoteOns(capture, 0);
}

// Some window of the program (the dialog's edit field) holds exactly the text.
bool ShowsExactly(UiSession& ui, const std::string& text) {
    return ui.WaitFor("a field showing " + text, [&] {
        for (const UiWindow& w : ui.FindWindows(text))
            if (w.name == text) return true;
        return false;
    });
}

// The last track-volume value the capture shows sent (controller 7, any channel); -1 when none.
int LastVolumeSent(const std::string& capture) {
    std::ifstream in(capture);
    std::string line;
    int value = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int port = -1;
        long long ms = 0;
        std::string status, controller, data;
        if (!(words >> port >> ms >> status >> controller >> data)) continue;
        if (status.size() == 2 && status[0] == 'B' && controller == "07") value = std::stoi(data, nullptr, 16);
    }
    return value;
}

// The values of the saved envelope nodes at a time in ticks, sorted.
std::vector<double> NodeValuesAt(const std::vector<talvotest::SavedEnvelopeNode>& nodes, double ticks) {
    std::vector<double> out;
    for (const talvotest::SavedEnvelopeNode& n : nodes)
        if (n.at == (n.musical ? ticks : ticks / 1920.0)) out.push_back(n.startValue);
    std::sort(out.begin(), out.end());
    return out;
}

class TransportLoopUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        capture = home.file("midi-capture.txt");
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n"
                                               << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
        // The now time stays where a stop leaves it.
        std::ofstream(home.file("HKEY_CURRENT_USER.registry"))
            << "talvo-registry 1\nkey \"Software\" \"Fenwirth Music Software\" \"Talvo\" \"5.0\"\n"
               "  \"StickyNow\" dword 0x00000000\n";
        environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "loop-song.mid"));
        if (!Ready()) return;
        ruler = Ui().WaitWindow("Time Ruler");
        ASSERT_TRUE(ruler && Ui().WaitIdle()) << Ui().Error();
        const talvotest::RulerBands bands = talvotest::FindRulerBands(Ui(), ruler, kBackground);
        ASSERT_GE(bands.band, 8) << "no scale band";
        band = bands.band;
        flagY = bands.flagY;
        scaleY = bands.scaleY;
    }

    // The Transport menu's item as it is offered now; the menu is closed again.
    UiMenuItem TransportItem(const std::string& text, const std::string& popup = "t") { return MenuItemNow(Ui(), popup, text); }

    // A range flag's triangle at a time's x: the start's points right, the end's left.
    bool FlagAt(UiSession& ui, const UiWindow& r, int x, bool end, uint32_t colour) {
        return Rgb(ui.PixelAt(r.x + x + (end ? -3 : 3), r.y + 4)) == colour;
    }

    std::string capture;
    UiWindow ruler;
    int band = 0, flagY = 0, scaleY = 0;
};

TEST_F(TransportLoopUi, LoopPlaybackRepeatsTheFlaggedBarAndPlaysOnWhenOffAndIsSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_FALSE(TransportItem("Loop Play&back").checked);
    // Off, the ruler shows no loop flags; on, its flags stand at the default loop, bar 1.
    const uint32_t before = Rgb(ui.PixelAt(ruler.x + 40 - 3, ruler.y + 4));
    ASSERT_TRUE(ui.OpenMenu("tb")) << ui.Error();
    EXPECT_TRUE(TransportItem("Loop Play&back").checked);
    uint32_t loopColour = 0;
    ASSERT_TRUE(ui.WaitFor("the loop's end flag at x 40", [&] {
        loopColour = Rgb(ui.PixelAt(ruler.x + 40 - 3, ruler.y + 4));
        return loopColour != before && loopColour != kBackground;
    })) << ui.Error();

    // With the snap on, the end flag to bar 3 (x 80), then, the now time moved off it, the start
    // flag to bar 2 (x 40).
    ASSERT_TRUE(ui.Click(ruler.x + 300, scaleY, 3) && talvotest::PickMenuItem(ui, "S&nap to Grid") && ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.Drag(ruler.x + 40, flagY, ruler.x + 81, flagY)) << ui.Error();
    ASSERT_TRUE(ui.Click(ruler.x + 200, scaleY)) << ui.Error();
    ASSERT_TRUE(ui.Drag(ruler.x + 2, flagY, ruler.x + 41, flagY)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the loop's flags at x 40 and 80", [&] {
        return FlagAt(ui, ruler, 40, false, loopColour) && FlagAt(ui, ruler, 80, true, loopColour) &&
               !FlagAt(ui, ruler, 0, false, loopColour);
    })) << ui.Error();

    // From 2:1 the bar goes round: D4 and E4, three times, a bar (2 s) apart.
    ASSERT_TRUE(GoToTime("2:01:000")) << ui.Error();
    size_t from = TimedNoteOns(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("three rounds of the loop", [&] { return TimedNoteOns(capture).size() >= from + 6; })) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    std::vector<talvotest::CapturedNoteOn> heard = TimedNoteOns(capture);
    heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(from));
    ASSERT_GE(heard.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(heard[i].key, i % 2 == 0 ? 62 : 64) << "note " << i;
    for (size_t i = 2; i < 6; i += 2) {
        const long long round = heard[i].ms - heard[i - 2].ms;
        EXPECT_GE(round, 1900) << "round " << i / 2 << " took " << round << " ms";
        EXPECT_LE(round, 2100) << "round " << i / 2 << " took " << round << " ms";
    }

    // Loop off: from 2:1 on to the song's end, where the transport stops by itself.
    ASSERT_TRUE(ui.OpenMenu("tb")) << ui.Error();
    EXPECT_FALSE(TransportItem("Loop Play&back").checked);
    EXPECT_TRUE(ui.WaitFor("no loop flags", [&] { return !FlagAt(ui, ruler, 40, false, loopColour); })) << ui.Error();
    ASSERT_TRUE(GoToTime("2:01:000")) << ui.Error();
    from = TimedNoteOns(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the song's end", [&] { return !TransportItem("&Stop").enabled; })) << ui.Error();
    std::vector<int> keys;
    for (const auto& n : TimedNoteOns(capture)) keys.push_back(n.key);
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(from));
    EXPECT_EQ(keys, (std::vector<int>{62, 64, 65, 67}));

    // On again and saved as a project: it opens with the loop on over bars 2 to 3.
    ASSERT_TRUE(ui.OpenMenu("tb")) << ui.Error();
    const std::string project = home.file("loop.tvp");
    ASSERT_TRUE(ui.Click(ruler.x + 1, scaleY)) << ui.Error();
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();

    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    const UiWindow again = reopened.WaitWindow("Time Ruler");
    ASSERT_TRUE(again) << reopened.Error();
    EXPECT_TRUE(reopened.WaitFor("the saved loop's flags", [&] {
        return FlagAt(reopened, again, 40, false, loopColour) && FlagAt(reopened, again, 80, true, loopColour);
    })) << reopened.Error();
    ASSERT_TRUE(reopened.OpenMenu("t")) << reopened.Error();
    bool checked = false;
    for (const UiMenuItem& i : reopened.WaitMenu("Loop Play&back"))
        if (i.text == "Loop Play&back") checked = i.checked;
    EXPECT_TRUE(checked);
    reopened.Key("Escape Escape");
    EXPECT_TRUE(reopened.WaitMenuClosed()) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

// Input Echo on the current track starts the audio engine, which the Transport menu then offers to
// stop, checked. The engine running on its own is no playback: Stop stays off and Play plays the
// song (the capture hears it), the engine item standing aside while it does, and after the stop
// the engine runs on its own again. From the menu the engine stops and starts.
TEST_F(TransportLoopUi, InputEchoStartsTheAudioEngineWhichIsNoPlaybackAndTheMenuStopsIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string start = "Start Audio Engine", stop = "Stop Audio Engine";
    // A click on the item, under the text it has now.
    const auto pick = [&](const std::string& text) {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, text) && ui.WaitMenuClosed();
    };
    // The item under whichever of its two texts it has now.
    const auto engineItem = [&] {
        UiMenuItem found;
        if (!ui.OpenMenu("t")) return found;
        for (const UiMenuItem& i : ui.WaitMenu("Pan&ic"))
            if (i.text == start || i.text == stop) found = i;
        ui.Key("Escape Escape");
        ui.WaitMenuClosed();
        return found;
    };
    std::string last;
    const auto shows = [&](const std::string& want) {
        return ui.WaitFor("the engine item as \"" + want + "\"", [&] {
            const UiMenuItem i = engineItem();
            last = i.text + (i.enabled ? " enabled" : " disabled") + (i.checked ? " checked" : "");
            return last == want;
        });
    };
    EXPECT_TRUE(shows(start + " enabled")) << last;

    ASSERT_TRUE(ui.OpenMenu("ke")) << ui.Error();
    EXPECT_TRUE(shows(stop + " enabled checked")) << "the echo starts the engine: " << last;
    EXPECT_FALSE(TransportItem("&Stop").enabled) << "the engine's own run taken for playback";

    const size_t from = TimedNoteOns(capture).size();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the song playing", [&] { return TimedNoteOns(capture).size() > from; })) << ui.Error();
    EXPECT_TRUE(TransportItem("&Play").checked);
    EXPECT_FALSE(engineItem().enabled);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();

    // After the stop the engine runs on its own again; stopped and started from the menu.
    EXPECT_TRUE(shows(stop + " enabled checked")) << "the echo ends with the playback: " << last;
    ASSERT_TRUE(pick(stop)) << ui.Error();
    EXPECT_TRUE(shows(start + " enabled")) << last;
    ASSERT_TRUE(pick(start)) << ui.Error();
    EXPECT_TRUE(shows(stop + " enabled checked")) << last;
    ASSERT_TRUE(pick(stop)) << ui.Error();
    EXPECT_TRUE(shows(start + " enabled")) << last;
}

// Arm All Automation offers Record Automation, which plays and is checked until it is chosen again;
// the parameters stay armed in the saved project, as does the automation mode Automation Read/Write
// switched, and Disarm All Automation takes the offer away.
TEST_F(TransportLoopUi, ArmAllAutomationOffersRecordAutomationAndTheyAndTheModeAreSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string record = "Record Automation";
    const auto pick = [](UiSession& s, const std::string& text) {
        return s.OpenMenu("t") && talvotest::PickMenuItem(s, text) && s.WaitMenuClosed();
    };
    EXPECT_FALSE(TransportItem(record).enabled);
    ASSERT_TRUE(pick(ui, "Arm All Automation")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("Record Automation offered", [&] { return TransportItem(record).enabled; })) << ui.Error();
    EXPECT_TRUE(TransportItem("Automation Snapshot").enabled);
    EXPECT_FALSE(TransportItem(record).checked);
    ASSERT_TRUE(pick(ui, record)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("playing", [&] { return TransportItem("&Stop").enabled; })) << ui.Error();
    EXPECT_TRUE(TransportItem(record).checked);
    ASSERT_TRUE(pick(ui, record)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("stopped", [&] { return !TransportItem("&Stop").enabled; })) << ui.Error();
    EXPECT_FALSE(TransportItem(record).checked);

    // The automation mode from live to read and write, or back.
    const bool readWrite = TransportItem("Automation Read/Write").checked;
    ASSERT_TRUE(pick(ui, "Automation Read/Write")) << ui.Error();
    EXPECT_NE(TransportItem("Automation Read/Write").checked, readWrite);

    const std::string project = home.file("armed.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("armed.tvp - Track") && reopened.WaitIdle()) << reopened.Error();
    EXPECT_TRUE(MenuItemNow(reopened, "t", record).enabled) << "the armed parameters are saved";
    EXPECT_NE(MenuItemNow(reopened, "t", "Automation Read/Write").checked, readWrite) << "the automation mode is saved";
    ASSERT_TRUE(pick(reopened, "Disarm All Automation")) << reopened.Error();
    EXPECT_TRUE(reopened.WaitFor("no Record Automation", [&] { return !MenuItemNow(reopened, "t", record).enabled; }))
        << reopened.Error();
    EXPECT_EQ(reopened.QuitDiscardingChanges(), 0) << reopened.Error();
}

// Automation Snapshot with every parameter armed and the now time at the first marker: one step,
// "Record Automation", whose save binds a volume envelope more than before (the node it writes);
// its undo gives the save from before byte for byte.
TEST_F(TransportLoopUi, AnAutomationSnapshotIsOneStepThatUndoTakesBackByteForByte) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto pick = [&](const std::string& text) {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, text) && ui.WaitMenuClosed();
    };
    ASSERT_TRUE(pick("Arm All Automation")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tk") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(NowTicks(), 3840);
    const std::string project = home.file("snapshot.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::ProjectBytesWithoutEditTime(project);
    ASSERT_FALSE(before.empty());
    const std::string undoBefore = talvotest::EditMenuText(ui, "&Undo");

    ASSERT_TRUE(ui.WaitFor("Automation Snapshot offered", [&] { return TransportItem("Automation Snapshot").enabled; }))
        << ui.Error();
    ASSERT_TRUE(pick("Automation Snapshot")) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Record Automation");
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    const std::string snapshot = talvotest::ProjectBytesWithoutEditTime(project);
    EXPECT_FALSE(snapshot == before) << "the snapshot wrote nothing";
    EXPECT_GT(talvotest::VolumeBindings(snapshot), talvotest::VolumeBindings(before));

    ASSERT_TRUE(ui.Key("ctrl+z")) << ui.Error();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), undoBefore);
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(talvotest::ProjectBytesWithoutEditTime(project) == before) << "the undo left the project changed";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// The value moved away from its envelope: a snapshot at the first marker writes each armed
// parameter's value there (the track's volume 101 among them); at the second marker the Keys
// strip's volume is dragged, which the output hears, and a second snapshot writes the dragged value
// there. The save holds both nodes of the volume, and every other parameter's value unchanged.
TEST_F(TransportLoopUi, ASnapshotAfterAFaderDragSavesTheDraggedValueAtTheNowTime) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto pick = [&](const std::string& text) {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, text) && ui.WaitMenuClosed();
    };
    ASSERT_TRUE(pick("Arm All Automation")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tk") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(NowTicks(), 3840);
    ASSERT_TRUE(ui.WaitFor("Automation Snapshot offered", [&] { return TransportItem("Automation Snapshot").enabled; }))
        << ui.Error();
    ASSERT_TRUE(pick("Automation Snapshot")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tk") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(NowTicks(), 11520);

    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") strip = w;
    ASSERT_TRUE(strip) << "no Keys strip";
    // Its rows shown by the size button at the title band's right.
    const int folded = strip.height;
    ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip opened", [&] {
        for (const UiWindow& w : ui.FindWindows("Keys"))
            if (w.name == "Keys" && w.height > folded) strip = w;
        return strip.height > folded;
    })) << ui.Error();
    // The volume bar: the body's first row, 20 below the strip's top, from 4 in.
    const int y = strip.y + 20 + 7;
    ASSERT_TRUE(ui.Drag(strip.x + 60, y, strip.x + 20, y) && ui.WaitIdle()) << ui.Error();
    int dragged = -1;
    ASSERT_TRUE(ui.WaitFor("the dragged volume heard", [&] {
        dragged = LastVolumeSent(capture);
        return dragged >= 0 && dragged != 101;
    })) << ui.Error();
    ASSERT_TRUE(pick("Automation Snapshot")) << ui.Error();
    const std::string project = home.file("dragged.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();

    const auto nodes = talvotest::SavedEnvelopeNodes(talvotest::ProjectBytesWithoutEditTime(project));
    std::vector<double> first = NodeValuesAt(nodes, 3840), second = NodeValuesAt(nodes, 11520);
    ASSERT_GE(first.size(), 2u) << "volume and pan at least";
    ASSERT_EQ(second.size(), first.size());
    // The volume's value moved from 101 to the dragged one (the fader's finer value, sent rounded
    // to the controller's step); nothing else did.
    const auto take = [](std::vector<double>* values, double near, double within) {
        const auto it = std::find_if(values->begin(), values->end(), [&](double v) { return std::abs(v - near) <= within; });
        if (it == values->end()) return false;
        values->erase(it);
        return true;
    };
    ASSERT_TRUE(take(&first, 101.0 / 127, 1e-6)) << "no volume node of 101 at the first marker";
    ASSERT_TRUE(take(&second, dragged / 127.0, 0.5 / 127)) << "no volume node of " << dragged << " at the second";
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_NEAR(second[i], first[i], 1e-6) << i;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Record Automation from the second marker with every parameter armed: while it plays the Keys
// strip's volume is dragged (the output hears it); chosen again it stops, and the pass is one
// step "Record Automation". The save holds a volume node of the dragged value inside the pass.
TEST_F(TransportLoopUi, AFaderDraggedDuringRecordAutomationIsWrittenIntoItsEnvelope) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto pick = [&](const std::string& text) {
        return ui.OpenMenu("t") && talvotest::PickMenuItem(ui, text) && ui.WaitMenuClosed();
    };
    ASSERT_TRUE(pick("Arm All Automation")) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tk") && ui.WaitIdle()) << ui.Error();
    ASSERT_EQ(NowTicks(), 3840);
    UiWindow strip;
    for (const UiWindow& w : ui.FindWindows("Keys"))
        if (w.name == "Keys") strip = w;
    ASSERT_TRUE(strip) << "no Keys strip";
    const int folded = strip.height;
    ASSERT_TRUE(ui.Click(strip.x + strip.width - 2 - 8, strip.y + 3 + 6)) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the strip opened", [&] {
        for (const UiWindow& w : ui.FindWindows("Keys"))
            if (w.name == "Keys" && w.height > folded) strip = w;
        return strip.height > folded;
    })) << ui.Error();
    const std::string project = home.file("recorded.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_TRUE(talvotest::SavedEnvelopeNodes(talvotest::ProjectBytesWithoutEditTime(project)).empty());

    ASSERT_TRUE(ui.WaitFor("Record Automation offered", [&] { return TransportItem("Record Automation").enabled; }))
        << ui.Error();
    ASSERT_TRUE(pick("Record Automation")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("playing", [&] { return TransportItem("&Stop").enabled; })) << ui.Error();
    const int y = strip.y + 20 + 7;
    ASSERT_TRUE(ui.Drag(strip.x + 60, y, strip.x + 20, y)) << ui.Error();
    int dragged = -1;
    ASSERT_TRUE(ui.WaitFor("the dragged volume heard", [&] {
        dragged = LastVolumeSent(capture);
        return dragged >= 0 && dragged != 101;
    })) << ui.Error();
    ASSERT_TRUE(pick("Record Automation")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("stopped", [&] { return !TransportItem("&Stop").enabled; })) << ui.Error();
    const long stoppedAt = NowTicks();
    EXPECT_EQ(talvotest::EditMenuText(ui, "&Undo"), "&Undo Record Automation");
    ASSERT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();

    const auto nodes = talvotest::SavedEnvelopeNodes(talvotest::ProjectBytesWithoutEditTime(project));
    ASSERT_FALSE(nodes.empty()) << "the pass wrote nothing";
    bool found = false;
    std::string seen;
    for (const talvotest::SavedEnvelopeNode& n : nodes) {
        const double ticks = n.musical ? n.at : n.at * 1920.0;
        seen += " (" + std::to_string(ticks) + ", " + std::to_string(n.startValue * 127) + " to " +
                std::to_string(n.endValue * 127) + ", curve " + std::to_string(n.curve) + ")";
        // A node inside the pass (to the tick's rounding of a time in seconds) reaching the
        // dragged value: the recording's thinning makes the drag one segment to it.
        if (std::abs(n.endValue - dragged / 127.0) <= 0.5 / 127 && ticks >= 3840 - 1 && ticks <= stoppedAt + 1) found = true;
    }
    EXPECT_TRUE(found) << "no volume node of " << dragged << " between 3840 and " << stoppedAt << ":" << seen;
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Next and Previous Marker from the menu, stopped: the first marker from before it, the next one
// from on a marker, nothing past the last; back from on a marker to the one before, nothing
// before the first.
TEST_F(TransportLoopUi, MarkerJumpsMoveTheNowTimeToTheMarkers) {
    if (!Ready()) return;
    struct Step {
        const char* what;
        const char* keys;  // the menu item's mnemonics
        long now;          // the now time after it, in ticks
    };
    const Step steps[] = {
        {"next from 1:1", "tk", 3840},         {"next from Verse", "tk", 11520}, {"next past Coda", "tk", 11520},
        {"previous from Coda", "tu", 3840},    {"previous from Verse", "tu", 3840},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(Ui().OpenMenu(s.keys) && Ui().WaitIdle()) << s.what << ": " << Ui().Error();
        EXPECT_EQ(NowTicks(), s.now) << s.what;
    }
    // From inside a bar, Previous goes to the marker before.
    ASSERT_TRUE(GoToTime("5:01:000")) << Ui().Error();
    ASSERT_TRUE(Ui().OpenMenu("tu") && Ui().WaitIdle()) << Ui().Error();
    EXPECT_EQ(NowTicks(), 11520);
    EXPECT_EQ(Ui().Quit(), 0) << Ui().Error();
}

// The menu's items as the transport allows them: stopped, every one; while playing the ratios
// (which change the timer) are not offered; while recording none that changes what a recording
// does; with no project only Panic. Ratio 2 is the one in use until another is chosen, which the
// saved project keeps.
TEST_F(TransportLoopUi, TheMenuOffersItsItemsAsTheTransportAllows) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    struct Row {
        const char* text;
        const char* popup;
        bool stopped, playing, recording, none;
    };
    const Row rows[] = {
        {"Loop Play&back", "t", true, true, false, false},  {"Previo&us Marker", "t", true, true, false, false},
        {"Next Mar&ker", "t", true, true, false, false},     {"Pan&ic", "t", true, true, true, true},
        {"Ratio &1", "te", true, false, false, false},       {"Ratio &3", "te", true, false, false, false},
        {"&Internal", "ty", true, false, false, false},      {"MIDI &Time Code", "ty", true, false, false, false},
        {"Auto Punch", "t", true, true, false, false},       {"Record Options...", "t", true, true, false, false},
        {"Arm All Automation", "t", true, false, false, false}, {"Disarm All Automation", "t", true, false, false, false},
        {"Automation Read/Write", "t", true, false, false, false},
        // No parameter is armed for recording.
        {"Record Automation", "t", false, false, false, false}, {"Automation Snapshot", "t", false, false, false, false},
        // Never offered.
        {"Automation Punch to Selection", "t", false, false, false, false},
        {"Automation Offset Mode", "t", true, true, true, false},
        {"Output Switch &4", "t", true, false, false, false}, {"Output Switch &5", "t", true, false, false, false},
        {"Transport Bar Button", "t", true, true, false, false},
        // Only while a loop recording holds a finished pass.
        {"Undo Last Take", "t", false, false, false, false},
    };
    for (const Row& r : rows) EXPECT_EQ(TransportItem(r.text, r.popup).enabled, r.stopped) << r.text << " stopped";
    EXPECT_TRUE(TransportItem("Ratio &2", "te").checked);
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("playing", [&] { return TransportItem("&Stop").enabled; })) << ui.Error();
    for (const Row& r : rows) EXPECT_EQ(TransportItem(r.text, r.popup).enabled, r.playing) << r.text << " playing";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    // The track armed, recording from the start.
    ASSERT_TRUE(ui.OpenMenu("kr") && GoToTime("1:01:000") && ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("recording", [&] { return TransportItem("Re&cord").checked; })) << ui.Error();
    for (const Row& r : rows) EXPECT_EQ(TransportItem(r.text, r.popup).enabled, r.recording) << r.text << " recording";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("kr")) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("te3") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(TransportItem("Ratio &3", "te").checked);
    EXPECT_FALSE(TransportItem("Ratio &2", "te").checked);
    const std::string project = home.file("ratio.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    ASSERT_TRUE(reopened.OpenMenu("te")) << reopened.Error();
    bool checked = false;
    for (const UiMenuItem& i : reopened.WaitMenu("Ratio &3"))
        if (i.text == "Ratio &3") checked = i.checked;
    EXPECT_TRUE(checked) << "the ratio in use is saved";
    reopened.Key("Escape Escape Escape");
    EXPECT_TRUE(reopened.WaitMenuClosed()) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();

    UiSession empty(TALVO_APP_PROGRAM, home.path(), {});
    ASSERT_TRUE(empty.Start()) << empty.Error();
    ASSERT_TRUE(talvotest::CloseStartingProject(empty)) << empty.Error();
    for (const Row& r : rows) {
        ASSERT_TRUE(empty.OpenMenu(r.popup)) << empty.Error();
        bool enabled = !r.none;
        for (const UiMenuItem& i : empty.WaitMenu(r.text))
            if (i.text == r.text) enabled = i.enabled;
        EXPECT_EQ(enabled, r.none) << r.text << " with no project";
        for (size_t i = 0; i <= std::string(r.popup).size(); ++i) empty.Key("Escape");
        EXPECT_TRUE(empty.WaitMenuClosed()) << empty.Error();
    }
    EXPECT_EQ(empty.Quit(), 0) << empty.Error();
}

// The automation offset mode and the two output switches are checked as they are switched, and
// the saved project keeps them; switched back, the save is as before ("FILESTATS" excepted).
TEST_F(TransportLoopUi, TheOffsetModeAndOutputSwitchesAreCheckedAndSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const char* items[] = {"Automation Offset Mode", "Output Switch &4", "Output Switch &5"};
    const auto checked = [&](UiSession& s) {
        std::string out;
        for (const char* item : items) out += MenuItemNow(s, "t", item).checked ? "1" : "0";
        return out;
    };
    const auto pick = [](UiSession& s, const std::string& text) {
        return s.OpenMenu("t") && talvotest::PickMenuItem(s, text) && s.WaitMenuClosed();
    };
    const std::string project = home.file("switches.tvp");
    const auto saved = [&] {
        EXPECT_TRUE(ui.Save() && ui.WaitIdle()) << ui.Error();
        return talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    };
    ASSERT_EQ(checked(ui), "000");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    const std::string before = talvotest::WithoutFileStats(talvotest::ReadFileBytes(project));
    ASSERT_FALSE(before.empty());
    // Each one alone, then all three.
    const struct {
        const char* item;
        const char* want;
    } steps[] = {{items[0], "100"}, {items[1], "110"}, {items[2], "111"}};
    for (const auto& step : steps) {
        ASSERT_TRUE(pick(ui, step.item) && ui.WaitIdle()) << step.item << ": " << ui.Error();
        EXPECT_EQ(checked(ui), step.want) << step.item;
    }
    const std::string after = saved();
    EXPECT_FALSE(after == before);
    for (const char* item : items) ASSERT_TRUE(pick(ui, item) && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(checked(ui), "000");
    EXPECT_TRUE(saved() == before) << "switched back, saved as before";
    for (const char* item : items) ASSERT_TRUE(pick(ui, item) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(saved() == after);
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    EXPECT_EQ(checked(reopened), "111") << "kept by the save";
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

// Transport > Sync: each mode chosen is the one checked, alone; the mode chosen last comes back
// with the saved project.
TEST_F(TransportLoopUi, TheSyncModeChosenIsCheckedAloneAndSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const char* modes[] = {"&Internal", "MIDI &Clock", "&Audio", "MIDI &Time Code"};
    const char* keys[] = {"tyi", "tyc", "tya", "tyt"};
    const auto checkedModes = [&](UiSession& s) {
        std::string checked;
        if (!s.OpenMenu("ty")) return std::string("no menu");
        for (const UiMenuItem& i : s.WaitMenu("MIDI &Clock"))
            if (i.checked) checked += "[" + i.text + "]";
        s.Key("Escape Escape Escape");
        s.WaitMenuClosed();
        return checked;
    };
    for (const int m : {1, 3, 2, 0, 1}) {
        ASSERT_TRUE(ui.OpenMenu(keys[m]) && ui.WaitIdle()) << modes[m] << ": " << ui.Error();
        EXPECT_EQ(checkedModes(ui), std::string("[") + modes[m] + "]");
    }
    const std::string project = home.file("sync.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    EXPECT_EQ(checkedModes(reopened), "[MIDI &Clock]");
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

// A play on MIDI clock waits for a clock that never comes (nothing plays into the input): the
// status bar says so, and Escape, Enter or Space pressed there cancels the start, the transport
// left stopped and the bar ready again.
TEST_F(TransportLoopUi, AStartWaitingForMidiClockSaysSoInTheStatusBarWhereEachCancelKeyEndsIt) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("tyc") && ui.WaitIdle()) << ui.Error();
    for (const char* key : {"Return", "Escape", "space"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(ui.Key("alt+t") && !ui.WaitMenu("&Stop").empty()) << ui.Error();
        ASSERT_TRUE(ui.KeyNoWait("p")) << ui.Error();
        const UiWindow bar = ui.WaitWindow("Waiting for MIDI clock. Press Esc to cancel.");
        ASSERT_TRUE(bar) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.Key(key)) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the bar ready again", [&] { return ui.WindowText(bar.id) == "Ready"; }))
            << ui.Error() << " the bar reads: " << ui.WindowText(bar.id);
        ASSERT_TRUE(ui.WaitIdle()) << ui.Error();
        EXPECT_FALSE(TransportItem("&Stop").enabled) << "the start was cancelled";
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// The track window's close box closes the project, but not while the transport plays it: the
// window stays and the song plays on; stopped, the same click closes it.
TEST_F(TransportLoopUi, ClosingTheProjectWhileItPlaysDoesNothing) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const UiWindow track = ui.WaitWindow("loop-song.mid - Track");
    ASSERT_TRUE(track) << ui.Error();
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("playing", [&] { return TransportItem("&Stop").enabled; })) << ui.Error();
    ASSERT_TRUE(ui.Click(track.x + track.width - 8, track.y + 10) && ui.WaitIdle()) << ui.Error();
    EXPECT_FALSE(ui.FindWindows("loop-song.mid - Track").empty()) << "closed while playing";
    EXPECT_TRUE(TransportItem("&Stop").enabled) << "the song plays on";
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    ASSERT_TRUE(ui.Click(track.x + track.width - 8, track.y + 10)) << ui.Error();
    EXPECT_TRUE(ui.WaitNoWindow("loop-song.mid - Track")) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// A ratio chosen with Shift held is edited in the Tempo Ratio dialog, in sixty-fourths shown as
// hundredths (64 is 1.00, 255 the most, 3.98); the ratio in use stays the one it was. The edited
// ratio comes back with the saved project.
TEST_F(TransportLoopUi, AShiftChosenRatioIsEditedInHundredthsAndSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    // The dialog of ratio 1 opened by a Shift click on its item.
    const auto openDialog = [](UiSession& s) {
        if (!s.OpenMenu("te")) return talvotest::UiWindow{};
        for (const UiMenuItem& i : s.WaitMenu("Ratio &1"))
            if (i.text == "Ratio &1" && s.ClickWith((i.left + i.right) / 2, (i.top + i.bottom) / 2, "shift"))
                return s.WaitWindow("Tempo Ratio");
        return talvotest::UiWindow{};
    };
    struct Case {
        const char* typed;
        const char* shown;  // the sixty-fourths the text stands for, shown again
    };
    // 0.01 is 1/64 (0.0156, shown 0.02); 1.56 is 100/64; 2 is 128/64.
    const Case cases[] = {{"1.00", "1.00"}, {"3.98", "3.98"}, {"0.01", "0.02"}, {"1.56", "1.56"}, {"2", "2.00"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(openDialog(ui)) << c.typed << ": " << ui.Error();
        ASSERT_TRUE(ui.Key("Home shift+End") && ui.Type(c.typed) && ui.Key("Return") && ui.WaitNoWindow("Tempo Ratio"))
            << c.typed << ": " << ui.Error();
        ASSERT_TRUE(openDialog(ui)) << c.typed << ": " << ui.Error();
        EXPECT_TRUE(ShowsExactly(ui, c.shown)) << c.typed << " shows as " << c.shown << ": " << ui.WindowList();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Tempo Ratio")) << ui.Error();
    }
    EXPECT_TRUE(TransportItem("Ratio &2", "te").checked) << "editing a ratio does not put it in use";
    const std::string project = home.file("edited-ratio.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start()) << reopened.Error();
    ASSERT_TRUE(openDialog(reopened)) << reopened.Error();
    EXPECT_TRUE(ShowsExactly(reopened, "2.00")) << reopened.WindowList();
    ASSERT_TRUE(reopened.Key("Escape") && reopened.WaitNoWindow("Tempo Ratio")) << reopened.Error();
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

// The capture's lines for output 0 from the first'th on: the bytes of each send as written.
std::vector<std::string> SentSince(const std::string& capture, size_t first) {
    std::vector<std::string> sent;
    std::ifstream in(capture);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int port = -1;
        std::string ms, bytes, byte;
        if (!(words >> port >> ms) || port != 0) continue;
        while (words >> byte) bytes += (bytes.empty() ? "" : " ") + byte;
        sent.push_back(bytes);
    }
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(first, sent.size())));
    return sent;
}

// Transport > Panic: on each of the 16 channels of the output the wheel centred and eight
// controllers reset, message by message; with "PanicStrength" set in the settings file (crudini
// writes it while the program runs) first a note-off of each key on each channel.
TEST_F(TransportLoopUi, PanicResetsEveryChannelAndWithStrengthEndsEveryKeyFirst) {
    if (!Ready()) return;
    TALVO_REQUIRE_COMMAND("crudini");
    UiSession& ui = Ui();
    const std::vector<std::string> resets = {"E0 00 40", "B0 01 00", "B0 07 7F", "B0 0A 40", "B0 40 00",
                                             "B0 42 00", "B0 43 00", "B0 79 00", "B0 7B 00"};
    for (const int strength : {0, 1}) {
        SCOPED_TRACE("PanicStrength " + std::to_string(strength));
        ASSERT_TRUE(talvotest::RunTool("crudini --set '" + home.file("REDOZO.INI") + "' Options PanicStrength " +
                                       std::to_string(strength)).Ok());
        const size_t first = SentSince(capture, 0).size();
        const size_t expected = 16 * resets.size() + (strength ? 16 * 128 : 0);
        ASSERT_TRUE(ui.OpenMenu("ti")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the panic's messages", [&] { return SentSince(capture, first).size() >= expected; }))
            << ui.Error();
        const std::vector<std::string> sent = SentSince(capture, first);
        ASSERT_EQ(sent.size(), expected);
        size_t at = 0;
        char text[16];
        for (int key = 0; strength && key < 128; ++key)
            for (int ch = 0; ch < 16; ++ch, ++at)
                ASSERT_EQ(sent[at], (std::snprintf(text, sizeof text, "8%X %02X 00", ch, key), std::string(text))) << at;
        for (const std::string& r : resets)
            for (int ch = 0; ch < 16; ++ch, ++at) {
                std::string expect = r;
                expect[1] = "0123456789ABCDEF"[ch];
                EXPECT_EQ(sent[at], expect) << at;
            }
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
