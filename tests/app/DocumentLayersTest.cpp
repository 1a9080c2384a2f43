// The document's clip-layer operations: what each does to the layer count, the clips' layers and
// the muted layers, and that its one undo group takes all of it back.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/LayerCommands.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/View.h"
#include "tests/support/UndoNames.h"
#include "tests/support/NothrowNewFault.h"

namespace {

constexpr LONG kLayered = 5, kPlain = 6, kMissing = 77;

// A track's layers as the views see them.
struct LayerState {
    LONG count = 0;
    std::vector<LONG> clips;  // each clip's layer, in clip order
    std::vector<LONG> muted;  // muted layers, ascending
    bool operator==(const LayerState& o) const { return count == o.count && clips == o.clips && muted == o.muted; }
};

std::string Show(const LayerState& s) {
    std::string out = "count " + std::to_string(s.count) + " clips";
    for (LONG l : s.clips) out += " " + std::to_string(l);
    out += " muted";
    for (LONG l : s.muted) out += " " + std::to_string(l);
    return out;
}

class DocumentLayers : public ::testing::Test {
protected:
    void SetUp() override {
        projectServices.engineObjects = &engine;
        projectServices.trackLink = &link;
        doc = std::make_unique<CFenwirthMFCDoc>(projectServices);
        doc->m_bAutoDelete = FALSE;
        ASSERT_TRUE(doc->InitEmptyProject());
        ASSERT_NE(CTrack::Create(doc->GetSeq(), kPlain, 0, TRUE), nullptr);
        NewLayered(kLayered);
    }
    // A new track that shows layers becomes the one the checks look at.
    void NewLayered(LONG id) {
        layeredId = id;
        layered = CTrack::Create(doc->GetSeq(), id, 0, TRUE);
        ASSERT_NE(layered, nullptr);
        layered->SetTag(1);
    }
    void TearDown() override {
        doc.reset();
        EXPECT_EQ(engine.LiveDocuments(), 0);
    }
    // The layered track with the given count, one clip per entry on that layer, and muted layers.
    void Lay(LONG count, const std::vector<LONG>& clips, const std::vector<LONG>& muted = {}) {
        for (LONG layer : clips) {
            CStream* clip = CStream::Create(layered, 1, 0);
            ASSERT_NE(clip, nullptr);
            ASSERT_EQ(layered->MoveClipToLayer(clip, layer), S_OK);
        }
        ASSERT_EQ(layered->SetLayerCount(count), S_OK);
        for (LONG layer : muted) ASSERT_EQ(layered->SetLayerMute(layer, true), S_OK);
    }
    LayerState State() {
        LayerState s;
        s.count = layered->GetLayerCount();
        for (LONG i = 0; i < layered->GetClipCount(); ++i) s.clips.push_back(layered->GetClipAt(i)->GetOrdinal());
        for (LONG l = 0; l < s.count; ++l) {
            bool m = false;
            layered->IsLayerMuted(l, &m);
            if (m) s.muted.push_back(l);
        }
        return s;
    }

