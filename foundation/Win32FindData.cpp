#include "foundation/Win32FindData.h"

#include "platform/win/Text.h"
#include "platform/win/Time.h"

INT CompareFindDataName(const Win32FindData* a, const Win32FindData* b) {
    // Bounded by the field, so a record without a terminator is not read past.
    return _wcsnicmp(a->cFileName, b->cFileName, MAX_PATH);
}

INT CompareFindDataWriteTime(const Win32FindData* a, const Win32FindData* b) {
    return CompareFileTime(&a->ftLastWriteTime, &b->ftLastWriteTime);
}

INT CompareFindDataAccessTime(const Win32FindData* a, const Win32FindData* b) {
    return CompareFileTime(&a->ftLastAccessTime, &b->ftLastAccessTime);
}

INT CompareFindDataCreationTime(const Win32FindData* a, const Win32FindData* b) {
    return CompareFileTime(&a->ftCreationTime, &b->ftCreationTime);
}
