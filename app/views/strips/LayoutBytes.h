// Little-endian fields of the strip and pane layout blocks, written and read one by one.
#pragma once

#include <cstring>
#include <vector>

#include "foundation/persist/LittleEndian.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CFile;

namespace layoutbytes {

// The strip base's block tag, {04A44C6D-DF97-4055-BA73-90DD53F77A3C}, that ends every strip's data.
inline constexpr GUID kStripBlockTag = {0x04A44C6D, 0xDF97, 0x4055, {0xBA, 0x73, 0x90, 0xDD, 0x53, 0xF7, 0x7A, 0x3C}};
// The bus strips' own block, {5EBCE3A0-A6E8-4253-8C7C-7A2689B3941C}: the tag, a length of 8 that
// counts itself, a reserved word; the base block follows.
inline constexpr GUID kBusStripBlockTag = {0x5EBCE3A0, 0xA6E8, 0x4253, {0x8C, 0x7C, 0x7A, 0x26, 0x89, 0xB3, 0x94, 0x1C}};
// The folder strip's own block, {22f4a1b0-55db-4458-b17b-4b70e32ec1c1}, before its base block:
// the tag and a version; version 1 and later then give the length of the fields after it (the
// open flag and a reserved word, and whatever a later version adds), so a reader passes over
// what it does not know. Version 0, the old form, has the two words and no length.
inline constexpr GUID kFolderStripBlockTag = {0x22f4a1b0, 0x55db, 0x4458, {0xb1, 0x7b, 0x4b, 0x70, 0xe3, 0x2e, 0xc1, 0xc1}};
inline constexpr DWORD kFolderStripBlockVersion = 1;
inline constexpr DWORD kFolderStripBlockV0Bytes = 16 + 12;
struct FolderStripBlock {
    DWORD version = 0, open = 1, reserved = 0;
};
// The folder block from the file's position (its tag already checked by the caller or not):
// TRUE with its fields and the file left after it; FALSE with the file back where it was when
// the block is not there or runs past the file's end.
BOOL ReadFolderStripBlock(CFile* file, FolderStripBlock* block);
void PutFolderStripBlock(std::vector<BYTE>& out, DWORD open, DWORD reserved);
// The strip base's block: the tag, a section whose length counts itself (65 bytes or more) and
// the fields below. Heights a strip can have are 1 .. 32767 (the restore height 0 .. 32767).
inline constexpr DWORD kStripBaseSectionBytes = 65;
inline constexpr int kMaxSavedStripHeight = 32767;
struct StripBaseBlock {
    DWORD reserved = 0, shown = 0, height = 0, mode = 0, tap = 0, range = 0, settingE = 0, meters = 0, options = 0,
          restore = 0, expanded = 0;
    double zoom = 0, scroll = 0;
    BYTE sizeLock = 0;
};
enum class StripBaseRead { kAbsent, kSkipped, kTaken };
// From the file's position: kAbsent with the file where it was when another block is there;
// kSkipped with the file after the block when its section is cut short or holds values no strip
// can have (a section past the file's end leaves the file where the reading stopped); kTaken with
// the fields and the file after the block.
StripBaseRead ReadStripBaseBlock(CFile* file, StripBaseBlock* block, DWORD maxSizeMode);
// A strip kind's own block before the base's: the tag and a length that counts itself. TRUE with
// the file after it; FALSE, with the file where it was, when the tag is another or the length
// runs past the file's end (an older strip's data, or another kind's: the base block may follow).
BOOL SkipOwnStripBlock(CFile* file, const GUID& tag);
// Meter ranges are kept as decibels (90, 78, 60, 42, 24, 12; 60 for an index outside 0..5) and
// read back to the first range at or below the number (2 below 12).
DWORD MeterRangeToDecibels(int index);
int DecibelsToMeterRange(int db);

using persistio::AppendDouble;
using persistio::AppendGuid;
using persistio::AppendU16;
using persistio::AppendU32;
using persistio::PatchU32;

// Reads from a file; FALSE when the file ends first.
BOOL ReadU32(CFile* file, DWORD* v);
BOOL ReadU16(CFile* file, WORD* v);
BOOL ReadDouble(CFile* file, double* v);
BOOL ReadGuid(CFile* file, GUID* g);
BOOL WriteAll(CFile* file, const std::vector<BYTE>& bytes);

}  // namespace layoutbytes
