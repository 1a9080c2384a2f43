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
constexpr UINT kPlayListEntry = 16465, kDefaultEntry = 16643;
// The folder panel's items.
constexpr int kPanelItems[] = {2099, 2096, 2100, 2093, 2094, 2101, 2097, 2098, 2107, kFileNewPerProjectCheck};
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
        if (p.IsEmpty()) continue;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW((folder + p).GetString(), &found);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (found.dwFileAttributes & kNotListed) continue;
            CString name = found.cFileName;
            const int dot = name.ReverseFind(u'.');
            if (dot > 0) name = name.Left(dot);
            if (!name.IsEmpty()) AddOnce(&entries, name);
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    AddOnce(&entries, LoadAppText(kPlayListEntry));
    AddOnce(&entries, LoadAppText(kDefaultEntry));
    return entries;
}

CFileNewDlg::CFileNewDlg(const CString& templateFolder, CWnd* parent)
    : CGenDialog(kFileNewTemplate, parent), m_templateFolder(templateFolder) {}

BOOL CFileNewDlg::OnInitDialog() {
    CGenDialog::OnInitDialog();
    if (CWnd* list = GetDlgItem(kFileNewList)) {
        for (const CString& entry : NewProjectEntries(m_templateFolder))
            list->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.GetString()));
    }
    m_templateName = LoadAppText(kDefaultEntry);
    m_perProjectFolders = FALSE;
    UpdateData(FALSE);
    Compact();
    return TRUE;
}

void CFileNewDlg::DoDataExchange(CDataExchange* pDX) {
    CGenDialog::DoDataExchange(pDX);
    int perProject = m_perProjectFolders;
    DDX_Check(pDX, kFileNewPerProjectCheck, perProject);
    m_perProjectFolders = perProject ? TRUE : FALSE;
    CWnd* list = GetDlgItem(kFileNewList);
    if (!list) return;
    const int count = static_cast<int>(list->SendMessage(LB_GETCOUNT));
    if (pDX->m_bSaveAndValidate) {
        const int sel = static_cast<int>(list->SendMessage(LB_GETCURSEL));
        m_templateName.Empty();
        if (sel >= 0 && sel < count) {
            const int length = static_cast<int>(list->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(sel)));
            std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
            list->SendMessage(LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
            m_templateName = text.c_str();
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(list->SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(i)));
        std::u16string text(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
        list->SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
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
    left->GetWindowRect(&leftRect);
    ScreenToClient(&leftRect);
    ok->GetWindowRect(&okRect);
    ScreenToClient(&okRect);
    list->GetWindowRect(&listRect);
    ScreenToClient(&listRect);
    for (int id : kPanelItems) {
        if (CWnd* item = GetDlgItem(id)) {
            item->EnableWindow(FALSE);
            item->ShowWindow(SW_HIDE);
        }
    }
    const int line = std::max(g_lineHeight, 8), character = std::max(g_charWidth, 1);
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
    if (dlg.DoModal() != IDOK) return S_FALSE;
    choice->name = dlg.m_templateName.GetString();
    choice->perProjectFolder = dlg.m_perProjectFolders;
    return S_OK;
}
