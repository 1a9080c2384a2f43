// One event inserted, changed in place, moved (in its clip and to another track's clip) and
// removed (its emptied clip with it), and several of a clip moved at once, as undo actions of a project opened from a MIDI file: midicsv
// reads the edit, undo gives the unedited save byte for byte and redo the edited one; a change
// whose placement runs short of memory leaves the old event where it was. The same edits and the
// marker edits as named steps of the history. A clip made or destroyed by a view: undo and redo
// move only the clip, the track keeps what changed on it meanwhile.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "commands/undo/EventActions.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/UndoGroups.h"
#include "model/MarkerMap.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace event_actions_test {

using talvotest::HaveMidicsv;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 100, Note_on_c, 0, 60, 100\n"
    "2, 400, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 90\n"
    "2, 1200, Note_off_c, 0, 62, 0\n"
    "2, 1920, Note_on_c, 0, 64, 80\n"
    "2, 2000, Note_off_c, 0, 64, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 480, Note_on_c, 1, 70, 50\n"
    "3, 600, Note_off_c, 1, 70, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

class EventActions : public talvotest::ClipboardDocFixture {
protected:
    EventActions() : ClipboardDocFixture(kSongCsv) {}
    // The first clip of the track at display index i.
    CStream* Clip(LONG i) {
        CTrack* track = nullptr;
        if (FAILED(doc->GetSeq()->GetTrackById(doc->GetSeq()->TrackIndexToId(i), &track)) || !track) return nullptr;
        return track->GetClipCount() > 0 ? track->GetClipAt(0) : nullptr;
    }
    CEvent Note(int key, int velocity, LONG tick) {
        CEvent e(EventKind::NOTE, key, velocity);
        e.SetTicks(tick);
        e.SetDuration(120);
        return e;
    }
    // "time channel key velocity" of each note, in file order.
    std::vector<std::string> Notes(const std::string& path) {
        return talvotest::ToolLines("midicsv '" + path +
                                    "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $4, $5, $6}'");
    }
    // The action made with the n-th nothrow allocation failing, for n from 0 up: refused, or made
    // and undone, the project is as it was each time, and some allocation was refused.
    void ExpectFailuresLeaveTheProject(const std::function<CUndoAction*()>& make) {
        int failures = 0;
        for (int allowed = 0; allowed < 5000; allowed = allowed < 16 ? allowed + 1 : allowed * 3 / 2) {
            talvotest::FailOneNothrowNewAfter(allowed);
            std::unique_ptr<CUndoAction> action(make());
            talvotest::ClearNothrowNewFault();
            if (action) {
                ASSERT_TRUE(action->Undo()) << allowed;
            } else {
                ++failures;
            }
            EXPECT_EQ(Save("after.mid"), original) << allowed;
        }
        EXPECT_GT(failures, 0);
    }
    // The action filed, then undone and redone against the saves.
    void Check(CUndoAction* action, const std::vector<std::string>& notes, const char* name) {
        ASSERT_NE(action, nullptr) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Add(action)) << name;
        const std::string edited = Save(std::string(name) + ".mid");
        EXPECT_EQ(Notes(last), notes) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
        EXPECT_EQ(Save(std::string(name) + "-undone.mid"), original) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << name;
        EXPECT_EQ(Save(std::string(name) + "-redone.mid"), edited) << name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << name;
    }
};

TEST_F(EventActions, EachEditOfOneEventIsAStepUndoneAndRedoneByteForByte) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CStream* notes = Clip(0);
    CStream* other = Clip(1);
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(notes->GetEventCount(), 3);
    Check(CInsertEvent::Create(sel, notes, 1, Note(61, 77, 500)),
          {"100 0 60 100", "500 0 61 77", "960 0 62 90", "1920 0 64 80", "480 1 70 50"}, "insert");
    // Past the clip's end: its window grows to take the note.
    Check(CInsertEvent::Create(sel, notes, 3, Note(65, 66, 5000)),
          {"100 0 60 100", "960 0 62 90", "1920 0 64 80", "5000 0 65 66", "480 1 70 50"}, "insert-after-end");
    CEvent louder;
    ASSERT_NE(notes->GetAbsoluteEvent(&louder, 1), nullptr);
    louder.SetData2(127);
    Check(CModifyEvent::Create(sel, notes, 1, notes, louder, FALSE, nullptr),
          {"100 0 60 100", "960 0 62 127", "1920 0 64 80", "480 1 70 50"}, "modify-in-place");
    LONG at = -1;
    CEvent later = louder;
    later.SetTicks(2400);
    Check(CModifyEvent::Create(sel, notes, 1, notes, later, TRUE, &at),
          {"100 0 60 100", "1920 0 64 80", "2400 0 62 127", "480 1 70 50"}, "move");
    EXPECT_EQ(at, 2);
    CEvent moved;
    ASSERT_NE(notes->GetAbsoluteEvent(&moved, 0), nullptr);
    moved.SetTicks(600);
    Check(CModifyEvent::Create(sel, notes, 0, other, moved, TRUE, nullptr),
          {"960 0 62 90", "1920 0 64 80", "480 1 70 50", "600 1 60 100"}, "move-to-other-clip");
    Check(CRemoveEvent::Create(sel, notes, 2, FALSE), {"100 0 60 100", "960 0 62 90", "480 1 70 50"}, "remove");
    // The last event of a clip with its clip: the other track keeps nothing.
    const LONG clips = other->GetTrack()->GetClipCount();
    Check(CRemoveEvent::Create(sel, other, 0, TRUE), {"100 0 60 100", "960 0 62 90", "1920 0 64 80"}, "remove-clip");
    EXPECT_EQ(Clip(1)->GetTrack()->GetClipCount(), clips);
}

