/*
 * Adds one track to a project and moves it from the end to its place. InsertTrack makes the track
 * and hands over to PlaceNewTrack, which rewrites the row order, joins the folder and makes the
 * track current. The steps that change the project are run first and added to the caller's group
 * afterwards, so a failure reverts what the group holds, and a step that did not get in is just
 * destroyed. Track indexes count tracks alone, while places in the order count rows of tracks and
 * folders together, so positions go from index to id to row.
 */
#include "app/documents/TrackInsertion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/documents/TrackCommands.h"
#include "app/documents/TrackUndoActions.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"

namespace {

constexpr LONG kHintTrackDisplay = 6, kHintTrackOutput = 9, kHintRows = 20;

BOOL Fail(CUndoComposite* group) {
    group->Revert();
    return FALSE;
}

// First in the track's steps, so the last undone: once the track is gone again the views
// rebuild their rows (the track's own undo tells nobody).
class CTellRowsOnUndo final : public CUndoAction {
public:
    // Starts as done because the action has no first run of its own: it goes into the group as it
    // is, and only its Undo has an effect.
    explicit CTellRowsOnUndo(CFenwirthDoc* document) : m_document(document) { m_state = kDone; }
    BOOL Undo() override {
        m_document->NotifyViews(nullptr, kHintRows, -1);
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        m_state = kDone;
        return TRUE;
    }

private:
    // Not owned; the document has to outlive the group that holds this step.
    CFenwirthDoc* m_document;
};

LONG RowOf(const std::vector<LONG>& rows, LONG id) {
    auto at = std::find(rows.begin(), rows.end(), id);
    return at == rows.end() ? -1 : LONG(at - rows.begin());
}

}  // namespace

// The -1 of a failure can be passed on as it is, since InsertTrack refuses a negative id before it
// touches the group.
LONG AllocateTrackId(CFenwirthDoc* document) {
    CSeq* project = document ? document->GetSeq() : nullptr;
    ITopologyManager* topology = project ? project->GetTopologyManager() : nullptr;
    LONG id = -1;
    return topology && SUCCEEDED(topology->AllocateTrackId(&id, TRUE)) ? id : -1;
}

BOOL InsertTrack(CFenwirthDoc* document, CUndoComposite* group, LONG newId, LONG index, LONG output, BOOL placeOnly,
                 LONG folderId, CTrack** out, LONG channel, BOOL withClip) {
    if (!document || !group) return FALSE;
    CSeq* project = document->GetSeq();
    // Up to here nothing has been added, so these checks answer FALSE without reverting the group.
    // Later failures go through Fail.
    if (!project || newId < 0 || project->HasTrackId(newId)) return FALSE;
    if (!group->Add(std::unique_ptr<CUndoAction>(new (std::nothrow) CTellRowsOnUndo(document)))) return Fail(group);
    // The two calls on this object enclose the creation: FileBefore runs while the track does not
    // exist yet, and FileAfter is handed its id once the track step is in the group.
    CNewTrackGroups groups(document);
    if (FAILED(groups.FileBefore(group))) return Fail(group);
    // Made after the last track; the row order puts it in its place.
    auto made = CreateCmdInsertTrack(project, newId, -1, output < 0, withClip, output < 0 ? -1 : channel,
                                     output < 0 ? -1 : output);
    // A step that did not end as done is not in the group, where Revert could reach it, so it is
    // dropped before the earlier steps are taken back.
    if (!made || made->GetState() != CUndoAction::kDone || !project->HasTrackId(newId)) {
        made.reset();
        return Fail(group);
    }
    if (!group->Add(std::move(made)) || FAILED(groups.FileAfter({newId}, group))) return Fail(group);
    document->NotifyViews(nullptr, kHintTrackDisplay, newId);
    document->NotifyViews(nullptr, kHintTrackOutput, newId);
    document->SetModifiedFlag(TRUE);
    return PlaceNewTrack(document, group, newId, folderId, index, placeOnly, out);
}

LONG FolderInsertIndex(CFenwirthDoc* document, LONG folderId) {
    CSeq* project = document ? document->GetSeq() : nullptr;
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(folderId, &folder)) || !folder) return -1;
    LONG first = -1, index = -1;
    // Compared with S_OK and not tested with SUCCEEDED, so any other success code counts as no
    // first track and the search goes on behind the folder.
    if (folder->GetFirstTrack(&first, &index) == S_OK && index >= 0) return index;
    LONG after = -1;
    if (folders->GetTrackAfterFolder(folderId, &after, nullptr) == S_OK && document->HasTrack(after))
        return document->TrackIdToIndex(after);
    return 0;
}

