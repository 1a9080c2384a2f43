// What the program keeps of a view type's default state in its settings store file (a value
// named by the view type's GUID under "View Data"), read back as the tests that drive the program
// see it: the block's hex, a little-endian word of it as xxd reads it, and its size.
#pragma once

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RunTool.h"

namespace talvotest {

// The hex of the view type's stored state ("{…}" as the store writes it); empty when none.
inline std::string StoredViewStateHex(const std::string& store, const std::string& viewType) {
    std::ifstream in(store);
    std::string line;
    const std::string value = "\"" + viewType + "\" binary ";
    while (std::getline(in, line))
        if (const size_t at = line.find(value); at != std::string::npos) {
            std::string hex = line.substr(at + value.size());
            while (!hex.empty() && !std::isxdigit(static_cast<unsigned char>(hex.back()))) hex.pop_back();
            return hex;
        }
    return {};
}

// The word at the offset of that state; -1 when there is none to read.
inline long StoredViewStateWord(const std::string& store, const std::string& viewType, size_t offset) {
    const std::string hex = StoredViewStateHex(store, viewType);
    if (hex.empty()) return -1;
    const auto r = RunTool("echo " + hex + " | xxd -r -p | xxd -s " + std::to_string(offset) + " -l 4 -e -g 4");
    if (!r.Ok()) return -1;
    std::istringstream words(r.out);
    std::string at, word;
    if (!(words >> at >> word)) return -1;
    return std::stol(word, nullptr, 16);
}

// The size of that state in bytes; -1 when it cannot be read.
inline long StoredViewStateSize(const std::string& store, const std::string& viewType) {
    const auto r = RunTool("echo " + StoredViewStateHex(store, viewType) + " | xxd -r -p | wc -c");
    return r.Ok() ? std::stol(r.out) : -1;
}

}  // namespace talvotest
