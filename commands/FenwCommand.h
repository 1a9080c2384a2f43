// A command on the selection of a project: it edits duplicates of what is selected and lets its
// undo record swap them into the project, so undo and redo are further swaps of the same record.
// Concrete commands give their menu command, Execute over the working selection and, where
// needed, Prepare, the options dialog (DoInteractive) and the audition hooks.
#pragma once

#include <memory>
#include <vector>

#include "commands/UndoAction.h"
#include "platform/win/Types.h"

class CDuperSwapper;
struct EvlValue;
class CTrkEvtSelection;

class CFenwCommand : public CUndoAction {
public:
    CFenwCommand() = default;
    ~CFenwCommand() override;

    // The text of the command's item in the program's menu, without mnemonics, accelerator and
    // ellipsis.
    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

    virtual CString GetMacroName() { return CString(); }
    // The values of the command's macro line, in the order its macro form reads them; none
    // leaves a line that opens the command's dialog when it is run.
    virtual void GetMacroValues(std::vector<EvlValue>* values) { (void)values; }
    virtual UINT GetCommandId() = 0;
    // Nonzero: the swaps run without the edit pause of the project.
    virtual BOOL IsLightweightSwap(CTrkEvtSelection* selection) {
        (void)selection;
        return FALSE;
    }
    // Nonzero: the command registers what it edits in Prepare; nothing is duplicated for it.
    virtual BOOL HasCustomSnapshot() { return FALSE; }
    // Nonzero: the pause of a swap tells the views (flags 1), else it leaves out the audio graph (3).
    virtual BOOL UseNotifyingGuard() { return TRUE; }
    // The options dialog, then Do; the base runs Do at once.
    virtual BOOL DoInteractive(CTrkEvtSelection* selection) { return Do(selection); }
    virtual BOOL CanAudition() { return TRUE; }
    // The string id of the warning a failed run leaves for the user (0: none).
    virtual UINT GetWarning() { return 0; }
    // The run without user interface: TRUE when the edit is in the project and can be undone.
    // A failed run leaves the project as it was.
    virtual BOOL Do(CTrkEvtSelection* selection);
    // The trial run behind an options dialog's Audition button: Do over a copy of the selection
    // whose range is from..thru. EndAudition takes it back and forgets it, so that the command can
    // be auditioned again or run for real; FALSE, the trial left in place, when the undo failed.
    BOOL BeginAudition(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru);
    BOOL EndAudition();
    BOOL IsAuditioning() const { return m_auditionSelection ? TRUE : FALSE; }
    // The string id a failed run leaves for the user: its own warning, else what the exception
    // that stopped it says (0: none).
    UINT GetFailureText();

protected:
    // The edit of the working selection, whose entries name the duplicates.
    virtual BOOL Execute(CTrkEvtSelection* work) {
        (void)work;
        return FALSE;
    }
    virtual BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) {
        (void)selection;
        (void)record;
        return TRUE;
    }
    CDuperSwapper* GetRecord() const { return m_record; }
    // An action on what the swaps do not exchange (an outside plug-in the clips share), made
    // during Execute but not run: it runs once the edit is swapped in, and is undone and redone
    // with the command. A command whose action then fails is taken back whole. FALSE (the action
    // deleted) when there is no memory to keep it.
    BOOL AddOwnedAction(CUndoAction* action);
    int GetOwnedActionCount() const { return static_cast<int>(m_owned.size()); }

    // 1: the first swap brings the selections' ranges up to date; 0: they exchange times.
    BOOL m_firstSwap = TRUE;

private:
    CDuperSwapper* m_record = nullptr;
    BOOL m_lightweight = FALSE;
    CTrkEvtSelection* m_auditionSelection = nullptr;
    std::vector<std::unique_ptr<CUndoAction>> m_owned;
    // Redoes (or undoes) the owned actions; one that fails or throws has those before it stepped
    // back.
    BOOL StepOwned(BOOL redo);
    // The record's swap and the owned actions' step: one that fails or throws is taken back, and
    // the project is as it was before the call.
    BOOL SwapWithOwned(BOOL firstSwap, BOOL redo);
};

// A menu item's text cleaned for an undo name: cut at "...", else a tab, else a backspace
// character; with a Japanese interface a "(&X)" mnemonic removed; every "&" removed.
CString StripMenuDecorations(const CString& text, BOOL japanese = FALSE);
// The text of the program's menu item for the command id; empty when no menu holds it.
CString GetCommandMenuText(UINT commandId);
