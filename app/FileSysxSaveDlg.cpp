/*
 * Sets up the save dialog through the open dialog's helpers; m_folder keeps the start path alive
 * meanwhile.
 */
#include "app/FileSysxSaveDlg.h"

#include "app/FileSysxLoadDlg.h"

CFileSysxSaveDlg::CFileSysxSaveDlg(CWnd* parent)
    : CFileDialog(FALSE, SysxFileExtension().GetString(), nullptr,
                  OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_SHOWHELP | OFN_HIDEREADONLY, SysxFileFilter().GetString(),
                  parent) {
    StartInSysxFolder(this, &m_folder);
}
