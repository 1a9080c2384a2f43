/*
 * Packs a property view's record into a fixed block of bytes and unpacks it, field by field at set
 * offsets, so the stored form does not depend on how the compiler lays out the struct. Writer and
 * reader share those offsets and must change together. The reader fills a local record and copies
 * it out only after the last check, so a refused block leaves the caller's record as it was.
 */
#include "app/views/plugins/EffectPropsState.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

// Each byte is widened to an unsigned DWORD before its shift, so a top byte of 0x80 or more cannot
// run into the sign bit of an int.
DWORD Dword(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

void PutDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

GUID GuidAt(const BYTE* at) {
    GUID g{};
    g.Data1 = Dword(at);
    g.Data2 = WORD(at[4] | at[5] << 8);
    g.Data3 = WORD(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

void PutGuid(BYTE* at, const GUID& g) {
    PutDword(at, g.Data1);
    at[4] = BYTE(g.Data2), at[5] = BYTE(g.Data2 >> 8);
    at[6] = BYTE(g.Data3), at[7] = BYTE(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}

// The owner kinds a layout keeps: a track, a rack entry, a bus, a node, a clip, a pitch region.
bool SavedKind(LONG kind) { return kind == 0 || kind == 4 || kind == 6 || kind == 7 || kind == 8 || kind == 9; }

}  // namespace

BOOL WriteEffectPropsRecord(CFile* file, const EffectPropsRecord& r) {
    if (!file) return FALSE;
    BYTE bytes[8 + kEffectPropsRecordBytes] = {};
    PutDword(bytes, 0);
    PutDword(bytes + 4, kEffectPropsRecordBytes);
    BYTE* record = bytes + 8;
    PutDword(record, 0);
    PutDword(record + 4, kEffectPropsRecordBytes);
    layout::PutPlacementBytes(record + 8, r.undocked);
    PutDword(record + 52, r.dockedFlag ? 1 : 0);
    layout::PutPlacementBytes(record + 56, r.docked);
    PutGuid(record + 100, r.classId);
    PutDword(record + 116, DWORD(r.kind));
    PutDword(record + 120, DWORD(r.ownerId));
    PutDword(record + 124, DWORD(r.index));
    PutGuid(record + 128, r.ownerGuid);
    file->Write(bytes, sizeof bytes);
    return TRUE;
}

BOOL ReadEffectPropsRecord(CFile* file, DWORD blockSize, EffectPropsRecord* out) {
    DWORD version = 0, size = 0;
    if (!file || !out || blockSize < 8 || !layout::ReadU32(file, &version) || !layout::ReadU32(file, &size)) return FALSE;
    // blockSize is at least 8 here, so the subtraction cannot wrap: a block of 152 bytes allows a
    // size up to 144. The second limit bounds the buffer allocated next.
    if (size > blockSize - 8 || size > kEffectPropsBlockLimit) return FALSE;
    std::vector<BYTE> body(size);
    if (size && file->Read(body.data(), size) != size) return FALSE;
    // The zeros stand in for whatever a short record lacks: one of 116 bytes keeps its class and
    // reads kind, id and index as 0.
    BYTE bytes[kEffectPropsRecordBytes] = {};
    if (size) std::memcpy(bytes, body.data(), std::min<DWORD>(size, kEffectPropsRecordBytes));
    EffectPropsRecord r;
    r.undocked = layout::GetPlacementBytes(bytes + 8);
    r.dockedFlag = Dword(bytes + 52) == 1 ? TRUE : FALSE;
    r.docked = layout::GetPlacementBytes(bytes + 56);
    r.classId = GuidAt(bytes + 100);
    r.kind = LONG(Dword(bytes + 116));
    r.ownerId = LONG(Dword(bytes + 120));
    r.index = LONG(Dword(bytes + 124));
    r.ownerGuid = GuidAt(bytes + 128);
    if (!SavedKind(r.kind)) return FALSE;
    // A negative place would be taken as a count from the end of the rack or chain.
    if (r.kind == 9 ? r.index != -1 : r.index < 0) return FALSE;
    *out = r;
    return TRUE;
}
