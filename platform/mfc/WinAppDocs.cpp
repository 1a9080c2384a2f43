// The application's side of documents: templates, File New/Open, the recent-file list and the
// shell command of the command line.
#include <string>

#include "platform/mfc/CommandLineInfo.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/win/Text.h"

// One handler serves the whole range of recent-file ids and tells them apart by the id it
// receives. It returns a BOOL, and FALSE lets the command go on to other handlers.
BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CWinApp::OnOpenRecentFile)
    ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
END_MESSAGE_MAP()

void CWinApp::FreeDocumentState() {
    // Nothing here writes the list, so SaveStdProfileSettings has to run before this. Clearing the
    // pointer and the vector lets a second call find nothing to free.
    if (m_pRecentFileList) {
        delete m_pRecentFileList;
        m_pRecentFileList = nullptr;
    }
    for (CDocTemplate* t : m_templates) delete t;
    m_templates.clear();
}

void CWinApp::AddDocTemplate(CDocTemplate* t) {
    // The order of adding counts: File New uses the first template, and OpenDocumentFile prefers
    // the earlier of two equal matches. Each template must come from new and be added once, since
    // FreeDocumentState deletes every entry.
    if (t) m_templates.push_back(t);
}

POSITION CWinApp::GetFirstDocTemplatePosition() const {
    // A position is the template's index plus one, which keeps null free to mean the end.
    return m_templates.empty() ? nullptr : reinterpret_cast<POSITION>(static_cast<INT_PTR>(1));
}

CDocTemplate* CWinApp::GetNextDocTemplate(POSITION& pos) const {
    size_t i = static_cast<size_t>(reinterpret_cast<INT_PTR>(pos));
    // With two templates, position 1 returns entry 0 and moves to 2, and position 2 returns entry
    // 1 and becomes null. A null position or one past the end, such as 3, returns null.
    if (i == 0 || i > m_templates.size()) {
        pos = nullptr;
        return nullptr;
    }
    pos = i < m_templates.size() ? reinterpret_cast<POSITION>(static_cast<INT_PTR>(i + 1)) : nullptr;
    return m_templates[i - 1];
}

