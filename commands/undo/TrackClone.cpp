#include "commands/undo/TrackClone.h"

#include <memory>
#include <new>
#include <set>

#include "commands/EditDocument.h"
#include "commands/UndoHistory.h"
#include "commands/undo/FolderActions.h"
#include "commands/undo/TrackKeeper.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"

namespace {

// One copy of a track at a track index. Undo takes the copy out into the clone's keeper and redo
// puts that same track back.
class CCmdCloneTrack final : public CUndoStep {
public:
    CCmdCloneTrack(CSeq* project, CTrackKeeper* keeper, IEditDocument* document, LONG source, LONG id, LONG index,
                   int clips, BOOL properties, BOOL effects)
        : m_project(project), m_keeper(keeper), m_document(document), m_source(source), m_id(id), m_index(index),
          m_clips(clips), m_properties(properties), m_effects(effects) {
        AddHint(kEditHintTracksAdded, -1, 0, nullptr);
    }

protected:
    HRESULT Apply() override {
        try {
            return Make();
        } catch (const std::bad_alloc&) {
            // A copy that ran short part-way goes again.
            if (m_project->HasTrackId(m_id)) Revert();
            return E_OUTOFMEMORY;
        }
    }
    HRESULT Make() {
        if (m_project->HasTrackId(m_id)) return E_UNEXPECTED;
        if (!m_keeper->PutBack(m_id)) {
            CTrack* source = nullptr;
            if (FAILED(m_project->GetTrackById(m_source, &source)) || !source) return E_UNEXPECTED;
            // The track's own modes: 1 independent copies, 2 linked; 4 copies the effects of the
            // track and of its clips.
            const int clipMode = m_clips == kCloneNoClips ? 0 : m_clips == kCloneLinkedClips ? 2 : 1;
            CTrack* copy = nullptr;
            try {
                copy = source->Duplicate(m_project, clipMode, m_properties ? 1 : 0, 0, m_effects ? 4 : 0, m_id, nullptr,
                                         0, FALSE);
            } catch (const std::bad_alloc&) {
                copy = nullptr;
            }
            if (!copy) {
                // A copy that ran short part-way can be in the project already: it goes again.
                if (m_project->HasTrackId(m_id)) Revert();
                return E_FAIL;
            }
            // A copy plays its clips as they are: a frozen source gives an unfrozen copy.
            if (m_properties && copy->GetStrip().GetFreezeMode() != 0) copy->GetStrip().SetFreezeMode(0);
        }
        const LONG at = m_project->TrackIdToIndex(m_id);
        if (at != m_index && (at < 0 || FAILED(m_project->MoveTrack(at, m_index)))) {
            Revert();
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Revert() override { return m_keeper->TakeOut(m_id, m_document); }

private:
    CSeq* m_project;
    CTrackKeeper* m_keeper;  // the group's
    IEditDocument* m_document;
    LONG m_source, m_id, m_index;
    int m_clips;
    BOOL m_properties, m_effects;
};

// The folder order is refreshed once for the whole clone (or its undo and redo), not once per copy.
class CloneFolderRefreshHold {
public:
    explicit CloneFolderRefreshHold(CSeq* project) : m_folders(project ? project->GetFolders() : nullptr) {
        if (m_folders) m_folders->HoldRefresh();
    }
    ~CloneFolderRefreshHold() { Release(); }
    void Release() {
        if (m_folders) m_folders->ReleaseRefresh();
        m_folders = nullptr;
    }

private:
    CFolderTrackColl* m_folders;
};

// The clone's steps, and the keeper of the copies while they are undone.
class CCloneGroup final : public CUndoComposite {
public:
    explicit CCloneGroup(CSeq* project) : CUndoComposite(kCmdCloneTracks), m_project(project), m_keeper(project) {}
    CTrackKeeper* Keeper() { return &m_keeper; }
    BOOL Undo() override {
        CloneFolderRefreshHold hold(m_project);
        return CUndoComposite::Undo();
    }
    BOOL Redo() override {
        CloneFolderRefreshHold hold(m_project);
        return CUndoComposite::Redo();
    }

private:
    CSeq* m_project;
    CTrackKeeper m_keeper;
};

HRESULT MakeClonesOf(CSeq* project, IEditDocument* document, const CloneRequest& request,
                     std::unique_ptr<CCloneGroup>* group, std::vector<LONG>* made);

// The copies made, as a group not yet filed anywhere: on failure nothing is left made, also when
// an allocation throws part-way.
HRESULT MakeClones(CSeq* project, IEditDocument* document, const CloneRequest& request,
                   std::unique_ptr<CCloneGroup>* out, std::vector<LONG>* made) {
    std::unique_ptr<CCloneGroup> group;
    try {
        const HRESULT hr = MakeClonesOf(project, document, request, &group, made);
        if (hr == S_OK) *out = std::move(group);
        return hr;
    } catch (const std::bad_alloc&) {
        if (group) group->Revert();
        return E_OUTOFMEMORY;
    }
}

HRESULT MakeClonesOf(CSeq* project, IEditDocument* document, const CloneRequest& request,
                     std::unique_ptr<CCloneGroup>* out, std::vector<LONG>* made) {
    if (request.sources.empty() || request.repetitions < 1) return S_FALSE;
    std::vector<LONG> before;
    if (FAILED(project->GetTrackIds(&before, FALSE))) return E_FAIL;
    if (request.position < 0 || request.position > LONG(before.size())) return E_INVALIDARG;
    for (LONG id : request.sources)
        if (!project->HasTrackId(id)) return E_INVALIDARG;
    ITopologyManager* topology = project->GetTopologyManager();
    if (!topology) return E_FAIL;
    *out = std::unique_ptr<CCloneGroup>(new (std::nothrow) CCloneGroup(project));
    CCloneGroup* group = out->get();
    // Made now: a clone that failed part-way must be able to take back what it made.
    if (!group || !group->Keeper()->Ready()) return E_OUTOFMEMORY;
    std::vector<LONG> ids, sourceOf;
    if (request.routing) {
        const HRESULT hr = request.routing->FileGroupsBefore(group);
        if (FAILED(hr)) return hr;
    }
    CloneFolderRefreshHold hold(project);
    LONG at = request.position;
    for (LONG r = 0; r < request.repetitions; ++r) {
        for (LONG source : request.sources) {
            LONG id = -1;
            HRESULT hr = topology->AllocateTrackId(&id, TRUE);
            auto step = SUCCEEDED(hr) ? std::unique_ptr<CCmdCloneTrack>(new (std::nothrow) CCmdCloneTrack(
                                            project, group->Keeper(), document, source, id, at, request.clips,
                                            request.properties, request.effects))
                                      : nullptr;
            if (step) hr = step->Do();
            // Whatever was made so far goes again: a clone is whole or not at all.
            if (!step || FAILED(hr) || !group->Add(std::move(step))) {
                group->Revert();
                return FAILED(hr) ? hr : E_OUTOFMEMORY;
            }
            ids.push_back(id);
            sourceOf.push_back(source);
            ++at;
        }
    }
    if (request.routing) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const HRESULT hr = request.routing->CopyRouting(ids[i], sourceOf[i], request.sends, group);
            if (FAILED(hr)) {
                group->Revert();
                return hr;
            }
        }
        HRESULT hr = request.routing->FileGroupsAfter(ids, group);
        if (SUCCEEDED(hr) && request.properties) hr = request.routing->FileCopiedIcons(ids, sourceOf, group);
        if (FAILED(hr)) {
            group->Revert();
            return hr;
        }
    }
    // The order as it now stands, for the copies' folder.
    hold.Release();
    // Copies put in front of a track in a folder join that folder.
    if (request.position < LONG(before.size()))
        if (CFolderTrackColl* folders = project->GetFolders()) {
            LONG folder = -1;
            if (folders->FindFolderOfTrack(before[size_t(request.position)], &folder) == S_OK && folder != -1) {
                auto join = std::unique_ptr<CCmdMoveToFromFolder>(new (std::nothrow) CCmdMoveToFromFolder(
                    project, document, std::set<LONG>(ids.begin(), ids.end()), -1, folder));
                if (!join || !join->Run() || !group->Add(std::move(join))) {
                    group->Revert();
                    return E_FAIL;
                }
            }
        }
    if (CFolderTrackColl* folders = project->GetFolders()) folders->Refresh();
    if (document) document->OnEditHint(kEditHintTracksAdded, -1);
    if (made) *made = std::move(ids);
    return S_OK;
}

// The clone made and handed to keep, which answers whether it kept it; one it refuses it has
// taken back.
template <typename Keep>
HRESULT CloneAndKeep(CSeq* project, IEditDocument* document, const CloneRequest& request, std::vector<LONG>* made,
                     Keep keep) {
    std::unique_ptr<CCloneGroup> group;
    std::vector<LONG> ids;
    const HRESULT hr = MakeClones(project, document, request, &group, &ids);
    if (hr != S_OK) return hr;
    if (!keep(group)) return E_OUTOFMEMORY;
    if (made) *made = std::move(ids);
    return S_OK;
}

}  // namespace

HRESULT CloneTracks(CSeq* project, IEditDocument* document, CUndoHistory* history, const CloneRequest& request,
                    std::vector<LONG>* made) {
    if (!project || !history) return E_FAIL;
    return CloneAndKeep(project, document, request, made, [&](std::unique_ptr<CCloneGroup>& group) {
        if (!history->Add(group.get())) {
            group->Revert();
            return false;
        }
        group.release();
        return true;
    });
}

HRESULT CloneTracksInto(CSeq* project, IEditDocument* document, CUndoComposite* into, const CloneRequest& request,
                        std::vector<LONG>* made) {
    if (!project || !into) return E_FAIL;
    return CloneAndKeep(project, document, request, made,
                        [&](std::unique_ptr<CCloneGroup>& group) { return into->Add(std::move(group)) != FALSE; });
}
