// Enters the values of a text file into the registry store (the test's TALVO_HOME), as an
// installer would: one "<HKCR|HKLM|HKCU> <key> | <value name or @> | <text>" a line, "#" comments,
// with $NAME$ replaced from the given table; a text "dword:N" enters the number N.
#pragma once

#include <fstream>
#include <map>
#include <string>

#include "platform/win/Registry.h"

namespace talvotest {

// Splits each line at its first two bars, fills the marks in the text and writes one value through
// the registry API. Trim strips spaces alone from the fields, so a tab stays in. SeedRegistry
// gives false at the first line it cannot parse or store, and the values entered before that line
// remain.
inline std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

inline bool SeedRegistry(const std::string& file, const std::map<std::string, std::string>& vars) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
        // Further bars belong to the text. The length check keeps substr(5) within the line.
        if (bar1 == std::string::npos || bar2 == std::string::npos || line.size() < 5) return false;
        const std::string root = line.substr(0, 4);
        const std::string path = Trim(line.substr(5, bar1 - 5)), name = Trim(line.substr(bar1 + 1, bar2 - bar1 - 1));
        std::string text = Trim(line.substr(bar2 + 1));
        for (const auto& [key, value] : vars) {
            const std::string mark = "$" + key + "$";
            // The search starts over after each replacement, so a value must not hold its own
            // mark, or the loop would not end.
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), value);
        }
        const HKEY hive = root == "HKCR"   ? HKEY_CLASSES_ROOT
                          : root == "HKLM" ? HKEY_LOCAL_MACHINE
                          : root == "HKCU" ? HKEY_CURRENT_USER
                                           : nullptr;
        if (!hive) return false;
        // Widens byte by byte, which suits ASCII only.
        const std::u16string key16(path.begin(), path.end()), name16(name.begin(), name.end()),
            text16(text.begin(), text.end());
        HKEY k = nullptr;
        if (RegCreateKeyExW(hive, key16.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
            return false;
        bool ok;
        if (text.rfind("dword:", 0) == 0) {
            // Read as decimal and stored low byte first: 258 becomes 02 01 00 00.
            const DWORD n = DWORD(std::stoul(text.substr(6)));
            const BYTE bytes[4] = {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
            ok = RegSetValueExW(k, name == "@" ? nullptr : name16.c_str(), 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
        } else {
            // The size is in bytes and counts the ending zero: "abc" gives 8.
            ok = RegSetValueExW(k, name == "@" ? nullptr : name16.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(text16.c_str()),
                                DWORD((text16.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
        }
        // Closed before the result is looked at, so a failed write leaves no key open.
        RegCloseKey(k);
        if (!ok) return false;
    }
    return true;
}

}  // namespace talvotest
