/*
 * Turns layout values into a fixed byte form and back, so a stream does not depend on struct
 * padding or the machine's byte order. WriteU32, WriteGuid and their readers do the byte work on
 * files, and headers and placements are built from them. PlacementWords and PlacementOfWords give
 * the file form and the in-memory form of a placement one common word order. The readers do not
 * rewind when bytes run out, so a caller that needs the old position must remember it, as the
 * frames' LoadState does.
 */
#include "ui/framework/views/LayoutFormat.h"

#include "platform/mfc/File.h"

namespace layout {

// The values are part of the stream format: records are recognised by comparing tags, so a changed
// digit makes saved layouts unreadable.
const GUID kHeader = {0x94779820, 0xF9BB, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
const GUID kTerminator = {0x1464678F, 0xF781, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};
const GUID kCurrentTrack = {0x84637821, 0x1AF7, 0x11D0, {0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE}};
const GUID kInstance = {0x9B8A12E0, 0xCA87, 0x11D4, {0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kMdiHost = {0x45B2C882, 0x105B, 0x11D4, {0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kFloatingHost = {0x45B2C881, 0x105B, 0x11D4, {0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kMdiFrame = {0xC5595941, 0x6787, 0x11D4, {0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kDockingFrame = {0x8B19E983, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};
const GUID kOldFrame = {0x8BB28002, 0x0C82, 0x11D4, {0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}};

BOOL WriteU32(CFile* file, DWORD value) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    const BYTE b[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return file->Write(b, 4);
}

BOOL ReadU32(CFile* file, DWORD* value) {
    BYTE b[4];
    // A short read leaves *value alone, but the bytes it did get are consumed.
    if (file->Read(b, 4) != 4) return FALSE;
    *value = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    return TRUE;
}

BOOL WriteGuid(CFile* file, const GUID& g) {
    // Data1 to Data3 go out lowest byte first and Data4 as it stands, so kMdiHost starts 82 C8 B2
    // 45, 5B 10, D4 11, 9C CE.
    BYTE b[16] = {BYTE(g.Data1), BYTE(g.Data1 >> 8), BYTE(g.Data1 >> 16), BYTE(g.Data1 >> 24),
                  BYTE(g.Data2), BYTE(g.Data2 >> 8), BYTE(g.Data3), BYTE(g.Data3 >> 8)};
    for (int i = 0; i < 8; ++i) b[8 + i] = g.Data4[i];
    return file->Write(b, 16);
}

BOOL ReadGuid(CFile* file, GUID* g) {
    BYTE b[16];
    if (file->Read(b, 16) != 16) return FALSE;
    g->Data1 = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    g->Data2 = WORD(b[4] | b[5] << 8);
    g->Data3 = WORD(b[6] | b[7] << 8);
    for (int i = 0; i < 8; ++i) g->Data4[i] = b[8 + i];
    return TRUE;
}

// A header is 16 + 4 = 20 bytes, kRecordHeaderSize. The && keeps the tag ahead of the size and
// stops at the first failure, which can leave part of a header in the file.
BOOL WriteHeader(CFile* file, const RecordHeader& h) { return WriteGuid(file, h.tag) && WriteU32(file, h.size); }
BOOL ReadHeader(CFile* file, RecordHeader* h) { return ReadGuid(file, &h->tag) && ReadU32(file, &h->size); }

namespace {

// Sets the word order that PlacementOfWords must mirror. Signed coordinates survive the trip
// through DWORD: -1 travels as 0xFFFFFFFF and comes back as -1.
void PlacementWords(const WINDOWPLACEMENT& wp, DWORD v[11]) {
    const DWORD w[11] = {wp.length, wp.flags, wp.showCmd,
                         DWORD(wp.ptMinPosition.x), DWORD(wp.ptMinPosition.y),
                         DWORD(wp.ptMaxPosition.x), DWORD(wp.ptMaxPosition.y),
                         DWORD(wp.rcNormalPosition.left), DWORD(wp.rcNormalPosition.top),
                         DWORD(wp.rcNormalPosition.right), DWORD(wp.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i) v[i] = w[i];
}

WINDOWPLACEMENT PlacementOfWords(const DWORD v[11]) {
    WINDOWPLACEMENT wp{};
    wp.length = v[0];
    wp.flags = v[1];
    wp.showCmd = v[2];
    wp.ptMinPosition = {LONG(v[3]), LONG(v[4])};
    wp.ptMaxPosition = {LONG(v[5]), LONG(v[6])};
    wp.rcNormalPosition = {LONG(v[7]), LONG(v[8]), LONG(v[9]), LONG(v[10])};
    return wp;
}

}  // namespace

BOOL WritePlacement(CFile* file, const WINDOWPLACEMENT& wp) {
    DWORD v[11];
    // The length word goes out as the struct holds it, unlike in PutPlacementBytes.
    PlacementWords(wp, v);
    for (DWORD x : v)
        if (!WriteU32(file, x)) return FALSE;
    return TRUE;
}

BOOL ReadPlacement(CFile* file, WINDOWPLACEMENT* wp) {
    DWORD v[11];
    // All eleven words are read before *wp changes, so a short record leaves it untouched.
    for (DWORD& x : v)
        if (!ReadU32(file, &x)) return FALSE;
    *wp = PlacementOfWords(v);
    return TRUE;
}

// The buffer must have room for 44 bytes. Byte k of word i goes to 4 * i + k, so the normal
// rectangle's left side, word 7, starts at byte 28.
void PutPlacementBytes(BYTE* at, const WINDOWPLACEMENT& wp) {
    DWORD v[11];
    PlacementWords(wp, v);
    v[0] = kPlacementSize;
    for (int i = 0; i < 11; ++i)
        for (int k = 0; k < 4; ++k) at[4 * i + k] = BYTE(v[i] >> (8 * k));
}

WINDOWPLACEMENT GetPlacementBytes(const BYTE* at) {
    DWORD v[11];
    for (int i = 0; i < 11; ++i) {
        const BYTE* b = at + 4 * i;
        v[i] = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    }
    v[0] = kPlacementSize;
    return PlacementOfWords(v);
}

BOOL IsHostGuid(const GUID& g) { return g == kMdiHost || g == kFloatingHost; }

// The sizes include the 16-byte tag. Code that has already read the tag skips only the rest, 24 -
// 16 = 8 bytes for an MDI record.
UINT FrameRecordSize(const GUID& tag) {
    if (tag == kMdiFrame) return kMdiFrameSize;
    if (tag == kDockingFrame) return kDockingFrameSize;
    if (tag == kOldFrame) return kOldFrameSize;
    return 0;
}

ULONGLONG BytesLeft(CFile* file) {
    const ULONGLONG length = file->GetLength();
    const ULONGLONG position = file->GetPosition();
    // Both values are unsigned, so without the comparison a position past the end would wrap to a
    // huge count.
    return position < length ? length - position : 0;
}

}  // namespace layout
