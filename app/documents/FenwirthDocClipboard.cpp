// The project document's Copy, Cut and Delete: each shows its options dialog over the options
// the program keeps, then runs its command on the document's selection.
#include <new>

#include "app/documents/CutCopyDlgs.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/MessageBox.h"

namespace {

BOOL AnyKind(const CutOrDeleteOptions& o) {
    return o.events || o.tempos || o.meters || o.markers || o.clipAutomation || o.trackAutomation;
}

// The dialog over the options the program keeps; FALSE when cancelled or nothing is chosen.
BOOL AskCutOrDelete(CTrkEvtSelection* selection, BOOL cut, CutOrDeleteOptions* run) {
    TakeFirstCutDialogUse();
    CutOrDeleteOptions& options = GetCutOrDeleteOptions();
    const BOOL events = selection->IsEmpty() ? FALSE : TRUE;
    const BOOL markers = selection->HasSelectedMarkers();
    CEditCutDlg dialog(&options, cut);
    if (dialog.DoModal() != IDOK) return FALSE;
    *run = options;
    // Without Delete Hole only what the selection holds is taken.
    run->events = (events || run->deleteHole) && run->events;
    run->markers = (markers || run->deleteHole) && run->markers;
    return AnyKind(*run);
}

// The clipboard holder's new contents for the other programs too, owned by the main window.
void PublishClipboard() {
    CWnd* main = AfxGetMainWnd();
    PublishClipboardHolder(main ? main->GetSafeHwnd() : nullptr);
}

}  // namespace

void CFenwirthMFCDoc::OnEditCopy() {
    if (!m_selection) return;
    CopyOptions& options = GetCopyOptions();
    CEditCopyDlg dialog(&options);
    if (dialog.DoModal() != IDOK) return;
    if (!options.events && !options.tempos && !options.meters && !options.markers && !options.clipAutomation &&
        !options.trackAutomation)
        return;
    CopyOptions run = options;
    run.linked = TRUE;
    auto* command = new (std::nothrow) CCmdCopy(run);
    if (command && command->Do(m_selection.get())) PublishClipboard();
    delete command;
}

void CFenwirthMFCDoc::OnEditCut() {
    CutOrDeleteOptions run;
    if (m_selection && AskCutOrDelete(m_selection.get(), TRUE, &run) && RunCommand(new (std::nothrow) CCmdCut(run)))
        PublishClipboard();
}

void CFenwirthMFCDoc::OnEditDelete() {
    CutOrDeleteOptions run;
    if (m_selection && AskCutOrDelete(m_selection.get(), FALSE, &run)) RunCommand(new (std::nothrow) CCmdDelete(run));
}

void CFenwirthMFCDoc::OnUpdateEditCopy(CCmdUI* ui) { UpdateByRule(ui, EditRule::Copy); }
