// The Save As dialog: the system save dialog with the open dialog's row of well-known folders,
// the file type kept in step with the typed extension, and (with "AllowPerProjectAudio") a
// panel that copies the project's audio into a folder of its own.
#pragma once

#include "platform/mfc/FileDialog.h"

constexpr UINT kFileSaveTemplate = 2243;

class CDocument;

class CFileSaveDlg : public CFileDialogEx {
public:
    CFileSaveDlg(CDocument* document, LPCWSTR fileName, LONG fileType, CWnd* parent = nullptr);
    ~CFileSaveDlg() override;

    // The chosen type (0 project, 3 and 4 MIDI format 0 and 1, 5 and 6 RIFF MIDI 0 and 1).
    int GetTypeIndex() const { return m_typeIndex; }
    // The file-type code a save of that type writes.
    static LONG FileTypeOfIndex(int typeIndex);
    BOOL GetCopyAudio() const { return m_copyAudio; }
    BOOL GetClipPerFile() const { return m_clipPerFile; }
    const CString& GetAudioFolder() const { return m_audioFolder; }

    // Called by the name box's hook after every key it handles.
    void OnFileNameChange() override;

protected:
    BOOL OnFileNameOK() override;
    void OnInitDone() override;
    void OnTypeChange() override;
    void OnFolderChange() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void Align();
    void EnablePanel();
    void RestrictPanel(BOOL allowed);
    void FillFolderEdits(BOOL projectToo);
    void SelectType(int typeIndex);
    BOOL CheckFolder(const CString& path);
    CString Extension(int typeIndex) const;
    HWND Item(int id) const;

    BOOL m_inUpdate = FALSE;
    BOOL m_navigating = FALSE;
    int m_typeIndex = 0;
    BOOL m_copyAudio = TRUE;
    BOOL m_clipPerFile = FALSE;
    CString m_savedName;
    CString m_audioFolder;
    CString m_initialFolder;
    HWND m_hookedEdit = nullptr;
};
