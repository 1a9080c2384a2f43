/*
 * Writes and reads the event list's saved state as a fixed record followed by one word per track.
 * The writer produces the list's own layout, while the reader also takes the older one without the
 * two leading words. The reader checks the sizes before it reserves memory for the tracks.
 */
#include "app/views/eventlist/EventViewState.h"

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

using layout::ReadPlacement;
using layout::ReadU32;
using layout::WritePlacement;
using layout::WriteU32;

BOOL WriteEventViewState(CFile* file, const EventViewState& s) {
    WINDOWPLACEMENT mdi = s.mdi, floating = s.floatingPlacement;
    mdi.length = floating.length = layout::kPlacementSize;
    // The first two words stand before the record. The record is two words, a 44 byte placement,
    // the floating word, the second placement and the count: 4+4+44+4+44+4 = 104 bytes.
    BOOL ok = WriteU32(file, 0) && WriteU32(file, EventViewState::kRecordSize) && WriteU32(file, 0) &&
              WriteU32(file, EventViewState::kRecordSize) && WritePlacement(file, mdi) &&
              WriteU32(file, s.floating ? 1 : 0) && WritePlacement(file, floating) &&
              WriteU32(file, DWORD(s.tracks.size()));
    for (size_t i = 0; ok && i < s.tracks.size(); ++i) ok = WriteU32(file, DWORD(s.tracks[i]));
    return ok;
}

BOOL ReadEventViewState(CFile* file, BOOL own, ULONGLONG size, EventViewState* out) {
    ULONGLONG head = 0, record = EventViewState::kRecordSize;
    if (own) {
        DWORD word = 0, n = 0;
        if (size < 8 || !ReadU32(file, &word) || !ReadU32(file, &n)) return FALSE;
        // size is at least 8 here, so size - 8 cannot wrap.
        if (n < EventViewState::kRecordSize || n > size - 8) return FALSE;
        head = 8;
        record = n;
    } else if (size < record) {
        return FALSE;
    }
    // Filled apart from out, which stays untouched on each failing return.
    EventViewState s;
    DWORD reserved = 0, blockSize = 0, floating = 0, count = 0;
    if (!ReadU32(file, &reserved) || !ReadU32(file, &blockSize) || !ReadPlacement(file, &s.mdi) ||
        !ReadU32(file, &floating) || !ReadPlacement(file, &s.floatingPlacement) || !ReadU32(file, &count))
        return FALSE;
    // Every size in 64 bits: a count near 2^30 must not wrap round to a small block.
    const ULONGLONG needed = head + record + 4ULL * count;
    // Three tracks need 8+104+12 = 124 bytes in an own block, which may be longer, but exactly 116
    // in the older layout.
    if (own ? needed > size : needed != size) return FALSE;
    // A longer record of a later version: its tail is passed over.
    const ULONGLONG tail = record - EventViewState::kRecordSize;
    if (tail > layout::BytesLeft(file)) return FALSE;
    if (tail) file->Seek(LONGLONG(tail), CFile::current);
    s.tracks.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        DWORD index = 0;
        if (!ReadU32(file, &index)) return FALSE;
        s.tracks.push_back(LONG(index));
    }
    s.floating = floating != 0;
    s.mdi.length = s.floatingPlacement.length = layout::kPlacementSize;
    *out = std::move(s);
    return TRUE;
}
