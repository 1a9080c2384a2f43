// A standard MIDI file of one track holding one quarter note (middle C): the smallest song the
// main window opens as a project.
#pragma once

#include <fstream>
#include <string>

namespace talvotest {

inline void WriteOneNoteSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

}  // namespace talvotest
