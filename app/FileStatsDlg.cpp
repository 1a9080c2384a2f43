/*
 * Shows the prepared text when the dialog opens, cut to its first 512 characters.
 */
#include "app/FileStatsDlg.h"

CFileStatsDlg::CFileStatsDlg(CWnd* parent) : CGenDialog(kFileStatsDialog, parent) {}

BOOL CFileStatsDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    SetDlgItemText(kFileStatsText, m_text.Left(kFileStatsMaxText).GetString());
    return TRUE;
}
