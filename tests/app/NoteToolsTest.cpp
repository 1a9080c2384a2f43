// The note tools' write-back of a drag on a project opened from a MIDI file: two notes moved a
// quarter later and a row up, then copied, each as one undo step that undo takes back to the
// save before it byte for byte; with every nothrow allocation after the n-th failing, a drag that
// cannot be written back answers E_FAIL and leaves the project as it was (its undo group freed
// once, which the sanitizer watches), until one is allowed enough and succeeds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/UndoHistory.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace note_tools_test {

constexpr const char* kSongCsv =
    "0, 0, Header, 0, 1, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 0, Note_on_c, 0, 60, 100\n"
    "1, 480, Note_off_c, 0, 60, 0\n"
    "1, 960, Note_on_c, 0, 64, 100\n"
    "1, 1440, Note_off_c, 0, 64, 0\n"
    "1, 1920, Note_on_c, 0, 67, 100\n"
    "1, 2400, Note_off_c, 0, 67, 0\n"
    "1, 3840, End_track\n"
    "0, 0, End_of_file\n";

// A note grid over the document without a window.
class DetachedGrid final : public CPianoRollView {
public:
    explicit DetachedGrid(CDocument* doc) { m_pDocument = doc; }
    ~DetachedGrid() override { m_pDocument = nullptr; }
};

// "tick key" of every note-on (velocity above 0) of a file, sorted; ticks four digits wide.
std::vector<std::string> Starts(const std::string& path) {
    return talvotest::ToolLines("midicsv '" + path +
                                "' | awk -F', ' '$3 == \"Note_on_c\" && $6 > 0 { printf \"%04d %d\\n\", $2, $5 }' | sort");
}

class NoteTools : public talvotest::ClipboardDocFixture {
protected:
    NoteTools() : ClipboardDocFixture(kSongCsv) {}
    CStream* Clip() {
        CSeq* seq = doc->GetSeq();
        CTrack* track = nullptr;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i)
            if (SUCCEEDED(seq->GetTrackById(seq->TrackIndexToId(i), &track)) && track && track->GetClipCount() > 0)
                return track->GetClipAt(0);
        return nullptr;
    }
    // The notes of keys 60 and 64 as the tool's hits, their working copies a quarter later and a
    // row up.
    void PickAndMove(CNoteTool* tool) {
        tool->ClearHits();
        CStream* clip = Clip();
        ASSERT_NE(clip, nullptr);
        for (LONG i = 0; i < clip->GetEventCount(); ++i) {
            CEvent e;
            clip->GetAbsoluteEvent(&e, i);
            if (e.GetKind() != EventKind::NOTE || (e.GetKey() != 60 && e.GetKey() != 64)) continue;
            tool->AddHit(clip, i, e);
        }
        ASSERT_EQ(tool->m_hits.size(), 2u);
        for (CEventHit& h : tool->m_hits) {
            h.evWorking.SetTicks(static_cast<LONG>(h.evBefore.GetFixedTicks() >> 16) + 960);
            h.evWorking.SetKey(h.evBefore.GetKey() + 1);
        }
    }
};

TEST_F(NoteTools, ADragIsOneUndoStepAndAFailedOneChangesNothing) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is not installed");
    DetachedGrid grid(doc.get());
    CNoteToolSelect tool(&grid);
    // Nothing changed: nothing to write.
    PickAndMove(&tool);
    for (CEventHit& h : tool.m_hits) h.evWorking = h.evBefore;
    EXPECT_EQ(tool.CommitDrag(FALSE, 17947), S_FALSE);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);

    int failed = 0;
    bool moved = false;
    for (int allowed = 0; allowed < 200 && !moved; ++allowed) {
        SCOPED_TRACE(allowed);
        PickAndMove(&tool);
        talvotest::FailNothrowNewAfter(allowed);
        const HRESULT hr = tool.CommitDrag(FALSE, 17947);
        talvotest::ClearNothrowNewFault();
        if (hr == S_OK) {
            moved = true;
            break;
        }
        ++failed;
        ASSERT_EQ(hr, E_FAIL);
        EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
        ASSERT_EQ(Save("failed.mid"), original);
    }
    ASSERT_TRUE(moved);
    EXPECT_GT(failed, 0) << "no allocation of the write-back was ever refused";
    const std::string edited = Save("moved.mid");
    EXPECT_EQ(Starts(last), (std::vector<std::string>{"0960 61", "1920 65", "1920 67"}));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);

    // A copy keeps the originals.
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    PickAndMove(&tool);
    ASSERT_EQ(tool.CommitDrag(TRUE, 17948), S_OK);
    Save("copied.mid");
    EXPECT_EQ(Starts(last), (std::vector<std::string>{"0000 60", "0960 61", "0960 64", "1920 65", "1920 67"}));
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("copy-undone.mid"), original);
}

}  // namespace note_tools_test
