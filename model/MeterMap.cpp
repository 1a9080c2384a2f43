/*
 * Keeps the list of meter and key changes by measure and converts between ticks and measure, beat
 * and tick. The measures are the source data: Recompute derives each entry's start tick and
 * lengths from the entry before it, so a change of a measure or meter must be followed by
 * Recompute before positions are converted. Edits work on m_entries, while the functions with
 * Played in their names read a separate copy that PublishPlayed replaces as a whole. Entry 0
 * stands at measure 1, tick 0 after a full Recompute, and the deleting functions leave it in
 * place, so later entries have a base to count from.
 */
#include "model/MeterMap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win/GracePeriod.h"
#include "foundation/MathUtil.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "foundation/props/PitchStr.h"
#include "model/PlayPositionCache.h"
#include "model/TimeInterfaces.h"
#include "platform/mfc/String.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONG kInternalPpq = 960;
constexpr size_t kStoredEntrySize = 7;  // u32 measure and three bytes

// Limits a 64-bit result to the LONG range instead of letting it wrap.
LONG Clamp32(LONGLONG v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// Four beats of unit 2 from measure 1: 960 ticks a beat and 3840 a measure. GetEntry also returns
// it for an empty map.
const MeterEntry kDefaultEntry = {1, 4, 2, 0, 0, 960, 3840};

void ComputeLengths(MeterEntry* e) {
    // The beat unit is a power of two, so unit 2 is a quarter and unit 3 an eighth, half as long.
    // The mask keeps the shift count within 0..31, where the shift is defined.
    e->ticksPerBeat = CMeterMap::kTicksPerWhole >> (e->beatUnit & 31);
    e->ticksPerMeasure = e->beats * e->ticksPerBeat;
}

// Start of the entry following prev at measure, in 64 bits.
LONGLONG StartAfter(const MeterEntry& prev, LONG measure) {
    // With prev at measure 1, tick 0 and 3840 ticks a measure, measure 5 starts at 4 x 3840 =
    // 15360. The 64-bit result lets callers test for a start beyond the LONG range before they
    // narrow it.
    return static_cast<LONGLONG>(measure - static_cast<LONGLONG>(prev.measure)) * prev.ticksPerMeasure + prev.tick;
}

// Index of the last entry whose key is at or before value; 0 when the value lies before entry 0.
template <class Key>
LONG FindLast(const MeterEntry* entries, LONG count, LONG value, Key key) {
    // The entries must be in ascending order of the key. An empty list also gives 0, so callers
    // check the count before they use the index.
    if (count <= 0) return 0;
    // Values at or past the last entry are answered without a search.
    if (key(entries[count - 1]) <= value) return count - 1;
    LONG low = 0, high = count - 1;  // key(high) > value
    if (key(entries[0]) > value) return 0;
    // Throughout the loop key(low) <= value < key(high), so when the two are neighbours, low is
    // the answer.
    while (high - low > 1) {
        LONG mid = low + (high - low) / 2;
        if (key(entries[mid]) <= value)
            low = mid;
        else
            high = mid;
    }
    return low;
}

LONG MeasureOf(const MeterEntry& e) { return e.measure; }
LONG TickOf(const MeterEntry& e) { return e.tick; }

}  // namespace

// ---- Entry record and byte fields ------------------------------------------------------------

HRESULT SerializeByteField(CPersistArchive* archive, LONG* field) {
    BYTE b = static_cast<BYTE>(*field);
    HRESULT hr = archive->SerializeBytes(1, &b);
    // The field changes only after a successful load; storing leaves it alone.
    if (SUCCEEDED(hr) && !archive->IsStoring()) *field = b;
    return hr;
}

HRESULT SerializeSignedByteField(CPersistArchive* archive, LONG* field) {
    BYTE b = static_cast<BYTE>(*field);
    HRESULT hr = archive->SerializeBytes(1, &b);
    // The cast brings the sign back: -3 is stored as 253 and must not be read as a positive key.
    if (SUCCEEDED(hr) && !archive->IsStoring()) *field = static_cast<signed char>(b);
    return hr;
}

