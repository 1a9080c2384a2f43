/*
 * Writes the bus pane's block, reads it back and measures how far it reaches. The writer emits
 * little-endian words in a fixed order behind a 16-byte tag and patches its two sizes once the
 * bytes they count are in place. The parser takes the same order through a bounded cursor and lets
 * the stored version decide which later fields to expect, so both sides must change together.
 * Parsed entries hold offsets into the caller's buffer, which has to stay unchanged while they are
 * used.
 */
#include "app/views/track/panes/BusPaneLayout.h"

#include <cstring>

#include "foundation/persist/LittleEndian.h"

namespace {

constexpr int kRanges[] = {90, 78, 60, 42, 24, 12};

int ScaleToDecibels(int index) { return index >= 0 && index <= 5 ? kRanges[index] : 60; }

// Takes the first range not above db, which relies on kRanges falling: 50 gives index 3 (42 dB).
// Below 12, negatives included, it gives 2, the same 60 dB that ScaleToDecibels writes for an
// index out of range.
int DecibelsToScale(int db) {
    for (int i = 0; i < 6; ++i)
        if (db >= kRanges[i]) return i;
    return 2;
}

// The bit 0 / bit 1 exchange of the saved flags word; other bits are not kept.
DWORD ExchangeLow(DWORD v) { return ((v & 1u) << 1) | ((v >> 1) & 1u); }

class Cursor {
public:
    Cursor(const BYTE* data, size_t end, size_t at) : m_data(data), m_end(end), m_at(at) {}
    bool U32(DWORD* v) {
        if (m_end - m_at < 4) return false;
        *v = DWORD(m_data[m_at]) | DWORD(m_data[m_at + 1]) << 8 | DWORD(m_data[m_at + 2]) << 16 |
             DWORD(m_data[m_at + 3]) << 24;
        m_at += 4;
        return true;
    }
    bool I32(int* v) {
        DWORD d = 0;
        if (!U32(&d)) return false;
        *v = int(d);
        return true;
    }
    size_t At() const { return m_at; }
    size_t Left() const { return m_end - m_at; }
    // Does no check of its own: n must not exceed Left(), or the unsigned m_end - m_at wraps and
    // later reads run past the end.
    void Skip(size_t n) { m_at += n; }

private:
    const BYTE* m_data;
    size_t m_end, m_at;
};

}  // namespace

std::vector<BYTE> BusPaneBlockBytes(const BusPaneSettings& s, const std::vector<std::pair<DWORD, std::vector<BYTE>>>& strips) {
    std::vector<BYTE> b(16);
    std::memcpy(b.data(), &kBusPaneTag, 16);
    const size_t sizeAt = b.size();
    persistio::AppendU32(b, 0);
    persistio::AppendU32(b, kBusPaneVersion);
    persistio::AppendU32(b, s.meterSwitchA);
    persistio::AppendU32(b, s.meterMode);
    persistio::AppendU32(b, DWORD(ScaleToDecibels(s.meterScale)));
    persistio::AppendU32(b, s.threeWayLegacy);
    // Applying the exchange twice restores bits 0 and 1, so one function serves both directions: 2
    // is saved as 1 and read back as 2.
    persistio::AppendU32(b, ExchangeLow(s.displayFlags));
    persistio::AppendU32(b, DWORD(s.busStripSetting));
    const size_t listAt = b.size();
    persistio::AppendU32(b, 0);
    persistio::AppendU32(b, DWORD(strips.size()));
    for (const auto& [id, bytes] : strips) {
        persistio::AppendU32(b, id);
        // A strip that could not save has an empty block: the list stays whole.
        persistio::AppendU32(b, DWORD(bytes.size()));
        b.insert(b.end(), bytes.begin(), bytes.end());
    }
    persistio::PatchU32(b, listAt, DWORD(b.size() - listAt - 4));
    persistio::AppendU32(b, DWORD(s.threeWay));
    persistio::AppendU32(b, s.stripFlag);
    persistio::AppendU32(b, s.meterVariant);
    persistio::AppendU32(b, s.meterSwitchB);
    persistio::PatchU32(b, sizeAt, DWORD(b.size() - sizeAt - 4));
    return b;
}

