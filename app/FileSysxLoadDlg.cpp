/*
 * Builds the open dialog from resource strings, with filter, extension and start-folder helpers
 * that are also open to other dialogs.
 */
#include "app/FileSysxLoadDlg.h"

#include "app/AppText.h"
#include "app/FenwirthApp.h"

namespace {
constexpr UINT kSysxFilterText = 16641, kSysxExtensionText = 16642;
constexpr int kMaxFilter = 256;
}  // namespace

CString SysxFileFilter() {
    CString filter = LoadAppText(kSysxFilterText).Left(kMaxFilter - 1);
    // CFileDialog separates filter parts with '|', so a resource text "A^*.b^^" becomes "A|*.b||".
    filter.Replace(u'^', u'|');
    return filter;
}

CString SysxFileExtension() { return LoadAppText(kSysxExtensionText); }

void StartInSysxFolder(CFileDialog* dialog, CString* folder) {
    CFenwirthApp* app = GetFenwirthApp();
    *folder = app ? app->GetUserPathCurrent(kSysxFileFolder) : CString();
    // lpstrInitialDir borrows this buffer, so *folder must stay alive and unchanged while the
    // dialog runs.
    if (!folder->IsEmpty()) dialog->m_ofn.lpstrInitialDir = folder->GetString();
    dialog->m_nIDHelp = kSysxFileHelpId;
}

CFileSysxLoadDlg::CFileSysxLoadDlg(CWnd* parent)
    : CFileDialog(TRUE, SysxFileExtension().GetString(), nullptr,
                  OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY, SysxFileFilter().GetString(),
                  parent) {
    StartInSysxFolder(this, &m_folder);
}
