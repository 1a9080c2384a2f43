// Closing the program while it records: by the window manager's close, by Alt+F4 and by File >
// Exit the close is refused, and the pass goes on (a note played after the close reaches the take)
// until Stop files it. Once stopped, Alt+F4 closes the program. The keyboard is a second track of
// the song that plays on the virtual Out 2, which loops back into the only open input, In 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/ui_track/RecordLoopback.h"

namespace {

using talvotest::UiSession;

// Keys (armed, current, on Out 1) is empty; Player (Out 2) plays the C-E-G chord at 0 and F4 in
// bar 2.
constexpr const char* kCloseSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 0, Note_on_c, 0, 60, 100\n3, 0, Note_on_c, 0, 64, 100\n3, 0, Note_on_c, 0, 67, 100\n"
    "3, 480, Note_off_c, 0, 60, 0\n3, 480, Note_off_c, 0, 64, 0\n3, 480, Note_off_c, 0, 67, 0\n"
    "3, 3840, Note_on_c, 0, 65, 100\n3, 4080, Note_off_c, 0, 65, 0\n3, 4080, End_track\n"
    "0, 0, End_of_file\n";

class CloseWhileRecordingUi : public talvotest::RecordLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kCloseSong, "close-song.mid")); }
    size_t EchoedOnKeys(int key) {
        const std::vector<int> sent = talvotest::CapturedNotesSent(capture, 0);
        return size_t(std::count(sent.begin(), sent.end(), key));
    }
};

TEST_F(CloseWhileRecordingUi, TheCloseIsRefusedAndThePassGoesOnUntilStop) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    struct Case {
        const char* name;
        std::function<bool()> close;
    } cases[] = {
        {"the window manager's close", [&] { return ui.RequestClose(); }},
        {"Alt+F4", [&] { return ui.Key("alt+F4"); }},
        {"File > Exit", [&] { return ui.OpenMenu("fx"); }},
    };
    size_t passes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t chord = EchoedOnKeys(60), f4 = EchoedOnKeys(65);
        ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the chord echoed", [&] { return EchoedOnKeys(60) > chord; })) << talvotest::FileBytes(capture);
        ASSERT_TRUE(c.close() && ui.WaitIdle()) << ui.Error();
        ASSERT_TRUE(ui.IsRunning()) << "the program closed while recording";
        // F4 comes two seconds in, after the close: the pass still takes it (the save below).
        ASSERT_TRUE(ui.WaitFor("F4 echoed", [&] { return EchoedOnKeys(65) > f4; })) << talvotest::FileBytes(capture);
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        ++passes;
    }
    // Each pass is a take on Keys with everything it heard, F4 included.
    Saved();
    const std::vector<int> keys = talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys");
    for (const int key : {60, 64, 65, 67})
        EXPECT_EQ(size_t(std::count(keys.begin(), keys.end(), key)), passes) << key;
    // Stopped, the close goes through (the key's own answer is lost with the program).
    ui.Key("alt+F4");
    EXPECT_EQ(ui.WaitExit(), 0) << ui.Error();
}

}  // namespace