// Start tick and lengths are not stored, since they follow from these four fields. The fields take
// 4 + 1 + 1 + 1 bytes, which kStoredEntrySize must match.
HRESULT MeterEntry::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    HRESULT hr = archive->SerializeDWord(&measure);
    if (SUCCEEDED(hr)) hr = SerializeByteField(archive, &beats);
    if (SUCCEEDED(hr)) hr = SerializeByteField(archive, &beatUnit);
    if (SUCCEEDED(hr)) hr = SerializeSignedByteField(archive, &key);
    return hr;
}

// ---- Key names and M:B:T text ----------------------------------------------------------------

BOOL GetKeySignatureName(LONG key, WCHAR* buffer, int size) { return CPitchStr::LoadKeyName(key, buffer, size); }

BOOL ParseMbt(const WCHAR* text, LONG timebase, LONG* measure, LONG* beat, LONG* tick) {
    if (!text) return FALSE;
    auto isSeparator = [](WCHAR c) { return c == u':' || c == u' ' || c == u'|' || c == u'.'; };
    // Parts left out keep these values, so "5" means measure 5, beat 1, tick 0.
    LONG values[3] = {1, 1, 0};
    int parts = 0;
    for (const WCHAR* p = text; *p;) {
        // A run of separators counts as one, so "5: 2" and "5:2" read alike.
        if (isSeparator(*p)) {
            ++p;
            continue;
        }
        if (parts == 3) return FALSE;  // trailing text is not a position
        LONG v = 0;
        int digits = 0;
        for (; *p && !isSeparator(*p); ++p, ++digits) {
            // At most five digits are taken, so a part cannot exceed 99999 and v cannot overflow.
            // A sign or a letter refuses the whole text.
            if (*p < u'0' || *p > u'9' || digits >= 5) return FALSE;
            v = v * 10 + (*p - u'0');
        }
        values[parts++] = v;
    }
    if (parts == 0) return FALSE;
    // The typed tick is in the caller's timebase and is scaled to 960 per quarter: 240 at timebase
    // 480 becomes 480.
    if (parts == 3) values[2] = MulDivTrunc(values[2], kInternalPpq, timebase > 0 ? timebase : kInternalPpq);
    if (values[0] == 0) values[0] = 1;
    if (values[1] == 0) values[1] = 1;
    if (measure) *measure = values[0];
    if (beat) *beat = values[1];
    if (tick) *tick = values[2];
    return TRUE;
}

// ---- Lifetime --------------------------------------------------------------------------------

CMeterMap::CMeterMap(ITimeServer* timeServer) : COVKPersistObject(PERSIST_CMeterMap.Tag()), m_timeServer(timeServer) {}

const CMeterMap::Played CMeterMap::kNonePlayed = {0, nullptr};

void CMeterMap::ReleasePlayed(void* played) {
    if (played != &kNonePlayed) std::free(played);
}

CMeterMap::~CMeterMap() {
    std::free(m_entries);
    // A reader may still hold the published copy, so it is handed over with its release function
    // instead of being freed here, as m_entries is.
    grace::Retire(const_cast<Played*>(m_played.exchange(&kNonePlayed)), &ReleasePlayed);
}

void CMeterMap::PublishPlayed() {
    const size_t n = static_cast<size_t>(m_count > 0 ? m_count : 0);
    // Header and entries share one block, so a single free releases both and a reader gets a
    // matching count and array from one pointer.
    void* block = std::malloc(sizeof(Played) + sizeof(MeterEntry) * n);
    // Without memory the readers go on with the copy published before.
    if (!block) return;
    MeterEntry* entries = reinterpret_cast<MeterEntry*>(static_cast<Played*>(block) + 1);
    if (n) std::memcpy(entries, m_entries, sizeof(MeterEntry) * n);
    const Played* next = new (block) Played{m_count, entries};
    // Publishing comes last, when the block is completely filled; from then on its contents are
    // not changed.
    grace::Publish(m_played, next, &ReleasePlayed);
}

