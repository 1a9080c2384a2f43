#include "app/TransportCommands.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <new>
#include <vector>

#include "app/AppTransport.h"
#include "app/LoopTakes.h"
#include "app/RecordDistribution.h"
#include "app/RecordingCommit.h"
#include "app/AudioEngineOpen.h"
#include "app/FenwirthApp.h"
#include "app/HardwareSwitch.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/views/panel/PanelView.h"
#include "commands/undo/AutomationRecordAction.h"
#include "commands/undo/RecordingAction.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/WipeAction.h"
#include "commands/UndoHistory.h"
#include "model/RecordStreams.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/AutomationIds.h"
#include "model/GroupSearch.h"
#include "model/ParamConnectionTemplate.h"
#include "platform/com/ComPtr.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/user/Input.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "seqengine/SeqClockManagers.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/SeqCore.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/TimerManager.h"

namespace {

// The project's word that says a stop places the now time (0 or 3), or that an outside clock
// was accepted (2: the now time stays, and the next play chooses 0 or 3 again).
constexpr LONG kPlayStateFollows = 0, kPlayStateOutsideClock = 2, kPlayStateFollowsAudio = 3;
constexpr LONG kHintRewindPosition = 35;

std::atomic<bool> g_playListLogged{false};

// The rewind position (where playback counts as started) is the time given; the views hear it.
void SetRewindPosition(CSeq* project, LONGLONG fixedTicks) {
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->StoreNowTime(fixedTicks);
    else project->SetPlayStartTime(fixedTicks);
}

// Some track plays or records audio: an audio track, not archived, that is armed or has a clip
// with events.
BOOL ProjectHasAudio(CSeq* project) {
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t || t->GetStrip().IsArchived() || t->GetStrip().GetOutput() >= 0)
            continue;
        if (t->GetStrip().GetRecordArm()) return TRUE;
        for (LONG c = 0; c < t->GetClipCount(); ++c)
            if (t->GetClipAt(c) && t->GetClipAt(c)->GetEventCount() > 0) return TRUE;
    }
    return FALSE;
}

constexpr LONG kHintLoopChanged = 1;
constexpr UINT kNoMidiInputText = 17218, kPassShortOfMemoryText = 17146, kUnheardEventsText = 17219;

void WarnShortOfMemory() {
    CString text;
    if (!text.LoadString(kPassShortOfMemoryText)) text = u"There is not enough memory to finish this.";
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
}

// With no MIDI input open a recording that takes MIDI only would take nothing: the user is told,
// and nothing starts.
BOOL RefuseMidiRecordWithoutInput(CSeq* project) {
    if (!project || !TakesNothingWithoutMidiInput(WhatARecordingTakes(project))) return FALSE;
    CString text;
    if (!text.LoadString(kNoMidiInputText)) text = u"No MIDI input is open.";
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
}

// Every clip of the project: the selected ones (none when selection is null) unmuted for this
// playback, the others muted for it.
void SetTemporaryMutes(CSeq* project, const CTrkEvtSelection* selection) {
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* t = nullptr;
        if (FAILED(project->GetTrack(i, &t)) || !t) continue;
        for (LONG c = 0; c < t->GetClipCount(); ++c) {
            CStream* clip = t->GetClipAt(c);
            if (!clip) continue;
            const BOOL mute = selection && !selection->IsStreamSelected(clip);
            clip->SetClipFlags(kClipFlagTempMute, mute ? kClipFlagTempMute : 0);
        }
    }
}

std::atomic<bool> g_shuttleStopLogged{false};

