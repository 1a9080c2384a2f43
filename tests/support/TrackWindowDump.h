// What a track window shows and saves, for the tests that drive the program: its strips as the X
// server has them (each strip window carries its name as its text) and the track pane's layout
// block as a saved project holds it, read field by field.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

// The shown strips whose names are given, top first.
inline std::vector<UiWindow> ShownStrips(UiSession& ui, const std::vector<std::string>& names) {
    std::vector<UiWindow> strips;
    for (const std::string& n : names)
        for (const UiWindow& w : ui.FindWindows(n))
            if (w.name == n) strips.push_back(w);
    std::sort(strips.begin(), strips.end(), [](const UiWindow& a, const UiWindow& b) { return a.y < b.y; });
    return strips;
}

// One line per strip: name, place and size, for comparing two moments of a window.
inline std::string DumpStrips(const std::vector<UiWindow>& strips, const UiWindow& pane) {
    std::string out;
    for (const UiWindow& w : strips)
        out += w.name + " " + std::to_string(w.x - pane.x) + "," + std::to_string(w.y - pane.y) + " " +
               std::to_string(w.width) + "x" + std::to_string(w.height) + "\n";
    return out;
}

struct StripBlock {
    uint32_t length = 0, shown = 0, height = 0, sizeMode = 0, restore = 0;
    uint32_t meterRange = 0;  // in dB
    double zoom = 0, scroll = 0;
    uint8_t sizeLock = 0;
};

// A folder strip's entry: its id, its own block (tag, version, from version 1 the length of what
// follows, open flag, reserved word) and the base block after it.
struct FolderEntry {
    uint32_t id = 0, version = 0, length = 0, open = 0, reserved = 0;
    std::vector<uint8_t> tag;
    StripBlock strip;
};

struct TrackPaneBlock {
    bool found = false;
    uint32_t size = 0, version = 0, trackCount = 0, rowCount = 0, folderCount = 0;
    std::vector<uint32_t> trackIds;
    std::vector<StripBlock> strips;
    std::vector<uint16_t> rowFlags;
    std::vector<FolderEntry> folders;
    std::vector<std::vector<uint8_t>> audioBlocks;  // the audio strips' own blocks, tag first
    std::vector<std::vector<uint8_t>> midiBlocks;   // the MIDI strips' own blocks, tag first
    std::vector<uint8_t> bytes;  // the whole block, tag first
};

namespace dumpdetail {
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}
inline double F64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t bits = 0;
    for (int i = 0; i < 8 && at + size_t(i) < b.size(); ++i) bits |= uint64_t(b[at + size_t(i)]) << (8 * i);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// The strip base block at the offset (its tag first).
inline StripBlock ReadStripBlock(const std::vector<uint8_t>& file, size_t at) {
    StripBlock s;
    const size_t b = at + 16;  // after the strip block's tag
    s.length = U32(file, b);
    s.shown = U32(file, b + 8);
    s.zoom = F64(file, b + 12);
    s.height = U32(file, b + 20);
    s.scroll = F64(file, b + 24);
    s.sizeLock = b + 32 < file.size() ? file[b + 32] : 0;
    s.sizeMode = U32(file, b + 33);
    s.meterRange = U32(file, b + 41);
    s.restore = U32(file, b + 57);
    return s;
}
}  // namespace dumpdetail

// The number of places the bytes occur in the file.
inline int CountOccurrences(const std::vector<uint8_t>& file, const std::vector<uint8_t>& what) {
    int n = 0;
    if (what.empty()) return 0;
    for (auto it = file.begin(); (it = std::search(it, file.end(), what.begin(), what.end())) != file.end(); ++it) ++n;
    return n;
}

