// CWinApp: the application object. One per process; its constructor makes it the current
// thread's framework thread. Settings go to HKEY_CURRENT_USER\Software\<registry key>\<profile
// name>\<section> once SetRegistryKey was called, to the INI file named by m_pszProfileName
// before that.
#pragma once

#include <string>
#include <vector>

#include "platform/mfc/Collections.h"
#include "platform/mfc/String.h"
#include "platform/mfc/WinThread.h"
#include "platform/user/Window.h"

class CDocTemplate;
class CDocument;
class CRecentFileList;
class CCommandLineInfo;

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;

    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;
    LPCWSTR m_pszExeName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPWSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;

    virtual BOOL InitApplication();
    BOOL InitInstance() override;
    int ExitInstance() override;
    int Run() override;
    BOOL OnIdle(LONG lCount) override;

    // The company key; the profile name (the app name unless set) becomes the key below it.
    void SetRegistryKey(LPCWSTR lpszRegistryKey);
    void SetRegistryKey(UINT nIDRegistryKey);
    // Sets names the framework keeps copies of (m_pszAppName, m_pszProfileName).
    void SetAppName(LPCWSTR lpszAppName);
    void SetProfileName(LPCWSTR lpszProfileName);
    UINT GetProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nDefault);
    CString GetProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszDefault = nullptr);
    BOOL WriteProfileInt(LPCWSTR lpszSection, LPCWSTR lpszEntry, int nValue);
    // A null entry removes the section, a null value the entry.
    BOOL WriteProfileString(LPCWSTR lpszSection, LPCWSTR lpszEntry, LPCWSTR lpszValue);
    // Open keys the caller closes; null when there is no registry key or it cannot be made.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCWSTR lpszSection);

    virtual int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt);

    // ---- Documents ----
    // The application owns the templates it is given.
    void AddDocTemplate(CDocTemplate* pTemplate);
    POSITION GetFirstDocTemplatePosition() const;
    CDocTemplate* GetNextDocTemplate(POSITION& pos) const;
    // A new document of the first template.
    void OnFileNew();
    // Asks for a file (the open dialog) and opens it.
    void OnFileOpen();
    // The print setup: the paper the pages print on, kept in the profile.
    void OnFilePrintSetup();
    // The open document of that path is activated; otherwise the best-matching template opens it.
    virtual CDocument* OpenDocumentFile(LPCWSTR lpszFileName);
    // The open or save dialog for a document name; FALSE when the user cancelled.
    virtual BOOL DoPromptFileName(CString& fileName, BOOL bOpenFileDialog, CDocTemplate* pTemplate);
    virtual BOOL SaveAllModified();
    void CloseAllDocuments(BOOL bEndSession);
    int GetOpenDocumentCount() const;
    // Loads the recent-file list (nMaxMRU entries, at most 16) from the settings.
    void LoadStdProfileSettings(UINT nMaxMRU = 4);
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(LPCWSTR lpszPathName);
    // ID_FILE_MRU_FILE1 ...: opens that file; one that cannot be opened leaves the list.
    BOOL OnOpenRecentFile(UINT nID);
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // FALSE when the command failed (the application should end).
    BOOL ProcessShellCommand(CCommandLineInfo& rCmdInfo);
    CRecentFileList* m_pRecentFileList = nullptr;

protected:
    void FreeDocumentState();
    DECLARE_MESSAGE_MAP()

private:
    std::u16string m_appName, m_registryKey, m_profileName;
    std::vector<CDocTemplate*> m_templates;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// A message box over the main window with the application's name as caption.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = 0, UINT nIDHelp = 0);
// The string nIDPrompt of the resource module; one that is missing shows "Message <id> is
// missing." in its place.
int AfxMessageBox(UINT nIDPrompt, UINT nType = 0, UINT nIDHelp = UINT(-1));
