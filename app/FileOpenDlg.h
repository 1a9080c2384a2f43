// The open dialog: the system file dialog with a row that jumps to one of four user folders
// (projects, templates, play lists, panels); the folder kind and the filter chosen last are
// kept for the next opening.
#pragma once

#include "platform/mfc/FileDialog.h"

constexpr UINT kFileOpenTemplate = 544;
constexpr int kFolderKindCombo = 1741;

class CFileOpenDlg : public CFileDialogEx {
public:
    explicit CFileOpenDlg(LPCWSTR fileName = nullptr, CWnd* parent = nullptr);

    // The user-path record of each folder kind, in the combo's order.
    static int FolderKindRecord(int kind);
    static int LastFolderKind();

protected:
    BOOL OnFileNameOK() override;
    void OnInitDone() override;
    void OnFolderChange() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Align();
    void FolderKindChosen();
    BOOL m_navigating = FALSE;
    CString m_initialFolder;
};
