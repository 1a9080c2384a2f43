// The project document's Process menu commands that write to whole tracks and the tempo map:
// Insert Series of Controllers and Fit Improvisation.
#include <new>

#include "app/documents/ControllerSeriesDlg.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/midi/FitImprovisation.h"
#include "commands/midi/InsertControllers.h"
#include "commands/midi/LengthRetrograde.h"
#include "commands/midi/SlideNudge.h"
#include "app/AppRegKey.h"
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

void CFenwirthMFCDoc::OnEditFitImprovisation() { RunCommand(new (std::nothrow) CCmdFitImprovisation); }

void CFenwirthMFCDoc::OnEditRetrograde() { RunCommand(new (std::nothrow) CCmdRetrograde); }

void CFenwirthMFCDoc::OnEditNudge(UINT id) {
    static const BOOL loaded = [] {
        CAppRegKey key(u"Nudge", FALSE);
        LoadNudgeSettings(key);
        return TRUE;
    }();
    (void)loaded;
    RunCommand(new (std::nothrow) CCmdNudge(id));
}

void CFenwirthMFCDoc::OnUpdateEditTracks(CCmdUI* ui) { UpdateByRule(ui, EditRule::Tracks); }
