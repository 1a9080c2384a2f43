// Reading back what the server wrote into the test's registry store.
#pragma once

#include <string>

#include "platform/win/Registry.h"

namespace fwauto::test {

// A text value under HKEY_CLASSES_ROOT, or "<no key>" / "<no value>".
inline std::u16string ReadString(const std::u16string& path, const WCHAR* name = nullptr) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    WCHAR buffer[1024] = {};
    DWORD bytes = sizeof buffer - sizeof(WCHAR), type = 0;
    const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(buffer) : u"<no value>";
}

inline bool KeyExists(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace fwauto::test
