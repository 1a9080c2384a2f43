#include "foundation/RegKeyBase.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"

BOOL g_registryOff = FALSE;

namespace {

HKEY RootFromCode(INT rootCode) {
    switch (rootCode) {
    case -1: return HKEY_LOCAL_MACHINE;
    case -2: return HKEY_CURRENT_USER;
    case -3: return HKEY_CLASSES_ROOT;
    default: return nullptr;
    }
}

size_t Length(LPCWSTR s) { return s ? std::char_traits<char16_t>::length(s) : 0; }

}  // namespace

CRegKeyBase::CRegKeyBase(LPCWSTR subkey, DWORD createMode, HKEY root, BOOL force) {
    Open(subkey, createMode, root, force);
}

CRegKeyBase::CRegKeyBase(LPCWSTR path, LPCWSTR subkey, DWORD createMode, INT rootCode, BOOL force) {
    CRegKeyBaseByRootCode(path, subkey, createMode, rootCode, force);
}

CRegKeyBase::~CRegKeyBase() { Close(); }

void CRegKeyBase::Close() {
    if (m_key) RegCloseKey(m_key);
    m_key = nullptr;
}

void CRegKeyBase::Open(LPCWSTR subkey, DWORD createMode, HKEY root, BOOL force) {
    Close();
    m_createMode = createMode;
    if (g_registryOff && !force) return;
    HKEY key = nullptr;
    if (RegOpenKeyW(root, subkey, &key) != ERROR_SUCCESS) {
        key = nullptr;
        if (createMode != 1 || RegCreateKeyW(root, subkey, &key) != ERROR_SUCCESS) key = nullptr;
    }
    m_key = key;
}

void CRegKeyBase::CRegKeyBaseByRootCode(LPCWSTR path, LPCWSTR subkey, DWORD createMode, INT rootCode, BOOL force) {
    Close();
    m_createMode = createMode;
    HKEY root = RootFromCode(rootCode);
    if (!root) return;
    std::u16string full = path ? path : u"";
    if (subkey && *subkey) {
        full += u'\\';
        full += subkey;
    }
    Open(full.c_str(), createMode, root, force);
}

LONG CRegKeyBase::WriteString(LPCWSTR name, LPCWSTR text) {
    if (!m_key) return ERROR_INVALID_HANDLE;
    if (!text) text = u"";
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((Length(text) + 1) * sizeof(WCHAR)));
}

void CRegKeyBase::ReadString(LPCWSTR name, LPCWSTR defaultText, CString* out) {
    if (!out) return;
    DWORD type = 0, size = 0;
    if (m_key && RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
        size != 0) {
        // Room for an odd byte count and a missing terminator.
        std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 2, 0);
        DWORD got = size;
        if (RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) ==
                ERROR_SUCCESS &&
            type == REG_SZ) {
            *out = buffer.data();
            return;
        }
    }
    *out = defaultText ? defaultText : u"";
}

DWORD CRegKeyBase::ReadStringBuf(LPCWSTR name, LPCWSTR defaultText, WCHAR* buffer, DWORD bufferBytes) {
    const DWORD chars = bufferBytes / sizeof(WCHAR);
    if (!buffer || chars == 0) return 0;
    DWORD type = 0, size = bufferBytes;
    if (m_key && RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) ==
                     ERROR_SUCCESS &&
        type == REG_SZ && size > 0) {
        // A value stored without its terminator still ends inside the buffer.
        const DWORD units = size / sizeof(WCHAR);
        if (units < chars) {
            buffer[units] = 0;
        } else if (buffer[chars - 1] != 0) {
            buffer[chars - 1] = 0;
        }
        return size - 1;
    }
    const size_t n = Length(defaultText) < chars - 1 ? Length(defaultText) : chars - 1;
    if (n) std::memcpy(buffer, defaultText, n * sizeof(WCHAR));
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

LONG CRegKeyBase::WriteDWord(LPCWSTR name, DWORD value) {
    if (!m_key) return ERROR_INVALID_HANDLE;
    BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return RegSetValueExW(m_key, name, 0, REG_DWORD, bytes, 4);
}