    CProjectEngineObjects engine;
    ProjectServices projectServices;
    CProjectTrackLink link;
    std::unique_ptr<CFenwirthMFCDoc> doc;
    CTrack* layered = nullptr;
    LONG layeredId = 0;
};

enum class Op { Add, Insert, Delete, RemoveUnused };

HRESULT RunLayerOp(CFenwirthDoc* doc, Op op, LONG track, LONG index) {
    switch (op) {
    case Op::Add: return doc->AddLayer(track);
    case Op::Insert: return doc->InsertLayer(track, index);
    case Op::Delete: return doc->DeleteLayer(track, index);
    case Op::RemoveUnused: return doc->RemoveUnusedLayers(track);
    }
    return E_UNEXPECTED;
}

struct LayerCase {
    const char* name;
    LayerState before;
    Op op;
    LONG index;
    HRESULT result;
    LayerState after;  // count 0: the same as before, and nothing recorded
};

TEST_F(DocumentLayers, EachOperationChangesTheLayersAndOneUndoTakesItBack) {
    const LayerCase cases[] = {
        {"add", {2, {0, 1}, {1}}, Op::Add, 0, S_OK, {3, {0, 1}, {1}}},
        {"insert at the count appends", {3, {0, 1, 2}, {}}, Op::Insert, 3, S_OK, {4, {0, 1, 2}, {}}},
        {"insert moves the layers above up", {3, {2, 0, 1, 1}, {2}}, Op::Insert, 1, S_OK, {4, {3, 0, 2, 2}, {3}}},
        {"insert at 0", {2, {0, 1}, {0}}, Op::Insert, 0, S_OK, {3, {1, 2}, {1}}},
        {"insert past the count", {3, {0}, {}}, Op::Insert, 4, E_FAIL, {}},
        {"delete layer 0 of three", {3, {0, 1, 2, 0}, {2}}, Op::Delete, 0, S_OK, {2, {0, 0, 1, 0}, {1}}},
        // The deleted layer's mute goes with its clips to the layer beneath.
        {"delete a middle layer", {4, {0, 1, 2, 3}, {1, 3}}, Op::Delete, 1, S_OK, {3, {0, 0, 1, 2}, {0, 2}}},
        {"delete the last layer", {3, {2}, {}}, Op::Delete, 2, S_OK, {2, {1}, {}}},
        {"delete on one layer", {1, {0}, {}}, Op::Delete, 0, S_FALSE, {}},
        {"delete past the layers", {3, {0}, {}}, Op::Delete, 3, S_FALSE, {}},
        {"remove unused of five, 0 and 3 used", {5, {3, 0, 3}, {3}}, Op::RemoveUnused, 0, S_OK, {2, {1, 0, 1}, {1}}},
        {"remove unused, none in use", {4, {}, {}}, Op::RemoveUnused, 0, S_OK, {1, {}, {}}},
        {"remove unused, the top ones only", {4, {0, 1}, {}}, Op::RemoveUnused, 0, S_OK, {2, {0, 1}, {}}},
        {"remove unused, every layer used", {3, {0, 1, 2}, {1}}, Op::RemoveUnused, 0, S_OK, {}},
    };
    LONG id = 100;
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        NewLayered(id++);
        doc->GetUndoHistory().Clear();
        Lay(c.before.count, c.before.clips, c.before.muted);
        ASSERT_EQ(State(), c.before) << Show(State());

        EXPECT_EQ(RunLayerOp(doc.get(), c.op, layeredId, c.index), c.result);
        if (c.after.count == 0) {
            EXPECT_EQ(State(), c.before) << Show(State());
            EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);
            continue;
        }
        EXPECT_EQ(State(), c.after) << Show(State());
        ASSERT_EQ(doc->GetUndoHistory().GetCursor(), 1);
        EXPECT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(State(), c.before) << Show(State());
        EXPECT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(State(), c.after) << Show(State());
    }
}

// A delete whose steps run out of memory part-way (the n-th of them cannot be made, n from the
// first on until there is enough) fails, and the steps made before are taken back: the layers,
// the clips' layers and the mutes are as before and nothing is recorded. With enough memory it
// deletes. Moving three clips, deleting the layer and lowering the count are five steps.
TEST_F(DocumentLayers, ADeleteThatRunsOutOfMemoryPartWayRevertsAndFails) {
    const LayerState before{4, {0, 1, 2, 3}, {1, 3}}, after{3, {0, 0, 1, 2}, {0, 2}};
    LONG id = 200;
    int failed = 0;
    bool deleted = false;
    for (int allowed = 0; allowed < 64 && !deleted; ++allowed) {
        SCOPED_TRACE(allowed);
        NewLayered(id++);
        doc->GetUndoHistory().Clear();
        Lay(before.count, before.clips, before.muted);
        doc->SetModifiedFlag(FALSE);
        talvotest::FailNothrowNewAfter(allowed);
        const HRESULT hr = doc->DeleteLayer(layeredId, 1);
        talvotest::ClearNothrowNewFault();
        if (hr == S_OK) {
            deleted = true;
            EXPECT_EQ(State(), after) << Show(State());
            EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 1);
            continue;
        }
        ++failed;
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(State(), before) << Show(State());
        EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);
        EXPECT_FALSE(doc->IsModified());
    }
    EXPECT_TRUE(deleted);
    EXPECT_GE(failed, 5) << "a step made no allocation that could fail";
}

