/*
 * Converts a LoopViewState to its little-endian saved record and back. Reading checks the tag and
 * size, lays the block's bytes over a buffer already holding defaults, and then decodes, so older,
 * current and wrapped records share one Decode with an offset table for each layout. Writing fills
 * a 132-byte buffer through the same table the reader uses for that form. The caller's state is
 * assigned last, after the reads have succeeded, so a refused block leaves it as it was.
 */
#include "app/views/loopcon/LoopViewState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/views/loopcon/LCVZoomInfo.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MemFile.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

// The tag and the size must match together. No size in the table exceeds kRecordSize, which is why
// ReadLoopViewState can read a matched block straight into a 132-byte buffer.
struct OldRecord {
    GUID type;
    DWORD size;
};
// The records before the wrapped one, oldest first; each is read at exactly its size and shares
// the 132-byte record's offsets as far as it goes.
constexpr OldRecord kOldRecords[] = {
    {{0x0659C890, 0x3F83, 0x11D4, {0x91, 0xC4, 0x00, 0x50, 0xDA, 0xC3, 0x0E, 0xF6}}, 76},
    {{0x7BEE8200, 0xCC52, 0x11D4, {0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1}}, 88},
    {{0xA66AA8E9, 0x09E9, 0x4950, {0xA1, 0x29, 0x5E, 0x46, 0xE3, 0x95, 0x78, 0xED}}, 92},
    {{0x909AE744, 0x69FA, 0x4268, {0xBA, 0x80, 0x2E, 0x77, 0x1A, 0x29, 0x19, 0x92}}, 104},
    {{0xF8153DF6, 0xCA22, 0x44D5, {0x84, 0x08, 0x7B, 0x09, 0x93, 0x53, 0xFD, 0xAB}}, 120},
    {kLoopViewType, LoopViewState::kRecordSize},
};

