// The project document's folder and row operations: the chosen tracks (the current track and the
// selected ones) into a folder or out of one, a row moved, the rows sorted, tracks cloned, each
// one undo step.
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/documents/CloneDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/documents/SortTracksDlg.h"
#include "app/icons/IconManager.h"
#include "app/views/strips/StripSendCommands.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/RowMoves.h"
#include "commands/undo/TrackClone.h"
#include "commands/undo/TrackSort.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/Dialog.h"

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


BOOL CFenwirthDoc::MoveTrackRow(LONG id, LONG destination, BOOL rowMode, LONG destinationFolder) {
    if (!m_seq) return FALSE;
    const BOOL moved = ::MoveTrackRow(m_seq, this, &GetUndoHistory(), id, destination, rowMode, destinationFolder);
    if (moved) SetModifiedFlag(TRUE);
    return moved;
}

BOOL CFenwirthDoc::SortTracks(int sortBy, int order) {
    if (!m_seq) return FALSE;
    CWaitCursorScope wait;
    const BOOL sorted = ::SortTracks(m_seq, this, &GetUndoHistory(), GetSelection(), sortBy, order);
    if (sorted) SetModifiedFlag(TRUE);
    return sorted;
}

void CFenwirthMFCDoc::OnSortTracks() {
    // Kept for the program's life, so the next sort offers the last choice.
    static CSortTracksDlg::Settings settings;
    CSortTracksDlg dialog(&settings);
    if (dialog.DoModal() != IDOK) return;
    if (SortTracks(settings.sortBy.GetValue(), settings.order.GetValue())) return;
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBoxById(kSortFailedText, 0);
}

void CFenwirthMFCDoc::OnUpdateSortTracks(CCmdUI* ui) {
    CFolderTrackColl* folders = m_seq ? m_seq->GetFolders() : nullptr;
    ui->Enable(folders && folders->GetItemCount() > 1);
}

HRESULT CFenwirthDoc::InsertTrackFolder(LONG row, LONG* madeFolder) {
    if (!m_seq || !::InsertTrackFolder(m_seq, this, &GetUndoHistory(), row, madeFolder)) return E_FAIL;
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::DeleteTrackFolder(LONG folderId) {
    if (!m_seq || !::DeleteTrackFolder(m_seq, this, &GetUndoHistory(), folderId)) return E_FAIL;
    SetModifiedFlag(TRUE);
    return S_OK;
}

namespace {
constexpr LONG kCloneHintRouting = 22;

// Filed before the copies: redone, it makes the copies' groups again, waiting for the copies'
// connections, before the copies come back and look for their groups.
class CCmdRestoreCloneGroups final : public CUndoStep {
public:
    CCmdRestoreCloneGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept)
        : m_doc(doc), m_kept(std::move(kept)) {}

protected:
    HRESULT Apply() override {
        m_kept->Restore(m_doc);  // nothing kept on the first run
        return S_OK;
    }
    HRESULT Revert() override { return S_OK; }

private:
    CFenwirthDoc* m_doc;
    std::shared_ptr<CKeptGroups> m_kept;
};

// Filed after the copies' routing: undone first, it writes down the groups of the copies' buses
// (with those their strips' controls join) while the copies still hold them. Groups made again by
// the last redo that nothing joined since (a strip not shown again) go first.
class CCmdKeepCloneGroups final : public CUndoStep {
public:
    CCmdKeepCloneGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept, std::vector<LONG> copies)
        : m_doc(doc), m_kept(std::move(kept)), m_copies(std::move(copies)) {}

protected:
    HRESULT Apply() override { return S_OK; }
    HRESULT Revert() override {
        m_kept->DropWaiting(m_doc);
        m_kept->Clear();
        CProjectGraph* graph = m_doc->GetProjectGraph();
        for (LONG id : m_copies) {
            // A MIDI copy has no bus: its strip's groups are found by the track alone.
            CAudioBus* bus = graph ? graph->Manager().BusObject(id) : nullptr;
            if (bus)
                m_kept->KeepAll(m_doc, bus);
            else
                m_kept->KeepTrackStrip(m_doc, id);
        }
        return S_OK;
    }

private:
    CFenwirthDoc* m_doc;
    std::shared_ptr<CKeptGroups> m_kept;
    std::vector<LONG> m_copies;
};

