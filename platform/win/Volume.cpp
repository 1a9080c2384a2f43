/*
 * Reports a volume's space by resolving the Windows path to a native one, checking that it is a
 * folder and multiplying the block counts of statvfs by their unit.
 */
#include "platform/win/Volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <string>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"

#ifndef ERROR_DIRECTORY
#define ERROR_DIRECTORY 267L
#endif

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes) {
    // A null or empty name skips the resolving and keeps the current folder.
    std::string native = ".";
    if (directoryName && *directoryName && !talvo::win::ResolveNativePath(directoryName, &native)) return FALSE;
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : talvo::win::ErrorFromErrno(errno));
        return FALSE;
    }
    // Checked here because statvfs also accepts a plain file and would succeed on it.
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    struct statvfs vfs;
    if (statvfs(native.c_str(), &vfs) != 0) {
        SetLastError(talvo::win::ErrorFromErrno(errno));
        return FALSE;
    }
    // The block counts are in units of f_frsize, with f_bsize used when that is zero: 1000 blocks
    // of 4096 give 4,096,000 bytes. f_bavail leaves out blocks reserved for privileged users, so
    // it can be below f_bfree.
    const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = vfs.f_bavail * unit;
    if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = vfs.f_blocks * unit;
    if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = vfs.f_bfree * unit;
    return TRUE;
}
