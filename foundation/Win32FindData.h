// Orderings of folder listing records, for sorting the files of a folder.
#pragma once

#include "platform/win/File.h"

typedef WIN32_FIND_DATAW Win32FindData;

// Negative, zero or positive. Names compare without regard to case.
INT CompareFindDataName(const Win32FindData* a, const Win32FindData* b);
INT CompareFindDataWriteTime(const Win32FindData* a, const Win32FindData* b);
INT CompareFindDataAccessTime(const Win32FindData* a, const Win32FindData* b);
INT CompareFindDataCreationTime(const Win32FindData* a, const Win32FindData* b);