// The track pane's block tag in a saved project.
inline const std::vector<uint8_t>& TrackPaneTag() {
    static const std::vector<uint8_t> tag = {0xC1, 0x44, 0x0E, 0x8D, 0xBC, 0x3B, 0xD4, 0x11,
                                             0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
    return tag;
}

// The first track pane block in the file; stripTag is the strip base block's tag as stored.
inline TrackPaneBlock ReadTrackPaneBlock(const std::vector<uint8_t>& file, const std::vector<uint8_t>& paneTag) {
    using namespace dumpdetail;
    TrackPaneBlock p;
    auto at = std::search(file.begin(), file.end(), paneTag.begin(), paneTag.end());
    if (at == file.end()) return p;
    size_t i = size_t(at - file.begin()) + 16;
    p.size = U32(file, i);
    if (i + p.size > file.size()) return p;
    p.bytes.assign(at, at + 16 + p.size);
    p.version = U32(file, i + 4);
    i += 8 + 4 * 10;  // the size and version, ten settings
    i += 4 + 4;       // the marker and the track strip setting
    p.trackCount = U32(file, i);
    i += 4;
    for (uint32_t t = 0; t < p.trackCount && i < file.size(); ++t) {
        p.trackIds.push_back(U32(file, i));
        i += 4;
        // An audio strip's own block, {07BA021E-6E85-4297-9F0C-8AD0E2593A65}, comes before its
        // base block and carries its length.
        static const uint8_t kAudioStripTag[16] = {0x1E, 0x02, 0xBA, 0x07, 0x85, 0x6E, 0x97, 0x42,
                                                   0x9F, 0x0C, 0x8A, 0xD0, 0xE2, 0x59, 0x3A, 0x65};
        if (i + 20 <= file.size() && std::equal(kAudioStripTag, kAudioStripTag + 16, file.begin() + long(i))) {
            const size_t end = std::min(file.size(), i + 16 + U32(file, i + 16));
            p.audioBlocks.emplace_back(file.begin() + long(i), file.begin() + long(end));
            i = end;
        }
        // A MIDI strip's own block, {7B9574E2-05F8-4057-8B94-7CBAA5B1BD5E}, the same way.
        static const uint8_t kMidiStripTag[16] = {0xE2, 0x74, 0x95, 0x7B, 0xF8, 0x05, 0x57, 0x40,
                                                  0x8B, 0x94, 0x7C, 0xBA, 0xA5, 0xB1, 0xBD, 0x5E};
        if (i + 20 <= file.size() && std::equal(kMidiStripTag, kMidiStripTag + 16, file.begin() + long(i))) {
            const size_t end = std::min(file.size(), i + 16 + U32(file, i + 16));
            p.midiBlocks.emplace_back(file.begin() + long(i), file.begin() + long(end));
            i = end;
        }
        const StripBlock s = ReadStripBlock(file, i);
        p.strips.push_back(s);
        i += 16 + s.length;
    }
    i += 4 * 7;
    p.rowCount = U32(file, i);
    i += 4;
    for (uint32_t r = 0; r < p.rowCount && i + 2 <= file.size(); ++r, i += 2)
        p.rowFlags.push_back(uint16_t(file[i] | file[i + 1] << 8));
    p.folderCount = U32(file, i);
    i += 4;
    for (uint32_t f = 0; f < p.folderCount && i + 4 + 28 <= file.size(); ++f) {
        FolderEntry e;
        e.id = U32(file, i);
        e.tag.assign(file.begin() + long(i + 4), file.begin() + long(i + 20));
        e.version = U32(file, i + 20);
        size_t fields = i + 24;
        if (e.version >= 1) {
            e.length = U32(file, i + 24);
            fields = i + 28;
        }
        if (fields + 8 > file.size()) break;
        e.open = U32(file, fields);
        e.reserved = U32(file, fields + 4);
        const size_t base = e.version >= 1 ? fields + e.length : fields + 8;
        if (base > file.size()) break;
        e.strip = ReadStripBlock(file, base);
        p.folders.push_back(e);
        i = base + 16 + e.strip.length;
    }
    p.found = true;
    return p;
}

}  // namespace talvotest
