// Recording in replace mode, set in Transport > Record Options: the chord and the note that come
// in replace the old notes of the track they land on from where recording started to where it
// stopped; an old note after the stop stays. The pass is one undo step: undo gives the save from
// before byte for byte, redo the save after it. The keyboard is a second track of the song that
// plays on the virtual Out 2, which loops back into the only open input, In 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/UiReadBacks.h"
#include "tests/support/UiSession.h"
#include "tests/support/UiStripBin.h"
#include "tests/ui_edit/EditSong.h"
#include "tests/ui_track/RecordLoopback.h"

namespace {

using talvotest::UiSession;

// Keys (armed, current, on Out 1) holds A2 at 0, B2 at 480 and C6 at 7680; Player (Out 2) plays
// the C-E-G chord at 0 and D4 at 960.
constexpr const char* kReplaceSong =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Time_signature, 4, 2, 24, 8\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 0, Note_on_c, 0, 45, 100\n2, 240, Note_off_c, 0, 45, 0\n"
    "2, 480, Note_on_c, 0, 47, 100\n2, 720, Note_off_c, 0, 47, 0\n"
    "2, 7680, Note_on_c, 0, 84, 100\n2, 7920, Note_off_c, 0, 84, 0\n2, 7920, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Player\"\n3, 0, MIDI_port, 1\n"
    "3, 0, Note_on_c, 0, 60, 100\n3, 0, Note_on_c, 0, 64, 100\n3, 0, Note_on_c, 0, 67, 100\n"
    "3, 480, Note_off_c, 0, 60, 0\n3, 480, Note_off_c, 0, 64, 0\n3, 480, Note_off_c, 0, 67, 0\n"
    "3, 960, Note_on_c, 0, 62, 100\n3, 1200, Note_off_c, 0, 62, 0\n3, 1200, End_track\n"
    "0, 0, End_of_file\n";

class ReplaceRecordUi : public talvotest::RecordLoopbackTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kReplaceSong, "replace-song.mid")); }
    size_t SentOnKeys(int key) {
        const std::vector<int> sent = talvotest::CapturedNotesSent(capture, 0);
        return size_t(std::count(sent.begin(), sent.end(), key));
    }
    // Transport > Record Options, the record mode's button of that text, OK.
    void ChooseRecordMode(const std::string& mode) {
        UiSession& ui = Ui();
        ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Record Options...") && ui.WaitWindow("Record Options"))
            << ui.Error();
        talvotest::UiWindow button;
        for (const talvotest::UiWindow& w : ui.FindWindows(mode))
            if (w.name == mode) button = w;
        ASSERT_TRUE(button && ui.Click(button.x + 6, button.CentreY()) && ui.WaitIdle()) << ui.WindowList();
        ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Record Options")) << ui.Error();
    }
};

// While a pass records in replace mode the track it records to is silent: Keys's old A2 at 0 and
// B2 at 480, which the pass replaces, are not sent on Out 1, though the echo of what comes in
// still is; when adding they play under the pass. Once the pass ends, by Record again while
// playback goes on or by Stop, Keys is heard again (its C6 in bar 3), and its own mute was never
// touched.
TEST_F(ReplaceRecordUi, AReplacingPassSilencesItsTrackUntilItEnds) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    struct Case {
        const char* mode;
        bool endByRecord;
        bool oldNotesHeard;
    };
    const Case kCases[] = {{"&Add to it", false, true}, {"&Replace it", false, false}, {"&Replace it", true, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mode) + (c.endByRecord ? ", ended by Record" : ", ended by Stop"));
        ASSERT_NO_FATAL_FAILURE(ChooseRecordMode(c.mode));
        const std::string before = Saved();
        const size_t a2 = SentOnKeys(45), b2 = SentOnKeys(47), d4 = SentOnKeys(62), c6 = SentOnKeys(84);
        ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("D4 echoed", [&] { return SentOnKeys(62) > d4; })) << talvotest::FileBytes(capture);
        EXPECT_FALSE(MenuItemNow(ui, "k", "M&ute").checked) << "the track's own mute stays off";
        if (c.endByRecord) {
            ASSERT_TRUE(ui.OpenMenu("tc") && ui.WaitIdle()) << ui.Error();
        } else {
            ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        }
        // D4 at 960 came after A2 and B2 would have played.
        EXPECT_EQ(SentOnKeys(45) > a2, c.oldNotesHeard) << talvotest::FileBytes(capture);
        EXPECT_EQ(SentOnKeys(47) > b2, c.oldNotesHeard) << talvotest::FileBytes(capture);
        if (!c.endByRecord) {
            ASSERT_TRUE(GoToTime("3:01:000") && ui.OpenMenu("tp")) << ui.Error();
        }
        EXPECT_TRUE(ui.WaitFor("C6 played", [&] { return SentOnKeys(84) > c6; })) << talvotest::FileBytes(capture);
        ASSERT_TRUE(ui.StopTransport()) << ui.Error();
        Saved();
        const std::vector<int> keys = talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys");
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 60), 1) << "the pass's C4";
        // The next case records over the song as it came.
        ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
        EXPECT_TRUE(Saved() == before) << "undone";
    }
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