// Something follows the transport's position on its own: a synth in the rack, or a group holding
// a clip connection; groups that cannot be reached count as well. (The model keeps no tempo lock
// of its own, so that test never counts.)
BOOL SomethingPlaysAlong(CSeq* project) {
    int synths = 0;
    if (CSynthRack* rack = project->GetSynthRack(); rack && SUCCEEDED(rack->GetSynthCount(&synths)) && synths > 0)
        return TRUE;
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(project->GetAudioParamInterface(&groups)) || !groups) return TRUE;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    if (FAILED(FindGroupsByAttribute(groups.Get(), &CONN_TYPE_LEGACY_CLIP, &GUID_NULL, kNoContainerHandle, &GUID_NULL,
                                     &GUID_NULL, &GUID_NULL, &GUID_NULL, kAnyParamNumber, nullptr, &found, &count)))
        return TRUE;
    return count > 0 ? TRUE : FALSE;
}

// Whether the streams need the transport stopped to take new loop settings: they cannot say yet,
// so a change while something runs is made under a stop, which is always safe.
BOOL NeedsStopForShuttle() {
    LogAbsentOnce(g_shuttleStopLogged, g_sequencerEngineLog,
                  "loop settings while streaming: the streams cannot say whether they follow; the transport is stopped");
    return TRUE;
}

// The settings into the project; the sequencer takes the loop when it plays the project (FALSE
// while the audio engine cannot take it).
BOOL HandOverShuttle(CSeqEngineHost* host, CSeq* project, const CSeqShuttleProps& props) {
    if (host && host->GetEngineSeq() == project &&
        !host->SetLoopRegion(project, props.IsLoopInForce(), props.m_loopStart, props.m_loopEnd))
        return FALSE;
    const LONGLONG end = project->m_loop.m_loopEnd;
    project->m_loop.CopyFrom(props);
    // The sequencer's end kept one tick past a start it met or passed.
    if (host && host->GetEngineSeq() == project && props.IsLoopInForce()) {
        project->m_loop.m_loopEnd = end;
        project->m_loop.PublishLoop();
    }
    return TRUE;
}

void TellPlayListOfStop() {
    LogAbsentOnce(g_playListLogged, g_sequencerEngineLog, "play list absent: stops are not told to it");
}

}  // namespace

BOOL TakesNothingWithoutMidiInput(const RecordingTakes& takes) {
    return takes.midi && !takes.audio && GetMidiInDevCount() == 0 ? TRUE : FALSE;
}

RecordingTakes WhatARecordingTakes(CSeq* project) {
    RecordingTakes takes;
    BOOL armed = FALSE;
    const LONG count = project ? project->GetTrackCount(FALSE) : 0;
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track || !track->GetStrip().GetRecordArm()) continue;
        armed = TRUE;
        (track->IsAudioTrack() ? takes.audio : takes.midi) = TRUE;
    }
    if (project && !armed) takes.midi = TRUE;
    return takes;
}

BOOL CTransportCommands::IsTransportCommand(UINT id) {
    return id == kRecord || id == kPlay || id == kStopAndRewind || id == kStop || id == kPlayStop ||
           id == kPlayStopAlternate || id == kPlaySelection || id == kLoopToggle || id == kPreviousMarker ||
           id == kNextMarker || (id >= kFirstTempoRatio && id <= kLastTempoRatio) || id == kPanic ||
           id == kAutoPunch || id == kAutoPunchAlt || id == kPunchToSelection || id == kRecordOptions ||
           id == kAutomationRecordOptions || id == kAutoShuttleOptions ||
           id == kAudioEngine || id == kRecordAutomation || id == kArmAllAutomation || id == kDisarmAllAutomation ||
           id == kAutomationReadWrite || id == kAutomationSnapshot || id == kAutomationPunchToSelection ||
           id == kTransportBarSpare || id == kUndoLastTake;
}

BOOL CTransportCommands::IsPlaying() { return m_transport->IsPlaying(); }

void CTransportCommands::RefreshThruRoutes() {
    if (m_engine && m_engine->IsStarted())
        if (CSeqEngineHost* host = m_engine->Host()) host->RefreshThruRoutes();
}

void CTransportCommands::HearInputWhileStopped(CSeq* project, BOOL keepBound) {
    CSeqEngineHost* host = m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr;
    if (!project || !host || host->GetEngineSeq() == project || (keepBound && host->GetEngineSeq())) return;
    if (!IsPlaying() && !IsRecording() && !host->IsSequencerBusy()) host->SetEngineSeq(project, TRUE);
}