// Works out the complete new row order on a copy, then runs up to three steps: order, folder,
// current track. Apart from the null check at the top, a failure reverts the whole group, which
// also takes back the track that InsertTrack put there.
BOOL PlaceNewTrack(CFenwirthDoc* document, CUndoComposite* group, LONG newId, LONG folderId, LONG index, BOOL placeOnly,
                   CTrack** out) {
    if (!document || !group) return FALSE;
    CSeq* project = document->GetSeq();
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    if (!folders) return Fail(group);
    std::vector<LONG> old;
    if (FAILED(folders->GetOrder(&old))) return Fail(group);
    const LONG rows = LONG(old.size());
    const LONG count = document->GetTrackCount(FALSE);
    LONG reference = document->TrackIndexToId(index);
    LONG join = -1;
    if (!placeOnly) {
        LONG holder = -1;
        // The folder of the track at index is the default to join; a folderId given by the caller
        // overrides it below.
        if (reference >= 0 && folders->FindFolderOfTrack(reference, &holder) == S_OK) join = holder;
        if (folderId != -1) {
            join = folderId;
            CFolderTrack* folder = nullptr;
            // A folder with no member left takes the track at its own row: in front of another
            // row it would drag the folder away from where it stands.
            if (RowOf(old, folderId) >= 0 && SUCCEEDED(folders->GetFolderById(folderId, &folder)) && folder &&
                !folder->HasAnyExistingTrack())
                reference = folderId;
        }
    }
    std::vector<LONG> order = old;
    // The new track already exists and may have a row, so that row is removed first to keep the id
    // from appearing twice. With rows {5, 6, 9}, new id 9 and reference 6, the rest is {5, 6}, the
    // place is 1 and the result {5, 9, 6}.
    order.erase(std::remove(order.begin(), order.end(), newId), order.end());
    LONG at = 0;
    if (!placeOnly && folderId != -1 && reference == folderId)
        at = RowOf(order, folderId);
    else if (index >= count)
        at = rows;
    else if (!placeOnly)
        at = RowOf(order, reference);
    else if (folderId == -1)
        at = index;
    else
        at = RowOf(order, folderId);
    // Catches a reference without a row (-1) and a row count taken before the new id was removed,
    // which can be one too large. Both put the track last.
    if (at < 0 || at > LONG(order.size())) at = LONG(order.size());
    order.insert(order.begin() + at, newId);

    auto rowsStep = std::unique_ptr<CCmdTrackOrder>(new (std::nothrow)
                                                        CCmdTrackOrder(project, document, old, order, TRUE, TRUE));
    if (!rowsStep || !rowsStep->Run() || rowsStep->GetState() != CUndoAction::kDone) return Fail(group);
    if (!group->Add(std::move(rowsStep))) return Fail(group);

    // Runs after the order step and is therefore undone before it.
    if (join != -1) {
        auto joinStep = std::unique_ptr<CCmdMoveToFromFolder>(
            new (std::nothrow) CCmdMoveToFromFolder(project, document, std::set<LONG>{newId}, -1, join));
        if (!joinStep || !joinStep->Run() || joinStep->GetState() != CUndoAction::kDone) return Fail(group);
        if (!group->Add(std::move(joinStep))) return Fail(group);
    }

    CTrack* track = document->GetTrack(newId);
    if (!track) return Fail(group);
    if (out) *out = track;
    // Mute and colours are written straight to the track and have no step of their own in the
    // group.
    track->SetMute(FALSE);
    const LONG trackIndex = project->TrackIdToIndex(newId);
    // The ten presets repeat along the track index: index 23 gets preset 3. A track without an
    // index gets -1 and keeps its custom colours.
    track->m_colorPreset = trackIndex < 0 ? -1 : trackIndex % 10;
    if (trackIndex >= 0) track->m_customColor1 = track->m_customColor2 = 0xFFFFFFFF;

    // Added last, so it is the first to be undone, while the new track still exists.
    auto current = std::unique_ptr<CCmdSetCurTrk>(new (std::nothrow) CCmdSetCurTrk(document, newId));
    if (!current || !current->Apply(newId) || current->GetState() != CUndoAction::kDone) return Fail(group);
    if (!group->Add(std::move(current))) return Fail(group);
    return TRUE;
}
