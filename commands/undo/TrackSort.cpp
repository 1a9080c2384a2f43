/*
 * Computes a new display order of tracks and folders from one sort key and applies it as an
 * undoable command. SortTracks reads the present order, SortedRowOrder builds the new one from
 * folder blocks, and RunTrackOrderCommand runs and files the change. The sorting reads each row's
 * key once into a record and then compares the records, with the present row as tie-breaker. The
 * order must not change between reading it and running the command, which is given both the old
 * and the new one.
 */
#include "commands/undo/TrackSort.h"

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <unordered_map>

#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"

namespace {

LONG SortFolderOf(CFolderTrackColl* folders, LONG trackId) {
    LONG folder = -1;
    if (folders->FindFolderOfTrack(trackId, &folder) != S_OK) return -1;
    return folder;
}

LONG SortFolderKey(CFolderTrack* folder, int sortBy) {
    switch (sortBy) {
    // One muted member is enough to give the folder 1; the archive key works the same way.
    case kSortByMute: return folder->IsNoMemberMuted() == 0 ? 1 : 0;
    case kSortByArchive: return folder->IsNoMemberArchived() == 0 ? 1 : 0;
    case kSortBySize: {
        LONG count = 0, events = 0;
        return SUCCEEDED(folder->CountTracks(&count, &events)) ? events : 0;
    }
    // Selection, output and channel have no folder value, so a folder counts as 0 and, ascending,
    // comes before tracks with a positive value.
    default: return 0;
    }
}

// A row's key: its name for the name key, else its value.
struct SortKeyed {
    LONG id;
    LONG row;
    LONG value;
    CString name;
};

CString SortRowName(CSeq* project, CFolderTrackColl* folders, LONG id, BOOL grouping) {
    CString name;
    // A folder id goes by its own name; a track borrows its folder's name only under grouping.
    if (folders && !folders->IsFolderMissing(id)) {
        folders->GetFolderName(id, &name);
        return name;
    }
    if (grouping && folders)
        if (const LONG folder = SortFolderOf(folders, id); folder != -1) {
            folders->GetFolderName(folder, &name);
            return name;
        }
    CTrack* track = nullptr;
    if (SUCCEEDED(project->GetTrackById(id, &track)) && track) name = track->GetName();
    return name;
}

}  // namespace

LONG GetTrackSortKey(CSeq* project, const CTrkEvtSelection* selection, LONG id, int sortBy, BOOL grouping) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    // The name key is turned away here as well, since it has no number; SortRowIds fetches names
    // separately.
    if (!folders || sortBy < kSortByMute || sortBy > kSortByChannel) return 0;
    CFolderTrack* folder = nullptr;
    if (!folders->IsFolderMissing(id))
        return SUCCEEDED(folders->GetFolderById(id, &folder)) && folder ? SortFolderKey(folder, sortBy) : 0;
    if (grouping)
        if (const LONG in = SortFolderOf(folders, id); in != -1)
            return SUCCEEDED(folders->GetFolderById(in, &folder)) && folder ? SortFolderKey(folder, sortBy) : 0;
    CTrack* track = nullptr;
    if (FAILED(project->GetTrackById(id, &track)) || !track) return 0;
    CStrip& strip = track->GetStrip();
    switch (sortBy) {
    // Only the explicit mute bit counts, so a track with other mute bits alone sorts as not muted.
    case kSortByMute: return (strip.GetMuteBits() & CStrip::kMuteExplicit) ? 1 : 0;
    case kSortByArchive: return strip.IsArchived() ? 1 : 0;
    // Without a selection every track gets 0, which leaves ties to be settled by the display
    // order.
    case kSortBySelection: return selection && selection->IsTrackInSelection(id) ? 1 : 0;
    case kSortBySize: return track->GetTotalEventCount();
    case kSortByOutput: return strip.GetOutput();
    case kSortByChannel: return strip.GetChannel();
    default: return 0;
    }
}

namespace {

using SortRowMap = std::unordered_map<LONG, LONG>;

// The current display position of every row, read once for a whole sort.
BOOL MapSortRows(CFolderTrackColl* folders, SortRowMap* rowOf) {
    std::vector<LONG> rows;
    if (!folders || FAILED(folders->GetOrder(&rows))) return FALSE;
    rowOf->reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) rowOf->emplace(rows[i], static_cast<LONG>(i));
    return TRUE;
}

