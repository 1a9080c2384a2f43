// The transport's option commands: the loop switch, the marker jumps, the tempo map's timer
// ratios and the panic. None changes a recording setting while recording.
#include "app/TransportCommands.h"

#include <algorithm>

#include "app/AppTransport.h"
#include "app/SinglePropDlg.h"
#include "app/ProgramLiveInput.h"
#include "app/ProgramSeqEngine.h"
#include "app/ProjectEngineObjects.h"
#include "app/RecordModeDlg.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/ProjectTimeHost.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/AutomationRecordAction.h"
#include "commands/undo/UndoGroups.h"
#include "foundation/props/PropFixed.h"
#include "model/MarkerMap.h"
#include "model/RecordStreams.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/SeqEngineSettings.h"
#include "model/SeqSettingsRecords.h"
#include "model/TempoMap.h"
#include "model/XTime.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "seqengine/SeqEngineHost.h"

namespace {

constexpr LONG kHintAll = 1;
// The tracks' display, and their record arming.
constexpr LONG kHintTracks = 6, kHintArm = 8;
constexpr UINT kLastTakeUndone = 17205;
constexpr UINT kRatioCaption = 16622, kRatioPrompt = 16623, kRatioHelp = 526;
// A quarter note in ticks: a jump back while playing looks this far behind the now time, so that
// the marker just passed is skipped.
constexpr LONGLONG kPlayingLookBack = 960LL << 16;

// Some track of the project is armed to record.
BOOL HasArmedTrack(CSeq* project) {
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->GetStrip().GetRecordArm()) return TRUE;
    }
    return FALSE;
}

}  // namespace

// Each command returns TRUE when it was carried out and FALSE when it was refused, failed or
// cancelled in its dialog. An id that the switch does not know falls through to the tempo ratios
// below it.
BOOL CTransportCommands::ExecuteOption(UINT id, CSeq* project) {
    switch (id) {
    case kLoopToggle: return ToggleLoop(project);
    case kPreviousMarker: return JumpToMarker(project, FALSE);
    case kNextMarker: return JumpToMarker(project, TRUE);
    case kPanic: return Panic();
    case kPunchToSelection: return PunchToSelection(project);
    case kRecordOptions: return RecordOptions(project);
    case kAutomationRecordOptions:
        // The enabled test stands here because the call behind it is not one of the option methods
        // that begin with that test themselves.
        return IsOptionEnabled(id, project) && EditAutomationRecordOptions(project, AfxGetMainWnd());
    case kAutomationPunchToSelection: return AutomationPunchToSelection(project);
    case kUndoLastTake: return UndoLastTake();
    case kAutoShuttleOptions: return AutoShuttleOptions(project);
    case kAudioEngine: return ToggleAudioEngine(project);
    case kRecordAutomation: return RecordAutomation(project);
    case kArmAllAutomation: return ArmAllAutomation(project, TRUE);
    case kDisarmAllAutomation: return ArmAllAutomation(project, FALSE);
    case kAutomationReadWrite: return ToggleAutomationMode(project);
    case kAutomationSnapshot: return AutomationSnapshot(project);
    case kAutoPunch:
    case kAutoPunchAlt:
        if (!IsOptionEnabled(id, project)) return FALSE;
        // The project's auto-punch word (which the audio document mirrors).
        project->SetAutoPunch(!project->IsAutoPunch());
        if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) doc->SetModifiedFlag(TRUE);
        NotifyAllProjectDocs(kHintAll, -1);
        return TRUE;
    default: break;
    }
    // The ratio ids are one unbroken range, and the distance from its first id is the preset's
    // index in the tempo map: kFirstTempoRatio + 2 means preset 2. Ids outside the range end here,
    // before the subtraction.
    if (id < kFirstTempoRatio || id > kLastTempoRatio || !IsOptionEnabled(id, project)) return FALSE;
    CTempoMap* tempo = project->GetTempoMap();
    const LONG i = LONG(id - kFirstTempoRatio);
    if (!tempo) return FALSE;
    if (IsShiftHeld()) {
        // With Shift the ratio is edited, in sixty-fourths shown as hundredths.
        CPropIntFix64 ratio(tempo->GetPreset(i), 1, 255);
        // A stored 64 is shown as 1.00 and 32 as 0.50; the upper limit of 255 is just under four
        // (255 / 64 = 3.98).
        CSinglePropDlg dialog(&ratio, kRatioCaption, kRatioPrompt, kRatioHelp, AfxGetMainWnd());
        if (dialog.DoModal() != IDOK) return FALSE;
        // The project may have been closed while the dialog was open.
        if (!CFenwirthDoc::FromSeq(project) || ratio.GetValue() == tempo->GetPreset(i)) return FALSE;
        if (!tempo->SetPreset(i, std::clamp<LONG>(ratio.GetValue(), 1, 255))) return FALSE;
    } else if (tempo->GetPresetIndex() == i || !tempo->SelectPreset(i)) {
        // Choosing the ratio already in force ends here as well, so the document is not marked
        // modified for a change that is none.
        return FALSE;
    }
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) {
        doc->SetModifiedFlag(TRUE);
        doc->NotifyViews(nullptr, kHintAll, -1);
    }
    return TRUE;
}

