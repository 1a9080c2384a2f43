/*
 * Runs the save dialog of the OMF export, with extra option controls from a template. The
 * constructor prepares m_ofn before the dialog opens, OnInitDone loads the stored options into the
 * controls, and OnFileNameOK reads them back into the members and the store once the name is
 * accepted. The OMF version has no control of its own: it travels as the chosen file type. Layout
 * runs at initialisation and again after each size change.
 */
#include "app/OmfExportDlg.h"

#include "app/AppOptions.h"
#include "app/AppRegKey.h"
#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Resource.h"

namespace {

enum : UINT { kOmfExportExt = 17556, kOmfExportFilter = 17558, kOmfExportTitle = 17559 };
// Explorer, path must exist, template, help, read-only box hidden, overwrite prompt.
constexpr DWORD kOmfExportFlags = 0x80856;
constexpr const WCHAR* kOmfExportKey = u"ImportExport";

DWORD OmfStored(const WCHAR* name, DWORD fallback) {
    CAppRegKey key(kOmfExportKey, FALSE);
    return key.ReadDWord(name, fallback);
}

void OmfStore(const WCHAR* name, DWORD value) {
    CAppRegKey key(kOmfExportKey, TRUE);
    key.WriteDWord(name, value);
}

CString OmfDialogFilter() {
    CString filter = LoadAppText(kOmfExportFilter);
    // The resource text separates its parts with '^', while the MFC filter string wants '|':
    // "A^*.a^^" becomes "A|*.a||".
    filter.Replace(u'^', u'|');
    return filter;
}

// Gives the child's rectangle in the parent's client coordinates, the ones SetWindowPos expects
// for a child window. The RECT is mapped as two points, its top-left and bottom-right corners.
RECT OmfRectIn(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace

// Mid(1) drops the first character of the extension text, because the default extension is given
// without its dot.
COMFExportDlg::COMFExportDlg(void* ownerIn, LPCWSTR fileName, CWnd* parent)
    : CFileDialogEx(FALSE, LoadAppText(kOmfExportExt).Mid(1).GetString(), fileName, kOmfExportFlags,
                    OmfDialogFilter().GetString(), parent),
      owner(ownerIn) {
    m_ofn.hInstance = AfxGetResourceHandle();
    m_ofn.lpTemplateName = MAKEINTRESOURCEW(kOmfExportTemplate);
    omfVersion = LONG(OmfStored(u"OMF Version", 2));
    // The version doubles as the one-based filter index, so the filter's first entry has to be
    // version 1 and its second version 2. A stored 0 or 7 falls back to 2.
    if (omfVersion < 1 || omfVersion > 2) omfVersion = 2;
    m_ofn.nFilterIndex = DWORD(omfVersion);
    if (CFenwirthApp* app = GetFenwirthApp()) m_folder = app->GetUserPathCurrent(kWrkFolder);
    // The OPENFILENAME structure keeps bare pointers, so the folder and title live in members that
    // last as long as the dialog.
    m_ofn.lpstrInitialDir = m_folder.IsEmpty() ? nullptr : m_folder.GetString();
    m_title = LoadAppText(kOmfExportTitle);
    m_ofn.lpstrTitle = m_title.GetString();
    m_nIDHelp = kOmfExportTemplate;
}

// A missing window or control counts as unchecked.
BOOL COMFExportDlg::IsChecked(int id) const {
    HWND item = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr;
    return item && ::SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void COMFExportDlg::Check(int id, BOOL on) {
    if (HWND item = m_hWnd ? ::GetDlgItem(m_hWnd, id) : nullptr)
        ::SendMessageW(item, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void COMFExportDlg::OnInitDone() {
    CFileDialogEx::OnInitDone();
    packagedAudio = OmfStored(u"Packaged Audio", 1) != 0;
    // BM_SETCHECK does not clear the other button of a pair, so both are set explicitly here.
    Check(kOmfPackaged, packagedAudio);
    Check(kOmfNotPackaged, !packagedAudio);
    splitTracks = OmfStored(u"Split Tracks", 0) != 0;
    Check(kOmfSplitTracks, splitTracks);
    writeWave = OmfStored(u"Write Wave", 1) != 0;
    Check(kOmfWave, writeWave);
    Check(kOmfNotWave, !writeWave);
    // The store says "ignore" while the box says "include", so the value is inverted here and
    // again in OnFileNameOK.
    ignoreArchived = OmfStored(u"Ignored Archived", 1) != 0;
    Check(kOmfIncludeArchived, !ignoreArchived);
    separateBeatcells = OmfStored(u"Separate Beatcells", 0) != 0;
    Check(kOmfSeparateLoops, separateBeatcells);
    // This window is the template's child pane; its parent is the visible dialog frame, which is
    // what gets centred.
    if (HWND frame = ::GetParent(m_hWnd)) CenterWindowOnScreen(frame);
    Layout();
}

// The template's controls move so that its leftmost label lines up with the file-name label.
void COMFExportDlg::Layout() {
    CWnd* label = GetFileNameLabel();
    if (!m_hWnd || !GetFileNameBox() || !label) return;
    const LONG target = OmfRectIn(m_hWnd, label->m_hWnd).left;
    bool any = false;
    LONG leftmost = 0;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // Only controls with the id 0xFFFF, shared by static labels, are measured; the second loop
        // moves every child.
        if (::GetDlgCtrlID(child) != 0xFFFF) continue;
        const LONG left = OmfRectIn(m_hWnd, child).left;
        if (!any || left < leftmost) leftmost = left;
        any = true;
    }
    // With the file-name label at 80 and the leftmost template label at 12, every control moves
    // right by 68. The next call then measures 80 and gets 0, so repeated size messages do not add
    // up.
    const LONG shift = any ? target - leftmost : 0;
    if (shift == 0) return;
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = OmfRectIn(m_hWnd, child);
        ::SetWindowPos(child, nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

BOOL COMFExportDlg::OnFileNameOK() {
    // A nonzero result keeps the dialog open, so a name the base class refuses leaves members and
    // store untouched.
    if (CFileDialogEx::OnFileNameOK()) return TRUE;
    // Filter index 1 means version 1; any other index, 0 included, means version 2.
    omfVersion = LONG(m_ofn.nFilterIndex) == 1 ? 1 : 2;
    OmfStore(u"OMF Version", DWORD(omfVersion));
    packagedAudio = IsChecked(kOmfPackaged);
    OmfStore(u"Packaged Audio", packagedAudio ? 1 : 0);
    splitTracks = IsChecked(kOmfSplitTracks);
    OmfStore(u"Split Tracks", splitTracks ? 1 : 0);
    writeWave = IsChecked(kOmfWave);
    OmfStore(u"Write Wave", writeWave ? 1 : 0);
    ignoreArchived = !IsChecked(kOmfIncludeArchived);
    OmfStore(u"Ignored Archived", ignoreArchived ? 1 : 0);
    separateBeatcells = IsChecked(kOmfSeparateLoops);
    OmfStore(u"Separate Beatcells", separateBeatcells ? 1 : 0);
    return FALSE;
}

// Audio beside the file always comes with split tracks, and split tracks given up packages it.
BOOL COMFExportDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const BOOL result = CFileDialogEx::OnCommand(wParam, lParam);
    // Check sends BM_SETCHECK, which raises no BN_CLICKED, so these two corrections cannot set
    // each other off.
    if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == kOmfNotPackaged && IsChecked(kOmfNotPackaged)) Check(kOmfSplitTracks, TRUE);
        if (LOWORD(wParam) == kOmfSplitTracks && !IsChecked(kOmfSplitTracks)) {
            Check(kOmfPackaged, TRUE);
            Check(kOmfNotPackaged, FALSE);
        }
    }
    return result;
}

LRESULT COMFExportDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CFileDialogEx::WindowProc(message, wParam, lParam);
    if (message == WM_SIZE) Layout();
    return result;
}
