/*
 * Maps musical ticks to time and back through a list of tempo entries, each with a start time
 * worked out from the entries before it. Edits change the working array m_entries, then Recompute
 * rebuilds the start times and publishes a separate copy, which the public lookups and conversions
 * read inside a CGraceRead. Times are counted in 1/960 microsecond, so one tick lasts exactly as
 * many units as its tempo has microseconds per quarter note. Entries stay in tick order with the
 * first at tick 0, which the binary searches and Recompute rely on.
 */
#include "model/TempoMap.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win/GracePeriod.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/BaseSeqCont.h"
#include "model/MeterMap.h"
#include "model/TimeServer.h"
#include "model/engine/ProjectServices.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"

namespace {

// A day is about 8.3e13 time units; times a rate of 192000 that passes 64 bits, so products are
// formed in 128 bits and saturated on the way out.
typedef __int128 Wide;

constexpr LONGLONG kTime960PerSecond = 960000000;  // 1/960 us
constexpr LONGLONG kFrameScale = 96000000000;      // 960,000,000 x 100 (rates are kept x 100)
constexpr LONGLONG kRefTimeDay = 864000000000;     // 24 hours in 100 ns
constexpr double kTwoTo63 = 9223372036854775808.0;

LONGLONG Sat64(Wide v) {
    if (v > static_cast<Wide>(LLONG_MAX)) return LLONG_MAX;
    if (v < static_cast<Wide>(LLONG_MIN)) return LLONG_MIN;
    return static_cast<LONGLONG>(v);
}

LONG Sat32(Wide v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// n / d truncated toward zero; 64-bit division whenever both fit, which is nearly always and far
// quicker than the 128-bit one.
Wide Div(Wide n, Wide d) {
    // Minus one is left to the 128-bit division, since LLONG_MIN / -1 overflows in 64 bits. The
    // caller must rule out d == 0.
    if (n >= LLONG_MIN && n <= LLONG_MAX && d >= LLONG_MIN && d <= LLONG_MAX && d != -1)
        return static_cast<LONGLONG>(n) / static_cast<LONGLONG>(d);
    return n / d;
}

// Truncation toward zero with the 64-bit range kept (a NaN gives 0).
LONGLONG TruncDouble(double x) {
    if (std::isnan(x)) return 0;
    if (x >= kTwoTo63) return LLONG_MAX;
    if (x < -kTwoTo63) return LLONG_MIN;
    return static_cast<LONGLONG>(x);
}

// a x b / c rounded to nearest, halves away from zero.
LONG MulDivRound(LONG a, LONG b, LONG c) {
    if (c == 0) return -1;
    Wide n = static_cast<Wide>(a) * b;
    Wide d = c;
    bool negative = (n < 0) != (d < 0);
    if (n < 0) n = -n;
    if (d < 0) d = -d;
    Wide q = (n + d / 2) / d;
    return Sat32(negative ? -q : q);
}

// Index of the last entry whose key is at or before value; 0 when the value lies before entry 0.
template <class Key, class T>
LONG FindLast(const TempoEntry* entries, LONG count, Key key, T value) {
    if (count <= 0) return 0;
    if (key(entries[count - 1]) <= value) return count - 1;
    // After these two tests the answer lies inside the list, which the halving below takes as
    // given. Among equal keys the last one is found.
    if (key(entries[0]) > value) return 0;
    // key(base[0]) <= value, and the answer lies in [base, base + n); branch-free halving.
    const TempoEntry* base = entries;
    // With ticks 0, 10, 20, 30, 40 and value 25, n goes 5, 3, 2, 1 while base moves to index 2 and
    // stays. The range may keep an entry already refused but never loses the answer.
    LONG n = count;
    while (n > 1) {
        LONG half = n / 2;
        base = key(base[half]) <= value ? base + half : base;
        n -= half;
    }
    return static_cast<LONG>(base - entries);
}

// A tempo above 0 keeps MicrosPerQuarter from returning 0, which would be a zero divisor in
// SamplesToTicks and SmpteFramesToTicks.
bool IsValidEntry(const TempoEntry& e) { return e.tempo > 0 && e.tick >= 0; }

LONG ClampTick(LONGLONG tick) {
    if (tick < 0) return 0;
    if (tick > INT32_MAX) return INT32_MAX;
    return static_cast<LONG>(tick);
}

const TempoEntry kDefaultEntry = {CTempoMap::kDefaultTempo, 0, 0, 0.0, 0.0};

// Formats 2 and 3 and any unknown number run at 30, so the rate is never 0 and can be divided by.
double FrameRateOf(LONG format) {
    switch (format) {
    case 0: return 24.0;
    case 1: return 25.0;
    case 4:
    case 5: return 29.97;
    default: return 30.0;
    }
}

// Keeps 29.97 as the whole number 2997, so frame conversions can stay in integers.
LONG FrameRateTimes100Of(LONG format) { return static_cast<LONG>(FrameRateOf(format) * 100.0); }
LONG RoundedFrameRateOf(LONG format) { return static_cast<LONG>(FrameRateOf(format) + 0.5); }
bool IsDropFrameOf(LONG format) { return format == 2 || format == 4; }

}  // namespace

LONGLONG SecondsToTime960(double seconds) {
    if (!(seconds > 0.0)) return 0;  // negative and NaN
    return TruncDouble(seconds * 960000000.0 + 0.5);
}

void MakeTempoEntry(TempoEntry* out, LONG tick, LONG tempo) {
    if (!out) return;
    *out = TempoEntry{tempo, tick, 0, 0.0, 0.0};
}

LONG TempoForMicros(DWORD micros) {
    if (micros == 0) return 0;
    // Microseconds per quarter note to hundredths of a BPM, rounded and held to 8.00 through
    // 1000.00: 500000 gives 6000000000 / 500000 = 12000, or 120.00 BPM.
    return static_cast<LONG>(std::clamp<LONGLONG>((6000000000LL + micros / 2) / micros, 800, 100000));
}

LONGLONG MicrosPerQuarter(LONG tempo) {
    if (tempo <= 0) return 0;
    return (6000000000LL + tempo / 2) / tempo;
}

DWORD FileMicrosInForce(const TempoEntry& e) {
    // The stored fileMicros counts only while it still rounds to the entry's tempo: 500001 stays
    // in force with tempo 12000, but once the tempo is edited to 13000 the result is 0.
    if (e.fileMicros <= 0 || e.fileMicros > 0xFFFFFF) return 0;
    const DWORD micros = static_cast<DWORD>(e.fileMicros);
    return TempoForMicros(micros) == e.tempo ? micros : 0;
}

DWORD MicrosPerQuarter32(DWORD tempo) {
    if (tempo == 0) return 0;
    // The rounded 6000000000 / tempo in 32-bit steps: that dividend does not fit, so half of it is
    // divided and doubled. The remainder decides what to add: tempo 7 gives q 428571428 and r 4,
    // and 16 lies between 7 and 21, so the result is 857142857.
    DWORD q = 3000000000u / tempo;
    ULONGLONG r = 3000000000u % tempo;
    if (4 * r < tempo) return 2 * q;
    if (4 * r < 3ull * tempo) return 2 * q + 1;
    return 2 * q + 2;
}

namespace {

// Ten-minute blocks of one numbering to the other: the position in the block moves by `step` for
// each threshold it reaches (the two skipped labels of each minute but the first).
LONG RenumberDropBlocks(LONG n, LONG fromBlock, LONG toBlock, const LONG (&thresholds)[9], LONG step) {
    LONG b = n / fromBlock;
    LONG r = n - fromBlock * b;
    LONG shift = 0;
    for (LONG t : thresholds)
        if (r >= t) shift += step;
    return Sat32(static_cast<Wide>(toBlock) * b + r + shift);
}

}  // namespace

LONG DropFramesToLabel(LONG frames) {
    // The first minute of a block has 1800 frames and the other nine 1798 each, hence the steps of
    // 1798. Frame 1800 reaches the first threshold and becomes label 1802, or 00:01:00:02.
    static const LONG kThresholds[9] = {1800, 3598, 5396, 7194, 8992, 10790, 12588, 14386, 16184};
    return RenumberDropBlocks(frames, 17982, 18000, kThresholds, 2);
}

LONG LabelToDropFrames(LONG label) {
    // Each threshold is the first label after a skipped pair. Label 1802 goes back to frame 1800;
    // the skipped labels 1800 and 1801 pass through unchanged, landing on the same frames as 1802
    // and 1803.
    static const LONG kThresholds[9] = {1802, 3602, 5402, 7202, 9002, 10802, 12602, 14402, 16202};
    return RenumberDropBlocks(label, 18000, 17982, kThresholds, -2);
}

// Cuts the text up in place: separators become zeros, so the caller's buffer must be writable and
// is changed. Runs of separators count as one, so 1::30 gives 1 hour and 30 minutes.
void ParseSmpteText(WCHAR* text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frames) {
    LONG* out[4] = {hours, minutes, seconds, frames};
    for (LONG* p : out)
        if (p) *p = 0;
    if (!text) return;
    auto isSeparator = [](WCHAR c) { return c == u':' || c == u' ' || c == u'|' || c == u'.'; };
    WCHAR* p = text;
    for (int field = 0; *p && field < 4;) {
        while (*p && isSeparator(*p)) *p++ = 0;
        if (!*p) break;
        WCHAR* token = p;
        while (*p && !isSeparator(*p)) ++p;
        size_t length = static_cast<size_t>(p - token);
        if (*p) *p++ = 0;
        // A token of six or more characters uses up its field but leaves the value 0.
        if (out[field] && length < 6) *out[field] = _wtoi(token);
        ++field;
    }
    if (hours && *hours > 23) *hours = 23;
}

LONG RefTimeToSamples(LONGLONG refTime, LONG rate, BOOL round) {
    if (refTime >= kRefTimeDay) return 0x7FFFFFFF;
    if (round) {
        double v = static_cast<double>(refTime) * static_cast<double>(rate) * 1e-7 + 0.5;
        if (v > 2147483647.0) return 0x7FFFFFFF;
        return Sat32(TruncDouble(v));
    }
    Wide v = static_cast<Wide>(rate) * refTime / 10000000;
    if (v >= (static_cast<Wide>(1) << 31)) return 0x7FFFFFFF;
    return Sat32(v);
}

LONGLONG SamplesToRefTime(LONGLONG samples, LONG rate) {
    if (rate == 0) return 0;
    // Truncates, so one sample at 48000 gives 208 units; the rounding form of RefTimeToSamples
    // brings that back to 1.
    return Sat64(static_cast<Wide>(samples) * 10000000 / rate);
}

// ---- Lifetime ------------------------------------------------------------------------------------

CTempoMap::CTempoMap(ITimeServer* timeServer, ISeqEngineTimeLink* engineLink)
    : COVKPersistObject(PERSIST_CTempoMap.Tag()),
      m_timeServer(timeServer),
      m_engineLink(engineLink ? engineLink : AbsentProjectServices().engineTime) {}

const CTempoMap::Table CTempoMap::kEmptyTable = {0, 3, 0, nullptr};

void CTempoMap::ReleaseTable(void* table) {
    if (table != &kEmptyTable) std::free(table);
}

CTempoMap::~CTempoMap() {
    std::free(m_entries);
    // A reader may still hold the last table, so it goes to grace::Retire with its release
    // function instead of being freed here. The working array is not shared with those readers and
    // can go at once.
    const Table* last = m_published.exchange(&kEmptyTable);
    grace::Retire(const_cast<Table*>(last), &ReleaseTable);
}

// Copies the working state into a fresh table for readers; edits to m_entries or the SMPTE
// settings stay unseen until this runs. When memory runs out the previous table and edition stay
// in force.
void CTempoMap::Publish() {
    // The table and its entries in one block.
    const size_t bytes = sizeof(Table) + sizeof(TempoEntry) * static_cast<size_t>(m_count > 0 ? m_count : 0);
    void* block = std::malloc(bytes);
    if (!block) return;
    // The entries start right behind the Table header, so one free releases both.
    TempoEntry* entries = reinterpret_cast<TempoEntry*>(static_cast<Table*>(block) + 1);
    if (m_count > 0) std::memcpy(entries, m_entries, sizeof(TempoEntry) * static_cast<size_t>(m_count));
    Table* next = new (block) Table{m_count, m_smpteFormat, m_smpteOffset, entries};
    grace::Publish(m_published, static_cast<const Table*>(next), &ReleaseTable);
    static std::atomic<uint64_t> editions{0};
    // The counter is shared by all maps, so no two publications carry the same edition. It is
    // stored after the table, with release order, so a reader that acquires the new edition also
    // finds a table at least that new.
    m_edition.store(editions.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_release);
}

CTempoMap* CreateTempoMap(ITimeServer* timeServer, ISeqEngineTimeLink* engineLink) {
    CTempoMap* map = new (std::nothrow) CTempoMap(timeServer, engineLink);
    if (!map) return nullptr;
    if (!map->SetCount(1)) {
        delete map;
        return nullptr;
    }
    // SetCount leaves new slots uninitialized, so the entry is filled in before the first Publish.
    map->m_entries[0] = kDefaultEntry;
    map->Publish();
    return map;
}

void DestroyTempoMap(CTempoMap* map) {
    if (!map) return;
    map->SetCount(0);
    delete map;
}

// Copies the working entries, SMPTE settings and presets, keeps the engine link and takes the
// given time server. The closing Recompute publishes the copy, with a null project so that no
// project or engine is told.
CTempoMap* CTempoMap::Clone(ITimeServer* timeServer) const {
    CTempoMap* map = new (std::nothrow) CTempoMap(timeServer, m_engineLink);
    if (!map) return nullptr;
    if (!map->SetCount(m_count)) {
        DestroyTempoMap(map);
        return nullptr;
    }
    if (m_count > 0) std::memcpy(map->m_entries, m_entries, sizeof(TempoEntry) * m_count);
    CopySmpteSettings(map);
    map->Recompute(nullptr, 0);
    return map;
}

// The time server and engine link stay with their maps. Both sides publish afterwards, since each
// published table still shows the contents swapped away.
void CTempoMap::SwapContents(CTempoMap& other) {
    std::swap(m_smpteFormat, other.m_smpteFormat);
    std::swap(m_smpteOffset, other.m_smpteOffset);
    std::swap(m_presetIndex, other.m_presetIndex);
    std::swap(m_presets, other.m_presets);
    std::swap(m_count, other.m_count);
    std::swap(m_entries, other.m_entries);
    Publish();
    other.Publish();
}

BOOL CTempoMap::IsDifferent(const CTempoMap& other) const {
    if (m_count != other.m_count) return TRUE;
    // Two empty maps count as equal whatever their SMPTE settings; the presets are not compared at
    // all.
    if (m_count == 0) return FALSE;
    if (m_smpteFormat != other.m_smpteFormat || m_smpteOffset != other.m_smpteOffset) return TRUE;
    return std::memcmp(m_entries, other.m_entries, sizeof(TempoEntry) * m_count) != 0 ? TRUE : FALSE;
}

// ---- Entries -------------------------------------------------------------------------------------

LONG CTempoMap::CPlayed::GetCount() const { return m_table->count; }

// Returns a copy, so the result outlives the table. An index outside the list is held to the
// nearest end, and an empty table yields the default tempo at tick 0.
TempoEntry CTempoMap::CPlayed::GetEntry(LONG i) const {
    const Table& t = *m_table;
    if (t.count <= 0) return kDefaultEntry;
    if (i < 0) i = 0;
    if (i >= t.count) i = t.count - 1;
    return t.entries[i];
}

LONG CTempoMap::CPlayed::FindEntryAtTicks(LONG ticks) const { return FindTicks(*m_table, ticks); }

LONG CTempoMap::GetCount() const {
    grace::CGraceRead in;
    return GetPlayed().GetCount();
}

TempoEntry CTempoMap::GetEntry(LONG i) const {
    grace::CGraceRead in;
    return GetPlayed().GetEntry(i);
}

// Resizes the working array only: it neither fills new slots nor publishes. A failed growth
// returns FALSE with the array unchanged.
BOOL CTempoMap::SetCount(LONG n) {
    if (n < 1) {
        std::free(m_entries);
        m_entries = nullptr;
        m_count = 0;
        return TRUE;
    }
    void* block = std::realloc(m_entries, sizeof(TempoEntry) * static_cast<size_t>(n));
    if (!block) {
        if (n > m_count) return FALSE;
        m_count = n;  // a shrink that could not move keeps the larger block
        return TRUE;
    }
    m_entries = static_cast<TempoEntry*>(block);
    m_count = n;
    return TRUE;
}

LONG CTempoMap::FindTicks(const Table& t, LONG ticks) {
    return FindLast(t.entries, t.count, [](const TempoEntry& e) { return e.tick; }, ticks);
}

LONG CTempoMap::FindTime(const Table& t, LONGLONG time960) {
    return FindLast(t.entries, t.count, [](const TempoEntry& e) { return e.time960; }, time960);
}

LONG CTempoMap::FindFrame(const Table& t, LONG frame) {
    LONGLONG f = static_cast<LONGLONG>(frame) - t.smpteOffset;
    if (f < 0) f = 0;
    LONGLONG r = FrameRateTimes100Of(t.smpteFormat);
    // Turns the frame into its start time, rounded: at 25 frames a second, frame 25 gives 25 x
    // 96000000000 / 2500 = 960000000, one second.
    return FindTime(t, Sat64(Div(static_cast<Wide>(f) * kFrameScale + r / 2, r)));
}

LONG CTempoMap::FindEntryAtTicks(LONG ticks) const {
    grace::CGraceRead in;
    return FindTicks(*m_published.load(std::memory_order_acquire), ticks);
}

LONG CTempoMap::FindEntryAtTime(LONGLONG time960) const {
    grace::CGraceRead in;
    return FindTime(*m_published.load(std::memory_order_acquire), time960);
}

LONG CTempoMap::FindEntryAtTicksNear(LONG ticks, LONG hint) const {
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    // The hint is used only if the tick lies from its entry up to the next one, the same entry the
    // full search would find; a stale or out-of-range hint costs only that search.
    if (hint >= 0 && hint < t.count && t.entries[hint].tick <= ticks &&
        (hint + 1 == t.count || ticks < t.entries[hint + 1].tick))
        return hint;
    return FindTicks(t, ticks);
}

LONG CTempoMap::FindEntryAtTimeNear(LONGLONG time960, LONG hint) const {
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    if (hint >= 0 && hint < t.count && t.entries[hint].time960 <= time960 &&
        (hint + 1 == t.count || time960 < t.entries[hint + 1].time960))
        return hint;
    return FindTime(t, time960);
}

LONG CTempoMap::FindEntryAtSeconds(double seconds) const { return FindEntryAtTime(SecondsToTime960(seconds)); }

LONG CTempoMap::FindEntryAtFrame(LONG frame) const {
    grace::CGraceRead in;
    return FindFrame(*m_published.load(std::memory_order_acquire), frame);
}

// Replaces the entry at the same tick or inserts one in tick order. The argument must not refer
// into m_entries, because SetCount can move that block.
BOOL CTempoMap::SetTempoEntry(CBaseSeqCont* project, const TempoEntry& entry, LONG* outIndex) {
    if (!IsValidEntry(entry)) return FALSE;
    LONG i;
    if (m_count == 0) {
        if (!SetCount(1)) return FALSE;
        i = 0;
    } else {
        i = FindTicks(Draft(), entry.tick);
        if (m_entries[i].tick != entry.tick) {
            // With entries at 0 and 960, a new tick 480 finds index 0 and goes in at 1; the entry
            // at 960 moves up.
            LONG at = m_entries[i].tick < entry.tick ? i + 1 : i;
            LONG oldCount = m_count;
            if (!SetCount(m_count + 1)) return FALSE;
            std::memmove(m_entries + at + 1, m_entries + at, sizeof(TempoEntry) * (oldCount - at));
            i = at;
        }
    }
    m_entries[i] = entry;
    // Entries before i keep their times. In a map that was empty this also moves the entry to tick
    // 0.
    Recompute(project, i);
    NotifyTempoChange(i);
    if (outIndex) *outIndex = i;
    return TRUE;
}

BOOL CTempoMap::ReplaceEntryAt(LONG i, const TempoEntry& entry, CBaseSeqCont* project) {
    if (i < 0 || i >= m_count || !IsValidEntry(entry)) return FALSE;
    // The binary searches need the ticks in order, and entry 0 stays at tick 0.
    if (i == 0 && entry.tick != 0) return FALSE;
    // A changed tick may not pass its neighbours; an equal tick is accepted, and the searches then
    // find the later entry.
    if (i > 0 && entry.tick < m_entries[i - 1].tick) return FALSE;
    if (i + 1 < m_count && entry.tick > m_entries[i + 1].tick) return FALSE;
    m_entries[i] = entry;
    // Recomputed even without a project: the start times are what every search relies on.
    Recompute(project, i);
    NotifyTempoChange(i);
    return TRUE;
}

BOOL CTempoMap::DeleteEntryAt(CBaseSeqCont* project, LONG i) {
    if (i < 1 || i >= m_count) return FALSE;
    std::memmove(m_entries + i, m_entries + i + 1, sizeof(TempoEntry) * (m_count - i - 1));
    SetCount(m_count - 1);
    // The entry now at i follows a different one, so times are rebuilt from there.
    Recompute(project, i);
    return TRUE;
}

// Replaces the entries between the two ticks, both included, by the series. The merge is built
// aside and takes the map's place only when complete, so running out of memory leaves a non-empty
// map unchanged.
BOOL CTempoMap::ReplaceRange(CBaseSeqCont* project, LONG from, LONG thru, const TempoEntry* series, LONG count) {
    if (count < 0 || (count > 0 && !series)) return FALSE;
    for (LONG k = 0; k < count; ++k)
        if (!IsValidEntry(series[k])) return FALSE;
    if (m_count == 0) {
        // The first entry set into an empty map becomes the one at tick 0, whatever its tick:
        // entry by entry, as SetTempoEntry does it.
        for (LONG k = 0; k < count; ++k) {
            LONG index = -1;
            if (!SetTempoEntry(project, series[k], &index)) return FALSE;
        }
        return TRUE;
    }
    // The series in tick order, the last of equal ticks winning as it would set in turn.
    std::vector<TempoEntry> made;
    std::vector<TempoEntry> merged;
    try {
        made.assign(series, series + count);
        std::stable_sort(made.begin(), made.end(), [](const TempoEntry& a, const TempoEntry& b) { return a.tick < b.tick; });
        size_t kept = 0;
        for (size_t k = 0; k < made.size(); ++k) {
            if (kept > 0 && made[kept - 1].tick == made[k].tick) --kept;
            made[kept++] = made[k];
        }
        made.resize(kept);
        merged.reserve(static_cast<size_t>(m_count) + made.size());
        size_t next = 0;
        for (LONG i = 0; i < m_count; ++i) {
            const TempoEntry& e = m_entries[i];
            // Entry 0 survives the range, though a series entry at tick 0 still replaces it. With
            // entries 0, 960, 1920, 2880, the range 960 to 1920 and a series at 1440, the result
            // is 0, 1440, 2880.
            if (i > 0 && e.tick >= from && LONGLONG(e.tick) < LONGLONG(thru) + 1) continue;
            while (next < made.size() && made[next].tick < e.tick) merged.push_back(made[next++]);
            if (next < made.size() && made[next].tick == e.tick) merged.push_back(made[next++]);
            else merged.push_back(e);
        }
        while (next < made.size()) merged.push_back(made[next++]);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    // The block comes from malloc because SetCount later hands it to realloc or free.
    void* block = std::malloc(sizeof(TempoEntry) * merged.size());
    if (!block) return FALSE;
    std::memcpy(block, merged.data(), sizeof(TempoEntry) * merged.size());
    std::free(m_entries);
    m_entries = static_cast<TempoEntry*>(block);
    m_count = static_cast<LONG>(merged.size());
    Recompute(project, 0);
    for (const TempoEntry& e : made) NotifyTempoChange(FindTicks(Draft(), e.tick));
    return TRUE;
}

// The given tick is ignored: the one remaining entry always starts at 0.
BOOL CTempoMap::ResetToEntry(CBaseSeqCont* project, const TempoEntry& entry) {
    if (entry.tempo <= 0) return FALSE;
    if (m_count > 1) SetCount(1);
    TempoEntry e = entry;
    e.tick = 0;
    return SetTempoEntry(project, e, nullptr);
}

double CTempoMap::GetMinTempo() const {
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    LONG lowest = 100000;
    for (LONG i = 0; i < t.count; ++i)
        if (t.entries[i].tempo < lowest) lowest = t.entries[i].tempo;
    return lowest * 0.01;
}

// Rebuilds the start times from the given index on, each from the one before it, so the times
// ahead of that index must already be right. Pass 0 when ticks or tempos have changed in several
// places.
void CTempoMap::Recompute(CBaseSeqCont* project, LONG from) {
    if (m_count > 0) {
        if (from <= 0) {
            m_entries[0].tick = 0;
            m_entries[0].time960 = 0;
            m_entries[0].seconds = 0.0;
            m_entries[0].micros = 0.0;
            from = 1;
        }
        for (LONG i = from; i < m_count; ++i) {
            const TempoEntry& prev = m_entries[i - 1];
            TempoEntry& e = m_entries[i];
            // The span runs at the previous entry's tempo: 960 ticks at 12000 are 500000 x 960 =
            // 480000000 units, or half a second.
            Wide span = static_cast<Wide>(MicrosPerQuarter(prev.tempo)) * (static_cast<LONGLONG>(e.tick) - prev.tick);
            e.time960 = Sat64(prev.time960 + span);
            e.seconds = static_cast<double>(e.time960) * 1.0416666666666667e-9;
            e.micros = static_cast<double>(e.time960) * 0.0010416666666666667;
        }
    }
    // Published before the project and the engine are told, so that code they run finds the new
    // times.
    Publish();
    if (project) {
        project->InvalidateTimes();
        m_engineLink->RefreshRegionTimes(project);
    }
}

// Passes the tempo of entry i on only when the sequencer is busy, the engine uses this map's time
// server, its play state is 0 and its present position falls under entry i. A change elsewhere in
// the map does not affect that position.
void CTempoMap::NotifyTempoChange(LONG i) {
    if (i < 0 || i >= m_count) return;
    ISeqEngineTimeLink* link = m_engineLink;
    if (!link->IsSequencerBusy()) return;
    if (!m_timeServer || link->GetEngineTimeServer() != m_timeServer) return;
    if (link->GetEnginePlayState() != 0) return;
    if (FindTicks(Draft(), link->GetEngineNowTicks()) != i) return;
    link->SetCoreTempo(m_entries[i].tempo);
}

// ---- Ranges --------------------------------------------------------------------------------------

BOOL CTempoMap::CopyRange(CBaseSeqCont* project, CTempoMap* destination, LONG from, LONG to, LONG* outCopied) {
    if (outCopied) *outCopied = 0;
    if (!destination || destination == this) return FALSE;
    CopySmpteSettings(destination);
    BOOL ok = TRUE;
    BOOL copied = FALSE;
    for (LONG i = FindTicks(Draft(), from); i < m_count && m_entries[i].tick <= to; ++i) {
        TempoEntry e = m_entries[i];
        e.tick = e.tick < from ? 0 : e.tick - from;
        if (!destination->SetTempoEntry(nullptr, e, nullptr)) {
            ok = FALSE;
            break;
        }
        if (m_entries[i].tick >= from) copied = TRUE;
    }
    destination->Recompute(project, 0);
    if (outCopied) *outCopied = ok && copied ? 1 : 0;
    return ok;
}

// Unlike CopyRange this excludes the end tick, and the destination may be null for a plain delete.
// With entries at 0, 1440 and 2880, cutting 960 to 1920 removes 1440, and closing the gap moves
// 2880 to 1920.
BOOL CTempoMap::CutRange(CBaseSeqCont* project, CTempoMap* destination, LONG from, LONG to, BOOL closeGap,
                         LONG* outCopied) {
    if (outCopied) *outCopied = 0;
    if (from == to) return TRUE;
    if (from > to || destination == this) return FALSE;
    BOOL copied = FALSE;
    LONG i = FindTicks(Draft(), from);
    while (i < m_count && m_entries[i].tick < to) {
        if (destination) {
            TempoEntry e = m_entries[i];
            e.tick = e.tick < from ? 0 : e.tick - from;
            if (!destination->SetTempoEntry(nullptr, e, nullptr)) {
                Recompute(project, 0);
                destination->Recompute(nullptr, 0);
                return FALSE;
            }
            if (m_entries[i].tick >= from) copied = TRUE;
        }
        // An entry before the range still rules the ticks ahead of it, and entry 0 has to stay.
        // After a delete the next entry slides into i, so i does not advance.
        if (m_entries[i].tick < from || i == 0)
            ++i;
        else
            DeleteEntryAt(nullptr, i);
    }
    if (closeGap)
        for (LONG j = i; j < m_count; ++j)
            m_entries[j].tick = ClampTick(static_cast<LONGLONG>(m_entries[j].tick) + from - to);
    Recompute(project, 0);
    if (destination) destination->Recompute(nullptr, 0);
    if (outCopied) *outCopied = copied ? 1 : 0;
    return TRUE;
}

BOOL CTempoMap::ShiftFrom(CBaseSeqCont* project, LONG tick, LONG count, LONG unit) {
    LONGLONG delta = static_cast<LONGLONG>(count) * unit;
    if (delta < 0) return FALSE;  // a shift back could pass earlier entries
    // Starts at 1, so entry 0 stays at tick 0 even when the given tick is 0 or less.
    for (LONG i = 1; i < m_count; ++i)
        if (m_entries[i].tick >= tick) m_entries[i].tick = ClampTick(m_entries[i].tick + delta);
    Recompute(project, 0);
    return TRUE;
}

// Writes count copies of the source, period ticks apart, either over the existing entries or after
// moving them up. With at 1920, count 2 and period 960, a source entry at tick 0 lands at 1920 and
// 2880.
BOOL CTempoMap::PasteRange(CBaseSeqCont* project, const CTempoMap* source, LONG at, LONG count, LONG period,
                           BOOL insert) {
    if (!source || source == this) return FALSE;
    LONGLONG span = static_cast<LONGLONG>(count) * period;
    if (count < 0 || span < 0) return FALSE;
    LONG index = 1;
    while (index < m_count && m_entries[index].tick < at) ++index;
    if (!insert) {
        while (index < m_count && m_entries[index].tick <= at + span) DeleteEntryAt(nullptr, index);
    } else {
        // Ticks move here without new start times; SetTempoEntry searches by tick, and the
        // Recompute at the end sets the times right.
        for (LONG j = index; j < m_count; ++j) m_entries[j].tick = ClampTick(m_entries[j].tick + span);
    }
    BOOL result = TRUE;
    for (LONG k = 0; k < count && result; ++k) {
        for (LONG s = 0; s < source->m_count; ++s) {
            TempoEntry e = source->m_entries[s];
            e.tick = ClampTick(static_cast<LONGLONG>(e.tick) + at + static_cast<LONGLONG>(k) * period);
            result = SetTempoEntry(nullptr, e, nullptr);
            if (!result) break;
        }
    }
    Recompute(project, 0);
    return result;
}

// ---- Conversions ---------------------------------------------------------------------------------

LONG CTempoMap::OwnerRate(LONG rate) const {
    // Rate 0 asks for the time server's rate; without a server the rate stays 0, which callers
    // must expect.
    if (rate != 0) return rate;
    return m_timeServer ? m_timeServer->GetSampleRate() : 0;
}

LONGLONG CTempoMap::TimeAt(const Table& t, LONG ticks) {
    if (t.count <= 0) return 0;
    const TempoEntry& e = t.entries[FindTicks(t, ticks)];
    // Runs on from the entry at its own tempo, so a tick past the last entry needs no special case
    // and a negative tick gives a negative time.
    return Sat64(e.time960 + static_cast<Wide>(MicrosPerQuarter(e.tempo)) * (static_cast<LONGLONG>(ticks) - e.tick));
}

LONG CTempoMap::TicksToSamples(LONG ticks, LONG rate) const {
    grace::CGraceRead in;
    return TicksToSamples(GetPlayed(), ticks, rate);
}

LONG CTempoMap::TicksToSamples(const CPlayed& played, LONG ticks, LONG rate) const {
    LONG r = OwnerRate(rate);
    const LONGLONG time960 = TimeAt(*played.m_table, ticks);
    // Adding half the divisor rounds to the nearest sample: tick 480 at tempo 12000 is 240000000
    // units, which at rate 48000 is sample 12000.
    Wide samples = Div(static_cast<Wide>(time960) * r + kTime960PerSecond / 2, kTime960PerSecond);
    // A time before zero is before the first sample, not the last.
    if (samples < 0) return 0;
    if (samples > 0x7FFFFFFF) return 0x7FFFFFFF;
    return static_cast<LONG>(samples);
}

LONG CTempoMap::SamplesToTicks(LONG* out, LONGLONG samples, LONG rate) const {
    LONG r = OwnerRate(rate);
    LONG ticks = 0;
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    if (r > 0 && t.count > 0) {
        // The double only picks the entry; the tick itself comes from exact integers below.
        const TempoEntry& e = t.entries[FindTime(t, SecondsToTime960(static_cast<double>(samples) / r))];
        Wide d = static_cast<Wide>(MicrosPerQuarter(e.tempo)) * r;
        // The quotient n / d is the distance past the entry in ticks: 12000 samples at 48000 and
        // tempo 12000 give 11520000000000 / 24000000000 = 480.
        Wide n = static_cast<Wide>(samples) * kTime960PerSecond - static_cast<Wide>(e.time960) * r;
        ticks = Sat32(e.tick + Div(n + d / 2, d));
    }
    if (out) *out = ticks;
    return ticks;
}

LONGLONG CTempoMap::TicksToRefTime(LONG ticks) const { return SamplesToRefTime(TicksToSamples(ticks, 0)); }

LONG CTempoMap::RefTimeToTicks(LONG* out, LONGLONG refTime) const {
    return SamplesToTicks(out, RefTimeToSamples(refTime), 0);
}

LONG CTempoMap::RefTimeToSamples(LONGLONG refTime) const { return ::RefTimeToSamples(refTime, OwnerRate(0), TRUE); }

LONGLONG CTempoMap::SamplesToRefTime(LONGLONG samples) const { return ::SamplesToRefTime(samples, OwnerRate(0)); }

LONG CTempoMap::TicksToSmpteFrames(LONG ticks, LONG mode) const {
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    Wide n = static_cast<Wide>(TimeAt(t, ticks)) * FrameRateTimes100Of(t.smpteFormat);
    Wide frames;
    // Mode 1 rounds to the nearest frame, 2 rounds up, and others drop the fraction;
    // SmpteFramesToTicks uses the same modes.
    switch (mode) {
    case 1: frames = Div(n + kFrameScale / 2, kFrameScale); break;
    case 2: frames = Div(n + kFrameScale - 1, kFrameScale); break;
    default: frames = Div(n, kFrameScale); break;
    }
    return Sat32(t.smpteOffset + frames);
}

LONG CTempoMap::SmpteFramesToTicks(LONG frame, LONG mode) const {
    grace::CGraceRead in;
    const Table& t = *m_published.load(std::memory_order_acquire);
    if (t.count <= 0) return 0;
    const LONGLONG r = FrameRateTimes100Of(t.smpteFormat);
    LONGLONG f;
    if (frame >= t.smpteOffset) {
        f = static_cast<LONGLONG>(frame) - t.smpteOffset;
    } else {
        // Before the offset: past midnight, after the last frame of the day.
        LONG last = SmpteToFramesIn(t, 23, 59, 59, RoundedFrameRateOf(t.smpteFormat) - 1, FALSE);
        // At 30 frames a second with an offset of 108000, frame 0 gives 2591999 - 108000 + 0 + 1 =
        // 2484000, which is 23 hours after the offset.
        f = (static_cast<LONGLONG>(last) - t.smpteOffset) + frame + 1;
    }
    // The entry in effect at the frame's own time (also past midnight).
    const TempoEntry& e = t.entries[FindTime(t, Sat64(Div(static_cast<Wide>(f) * kFrameScale + r / 2, r)))];
    Wide d = static_cast<Wide>(r) * MicrosPerQuarter(e.tempo);
    // Both n and d carry the factor r, the rate times 100, so 29.97 needs no fraction. At 30
    // frames a second and tempo 12000, 15 frames from the start give 1440000000000 / 1500000000 =
    // 960 ticks.
    Wide n = static_cast<Wide>(f) * kFrameScale - static_cast<Wide>(r) * e.time960;
    Wide q;
    switch (mode) {
    case 1: q = Div(n + d / 2, d); break;
    case 2: q = Div(n + d - 1, d); break;
    default: q = Div(n, d); break;
    }
    return Sat32(e.tick + q);
}

LONGLONG CTempoMap::RefTimeToFrames(LONGLONG refTime) const {
    // A plain duration: the SMPTE offset plays no part here or in the next three conversions.
    return TruncDouble(GetSmpteFrameRate() * static_cast<double>(refTime) * 1e-7 + 0.5);
}

LONGLONG CTempoMap::FramesToRefTime(LONGLONG frames) const {
    return TruncDouble(static_cast<double>(Sat64(static_cast<Wide>(frames) * 10000000)) / GetSmpteFrameRate());
}

LONGLONG CTempoMap::SamplesToFrames(LONGLONG samples) const {
    LONG rate = OwnerRate(0);
    if (rate <= 0) return 0;
    return TruncDouble(GetSmpteFrameRate() / rate * static_cast<double>(samples) + 0.5);
}

LONGLONG CTempoMap::FramesToSamples(LONGLONG frames) const {
    return TruncDouble(OwnerRate(0) / GetSmpteFrameRate() * static_cast<double>(frames));
}

void CTempoMap::FramesToSmpte(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) const {
    LONG r = GetRoundedFrameRate();
    // In drop-frame formats the count becomes a label number first, after which the same division
    // serves both kinds: frame 1800 reads 00:01:00:02.
    if (IsDropFrame()) frames = DropFramesToLabel(frames);
    if (frame) *frame = frames % r;
    if (seconds) *seconds = frames / r % 60;
    if (minutes) *minutes = frames / r / 60 % 60;
    if (hours) *hours = frames / r / 3600 % 24;
}

// Takes the table as an argument so that SmpteFramesToTicks finishes on the one it started with.
LONG CTempoMap::SmpteToFramesIn(const Table& t, LONG hours, LONG minutes, LONG seconds, LONG frame,
                                 BOOL clampToOffset) {
    LONG r = RoundedFrameRateOf(t.smpteFormat);
    LONG n = Sat32(static_cast<Wide>(r) * ((static_cast<Wide>(hours) * 60 + minutes) * 60 + seconds) + frame);
    if (IsDropFrameOf(t.smpteFormat)) n = LabelToDropFrames(n);
    if (clampToOffset && n < t.smpteOffset) return t.smpteOffset;
    return n;
}

LONG CTempoMap::SmpteToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) const {
    grace::CGraceRead in;
    return SmpteToFramesIn(*m_published.load(std::memory_order_acquire), hours, minutes, seconds, frame,
                           clampToOffset);
}

int CTempoMap::FormatSmpte(LONG ticks, CString* text) const {
    if (!text) return 0;
    // At 30 frames a second, a count of -30 plus a day of 2592000 gives 2591970, shown as
    // 23:59:59:00.
    LONG frames = TicksToSmpteFrames(ticks, 1);
    // A time before the offset shows on the clock of the day before, not as a negative number.
    if (frames < 0) frames += SmpteToFrames(24, 0, 0, 0, FALSE);
    LONG h, m, s, f;
    FramesToSmpte(frames, &h, &m, &s, &f);
    text->Format(u"%02u:%02u:%02u:%02u", static_cast<UINT>(h), static_cast<UINT>(m), static_cast<UINT>(s),
                 static_cast<UINT>(f));
    return text->GetLength();
}

void CTempoMap::SmpteTextToMbt(WCHAR* text, LONG* measure, LONG* beat, LONG* tick) const {
    LONG h, m, s, f;
    ParseSmpteText(text, &h, &m, &s, &f);
    // Not held to the offset, so an earlier time is taken as past midnight by SmpteFramesToTicks.
    LONG ticks = SmpteFramesToTicks(SmpteToFrames(h, m, s, f, FALSE), 1);
    CMeterMap* meter = m_timeServer ? m_timeServer->GetMeterMap() : nullptr;
    if (meter) {
        meter->TicksToMbt(ticks, measure, beat, tick);
        return;
    }
    if (measure) *measure = 1;
    if (beat) *beat = 1;
    if (tick) *tick = 0;
}

// ---- SMPTE settings and presets ------------------------------------------------------------------

LONG CTempoMap::GetSmpteFormat() const {
    grace::CGraceRead in;
    return m_published.load(std::memory_order_acquire)->smpteFormat;
}

LONG CTempoMap::GetSmpteOffset() const {
    grace::CGraceRead in;
    return m_published.load(std::memory_order_acquire)->smpteOffset;
}

void CTempoMap::SetSmpteFormat(LONG format) {
    // Start times do not depend on the format, so publishing is enough and no Recompute is needed.
    m_smpteFormat = format;
    Publish();
}

void CTempoMap::SetSmpteOffset(LONG frames) {
    m_smpteOffset = frames;
    Publish();
}

double CTempoMap::GetSmpteFrameRate() const { return FrameRateOf(GetSmpteFormat()); }

LONG CTempoMap::GetRoundedFrameRate() const { return RoundedFrameRateOf(GetSmpteFormat()); }

BOOL CTempoMap::IsDropFrame() const { return IsDropFrameOf(GetSmpteFormat()) ? TRUE : FALSE; }

BYTE CTempoMap::GetSmpteRateCode() const {
    // The code sits in bits 5 and 6. The 29.97 formats share the codes of the 30 ones: 4 with 2
    // when drop-frame, 5 with 3 otherwise.
    switch (GetSmpteFormat()) {
    case 0: return 0x00;
    case 1: return 0x20;
    case 2:
    case 4: return 0x40;
    default: return 0x60;
    }
}

void CTempoMap::CopySmpteSettings(CTempoMap* destination) const {
    if (!destination) return;
    destination->m_smpteFormat = m_smpteFormat;
    destination->m_smpteOffset = m_smpteOffset;
    destination->m_presetIndex = m_presetIndex;
    std::memcpy(destination->m_presets, m_presets, sizeof m_presets);
    destination->Publish();
}

// Gives the engine the selected preset, not necessarily the one SetPreset has just changed.
// Nothing happens without a time server.
void CTempoMap::HandPresetToEngine() {
    ISeqEngineTimeLink* link = m_engineLink;
    if (!m_timeServer || m_presetIndex < 0 || m_presetIndex >= kPresetCount) return;
    link->SetTimerPreset(m_timeServer, m_presets[m_presetIndex]);
}

BOOL CTempoMap::SetPreset(LONG i, LONG value) {
    if (i < 0 || i >= kPresetCount) return FALSE;
    m_presets[i] = value;
    HandPresetToEngine();
    return TRUE;
}

BOOL CTempoMap::SelectPreset(LONG i) {
    if (i < 0 || i >= kPresetCount) return FALSE;
    m_presetIndex = i;
    HandPresetToEngine();
    return TRUE;
}

// ---- Persistence ---------------------------------------------------------------------------------

HRESULT CTempoMap::SerializeEntries(CPersistArchive* ar, BOOL scaled) {
    HRESULT hr;
    if (ar->IsStoring()) {
        LONG highest = 0;
        for (LONG i = 0; i < m_count; ++i)
            if (m_entries[i].tempo > highest) highest = m_entries[i].tempo;
        DWORD n = static_cast<DWORD>(m_count);
        if (FAILED(hr = ar->SerializeDWord(&n))) return hr;
        for (LONG i = 0; i < m_count; ++i) {
            LONG tempo = m_entries[i].tempo;
            // Old readers know tempos up to 250.00 BPM; never scale one down to 0.
            if (scaled && highest > 25000) {
                // One factor serves all entries, so their ratios are kept up to rounding: with a
                // highest tempo of 50000, 12000 is written as 6000.
                tempo = MulDivRound(tempo, 25000, highest);
                if (tempo < 1) tempo = 1;
            }
            LONG tick = m_entries[i].tick;
            if (FAILED(hr = ar->SerializeDWord(&tempo)) || FAILED(hr = ar->SerializeDWord(&tick))) return hr;
        }
        return S_OK;
    }
    DWORD n = 0;
    if (FAILED(hr = ar->SerializeDWord(&n))) return hr;
    if (FAILED(hr = ar->CheckRemaining(n, 8))) return hr;
    // Read and checked in full before the map changes: a damaged chunk leaves it as it was.
    std::vector<TempoEntry> read;
    try {
        read.reserve(n);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < n; ++i) {
        TempoEntry e = kDefaultEntry;
        if (FAILED(hr = ar->SerializeDWord(&e.tempo)) || FAILED(hr = ar->SerializeDWord(&e.tick))) return hr;
        if (!IsValidEntry(e)) return STG_E_DOCFILECORRUPT;
        read.push_back(e);
    }
    // Works on a clone so that a failure part way leaves this map alone. Records are laid over the
    // entries already present, one at the same tick replacing the old one.
    CTempoMap* scratch = Clone(m_timeServer);
    if (!scratch) return E_OUTOFMEMORY;
    for (const TempoEntry& e : read) {
        if (!scratch->SetTempoEntry(nullptr, e, nullptr)) {
            DestroyTempoMap(scratch);
            return E_OUTOFMEMORY;
        }
    }
    SwapContents(*scratch);
    DestroyTempoMap(scratch);
    return S_OK;
}

STDMETHODIMP CTempoMap::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    HRESULT hr;
    switch (PersistTagVersion(tag)) {
    case 0: {
        LONG format = m_smpteFormat;
        if (ar->IsStoring()) {
            // Version 0 writes the 29.97 formats as the 30 ones with the same drop-frame rule;
            // version 1 stores the format number unchanged.
            if (format == 4) format = 2;
            if (format == 5) format = 3;
        }
        LONG offset = m_smpteOffset, index = m_presetIndex;
        LONG presets[kPresetCount] = {m_presets[0], m_presets[1], m_presets[2]};
        if (FAILED(hr = ar->SerializeDWord(&format)) || FAILED(hr = ar->SerializeDWord(&offset)) ||
            FAILED(hr = ar->SerializeDWord(&index)))
            return hr;
        for (LONG& p : presets)
            if (FAILED(hr = ar->SerializeDWord(&p))) return hr;
        if (!ar->IsStoring()) {
            if (index < 0 || index >= kPresetCount) index = 1;  // a damaged selection takes the default
            // The entries of this chunk replace those of a default map.
            CTempoMap* fresh = CreateTempoMap(m_timeServer, m_engineLink);
            if (!fresh) return E_OUTOFMEMORY;
            // From here fresh holds the old contents. A failure swaps them back; success destroys
            // them with fresh.
            SwapContents(*fresh);
            hr = SerializeEntries(ar, TRUE);
            if (FAILED(hr)) {
                SwapContents(*fresh);
                DestroyTempoMap(fresh);
                return hr;
            }
            DestroyTempoMap(fresh);
            // The swap brought in the default map's settings, so the ones read go in after the
            // entries and need their own Publish.
            m_smpteFormat = format;
            m_smpteOffset = offset;
            m_presetIndex = index;
            std::memcpy(m_presets, presets, sizeof m_presets);
            Publish();
            return S_OK;
        }
        return SerializeEntries(ar, TRUE);
    }
    case 1: {
        LONG format = m_smpteFormat;
        if (FAILED(hr = ar->SerializeDWord(&format))) return hr;
        if (!ar->IsStoring()) SetSmpteFormat(format);
        return S_OK;
    }
    case 2:
        return SerializeEntries(ar, FALSE);
    default:
        return static_cast<HRESULT>(0x8CA20008);
    }
}