BOOL CTransportCommands::IsRecording() { return m_transport->IsPlaying() && m_transport->IsRecordingAnything(); }

BOOL CTransportCommands::BeginScrub(CSeq* project, LONG position) {
    if (!project || IsPlaying()) return FALSE;
    Choose(project);
    return m_transport->BeginScrub(position);
}

BOOL CTransportCommands::ScrubTo(LONG position) { return m_transport->ScrubTo(position); }

BOOL CTransportCommands::EndScrub() { return m_transport->EndScrub(); }

BOOL CTransportCommands::GetScrubPosition(LONGLONG* samples) { return m_transport->GetEnginePosition(samples); }

CSeq* CTransportCommands::PlayingProject() { return IsPlaying() ? m_transport->GetProject() : nullptr; }

void CTransportCommands::SetEchoCurrentTrack(LONG trackId) {
    m_echoTrack = trackId;
    if (m_engine && m_engine->IsStarted())
        if (CSeqEngineHost* host = m_engine->Host()) host->SetEchoCurrentTrack(trackId);
}

CTransportCommands* ProgramTransport() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->TransportCommands() : nullptr;
}

BOOL IsProgramPlaying() {
    CTransportCommands* t = ProgramTransport();
    return t && t->IsPlaying();
}

BOOL IsProgramRecording() {
    CTransportCommands* t = ProgramTransport();
    return t && t->IsRecording();
}

void CTransportCommands::SetTimeCodeNotify(HWND window, UINT message) {
    ISeqCore* core = m_engine ? m_engine->Core() : nullptr;
    if (!core) return;
    if (window) core->SetSyncNotify(window, message);
    else core->ClearSyncNotify();
}

void CTransportCommands::CloseMidiOutputs(BOOL close) {
    if (!m_engine || !m_engine->IsStarted()) return;
    if (close) CloseMidiOutDevices();
    else OpenMidiOutDevices();
}

// The project and the sequencer of a start: MIDI plays only through an engine that runs. The
// project takes the hardware at once.
void CTransportCommands::Choose(CSeq* active) {
    CHardwareSwitch* hardware = GetFenwirthApp() ? GetFenwirthApp()->HardwareSwitch() : nullptr;
    CFenwirthDoc* doc = active ? CFenwirthDoc::FromSeq(active) : nullptr;
    if (hardware && doc && !IsPlaying()) hardware->SetActiveEngineDocument(doc);
    m_transport->SetProject(active);
    m_transport->SetSequencer(m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr);
    // A sequencer started after the echo track was chosen hears of it now.
    if (m_echoTrack >= 0) SetEchoCurrentTrack(m_echoTrack);
}

BOOL CTransportCommands::IsStickyNow() const {
    if (m_stickyNow) return m_stickyNow();
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->Options().stickyNow : TRUE;
}

BOOL CTransportCommands::IsShiftHeld() const {
    if (m_shift) return m_shift();
    return GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE;
}

BOOL CTransportCommands::Play(CSeq* active) {
    if (!active) return FALSE;
    Choose(active);
    // A project that followed an outside clock places its now time at stops again.
    if (active->GetPlayState() == kPlayStateOutsideClock)
        active->SetPlayState(ProjectHasAudio(active) ? kPlayStateFollowsAudio : kPlayStateFollows);
    return m_transport->PlayFromNow();
}

void CTransportCommands::PlaceNowAfterStop(CSeq* project, BOOL alternate, BOOL engineStopped) {
    if (!project) return;
    const LONG state = project->GetPlayState();
    if (state != kPlayStateFollows && state != kPlayStateFollowsAudio) return;
    // With the sticky now time a stop goes back unless asked otherwise, or unless the engine had
    // stopped on its own already (the now time then shows where it did); without it, it stays.
    const BOOL keep = IsStickyNow() ? (alternate || engineStopped) : !alternate;
    if (keep) SetRewindPosition(project, project->GetNowTime());
    else project->Rewind();
}

