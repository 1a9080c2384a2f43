/*
 * Extends the system's save dialog with a folder row and a panel for copying audio beside the
 * project. Type, name and panel are kept in step: OnTypeChange rewrites the name's extension,
 * while NameBoxProc watches typing and lets OnFileNameChange switch the type. m_inUpdate marks
 * changes the dialog makes itself, so that the two do not set each other off. Folder jumps type a
 * path into the name box and send OK, with m_navigating and m_savedName bringing the name back in
 * OnFolderChange. OnFileNameOK checks the audio folder before accepting.
 */
#include "app/FileSaveDlg.h"

#include <tuple>

#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/FileOpenDlg.h"
#include "app/UnpackDialogs.h"
#include "app/documents/FenwirthDoc.h"
#include "foundation/PathUtil.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/File.h"
#include "platform/win/Resource.h"

namespace {

constexpr UINT kFilter = 16706, kWildcardFolder = 17484, kFolderNotMade = 17485, kFolderReadOnly = 17541,
               kAudioSubfolder = 17093, kBrowseProject = 18206, kBrowseAudio = 18207, kMakeFolderPrompt = 18090,
               kNoSuchFolder = 34484;
constexpr int kCopyAudio = 2126, kClipPerFile = 2127, kProjectFolder = 2091, kProjectFolderLabel = 2102,
              kProjectBrowse = 2100, kAudioFolder = 2097, kAudioFolderLabel = 2101, kAudioBrowse = 2098;
// The items that follow the copy check box. The box itself is left out, since it has to stay
// usable to switch the others back on.
const int kPanel[] = {kClipPerFile, kAudioFolderLabel, kAudioFolder, kAudioBrowse, kProjectFolderLabel, kProjectFolder, kProjectBrowse};

// The list holds the types this program writes; the native bundle and the second project form
// (types 1 and 2) are not among them.
const int kTypeOfEntry[] = {0, 3, 4, 5, 6};
// An entry is a position in the list and a type is the value stored there: entry 2 is type 4. The
// filter index counts from one, so the same entry has filter index 3.
constexpr int kEntries = int(sizeof kTypeOfEntry / sizeof kTypeOfEntry[0]);

int EntryOfType(int type) {
    for (int i = 0; i < kEntries; ++i)
        if (kTypeOfEntry[i] == type) return i;
    // Types without an entry give -1, which becomes filter index 0 where callers add one.
    return -1;
}

// A window procedure gets no object pointer, so the dialog and the replaced procedure are kept
// here. There is room for one hooked name box at a time.
CFileSaveDlg* g_shown = nullptr;
WNDPROC g_editProc = nullptr;

LRESULT CALLBACK NameBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    // The edit box handles the message first, so OnFileNameChange reads a text that already
    // includes the key. WM_KEYUP is watched too because keys such as Delete change the text
    // without a WM_CHAR.
    const LRESULT result = ::CallWindowProcW(g_editProc, edit, message, wParam, lParam);
    if ((message == WM_CHAR || message == WM_KEYUP) && g_shown) g_shown->OnFileNameChange();
    return result;
}

CString Filter() {
    CString f = LoadAppText(kFilter);
    // The resource text separates its parts with '^', whereas the file dialog class expects '|'.
    f.Replace(u'^', u'|');
    return f;
}

CString Joined(const CString& folder, const CString& name) {
    if (folder.IsEmpty()) return name;
    const WCHAR last = folder[folder.GetLength() - 1];
    if (last == u'/' || last == u'\\') return folder + name;
    // Follows the folder's own style: "C:\Songs" and "Audio" give "C:\Songs\Audio", while
    // "C:/Songs" gives "C:/Songs/Audio". An empty folder returns the bare name, which also keeps
    // the last-character lookup above within the string.
    return folder + (folder.Find(u'/') >= 0 ? u"/" : u"\\") + name;
}

DWORD ReadSaveAs(LPCWSTR name, DWORD fallback) {
    CAppRegKey key(u"SaveAs", FALSE);
    return key.ReadDWord(name, fallback);
}

void WriteSaveAs(LPCWSTR name, BOOL value) {
    CAppRegKey key(u"SaveAs", TRUE);
    key.WriteDWord(name, value ? 1 : 0);
}

