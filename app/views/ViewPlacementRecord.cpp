/*
 * Packs two window placements and a docked flag into a fixed little-endian block and reads them
 * back. Both block kinds are brought into one zeroed 100-byte record first, so a single decoder at
 * the end serves them.
 */
#include "app/views/ViewPlacementRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

void PutDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

DWORD GetDword(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

}  // namespace

WINDOWPLACEMENT EmptyPlacement() {
    WINDOWPLACEMENT wp{};
    wp.length = kBarePlacementBytes;
    return wp;
}

// Block offsets are record offsets plus 8: the undocked placement at 8 lands at 16, the flag at 52
// lands at 60, and the docked placement at 56 lands at 64, ending at 108.
void PutPlacementBlock(BYTE* block, const ViewPlacements& p) {
    std::memset(block, 0, 8 + kPlacementRecordBytes);
    PutDword(block + 4, kPlacementRecordBytes);
    PutDword(block + 12, kPlacementRecordBytes);
    layout::PutPlacementBytes(block + 16, p.undocked);
    PutDword(block + 60, p.wasDocked ? 1 : 0);
    layout::PutPlacementBytes(block + 64, p.docked);
}

BOOL ReadPlacementBlock(CFile* file, BOOL current, DWORD size, ViewPlacements* out) {
    if (!file || !out) return FALSE;
    BYTE record[kPlacementRecordBytes] = {};
    if (!current) {
        if (size != kBarePlacementBytes || file->Read(record + 8, kBarePlacementBytes) != kBarePlacementBytes) return FALSE;
    } else {
        BYTE head[8];
        if (size < 8 || size > kMaxPlacementBlockBytes || file->Read(head, 8) != 8) return FALSE;
        const DWORD n = GetDword(head + 4);
        // The size < 8 test above must come first, or this subtraction would wrap round.
        if (n > size - 8) return FALSE;
        std::vector<BYTE> body(n);
        if (n && file->Read(body.data(), n) != n) return FALSE;
        if (n) std::memcpy(record, body.data(), std::min<DWORD>(n, kPlacementRecordBytes));
    }
    out->undocked = layout::GetPlacementBytes(record + 8);
    out->wasDocked = GetDword(record + 52) != 0 ? TRUE : FALSE;
    out->docked = layout::GetPlacementBytes(record + 56);
    return TRUE;
}

BOOL IsPlaced(const WINDOWPLACEMENT& wp) {
    const RECT& r = wp.rcNormalPosition;
    return r.right > r.left && r.bottom > r.top ? TRUE : FALSE;
}
