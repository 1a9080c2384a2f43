// Enters the test MIDI effects in the registry store the way an installer would: the server's
// path under CLSID\{...}\InprocServer32, the class's name, and the installed-effects key.
#pragma once

#include <string>

#include "platform/com/Guid.h"
#include "platform/win/Registry.h"

// {5B0A3E2C-8D14-4F6B-9C61-2E7F4A1D0B93}
inline constexpr CLSID kTransposeFxClass = {0x5B0A3E2C, 0x8D14, 0x4F6B, {0x9C, 0x61, 0x2E, 0x7F, 0x4A, 0x1D, 0x0B, 0x93}};

// The test effect that gives events at the transport's notices.
// {2E9C4B71-6A03-4D58-B1E7-93F0C2A5D816}
inline constexpr CLSID kStartCueFxClass = {0x2E9C4B71, 0x6A03, 0x4D58, {0xB1, 0xE7, 0x93, 0xF0, 0xC2, 0xA5, 0xD8, 0x16}};

inline bool SetStoreText(HKEY root, const std::u16string& path, const std::u16string& text) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// FALSE when the store refused an entry.
inline bool RegisterTestFx(REFCLSID classId, const std::u16string& serverPath, const std::u16string& name) {
    WCHAR id[39];
    StringFromGUID2(classId, id, 39);
    const std::u16string clsid = u"CLSID\\" + std::u16string(id);
    return SetStoreText(HKEY_CLASSES_ROOT, clsid, name) &&
           SetStoreText(HKEY_CLASSES_ROOT, clsid + u"\\InprocServer32", serverPath) &&
           SetStoreText(HKEY_LOCAL_MACHINE, u"Software\\Fenwirth Music Software\\MIDI Filters\\" + std::u16string(id), u"");
}

// The MP echo client test library's class.
// {7C41D9E0-3B6A-4E85-A1F2-5D08C3B7E914}
inline constexpr CLSID kMpEchoClientClass = {0x7C41D9E0, 0x3B6A, 0x4E85, {0xA1, 0xF2, 0x5D, 0x08, 0xC3, 0xB7, 0xE9, 0x14}};

// The echo client entered as outside MP clients are: its server's path under its class key.
inline bool RegisterMpEchoClient(const std::u16string& serverPath) {
    WCHAR id[39];
    StringFromGUID2(kMpEchoClientClass, id, 39);
    const std::u16string key = u"CLSID\\" + std::u16string(id);
    return SetStoreText(HKEY_CLASSES_ROOT, key, u"Echo") && SetStoreText(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", serverPath);
}
