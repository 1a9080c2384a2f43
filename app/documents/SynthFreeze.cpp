/*
 * Freezes and thaws soft synths as one undoable command, made of a track command for each
 * soft-synth track plus changes to the synth rack and the effects chains' bypass. Create walks the
 * selection to collect ids, saves the rack and bypass states, runs the track commands and then
 * applies the new state. Undo and redo step the group of track commands first and set the synths
 * afterwards. Tracks and synths are kept by id and looked up again at each use.
 */
#include "app/documents/SynthFreeze.h"

#include <new>
#include <vector>

#include "app/EditGuards.h"
#include "audio/engine/Interfaces.h"
#include "foundation/AutomationTypeLib.h"
#include "commands/EditDocument.h"
#include "commands/WaitCursor.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/FreezePersist.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"

namespace {

constexpr LONG kSynthFreezeStripHint = 6;

}  // namespace

// Goes from the track to the ids of its synths, then back to the tracks that drive them, and keeps
// the audio tracks with a synth source. The set is ordered by pointer, so the project's track
// order has to decide between several.
CTrack* FindSynthTrackOfTrack(CTrack* track) {
    CSeq* project = track ? track->GetProject() : nullptr;
    std::set<GUID> targets;
    if (!project || track->CollectSynthTargets(&targets, TRUE) != S_OK) return nullptr;
    std::set<CTrack*> tracks;
    if (project->CollectTracksDriving(&tracks, targets, -1, TRUE) != S_OK) return nullptr;
    CTrack* found = nullptr;
    // In display order, the last one.
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &t)) && t && tracks.count(t) && t->IsAudioTrack() && t->HasSynthSource())
            found = t;
    }
    return found;
}

// Holds the synth track's own id even when the lookup of its synths fails. Other audio tracks on
// the same synths stay out; the result is empty only without a track or its project.
std::set<LONG> SynthTrackGroup(CTrack* synthTrack) {
    std::set<LONG> ids;
    CSeq* project = synthTrack ? synthTrack->GetProject() : nullptr;
    if (!project) return ids;
    ids.insert(synthTrack->GetId());
    std::set<GUID> targets;
    std::set<CTrack*> tracks;
    if (synthTrack->CollectSynthTargets(&targets, TRUE) == S_OK &&
        project->CollectTracksDriving(&tracks, targets, -1, TRUE) == S_OK)
        for (CTrack* t : tracks)
            if (!t->IsAudioTrack()) ids.insert(t->GetId());
    return ids;
}

// The selection must be valid and have a project, which both Create methods check. The group is
// null when memory runs out, and Run tests for that. The release and hide choices are read once
// here, so a redo repeats them even if the options have changed since.
CSynthFreezeBase::CSynthFreezeBase(CTrkEvtSelection* selection, ISynthFreezeHost* host, BOOL full)
    : m_project(selection->GetProject()), m_document(selection->GetDocument()), m_host(host), m_full(full) {
    m_group.reset(new (std::nothrow) CUndoComposite(0));
    m_release = host && host->ReleasesFrozenSynths() ? TRUE : FALSE;
    m_hideMidiTracks = GetFreezeOptions().hideMidiTracks;
}

CSynthFreezeBase::~CSynthFreezeBase() = default;

// Every walked track goes into m_trackIds, from which the MIDI strips are found later. Only audio
// tracks with a synth source add to m_synthIds and m_synthTracks, which drive everything else.
int CSynthFreezeBase::OnTrack(CTrkEvtSelection* selection, CTrack* track) {
    (void)selection;
    const LONG id = track->GetId();
    m_trackIds.insert(id);
    if (track->IsAudioTrack() && track->HasSynthSource()) {
        std::set<GUID> targets;
        if (SUCCEEDED(track->CollectSynthTargets(&targets, TRUE))) m_synthIds.insert(targets.begin(), targets.end());
        m_synthTracks.insert(id);
        IParamConnectionGroups* groups = nullptr;
        if (m_clearWavePreview && SUCCEEDED(m_project->GetAudioParamInterface(&groups)) && groups) {
            CFreezePersist::SetTrackParamValue(groups, &CONTAINER_TRACK, &PARAMTYPE_WavePreview, 0.0, id);
            groups->Release();
        }
    }
    return kWalkContinue;
}

// Each command gets a temporary selection of its own, covering one synth track and its MIDI
// tracks. On FALSE the commands added so far stay in the group, and Run reverts them.
BOOL CSynthFreezeBase::RunTrackCommands(IFreezeRenderer* renderer) {
    for (const LONG id : m_synthTracks) {
        CTrack* track = nullptr;
        if (FAILED(m_project->GetTrackById(id, &track)) || !track) return FALSE;
        const std::set<LONG> group = SynthTrackGroup(track);
        CTrkEvtSelection temporary(m_project, nullptr, m_document);
        SelectFreezeMaterial(&temporary, {group.begin(), group.end()});
        std::unique_ptr<CUndoAction> command = MakeTrackCommand(&temporary, renderer);
        if (!command || !m_group->Add(std::move(command))) return FALSE;
    }
    return TRUE;
}

