// Recording as a user starts it from the Transport menu. Automatic punch as a user sets it: the time of bars 2 to 3 selected, Transport > Punch to
// Selection turns Auto Punch on over it, and a recording from the start keeps only what came in
// inside that range. The keyboard is a second track of the song that plays on the virtual Out 2,
// which loops back into the only open input, In 2; the recording lands on the current track,
// Keys, read back with midicsv from the saved song. With Auto Punch off again everything played
// is recorded. With no MIDI input open, Record says that nothing can be recorded and nothing
// starts or changes, stopped or playing. Input monitoring switches every MIDI track's echo at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/RecordLoopback.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// Keys (the current track, armed, on Out 1) holds C3 at the start; Player plays on Out 2 (port 1), at
// 120 a minute: C4 at 1:1, D4 at 2:1, E4 at 2:3, F4 at 3:2 and G4 at 3:3.
constexpr const char* kSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 48, 100\n2, 240, Note_off_c, 0, 48, 0\n"
    "2, 240, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 0, Note_on_c, 0, 60, 100\n3, 480, Note_off_c, 0, 60, 0\n"
    "3, 3840, Note_on_c, 0, 62, 100\n3, 4320, Note_off_c, 0, 62, 0\n"
    "3, 5760, Note_on_c, 0, 64, 100\n3, 6240, Note_off_c, 0, 64, 0\n"
    "3, 8640, Note_on_c, 0, 65, 100\n3, 9120, Note_off_c, 0, 65, 0\n"
    "3, 9600, Note_on_c, 0, 67, 100\n3, 10080, Note_off_c, 0, 67, 0\n"
    "3, 10080, End_track\n"
    "0, 0, End_of_file\n";

class AutoPunchUi : public talvotest::RecordLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kSong, "punch-song.mid")); }

    UiMenuItem TransportItem(const std::string& text) { return MenuItemNow(Ui(), "t", text); }

    // Recorded from the start until Player's last note came back in and was echoed on Keys's
    // output; then stopped and the song saved: the keys Keys holds.
    std::vector<int> RecordAndSave() {
        UiSession& ui = Ui();
        const size_t before = talvotest::CapturedNotesSent(capture, 0).size();
        EXPECT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
        EXPECT_TRUE(ui.WaitFor("G4 echoed", [&] {
            std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
            return std::count(echoed.begin() + static_cast<std::ptrdiff_t>(std::min(before, echoed.size())), echoed.end(), 67) > 0;
        })) << talvotest::FileBytes(capture);
        EXPECT_TRUE(ui.StopTransport()) << ui.Error();
        Saved();
        return talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys");
    }

};

