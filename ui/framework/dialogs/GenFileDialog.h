// CGenFileDialog: a file dialog whose own template's controls are bound to properties as the
// program's dialogs bind theirs: loaded when it opens, validated and stored when a name is
// accepted (a refused value keeps the dialog open), given back their old values on cancel.
#pragma once

#include "platform/mfc/FileDialog.h"

class CDialogPainter;
class CPropBindingTable;
class CProperty;

class CGenFileDialog : public CFileDialogEx {
public:
    explicit CGenFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                            DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                            CWnd* pParentWnd = nullptr);
    ~CGenFileDialog() override;

    // The property stays the caller's.
    BOOL BindProperty(UINT controlId, CProperty* property);

    INT_PTR DoModal() override;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // The bound values are stored first: one that does not validate keeps the dialog open.
    BOOL OnFileNameOK() override;
    // A double-click on a radio button or a list box of the dialog's own accepts the dialog.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CPropBindingTable* m_bindings;  // owned
    CDialogPainter* m_painter = nullptr;  // owned
    BOOL m_accepted = FALSE;  // a name was accepted with the bound values stored
};