TEST_F(ReplaceRecordUi, TheNotesRecordedReplaceTheOldOnesUnderThemAsOneUndoStep) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_TRUE(ui.OpenMenu("t") && talvotest::PickMenuItem(ui, "Record Options...") && ui.WaitWindow("Record Options"))
        << ui.Error();
    talvotest::UiWindow replace;
    for (const talvotest::UiWindow& w : ui.FindWindows("&Replace it"))
        if (w.name == "&Replace it") replace = w;
    ASSERT_TRUE(replace && ui.Click(replace.x + 6, replace.CentreY()) && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("Return") && ui.WaitNoWindow("Record Options")) << ui.Error();
    const std::string before = Saved();
    EXPECT_EQ(talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys"), (std::vector<int>{45, 47, 84}));

    // Recorded from the start until D4 came back and was echoed on Keys's output, then stopped.
    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
    ASSERT_TRUE(ui.WaitFor("D4 echoed", [&] {
        const std::vector<int> echoed = talvotest::CapturedNotesSent(capture, 0);
        return std::count(echoed.begin(), echoed.end(), 62) > 0;
    })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    const std::string after = Saved();
    // A2 and B2 lay inside the pass and went; C6, after the stop, stays.
    EXPECT_EQ(talvotest::NotesOfTrack(talvotest::ToolOutput("midicsv '" + song + "'"), "Keys"), (std::vector<int>{60, 62, 64, 67, 84}));

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Saved() == before) << "one undo gives the save from before";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    EXPECT_TRUE(Saved() == after) << "redo gives the save after";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

// Nothing armed: Record records to the current track, Keys, armed for the pass alone. In replace
// mode its A2 and B2 inside the pass go, the chord and D4 land on it, and C6 after the stop stays.
// The project, saved before, is the same byte for byte once the pass is undone: Keys is not left
// armed, nor with the inputs the arm opened; redo gives the save after the pass.
class CurrentTrackRecordUi : public ReplaceRecordUi {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenArmed(kReplaceSong, "current-song.mid", false)); }
};

TEST_F(CurrentTrackRecordUi, APassWithNothingArmedRecordsToTheCurrentTrackAndLeavesItUnarmed) {
    if (!Ready()) return;
    UiSession& ui = Ui();
    ASSERT_NO_FATAL_FAILURE(ChooseRecordMode("&Replace it"));
    const std::string project = home.file("current.tvp");
    ASSERT_TRUE(ui.AnswerFileDialog("fa", "Save As", project)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("current.tvp - Track")) << ui.Error();
    const std::string before = talvotest::WithoutFileStats(talvotest::FileBytes(project));
    const auto armed = [&] { return MenuItemNow(ui, "k", "&Record Arm").checked; };
    ASSERT_FALSE(armed());

    ASSERT_TRUE(ui.Key("ctrl+Home") && ui.OpenMenu("tc")) << ui.Error();
    EXPECT_TRUE(armed()) << "armed for the pass";
    // The armed Keys echoes what it takes.
    ASSERT_TRUE(ui.WaitFor("D4 echoed", [&] { return SentOnKeys(62) > 0; })) << talvotest::FileBytes(capture);
    ASSERT_TRUE(ui.StopTransport()) << ui.Error();
    EXPECT_FALSE(armed()) << "disarmed after the pass";
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("current.tvp - Track")) << ui.Error();
    const std::string after = talvotest::WithoutFileStats(talvotest::FileBytes(project));
    EXPECT_EQ(talvotest::NotesOfTrack(talvotest::MidiOfProject(home, project, "after.mid"), "Keys"),
              (std::vector<int>{60, 62, 64, 67, 84}));

    ASSERT_TRUE(ui.OpenMenu("eu") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("current.tvp - Track")) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::FileBytes(project)) == before) << "one undo gives the save from before";
    ASSERT_TRUE(ui.OpenMenu("er") && ui.WaitIdle()) << ui.Error();
    ASSERT_TRUE(ui.Key("ctrl+s") && ui.WaitWindow("current.tvp - Track")) << ui.Error();
    EXPECT_TRUE(talvotest::WithoutFileStats(talvotest::FileBytes(project)) == after) << "redo gives the save after";
    EXPECT_EQ(ui.Quit(), 0) << ui.Error();
}

}  // namespace