CString WindowTextOf(HWND w) {
    // Holds 519 characters and the terminator; longer text is cut off. A null window gives an
    // empty string.
    WCHAR text[MAX_PATH * 2] = {};
    if (w) ::GetWindowTextW(w, text, MAX_PATH * 2);
    return text;
}

}  // namespace

// Undoes the mapping in the constructor: file type 3 opens as type index 4, and index 4 gives back
// file type 3. File type 1 does not survive the round trip, as it opens as index 0 and comes back
// as 0.
LONG CFileSaveDlg::FileTypeOfIndex(int typeIndex) {
    switch (typeIndex) {
    case 3: return 2;
    case 4: return 3;
    case 5: return 5;
    case 6: return 6;
    default: return 0;
    }
}

CFileSaveDlg::CFileSaveDlg(CDocument*, LPCWSTR fileName, LONG fileType, CWnd* parent)
    : CFileDialogEx(FALSE, LoadAppText(17460).Mid(1).GetString(), fileName, 0x880874, Filter().GetString(), parent) {
    m_ofn.Flags |= OFN_OVERWRITEPROMPT;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kFileSaveTemplate);
    switch (fileType) {
    case 0: case 1: m_typeIndex = 0; break;
    case 2: m_typeIndex = 3; break;
    case 3: m_typeIndex = 4; break;
    case 5: m_typeIndex = 5; break;
    case 6: m_typeIndex = 6; break;
    default: m_typeIndex = 0; break;
    }
    // File type 3 gives type index 4, which is entry 2, and so filter index 3.
    m_ofn.nFilterIndex = DWORD(EntryOfType(m_typeIndex) + 1);
    m_defExt.assign(1, 0);
    const CString ext = Extension(m_typeIndex).Mid(1);
    // The extra unit copies the terminator as well, because the structure takes a plain pointer
    // into this buffer. The buffer therefore has to stay in place as long as that pointer is in
    // use.
    m_defExt.assign(ext.GetString(), ext.GetString() + ext.GetLength() + 1);
    m_ofn.lpstrDefExt = m_defExt.data();
    if (CFenwirthApp* app = GetFenwirthApp()) m_initialFolder = app->GetUserPathCurrent(kWrkFolder);
    if (!m_initialFolder.IsEmpty()) {
        const DWORD a = GetFileAttributesW(m_initialFolder.GetString());
        // The stored path may name a file or something no longer there, in which case the dialog
        // starts in the folder part of it.
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) m_initialFolder = GetFolderPart(m_initialFolder);
    }
    m_ofn.lpstrInitialDir = m_initialFolder.IsEmpty() ? nullptr : m_initialFolder.GetString();
    // Without a stored value, copying audio starts on and one file per clip starts off.
    m_copyAudio = ReadSaveAs(u"CopyAudio", 1) != 0;
    m_clipPerFile = ReadSaveAs(u"ClipPerFile", 0) != 0;
}

CFileSaveDlg::~CFileSaveDlg() {
    // A cancelled dialog never reaches the unhooking in OnFileNameOK, so the pointer is cleared
    // here before NameBoxProc could call a destroyed object. The test leaves the pointer alone if
    // it belongs to another dialog.
    if (g_shown == this) g_shown = nullptr;
}

// The texts begin with the dot, so callers that need a default extension strip it with Mid(1).
// Types 3 and 4 share one extension, as do 5 and 6, so an extension alone does not identify the
// type.
CString CFileSaveDlg::Extension(int typeIndex) const {
    switch (typeIndex) {
    case 0: return LoadAppText(17460);
    case 1: return LoadAppText(17457);
    case 2: return LoadAppText(17458);
    case 3: case 4: return LoadAppText(16714);
    case 5: case 6: return LoadAppText(16533);
    case 7: return LoadAppText(17556);
    default: return LoadAppText(17460);
    }
}

HWND CFileSaveDlg::Item(int id) const { return m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr; }

