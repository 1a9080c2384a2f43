/*
 * Runs the system's open and save dialogs for the program and saves documents through them.
 * CFileDialog owns the text buffers that m_ofn points into, and DoModal hands that structure to
 * the system. While the dialog is up the object is attached to its hook window, so path queries
 * are put to the dialog by message; afterwards they are parsed from the result buffer.
 * CFileDialogEx adds a hidden owner window, a process-wide hook on the dialog's frame and the
 * document save sequence, in which DoSave prompts through DoPromptFileName and that through
 * DoModal. CFileDialogThumbs switches the file list to thumbnails.
 */
#include "platform/mfc/FileDialog.h"

#include <algorithm>

#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/MessageBox.h"
#include "platform/win/NativePath.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/File.h"

IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFileDialogEx, CFileDialog)
IMPLEMENT_DYNAMIC(CFileDialogThumbs, CFileDialogEx)

namespace {

// The object whose dialog is being opened on this thread, until its hook window exists.
thread_local CFileDialog* t_opening = nullptr;

// Room for a long list of names with multiple selection.
constexpr size_t kMultiSelectChars = 32768;

size_t Length(const WCHAR* s) {
    // A null string counts as empty, so optional arguments can be measured without a check.
    size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

bool IsSeparator(WCHAR c) { return talvo::win::IsPathSeparator(c); }

// The position of the name in a path: after the last separator or drive colon.
int NameStart(const CString& path) {
    // For "C:\dir\a.txt" the scan stops at the second backslash and gives 7; for "C:a.txt" it
    // stops at the colon and gives 2. A bare name gives 0, and a path ending in a separator gives
    // its length, which leaves an empty name.
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (IsSeparator(path[i]) || path[i] == u':') return i + 1;
    return 0;
}

// The extension's dot in a name, or -1.
int ExtensionDot(const CString& name) {
    // The last dot counts: "archive.tar.gz" gives 11, so the extension is "gz" and the title
    // "archive.tar". A separator or colon ends the search, so a dot in a folder's name is not
    // taken for one of the file.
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
    // m_ofn holds raw pointers into these buffers, so whatever reassigns or grows one must set its
    // pointer and its size in m_ofn again.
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
        // A longer name is cut to leave the last character zero as terminator: at most 259
        // characters in a MAX_PATH buffer.
        size_t n = std::min(Length(lpszFileName), m_file.size() - 1);
        std::copy(lpszFileName, lpszFileName + n, m_file.begin());
    }
    if (lpszFilter) {
        // "label|patterns|...||": each '|' ends a string; the list ends in two NULs.
        size_t n = Length(lpszFilter);
        m_filter.assign(lpszFilter, lpszFilter + n);
        for (WCHAR& c : m_filter)
            if (c == u'|') c = 0;
        // Both NULs are added whether or not the filter closed with "||", so "Text|*.txt" also
        // ends properly: Text, NUL, *.txt, NUL, NUL.
        m_filter.push_back(0);
        m_filter.push_back(0);
        m_ofn.lpstrFilter = m_filter.data();
    }
}

CFileDialog::~CFileDialog() = default;

// The system gives the hook no object, so the first WM_INITDIALOG takes it from t_opening, which
// DoModal set on this same thread.
UINT_PTR CALLBACK CFileDialog::HookProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CFileDialog* dialog = t_opening;
    // Cleared as soon as it is taken, so that another dialog initialised later on this thread does
    // not attach itself to this object.
    t_opening = nullptr;
    if (!dialog) return TRUE;
    // From here on every message of the hook window goes through the object's message map; the
    // dialog's own initialisation sees the window first.
    dialog->SubclassWindow(hWnd);
    return dialog->OnInitDialog();
}

