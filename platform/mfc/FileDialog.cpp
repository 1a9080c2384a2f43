#include "platform/mfc/FileDialog.h"

#include <algorithm>

#include "platform/user/Dialog.h"
#include "platform/user/MessageBox.h"
#include "platform/win/NativePath.h"

IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFileDialogEx, CFileDialog)

namespace {

// The object whose dialog is being opened on this thread, until its hook window exists.
thread_local CFileDialog* t_opening = nullptr;

// Room for a long list of names with multiple selection.
constexpr size_t kMultiSelectChars = 32768;

size_t Length(const WCHAR* s) {
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

bool IsSeparator(WCHAR c) { return talvo::win::IsPathSeparator(c); }

// The position of the name in a path: after the last separator or drive colon.
int NameStart(const CString& path) {
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (IsSeparator(path[i]) || path[i] == u':') return i + 1;
    return 0;
}

// The extension's dot in a name, or -1.
int ExtensionDot(const CString& name) {
    for (int i = name.GetLength() - 1; i >= 0; --i) {
        if (name[i] == u'.') return i;
        if (IsSeparator(name[i]) || name[i] == u':') break;
    }
    return -1;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                         LPCWSTR lpszFilter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd), m_ofn(), m_bOpenFileDialog(bOpenFileDialog) {
    m_file.assign((dwFlags & OFN_ALLOWMULTISELECT) ? kMultiSelectChars : MAX_PATH, 0);
    m_title.assign(MAX_PATH, 0);
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    m_ofn.lpstrFileTitle = m_title.data();
    m_ofn.nMaxFileTitle = static_cast<DWORD>(m_title.size());
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLESIZING;
    m_ofn.lpfnHook = &HookProc;
    if (lpszDefExt) {
        m_defExt.assign(lpszDefExt, lpszDefExt + Length(lpszDefExt));
        m_defExt.push_back(0);
        m_ofn.lpstrDefExt = m_defExt.data();
    }
    if (lpszFileName) {
        size_t n = std::min(Length(lpszFileName), m_file.size() - 1);
        std::copy(lpszFileName, lpszFileName + n, m_file.begin());
    }
    if (lpszFilter) {
        // "label|patterns|...||": each '|' ends a string; the list ends in two NULs.
        size_t n = Length(lpszFilter);
        m_filter.assign(lpszFilter, lpszFilter + n);
        for (WCHAR& c : m_filter)
            if (c == u'|') c = 0;
        m_filter.push_back(0);
        m_filter.push_back(0);
        m_ofn.lpstrFilter = m_filter.data();
    }
}

CFileDialog::~CFileDialog() = default;

UINT_PTR CALLBACK CFileDialog::HookProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CFileDialog* dialog = t_opening;
    t_opening = nullptr;
    // From here on every message of the hook window goes through the object's message map.
    if (dialog) dialog->SubclassWindow(hWnd);
    return TRUE;
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = OwnerForModal();
    // The caller may have changed these since construction.
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpfnHook = &HookProc;
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.lpstrFile == m_file.data() && m_file.size() < kMultiSelectChars) {
        m_file.resize(kMultiSelectChars, 0);
        m_ofn.lpstrFile = m_file.data();
        m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    }
    CFileDialog* outer = t_opening;
    t_opening = this;
    BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    t_opening = outer;
    if (m_hWnd) Detach();  // the hook window is gone with the dialog
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::AskDialog(UINT message) const {
    HWND dialog = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!dialog) return CString();
    LRESULT needed = ::SendMessageW(dialog, message, 0, 0);
    if (needed <= 0) return CString();
    std::vector<WCHAR> text(static_cast<size_t>(needed) + 1, 0);
    LRESULT got = ::SendMessageW(dialog, message, static_cast<WPARAM>(text.size()), reinterpret_cast<LPARAM>(text.data()));
    if (got <= 0) return CString();
    return CString(text.data());
}

