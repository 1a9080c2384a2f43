#include "app/views/ViewPlacementRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mfc/File.h"

namespace {

void PutDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

DWORD GetDword(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

// A WINDOWPLACEMENT as its 44 bytes, field by field.
void PutPlacement(BYTE* at, const WINDOWPLACEMENT& wp) {
    const LONG v[11] = {LONG(kBarePlacementBytes), LONG(wp.flags), LONG(wp.showCmd), wp.ptMinPosition.x, wp.ptMinPosition.y,
                        wp.ptMaxPosition.x, wp.ptMaxPosition.y, wp.rcNormalPosition.left, wp.rcNormalPosition.top,
                        wp.rcNormalPosition.right, wp.rcNormalPosition.bottom};
    for (int i = 0; i < 11; ++i) PutDword(at + 4 * i, DWORD(v[i]));
}

WINDOWPLACEMENT GetPlacement(const BYTE* at) {
    LONG v[11];
    for (int i = 0; i < 11; ++i) v[i] = LONG(GetDword(at + 4 * i));
    WINDOWPLACEMENT wp{};
    wp.length = kBarePlacementBytes;
    wp.flags = UINT(v[1]);
    wp.showCmd = UINT(v[2]);
    wp.ptMinPosition = POINT{v[3], v[4]};
    wp.ptMaxPosition = POINT{v[5], v[6]};
    wp.rcNormalPosition = RECT{v[7], v[8], v[9], v[10]};
    return wp;
}

}  // namespace

WINDOWPLACEMENT EmptyPlacement() {
    WINDOWPLACEMENT wp{};
    wp.length = kBarePlacementBytes;
    return wp;
}

void PutPlacementBlock(BYTE* block, const ViewPlacements& p) {
    std::memset(block, 0, 8 + kPlacementRecordBytes);
    PutDword(block + 4, kPlacementRecordBytes);
    PutDword(block + 12, kPlacementRecordBytes);
    PutPlacement(block + 16, p.undocked);
    PutDword(block + 60, p.wasDocked ? 1 : 0);
    PutPlacement(block + 64, p.docked);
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
        if (n > size - 8) return FALSE;
        std::vector<BYTE> body(n);
        if (n && file->Read(body.data(), n) != n) return FALSE;
        if (n) std::memcpy(record, body.data(), std::min<DWORD>(n, kPlacementRecordBytes));
    }
    out->undocked = GetPlacement(record + 8);
    out->wasDocked = GetDword(record + 52) != 0 ? TRUE : FALSE;
    out->docked = GetPlacement(record + 56);
    return TRUE;
}

BOOL IsPlaced(const WINDOWPLACEMENT& wp) {
    const RECT& r = wp.rcNormalPosition;
    return r.right > r.left && r.bottom > r.top ? TRUE : FALSE;
}