// The names of the undo groups, as the Edit menu shows them.
TEST_F(DocumentLayers, TheGroupsCarryTheirNames) {
    Lay(3, {0, 1, 2});
    ASSERT_EQ(doc->AddLayer(kLayered), S_OK);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18050u);
    ASSERT_EQ(doc->InsertLayer(kLayered, 0), S_OK);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18050u);
    ASSERT_EQ(doc->DeleteLayer(kLayered, 0), S_OK);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18051u);
    ASSERT_EQ(doc->RemoveUnusedLayers(kLayered), S_OK);
    EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18657u);
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 4);
    EXPECT_TRUE(doc->IsModified());
}

// A track that does not show layers, or is not there, is refused or passed over; nothing is
// recorded. -1 works on the current track.
TEST_F(DocumentLayers, TargetsAreTheTrackTheCurrentOneOrNone) {
    Lay(2, {0, 1});
    const LayerState before = State();
    for (LONG id : {kPlain, kMissing}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(doc->InsertLayer(id, 0), E_FAIL);
        EXPECT_EQ(doc->DeleteLayer(id, 0), E_FAIL);
        EXPECT_EQ(doc->AddLayer(id), S_OK);
    }
    EXPECT_EQ(doc->RemoveUnusedLayers(kPlain), S_OK);
    EXPECT_EQ(doc->RemoveUnusedLayers(kMissing), E_FAIL);
    // No current track yet: -1 is nobody.
    EXPECT_EQ(doc->AddLayer(-1), S_OK);
    EXPECT_EQ(State(), before) << Show(State());
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);

    doc->SetCurrentTrack(kLayered, FALSE);
    EXPECT_EQ(doc->AddLayer(-1), S_OK);
    EXPECT_EQ(layered->GetLayerCount(), 3);
    EXPECT_EQ(doc->RemoveUnusedLayers(-1), S_OK);
    EXPECT_EQ(layered->GetLayerCount(), 2);
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 2);
}

// A view that keeps the hints it hears, in order.
struct HintsHeard : CView {
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject*) override { heard.push_back(hint); }
    std::vector<LPARAM> heard;
};

