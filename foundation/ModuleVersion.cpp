#include "foundation/ModuleVersion.h"

#include <memory>
#include <new>

#include "platform/win/Module.h"
#include "platform/win/Resource.h"

BOOL GetModuleVersionString(HMODULE module, LPCWSTR key, CString* out) {
    if (!out) return FALSE;
    out->Empty();
    if (!key) return FALSE;
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0 || size > 0xFFFF) return FALSE;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]);
    if (!block || !GetFileVersionInfoW(path, handle, size, block.get())) return FALSE;
    CString query = CString(u"\\StringFileInfo\\040904b0\\") + key;
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.get(), query, &value, &length) || length == 0 || !value) return FALSE;
    // An empty text still counts its terminating zero.
    if (!*static_cast<LPCWSTR>(value)) return FALSE;
    *out = static_cast<LPCWSTR>(value);
    return TRUE;
}