// A synth the rack does not hold, or a chain whose bypass cannot be read, gets no saved entry, so
// RestoreStates leaves it alone instead of applying a default.
void CSynthFreezeBase::SaveStates() {
    CSynthRack* rack = m_project->GetSynthRack();
    for (const GUID& id : m_synthIds) {
        const int i = rack ? rack->FindSynthById(&id) : -1;
        if (i < 0) continue;
        EntryState state;
        rack->GetFreezeState(i, &state.freeze);
        state.connected = rack->IsSynthConnected(i) == S_OK ? TRUE : FALSE;
        state.unloaded = rack->IsSynthUnloaded(i);
        m_savedEntries[id] = state;
    }
    for (const LONG id : m_synthTracks) {
        BOOL bypassed = FALSE;
        if (m_host && SUCCEEDED(m_host->GetTrackChainBypass(id, &bypassed))) m_savedBypass[id] = bypassed;
    }
}

// The plug-in is loaded or unloaded only where the rack differs from the wanted state, so applying
// the same state twice does not reload it. The connection is set last, once the entry is loaded or
// let go.
void CSynthFreezeBase::ApplyEntry(int i, const EntryState& state) {
    CSynthRack* rack = m_project->GetSynthRack();
    rack->SetFreezeState(i, state.freeze);
    if (!state.unloaded && rack->IsSynthUnloaded(i)) rack->ReloadSynth(i);
    else if (state.unloaded && !rack->IsSynthUnloaded(i)) rack->UnloadSynth(i);
    // A ReWire device is suspended in state 1 and resumed in states 0 and 2.
    if (rack->IsReWireDevice(i) == S_OK) rack->SetReWireSuspended(i, state.freeze == 1 ? TRUE : FALSE);
    rack->SetSynthConnected(i, state.connected);
}

// Leaves the saved maps as they are, so it can run again after every undo.
void CSynthFreezeBase::RestoreStates() {
    CSynthRack* rack = m_project->GetSynthRack();
    // The chains first: a chain that plays again takes its synths' entries back into playback.
    for (const auto& [id, bypassed] : m_savedBypass)
        if (m_host) m_host->SetTrackChainBypass(id, bypassed);
    for (const auto& [id, state] : m_savedEntries) {
        const int i = rack ? rack->FindSynthById(&id) : -1;
        if (i >= 0) ApplyEntry(i, state);
    }
    TellViews();
}

// With state 1 and m_release TRUE, each entry becomes freeze 1, disconnected and unloaded, and
// then the chains are bypassed. With state 2, the first loop sets only the freeze state, the
// chains play again, and the last loop loads and connects the entries.
void CSynthFreezeBase::ApplySynthFreezeState(DWORD state) {
    CSynthRack* rack = m_project->GetSynthRack();
    const BOOL frozen = state == 1 ? TRUE : FALSE;
    EntryState entry;
    entry.freeze = state;
    entry.connected = !frozen;
    entry.unloaded = frozen && m_release;
    // Frozen: the entries out of playback before the chains are bypassed; else the entries
    // unfrozen first, so that the chains that play again may take them back.
    for (const GUID& id : m_synthIds) {
        const int i = rack ? rack->FindSynthById(&id) : -1;
        if (i < 0) continue;
        if (frozen) ApplyEntry(i, entry);
        else rack->SetFreezeState(i, state);
    }
    for (const LONG id : m_synthTracks)
        if (m_host) m_host->SetTrackChainBypass(id, frozen);
    for (const GUID& id : m_synthIds) {
        // While frozen the index stays -1, as the first loop has already applied the entries.
        const int i = rack && !frozen ? rack->FindSynthById(&id) : -1;
        if (i >= 0) ApplyEntry(i, entry);
    }
    TellViews();
}

BOOL CSynthFreezeBase::TracksPresent() const {
    for (const LONG id : m_synthTracks)
        if (!m_project->HasTrackId(id)) return FALSE;
    return TRUE;
}

void CSynthFreezeBase::ShowMidiTracks(BOOL show) {
    if (!m_host) return;
    std::set<LONG> midi;
    for (const LONG id : m_trackIds) {
        CTrack* track = nullptr;
        // A walked track whose id no longer resolves is passed over.
        if (SUCCEEDED(m_project->GetTrackById(id, &track)) && track && !track->IsAudioTrack()) midi.insert(id);
    }
    if (!midi.empty()) m_host->ShowTrackStrips(midi, show);
}

void CSynthFreezeBase::HideMidiTracksIfChosen() {
    if (m_hideMidiTracks) ShowMidiTracks(FALSE);
}

void CSynthFreezeBase::TellViews() {
    if (!m_document) return;
    for (const LONG id : m_synthTracks) m_document->OnEditHint(kSynthFreezeStripHint, id);
}

