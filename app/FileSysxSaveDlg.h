// The save dialog for system-exclusive bank files: it asks before a file is replaced, and
// starts where the open dialog does, with the same types.
#pragma once

#include "platform/mfc/FileDialog.h"

class CFileSysxSaveDlg : public CFileDialog {
public:
    explicit CFileSysxSaveDlg(CWnd* parent = nullptr);

private:
    CString m_folder;
};
