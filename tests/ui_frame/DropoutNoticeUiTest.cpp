// The dropout notice as a user meets it: the virtual wave output refuses a buffer while a song
// plays (TALVO_WAVE_OUT_DROPOUT), the audio engine ends its stream or the General MIDI synth loses
// a block (the song's MIDI plays on to its end) and the notice "Audio Dropout" comes up with its
// box ticked, once a pass. What the user does with it is
// kept under "Audio Dropout" in the registry store: the box cleared means no notice at the next
// dropout, OK asks for the notice's help topic once the notice has closed, Escape keeps the box
// as it was left.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/ui_frame/OneNoteSong.h"
#include "tests/support/UiSession.h"
#include "tests/ui_frame/SettingsStore.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvotest::UiSession;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line after "Audio Dropout"'s key that holds the value, or empty.
std::string ShowDropoutValue(const std::string& store) {
    const size_t key = store.find("\"5.0\" \"Audio Dropout\"\n");
    if (key == std::string::npos) return "";
    const size_t value = store.find("\"Show Dropout Dialog\" ", key);
    const size_t nextKey = store.find("\nkey ", key + 1);
    if (value == std::string::npos || (nextKey != std::string::npos && value > nextKey)) return "";
    return store.substr(value, store.find('\n', value) - value);
}

// Whether Transport > Play reads stopped (not checked); the menu is closed again.
bool TransportStopped(UiSession& ui) {
    if (!ui.OpenMenu("t")) return false;
    bool stopped = false;
    for (const talvotest::UiMenuItem& i : ui.WaitMenu("&Play"))
        if (i.text == "&Play") stopped = !i.checked;
    return ui.Key("Escape") && ui.WaitMenuClosed() && stopped;
}

using talvotest::StoreDriverModel;

struct NoticeCase {
    const char* what;
    const char* keys;     // sent to the notice
    const char* stored;   // "Show Dropout Dialog" afterwards
    bool helpAsked;       // the help topic 0x20280 asked for
    bool shownAgain;      // the next dropout brings the notice back
};

TEST(DropoutNoticeUi, WhatTheUserDoesWithTheNoticeIsKeptAndHeeded) {
    TALVO_REQUIRE_UI_SESSION();
    const NoticeCase cases[] = {
        {"OK with the box ticked", "Return", "dword 0x00000001", true, true},
        {"Escape with the box ticked", "Escape", "dword 0x00000001", false, true},
        {"box cleared, Escape", "alt+s Escape", "dword 0x00000000", false, false},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir home;
        const std::string song = home.file("long-song.mid"), store = home.file("HKEY_CURRENT_USER.registry");
        // It plays for 8 s, far longer than the output takes to drop out.
        talvotest::WriteEightSecondSong(song);
        // The default driver model (kernel streaming): nothing stored.
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT_DROPOUT", "20");
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("long-song")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Audio Dropout")) << ui.Error() << ui.WindowList();
        // Ticked: nothing stored yet, and the setting is on by default.
        ASSERT_TRUE(ui.WaitWindow("&Show this notice when a dropout happens")) << ui.Error();
        EXPECT_EQ(ui.Stderr().find("help topic"), std::string::npos) << "help before the notice closed";
        ASSERT_TRUE(ui.Key(c.keys)) << ui.Error();
        ASSERT_TRUE(ui.WaitNoWindow("Audio Dropout")) << ui.Error();
        EXPECT_EQ(ShowDropoutValue(ReadFile(store)), std::string("\"Show Dropout Dialog\" ") + c.stored);
        if (c.helpAsked) {
            EXPECT_TRUE(ui.WaitFor("the help topic asked for",
                                   [&] { return ui.Stderr().find("help topic 131712 (0x20280)") != std::string::npos; }))
                << ui.Stderr();
        } else {
            EXPECT_EQ(ui.Stderr().find("help topic"), std::string::npos) << ui.Stderr();
        }

        // The next pass, which drops out as well.
        ASSERT_TRUE(talvotest::WaitUntil([&] { return TransportStopped(ui); }, 30)) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        if (c.shownAgain) {
            ASSERT_TRUE(ui.WaitWindow("Audio Dropout")) << ui.Error() << ui.WindowList();
            ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Audio Dropout")) << ui.Error();
        } else {
            // Every pass drops out a moment in (the cases above see the second notice); by the
            // song's end that dropout has long been seen, and nothing asked.
            ASSERT_TRUE(talvotest::WaitUntil([&] { return TransportStopped(ui); }, 30)) << ui.Error();
            EXPECT_TRUE(ui.FindWindows("Audio Dropout").empty()) << ui.WindowList();
            EXPECT_EQ(ShowDropoutValue(ReadFile(store)), std::string("\"Show Dropout Dialog\" ") + c.stored);
        }
        ASSERT_TRUE(talvotest::WaitUntil([&] { return TransportStopped(ui); }, 30)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

// Whichever driver model plays, a write the device refuses is a dropout: the audio stream ends
// and the notice comes up (no model may lose the refusal and leave the audio stalled unseen).
TEST(DropoutNoticeUi, ARefusedWriteIsADropoutUnderEveryDriverModel) {
    TALVO_REQUIRE_UI_SESSION();
    const struct {
        const char* what;
        unsigned model;  // 0: nothing stored
    } models[] = {
        {"kernel streaming, the default", 0},
        {"kernel streaming, stored", 2000},
        {"the wave model", 32},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.what);
        talvotest::TempDir home;
        const std::string song = home.file("long-song.mid");
        talvotest::WriteEightSecondSong(song);
        if (m.model) StoreDriverModel(home.file("HKEY_CURRENT_USER.registry"), m.model);
        UiSession ui(TALVO_APP_PROGRAM, home.path(), {song});
        ui.SetEnvironment("TALVO_WAVE_OUT_DROPOUT", "20");
        ASSERT_TRUE(ui.Start()) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("long-song")) << ui.Error();
        ASSERT_TRUE(ui.OpenMenu("tp")) << ui.Error();
        ASSERT_TRUE(ui.WaitWindow("Audio Dropout")) << ui.Error() << ui.WindowList() << ui.Stderr();
        ASSERT_TRUE(ui.Key("Escape") && ui.WaitNoWindow("Audio Dropout")) << ui.Error();
        ASSERT_TRUE(talvotest::WaitUntil([&] { return TransportStopped(ui); }, 30)) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
    }
}

}  // namespace
