// The Tracks menu's Solo and Record Arm as a user meets them: with a current track both can be
// chosen; while the transport plays, Record Arm is grey and Solo is not; stopped, both again.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace {

using talvotest::UiMenuItem;
using talvotest::UiSession;

// Eight bars at 96 ticks a quarter: a note at the start and one at the end.
void WriteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 21,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0x95, 0x20, 0x90, 62, 100, 96, 0x80, 62, 0,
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

}  // namespace
