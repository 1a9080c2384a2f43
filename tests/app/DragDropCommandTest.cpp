// A drop of dragged clips on a project opened from a MIDI file, checked through midicsv: the clip
// moved or copied onto another track blending with, replacing or sliding what is there, each drop
// one undo step with undo and redo byte for byte; a linked copy shares its source's store; the
// user's clipboard stays as it was; a drop that fails part-way leaves the project as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/support/NothrowNewFault.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"

namespace {

using talvotest::HaveMidicsv;

// Alpha: key 60 at 1920, 3840 and 5280 (one clip, 1920..5760). Bravo: key 62 at 2400 and 9600.
constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n1, 0, Tempo, 500000\n1, 0, End_track\n"
    "2, 0, Start_track\n2, 0, Title_t, \"Alpha\"\n"
    "2, 1920, Note_on_c, 0, 60, 100\n2, 2400, Note_off_c, 0, 60, 0\n"
    "2, 3840, Note_on_c, 0, 60, 100\n2, 4320, Note_off_c, 0, 60, 0\n"
    "2, 5280, Note_on_c, 0, 60, 100\n2, 5760, Note_off_c, 0, 60, 0\n"
    "2, 5760, End_track\n"
    "3, 0, Start_track\n3, 0, Title_t, \"Bravo\"\n"
    "3, 2400, Note_on_c, 0, 62, 90\n3, 2880, Note_off_c, 0, 62, 0\n"
    "3, 9600, Note_on_c, 0, 62, 90\n3, 10080, Note_off_c, 0, 62, 0\n"
    "3, 10080, End_track\n"
    "0, 0, End_of_file\n";

using Notes = std::map<int, std::vector<std::string>>;

class DragDropCommand : public talvotest::ClipboardDocFixture {
protected:
    DragDropCommand() : ClipboardDocFixture(kSongCsv) {}

    CTrack* Track(LONG index) {
        CTrack* t = nullptr;
        return SUCCEEDED(doc->GetSeq()->GetTrack(index, &t)) ? t : nullptr;
    }
    // Alpha's clip alone selected, as a click in the clips pane leaves it.
    CStream* SelectAlpha() {
        CTrkEvtSelection* sel = doc->GetSelection();
        sel->Clear();
        CTrack* alpha = Track(0);
        if (!alpha || alpha->GetClipCount() != 1) return nullptr;
        CStream* clip = alpha->GetClipAt(0);
        sel->SelectStream(clip);
        sel->SelectTrack(alpha->GetId(), TRUE);
        return clip;
    }
    DragDropPlan Plan(LONG deltaTicks, LONG toIndex, BOOL copy, LONG behavior) {
        DragDropPlan plan;
        plan.delta = static_cast<LONGLONG>(deltaTicks) << 16;
        plan.trackMap[Track(0)->GetId()] = Track(toIndex)->GetId();
        plan.copy = copy;
        plan.dropBehavior = behavior;
        return plan;
    }
    // The drop filed as the document's newest step; FALSE when it did not run.
    BOOL Drop(DragDropPlan plan) {
        std::unique_ptr<CCmdDragDrop> command(new (std::nothrow) CCmdDragDrop(std::move(plan)));
        if (!command || !command->Run(doc->GetSelection())) return FALSE;
        if (!doc->GetUndoHistory().Add(command.get())) {
            command->Undo();
            return FALSE;
        }
        command.release();
        return TRUE;
    }
    // Each track's note-ons of the last save as "tick key", in time order.
    Notes SavedNotes() {
        Notes out;
        for (const std::string& line : talvotest::ToolLines(
                 "midicsv '" + last + "' | awk -F', *' '$3==\"Note_on_c\" && $6>0 {print $1, $2, $5}' | sort -n -k1 -k2"))
            out[std::stoi(line)].push_back(line.substr(line.find(' ') + 1));
        return out;
    }
};

// Alpha's clip dropped onto Bravo: moved at the same time blending, replacing (Bravo's note at
// 2400 lies under the dropped clip's 1920..5760) and sliding (Bravo's notes move a clip's length,
// 3840, later); a replace with measure alignment 960 later wipes the measures 0..7680 the dropped
// clip reaches into; a copy leaves Alpha as it was.
TEST_F(DragDropCommand, AMoveOrCopyOntoAnotherTrackTreatsWhatIsThereAsTheOptionsSay) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    const std::vector<std::string> alpha = {"1920 60", "3840 60", "5280 60"};
    struct Case {
        const char* name;
        LONG delta;
        BOOL copy;
        LONG behavior;
        BOOL align;
        std::vector<std::string> alphaNotes, bravoNotes;
        const char* undoText;
    };
    const Case cases[] = {
        {"blend", 0, FALSE, kPasteBlend, FALSE, {}, {"1920 60", "2400 62", "3840 60", "5280 60", "9600 62"},
         "&Undo Drag and Drop Move"},
        {"replace", 0, FALSE, kPasteReplace, FALSE, {}, {"1920 60", "3840 60", "5280 60", "9600 62"},
         "&Undo Drag and Drop Move"},
        {"slide", 0, FALSE, kPasteSlide, FALSE, {}, {"1920 60", "3840 60", "5280 60", "6240 62", "13440 62"},
         "&Undo Drag and Drop Move"},
        {"aligned replace", 960, FALSE, kPasteReplace, TRUE, {}, {"2880 60", "4800 60", "6240 60", "9600 62"},
         "&Undo Drag and Drop Move"},
        {"copy", 3840, TRUE, kPasteBlend, FALSE, alpha, {"2400 62", "5760 60", "7680 60", "9120 60", "9600 62"},
         "&Undo Drag and Drop Copy"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SelectAlpha()) << c.name;
        DragDropPlan plan = Plan(c.delta, 1, c.copy, c.behavior);
        plan.measureAlign = c.align;
        ASSERT_TRUE(Drop(plan)) << c.name;
        EXPECT_EQ(doc->GetUndoHistory().GetUndoMenuText(), CString(c.undoText)) << c.name;
        const std::string edited = Save(std::string(c.name) + ".mid");
        Notes notes = SavedNotes();
        EXPECT_EQ(notes[2], c.alphaNotes) << c.name;
        EXPECT_EQ(notes[3], c.bravoNotes) << c.name;
        // The dropped clip is what the drop made, on Bravo.
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
        EXPECT_EQ(Save("undone.mid"), original) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Redo()) << c.name;
        EXPECT_EQ(Save("redone.mid"), edited) << c.name;
        ASSERT_TRUE(doc->GetUndoHistory().Undo()) << c.name;
    }
}

