// CFileDialog: the system's open or save dialog with an explorer-style hook. While the dialog is
// up the object is attached to the hook window (GetParent() is the system dialog), its message
// map sees the hook's messages and the CDN_* notifications reach the virtuals below. The filter
// is given as "label|patterns|label|patterns||". After DoModal the Get* functions read m_ofn;
// while the dialog is up they ask the dialog.
#pragma once

#include <vector>

#include "platform/mfc/Collections.h"
#include "platform/mfc/CommonDialog.h"
#include "platform/user/CommDlg.h"
#include "platform/user/MessageBox.h"  // IDOK, IDCANCEL

class CDocTemplate;
class CDocument;

#ifndef cmb13
#define cmb13 0x047C  // the file-name combo box of newer dialogs
#endif

class CFileDialog : public CCommonDialog {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    ~CFileDialog() override;

    OPENFILENAMEW m_ofn;

    // IDOK when a name was confirmed, IDCANCEL when cancelled or on failure (CommDlgExtendedError).
    INT_PTR DoModal() override;

    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }
    // The confirmed names one by one (one name without multiple selection); null when none.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

    // While the dialog is up.
    void SetControlText(int nID, LPCWSTR lpsz);
    void HideControl(int nID);
    void SetDefExt(LPCWSTR lpsz);

protected:
    // TRUE keeps the dialog open (the name is refused).
    virtual BOOL OnFileNameOK();
    virtual void OnInitDone();
    // The selection of the folder list changed (and with it the name box).
    virtual void OnFileNameChange();
    virtual void OnFolderChange();
    virtual void OnTypeChange();

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

    // Text the open dialog answers to a CDM_GET* message; empty when it is not up.
    CString AskDialog(UINT message) const;

    // The owner the system dialog is run with; null: the parent's top-level window or the main one.
    HWND m_ownerOverride = nullptr;

    BOOL m_bOpenFileDialog;
    std::vector<WCHAR> m_filter;
    std::vector<WCHAR> m_file;
    std::vector<WCHAR> m_title;
    std::vector<WCHAR> m_defExt;

private:
    static UINT_PTR CALLBACK HookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// Every open and save dialog of the program: shown through a hidden owner near the screen's centre
// (the main window disabled meanwhile), resizable, with the places bar, and one caption taller
// at least on a system whose appearance scheme is not the standard one.
class CFileDialogEx : public CFileDialog {
    DECLARE_DYNAMIC(CFileDialogEx)
public:
    explicit CFileDialogEx(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                           DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                           CWnd* pParentWnd = nullptr);
    ~CFileDialogEx() override;

    INT_PTR DoModal() override;

    // Runs the dialog with a filter made from the document templates: every template's for the
    // titles 61441 and 61444 (save, save a copy), else the given one's; an open dialog asked to
    // open adds all files. The name goes in and, after OK, comes back. TRUE for OK.
    virtual BOOL DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL bOpen, CDocTemplate* pTemplate,
                                  UINT helpId);
    // Saves m_pDocument under the path, or under a name asked for when there is none. A failed
    // save removes only a file it made itself: a file that was there before stays.
    virtual BOOL DoSave(LPCWSTR path, BOOL bReplace, UINT helpId);

    // FALSE: the dialog is owned by the main window itself.
    BOOL m_bHiddenOwner = TRUE;
    // The document DoSave saves (the caller's).
    CDocument* m_pDocument = nullptr;

    // The dialog's file-name edit box: control edt1 (1152), else the edit box of the file-name
    // combo box (cmb13, 1148) of newer dialogs; null when the dialog has neither.
    CWnd* GetFileNameBox() const;
    // The label of the file-name field (stc3, 1090); null without one.
    CWnd* GetFileNameLabel() const;
    // Centred on the primary screen: no size change, no z-order change, no activation.
    static void CenterWindowOnScreen(HWND window);
    // Whether the user's appearance scheme ("Control Panel\Appearance", "Current") is other than
    // "Windows Standard"; measured at each DoModal.
    static BOOL IsNonStandardAppearance();
    // The system dialog the process's message hook is on (null: none).
    static HWND HookedFrame();

protected:
    // Attaches the message hook to the system dialog, unless another dialog holds it.
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    HWND MakeHiddenOwner(HWND main);
    static LRESULT CALLBACK FrameHookProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<WCHAR> m_promptTitle;
};

// The open dialog that shows its file list as pictures (for choosing a picture file). The shell
// view may come into being after the first two moments it is asked, so a posted message asks
// again once the dialog runs.
class CFileDialogThumbs : public CFileDialogEx {
    DECLARE_DYNAMIC(CFileDialogThumbs)
public:
    using CFileDialogEx::CFileDialogEx;

    // Tells the system dialog's file list to show pictures; FALSE when the list is not there.
    BOOL ShowThumbnails();

protected:
    BOOL OnInitDialog() override;
    void OnInitDone() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
