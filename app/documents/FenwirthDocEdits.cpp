// The project document's Edit and Process menu commands on the selection: Select by Time and the
// MIDI event commands, each with its dialog and its enable rule.
#include <algorithm>

#include "app/AppTransport.h"
#include "app/FenwirthApp.h"
#include "app/TransportCommands.h"
#include "app/EditGuards.h"
#include "app/documents/EditCommandDlgs.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TonfixActions.h"
#include "commands/midi/MidiEventCommands.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/Stream.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kTransposeAudioRefused = 17536;

}  // namespace

// Builds a fresh snapshot on each call. The transport flags are filled only when the project has a
// guard transport and the selection flags only when there is a selection; otherwise they keep the
// values EditState starts with.
EditState CFenwirthDoc::GetEditState() {
    EditState s;
    if (CAppTransport* transport = GetEditGuardTransport(m_seq)) {
        s.recording = transport->IsRecordingAnything();
        s.playing = transport->IsPlaying();
    }
    if (CTrkEvtSelection* sel = m_selection.get()) {
        s.empty = sel->IsEmpty();
        s.tracksOrStreams = sel->HasSelectedTracksOrStreams();
        s.audioEvents = sel->HasSelectedAudioEvents();
        s.audioInPlainClips = s.audioEvents;
        s.midiEvents = sel->HasSelectedMidiEvents();
        s.tempos = sel->HasSelectedTempos();
        s.markers = sel->HasSelectedMarkers();
        // One selected clip with a linked partner is enough; the flag is only ever raised here, so
        // later clips without partners do not clear it.
        for (CStream* clip : sel->GetSelectedStreams())
            if (clip->CountLinkedInProject() > 0) s.linkedClones = TRUE;
    }
    return s;
}

void CFenwirthDoc::UpdateByRule(CCmdUI* ui, EditRule rule) {
    // An audition is tested first, so while one runs the item is greyed without the state being
    // gathered.
    ui->Enable(!m_auditioning && EditRuleAllows(rule, GetEditState()));
}

