/*
 * Gathers the entries a new project can start from, offers them in one list and returns the chosen
 * one with its folders. ChooseNewProject runs the dialog: OnInitDialog fills the list and either
 * attaches the linked folder fields or shrinks the window with Compact. OnCommand follows the
 * selection and keeps m_realTemplate, which, with m_ownFolders and the state of m_ganged, decides
 * whether the folders count. DoDataExchange carries the selection to m_templateName, and
 * FillChoice copies the members out once the dialog has ended with OK.
 */
#include "app/FileNewDlg.h"

#include <algorithm>

#include "app/AppText.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/DataExchange.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Controls.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "ui/framework/BaseApp.h"

namespace {

// Resource strings: the two search patterns, the play-list entry and the default template's entry.
constexpr UINT kFirstPattern = 17456, kSecondPattern = 16718;
constexpr UINT kMacroEntry = 16464, kPlayListEntry = 16465, kDefaultEntry = 16643;
// The entries that make no project from a template: the panel does not apply to them.
constexpr UINT kSpecialEntries[] = {kMacroEntry, kPlayListEntry, 16466};
// The folder panel's items.
constexpr int kPanelItems[] = {2099, 2096, 2100, 2093, 2094, 2101, 2097, 2098, 2107, kFileNewPerProjectCheck};
// Compact takes the left edge of this item as the new left edge of the list, so it has to be
// measured before the panel is rearranged.
constexpr int kPanelLeft = 2099;
constexpr DWORD kNotListed = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                             FILE_ATTRIBUTE_TEMPORARY | 0x1000 /* offline */;

void AddOnce(std::vector<CString>* entries, const CString& text) {
    // Exactly that text: a template "band" beside "Band" is another entry.
    if (std::none_of(entries->begin(), entries->end(), [&](const CString& e) { return e == text; }))
        entries->push_back(text);
}

}  // namespace

std::vector<CString> NewProjectEntries(const CString& templateFolder) {
    std::vector<CString> entries;
    const CString folder = WithSeparator(templateFolder);
    for (UINT pattern : {kFirstPattern, kSecondPattern}) {
        const CString p = LoadAppText(pattern);
        // An empty pattern would leave just the folder path to search for, so it is passed over.
        if (p.IsEmpty()) continue;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + p).GetString(), &found);
        // A missing folder or a pattern without matches ends up here. The other pattern is still
        // tried and the fixed entries below are still added, so the list is usable without any
        // template file.
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (found.dwFileAttributes & kNotListed) continue;
            CString name = found.cFileName;
            // The last dot counts: "Band.v2.abc" is listed as "Band.v2". A name whose single dot
            // comes first, or that has none, stays whole, because cutting at position 0 would
            // leave nothing.
            const int dot = name.ReverseFind(u'.');
            if (dot > 0) name = name.Left(dot);
            if (!name.IsEmpty()) AddOnce(&entries, name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    // The fixed entries follow the files, and AddOnce drops one whose exact text a file has
    // already brought in.
    AddOnce(&entries, LoadAppText(kPlayListEntry));
    AddOnce(&entries, LoadAppText(kMacroEntry));
    AddOnce(&entries, LoadAppText(kDefaultEntry));
    return entries;
}

CFileNewDlg::CFileNewDlg(const CString& templateFolder, CWnd* parent)
    : CProjectFoldersDialog(kFileNewTemplate, CString(), parent), m_templateFolder(templateFolder) {}

