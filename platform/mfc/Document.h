// CDocument: the data behind one or more views. Opening reads the file through a CArchive and
// Serialize; saving writes a temporary file beside the target, forces it to the disk and only
// then renames it over the target, so a failed save leaves the old file as it was.
#pragma once

#include <vector>

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"

class CView;
class CFile;
class CFrameWnd;
class CDocTemplate;
class CFileException;

// The framework's standard command ids.
#define ID_FILE_NEW 0xE100
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_SAVE 0xE103
#define ID_FILE_SAVE_AS 0xE104
#define ID_FILE_MRU_FILE1 0xE110
#define ID_FILE_MRU_FILE16 0xE11F
#define ID_APP_EXIT 0xE141
#define ID_WINDOW_NEW 0xE130
#define ID_WINDOW_ARRANGE 0xE131
#define ID_WINDOW_CASCADE 0xE132
#define ID_WINDOW_TILE_HORZ 0xE133
#define ID_WINDOW_TILE_VERT 0xE134

// What follows a file's name in a message when a save (or open) of it failed with a
// CFileException cause: ": the disk is full.", or "." alone when the cause says nothing more.
CString FileFailureReason(LPCWSTR path, int cause, BOOL bSaving);

class CDocument : public CCmdTarget {
    DECLARE_DYNAMIC(CDocument)
public:
    CDocument() = default;
    // Views still attached lose their document.
    ~CDocument() override;

    const CString& GetTitle() const { return m_strTitle; }
    // Retitles every frame showing the document.
    virtual void SetTitle(LPCWSTR lpszTitle);
    // Every frame showing the document takes its title again.
    void UpdateFrameTitles();
    const CString& GetPathName() const { return m_strPathName; }
    // The title becomes the file's name; the path goes to the recent-file list when asked.
    virtual void SetPathName(LPCWSTR lpszPathName, BOOL bAddToMRU = TRUE);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    virtual BOOL IsModified() { return m_bModified; }
    virtual void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }

    void AddView(CView* pView);
    void RemoveView(CView* pView);
    POSITION GetFirstViewPosition() const;
    CView* GetNextView(POSITION& rPosition) const;
    int GetViewCount() const { return static_cast<int>(m_viewList.size()); }
    // OnUpdate of every view but the sender.
    void UpdateAllViews(CView* pSender, LPARAM lHint = 0, CObject* pHint = nullptr);

    virtual void DeleteContents() {}
    virtual BOOL OnNewDocument();
    virtual BOOL OnOpenDocument(LPCWSTR lpszPathName);
    virtual BOOL OnSaveDocument(LPCWSTR lpszPathName);
    // Destroys the frames showing the document, empties it and deletes it (m_bAutoDelete).
    virtual void OnCloseDocument();
    // A file for reading or writing; null when it cannot be opened (the cause in *pError).
    virtual CFile* GetFile(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError);
    virtual void ReleaseFile(CFile* pFile, BOOL bAbort);
    // Tells the user a save or an open failed, with the cause when there is one.
    virtual void ReportSaveLoadException(LPCWSTR lpszPathName, int nFileCause, BOOL bSaving, UINT nIDPDefault);

    // "Save changes to ...?" with Yes/No/Cancel when modified; FALSE when the user cancelled or
    // the save failed.
    virtual BOOL SaveModified();
    // FALSE when the frame must stay (the last frame of a modified document the user kept).
    virtual BOOL CanCloseFrame(CFrameWnd* pFrame);
    // Saves under lpszPathName, or asks for a name when it is null; bReplace makes it the path.
    virtual BOOL DoSave(LPCWSTR lpszPathName, BOOL bReplace = TRUE);
    virtual BOOL DoFileSave();
    virtual void PreCloseFrame(CFrameWnd* pFrame);
    virtual void OnChangedViewList();

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();

    CString m_strTitle;
    CString m_strPathName;
    CDocTemplate* m_pDocTemplate = nullptr;
    BOOL m_bModified = FALSE;
    BOOL m_bAutoDelete = TRUE;
    BOOL m_bEmbedded = FALSE;

protected:
    std::vector<CView*> m_viewList;

    DECLARE_MESSAGE_MAP()
};
