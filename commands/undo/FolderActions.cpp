/*
 * Carries out folder edits of the track list as undoable steps and files them in the history. The
 * action classes change the project the moment they run, and their Undo puts it back; order and
 * folder membership are changed by separate actions, so moving tracks takes one of both. The
 * functions that move several tracks run their steps in sequence, because a later step uses the
 * ids and the order the earlier ones left. Until the group takes them over, DoneSteps holds the
 * finished steps and rolls them back on an early return. File then hands the group to the history.
 */
#include "commands/undo/FolderActions.h"

#include <algorithm>
#include <memory>
#include <new>

#include "commands/EditDocument.h"
#include "commands/FenwCommand.h"
#include "commands/UndoHistory.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"

namespace {

// The constructors call this, so the hint is already on the action before it first runs.
void TellTrackList(CUndoAction* action) { action->AddHint(kEditHintTracksAdded, -1, 0, nullptr); }

void TellViews(IEditDocument* document) {
    if (document) document->OnEditHint(kEditHintTracksAdded, -1);
}

// The index of the id in the list, or -1 when it is not there; callers test for the negative value
// before using it as a position.
LONG PositionOf(const std::vector<LONG>& order, LONG id) {
    auto at = std::find(order.begin(), order.end(), id);
    return at == order.end() ? -1 : static_cast<LONG>(at - order.begin());
}

// Steps carried out so far: taken back, the last first, when the operation cannot finish.
struct DoneSteps {
    std::vector<std::unique_ptr<CUndoAction>> steps;
    bool kept = false;
    // Reverse order matters: a later step was computed on the state the earlier ones left, so a
    // new folder may go only after the order and membership built on it are back.
    ~DoneSteps() {
        if (kept) return;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) (*it)->Undo();
    }
    // The steps into the group; FALSE (they are taken back) when the group could not keep one.
    BOOL MoveInto(CUndoComposite* group) {
        // Set before the first hand-over, because moving a step out can leave an empty pointer in
        // the list, and the destructor would call Undo through it.
        kept = true;
        for (auto& step : steps)
            if (!group->Add(std::move(step))) return FALSE;
        return TRUE;
    }
};

// The group into the history; taken back when the history cannot keep it.
HRESULT File(CUndoHistory* history, std::unique_ptr<CUndoComposite> group) {
    // The history takes a raw pointer and owns the group once Add succeeds, hence the release.
    // Without a history, or when Add refuses, the group is still owned here: its changes are
    // reverted first and it is destroyed on return.
    if (history && history->Add(group.get())) {
        group.release();
        return S_OK;
    }
    group->Revert();
    return E_FAIL;
}

}  // namespace

CCmdInsertFolder::CCmdInsertFolder(CSeq* project, IEditDocument* document, LONG position)
    : m_project(project), m_document(document), m_position(position) {
    TellTrackList(this);
}

// Serves the first run as well as later redos. At first m_folderId is -1 and the name and text are
// empty; after an Undo they hold the removed folder's values, so the folder is asked for under its
// former id and steps that refer to that id can find it again.
BOOL CCmdInsertFolder::Redo() {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    // The position may equal the item count, which puts the folder last: with 5 rows, 0 to 5 pass
    // and 6 is refused. The test comes before AddFolder, so a refusal changes nothing.
    if (!folders || m_position < 0 || m_position > folders->GetItemCount()) return FALSE;
    LONG id = m_folderId;
    CFolderTrack* folder = nullptr;
    if (FAILED(folders->AddFolder(&id, &folder)) || !folder) return FALSE;
    folder->SetName(m_name);
    folder->SetText2(m_text2);
    // A folder that cannot be brought to its place is removed again, so that FALSE does not leave
    // one standing elsewhere in the list.
    if (FAILED(folders->MoveFolder(id, m_position))) {
        folders->RemoveFolder(id);
        return FALSE;
    }
    m_folderId = id;
    m_state = kDone;
    TellViews(m_document);
    return TRUE;
}

// The name and text are read before RemoveFolder, since the folder cannot be asked afterwards. The
// id stays in m_folderId for Redo.
BOOL CCmdInsertFolder::Undo() {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!folders || FAILED(folders->GetFolderById(m_folderId, &folder)) || !folder) return FALSE;
    // Redo gives the folder back as it was.
    folder->GetName(&m_name);
    folder->GetText2(&m_text2);
    if (FAILED(folders->RemoveFolder(m_folderId))) return FALSE;
    m_state = kUndone;
    TellViews(m_document);
    return TRUE;
}

