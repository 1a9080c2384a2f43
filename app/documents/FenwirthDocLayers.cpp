// The document's clip-layer operations, as undoable command groups.
#include <map>
#include <new>
#include <set>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/LayerCommands.h"
#include "midiplugins/events/MidiFxChain.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/Errors.h"

namespace {

// Changes the clip layers of tracks, with each operation gathered into one undo group. Commands
// are added in an order that keeps clips within the layer count; a failed step reverts the group
// for all tracks, and a complete one is filed with FileUndo before the document is marked
// modified. A target of -1 stands for the current and selected tracks. The selection helpers and
// the MIDI effects toggle work on the same track choice, but file no undo step.
constexpr UINT kUndoAddLayer = 18050;  // also the name of an inserted layer's group
constexpr UINT kUndoDeleteLayer = 18051;
constexpr UINT kUndoRemoveUnusedLayers = 18657, kUndoRebuildLayers = 18658;
constexpr LONG kHintMidiFxChanged = 24, kHintSelectionChanged = 13, kHintStripSelection = 18;

// Accepts null, so the result of GetTrack can be passed in unchecked. A track whose GetTag is 0 is
// left out of all layer operations.
bool ShowsLayers(CTrack* track) { return track && track->GetTag() != 0; }

// Returns a separate list, so callers can add commands while looping without walking the track's
// own clip list. Null entries are dropped.
std::vector<CStream*> Clips(CTrack* track) {
    std::vector<CStream*> clips;
    for (LONG i = 0; i < track->GetClipCount(); ++i)
        if (CStream* clip = track->GetClipAt(i)) clips.push_back(clip);
    return clips;
}

// The set is ordered, and callers depend on that: InsertLayer walks it from the top, and
// RemoveUnusedLayers numbers the layers in ascending order.
std::set<LONG> UsedLayers(CTrack* track) {
    std::set<LONG> used;
    for (CStream* clip : Clips(track)) used.insert(clip->GetOrdinal());
    return used;
}

// Adds a command made by the caller; FALSE when it could not be made.
bool Step(CUndoComposite* group, std::unique_ptr<CUndoAction> command) { return group->Add(std::move(command)) != FALSE; }

}  // namespace

// A given id yields one track, or none if it is unknown. For -1 the tracks come in the document's
// track order, not in the order of their ids.
std::vector<CTrack*> CFenwirthDoc::LayerTargets(LONG target) {
    std::vector<CTrack*> tracks;
    if (target != -1) {
        if (CTrack* t = GetTrack(target)) tracks.push_back(t);
        return tracks;
    }
    const std::set<LONG> ids = CurrentAndSelectedTracks();
    for (LONG i = 0, n = GetTrackCount(FALSE); i < n; ++i) {
        CTrack* t = GetTrackAt(i);
        if (t && ids.count(t->GetId())) tracks.push_back(t);
    }
    return tracks;
}

// Joins both sources without duplicates and leaves out ids the sequence no longer has, since the
// selection or current track may name one.
std::set<LONG> CFenwirthDoc::CurrentAndSelectedTracks() {
    std::set<LONG> ids;
    if (!m_seq) return ids;
    if (m_seq->HasTrackId(m_currentTrack)) ids.insert(m_currentTrack);
    if (m_selection)
        for (LONG id : m_selection->GetSelectedTracks())
            if (m_seq->HasTrackId(id)) ids.insert(id);
    return ids;
}

void CFenwirthDoc::NotifySelectionChanged(CView* sender) { NotifyViews(sender, kHintSelectionChanged, -1); }

// Here the current track is only a fallback for an empty selection, whereas
// CurrentAndSelectedTracks always adds it. The ids are not checked against the sequence.
std::vector<LONG> CFenwirthDoc::GetSelectedOrCurrentTracks() {
    std::vector<LONG> tracks;
    if (CTrkEvtSelection* sel = GetSelection()) tracks = sel->GetSelectedTracks();
    if (tracks.empty() && GetCurrentTrack() >= 0) tracks.push_back(GetCurrentTrack());
    return tracks;
}

// Replaces the whole selection. A layer without clips is no error: the selection ends up empty and
// the result is S_OK.
HRESULT CFenwirthDoc::SelectLayer(LONG trackId, LONG layer) {
    CTrack* track = GetTrack(trackId);
    if (!ShowsLayers(track) || !m_selection) return E_FAIL;
    m_selection->Clear();
    for (CStream* clip : Clips(track))
        if (clip->GetOrdinal() == layer) m_selection->SelectStream(clip);
    NotifySelectionChanged(nullptr);
    return S_OK;
}