INT_PTR CFileDialog::DoModal() {
    m_ofn.hwndOwner = m_ownerOverride ? m_ownerOverride : OwnerForModal();
    // The caller may have changed these since construction.
    m_ofn.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK;
    m_ofn.lpfnHook = &HookProc;
    // The multiple selection flag may have been set after construction, when the buffer had room
    // for one path. A buffer of the caller's own, which lpstrFile then points to, is left as it
    // is.
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.lpstrFile == m_file.data() && m_file.size() < kMultiSelectChars) {
        m_file.resize(kMultiSelectChars, 0);
        // Growing the buffer can move it, so the pointer has to be read again.
        m_ofn.lpstrFile = m_file.data();
        m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    }
    // Dialogs can nest on one thread, so the outer value is kept and put back. Restoring it also
    // drops this object when the dialog failed before its hook ran.
    CFileDialog* outer = t_opening;
    t_opening = this;
    BOOL ok = m_bOpenFileDialog ? GetOpenFileNameW(&m_ofn) : GetSaveFileNameW(&m_ofn);
    t_opening = outer;
    // With m_hWnd null again, the getters read the result buffer instead of asking a window that
    // no longer exists.
    if (m_hWnd) Detach();  // the hook window is gone with the dialog
    // IDCANCEL stands for a dialog that could not open as well as for one the user dismissed.
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::AskDialog(UINT message) const {
    // The hook window is a child of the system dialog, and the dialog is what answers these
    // messages.
    HWND dialog = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!dialog) return CString();
    // Asked with no buffer, the dialog returns the size it needs; the second call fetches the
    // text. Zero or a negative answer at either step gives an empty string.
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
        // An empty buffer gives a null position, and so an empty path.
        return pos ? GetNextPathName(pos) : CString();
    }
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const {
    if (m_hWnd) return AskDialog(CDM_GETSPEC);
    // Once the dialog is closed the name is cut from the full path, so with multiple selection it
    // is the first file's name.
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
    // The trailing separator goes unless it marks a root: "C:\dir\a.txt" gives "C:\dir", but
    // "C:\a.txt" keeps "C:\" and "\a.txt" keeps "\". Without it "C:" would mean the drive's
    // current folder.
    if (start > 0 && IsSeparator(path[start - 1]) && start > 1 && path[start - 2] != u':') --start;
    return path.Left(start);
}

POSITION CFileDialog::GetStartPosition() const {
    if (!m_ofn.lpstrFile || !m_ofn.lpstrFile[0]) return nullptr;
    // A position is an address inside the result buffer, so it lasts only as long as that buffer
    // stays in place and unchanged.
    return reinterpret_cast<POSITION>(m_ofn.lpstrFile);
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
    const WCHAR* start = m_ofn.lpstrFile;
    const WCHAR* at = reinterpret_cast<const WCHAR*>(pos);
    const WCHAR* end = start ? start + m_ofn.nMaxFile : nullptr;
    // A null position or one outside the buffer ends the walk with an empty string.
    if (!at || !start || at < start || at >= end) {
        pos = nullptr;
        return CString();
    }
    size_t firstLength = Length(start);
    // Several names come as the folder, then the names, each ended by a NUL, with one more NUL at
    // the end. A single choice is one full path with nothing after it, so the character behind the
    // first NUL tells the two apart.
    bool several = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && start + firstLength + 1 < end && start[firstLength + 1];
    if (!several) {
        pos = nullptr;
        return CString(start);
    }
    if (at == start) at = start + firstLength + 1;  // past the folder to the first name
    CString name(at);
    const WCHAR* next = at + name.GetLength() + 1;
    // For "C:\dir", "a.txt", "b.txt" the first call returns "C:\dir\a.txt" and leaves the position
    // at "b.txt"; the second returns "C:\dir\b.txt", meets the closing NUL and sets the position
    // to null.
    pos = (next < end && *next) ? reinterpret_cast<POSITION>(const_cast<WCHAR*>(next)) : nullptr;
    CString folder(start);
    // A root such as "C:\" already ends in a separator and must not get a second one.
    if (folder.IsEmpty() || IsSeparator(folder[folder.GetLength() - 1])) return folder + name;
    return folder + u"\\" + name;
}

