// Typed values of the settings file named after a module: the module's path with its extension
// replaced by "INI" (".INI" appended when the file name has none).
#pragma once

#include <string>

#include "platform/win/Types.h"

// The settings file of a module file: its extension replaced by "INI", or ".INI" appended when
// the file name has no extension.
std::u16string SettingsFileNameOf(std::u16string_view moduleFileName);

class CIniFile {
public:
    // Kinds of Access besides n >= 0, a text buffer of n characters.
    enum : INT {
        kInt = -1,           // i32, "%d"
        kUInt = -2,          // u32, "%u"
        kLong = -3,          // i32, "%ld"
        kULong = -4,         // u32, "%lu"
        kFloat = -5,         // float, "%f"
    };

    explicit CIniFile(HMODULE module);
    virtual ~CIniFile();

    // The settings objects' exchange of all their keys (save TRUE writes); 1 here.
    virtual int Serialize(BOOL save);

    // Reads or writes one key. A missing or empty entry reads as the default (nothing is stored
    // when the default is null). FALSE for an unknown kind, and for a write that did not reach
    // the file.
    BOOL Access(BOOL write, LPCWSTR section, LPCWSTR key, INT kind, void* value, const void* defaultValue);

    LPCWSTR GetPath() const { return m_path.c_str(); }
    void SetPath(LPCWSTR path) { m_path = path ? path : u""; }

protected:
    std::u16string m_path;
};