TEST_F(AutoPunchUi, PunchToSelectionRecordsOnlyInsideTheRangeAndAutoPunchOffRecordsAll) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    EXPECT_FALSE(TransportItem("Auto Punch").checked);
    EXPECT_FALSE(TransportItem("Punch to Selection").enabled) << "nothing selected";
    ASSERT_TRUE(SelectByTime("2:01:000", "3:01:000")) << ui.Error();
    ASSERT_TRUE(TransportItem("Punch to Selection").enabled) << "bars 2 to 3 selected";
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Punch to Selection") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_TRUE(TransportItem("Auto Punch").checked);
    // D4 and E4 come in between 2:1 and 3:1; C4 before, F4 and G4 after.
    EXPECT_EQ(RecordAndSave(), (std::vector<int>{48, 62, 64}));

    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Auto Punch") && ui.WaitMenuClosed()) << ui.Error();
    EXPECT_FALSE(TransportItem("Auto Punch").checked);
    EXPECT_EQ(RecordAndSave(), (std::vector<int>{48, 60, 62, 62, 64, 64, 65, 67}));
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Tracks > Input Monitoring switches the echo of every MIDI track at once: off when any echoes,
// else on; Input Echo of each track (made current in turn) shows it. The project keeps it.
TEST_F(AutoPunchUi, InputMonitoringSwitchesEveryMidiTracksEchoAtOnceAndIsSaved) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    const auto tracksItem = [](UiSession& s, const std::string& text) { return MenuItemNow(s, "k", text); };
    const auto makeCurrent = [](UiSession& s, const std::string& track) {
        for (const talvotest::UiWindow& w : s.FindWindows(track))
            if (w.name == track) return s.Click(w.x + 17, w.y + 9) && s.WaitIdle();
        return false;
    };
    // Each track's echo, Keys then Player.
    const auto echoes = [&](UiSession& s) {
        std::vector<bool> on;
        for (const char* track : {"Keys", "Player"}) {
            EXPECT_TRUE(makeCurrent(s, track)) << track << ": " << s.WindowList();
            on.push_back(tracksItem(s, "Input &Echo").checked);
        }
        return on;
    };
    const std::string monitoring = "Input Monitoring (All Tracks)";
    ASSERT_TRUE(tracksItem(ui, monitoring).enabled);
    // Player's echo on alone: monitoring counts as on, and the first switch turns every echo off.
    ASSERT_TRUE(makeCurrent(ui, "Player")) << ui.WindowList();
    if (!tracksItem(ui, "Input &Echo").checked) {
        ASSERT_TRUE(ui.OpenMenu("ke") && ui.WaitIdle()) << ui.Error();
    }
    EXPECT_TRUE(tracksItem(ui, monitoring).checked);
    for (const bool on : {false, true}) {
        ASSERT_TRUE(ui.OpenMenu("k") && talvotest::PickMenuItem(ui, monitoring) && ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(tracksItem(ui, monitoring).checked, on);
        EXPECT_EQ(echoes(ui), (std::vector<bool>{on, on})) << "monitoring " << on;
    }
    const std::string project = home.file("monitoring.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    UiSession reopened(TALVO_APP_PROGRAM, home.path(), {project});
    ASSERT_TRUE(reopened.Start() && reopened.WaitWindow("monitoring.tvp - Track")) << reopened.Error();
    EXPECT_TRUE(tracksItem(reopened, monitoring).checked);
    EXPECT_EQ(echoes(reopened), (std::vector<bool>{true, true}));
    EXPECT_EQ(reopened.Quit(), 0) << reopened.Error();
}

class NoMidiInputUi : public talvotest::EditSongTest {
protected:
    void SetUp() override {
        std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\nMaxOutPort=0\n";
        // No MIDI input device at all, so there is none to offer (a list of no names: the
        // session drops a variable set empty).
        environment.push_back({"TALVO_MIDI_INPUTS", ";"});
        ASSERT_NO_FATAL_FAILURE(OpenSong(kSong, "no-input.mid"));
    }
};

TEST_F(NoMidiInputUi, RecordSaysSoAndNothingStartsOrChanges) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("kr") && ui.WaitIdle()) << ui.Error();
    const std::string before = Saved();
    // The menu's item, and while playing its key.
    for (const char* keys : {"tc", "r"}) {
        SCOPED_TRACE(keys);
        const bool playing = std::string(keys) == "r";
        if (playing) {
            ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
            ASSERT_TRUE(ui.WaitFor("playing", [&] {
                if (!ui.OpenMenu("t")) return false;
                bool on = false;
                for (const UiMenuItem& i : ui.WaitMenu("&Stop"))
                    if (i.text == "&Stop") on = i.enabled;
                ui.Key("Escape Escape");
                return ui.WaitMenuClosed() && on;
            })) << ui.Error();
            ASSERT_TRUE(ui.Key(keys)) << ui.Error();
        } else {
            ASSERT_TRUE(ui.OpenMenu(keys)) << ui.Error();
        }
        ASSERT_TRUE(ui.WaitWindow("no MIDI input is open")) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("no MIDI input is open")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("t")) << ui.Error();
        bool recording = true, stopOffered = !playing;
        for (const UiMenuItem& i : ui.WaitMenu("Re&cord")) {
            if (i.text == "Re&cord") recording = i.checked;
            if (i.text == "&Stop") stopOffered = i.enabled;
        }
        ui.Key("Escape Escape");
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_FALSE(recording);
        EXPECT_EQ(stopOffered, playing) << "playback goes on as it was";
        if (playing) {
            ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        }
    }
    EXPECT_TRUE(Saved() == before) << "the song as before";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
