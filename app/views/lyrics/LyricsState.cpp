/*
 * Writes and reads the lyrics view's 108-byte state record. Both readers start from DefaultBytes,
 * lay the bytes they find over it and decode the result with FromBytes, so a short or older block
 * still yields a complete record. The writer puts a version word and a size in front of a record
 * that begins with the same two words.
 */
#include "app/views/lyrics/LyricsState.h"

#include <cstring>
#include <vector>

#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

DWORD Dword(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

// The record's fields from its bytes (kLyricsRecordBytes of them).
void FromBytes(BYTE* bytes, LyricsRecord* out) {
    // The layout is two words, a 44-byte placement at 8, the flag at 52, the second placement at
    // 56, then the words at 100 and 104, ending at 108.
    out->undocked = layout::GetPlacementBytes(bytes + 8);
    // Any stored value other than 1 reads as not docked.
    out->dockedFlag = Dword(bytes + 52) == 1 ? TRUE : FALSE;
    out->docked = layout::GetPlacementBytes(bytes + 56);
    out->fontCode = Dword(bytes + 100);
    out->trackIndex = Dword(bytes + 104);
}

// A record's bytes with the defaults in place, for a shorter record to leave standing.
void DefaultBytes(BYTE* bytes) {
    LyricsRecord defaults;
    // Value-initialised placements have a length of 0, so it is filled in here.
    defaults.undocked.length = defaults.docked.length = 44;
    CMemFile file;
    layout::WriteU32(&file, 0);
    layout::WriteU32(&file, kLyricsRecordBytes);
    layout::WritePlacement(&file, defaults.undocked);
    layout::WriteU32(&file, 0);
    layout::WritePlacement(&file, defaults.docked);
    layout::WriteU32(&file, defaults.fontCode);
    layout::WriteU32(&file, 0);
    // Writing left the position at the end, where the read would find nothing.
    file.SeekToBegin();
    file.Read(bytes, kLyricsRecordBytes);
}

}  // namespace

BOOL WriteLyricsRecord(CFile* file, const LyricsRecord& r) {
    // The chain stops at the first write that fails. In full it makes 8 + 108 = 116 bytes.
    return layout::WriteU32(file, 0) && layout::WriteU32(file, kLyricsRecordBytes) && layout::WriteU32(file, 0) &&
           layout::WriteU32(file, kLyricsRecordBytes) && layout::WritePlacement(file, r.undocked) &&
           layout::WriteU32(file, r.dockedFlag ? 1 : 0) && layout::WritePlacement(file, r.docked) &&
           layout::WriteU32(file, r.fontCode) && layout::WriteU32(file, r.trackIndex);
}

BOOL ReadLyricsRecord(CFile* file, DWORD blockSize, LyricsRecord* out) {
    DWORD version = 0, size = 0;
    if (!file || !out || blockSize < 8 || !layout::ReadU32(file, &version) || !layout::ReadU32(file, &size)) return FALSE;
    // The test for at least 8 bytes above keeps this subtraction from wrapping. A block of 116
    // admits a record of up to 108.
    if (size > blockSize - 8 || size > kLyricsRecordLimit) return FALSE;
    std::vector<BYTE> body(size);
    if (size && file->Read(body.data(), size) != size) return FALSE;
    BYTE bytes[kLyricsRecordBytes];
    DefaultBytes(bytes);
    // A record of 52 bytes replaces the undocked placement and leaves the flag and everything
    // after it at the defaults.
    if (size) std::memcpy(bytes, body.data(), std::min<DWORD>(size, kLyricsRecordBytes));
    FromBytes(bytes, out);
    return TRUE;
}

BOOL ReadOldLyricsRecord(CFile* file, DWORD blockSize, LyricsRecord* out) {
    if (!file || !out) return FALSE;
    BYTE bytes[kLyricsRecordBytes];
    DefaultBytes(bytes);
    if (blockSize == kLyricsRecordBytes) {
        if (file->Read(bytes, kLyricsRecordBytes) != kLyricsRecordBytes) return FALSE;
    } else if (blockSize == 44) {
        // The lone placement lands where the full record keeps its undocked one.
        if (file->Read(bytes + 8, 44) != 44) return FALSE;
    } else {
        return FALSE;
    }
    FromBytes(bytes, out);
    return TRUE;
}