void CTransportCommands::PlaceNowAfterEnd(CSeq* project) {
    if (!project) return;
    const LONG state = project->GetPlayState();
    if (state != kPlayStateFollows && state != kPlayStateFollowsAudio) return;
    if (IsStickyNow()) {
        project->Rewind();
    } else if (project->GetShuttleProps().m_rewindToLoopStart) {
        project->SetNowTime(CXTime(project->GetTimeServer(), project->GetShuttleProps().m_loopStart));
    } else {
        SetRewindPosition(project, project->GetNowTime());
    }
}

BOOL CTransportCommands::StopByUser(BOOL alternate) {
    CSeq* project = m_transport->GetProject();
    // Read before the stop, which clears it.
    CSeqEngineHost* host = m_transport->GetSequencer();
    const BOOL engineStopped = host && host->GetStopReason() == CSeqEngineHost::kStopByEngine ? TRUE : FALSE;
    const BOOL ok = m_transport->StopPlayback(FALSE);
    FileRecordedTakes();
    if (!EndPlaySelection()) PlaceNowAfterStop(project, alternate, engineStopped);
    TellPlayListOfStop();
    return ok;
}

void CTransportCommands::BeginAutomationRecord(CSeq* project) {
    EndAutomationRecord(TRUE);
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    if (!doc || !doc->IsAutomationRecordEnabled()) return;
    // Kept also when its capture fails: the end of the pass deletes it unfiled.
    CUndoAutomationRecord::Create(&m_automationPass, doc->GetSelection(), FALSE);
    m_automationProject = project;
}

void CTransportCommands::EndAutomationRecord(BOOL cancel) {
    CUndoAutomationRecord* pass = m_automationPass;
    m_automationPass = nullptr;
    if (!pass) return;
    // A pass whose project is no longer the transport's has nothing left to file.
    if (m_automationProject != m_transport->GetProject()) cancel = TRUE;
    m_automationProject = nullptr;
    FinishAutomationRecord(pass, cancel);
}

BOOL CTransportCommands::OpenReplaceRange(CSeq* project) {
    if (m_replaceProject != project) m_replaceRanges.clear();
    m_replaceProject = project;
    if (!project || !project->GetRecordMode() || project->IsAutoPunch()) return FALSE;
    try {
        m_replaceRanges.push_back({-1, project->GetNowTime(), CWipeRecRange::kOpenEnd});
        return TRUE;
    } catch (const std::bad_alloc&) {
        // Without the range the pass adds to what lies under it.
        return FALSE;
    }
}

void CTransportCommands::CloseReplaceRange() {
    if (m_replaceRanges.empty() || !m_replaceProject || m_replaceRanges.back().end != CWipeRecRange::kOpenEnd) return;
    m_replaceRanges.back().end = m_replaceProject->GetNowTime();
}

void CTransportCommands::MuteForRecording(CSeq* project) {
    UnmuteRecorded(TRUE);
    if (!project || !project->GetRecordMode() || project->IsAutoPunch()) return;
    m_recordMutedProject = project;
    // The armed tracks are the ones a pass records to: with none armed it records nowhere, and
    // no track is silenced for it.
    try {
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->GetStrip().GetRecordArm())
                m_recordMuted.push_back(track->GetId());
        }
    } catch (const std::bad_alloc&) {
        // The tracks listed so far are muted; the rest are heard under the pass.
    }
    for (const LONG id : m_recordMuted) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrackById(id, &track)) && track && !track->IsSystemTrack())
            track->GetStrip().SetMuteState(CStrip::kMuteTransport, 0);
    }
}