// Several events of one clip moved as one action: the originals go, the new ones go in after the
// events of their time and in the order given among themselves; a copy keeps the originals and
// widens the window past its end. Repeated or outside indexes, or nothing to do, are refused; short
// of memory anywhere, the clip is left as it was.
TEST_F(EventActions, SeveralEventsOfAClipMoveAsOneAction) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CStream* notes = Clip(0);
    ASSERT_NE(notes, nullptr);
    ASSERT_EQ(notes->GetEventCount(), 3);
    CEvent n60, n64;
    ASSERT_NE(notes->GetAbsoluteEvent(&n60, 0), nullptr);
    ASSERT_NE(notes->GetAbsoluteEvent(&n64, 2), nullptr);
    const auto at = [](CEvent e, LONG tick) {
        e.SetTicks(tick);
        return e;
    };
    Check(CMoveEvents::Create(sel, notes, {2, 0}, {at(n64, 960), at(n60, 960)}),
          {"960 0 62 90", "960 0 64 80", "960 0 60 100", "480 1 70 50"}, "move-several");
    Check(CMoveEvents::Create(sel, notes, {}, {at(n60, 5000), at(n64, 200)}),
          {"100 0 60 100", "200 0 64 80", "960 0 62 90", "1920 0 64 80", "5000 0 60 100", "480 1 70 50"},
          "copy-several");
    EXPECT_EQ(CMoveEvents::Create(sel, notes, {1, 1}, {at(n60, 0)}), nullptr);
    EXPECT_EQ(CMoveEvents::Create(sel, notes, {3}, {}), nullptr);
    EXPECT_EQ(CMoveEvents::Create(sel, notes, {-1}, {}), nullptr);
    EXPECT_EQ(CMoveEvents::Create(sel, notes, {}, {}), nullptr);
    EXPECT_EQ(Save("refused.mid"), original);
    ExpectFailuresLeaveTheProject(
        [&]() -> CUndoAction* { return CMoveEvents::Create(sel, notes, {0, 2}, {at(n60, 3000), at(n64, 50)}); });
}

// Events without length past the clip's end, one after another as a drawn controller line puts
// them: the window grows past each, so every one stays in the clip and in the save; a move past
// the end likewise.
TEST_F(EventActions, ControllersPlacedPastTheClipsEndStayInIt) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CStream* notes = Clip(0);
    ASSERT_NE(notes, nullptr);
    const auto controller = [](LONG tick, int value) {
        CEvent e(EventKind::CONTROL);
        e.SetCtrlNum(7);
        e.SetCtrlVal(value);
        e.SetTicks(tick);
        return e;
    };
    const auto volumes = [&](const std::string& path) {
        return talvotest::ToolLines("midicsv '" + path + "' | awk -F', *' '$3==\"Control_c\" && $5==7 {print $2, $6}'");
    };
    for (const auto& [tick, value] : {std::pair<LONG, int>{2500, 10}, {2510, 20}, {2520, 30}}) {
        CUndoAction* insert = CInsertEvent::Create(sel, notes, notes->GetEventCount(), controller(tick, value));
        ASSERT_NE(insert, nullptr) << tick;
        ASSERT_TRUE(doc->GetUndoHistory().Add(insert)) << tick;
    }
    Save("controllers.mid");
    EXPECT_EQ(volumes(last), (std::vector<std::string>{"2500 10", "2510 20", "2520 30"}));
    CEvent moved;
    ASSERT_NE(notes->GetAbsoluteEvent(&moved, notes->GetEventCount() - 1), nullptr);
    moved.SetTicks(3000);
    LONG at = -1;
    CUndoAction* move = CModifyEvent::Create(sel, notes, notes->GetEventCount() - 1, notes, moved, TRUE, &at);
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(doc->GetUndoHistory().Add(move));
    Save("moved.mid");
    EXPECT_EQ(volumes(last), (std::vector<std::string>{"2500 10", "2510 20", "3000 30"}));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc->GetUndoHistory().Undo()) << i;
    EXPECT_EQ(Save("undone.mid"), original);
}

