/*
 * Keeps the views attached to a document in step with it and carries its data to and from disk
 * through a CArchive. Commands arrive through the message map: a save runs from DoFileSave or
 * DoSave to OnSaveDocument, and a close asks SaveModified before OnCloseDocument destroys the
 * windows. m_viewList and each view's m_pDocument change together, and the list is also how the
 * document finds the frames to retitle or close. An open or a save clears the modified flag only
 * after every step has succeeded. Closing may delete the document, so nothing may use it
 * afterwards.
 */
#include "platform/mfc/Document.h"

#include <string>

#include "platform/mfc/Archive.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/File.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MirrorFile.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/File.h"
#include "platform/win/Path.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)

BEGIN_MESSAGE_MAP(CDocument, CCmdTarget)
    ON_COMMAND(ID_FILE_CLOSE, &CDocument::OnFileClose)
    ON_COMMAND(ID_FILE_SAVE, &CDocument::OnFileSave)
    ON_COMMAND(ID_FILE_SAVE_AS, &CDocument::OnFileSaveAs)
END_MESSAGE_MAP()

CDocument::~CDocument() {
    // The views can outlive the document, so their back pointers are cleared before the list goes.
    for (CView* v : m_viewList) v->m_pDocument = nullptr;
    m_viewList.clear();
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

void CDocument::SetTitle(LPCWSTR title) {
    m_strTitle = title ? title : u"";
    UpdateFrameTitles();
}

void CDocument::UpdateFrameTitles() {
    for (CView* v : m_viewList) {
        CWnd* f = v->GetParentFrame();
        if (f) static_cast<CFrameWnd*>(f)->OnUpdateFrameTitle(TRUE);
    }
}

void CDocument::SetPathName(LPCWSTR path, BOOL bAddToMRU) {
    // For "C:\docs\a.txt" the title becomes "a.txt". A null path clears both path and title, and
    // neither a null nor an empty path reaches the recent-file list.
    m_strPathName = path ? path : u"";
    SetTitle(path ? PathFindFileNameW(path) : u"");
    if (bAddToMRU && path && *path) {
        if (CWinApp* app = AfxGetApp()) app->AddToRecentFileList(path);
    }
}

void CDocument::AddView(CView* pView) {
    if (!pView) return;
    // A view already in the list is not added again, so it gets each update once and a single
    // RemoveView takes it out completely.
    for (CView* v : m_viewList)
        if (v == pView) return;
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
    OnChangedViewList();
}

void CDocument::RemoveView(CView* pView) {
    for (auto it = m_viewList.begin(); it != m_viewList.end(); ++it) {
        if (*it == pView) {
            m_viewList.erase(it);
            pView->m_pDocument = nullptr;
            // With the last view gone this can end in "delete this", so the loop returns at once
            // and touches neither the iterator nor a member.
            OnChangedViewList();
            return;
        }
    }
}

// An auto-delete document without views has nothing left to show it.
void CDocument::OnChangedViewList() {
    if (m_viewList.empty() && m_bAutoDelete) OnCloseDocument();
}

// A position is the view's index plus one, which leaves null free to mean the end. With two views
// the positions run 1, 2, null.
POSITION CDocument::GetFirstViewPosition() const {
    return m_viewList.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(1));
}

CView* CDocument::GetNextView(POSITION& pos) const {
    size_t i = static_cast<size_t>(reinterpret_cast<INT_PTR>(pos));
    // A position beyond the list, as when views were removed during the walk, ends the walk
    // instead of reading past the vector.
    if (i == 0 || i > m_viewList.size()) {
        pos = nullptr;
        return nullptr;
    }
    pos = i < m_viewList.size() ? reinterpret_cast<POSITION>(static_cast<INT_PTR>(i + 1)) : nullptr;
    return m_viewList[i - 1];
}

void CDocument::UpdateAllViews(CView* pSender, LPARAM lHint, CObject* pHint) {
    std::vector<CView*> views = m_viewList;  // a view may go while it updates
    for (CView* v : views)
        if (v != pSender) v->OnUpdate(pSender, lHint, pHint);
}

BOOL CDocument::OnNewDocument() {
    DeleteContents();
    // Without a path the next DoFileSave has to ask for a name. The title is left as it was.
    m_strPathName.Empty();
    SetModifiedFlag(FALSE);
    return TRUE;
}

