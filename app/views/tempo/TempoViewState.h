// The tempo view's saved block: where its two frame kinds stood and which one it was in, the
// ruler's zoom, the graph's value per pixel and top value, the scroll and the two column widths.
// Read field by field from the current block and from the two older ones; every value is held to
// its range, since the graph divides by the value per pixel and the ruler by its zoom.
#pragma once

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

// {E509B68A-E717-4B04-974C-42D7D647A38A}: the view type, and the tag of the current block.
inline constexpr GUID kTempoViewType = {0xE509B68A, 0xE717, 0x4B04, {0x97, 0x4C, 0x42, 0xD7, 0xD6, 0x47, 0xA3, 0x8A}};
// The 72-byte block: the MDI placement, zoom, value per pixel, a word, the two widths, two words.
inline constexpr GUID kTempoViewState72 = {0xBC38F061, 0x8C8A, 0x11D3, {0x8C, 0x1E, 0x40, 0xD4, 0x54, 0xC1, 0x00, 0x01}};
// The 60-byte block: two words, the MDI placement, zoom and value per pixel.
inline constexpr GUID kTempoViewState60 = {0x604AF580, 0x6980, 0x11D0, {0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE}};

struct TempoViewState {
    static constexpr DWORD kRecordSize = 128;
    static constexpr LONG kMaxZoom = 100, kMinPerPixel = 1, kMaxPerPixel = 100, kTopValue = 100000, kMaxWidth = 32767;
    WINDOWPLACEMENT mdi{};
    BOOL floating = FALSE;
    WINDOWPLACEMENT floatingPlacement{};
    LONG zoom = 96;       // ruler pixels a quarter note
    LONG perPixel = 64;   // hundredths of a beat a minute a graph row
    // The graph's top value and the ticks at its left edge; kept is FALSE when the block has
    // none (the older ones), and the view then centres on the now time.
    BOOL kept = FALSE;
    LONG top = kTopValue;
    LONG left = 0;
    LONG mainWidth = 0;   // outer column 0
    LONG listWidth = 0;   // outer column 1 (0: the list hidden)
};

// Word 0, the record's size (128), then the record.
BOOL WriteTempoViewState(CFile* file, const TempoViewState& state);
// A block of byte size `size` tagged `type`: the current one (a longer record is read and cut,
// never past the block), or an older one of exactly its size. FALSE, with out as it was, for any
// other tag or size or a block shorter than it claims.
BOOL ReadTempoViewState(CFile* file, const GUID& type, ULONGLONG size, TempoViewState* out);