void CTransportCommands::ArmCurrentForPass(CSeq* project) {
    DisarmPassTrack();
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    CTrack* current = doc ? doc->GetTrack(doc->GetCurrentTrack()) : nullptr;
    if (!current || current->IsAudioTrack() || current->IsSystemTrack() || current->GetStrip().IsArchived()) return;
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->GetStrip().GetRecordArm()) return;
    }
    IStripInputFilter* filter = current->GetStrip().GetInputFilter();
    m_passArmedHadInput = filter && filter->HasAnyInput();
    current->SetRecordArm(TRUE);
    if (!current->GetStrip().GetRecordArm()) return;
    m_passArmedProject = project;
    m_passArmedTrack = current->GetId();
    doc->NotifyViews(nullptr, 6, m_passArmedTrack);
    doc->NotifyViews(nullptr, 8, m_passArmedTrack);
}

void CTransportCommands::DisarmPassTrack() {
    CSeq* project = m_passArmedProject;
    const LONG id = m_passArmedTrack;
    m_passArmedProject = nullptr;
    m_passArmedTrack = -1;
    // A project closed since took its track with it.
    CFenwirthDoc* doc = project && project == m_transport->GetProject() ? CFenwirthDoc::FromSeq(project) : nullptr;
    CTrack* track = doc ? doc->GetTrack(id) : nullptr;
    if (!track) return;
    track->SetRecordArm(FALSE);
    // The arm opened every MIDI input of a track that had none.
    if (IStripInputFilter* filter = track->GetStrip().GetInputFilter(); filter && !m_passArmedHadInput) filter->Reset();
    doc->NotifyViews(nullptr, 6, id);
    doc->NotifyViews(nullptr, 8, id);
}

void CTransportCommands::UnmuteRecorded(BOOL everyTrack) {
    std::vector<LONG> muted;
    muted.swap(m_recordMuted);
    CSeq* project = m_recordMutedProject;
    if (everyTrack) m_recordMutedProject = nullptr;
    // A project closed since took its marks with it.
    if (!project || project != m_transport->GetProject()) return;
    auto unmute = [](CTrack* track) {
        if (track && (track->GetStrip().GetMuteBits() & CStrip::kMuteTransport))
            track->GetStrip().SetMuteState(0, CStrip::kMuteTransport);
    };
    if (!everyTrack) {
        for (const LONG id : muted) {
            CTrack* track = nullptr;
            if (SUCCEEDED(project->GetTrackById(id, &track))) unmute(track);
        }
        return;
    }
    for (LONG i = 0; i < project->GetTrackCount(TRUE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track))) unmute(track);
    }
}

void CTransportCommands::FilePass(CFenwirthDoc* doc, const std::vector<CStream*>& takes) {
    std::vector<CWipeRecRange> ranges;
    ranges.swap(m_replaceRanges);
    if (doc->GetSeq() != m_replaceProject) ranges.clear();
    // The track windows split the rows of the tracks whose takes went to lanes.
    std::vector<LONG> laned;
    std::vector<CStream*> filed;
    LONG unheard = 0;
    CProgramLiveInput* input = m_engine ? m_engine->LiveInput() : nullptr;
    // A rack synth's own input stays with the tracks playing it, unless it is echoed to all.
    CRecorderEventSources sources(doc->GetSeq(), input ? input->GetRecordStreams() : nullptr);
    const BOOL split = input && !m_engine->EchoesPlugInInputToAllTracks();
    const BOOL whole = FileRecordingPass(doc, takes, ranges, &laned, &filed, &unheard, split ? &sources : nullptr);
    // The recorder lists the takes the armed tracks got of its captures.
    if (input) {
        filed.erase(std::remove_if(filed.begin(), filed.end(),
                                   [&](CStream* t) { return std::find(takes.begin(), takes.end(), t) != takes.end(); }),
                    filed.end());
        input->GetRecordStreams()->ListFiledTakes(filed);
    }
    for (const LONG id : laned) doc->NotifyViews(nullptr, kHintTakeLanes, id);
    if (!whole) WarnShortOfMemory();
    if (unheard > 0) {
        // Nothing played is dropped: the user learns why some of it is not where the filters say.
        CString text;
        if (!text.LoadString(kUnheardEventsText))
            text = u"Some recorded events pass no armed track's MIDI input filter; they were kept on the track that recorded them.";
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
    }
}

