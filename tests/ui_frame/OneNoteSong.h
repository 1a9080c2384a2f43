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

// 120 BPM at 96 ticks a quarter, its one note after 16 quarters: a song that plays for 8 s.
inline void WriteEightSecondSong(const std::string& path) {
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                                 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0x8C, 0, 0x90, 60, 100, 1, 0x80, 60, 0,
                                 0, 0xFF, 0x2F, 0};
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
}

}  // namespace talvotest
