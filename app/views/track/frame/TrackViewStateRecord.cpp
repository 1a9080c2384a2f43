/*
 * Turns the track window's saved state into a byte block and back. One field table, Exchange,
 * serves both directions: Fields holds a buffer, its filled length and a direction flag, and its
 * accessors store or load a member accordingly. Write runs the table over a full buffer; Read
 * first settles the record's length from its kind or leading value, copies the bytes to current
 * offsets and runs the table over a copy of the record, so a shorter form fills just the leading
 * fields.
 */
#include "app/views/track/frame/TrackViewStateRecord.h"

#include <algorithm>
#include <cstring>

// {BDDF8622-A741-4FD1-979F-AEFA6C76C1FD}
const GUID kTrackViewStateCurrent = {0xBDDF8622, 0xA741, 0x4FD1, {0x97, 0x9F, 0xAE, 0xFA, 0x6C, 0x76, 0xC1, 0xFD}};
// {34CB2D72-DE19-48A8-9B63-FC135CD18336}
const GUID kTrackViewStateOlderA = {0x34CB2D72, 0xDE19, 0x48A8, {0x9B, 0x63, 0xFC, 0x13, 0x5C, 0xD1, 0x83, 0x36}};
// {D3B2F743-5656-436E-B030-90A21E6F4E6A}
const GUID kTrackViewStateOlderB = {0xD3B2F743, 0x5656, 0x436E, {0xB0, 0x30, 0x90, 0xA2, 0x1E, 0x6F, 0x4E, 0x6A}};
// {8EA627E0-304B-11D2-AF6A-00104BC9200C}
const GUID kTrackViewStateLegacyA = {0x8EA627E0, 0x304B, 0x11D2, {0xAF, 0x6A, 0x00, 0x10, 0x4B, 0xC9, 0x20, 0x0C}};
// {14646780-F781-11CF-B2A5-00AA0061EA5D}
const GUID kTrackViewStateLegacyB = {0x14646780, 0xF781, 0x11CF, {0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D}};

TrackViewStateKind TrackViewStateKindOf(const GUID& kind) {
    if (kind == kTrackViewStateCurrent) return TrackViewStateKind::Current;
    if (kind == kTrackViewStateOlderA || kind == kTrackViewStateOlderB) return TrackViewStateKind::Older;
    if (kind == kTrackViewStateLegacyA) return TrackViewStateKind::LegacyA;
    if (kind == kTrackViewStateLegacyB) return TrackViewStateKind::LegacyB;
    return TrackViewStateKind::Unknown;
}

namespace {

// The record's fields by offset, for writing and reading in one description.
class Fields {
public:
    Fields(BYTE* bytes, size_t have, bool writing) : m_bytes(bytes), m_have(have), m_writing(writing) {}

    // The member passes through a DWORD, so Raw can shift its bits without a sign. When Raw skips
    // the field, u still holds the old value and v is set back to itself.
    void I32(size_t at, LONG& v) {
        DWORD u = DWORD(v);
        Raw(at, &u, 4);
        v = LONG(u);
    }
    void U32(size_t at, UINT& v) {
        DWORD u = v;
        Raw(at, &u, 4);
        v = u;
    }
    void I64(size_t at, LONGLONG& v) {
        DWORD lo = DWORD(ULONGLONG(v)), hi = DWORD(ULONGLONG(v) >> 32);
        // Both halves must be present before either is touched; a block ending after the low half
        // would otherwise give a number mixed from new low and old high bits.
        if (!Has(at, 8)) return;
        Raw(at, &lo, 4);
        Raw(at + 4, &hi, 4);
        v = LONGLONG(ULONGLONG(lo) | ULONGLONG(hi) << 32);
    }
    void U8(size_t at, BYTE& v) {
        if (!Has(at, 1)) return;
        if (m_writing) m_bytes[at] = v;
        else v = m_bytes[at];
    }
    void F32(size_t at, float& v) {
        DWORD u;
        // The float travels as its bit pattern and is not converted to an integer: 10.0f is stored
        // as 0x41200000.
        std::memcpy(&u, &v, 4);
        Raw(at, &u, 4);
        std::memcpy(&v, &u, 4);
    }
    void Placement(size_t at, WINDOWPLACEMENT& p) {
        U32(at, p.length);
        U32(at + 4, p.flags);
        U32(at + 8, p.showCmd);
        I32(at + 12, p.ptMinPosition.x);
        I32(at + 16, p.ptMinPosition.y);
        I32(at + 20, p.ptMaxPosition.x);
        I32(at + 24, p.ptMaxPosition.y);
        I32(at + 28, p.rcNormalPosition.left);
        I32(at + 32, p.rcNormalPosition.top);
        I32(at + 36, p.rcNormalPosition.right);
        I32(at + 40, p.rcNormalPosition.bottom);
    }

private:
    // The end is exclusive: with 88 bytes, a 4-byte field at 84 is taken and one at 88 is not.
    bool Has(size_t at, size_t n) const { return at + n <= m_have; }
    // Little-endian, whatever the machine's order; a field the bytes do not reach keeps its value.
    void Raw(size_t at, DWORD* v, size_t n) {
        if (!Has(at, n)) return;
        if (m_writing) {
            for (size_t i = 0; i < n; ++i) m_bytes[at + i] = BYTE(*v >> (8 * i));
        } else {
            DWORD u = 0;
            for (size_t i = 0; i < n; ++i) u |= DWORD(m_bytes[at + i]) << (8 * i);
            *v = u;
        }
    }

