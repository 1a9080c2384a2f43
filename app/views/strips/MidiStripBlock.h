// The MIDI track strip's own block of its saved state, before the strip base's block: the inline
// piano roll's settings (shown, grid, the controller chosen, the controller lanes).
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFile;

struct MidiPrvLane {
    LONG kind = 0;     // 0 notes, 1 pitch wheel, 2 channel aftertouch, 3 controller, 4 RPN, 5 NRPN
    LONG number = 0;   // the controller, RPN or NRPN number
    LONG channel = -1;  // -1 for notes
    BYTE shown = 1;
    bool operator==(const MidiPrvLane&) const = default;
};

struct MidiPrvSettings {
    LONG shown = 0;
    LONG gridTicks = 960;
    GUID controller{};  // all zero: none
    std::vector<MidiPrvLane> lanes;
    LONG lanesMode = 0;
    bool operator==(const MidiPrvSettings&) const = default;
};

// {7B9574E2-05F8-4057-8B94-7CBAA5B1BD5E}
inline constexpr GUID kMidiStripBlockTag = {0x7b9574e2, 0x05f8, 0x4057, {0x8b, 0x94, 0x7c, 0xba, 0xa5, 0xb1, 0xbd, 0x5e}};

// Tag, section length (counting itself), version 0, shown, -1, grid ticks, -1, 0, controller,
// lane count, 16 bytes a lane (kind, number, channel, shown byte, three zero bytes), lanes mode.
std::vector<BYTE> MidiStripBlockBytes(const MidiPrvSettings& settings);
// TRUE when the block is there: its fields go into settings (no more lanes than the section has
// bytes for) and the file is left after its section. FALSE when the next bytes are another block
// or a section that runs past the file's end: the file is left where it was and settings
// unchanged, so the strip base's block can still be read.
BOOL ReadMidiStripBlock(CFile* file, MidiPrvSettings* settings);
