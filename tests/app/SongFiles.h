// What the edit tests on MIDI songs share: paths as the document wants them, a file's bytes for
// byte-for-byte checks, and whether midicsv and csvmidi are there.
#pragma once

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace songfiles {

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool HaveMidicsv() { return access("/usr/bin/midicsv", X_OK) == 0 && access("/usr/bin/csvmidi", X_OK) == 0; }

}  // namespace songfiles