void CWinApp::OnFileNew() {
    if (!m_templates.empty()) m_templates.front()->OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen() {
    CString name;
    if (!DoPromptFileName(name, TRUE, nullptr)) return;
    OpenDocumentFile(name.GetString());
}

BOOL CWinApp::DoPromptFileName(CString& fileName, BOOL bOpen, CDocTemplate* pTemplate) {
    // The filter: each template's "name\0*.ext\0", then all files.
    std::u16string filter, defExt;
    for (CDocTemplate* t : m_templates) {
        // A given template narrows the filter to its own files; "All Files" is added in either
        // case.
        if (pTemplate && t != pTemplate) continue;
        CString name, ext;
        if (t->GetDocString(name, CDocTemplate::filterName) && !name.IsEmpty() &&
            t->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty()) {
            filter += name.GetString();
            filter += u'\0';
            std::u16string e = ext.GetString();
            // An extension ".txt" gives the pattern "*.txt" here and the default extension "txt"
            // below, which the dialog wants without its dot.
            if (e[0] == u'.') e = u"*" + e;
            filter += e;
            filter += u'\0';
            if (defExt.empty()) defExt = ext.GetString()[0] == u'.' ? ext.GetString() + 1 : ext.GetString();
        }
    }
    filter += u"All Files (*.*)";
    filter += u'\0';
    filter += u"*.*";
    filter += u'\0';
    // A second null in a row ends the filter list.
    filter += u'\0';
    WCHAR buf[MAX_PATH] = {};
    // The caller's name is what the dialog starts with, cut to MAX_PATH - 1 characters if longer.
    // The dialog writes its answer into the same buffer, and fileName changes only when the user
    // confirms.
    lstrcpynW(buf, fileName.GetString(), MAX_PATH);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    CWnd* main = AfxGetMainWnd();
    ofn.hwndOwner = main ? main->m_hWnd : nullptr;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buf;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = defExt.empty() ? nullptr : defExt.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (bOpen ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    BOOL ok = bOpen ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (ok) fileName = buf;
    return ok;
}

CDocument* CWinApp::OpenDocumentFile(LPCWSTR path) {
    if (!path || !*path) return nullptr;
    CDocTemplate* best = nullptr;
    CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
    CDocument* open = nullptr;
    for (CDocTemplate* t : m_templates) {
        CDocument* match = nullptr;
        CDocTemplate::Confidence c = t->MatchDocType(path, match);
        // Only a strictly better match replaces the best one, so the earlier template wins a tie.
        // If no template rises above noAttempt, best stays null and so does the result.
        if (c > bestMatch) {
            bestMatch = c;
            best = t;
            if (c == CDocTemplate::yesAlreadyOpen) open = match;
        }
        if (c == CDocTemplate::yesAlreadyOpen) break;
    }
    if (open) {
        POSITION pos = open->GetFirstViewPosition();
        // A document without a view is still returned, with no frame activated.
        if (CView* v = open->GetNextView(pos))
            if (CWnd* f = v->GetParentFrame()) static_cast<CFrameWnd*>(f)->ActivateFrame();
        return open;
    }
    return best ? best->OpenDocumentFile(path) : nullptr;
}

BOOL CWinApp::SaveAllModified() {
    for (CDocTemplate* t : m_templates)
        if (!t->SaveAllModified()) return FALSE;
    return TRUE;
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    for (CDocTemplate* t : m_templates) t->CloseAllDocuments(bEndSession);
}

int CWinApp::GetOpenDocumentCount() const {
    int n = 0;
    for (CDocTemplate* t : m_templates) {
        POSITION pos = t->GetFirstDocPosition();
        while (pos) {
            t->GetNextDoc(pos);
            ++n;
        }
    }
    return n;
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU) {
    // The message map has ids for sixteen entries and no more.
    if (nMaxMRU > 16) nMaxMRU = 16;
    // A second call replaces the list, and changes not yet saved are lost. With a size of 0, or
    // when allocation fails, the pointer stays null, which the other recent-file methods accept.
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (nMaxMRU == 0) return;
    m_pRecentFileList = new (std::nothrow) CRecentFileList(0, u"Recent File List", u"File%d", static_cast<int>(nMaxMRU));
    if (m_pRecentFileList) m_pRecentFileList->ReadList();
}

void CWinApp::SaveStdProfileSettings() {
    if (m_pRecentFileList) m_pRecentFileList->WriteList();
}

void CWinApp::AddToRecentFileList(LPCWSTR path) {
    if (m_pRecentFileList) m_pRecentFileList->Add(path);
}

BOOL CWinApp::OnOpenRecentFile(UINT nID) {
    if (!m_pRecentFileList) return FALSE;
    // The ids are consecutive, so ID_FILE_MRU_FILE1 + 2 is index 2, the third entry.
    int index = static_cast<int>(nID) - ID_FILE_MRU_FILE1;
    if (index < 0 || index >= m_pRecentFileList->GetSize()) return FALSE;
    // A copy, so the path stays intact if opening the file changes the list.
    CString path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(path.GetString())) m_pRecentFileList->Remove(index);
    // The command counts as handled even when the file did not open.
    return TRUE;
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI) {
    if (!m_pRecentFileList) {
        pCmdUI->Enable(FALSE);
        return;
    }
    m_pRecentFileList->UpdateMenu(pCmdUI);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    int argc = 0;
    LPCWSTR line = m_lpCmdLine ? m_lpCmdLine : u"";
    // Arguments split at blanks; double quotes group, as the shell passes them.
    std::vector<std::u16string> args;
    std::u16string cur;
    bool quoted = false, any = false;
    for (LPCWSTR p = line;; ++p) {
        char16_t c = *p;
        if (c == u'"') {
            quoted = !quoted;
            // Remembers that quotes were seen, so that "" yields an empty argument while a run of
            // blanks yields none.
            any = true;
            continue;
        }
        // The end of the line closes the last argument, even inside an open quote. The line a "b
        // c" "" gives three arguments: a, b c and an empty one.
        if (c == 0 || (!quoted && (c == u' ' || c == u'\t'))) {
            if (any || !cur.empty()) args.push_back(cur);
            cur.clear();
            any = false;
            if (c == 0) break;
            continue;
        }
        cur += c;
    }
    argc = static_cast<int>(args.size());
    for (int i = 0; i < argc; ++i) {
        const std::u16string& a = args[static_cast<size_t>(i)];
        // "/x" is a switch, but "/usr/x.mid" is a path of this system.
        BOOL flag = !a.empty() && (a[0] == u'-' || (a[0] == u'/' && a.find(u'/', 1) == std::u16string::npos));
        // A switch is passed without its leading mark, so "-x" arrives as "x" with flag set. The
        // last parameter tells ParseParam that no argument follows. An empty line makes no call
        // and leaves info as it was.
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, i == argc - 1);
    }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
    switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
        // The application's own New command when it has one.
        if (!OnCmdMsg(ID_FILE_NEW, 0, nullptr, nullptr)) OnFileNew();
        // A new document should have brought a main window; an application without templates has
        // none to make and succeeds anyway.
        return m_pMainWnd != nullptr || m_templates.empty();
    case CCommandLineInfo::FileOpen:
        return OpenDocumentFile(info.m_strFileName.GetString()) != nullptr;
    case CCommandLineInfo::FileNothing:
        return TRUE;
    default:
        // Printing, DDE and registration are not offered here.
        return FALSE;
    }
}