// The order of the tests matters. Panic needs no project, and a take can be dropped only during a
// recording, so both must be answered before the line that refuses a null project or a running
// recording. ExecuteOption's methods ask here again, so a command that arrives while disabled does
// nothing.
BOOL CTransportCommands::IsOptionEnabled(UINT id, CSeq* project) {
    if (id == kPanic) return TRUE;
    if (id == kUndoLastTake) {
        CRecordStreams* takes = LiveRecordStreams();
        return takes && IsRecording() && takes->HasCompletedPass() ? TRUE : FALSE;
    }
    if (id == kRecordAutomation) {
        // Its playback records no track: an armed one would be recorded instead.
        CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
        // Playing is no obstacle: RecordAutomation stops a running play itself, and the same
        // command ends a recording of automation that is under way.
        return doc && !IsRecording() && !HasArmedTrack(project) && doc->IsAutomationRecordEnabled() ? TRUE : FALSE;
    }
    // From here on a project is present and nothing records; the cases below rely on both.
    if (!project || IsRecording()) return FALSE;
    switch (id) {
    case kAutomationPunchToSelection: return FALSE;
    case kTransportBarSpare: return TRUE;
    case kArmAllAutomation:
    case kDisarmAllAutomation:
    case kAutomationReadWrite: return !IsPlaying() && CFenwirthDoc::FromSeq(project) ? TRUE : FALSE;
    case kAutomationSnapshot: {
        CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
        return !IsPlaying() && doc && doc->IsAutomationRecordEnabled() ? TRUE : FALSE;
    }
    case kAudioEngine:
        // Only the transport's own pass may start and stop the engine while it plays.
        return !IsPlaying() && CProjectEngineObjects::EngineDocument(project->GetAudioDocument()) ? TRUE : FALSE;
    // RecordAutomation keeps its state in this member, and the loop must stay as it is for as long
    // as that is set.
    case kLoopToggle: return m_automationRecording ? FALSE : TRUE;
    case kAutoPunch:
    case kAutoPunchAlt:
    case kRecordOptions:
    case kAutomationRecordOptions:
    case kAutoShuttleOptions: return TRUE;
    case kPunchToSelection: {
        CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
        CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
        // An empty selection, with From equal to Thru, gives no range to punch over.
        // PunchToSelection uses the document and the selection without testing them again, because
        // this case has found both.
        return selection && selection->GetThru() > selection->GetFrom() ? TRUE : FALSE;
    }
    case kPreviousMarker:
    case kNextMarker: {
        CMarkerMap* markers = project->GetMarkerMap();
        // JumpToMarker counts on this answer: it reads marker 0 without looking whether the map
        // exists or holds one.
        return markers && markers->GetCount() > 0 ? TRUE : FALSE;
    }
    default: break;
    }
    // The ratios change how the timer runs: not while it plays, nor under an outside clock. The
    // model keeps no tempo lock, so that test never refuses.
    if (id >= kFirstTempoRatio && id <= kLastTempoRatio) return !IsPlaying() && project->GetPlayState() == 0;
    return FALSE;
}

