/*
 * Keeps a project name, its folder and its audio folder in step while they are typed, then checks
 * the texts and makes the folders. The member texts are the working state and the host's edits
 * mirror them, so the same logic runs with or without a dialog. Init or InitTexts comes first,
 * because OnEditCommand ignores notifications until then. User typing enters through
 * OnEditCommand, the handlers derive the other texts, and Show writes them back with a flag raised
 * so the echo is not taken for typing. Exchange ends in CheckTexts, which composes the project
 * file's path; Validate touches the disk afterwards and does not check the texts again.
 */
#include "app/GangedProj.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/AppOptions.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/user/MessageBox.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Text.h"

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }
// ReverseFind gives -1 for a character that is absent, so the larger result is the last separator
// of either kind, or -1 when there is none. C:\Work/Song gives 7.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/')); }

// Begins with prefix, case ignored, over the prefix's length.
bool BeginsNoCase(const CString& text, const CString& prefix) {
    // An empty prefix matches nothing, so with an empty base every folder counts as lying
    // elsewhere.
    return !prefix.IsEmpty() && text.GetLength() >= prefix.GetLength() &&
           text.Left(prefix.GetLength()).CompareNoCase(prefix.GetString()) == 0;
}

CString WithoutTrailingSeparator(CString folder) {
    while (folder.GetLength() > 1 && IsSeparator(folder[folder.GetLength() - 1])) folder = folder.Left(folder.GetLength() - 1);
    return folder;
}

// The shell's character classes: wildcards, separators, and characters no file name may hold.
bool HasWildcard(const CString& text) { return text.FindOneOf(u"*?") >= 0; }
// The colon counts as a separator, so a project name such as C:Song is refused along with A\B.
bool HasSeparator(const CString& text) { return text.FindOneOf(u"\\/:") >= 0; }
bool HasInvalid(const CString& text) {
    if (text.FindOneOf(u"\"<>|") >= 0) return true;
    // Control characters, a pasted tab for example, are refused too.
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] < 0x20) return true;
    return false;
}

BOOL TextPasses(const CString& text, BOOL allowSeparators) {
    // Wildcards and invalid characters fail in names and folders alike. C:\Work passes when
    // separators are allowed and fails as a name.
    if (text.IsEmpty() || HasWildcard(text) || HasInvalid(text)) return FALSE;
    return allowSeparators || !HasSeparator(text);
}

void Warn(const CString& text) { AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION); }

// The browser opens at the folder typed so far.
int CALLBACK StartAt(HWND browser, UINT message, LPARAM, LPARAM data) {
    // The TRUE says that data is a path string; FALSE would announce an item list.
    if (message == BFFM_INITIALIZED && data) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

// Gives an empty text both when the user cancels and when the chosen item has no file system path,
// so callers need one test for either.
CString BrowseFrom(CWnd* owner, UINT titleId, const CString& start) {
    const CString title = LoadAppText(titleId);
    WCHAR chosen[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner ? owner->m_hWnd : nullptr;
    info.pszDisplayName = chosen;
    info.lpszTitle = title.GetString();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = &StartAt;
    // A bare pointer into start's buffer. It stays valid because the browser is modal and start
    // outlives the call.
    info.lParam = reinterpret_cast<LPARAM>(start.GetString());
    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return CString();
    WCHAR path[MAX_PATH] = {};
    const BOOL named = SHGetPathFromIDListW(list, path);
    // The shell allocated the list and the caller owns it; freeing it before the result is looked
    // at covers both outcomes.
    CoTaskMemFree(list);
    return named && path[0] ? CString(path) : CString();
}

}  // namespace

CString GangedProjectsFolder() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->GetUserPathFolder(kWrkFolder) : CString();
}