LONG CMeterMap::GetPlayedCount() const {
    // The read guard must be in place before the pointer is loaded and stay until the last use of
    // the block.
    grace::CGraceRead in;
    return m_played.load(std::memory_order_acquire)->count;
}

BOOL CMeterMap::GetPlayedEntry(LONG i, MeterEntry* out) const {
    grace::CGraceRead in;
    const Played& p = *m_played.load(std::memory_order_acquire);
    // The map may be republished between GetPlayedCount and this call, so the index is tested
    // against the count of the copy loaded here. The entry is copied out because the block must
    // not be used once the guard is gone.
    if (!out || i < 0 || i >= p.count) return FALSE;
    *out = p.entries[i];
    return TRUE;
}

LONG CMeterMap::FindPlayedEntryAtTicks(LONG ticks) const {
    grace::CGraceRead in;
    const Played& p = *m_played.load(std::memory_order_acquire);
    return FindLast(p.entries, p.count, ticks, TickOf);
}

CMeterMap* CreateMeterMap(ITimeServer* timeServer) {
    CMeterMap* map = new (std::nothrow) CMeterMap(timeServer);
    if (!map) return nullptr;
    if (!map->SetCount(1)) {
        delete map;
        return nullptr;
    }
    // SetCount has already published a copy, but Recompute publishes again once entry 0 is set and
    // its lengths are derived.
    map->m_entries[0] = kDefaultEntry;
    map->Recompute(0);
    return map;
}

void DestroyMeterMap(CMeterMap* map) {
    if (!map) return;
    map->SetCount(0);
    delete map;
}

CMeterMap* CMeterMap::Clone(ITimeServer* timeServer) const {
    CMeterMap* map = new (std::nothrow) CMeterMap(timeServer);
    if (!map) return nullptr;
    if (!map->SetCount(m_count)) {
        DestroyMeterMap(map);
        return nullptr;
    }
    // Entries are plain data and can be copied as bytes; the clone gets a block of its own and the
    // time server passed in.
    if (m_count > 0) std::memcpy(map->m_entries, m_entries, sizeof(MeterEntry) * static_cast<size_t>(m_count));
    map->Recompute(0);
    return map;
}

void CMeterMap::SwapContents(CMeterMap& other) {
    if (&other == this) return;
    std::swap(m_count, other.m_count);
    std::swap(m_entries, other.m_entries);
    std::swap(m_bDirty, other.m_bDirty);
    // The published copies are not swapped, so each map has to publish its new entries. Each also
    // keeps its own time server.
    PublishPlayed();
    other.PublishPlayed();
}

LONG CMeterMap::GetTimebase() const {
    LONG t = m_timeServer ? m_timeServer->GetTimebase() : kInternalPpq;
    // A timebase of zero or less falls back to 960, so callers can divide by the result.
    return t > 0 ? t : kInternalPpq;
}

// The key range is what the stored signed byte can hold, and at least one beat keeps the measure
// length from being zero. Tick and lengths are not looked at, since they are derived.
BOOL CMeterMap::IsValidMeter(const MeterEntry& e) {
    return (e.measure >= 1 && e.beats >= 1 && e.beats <= kMaxBeats && e.beatUnit >= 0 && e.beatUnit <= kMaxBeatUnit &&
            e.key >= -128 && e.key <= 127)
               ? TRUE
               : FALSE;
}

// ---- Entries ---------------------------------------------------------------------------------

const MeterEntry* CMeterMap::GetEntry(LONG i) const {
    // The result is a usable entry for any index: an empty map gives the default and other indexes
    // are limited to the list. Callers can thus divide by its lengths unchecked.
    if (m_count <= 0) return &kDefaultEntry;
    if (i < 0) i = 0;
    if (i >= m_count) i = m_count - 1;
    return &m_entries[i];
}