void SortRowIds(CSeq* project, const CTrkEvtSelection* selection, int sortBy, int order, BOOL grouping,
             std::vector<LONG>& ids, const SortRowMap& rowOf) {
    CFolderTrackColl* folders = project->GetFolders();
    std::vector<SortKeyed> keyed;
    keyed.reserve(ids.size());
    for (LONG id : ids) {
        auto at = rowOf.find(id);
        // An id that has no display row gets -1 and so comes ahead of the rows with an equal key.
        SortKeyed k{id, at == rowOf.end() ? -1 : at->second, 0, CString()};
        if (sortBy == kSortByName) k.name = SortRowName(project, folders, id, grouping);
        else k.value = GetTrackSortKey(project, selection, id, sortBy, grouping);
        keyed.push_back(std::move(k));
    }
    const bool ascending = order != kSortDescending;
    auto compare = [sortBy](const SortKeyed& a, const SortKeyed& b) -> int {
        if (sortBy == kSortByName) {
            const int c = a.name.Compare(b.name);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        // An unknown key makes all records equal, so the ids simply fall into display order.
        if (sortBy < kSortByName || sortBy > kSortByChannel) return 0;
        return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    };
    // Ties go by the current display order, in both directions.
    std::sort(keyed.begin(), keyed.end(), [&](const SortKeyed& a, const SortKeyed& b) {
        const int c = compare(a, b);
        // The direction applies to unequal keys only. Descending, values 3, 5, 3 in rows 0, 1, 2
        // come out as rows 1, 0, 2; reversing an ascending result would give 1, 2, 0 and swap the
        // tied rows.
        if (c != 0) return ascending ? c < 0 : c > 0;
        return a.row < b.row;
    });
    for (size_t i = 0; i < keyed.size(); ++i) ids[i] = keyed[i].id;
}

}  // namespace

void SortTrackRows(CSeq* project, const CTrkEvtSelection* selection, int sortBy, int order, BOOL grouping,
                   std::vector<LONG>& ids) {
    SortRowMap rowOf;
    // When the display order cannot be read, ids stays exactly as the caller passed it.
    if (!project || !MapSortRows(project->GetFolders(), &rowOf)) return;
    SortRowIds(project, selection, sortBy, order, grouping, ids, rowOf);
}

HRESULT SortedRowOrder(CSeq* project, const CTrkEvtSelection* selection, int sortBy, int order,
                       std::vector<LONG>* sorted) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    std::vector<LONG> old;
    if (!folders || !sorted || FAILED(folders->GetOrder(&old))) return E_FAIL;
    // A folder and its members sort as one block under the folder's row, so that no track
    // outside it can land between them.
    std::vector<LONG> heads;
    std::unordered_map<LONG, std::vector<LONG>> members;
    // For the order F, a, b, t with a and b in folder F, heads becomes F, t and the list of F
    // becomes a, b.
    for (LONG id : old) {
        if (!folders->IsFolderMissing(id)) {
            heads.push_back(id);
            // This adds an empty list only if there is none yet, so members met before their
            // folder's row are kept.
            members[id];
        } else if (const LONG in = SortFolderOf(folders, id); in != -1 && !folders->IsFolderMissing(in)) {
            members[in].push_back(id);
        } else {
            // A track whose folder is missing from the collection also lands here and sorts as a
            // row of its own.
            heads.push_back(id);
        }
    }
    SortRowMap rowOf;
    if (!MapSortRows(folders, &rowOf)) return E_FAIL;
    SortRowIds(project, selection, sortBy, order, TRUE, heads, rowOf);
    sorted->clear();
    sorted->reserve(old.size());
    for (LONG id : heads) {
        sorted->push_back(id);
        auto block = members.find(id);
        if (block == members.end()) continue;
        // Grouping is off for the members: with it on, each would take the folder's value and they
        // would all tie.
        SortRowIds(project, selection, sortBy, order, FALSE, block->second, rowOf);
        sorted->insert(sorted->end(), block->second.begin(), block->second.end());
    }
    // Members of a folder that has no row in the order are never appended, so the sizes differ and
    // the result is refused rather than losing rows.
    return sorted->size() == old.size() ? S_OK : E_FAIL;
}

BOOL RunTrackOrderCommand(CSeq* project, IEditDocument* document, CUndoHistory* history, const std::vector<LONG>& old,
                          const std::vector<LONG>& sorted, BOOL refresh) {
    if (!history) return FALSE;
    auto command =
        std::unique_ptr<CCmdTrackOrder>(new (std::nothrow) CCmdTrackOrder(project, document, old, sorted, TRUE, refresh));
    if (!command || !command->Run()) return FALSE;
    // The history owns the command only once Add succeeds. Until then the unique_ptr does, so a
    // refusal puts the old order back and deletes the command.
    if (!history->Add(command.get())) {
        command->Undo();
        return FALSE;
    }
    command.release();
    return TRUE;
}

BOOL SortTracks(CSeq* project, IEditDocument* document, CUndoHistory* history, const CTrkEvtSelection* selection,
                int sortBy, int order) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    std::vector<LONG> old, sorted;
    if (!folders || FAILED(folders->GetOrder(&old))) return FALSE;
    if (FAILED(SortedRowOrder(project, selection, sortBy, order, &sorted))) return FALSE;
    return RunTrackOrderCommand(project, document, history, old, sorted, TRUE);
}
