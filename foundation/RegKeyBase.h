// The registry key wrapper every settings user builds on, and the recursive copy and delete of
// keys. A wrapper whose key could not be opened reads every value as its default and drops every
// write; the writes return ERROR_INVALID_HANDLE then, so a caller that cares can tell.
#pragma once

#include "platform/win/Types.h"

template <typename CharT>
class CStringT;
typedef CStringT<WCHAR> CString;

// Process-wide switch: while TRUE, wrappers built without the force flag get no key.
extern BOOL g_registryOff;

class CRegKeyBase {
public:
    // createMode 1 creates the key when it is missing; any other value only opens it.
    CRegKeyBase(LPCWSTR subkey, DWORD createMode, HKEY root, BOOL force);
    // rootCode -1 HKEY_LOCAL_MACHINE, -2 HKEY_CURRENT_USER, -3 HKEY_CLASSES_ROOT; the key is
    // path, then a backslash and subkey when subkey is neither null nor empty.
    CRegKeyBase(LPCWSTR path, LPCWSTR subkey, DWORD createMode, INT rootCode, BOOL force);
    virtual ~CRegKeyBase();
    CRegKeyBase(const CRegKeyBase&) = delete;
    CRegKeyBase& operator=(const CRegKeyBase&) = delete;

    // Closes any key held, then opens (or creates) the one the root code and paths name.
    void CRegKeyBaseByRootCode(LPCWSTR path, LPCWSTR subkey, DWORD createMode, INT rootCode, BOOL force);

    HKEY GetKey() const { return m_key; }

    // REG_SZ with the terminator counted.
    LONG WriteString(LPCWSTR name, LPCWSTR text);
    // The REG_SZ value (a one-byte 0 value is empty), else the default; nothing when out is null.
    void ReadString(LPCWSTR name, LPCWSTR defaultText, CString* out);
    // The REG_SZ value into the buffer, returning its size in bytes minus one; when it is missing,
    // of another type or too large, the default (cut to the buffer) and its length in characters.
    DWORD ReadStringBuf(LPCWSTR name, LPCWSTR defaultText, WCHAR* buffer, DWORD bufferBytes);
    LONG WriteDWord(LPCWSTR name, DWORD value);
    DWORD ReadDWord(LPCWSTR name, DWORD defaultValue);
    LONG WriteBinary(LPCWSTR name, const void* data, DWORD size);
    // The size of a REG_BINARY value, 0 when absent or of another type.
    DWORD GetBinarySize(LPCWSTR name);
    // expectedSize when a REG_BINARY value of exactly that size was read; 0 when absent (or the
    // read fails); otherwise the value's actual size, with the buffer untouched.
    DWORD ReadBinary(LPCWSTR name, void* buffer, DWORD expectedSize);
    LONG DeleteSubTree(LPCWSTR name);

protected:
    CRegKeyBase() = default;
    void Open(LPCWSTR subkey, DWORD createMode, HKEY root, BOOL force);
    void Close();

    HKEY m_key = nullptr;
    DWORD m_createMode = 0;
};

// Copies every value and, recursively, every subkey of source into destination. Nothing that can
// be copied is skipped for another's failure; the result is the first error met, or
// ERROR_SUCCESS.
LONG CopyRegistryTree(HKEY source, HKEY destination);
// Deletes the key name below parent with all its subkeys; the first error is returned.
LONG DeleteRegistryTree(HKEY parent, LPCWSTR name);
