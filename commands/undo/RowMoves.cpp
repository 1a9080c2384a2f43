/*
 * Moves one track, or a folder with its members, to another place of the display order and files
 * the move as one undo step. It first works out the target folder and the new order without
 * changing the project, then runs the membership steps and the order step, collecting them in a
 * group. A failure while running or filing reverts the group.
 */
#include "commands/undo/RowMoves.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "commands/UndoHistory.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"

namespace {

LONG RowPositionOf(const std::vector<LONG>& order, LONG id) {
    auto at = std::find(order.begin(), order.end(), id);
    return at == order.end() ? -1 : static_cast<LONG>(at - order.begin());
}

// Gives -1 for a negative id as well as for a track outside any folder, so a drop past the end
// reads as no folder.
LONG FolderHolding(CFolderTrackColl* folders, LONG trackId) {
    LONG folder = -1;
    if (trackId < 0 || folders->FindFolderOfTrack(trackId, &folder) != S_OK) return -1;
    return folder;
}

CFolderTrack* FolderById(CFolderTrackColl* folders, LONG id) {
    CFolderTrack* folder = nullptr;
    if (id < 0 || FAILED(folders->GetFolderById(id, &folder))) return nullptr;
    return folder;
}

}  // namespace

BOOL MoveTrackRow(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG id, LONG destination,
                  BOOL rowMode, LONG destinationFolder) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    if (!folders || !history) return FALSE;
    std::vector<LONG> old, tracks;
    if (FAILED(folders->GetOrder(&old)) || FAILED(project->GetTrackIds(&tracks, FALSE))) return FALSE;
    const LONG sourceRow = RowPositionOf(old, id);
    if (sourceRow < 0) return FALSE;
    const BOOL isFolder = !folders->IsFolderMissing(id);
    const LONG oldFolder = isFolder ? -1 : FolderHolding(folders, id);
    const LONG rowCount = static_cast<LONG>(old.size());
    // These defaults stand for the end of the list and stay when a track destination is out of
    // range; in row mode the row is the one passed in.
    LONG destinationId = -1, destinationRow = rowCount;
    if (rowMode) {
        destinationRow = destination;
        if (destination >= 0 && destination < rowCount) destinationId = old[destination];
    } else if (destination >= 0 && destination < static_cast<LONG>(tracks.size())) {
        destinationId = tracks[destination];
        destinationRow = RowPositionOf(old, destinationId);
    }
    BOOL explicitFolder = FALSE;
    if (isFolder) {
        // Folders do not nest.
        destinationFolder = -1;
    } else if (destinationFolder == -1) {
        destinationFolder = FolderHolding(folders, destinationId);
        // A track dropped from above on a folder's own row joins that folder. With rows 1, 20, 3
        // and folder 20, moving 1 to row 1 leaves 20, 3 and inserts at 1, directly below the
        // folder. From below, the track lands in front of the folder and stays outside.
        if (destinationFolder == -1 && sourceRow < destinationRow && destinationId >= 0 &&
            !folders->IsFolderMissing(destinationId))
            destinationFolder = destinationId;
    } else {
        if (!FolderById(folders, destinationFolder)) return FALSE;
        explicitFolder = TRUE;
    }

    std::set<LONG> movedIds{id};
    if (isFolder) {
        CFolderTrack* folder = FolderById(folders, id);
        std::set<LONG> members;
        if (!folder || FAILED(folder->GetTracks(&members))) return FALSE;
        for (LONG m : members)
            if (!folder->IsNotMember(m)) movedIds.insert(m);
    }
    std::vector<LONG> moved, remaining;
    // Splits the rows while keeping their order in both lists, so a folder and its members arrive
    // as they stood.
    for (LONG row : old) (movedIds.count(row) ? moved : remaining).push_back(row);

    LONG at = destination;
    if (rowMode) {
        if (isFolder) {
            // Moving down, the rows taken out no longer count. With 20, 3, 4, 5, 6 and folder 20
            // holding 3 and 4, destination 5 becomes 2, and the result is 5, 6, 20, 3, 4.
            at = destination <= sourceRow ? destination : destination - static_cast<LONG>(moved.size());
        } else if (explicitFolder) {
            LONG lastId = -1, lastIndex = -1;
            FolderById(folders, destinationFolder)->GetLastTrack(&lastId, &lastIndex);
            const LONG lastRow = RowPositionOf(old, lastId);
            // The track goes right after the folder's last one. If that is row 4, a track from row
            // 7 is inserted at 5; one from row 1 at 4, as its removal has moved the last track up
            // by one.
            if (lastId >= 0 && lastRow >= 0) at = lastRow + (sourceRow > lastRow ? 1 : 0);
        }
        // The upper bound is the size itself, which appends; the insertion below needs an index
        // within this range.
        at = std::clamp<LONG>(at, 0, static_cast<LONG>(remaining.size()));
    } else {
        const LONG before = destinationId >= 0 ? RowPositionOf(remaining, destinationId) : -1;
        at = before < 0 ? static_cast<LONG>(remaining.size()) : before;
    }
    // Dropped on the last line of a closed folder: after the folder, outside it, from above as
    // from below (landing in front of that line would put it between the members).
    if (CFolderTrack* target = FolderById(folders, destinationFolder); target && !target->IsOpen() && !explicitFolder) {
        LONG lastId = -1, lastIndex = -1;
        target->GetLastTrack(&lastId, &lastIndex);
        const LONG last = rowMode ? RowPositionOf(old, lastId) : lastIndex;
        // Looked up among the remaining rows, because the insertion index counts those and not the
        // old ones.
        const LONG after = RowPositionOf(remaining, lastId);
        if (lastId >= 0 && lastId != id && destination == last && after >= 0) {
            destinationFolder = -1;
            at = after + 1;
        }
    }
    std::vector<LONG> reordered = remaining;
    reordered.insert(reordered.begin() + at, moved.begin(), moved.end());

    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kMoveRowName));
    if (!group) return FALSE;
    BOOL folderStep = FALSE;
    if (oldFolder != destinationFolder) {
        // Leaving and entering are separate steps, and a half with no folder at either end is
        // skipped: from 7 to 9 makes two steps, from no folder to 9 only the second.
        for (const auto& [from, to] : {std::pair<LONG, LONG>{oldFolder, -1}, {-1, destinationFolder}}) {
            if (from == -1 && to == -1) continue;
            auto step = std::unique_ptr<CCmdMoveToFromFolder>(
                new (std::nothrow) CCmdMoveToFromFolder(project, document, movedIds, from, to));
            if (!step || !step->Run() || step->GetState() != CUndoAction::kDone || !group->Add(std::move(step))) {
                group->Revert();
                return FALSE;
            }
            folderStep = TRUE;
        }
    }
    // The order step refreshes the folders itself only when no membership step ran before it.
    auto order = std::unique_ptr<CCmdTrackOrder>(
        new (std::nothrow) CCmdTrackOrder(project, document, old, reordered, TRUE, folderStep ? FALSE : TRUE));
    if (!order || !order->Run() || order->GetState() != CUndoAction::kDone || !group->Add(std::move(order))) {
        group->Revert();
        return FALSE;
    }
    folders->Refresh();
    if (!history->Add(group.get())) {
        group->Revert();
        return FALSE;
    }
    group.release();
    return TRUE;
}
