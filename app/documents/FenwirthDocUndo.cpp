// The project document's undo history and command runner: filing steps, Undo, Redo and the
// history dialog, the edit pause the undo records ask for, and the modified flag from any thread.
#include "app/AppRegKey.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/KeptGroups.h"
#include "app/documents/TrackCommands.h"
#include "app/documents/UndoHistoryDlg.h"
#include "app/macro/EvlEditor.h"
#include "commands/FenwCommand.h"
#include "commands/edit/TrackKill.h"
#include "commands/undo/UndoComposite.h"
#include "midiplugins/synth/SynthRack.h"
#include "midiplugins/synth/SynthRackFaces.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"

namespace {

// Nothing that takes the project back may run while a pass records.
BOOL RecordingNow(CSeq* project) {
    CAppTransport* transport = GetEditGuardTransport(project);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

}  // namespace

LONG ReadMaxUndoSteps() {
    CAppRegKey key(u"Undo", FALSE);
    return static_cast<LONG>(key.ReadDWord(u"MaxUndoSteps", static_cast<DWORD>(kDefaultMaxUndoSteps)));
}

void WriteMaxUndoSteps(LONG steps) {
    CAppRegKey key(u"Undo", TRUE);
    key.WriteDWord(u"MaxUndoSteps", static_cast<DWORD>(steps));
}

BOOL CFenwirthDoc::FileUndo(std::unique_ptr<CUndoAction> action) {
    if (!action) return FALSE;
    if (!m_undo.Add(action.get())) {
        action->Undo();
        return FALSE;
    }
    action.release();
    return TRUE;
}

BOOL CFenwirthDoc::IsModified() {
    TakePendingModified();
    return CDocument::IsModified();
}

void CFenwirthDoc::TakePendingModified() {
    if (std::this_thread::get_id() != m_owner) return;
    if (m_pendingModified.exchange(false, std::memory_order_acq_rel)) SetModifiedFlag(TRUE);
    // Steps are filed by many layers that do not know the document; each is a change.
    if (m_undo.GetAddedCount() != m_undoAddedWhenClean && !CDocument::IsModified()) CDocument::SetModifiedFlag(TRUE);
}

BOOL CFenwirthDoc::RunCommand(CFenwCommand* command) {
    if (!command) return FALSE;
    std::unique_ptr<CFenwCommand> owned(command);
    if (m_auditioning || !m_selection) return FALSE;
    if (owned->GetCommandId() == kCmdTrackKill) return RunTrackDeletion(std::move(owned));
    if (!RunInteractive(owned.get())) {
        // A command that says why it could not run says it to the user.
        if (const UINT warning = owned->GetFailureText()) AfxMessageBox(warning, MB_ICONEXCLAMATION);
        return FALSE;
    }
    // Only a step that stays is recorded.
    const CString line = EvlLineToRecord(owned.get());
    // A step the history cannot keep is taken back: nothing may change that cannot be undone.
    if (!FileUndo(std::move(owned))) return FALSE;
    EvlRecordLine(line);
    return TRUE;
}

// The command's options dialog and run; an exception out of the dialog's own code takes back
// what the run had done and is the command's failure.
BOOL CFenwirthDoc::RunInteractive(CFenwCommand* command) {
    try {
        if (command->DoInteractive(m_selection.get()) && command->CanUndo()) return TRUE;
    } catch (...) {
        const UINT text = CaughtExceptionText();
        try {
            if (command->CanUndo()) command->Undo();
        } catch (...) {
        }
        // Kept past the undo, which starts with no exception of its own.
        command->SetExceptionText(text);
    }
    return FALSE;
}

BOOL CFenwirthDoc::RunTrackMakingCommand(CFenwCommand* command) {
    if (!command) return FALSE;
    std::unique_ptr<CFenwCommand> owned(command);
    if (m_auditioning || !m_selection) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(0));
    // The step goes by the command's name as its menu item reads, not by its string's prompt.
    if (group) group->SetName(owned->GetName());
    CNewTrackGroups groups(this);
    if (!group || FAILED(groups.FileBefore(group.get()))) {
        if (group) group->Revert();
        return FALSE;
    }
    if (!RunInteractive(owned.get())) {
        group->Revert();
        if (const UINT warning = owned->GetFailureText()) AfxMessageBox(warning, MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!group->Add(std::move(owned)) || FAILED(groups.FileAfterNewTracks(group.get()))) {
        group->Revert();
        return FALSE;
    }
    return FileUndo(std::move(group));
}

// Delete Track takes the routing of its audio tracks off first and keeps it, as from the menus.
BOOL CFenwirthDoc::RunTrackDeletion(std::unique_ptr<CFenwCommand> command) {
    std::unique_ptr<CCmdTrackKill> kill(static_cast<CCmdTrackKill*>(command.release()));
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kDeleteTrackStepName));
    if (!group) return FALSE;
    UINT warning = 0;
    if (FAILED(AddTrackDeletion(this, group.get(), std::move(kill), &warning))) {
        group->Revert();
        if (warning) AfxMessageBox(warning, MB_ICONEXCLAMATION);
        return FALSE;
    }
    return FileUndo(std::move(group));
}