BOOL IsExistingFolder(CString& path) {
    if (path.GetLength() > 3 && IsSeparator(path[path.GetLength() - 1])) path = path.Left(path.GetLength() - 1);
    if (path.IsEmpty()) return FALSE;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

// C:\Work and Song give C:\Work\Song, /home/me and Song give /home/me/Song. An empty folder gives
// the bare name; an empty name leaves the folder with a trailing separator.
CString CGangedProj::Join(const CString& folder, const CString& name) const {
    if (folder.IsEmpty()) return name;
    if (IsSeparator(folder[folder.GetLength() - 1])) return folder + name;
    // A folder of this system's own form keeps its separator.
    const WCHAR separator = folder[0] == u'/' && folder.Find(u'\\') < 0 ? u'/' : u'\\';
    CString joined = folder;
    joined += separator;
    return joined + name;
}

void CGangedProj::InitTexts(const CString& baseFolder) {
    m_baseFolder = WithoutTrailingSeparator(baseFolder);
    m_audioSubfolder = LoadAppText(kGangedAudioSubfolder);
    // Without the resource string a fixed name steps in, so the audio folder stays distinct from
    // the project folder.
    if (m_audioSubfolder.IsEmpty()) m_audioSubfolder = u"Audio";
    m_projectFolder = m_baseFolder;
    m_audioFolder = Join(m_baseFolder, m_audioSubfolder);
    m_projectFolderCreated = m_audioFolderCreated = FALSE;
    m_initialized = TRUE;
}

// The ids are stored before the first Show, which looks the edits up through them. An id of 0
// stands for an edit the host does not have.
void CGangedProj::Init(CWnd* host, int nameId, int folderId, int audioFolderId) {
    m_host = host;
    m_nameId = nameId;
    m_folderId = folderId;
    m_audioFolderId = audioFolderId;
    InitTexts(GangedProjectsFolder());
    Show(m_nameId, m_name, FALSE);
    Show(m_folderId, m_projectFolder, FALSE);
    Show(m_audioFolderId, m_audioFolder, FALSE);
}

CWnd* CGangedProj::Edit(int id) const { return m_host && id ? m_host->GetDlgItem(id) : nullptr; }

CString CGangedProj::EditText(int id) const {
    CString text;
    if (CWnd* edit = Edit(id)) edit->GetWindowText(text);
    return text;
}

// SetWindowText makes the edit send EN_CHANGE before it returns, which arrives in OnEditCommand
// while m_updating is set and is dropped there. Without the flag a derived folder would be handled
// as if the user had typed it, and the handlers would call each other.
void CGangedProj::Show(int id, const CString& text, BOOL select) {
    CWnd* edit = Edit(id);
    if (!edit) return;
    m_updating = TRUE;
    edit->SetWindowText(text.GetString());
    m_updating = FALSE;
    if (select) edit->SendMessage(EM_SETSEL, 0, -1);
}

void CGangedProj::Focus(int id) {
    CWnd* edit = Edit(id);
    if (!edit) return;
    // In a dialog the focus moves by GotoDlgCtrl, which keeps the default button in step; a plain
    // SetFocus would not.
    if (m_host && m_host->IsKindOf(RUNTIME_CLASS(CDialog)))
        static_cast<CDialog*>(m_host)->GotoDlgCtrl(edit);
    else
        edit->SetFocus();
}

void CGangedProj::Enable(BOOL on) {
    m_enabled = on ? TRUE : FALSE;
    for (int id : {m_nameId, m_folderId, m_audioFolderId})
        if (CWnd* edit = Edit(id)) edit->EnableWindow(m_enabled);
}

BOOL CGangedProj::OnEditCommand(int id, UINT code) {
    // Missing edits have id 0, so a command with id 0 would match one of them if it were let
    // through.
    if (!m_initialized || m_updating || !id) return FALSE;
    if (id == m_nameId && code == EN_CHANGE) {
        m_name = EditText(m_nameId);
        OnNameChange();
        return TRUE;
    }
    if (id == m_folderId && code == EN_CHANGE) {
        m_projectFolder = EditText(m_folderId);
        OnFolderChange();
        return TRUE;
    }
    if (id == m_folderId && code == EN_KILLFOCUS) {
        OnFolderKillFocus();
        return TRUE;
    }
    if (id == m_audioFolderId && code == EN_CHANGE) {
        m_audioFolder = EditText(m_audioFolderId);
        return TRUE;
    }
    return FALSE;
}

// With base C:\Work and audio folder C:\Work\Audio, typing Song gives C:\Work\Song and
// C:\Work\Song\Audio. An audio folder of D:\Takes does not begin with the base and stays as it is.
void CGangedProj::OnNameChange() {
    if (m_host) m_name = EditText(m_nameId);
    m_projectFolder = Join(m_baseFolder, m_name);
    Show(m_folderId, m_projectFolder, TRUE);
    const CString audio = m_host && Edit(m_audioFolderId) ? EditText(m_audioFolderId) : m_audioFolder;
    if (BeginsNoCase(audio, m_baseFolder)) {
        m_audioFolder = Join(Join(m_baseFolder, m_name), m_audioSubfolder);
        Show(m_audioFolderId, m_audioFolder, TRUE);
    }
}

// Finds the base that later names are appended to. With name Song and base C:\Work, the text
// C:\Work\Song keeps the base, and C:\Work\Demos becomes the new base. From outside, D:\New\Song
// gives D:\New, and so does D:\New itself.
void CGangedProj::SetBaseFromFolder(const CString& folder) {
    const CString text = WithoutTrailingSeparator(folder);
    if (!BeginsNoCase(text, m_baseFolder)) {
        // A folder typed elsewhere: its parent when it ends in the name, else itself.
        const int cut = LastSeparator(text);
        // A cut at 0 means a folder directly below the root, as in /Song; one character is kept so
        // that the base is / and not empty.
        if (cut >= 0 && !m_name.IsEmpty() && text.Mid(cut + 1).CompareNoCase(m_name.GetString()) == 0)
            m_baseFolder = text.Left(cut > 0 ? cut : 1);
        else
            m_baseFolder = text;
        return;
    }
    if (m_name.IsEmpty() || !BeginsNoCase(text, Join(m_baseFolder, m_name))) m_baseFolder = text;
}

void CGangedProj::OnFolderChange() {
    if (m_host) m_projectFolder = EditText(m_folderId);
    // An emptied folder leaves the base alone, so the name can build the folder from it again.
    if (m_projectFolder.IsEmpty()) {
        if (!m_name.IsEmpty()) {
            m_projectFolder = Join(m_baseFolder, m_name);
            Show(m_folderId, m_projectFolder, TRUE);
        }
        return;
    }
    SetBaseFromFolder(m_projectFolder);
}

void CGangedProj::OnFolderKillFocus() {
    if (m_host) {
        m_projectFolder = EditText(m_folderId);
        m_audioFolder = EditText(m_audioFolderId);
    }
    // An audio folder with any text in it is the user's choice and is kept.
    if (!m_audioFolder.IsEmpty()) return;
    m_audioFolder = Join(m_projectFolder, m_audioSubfolder);
    Show(m_audioFolderId, m_audioFolder, TRUE);
}

void CGangedProj::BrowseFolder() {
    if (m_host) m_projectFolder = EditText(m_folderId);
    const CString chosen = BrowseFrom(m_host, kGangedBrowseProjectTitle, m_projectFolder);
    if (chosen.IsEmpty()) return;
    // The picked folder is taken as the parent once a name is there: D:\New with Song gives
    // D:\New\Song, from which the next call derives D:\New as the base. The audio folder is then
    // replaced even if it was typed elsewhere.
    m_projectFolder = m_name.IsEmpty() ? chosen : Join(chosen, m_name);
    SetBaseFromFolder(m_projectFolder);
    m_audioFolder = Join(m_projectFolder, m_audioSubfolder);
    Show(m_folderId, m_projectFolder, TRUE);
    Show(m_audioFolderId, m_audioFolder, FALSE);
}

void CGangedProj::BrowseAudioFolder() {
    if (m_host) m_audioFolder = EditText(m_audioFolderId);
    const CString chosen = BrowseFrom(m_host, kGangedBrowseAudioTitle, m_audioFolder);
    if (chosen.IsEmpty()) return;
    m_audioFolder = chosen;
    Show(m_audioFolderId, m_audioFolder, TRUE);
}

BOOL CGangedProj::CheckTexts() {
    struct Field {
        const CString* text;
        BOOL separators;
        int id;
        UINT message, emptyMessage;
    } fields[] = {
        {&m_name, FALSE, m_nameId, kGangedBadName, kGangedNoName},
        {&m_projectFolder, TRUE, m_folderId, kGangedBadFolder, kGangedBadFolder},
        {&m_audioFolder, TRUE, m_audioFolderId, kGangedBadFolder, kGangedBadFolder},
    };
    // Stops at the first bad text, so the user gets one message with the focus in the edit it
    // speaks of.
    for (const Field& f : fields) {
        if (TextPasses(*f.text, f.separators)) continue;
        Focus(f.id);
        // An empty name needs one: the forbidden characters would not say what is wrong.
        AfxMessageBox(LoadAppText(f.text->IsEmpty() ? f.emptyMessage : f.message), MB_OK);
        return FALSE;
    }
    // The file lies in the project folder and takes its name again: C:\Work\Song and Song give
    // C:\Work\Song\Song.tvp when no extension string is loaded.
    CString path = Join(m_projectFolder, m_name);
    const CString extension = LoadAppText(kGangedProjectExtension);
    path += extension.IsEmpty() ? CString(u".tvp") : extension;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    // A folder of that name has valid attributes as well and blocks the path just like a file.
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        CString text;
        text.Format(u"%s%s", path.GetString(), LoadAppText(kGangedFileExists).GetString());
        Focus(m_nameId);
        Warn(text);
        return FALSE;
    }
    if (IsProjectPathOpen(path)) {
        Focus(m_nameId);
        Warn(LoadAppText(kGangedAlreadyOpen));
        return FALSE;
    }
    // Set once all checks have passed; after a failed check it still holds its earlier value.
    m_projectPath = path;
    return TRUE;
}

