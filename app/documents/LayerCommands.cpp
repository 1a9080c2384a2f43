/*
 * Changes a track's clip layers through undoable steps: moving a clip to another layer, and
 * setting the count of layers, inserting or deleting them. Each creator checks its arguments,
 * builds the step, runs it with Do and hands it over only if that succeeded, so the caller
 * receives a change already made. Steps that can disturb mute and solo take a LayerState before
 * the change and put it back once the opposite change has worked.
 */
#include "app/documents/LayerCommands.h"

#include "commands/undo/UndoStep.h"

#include <new>
#include <set>
#include <vector>

#include "model/Stream.h"
#include "model/Track.h"
#include "platform/win/Errors.h"

namespace {

// A track's muted and solo layers, to give back exactly: deleting or dropping a layer moves or
// clears the mute of others too.
struct LayerState {
    std::set<DWORD> muted;
    // -1 stands for no solo layer.
    LONG solo = -1;
};

LayerState ReadLayerState(CTrack* track) { return {track->GetMutedLayers(), track->GetSoloLayer()}; }

// Replaces the track's mutes rather than adding to them: with {1, 3} saved and {2} muted now, 2 is
// unmuted, then 1 and 3 are muted. Call it after the layers themselves are back, since the saved
// numbers refer to that arrangement.
void RestoreLayerState(CTrack* track, const LayerState& s) {
    // A copy, because unmuting while walking the track's own set could upset the iteration.
    std::vector<DWORD> now(track->GetMutedLayers().begin(), track->GetMutedLayers().end());
    for (DWORD layer : now) track->SetLayerMute(static_cast<LONG>(layer), false);
    for (DWORD layer : s.muted) track->SetLayerMute(static_cast<LONG>(layer), true);
    if (s.solo != -1) track->SetLayerSolo(s.solo, true);
    else if (track->GetSoloLayer() != -1) track->SetLayerSolo(track->GetSoloLayer(), false);
}

// The views redraw the track's clips (hint 6, the track's id).
constexpr LONG kLayerHintTrackContents = 6;

class CCmdSetLayer final : public CUndoStep {
public:
    // The step keeps plain pointers and owns neither track nor clip, so both must outlive it.
    CCmdSetLayer(CTrack* track, CStream* clip, LONG from, LONG to) : m_track(track), m_clip(clip), m_from(from), m_to(to) {
        AddHint(kLayerHintTrackContents, track->GetId(), 0, nullptr);
    }
    HRESULT Revert() override { return m_track->MoveClipToLayer(m_clip, m_from); }
    HRESULT Apply() override { return m_track->MoveClipToLayer(m_clip, m_to); }

private:
    CTrack* m_track;
    CStream* m_clip;
    LONG m_from, m_to;
};

class CCmdSetMaxLayers final : public CUndoStep {
public:
    CCmdSetMaxLayers(CTrack* track, LONG from, LONG to) : m_track(track), m_from(from), m_to(to) {
        AddHint(kLayerHintTrackContents, track->GetId(), 0, nullptr);
    }
    HRESULT Apply() override {
        // Read on every run, so a redo picks up mutes changed since the undo. After going from 4
        // layers to 2 with layer 3 muted, undo brings back the 4 layers and then mutes layer 3
        // again.
        m_before = ReadLayerState(m_track);
        return m_track->SetLayerCount(m_to);
    }
    HRESULT Revert() override {
        const HRESULT hr = m_track->SetLayerCount(m_from);
        if (SUCCEEDED(hr)) RestoreLayerState(m_track, m_before);
        return hr;
    }

private:
    CTrack* m_track;
    LONG m_from, m_to;
    LayerState m_before;
};

class CCmdInsertLayer final : public CUndoStep {
public:
    CCmdInsertLayer(CTrack* track, LONG index) : m_track(track), m_index(index) {}
    // The inserted layer's mute and solo come back with it on a redo.
    HRESULT Revert() override {
        // Taken before the removal, while the layer at m_index still has its own mute and solo.
        m_layers = ReadLayerState(m_track);
        m_inserted = true;
        return m_track->RemoveLayer(m_index);
    }
    HRESULT Apply() override {
        const HRESULT hr = m_track->InsertLayer(m_index);
        if (SUCCEEDED(hr) && m_inserted) RestoreLayerState(m_track, m_layers);
        return hr;
    }

private:
    CTrack* m_track;
    LONG m_index;
    LayerState m_layers;
    // False until the first undo: m_layers is empty before then, and restoring it would clear the
    // track's mutes and solo.
    bool m_inserted = false;
};

class CCmdDeleteLayer final : public CUndoStep {
public:
    CCmdDeleteLayer(CTrack* track, LONG index) : m_track(track), m_index(index) {}
    HRESULT Apply() override {
        // With layers 2 and 4 muted, deleting layer 2 leaves 3 muted; the insert on undo moves
        // that to 4, and the saved state mutes 2 again.
        m_layers = ReadLayerState(m_track);
        return m_track->RemoveLayer(m_index);
    }
    HRESULT Revert() override {
        const HRESULT hr = m_track->InsertLayer(m_index);
        if (SUCCEEDED(hr)) RestoreLayerState(m_track, m_layers);
        return hr;
    }

private:
    CTrack* m_track;
    LONG m_index;
    LayerState m_layers;
};

}  // namespace

