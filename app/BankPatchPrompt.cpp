/*
 * Runs the bank/patch dialog on a patch event and turns a confirmed choice into an undoable
 * change. EditBankPatch moves method, bank and patch between the dialog and the event's data2,
 * attr and data1. InsertBankPatchAtNow passes a fresh event through it, then takes one of two
 * routes: an action on the track at time 0, a document command elsewhere.
 */
#include "app/BankPatchPrompt.h"

#include <new>

#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/UndoHistory.h"
#include "commands/midi/InsertPatch.h"
#include "commands/undo/TrackPatchAction.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "ui/instruments/BankPatchDlg.h"

namespace {
constexpr UINT kOutOfMemoryText = 17146;
}  // namespace

BOOL EditBankPatch(CSeq* project, LONG trackId, CEvent* event, CWnd* parent) {
    CTrack* track = nullptr;
    if (!project || !event || FAILED(project->GetTrackById(trackId, &track)) || !track) return FALSE;
    // A strip channel of 0 or more wins over the event's: strip 9 with event 3 gives 9, strip -1
    // with event 3 gives 3.
    const LONG channel = track->GetStrip().GetChannel() >= 0 ? track->GetStrip().GetChannel() : event->GetChannel();
    CBankPatchDlg dialog(project, track->GetStrip().GetOutput(), channel, 2, parent);
    dialog.m_method.SetMethod(event->data2);
    dialog.m_bank.SetBank(static_cast<SHORT>(event->attr));
    // The signed casts carry -1 through unsigned fields: a data1 of 255 is shown as -1 and stored
    // as 255 again, and an attr of 65535 does the same as a SHORT.
    dialog.m_patch.SetSel(static_cast<signed char>(event->data1));
    if (dialog.DoModal() != IDOK) return FALSE;
    event->data2 = static_cast<BYTE>(dialog.m_method.GetMethod());
    event->attr = static_cast<WORD>(static_cast<SHORT>(dialog.m_bank.GetBank()));
    event->data1 = static_cast<BYTE>(dialog.m_patch.GetSel());
    return TRUE;
}

void InsertBankPatchAtNow(CFenwirthMFCDoc* doc) {
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    const LONG trackId = doc ? doc->GetCurrentTrack() : -1;
    CTrack* track = nullptr;
    if (!project || FAILED(project->GetTrackById(trackId, &track)) || !track || track->IsAudioTrack() ||
        track->IsSystemTrack())
        return;
    CEvent event(EventKind::PATCH);
    LONG now = 0;
    // The time is read once, before the dialog opens, so the event's place and the choice of route
    // below do not shift while it is up.
    project->GetNowTicks(&now);
    event.SetTicks(now);
    if (!EditBankPatch(project, trackId, &event, AfxGetMainWnd())) return;
    if (now == 0) {
        // At the start the change is the track's own bank and patch, not an event.
        auto* action = new (std::nothrow) CSetTrackPatch(project, trackId, SHORT(event.attr), static_cast<signed char>(event.data1));
        if (!action || !action->Do()) {
            delete action;
            AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
            return;
        }
        // The action is already done when the history gets it; if it is refused, the change is
        // undone so that none remains without an undo step.
        if (!doc->GetUndoHistory().Add(action)) {
            action->Undo();
            delete action;
            AfxMessageBox(kOutOfMemoryText, MB_ICONEXCLAMATION);
            return;
        }
        doc->SetModifiedFlag(TRUE);
        return;
    }
    CFenwirthApp* app = GetFenwirthApp();
    doc->RunCommand(new (std::nothrow) CCmdInsertPatch(trackId, event, app && app->Options().cropMidi));
}