// This and the two setters below act on the live dialog; without a hook window they do nothing and
// keep nothing for a later DoModal.
void CFileDialog::SetControlText(int nID, LPCWSTR lpsz) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETCONTROLTEXT, static_cast<WPARAM>(nID), reinterpret_cast<LPARAM>(lpsz));
}

void CFileDialog::HideControl(int nID) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_HIDECONTROL, static_cast<WPARAM>(nID), 0);
}

void CFileDialog::SetDefExt(LPCWSTR lpsz) {
    if (m_hWnd) ::SendMessageW(::GetParent(m_hWnd), CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(lpsz));
}

// FALSE lets the dialog close with the chosen name; an override returns nonzero to keep it open.
BOOL CFileDialog::OnFileNameOK() { return FALSE; }
void CFileDialog::OnInitDone() {}
void CFileDialog::OnFileNameChange() {}
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}

BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
    // Notices are handled here only when the system dialog itself sent them; those of other
    // controls go to the base class.
    if (!nm || !m_hWnd || nm->hwndFrom != ::GetParent(m_hWnd)) return CCommonDialog::OnNotify(wParam, lParam, pResult);
    switch (nm->code) {
    case CDN_INITDONE: OnInitDone(); break;
    case CDN_SELCHANGE: OnFileNameChange(); break;
    case CDN_FOLDERCHANGE: OnFolderChange(); break;
    case CDN_TYPECHANGE: OnTypeChange(); break;
    case CDN_FILEOK: {
        // A dialog procedure's return value merely says that the notice was handled, so the
        // refusal itself has to travel in DWLP_MSGRESULT; *pResult carries the same answer.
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

namespace {

// The process-wide hook on the system dialog's frame: one frame at a time.
HWND g_hookedFrame = nullptr;
// The frame's procedure from before the hook. It is cleared together with g_hookedFrame, and
// FrameHookProc falls back to DefWindowProcW without it.
WNDPROC g_frameProc = nullptr;
// Added to the frame's minimum height when g_nonStandard is set; CFileDialogEx::DoModal measures
// both before the dialog opens.
int g_captionHeight = 0;
BOOL g_nonStandard = FALSE;

constexpr LPCWSTR kHiddenOwnerClass = u"TalvoFileDialogOwner";
constexpr int kFileNameCombo = 1148, kFileNameEdit = 1152, kFileNameLabel = 1090;
// The name combo box's notices of an ended edit and of a text asked for.
constexpr UINT kComboEndEdit = 0U - 806U, kComboDisplayText = 0U - 807U;

// The hidden owner stands in for the main window: the dialog's idle notices go on to it.
LRESULT CALLBACK HiddenOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE)
        if (HWND main = ::GetWindow(window, GW_OWNER)) return ::SendMessageW(main, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

void DetachFrameHook() {
    // The old procedure goes back only into a frame that still exists; the record is cleared in
    // either case.
    if (g_hookedFrame && g_frameProc && ::IsWindow(g_hookedFrame))
        ::SetWindowLongPtrW(g_hookedFrame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameProc));
    g_hookedFrame = nullptr;
    g_frameProc = nullptr;
}

BOOL MeasureAppearance() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Appearance", 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
    WCHAR value[130] = {};
    // One character is held back, so a stored string without its terminator still ends inside the
    // zeroed array. A value over 258 bytes fails the read and counts as non-standard.
    DWORD bytes = sizeof value - sizeof(WCHAR);
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, u"Current", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes);
    RegCloseKey(key);
    // An absent value differs from the standard scheme as well.
    return read != ERROR_SUCCESS || type != REG_SZ || std::u16string(value) != u"Windows Standard";
}

}  // namespace

