/*
 * Counts registered plug-ins as the subkeys of two registry keys, and copies a text value out of a
 * key the caller has opened. Both counts go through CountSubkeys, which turns a failure into 0, so
 * callers cannot tell an unreadable key from an empty one.
 */
#include "model/MidiPlugInRegistry.h"

#include <cstring>

#include "platform/com/Unknown.h"

namespace {

int CountSubkeys(HKEY root, LPCWSTR path, REGSAM access) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, access, &key) != ERROR_SUCCESS) return 0;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        subkeys = 0;
    RegCloseKey(key);
    return static_cast<int>(subkeys);
}

constexpr DWORD kValueChars = 260;

}  // namespace

int CountMidiFilterPlugIns() {
    return CountSubkeys(HKEY_LOCAL_MACHINE, u"Software\\Fenwirth Music Software\\MIDI Filters", KEY_READ);
}

int CountMfxSoftSynths() { return CountSubkeys(HKEY_CLASSES_ROOT, u"MfxSoftSynths", KEY_READ); }

HRESULT ReadRegStringValue(HKEY key, LPCWSTR name, LPWSTR* out) {
    if (!out) return E_POINTER;
    WCHAR buffer[kValueChars];
    DWORD type = 0;
    DWORD bytes = sizeof buffer;
    // The query itself fails for data beyond the buffer's 520 bytes, so long text gives E_FAIL and
    // not a shortened copy.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return E_FAIL;
    // The query has set bytes to the stored size: "abc" with its terminator is 8 bytes, so 4
    // characters, then 3.
    DWORD chars = bytes / sizeof(WCHAR);
    if (chars > 0 && buffer[chars - 1] == 0) --chars;  // a value stored without its terminator is copied whole
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, buffer, chars * sizeof(WCHAR));
    copy[chars] = 0;
    *out = copy;
    return S_OK;
}
