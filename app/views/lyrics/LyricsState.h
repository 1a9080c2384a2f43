// What the lyrics view keeps of itself: its two fonts (under the application key's "Lyrics
// view") and its state record in window layouts and projects: where its frame was undocked and
// docked, whether it was docked, the font in use and the display index of the track shown.
#pragma once

#include "platform/mfc/String.h"
#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

struct LyricsFont {
    CString face;
    int size = 12;
    int weight = 400;
    BOOL italic = FALSE;
};

struct LyricsRecord {
    WINDOWPLACEMENT undocked{};
    WINDOWPLACEMENT docked{};
    BOOL dockedFlag = FALSE;
    DWORD fontCode = 2;  // 2 font 1, anything else font 2
    DWORD trackIndex = 0;
};

constexpr DWORD kLyricsRecordBytes = 108;
// Nothing larger is read, whatever a block says of itself.
constexpr DWORD kLyricsRecordLimit = 65536;

// The block: a version word (0), the record's size, the record.
BOOL WriteLyricsRecord(CFile* file, const LyricsRecord& record);
// A block of blockSize bytes in the current form: a longer record is read and cut, a shorter one
// leaves the rest at its defaults; FALSE for a block that cannot hold what it says.
BOOL ReadLyricsRecord(CFile* file, DWORD blockSize, LyricsRecord* out);
// An older block: the bare 108-byte record, or a single 44-byte placement (the undocked one).
// FALSE for any other size.
BOOL ReadOldLyricsRecord(CFile* file, DWORD blockSize, LyricsRecord* out);
