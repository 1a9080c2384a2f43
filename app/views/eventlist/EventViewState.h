// The event list's saved state: the placements of its two frame kinds, whether it floated, and
// the display indices of its listed tracks. Read field by field; a block whose sizes do not add
// up (worked in 64 bits) is refused whole.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

// {8BFA9D5C-77BA-4BF7-B673-65D862D05E1A}: the list's view type and the tag of its own block.
inline constexpr GUID kEventListType = {0x8BFA9D5C, 0x77BA, 0x4BF7, {0xB6, 0x73, 0x65, 0xD8, 0x62, 0xD0, 0x5E, 0x1A}};

struct EventViewState {
    static constexpr DWORD kRecordSize = 104;
    WINDOWPLACEMENT mdi{};
    BOOL floating = FALSE;
    WINDOWPLACEMENT floatingPlacement{};
    std::vector<LONG> tracks;  // display indices, in key order
};

// Word 0, the record's size, the record, then one word per track.
BOOL WriteEventViewState(CFile* file, const EventViewState& state);
// own: the list's own block (the two words first; a longer record is read and cut); otherwise the
// older layout (the record at once, and the block exactly record and track words). size is the
// block's byte size. FALSE, with out as it was, for a block that does not hold what it claims.
BOOL ReadEventViewState(CFile* file, BOOL own, ULONGLONG size, EventViewState* out);
