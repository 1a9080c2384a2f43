// Free space of the volume that holds a folder, from statvfs. The folder must exist; a drive
// root ("D:\") goes through the same mapping as every other path.
#pragma once

#include "platform/win/Types.h"

// Any of the three outputs may be null. FALSE with the last error set when the folder is missing.
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

#ifndef GetDiskFreeSpaceEx
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#endif
