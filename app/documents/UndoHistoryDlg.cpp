/*
 * Shows the undo steps for picking and hands the choice back in public members; apart from reading
 * the history it changes nothing, so the caller acts on the selection, the maximum and m_clear.
 */
#include "app/documents/UndoHistoryDlg.h"

#include "commands/UndoAction.h"
#include "commands/UndoHistory.h"
#include "platform/mfc/DataExchange.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

CFenwUndoHistoryDlg::CFenwUndoHistoryDlg(CUndoHistory* history, CWnd* parent)
    : CDialog(kUndoHistoryTemplate, parent), m_history(history) {
    // With 5 steps and the cursor at 3, the selection is 2: two steps undone, and row 2 is
    // GetAt(2), the newest one still done.
    m_selection = history->GetCount() - history->GetCursor();
    m_maxSteps = history->GetMaxSteps();
}

BOOL CFenwUndoHistoryDlg::OnInitDialog() {
    if (HWND list = ::GetDlgItem(GetSafeHwnd(), kUndoHistoryList)) {
        for (int i = m_history->GetCount() - 1; i >= 0; --i) {
            const CString name = m_history->GetAt(i)->GetName();
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.GetString()));
        }
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"<start>"));
    }
    // The base class runs the data exchange, which selects a row, so the list must be filled
    // before.
    return CDialog::OnInitDialog();
}

void CFenwUndoHistoryDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_LBIndex(pDX, kUndoHistoryList, m_selection);
    int max = static_cast<int>(m_maxSteps);
    DDX_Text(pDX, kUndoHistoryMax, max);
    DDV_MinMaxInt(pDX, max, 1, 2147483647);
    m_maxSteps = max;
}

BOOL CFenwUndoHistoryDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kUndoHistoryClear) {
        MessageBeep(MB_ICONEXCLAMATION);
        CString question;
        question.LoadString(kUndoHistoryClearQuestion);
        if (AfxMessageBox(question.GetString(), MB_OKCANCEL | MB_ICONEXCLAMATION, 32836) == IDOK) {
            m_clear = TRUE;
            // Closes the dialog as accepted.
            OnOK();
        }
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}
