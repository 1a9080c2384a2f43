// The project document's track inserts, each one step of the undo history.
#include <vector>

#include "app/EditGuards.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/documents/TrackCommands.h"
#include "app/views/strips/StripSendCommands.h"
#include "audio/graph/project/ProjectGraph.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"

namespace {

constexpr UINT kInsertTrackName = 18226, kInsertTrackWithClipsName = 18225, kInsertSynthTracksName = 18049;
// A new track, for the views; the rows of tracks changed (the console's strips follow them).
constexpr LONG kHintTrackAdded = 15, kHintTrackRows = 20, kHintRoutingChanged = 22;
// A synth's audio track starts at 101 of the fader's 127 steps.
constexpr double kSynthTrackVolume = 101.0 / 127.0;

// The next free track id of the project; -1 when the project cannot give one.
LONG NextTrackId(CSeq* project) {
    ITopologyManager* topology = project ? project->GetTopologyManager() : nullptr;
    LONG id = -1;
    return topology && SUCCEEDED(topology->AllocateTrackId(&id, TRUE)) ? id : -1;
}

// A track made into the group; FALSE (nothing made) when it cannot be.
BOOL AddTrack(CUndoComposite* group, CSeq* project, LONG position, BOOL audio, BOOL withClip, LONG* id,
              LONG channel = -1, LONG port = -1) {
    *id = NextTrackId(project);
    return *id >= 0 && group->Add(CreateCmdInsertTrack(project, *id, position, audio, withClip, channel, port));
}

}  // namespace

// One track as one step; its id, or -1 (no step) when it cannot be made.
LONG CFenwirthDoc::InsertTrackStep(UINT name, LONG position, BOOL audio, BOOL withClip, BOOL claimAudioClock) {
    auto group = std::make_unique<CUndoComposite>(name);
    LONG id = -1;
    CNewTrackGroups groups(this);
    if (!m_seq || FAILED(groups.FileBefore(group.get())) ||
        !AddTrack(group.get(), m_seq, position, audio, withClip, &id) || !m_seq->HasTrackId(id) ||
        FAILED(groups.FileAfter({id}, group.get()))) {
        group->Revert();
        return -1;
    }
    // Undone, the project saves as before the insert.
    if (claimAudioClock) AddAudioPlayStateClaim(m_seq, group.get());
    // Undone and redone, the views that list the tracks hear of it as after the insert.
    group->AddHint(kHintTrackRows, -1, 0, nullptr);
    if (!FileUndo(std::move(group))) return -1;
    NotifyViews(nullptr, kHintTrackAdded, id);
    NotifyViews(nullptr, kHintTrackRows, -1);
    SetModifiedFlag(TRUE);
    return id;
}

HRESULT CFenwirthDoc::InsertNewTrack(LONG position, BOOL audio) {
    return InsertTrackStep(kInsertTrackName, position, audio, FALSE) < 0 ? E_FAIL : S_OK;
}

HRESULT CFenwirthDoc::InsertTrackWithClips(LONG position, BOOL audio) {
    return InsertTrackStep(kInsertTrackWithClipsName, position, audio, TRUE, TRUE) < 0 ? E_FAIL : S_OK;
}

HRESULT CFenwirthDoc::InsertSynthTracks(LONG position, LONG audioCount, LONG midiCount, LONG outputBus,
                                        LONG synthInput, LONG channel, LONG midiPort, SynthTrackStep* into) {
    std::unique_ptr<CUndoComposite> group =
        into && into->group ? std::move(into->group) : std::make_unique<CUndoComposite>(kInsertSynthTracksName);
    // Whatever the group already holds goes with the tracks when they cannot be made.
    const auto fail = [&](HRESULT hr) {
        group->Revert();
        return hr;
    };
    if (!m_seq || audioCount < 0 || midiCount < 0 || (synthInput != -1 && synthInput > -2)) return fail(E_INVALIDARG);
    LONG at = position;
    CProjectGraph* graph = GetProjectGraph();
    CNewTrackGroups groups(this);
    std::vector<LONG> made;
    if (FAILED(groups.FileBefore(group.get()))) return fail(E_OUTOFMEMORY);
    {
        // Only tracks fed from a synth pause the project's edits: the graph keeps running.
        CDocEditPause pause(synthInput != -1 ? m_seq : nullptr, CDocEditPause::kNotify | CDocEditPause::kGraphRuns);
        for (LONG i = 0; i < audioCount; ++i) {
            LONG id = -1;
            if (!AddTrack(group.get(), m_seq, at < 0 ? -1 : at++, TRUE, TRUE, &id)) return fail(E_FAIL);
            made.push_back(id);
            // A step of the group: redone, the track plays to the bus again.
            HRESULT hr = graph ? RouteOutputInGroup(this, id, outputBus, group.get()) : E_FAIL;
            if (SUCCEEDED(hr) && synthInput != -1)
                group->Add(CreateCmdFeedFromSynth(m_seq, id, synthInput - i, &hr));
            if (FAILED(hr)) return fail(hr);
            CTrack* track = nullptr;
            CSynthRack* rack = m_seq->GetSynthRack();
            std::u16string name;
            // Undo keeps the track itself aside, so what is set here comes back with a redo.
            if (synthInput != -1 && rack && SUCCEEDED(m_seq->GetTrackById(id, &track)) && track) {
                if (SUCCEEDED(rack->GetOutputName(synthInput - i, &name)) && !name.empty())
                    track->SetName(reinterpret_cast<LPCWSTR>(name.c_str()));
                track->GetStrip().SetVolume(kSynthTrackVolume);
                track->GetStrip().SetPan(0.5);
            }
        }
    }
    for (LONG i = 0; i < midiCount; ++i) {
        LONG id = -1;
        if (!AddTrack(group.get(), m_seq, at < 0 ? -1 : at++, FALSE, FALSE, &id, channel, midiPort)) return fail(E_FAIL);
        made.push_back(id);
        CTrack* track = nullptr;
        if (into && !into->midiName.IsEmpty() && SUCCEEDED(m_seq->GetTrackById(id, &track)) && track)
            track->SetName(into->midiName.GetString());
    }
    const std::vector<LONG> ids = made;
    if (const HRESULT hr = groups.FileAfter(std::move(made), group.get()); FAILED(hr)) return fail(hr);
    group->AddHint(kHintTrackRows, -1, 0, nullptr);
    if (!FileUndo(std::move(group))) return E_OUTOFMEMORY;
    for (LONG id : ids) NotifyViews(nullptr, kHintTrackAdded, id);
    NotifyViews(nullptr, kHintTrackRows, -1);
    if (synthInput != -1) NotifyViews(nullptr, kHintRoutingChanged, -1);
    SetModifiedFlag(TRUE);
    return S_OK;
}
