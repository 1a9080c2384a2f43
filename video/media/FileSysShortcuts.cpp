#include "video/media/FileSysShortcuts.h"

#include "audio/engine/EngineRoot.h"
#include "audio/files/Interfaces.h"

namespace {

template <class F>
BOOL WithFileSys(F call) {
    IUnknown* root = GetEngineFileSys();
    IFileSys* fileSys = nullptr;
    if (!root || FAILED(root->QueryInterface(IID_IFileSys, reinterpret_cast<void**>(&fileSys))) || !fileSys)
        return FALSE;
    const HRESULT hr = call(*fileSys);
    fileSys->Release();
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

}  // namespace

BOOL FileSysGetDiskSpace(LPCWSTR path, ULONGLONG* totalBytes, ULONGLONG* freeBytes) {
    return WithFileSys([&](IFileSys& f) { return f.GetDiskSpace(path, totalBytes, freeBytes); });
}

BOOL FileSysSetFolder(LPCWSTR folder) {
    return WithFileSys([&](IFileSys& f) { return f.SetCurrentFolder(folder); });
}

BOOL FileSysGetFolder(LPWSTR buffer, LONG length) {
    return WithFileSys([&](IFileSys& f) { return f.GetCurrentFolder(buffer, length); });
}

BOOL FileSysCreateEnumerator(CAudEnumFiles** enumerator) {
    return WithFileSys([&](IFileSys& f) { return f.CreateFileEnum(enumerator); });
}

BOOL FileSysDeleteEnumerator(CAudEnumFiles* enumerator) {
    return WithFileSys([&](IFileSys& f) { return f.DeleteFileEnum(enumerator); });
}

BOOL FileSysDeleteFile(LPCWSTR path) {
    return WithFileSys([&](IFileSys& f) { return f.DeleteFile(path); });
}
