#include "app/TransportCommands.h"

#include <atomic>

#include "app/AppTransport.h"
#include "app/FenwirthApp.h"
#include "app/ProgramSeqEngine.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/TrkEvtSelection.h"
#include "model/ClipObject.h"
#include "foundation/DebugLog.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/user/Input.h"
#include "seqengine/SeqEngineHost.h"

namespace {

// The project's word that says a stop places the now time (0 or 3), or that an outside clock
// was accepted (2: the now time stays, and the next play chooses 0 or 3 again).
constexpr LONG kPlayStateFollows = 0, kPlayStateOutsideClock = 2, kPlayStateFollowsAudio = 3;
constexpr LONG kHintRewindPosition = 35;

std::atomic<bool> g_playListLogged{false};
std::atomic<bool> g_stopReasonLogged{false};

// The rewind position (where playback counts as started) is the time given; the views hear it.
void SetRewindPosition(CSeq* project, LONGLONG fixedTicks) {
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->StoreNowTime(fixedTicks);
    else project->SetPlayStartTime(fixedTicks);
}

// The sequencer keeps no word saying why it stopped by itself, so a stop is always the user's.
BOOL EngineStoppedForItsOwnReason() {
    LogAbsentOnce(g_stopReasonLogged, g_sequencerEngineLog,
                  "sequencer stop reason absent: every stop counts as asked for by the user");
    return FALSE;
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

// The loop and now-time settings of a project that does not play replaced, inside an edit pause
// that keeps the engines off the project meanwhile. Nothing for a project without a document.
void ApplyShuttleProps(CSeq* project, const CSeqShuttleProps& props) {
    if (!CFenwirthDoc::FromSeq(project)) return;
    CDocEditPause pause(project, CDocEditPause::kNotify);
    project->m_loop.CopyFrom(props);
}

void TellPlayListOfStop() {
    LogAbsentOnce(g_playListLogged, g_sequencerEngineLog, "play list absent: stops are not told to it");
}

}  // namespace

BOOL CTransportCommands::IsTransportCommand(UINT id) {
    return id == kRecord || id == kPlay || id == kStopAndRewind || id == kStop || id == kPlayStop ||
           id == kPlayStopAlternate || id == kPlaySelection;
}

BOOL CTransportCommands::IsPlaying() { return m_transport->IsPlaying(); }

// The project and the sequencer of a start: MIDI plays only through an engine that runs.
void CTransportCommands::Choose(CSeq* active) {
    m_transport->SetProject(active);
    m_transport->SetSequencer(m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr);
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

void CTransportCommands::PlaceNowAfterStop(CSeq* project, BOOL alternate) {
    if (!project) return;
    const LONG state = project->GetPlayState();
    if (state != kPlayStateFollows && state != kPlayStateFollowsAudio) return;
    // With the sticky now time a stop goes back unless asked otherwise; without it, it stays.
    const BOOL keep = IsStickyNow() ? (alternate || EngineStoppedForItsOwnReason()) : !alternate;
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
    const BOOL ok = m_transport->StopPlayback(FALSE);
    if (!EndPlaySelection()) PlaceNowAfterStop(project, alternate);
    TellPlayListOfStop();
    return ok;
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
    case kRecord:
        // While playing, recording starts and ends with playback going on; an audio recording
        // ends with the transport.
        if (m_transport->IsRecordingAnything())
            return m_transport->EndMidiRecording() ? TRUE : StopByUser(FALSE);
        if (playing) return m_transport->BeginMidiRecording();
        if (!active) return FALSE;
        Choose(active);
        return m_transport->RecordFromNow();
    default:
        return FALSE;
    }
}

BOOL CTransportCommands::StopAndRewind(BOOL playing, CSeq* active) {
    if (!playing) {
        if (!active) return FALSE;
        Choose(active);
    }
    const BOOL ok = playing ? StopByUser(FALSE) : m_transport->StopPlayback(FALSE);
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
    default: return FALSE;
    }
}

BOOL CTransportCommands::IsChecked(UINT id) {
    if (id == kRecord) return m_transport->IsRecordingAnything();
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
    if (!m_transport->Idle()) return FALSE;
    if (!EndPlaySelection()) PlaceNowAfterEnd(m_transport->GetProject());
    TellPlayListOfStop();
    return TRUE;
}
