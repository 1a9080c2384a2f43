// CRecentFileList: the most recently used files, newest first, kept in the application's
// settings under one section ("File1" ...), shown as menu items from ID_FILE_MRU_FILE1 on.
#pragma once

#include <vector>

#include "platform/mfc/String.h"

class CCmdUI;

class CRecentFileList {
public:
    CRecentFileList(UINT nStart, LPCWSTR lpszSection, LPCWSTR lpszEntryFormat, int nSize);
    virtual ~CRecentFileList() = default;

    int GetSize() const { return static_cast<int>(m_arrNames.size()); }
    // Empty past the names there are.
    CString operator[](int nIndex) const;
    // Puts the path first (moving it when present, case-insensitively), dropping the oldest.
    virtual void Add(LPCWSTR lpszPathName);
    virtual void Remove(int nIndex);
    virtual void ReadList();
    virtual void WriteList();
    // Replaces the first item's menu entry with the list ("&1 name" ...), or shows it disabled.
    virtual void UpdateMenu(CCmdUI* pCmdUI);

    UINT m_nStart;
    CString m_strSectionName;
    CString m_strEntryFormat;
    CString m_strOriginal;  // the menu text shown when the list is empty
    int m_nSize;

protected:
    std::vector<CString> m_arrNames;
};
