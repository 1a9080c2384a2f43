/*
 * Keeps a list of recently used file names, where Add puts the newest in front, and shows it in a
 * menu. Add and Remove change memory only; ReadList and WriteList exchange the list with numbered
 * entries in one section of the application's profile. UpdateMenu replaces the menu's items with
 * the current names.
 */
#include "platform/mfc/RecentFileList.h"

#include <string>

#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

// A size below 1 becomes 1, so Add keeps at least the name it has just inserted.
CRecentFileList::CRecentFileList(UINT nStart, LPCWSTR section, LPCWSTR format, int nSize)
    : m_nStart(nStart), m_strSectionName(section ? section : u""), m_strEntryFormat(format ? format : u"File%d"),
      m_nSize(nSize > 0 ? nSize : 1) {}

CString CRecentFileList::operator[](int i) const {
    return i >= 0 && i < GetSize() ? m_arrNames[static_cast<size_t>(i)] : CString();
}

void CRecentFileList::Add(LPCWSTR path) {
    if (!path || !*path) return;
    // Case is ignored: adding c to A, B, C, D gives c, A, B, D, with the new spelling.
    for (size_t i = 0; i < m_arrNames.size(); ++i)
        if (lstrcmpiW(m_arrNames[i].GetString(), path) == 0) {
            m_arrNames.erase(m_arrNames.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    m_arrNames.insert(m_arrNames.begin(), CString(path));
    if (m_arrNames.size() > static_cast<size_t>(m_nSize)) m_arrNames.resize(static_cast<size_t>(m_nSize));
}

void CRecentFileList::Remove(int i) {
    if (i >= 0 && i < GetSize()) m_arrNames.erase(m_arrNames.begin() + i);
}

// The format needs one integer conversion: File%d with 1 gives File1.
static CString EntryName(const CString& format, int n) {
    CString name;
    name.Format(format.GetString(), n);
    return name;
}

void CRecentFileList::ReadList() {
    m_arrNames.clear();
    CWinApp* app = AfxGetApp();
    if (!app) return;
    for (int i = 0; i < m_nSize; ++i) {
        CString s = app->GetProfileString(m_strSectionName.GetString(), EntryName(m_strEntryFormat, i + 1).GetString());
        // Empty entries are skipped, so gaps close up.
        if (!s.IsEmpty()) m_arrNames.push_back(s);
    }
}

void CRecentFileList::WriteList() {
    CWinApp* app = AfxGetApp();
    if (!app) return;
    // A null entry removes the whole section, so entries beyond a list that has become shorter do
    // not survive.
    app->WriteProfileString(m_strSectionName.GetString(), nullptr, nullptr);
    for (int i = 0; i < GetSize(); ++i)
        app->WriteProfileString(m_strSectionName.GetString(), EntryName(m_strEntryFormat, i + 1).GetString(),
                                m_arrNames[static_cast<size_t>(i)].GetString());
}

void CRecentFileList::UpdateMenu(CCmdUI* pCmdUI) {
    if (!pCmdUI) return;
    CMenu* menu = pCmdUI->m_pMenu;
    // Read before the item is deleted below, to be shown again when the list is empty.
    if (m_strOriginal.IsEmpty() && menu) menu->GetMenuString(pCmdUI->m_nID, m_strOriginal, MF_BYCOMMAND);
    if (m_arrNames.empty()) {
        if (!m_strOriginal.IsEmpty()) pCmdUI->SetText(m_strOriginal.GetString());
        pCmdUI->Enable(FALSE);
        return;
    }
    if (!menu) return;
    // All m_nSize ids are cleared, since the menu may hold more items than the list has now.
    for (int i = 0; i < m_nSize; ++i) menu->DeleteMenu(pCmdUI->m_nID + static_cast<UINT>(i), MF_BYCOMMAND);
    for (int i = 0; i < GetSize(); ++i) {
        CString text;
        text.Format(u"&%d ", i + 1);
        text += PathFindFileNameW(m_arrNames[static_cast<size_t>(i)].GetString());
        menu->InsertMenu(pCmdUI->m_nIndex + static_cast<UINT>(i), MF_STRING | MF_BYPOSITION,
                         pCmdUI->m_nID + static_cast<UINT>(i), text.GetString());
    }
    // Moves to the last inserted item: three names at index 5 take 5 to 7, so it becomes 7.
    pCmdUI->m_nIndex += static_cast<UINT>(GetSize()) - 1;
    pCmdUI->m_nIndexMax = static_cast<UINT>(menu->GetMenuItemCount());
    pCmdUI->m_bEnableChanged = TRUE;
}
