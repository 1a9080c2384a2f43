// Transport > Metronome as a user drives it: each switch read back from the menu's check marks
// after a table of clicks (the audio and the MIDI click excluding each other, the count-in unit
// a choice of two), and the click kind's switches closed while the transport plays, all of them
// while it records.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/OneNoteSong.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// The Metronome menu's switches as "PRAMEB" letters, upper case when checked, with a '-' after
// each disabled one; the menus are closed again.
std::string Switches(UiSession& ui) {
    if (!ui.OpenMenu("tm")) return "no menu: " + ui.Error();
    const std::vector<UiMenuItem> items = ui.WaitMenu("During &Playback");
    const std::pair<const char*, char> order[] = {{"During &Playback", 'p'}, {"During &Recording", 'r'},
                                                  {"&Audio Click", 'a'},     {"&MIDI Note Click", 'm'},
                                                  {"Count-In in M&easures", 'e'}, {"Count-In in &Beats", 'b'},
                                                  {"&Settings...", 's'}};
    std::string states;
    for (const auto& [text, letter] : order)
        for (const UiMenuItem& i : items)
            if (i.text == text) {
                states += i.checked ? char(std::toupper(letter)) : letter;
                if (!i.enabled) states += '-';
            }
    if (!(ui.Key("Escape Escape") && ui.WaitMenuClosed() && ui.Key("Escape"))) return "not closed: " + ui.Error();
    return states;
}

TEST(MetronomeSwitchesUi, TheSwitchesToggleAsATableAndTheKindWaitsForTheStop) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("metro-song.mid");
    talvotest::WriteEightSecondSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("metro-song")) << ui.Error();

    // A new project's metronome: clicks while recording, as MIDI notes, count-in in measures.
    EXPECT_EQ(Switches(ui), "pRaMEbs");
    struct Step {
        const char* keys;  // after Transport > Metronome
        const char* after;
    };
    const Step steps[] = {
        {"p", "PRaMEbs"},  // playback on
        {"a", "PRAmEbs"},  // the audio click takes the MIDI click's place
        {"m", "PRaMEbs"},  // and back
        {"m", "PRamEbs"},   // the MIDI click off leaves no click kind, not the audio one
        {"b", "PRameBs"},   // the count-in unit is one of two
        {"e", "PRamEbs"},
        {"r", "PramEbs"},  // recording off
        {"p", "pramEbs"},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(ui.OpenMenu(std::string("tm") + s.keys)) << s.keys << ": " << ui.Error();
        ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
        EXPECT_EQ(Switches(ui), s.after) << "after " << s.keys;
    }

    // While playing, the click's kind, the count-in unit and the settings wait for the stop;
    // when it sounds may change.
    ASSERT_TRUE(ui.Key("space")) << ui.Error();
    std::string playing;
    EXPECT_TRUE(ui.WaitFor("the switches while playing", [&] { return (playing = Switches(ui)) == "pra-m-E-b-s-"; }))
        << playing;
    ASSERT_TRUE(ui.OpenMenu("tmp")) << ui.Error();
    ASSERT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_EQ(Switches(ui), "PramEbs");

    // The switches changed the project: closing asks to keep the changes.
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

// Which switches may change, by what the transport does: all while stopped, when the click
// sounds while playing, none while recording (only recording closes the two "when" switches).
// Recording through an open MIDI input.
TEST(MetronomeSwitchesUi, TheSwitchesEnabledFollowTheTransport) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("metro-song.mid");
    talvotest::WriteEightSecondSong(song);
    std::ofstream(home.file("REDOZO.INI")) << "[MIDI Output Devices]\n0=Port A\nMaxOutPort=0\n"
                                           << "[MIDI Input Devices]\n0=Keys A\nMaxInPort=0\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_MIDI_OUTPUTS", "Port A");
    ui.SetEnvironment("TALVO_MIDI_INPUTS", "Keys A");
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("metro-song")) << ui.Error();
    struct Row {
        const char* transport;
        const char* keys;  // what starts it
        const char* switches;
    };
    const Row rows[] = {
        {"stopped", "", "pRaMEbs"},
        {"playing", "space", "pRa-M-E-b-s-"},
        {"recording", "r", "p-R-a-M-E-b-s-"},
        {"stopped after recording", "", "pRaMEbs"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transport);
        if (*row.keys != 0) {
            ASSERT_TRUE(ui.Key(row.keys)) << ui.Error();
        }
        std::string now;
        EXPECT_TRUE(ui.WaitFor("the switches", [&] { return (now = Switches(ui)) == row.switches; })) << now;
        if (*row.keys != 0) {
            ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        }
    }
    ui.QuitDiscardingChanges();
}

}  // namespace