// Tells which commands show a mark; an id without a state of its own answers FALSE. The audio
// engine's state is the transport's, so it is asked before the project is tested for null.
BOOL CTransportCommands::IsOptionChecked(UINT id, CSeq* project) {
    if (id == kAudioEngine) return m_transport->IsAudioEngineRunning();
    if (id == kRecordAutomation) return m_automationRecording && IsOptionEnabled(id, project) ? TRUE : FALSE;
    if (!project) return FALSE;
    if (id == kLoopToggle) return project->GetShuttleProps().IsLoopInForce();
    if (id == kAutomationReadWrite) {
        CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
        LONG mode = fwauto::AUTOMATION_MODE_LIVE;
        // Every mode but LIVE shows the mark, NONE included, which agrees with
        // ToggleAutomationMode: a marked command leads back to LIVE. When the mode cannot be read
        // there is no mark.
        return doc && SUCCEEDED(doc->GetAutomationMode(&mode)) && mode != fwauto::AUTOMATION_MODE_LIVE ? TRUE : FALSE;
    }
    if (id == kAutoPunch || id == kAutoPunchAlt) return project->IsAutoPunch();
    if (id >= kFirstTempoRatio && id <= kLastTempoRatio) {
        CTempoMap* tempo = project->GetTempoMap();
        // Only the ratio whose offset equals the selected preset's index is marked, so the range
        // behaves like a group of radio buttons.
        return tempo && tempo->GetPresetIndex() == LONG(id - kFirstTempoRatio) ? TRUE : FALSE;
    }
    return FALSE;
}

BOOL CTransportCommands::ToggleLoop(CSeq* project) {
    if (!IsOptionEnabled(kLoopToggle, project)) return FALSE;
    // One switch on alone counts as off: both go on.
    return SetLoop(project, !project->GetShuttleProps().IsLoopInForce());
}

// Sets both loop switches to the same state. It does not ask IsOptionEnabled; ToggleLoop does that
// before it calls. A loop already in the wanted state counts as success and leaves the document
// unmarked.
BOOL CTransportCommands::SetLoop(CSeq* project, BOOL on) {
    if (!project) return FALSE;
    CSeqShuttleProps props(project->GetShuttleProps());
    // Made exactly TRUE or FALSE, because the next line compares it with the stored switches: an
    // argument of 2 would otherwise differ from a stored 1 and be written into them.
    on = on ? TRUE : FALSE;
    if (props.m_loopEnable == on && props.m_loopArmed == on) return TRUE;
    props.m_loopEnable = on;
    props.m_loopArmed = on;
    if (!ApplyShuttleProps(project, props)) return FALSE;
    if (CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project)) {
        doc->SetModifiedFlag(TRUE);
        doc->NotifyViews(nullptr, kHintAll, -1);
    }
    return TRUE;
}

// Finds the target first and moves the now time only when there is one. With markers at 100, 400
// and 900 and a stopped transport at 500, next goes to 900 and previous to 400; from 400 itself,
// previous goes to 100.
BOOL CTransportCommands::JumpToMarker(CSeq* project, BOOL next) {
    if (!IsOptionEnabled(next ? kNextMarker : kPreviousMarker, project)) return FALSE;
    CMarkerMap* markers = project->GetMarkerMap();
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (!doc) return FALSE;
    const LONGLONG now = project->GetNowTime();
    LONG target = -1;
    if (next) {
        // Ahead of the first marker FindMarkerAtTicks would answer 0 and the step of one below
        // would jump over marker 0, so this case comes first.
        if (now < markers->GetMarkerTicks(markers->GetMarker(0))) target = 0;
        else if (markers->FindMarkerAtTicks(now) + 1 < markers->GetCount()) target = markers->FindMarkerAtTicks(now) + 1;
    } else {
        // While stopped, looking back by the smallest unit leaves out a marker exactly at the now
        // time, so repeated jumps keep moving back. With the now time at 0 the search starts at
        // -1, and a marker at 0 is not found again.
        const LONGLONG from = now - (IsPlaying() ? kPlayingLookBack : 1);
        const LONG at = markers->FindMarkerAtTicks(from);
        // FindMarkerAtTicks answers 0 also when every marker is later.
        if (markers->GetMarkerTicks(markers->GetMarker(at)) <= from) target = at;
    }
    // No marker lies in that direction: the now time stays where it is.
    if (target < 0) return FALSE;
    const LONGLONG ticks = markers->GetMarkerTicks(markers->GetMarker(target));
    // The position is stored only after the document has accepted the move; a refused one leaves
    // the stored time alone.
    if (!doc->SetNowTime(CXTime(project->GetTimeServer(), ticks))) return FALSE;
    doc->StoreNowTime(ticks);
    return TRUE;
}

