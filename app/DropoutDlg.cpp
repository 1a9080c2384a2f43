/*
 * Exchanges the show-again box with m_showAgain, on cancel too, where it is read before the dialog
 * ends.
 */
#include "app/DropoutDlg.h"

#include "platform/mfc/DataExchange.h"

CDropoutDlg::CDropoutDlg(CWnd* parent) : CDialog(kDropoutDialog, parent) {}

void CDropoutDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Check(dx, kDropoutShowAgainBox, m_showAgain);
}

void CDropoutDlg::OnCancel() {
    UpdateData(TRUE);
    CDialog::OnCancel();
}
