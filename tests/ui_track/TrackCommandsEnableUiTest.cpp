// The Tracks menu's Solo and Record Arm as a user meets them: with a current track both can be
// chosen; while the transport plays, Record Arm is grey and Solo is not; stopped, both again. And
// the tests' own transport stop, whether the song plays, never played or played to its end.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// At 96 ticks a quarter, a quarter note at the start and one gap ticks after its end (below 16384):
// eight bars with the gap at 2720.
void WriteSong(const std::string& path, int gap = 2720) {
    const unsigned char high = static_cast<unsigned char>(0x80 | (gap >> 7)), low = static_cast<unsigned char>(gap & 0x7F);
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, high, low, 0x90, 62, 100, 96, 0x80, 62, 0,
                                 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

// Solo's and Record Arm's enabled states in the open Tracks menu.
std::pair<bool, bool> SoloAndArm(UiSession& ui) {
    EXPECT_TRUE(ui.OpenMenu("k")) << ui.Error();
    const std::vector<UiMenuItem> items = ui.WaitMenu("&Record Arm");
    bool solo = false, arm = false;
    for (const UiMenuItem& i : items) {
        if (i.text == "S&olo") solo = i.enabled;
        if (i.text == "&Record Arm") arm = i.enabled;
    }
    EXPECT_TRUE(ui.Key("Escape Escape")) << ui.Error();
    EXPECT_TRUE(ui.WaitMenuClosed()) << ui.Error();
    return {solo, arm};
}

TEST(TrackCommandsEnableUi, RecordArmWaitsForTheTransportToStop) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string song = home.file("bars.mid");
    WriteSong(song);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    EXPECT_EQ(SoloAndArm(ui), std::make_pair(true, true)) << "stopped";
    ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
    EXPECT_EQ(SoloAndArm(ui), std::make_pair(true, false)) << "playing";
    ASSERT_TRUE(ui.OpenMenu("tr")) << ui.Error();
    EXPECT_EQ(SoloAndArm(ui), std::make_pair(true, true)) << "stopped again";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Keys reach the main window: Ctrl+G brings Go to Time, and Escape takes it away. A menu left
// open, or the menu bar still taking the keys, keeps them.
bool KeysReachTheFrame(UiSession& ui) {
    return ui.Key("ctrl+g") && ui.WaitWindow("Go to Time") && ui.Key("Escape") && ui.WaitNoWindow("Go to Time");
}

TEST(TrackCommandsEnableUi, TheTestsTransportStopLeavesItStoppedWithNoMenuOpen) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    // Two bars, two seconds at the default tempo: long enough to be stopped, short enough to end.
    const std::string song = home.file("two-bars.mid");
    WriteSong(song, 288);
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ASSERT_TRUE(ui.Start()) << ui.Error();
    struct Case {
        const char* what;
        std::vector<std::string> menus;  // chosen before the stop
        bool toItsEnd;                   // waited for until the song has stopped by itself
    };
    const Case cases[] = {
        {"never played", {}, false},
        {"playing", {"tp"}, false},
        {"played to its end", {"tp"}, true},
    };
    for (const Case& c : cases) {
        for (const std::string& m : c.menus) ASSERT_TRUE(ui.OpenMenu(m)) << c.what << ": " << ui.Error();
        if (c.toItsEnd) {
            ASSERT_TRUE(ui.WaitFor("the song's end", [&] { return SoloAndArm(ui).second; })) << c.what << ": " << ui.Error();
        }
        ASSERT_TRUE(ui.StopTransport()) << c.what << ": " << ui.Error();
        EXPECT_TRUE(ui.WaitMenuClosed()) << c.what << ": " << ui.WindowList();
        EXPECT_TRUE(KeysReachTheFrame(ui)) << c.what << ": " << ui.Error();
        EXPECT_EQ(SoloAndArm(ui), std::make_pair(true, true)) << c.what << ": not stopped";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
