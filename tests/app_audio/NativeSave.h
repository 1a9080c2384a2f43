// A project saved in its own format through the document, as bytes to compare: the seconds of
// editing the file counts (its file statistics: size 16, created, seconds, saves) are blanked,
// since they follow the clock, not the project.
#pragma once

#include <gtest/gtest.h>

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

inline std::string SaveBytes(CFenwirthMFCDoc& doc, const std::string& path) {
    EXPECT_TRUE(doc.OnSaveDocument(TalvoWidePath(path).c_str())) << doc.GetLastFileResult();
    std::string bytes = FileBytes(path);
    const size_t bag = bytes.find("FILESTATS");
    const size_t stats = bag == std::string::npos ? bag : bytes.find(std::string("\x10\0\0\0\x10\0\0\0", 8), bag);
    EXPECT_NE(stats, std::string::npos);
    if (stats != std::string::npos && stats + 16 <= bytes.size()) bytes.replace(stats + 12, 4, 4, '\0');
    return bytes;
}

}  // namespace savetest
