// Leaving the program while a synth of the project's rack says it is running: the test's soft
// synth that speaks the device face, put in from Insert > Soft Synths, answers that it runs while
// a flag file exists. File > Exit then stops with the message naming the synth's port, and the
// program and its project stay as they were; once the synth is idle the same exit goes through.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiSoftSynth.h"

namespace {

using talvotest::UiSession;
using talvotest::UiWindow;

// The message's text up to the port name, and after it (string 18413).
constexpr const char* kBefore = "The synth \"";
constexpr const char* kAfter =
    "\" is busy and cannot be let go now. Stop it in its own program first, then try again.";

TEST(CloseRefusedBySynthUi, ASynthThatSaysItRunsStopsTheExitWithItsPortNamedAndLetsItGoOnceIdle) {
    TALVO_REQUIRE_UI_SESSION();
    talvotest::TempDir home;
    const std::string guid = "{7C1E5A20-4B3D-4E8F-9A61-0D2C3B4A5E17}";
    std::ofstream(home.file("HKEY_CLASSES_ROOT.registry"))
        << "talvo-registry 1\nkey\nkey \"MfxSoftSynths\"\n"
        << "key \"MfxSoftSynths\" \"" << guid << "\"\n  \"\" sz \"Busy Synth\"\n"
        << "key \"CLSID\"\nkey \"CLSID\" \"" << guid << "\"\n"
        << "key \"CLSID\" \"" << guid << "\" \"InprocServer32\"\n  \"\" sz \"" << TALVO_GAIN_FILTER << "\"\n";
    // One track, one note.
    const std::string song = home.file("busy.mid");
    {
        const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                     0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
        std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
    }
    const std::string busy = home.file("busy-flag");
    std::ofstream(busy) << "running\n";
    UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
    ui.SetEnvironment("TALVO_TEST_DEVICE_BUSY", busy);
    ASSERT_TRUE(ui.Start()) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("busy.mid - Track") && ui.WaitIdle()) << ui.Error();

    ASSERT_TRUE(ui.OpenMenu("i")) << ui.Error();
    const auto insert = ui.WaitMenu("Soft Synths");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, insert, "&Soft Synths")) << talvotest::MenuItemsText(insert);
    const auto synths = ui.WaitMenu("Busy Synth");
    ASSERT_TRUE(talvotest::ChooseMenuItem(ui, synths, "Busy Synth") && ui.WaitMenuClosed())
        << talvotest::MenuItemsText(synths) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Insert Soft Synth Options") && ui.Key("Return") &&
                ui.WaitNoWindow("Insert Soft Synth Options") && ui.WaitIdle())
        << ui.Error() << ui.WindowList();
    // Its tracks are named after its port.
    ASSERT_TRUE(ui.WaitWindow("Busy Synth Out")) << ui.WindowList();

    // Running: the exit stops at the message, which names the synth's port.
    ASSERT_TRUE(ui.OpenMenu("fx")) << ui.Error();
    const UiWindow message = ui.WaitWindow(kAfter);
    ASSERT_TRUE(message) << ui.WindowList();
    EXPECT_EQ(message.name, std::string(kBefore) + "Busy Synth" + kAfter);
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow(kAfter) && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(ui.IsRunning()) << "the program went";
    EXPECT_TRUE(ui.WaitWindow("busy.mid* - Track")) << "the project went: " << ui.WindowList();
    EXPECT_TRUE(ui.WaitWindow("Busy Synth Out")) << "the synth went: " << ui.WindowList();

    // Idle: the same exit goes on to the question about the changes, and the program ends.
    ASSERT_EQ(std::remove(busy.c_str()), 0);
    EXPECT_EQ(ui.QuitDiscardingChanges(), 0) << ui.Error();
}

}  // namespace