void CFileSaveDlg::OnInitDone() {
    CFileDialogEx::OnInitDone();
    HWND dialog = ::GetParent(m_hWnd);
    CWnd* edit = GetFileNameBox();
    if (edit) {
        // The handle is kept so that OnFileNameOK can put the original procedure back on the same
        // window.
        m_hookedEdit = edit->m_hWnd;
        g_shown = this;
        g_editProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(m_hookedEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NameBoxProc)));
    }
    if (edit && (m_typeIndex == 0 || m_typeIndex == 2)) {
        const CString text = WindowTextOf(edit->m_hWnd);
        if (!text.IsEmpty()) {
            // Raised around the dialog's own write to the name box, so OnFileNameChange does not
            // take it for typing.
            m_inUpdate = TRUE;
            edit->SetWindowText(ReplaceProjectExtension(text, Extension(m_typeIndex).GetString(), TRUE).GetString());
            m_inUpdate = FALSE;
        }
    }
    FillFolderKindCombo(Item(kFolderKindCombo), 0);
    if (edit) edit->SetFocus();
    if (PerProjectAudioAllowed()) {
        ::CheckDlgButton(m_hWnd, kCopyAudio, m_copyAudio ? BST_CHECKED : BST_UNCHECKED);
        ::CheckDlgButton(m_hWnd, kClipPerFile, m_clipPerFile ? BST_CHECKED : BST_UNCHECKED);
        EnablePanel();
        if (m_copyAudio) FillFolderEdits(TRUE);
        // Comes last because it has the final say: for a type other than 0 it clears the copy
        // choice and disables what the lines above have just enabled and filled.
        RestrictPanel(m_typeIndex == 0);
    } else {
        ::ShowWindow(Item(kCopyAudio), SW_HIDE);
        ::EnableWindow(Item(kCopyAudio), FALSE);
        for (int id : kPanel) {
            ::EnableWindow(Item(id), FALSE);
            ::ShowWindow(Item(id), SW_HIDE);
        }
        // The frame ends below the folder row, as far below it as it ended below the panel.
        HWND combo = Item(kFolderKindCombo), audio = Item(kAudioFolder);
        if (dialog && combo && audio) {
            RECT f{}, c{}, a{};
            ::GetWindowRect(dialog, &f);
            ::GetWindowRect(combo, &c);
            ::GetWindowRect(audio, &a);
            // With the audio field ending at 420 and the folder row at 300, both the added window
            // and the whole dialog lose 120 in height. When the row already ends lower, nothing is
            // resized.
            const int shrink = a.bottom - c.bottom;
            if (shrink > 0) {
                RECT own{};
                ::GetWindowRect(m_hWnd, &own);
                ::SetWindowPos(m_hWnd, nullptr, 0, 0, own.right - own.left, own.bottom - own.top - shrink, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                ::SetWindowPos(dialog, nullptr, 0, 0, f.right - f.left, f.bottom - f.top - shrink, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
    }
    // Aligned at the end, whichever branch ran, so the final state of the rows is what gets lined
    // up.
    Align();
}

// The added rows line up under the system dialog's file-name field.
void CFileSaveDlg::Align() {
    RECT f{}, l{};
    if (!FileNameFieldRects(*this, m_hWnd, &f, &l)) return;
    // A negative width means the control keeps its own. The top and height are always taken from
    // the present rectangle, so rows move sideways but never up or down.
    auto place = [&](int id, int x, int width) {
        HWND w = Item(id);
        if (!w) return;
        const RECT r = ChildRectIn(m_hWnd, w);
        ::SetWindowPos(w, nullptr, x, r.top, width < 0 ? r.right - r.left : width, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    auto shift = [&](int id, int by) {
        HWND w = Item(id);
        if (!w) return;
        const RECT r = ChildRectIn(m_hWnd, w);
        ::SetWindowPos(w, nullptr, r.left + by, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (::GetDlgCtrlID(child) == 0xFFFF) {
            const RECT r = ChildRectIn(m_hWnd, child);
            ::SetWindowPos(child, nullptr, l.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    place(kFolderKindCombo, f.left, f.right - f.left);
    for (auto [edt, lbl, btn] : {std::tuple{kProjectFolder, kProjectFolderLabel, kProjectBrowse}, std::tuple{kAudioFolder, kAudioFolderLabel, kAudioBrowse}}) {
        HWND e = Item(edt);
        if (!e) continue;
        // The distance has to be taken before the edit field moves. With the field at 90 and the
        // system's at 110, the label also shifts by 20 and keeps its gap, while the button goes 2
        // pixels beyond the field's right edge.
        const int by = f.left - ChildRectIn(m_hWnd, e).left;
        place(edt, f.left, f.right - f.left);
        shift(lbl, by);
        place(btn, f.right + 2, -1);
    }
    if (HWND c = Item(kCopyAudio)) {
        // Both check boxes shift by the same distance, so the second keeps its indent relative to
        // the first.
        const int by = f.left - ChildRectIn(m_hWnd, c).left;
        shift(kCopyAudio, by);
        shift(kClipPerFile, by);
    }
}

void CFileSaveDlg::EnablePanel() {
    ::EnableWindow(Item(kCopyAudio), TRUE);
    // The rest of the panel follows m_copyAudio, so callers have to bring that member up to date
    // first.
    for (int id : kPanel) ::EnableWindow(Item(id), m_copyAudio);
}

void CFileSaveDlg::RestrictPanel(BOOL allowed) {
    if (!PerProjectAudioAllowed()) return;
    if (!allowed) {
        // Clears the choice for this dialog but does not write it to the settings, so the stored
        // preference survives. Going back to an allowed type enables the box again, though it
        // stays unchecked until the user marks it.
        m_copyAudio = FALSE;
        ::CheckDlgButton(m_hWnd, kCopyAudio, BST_UNCHECKED);
        for (int id : kPanel) ::EnableWindow(Item(id), FALSE);
        ::EnableWindow(Item(kCopyAudio), FALSE);
    } else {
        EnablePanel();
    }
}

// The audio folder is always rebuilt from the folder the dialog shows. Passing FALSE spares the
// text in the project field, as when the copy box has just been ticked.
void CFileSaveDlg::FillFolderEdits(BOOL projectToo) {
    const CString folder = GetFolderPath();
    if (projectToo) ::SetWindowTextW(Item(kProjectFolder), folder.GetString());
    ::SetWindowTextW(Item(kAudioFolder), Joined(folder, LoadAppText(kAudioSubfolder)).GetString());
}

// Used when a typed extension decides the type. It leaves the name box alone, as the user is still
// typing there.
void CFileSaveDlg::SelectType(int typeIndex) {
    m_typeIndex = typeIndex;
    const int entry = EntryOfType(typeIndex);
    m_ofn.nFilterIndex = DWORD(entry + 1);
    const CString ext = Extension(typeIndex).Mid(1);
    SetDefExt(ext.GetString());
    HWND dialog = ::GetParent(m_hWnd);
    if (HWND types = dialog ? ::GetDlgItem(dialog, cmb1) : nullptr; types && entry >= 0) {
        // CB_SETCURSEL sends no notification, so the system dialog is told by hand. The flag makes
        // OnTypeChange return at once if that message reaches it; otherwise it would rewrite the
        // name being typed.
        m_inUpdate = TRUE;
        ::SendMessageW(types, CB_SETCURSEL, entry, 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        m_inUpdate = FALSE;
    }
    RestrictPanel(typeIndex == 0 || typeIndex > 6);
}

void CFileSaveDlg::OnTypeChange() {
    if (m_inUpdate) return;
    CWnd* edit = GetFileNameBox();
    HWND dialog = ::GetParent(m_hWnd);
    HWND types = dialog ? ::GetDlgItem(dialog, cmb1) : nullptr;
    const LRESULT entry = types ? ::SendMessageW(types, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (!edit || entry < 0 || entry >= kEntries) return;
    CString text = WindowTextOf(edit->m_hWnd);
    // Gives the extension something to be attached to, so an empty box shows a pattern for the new
    // type.
    if (text.IsEmpty()) text = u"*";
    // The list position is translated through the table: entry 3 is type 5.
    m_typeIndex = kTypeOfEntry[entry];
    m_ofn.nFilterIndex = DWORD(entry + 1);
    const CString ext = Extension(m_typeIndex);
    SetDefExt(ext.Mid(1).GetString());
    RestrictPanel(m_typeIndex == 0 || m_typeIndex > 6);
    m_inUpdate = TRUE;
    // This write happens with m_inUpdate set, so the new extension does not trigger another type
    // change.
    edit->SetWindowText(ReplaceProjectExtension(text, ext.GetString(), TRUE).GetString());
    m_inUpdate = FALSE;
}

void CFileSaveDlg::OnFileNameChange() {
    if (m_inUpdate || !m_hWnd) return;
    CWnd* edit = GetFileNameBox();
    if (!edit) return;
    const CString path = WindowTextOf(edit->m_hWnd);
    const int dot = path.ReverseFind(u'.');
    // Waits for at least three characters after the last dot: "song.ab" is left alone and
    // "song.abc" is looked up.
    if (dot < 0 || path.GetLength() - dot < 4) return;
    const CString ext = path.Mid(dot);
    // This test also protects types that share an extension. With type 4 current, typing its
    // extension keeps type 4, where the table below would pick type 3.
    if (ext == Extension(m_typeIndex)) return;
    struct {
        UINT id;
        int type;
    } const known[] = {{17460, 0}, {17457, 1}, {17458, 2}, {16714, 3}, {16533, 6}};
    for (const auto& k : known) {
        const CString e = LoadAppText(k.id);
        // Types 1 and 2 are in the table but have no list entry, so EntryOfType rejects them and
        // their extensions do not change the type. The comparison is exact in case.
        if (e.IsEmpty() || e != ext || EntryOfType(k.type) < 0) continue;
        SelectType(k.type);
        return;
    }
}

void CFileSaveDlg::OnFolderChange() {
    CFileDialogEx::OnFolderChange();
    if (m_navigating) {
        m_navigating = FALSE;
        if (CWnd* edit = GetFileNameBox()) {
            m_inUpdate = TRUE;
            // During the jump the box held the folder's path; the name the user had before is put
            // back.
            edit->SetWindowText(m_savedName.GetString());
            m_inUpdate = FALSE;
        }
        m_savedName.Empty();
        if (HWND combo = Item(kFolderKindCombo)) ::SetFocus(combo);
    }
    // Each folder change replaces both panel fields while the copy box is checked, including an
    // audio folder typed by hand.
    if (PerProjectAudioAllowed() && ::IsDlgButtonChecked(m_hWnd, kCopyAudio) == BST_CHECKED) FillFolderEdits(TRUE);
}

BOOL CFileSaveDlg::CheckFolder(const CString& path) {
    const DWORD a = GetFileAttributesW(path.GetString());
    CString text;
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) {
        // An existing folder is refused when it carries the read-only attribute; otherwise it is
        // accepted without further tests.
        if (a & FILE_ATTRIBUTE_READONLY) {
            text.Format(LoadAppText(kFolderReadOnly).GetString(), path.GetString());
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        return TRUE;
    }
    // Only the project's own audio folder beside it is made; a folder typed or left from before
    // that is not there is refused, never made behind the user's back.
    CString own = Joined(GetFolderPath(), LoadAppText(kAudioSubfolder)), asked = path;
    // Trailing separators are dropped from both sides, so "C:\Songs\Audio\" matches
    // "C:\Songs\Audio". The messages still show the path as the user typed it.
    own.TrimRight(u"/\\");
    asked.TrimRight(u"/\\");
    if (asked != own) {
        text.Format(LoadAppText(kNoSuchFolder).GetString(), path.GetString());
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (FAILED(CreateFolderPath(path.GetString(), 0xFFFFFFFF))) {
        text.Format(LoadAppText(kFolderNotMade).GetString(), path.GetString());
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

// Returning TRUE keeps the dialog open, so every refusal first puts the focus on the field to
// correct. An empty audio folder is not refused and leaves m_audioFolder empty.
BOOL CFileSaveDlg::OnFileNameOK() {
    // Emptied on every attempt, so a path from a refused try does not linger when copying is
    // switched off before the next.
    m_audioFolder.Empty();
    if (PerProjectAudioAllowed() && m_copyAudio) {
        m_audioFolder = WindowTextOf(Item(kAudioFolder));
        m_audioFolder.Trim();
        if (!m_audioFolder.IsEmpty()) {
            // Colons and separators are not in this set, because the field takes a full path.
            if (m_audioFolder.FindOneOf(u"*?\"<>|") >= 0) {
                ::SetFocus(Item(kAudioFolder));
                AfxMessageBox(LoadAppText(kWildcardFolder).GetString(), MB_OK | MB_ICONEXCLAMATION);
                return TRUE;
            }
            if (!CheckFolder(m_audioFolder)) {
                ::SetFocus(Item(kAudioFolder));
                return TRUE;
            }
        }
    }
    // Reached after the folder checks have passed, so a refusal above leaves the name box watched.
    // The original procedure goes back before the base class takes over.
    if (m_hookedEdit && g_editProc) {
        ::SetWindowLongPtrW(m_hookedEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_editProc));
        m_hookedEdit = nullptr;
        g_shown = nullptr;
    }
    return CFileDialogEx::OnFileNameOK();
}

BOOL CFileSaveDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kFolderKindCombo) {
        const bool closed = !::SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETDROPPEDSTATE, 0, 0);
        if (code == CBN_SELENDOK || (code == CBN_SELCHANGE && closed)) {
            const LRESULT kind = ::SendMessageW(Item(kFolderKindCombo), CB_GETCURSEL, 0, 0);
            CFenwirthApp* app = GetFenwirthApp();
            const CString folder = app && kind != CB_ERR ? app->GetUserPathFolder(CFileOpenDlg::FolderKindRecord(int(kind))) : CString();
            CWnd* edit = GetFileNameBox();
            if (edit && !folder.IsEmpty() && folder.CompareNoCase(GetFolderPath()) != 0) {
                // The name has to be saved before the path overwrites it, as OnFolderChange
                // restores it from here.
                m_savedName = WindowTextOf(edit->m_hWnd);
                m_inUpdate = TRUE;
                edit->SetWindowText(folder.GetString());
                m_inUpdate = FALSE;
                // Set before OK is sent, so a folder change handled inside that call already finds
                // it.
                m_navigating = TRUE;
                if (HWND dialog = ::GetParent(m_hWnd)) ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            return TRUE;
        }
    }
    if (code == BN_CLICKED && id == kCopyAudio) {
        m_copyAudio = ::IsDlgButtonChecked(m_hWnd, kCopyAudio) == BST_CHECKED;
        EnablePanel();
        // Passes FALSE, so ticking the box fills in the audio folder and leaves the project field
        // as the user had it.
        if (m_copyAudio) FillFolderEdits(FALSE);
        // The preference is stored at once on a click, so it is kept even if the dialog is then
        // cancelled.
        WriteSaveAs(u"CopyAudio", m_copyAudio);
        return TRUE;
    }
    if (code == BN_CLICKED && id == kClipPerFile) {
        m_clipPerFile = ::IsDlgButtonChecked(m_hWnd, kClipPerFile) == BST_CHECKED;
        WriteSaveAs(u"ClipPerFile", m_clipPerFile);
        return TRUE;
    }
    if (code == BN_CLICKED && (id == kAudioBrowse || id == kProjectBrowse)) {
        const int edit = id == kAudioBrowse ? kAudioFolder : kProjectFolder;
        ::SetFocus(Item(edit));
        CString chosen;
        // The field's present text is where browsing starts, and a cancelled browse leaves that
        // text in place.
        const CString from = WindowTextOf(Item(edit));
        if (BrowseForFolder(m_hWnd, LoadAppText(id == kAudioBrowse ? kBrowseAudio : kBrowseProject).GetString(), &chosen, from.GetString(), TRUE)) {
            ::SetWindowTextW(Item(edit), chosen.GetString());
            if (id == kProjectBrowse) ::SetFocus(Item(kAudioFolder));  // the project folder is taken on its focus loss
        }
        return TRUE;
    }
    // Leaving the project field makes the whole dialog go to the folder typed there. An empty
    // field is refilled with the current folder instead.
    if (id == kProjectFolder && code == EN_KILLFOCUS) {
        CString folder = WindowTextOf(Item(kProjectFolder));
        folder.Trim();
        if (folder.IsEmpty()) {
            ::SetWindowTextW(Item(kProjectFolder), GetFolderPath().GetString());
            return TRUE;
        }
        // Without this test, merely tabbing through the field would start a jump and have
        // OnFolderChange overwrite the audio folder.
        if (folder.CompareNoCase(GetFolderPath()) == 0) return TRUE;
        const DWORD a = GetFileAttributesW(folder.GetString());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
            // Compared with S_OK rather than tested with FAILED, so a success code such as S_FALSE
            // also sends the user back to the field.
            if (CreateFolderPath(folder.GetString(), kMakeFolderPrompt) != S_OK) {
                ::SetFocus(Item(kProjectFolder));
                return TRUE;
            }
        }
        if (CWnd* edit = GetFileNameBox()) {
            // The same steps as for the folder row: save the name, type the path under m_inUpdate,
            // set m_navigating, then send OK.
            m_savedName = WindowTextOf(edit->m_hWnd);
            m_inUpdate = TRUE;
            edit->SetWindowText(folder.GetString());
            m_inUpdate = FALSE;
            m_navigating = TRUE;
            if (HWND dialog = ::GetParent(m_hWnd)) ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}
