/*
 * Lists the caller's rows and, on OK, writes the selection back into their shown flags. List index
 * and row index are used as the same number throughout, so the list must keep the order in which
 * the rows were added. Until OnOK runs, only the list's selection changes, never the rows.
 */
#include "app/views/console/ShowTracksDlg.h"

#include "platform/user/Controls.h"
#include "platform/user/Window.h"

CShowTracksDlg::CShowTracksDlg(std::vector<CStripInfo>* rows, CFenwirthDoc*, int, int, CWnd* parent)
    : CGenDialog(kTemplate, parent), m_rows(rows) {}

BOOL CShowTracksDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (m_rows)
        for (size_t i = 0; i < m_rows->size(); ++i) {
            const CStripInfo& r = (*m_rows)[i];
            // A folder's tracks stand under it, indented.
            const CString text = r.folder >= 0 && r.kind != CStripInfo::kFolder ? CString(u"    ") + r.name : r.name;
            SendDlgItemMessage(kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
            if (r.shown) SendDlgItemMessage(kList, LB_SETSEL, TRUE, LPARAM(i));
        }
    if (CWnd* list = GetDlgItem(kList)) list->SetFocus();
    // FALSE tells the dialog manager that the focus was set here, so it leaves it on the list.
    return FALSE;
}

void CShowTracksDlg::SelectAll(BOOL on) {
    // -1: every row.
    SendDlgItemMessage(kList, LB_SETSEL, on, -1);
}

BOOL CShowTracksDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && (LOWORD(wParam) == kAll || LOWORD(wParam) == kNone)) {
        SelectAll(LOWORD(wParam) == kAll);
        // Back to the rows, where Return is OK.
        if (CWnd* list = GetDlgItem(kList)) list->SetFocus();
        return TRUE;
    }
    return CGenDialog::OnCommand(wParam, lParam);
}

void CShowTracksDlg::OnOK() {
    // Read before the base class handles OK, while the list still exists. LB_GETSEL reports an
    // error as a negative number, which counts as not shown.
    if (m_rows)
        for (size_t i = 0; i < m_rows->size(); ++i)
            (*m_rows)[i].shown = SendDlgItemMessage(kList, LB_GETSEL, WPARAM(i)) > 0 ? TRUE : FALSE;
    CGenDialog::OnOK();
}
