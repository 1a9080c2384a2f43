// The audio track strip's own block of its saved state, before the strip base's block: the
// settings its meters use while the track is armed and metering its input.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFile;

struct AudioInputMeterSettings {
    DWORD tap = 3;      // the track's signal point the input meters read (0..3)
    int range = 2;      // meter range index 0..5
    DWORD mode = 5;     // the meters' first display setting
    BOOL shown = TRUE;  // meters shown while the track is armed
    DWORD options = 2;  // the meters' option bits (2: a scale beside the meter)
    bool operator==(const AudioInputMeterSettings&) const = default;
};

// {07BA021E-6E85-4297-9F0C-8AD0E2593A65}
inline constexpr GUID kAudioStripBlockTag = {0x07BA021E, 0x6E85, 0x4297, {0x9F, 0x0C, 0x8A, 0xD0, 0xE2, 0x59, 0x3A, 0x65}};

// Tag, section length (counting itself), version 0, tap, range in dB, mode, shown, options.
std::vector<BYTE> AudioStripBlockBytes(const AudioInputMeterSettings& settings);
// TRUE when the block is there: the fields it holds go into settings (a missing range reads as
// 60 dB, a tap beyond 3 keeps the one there was) and the file is left after its section. FALSE
// when the next bytes are another block or a section that runs past the file's end: the file is
// left where it was and settings unchanged, so the strip base's block can still be read.
BOOL ReadAudioStripBlock(CFile* file, AudioInputMeterSettings* settings);
