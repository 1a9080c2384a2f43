#include "app/DropoutDlg.h"

#include "platform/mfc/DataExchange.h"

CDropoutDlg::CDropoutDlg(CWnd* parent) : CDialog(kDropoutDialog, parent) {}

BOOL CDropoutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Shown with no parent: over the main window, where the user was looking, not at its corner.
    CenterWindow(AfxGetMainWnd());
    return TRUE;
}

void CDropoutDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, kDropoutShowAgainBox, m_showAgain);
}

void CDropoutDlg::OnCancel() {
    UpdateData(TRUE);
    CDialog::OnCancel();
}
