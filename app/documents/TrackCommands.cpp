/*
 * Makes the undoable steps behind inserting a track, feeding an audio track from a synth output,
 * claiming the play state and deleting tracks. The Create functions run their step before they
 * return it, so a command that comes back is already done and null means that it failed. The Add
 * functions put finished steps into the caller's group instead; a deletion adds the kept routing
 * first, then the deletion itself, then the rejoining of groups. The insert and feed steps hold
 * track ids and look the track up on each run, so no track pointer has to outlive an undo.
 */
#include "app/documents/TrackCommands.h"

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/edit/TrackTargets.h"
#include "commands/edit/TrackKill.h"
#include "commands/undo/TrackKeeper.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"

#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

// A new track; undo keeps it aside and redo puts the same track back.
class CCmdInsertTrack final : public CUndoStep {
public:
    CCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip, LONG channel, LONG port)
        : m_project(project), m_keeper(project), m_id(id), m_position(position), m_channel(channel), m_port(port),
          m_audio(audio), m_withClip(withClip) {}

    // The first run finds nothing kept aside and creates the track; a redo gets the kept one back,
    // so the channel and the first clip are dealt with on creation alone.
    HRESULT Apply() override {
        CTrack* track = m_keeper.PutBack(m_id);
        if (!track) {
            // An audio track gets output -1. For a MIDI track a negative port becomes 0: port -1
            // gives output 0, port 3 stays 3.
            track = CTrack::Create(m_project, m_id, m_audio ? -1 : m_port < 0 ? 0 : m_port, 0);
            if (!track) return E_FAIL;
            if (m_channel >= 0) track->GetStrip().SetChannel(m_channel);
            if (m_withClip && !CStream::Create(track, 1, 0)) {
                CTrack::Detach(track);
                return E_OUTOFMEMORY;
            }
        }
        const LONG at = m_project->TrackIdToIndex(m_id);
        // The track is only ever moved towards the front: at index 5 with position 2 it moves to
        // 2, with position 9 it stays at 5. A negative position leaves it where it was put.
        if (m_position >= 0 && at > m_position && FAILED(m_project->MoveTrack(at, m_position))) {
            // The keeper is tried first, since it holds the track for another run; Detach is the
            // fall-back when it cannot take it.
            if (FAILED(m_keeper.TakeOut(m_id, nullptr))) CTrack::Detach(track);
            return E_FAIL;
        }
        return S_OK;
    }
    HRESULT Revert() override { return m_keeper.TakeOut(m_id, nullptr); }

private:
    CSeq* m_project;
    CTrackKeeper m_keeper;
    LONG m_id, m_position, m_channel, m_port;
    BOOL m_audio, m_withClip;
};

// An audio track hearing a synth output of the project's rack, the output switched on; undo
// gives the track its old input and the output its old switch.
class CCmdFeedFromSynth final : public CUndoStep {
public:
    CCmdFeedFromSynth(CSeq* project, LONG trackId, LONG outputId) : m_project(project), m_id(trackId), m_output(outputId) {}

    HRESULT Apply() override {
        CSynthRack* rack = m_project->GetSynthRack();
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrackById(m_id, &track)) || !track || !rack) return E_UNEXPECTED;
        int index = -1, ordinal = -1;
        // The output id is resolved again on each run; the index and ordinal found here are what
        // Revert uses to reach the same switch.
        if (FAILED(rack->GetOutputInfo(m_output, &index, &ordinal, nullptr, nullptr, nullptr))) return E_INVALIDARG;
        m_index = index;
        m_ordinal = ordinal;
        // The old switch and the old input must be read before the setters below overwrite them.
        m_wasOn = rack->TestOutputFlag(index, ordinal) == S_OK;
        m_oldInput = track->GetStrip().GetInput();
        // The switch comes before the input: when the rack refuses, the track's input has not been
        // touched yet.
        HRESULT hr = rack->SetOutputFlag(index, ordinal, TRUE);
        if (FAILED(hr)) return hr;
        track->GetStrip().SetInput(m_output);
        return S_OK;
    }
    HRESULT Revert() override {
        CSynthRack* rack = m_project->GetSynthRack();
        CTrack* track = nullptr;
        // The input goes back even when the rack is gone; the missing rack is reported afterwards.
        if (SUCCEEDED(m_project->GetTrackById(m_id, &track)) && track) track->GetStrip().SetInput(m_oldInput);
        return rack ? rack->SetOutputFlag(m_index, m_ordinal, m_wasOn ? TRUE : FALSE) : E_UNEXPECTED;
    }

private:
    CSeq* m_project;
    LONG m_id, m_output;
    int m_index = -1, m_ordinal = -1;
    bool m_wasOn = false;
    LONG m_oldInput = -1;
};

