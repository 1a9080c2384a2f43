// A file dialog whose type list follows the extension typed into the name box, and whose name
// follows the chosen type. Each entry of the type list may carry an extension (with its dot) and
// a value of the caller's; entry i belongs to the list's item i (filter index i + 1). Several
// entries may share an extension: the one chosen stays chosen while the typed extension is its.
#pragma once

#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/FileDialog.h"

class CFileDlgWithEditHook;

// Subclasses the dialog's name box: after each key the box has handled, the owner follows.
class CFileDlgEditHook : public CEdit {
    DECLARE_DYNAMIC(CFileDlgEditHook)
public:
    CFileDlgWithEditHook* m_owner = nullptr;

protected:
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
    DECLARE_MESSAGE_MAP()
};

class CFileDlgWithEditHook : public CFileDialogEx {
    DECLARE_DYNAMIC(CFileDlgWithEditHook)
public:
    struct FilterExtension {
        CString extension;  // ".wav", or empty
        DWORD data;
    };

    CFileDlgWithEditHook(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd);
    ~CFileDlgWithEditHook() override;

    // Inserts an entry at index (the count appends); FALSE when index is past the end. A dot is
    // put before a non-empty extension that lacks one.
    BOOL AddFilterExtension(LPCWSTR extension, UINT index, DWORD data);
    int GetFilterExtensionCount() const { return static_cast<int>(m_extensions.size()); }
    const FilterExtension& GetFilterExtension(int index) const { return m_extensions[static_cast<size_t>(index)]; }
    // Selects item index of the type list and lets the name follow; CB_SETCURSEL's answer, or -1
    // without a type list.
    int SelectFilter(int index);

    // Typed or picked name -> type list.
    void OnFileNameChange() override;
    // Chosen type -> name.
    void OnTypeChange() override;

protected:
    BOOL OnFileNameOK() override;
    void OnInitDone() override;
    void AppendToResult(const CString& extension);

    std::vector<FilterExtension> m_extensions;
    CFileDlgEditHook m_editHook;
    BOOL m_following = FALSE;  // set while the dialog changes the type list itself
};
