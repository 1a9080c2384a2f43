/*
 * Turns the folder's name into a native path, asks statvfs about it and multiplies its block
 * counts into bytes.
 */
#include "platform/win/DiskSpace.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
    std::string native = ".";
    // A null name means the current folder's volume, as on Windows.
    if (directoryName && directoryName[0] && !talvo::win::ResolveNativePath(directoryName, &native)) return FALSE;
    struct statvfs vfs {};
    if (statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(talvo::win::ErrorFromErrno(errno, native));
        return FALSE;
    }
    // Block counts are in f_frsize units, with f_bsize standing in for zero: 1000 blocks of 4096
    // make 4096000 bytes.
    const unsigned long long unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Leaves out the blocks reserved for privileged users, which f_bfree below includes.
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = unit * vfs.f_bavail;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = unit * vfs.f_blocks;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = unit * vfs.f_bfree;
    return TRUE;
}