HRESULT CFenwirthDoc::AddLayer(LONG target) {
    auto group = std::make_unique<CUndoComposite>(kUndoAddLayer);
    for (CTrack* track : LayerTargets(target)) {
        if (!ShowsLayers(track)) continue;
        const LONG n = track->GetLayerCount();
        // One failing track undoes the layers already added to the others, as they share the
        // group.
        if (!Step(group.get(), CreateCmdSetMaxLayers(track, n, n + 1))) {
            group->Revert();
            return E_FAIL;
        }
    }
    // No track could take a layer, which counts as success but must not leave an empty undo step.
    if (group->IsEmpty()) return S_OK;
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::InsertLayer(LONG trackId, LONG index) {
    CTrack* track = GetTrack(trackId);
    if (!ShowsLayers(track)) return E_FAIL;
    const LONG n = track->GetLayerCount();
    // An index equal to the count is allowed and adds the layer after the last one.
    if (index < 0 || index > n) return E_FAIL;
    auto group = std::make_unique<CUndoComposite>(kUndoAddLayer);
    bool ok = Step(group.get(), CreateCmdSetMaxLayers(track, n, n + 1)) && Step(group.get(), CreateCmdInsertLayer(track, index));
    // From the highest used layer down to index, each layer's clips move up one.
    const std::set<LONG> used = UsedLayers(track);
    // Going downwards moves each clip once. With 3 layers and index 1, clips on 2 go to 3, then
    // those on 1 go to 2. Upwards, a clip moved from 1 to 2 would be met again on layer 2 and
    // moved further. The raised count above already makes room for layer 3.
    for (auto it = used.rbegin(); ok && it != used.rend() && *it >= index; ++it)
        for (CStream* clip : Clips(track))
            if (ok && clip->GetOrdinal() == *it) ok = Step(group.get(), CreateCmdSetLayer(track, clip, *it + 1));
    if (!ok) {
        group->Revert();
        return E_FAIL;
    }
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::DeleteLayer(LONG trackId, LONG index) {
    CTrack* track = GetTrack(trackId);
    if (!ShowsLayers(track)) return E_FAIL;
    const LONG n = track->GetLayerCount();
    // The last remaining layer cannot be deleted; that and an index out of range give S_FALSE with
    // nothing changed.
    if (index < 0 || index >= n || n < 2) return S_FALSE;
    auto group = std::make_unique<CUndoComposite>(kUndoDeleteLayer);
    bool ok = true;
    std::vector<std::pair<CStream*, LONG>> moves;
    for (CStream* clip : Clips(track)) {
        const LONG layer = clip->GetOrdinal();
        // Clips on the deleted layer are kept and join the layer below. For index 2, clips on 2 go
        // to 1 and those on 3 go to 2. For index 0, clips on 0 stay and those on 1 join them. The
        // moves are listed before any command is added, so each is based on the clip's original
        // layer.
        if (layer != 0 && layer >= index) moves.push_back({clip, layer - 1});
    }
    for (const auto& [clip, layer] : moves)
        if (ok) ok = Step(group.get(), CreateCmdSetLayer(track, clip, layer));
    ok = ok && Step(group.get(), CreateCmdDeleteLayer(track, index));
    ok = ok && Step(group.get(), CreateCmdSetMaxLayers(track, n, n - 1));
    if (!ok) {
        // A half-made deletion would leave a count that no longer matches the layers.
        group->Revert();
        return E_FAIL;
    }
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::RemoveUnusedLayers(LONG target) {
    auto group = std::make_unique<CUndoComposite>(kUndoRemoveUnusedLayers);
    bool changed = false, shrunk = false;
    std::vector<CTrack*> tracks = LayerTargets(target);
    // An unknown explicit track is an error, while an empty selection under -1 simply means there
    // is nothing to do.
    if (target != -1 && tracks.empty()) return E_FAIL;
    for (CTrack* track : tracks) {
        if (!ShowsLayers(track)) continue;
        const LONG n = track->GetLayerCount();
        const std::set<LONG> used = UsedLayers(track);
        bool ok = true;
        // Going from the top down, a deletion does not shift the lower indices still to be
        // checked.
        for (LONG layer = n - 1; ok && layer >= 0; --layer)
            if (!used.count(layer)) ok = Step(group.get(), CreateCmdDeleteLayer(track, layer));
        bool renumbered = false;
        std::map<LONG, LONG> newLayer;
        LONG k = 0;
        // Closes the gaps while keeping the order. With 4 layers and clips on 0 and 2, layers 3
        // and 1 are deleted, 0 stays 0, 2 becomes 1, and the count drops to 2.
        for (LONG layer : used) newLayer[layer] = k++;
        for (CStream* clip : Clips(track)) {
            const LONG to = newLayer[clip->GetOrdinal()];
            if (!ok || to == clip->GetOrdinal()) continue;
            ok = Step(group.get(), CreateCmdSetLayer(track, clip, to));
            renumbered = true;
        }
        // A track without clips still keeps one layer.
        const LONG count = used.empty() ? 1 : static_cast<LONG>(used.size());
        const bool shrinks = count < n;
        if (ok && (renumbered || shrinks)) ok = Step(group.get(), CreateCmdSetMaxLayers(track, n, count));
        if (!ok) {
            group->Revert();
            return E_FAIL;
        }
        changed = changed || renumbered;
        shrunk = shrunk || shrinks;
    }
    // Testing the group for emptiness would not do: a track with one layer and no clips adds a
    // delete command although its count stays 1. If nothing was renumbered or shrunk, such
    // commands are reverted and no undo step is filed.
    if (!changed && !shrunk) {
        group->Revert();
        return S_OK;
    }
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    SetModifiedFlag(TRUE);
    return S_OK;
}

HRESULT CFenwirthDoc::RebuildTrackLayers(LONG target) {
    std::vector<LONG> ids;
    if (target != -1) {
        ids.push_back(target);
    } else {
        for (CTrack* t : LayerTargets(-1)) ids.push_back(t->GetId());
    }
    auto group = std::make_unique<CUndoComposite>(kUndoRebuildLayers);
    // All tracks share one group, so a failure on a later track also takes back the changes to
    // earlier ones.
    auto fail = [&group](HRESULT hr) {
        group->Revert();
        return hr;
    };
    for (LONG id : ids) {
        CTrack* track = GetTrack(id);
        if (!track) return fail(E_FAIL);
        if (!ShowsLayers(track)) continue;
        std::map<CStream*, LONG> layers;
        LONG count = track->GetLayerCount();
        const HRESULT hr = track->AssignLayers(&layers, &count);
        if (FAILED(hr)) return fail(hr);
        const LONG n = track->GetLayerCount();
        // Room first when it grows, the count last when it shrinks: no clip is ever past it.
        bool ok = count <= n || Step(group.get(), CreateCmdSetMaxLayers(track, n, count));
        for (const auto& [clip, layer] : layers)
            if (ok && clip->GetOrdinal() != layer) ok = Step(group.get(), CreateCmdSetLayer(track, clip, layer));
        // A count of 0 from AssignLayers never cuts the track's layer count.
        if (ok && count > 0 && count < n) ok = Step(group.get(), CreateCmdSetMaxLayers(track, n, count));
        if (!ok) return fail(E_FAIL);
    }
    if (group->IsEmpty()) return S_OK;
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    SetModifiedFlag(TRUE);
    return S_OK;
}

namespace {
// FALSE when there is no memory for one more id.
BOOL InsertSelectedId(std::set<LONG>& ids, LONG id) {
    // An id already in the set also gives TRUE and is stored once.
    try {
        ids.insert(id);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}
}  // namespace

BOOL CFenwirthDoc::SelectStrip(LONG id) { return InsertSelectedId(m_strips, id); }

BOOL CFenwirthDoc::SelectBus(LONG id) { return InsertSelectedId(m_buses, id); }

void CFenwirthDoc::ClearStripSelection() {
    m_strips.clear();
    NotifyViews(nullptr, kHintStripSelection, -1);
}

// Has three uses: with any it tells whether there are tracks to act on, with state it tells
// whether one of them is bypassed, and with neither it switches them. Asking both questions at
// once is refused.
HRESULT CFenwirthDoc::ToggleTracksMidiFxFlag(LONG target, BOOL* any, BOOL* state) {
    if (any && state) return E_INVALIDARG;
    if (!m_seq) return E_FAIL;
    std::set<LONG> targets;
    // A folder's lookup is answered first; selected tracks then stand in for its members.
    CFolderTrack* folder = nullptr;
    if (target != -1) {
        CFolderTrackColl* folders = m_seq->GetFolders();
        // A target other than -1 must be an existing folder, even when selected tracks will be
        // used in its place.
        const HRESULT hr = folders ? folders->GetFolderById(target, &folder) : E_FAIL;
        if (FAILED(hr) || !folder) return FAILED(hr) ? hr : E_FAIL;
        // For an existing folder the answer is TRUE without looking at its members.
        if (any) {
            *any = TRUE;
            return S_OK;
        }
    }
    if (target == -1 || (m_selection && m_selection->HasSelectedTracks())) {
        targets = CurrentAndSelectedTracks();
    } else {
        std::set<LONG> members;
        // folder cannot be null here: this branch is reached only with a target other than -1,
        // whose lookup has succeeded.
        if (FAILED(folder->GetTracks(&members))) return E_FAIL;
        for (LONG id : members)
            if (m_seq->HasTrackId(id)) targets.insert(id);
    }
    if (any) {
        *any = targets.empty() ? FALSE : TRUE;
        return S_OK;
    }
    // Asked without changing: a track without a chain is not bypassed, and none is made for it.
    BOOL bypass = TRUE;
    // One bypassed chain is enough to make the switch turn bypass off everywhere. With three
    // tracks of which one is bypassed, state is TRUE and switching sets all three to 0; with none
    // bypassed, all are set to 1. With no targets, state is FALSE.
    for (LONG id : targets) {
        CMidiFxInsert* insert = m_seq->GetMidiFxInsert(id);
        if (insert && insert->GetChain()->GetChainBypass()) bypass = FALSE;
    }
    if (state) {
        *state = bypass ? FALSE : TRUE;
        return S_OK;
    }
    for (LONG id : targets) {
        // Unlike the query above, this asks for a chain to be made where the track has none, so
        // the flag has somewhere to go.
        if (!m_seq->GetMidiFxInsert(id, nullptr, TRUE)) return E_FAIL;
        m_seq->GetMidiFxInsert(id)->GetChain()->SetChainBypass(bypass ? 1 : 0);
    }
    NotifyViews(nullptr, kHintMidiFxChanged, -1);
    return S_OK;
}