// Selecting a layer selects exactly its clips over the span they cover (ticks by hand), the views
// hear hint 13, a clip that goes leaves the selection, and the selected tracks join the current
// one as the targets of the layer operations.
TEST_F(DocumentLayers, ALayerSelectsItsClipsAndSelectedTracksJoinTheTargets) {
    Lay(3, {0, 1, 2, 1});
    // Layer 1: the clips at 480 (960 long) and at 1920 (480 long).
    const LONG starts[] = {0, 480, 3000, 1920}, lengths[] = {240, 960, 100, 480};
    for (LONG i = 0; i < 4; ++i) {
        CStream* clip = layered->GetClipAt(i);
        CXTime start, length;
        start.FromTicks(starts[i]);
        length.FromTicks(lengths[i]);
        ASSERT_EQ(clip->SetStart(start), S_OK);
        ASSERT_EQ(clip->SetLength(length, 0), S_OK);
    }
    HintsHeard view;
    doc->AddView(&view);
    CTrkEvtSelection* selection = doc->GetSelection();
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(doc->SelectLayer(kPlain, 0), E_FAIL);
    EXPECT_EQ(doc->SelectLayer(kMissing, 0), E_FAIL);
    EXPECT_TRUE(view.heard.empty());
    ASSERT_EQ(doc->SelectLayer(kLayered, 2), S_OK);
    ASSERT_EQ(doc->SelectLayer(kLayered, 1), S_OK);
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{13, 13}));
    std::vector<LONG> selected;
    for (LONG i = 0; i < layered->GetClipCount(); ++i)
        if (selection->IsStreamSelected(layered->GetClipAt(i))) selected.push_back(i);
    EXPECT_EQ(selected, (std::vector<LONG>{1, 3}));
    EXPECT_EQ(selection->GetFrom(), 480LL << 16);
    EXPECT_EQ(selection->GetThru(), 2400LL << 16);
    // An empty layer selects nothing; a clip that goes leaves the selection.
    ASSERT_EQ(doc->SelectLayer(kLayered, 0), S_OK);
    EXPECT_EQ(selection->GetSelectedStreams().size(), 1u);
    CStream* first = layered->GetClipAt(0);
    ASSERT_TRUE(layered->RemoveClip(first));
    CStream::Destroy(first);
    EXPECT_TRUE(selection->IsEmpty());

    // The current track and the selected tracks, once each, in display order.
    NewLayered(8);
    CTrack* second = layered;
    ASSERT_EQ(second->SetLayerCount(1), S_OK);
    doc->SetCurrentTrack(kLayered, FALSE);
    ASSERT_TRUE(selection->SelectTrack(8, TRUE));
    ASSERT_TRUE(selection->SelectTrack(kLayered, TRUE));
    ASSERT_TRUE(selection->SelectTrack(kPlain, TRUE));
    EXPECT_FALSE(selection->SelectTrack(kMissing, TRUE));
    CTrack* first5 = doc->GetTrack(kLayered);
    const LONG before = first5->GetLayerCount();
    ASSERT_EQ(doc->AddLayer(-1), S_OK);
    EXPECT_EQ(first5->GetLayerCount(), before + 1);
    EXPECT_EQ(second->GetLayerCount(), 2);
    ASSERT_TRUE(doc->GetUndoHistory().Undo());
    EXPECT_EQ(first5->GetLayerCount(), before);
    EXPECT_EQ(second->GetLayerCount(), 1);
    // Out of the selection, a track is no target.
    ASSERT_TRUE(selection->SelectTrack(8, FALSE));
    ASSERT_EQ(doc->AddLayer(-1), S_OK);
    EXPECT_EQ(second->GetLayerCount(), 1);
    doc->RemoveView(&view);
}

// Rebuilding packs the clips afresh into layers of clips that do not overlap (worked out by hand:
// 0..960 and 1920..2400 on layer 0, 480..1440 and 2000..2200 on layer 1), growing or shrinking the
// count, as one step that undo takes back; a missing track fails with nothing recorded.
TEST_F(DocumentLayers, RebuildingPacksTheClipsIntoLayersThatDoNotOverlap) {
    const LONG starts[] = {0, 480, 1920, 2000}, lengths[] = {960, 960, 480, 200};
    const LayerState packed{2, {0, 1, 0, 1}, {}};
    for (const LayerState& before : {LayerState{1, {0, 0, 0, 0}, {}}, LayerState{4, {3, 2, 1, 0}, {}}}) {
        SCOPED_TRACE(Show(before));
        NewLayered(layeredId + 100);
        Lay(before.count, before.clips);
        for (LONG i = 0; i < 4; ++i) {
            CXTime start, length;
            start.FromTicks(starts[i]);
            length.FromTicks(lengths[i]);
            ASSERT_EQ(layered->GetClipAt(i)->SetStart(start), S_OK);
            ASSERT_EQ(layered->GetClipAt(i)->SetLength(length, 0), S_OK);
        }
        doc->GetUndoHistory().Clear();
        ASSERT_EQ(doc->RebuildTrackLayers(layeredId), S_OK);
        EXPECT_EQ(State(), packed) << Show(State());
        EXPECT_EQ(UndoNameId(doc->GetUndoHistory()), 18658u);
        ASSERT_TRUE(doc->GetUndoHistory().Undo());
        EXPECT_EQ(State(), before) << Show(State());
        ASSERT_TRUE(doc->GetUndoHistory().Redo());
        EXPECT_EQ(State(), packed) << Show(State());
    }
    doc->GetUndoHistory().Clear();
    EXPECT_EQ(doc->RebuildTrackLayers(kMissing), E_FAIL);
    EXPECT_EQ(doc->RebuildTrackLayers(kPlain), S_OK);
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), 0);
}