// The block may move here, so pointers and references into m_entries, including those from
// GetEntry, must be fetched again after a change of count.
BOOL CMeterMap::SetCount(LONG n) {
    if (n < 1) {
        std::free(m_entries);
        m_entries = nullptr;
        m_count = 0;
        PublishPlayed();
        return TRUE;
    }
    // Nothing is published on this path; a caller that then changes an entry has to publish it, as
    // ResetToEntry does through Recompute.
    if (n == m_count) return TRUE;
    void* block = std::realloc(m_entries, sizeof(MeterEntry) * static_cast<size_t>(n));
    if (!block) {
        if (n < m_count) {  // the larger block still serves
            m_count = n;
            PublishPlayed();
            return TRUE;
        }
        return FALSE;
    }
    m_entries = static_cast<MeterEntry*>(block);
    // New entries repeat the last one, so no division ever meets an empty meter.
    for (LONG i = m_count; i < n; ++i) m_entries[i] = i > 0 ? m_entries[i - 1] : kDefaultEntry;
    m_count = n;
    PublishPlayed();
    return TRUE;
}

LONG CMeterMap::FindEntryAtMeasure(LONG measure) const { return FindLast(m_entries, m_count, measure, MeasureOf); }

LONG CMeterMap::FindEntryAtTicks(LONG ticks) const { return FindLast(m_entries, m_count, ticks, TickOf); }

LONG CMeterMap::EntryInEffectAt(LONG ticks) const {
    // The engine's index stands for the play position only; any other time is searched.
    if (g_playCacheActive.load(std::memory_order_relaxed)) {
        LONG i = g_playMeterIndex.load(std::memory_order_relaxed);
        // The cached index is used only if ticks falls between this entry's start and the next
        // one's. Entry 0 needs no lower test, because the search also gives 0 for times before it.
        if (i >= 0 && i < m_count && (i == 0 || m_entries[i].tick <= ticks) &&
            (i == m_count - 1 || ticks < m_entries[i + 1].tick))
            return i;
    }
    return FindEntryAtTicks(ticks);
}

BOOL CMeterMap::InsertAt(LONG i, const MeterEntry& entry) {
    if (!SetCount(m_count + 1)) return FALSE;
    // The count already includes the new slot: with 3 entries and i = 1 it is now 4, and 4 - 1 - 1
    // = 2 entries move up.
    std::memmove(&m_entries[i + 1], &m_entries[i], sizeof(MeterEntry) * static_cast<size_t>(m_count - 1 - i));
    m_entries[i] = entry;
    // SetCount published the list with its last entry repeated, so the finished order has to be
    // published again.
    PublishPlayed();
    return TRUE;
}

BOOL CMeterMap::RemoveAt(LONG i) {
    // The last remaining entry cannot be removed. Start ticks of the entries behind the gap are
    // left for the caller to recompute.
    if (i < 0 || i >= m_count || m_count <= 1) return FALSE;
    std::memmove(&m_entries[i], &m_entries[i + 1], sizeof(MeterEntry) * static_cast<size_t>(m_count - 1 - i));
    return SetCount(m_count - 1);
}

// Replaces the entry at the same measure or inserts a new one in order. The caller's tick and
// lengths are ignored, and refused input leaves the list unchanged.
BOOL CMeterMap::SetMeterEntry(const MeterEntry& entry) {
    if (!IsValidMeter(entry) || m_count <= 0) return FALSE;
    MeterEntry e = entry;
    ComputeLengths(&e);
    const LONG i = FindEntryAtMeasure(e.measure);
    if (m_entries[i].measure == e.measure) {
        // A start that does not fit a LONG is refused here, before the list is touched, because
        // Recompute would limit it to the largest tick.
        if (i > 0 && StartAfter(m_entries[i - 1], e.measure) > INT32_MAX) return FALSE;
        m_entries[i] = e;
    } else {
        const LONG at = m_entries[i].measure < e.measure ? i + 1 : i;
        if (at > 0 && StartAfter(m_entries[at - 1], e.measure) > INT32_MAX) return FALSE;
        if (!InsertAt(at, e)) return FALSE;
    }
    // For an insertion i is normally the entry before the new one, so the pass covers the new
    // entry and everything after it.
    Recompute(i);
    return TRUE;
}

