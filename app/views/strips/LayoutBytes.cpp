/*
 * Reads and writes the little-endian blocks in which strips save their layout. The block readers
 * share a pattern: note the position, check the tag, read into locals, and leave the file at the
 * block's end when it is accepted. Rewinding on a foreign tag lets a caller try one kind of block
 * after another at the same place. Stored lengths are compared with the file's size before they
 * are used to move forward.
 */
#include "app/views/strips/LayoutBytes.h"

#include "platform/mfc/File.h"

namespace layoutbytes {

namespace {
// Kept in falling order, which DecibelsToMeterRange relies on to stop at the first match.
constexpr int kMeterRanges[6] = {90, 78, 60, 42, 24, 12};
}  // namespace

DWORD MeterRangeToDecibels(int index) { return DWORD(index >= 0 && index < 6 ? kMeterRanges[index] : 60); }

// 50 passes over 90, 78 and 60 and stops at 42, index 3; 5 matches nothing and gives 2, the 60 dB
// entry.
int DecibelsToMeterRange(int db) {
    for (int i = 0; i < 6; ++i)
        if (db >= kMeterRanges[i]) return i;
    return 2;
}

namespace {
// A short read counts as failure, so the callers never assemble a value from a partly filled
// buffer.
BOOL ReadBytes(CFile* file, BYTE* to, UINT n) { return file && file->Read(to, n) == n; }
}  // namespace

BOOL ReadU32(CFile* file, DWORD* v) {
    BYTE b[4];
    if (!ReadBytes(file, b, 4)) return FALSE;
    *v = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    return TRUE;
}

BOOL ReadU16(CFile* file, WORD* v) {
    BYTE b[2];
    if (!ReadBytes(file, b, 2)) return FALSE;
    *v = WORD(b[0] | b[1] << 8);
    return TRUE;
}

BOOL ReadDouble(CFile* file, double* v) {
    BYTE b[8];
    if (!ReadBytes(file, b, 8)) return FALSE;
    unsigned long long bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<unsigned long long>(b[i]) << (8 * i);
    std::memcpy(v, &bits, sizeof bits);
    return TRUE;
}

BOOL ReadGuid(CFile* file, GUID* g) {
    BYTE b[16];
    if (!ReadBytes(file, b, 16)) return FALSE;
    g->Data1 = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    g->Data2 = WORD(b[4] | b[5] << 8);
    g->Data3 = WORD(b[6] | b[7] << 8);
    std::memcpy(g->Data4, b + 8, 8);
    return TRUE;
}

BOOL WriteAll(CFile* file, const std::vector<BYTE>& bytes) {
    return file && (bytes.empty() || file->Write(bytes.data(), UINT(bytes.size())));
}

StripBaseRead ReadStripBaseBlock(CFile* file, StripBaseBlock* block, DWORD maxSizeMode) {
    if (!file || !block) return StripBaseRead::kAbsent;
    const ULONGLONG start = file->GetPosition();
    GUID tag{};
    if (!ReadGuid(file, &tag) || tag != kStripBlockTag) {
        file->Seek(LONGLONG(start), CFile::begin);
        return StripBaseRead::kAbsent;
    }
    const ULONGLONG section = file->GetPosition();
    DWORD length = 0;
    StripBaseBlock b;
    // The conditions follow the order of the fields in the file, so none can be moved. The minimum
    // of 65 is the length word, eleven DWORDs, two doubles and one byte: 4 + 44 + 16 + 1.
    const BOOL read = ReadU32(file, &length) && length >= kStripBaseSectionBytes && section + length <= file->GetLength() &&
                      ReadU32(file, &b.reserved) && ReadU32(file, &b.shown) && ReadDouble(file, &b.zoom) &&
                      ReadU32(file, &b.height) && ReadDouble(file, &b.scroll) && file->Read(&b.sizeLock, 1) == 1 &&
                      ReadU32(file, &b.mode) && ReadU32(file, &b.tap) && ReadU32(file, &b.range) &&
                      ReadU32(file, &b.settingE) && ReadU32(file, &b.meters) && ReadU32(file, &b.options) &&
                      ReadU32(file, &b.restore) && ReadU32(file, &b.expanded);
    if (!read) {
        // A section shorter than 65 bytes is still stepped over by its own length: 40 moves to
        // section + 40. If the length could not be read it is still 0 and nothing moves.
        if (length >= 4 && section + length <= file->GetLength()) file->Seek(LONGLONG(section + length), CFile::begin);
        return StripBaseRead::kSkipped;
    }
    file->Seek(LONGLONG(section + length), CFile::begin);
    // As int, a stored value of 80000000 hex or more is negative and fails the range test below.
    const int h = int(b.height), r = int(b.restore);
    if (h <= 0 || h > kMaxSavedStripHeight || r < 0 || r > kMaxSavedStripHeight || b.mode > maxSizeMode)
        return StripBaseRead::kSkipped;
    *block = b;
    return StripBaseRead::kTaken;
}

BOOL SkipOwnStripBlock(CFile* file, const GUID& tag) {
    if (!file) return FALSE;
    const ULONGLONG start = file->GetPosition();
    GUID read{};
    DWORD length = 0;
    // The length is counted from its own first byte, 16 past the start, so a length of 8 ends the
    // block at start + 24.
    if (ReadGuid(file, &read) && read == tag && ReadU32(file, &length) && length >= 4 &&
        start + 16 + length <= file->GetLength()) {
        file->Seek(LONGLONG(start + 16 + length), CFile::begin);
        return TRUE;
    }
    file->Seek(LONGLONG(start), CFile::begin);
    return FALSE;
}

BOOL ReadFolderStripBlock(CFile* file, FolderStripBlock* block) {
    if (!file || !block) return FALSE;
    const ULONGLONG start = file->GetPosition(), size = file->GetLength();
    GUID tag{};
    DWORD version = 0, length = 0;
    FolderStripBlock read;
    ULONGLONG end = 0;
    BOOL ok = ReadGuid(file, &tag) && tag == kFolderStripBlockTag && ReadU32(file, &version);
    if (ok && version == 0) {
        end = start + kFolderStripBlockV0Bytes;
        ok = end <= size && ReadU32(file, &read.open) && ReadU32(file, &read.reserved);
    } else if (ok) {
        // The length bounds the block: fields it does not hold keep their defaults.
        ok = ReadU32(file, &length) && start + 24 + ULONGLONG(length) <= size;
        // Here the length leaves itself out: counting starts after the 24 bytes of tag, version
        // and length, so 8 ends at start + 32.
        end = start + 24 + ULONGLONG(length);
        if (ok && length >= 4) ok = ReadU32(file, &read.open);
        if (ok && length >= 8) ok = ReadU32(file, &read.reserved);
    }
    if (!ok) {
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    read.version = version;
    *block = read;
    file->Seek(LONGLONG(end), CFile::begin);
    return TRUE;
}

void PutFolderStripBlock(std::vector<BYTE>& out, DWORD open, DWORD reserved) {
    AppendGuid(out, kFolderStripBlockTag);
    AppendU32(out, kFolderStripBlockVersion);
    // Covers the two words that follow, 4 + 4 bytes, and not the length word itself.
    AppendU32(out, 8);
    AppendU32(out, open);
    AppendU32(out, reserved);
}

}  // namespace layoutbytes