LRESULT CALLBACK CFileDialogEx::FrameHookProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    // Kept in a local because WM_NCDESTROY clears the global before the last call below still
    // needs it.
    WNDPROC previous = g_frameProc;
    if (frame != g_hookedFrame || !previous) return DefWindowProcW(frame, message, wParam, lParam);
    if (message == WM_GETMINMAXINFO) {
        // The previous procedure fills in the limits first, and the caption is added to its
        // result: a minimum height of 300 with a caption of 23 becomes 323. The other way round it
        // could overwrite the addition.
        const LRESULT result = CallWindowProcW(previous, frame, message, wParam, lParam);
        if (g_nonStandard && lParam) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y += g_captionHeight;
        return result;
    }
    if (message == WM_NOTIFY && lParam) {
        // The newer dialogs' name combo box ends an edit or asks for its text: the name changed.
        const NMHDR* nm = reinterpret_cast<const NMHDR*>(lParam);
        if (nm->idFrom == UINT_PTR(kFileNameCombo) && (nm->code == kComboEndEdit || nm->code == kComboDisplayText))
            if (HWND child = ::FindWindowExW(frame, nullptr, u"#32770", nullptr))
                if (auto* dialog = dynamic_cast<CFileDialogEx*>(CWnd::FromHandlePermanent(child))) dialog->OnFileNameChange();
    }
    // This is the last message a window gets, so the hook must let go here if nothing removed it
    // earlier; otherwise the next dialog would find a frame recorded and go without a hook.
    if (message == WM_NCDESTROY) {
        ::SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        g_hookedFrame = nullptr;
        g_frameProc = nullptr;
    }
    return CallWindowProcW(previous, frame, message, wParam, lParam);
}

CFileDialogEx::CFileDialogEx(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                             LPCWSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd) {
    m_ofn.Flags |= OFN_ENABLEHOOK | OFN_ENABLESIZING;
    g_captionHeight = 0;
    g_nonStandard = FALSE;
}

CFileDialogEx::~CFileDialogEx() = default;

HWND CFileDialogEx::MakeHiddenOwner(HWND main) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    // The class stays registered after the first dialog, so later ones find it and skip the
    // registration.
    if (!GetClassInfoW(instance, kHiddenOwnerClass, &wc)) {
        wc = WNDCLASSW{};
        wc.lpfnWndProc = &HiddenOwnerProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kHiddenOwnerClass;
        RegisterClassW(&wc);
    }
    // For a WS_POPUP window the parent argument names its owner, which is what HiddenOwnerProc
    // looks up to pass on idle notices. The caller destroys the window.
    HWND owner = CreateWindowExW(WS_EX_TRANSPARENT, kHiddenOwnerClass, u"", WS_POPUP, 0, 0, 0, 0, main, nullptr,
                                 instance, nullptr);
    if (!owner) return nullptr;
    // The window has no size, so centring puts its corner at the middle of the screen: 960,540 on
    // a screen of 1920 by 1080. The shift below then moves it to 730,360.
    CenterWindowOnScreen(owner);
    RECT r{};
    ::GetWindowRect(owner, &r);
    // The system dialog opens at its owner's corner: this one's puts it about the screen's centre.
    ::SetWindowPos(owner, HWND_TOP, r.left - 230, r.top - 180, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    return owner;
}