void CTransportCommands::FileRecordedTakes() {
    // Panels commit what their gestures recorded during the playback that stopped.
    CPanelView::CommitAllRecordings();
    // The track armed for the pass is disarmed once its takes are filed.
    struct Disarm {
        CTransportCommands* self;
        ~Disarm() { self->DisarmPassTrack(); }
    } disarm{this};
    // Whatever becomes of the pass, its ranges are spent: none may reach the next one.
    struct SpendRanges {
        std::vector<CWipeRecRange>& ranges;
        ~SpendRanges() { ranges.clear(); }
    } spend{m_replaceRanges};
    m_automationRecording = FALSE;
    EndAutomationRecord(FALSE);
    CloseReplaceRange();
    UnmuteRecorded(TRUE);
    std::vector<CStream*> takes;
    try {
        if (m_engine)
            if (CProgramLiveInput* input = m_engine->LiveInput()) input->GetRecordStreams()->HandOverFinishedTakes(&takes);
        m_transport->HandOverAudioTakes(&takes);
    } catch (const std::bad_alloc&) {
        // The takes stay in their tracks, without an undo step.
        WarnShortOfMemory();
        return;
    }
    if (takes.empty()) return;
    // Only takes that are clips of the transport's project now: one handed over late may belong
    // to a project closed since, and is not touched.
    CSeq* project = m_transport->GetProject();
    if (!project) return;
    std::set<CStream*> clips;
    try {
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(project->GetTrack(i, &track)) || !track) continue;
            for (LONG c = 0; c < track->GetClipCount(); ++c) clips.insert(track->GetClipAt(c));
        }
    } catch (const std::bad_alloc&) {
        WarnShortOfMemory();
        return;
    }
    takes.erase(std::remove_if(takes.begin(), takes.end(), [&](CStream* t) { return clips.count(t) == 0; }), takes.end());
    if (takes.empty()) return;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (doc) FilePass(doc, takes);
}

BOOL CTransportCommands::ApplyShuttleProps(CSeq* project, const CSeqShuttleProps& props) {
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    if (!doc) return FALSE;
    if (m_transport->IsRecordingAnything() && SomethingPlaysAlong(project)) return FALSE;
    LONGLONG now = project->GetNowTime();
    CSeqEngineHost* host = m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr;
    const BOOL engineProject = host && host->GetEngineSeq() == project;
    CRenderEngineRef render(RenderGateOf(doc->GetAudioEngine()));
    LONG state = CRenderEngine::kStopped;
    const BOOL streaming = render && SUCCEEDED(render->GetState(&state)) && state != CRenderEngine::kStopped;
    const BOOL running = IsPlaying() || streaming;
    const BOOL loopWasOn = project->GetShuttleProps().IsLoopInForce();
    const BOOL loopOn = props.IsLoopInForce();
    const BOOL pastLoopEnd = loopOn && now >= props.m_loopEnd;
    if (pastLoopEnd) now = props.m_loopStart;
    const CXTime loopStart(project->GetTimeServer(), props.m_loopStart);
    if (!engineProject || !running ||
        (!HasSelfPlayingSynth(project) && !(loopWasOn && loopOn) && !NeedsStopForShuttle())) {
        BOOL handed = FALSE;
        if (loopWasOn == loopOn) {
            // The graph is held only where the engines stream this project.
            CGraphEditHold hold(engineProject && streaming ? doc->GetProjectGraph() : nullptr, 6);
            CDocEditPause pause(project, CDocEditPause::kNotify);
            handed = HandOverShuttle(host, project, props);
        } else {
            CDocEditPause pause(project, CDocEditPause::kNotify);
            handed = HandOverShuttle(host, project, props);
        }
        if (handed) {
            if (pastLoopEnd) doc->SetNowTime(loopStart);
            return TRUE;
        }
    }
    // What plays is stopped around the change and starts again from the kept time.
    CTransportStopForEdit stop(project);
    project->SetNowTime(CXTime(project->GetTimeServer(), now));
    return HandOverShuttle(host, project, props);
}

