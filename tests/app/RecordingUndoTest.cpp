// The undo step of a recording pass on a project opened from a MIDI file: undo takes the take out
// and redo brings it back, the saves byte for byte; an undo or redo whose memory runs short once
// anywhere leaves the take where it was and the step where it stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/RecordingAction.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"

namespace {

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 2, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 100, Note_on_c, 0, 60, 100\n2, 400, Note_off_c, 0, 60, 0\n2, 3840, End_track\n"
    "0, 0, End_of_file\n";

class RecordingUndo : public talvotest::ClipboardDocFixture {
protected:
    RecordingUndo() : ClipboardDocFixture(kSongCsv) {}
    // A take on the note track, as a pass leaves it: a clip of its own with one note at 1920.
    CStream* Take() {
        CTrack* track = nullptr;
        CSeq* seq = doc->GetSeq();
        if (FAILED(seq->GetTrack(seq->GetTrackCount(FALSE) - 1, &track)) || !track) return nullptr;
        CStream* take = CStream::Create(track, 0, CStream::kListedClip);
        if (!take) return nullptr;
        CEvent note(EventKind::NOTE, 67, 90);
        note.SetTicks(1920);
        note.SetDuration(240);
        if (!take->AppendEvent(note)) return nullptr;
        take->CommitEdit();
        take->SetLength(CXTime(take->GetAbsoluteStart().PeekConverter(), 240LL << 16), 0);
        track->SortClips();
        return take;
    }
};

TEST_F(RecordingUndo, AStepThatRunsShortLeavesTheTakeWhereItWas) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CStream* take = Take();
    ASSERT_TRUE(take);
    ASSERT_TRUE(FileRecordingUndoable(doc->GetSelection(), {take}));
    const std::string recorded = Save("recorded.mid");
    ASSERT_NE(recorded, original);
    CUndoHistory& history = doc->GetUndoHistory();
    // Once through without a shortage: undo and redo give the saves; what the interface makes
    // once, on first use, is made.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Save("redone.mid"), recorded);
    int failures = 0;
    for (BOOL undo : {TRUE, FALSE}) {
        for (int allowed = 0; allowed < 20000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
            talvotest::FailOneNewAfter(allowed);
            BOOL ok = FALSE;
            try {
                ok = undo ? history.Undo() : history.Redo();
            } catch (...) {
                talvotest::ClearNothrowNewFault();
                FAIL() << "the step let a shortage out " << allowed;
            }
            talvotest::ClearNothrowNewFault();
            if (ok) {
                EXPECT_EQ(Save("stepped.mid"), undo ? original : recorded) << allowed;
                ASSERT_TRUE(undo ? history.Redo() : history.Undo()) << allowed;
            } else {
                ++failures;
            }
            EXPECT_EQ(Save("kept.mid"), undo ? recorded : original) << undo << " " << allowed;
            EXPECT_EQ(undo ? history.CanUndo() : history.CanRedo(), TRUE) << allowed;
        }
        if (undo) {
            ASSERT_TRUE(history.Undo());
        }
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
