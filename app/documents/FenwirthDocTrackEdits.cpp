// The project document's Process menu commands that write to whole tracks and the tempo map:
// Insert Series of Controllers, Insert Bank/Patch Change and Fit Improvisation.
#include <new>

#include "app/BankPatchPrompt.h"
#include "app/TransportCommands.h"
#include "app/documents/ControllerSeriesDlg.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/midi/FitImprovisation.h"
#include "commands/midi/InsertControllers.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "platform/user/MessageBox.h"

void CFenwirthMFCDoc::OnEditInsertControllers() {
    if (!m_seq || !m_selection || m_auditioning) return;
    InsertControllersOptions& options = GetInsertControllersOptions();
    FollowSelectionRange(&options, m_selection->GetFrom(), m_selection->GetThru());
    CSeriesOfControllersDlg dialog(m_seq->GetMeterMap(), &options);
    if (dialog.DoModal() != IDOK) return;
    auto* command = new (std::nothrow) CCmdInsertControllers(options);
    if (!command) return;
    command->SetCurrentTrack(GetCurrentTrack());
    RunCommand(command);
}

void CFenwirthMFCDoc::OnInsertBankPatch() {
    if (m_auditioning || IsProgramPlaying()) return;
    InsertBankPatchAtNow(this);
}

void CFenwirthMFCDoc::OnUpdateInsertBankPatch(CCmdUI* ui) {
    ui->Enable(!m_auditioning && !IsProgramPlaying() && GetTrackCount(FALSE) > 0);
}

void CFenwirthMFCDoc::OnEditFitImprovisation() { RunCommand(new (std::nothrow) CCmdFitImprovisation); }

void CFenwirthMFCDoc::OnUpdateEditTracks(CCmdUI* ui) { UpdateByRule(ui, EditRule::Tracks); }
