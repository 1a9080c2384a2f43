// The piano roll's picked tracks on a project opened from a MIDI file, with no window: a picked
// new-track row makes the track as one undo step and shows it beside the other picked track; with
// every nothrow allocation after the n-th failing, a track that cannot be made leaves the project
// as it was (no track outside undo, no step) and the window shows the other picked track. A
// current track the undo takes away is no current track until the window lets it go.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/views/pianoroll/PianoRollFrame.h"
#include "commands/UndoHistory.h"
#include "model/Seq.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"

namespace piano_roll_track_set_test {

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 960, Note_on_c, 1, 64, 100\n"
    "2, 1440, Note_off_c, 1, 64, 0\n"
    "2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class PianoRollTrackSet : public talvotest::MidiDocFixture {
protected:
    PianoRollTrackSet() : MidiDocFixture(kSongCsv) {}
};

TEST_F(PianoRollTrackSet, APickedNewTrackIsOneStepAndOneThatCannotBeMadeLeavesNothing) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is not installed");
    Open();
    CSeq* seq = doc->GetSeq();
    const LONG count = doc->GetTrackCount(FALSE);
    ASSERT_GE(count, 2);
    const LONG first = seq->TrackIndexToId(0), second = seq->TrackIndexToId(count - 1);
    CPianoRollViewFrame frame(nullptr);
    frame.AttachToDocument(doc.get(), FALSE);
    ASSERT_TRUE(frame.SetShownTracks({first}));

    int failed = 0;
    bool made = false;
    for (int allowed = 0; allowed < 400 && !made; ++allowed) {
        SCOPED_TRACE(allowed);
        talvotest::FailNothrowNewAfter(allowed);
        const BOOL shown = frame.ShowPickedTracks({count - 1, count});
        talvotest::ClearNothrowNewFault();
        EXPECT_TRUE(shown);
        if (doc->GetTrackCount(FALSE) == count + 1) {
            made = true;
            break;
        }
        ++failed;
        ASSERT_EQ(doc->GetTrackCount(FALSE), count);
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
        ASSERT_EQ(Save("failed.mid"), original);
        EXPECT_EQ(frame.GetShownTracks(), std::vector<LONG>{second});
        ASSERT_TRUE(frame.SetShownTracks({first}));
    }
    ASSERT_TRUE(made);
    EXPECT_GT(failed, 0) << "no allocation of the new track was ever refused";
    const LONG added = seq->TrackIndexToId(count);
    EXPECT_EQ(frame.GetShownTracks(), (std::vector<LONG>{second, added}));
    EXPECT_TRUE(frame.IsTrackDrawn(added));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    frame.SetCurrentTrack(added);
    ASSERT_EQ(frame.GetCurrentTrack(0), added);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    // A current track the project no longer holds is none: never key 0, another real track.
    EXPECT_EQ(frame.GetCurrentTrack(0), -1);
    EXPECT_NE(frame.GetCurrentTrack(2), added);
    // The window lets the track the undo took go; the track left is current.
    EXPECT_EQ(frame.ReconcileTracks(), 1);
    EXPECT_EQ(frame.GetShownTracks(), std::vector<LONG>{second});
    EXPECT_EQ(frame.GetCurrentTrack(0), second);

    // Rows past the project and none at all show nothing new: the window keeps its tracks.
    EXPECT_FALSE(frame.ShowPickedTracks({count + 5}));
    EXPECT_FALSE(frame.ShowPickedTracks({}));
    EXPECT_EQ(frame.GetShownTracks(), std::vector<LONG>{second});
}

}  // namespace piano_roll_track_set_test
