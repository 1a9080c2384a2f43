/*
 * Turns single edits and batches of marker edits into steps of the selection's undo history. A
 * single edit reaches File as an action already carried out and is wrapped in a named composite;
 * the batch functions fill a composite themselves and pass it to FileGroup. Since the project has
 * changed before the history is asked, a refusal at that point is answered by undoing. Ownership
 * stays in unique_ptrs until the history accepts the group.
 */
#include "commands/undo/UndoGroups.h"

#include <memory>
#include <new>

#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/EventActions.h"
#include "commands/undo/ShapeActions.h"
#include "commands/undo/TempoMarkerActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/Seq.h"

namespace {

constexpr UINT kInsertEventName = 17227, kRemoveEventName = 17228, kAddMarkerName = 17229,
               kRemoveMarkerName = 17230, kModifyMarkerName = 17231, kModifyShapeName = 17232,
               kSnapOffsetName = 18366, kModifyEventName = 17235, kPunchInName = 16211, kPunchOutName = 16212;

// The done action in a group of the name, filed in the selection's history; a refused step is
// taken back.
BOOL File(CTrkEvtSelection* selection, UINT nameId, CUndoAction* done) {
    // Owning the action from the start means every early return deletes it; a null one stands for
    // an edit that was refused.
    std::unique_ptr<CUndoAction> action(done);
    CUndoHistory* history = selection ? selection->GetHistory() : nullptr;
    if (!action) return FALSE;
    // A null group covers both a missing history and a lack of memory, and in both cases the edit
    // is undone.
    std::unique_ptr<CUndoComposite> group(history ? new (std::nothrow) CUndoComposite(nameId) : nullptr);
    if (!group) {
        action->Undo();
        return FALSE;
    }
    // No Undo is needed here: the composite's Add has already taken the action back when it had no
    // memory to keep it.
    if (!group->Add(std::move(action))) return FALSE;
    if (!history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    return TRUE;
}

CSeq* ProjectOf(CTrkEvtSelection* selection) { return selection ? selection->GetProject() : nullptr; }

}  // namespace

BOOL InsertEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event) {
    return File(selection, kInsertEventName, CInsertEvent::Create(selection, stream, index, event));
}

BOOL RemoveEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, UINT nameId) {
    return File(selection, nameId ? nameId : kRemoveEventName, CRemoveEvent::Create(selection, stream, index, TRUE));
}

BOOL ModifyEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event,
                         LONG* newIndex) {
    LONG at = -1;
    const BOOL done =
        File(selection, kModifyEventName, CModifyEvent::Create(selection, stream, index, stream, event, FALSE, &at));
    // The caller's index is written only once the step is filed, so after a failure it keeps its
    // old value.
    if (done && newIndex) *newIndex = at;
    return done;
}

BOOL AddMarkerUndoable(CTrkEvtSelection* selection, const MarkerEntry& marker) {
    if (!ProjectOf(selection)) return FALSE;
    std::unique_ptr<CAddMarker> action(new (std::nothrow) CAddMarker(ProjectOf(selection), marker));
    // Do must succeed before the action goes to File, which expects a change already made and
    // would undo it on failure.
    if (!action || !action->Do()) return FALSE;
    return File(selection, kAddMarkerName, action.release());
}

BOOL RemoveMarkerUndoable(CTrkEvtSelection* selection, LONG index) {
    return ProjectOf(selection) && File(selection, kRemoveMarkerName, CRemoveMarker::Create(ProjectOf(selection), index));
}

BOOL ModifyMarkerUndoable(CTrkEvtSelection* selection, LONG index, const MarkerEntry& marker) {
    return ProjectOf(selection) &&
           File(selection, kModifyMarkerName, CModifyMarker::Create(ProjectOf(selection), index, marker));
}