BOOL CMeterMap::ReplaceEntryAt(LONG i, const MeterEntry& entry, BOOL recompute) {
    if (i < 0 || i >= m_count || !IsValidMeter(entry)) return FALSE;
    MeterEntry e = entry;
    if (i == 0) e.measure = 1;
    // Measures must stay strictly ascending for the binary search, so an entry may not reach or
    // pass a neighbour.
    if (i > 0 && e.measure <= m_entries[i - 1].measure) return FALSE;
    if (i + 1 < m_count && e.measure >= m_entries[i + 1].measure) return FALSE;
    if (i > 0 && StartAfter(m_entries[i - 1], e.measure) > INT32_MAX) return FALSE;
    ComputeLengths(&e);
    e.tick = i > 0 ? static_cast<LONG>(StartAfter(m_entries[i - 1], e.measure)) : 0;
    m_entries[i] = e;
    // Without recompute only this entry's own tick and lengths are right; the caller has to call
    // Recompute before the later starts are used, for example after a series of replacements.
    if (recompute) Recompute(i);
    else PublishPlayed();
    return TRUE;
}

BOOL CMeterMap::DeleteEntryAt(LONG i) {
    // Entry 0 is refused, since it supplies the meter from measure 1 on.
    if (i < 1 || i >= m_count) return FALSE;
    return RemoveAt(i);
}

BOOL CMeterMap::DeleteEntryAndRecompute(LONG i) {
    if (!DeleteEntryAt(i)) return FALSE;
    // The entry now at i follows a different meter, so its start and all later ones may move.
    Recompute(i);
    return TRUE;
}

BOOL CMeterMap::ResetToEntry(const MeterEntry& entry) {
    if (!IsValidMeter(entry) || !SetCount(1)) return FALSE;
    m_entries[0] = entry;
    m_entries[0].measure = 1;
    Recompute(0);
    return TRUE;
}

// Works forwards, because each start needs the finished tick and measure length of the entry
// before. With from above 0, the entries before it must already be right.
void CMeterMap::Recompute(LONG from) {
    if (m_count <= 0) return;
    if (from <= 0) {
        m_entries[0].measure = 1;
        m_entries[0].tick = 0;
        ComputeLengths(&m_entries[0]);
        from = 1;
    }
    for (LONG i = from; i < m_count; ++i) {
        ComputeLengths(&m_entries[i]);
        // With 3840 ticks a measure from measure 1, a change to 2880 at measure 5 starts at 15360,
        // and an entry at measure 9 at 15360 + 4 x 2880 = 26880.
        m_entries[i].tick = Clamp32(StartAfter(m_entries[i - 1], m_entries[i].measure));
    }
    PublishPlayed();
}

// ---- Positions -------------------------------------------------------------------------------

LONG CMeterMap::MbtToTicks(LONG* out, LONG measure, LONG beat, LONG tick) const {
    const MeterEntry& e = *GetEntry(FindEntryAtMeasure(measure));
    // Beat and tick are not held to the measure but simply added on. With 2880 ticks a measure
    // from measure 5 (tick 15360), 6:2:10 gives 15360 + 2880 + 960 + 10 = 19210.
    LONG t = Clamp32((static_cast<LONGLONG>(measure) - e.measure) * e.ticksPerMeasure +
                     (static_cast<LONGLONG>(beat) - 1) * e.ticksPerBeat + e.tick + tick);
    if (out) *out = t;
    return t;
}

void CMeterMap::TicksToMbt(LONG ticks, LONG* measure, LONG* beat, LONG* tick) const {
    const MeterEntry& e = *GetEntry(EntryInEffectAt(ticks));
    // The reverse of MbtToTicks: 19210 lies 3850 past the entry at 15360, which is one measure of
    // 2880 and 970 over, so measure 6, beat 2, tick 10.
    const LONGLONG d = static_cast<LONGLONG>(ticks) - e.tick;
    const LONGLONG r = d % e.ticksPerMeasure;
    if (measure) *measure = Clamp32(e.measure + d / e.ticksPerMeasure);
    if (beat) *beat = static_cast<LONG>(r / e.ticksPerBeat + 1);
    if (tick) *tick = static_cast<LONG>(r % e.ticksPerBeat);
}