BOOL CTransportCommands::PlaySelection(CSeq* active) {
    CFenwirthDoc* doc = active ? CFenwirthDoc::FromSeq(active) : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection || selection->IsEmpty()) return FALSE;
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    SetTemporaryMutes(active, selection);
    m_playSelection = active;
    m_savedShuttle.CopyFrom(active->GetShuttleProps());
    // Once over the range: the loop's region on, its repeat off, ending back at its start.
    CSeqShuttleProps once;
    once.CopyFrom(m_savedShuttle);
    once.m_loopEnable = TRUE;
    once.m_rewindToLoopStart = TRUE;
    once.m_loopArmed = FALSE;
    once.m_loopStart = from;
    once.m_loopEnd = thru;
    ApplyShuttleProps(active, once);
    doc->NotifyViews(nullptr, kHintLoopChanged, -1);
    doc->SetNowTime(CXTime(active->GetTimeServer(), from));
    if (Play(active)) return TRUE;
    EndPlaySelection();
    return FALSE;
}

BOOL CTransportCommands::EndPlaySelection() {
    CSeq* project = m_playSelection;
    if (!project) return FALSE;
    m_playSelection = nullptr;
    SetTemporaryMutes(project, nullptr);
    ApplyShuttleProps(project, m_savedShuttle);
    project->Rewind();
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->NotifyViews(nullptr, kHintLoopChanged, -1);
    return TRUE;
}

BOOL CTransportCommands::Execute(UINT id, CSeq* active) {
    const BOOL playing = IsPlaying();
    // While playing the commands act on the project the sequencer plays.
    if (playing && m_transport->GetSequencer())
        if (CSeq* bound = m_transport->GetSequencer()->GetEngineSeq()) m_transport->SetProject(bound);
    switch (id) {
    case kPlay:
    case kPlayStop:
        return playing ? StopByUser(FALSE) : Play(active);
    case kStop:
        return playing ? StopByUser(FALSE) : FALSE;
    case kPlayStopAlternate:
        return playing ? StopByUser(TRUE) : Play(active);
    case kStopAndRewind:
        return StopAndRewind(playing, active);
    case kPlaySelection:
        return playing ? StopByUser(FALSE) : PlaySelection(active);
    case kLoopToggle:
    case kPreviousMarker:
    case kNextMarker:
    case kPanic:
    case kPunchToSelection:
    case kRecordOptions:
    case kAutomationRecordOptions:
    case kAutoShuttleOptions:
    case kAudioEngine:
    case kArmAllAutomation:
    case kDisarmAllAutomation:
    case kAutomationReadWrite:
    case kAutomationSnapshot:
    case kAutomationPunchToSelection:
    case kUndoLastTake:
        return ExecuteOption(id, playing ? m_transport->GetProject() : active);
    case kRecordAutomation:
        // The active project's, which a stop leaves as the transport's.
        return ExecuteOption(id, active);
    case kAutoPunch:
    case kAutoPunchAlt:
        // The active project's, as the menu shows it.
        return ExecuteOption(id, active);
    case kRecord:
        // While playing, recording starts and ends with playback going on, as often as asked: each
        // time a new take.
        if (m_transport->IsTaking()) {
            if (!m_transport->EndMidiRecording()) return StopByUser(FALSE);
            CloseReplaceRange();
            UnmuteRecorded(FALSE);
            return TRUE;
        }
        if (playing) {
            if (RefuseMidiRecordWithoutInput(m_transport->GetProject())) return FALSE;
            ArmCurrentForPass(m_transport->GetProject());
            const BOOL opened = OpenReplaceRange(m_transport->GetProject());
            MuteForRecording(m_transport->GetProject());
            if (m_transport->BeginMidiRecording()) return TRUE;
            UnmuteRecorded(TRUE);
            DisarmPassTrack();
            // Only the range this punch opened goes (none opens outside replace mode).
            if (opened) m_replaceRanges.pop_back();
            return FALSE;
        }
        if (!active || RefuseMidiRecordWithoutInput(active)) return FALSE;
        Choose(active);
        BeginAutomationRecord(active);
        ArmCurrentForPass(active);
        OpenReplaceRange(active);
        MuteForRecording(active);
        if (m_transport->RecordFromNow()) return TRUE;
        UnmuteRecorded(TRUE);
        DisarmPassTrack();
        EndAutomationRecord(TRUE);
        m_replaceRanges.clear();
        return FALSE;
    default:
        if (id >= kFirstTempoRatio && id <= kLastTempoRatio) return ExecuteOption(id, playing ? m_transport->GetProject() : active);
        return FALSE;
    }
}

