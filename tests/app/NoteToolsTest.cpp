// The note tools' write-back of a drag on a project opened from a MIDI file: two notes moved a
// quarter later and a row up, then copied, each as one undo step that undo takes back to the
// save before it byte for byte; with every nothrow allocation after the n-th failing, a drag that
// cannot be written back answers E_FAIL and leaves the project as it was (its undo group freed
// once, which the sanitizer watches), until one is allowed enough and succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/views/pianoroll/NoteTools.h"
#include "app/views/pianoroll/PianoRollView.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/UndoComposite.h"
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

// "key@start+length/velocity" of every note of a file, sorted.
std::vector<std::string> NoteLines(const std::string& path) {
    return talvotest::ToolLines(
        "midicsv '" + path +
        "' | awk -F', ' '$3 == \"Note_on_c\" && $6 > 0 { on[$5] = $2; v[$5] = $6; next } "
        "$3 == \"Note_off_c\" || $3 == \"Note_on_c\" { printf \"%d@%d+%d/%d\\n\", $5, on[$5], $2 - on[$5], v[$5] }' | sort");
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
    // The gesture prepared, then written back with every nothrow allocation after the n-th
    // failing, n = 0, 1, ...: each refusal answers E_FAIL with the project as it was and no undo
    // step, until one succeeds. At least one must have been refused.
    void CommitThroughFailures(CNoteTool* tool, const std::function<void()>& prepare, UINT name) {
        int failed = 0;
        for (int allowed = 0; allowed < 200; ++allowed) {
            SCOPED_TRACE(allowed);
            prepare();
            talvotest::FailNothrowNewAfter(allowed);
            const HRESULT hr = tool->CommitDrag(FALSE, name);
            talvotest::ClearNothrowNewFault();
            if (hr == S_OK) {
                EXPECT_GT(failed, 0) << "no allocation of the write-back was ever refused";
                return;
            }
            ++failed;
            ASSERT_EQ(hr, E_FAIL);
            EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
            ASSERT_EQ(Save("failed.mid"), original);
        }
        FAIL() << "the write-back never succeeded";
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

    ASSERT_NO_FATAL_FAILURE(CommitThroughFailures(&tool, [&] { PickAndMove(&tool); }, 17947));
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

// A gesture that moves nothing in time (a velocity line, a resize of the end) replaces the notes
// where they are, each clip copied once for the step: a note lengthened past the clip's end widens
// it. Refused part-way, the project is as it was and the step's group is freed once.
TEST_F(NoteTools, NotesChangedInPlaceAreOneUndoStepAndAFailedOneChangesNothing) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is not installed");
    DetachedGrid grid(doc.get());
    CNoteToolDraw tool(&grid);
    const auto pick = [&] {
        PickAndMove(&tool);
        for (CEventHit& h : tool.m_hits) {
            h.evWorking = h.evBefore;
            if (h.evBefore.GetKey() == 60) h.evWorking.SetData2(30);
            if (h.evBefore.GetKey() == 64) h.evWorking.SetDuration(3200);
        }
    };
    ASSERT_NO_FATAL_FAILURE(CommitThroughFailures(&tool, pick, 17944));
    const std::string edited = Save("edited.mid");
    EXPECT_EQ(NoteLines(last), (std::vector<std::string>{"60@0+480/30", "64@960+3200/100", "67@1920+480/100"}));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(Save("redone.mid"), edited);
}

// A note drawn where the track has a clip goes into it; where it has none, into a clip of its own
// over the note, made in the note's undo step: undo takes both out (the save as before it, the
// clip count as before), redo brings both back. Short of memory at any allocation, the drawing
// leaves neither a note nor an empty clip behind.
TEST_F(NoteTools, ANoteWhereNoClipIsGetsAClipOfItsOwnInTheSameUndoStep) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is not installed");
    DetachedGrid grid(doc.get());
    CStream* existing = Clip();
    ASSERT_NE(existing, nullptr);
    CTrack* track = existing->GetTrack();
    const LONG id = track->GetId();
    const LONG clips = track->GetClipCount();
    CTrkEvtSelection* sel = doc->GetSelection();

    {
        CUndoComposite group(16541);
        EXPECT_EQ(grid.ClipForNewNotes(id, 960, 1200, &group), existing) << "inside the clip's window";
        EXPECT_TRUE(group.IsEmpty()) << "nothing made for a place a clip holds";
    }
    // The note at 9600, far past the clip's window (its events end at 2400).
    auto draw = [&]() -> BOOL {
        std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(16541));
        if (!group) return FALSE;
        CEvent note(EventKind::NOTE, 72, 90);
        note.SetTicks(9600);
        note.SetDuration(240);
        CStream* clip = grid.ClipForNewNotes(id, 9600, 9840, group.get());
        std::unique_ptr<CUndoAction> insert(clip ? CInsertEvent::Create(sel, clip, 0, note) : nullptr);
        if (!insert || !group->Add(std::move(insert))) {
            group->Revert();
            return FALSE;
        }
        return FileUndoGroup(sel, std::move(group));
    };
    ASSERT_TRUE(draw());
    ASSERT_EQ(track->GetClipCount(), clips + 1);
    CStream* made = track->GetClipAt(clips);
    ASSERT_NE(made, existing);
    LONGLONG start = 0, end = 0;
    GetStreamWindow(made, &start, &end);
    EXPECT_EQ(start >> 16, 9600);
    EXPECT_EQ(end >> 16, 9840);
    EXPECT_EQ(existing->GetEventCount(), 3) << "the old clip is untouched";
    const std::string edited = Save("drawn.mid");
    EXPECT_EQ(NoteLines(last),
              (std::vector<std::string>{"60@0+480/100", "64@960+480/100", "67@1920+480/100", "72@9600+240/90"}));
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 1) << "one step for the clip and its note";
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(track->GetClipCount(), clips);
    EXPECT_EQ(Save("undone.mid"), original);
    ASSERT_TRUE(doc->GetUndoHistory().Redo());
    EXPECT_EQ(track->GetClipCount(), clips + 1);
    EXPECT_EQ(Save("redone.mid"), edited);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    doc->GetUndoHistory().Clear();

    const int failures = RunShortOfMemory(
        draw, [&](int allowed) { EXPECT_EQ(track->GetClipCount(), clips) << allowed; }, true);
    EXPECT_GT(failures, 0) << "no allocation of the drawing was ever refused";
}

// The velocity of the pointer's height: the grid's top 127, its bottom 1, and a grid of no height
// divides by nothing.
TEST(NoteToolDraw, VelocityFollowsTheHeightInTheGrid) {
    const struct {
        int y, top, bottom, velocity;
    } cases[] = {
        {0, 0, 400, 127}, {100, 0, 400, 95}, {200, 0, 400, 63}, {399, 0, 400, 1},
        {500, 0, 400, 1}, {-20, 0, 400, 127}, {10, 0, 0, 127}, {5, 10, 10, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNoteToolDraw::VelocityAt(c.y, c.top, c.bottom), c.velocity) << c.y << " in " << c.top << ".." << c.bottom;
}

}  // namespace note_tools_test
