// A project saved in its own format through the document, as bytes to compare: the seconds of
// editing the file counts (its file statistics: size 16, created, seconds, saves) are blanked,
// since they follow the clock, not the project.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "app/documents/FenwirthDoc.h"
#include "platform/win/NativePath.h"

namespace savetest {

inline std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A saved project's bytes with the statistics record's time cleared.
inline std::string WithoutSaveTime(std::string bytes) {
    const size_t bag = bytes.find("FILESTATS");
    const size_t stats = bag == std::string::npos ? bag : bytes.find(std::string("\x10\0\0\0\x10\0\0\0", 8), bag);
    EXPECT_NE(stats, std::string::npos);
    if (stats != std::string::npos && stats + 16 <= bytes.size()) bytes.replace(stats + 12, 4, 4, '\0');
    return bytes;
}

inline std::string SaveBytes(CFenwirthMFCDoc& doc, const std::string& path) {
    EXPECT_TRUE(doc.OnSaveDocument(TalvoWidePath(path).c_str())) << doc.GetLastFileResult();
    return WithoutSaveTime(FileBytes(path));
}

// Empty when the two saves are the same; else where they part and the bytes of each there (hex),
// so that a failing comparison names the record that changed.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) return {};
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const auto hex = [at](const std::string& s) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (size_t i = at >= 16 ? at - 16 : 0; i < std::min(s.size(), at + 16); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            out += digits[c >> 4];
            out += digits[c & 15];
            out += i + 1 == at ? '|' : ' ';
        }
        return out;
    };
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(at) + ":\n  " + hex(a) + "\n  " + hex(b);
}

}  // namespace savetest