// Each copy takes its source's track icons; undone, the copies have none again.
class CCmdCopyTrackIcons final : public CUndoStep {
public:
    CCmdCopyTrackIcons(CFenwirthMFCDoc* doc, std::vector<LONG> copies, std::vector<LONG> sources)
        : m_doc(doc), m_copies(std::move(copies)), m_sources(std::move(sources)) {}

protected:
    HRESULT Apply() override {
        CIconManager* icons = m_doc->GetIconManager();
        for (size_t i = 0; icons && i < m_copies.size() && i < m_sources.size(); ++i) {
            const HRESULT hr = icons->CopyTrackIcons(m_sources[i], m_copies[i]);  // 1: the source has none
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    HRESULT Revert() override {
        if (CIconManager* icons = m_doc->GetIconManager())
            for (LONG copy : m_copies) icons->RemoveTrackIcons(copy);
        return S_OK;
    }

private:
    CFenwirthMFCDoc* m_doc;
    std::vector<LONG> m_copies, m_sources;
};

// The copies routed through the project's audio graph, noting whether routing changed.
class CDocCloneRouting final : public ICloneRouting {
public:
    explicit CDocCloneRouting(CFenwirthDoc* doc) : m_doc(doc) {}
    HRESULT CopyRouting(LONG copy, LONG source, BOOL sends, CUndoComposite* group) override {
        const HRESULT hr = CopyCloneRouting(m_doc, copy, source, sends, group);
        if (hr == S_OK) changed = true;
        return hr;
    }
    HRESULT FileGroupsBefore(CUndoComposite* group) override {
        m_kept = std::shared_ptr<CKeptGroups>(new (std::nothrow) CKeptGroups);
        if (!m_kept) return E_OUTOFMEMORY;
        return FileStep(std::unique_ptr<CUndoStep>(new (std::nothrow) CCmdRestoreCloneGroups(m_doc, m_kept)), group);
    }
    HRESULT FileGroupsAfter(const std::vector<LONG>& copies, CUndoComposite* group) override {
        if (!m_kept) return E_UNEXPECTED;
        auto step = std::unique_ptr<CUndoStep>(new (std::nothrow) CCmdKeepCloneGroups(m_doc, m_kept, copies));
        return FileStep(std::move(step), group);
    }
    HRESULT FileCopiedIcons(const std::vector<LONG>& copies, const std::vector<LONG>& sources,
                            CUndoComposite* group) override {
        auto* mfc = dynamic_cast<CFenwirthMFCDoc*>(m_doc);
        if (!mfc || !mfc->GetIconManager()) return S_OK;  // no icon library: nothing to copy
        auto step = std::unique_ptr<CUndoStep>(new (std::nothrow) CCmdCopyTrackIcons(mfc, copies, sources));
        return FileStep(std::move(step), group);
    }
    bool changed = false;

private:
    static HRESULT FileStep(std::unique_ptr<CUndoStep> step, CUndoComposite* group) {
        if (!step || !group) return E_OUTOFMEMORY;
        const HRESULT hr = step->Do();
        if (FAILED(hr)) return hr;
        return group->Add(std::move(step)) ? S_OK : E_OUTOFMEMORY;
    }
    CFenwirthDoc* m_doc;
    std::shared_ptr<CKeptGroups> m_kept;
};
}  // namespace

HRESULT CFenwirthDoc::CloneTracks(const CloneRequest& request, std::vector<LONG>* made) {
    if (!m_seq) return E_FAIL;
    CWaitCursorScope wait;
    CloneRequest routed = request;
    CDocCloneRouting routing(this);
    if (!routed.routing && GetProjectGraph()) routed.routing = &routing;
    const HRESULT hr = ::CloneTracks(m_seq, this, &GetUndoHistory(), routed, made);
    if (hr == S_OK) {
        SetModifiedFlag(TRUE);
        if (routing.changed) NotifyViews(nullptr, kCloneHintRouting, -1);
        NotifyViews(nullptr, kEditHintTracksAdded, -1);
    }
    return hr;
}

void CFenwirthMFCDoc::OnCloneTracks() {
    CloneOptions options = MakeCloneOptions(this);
    CCloneDlg dialog(&options, this);
    if (dialog.DoModal() != IDOK) return;
    CloneRequest request;
    // The sources: the current track and the selected ones, in track order.
    std::vector<LONG> ids;
    if (!m_seq || FAILED(m_seq->GetTrackIds(&ids, FALSE))) return;
    const LONG current = GetCurrentTrack();
    if (!m_seq->HasTrackId(current)) return;
    for (LONG id : ids)
        if (id == current || (GetSelection() && GetSelection()->IsTrackInSelection(id))) request.sources.push_back(id);
    request.clips = !options.events.GetValue() ? kCloneNoClips
                    : options.link.GetValue()   ? kCloneLinkedClips
                                                : kCloneClipCopies;
    request.properties = options.properties.GetValue();
    request.effects = options.effects.GetValue();
    request.sends = options.sends.GetValue();
    request.repetitions = options.repetitions.GetValue();
    request.position = options.position.GetValue() - 1;
    // Nothing to copy at all: no clone.
    if (request.clips == kCloneNoClips && !request.properties && !request.effects) return;
    CDocEditPause pause(m_seq, CDocEditPause::kNotify);
    CloneTracks(request);
}

void CFenwirthMFCDoc::OnUpdateCloneTracks(CCmdUI* ui) { ui->Enable(m_seq && m_seq->HasTrackId(GetCurrentTrack())); }
