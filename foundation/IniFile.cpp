#include "foundation/IniFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"

namespace {

constexpr DWORD kTextChars = 256;

std::u16string SettingsPathOf(HMODULE module) {
    // The full path, however long (the old 128-character cut named the wrong file).
    std::vector<WCHAR> buffer(MAX_PATH);
    DWORD n = 0;
    for (;;) {
        n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size() || buffer.size() >= 32768) break;
        buffer.resize(buffer.size() * 2);
    }
    if (n == 0 || n >= buffer.size()) return std::u16string();
    return SettingsFileNameOf(std::u16string_view(buffer.data(), n));
}

std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

template <class T>
T Load4(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

std::u16string SettingsFileNameOf(std::u16string_view moduleFileName) {
    std::u16string path(moduleFileName);
    if (path.empty()) return path;
    const size_t nameStart = path.find_last_of(u"\\/") == std::u16string::npos ? 0 : path.find_last_of(u"\\/") + 1;
    const size_t dot = path.rfind(u'.');
    if (dot != std::u16string::npos && dot >= nameStart) {
        path.resize(dot + 1);
        path += u"INI";
    } else {
        path += u".INI";  // never the module's own file
    }
    return path;
}

CIniFile::CIniFile(HMODULE module) : m_path(SettingsPathOf(module)) {}

CIniFile::~CIniFile() = default;

int CIniFile::Serialize(BOOL) { return 1; }

BOOL CIniFile::Access(BOOL write, LPCWSTR section, LPCWSTR key, INT kind, void* value, const void* defaultValue) {
    if (kind < kFloat) return FALSE;
    if (write) {
        if (!value) return FALSE;
        char number[64];
        std::u16string text;
        switch (kind) {
        case kInt:
        case kLong: std::snprintf(number, sizeof number, "%d", Load4<int32_t>(value)); break;
        case kUInt:
        case kULong: std::snprintf(number, sizeof number, "%u", Load4<uint32_t>(value)); break;
        case kFloat: std::snprintf(number, sizeof number, "%f", static_cast<double>(Load4<float>(value))); break;
        default: {
            // At most 255 characters, and never beyond the caller's n-character buffer.
            const size_t limit = kind > 0 && DWORD(kind) < kTextChars - 1 ? size_t(kind) : kTextChars - 1;
            text.assign(static_cast<const WCHAR*>(value), wcsnlen(static_cast<const WCHAR*>(value), limit));
        }
        }
        if (kind < 0) text = Ascii(number);
        return WritePrivateProfileStringW(section, key, text.c_str(), m_path.c_str());
    }
    if (!value) return FALSE;
    WCHAR text[kTextChars];
    const DWORD length = GetPrivateProfileStringW(section, key, u"", text, kTextChars, m_path.c_str());
    const WCHAR* source = text;
    if (length == 0) {
        if (!defaultValue) return TRUE;
        if (kind < 0) {
            std::memcpy(value, defaultValue, 4);
            return TRUE;
        }
        source = static_cast<const WCHAR*>(defaultValue);
    }
    switch (kind) {
    case kInt: {
        const int32_t v = _wtoi(text);
        std::memcpy(value, &v, 4);
        break;
    }
    case kLong: {
        const LONG v = _wtol(text);
        std::memcpy(value, &v, 4);
        break;
    }
    case kUInt:
    case kULong: {
        // Unsigned, so that values of 2^31 and above come back as they were written.
        const DWORD v = wcstoul(text, nullptr, 10);
        std::memcpy(value, &v, 4);
        break;
    }
    case kFloat: {
        WCHAR* end = nullptr;
        double d = wcstod(text, &end);
        if (end == text) d = 0.0;
        const float f = static_cast<float>(d);
        std::memcpy(value, &f, 4);
        break;
    }
    default: {
        if (kind == 0) break;
        WCHAR* out = static_cast<WCHAR*>(value);
        const size_t n = wcsnlen(source, size_t(kind) - 1);
        std::memcpy(out, source, n * sizeof(WCHAR));
        out[n] = 0;
    }
    }
    return TRUE;
}