LONG CMeterMap::TicksToMeasure(LONG ticks) const {
    const MeterEntry& e = *GetEntry(EntryInEffectAt(ticks));
    return Clamp32(e.measure + (static_cast<LONGLONG>(ticks) - e.tick) / e.ticksPerMeasure);
}

LONG CMeterMap::GetBeatLengthAt(LONG ticks) const { return GetEntry(EntryInEffectAt(ticks))->ticksPerBeat; }

LONG CMeterMap::GetMeasureLengthAt(LONG ticks) const { return GetEntry(EntryInEffectAt(ticks))->ticksPerMeasure; }

LONG CMeterMap::GetNextMeasureTicks(LONG* out, LONG ticks) const {
    LONG m = 0;
    TicksToMbt(ticks, &m, nullptr, nullptr);
    // A time exactly on a bar line goes on to the following bar: with 3840 ticks a measure, both 0
    // and 100 give 3840.
    return MbtToTicks(out, m < INT32_MAX ? m + 1 : m, 1, 0);
}

LONG CMeterMap::GetPreviousBarTicks(LONG* out, LONG ticks) const {
    LONG m = 0, b = 0, t = 0;
    TicksToMbt(ticks, &m, &b, &t);
    // Only a time exactly on a bar line steps back a measure: 3840 gives 0, while 4000 gives 3840,
    // the start of its own measure. Measure 1 has nothing before it and stays.
    if (b == 1 && t == 0 && m >= 2) --m;
    return MbtToTicks(out, m, 1, 0);
}

LONG CMeterMap::GetNextBeatTicks(LONG* out, LONG ticks) const {
    LONG m = 0, b = 0;
    TicksToMbt(ticks, &m, &b, nullptr);
    // After the last beat, b + 1 lies one past the measure and comes out as the next bar line:
    // 2900 is in beat 4 of four, and beat 5 gives 3840.
    return MbtToTicks(out, m, b + 1, 0);
}

LONG CMeterMap::GetPreviousBeatTicks(LONG* out, LONG ticks) const {
    LONG m = 0, b = 0, t = 0;
    TicksToMbt(ticks, &m, &b, &t);
    if (b != 1) {
        if (t == 0) --b;
    } else if (t == 0 && m != 1) {
        --m;
        // The beat count has to come from the measure before, which may have another meter. With
        // four beats up to measure 5 and three from there, 15360 goes back to measure 4, beat 4,
        // tick 14400.
        b = GetEntry(EntryInEffectAt(GetPreviousBarTicks(nullptr, ticks)))->beats;
    }
    return MbtToTicks(out, m, b, 0);
}

// ---- Text ------------------------------------------------------------------------------------

int CMeterMap::FormatMbt(LONG ticks, CString* text, BOOL twoDigitBeat) const {
    if (!text) return 0;
    LONG m = 0, b = 0, t = 0;
    TicksToMbt(ticks, &m, &b, &t);
    // Ticks are shown in the project's timebase: 480 internal ticks at timebase 480 are shown as
    // 240.
    const LONG shown = MulDivTrunc(t, GetTimebase(), kInternalPpq);
    text->Format(twoDigitBeat ? u"%u:%02u:%03u" : u"%u:%u:%03u", static_cast<DWORD>(m), static_cast<DWORD>(b),
                 static_cast<DWORD>(shown));
    return text->GetLength();
}

BOOL CMeterMap::ParseMbt(const WCHAR* text, LONG* measure, LONG* beat, LONG* tick) const {
    return ::ParseMbt(text, GetTimebase(), measure, beat, tick);
}

// ---- Ranges ----------------------------------------------------------------------------------

