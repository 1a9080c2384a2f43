// The open dialog: the system file dialog with a row that jumps to one of four user folders
// (projects, templates, play lists, panels); the folder kind and the filter chosen last are
// kept for the next opening.
#pragma once

#include "platform/mfc/FileDialog.h"

constexpr UINT kFileOpenTemplate = 544;
constexpr int kFolderKindCombo = 1741;

// The row of well-known folders the open and save dialogs share.
// A child window's rectangle in the coordinates of a window that contains it.
RECT ChildRectIn(HWND parent, HWND child);
// The four folder kinds, each with its user-path record as data; the kind selected.
void FillFolderKindCombo(HWND combo, int selected);
// The system dialog's file-name field (the combo box around an edit box, when there is one) and
// its label, in the hook window's coordinates; FALSE without them.
BOOL FileNameFieldRects(CFileDialogEx& dialog, HWND hook, RECT* field, RECT* label);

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
