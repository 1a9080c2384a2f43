// The MIDI file the file benchmarks read: 16 tracks and 2,000,000 channel events (1,000,000 notes,
// on and off with running status) at 960 ticks per quarter note.
#pragma once

#include <vector>

#include "platform/win/Types.h"

namespace benchsmf {

constexpr int kTracks = 16;
constexpr long kEvents = 2000000;
constexpr long kNotesPerTrack = kEvents / kTracks / 2;

inline void Be(std::vector<BYTE>* out, DWORD v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<BYTE>(v >> s));
}

inline const std::vector<BYTE>& TheFile() {
    static const std::vector<BYTE> file = [] {
        std::vector<BYTE> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        Be(&f, kTracks, 2);
        Be(&f, 960, 2);
        for (int t = 0; t < kTracks; ++t) {
            std::vector<BYTE> body{0x00, static_cast<BYTE>(0x90 | t), 60, 100};
            body.insert(body.end(), {0x78, 60, 0});  // 120 ticks later, off by running status
            for (long i = 1; i < kNotesPerTrack; ++i) {
                const BYTE key = static_cast<BYTE>(36 + (i * 7 + t) % 60);
                body.insert(body.end(), {0x3C, key, static_cast<BYTE>(64 + i % 60), 0x3C, key, 0});
            }
            body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
            f.insert(f.end(), {'M', 'T', 'r', 'k'});
            Be(&f, static_cast<DWORD>(body.size()), 4);
            f.insert(f.end(), body.begin(), body.end());
        }
        return f;
    }();
    return file;
}

}  // namespace benchsmf
