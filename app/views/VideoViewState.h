// The video view's saved block: a version word (0), the record's size (136), the 136-byte record
// (where its frame stood undocked and docked, the read-out's format, the picture's sizing and
// ground, the properties page, the picture's size, the read-out's point size and colour, and the
// length of the face that follows) and the read-out's face as ANSI text with its end. Every size
// is checked against what the block holds; a face is cut to the 31 characters a font takes.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

struct VideoViewState {
    static constexpr DWORD kRecordSize = 136, kMaxBlock = 65536, kMaxFace = 31;
    WINDOWPLACEMENT placement{};
    BOOL docked = FALSE;
    WINDOWPLACEMENT dockedPlacement{};
    LONG timeFormat = 1;   // 0 to 3
    LONG sizingMode = 0;   // 0 to 4
    LONG background = 0;   // 0 black, 1 white
    LONG pageIndex = 0;
    LONG videoWidth = 0;
    LONG videoHeight = 0;
    LONG pointSize = 30;
    COLORREF colour = 0x0000FF;
    std::u16string face;   // empty: none saved
};

// The whole block.
std::vector<BYTE> WriteVideoViewState(const VideoViewState& state);
// A block of `size` bytes from the file. FALSE, out as it was, for a block shorter than its
// words, a record or face running past the block's end, a face without its end, or a block past
// the bound; values out of their ranges take their defaults.
BOOL ReadVideoViewState(CFile* file, ULONGLONG size, VideoViewState* out);
BOOL ReadVideoViewState(const BYTE* data, size_t size, VideoViewState* out);