BOOL CMeterMap::CopyRange(CMeterMap* destination, LONG from, LONG to, LONG* outCopied) {
    if (outCopied) *outCopied = 0;
    if (!destination || from < 1) return FALSE;
    // A snapshot, so that a map can copy into itself.
    const std::vector<MeterEntry> entries(m_entries, m_entries + m_count);
    BOOL ok = TRUE, copied = FALSE;
    // Begins with the entry in force at from, which may lie earlier, so that the copy opens in the
    // right meter. An entry at measure to is still included.
    for (size_t i = static_cast<size_t>(FindEntryAtMeasure(from)); i < entries.size() && entries[i].measure <= to; ++i) {
        MeterEntry e = entries[i];
        const BOOL inside = e.measure >= from;
        // Measures are renumbered so that from becomes 1: copying from 5, an entry at 7 goes to 3.
        // The entry in force from earlier goes to 1 but does not count as copied.
        e.measure = inside ? e.measure - from + 1 : 1;
        if (!destination->SetMeterEntry(e)) {
            ok = FALSE;
            break;
        }
        if (inside) copied = TRUE;
    }
    destination->Recompute(0);
    if (outCopied) *outCopied = (ok && copied) ? 1 : 0;
    return ok;
}

BOOL CMeterMap::CutRange(CMeterMap* destination, LONG from, LONG to, BOOL closeGap, LONG* outCopied) {
    if (outCopied) *outCopied = 0;
    if (from == to) return TRUE;
    // The map cannot be its own destination, since the inserts would change the list being walked.
    if (from < 1 || to < from || destination == this) return FALSE;
    const LONG first = FindEntryAtMeasure(from);
    // Copy out first: a failed copy leaves this map whole.
    BOOL copied = FALSE;
    if (destination) {
        for (LONG i = first; i < m_count && m_entries[i].measure < to; ++i) {
            // Unlike CopyRange, this leaves out a meter that began before the range.
            if (m_entries[i].measure < from) continue;
            MeterEntry e = m_entries[i];
            e.measure = e.measure - from + 1;
            if (!destination->SetMeterEntry(e)) {
                Recompute(0);
                destination->Recompute(0);
                return FALSE;
            }
            copied = TRUE;
        }
    }
    LONG i = first;
    while (i < m_count && m_entries[i].measure < to) {
        // The entry in force before the range stays, and so does entry 0 even when its measure is
        // inside. After a deletion the next entry slides into i, so i does not advance.
        if (m_entries[i].measure < from || i == 0)
            ++i;
        else
            DeleteEntryAt(i);
    }
    if (closeGap) {
        for (; i < m_count; ++i) {
            // Cutting 5 up to 9 moves an entry at 12 to 8.
            const LONG moved = m_entries[i].measure - to + from;
            // This happens when the range starts at measure 1: cutting 1 up to 5 moves an entry at
            // 5 to measure 1, where entry 0 was kept. Two entries must not share a measure.
            if (i > 0 && moved == m_entries[i - 1].measure) {
                RemoveAt(i - 1);  // the later meter wins
                --i;
            }
            m_entries[i].measure = moved;
        }
    }
    // The deletions and moves above changed only the order and the measures, so all starts are
    // derived anew.
    Recompute(0);
    if (destination) destination->Recompute(0);
    if (outCopied) *outCopied = copied ? 1 : 0;
    return TRUE;
}

BOOL CMeterMap::ShiftFrom(CSeq*, LONG measure, LONG count, LONG unit) {
    const LONGLONG shift = static_cast<LONGLONG>(count) * unit;
    if (shift < 0) return FALSE;
    // All entries are tested before one is moved, so a refused shift changes nothing. Entry 0 is
    // left out of both loops and stays at measure 1.
    for (LONG i = 1; i < m_count; ++i)
        if (m_entries[i].measure >= measure && m_entries[i].measure + shift > INT32_MAX) return FALSE;
    for (LONG i = 1; i < m_count; ++i)
        if (m_entries[i].measure >= measure) m_entries[i].measure += static_cast<LONG>(shift);
    Recompute(0);
    return TRUE;
}