CFile* CDocument::GetFile(LPCWSTR name, UINT flags, CFileException* pError) {
    CFile* f = new (std::nothrow) CFile;
    // The caller owns the file it gets and gives it back through ReleaseFile. If the allocation
    // itself fails, *pError is not written.
    if (!f) return nullptr;
    if (!f->Open(name, flags, pError)) {
        delete f;
        return nullptr;
    }
    return f;
}

void CDocument::ReleaseFile(CFile* pFile, BOOL bAbort) {
    if (!pFile) return;
    if (bAbort)
        pFile->Abort();
    else
        pFile->Close();
    delete pFile;
}

BOOL CDocument::OnOpenDocument(LPCWSTR path) {
    CFileException fe;
    CFile* file = GetFile(path, CFile::modeRead | CFile::shareDenyWrite, &fe);
    if (!file) {
        ReportSaveLoadException(path, fe.m_cause, FALSE, 0);
        return FALSE;
    }
    // The old contents go only after the file has opened, so a failed open leaves the document
    // untouched.
    DeleteContents();
    SetModifiedFlag(TRUE);  // what is half read is not the file
    CArchive ar(file, CArchive::load | CArchive::bNoFlushOnDelete);
    ar.m_pDocument = this;
    Serialize(ar);
    // Both causes are read before the archive is aborted and the file object is deleted by
    // ReleaseFile.
    int cause = ar.GetFailCause();
    ar.Abort();
    int fileCause = file->GetLastCause();
    ReleaseFile(file, TRUE);
    if (cause || fileCause) {
        DeleteContents();
        // The file's own cause is the more exact one and wins. A failure seen by the archive alone
        // is reported as a damaged file.
        ReportSaveLoadException(path, fileCause ? fileCause : CFileException::invalidFile, FALSE, 0);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CDocument::OnSaveDocument(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    // The mirror file sits in the target's folder so the rename stays on one file system.
    std::u16string dir(path);
    size_t slash = dir.find_last_of(u"\\/");
    // "/docs/a.txt" gives "/docs", "/a.txt" gives "/" because at least one character is kept, and
    // a bare "a.txt" gives ".".
    dir = slash == std::u16string::npos ? std::u16string(u".") : dir.substr(0, slash ? slash : 1);
    WCHAR temp[MAX_PATH] = {};
    if (!GetTempFileNameW(dir.c_str(), u"sav", 0, temp)) {
        ReportSaveLoadException(path, CFileException::badPath, TRUE, 0);
        return FALSE;
    }
    CFileException fe;
    CFile* file = GetFile(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &fe);
    if (!file) {
        // GetTempFileNameW has already created the file, so each failure from here on must delete
        // it.
        DeleteFileW(temp);
        ReportSaveLoadException(path, fe.m_cause, TRUE, 0);
        return FALSE;
    }
    CArchive ar(file, CArchive::store | CArchive::bNoFlushOnDelete);
    ar.m_pDocument = this;
    Serialize(ar);
    // The order matters: closing the archive hands its last bytes to the file, Flush forces them
    // to the disk, and only a file that also closed without error is renamed over the target.
    BOOL ok = ar.Close();
    ok = ok && file->Flush();
    int cause = file->GetLastCause();
    if (ok) ok = file->Close();
    // Close may be the first step to fail, so the cause is looked up again, but an earlier one is
    // kept.
    if (!cause) cause = file->GetLastCause();
    // After a successful Close this only frees the object, since closing twice does nothing. After
    // a failure Abort drops whatever was not sent.
    ReleaseFile(file, !ok);
    if (ok && !MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING)) {
        ok = FALSE;
        // GetLastError is read before DeleteFileW below can overwrite it.
        cause = CFileException::OsErrorToException(static_cast<LONG>(GetLastError()));
    }
    if (!ok) {
        DeleteFileW(temp);
        ReportSaveLoadException(path, cause ? cause : CFileException::genericException, TRUE, 0);
        return FALSE;
    }
    SetModifiedFlag(FALSE);
    return TRUE;
}

CString FileFailureReason(LPCWSTR path, int cause, BOOL bSaving) {
    switch (cause) {
    case CFileException::fileNotFound: return u": the file was not found.";
    case CFileException::badPath: return u": the path is not valid.";
    case CFileException::accessDenied: {
        // Named for what it is when it is not a file the program may write or read.
        std::u16string reason = path ? SaveTargetRefusal(TalvoNativePath(path)) : std::u16string();
        // A read-only file can still be opened for reading, so that is no reason for a failed open
        // and the general text is used.
        if (!bSaving && reason == u"the file is read-only") reason.clear();
        return reason.empty() ? CString(u": access was denied.") : CString((u": " + reason + u".").c_str());
    }
    case CFileException::sharingViolation: return u": the file is in use.";
    case CFileException::diskFull: return u": the disk is full.";
    case CFileException::invalidFile:
    case CFileException::endOfFile: return u": the file is damaged or not of this kind.";
    default: return u".";
    }
}

void CDocument::ReportSaveLoadException(LPCWSTR path, int cause, BOOL bSaving, UINT) {
    CString text = bSaving ? u"Could not save " : u"Could not open ";
    text += path ? path : u"the document";
    text += FileFailureReason(path, cause, bSaving);
    AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
}

BOOL CDocument::SaveModified() {
    if (!IsModified()) return TRUE;
    CString name = m_strPathName.IsEmpty() ? m_strTitle : m_strPathName;
    CString prompt = u"Save changes to ";
    prompt += name.GetString();
    prompt += u"?";
    // FALSE makes OnFileClose stop, so a cancelled or failed save does not cost the user the data.
    // An answer other than Cancel or Yes lets the caller go on without saving.
    switch (AfxMessageBox(prompt.GetString(), MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDCANCEL: return FALSE;
    case IDYES: return DoFileSave();
    default: return TRUE;
    }
}

BOOL CDocument::CanCloseFrame(CFrameWnd* pFrame) {
    // Another frame still shows the document: nothing is lost by closing this one.
    for (CView* v : m_viewList) {
        CWnd* f = v->GetParentFrame();
        if (f && f != pFrame) return TRUE;
    }
    return SaveModified();
}

BOOL CDocument::DoSave(LPCWSTR path, BOOL bReplace) {
    CString newName = path ? path : u"";
    if (newName.IsEmpty()) {
        CWinApp* app = AfxGetApp();
        // The current path, or else the title, goes in as the suggested name, and the prompt puts
        // the chosen name in its place.
        newName = m_strPathName;
        if (newName.IsEmpty()) newName = m_strTitle;
        if (!app || !app->DoPromptFileName(newName, FALSE, m_pDocTemplate)) return FALSE;
    }
    if (!OnSaveDocument(newName.GetString())) return FALSE;
    if (bReplace) SetPathName(newName.GetString());
    return TRUE;
}

BOOL CDocument::DoFileSave() {
    // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before the read-only bit
    // is tested. A file that has vanished is thus written again under its old path, while a
    // read-only one makes the user pick another name.
    DWORD attr = m_strPathName.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(m_strPathName.GetString());
    if (m_strPathName.IsEmpty() || (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY)))
        return DoSave(nullptr);
    return DoSave(m_strPathName.GetString());
}

void CDocument::PreCloseFrame(CFrameWnd*) {}

void CDocument::OnCloseDocument() {
    BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;  // destroying the last view must not delete us underneath
    while (!m_viewList.empty()) {
        CView* v = m_viewList.front();
        CWnd* f = v->GetParentFrame();
        if (f) {
            PreCloseFrame(static_cast<CFrameWnd*>(f));
            f->DestroyWindow();
        } else {
            v->DestroyWindow();
        }
        // If destroying the window left the view in the list, it is taken out here, or the loop
        // would never end.
        if (!m_viewList.empty() && m_viewList.front() == v) RemoveView(v);
    }
    m_bAutoDelete = autoDelete;
    // This has to happen before the delete: a virtual call from the destructor of CDocument would
    // no longer reach a derived override.
    DeleteContents();
    if (m_bAutoDelete) delete this;
}

BOOL CDocument::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // The template gets the commands that the document's own map does not handle.
    return m_pDocTemplate && m_pDocTemplate->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CDocument::OnFileClose() {
    if (!SaveModified()) return;
    OnCloseDocument();
}

void CDocument::OnFileSave() { DoFileSave(); }
void CDocument::OnFileSaveAs() { DoSave(nullptr); }