DWORD CRegKeyBase::ReadDWord(LPCWSTR name, DWORD defaultValue) {
    if (!m_key) return defaultValue;
    BYTE bytes[4];
    DWORD type = 0, size = 4;
    if (RegQueryValueExW(m_key, name, nullptr, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD ||
        size != 4)
        return defaultValue;
    return DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
}

LONG CRegKeyBase::WriteBinary(LPCWSTR name, const void* data, DWORD size) {
    if (!m_key) return ERROR_INVALID_HANDLE;
    return RegSetValueExW(m_key, name, 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

DWORD CRegKeyBase::GetBinarySize(LPCWSTR name) {
    DWORD type = 0, size = 0;
    if (!m_key || RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_BINARY)
        return 0;
    return size;
}

DWORD CRegKeyBase::ReadBinary(LPCWSTR name, void* buffer, DWORD expectedSize) {
    DWORD type = 0, size = 0;
    if (!m_key || RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    if (type != REG_BINARY || size != expectedSize) return size;
    if (!buffer && size) return 0;
    return RegQueryValueExW(m_key, name, nullptr, &type, static_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
                   size == expectedSize
               ? expectedSize
               : 0;
}

LONG CRegKeyBase::DeleteSubTree(LPCWSTR name) {
    if (!m_key) return ERROR_INVALID_HANDLE;
    return DeleteRegistryTree(m_key, name);
}

LONG CopyRegistryTree(HKEY source, HKEY destination) {
    DWORD maxSubKey = 0, maxClass = 0, maxValueName = 0;
    LONG r = RegQueryInfoKeyW(source, nullptr, nullptr, nullptr, nullptr, &maxSubKey, &maxClass, nullptr,
                              &maxValueName, nullptr, nullptr, nullptr);
    if (r != ERROR_SUCCESS) return r;
    LONG first = ERROR_SUCCESS;
    auto note = [&first](LONG e) {
        if (first == ERROR_SUCCESS && e != ERROR_SUCCESS) first = e;
    };
    // Buffers sized from the key itself, so that no long name ends the copy early.
    std::vector<WCHAR> name(std::max<DWORD>(maxValueName, maxSubKey) + 1);
    std::vector<BYTE> data;
    for (DWORD index = 0;; ++index) {
        DWORD chars = static_cast<DWORD>(name.size()), type = 0, size = 0;
        r = RegEnumValueW(source, index, name.data(), &chars, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_MORE_DATA) {  // a longer name appeared meanwhile
            name.resize(16384 + 1);
            chars = static_cast<DWORD>(name.size());
            r = RegEnumValueW(source, index, name.data(), &chars, nullptr, &type, nullptr, &size);
        }
        if (r != ERROR_SUCCESS) {
            note(r);
            break;
        }
        data.assign(size ? size : 1, 0);
        r = RegQueryValueExW(source, name.data(), nullptr, &type, data.data(), &size);
        if (r == ERROR_SUCCESS) r = RegSetValueExW(destination, name.data(), 0, type, data.data(), size);
        note(r);
    }
    std::vector<WCHAR> keyClass(maxClass + 1);
    name.resize(std::max<size_t>(name.size(), maxSubKey + 1));
    for (DWORD index = 0;; ++index) {
        DWORD chars = static_cast<DWORD>(name.size()), classChars = static_cast<DWORD>(keyClass.size());
        r = RegEnumKeyExW(source, index, name.data(), &chars, nullptr, keyClass.data(), &classChars, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_MORE_DATA) {
            name.resize(256);
            keyClass.resize(16384 + 1);
            chars = static_cast<DWORD>(name.size());
            classChars = static_cast<DWORD>(keyClass.size());
            r = RegEnumKeyExW(source, index, name.data(), &chars, nullptr, keyClass.data(), &classChars, nullptr);
        }
        if (r != ERROR_SUCCESS) {
            note(r);
            break;
        }
        HKEY from = nullptr, to = nullptr;
        r = RegOpenKeyExW(source, name.data(), 0, KEY_ALL_ACCESS, &from);
        if (r == ERROR_SUCCESS) {
            r = RegCreateKeyExW(destination, name.data(), 0, classChars ? keyClass.data() : nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &to, nullptr);
            if (r == ERROR_SUCCESS) {
                r = CopyRegistryTree(from, to);
                RegCloseKey(to);
            }
            RegCloseKey(from);
        }
        note(r);
    }
    return first;
}

LONG DeleteRegistryTree(HKEY parent, LPCWSTR name) {
    if (!name || !*name) return ERROR_BADKEY;
    HKEY key = nullptr;
    LONG r = RegOpenKeyExW(parent, name, 0, DELETE | KEY_ENUMERATE_SUB_KEYS, &key);
    if (r != ERROR_SUCCESS) return r;
    std::vector<WCHAR> sub(256);
    for (;;) {
        DWORD chars = static_cast<DWORD>(sub.size());
        r = RegEnumKeyExW(key, 0, sub.data(), &chars, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS) r = DeleteRegistryTree(key, sub.data());
        if (r != ERROR_SUCCESS) {
            RegCloseKey(key);
            return r;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}