void CFenwirthMFCDoc::OnEditSelectAll() {
    if (!m_selection) return;
    m_selection->Clear();
    m_selection->SelectAll();
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnEditSelectNone() {
    if (!m_selection) return;
    m_selection->Clear();
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnEditSelectToggleAll() {
    if (!m_seq || !m_selection) return;
    std::vector<LONG> ids;
    if (FAILED(m_seq->GetTrackIds(&ids, TRUE))) return;
    // With no tracks at all, all_of is true and the toggle clears. With three tracks of which two
    // are selected it is false, so everything gets selected; the next toggle then clears.
    const bool all = std::all_of(ids.begin(), ids.end(), [this](LONG id) { return m_selection->IsTrackInSelection(id); });
    if (all)
        OnEditSelectNone();
    else
        OnEditSelectAll();
}

void CFenwirthMFCDoc::OnEditSelectLinked() {
    if (!m_selection) return;
    m_selection->SelectLinkedClips();
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnUpdateEditSelectLinked(CCmdUI* ui) {
    // The null test must stay first, since the other two calls go through the pointer.
    ui->Enable(m_selection && !m_selection->IsEmpty() && m_selection->IsOneLinkedGroup());
}

// The common last step of Select by Time, From Loop and the range-end commands. It uses m_seq and
// m_selection unchecked, so callers must test both first. With takeTracks FALSE an empty selection
// gets no tracks added before the range is applied.
void CFenwirthMFCDoc::SelectRangeOnTracks(LONGLONG from, LONGLONG thru, BOOL takeTracks) {
    // With nothing selected the range is taken on every track, as no view narrows it to its own.
    if (takeTracks && m_selection->IsEmpty() && !m_selection->HasSelectedTracks())
        for (LONG i = 0; i < m_seq->GetTrackCount(FALSE); ++i) m_selection->SelectTrack(m_seq->TrackIndexToId(i), TRUE);
    m_selection->SelectTracksInRange(from, thru);
    NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnEditSelectByTime() {
    if (!m_seq || !m_selection) return;
    CSelectByTimeDlg dialog(m_seq->GetMeterMap(), m_selection->GetFrom(), m_selection->GetThru(), TRUE);
    if (dialog.DoModal() != IDOK) return;
    SelectRangeOnTracks(dialog.m_from, dialog.m_thru, TRUE);
}

void CFenwirthMFCDoc::OnEditSelectFromLoop() {
    if (!m_seq || !m_selection) return;
    const CSeqShuttleProps& shuttle = m_seq->GetShuttleProps();
    // A loop end before its start is pulled up to the start: start 1920 and end 960 give 1920 to
    // 1920. Such an empty range passes FALSE below, so it does not pull in every track.
    const LONGLONG from = shuttle.m_loopStart, thru = std::max(shuttle.m_loopEnd, from);
    SelectRangeOnTracks(from, thru, from != thru);
}

void CFenwirthMFCDoc::OnEditMoveRangeEnd(UINT id) {
    if (!m_seq || !m_selection) return;
    static constexpr ERangeMove kMoves[] = {ERangeMove::kFromNow, ERangeMove::kToNow, ERangeMove::kFromStart,
                                            ERangeMove::kToEnd};
    // The command id is the index into kMoves, so the four ids must be consecutive and in the
    // table's order: kCmdSelectFromNow + 2 gives kFromStart. The handler must be reached with
    // those ids only.
    const SRangeMove r = MoveRangeEnd(kMoves[id - kCmdSelectFromNow], m_selection->GetFrom(), m_selection->GetThru(),
                                      m_seq->GetNowTime(), ProjectEndBound(m_seq));
    SelectRangeOnTracks(r.from, r.thru, r.takeTracks);
}

void CFenwirthMFCDoc::OnEditQuantize() {
    QuantizeOptions& options = GetQuantizeOptions();
    CQuantizeDlg dialog(&options);
    CFenwirthApp* app = GetFenwirthApp();
    // Without an app or its transport commands m_audition stays unset. The callback holds this and
    // the transport, both of which must outlast the modal dialog.
    if (CTransportCommands* transport = app ? app->TransportCommands() : nullptr) {
        dialog.m_audition = [this, transport](const QuantizeOptions& values) {
            PressAudition([&values] { return std::make_unique<CCmdQuantize>(values); }, transport);
        };
    }
    if (dialog.DoModal() != IDOK) return;
    RunCommand(new (std::nothrow) CCmdQuantize(options));
}

void CFenwirthMFCDoc::OnEditTranspose() {
    CTransposeDlg dialog;
    // An interval of 0 ends as quietly as a cancel.
    if (dialog.DoModal() != IDOK || dialog.m_interval == 0) return;
    // Refuses the whole command, so selected MIDI events are not transposed either.
    if (dialog.m_audio && m_selection && m_selection->HasSelectedAudioEvents()) {
        AfxMessageBox(kTransposeAudioRefused, MB_ICONEXCLAMATION);
        return;
    }
    RunCommand(new (std::nothrow) CCmdTranspose(dialog.m_interval, dialog.m_diatonic));
}

void CFenwirthMFCDoc::OnEditVelocityScale() {
    CScaleVelocityDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    RunCommand(new (std::nothrow) CCmdVelocityScale(dialog.m_begin, dialog.m_end, dialog.m_percentage));
}

void CFenwirthMFCDoc::OnEditDeglitch() {
    RemoveTonfixFromSelection(m_selection.get());
    // Made before the dialog because its scan supplies the starting values. Until RunCommand
    // receives it this method owns it, so the cancel path has to delete it.
    auto* command = new (std::nothrow) CCmdDeglitch;
    if (!command) return;
    CDeglitchDlg dialog;
    // A negative result from the scan falls back to the end of the MIDI range, 127 for pitch and 0
    // for velocity. When the scan fails the dialog keeps its own starting values.
    if (m_selection && command->Scan(m_selection.get())) {
        dialog.m_duration = 0;
        dialog.m_pitch = command->GetHighest() < 0 ? 127 : command->GetHighest();
        dialog.m_velocity = command->GetLowest() < 0 ? 0 : command->GetLowest();
    }
    if (dialog.DoModal() != IDOK) {
        delete command;
        return;
    }
    // A criterion left unticked is passed as its range's end rather than the number shown in the
    // dialog: with only pitch ticked at 96 the thresholds are 0, 96 and 0.
    command->SetThresholds(dialog.m_useDuration ? dialog.m_duration : 0, dialog.m_usePitch ? dialog.m_pitch : 127,
                           dialog.m_useVelocity ? dialog.m_velocity : 0);
    RunCommand(command);
}

void CFenwirthMFCDoc::OnUpdateEditQuantize(CCmdUI* ui) { UpdateByRule(ui, EditRule::Quantize); }
void CFenwirthMFCDoc::OnUpdateEditSelClip(CCmdUI* ui) { UpdateByRule(ui, EditRule::SelClip); }
void CFenwirthMFCDoc::OnUpdateEditSel(CCmdUI* ui) { UpdateByRule(ui, EditRule::Sel); }
// Bypasses the rules, so neither recording nor an empty selection greys this item.
void CFenwirthMFCDoc::OnUpdateEditSelectByTime(CCmdUI* ui) { ui->Enable(m_seq && !m_auditioning); }
