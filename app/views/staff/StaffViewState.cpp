/*
 * Saves a staff view's state as a run of 32-bit words and window placements, and reads it back
 * from the current layout or either older one. Writing produces the current layout only. Reading
 * picks a parser by the layout the caller names, fills a local state and hands it over only when
 * the whole block has been accepted. Both parsers compare the track count with the block's size
 * before the shared track reader reserves memory.
 */
#include "app/views/staff/StaffViewState.h"

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

BOOL WriteStaffViewState(CFile* file, const StaffViewState& s) {
    WINDOWPLACEMENT undocked = s.undocked, docked = s.docked;
    undocked.length = docked.length = layout::kPlacementSize;
    // The order here is the format and has to stay in step with ReadCurrent. The chain stops at
    // the first failed write. The record size written counts the version word, and the tracks
    // follow it: three tracks make 8 + 136 + 12 = 156 bytes.
    BOOL ok = layout::WriteU32(file, 0) && layout::WriteU32(file, StaffViewState::kWrittenSize) && layout::WriteU32(file, 0) &&
              layout::WriteU32(file, StaffViewState::kWrittenSize) && layout::WritePlacement(file, undocked) &&
              layout::WriteU32(file, s.wasDocked ? 1 : 0) && layout::WritePlacement(file, docked) && layout::WriteU32(file, s.snap ? 1 : 0) &&
              layout::WriteU32(file, s.durationFill) && layout::WriteU32(file, s.durationTrim) && layout::WriteU32(file, DWORD(s.resolution)) &&
              layout::WriteU32(file, s.topStaff) && layout::WriteU32(file, DWORD(s.staffSize)) &&
              layout::WriteU32(file, DWORD(s.tracks.size())) && layout::WriteU32(file, s.tool) &&
              layout::WriteU32(file, StaffViewState::kVersion);
    for (size_t i = 0; ok && i < s.tracks.size(); ++i) ok = layout::WriteU32(file, DWORD(s.tracks[i]));
    return ok;
}

namespace {

// Reserves count entries unchecked, so callers must first have held count against the block's
// size.
BOOL ReadTracks(CFile* file, DWORD count, StaffViewState* s) {
    s->tracks.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        DWORD index = 0;
        if (!layout::ReadU32(file, &index)) return FALSE;
        s->tracks.push_back(LONG(index));
    }
    return TRUE;
}

BOOL ReadCurrent(CFile* file, ULONGLONG size, StaffViewState* s) {
    DWORD reserved = 0, record = 0;
    if (size < 8 || !layout::ReadU32(file, &reserved) || !layout::ReadU32(file, &record)) return FALSE;
    // The subtraction cannot wrap, as sizes under 8 are refused above. A longer record is
    // accepted, a shorter one is not.
    if (record < StaffViewState::kRecordSize || record > size - 8) return FALSE;
    DWORD zero = 0, inner = 0, docked = 0, snap = 0, resolution = 0, size32 = 0, count = 0;
    if (!layout::ReadU32(file, &zero) || !layout::ReadU32(file, &inner) || !layout::ReadPlacement(file, &s->undocked) ||
        !layout::ReadU32(file, &docked) || !layout::ReadPlacement(file, &s->docked) || !layout::ReadU32(file, &snap) ||
        !layout::ReadU32(file, &s->durationFill) || !layout::ReadU32(file, &s->durationTrim) || !layout::ReadU32(file, &resolution) ||
        !layout::ReadU32(file, &s->topStaff) || !layout::ReadU32(file, &size32) || !layout::ReadU32(file, &count) || !layout::ReadU32(file, &s->tool))
        return FALSE;
    // A count near 2^30 must not wrap round to a small block: 64 bits.
    if (8ULL + record + 4ULL * count > size) return FALSE;
    // The version word, then what a later version adds, passed over.
    ULONGLONG tail = record - StaffViewState::kRecordSize;
    // Checked before the seek, because seeking past a file's end does not fail by itself.
    if (tail > layout::BytesLeft(file)) return FALSE;
    DWORD version = 0;
    // A record of exactly 132 bytes has no tail and leaves version at 0, which clears
    // snapAndToolKept.
    if (tail >= 4) {
        if (!layout::ReadU32(file, &version)) return FALSE;
        tail -= 4;
    }
    if (tail) file->Seek(LONGLONG(tail), CFile::current);
    s->snapAndToolKept = version >= StaffViewState::kVersion;
    s->wasDocked = docked != 0;
    s->snap = snap != 0;
    s->resolution = LONG(resolution);
    s->staffSize = LONG(size32);
    return ReadTracks(file, count, s);
}

BOOL ReadOlder(CFile* file, bool v2, ULONGLONG size, StaffViewState* s) {
    const DWORD record = v2 ? StaffViewState::kV2Size : StaffViewState::kV1Size;
    if (size < record) return FALSE;
    DWORD snap = 0, unused = 0, top = 0, size32 = 0, count = 0;
    if (!layout::ReadPlacement(file, &s->undocked) || !layout::ReadU32(file, &snap)) return FALSE;
    for (int i = 0; i < 3; ++i)
        if (!layout::ReadU32(file, &unused)) return FALSE;
    if (v2 && (!layout::ReadU32(file, &top) || !layout::ReadU32(file, &size32))) return FALSE;
    if (!layout::ReadU32(file, &count) || !layout::ReadU32(file, &s->tool)) return FALSE;
    // Older blocks must match to the byte: a V1 block with three tracks is 68 + 12 = 80.
    if (ULONGLONG(record) + 4ULL * count != size) return FALSE;
    s->snap = snap != 0;
    // For V1 both values are 0 here, replacing the defaults, so hasTopAndSize must be checked
    // before they are used.
    s->topStaff = top;
    s->staffSize = LONG(size32);
    s->hasTopAndSize = v2;
    return ReadTracks(file, count, s);
}

}  // namespace

BOOL ReadStaffViewState(CFile* file, StaffViewState::Layout which, ULONGLONG size, StaffViewState* out) {
    if (!file || !out || size > layout::BytesLeft(file)) return FALSE;
    StaffViewState s;
    const BOOL ok = which == StaffViewState::Current ? ReadCurrent(file, size, &s)
                                                     : ReadOlder(file, which == StaffViewState::V2, size, &s);
    if (!ok) return FALSE;
    // The stored lengths are replaced, since Windows expects this field to hold the structure's
    // size.
    s.undocked.length = s.docked.length = layout::kPlacementSize;
    *out = std::move(s);
    return TRUE;
}
