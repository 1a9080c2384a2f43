/*
 * Keeps the file name box and the type list of a file dialog in step. Typing in the subclassed box
 * selects the type with the matching extension, choosing a type rewrites the name's extension, and
 * accepting a bare name adds the extension of the current type. All three rely on m_extensions
 * running parallel to the type list: entry i belongs to filter index i + 1. The m_following flag
 * keeps a selection made by typing from rewriting the name being typed.
 */
#include "foundation/FileDlgWithEditHook.h"

#include "foundation/PathUtil.h"

IMPLEMENT_DYNAMIC(CFileDlgEditHook, CEdit)
IMPLEMENT_DYNAMIC(CFileDlgWithEditHook, CFileDialogEx)

BEGIN_MESSAGE_MAP(CFileDlgEditHook, CEdit)
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
END_MESSAGE_MAP()

void CFileDlgEditHook::OnKeyDown(UINT, UINT, UINT) {
    // The box handles the key first, so the owner reads the text as it stands afterwards.
    Default();
    if (m_owner) m_owner->OnFileNameChange();
}

void CFileDlgEditHook::OnChar(UINT, UINT, UINT) {
    Default();
    if (m_owner) m_owner->OnFileNameChange();
}

CFileDlgWithEditHook::CFileDlgWithEditHook(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName,
                                           DWORD dwFlags, LPCWSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialogEx(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd) {}

CFileDlgWithEditHook::~CFileDlgWithEditHook() {
    m_editHook.m_owner = nullptr;
    if (m_editHook.m_hWnd) m_editHook.UnsubclassWindow();  // never destroy the dialog's own box
}

BOOL CFileDlgWithEditHook::AddFilterExtension(LPCWSTR extension, UINT index, DWORD data) {
    // An index equal to the size appends; a larger one is refused, so the list never has holes.
    // Both "txt" and ".txt" are stored as ".txt".
    if (index > m_extensions.size()) return FALSE;
    CString e(extension ? extension : u"");
    if (!e.IsEmpty() && e[0] != u'.') e = CString(u".") + e;
    m_extensions.insert(m_extensions.begin() + index, FilterExtension{e, data});
    return TRUE;
}

int CFileDlgWithEditHook::SelectFilter(int index) {
    CWnd* dialog = m_hWnd ? GetParent() : nullptr;
    HWND types = dialog ? ::GetDlgItem(dialog->m_hWnd, cmb1) : nullptr;
    if (!types) return -1;
    LRESULT r = ::SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    // CB_SETCURSEL sends no notification to the parent, so the change is followed up by hand.
    OnTypeChange();
    return static_cast<int>(r);
}

void CFileDlgWithEditHook::OnInitDone() {
    if (CWnd* box = GetFileNameBox()) {
        m_editHook.m_owner = this;
        m_editHook.SubclassWindow(box->m_hWnd);
    }
    // Over the window the caller named, not the hidden owner the dialog runs under.
    if (CWnd* dialog = GetParent()) dialog->CenterWindow(m_pParentWnd);
}

BOOL CFileDlgWithEditHook::OnFileNameOK() {
    // A nonzero result keeps the dialog open, so a refused name is left untouched.
    BOOL refused = CFileDialogEx::OnFileNameOK();
    if (refused) return refused;
    CWnd* box = GetFileNameBox();
    if (!box) return refused;
    CString name;
    box->GetWindowText(name);
    // Filter indexes start at 1, and 0 has no entry here: index 2 reads m_extensions[1].
    DWORD f = m_ofn.nFilterIndex;
    if (GetFileExtension(name).IsEmpty() && f >= 1 && f <= m_extensions.size() &&
        !m_extensions[f - 1].extension.IsEmpty()) {
        const CString& extension = m_extensions[f - 1].extension;
        ReplaceExtension(&name, extension.GetString(), nullptr);
        box->SetWindowText(name.GetString());
        AppendToResult(extension);
    }
    return refused;
}

// The dialog has already written the name it returns: it gets the extension the box now shows,
// so the file is saved under the type the user chose.
void CFileDlgWithEditHook::AppendToResult(const CString& extension) {
    WCHAR* file = m_ofn.lpstrFile;
    if (!file || m_ofn.nMaxFile == 0) return;
    size_t length = 0;
    while (length < m_ofn.nMaxFile && file[length]) ++length;
    // Nothing to extend in an empty result, and a buffer without a terminator is left alone.
    if (length == 0 || length >= m_ofn.nMaxFile) return;
    if (length + 1 < m_ofn.nMaxFile && file[length + 1]) return;  // a list of several names
    CString path(file);
    // Only the name part is examined, so a dot in a folder name does not count as an extension.
    if (!GetFileExtension(GetFileNamePart(path)).IsEmpty()) return;
    size_t added = static_cast<size_t>(extension.GetLength());
    // For a result of 4 characters and ".txt" the buffer needs 4 + 4 + 2 = 10: the extension fills
    // 4 to 7, the NULs go to 8 and 9, and nFileExtension becomes 5, just past the dot.
    if (length + added + 2 > m_ofn.nMaxFile) return;  // the result and the list's second NUL
    for (size_t i = 0; i < added; ++i) file[length + i] = extension[static_cast<int>(i)];
    file[length + added] = 0;
    file[length + added + 1] = 0;
    m_ofn.nFileExtension = static_cast<WORD>(length + 1);
}

void CFileDlgWithEditHook::OnFileNameChange() {
    CWnd* dialog = m_hWnd ? GetParent() : nullptr;
    HWND types = dialog ? ::GetDlgItem(dialog->m_hWnd, cmb1) : nullptr;
    CWnd* box = GetFileNameBox();
    if (!types || !box) return;
    CString text;
    box->GetWindowText(text);
    CString typed = GetFileExtensionWithDot(text);
    DWORD f = m_ofn.nFilterIndex;
    // The current entry wins over an earlier one with the same extension.
    if (f != 0 && f <= m_extensions.size() && m_extensions[f - 1].extension.CompareNoCase(typed.GetString()) == 0) return;
    LRESULT selected = ::SendMessageW(types, CB_GETCURSEL, 0, 0);
    // Without a match the current selection stands. With nothing selected, CB_ERR (-1) gives 0,
    // and the comparison below then returns early.
    f = static_cast<DWORD>(selected + 1);
    for (size_t i = 0; i < m_extensions.size(); ++i) {
        if (m_extensions[i].extension.CompareNoCase(typed.GetString()) == 0) {
            f = static_cast<DWORD>(i + 1);
            break;
        }
    }
    m_ofn.nFilterIndex = f;
    if (static_cast<LRESULT>(f) == selected + 1) return;
    // As if the user had picked the type: the dialog applies its filter.
    m_following = TRUE;
    ::SendMessageW(types, CB_SETCURSEL, f - 1, 0);
    ::SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
    // Both messages are sent, not posted, so their handling is over before the flag is cleared.
    m_following = FALSE;
}

void CFileDlgWithEditHook::OnTypeChange() {
    if (m_following) return;
    CWnd* dialog = m_hWnd ? GetParent() : nullptr;
    HWND types = dialog ? ::GetDlgItem(dialog->m_hWnd, cmb1) : nullptr;
    if (!types) return;
    LRESULT s = ::SendMessageW(types, CB_GETCURSEL, 0, 0);
    // Types past the registered extensions have no entry, so neither the index nor the name is
    // changed for them.
    if (s == CB_ERR || s < 0 || static_cast<size_t>(s) >= m_extensions.size()) return;
    m_ofn.nFilterIndex = static_cast<DWORD>(s + 1);
    CWnd* box = GetFileNameBox();
    if (!box) return;
    const CString& extension = m_extensions[static_cast<size_t>(s)].extension;
    // A type without an extension leaves the name alone rather than leaving a bare dot.
    if (extension.IsEmpty()) return;
    CString name = GetFileName();
    // An empty name becomes a wildcard, so choosing ".txt" shows "*.txt".
    if (name.IsEmpty()) name = u"*";
    ReplaceExtension(&name, extension.GetString(), nullptr);
    // Setting the text produces no WM_KEYDOWN or WM_CHAR, so the hook does not call back into
    // OnFileNameChange.
    box->SetWindowText(name.GetString());
}
