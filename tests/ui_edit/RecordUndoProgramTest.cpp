// A MIDI take recorded in the program from a virtual input, then Edit > Undo and Redo: the song's
// second track plays on the virtual Out 2, which loops back into the only open input, In 2, where
// the armed first track records it. The saves read with midicsv: the take holds the played notes;
// undone, the song saves as it did before the recording byte for byte; redone, as recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui_edit/EditSong.h"

namespace {

using talvotest::FileBytes;
using talvotest::UiSession;

// Keys listens; Player plays on Out 2 (port 1) keys 64, 65 and 67, a quarter note apart.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n2, 0, Note_on_c, 0, 48, 100\n2, 240, Note_off_c, 0, 48, 0\n"
    "2, 240, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 480, Note_on_c, 0, 64, 100\n3, 720, Note_off_c, 0, 64, 0\n"
    "3, 960, Note_on_c, 0, 65, 100\n3, 1200, Note_off_c, 0, 65, 0\n"
    "3, 1440, Note_on_c, 0, 67, 100\n3, 1680, Note_off_c, 0, 67, 0\n"
    "3, 1680, End_track\n"
    "0, 0, End_of_file\n";

class RecordUndoProgram : public talvotest::EditSongTest {};

TEST_F(RecordUndoProgram, AMidiTakeFromTheVirtualInputGoesWithUndoAndComesBackWithRedo) {
    // Keys echoes on Out 1, which loops back into In 1: closed, so its echo ends there.
    std::ofstream(home.file("REDOZO.INI"))
        << "[MIDI Output Devices]\n0=Virtual MIDI Out 1\n1=Virtual MIDI Out 2\nMaxOutPort=1\n"
        << "[MIDI Input Devices]\n0=Virtual MIDI In 2\nMaxInPort=0\n";
    const std::string capture = home.file("midi-capture.txt");
    environment.emplace_back("TALVO_MIDI_CAPTURE", capture);
    ASSERT_NO_FATAL_FAILURE(OpenSong(kSongCsv, "take-song.mid"));
    if (!Ready()) return;
    UiSession& ui = Ui();
    const std::string keysNotes = " | awk -F', *' '$1==2 && $3==\"Note_on_c\" && $6>0 {print $5}' | sort -n";

    // Keys, the current track, armed from the Tracks menu.
    ASSERT_TRUE(ui.OpenMenu("kr") && ui.WaitIdle()) << ui.Error();
    const std::string armed = Saved();

    // Recorded from the start until the last played note has come back as Keys's echo.
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("the last note echoed", [&] {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return std::count(echoed.begin(), echoed.end(), 67) > 0;
    })) << FileBytes(capture);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    const std::string recorded = Saved();
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + keysNotes),
              (std::vector<std::string>{"48", "64", "65", "67"}));

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Saved() == armed) << "the take outlived its undo";
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + song + "'" + keysNotes), (std::vector<std::string>{"48"}));
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Saved() == recorded) << "the redone take differs";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