namespace {

bool HasWindowNamed(UiSession& ui, const std::string& name) {
    for (const talvotest::UiWindow& w : ui.FindWindows(name))
        if (w.name == name) return true;
    return false;
}

// Transport > Metronome > Settings opens the project's options on the metronome page, whose level
// fields show the click's fader positions with 101 as unity: the downbeat's 101 as 0.0 dB, the
// other beats' 99 as -0.2 dB; OK without an edit and the page again shows the same.
TEST(MetronomeSwitchesUi, TheSettingsShowTheClickLevelsWithUnityAtZeroDecibels) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("metro-song.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("metro-song")) << ui.Error();
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui.OpenMenu("tms")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Project Options")) << ui.Error() << ui.WindowList();
        ASSERT_TRUE(ui.WaitWindow("During &playback")) << ui.Error() << ui.WindowList();
        EXPECT_TRUE(HasWindowNamed(ui, "0.0")) << "round " << round << ": " << ui.WindowList();
        EXPECT_TRUE(HasWindowNamed(ui, "-0.2")) << "round " << round << ": " << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return")) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Project Options")) << ui.Error();
    }
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace

namespace {

// The metronome page lists every bus the audio click may play into: the output buses from the
// second on, then the first (the main output), then the project's buses; the bus chosen comes
// back chosen.
TEST(MetronomeSwitchesUi, TheClickOutputListsEveryBusAndKeepsTheOneChosen) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("metro-song.mid");
    talvotest::WriteOneNoteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_WAVE_OUT", home.file("out1.wav"));
    ui.SetEnvironment("TALVO_WAVE_OUT2", home.file("out2.wav"));
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("metro-song")) << ui.Error();
    // The page open with the audio click chosen and the focus on the output list; the list's
    // window (it shows the bus chosen).
    const auto open = [&] {
        talvotest::UiWindow combo;
        if (!(ui.OpenMenu("tms") && ui.WaitWindow("During &playback") && ui.Key("alt+a Tab") && ui.WaitIdle()))
            return combo;
        talvotest::UiWindow label;
        for (const talvotest::UiWindow& w : ui.FindWindows("Output:"))
            if (w.name == "Output:") label = w;
        for (const talvotest::UiWindow& w : ui.FindWindows(""))
            if (label && w.x > label.x + label.width - 2 && w.x < label.x + label.width + 40 &&
                std::abs(w.CentreY() - label.CentreY()) < 6)
                combo = w;
        return combo;
    };
    const auto shown = [&](const talvotest::UiWindow& combo) {
        for (const talvotest::UiWindow& w : ui.FindWindows(""))
            if (w.id == combo.id) return w.name;
        return std::string("(gone)");
    };
    talvotest::UiWindow combo = open();
    ASSERT_TRUE(combo) << ui.Error() << ui.WindowList();
    EXPECT_EQ(shown(combo), "Virtual Wave Out") << "the main output's device at first";
    std::vector<std::string> listed;
    ASSERT_TRUE(ui.Key("Home") && ui.WaitIdle()) << ui.Error();
    for (int i = 0; i < 4; ++i) {
        listed.push_back(shown(combo));
        ASSERT_TRUE(ui.Key("Down") && ui.WaitIdle()) << ui.Error();
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Virtual Wave Out", "Virtual Wave Out 2", "Main Output", "Main Output"}));
    ASSERT_TRUE(ui.Key("Home Down") && ui.WaitIdle()) << ui.Error();
    EXPECT_EQ(shown(combo), "Virtual Wave Out 2");
    ASSERT_TRUE(ui.Key("alt+p") && ui.WaitIdle()) << ui.Error();
    talvotest::UiWindow ok;
    for (const talvotest::UiWindow& w : ui.FindWindows("OK"))
        if (w.name == "OK") ok = w;
    ASSERT_TRUE(ok && ui.Click(ok.CentreX(), ok.CentreY()) && ui.WaitNoWindow("Project Options")) << ui.Error();

    combo = open();
    ASSERT_TRUE(combo) << ui.Error() << ui.WindowList();
    EXPECT_EQ(shown(combo), "Virtual Wave Out 2");
    ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Project Options")) << ui.Error();
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