// Both orders are kept whole rather than as a difference, so undo and redo are the same call with
// a different list.
CCmdTrackOrder::CCmdTrackOrder(CSeq* project, IEditDocument* document, std::vector<LONG> oldOrder,
                               std::vector<LONG> newOrder, BOOL combined, BOOL refreshFolders)
    : m_project(project), m_document(document), m_old(std::move(oldOrder)), m_new(std::move(newOrder)),
      m_combined(combined), m_refresh(refreshFolders) {
    TellTrackList(this);
}

// The name is the command's menu text without its decorations; if that is empty, the string
// resource with the same id stands in.
CString CCmdTrackOrder::GetName() {
    CString name = StripMenuDecorations(GetCommandMenuText(kCmdTrackOrder));
    if (name.IsEmpty()) name.LoadString(kCmdTrackOrder);
    return name;
}

// A combined order lists tracks and folders together and needs the folder collection; a plain
// track order works without one, and the refresh is then skipped.
BOOL CCmdTrackOrder::Apply(const std::vector<LONG>& order) {
    if (!m_project) return FALSE;
    CFolderTrackColl* folders = m_project->GetFolders();
    if (m_combined && !folders) return FALSE;
    const HRESULT hr = m_combined ? folders->SetOrder(order) : m_project->SetTrackOrder(order);
    if (FAILED(hr)) return FALSE;
    if (m_refresh && folders) folders->Refresh();
    TellViews(m_document);
    // This is set whichever order was applied, so Undo has to overwrite it with kUndone after the
    // call.
    m_state = kDone;
    return TRUE;
}

