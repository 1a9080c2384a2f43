/*
 * Turns piano roll settings into a tagged section of bytes and reads such a section back from a
 * file. Both directions walk the same field order, so a field changed in one must change in the
 * other and in the size constants. The reader goes by the stored length: it ends at the section's
 * end whatever it made of the fields, and returns to the start when the section is not this one.
 */
#include "app/views/strips/MidiStripBlock.h"

#include "app/views/strips/LayoutBytes.h"
#include "platform/mfc/File.h"

namespace {
// After the length: version, five words, the controller, the lane count; then the lanes and the
// lanes mode.
constexpr DWORD kMidiBlockFixedBytes = 4 + 4 + 5 * 4 + 16 + 4;
// Three words, the shown byte and three zero bytes: 3 * 4 + 1 + 3 = 16.
constexpr DWORD kMidiBlockLaneBytes = 16;
}  // namespace

std::vector<BYTE> MidiStripBlockBytes(const MidiPrvSettings& s) {
    using namespace layoutbytes;
    std::vector<BYTE> b;
    AppendGuid(b, kMidiStripBlockTag);
    // Two lanes give 48 + 2 * 16 + 4 = 84; the tag is not counted.
    AppendU32(b, kMidiBlockFixedBytes + DWORD(s.lanes.size()) * kMidiBlockLaneBytes + 4);
    AppendU32(b, 0);
    AppendU32(b, DWORD(s.shown));
    AppendU32(b, DWORD(-1));
    AppendU32(b, DWORD(s.gridTicks));
    AppendU32(b, DWORD(-1));
    AppendU32(b, 0);
    AppendGuid(b, s.controller);
    AppendU32(b, DWORD(s.lanes.size()));
    for (const MidiPrvLane& lane : s.lanes) {
        AppendU32(b, DWORD(lane.kind));
        AppendU32(b, DWORD(lane.number));
        AppendU32(b, DWORD(lane.channel));
        b.push_back(lane.shown);
        b.insert(b.end(), 3, BYTE(0));
    }
    AppendU32(b, DWORD(s.lanesMode));
    return b;
}

BOOL ReadMidiStripBlock(CFile* file, MidiPrvSettings* settings) {
    using namespace layoutbytes;
    if (!file || !settings) return FALSE;
    const ULONGLONG start = file->GetPosition();
    const ULONGLONG section = start + 16;
    GUID tag{};
    DWORD length = 0;
    if (!ReadGuid(file, &tag) || tag != kMidiStripBlockTag || !ReadU32(file, &length) || length < 4 ||
        section + length > file->GetLength()) {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    const ULONGLONG end = section + length;
    // Fields go into a copy, so a section too short for the fixed part leaves settings unchanged
    // although the answer is still TRUE.
    MidiPrvSettings read = *settings;
    DWORD words[6] = {};
    DWORD count = 0;
    BOOL whole = length >= kMidiBlockFixedBytes;
    for (DWORD& w : words) whole = whole && ReadU32(file, &w);
    whole = whole && ReadGuid(file, &read.controller) && ReadU32(file, &count);
    if (whole) {
        read.shown = LONG(words[1]);
        read.gridTicks = LONG(words[3]);
        // No more lanes than the bytes left in the section hold.
        const ULONGLONG left = end - file->GetPosition();
        // With 40 bytes left, a count of 1000 reads two lanes, so the count cannot carry the loop
        // into the next block.
        const ULONGLONG fit = left / kMidiBlockLaneBytes;
        read.lanes.clear();
        for (DWORD i = 0; i < count && i < fit; ++i) {
            DWORD kind = 0, number = 0, channel = 0, flags = 0;
            if (!ReadU32(file, &kind) || !ReadU32(file, &number) || !ReadU32(file, &channel) || !ReadU32(file, &flags))
                break;
            read.lanes.push_back(MidiPrvLane{LONG(kind), LONG(number), LONG(channel), BYTE(flags & 0xFF)});
        }
        DWORD mode = 0;
        // A section that ends right after its lanes keeps the caller's lanes mode.
        if (file->GetPosition() + 4 <= end && ReadU32(file, &mode)) read.lanesMode = LONG(mode);
        *settings = read;
    }
    file->Seek(LONGLONG(end), CFile::begin);
    return TRUE;
}