BOOL CTransportCommands::PunchToSelection(CSeq* project) {
    if (!IsOptionEnabled(kPunchToSelection, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    CTrkEvtSelection* selection = doc->GetSelection();
    // The envelopes punch over the range too; a project whose automation cannot say goes on.
    doc->SetAutomationRecordMode(fwauto::AUTOMATION_RECORDMODE_AUTOPUNCH);
    project->SetAutoPunch(TRUE);
    doc->SetModifiedFlag(TRUE);
    // The range is taken straight from the selection, which the enabled test has found to be
    // longer than zero.
    ModifyRecordRangeUndoable(selection, selection->GetFrom(), selection->GetThru(), FALSE);
    NotifyAllProjectDocs(kHintAll, -1);
    return TRUE;
}

BOOL CTransportCommands::AutomationPunchToSelection(CSeq* project) {
    if (!IsOptionEnabled(kAutomationPunchToSelection, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    if (!selection) return FALSE;
    ITimeConvert* conv = project->GetTimeServer();
    doc->SetAutomationRecordMode(fwauto::AUTOMATION_RECORDMODE_AUTOPUNCH);
    doc->SetPunchIn(CXTime(conv, selection->GetFrom()));
    doc->SetPunchOut(CXTime(conv, selection->GetThru()));
    NotifyAllProjectDocs(kHintAll, -1);
    return TRUE;
}

// Null without an engine, without a live input or while that input has no streams, so both callers
// test the result before they use it.
CRecordStreams* CTransportCommands::LiveRecordStreams() {
    CProgramLiveInput* input = m_engine ? m_engine->LiveInput() : nullptr;
    return input ? input->GetRecordStreams() : nullptr;
}

// Drops the last stream without stopping the recording. The conditions are those of
// IsOptionEnabled, tested here on the pointer that is then used, and a refusal is made audible
// with a beep.
BOOL CTransportCommands::UndoLastTake() {
    CRecordStreams* takes = LiveRecordStreams();
    if (!takes || !IsRecording() || !takes->HasCompletedPass()) {
        MessageBeep(0);
        return FALSE;
    }
    takes->DropLastRecordStream();
    // The main window may be missing or of another class; then the take is dropped without the
    // status message.
    if (auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd())) frame->SetMessageText(kLastTakeUndone);
    return TRUE;
}

BOOL CTransportCommands::RecordOptions(CSeq* project) {
    if (!IsOptionEnabled(kRecordOptions, project)) return FALSE;
    return EditRecordOptions(project, AfxGetMainWnd());
}

BOOL CTransportCommands::AutoShuttleOptions(CSeq* project) {
    if (!IsOptionEnabled(kAutoShuttleOptions, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (!doc) return FALSE;
    // Declared ahead of the dialog, which gets its address, so that the host is destroyed after
    // it.
    CProjectTimeHost host(project);
    CAutoShuttleDlg dialog(&host, AfxGetMainWnd());
    const CSeqShuttleProps& current = project->GetShuttleProps();
    dialog.m_enabledShadow.SetValue(current.m_loopEnable);
    dialog.m_enabled.SetValue(current.m_loopEnable);
    dialog.m_rangeActive.SetValue(current.m_loopArmed);
    dialog.m_from.SetValue(WholeTicksOf(current.m_loopStart));
    dialog.m_thru.SetValue(WholeTicksOf(current.m_loopEnd));
    // The dialog runs its own message loop, in which the project can be closed or a recording
    // started. The document is compared before anything is read through the project pointer again,
    // and the properties are then fetched afresh instead of reusing those shown.
    if (dialog.DoModal() != IDOK || CFenwirthDoc::FromSeq(project) != doc || IsRecording()) return FALSE;
    // The record's rewind word is the loop's own setting here, so the dialog's shadow of the
    // switch is not written over it.
    CSeqShuttleProps props(project->GetShuttleProps());
    props.m_loopEnable = dialog.m_enabled.GetValue() ? TRUE : FALSE;
    props.m_loopArmed = dialog.m_rangeActive.GetValue() ? TRUE : FALSE;
    // The dialog works in whole ticks, the record in ticks with 16 fraction bits: 960 becomes 960
    // × 65536 = 62914560. Widening comes before the shift, since 32768 ticks would already
    // overflow a 32-bit LONG.
    props.m_loopStart = static_cast<LONGLONG>(dialog.m_from.GetValue()) << 16;
    props.m_loopEnd = static_cast<LONGLONG>(dialog.m_thru.GetValue()) << 16;
    if (!ApplyShuttleProps(project, props)) return FALSE;
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, kHintAll, -1);
    return TRUE;
}

BOOL CTransportCommands::ToggleAudioEngine(CSeq* project) {
    if (!IsOptionEnabled(kAudioEngine, project)) return FALSE;
    Choose(project);
    // The running state is read after Choose, so whatever Choose does to the engine is already
    // counted when the state is reversed.
    return m_transport->RunAudioEngine(!m_transport->IsAudioEngineRunning());
}

// One command for both directions: while automation records it stops and returns, otherwise it
// stops a running play and begins a recording.
BOOL CTransportCommands::RecordAutomation(CSeq* project) {
    if (!IsOptionEnabled(kRecordAutomation, project)) return FALSE;
    // Kept before the stop and the reset below, as it decides afterwards whether the call ends
    // there or goes on to a new recording.
    const BOOL wasRecording = m_automationRecording;
    // Stopping what records goes the other way of a plain stop with the sticky now time.
    if (IsPlaying()) StopByUser(wasRecording ? FALSE : IsStickyNow());
    m_automationRecording = FALSE;
    if (wasRecording) return TRUE;
    BeginAutomationRecord(project);
    m_automationRecording = TRUE;
    // The engine keeps the automation recording for the run: without it the play only reads.
    Choose(project);
    CSeqEngineHost* host = m_transport->GetSequencer();
    if (host) host->SetAutomationRecording(TRUE);
    if (Play(project)) return TRUE;
    // The play did not start, so what was set up for it is taken back. A member left at TRUE would
    // keep the loop switch disabled and the command marked with nothing recording.
    if (host) host->SetAutomationRecording(FALSE);
    m_automationRecording = FALSE;
    EndAutomationRecord(TRUE);
    return FALSE;
}

BOOL CTransportCommands::ArmAllAutomation(CSeq* project, BOOL arm) {
    if (!IsOptionEnabled(arm ? kArmAllAutomation : kDisarmAllAutomation, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    if (arm) {
        // Automation is recorded with no track armed.
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (SUCCEEDED(project->GetTrack(i, &track)) && track && track->GetStrip().GetRecordArm() &&
                !track->GetStrip().IsArchived())
                track->SetRecordArm(FALSE);
        }
    }
    // The result is kept until the end because tracks may already have been disarmed: the document
    // is marked and its views refreshed even when this call fails.
    const HRESULT hr = doc->EnableAutomationRecord(arm);
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, kHintTracks, -1);
    // Only the arming direction touches the tracks' own record arm, so only then must its display
    // be refreshed.
    if (arm) doc->NotifyViews(nullptr, kHintArm, -1);
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

BOOL CTransportCommands::ToggleAutomationMode(CSeq* project) {
    if (!IsOptionEnabled(kAutomationReadWrite, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    LONG mode = fwauto::AUTOMATION_MODE_NONE;
    if (FAILED(doc->GetAutomationMode(&mode))) return FALSE;
    // LIVE changes to READWRITE; any other mode, NONE included, changes to LIVE, so two calls from
    // NONE end at READWRITE.
    const LONG next = mode == fwauto::AUTOMATION_MODE_LIVE ? fwauto::AUTOMATION_MODE_READWRITE : fwauto::AUTOMATION_MODE_LIVE;
    if (FAILED(doc->SetAutomationMode(next))) return FALSE;
    doc->SetModifiedFlag(TRUE);
    return TRUE;
}

BOOL CTransportCommands::AutomationSnapshot(CSeq* project) {
    if (!IsOptionEnabled(kAutomationSnapshot, project)) return FALSE;
    CFenwirthDoc* doc = CFenwirthDoc::FromSeq(project);
    // Compared with S_OK rather than tested with FAILED: a success code such as S_FALSE also ends
    // here and leaves the document unmarked.
    if (TakeAutomationSnapshot(doc->GetSelection()) != S_OK) return FALSE;
    doc->SetModifiedFlag(TRUE);
    doc->NotifyViews(nullptr, kHintAll, -1);
    return TRUE;
}

BOOL CTransportCommands::Panic() {
    // The play ends first, as it would otherwise go on sending events after the panic. This
    // happens even when no started engine is found below and the answer is FALSE.
    if (IsPlaying()) StopByUser(FALSE);
    CSeqEngineHost* host = m_engine && m_engine->IsStarted() ? m_engine->Host() : nullptr;
    if (!host) return FALSE;
    // A strength callback, where one is set, takes precedence over the stored option; without
    // either the panic is the weak one.
    const BOOL strong = m_panicStrength ? m_panicStrength() : GetSeqOptionInt(u"PanicStrength", 0) != 0;
    return host->SendPanic(strong);
}
