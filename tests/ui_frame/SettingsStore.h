// The program's settings store (its HKEY_CURRENT_USER file) as the UI tests write and read it.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <utility>
#include <string>

namespace talvotest {

// The value's DWORD as the store's text holds it, or -1 when the value is not there. Value names
// are matched without case, as the store matches them.
inline long long StoreDword(const std::string& store, const std::string& name) {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    const std::string text = lower(store), key = lower("\"" + name + "\" dword 0x");
    const size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::stoll(text.substr(at + key.size(), 8), nullptr, 16);
}

// A settings store holding only these DWORD values under the program's root key.
inline void StoreDwords(const std::string& store, std::initializer_list<std::pair<const char*, unsigned>> values) {
    std::ofstream out(store);
    out << "talvo-registry 1\nkey\nkey \"Software\"\nkey \"Software\" \"Fenwirth Music Software\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"TALVO\"\n"
        << "key \"Software\" \"Fenwirth Music Software\" \"TALVO\" \"5.0\"\n";
    for (const auto& [name, value] : values) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x", value);
        out << "  \"" << name << "\" dword " << text << "\n";
    }
}

// A settings store holding only the driver model ("Core").
inline void StoreDriverModel(const std::string& store, unsigned model) { StoreDwords(store, {{"Core", model}}); }

}  // namespace talvotest