CString CFileDialog::GetPathName() const {
    if (m_hWnd) return AskDialog(CDM_GETFILEPATH);
    if (!m_ofn.lpstrFile) return CString();
    if (m_ofn.Flags & OFN_ALLOWMULTISELECT) {
        // Several names: the first of them in full.
        POSITION pos = GetStartPosition();
        return pos ? GetNextPathName(pos) : CString();
    }
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const {
    if (m_hWnd) return AskDialog(CDM_GETSPEC);
    CString path = GetPathName();
    return path.Mid(NameStart(path));
}

CString CFileDialog::GetFileExt() const {
    CString name = GetFileName();
    int dot = ExtensionDot(name);
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const {
    CString name = GetFileName();
    int dot = ExtensionDot(name);
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const {
    if (m_hWnd) return AskDialog(CDM_GETFOLDERPATH);
    CString path = GetPathName();
    int start = NameStart(path);
    if (start > 0 && IsSeparator(path[start - 1]) && start > 1 && path[start - 2] != u':') --start;
    return path.Left(start);
}

POSITION CFileDialog::GetStartPosition() const {
    if (!m_ofn.lpstrFile || !m_ofn.lpstrFile[0]) return nullptr;
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    const WCHAR* start = m_ofn.lpstrFile;
    const WCHAR* at = reinterpret_cast<const WCHAR*>(pos);
    const WCHAR* end = start ? start + m_ofn.nMaxFile : nullptr;
    if (!at || !start || at < start || at >= end) {
        pos = nullptr;
        return CString();
    }
    size_t firstLength = Length(start);
    bool several = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && start + firstLength + 1 < end && start[firstLength + 1];
    if (!several) {
        pos = nullptr;
        return CString(start);
    }
    if (at == start) at = start + firstLength + 1;  // past the folder to the first name
    CString name(at);
    const WCHAR* next = at + name.GetLength() + 1;
    pos = (next < end && *next) ? reinterpret_cast<POSITION>(const_cast<WCHAR*>(next)) : nullptr;
    CString folder(start);
    if (folder.IsEmpty() || IsSeparator(folder[folder.GetLength() - 1])) return folder + name;
    return folder + u"\\" + name;
}

void CFileDialog::SetControlText(int nID, LPCWSTR lpsz) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETCONTROLTEXT, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(lpsz));
}

void CFileDialog::HideControl(int nID) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_HIDECONTROL, static_cast<WPARAM>(nID), 0);
}

void CFileDialog::SetDefExt(LPCWSTR lpsz) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(lpsz));
}

BOOL CFileDialog::OnFileNameOK() { return FALSE; }
void CFileDialog::OnInitDone() {}
void CFileDialog::OnFileNameChange() {}
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    if (!nm || !m_hWnd || nm->hwndFrom != ::GetParent(m_hWnd)) return CCommonDialog::OnNotify(wParam, lParam, pResult);
    switch (nm->code) {
    case CDN_INITDONE: OnInitDone(); break;
    case CDN_SELCHANGE: OnFileNameChange(); break;
    case CDN_FOLDERCHANGE: OnFolderChange(); break;
    case CDN_TYPECHANGE: OnTypeChange(); break;
    case CDN_FILEOK: {
        LRESULT refuse = OnFileNameOK() ? 1 : 0;
        ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, refuse);
        *pResult = refuse;
        return TRUE;
    }
    default: return CCommonDialog::OnNotify(wParam, lParam, pResult);
    }
    *pResult = 0;
    return TRUE;
}

CWnd* CFileDialogEx::GetFileNameBox() const {
    HWND dialog = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!dialog) return nullptr;
    if (HWND edit = ::GetDlgItem(dialog, edt1)) return CWnd::FromHandle(edit);
    HWND combo = ::GetDlgItem(dialog, cmb13);
    if (!combo) return nullptr;
    HWND edit = ::FindWindowExW(combo, nullptr, u"Edit", nullptr);
    return edit ? CWnd::FromHandle(edit) : nullptr;
}
