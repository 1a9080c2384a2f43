// The bus pane's block of the window layout: its meter settings and each bus strip's saved data,
// tag first, then a size that counts what follows it. Reading trusts nothing: every size and
// count is held against the bytes there are, and what does not fit ends the reading with what
// came before kept.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

struct BusPaneSettings {
    DWORD meterSwitchA = 0, meterMode = 5;
    int meterScale = 2;  // index 0..5 into 90, 78, 60, 42, 24, 12 dB
    DWORD threeWayLegacy = 0, displayFlags = 2;
    int busStripSetting = -1;
    int threeWay = 2;
    DWORD stripFlag = 0, meterVariant = 0, meterSwitchB = 1;
    bool operator==(const BusPaneSettings&) const = default;
};

// One strip's data in the block: its bus and where its own bytes lie in the block.
struct BusPaneEntry {
    DWORD busId = 0;
    size_t offset = 0, length = 0;
};

struct BusPaneBlock {
    DWORD version = 0;
    BusPaneSettings settings;
    std::vector<BusPaneEntry> entries;
};

// {3A296F80-E8AC-11D4-9CD4-0050DAC9CAC1}, and the tag of an older layout's block that is skipped.
inline constexpr GUID kBusPaneTag = {0x3A296F80, 0xE8AC, 0x11D4, {0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
inline constexpr GUID kBusPaneOldTag = {0x4B2C547C, 0xFF9B, 0x4CD6, {0xAA, 0xCD, 0xCF, 0xEA, 0x94, 0x24, 0x5A, 0xE3}};
inline constexpr DWORD kBusPaneVersion = 9;

// The block for the settings and the strips' data (bus id, bytes), in order.
std::vector<BYTE> BusPaneBlockBytes(const BusPaneSettings& settings,
                                    const std::vector<std::pair<DWORD, std::vector<BYTE>>>& strips);
// The block's fields into out, starting from the settings given; FALSE when the bytes do not
// start with the tag and a size that fits. A part cut short ends the reading: the fields read
// before it stay and so do the given settings after it.
BOOL ParseBusPaneBlock(const BYTE* data, size_t size, BusPaneBlock* out);
// What a layout holds at its position, from its first 20 bytes (fewer when it ends) and the bytes
// from there to its end: not the bus row's block (kNone); an older layout's block, whose size
// counts its own field, to pass over (kOld); a block whose size runs past the end, so that the
// rest is passed over (kCut); the row's block (kBlock). extent: the bytes to take or pass over.
enum class BusPaneFrame { kNone, kOld, kCut, kBlock };
BusPaneFrame FrameBusPaneBlock(const BYTE* head, size_t headBytes, ULONGLONG available, ULONGLONG* extent);
