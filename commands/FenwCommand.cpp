/*
 * Edits duplicates of the selection, swaps them into the project and keeps the state that decides
 * which step may follow. Do builds the record and makes the first swap; Undo and Redo swap the
 * same record again through SwapWithOwned, which also steps the owned actions. BeginAudition is a
 * Do over a cloned selection, and EndAudition undoes it and returns the command to kNew.
 */
#include "commands/FenwCommand.h"

#include "commands/DuperSwapper.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/WaitCursor.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Menu.h"
#include "platform/win/Resource.h"

namespace {

// The main frame's menu of the resource library, for a program that has no main window yet.
constexpr UINT kMainFrameMenu = 156;

}  // namespace

// The marks are tried by kind, not by position, and the first kind found makes the cut: "Save
// &As...\tF12" is cut at the dots to "Save &As" and ends as "Save As".
CString StripMenuDecorations(const CString& text, BOOL japanese) {
    CString t = text;
    int cut = t.Find(u"...");
    if (cut < 0) cut = t.Find(u'\t');
    if (cut < 0) cut = t.Find(u'\b');
    if (cut >= 0) t = t.Left(cut);
    if (japanese) {
        // Has to come before "&" is removed, since the search needs it: in "Cut(&T)" at is 3, the
        // closing bracket is at 6, and "Cut" is left.
        const int at = t.Find(u"(&");
        if (at >= 0 && at + 3 < t.GetLength() && t[at + 3] == u')') t = t.Left(at) + t.Mid(at + 4);
    }
    t.Remove(u'&');
    return t;
}

CString GetCommandMenuText(UINT commandId) {
    WCHAR buffer[257] = {};
    HMENU menu = nullptr;
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) menu = ::GetMenu(main->GetSafeHwnd());
    // An id the window's menu lacks, or one whose text is empty, also falls through to the
    // library's menu.
    if (!menu || GetMenuStringW(menu, commandId, buffer, 256, MF_BYCOMMAND) <= 0) {
        HMENU own = LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMainFrameMenu));
        buffer[0] = 0;
        if (own) {
            GetMenuStringW(own, commandId, buffer, 256, MF_BYCOMMAND);
            DestroyMenu(own);
        }
    }
    return CString(buffer);
}

CFenwCommand::~CFenwCommand() {
    if (m_record) CDuperSwapper::Release(m_record);
    delete m_auditionSelection;
}

CString CFenwCommand::GetName() { return StripMenuDecorations(GetCommandMenuText(GetCommandId())); }

BOOL CFenwCommand::Do(CTrkEvtSelection* selection) {
    if (!selection || m_state != kNew || m_record) return FALSE;
    CWaitCursorScope cursor;
    CTrkEvtSelection* work = nullptr;
    BOOL edited = FALSE;
    m_exceptionText = 0;
    try {
        if (!selection->BeginEdit(&m_record, &work, HasCustomSnapshot() ? FALSE : TRUE)) return FALSE;
        edited = Prepare(selection, m_record) && Execute(work);
    } catch (...) {
        // Thrown while the duplicates were made or edited: the project was not touched.
        edited = FALSE;
        m_exceptionText = CaughtExceptionText();
    }
    delete work;
    // A failed edit touched only duplicates: the project is as it was.
    if (!edited) return FALSE;
    // Asked once and kept, so that undo and redo swap under the same kind of guard as the first
    // swap.
    m_lightweight = IsLightweightSwap(selection);
    if (!SwapWithOwned(m_firstSwap, TRUE)) {
        m_owned.clear();
        return FALSE;
    }
    m_state = kDone;
    return TRUE;
}

// Swapping the record again reverses the last swap, so redo only gives StepOwned its direction. A
// swap that returns FALSE has exchanged nothing; the second swap is for a failed StepOwned.
BOOL CFenwCommand::SwapWithOwned(BOOL firstSwap, BOOL redo) {
    const BOOL full = m_lightweight ? FALSE : TRUE;
    BOOL swapped = FALSE;
    try {
        swapped = m_record->Swap(firstSwap, full, UseNotifyingGuard());
    } catch (...) {
        m_exceptionText = CaughtExceptionText();
    }
    if (!swapped) return FALSE;
    if (StepOwned(redo)) return TRUE;
    // The edit is taken back out with what it did to the plug-ins.
    try {
        m_record->Swap(FALSE, full, UseNotifyingGuard());
    } catch (...) {
    }
    return FALSE;
}

UINT CFenwCommand::GetFailureText() {
    if (const UINT warning = GetWarning()) return warning;
    return m_exceptionText;
}

BOOL CFenwCommand::AddOwnedAction(CUndoAction* action) {
    if (!action) return FALSE;
    try {
        // Growing the vector can throw before a unique_ptr owns the action, so the handler deletes
        // it.
        m_owned.emplace_back(action);
    } catch (const std::bad_alloc&) {
        delete action;
        return FALSE;
    }
    return TRUE;
}

BOOL CFenwCommand::StepOwned(BOOL redo) {
    return StepAllOrNone(m_owned.size(), [this](size_t k) { return m_owned[k].get(); }, redo, &m_exceptionText);
}

BOOL CFenwCommand::Undo() {
    if (!m_record || m_state != kDone) return FALSE;
    m_exceptionText = 0;
    if (!SwapWithOwned(FALSE, FALSE)) return FALSE;
    m_state = kUndone;
    return TRUE;
}

BOOL CFenwCommand::Redo() {
    if (!m_record || m_state != kUndone) return FALSE;
    m_exceptionText = 0;
    if (!SwapWithOwned(FALSE, TRUE)) return FALSE;
    m_state = kDone;
    return TRUE;
}

BOOL CFenwCommand::BeginAudition(CTrkEvtSelection* selection, LONGLONG from, LONGLONG thru) {
    if (!selection || m_state != kNew || m_auditionSelection) return FALSE;
    CTrkEvtSelection* copy = selection->Clone(selection->GetProject());
    if (!copy) return FALSE;
    copy->SetTimes(from, thru, FALSE);
    if (!Do(copy)) {
        delete copy;
        return FALSE;
    }
    m_auditionSelection = copy;
    return TRUE;
}

BOOL CFenwCommand::EndAudition() {
    if (!m_auditionSelection) return FALSE;
    if (m_state == kDone && !Undo()) return FALSE;
    // Do accepts only kNew without a record, so both are reset; owned actions left in the list
    // would run again with the next Do.
    if (m_record) CDuperSwapper::Release(m_record);
    m_record = nullptr;
    m_owned.clear();
    m_state = kNew;
    delete m_auditionSelection;
    m_auditionSelection = nullptr;
    return TRUE;
}
