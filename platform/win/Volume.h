// Free and total space of the volume that holds a folder.
#pragma once

#include "platform/win/Types.h"

// directoryName names any folder of the volume (null: the current folder); a path that is not
// a folder gives ERROR_PATH_NOT_FOUND or ERROR_DIRECTORY. Any of the results may be null.
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);

#ifndef GetDiskFreeSpaceEx
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#endif