namespace {

// The group filed as one step, or every member taken back.
BOOL FileGroup(CTrkEvtSelection* selection, std::unique_ptr<CUndoComposite> group) {
    CUndoHistory* history = selection ? selection->GetHistory() : nullptr;
    // The group must not be null, since the failing path calls Revert on it.
    if (!history || !history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    return TRUE;
}

}  // namespace

BOOL RemoveMarkersUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<LONG>& indexes) {
    CSeq* project = ProjectOf(selection);
    CMarkerMap* map = project ? project->GetMarkerMap() : nullptr;
    if (!map || indexes.empty()) return FALSE;
    // The whole list is checked before the first removal, so a refusal here has nothing to take
    // back. Equal neighbours fail too: 2, 5, 5 stops at the third entry because 5 <= 5.
    for (size_t k = 0; k < indexes.size(); ++k)
        if (indexes[k] < 0 || indexes[k] >= map->GetCount() || (k > 0 && indexes[k] <= indexes[k - 1])) return FALSE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(nameId));
    if (!group) return FALSE;
    // With indexes 2 and 5, removing 5 first leaves 2 pointing at the same marker; the other way
    // round, 5 would have shifted.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        // A refused removal arrives as null, which Add answers with FALSE, so it takes the same
        // way back as a lack of memory.
        if (!group->Add(std::unique_ptr<CUndoAction>(CRemoveMarker::Create(project, *it)))) {
            group->Revert();
            return FALSE;
        }
    }
    return FileGroup(selection, std::move(group));
}

BOOL SetMarkersLockedUndoable(CTrkEvtSelection* selection, UINT nameId, const std::vector<MarkerEntry>& markers,
                              BOOL locked, int* changed) {
    if (changed) *changed = 0;
    CSeq* project = ProjectOf(selection);
    CMarkerMap* map = project ? project->GetMarkerMap() : nullptr;
    if (!map) return FALSE;
    std::unique_ptr<CUndoComposite> group(new (std::nothrow) CUndoComposite(nameId));
    if (!group) return FALSE;
    for (const MarkerEntry& shown : markers) {
        // The index is looked up afresh for each marker, so it holds even if an earlier change in
        // this loop moved entries.
        const LONG index = map->FindMarker(shown);
        // A musical marker with locked FALSE compares equal and is skipped; with locked TRUE the
        // sides differ and it is changed.
        if (index < 0 || (shown.timeKind != MARKER_MUSICAL) == (locked != FALSE)) continue;
        MarkerEntry next = shown;
        // The ticks come from the entry with its old kind and are set on the copy after it has the
        // new kind, which keeps the musical position.
        const LONGLONG ticks = map->GetMarkerTicks(shown);
        next.timeKind = locked ? MARKER_SMPTE : MARKER_MUSICAL;
        map->SetMarkerTime(&next, ticks);
        if (!group->Add(std::unique_ptr<CUndoAction>(CModifyMarker::Create(project, index, next)))) {
            group->Revert();
            return FALSE;
        }
    }
    if (group->IsEmpty()) return TRUE;
    // The count is taken now because the group is moved away in the next call.
    const int count = group->GetCount();
    if (!FileGroup(selection, std::move(group))) return FALSE;
    if (changed) *changed = count;
    return TRUE;
}

BOOL ModifySnapOffsetUndoable(CTrkEvtSelection* selection, CStream* stream, LONG sampleOffset) {
    // The selection is tested before Create runs, so without one no edit is made that would have
    // to be undone.
    return selection && File(selection, kSnapOffsetName, CModifySnapOffset::Create(stream, sampleOffset));
}

BOOL ModifyRecordRangeUndoable(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru, BOOL outMoved) {
    return ProjectOf(selection) && File(selection, outMoved ? kPunchOutName : kPunchInName,
                                        CModifyRecordRange::Create(ProjectOf(selection), from, thru));
}

BOOL InsertShapeEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event,
                              BOOL direct) {
    return selection && File(selection, kInsertEventName, CInsertShapeEvent::Create(stream, index, event, direct));
}

BOOL ModifyShapeEventUndoable(CTrkEvtSelection* selection, CStream* stream, LONG index, const CEvent& event) {
    return selection && File(selection, kModifyShapeName, CModifyShapeEvent::Create(stream, index, event));
}