INT_PTR CFileDialogEx::DoModal() {
    CWnd* main = AfxGetMainWnd();
    if (!m_pParentWnd) m_pParentWnd = main;
    // Nothing of an earlier, longer name stays behind the terminator.
    if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
        // Leftover text behind the first NUL would look to GetNextPathName like a list of names. A
        // buffer with no terminator is left untouched.
        DWORD at = 0;
        while (at < m_ofn.nMaxFile && m_ofn.lpstrFile[at]) ++at;
        for (; at < m_ofn.nMaxFile; ++at) m_ofn.lpstrFile[at] = 0;
    }
    HWND focus = ::GetFocus();
    HWND mainWindow = main ? main->m_hWnd : nullptr;
    // The caller may name a child window; its top-level window is the one to own the dialog and to
    // be disabled.
    HWND parent = m_pParentWnd ? ::GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT) : nullptr;
    // The hidden owner is owned by the window the caller named, so its idle notices reach that one.
    HWND hidden = m_bHiddenOwner ? MakeHiddenOwner(parent ? parent : mainWindow) : nullptr;
    HWND owner = hidden ? hidden : (parent ? parent : mainWindow);
    // A filter the caller set since construction may still use '|'.
    if (m_ofn.lpstrFilter == m_filter.data())
        for (WCHAR& c : m_filter)
            if (c == u'|') c = 0;
    // The system disables the dialog's direct owner, which may be the hidden window, so the real
    // parent is disabled by hand. One that was already disabled is not enabled afterwards.
    const bool reenable = owner && parent && ::IsWindowEnabled(parent);
    if (reenable) ::EnableWindow(parent, FALSE);
    // The full structure gives the places bar.
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    g_captionHeight = GetSystemMetrics(SM_CYCAPTION);
    g_nonStandard = MeasureAppearance();
    m_ownerOverride = owner;
    const INT_PTR result = CFileDialog::DoModal();
    m_ownerOverride = nullptr;
    m_ofn.hwndOwner = mainWindow;
    // The parent is enabled before the focus goes back, since a disabled window cannot take it.
    if (reenable) ::EnableWindow(parent, TRUE);
    if (focus && ::IsWindow(focus)) ::SetFocus(focus);
    if (hidden) ::DestroyWindow(hidden);
    return result;
}

BOOL CFileDialogEx::OnInitDialog() {
    HWND frame = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (g_hookedFrame) {
        // A second dialog while one is up: neither keeps the hook.
        DetachFrameHook();
    } else if (frame) {
        // From here FrameHookProc sees the frame's messages, until the hook window's WM_DESTROY or
        // the frame's own end takes it off.
        g_hookedFrame = frame;
        g_frameProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(frame, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameHookProc)));
    }
    return CFileDialog::OnInitDialog();
}

LRESULT CFileDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The frame is compared so that a dialog which is not the hooked one cannot remove another's
    // hook.
    if (message == WM_DESTROY && g_hookedFrame && m_hWnd && g_hookedFrame == ::GetParent(m_hWnd)) DetachFrameHook();
    return CFileDialog::WindowProc(message, wParam, lParam);
}

void CFileDialogEx::CenterWindowOnScreen(HWND window) {
    if (!window) return;
    RECT r{};
    ::GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0,
                   0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CFileDialogEx::IsNonStandardAppearance() { return g_nonStandard; }
HWND CFileDialogEx::HookedFrame() { return g_hookedFrame; }

CWnd* CFileDialogEx::GetFileNameBox() const {
    HWND dialog = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!dialog) return nullptr;
    // The name box is built differently from dialog to dialog: a plain edit control is tried
    // first, then the edit of a ComboBox inside the name combo, then an edit directly beneath that
    // combo.
    if (HWND edit = ::GetDlgItem(dialog, kFileNameEdit)) return CWnd::FromHandle(edit);
    HWND combo = ::GetDlgItem(dialog, kFileNameCombo);
    HWND box = combo ? ::FindWindowExW(combo, nullptr, u"ComboBox", nullptr) : nullptr;
    HWND edit = ::FindWindowExW(box ? box : combo, nullptr, u"Edit", nullptr);
    return edit ? CWnd::FromHandle(edit) : nullptr;
}

CWnd* CFileDialogEx::GetFileNameLabel() const {
    HWND dialog = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    HWND label = dialog ? ::GetDlgItem(dialog, kFileNameLabel) : nullptr;
    return label ? CWnd::FromHandle(label) : nullptr;
}