// A move whose placement runs short of memory at any point (the stores' allocations that report
// failure): the old event stays where it was and nothing is filed.
TEST_F(EventActions, AFailedMoveLeavesTheOldEvent) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CStream* notes = Clip(0);
    ASSERT_NE(notes, nullptr);
    CEvent later;
    ASSERT_NE(notes->GetAbsoluteEvent(&later, 0), nullptr);
    later.SetTicks(3000);
    ExpectFailuresLeaveTheProject([&]() -> CUndoAction* {
        return CModifyEvent::Create(doc->GetSelection(), notes, 0, notes, later, TRUE, nullptr);
    });
}

// Each edit as a named step: the Undo item names it, undo and redo give the saves byte for byte,
// and a refused edit files nothing.
TEST_F(EventActions, EventAndMarkerEditsAreNamedStepsOfTheHistory) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CUndoHistory& history = doc->GetUndoHistory();
    MarkerEntry marker;
    InitMarkerEntry(&marker);
    marker.name = u"Bridge";
    marker.time = 1440LL << 16;
    struct Step {
        const char16_t* undoText;
        std::function<BOOL()> edit;
    };
    const Step steps[] = {
        {u"&Undo Insert Event", [&] { return InsertEventUndoable(sel, Clip(0), 1, Note(61, 77, 500)); }},
        {u"&Undo Remove Event", [&] { return RemoveEventUndoable(sel, Clip(1), 0); }},
        {u"&Undo Add Marker", [&] { return AddMarkerUndoable(sel, marker); }},
    };
    for (const Step& step : steps) {
        const std::string before = Save("before.mid");
        ASSERT_TRUE(step.edit()) << history.GetCount();
        EXPECT_EQ(history.GetUndoMenuText(), CString(step.undoText));
        const std::string edited = Save("edited.mid");
        EXPECT_NE(edited, before);
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(Save("undone.mid"), before);
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(Save("redone.mid"), edited);
    }
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + last + "' | awk -F', *' '$3==\"Marker_t\" {print $2, $4}'"),
              (std::vector<std::string>{"1440 \"Bridge\""}));
    marker.name = u"Middle";
    ASSERT_TRUE(ModifyMarkerUndoable(sel, 0, marker));
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Modify Marker"));
    ASSERT_TRUE(RemoveMarkerUndoable(sel, 0));
    EXPECT_EQ(history.GetUndoMenuText(), CString(u"&Undo Remove Marker"));
    const int steps_before = history.GetCount();
    EXPECT_FALSE(RemoveMarkerUndoable(sel, 5));
    EXPECT_FALSE(RemoveEventUndoable(sel, Clip(0), 99));
    EXPECT_EQ(history.GetCount(), steps_before);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(history.Undo()) << i;
    EXPECT_EQ(Save("all-undone.mid"), original);
}

TEST_F(EventActions, AClipMadeOrDestroyedMovesAloneThroughUndoAndRedo) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CUndoHistory& history = doc->GetUndoHistory();
    CTrack* track = Clip(0)->GetTrack();
    CStream* made = CStream::Create(track, 1, CStream::kListedClip);
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(made->AppendEvent(Note(72, 99, 2880)));
    made->CommitEdit();
    made->SetLength(CXTime(made->GetAbsoluteStart().PeekConverter(), 240LL << 16), 0);
    auto* create = new CCreateStream(made);
    ASSERT_TRUE(create->Commit(sel));
    ASSERT_TRUE(history.Add(create));
    const std::string withClip = Save("made.mid");
    EXPECT_EQ(Notes(last), (std::vector<std::string>{"100 0 60 100", "960 0 62 90", "1920 0 64 80", "2880 0 72 99",
                                                     "480 1 70 50"}));
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(Save("made-undone.mid"), original);
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(Save("made-redone.mid"), withClip);
    ASSERT_TRUE(history.Undo());

    // The other track's clip destroyed, then that track renamed: undo brings the clip back under
    // the new name.
    CStream* doomed = Clip(1);
    CTrack* other = doomed->GetTrack();
    auto* destroy = new CDestroyStream(doomed);
    ASSERT_TRUE(destroy->Do(sel));
    ASSERT_TRUE(history.Add(destroy));
    Save("destroyed.mid");
    EXPECT_EQ(Notes(last), (std::vector<std::string>{"100 0 60 100", "960 0 62 90", "1920 0 64 80"}));
    other->SetName(u"Renamed");
    ASSERT_TRUE(history.Undo());
    Save("destroyed-undone.mid");
    EXPECT_EQ(Notes(last), (std::vector<std::string>{"100 0 60 100", "960 0 62 90", "1920 0 64 80", "480 1 70 50"}));
    EXPECT_EQ(talvotest::ToolLines("midicsv '" + last + "' | awk -F', *' '$1==3 && $3==\"Title_t\" {print $4}'"),
              (std::vector<std::string>{"\"Renamed\""}));
    ASSERT_TRUE(history.Redo());
    Save("destroyed-redone.mid");
    EXPECT_EQ(Notes(last), (std::vector<std::string>{"100 0 60 100", "960 0 62 90", "1920 0 64 80"}));
}

}  // namespace event_actions_test
