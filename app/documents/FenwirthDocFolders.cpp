// The project document's folder operations: the chosen tracks (the current track and the selected
// ones) into a folder or out of one, each filed as one undo step.
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"

namespace {

std::set<LONG> ChosenTracks(CSeq* project, CTrkEvtSelection* selection, LONG current) {
    std::set<LONG> chosen;
    std::vector<LONG> ids;
    if (!project || FAILED(project->GetTrackIds(&ids, FALSE))) return chosen;
    for (LONG id : ids)
        if (id == current || (selection && selection->IsTrackInSelection(id))) chosen.insert(id);
    return chosen;
}

}  // namespace

HRESULT CFenwirthDoc::MoveToFolder(LONG folderId, CUndoComposite* group, LONG* madeFolder) {
    if (!m_seq) return E_FAIL;
    const LONG current = GetCurrentTrack();
    const HRESULT hr = MoveTracksToFolder(m_seq, this, &GetUndoHistory(), folderId,
                                          ChosenTracks(m_seq, GetSelection(), current), current, group, madeFolder);
    if (SUCCEEDED(hr)) SetModifiedFlag(TRUE);
    return hr;
}

HRESULT CFenwirthDoc::TakeOutOfFolder(LONG folderId) {
    if (!m_seq) return E_FAIL;
    const HRESULT hr = TakeTracksOutOfFolder(m_seq, this, &GetUndoHistory(), folderId,
                                             ChosenTracks(m_seq, GetSelection(), GetCurrentTrack()));
    if (SUCCEEDED(hr)) SetModifiedFlag(TRUE);
    return hr;
}

LONG CFenwirthDoc::AppendTrackFolder() {
    CFolderTrackColl* folders = m_seq ? m_seq->GetFolders() : nullptr;
    if (!folders) return -1;
    auto folder = std::unique_ptr<CCmdInsertFolder>(new (std::nothrow) CCmdInsertFolder(m_seq, this, folders->GetItemCount()));
    auto step = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kInsertFolderName));
    if (!folder || !step || !folder->Run()) return -1;
    const LONG id = folder->GetFolderId();
    // Add takes the folder back itself when it cannot keep it; a step the history cannot keep is
    // taken back by the filing.
    if (!step->Add(std::move(folder)) || !FileUndo(std::move(step))) return -1;
    SetModifiedFlag(TRUE);
    return id;
}