// Refuses when the group could not be allocated, the walk fails or no soft-synth track was found.
// SaveStates has to come before the track commands, because both the rollback here and a later
// undo restore from what it saved.
BOOL CSynthFreezeBase::Run(CTrkEvtSelection* selection, IFreezeRenderer* renderer, DWORD state) {
    if (!m_group || !selection->ForEachTrack(this) || m_synthTracks.empty()) return FALSE;
    CWaitCursorScope wait;
    CTransportStopForEdit stopped(m_project);
    SaveStates();
    if (!RunTrackCommands(renderer)) {
        // The track commands already made are taken back, the synths and chains as they were.
        m_group->Revert();
        RestoreStates();
        return FALSE;
    }
    // Comes after the track commands: a full freeze renders the synths through them, and a frozen
    // entry is out of playback.
    ApplySynthFreezeState(state);
    m_state = kDone;
    return TRUE;
}

// ---- Freeze -------------------------------------------------------------------------------------

std::unique_ptr<CCmdFreezeSynths> CCmdFreezeSynths::Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                           ISynthFreezeHost* host, BOOL full) {
    if (!selection || !selection->GetProject()) return nullptr;
    std::unique_ptr<CCmdFreezeSynths> command(new (std::nothrow) CCmdFreezeSynths(selection, host, full));
    // Set before Run, whose walk of the tracks reads it.
    if (command) command->m_clearWavePreview = TRUE;
    if (command && !command->Run(selection, renderer, 1)) command.reset();
    if (command) command->HideMidiTracksIfChosen();
    // Reached on failure too; only a null selection or one without a project returns earlier.
    selection->Clear();
    return command;
}

std::unique_ptr<CUndoAction> CCmdFreezeSynths::MakeTrackCommand(CTrkEvtSelection* selection,
                                                                IFreezeRenderer* renderer) {
    return CCmdFreezeTracks::Create(selection, renderer, m_full);
}

CString CCmdFreezeSynths::GetName() {
    CString name;
    name.LoadString(kCmdFreezeSynths);
    return name;
}

BOOL CCmdFreezeSynths::Undo() {
    // A track gone since: nothing is stepped, so that no track command is stepped twice.
    if (m_state != kDone || !TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    // When the group cannot be stepped, the synths, the strips and m_state all stay as they are.
    if (!m_group->Undo()) return FALSE;
    // A full freeze taken back leaves the synths as they were; a quick refreeze is unfrozen again.
    if (m_full) RestoreStates();
    else ApplySynthFreezeState(2);
    // The strips are shown whether or not the freeze hid them.
    ShowMidiTracks(TRUE);
    m_state = kUndone;
    return TRUE;
}

// Saves nothing anew: the states from the first run remain the ones a later undo of a full freeze
// restores.
BOOL CCmdFreezeSynths::Redo() {
    if (m_state != kUndone || !TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    if (!m_group->Redo()) return FALSE;
    ApplySynthFreezeState(1);
    HideMidiTracksIfChosen();
    m_state = kDone;
    return TRUE;
}

// ---- Thaw ---------------------------------------------------------------------------------------

std::unique_ptr<CCmdThawSynths> CCmdThawSynths::Create(CTrkEvtSelection* selection, IFreezeRenderer* renderer,
                                                       ISynthFreezeHost* host, BOOL full) {
    if (!selection || !selection->GetProject()) return nullptr;
    std::unique_ptr<CCmdThawSynths> command(new (std::nothrow) CCmdThawSynths(selection, host, full));
    // A full thaw ends in state 0, a quick one in state 2. Unlike the freeze, the selection is not
    // cleared.
    if (command && !command->Run(selection, renderer, full ? 0 : 2)) command.reset();
    if (command) command->ShowMidiTracks(TRUE);
    return command;
}

std::unique_ptr<CUndoAction> CCmdThawSynths::MakeTrackCommand(CTrkEvtSelection* selection, IFreezeRenderer* renderer) {
    return CCmdThawTracks::Create(selection, renderer, m_full);
}

CString CCmdThawSynths::GetName() {
    CString name;
    name.LoadString(m_full ? kCmdThawSynths : kCmdQuickUnfreezeSynths);
    return name;
}

// Both variants return to the states saved before the thaw, so no state number is needed here. The
// MIDI strips are hidden again only if the options said so when the command was made.
BOOL CCmdThawSynths::Undo() {
    if (m_state != kDone || !TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    if (!m_group->Undo()) return FALSE;
    RestoreStates();
    HideMidiTracksIfChosen();
    m_state = kUndone;
    return TRUE;
}

BOOL CCmdThawSynths::Redo() {
    if (m_state != kUndone || !TracksPresent()) return FALSE;
    CDocEditPause pause(m_project, CDocEditPause::kNotify);
    if (!m_group->Redo()) return FALSE;
    // The same choice as in Create: 0 for a full thaw, 2 for a quick one.
    ApplySynthFreezeState(m_full ? 0 : 2);
    ShowMidiTracks(TRUE);
    m_state = kDone;
    return TRUE;
}
