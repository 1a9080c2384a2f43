// The project document's Copy, Cut and Delete: each shows its options dialog over the options
// the program keeps, then runs its command on the document's selection.
#include <new>

#include "app/documents/CutCopyDlgs.h"
#include "app/documents/EditRules.h"
#include "app/documents/FenwirthDoc.h"
#include "app/macro/EvlEditor.h"
#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/CutCopyDelete.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/MessageBox.h"

namespace {

BOOL AnyKind(const CutOrDeleteOptions& o) {
    return o.events || o.tempos || o.meters || o.markers || o.clipAutomation || o.trackAutomation;
}

// A meter/key change with from <= its time < thru (fixed-point ticks).
BOOL HasMeterChangeIn(const CMeterMap* meters, LONGLONG from, LONGLONG thru) {
    for (LONG i = 0; meters && i < meters->GetCount(); ++i)
        if (const MeterEntry* e = meters->GetEntry(i)) {
            const LONGLONG at = static_cast<LONGLONG>(e->tick) << 16;
            if (at >= from && at < thru) return TRUE;
        }
    return FALSE;
}

// The dialog over the options the program keeps; FALSE when cancelled or nothing is chosen.
BOOL AskCutOrDelete(CTrkEvtSelection* selection, BOOL cut, CutOrDeleteOptions* run) {
    TakeFirstCutDialogUse();
    CutOrDeleteOptions& options = GetCutOrDeleteOptions();
    const BOOL events = selection->IsEmpty() ? FALSE : TRUE;
    const BOOL markers = selection->HasSelectedMarkers();
    CutOrDeleteOptions present;
    present.events = selection->HasSelectedAudioEvents() || selection->HasSelectedMidiEvents();
    present.tempos = selection->HasSelectedTempos();
    present.meters = HasMeterChangeIn(selection->GetProject()->GetMeterMap(), selection->GetFrom(), selection->GetThru());
    present.markers = markers;
    present.clipAutomation = SelectionHasClipAutomation(selection);
    present.trackAutomation = SelectionHasTrackAutomation(selection);
    CEditCutDlg dialog(&options, present, cut);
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
    if (!m_seq || !m_selection) return;
    // The kinds the selection holds.
    CopyOptions present;
    present.events = m_selection->HasSelectedAudioEvents() || m_selection->HasSelectedMidiEvents();
    present.tempos = m_selection->HasSelectedTempos();
    present.meters = HasMeterChangeIn(m_seq->GetMeterMap(), m_selection->GetFrom(), m_selection->GetThru());
    present.markers = m_selection->HasSelectedMarkers();
    present.clipAutomation = SelectionHasClipAutomation(m_selection.get());
    present.trackAutomation = SelectionHasTrackAutomation(m_selection.get());
    const int kinds = present.events + present.tempos + present.meters + present.markers + present.clipAutomation +
                      present.trackAutomation;
    CopyOptions run = present;
    if (kinds == 0) return;
    // A single kind of time-map material is copied without asking.
    if (kinds > 1 || present.events || present.clipAutomation || present.trackAutomation) {
        CopyOptions& options = GetCopyOptions();
        CEditCopyDlg dialog(&options, present);
        if (dialog.DoModal() != IDOK) return;
        run.events = present.events && options.events;
        run.tempos = present.tempos && options.tempos;
        run.meters = present.meters && options.meters;
        run.markers = present.markers && options.markers;
        run.clipAutomation = present.clipAutomation && options.clipAutomation;
        run.trackAutomation = present.trackAutomation && options.trackAutomation;
        if (!run.events && !run.tempos && !run.meters && !run.markers && !run.clipAutomation && !run.trackAutomation)
            return;
    }
    run.linked = TRUE;
    auto* command = new (std::nothrow) CCmdCopy(run);
    if (command && command->Do(m_selection.get())) {
        EvlRecordCommand(command);
        PublishClipboard();
    }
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