BOOL ParseBusPaneBlock(const BYTE* data, size_t size, BusPaneBlock* out) {
    if (!data || !out || size < 20 || std::memcmp(data, &kBusPaneTag, 16) != 0) return FALSE;
    Cursor head(data, size, 16);
    DWORD body = 0;
    if (!head.U32(&body) || body > head.Left()) return FALSE;
    // Ends the cursor at the block's own size, so layout bytes behind the block are never read as
    // fields.
    Cursor c(data, 20 + size_t(body), 20);
    BusPaneSettings& s = out->settings;
    DWORD v = 0, scale = 0, legacy = 0, flags = 0;
    if (!c.U32(&v)) return TRUE;
    out->version = v;
    if (!c.U32(&s.meterSwitchA) || !c.U32(&s.meterMode)) return TRUE;
    // A scale cut short reads as 60 dB.
    s.meterScale = c.U32(&scale) ? DecibelsToScale(int(scale)) : 2;
    if (!c.U32(&legacy)) return TRUE;
    s.threeWayLegacy = legacy;
    // Legacy 4, 5 and 6 become 0, 1 and 2; from version 7 the value stored after the list replaces
    // this one.
    if (legacy >= 4 && legacy <= 6) s.threeWay = int(legacy) - 4;
    if (!c.U32(&flags)) return TRUE;
    s.displayFlags = ExchangeLow(flags);
    if (v >= 6 && !c.I32(&s.busStripSetting)) return TRUE;
    if (v >= 2) {
        DWORD list = 0, count = 0;
        if (!c.U32(&list) || list > c.Left()) return TRUE;
        const size_t listEnd = c.At() + list;
        // The list gets its own cursor, so a bad count or entry costs only entries: c skips the
        // stated list size either way and the later fields are still read. A list of 20 bytes
        // leaves 16 after the count, room for 2 entries at most.
        Cursor l(data, listEnd, c.At());
        // Each entry takes at least its id and its size: a count beyond that is not believed.
        if (l.U32(&count) && count <= l.Left() / 8)
            for (DWORD i = 0; i < count; ++i) {
                BusPaneEntry e;
                DWORD length = 0;
                if (!l.U32(&e.busId) || !l.U32(&length) || length > l.Left()) break;
                e.offset = l.At();
                e.length = length;
                l.Skip(length);
                out->entries.push_back(e);
            }
        c.Skip(list);
    }
    if (v >= 7 && !c.I32(&s.threeWay)) return TRUE;
    if (v >= 8 && (!c.U32(&s.stripFlag) || !c.U32(&s.meterVariant))) return TRUE;
    if (v >= 9) c.U32(&s.meterSwitchB);
    return TRUE;
}

BusPaneFrame FrameBusPaneBlock(const BYTE* head, size_t headBytes, ULONGLONG available, ULONGLONG* extent) {
    *extent = 0;
    if (!head || headBytes < 20 || available < 20) return BusPaneFrame::kNone;
    const bool current = std::memcmp(head, &kBusPaneTag, 16) == 0, old = std::memcmp(head, &kBusPaneOldTag, 16) == 0;
    if (!current && !old) return BusPaneFrame::kNone;
    const ULONGLONG size = ULONGLONG(head[16]) | ULONGLONG(head[17]) << 8 | ULONGLONG(head[18]) << 16 |
                           ULONGLONG(head[19]) << 24;
    // The older size counts its own 4 bytes, so a size of 10 spans 26 bytes here but 30 in the
    // current block. A size under 4 or past the end takes all that is available.
    if (old) {
        *extent = size >= 4 && 16 + size <= available ? 16 + size : available;
        return BusPaneFrame::kOld;
    }
    if (20 + size > available) {
        *extent = available;
        return BusPaneFrame::kCut;
    }
    *extent = 20 + size;
    return BusPaneFrame::kBlock;
}