BOOL CTransportCommands::StopAndRewind(BOOL playing, CSeq* active) {
    if (!playing) {
        if (!active) return FALSE;
        Choose(active);
    }
    const BOOL ok = playing ? StopByUser(FALSE) : m_transport->StopPlayback(FALSE);
    FileRecordedTakes();
    CSeq* project = m_transport->GetProject();
    if (!project) return ok;
    // A stop with the sticky now time has gone back already.
    if (!(playing && IsStickyNow())) project->Rewind();
    if (project->GetNowTime() != project->GetPlayStartTime()) SetRewindPosition(project, project->GetNowTime());
    // Shift with the loop armed goes round again from the start.
    if (project->GetShuttleProps().m_loopArmed && IsShiftHeld()) {
        Choose(project);
        return m_transport->PlayFromNow() && ok;
    }
    return ok;
}

BOOL CTransportCommands::IsEnabled(UINT id, CSeq* active) {
    switch (id) {
    case kStop: return IsPlaying();
    case kPlay:
    case kPlayStop:
    case kPlayStopAlternate:
    case kStopAndRewind:
    case kRecord: return active || IsPlaying() ? TRUE : FALSE;
    case kPlaySelection: {
        if (IsPlaying()) return TRUE;
        CFenwirthDoc* doc = active ? CFenwirthDoc::FromSeq(active) : nullptr;
        return doc && doc->GetSelection() && !doc->GetSelection()->IsEmpty() ? TRUE : FALSE;
    }
    case kAutoPunch:
    case kAutoPunchAlt:
    case kRecordAutomation: return IsOptionEnabled(id, active);
    default: return IsOptionEnabled(id, IsPlaying() ? m_transport->GetProject() : active);
    }
}

BOOL CTransportCommands::IsChecked(UINT id, CSeq* active) {
    if (id == kAutoPunch || id == kAutoPunchAlt || id == kRecordAutomation) return IsOptionChecked(id, active);
    if (IsOptionChecked(id, IsPlaying() ? m_transport->GetProject() : active)) return TRUE;
    if (id == kRecord) return m_transport->IsTaking();
    if (id == kPlay || id == kPlayStop || id == kPlayStopAlternate || id == kPlaySelection) return IsPlaying();
    return FALSE;
}

BOOL CTransportCommands::GetPlayingTick(LONG* tick) {
    CSeqEngineHost* host = m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr;
    if (!host || !host->IsPlaying()) return FALSE;
    if (tick) *tick = host->GetCurrentTick();
    return TRUE;
}

BOOL CTransportCommands::Idle() {
    // The picture a halt on the audio thread asked for.
    if (m_engine && m_engine->IsStarted())
        if (CSeqClockManagers* clocks = m_engine->Clocks()) clocks->Managers().GetTimeAdvise()->RefreshVideoIfDue();
    if (!m_transport->Idle()) return FALSE;
    FileRecordedTakes();
    if (!EndPlaySelection()) PlaceNowAfterEnd(m_transport->GetProject());
    TellPlayListOfStop();
    return TRUE;
}