BOOL CMeterMap::PasteRange(const CMeterMap* source, LONG at, LONG count, LONG period, BOOL insert) {
    if (!source || count < 0 || period < 0) return FALSE;
    const LONGLONG span = static_cast<LONGLONG>(count) * period;
    // A copy of the source's entries, so that a map can be pasted into itself while its own list
    // changes.
    const std::vector<MeterEntry> pasted(source->m_entries, source->m_entries + source->m_count);
    LONG i = 1;
    while (i < m_count && m_entries[i].measure < at) ++i;
    if (!insert) {
        while (i < m_count && m_entries[i].measure <= at + span) DeleteEntryAndRecompute(i);
    } else {
        // The room is tested for all later entries first, so that a refusal leaves the map
        // unchanged.
        for (LONG j = i; j < m_count; ++j)
            if (m_entries[j].measure + span > INT32_MAX) return FALSE;
        for (LONG j = i; j < m_count; ++j) m_entries[j].measure += static_cast<LONG>(span);
        Recompute(0);
    }
    BOOL result = TRUE;
    for (LONG k = 0; k < count && result; ++k) {
        for (const MeterEntry& s : pasted) {
            // Source measure 1 lands on at: with at 5 and period 4, source measure 3 goes to 7 in
            // the first copy and to 11 in the second.
            const LONGLONG measure = static_cast<LONGLONG>(s.measure) + (at - 1) + k * static_cast<LONGLONG>(period);
            if (measure < 1 || measure > INT32_MAX) {
                // Copies already put in stay in the map when a later entry is refused.
                result = FALSE;
                break;
            }
            MeterEntry e = s;
            e.measure = static_cast<LONG>(measure);
            result = SetMeterEntry(e);
            if (!result) break;
        }
    }
    Recompute(0);
    return result;
}

// ---- Persistence -----------------------------------------------------------------------------

STDMETHODIMP CMeterMap::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        DWORD n = static_cast<DWORD>(m_count);
        HRESULT hr = archive->SerializeDWord(&n);
        for (LONG i = 0; SUCCEEDED(hr) && i < m_count; ++i) {
            MeterEntry e = m_entries[i];
            hr = e.Serialize(tag, archive);
        }
        return hr;
    }

    DWORD n = 0;
    HRESULT hr = archive->SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    // The count comes from the file, so it is tested before memory is reserved for that many
    // entries.
    hr = archive->CheckRemaining(n, kStoredEntrySize);
    if (FAILED(hr)) return hr;
    std::vector<MeterEntry> read;
    read.reserve(n);
    // Reading fills measure, beats, beat unit and key; tick and lengths keep the default's values
    // until SetMeterEntry derives them.
    MeterEntry e = kDefaultEntry;
    for (DWORD i = 0; i < n; ++i) {
        hr = e.Serialize(tag, archive);
        if (FAILED(hr)) return hr;
        if (!IsValidMeter(e)) return STG_E_DOCFILECORRUPT;
        read.push_back(e);
    }

    // Entries go in as SetMeterEntry puts them, on a copy, so that a refused one changes nothing.
    CMeterMap* work = Clone(m_timeServer);
    if (!work) return E_OUTOFMEMORY;
    // An entry read for a measure that already has one replaces it, so one for measure 1 takes the
    // place of the first entry. A count of 0 leaves the entries as they were.
    for (const MeterEntry& r : read) {
        if (!work->SetMeterEntry(r)) {
            // Out of memory, or a start beyond the tick range.
            const LONG i = work->FindEntryAtMeasure(r.measure);
            // SetMeterEntry gives one FALSE for both causes, so the start is worked out again to
            // choose the error code.
            const BOOL tooLate = StartAfter(work->m_entries[i], r.measure) > INT32_MAX;
            DestroyMeterMap(work);
            return tooLate ? STG_E_DOCFILECORRUPT : E_OUTOFMEMORY;
        }
    }
    // The old entries pass to the work map and are freed with it. The published copy belongs to
    // this object and is not swapped, so it has to be made anew.
    std::swap(m_count, work->m_count);
    std::swap(m_entries, work->m_entries);
    PublishPlayed();
    DestroyMeterMap(work);
    return S_OK;
}