BOOL CFenwirthDoc::WarnIfSynthRefusesClose() {
    CSynthRack* rack = GetSeq() ? GetSeq()->GetSynthRack() : nullptr;
    int count = 0;
    if (!rack || FAILED(rack->GetSynthCount(&count))) return FALSE;
    for (int i = 0; i < count; ++i) {
        ComPtr<IUnknown> synth = rack->GetSynthObject(i);
        ComPtr<IReWireDevice> device;
        if (!synth || FAILED(synth->QueryInterface(IID_IReWireDevice, reinterpret_cast<void**>(&device))) || !device)
            continue;
        // The device answers FALSE (S_OK, 0) while it runs and cannot be let go.
        if (device->IsRunning() == 0) {
            CString format, text;
            format.LoadString(18413);
            text.Format(format.GetString(), CString(rack->GetPortName(i).c_str()).GetString());
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CFenwirthDoc::CanCloseFrame(CFrameWnd* frame) {
    if (m_auditioning) return FALSE;
    return CDocument::CanCloseFrame(frame);
}

void CFenwirthDoc::BeginEditPause(CSeq* project, DWORD flags) {
    // Without memory for the pause the edit goes on unpaused rather than not at all: it is counted
    // so that its end ends nothing else.
    if (m_unrecordedPauses == 0) {
        try {
            m_pauses.push_back(std::make_unique<CDocEditPause>(project, flags));
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    ++m_unrecordedPauses;
}

void CFenwirthDoc::EndEditPause() {
    if (m_unrecordedPauses > 0)
        --m_unrecordedPauses;
    else if (!m_pauses.empty())
        m_pauses.pop_back();
}

void CFenwirthDoc::OnEditUndo() {
    if (RecordingNow(m_seq) || m_auditioning) return;
    CUndoAction* action = m_undo.GetUndoAction();
    if (!m_undo.Undo()) {
        if (const UINT text = m_undo.GetFailureText()) AfxMessageBox(text, MB_ICONEXCLAMATION);
        return;
    }
    // Whatever the step's own actions mark, the project now differs from what was saved.
    SetModifiedFlag(TRUE);
    if (action) NotifyActionHints(action);
}

void CFenwirthDoc::OnEditRedo() {
    if (RecordingNow(m_seq) || m_auditioning) return;
    CUndoAction* action = m_undo.GetRedoAction();
    if (!m_undo.Redo()) {
        if (const UINT text = m_undo.GetFailureText()) AfxMessageBox(text, MB_ICONEXCLAMATION);
        return;
    }
    SetModifiedFlag(TRUE);
    if (action) NotifyActionHints(action);
}

// The views hear what a step changed each time it is undone or redone, as after its first run.
void CFenwirthDoc::NotifyActionHints(CUndoAction* action) {
    for (const auto& [key, hint] : action->GetHints()) NotifyViews(nullptr, key, hint.value);
}

void CFenwirthDoc::OnUpdateEditUndo(CCmdUI* ui) {
    ui->Enable(!RecordingNow(m_seq) && m_undo.CanUndo());
    if (ui->m_pMenu) ui->SetText(m_undo.GetUndoMenuText().GetString());
}

void CFenwirthDoc::OnUpdateEditRedo(CCmdUI* ui) {
    ui->Enable(!RecordingNow(m_seq) && m_undo.CanRedo());
    if (ui->m_pMenu) ui->SetText(m_undo.GetRedoMenuText().GetString());
}

void CFenwirthDoc::OnUpdateEditUndoHistory(CCmdUI* ui) {
    ui->Enable(!RecordingNow(m_seq) && (m_undo.CanUndo() || m_undo.CanRedo()));
}

void CFenwirthDoc::OnEditUndoHistory() {
    if (RecordingNow(m_seq) || m_auditioning) return;
    CFenwUndoHistoryDlg dialog(&m_undo);
    if (dialog.DoModal() != IDOK) return;
    ApplyHistoryChoice(dialog.m_maxSteps, dialog.m_clear, dialog.m_selection);
}

void CFenwirthDoc::ApplyHistoryChoice(LONG maxSteps, BOOL clear, int undone) {
    if (maxSteps >= 1 && maxSteps != m_undo.GetMaxSteps()) {
        m_undo.SetMaxSteps(maxSteps);
        WriteMaxUndoSteps(maxSteps);
    }
    if (clear) {
        m_undo.Clear();
        return;
    }
    // The pick counts undone steps from the newest; the oldest steps a lower maximum dropped
    // leave "<start>" as the oldest state that remains.
    if (undone > m_undo.GetCount()) undone = m_undo.GetCount();
    const int before = m_undo.GetCursor();
    if (!m_undo.StepTo(undone))
        if (const UINT text = m_undo.GetFailureText()) AfxMessageBox(text, MB_ICONEXCLAMATION);
    // Even a walk that stopped part way changed the project.
    if (m_undo.GetCursor() != before) SetModifiedFlag(TRUE);
}