namespace {

constexpr UINT kSaveTitle = 61441, kAllFilesName = 61442, kSaveCopyTitle = 61444;

// The framework's own texts, from the resources when they hold them.
CString FrameworkText(UINT id) {
    CString text;
    if (text.LoadString(id) && !text.IsEmpty()) return text;
    switch (id) {
    case kSaveTitle: return CString(u"Save As");
    case kAllFilesName: return CString(u"All Files (*.*)");
    case kSaveCopyTitle: return CString(u"Save Copy As");
    default: return CString();
    }
}

}  // namespace

BOOL CFileDialogEx::DoPromptFileName(CString& fileName, UINT titleId, DWORD flags, BOOL bOpen, CDocTemplate* pTemplate,
                                     UINT helpId) {
    const CString title = FrameworkText(titleId);
    m_ofn.Flags |= flags;
    std::u16string filter, defExt;
    DWORD count = 0, index = 0;
    // An entry needs both a name and an extension; only the defaulting template sets the
    // default extension and the index.
    const auto add = [&](CDocTemplate* t, bool defaulting) {
        CString name, ext;
        if (!t || !t->GetDocString(name, CDocTemplate::filterName) || name.IsEmpty() ||
            !t->GetDocString(ext, CDocTemplate::filterExt) || ext.IsEmpty())
            return;
        if (defaulting) {
            // The system counts filter entries from 1, so the entry about to be added has the
            // index count + 1.
            index = count + 1;
            // The default extension is passed without its dot, while the pattern keeps it: ".txt"
            // gives "txt" here and "*.txt" in the filter.
            defExt = ext[0] == u'.' ? ext.Mid(1).GetString() : ext.GetString();
        }
        filter += name.GetString();
        filter += u'\0';
        filter += u'*';
        filter += ext.GetString();
        filter += u'\0';
        ++count;
    };
    // The two save titles list every template of the application and do not use pTemplate; other
    // titles offer pTemplate alone.
    if (titleId == kSaveTitle || titleId == kSaveCopyTitle) {
        CWinApp* app = AfxGetApp();
        bool first = true;
        for (POSITION pos = app ? app->GetFirstDocTemplatePosition() : nullptr; pos;) {
            add(app->GetNextDocTemplate(pos), first);
            // Cleared even when the first template added nothing; then no template sets the index
            // or the default extension, and m_ofn keeps those it had.
            first = false;
        }
    } else {
        add(pTemplate, true);
    }
    if (m_bOpenFileDialog && bOpen) {
        filter += FrameworkText(kAllFilesName).GetString();
        filter += u'\0';
        filter += u"*.*";
        filter += u'\0';
    }
    m_ofn.nMaxCustFilter = count + 1;
    m_filter.assign(filter.begin(), filter.end());
    for (WCHAR& c : m_filter)
        if (c == u'|') c = 0;
    m_filter.push_back(0);
    m_filter.push_back(0);
    m_ofn.lpstrFilter = m_filter.data();
    if (index) m_ofn.nFilterIndex = index;
    if (!defExt.empty()) {
        m_defExt.assign(defExt.begin(), defExt.end());
        m_defExt.push_back(0);
        m_ofn.lpstrDefExt = m_defExt.data();
    }
    m_promptTitle.assign(title.GetString(), title.GetString() + title.GetLength());
    m_promptTitle.push_back(0);
    m_ofn.lpstrTitle = m_promptTitle.data();
    // Starts again at MAX_PATH, dropping earlier results; DoModal enlarges the buffer if the flags
    // ask for multiple selection.
    m_file.assign(MAX_PATH, 0);
    const int n = std::min(fileName.GetLength(), MAX_PATH - 1);
    std::copy(fileName.GetString(), fileName.GetString() + n, m_file.begin());
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = MAX_PATH;
    CWnd* main = AfxGetMainWnd();
    m_ofn.hwndOwner = main ? main->m_hWnd : nullptr;
    m_ofn.Flags |= OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    if (helpId) m_nIDHelp = helpId;
    const BOOL ok = DoModal() == IDOK;
    // After a cancel the caller's name is left as it was.
    if (ok) fileName = m_ofn.lpstrFile;
    return ok;
}

