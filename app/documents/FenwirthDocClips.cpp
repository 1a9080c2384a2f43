// The project document's Edit menu commands that open gaps in time and cut, make and unlink clips:
// Insert Time, Split Clips, Create Clips, Unlink Clips and MIDI to Shapes.
#include <new>

#include "app/FenwirthApp.h"
#include "app/documents/EditCommandDlgs.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/undo/TonfixActions.h"
#include "commands/edit/ClipCommands.h"
#include "commands/edit/InsertTime.h"
#include "commands/midi/MidiToShapes.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

constexpr UINT kLockedMarkersQuestion = 17006;

}  // namespace

void CFenwirthMFCDoc::OnEditInsertTime() {
    if (!m_seq || !m_selection || m_auditioning) return;
    InsertTimeOptions options;
    // Nothing selected, or every track: the gap opens in the whole project, its maps included.
    BOOL whole = m_selection->IsEmpty() ? TRUE : FALSE;
    if (!whole) {
        whole = TRUE;
        for (LONG i = 0; i < m_seq->GetTrackCount(TRUE) && whole; ++i)
            if (!m_selection->IsTrackInSelection(m_seq->TrackIndexToId(i))) whole = FALSE;
    }
    if (whole) options.markers = options.meters = options.tempos = TRUE;
    options.at = m_seq->GetNowTime();
    options.amount = 1;
    options.units = 0;
    CInsertTimeDlg dialog(m_seq->GetMeterMap(), &options);
    if (dialog.DoModal() != IDOK) return;
    if (options.markers) {
        // A marker locked to a time moves only when the user says so; the first one asks.
        const CMarkerMap* markers = m_seq->GetMarkerMap();
        for (LONG i = 0; markers && i < markers->GetCount(); ++i) {
            const MarkerEntry& m = markers->GetMarker(i);
            if (m.timeKind == MARKER_MUSICAL || markers->GetMarkerTicks(m) < options.at) continue;
            const int answer = AfxMessageBox(kLockedMarkersQuestion, MB_YESNOCANCEL | MB_ICONEXCLAMATION, 119);
            if (answer == IDCANCEL) return;
            options.moveLockedMarkers = answer == IDYES;
            break;
        }
    }
    // An amount that opens no gap changes nothing.
    if (ComputeInsertedLength(m_seq, options) <= 0) return;
    CFenwirthApp* app = GetFenwirthApp();
    RunCommand(new (std::nothrow) CCmdInsertTime(options, app && app->Options().cropMidi));
}

void CFenwirthMFCDoc::OnUpdateEditInsertTime(CCmdUI* ui) {
    ui->Enable(m_seq && !m_auditioning && !GetEditState().recording);
}

void CFenwirthMFCDoc::OnEditSplitClips() {
    if (!m_seq || !m_selection || m_auditioning) return;
    RemoveTonfixFromSelection(m_selection.get());
    SplitClipsOptions& options = GetSplitClipsOptions();
    options.time = m_seq->GetNowTime();
    options.bothTimes = FALSE;
    CSplitClipsDlg dialog(m_seq->GetMeterMap(), &options);
    if (dialog.DoModal() != IDOK) return;
    RunCommand(new (std::nothrow) CCmdSplitClips(options));
}

void CFenwirthMFCDoc::OnUpdateEditSplitClips(CCmdUI* ui) { UpdateByRule(ui, EditRule::Tracks); }

void CFenwirthMFCDoc::OnEditCreateClips() {
    if (!m_seq || !m_selection || m_auditioning) return;
    if (RunCommand(new (std::nothrow) CCmdCreateClips)) NotifySelectionChanged(nullptr);
}

void CFenwirthMFCDoc::OnUpdateEditCreateClips(CCmdUI* ui) { UpdateByRule(ui, EditRule::Sel); }

void CFenwirthMFCDoc::OnEditUnlinkClips() {
    if (!m_seq || !m_selection || m_auditioning) return;
    CUnlinkClipsDlg dialog(&GetUnlinkMethod());
    if (dialog.DoModal() != IDOK) return;
    RunCommand(new (std::nothrow) CCmdUnlinkClips(GetUnlinkMethod()));
}

void CFenwirthMFCDoc::OnUpdateEditUnlinkClips(CCmdUI* ui) { UpdateByRule(ui, EditRule::Unlink); }

void CFenwirthMFCDoc::OnEditMidiToShapes() {
    if (!m_seq || !m_selection || m_auditioning) return;
    // Without selected tracks the current one is converted: there must be one.
    if (!m_selection->HasSelectedTracks() && !m_seq->HasTrackId(GetCurrentTrack())) return;
    // The dialog offers the last choice again.
    static LONG type = CCmdMidiToShapes::kController, number = 0, channel = -1;
    CMidiToShapesDlg dialog(&type, &number, &channel);
    if (dialog.DoModal() != IDOK) return;
    auto* command = new (std::nothrow) CCmdMidiToShapes(type, number, channel);
    if (!command) return;
    command->SetCurrentTrack(GetCurrentTrack());
    RunCommand(command);
}

void CFenwirthMFCDoc::OnUpdateEditMidiToShapes(CCmdUI* ui) {
    // Audio tracks alone have nothing to convert.
    ui->Enable(m_seq && !m_auditioning && !GetEditState().recording && CCmdMidiToShapes::IsEnabled(m_selection.get()));
}
