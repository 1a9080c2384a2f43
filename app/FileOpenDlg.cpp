/*
 * Adds a row to the system's open dialog that jumps to one of four user folders. The constructor
 * points the dialog at its template and the folder of the last kind; OnInitDone fills the row and
 * Align fits it to the system's own fields. A pick reaches FolderKindChosen through OnCommand,
 * which types the folder into the name box and presses OK for the user, and OnFolderChange tidies
 * up afterwards. The filter and kind live in file-level variables, so they last until the program
 * ends.
 */
#include "app/FileOpenDlg.h"

#include <vector>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace {

const UINT kKindText[4] = {17139, 17206, 17136, 17134};
// Runs parallel to kKindText: position i in both is the same kind, and also the combo's item i.
// Reordering one array alone would send the user to the wrong folder.
const int kKindRecord[4] = {kWrkFolder, kTplFolder, kPlayListFolder, kPanelFolder};
int g_lastKind = 0;
DWORD g_lastFilter = 0;

}  // namespace

// Mapping both corners in one call with a count of 2 lets Windows treat them as a rectangle, which
// keeps left and right in order in mirrored windows.
RECT ChildRectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void FillFolderKindCombo(HWND combo, int selected) {
    if (!combo) return;
    ::SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The choice is later read as a plain item index, so the combo has to keep the order of
    // insertion. A selection outside 0 to 3 falls back to the first kind.
    for (int i = 0; i < 4; ++i) {
        const CString text = LoadAppText(kKindText[i]);
        const LRESULT at = ::SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        ::SendMessageW(combo, CB_SETITEMDATA, at, kKindRecord[i]);
    }
    ::SendMessageW(combo, CB_SETCURSEL, selected >= 0 && selected < 4 ? selected : 0, 0);
}

BOOL FileNameFieldRects(CFileDialogEx& dialog, HWND hook, RECT* field, RECT* label) {
    CWnd* edit = dialog.GetFileNameBox();
    HWND system = ::GetParent(hook);
    HWND labelWnd = system ? ::GetDlgItem(system, stc3) : nullptr;
    // Both outputs are left untouched on failure, so callers test the result before using them.
    if (!edit || !labelWnd) return FALSE;
    HWND fieldWnd = edit->m_hWnd;
    if (HWND parent = ::GetParent(fieldWnd); parent && parent != system) fieldWnd = parent;  // the edit box of a combo box
    *field = ChildRectIn(hook, fieldWnd);
    *label = ChildRectIn(hook, labelWnd);
    return TRUE;
}

// A kind outside 0 to 3 is answered with the projects folder's record instead of reading past the
// table.
int CFileOpenDlg::FolderKindRecord(int kind) { return kind >= 0 && kind < 4 ? kKindRecord[kind] : kWrkFolder; }
int CFileOpenDlg::LastFolderKind() { return g_lastKind; }

CFileOpenDlg::CFileOpenDlg(LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(TRUE, LoadAppText(17460).Mid(1).GetString(), fileName, 0x881874, LoadAppText(17555).GetString(), parent) {
    // This flag makes the dialog use hInstance and lpTemplateName, so the three settings belong
    // together.
    m_ofn.Flags |= OFN_ENABLETEMPLATE;
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kFileOpenTemplate);
    m_ofn.nFilterIndex = g_lastFilter;
    if (CFenwirthApp* app = GetFenwirthApp()) m_initialFolder = app->GetUserPathCurrent(FolderKindRecord(g_lastKind));
    // The structure holds just a pointer, which is why the folder is a member: a local string
    // would be gone before the dialog opens.
    m_ofn.lpstrInitialDir = m_initialFolder.IsEmpty() ? nullptr : m_initialFolder.GetString();
}

BOOL CFileOpenDlg::OnFileNameOK() {
    // The filter is remembered when a name is accepted, so cancelling keeps the earlier one. The
    // folder kind is different: FolderKindChosen stores it at the moment of the pick.
    g_lastFilter = m_ofn.nFilterIndex;
    return CFileDialogEx::OnFileNameOK();
}

void CFileOpenDlg::OnInitDone() {
    CFileDialogEx::OnInitDone();
    FillFolderKindCombo(::GetDlgItem(m_hWnd, kFolderKindCombo), g_lastKind);
    Align();
}

// The folder-kind row lines up under the system dialog's file-name field and its label.
void CFileOpenDlg::Align() {
    RECT f{}, l{};
    // Without the system's fields to line up with, the row stays where the template put it.
    if (!FileNameFieldRects(*this, m_hWnd, &f, &l)) return;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = ChildRectIn(m_hWnd, child);
        const int id = ::GetDlgCtrlID(child);
        // The combo takes over both edges of the file-name field, while children with the ID
        // 0xFFFF just move to the label's left edge. Vertical positions stay as they were.
        if (id == kFolderKindCombo)
            ::SetWindowPos(child, nullptr, f.left, r.top, f.right - f.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        else if (id == 0xFFFF)
            ::SetWindowPos(child, nullptr, l.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void CFileOpenDlg::OnFolderChange() {
    CFileDialogEx::OnFolderChange();
    // Folder changes that did not come from the row leave the name box alone. After a jump the box
    // would otherwise go on showing the folder's path as if it were a file name.
    if (!m_navigating) return;
    m_navigating = FALSE;
    if (CWnd* edit = GetFileNameBox()) edit->SetWindowText(u"");
    if (HWND combo = ::GetDlgItem(m_hWnd, kFolderKindCombo)) ::SetFocus(combo);
}

void CFileOpenDlg::FolderKindChosen() {
    HWND combo = ::GetDlgItem(m_hWnd, kFolderKindCombo);
    const LRESULT kind = combo ? ::SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (kind == CB_ERR) return;
    CFenwirthApp* app = GetFenwirthApp();
    const CString folder = app ? app->GetUserPathFolder(FolderKindRecord(int(kind))) : CString();
    CWnd* edit = GetFileNameBox();
    // Nothing is typed when the dialog already shows that folder, whatever the case of its
    // letters, but the kind is still remembered below.
    if (edit && !folder.IsEmpty() && folder.CompareNoCase(GetFolderPath()) != 0) {
        edit->SetFocus();
        edit->SetWindowText(folder.GetString());
        edit->SendMessage(EM_SETSEL, 0, -1);
        // Enter in the name box: the system dialog changes to the folder typed there.
        if (HWND dialog = ::GetParent(m_hWnd)) ::SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        m_navigating = TRUE;
    }
    g_lastKind = int(kind);
}

BOOL CFileOpenDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A pick from the open list, or a step with the keys while it is closed.
    const bool closed = !::SendMessageW(reinterpret_cast<HWND>(lParam), CB_GETDROPPEDSTATE, 0, 0);
    // A CBN_SELCHANGE while the list is open means the user is still moving through it, so it goes
    // to the base class and the jump waits for CBN_SELENDOK.
    if (LOWORD(wParam) == kFolderKindCombo && (HIWORD(wParam) == CBN_SELENDOK || (HIWORD(wParam) == CBN_SELCHANGE && closed))) {
        FolderKindChosen();
        return TRUE;
    }
    return CFileDialogEx::OnCommand(wParam, lParam);
}
