// Enters a test plug-in server under a class id in the registry store of TALVO_HOME, as an
// installer would, for the probe programs that load plug-ins through CoCreateInstance.
#pragma once

#include <string>

#include "platform/com/Guid.h"
#include "platform/win/Registry.h"

namespace probereg {

inline bool Register(const CLSID& id, const std::string& server) {
    WCHAR text[39];
    StringFromGUID2(id, text, 39);
    const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    const std::u16string path(server.begin(), server.end());
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                   DWORD((path.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    RegCloseKey(k);
    return ok;
}

}  // namespace probereg