std::unique_ptr<CUndoAction> CreateCmdSetLayer(CTrack* track, CStream* clip, LONG layer) {
    if (!track || !clip || layer < 0) return nullptr;
    // Read before Do moves the clip, as this is the layer undo sends it back to.
    const LONG from = clip->GetOrdinal();
    std::unique_ptr<CCmdSetLayer> cmd(new (std::nothrow) CCmdSetLayer(track, clip, from, layer));
    if (!cmd || FAILED(cmd->Do())) return nullptr;
    return cmd;
}

// The present count must equal from because undo sets the count back to that value.
std::unique_ptr<CUndoAction> CreateCmdSetMaxLayers(CTrack* track, LONG from, LONG to) {
    // Only a track that shows its layers has a count of them.
    if (!track || track->GetTag() == 0 || track->GetLayerCount() != from || to < 1) return nullptr;
    std::unique_ptr<CCmdSetMaxLayers> cmd(new (std::nothrow) CCmdSetMaxLayers(track, from, to));
    if (!cmd || FAILED(cmd->Do())) return nullptr;
    return cmd;
}

// Null also when the track already has enough layers, so null alone does not tell a caller that
// something failed.
std::unique_ptr<CUndoAction> CreateCmdRaiseLayers(CTrack* track, LONG to) {
    if (!track || to <= track->GetLayerCount()) return nullptr;
    std::unique_ptr<CCmdSetMaxLayers> cmd(new (std::nothrow) CCmdSetMaxLayers(track, track->GetLayerCount(), to));
    if (!cmd || FAILED(cmd->Do())) return nullptr;
    return cmd;
}

// Only a negative index is refused here; whether one is too high is left to InsertLayer, whose
// failure also gives null.
std::unique_ptr<CUndoAction> CreateCmdInsertLayer(CTrack* track, LONG index) {
    if (!track || index < 0) return nullptr;
    std::unique_ptr<CCmdInsertLayer> cmd(new (std::nothrow) CCmdInsertLayer(track, index));
    if (!cmd || FAILED(cmd->Do())) return nullptr;
    return cmd;
}

std::unique_ptr<CUndoAction> CreateCmdDeleteLayer(CTrack* track, LONG index) {
    if (!track || index < 0) return nullptr;
    std::unique_ptr<CCmdDeleteLayer> cmd(new (std::nothrow) CCmdDeleteLayer(track, index));
    if (!cmd || FAILED(cmd->Do())) return nullptr;
    return cmd;
}