// The console views' strip selection: kept in order; clearing it tells the views.
TEST_F(DocumentLayers, TheStripSelectionIsKeptAndItsClearingHeard) {
    HintsHeard view;
    doc->AddView(&view);
    EXPECT_TRUE(doc->SelectStrip(7));
    EXPECT_TRUE(doc->SelectStrip(2));
    EXPECT_TRUE(doc->SelectStrip(7));
    EXPECT_EQ(doc->GetStripSelection(), (std::set<LONG>{2, 7}));
    doc->DeselectStrip(2);
    EXPECT_FALSE(doc->IsStripSelected(2));
    EXPECT_TRUE(doc->IsStripSelected(7));
    EXPECT_TRUE(view.heard.empty());
    doc->ClearStripSelection();
    EXPECT_TRUE(doc->GetStripSelection().empty());
    EXPECT_EQ(view.heard, (std::vector<LPARAM>{18}));
    doc->RemoveView(&view);
}

// A step that writes what it does into a log; its undo can be made to fail.
class LoggingCommand final : public CUndoAction {
public:
    LoggingCommand(std::string* log, char name, BOOL undoWorks = TRUE, BOOL redoWorks = TRUE)
        : log(log), name(name), undoWorks(undoWorks), redoWorks(redoWorks) {
        m_state = kDone;
    }
    BOOL Undo() override {
        *log += std::string("-") + name;
        if (undoWorks) m_state = kUndone;
        return undoWorks;
    }
    BOOL Redo() override {
        *log += std::string("+") + name;
        if (redoWorks) m_state = kDone;
        return redoWorks;
    }
    std::string* log;
    char name;
    BOOL undoWorks;
    BOOL redoWorks;
};

// The layer and count actions tell the views of their track (hint 6 with its id); a count asks
// for a track that shows its layers. An inserted layer muted and soloed while it stood has both
// back when its insert is redone, and the other layers keep theirs.
TEST_F(DocumentLayers, TheActionsNameTheirTrackAndAnInsertedLayerKeepsItsMuteAndSolo) {
    Lay(2, {0, 1});
    auto move = CreateCmdSetLayer(layered, layered->GetClipAt(0), 1);
    ASSERT_NE(move, nullptr);
    ASSERT_EQ(move->GetHints().count(6), 1u);
    EXPECT_EQ(move->GetHints().at(6).value, layeredId);
    auto count = CreateCmdSetMaxLayers(layered, 2, 3);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->GetHints().at(6).value, layeredId);
    CTrack* plain = doc->GetTrack(kPlain);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(CreateCmdSetMaxLayers(plain, plain->GetLayerCount(), plain->GetLayerCount() + 1), nullptr);

    ASSERT_EQ(layered->SetLayerMute(0, true), S_OK);
    auto insert = CreateCmdInsertLayer(layered, 1);
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(layered->SetLayerMute(1, true), S_OK);
    ASSERT_EQ(layered->SetLayerSolo(1, true), S_OK);
    ASSERT_TRUE(insert->Undo());
    ASSERT_TRUE(insert->Redo());
    EXPECT_EQ(layered->GetSoloLayer(), 1);
    EXPECT_TRUE(layered->GetMutedLayers().count(0));
    EXPECT_TRUE(layered->GetMutedLayers().count(1));
}