BOOL CFileNewDlg::OnInitDialog() {
    // The call goes straight to CGenDialog, past CProjectFoldersDialog, so the folder fields are
    // set up further down, where it is known whether they are wanted.
    CGenDialog::OnInitDialog();
    if (CWnd* list = GetDlgItem(kFileNewList)) {
        for (const CString& entry : NewProjectEntries(m_templateFolder))
            list->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString()));
    }
    // The name has to be set after the list is filled and before UpdateData(FALSE), because
    // DoDataExchange then looks for this text in the list and selects it.
    m_templateName = LoadAppText(kDefaultEntry);
    m_realTemplate = TRUE;
    if (!PerProjectAudioAllowed()) {
        m_ownFolders = FALSE;
        UpdateData(FALSE);
        // On this path m_ganged is never attached, so FoldersOn stays FALSE and FillChoice returns
        // empty paths.
        Compact();
        return TRUE;
    }
    m_ownFolders = TRUE;
    UpdateData(FALSE);
    // No name yet: the folders are the projects folder and its audio subfolder until one is typed.
    m_ganged.Init(this, kUnpackNameEdit, kUnpackFolderEdit, kUnpackAudioFolderEdit);
    EnableFolderGroup(m_ownFolders);
    return TRUE;
}

// The three conditions are kept apart on purpose. Selecting the play-list entry turns
// m_realTemplate off but leaves m_ownFolders alone, so going back to a template brings the user's
// earlier choice back into force.
BOOL CFileNewDlg::FoldersOn() const { return m_ganged.IsInitialized() && m_ownFolders && m_realTemplate; }

// Narrows the request by m_realTemplate before passing it on, so a caller can hand over
// m_ownFolders as it is without checking the entry first.
void CFileNewDlg::EnableFolderGroup(BOOL on) { CProjectFoldersDialog::EnableFolderGroup(on && m_realTemplate); }

CString CFileNewDlg::SelectedEntry() const {
    CWnd* list = GetDlgItem(kFileNewList);
    if (!list) return CString();
    const int sel = static_cast<int>(list->SendMessage(LB_GETCURSEL));
    // LB_GETCURSEL gives -1 when nothing is selected, which becomes an empty text here.
    if (sel < 0 || sel >= static_cast<int>(list->SendMessage(LB_GETCOUNT))) return CString();
    const int length = static_cast<int>(list->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(sel)));
    // LB_GETTEXTLEN leaves out the terminator: a six-character entry needs seven units. An error
    // result of -1 is raised to 0, so the buffer still has one unit.
    std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
    list->SendMessage(LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
    return CString(text.c_str());
}

BOOL CFileNewDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    if (id == kFileNewList && code == LBN_DBLCLK) {
        CWnd* ok = GetDlgItem(IDOK);
        // Posted rather than sent, so the list box finishes handling its double click before the
        // dialog acts on OK and closes.
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok ? ok->m_hWnd : nullptr));
        return TRUE;
    }
    if (id == kFileNewList && code == LBN_SELCHANGE) {
        if (PerProjectAudioAllowed() && m_ganged.IsInitialized()) {
            const CString entry = SelectedEntry();
            // The entry is compared by its text, not its position, since the number of template
            // files ahead of the fixed entries varies.
            m_realTemplate = std::none_of(std::begin(kSpecialEntries), std::end(kSpecialEntries),
                                          [&](UINT text) { return entry == LoadAppText(text); });
            // Passing m_ownFolders, not TRUE, keeps the fields off for a user who has cleared the
            // check box. The box itself is then enabled or disabled without changing its mark.
            EnableFolderGroup(m_ownFolders);
            if (CWnd* check = GetDlgItem(kUnpackOwnFoldersCheck)) check->EnableWindow(m_realTemplate);
        }
        return TRUE;
    }
    return CProjectFoldersDialog::OnCommand(wParam, lParam);
}

void CFileNewDlg::FillChoice(NewProjectChoice* choice) const {
    if (!choice) return;
    choice->name = m_templateName.GetString();
    choice->perProjectFolder = m_ownFolders;
    // The paths are cleared before the FoldersOn test, so a choice object used a second time
    // cannot carry folders over from an earlier answer.
    choice->projectFolder.clear();
    choice->audioFolder.clear();
    choice->projectPath.clear();
    // The unpack dialogs' pair: the own-folder switch, and no bundle audio to write.
    choice->values[0] = m_ownFolders;
    choice->values[1] = FALSE;
    // For a special entry the paths stay empty even though perProjectFolder and values[0] still
    // report the check box, so a caller must be ready for the switch without paths.
    if (!FoldersOn()) return;
    choice->projectFolder = m_ganged.m_projectFolder.GetString();
    choice->audioFolder = m_ganged.m_audioFolder.GetString();
    choice->projectPath = m_ganged.m_projectPath.GetString();
}

