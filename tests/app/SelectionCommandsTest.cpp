// The Edit menu's selection commands on a project opened from a MIDI file: Select Linked Clips
// over the pieces of a split, the commands that move one end of the range (to the now time, the
// start, the end, the loop points) as a table of hand figures, and the all-or-none toggle.
#include <gtest/gtest.h>

#include <string>

#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipCommands.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "tests/app/ClipCommandsSong.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/CommandEnabled.h"
#include "tests/support/RequireTool.h"

namespace selection_commands_test {

constexpr LONGLONG Fixed(LONG ticks) { return static_cast<LONGLONG>(ticks) << 16; }

class SelectionCommands : public talvotest::ClipboardDocFixture {
protected:
    SelectionCommands() : ClipboardDocFixture(clipsong::kSongCsv) {}
    void Command(UINT id) { doc->OnCmdMsg(id, CN_COMMAND, nullptr, nullptr); }
    bool Enabled(UINT id) { return talvotest::CommandEnabled(*doc, id) == TRUE; }
    // The times in ticks of the selected events of every track, in time order.
    std::string Selected() {
        CSeq* seq = doc->GetSeq();
        CTrkEvtSelection* sel = doc->GetSelection();
        std::string out;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (FAILED(seq->GetTrack(i, &t)) || !t) continue;
            for (LONG c = 0; c < t->GetClipCount(); ++c) {
                CStream* s = t->GetClipAt(c);
                for (LONG k = 0; k < s->GetEventCount(); ++k) {
                    LONGLONG at = 0;
                    if (s->GetEventAt(k, &at) && sel->IsEventInSelection(s, k))
                        out += (out.empty() ? "" : " ") + std::to_string(at >> 16);
                }
            }
        }
        return out;
    }
};

// Split with and without link: only linked pieces form a group, and Select Linked Clips then
// takes the other piece in; an empty selection offers nothing.
TEST_F(SelectionCommands, SelectLinkedClipsTakesTheOtherPiecesOfALinkedSplit) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    for (const BOOL linked : {TRUE, FALSE}) {
        SCOPED_TRACE(linked ? "linked" : "unlinked");
        SelectRange(0, 19200);
        SplitClipsOptions o;
        o.time = Fixed(7680);
        o.keepLinked = linked;
        ASSERT_TRUE(doc->RunCommand(new CCmdSplitClips(o)));
        CTrack* t = NoteTrack();
        ASSERT_EQ(t->GetClipCount(), 2);
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        EXPECT_FALSE(Enabled(32792)) << "nothing selected";
        CStream* first = t->GetClipAt(0);
        CStream* second = t->GetClipAt(1);
        ASSERT_TRUE(sel->SelectStream(first));
        EXPECT_EQ(Enabled(32792), bool(linked));
        Command(32792);
        EXPECT_EQ(bool(sel->IsStreamSelected(second)), bool(linked));
        EXPECT_TRUE(sel->IsStreamSelected(first));
        // The whole group selected is still one group.
        EXPECT_EQ(bool(sel->IsOneLinkedGroup()), bool(linked));
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
    }
}

// Each command from a range of 3000 .. 13000 on every track (notes at 100, 4000, 8700, 12000 and
// 18500; the last ends at 18800); an empty range takes no events. The end is where Select All's
// range ends, past the last note's end.
TEST_F(SelectionCommands, RangeCommandsMoveOneEndOfTheRange) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    constexpr LONGLONG kAllEnd = -1;
    struct Case {
        const char* name;
        UINT command;
        LONG now;
        bool cleared;  // from nothing selected (the range then lies at the now time)
        LONGLONG from, thru;
        const char* events;
    } cases[] = {
        {"from now inside", 32848, 8000, false, Fixed(8000), Fixed(13000), "8700 12000"},
        {"from now after thru", 32848, 15000, false, Fixed(15000), Fixed(15000), ""},
        {"to now inside", 32849, 10000, false, Fixed(3000), Fixed(10000), "4000 8700"},
        {"to now before from", 32849, 1000, false, Fixed(1000), Fixed(1000), ""},
        {"from start", 32850, 0, false, 0, Fixed(13000), "100 4000 8700 12000"},
        {"to end", 32851, 0, false, Fixed(3000), kAllEnd, "4000 8700 12000 18500"},
        {"from start, nothing selected", 32850, 5000, true, 0, Fixed(5000), "100 4000"},
        {"to end, nothing selected", 32851, 9000, true, Fixed(9000), kAllEnd, "12000 18500"},
        {"from now, nothing selected", 32848, 9000, true, Fixed(9000), Fixed(9000), ""},
    };
    CSeq* seq = doc->GetSeq();
    CTrkEvtSelection* sel = doc->GetSelection();
    Command(32844);
    const LONGLONG allEnd = sel->GetThru();
    ASSERT_GT(allEnd, Fixed(18800));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SUCCEEDED(seq->SetNowFixedTicks(Fixed(c.now))));
        ASSERT_EQ(seq->GetNowTime(), Fixed(c.now));
        if (c.cleared)
            sel->Clear();
        else
            SelectRange(3000, 13000);
        Command(c.command);
        EXPECT_EQ(sel->GetFrom(), c.from);
        EXPECT_EQ(sel->GetThru(), c.thru == kAllEnd ? allEnd : c.thru);
        EXPECT_EQ(Selected(), c.events);
        // An empty range at the now time takes no tracks in.
        if (c.cleared && c.from == c.thru) {
            EXPECT_FALSE(sel->HasSelectedTracks());
        }
    }
}

// The loop points become the range; a loop whose end lies before its start gives an empty range
// at the start.
TEST_F(SelectionCommands, SelectFromLoopTakesTheLoopPoints) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    struct Case {
        LONG start, end;
        LONGLONG from, thru;
        const char* events;
    } cases[] = {
        {3840, 11520, Fixed(3840), Fixed(11520), "4000 8700"},
        {0, 3840, 0, Fixed(3840), "100"},
        {9000, 4000, Fixed(9000), Fixed(9000), ""},
    };
    CSeq* seq = doc->GetSeq();
    CTrkEvtSelection* sel = doc->GetSelection();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const_cast<CSeqShuttleProps&>(seq->GetShuttleProps()).SetLoop(FALSE, Fixed(c.start), Fixed(c.end));
        sel->Clear();
        Command(33178);
        EXPECT_EQ(sel->GetFrom(), c.from);
        EXPECT_EQ(sel->GetThru(), c.thru);
        EXPECT_EQ(Selected(), c.events);
    }
}

// The toggle selects every track while one is left out, and clears once all are in.
TEST_F(SelectionCommands, ToggleSelectsAllThenNone) {
    TALVO_REQUIRE_TOOL(talvotest::HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    sel->Clear();
    ASSERT_TRUE(sel->SelectTrack(NoteTrack()->GetId(), TRUE));
    Command(33589);
    EXPECT_EQ(Selected(), "100 4000 8700 12000 18500");
    std::vector<LONG> ids;
    ASSERT_TRUE(SUCCEEDED(doc->GetSeq()->GetTrackIds(&ids, TRUE)));
    for (LONG id : ids) EXPECT_TRUE(sel->IsTrackInSelection(id)) << id;
    Command(33589);
    EXPECT_EQ(Selected(), "");
    EXPECT_FALSE(sel->HasSelectedTracks());
}

}  // namespace selection_commands_test