void CGangedProj::Exchange(CDataExchange* pDX) {
    if (!pDX) return;
    if (!pDX->m_bSaveAndValidate) {
        Show(m_nameId, m_name, FALSE);
        Show(m_folderId, m_projectFolder, FALSE);
        Show(m_audioFolderId, m_audioFolder, FALSE);
        return;
    }
    // Each edit is looked up first, so that a missing one leaves its text as set by the program
    // instead of emptying it.
    if (Edit(m_nameId)) m_name = EditText(m_nameId);
    if (Edit(m_folderId)) m_projectFolder = EditText(m_folderId);
    if (Edit(m_audioFolderId)) m_audioFolder = EditText(m_audioFolderId);
    // CheckTexts has already shown the message and moved the focus, so the failure is just flagged
    // here.
    if (!CheckTexts()) pDX->m_bFail = TRUE;
}

BOOL CGangedProj::PrepareFolder(const CString& folder, int editId, BOOL* created) {
    // A copy, because IsExistingFolder may cut a trailing separator from it.
    CString path = folder;
    if (IsExistingFolder(path)) {
        // A folder we cannot write into would take no project and no recording.
        if (_waccess(path.GetString(), 2) != 0) {
            CString text;
            text.Format(LoadAppText(kGangedFolderReadOnly).GetString(), path.GetString());
            Focus(editId);
            Warn(text);
            return FALSE;
        }
        return TRUE;
    }
    // Cleared so that the message below does not quote an error left by an earlier call. If it is
    // still 0 after the failure, EACCES supplies the wording.
    errno = 0;
    if (FAILED(CreateFolderPath(path.GetString(), 0xFFFFFFFFu)) || !IsExistingFolder(path)) {
        const int error = errno;
        CString text;
        text.Format(LoadAppText(kGangedFolderNotMade).GetString(), path.GetString());
        text += u"\n";
        text += CString(Utf8ToUtf16(std::strerror(error ? error : EACCES)).c_str());
        Focus(editId);
        Warn(text);
        return FALSE;
    }
    *created = TRUE;
    return TRUE;
}

BOOL CGangedProj::Validate() {
    // The project folder goes first because the audio folder normally lies inside it. If the audio
    // folder then fails, the project folder stays on disk and its created flag stays set, also
    // through a second try that finds it there.
    if (!PrepareFolder(m_projectFolder, m_folderId, &m_projectFolderCreated)) return FALSE;
    if (CFenwirthApp* app = GetFenwirthApp()) {
        const CString folder = WithoutTrailingSeparator(m_projectFolder);
        const int cut = LastSeparator(folder);
        // Happens before the audio folder is prepared, so the parent is remembered even when that
        // step fails. C:\Work\Song stores C:\Work.
        if (cut >= 0) app->SetUserPathCurrent(kWrkFolder, folder.Left(cut > 0 ? cut : 1));
    }
    return PrepareFolder(m_audioFolder, m_audioFolderId, &m_audioFolderCreated);
}