// Play state 3: the project's transport follows its audio.
class CClaimAudioPlayState final : public CUndoStep {
public:
    explicit CClaimAudioPlayState(CSeq* project) : m_project(project) {}

protected:
    HRESULT Apply() override {
        m_project->SetPlayState(3);
        return S_OK;
    }
    HRESULT Revert() override {
        // A state set by something else since the claim is left alone. Going back to 0 needs no
        // saved value, because AddAudioPlayStateClaim makes the step only when the state was 0.
        if (m_project->GetPlayState() == 3) m_project->SetPlayState(0);
        return S_OK;
    }

private:
    CSeq* m_project;
};

}  // namespace

BOOL AddAudioPlayStateClaim(CSeq* project, CUndoComposite* group) {
    if (!project || !group) return FALSE;
    IProjectEngineObjects* engine = project->GetServices().engineObjects;
    if ((engine && engine->IsSequencerBusy()) || project->GetPlayState() != 0) return FALSE;
    auto claim = std::unique_ptr<CUndoStep>(new (std::nothrow) CClaimAudioPlayState(project));
    return claim && SUCCEEDED(claim->Do()) && group->Add(std::move(claim));
}

std::unique_ptr<CUndoAction> CreateCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip,
                                                  LONG channel, LONG port) {
    if (!project || id < 0 || id == CSeq::kSystemTrackId) return nullptr;
    auto command = std::make_unique<CCmdInsertTrack>(project, id, position, audio, withClip, channel, port);
    if (FAILED(command->Do())) return nullptr;
    return command;
}

std::unique_ptr<CUndoAction> CreateCmdFeedFromSynth(CSeq* project, LONG trackId, LONG outputId, HRESULT* result) {
    auto command = project ? std::make_unique<CCmdFeedFromSynth>(project, trackId, outputId) : nullptr;
    const HRESULT hr = command ? command->Do() : E_POINTER;
    // The result is written on success as well as failure; a null project gives E_POINTER.
    if (result) *result = hr;
    return SUCCEEDED(hr) ? std::move(command) : nullptr;
}

HRESULT AddTrackDeletion(CFenwirthDoc* doc, CUndoComposite* group, LONG current) {
    auto kill = std::unique_ptr<CCmdTrackKill>(new (std::nothrow) CCmdTrackKill(current));
    return kill ? AddTrackDeletion(doc, group, std::move(kill)) : E_OUTOFMEMORY;
}

HRESULT AddTrackDeletion(CFenwirthDoc* doc, CUndoComposite* group, std::unique_ptr<CCmdTrackKill> kill, UINT* warning) {
    if (warning) *warning = 0;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection || !group || !kill) return E_POINTER;
    const LONG current = kill->GetCurrentTrack();
    CSeq* project = doc->GetSeq();
    if (!project) return E_UNEXPECTED;
    // The audio tracks that go: their nodes leave the graph with them. The MIDI tracks have no
    // node, only their strips' groups.
    std::vector<LONG> strips, midi;
    const BOOL selected = selection->HasSelectedTracks();
    // The ids are gathered before the kill runs, because afterwards the tracks are no longer in
    // the project to be asked for their kind.
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || track->GetId() == CSeq::kSystemTrackId) continue;
        if (IsTrackEditTarget(selection, track, selected, current))
            (track->IsAudioTrack() ? strips : midi).push_back(track->GetId());
    }
    CProjectGraph* graph = doc->GetProjectGraph();
    std::shared_ptr<CKeptGroups> kept;
    // Audio tracks count only when there is a graph, MIDI tracks in any case. With neither, kept
    // stays null and no rejoin step is added at the end.
    if ((graph && !strips.empty()) || !midi.empty()) {
        // The tracks' automation groups, so that the tracks come back in the groups they had.
        kept = std::shared_ptr<CKeptGroups>(new (std::nothrow) CKeptGroups);
        if (!kept) return E_OUTOFMEMORY;
    }
    // A null kept is never used here: the loop has a turn only when midi holds an id, and then
    // kept was made above.
    for (LONG id : midi) kept->KeepTrack(doc, id);
    if (graph && !strips.empty()) {
        HRESULT hr = S_OK;
        auto routing = CreateCmdKeepStripRouting(doc, &graph->Manager(), graph->TrackSource(), strips, &hr, kept);
        // A missing routing step is a failure even if hr reports success, hence E_FAIL as the
        // second choice.
        if (!routing) return FAILED(hr) ? hr : E_FAIL;
        if (!group->Add(std::move(routing))) return E_OUTOFMEMORY;
    }
    // A kill that ran but cannot be undone counts as failed, since the group could not take it
    // back.
    HRESULT hr = kill->Do(selection) && kill->CanUndo() ? S_OK : E_FAIL;
    // The text has to be fetched while kill is still owned here; the next line moves it into the
    // group.
    if (FAILED(hr) && warning) *warning = kill->GetFailureText();
    if (SUCCEEDED(hr) && !group->Add(std::move(kill))) hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr) && kept && !group->Add(CreateCmdRejoinGroups(doc, kept))) hr = E_OUTOFMEMORY;
    return hr;
}