// Groups take their steps back last first and redo them in order. A step that fails stops the
// group's undo: the steps already taken back are redone, so the group stays done and the
// history keeps its place. The history keeps what was undone for redo until a new group comes.
TEST(UndoHistory, GroupsRevertInReverseAndRedoInOrder) {
    std::string log;
    auto group = std::make_unique<CUndoComposite>(18050);
    EXPECT_FALSE(group->Add(nullptr));
    EXPECT_TRUE(group->Add(std::make_unique<LoggingCommand>(&log, 'a')));
    EXPECT_TRUE(group->Add(std::make_unique<LoggingCommand>(&log, 'b')));
    EXPECT_TRUE(group->Add(std::make_unique<LoggingCommand>(&log, 'c')));
    EXPECT_EQ(group->GetCount(), 3);

    CUndoHistory history;
    EXPECT_FALSE(history.Undo());
    EXPECT_FALSE(history.Redo());
    ASSERT_TRUE(history.Add(group.release()));
    EXPECT_TRUE(history.Undo());
    EXPECT_EQ(log, "-c-b-a");
    EXPECT_EQ(history.GetCursor(), 0);
    EXPECT_EQ(history.GetCount(), 1);
    log.clear();
    EXPECT_TRUE(history.Redo());
    EXPECT_EQ(log, "+a+b+c");

    auto failing = std::make_unique<CUndoComposite>(18051);
    failing->Add(std::make_unique<LoggingCommand>(&log, 'x'));
    failing->Add(std::make_unique<LoggingCommand>(&log, 'y', FALSE));
    failing->Add(std::make_unique<LoggingCommand>(&log, 'z'));
    ASSERT_TRUE(history.Add(failing.release()));
    EXPECT_EQ(UndoNameId(history), 18051u);
    log.clear();
    EXPECT_FALSE(history.Undo());
    EXPECT_EQ(log, "-z-y+z");
    EXPECT_EQ(history.GetCursor(), 2);
    EXPECT_EQ(history.GetCount(), 2);
    EXPECT_TRUE(history.CanUndo());

    // Redo the same way round: a member that cannot be redone stops the group's redo, the members
    // already redone are taken back again, and the group and the history stay undone.
    auto redoFails = std::make_unique<CUndoComposite>(18052);
    redoFails->Add(std::make_unique<LoggingCommand>(&log, 'p'));
    redoFails->Add(std::make_unique<LoggingCommand>(&log, 'q', TRUE, FALSE));
    redoFails->Add(std::make_unique<LoggingCommand>(&log, 'r'));
    ASSERT_TRUE(history.Add(redoFails.release()));
    ASSERT_TRUE(history.Undo());
    log.clear();
    EXPECT_FALSE(history.Redo());
    EXPECT_EQ(log, "+p+q-p");
    EXPECT_EQ(history.GetCursor(), 2);
    EXPECT_TRUE(history.CanRedo());
    log.clear();
    EXPECT_FALSE(history.Redo()) << "tried again, it fails again and changes nothing";
    EXPECT_EQ(log, "+p+q-p");
    EXPECT_EQ(history.GetCursor(), 2);
}

// A new project in the document leaves no undo step pointing into the old one.
TEST_F(DocumentLayers, ANewProjectStartsWithAnEmptyHistory) {
    Lay(2, {0, 1});
    ASSERT_EQ(doc->AddLayer(kLayered), S_OK);
    ASSERT_EQ(doc->GetUndoHistory().GetCursor(), 1);
    doc->DeleteContents();
    EXPECT_EQ(doc->GetUndoHistory().GetCursor(), 0);
    EXPECT_FALSE(doc->GetUndoHistory().Undo());
}

}  // namespace