BOOL CFileDialogEx::DoSave(LPCWSTR path, BOOL bReplace, UINT helpId) {
    CDocument* doc = m_pDocument;
    if (!doc) return FALSE;
    CString name = path ? path : u"";
    // A null or empty path means that the user is asked; a given path is saved to without a
    // dialog.
    const bool prompted = name.IsEmpty();
    if (prompted) {
        name = doc->GetPathName();
        CDocTemplate* tpl = doc->GetDocTemplate();
        if (bReplace && name.IsEmpty()) {
            name = doc->GetTitle();
            // An untitled document's title is cut at the first of these characters and gets the
            // template's extension: "Report #2" with ".txt" is offered as "Report.txt".
            const int cut = name.FindOneOf(u" #%;/\\");
            if (cut >= 0) name = name.Left(cut);
            CString ext;
            if (tpl && tpl->GetDocString(ext, CDocTemplate::filterExt) && !ext.IsEmpty()) name += ext;
        }
        // A full path in the name would take precedence over the initial folder, so only the last
        // component is kept when one is set.
        if (m_ofn.lpstrInitialDir && *m_ofn.lpstrInitialDir && name.GetLength() < MAX_PATH) name = name.Mid(NameStart(name));
        if (!DoPromptFileName(name, bReplace ? kSaveTitle : kSaveCopyTitle,
                              OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT, FALSE, tpl, helpId))
            return FALSE;
    }
    // A file the user chose to replace is the user's: a failed save must not take it away.
    const bool existed = GetFileAttributesW(name.GetString()) != INVALID_FILE_ATTRIBUTES;
    doc->BeginWaitCursor();
    const BOOL saved = doc->OnSaveDocument(name.GetString());
    if (saved) {
        // The saved path goes into the result buffer, so the getters give it even when no dialog
        // was shown.
        m_file.assign(MAX_PATH, 0);
        const int n = std::min(name.GetLength(), MAX_PATH - 1);
        std::copy(name.GetString(), name.GetString() + n, m_file.begin());
        m_ofn.lpstrFile = m_file.data();
        m_ofn.nMaxFile = MAX_PATH;
        // Saving a copy leaves the document tied to its former path.
        if (bReplace) doc->SetPathName(name.GetString());
    } else if (prompted && !existed) {
        // Removes what a failed save left under a name the user had just typed and where no file
        // stood before. With a path from the caller nothing is deleted.
        DeleteFileW(name.GetString());
    }
    doc->EndWaitCursor();
    return saved;
}

namespace {
constexpr UINT kShowThumbnailsAgain = WM_USER + 1;
}

BOOL CFileDialogThumbs::ShowThumbnails() {
    HWND frame = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    HWND list = frame ? ::GetDlgItem(frame, lst2) : nullptr;
    // Without a list in the frame there is nothing to switch, and the caller may simply try again
    // later.
    if (!list) return FALSE;
    ::SendMessageW(list, WM_COMMAND, FCIDM_SHVIEW_THUMBNAIL, 0);
    return TRUE;
}

BOOL CFileDialogThumbs::OnInitDialog() {
    CFileDialogEx::OnInitDialog();
    // The list may not exist yet, so the view is asked for three times: here, when the posted
    // message reaches WindowProc, and from OnInitDone.
    ShowThumbnails();
    ::PostMessageW(m_hWnd, kShowThumbnailsAgain, 0, 0);
    return TRUE;
}

void CFileDialogThumbs::OnInitDone() {
    CFileDialogEx::OnInitDone();
    ShowThumbnails();
}

LRESULT CFileDialogThumbs::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The private message ends here and is not passed to the base classes.
    if (message == kShowThumbnailsAgain) {
        ShowThumbnails();
        return 0;
    }
    return CFileDialogEx::WindowProc(message, wParam, lParam);
}