BOOL CCmdTrackOrder::Undo() {
    if (!Apply(m_old)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

CCmdMoveToFromFolder::CCmdMoveToFromFolder(CSeq* project, IEditDocument* document, std::set<LONG> tracks, LONG from,
                                           LONG to)
    : m_project(project), m_document(document), m_tracks(std::move(tracks)), m_from(from), m_to(to) {
    TellTrackList(this);
}

// Takes the tracks out of one folder and puts them into the other; an end that yields no folder is
// skipped. From -1 to 7 therefore only adds, and from 7 to -1 only removes.
BOOL CCmdMoveToFromFolder::Move(LONG from, LONG to) {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    if (!folders) return FALSE;
    CFolderTrack* folder = nullptr;
    // A folder deleted meanwhile is passed over.
    if (SUCCEEDED(folders->GetFolderById(from, &folder)) && folder)
        for (LONG id : m_tracks)
            if (FAILED(folder->RemoveTrack(id))) return FALSE;
    // Cleared so that a lookup that writes nothing cannot leave the source folder here to receive
    // the tracks again.
    folder = nullptr;
    if (SUCCEEDED(folders->GetFolderById(to, &folder)) && folder)
        for (LONG id : m_tracks)
            if (FAILED(folder->AddTrack(id))) return FALSE;
    // One refresh after both halves, so the recompute sees the final membership and not tracks
    // between two folders.
    folders->Refresh();
    TellViews(m_document);
    return TRUE;
}

// Run, Undo and Redo accept only the state they start from (kNew, kDone and kUndone), so a
// repeated call returns FALSE before it touches a folder. The state advances only after Move has
// succeeded.
BOOL CCmdMoveToFromFolder::Run() {
    if (m_state != kNew || !Move(m_from, m_to)) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Redo() {
    if (m_state != kUndone || !Move(m_from, m_to)) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CCmdMoveToFromFolder::Undo() {
    if (m_state != kDone || !Move(m_to, m_from)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

// Works in up to three steps: make the folder if none is given, bring the tracks next to it in the
// order, then make them members. A step enters done only after it has run, so a failure takes back
// just what was really carried out.
HRESULT MoveTracksToFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId,
                           const std::set<LONG>& chosen, LONG currentTrack, CUndoComposite* group, LONG* madeFolder) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    if (!folders) return E_FAIL;
    std::vector<LONG> tracks, moving;
    if (FAILED(project->GetTrackIds(&tracks, FALSE))) return E_FAIL;
    for (LONG id : tracks) {
        LONG in = -1;
        // Anything but S_OK counts as being in no folder. Walking the project's list instead of
        // the chosen set gives moving its track order and drops chosen ids the project does not
        // have.
        if (chosen.count(id) && folders->FindFolderOfTrack(id, &in) != S_OK) moving.push_back(id);
    }
    // Nothing to move changes nothing: no folder is made for it.
    if (moving.empty()) return E_FAIL;
    std::unique_ptr<CUndoComposite> own;
    if (!group) {
        own.reset(new (std::nothrow) CUndoComposite(kMoveToFolderName));
        if (!own) return E_OUTOFMEMORY;
    }
    DoneSteps done;
    std::vector<LONG> order;
    if (folderId == -1) {
        if (FAILED(folders->GetOrder(&order))) return E_FAIL;
        // Take the order 4, 5, 6, 7. With only 6 moving and 6 current, the folder goes to position
        // 2. With 5 and 7 moving and 7 current, the first moving track stands at 1, not 3, so
        // position becomes 1. A current track that is not in the order also falls back to the
        // first moving one.
        LONG position = PositionOf(order, currentTrack);
        const LONG first = PositionOf(order, moving.front());
        if (position < 0 || (moving.size() > 1 && first != position)) position = first;
        auto insert = std::unique_ptr<CCmdInsertFolder>(new (std::nothrow) CCmdInsertFolder(project, document, position));
        if (!insert || !insert->Run()) return E_FAIL;
        folderId = insert->GetFolderId();
        done.steps.push_back(std::move(insert));
    }
    // Read again because a new folder is now a row of its own. This list is also the old order of
    // the reorder step, whose undo must return to the state with the folder still present.
    if (FAILED(folders->GetOrder(&order))) return E_FAIL;
    CFolderTrack* folder = nullptr;
    const HRESULT found = folders->GetFolderById(folderId, &folder);
    if (FAILED(found) || !folder) return FAILED(found) ? found : E_FAIL;
    LONG anchor = folderId, index = -1;
    // The anchor is reset on failure since the call may have written to it; an empty folder thus
    // has the tracks placed directly below its own row.
    if (folder->GetFirstTrack(&anchor, &index) != S_OK) anchor = folderId;
    std::vector<LONG> reordered;
    for (LONG id : order)
        if (std::find(moving.begin(), moving.end(), id) == moving.end()) reordered.push_back(id);
    // The anchor is looked up after the moving tracks are gone, so the index fits the shortened
    // list. With order 10, 20, 30, 40, folder 20, its first track 30, and 10 and 40 moving, the
    // rest is 20, 30, the anchor is at 1, and the result is 20, 30, 10, 40.
    const LONG at = PositionOf(reordered, anchor);
    reordered.insert(at < 0 ? reordered.end() : reordered.begin() + at + 1, moving.begin(), moving.end());
    auto reorder = std::unique_ptr<CCmdTrackOrder>(
        new (std::nothrow) CCmdTrackOrder(project, document, order, reordered, TRUE, TRUE));
    if (!reorder || !reorder->Run()) return E_FAIL;
    done.steps.push_back(std::move(reorder));
    auto move = std::unique_ptr<CCmdMoveToFromFolder>(new (std::nothrow) CCmdMoveToFromFolder(
        project, document, std::set<LONG>(moving.begin(), moving.end()), -1, folderId));
    if (!move || !move->Run()) return E_FAIL;
    done.steps.push_back(std::move(move));
    if (!done.MoveInto(group ? group : own.get())) return E_FAIL;
    if (madeFolder) *madeFolder = folderId;
    return own ? File(history, std::move(own)) : S_OK;
}

// Reorders first and changes the membership second. Chosen ids that are not members of this folder
// are ignored and keep their place in the order.
HRESULT TakeTracksOutOfFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId,
                              const std::set<LONG>& chosen) {
    CFolderTrackColl* folders = project ? project->GetFolders() : nullptr;
    if (!folders) return E_FAIL;
    std::vector<LONG> order;
    if (FAILED(folders->GetOrder(&order))) return E_FAIL;
    CFolderTrack* folder = nullptr;
    const HRESULT found = folders->GetFolderById(folderId, &folder);
    if (FAILED(found) || !folder) return FAILED(found) ? found : E_FAIL;
    std::set<LONG> members, moving;
    if (FAILED(folder->GetTracks(&members))) return E_FAIL;
    std::vector<LONG> out, reordered;
    for (LONG id : order) {
        if (members.count(id) && chosen.count(id)) {
            out.push_back(id);
            moving.insert(id);
        } else {
            reordered.push_back(id);
        }
    }
    if (moving.empty()) return E_FAIL;
    // Just above the folder, in their order inside it.
    const LONG at = PositionOf(reordered, folderId);
    reordered.insert(at < 0 ? reordered.end() : reordered.begin() + at, out.begin(), out.end());
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kTakeOutOfFolderName));
    if (!group) return E_OUTOFMEMORY;
    DoneSteps done;
    // The folders are recomputed by the move that follows: a recompute in between would put the
    // folder back before the members still listed and take them under it again.
    auto reorder = std::unique_ptr<CCmdTrackOrder>(
        new (std::nothrow) CCmdTrackOrder(project, document, order, reordered, TRUE, FALSE));
    if (!reorder || !reorder->Run()) return E_FAIL;
    done.steps.push_back(std::move(reorder));
    auto move = std::unique_ptr<CCmdMoveToFromFolder>(
        new (std::nothrow) CCmdMoveToFromFolder(project, document, moving, folderId, -1));
    if (!move || !move->Run()) return E_FAIL;
    done.steps.push_back(std::move(move));
    if (!done.MoveInto(group.get())) return E_FAIL;
    return File(history, std::move(group));
}

CCmdDeleteFolder::CCmdDeleteFolder(CSeq* project, IEditDocument* document, LONG folderId)
    : m_project(project), m_document(document), m_folderId(folderId) {
    TellTrackList(this);
}

// Reads everything Undo will need while the folder still exists. The row, name and text are stored
// only once the removal has succeeded. An id that names a track and not a folder is refused.
BOOL CCmdDeleteFolder::Do() {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    if (m_state != kNew || !folders) return FALSE;
    LONG row = -1;
    BOOL isFolder = FALSE;
    CFolderTrack* folder = nullptr;
    std::set<LONG> members;
    if (FAILED(folders->GetFolderIndex(m_folderId, &row, &isFolder)) || !isFolder ||
        FAILED(folders->GetFolderById(m_folderId, &folder)) || !folder || FAILED(folder->GetTracks(&members)))
        return FALSE;
    CString name, text2;
    folder->GetName(&name);
    folder->GetText2(&text2);
    m_members.clear();
    // Ids that the folder lists but reports as not being members are left out, so Undo does not
    // turn them into members.
    for (LONG id : members)
        if (!folder->IsNotMember(id)) m_members.insert(id);
    if (FAILED(folders->RemoveFolder(m_folderId))) return FALSE;
    m_row = row;
    m_name = name;
    m_text2 = text2;
    m_state = kDone;
    TellViews(m_document);
    return TRUE;
}

BOOL CCmdDeleteFolder::Undo() {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    if (m_state != kDone || !folders) return FALSE;
    LONG id = m_folderId;
    CFolderTrack* folder = nullptr;
    if (FAILED(folders->AddFolder(&id, &folder)) || !folder) return FALSE;
    folder->SetName(m_name);
    folder->SetText2(m_text2);
    // The folder is already back in the count here, so the last row is the count less one. If it
    // stood at row 6 and the list now has 5 rows with it, it goes to row 4.
    if (FAILED(folders->MoveFolder(id, std::min<LONG>(m_row, folders->GetItemCount() - 1)))) {
        folders->RemoveFolder(id);
        return FALSE;
    }
    // Tracks deleted since are passed over.
    for (LONG track : m_members)
        if (m_project->HasTrackId(track)) folder->AddTrack(track);
    folders->Refresh();
    m_state = kUndone;
    TellViews(m_document);
    return TRUE;
}

// Removes by id alone and keeps what Do recorded, which a further Undo uses again.
BOOL CCmdDeleteFolder::Redo() {
    CFolderTrackColl* folders = m_project ? m_project->GetFolders() : nullptr;
    if (m_state != kUndone || !folders || FAILED(folders->RemoveFolder(m_folderId))) return FALSE;
    m_state = kDone;
    TellViews(m_document);
    return TRUE;
}

BOOL InsertTrackFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG row, LONG* madeFolder) {
    auto insert = std::unique_ptr<CCmdInsertFolder>(new (std::nothrow) CCmdInsertFolder(project, document, row));
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kInsertFolderGroupName));
    if (!insert || !group || !insert->Run()) return FALSE;
    // Read before the move below, which gives the action away. madeFolder is written only when the
    // step has also been filed.
    const LONG id = insert->GetFolderId();
    if (!group->Add(std::move(insert)) || FAILED(File(history, std::move(group)))) return FALSE;
    if (madeFolder) *madeFolder = id;
    return TRUE;
}

BOOL DeleteTrackFolder(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG folderId) {
    auto remove = std::unique_ptr<CCmdDeleteFolder>(new (std::nothrow) CCmdDeleteFolder(project, document, folderId));
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kDeleteFolderName));
    // Both objects are allocated before Do runs, so running out of memory leaves the folder
    // untouched.
    if (!remove || !group || !remove->Do()) return FALSE;
    return group->Add(std::move(remove)) && SUCCEEDED(File(history, std::move(group)));
}
