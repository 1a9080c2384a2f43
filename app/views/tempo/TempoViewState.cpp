/*
 * Writes the tempo view's saved layout as one block of 32-bit words and window placements, and
 * reads that block or either of two fixed-size older ones back. Reading picks the layout by block
 * type, fills a local state, replaces top and left when the block doesn't vouch for them, and
 * holds the numbers to their ranges before the caller sees them. Field order is the format, so the
 * writer and the reader's first branch must change together.
 */
#include "app/views/tempo/TempoViewState.h"

#include <algorithm>

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

using layout::ReadPlacement;
using layout::ReadU32;
using layout::WritePlacement;
using layout::WriteU32;

namespace {

// A word of the record read as a signed value.
BOOL ReadStateLong(CFile* file, LONG* out) {
    DWORD v = 0;
    if (!ReadU32(file, &v)) return FALSE;
    *out = LONG(v);
    return TRUE;
}

BOOL SkipStateBytes(CFile* file, ULONGLONG bytes) {
    // Checked first because a file seek can succeed beyond the end, which would make a truncated
    // block look whole.
    if (bytes > layout::BytesLeft(file)) return FALSE;
    if (bytes) file->Seek(LONGLONG(bytes), CFile::current);
    return TRUE;
}

// A word of 0xFFFFFFFF arrives here as -1, so left becomes 0 and zoom becomes 1. Left has no upper
// limit here.
void HoldToRanges(TempoViewState& s) {
    s.zoom = std::clamp<LONG>(s.zoom, 1, TempoViewState::kMaxZoom);
    s.perPixel = std::clamp<LONG>(s.perPixel, TempoViewState::kMinPerPixel, TempoViewState::kMaxPerPixel);
    s.top = std::clamp<LONG>(s.top, 0, TempoViewState::kTopValue);
    s.left = std::max<LONG>(0, s.left);
    s.mainWidth = std::clamp<LONG>(s.mainWidth, 0, TempoViewState::kMaxWidth);
    s.listWidth = std::clamp<LONG>(s.listWidth, 0, TempoViewState::kMaxWidth);
    s.mdi.length = s.floatingPlacement.length = layout::kPlacementSize;
}

}  // namespace

// The chain stops at the first failed write and returns FALSE, with the words before it already in
// the file.
BOOL WriteTempoViewState(CFile* file, const TempoViewState& s) {
    WINDOWPLACEMENT mdi = s.mdi, floating = s.floatingPlacement;
    mdi.length = floating.length = layout::kPlacementSize;
    // +108 and +120..127 carry the top value, the left ticks and a mark that they are there.
    return WriteU32(file, 0) && WriteU32(file, TempoViewState::kRecordSize) && WriteU32(file, 0) &&
           WriteU32(file, TempoViewState::kRecordSize) && WritePlacement(file, mdi) &&
           WriteU32(file, s.floating ? 1 : 0) && WritePlacement(file, floating) && WriteU32(file, DWORD(s.zoom)) &&
           WriteU32(file, DWORD(s.perPixel)) && WriteU32(file, DWORD(s.top)) && WriteU32(file, DWORD(s.mainWidth)) &&
           WriteU32(file, DWORD(s.listWidth)) && WriteU32(file, DWORD(s.left)) && WriteU32(file, s.kept ? 1 : 0);
}

// On FALSE, *out is untouched, but the file position may have moved.
BOOL ReadTempoViewState(CFile* file, const GUID& type, ULONGLONG size, TempoViewState* out) {
    if (!file || !out || size > layout::BytesLeft(file)) return FALSE;
    TempoViewState s;
    DWORD word = 0, floating = 0, kept = 0;
    LONG reserved = 0;
    if (type == kTempoViewType) {
        DWORD n = 0;
        // The minimum size is tested first, so the unsigned size - 8 below can't wrap.
        if (size < 8 + TempoViewState::kRecordSize || !ReadU32(file, &word) || !ReadU32(file, &n)) return FALSE;
        if (n < TempoViewState::kRecordSize || n > size - 8) return FALSE;
        // The two words read into word are placeholders that keep the offsets; their values are
        // ignored.
        if (!ReadU32(file, &word) || !ReadU32(file, &word) || !ReadPlacement(file, &s.mdi) ||
            !ReadU32(file, &floating) || !ReadPlacement(file, &s.floatingPlacement) || !ReadStateLong(file, &s.zoom) ||
            !ReadStateLong(file, &s.perPixel) || !ReadStateLong(file, &s.top) || !ReadStateLong(file, &s.mainWidth) ||
            !ReadStateLong(file, &s.listWidth) || !ReadStateLong(file, &s.left) || !ReadU32(file, &kept))
            return FALSE;
        // A later version's longer record: its tail is passed over.
        if (!SkipStateBytes(file, n - TempoViewState::kRecordSize)) return FALSE;
        s.kept = kept == 1;
        s.floating = floating != 0;
    } else if (type == kTempoViewState72 && size == 72) {
        // This layout has one placement and no top or left; the word after perPixel is read and
        // dropped.
        if (!ReadPlacement(file, &s.mdi) || !ReadStateLong(file, &s.zoom) || !ReadStateLong(file, &s.perPixel) ||
            !ReadStateLong(file, &reserved) || !ReadStateLong(file, &s.mainWidth) || !ReadStateLong(file, &s.listWidth) ||
            !SkipStateBytes(file, 8))
            return FALSE;
    } else if (type == kTempoViewState60 && size == 60) {
        if (!SkipStateBytes(file, 8) || !ReadPlacement(file, &s.mdi) || !ReadStateLong(file, &s.zoom) || !ReadStateLong(file, &s.perPixel))
            return FALSE;
    } else {
        return FALSE;
    }
    // Only a mark of exactly 1 keeps the stored top and left; otherwise the graph starts at the
    // highest value and tick 0.
    if (!s.kept) s.top = TempoViewState::kTopValue, s.left = 0;
    HoldToRanges(s);
    *out = s;
    return TRUE;
}