    BYTE* m_bytes;
    size_t m_have;
    bool m_writing;
};

// The fields from offset 4 on, as the current form places them (the constants written, read over).
void Exchange(TrackViewStateRecord& r, Fields& f) {
    // The accessors take references, so the constants need variables. When reading, these pick up
    // the stored bytes, which go no further into the record.
    LONG zero = 0, minusOne = -1;
    f.Placement(4, r.placement);
    f.I32(48, r.stripColumnWidth);
    f.I32(52, r.zoomWhole);
    f.I32(56, r.verticalZoom);
    f.I32(60, r.snapOn);
    f.I32(64, r.snapValueA);
    f.I32(68, r.snapGrid);
    f.I64(72, r.snapInterval);
    f.I32(80, r.snapMode);
    f.I32(84, r.trackTab);
    f.I32(88, r.snapOptionB);
    f.I32(92, zero);
    f.I32(96, r.docValueA);
    f.I32(100, zero);
    f.I32(104, r.trackRowHeight);
    f.I32(108, r.busRowHeight);
    f.I32(112, r.rulerValueC);
    f.I32(116, zero);
    f.I32(120, r.scalesShown);
    f.I32(124, r.scaleOption);
    for (int i = 0; i < 4; ++i) f.I32(128 + 4 * size_t(i), r.clipDrag[i]);
    f.I32(144, r.navigatorShown);
    f.I32(148, r.navigatorHeight);
    f.I32(152, r.navigatorD);
    f.I32(156, r.navigatorE);
    f.I32(160, r.videoRowHeight);
    f.I32(164, r.videoRowShown);
    f.U8(168, r.videoFlagA);
    f.U8(169, r.videoFlagB);
    BYTE ff = 0xFF;
    f.U8(170, ff);
    f.U8(171, ff);
    f.I32(172, minusOne);
    f.I32(176, r.clipDisplayA);
    f.I32(180, r.clipDisplayB);
    f.I32(184, r.stripDisplayF);
    f.I32(188, r.clipDisplayC);
    f.I32(192, zero);
    f.I32(196, r.clipDisplayAll);
    f.I32(200, r.stripDisplayG);
    f.F32(204, r.zoom);
    f.I32(208, r.clipPeakLabels);
    f.I32(212, r.busPeakLabels);
    f.I32(216, r.envDrawShape);
    f.I32(220, r.envSelectMode);
    f.I32(224, r.envToolActive);
    f.I32(228, r.docValueB);
    minusOne = -1;
    f.I32(232, minusOne);
    f.I32(236, r.rulerValueH);
    f.I32(240, r.dockTab);
    zero = 0;
    f.I32(244, zero);
}

}  // namespace

void TrackViewStateRecord::Write(BYTE (&out)[kSize]) const {
    std::memset(out, 0, sizeof out);
    TrackViewStateRecord copy = *this;
    Fields f(out, kSize, true);
    LONG size = LONG(kSize);
    // The leading value written is 248 and not the version member, so a record read from an older
    // form goes out as a current one.
    f.I32(0, size);
    Exchange(copy, f);
}

DWORD TrackViewStateRecord::LengthFor(DWORD lead) {
    // Indexed by version number, giving the bytes after the leading four: version 1 takes 4 + 84 =
    // 88 and version 10 takes 4 + 172 = 176. Versions must be looked up before the value is taken
    // as a length, where 4 to 10 would pass as tiny records.
    static constexpr DWORD kFollowing[11] = {0, 84, 92, 100, 108, 116, 124, 140, 140, 156, 172};
    if (lead >= 1 && lead <= 10) return 4 + kFollowing[lead];
    // Below 4 nothing follows the length itself; a negative one is no length at all.
    if (lead < 4 || lead > 0x7FFFFFFFu) return 0;
    return lead;
}

size_t TrackViewStateRecord::Read(const BYTE* data, size_t size, TrackViewStateKind kind) {
    if (!data) return 0;
    size_t length = 0;
    LONG version = 0;
    switch (kind) {
    case TrackViewStateKind::Current:
    case TrackViewStateKind::Older: {
        if (size < 4) return 0;
        const DWORD lead = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
        length = LengthFor(lead);
        if (length == 0 || length > size) return 0;
        version = LONG(lead);
        break;
    }
    case TrackViewStateKind::LegacyA: length = kLegacyASize; break;
    case TrackViewStateKind::LegacyB: length = kLegacyBSize; break;
    case TrackViewStateKind::Unknown: return 0;
    }
    if (length > size) return 0;
    // The bytes past the current form's end are read over but not kept. A legacy record has no
    // leading length: its window placement starts it, where the current form has it at 4.
    const size_t shift = kind == TrackViewStateKind::LegacyA || kind == TrackViewStateKind::LegacyB ? 4 : 0;
    BYTE kept[kSize] = {};
    // A leading 300 keeps 248 bytes, yet 300 is returned as the length taken. LegacyA gives 68 + 4
    // = 72 and so ends with snapGrid; LegacyB gives 60 + 4 = 64 and ends with snapOn.
    const size_t have = std::min<size_t>(length + shift, kSize);
    std::memcpy(kept + shift, data, have - shift);
    // The fields go into a copy that starts as this record: those the bytes do not reach keep
    // their present values, and the record changes in one assignment at the end.
    TrackViewStateRecord r = *this;
    Fields f(kept, have, false);
    Exchange(r, f);
    r.version = version;
    if (kind == TrackViewStateKind::LegacyB) {
        // The 60 bytes stop before these two fields, so they get fixed values here instead of what
        // the record held before.
        r.snapValueA = 0;
        r.snapGrid = 3840;
    }
    *this = r;
    return length;
}
