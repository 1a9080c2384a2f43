/*
 * Collects the entries matching a search pattern into an array and sorts them by name or by one of
 * three file times. FindFiles replaces the content; Sort and CompareAndSwap then reorder it
 * through the same comparison.
 */
#include "audio/files/FindDataArray.h"

#include <algorithm>
#include <utility>

#include "platform/win/Text.h"
#include "platform/win/Time.h"

INT_PTR CFindDataArray::FindFiles(LPCWSTR pattern, INT_PTR initialSize, DWORD excludeAttributes,
                                  DWORD requireAttributes) {
    // A first guess at the size saves growing the array one entry at a time. The final SetSize
    // trims it: a guess of 100 with 3 matches ends at 3.
    if (initialSize != 0) SetSize(initialSize);
    INT_PTR count = 0;
    WIN32_FIND_DATAW data;
    HANDLE search = pattern ? FindFirstFileW(pattern, &data) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (excludeAttributes != 0 && (data.dwFileAttributes & excludeAttributes)) continue;
            // One shared bit is enough in both filters: requiring hidden or folder accepts an
            // entry that is only hidden. The continue still reaches FindNextFileW in the loop
            // condition.
            if (requireAttributes != 0 && !(data.dwFileAttributes & requireAttributes)) continue;
            // If the array cannot grow, the search stops but is still closed, and the entries
            // found so far are kept.
            if (count >= GetSize() && !SetSize(count + 1)) break;
            CWin32FindData record(data);
            SetAt(count++, record);
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    SetSize(count);
    return count;
}

namespace {

LONG FdaCompare(LONG kind, const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
    switch (kind) {
    case CFindDataArray::kByName: return _wcsicmp(a.cFileName, b.cFileName);
    case CFindDataArray::kByLastWrite: return CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime);
    case CFindDataArray::kByLastAccess: return CompareFileTime(&a.ftLastAccessTime, &b.ftLastAccessTime);
    case CFindDataArray::kByCreation: return CompareFileTime(&a.ftCreationTime, &b.ftCreationTime);
    default: return 0;
    }
}

}  // namespace

int CFindDataArray::CompareAndSwap(INT_PTR index) {
    if (index < 0 || index + 1 >= GetSize()) return 0;
    CWin32FindData& a = ElementAt(index);
    CWin32FindData& b = ElementAt(index + 1);
    // Uses the kind from the last Sort call. Equal neighbours stay put, so repeated passes come to
    // an end.
    if (FdaCompare(m_sortKind, a, b) <= 0) return 0;
    std::swap(static_cast<WIN32_FIND_DATAW&>(a), static_cast<WIN32_FIND_DATAW&>(b));
    return 1;
}

void CFindDataArray::Sort(LONG kind) {
    m_sortKind = kind;
    if (kind < kByName || kind > kByCreation || GetSize() < 2) return;
    // The order of passes of CompareAndSwap until none swaps (ascending, equal elements in their
    // listing order), reached in n log n: a cache folder holds thousands of overviews.
    CWin32FindData* first = GetData();
    std::stable_sort(first, first + GetSize(), [kind](const CWin32FindData& a, const CWin32FindData& b) {
        return FdaCompare(kind, a, b) < 0;
    });
}
