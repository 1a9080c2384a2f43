/*
 * Turns HRESULT calls on a file system into BOOL answers. Every shortcut passes its one call as a
 * lambda to a shared helper, which checks the pointer and converts the result.
 */
#include "video/media/FileSysShortcuts.h"

#include "audio/files/Interfaces.h"

namespace {

// The null check comes first, so the lambda never runs without a file system. Any success code
// counts as TRUE, S_FALSE included, and the particular error code is lost to the caller.
template <class F>
BOOL WithFileSys(IFileSys* fileSys, F call) {
    return fileSys && SUCCEEDED(call(*fileSys)) ? TRUE : FALSE;
}

}  // namespace

BOOL FileSysGetDiskSpace(IFileSys* fileSys, LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.GetDiskSpace(path, totalBytes, freeBytes); });
}

BOOL FileSysSetFolder(IFileSys* fileSys, LPCWSTR folder) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.SetCurrentFolder(folder); });
}

BOOL FileSysGetFolder(IFileSys* fileSys, LPWSTR buffer, LONG length) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.GetCurrentFolder(buffer, length); });
}

BOOL FileSysCreateEnumerator(IFileSys* fileSys, CAudEnumFiles** enumerator) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.CreateFileEnum(enumerator); });
}

BOOL FileSysDeleteEnumerator(IFileSys* fileSys, CAudEnumFiles* enumerator) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.DeleteFileEnum(enumerator); });
}

BOOL FileSysDeleteFile(IFileSys* fileSys, LPCWSTR path) {
    return WithFileSys(fileSys, [&](IFileSys& f) { return f.DeleteFile(path); });
}
