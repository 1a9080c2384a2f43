// A replace-mode pass filed while memory runs short, one allocation failing at a time through the
// whole commit (the step's group, the loop layout, the wipe, the takes' action, the history's
// room): either the whole pass is filed, the old notes under it wiped, as one step whose undo gives
// the save from before the pass; or the pass says so, and its takes are in their tracks as
// recorded with the old notes kept, filed as a step of their own when that could still be made.
// Never a wipe without its undo, never a lost take. Each outcome is checked through the save with
// midicsv.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/RecordingCommit.h"
#include "commands/UndoHistory.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

// Keys, the recording track, holds a C3 in bar 1; Bass follows it.
constexpr const char* kCommitSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Keys\"\n"
    "2, 1920, Note_on_c, 0, 48, 100\n2, 2160, Note_off_c, 0, 48, 0\n2, 3840, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bass\"\n"
    "3, 0, Note_on_c, 1, 36, 100\n3, 960, Note_off_c, 1, 36, 0\n3, 960, End_track\n"
    "0, 0, End_of_file\n";

constexpr LONGLONG kCommitBar = 3840;

// "title: keys" of every track of a save, in file order, the keys as midicsv lists them.
std::string SavedTracks(const std::string& path) {
    return talvotest::ToolOutput("midicsv '" + path +
                                 "' | awk -F', *' '$3==\"Title_t\" {printf \"\\n%s:\", $4} "
                                 "$3==\"Note_on_c\" && $6>0 {printf \" %s\", $5}'");
}

class RecordingCommitFaults : public talvotest::ClipboardDocFixture {
protected:
    RecordingCommitFaults() : ClipboardDocFixture(kCommitSongCsv) {}
    CTrack* Keys() {
        CSeq* seq = doc->GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && std::u16string(t->GetName(TRUE)) == u"Keys") return t;
        }
        return nullptr;
    }
    // midicsv's lines that differ between two saves.
    std::string Differences(const std::string& a, const std::string& b) {
        return talvotest::ToolOutput("cd '" + dir.file("") + "' && midicsv " + a + " > a.csv && midicsv " + b +
                                     " > b.csv && diff a.csv b.csv");
    }
    // A take as a pass leaves it on Keys: a clip of its own over [from, from + bar) with one note.
    static CStream* Take(CTrack* keys, LONG pass, LONGLONG from, int key) {
        CStream* take = CStream::Create(keys, 0, CStream::kListedClip);
        if (!take) return nullptr;
        ITimeConvert* conv = take->GetAbsoluteStart().PeekConverter();
        CEvent note(EventKind::NOTE, key, 90);
        note.SetTicks(LONG(from + 100));
        note.SetDuration(240);
        if (!take->AppendEvent(note)) return nullptr;
        take->CommitEdit();
        take->SetStart(CXTime(conv, from << 16));
        take->SetLength(CXTime(conv, kCommitBar << 16), 0);
        take->SetPass(pass);
        keys->SortClips();
        return take;
    }
};

TEST_F(RecordingCommitFaults, AShortageFilesTheWholePassOrKeepsItsTakesWithTheOldNotes) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        const char* name;
        int passes;
        BOOL toTracks;
        bool throwing;      // the throwing allocations fail too, else only those that answer null
        std::string filed;  // the save once the whole pass is filed
    } cases[] = {
        {"one pass", 1, FALSE, true, "\n\"Keys\": 60\n\"Bass\": 36"},
        {"three loop passes to lanes", 3, FALSE, true, "\n\"Keys\": 60 61 62\n\"Bass\": 36"},
        {"three loop passes to new tracks", 3, TRUE, false, "\n\"Keys\": 60\n\"Keys\": 61\n\"Keys\": 62\n\"Bass\": 36"},
        // A track copy that throws part-way leaves no track behind.
        {"three loop passes to new tracks, throwing", 3, TRUE, true,
         "\n\"Keys\": 60\n\"Keys\": 61\n\"Keys\": 62\n\"Bass\": 36"},
    };
    for (const Case& c : cases) {
        int whole = 0, alone = 0, none = 0;
        for (int allowed = 0;; ++allowed) {
            SCOPED_TRACE(::testing::Message() << c.name << ", allocation " << allowed << " fails");
            ASSERT_NO_FATAL_FAILURE(Open());
            CSeq* seq = doc->GetSeq();
            seq->SetRecordMode(1);
            seq->SetLoopTakes(c.toTracks);
            CTrack* keys = Keys();
            ASSERT_TRUE(keys);
            keys->SetRecordArm(TRUE);
            std::vector<CStream*> takes;
            for (LONG pass = 0; pass < c.passes; ++pass) takes.push_back(Take(keys, pass, 0, 60 + int(pass)));
            for (CStream* take : takes) ASSERT_TRUE(take);
            // What a pass that could not be filed leaves: its takes on Keys with the old C3.
            const std::string recorded = Save("recorded.mid");
            const int steps = doc->GetUndoHistory().GetCount();
            const std::vector<CWipeRecRange> ranges = {{-1, 0, kCommitBar << 16}};

            if (c.throwing)
                talvotest::FailOneNewAfter(allowed);
            else
                talvotest::FailOneNothrowNewAfter(allowed);
            const BOOL filed = FileRecordingPass(doc.get(), takes, ranges);
            const bool hit = !talvotest::NewFaultPending();
            talvotest::ClearNothrowNewFault();

            const std::string after = Save("after.mid");
            const int added = doc->GetUndoHistory().GetCount() - steps;
            if (filed) {
                ++whole;
                EXPECT_EQ(SavedTracks(last), c.filed);
                ASSERT_EQ(added, 1);
            } else {
                EXPECT_TRUE(hit) << "a pass with all its memory was not filed";
                EXPECT_TRUE(after == recorded) << Differences("recorded.mid", "after.mid");
                ASSERT_LE(added, 1);
                ++(added ? alone : none);
            }
            if (added) {
                // One step: undo takes the takes out (and the wipe back), redo puts them in again.
                ASSERT_TRUE(doc->GetUndoHistory().Undo());
                EXPECT_TRUE(Save("undone.mid") == original) << Differences("original.mid", "undone.mid");
                ASSERT_TRUE(doc->GetUndoHistory().Redo());
                EXPECT_TRUE(Save("redone.mid") == after) << Differences("after.mid", "redone.mid");
            }
            if (!hit) break;
            ASSERT_LT(allowed, 5000) << "the commit never ran out of failures";
        }
        SCOPED_TRACE(c.name);
        // The sweep reached past the commit's end, and through the shortages: the history's room
        // is taken with a throwing allocation.
        EXPECT_GE(whole, 1);
        EXPECT_GE(alone, 1);
        if (c.throwing) {
            EXPECT_GE(none, 1);
        }
    }
}

}  // namespace
