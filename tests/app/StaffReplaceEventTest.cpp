// The staff view's event replacement as one step of the history, in a project opened from a MIDI
// file: the save after it (read by midicsv), after undo byte for byte the original, after redo
// the edited one; a refusal or a shortage of memory files nothing and changes nothing; a selected
// event stays selected where it goes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/staff/StaffEdit.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace staff_replace_test {

using talvotest::HaveMidicsv;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 67, 100\n2, 960, Note_off_c, 0, 67, 0\n"
    "2, 960, Note_on_c, 0, 71, 90\n2, 1920, Note_off_c, 0, 71, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n3, 480, Note_on_c, 1, 48, 50\n3, 960, Note_off_c, 1, 48, 0\n3, 3840, End_track\n"
    "0, 0, End_of_file\n";

class StaffReplaceEvent : public talvotest::ClipboardDocFixture {
protected:
    StaffReplaceEvent() : ClipboardDocFixture(kSongCsv) {}
    CStream* Clip(LONG i) {
        CTrack* track = nullptr;
        if (FAILED(doc->GetSeq()->GetTrackById(doc->GetSeq()->TrackIndexToId(i), &track)) || !track) return nullptr;
        return track->GetClipCount() > 0 ? track->GetClipAt(0) : nullptr;
    }
    std::vector<std::string> Notes(const std::string& path) {
        return talvotest::ToolLines("midicsv '" + path +
                                    "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $2, $4, $5, $6}'");
    }
};

TEST_F(StaffReplaceEvent, AReplacementIsOneStepUndoneAndRedoneByteForByte) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    struct Case {
        const char* what;
        int clip, index, toClip;
        int key;
        LONG tick;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"a new pitch in place", 0, 0, 0, 69, 0, {"0 0 69 100", "960 0 71 90", "480 1 48 50"}},
        {"later, past the next note", 0, 0, 0, 67, 1440, {"960 0 71 90", "1440 0 67 100", "480 1 48 50"}},
        {"into the other track's clip", 0, 1, 1, 71, 1920, {"0 0 67 100", "480 1 48 50", "1920 1 71 90"}},
    };
    for (const Case& c : cases) {
        CStream* from = Clip(c.clip);
        CStream* to = Clip(c.toClip);
        ASSERT_TRUE(from && to) << c.what;
        CEvent event;
        ASSERT_NE(from->GetAbsoluteEvent(&event, c.index), nullptr) << c.what;
        event.SetData1(c.key);
        event.SetTicks(c.tick);
        ASSERT_TRUE(sel->SelectEvent(from, c.index)) << c.what;
        LONG at = -1;
        ASSERT_TRUE(ReplaceEventUndoable(sel, from, c.index, to, event, &at)) << c.what;
        EXPECT_TRUE(sel->IsEventInSelection(to, at)) << c.what << ": the new event stays selected";
        const std::string edited = Save(std::string("edited.mid"));
        EXPECT_EQ(Notes(last), c.notes) << c.what;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.what;
        EXPECT_EQ(Save("undone.mid"), original) << c.what;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.what;
        EXPECT_EQ(Save("redone.mid"), edited) << c.what;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.what;
        sel->Clear();
    }
}

TEST_F(StaffReplaceEvent, ARefusalOrAShortageOfMemoryChangesNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CTrkEvtSelection* sel = doc->GetSelection();
    CStream* notes = Clip(0);
    ASSERT_NE(notes, nullptr);
    CEvent event;
    ASSERT_NE(notes->GetAbsoluteEvent(&event, 0), nullptr);
    event.SetData1(72);
    // No such event, no stream, no selection: refused, nothing filed.
    EXPECT_FALSE(ReplaceEventUndoable(sel, notes, 5, notes, event));
    EXPECT_FALSE(ReplaceEventUndoable(sel, notes, -1, notes, event));
    EXPECT_FALSE(ReplaceEventUndoable(sel, nullptr, 0, notes, event));
    EXPECT_FALSE(ReplaceEventUndoable(sel, notes, 0, nullptr, event));
    EXPECT_FALSE(ReplaceEventUndoable(nullptr, notes, 0, notes, event));
    EXPECT_FALSE(doc->GetUndoHistory().CanUndo());
    EXPECT_EQ(Save("refused.mid"), original);
    // Each allocation refused in turn: the run that fails leaves the song as it was.
    const int failures = RunShortOfMemory([&] { return ReplaceEventUndoable(sel, notes, 0, notes, event); }, {}, true);
    EXPECT_GT(failures, 0);
}

}  // namespace staff_replace_test
