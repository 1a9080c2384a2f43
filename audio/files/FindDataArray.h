// A listing of one folder pattern as whole find records, filtered on attributes and sorted by
// name or by one of the file times.
#pragma once

#include "platform/mfc/Array.h"
#include "platform/win/File.h"

struct CWin32FindData : public WIN32_FIND_DATAW {
    CWin32FindData() : WIN32_FIND_DATAW{} {}
    CWin32FindData(const WIN32_FIND_DATAW& data) : WIN32_FIND_DATAW(data) {}
};

class CFindDataArray : public CArray<CWin32FindData, CWin32FindData&> {
public:
    enum SortKind : LONG { kByName = 0, kByLastWrite = 1, kByLastAccess = 2, kByCreation = 3 };

    // Entries matching excludeAttributes (when not 0) are left out; with requireAttributes not 0
    // only entries matching it are kept. The number of entries.
    INT_PTR FindFiles(LPCWSTR pattern, INT_PTR initialSize, DWORD excludeAttributes, DWORD requireAttributes);
    // Ascending and stable; the kind is kept. Other kinds leave the order as it is.
    void Sort(LONG kind);
    // 1 when elements index and index + 1 were out of order and have been swapped.
    int CompareAndSwap(INT_PTR index);

    LONG GetSortKind() const { return m_sortKind; }

private:
    LONG m_sortKind = kByName;
};
