// The stored forms of the pattern brush: a pattern's record, the list of recent patterns and the
// brush settings a piano roll window writes behind its view state. Words are 32-bit little-endian.
// Texts are written as UTF-8 (record and list version 2, settings version 3 and later), so that a
// name outside the ANSI code page comes back as it was; versions 1 (and settings 2), whose texts
// are in the ANSI code page, are still read. Settings version 4 adds the chosen pattern's start,
// which tells two patterns of one name in a group apart. Every length and count is checked against the bytes that
// remain, and an unknown version, a text longer than 32767 characters or a cut record makes the
// whole block damaged: nothing of it is taken.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct PatternRecord {
    BOOL built = FALSE;
    LONG start = 0;
    LONG length = 0;
    CString file;
    CString name;
};

// What the brush paints with: a fixed velocity or the pattern's own, the pattern's pitches or the
// pointer's, plain notes while no pattern is chosen, and the chosen pattern by group and name.
struct BrushOptions {
    LONG velocity = 103;
    BOOL keepVelocity = FALSE;
    BOOL keepPitch = FALSE;
    BOOL plainNotes = TRUE;
    CString groupName, patternName;
    LONG patternStart = -1;  // the chosen pattern's marker time; -1 when not known
};

struct BrushSettingsRecord : BrushOptions {
    BOOL hasRecent = FALSE;  // version 1 has no recent list
    std::vector<PatternRecord> recent;
};

void WriteRecentPatterns(const std::vector<PatternRecord>& recent, std::vector<BYTE>* out);
// TRUE with the records and the bytes used; FALSE, the output untouched, for a damaged list.
BOOL ReadRecentPatterns(const BYTE* data, size_t size, std::vector<PatternRecord>* out, size_t* used);

void WriteBrushSettings(const BrushSettingsRecord& settings, std::vector<BYTE>* out);
BOOL ReadBrushSettings(const BYTE* data, size_t size, BrushSettingsRecord* out, size_t* used);
