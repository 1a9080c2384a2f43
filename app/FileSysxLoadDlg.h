// The open dialog for system-exclusive bank files: the file must exist, it starts in the
// last-used system-exclusive folder, and its types come from the resource library.
#pragma once

#include "platform/mfc/FileDialog.h"

constexpr UINT kSysxFileHelpId = 540;

// The type list ('^' in the string stand for the list's separators, at most 256 characters)
// and the default extension of the system-exclusive file dialogs.
CString SysxFileFilter();
CString SysxFileExtension();
// Both dialogs start in the last-used system-exclusive folder (kept in *folder, which the
// dialog holds while it runs) and take their help id.
void StartInSysxFolder(CFileDialog* dialog, CString* folder);

class CFileSysxLoadDlg : public CFileDialog {
public:
    explicit CFileSysxLoadDlg(CWnd* parent = nullptr);

private:
    CString m_folder;
};