// Works in both directions: when saving, the list's selection goes to m_templateName; when
// loading, the entry with that text is selected.
void CFileNewDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    ExchangeFolders(pDX);
    // When the folder exchange has failed, m_templateName keeps its former value and the list is
    // left as it is.
    if (pDX->m_bFail) return;
    CWnd* list = GetDlgItem(kFileNewList);
    if (!list) return;
    const int count = static_cast<int>(list->SendMessage(LB_GETCOUNT));
    if (pDX->m_bSaveAndValidate) {
        m_templateName = SelectedEntry();
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(list->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i)));
        std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
        list->SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        // The comparison is exact and the first match wins. Without a match the selection stays
        // unchanged.
        if (m_templateName == text.c_str()) {
            list->SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i));
            return;
        }
    }
}

void CFileNewDlg::Compact() {
    CWnd* list = GetDlgItem(kFileNewList);
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* left = GetDlgItem(kPanelLeft);
    if (!list || !ok || !left) return;
    CRect leftRect, okRect, listRect;
    // All three rectangles are taken, and turned from screen into client coordinates, before
    // anything moves, since the new layout is worked out from the old one.
    left->GetWindowRect(&leftRect);
    ScreenToClient(&leftRect);
    ok->GetWindowRect(&okRect);
    ScreenToClient(&okRect);
    list->GetWindowRect(&listRect);
    ScreenToClient(&listRect);
    // The items are disabled as well as hidden, because a hidden control that is still enabled can
    // answer its keyboard mnemonic.
    for (int id : kPanelItems) {
        if (CWnd* item = GetDlgItem(id)) {
            item->EnableWindow(FALSE);
            item->ShowWindow(SW_HIDE);
        }
    }
    // The lower bounds keep the list and the gaps from collapsing should the font measures be
    // zero.
    const int line = std::max(g_lineHeight, 8), character = std::max(g_charWidth, 1);
    // The list keeps its width but starts level with the OK button. With a line height of 20 and
    // OK at 14, it runs from 14 to 334.
    const CRect newList(leftRect.left, okRect.top, leftRect.left + listRect.Width(), okRect.top + 16 * line);
    list->MoveWindow(&newList);
    int buttonsRight = newList.right;
    for (int id : {int(IDOK), int(IDCANCEL), 57670}) {
        CWnd* button = GetDlgItem(id);
        if (!button) continue;
        CRect r;
        button->GetWindowRect(&r);
        ScreenToClient(&r);
        const int x = newList.right + character;
        button->MoveWindow(x, r.top, r.Width(), r.Height());
        // The right edge of OK alone sets the window width. With the list ending at 210, a
        // character width of 6 and a button 75 wide, OK ends at 291 and the client area becomes
        // 303 wide.
        if (id == IDOK) buttonsRight = x + r.Width();
    }
    // The window grows or shrinks by what the client area does.
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    const int clientWidth = buttonsRight + 2 * character, clientHeight = newList.bottom + 2 * line;
    SetWindowPos(nullptr, 0, 0, window.Width() - client.Width() + clientWidth,
                 window.Height() - client.Height() + clientHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HRESULT CNewProjectDialogNeighbours::ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) {
    if (!choice) return E_POINTER;
    CFileNewDlg dlg(templateFolder ? templateFolder : u"", AfxGetMainWnd());
    // Leaving without OK gives S_FALSE, a success code, and does not touch the choice. Callers
    // have to compare with S_OK, as SUCCEEDED would also accept a cancelled dialog.
    if (dlg.DoModal() != IDOK) return S_FALSE;
    dlg.FillChoice(choice);
    return S_OK;
}