// A linked copy shares the source clip's events, a plain one has its own; the clips the drop made
// are named to the caller, on the destination track.
TEST_F(DragDropCommand, ALinkedCopySharesItsSourcesStoreAndTheLandedClipsAreNamed) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    for (BOOL linked : {FALSE, TRUE}) {
        CStream* source = SelectAlpha();
        ASSERT_TRUE(source);
        DragDropPlan plan = Plan(7680, 1, TRUE, kPasteBlend);
        plan.linked = linked;
        auto command = std::make_unique<CCmdDragDrop>(plan);
        ASSERT_TRUE(command->Run(doc->GetSelection())) << linked;
        ASSERT_EQ(command->GetLanded().size(), 1u) << linked;
        CStream* landed = command->GetLanded()[0];
        EXPECT_EQ(landed->GetTrack(), Track(1)) << linked;
        LONGLONG start = 0, end = 0, sourceStart = 0, sourceEnd = 0;
        GetStreamWindow(landed, &start, &end);
        GetStreamWindow(source, &sourceStart, &sourceEnd);
        EXPECT_EQ(start, 9600LL << 16) << linked;
        EXPECT_EQ(end, sourceEnd + (7680LL << 16)) << linked;
        EXPECT_EQ(landed->GetStore() == source->GetStore(), linked) << linked;
        ASSERT_TRUE(doc->GetUndoHistory().Add(command.release()));
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(Save("undone.mid"), original) << linked;
    }
}

// A copy of Alpha's clip, on layer 2, dropped from one lane into another: the layers keep their
// distance from the drag's lane above it and come to the drop's lane below it; the source keeps
// its layer.
TEST_F(DragDropCommand, ADropIntoAnotherLaneMovesTheLandedClipsLayer) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    CStream* source = SelectAlpha();
    ASSERT_TRUE(source);
    ASSERT_EQ(Track(0)->MoveClipToLayer(source, 2), S_OK);
    const struct {
        LONG base, target, landed;
    } cases[] = {{2, 0, 0}, {1, 3, 4}, {3, 1, 1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(SelectAlpha());
        DragDropPlan plan = Plan(3840, 1, TRUE, kPasteBlend);
        plan.moveLayers = TRUE;
        plan.baseLayer = c.base;
        plan.targetLayer = c.target;
        auto command = std::make_unique<CCmdDragDrop>(std::move(plan));
        ASSERT_TRUE(command->Run(doc->GetSelection())) << c.base;
        ASSERT_EQ(command->GetLanded().size(), 1u);
        CStream* landed = command->GetLanded()[0];
        EXPECT_EQ(landed->GetOrdinal(), c.landed) << c.base << " " << c.target;
        EXPECT_EQ(source->GetOrdinal(), 2);
        ASSERT_TRUE(command->Undo());
        EXPECT_EQ(Track(1)->GetClipCount(), 1) << "the landed clip left with the undo";
    }
}

// What the user copied is on the clipboard after a drop as before it; a drop whose memory runs
// short once anywhere leaves the project as it was, files nothing and keeps that clipboard too.
TEST_F(DragDropCommand, TheUsersClipboardStaysAndAFailedDropChangesNothing) {
    TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is missing");
    SelectRange(0, 3840);
    CCmdCopy copy;
    ASSERT_TRUE(copy.Do(doc->GetSelection()));
    CClipboardHolder& holder = GetClipboardHolder();
    CSeq* users = holder.GetProject();
    ASSERT_TRUE(users);
    // Each run's selection and plan are made before its shortage, for the next one after it.
    ASSERT_TRUE(SelectAlpha());
    DragDropPlan plan = Plan(960, 1, FALSE, kPasteReplace);
    const int failures = RunShortOfMemory([&] { return Drop(std::move(plan)); },
                                          [&](int allowed) {
                                              EXPECT_EQ(holder.GetProject(), users) << allowed;
                                              EXPECT_EQ(holder.GetThru(), 3840LL << 16) << allowed;
                                              EXPECT_TRUE(SelectAlpha()) << allowed;
                                              plan = Plan(960, 1, FALSE, kPasteReplace);
                                          });
    EXPECT_GT(failures, 0);
}

}  // namespace