// Lowest byte first, whatever the machine's own order. Neither Put nor Get checks bounds: four
// bytes must exist from the offset on.
void Put(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

DWORD Get(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// The word's bits are copied, not converted: 0x43C80000 reads as 400.0.
float GetFloat(const std::vector<BYTE>& b, size_t at) {
    const DWORD v = Get(b, at);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

DWORD FloatWord(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The layout stream's own form of a placement, 44 bytes at the offset.
void PutPlacement(std::vector<BYTE>& b, size_t at, const WINDOWPLACEMENT& wp) { layout::PutPlacementBytes(b.data() + at, wp); }

WINDOWPLACEMENT GetPlacement(const std::vector<BYTE>& b, size_t at) { return layout::GetPlacementBytes(b.data() + at); }

// Where each field sits in one record form.
struct Offsets {
    // Offsets count from the record's first byte. A spare of 0 means the form has no such word,
    // while a placement of 0 is a real offset.
    size_t placement, ruler, spare, zoom, interval, timebase, flags, display, bus, track, onClick, loop, gain, pan, pitch;
};
// The pitch word ends the record: 128 + 4 = 132 here and 168 + 4 = 172 in the wrapped form. Decode
// reads that far whatever the block's length, so its buffer must have the full size.
constexpr Offsets kRecord{0, 44, 0, 52, 56, 60, 64, 72, 88, 100, 112, 116, 120, 124, 128};
constexpr Offsets kWrapped{8, 100, 104, 108, 112, 116, 120, 128, 144, 148, 152, 156, 160, 164, 168};

BOOL Flag(DWORD v) { return v ? TRUE : FALSE; }

LoopViewState Decode(const std::vector<BYTE>& r, const Offsets& o) {
    LoopViewState s;
    s.placement = GetPlacement(r, o.placement);
    // Any stored mode other than 2 becomes 0.
    s.rulerMode = LONG(Get(r, o.ruler)) == 2 ? 2 : 0;
    const float zoom = GetFloat(r, o.zoom);
    // A NaN fails both comparisons and so also falls back to 400.
    s.zoom = zoom >= CLCVZoomInfo::kMinZoom && zoom <= CLCVZoomInfo::kMaxZoom ? zoom : 400.0f;
    // The step is stored as a fraction of a quarter: interval 1 over timebase 4 gives 960 * 1 / 4
    // = 240 ticks. A timebase of zero or less cannot be divided by and gives 3840.
    const LONG interval = LONG(Get(r, o.interval)), timebase = LONG(Get(r, o.timebase));
    // A step of at least one tick and at most 64 quarters, whatever the record holds.
    const double ticks = timebase > 0 ? 960.0 * double(interval) / double(timebase) : 3840.0;
    // Clamped while still a double, because a large interval over a small timebase would not fit a
    // LONG.
    s.snapTicks = LONG(std::clamp(std::round(ticks), 1.0, 960.0 * 64));
    const DWORD flags = Get(r, o.flags);
    s.snapOn = Flag(flags & 1);
    s.zeroCrossing = Flag(flags & 2);
    s.display = LONG(Get(r, o.display));
    if (o.spare) {
        const float spare = GetFloat(r, o.spare);
        s.spare = std::isfinite(spare) ? spare : 1000.0f;
    }
    // Any negative index reads as -1, none.
    s.busIndex = std::max<LONG>(LONG(Get(r, o.bus)), -1);
    s.previewTrack = std::max<LONG>(LONG(Get(r, o.track)), -1);
    s.previewOnClick = Flag(Get(r, o.onClick));
    s.previewLoop = Flag(Get(r, o.loop));
    s.showGain = Flag(Get(r, o.gain));
    s.showPan = Flag(Get(r, o.pan));
    s.showPitch = Flag(Get(r, o.pitch));
    return s;
}

// The length is compared with what the file has left before reading. The caller must have sized
// the buffer for at + count bytes.
BOOL ReadBytes(CFile* file, std::vector<BYTE>& into, size_t at, ULONGLONG count) {
    if (count > layout::BytesLeft(file)) return FALSE;
    return file->Read(into.data() + at, UINT(count)) == UINT(count) ? TRUE : FALSE;
}

// The check comes before the seek, so a length reaching beyond the file is a failure and not a
// move past its end.
BOOL Skip(CFile* file, ULONGLONG count) {
    if (count > layout::BytesLeft(file)) return FALSE;
    if (count) file->Seek(LONGLONG(count), CFile::current);
    return TRUE;
}

}  // namespace

BOOL IsLoopViewStateBlock(const GUID& type, ULONGLONG size) {
    // The wrapped record carries its own length, so any block that holds the two words will do.
    if (type == kLoopViewWrapped) return size >= 8 && size <= LoopViewState::kMaxBlock ? TRUE : FALSE;
    for (const OldRecord& r : kOldRecords)
        if (type == r.type && size == r.size) return TRUE;
    return FALSE;
}

std::vector<BYTE> WriteLoopViewState(const LoopViewState& s) {
    std::vector<BYTE> b(LoopViewState::kRecordSize, 0);
    PutPlacement(b, kRecord.placement, s.placement);
    Put(b, kRecord.ruler, DWORD(s.rulerMode));
    Put(b, kRecord.zoom, FloatWord(s.zoom));
    // Ticks over a timebase of 960 come back unchanged through Decode's formula.
    Put(b, kRecord.interval, DWORD(s.snapTicks));
    Put(b, kRecord.timebase, 960);
    Put(b, kRecord.flags, (s.snapOn ? 1u : 0u) | (s.zeroCrossing ? 2u : 0u));
    Put(b, kRecord.display, DWORD(s.display));
    // These words hold -1 like the bus and track words among them. They are the same ones
    // ReadLoopViewState presets for a short record.
    for (size_t at : {size_t(80), size_t(84), size_t(92), size_t(96)}) Put(b, at, DWORD(-1));
    Put(b, kRecord.bus, DWORD(s.busIndex));
    Put(b, kRecord.track, DWORD(s.previewTrack));
    Put(b, kRecord.onClick, s.previewOnClick ? 1 : 0);
    Put(b, kRecord.loop, s.previewLoop ? 1 : 0);
    Put(b, kRecord.gain, s.showGain ? 1 : 0);
    Put(b, kRecord.pan, s.showPan ? 1 : 0);
    Put(b, kRecord.pitch, s.showPitch ? 1 : 0);
    return b;
}

BOOL WriteLoopViewState(CFile* file, const LoopViewState& state) {
    if (!file) return FALSE;
    const std::vector<BYTE> b = WriteLoopViewState(state);
    file->Write(b.data(), UINT(b.size()));
    return TRUE;
}

BOOL ReadLoopViewState(CFile* file, const GUID& type, ULONGLONG size, LoopViewState* out) {
    if (!file || !out || !IsLoopViewStateBlock(type, size) || size > layout::BytesLeft(file)) return FALSE;
    if (type == kLoopViewWrapped) {
        std::vector<BYTE> head(8, 0);
        if (!ReadBytes(file, head, 0, 8)) return FALSE;
        // The second word is the inner record's length; the first is not looked at. The tag check
        // has ensured a size of at least 8, so size - 8 cannot wrap.
        const ULONGLONG n = Get(head, 4);
        if (n > size - 8) return FALSE;
        // Defaults where a short record stops: zeros, and none (-1) for the bus and track words.
        std::vector<BYTE> record(LoopViewState::kWrappedRecordSize, 0);
        for (size_t at = 136; at < 152; at += 4) Put(record, at, DWORD(-1));
        // A longer record is read up to the known part and the rest skipped: with n = 200, 172
        // bytes are kept and 28 passed over.
        const ULONGLONG kept = std::min<ULONGLONG>(n, LoopViewState::kWrappedRecordSize);
        if (!ReadBytes(file, record, 0, kept) || !Skip(file, n - kept)) return FALSE;
        *out = Decode(record, kWrapped);
        return TRUE;
    }
    std::vector<BYTE> record(LoopViewState::kRecordSize, 0);
    // Presets the bus (88) and track (100) words for records that end before them. A 92-byte
    // record supplies its bus but leaves the track at -1; a 76-byte one leaves both.
    for (size_t at = 80; at < 104; at += 4) Put(record, at, DWORD(-1));
    if (!ReadBytes(file, record, 0, size)) return FALSE;
    *out = Decode(record, kRecord);
    return TRUE;
}
