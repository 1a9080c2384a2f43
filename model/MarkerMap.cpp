/*
 * Holds a list of named markers in time order, each storing its time in its own unit: musical
 * ticks, SMPTE frames or samples. Searching and sorting compare ticks, which are worked out from
 * the stored time through the time server whenever they are needed. The order can therefore go
 * stale when tempo or rate changes, and Sort restores it before the binary searches are used
 * again. Edits tell the project's audio bridge through a common notification. Range copies hold
 * times relative to the range start, which is the form that pasting expects.
 */
#include "model/MarkerMap.h"

#include <cmath>
#include <new>
#include <utility>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/XTime.h"
#include "platform/win/Text.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// i64 time, u32 kind, u32 name length, i32 pitch: the least an entry takes in the chunk.
constexpr ULONGLONG kLeastStoredEntry = 20;

// Tonic of the major key of k sharps (k negative: flats), indexed by k, negative k plus 12.
constexpr LONG kPitchByKey[12] = {3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1, 8};

LONGLONG TruncToInt64(double v) {
    // NaN is the one value that doesn't equal itself; it would slip through both comparisons below
    // into an undefined cast.
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<LONGLONG>(v);
}

}  // namespace

LPCWSTR GetMarkerPitchName(LONG pitch) {
    static const char16_t* const kNames[12] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};
    // The -1 of a fresh entry falls outside the table and gets the empty name.
    return pitch >= 0 && pitch <= 11 ? kNames[pitch] : u"";
}

void InitMarkerEntry(MarkerEntry* entry) {
    if (!entry) return;
    entry->time = 0;
    entry->timeKind = MARKER_MUSICAL;
    entry->name.Empty();
    // -1 means no pitch; a load accepts it for an entry, but not for the map's default pitch.
    entry->pitch = -1;
}

BOOL MarkerEntriesEqual(const MarkerEntry& a, const MarkerEntry& b) {
    return a.timeKind == b.timeKind && a.time == b.time && a.pitch == b.pitch && a.name == b.name;
}

BOOL MarkerDiffers(const MarkerEntry& a, const MarkerEntry& b) { return !MarkerEntriesEqual(a, b); }

// The remainder of a negative number is negative in C++, so 12 is added and the remainder taken
// again: key -1 becomes 11 and gives pitch 8, F.
LONG DefaultPitchForKey(LONG key) { return kPitchByKey[((key % 12) + 12) % 12]; }

// ---- Lifetime --------------------------------------------------------------------------------

CMarkerMap::CMarkerMap(CSeq* seq, ITimeServer* timeServer)
    : COVKPersistObject(PERSIST_CMarkerMap.Tag()), m_pSeq(seq), m_pTimeServer(timeServer) {
    // The time server is held with a reference; the project pointer is stored without one.
    if (m_pTimeServer) m_pTimeServer->AddRef();
}

CMarkerMap::~CMarkerMap() {
    if (m_pTimeServer) m_pTimeServer->Release();
}

void CMarkerMap::SetTimeServer(ITimeServer* timeServer) {
    // The new reference is taken before the old one is dropped, so setting the same server again
    // can't destroy it in between.
    if (timeServer) timeServer->AddRef();
    if (m_pTimeServer) m_pTimeServer->Release();
    m_pTimeServer = timeServer;
}

CMarkerMap* CMarkerMap::Create(CSeq* seq, ITimeServer* timeServer) {
    CMarkerMap* map = new (std::nothrow) CMarkerMap(seq, timeServer);
    if (!map) return nullptr;
    CMeterMap* meters = timeServer ? timeServer->GetMeterMap() : nullptr;
    // The first meter entry's key sets the default pitch; without meter entries the map keeps its
    // initial one.
    if (meters && meters->GetCount() > 0) map->m_nDefaultPitch = DefaultPitchForKey(meters->GetEntry(0)->key);
    return map;
}

// Times are copied in their stored units, so a frame or sample marker may fall on other ticks
// under the new time server. The automatic name counters are not carried over.
CMarkerMap* CMarkerMap::Clone(CSeq* seq, ITimeServer* timeServer) const {
    CMarkerMap* copy = new (std::nothrow) CMarkerMap(seq, timeServer);
    if (!copy) return nullptr;
    try {
        copy->m_markers = m_markers;
    } catch (...) {
        // The destructor also gives back the reference the copy took on the time server.
        delete copy;
        return nullptr;
    }
    copy->m_nDefaultPitch = m_nDefaultPitch;
    return copy;
}

// ---- Times -----------------------------------------------------------------------------------

LONGLONG CMarkerMap::GetMarkerTicks(const MarkerEntry& entry) const {
    switch (entry.timeKind) {
    case MARKER_SMPTE: {
        CTempoMap* tempo = m_pTimeServer ? m_pTimeServer->GetTempoMap() : nullptr;
        // Without a tempo map a frame count can't be placed, and the marker counts as being at 0.
        if (!tempo) return 0;
        CXTime t;
        // The reference time is in units of 100 ns, so 10,000,000 of them make one second.
        t.InitSeconds(m_pTimeServer, static_cast<double>(tempo->FramesToRefTime(entry.time)) * 1e-7);
        return t.GetFixedTicks();
    }
    case MARKER_SAMPLES: {
        if (!m_pTimeServer) return 0;
        CXTime t;
        // Ties the time object to the server first; the zero is then replaced by the sample
        // position.
        t.InitSeconds(m_pTimeServer, 0.0);
        t.SetSamples(entry.time, 0);
        return t.GetFixedTicks();
    }
    default: return entry.time;
    }
}

void CMarkerMap::SetMarkerTime(MarkerEntry* entry, LONGLONG ticks) const {
    if (!entry) return;
    // The inverse of GetMarkerTicks, keeping the entry's kind. Frames and samples are whole
    // numbers, so reading the time back can give slightly different ticks than were set.
    switch (entry->timeKind) {
    case MARKER_MUSICAL: entry->time = ticks; break;
    case MARKER_SMPTE: {
        CTempoMap* tempo = m_pTimeServer ? m_pTimeServer->GetTempoMap() : nullptr;
        // The stored time stays as it was when there is nothing to convert with.
        if (!tempo) return;
        CXTime t(m_pTimeServer, ticks);
        entry->time = tempo->RefTimeToFrames(SecondsToRefTime(t.GetSeconds()));
        break;
    }
    case MARKER_SAMPLES: {
        if (!m_pTimeServer) return;
        CXTime t(m_pTimeServer, ticks);
        entry->time = t.GetSamples();
        break;
    }
    default: break;
    }
}

// ---- Searching -------------------------------------------------------------------------------

size_t CMarkerMap::Bound(const std::vector<MarkerEntry>& entries, LONGLONG ticks, BOOL upper) const {
    // The answer stays within low to high. For entries at 10, 20, 20, 30 and a search for 20, the
    // lower bound is 1 and the upper bound 3. The entries have to be in tick order.
    size_t low = 0, high = entries.size();
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        const LONGLONG t = GetMarkerTicks(entries[mid]);
        if (upper ? t <= ticks : t < ticks)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

size_t CMarkerMap::UpperBound(LONGLONG ticks) const { return Bound(m_markers, ticks, TRUE); }
size_t CMarkerMap::LowerBound(LONGLONG ticks) const { return Bound(m_markers, ticks, FALSE); }

LONG CMarkerMap::FindMarkerAtTicks(LONGLONG ticks) const {
    size_t after = UpperBound(ticks);
    // The last marker at or before the time. With markers at 100 and 200, 150 gives 0 and 250
    // gives 1; a time before the first marker and an empty map also give 0, so a caller has to
    // check for those.
    return after == 0 ? 0 : static_cast<LONG>(after - 1);
}

LONG CMarkerMap::FindMarkerAtTime(LONG wholeTicks) const {
    // Widened before the multiplication, which could overflow in 32 bits.
    return FindMarkerAtTicks(static_cast<LONGLONG>(wholeTicks) * 65536);
}

LONG CMarkerMap::FindMarker(const MarkerEntry& entry) const {
    const LONGLONG t = GetMarkerTicks(entry);
    size_t i = LowerBound(t);
    if (i > 0) --i;  // the entry just before its time
    for (; i < m_markers.size(); ++i) {
        // Several markers can share one time, so the scan goes on until a later one is met.
        if (GetMarkerTicks(m_markers[i]) > t) break;
        if (MarkerEntriesEqual(m_markers[i], entry)) return static_cast<LONG>(i);
    }
    return -1;
}

// ---- Editing ---------------------------------------------------------------------------------

BOOL CMarkerMap::InsertSorted(const CMarkerMap& timing, std::vector<MarkerEntry>* into, const MarkerEntry& entry) {
    // The upper bound puts a marker behind others at the same time, keeping their order of
    // insertion. The timing map supplies only the conversions, so a list that isn't its own can be
    // filled too.
    const size_t low = timing.Bound(*into, timing.GetMarkerTicks(entry), TRUE);
    try {
        // Copying the name can throw, so it happens before the list is touched.
        MarkerEntry copy = entry;
        into->reserve(into->size() + 1);
        // Room is there and the entry moves without throwing: nothing below can fail.
        into->insert(into->begin() + static_cast<std::ptrdiff_t>(low), std::move(copy));
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

BOOL CMarkerMap::InsertMarker(const MarkerEntry& entry) {
    if (!InsertSorted(*this, &m_markers, entry)) return FALSE;
    Changed();
    return TRUE;
}

void CMarkerMap::Changed() {
    // The key in force on the timeline may have moved: the engine's loop clips follow it.
    if (CSeqAudBridge* bridge = m_pSeq ? m_pSeq->GetAudioBridge() : nullptr) bridge->OnTimeMapsChanged();
}

void CMarkerMap::SetDefaultPitch(LONG pitch) {
    m_nDefaultPitch = pitch;
    Changed();
}

BOOL CMarkerMap::InsertCopyAt(const MarkerEntry& entry, LONGLONG ticks) {
    MarkerEntry copy;
    try {
        copy = entry;
    } catch (...) {
        return FALSE;
    }
    // The copy keeps its kind, and the ticks are converted into that unit.
    SetMarkerTime(&copy, ticks);
    return InsertMarker(copy);
}

BOOL CMarkerMap::SetAt(LONG index, const MarkerEntry& entry, BOOL resort) {
    if (index < 0 || index >= GetCount()) return FALSE;
    try {
        m_markers[static_cast<size_t>(index)] = entry;
    } catch (...) {
        return FALSE;
    }
    // Without resort a changed time may leave the list out of order, and the caller has to call
    // Sort before the next search.
    if (resort) Sort();
    Changed();
    return TRUE;
}

void CMarkerMap::RemoveAt(LONG index) {
    if (index < 0 || index >= GetCount()) return;
    m_markers.erase(m_markers.begin() + index);
    // Erasing keeps the capacity, so the storage of an emptied list is asked back here.
    if (m_markers.empty()) m_markers.shrink_to_fit();
    Changed();
}

void CMarkerMap::Sort() {
    const size_t n = m_markers.size();
    if (n < 2) return;
    // A shell sort in place: five markers are passed over with gaps 2 and 1. The pass with gap 1
    // is a plain insertion sort and settles the order; the wider ones shorten its moves. Markers
    // at equal times may change places.
    for (size_t gap = n / 2; gap > 0; gap /= 2) {
        for (size_t i = gap; i < n; ++i) {
            for (size_t j = i; j >= gap && GetMarkerTicks(m_markers[j - gap]) > GetMarkerTicks(m_markers[j]); j -= gap)
                std::swap(m_markers[j - gap], m_markers[j]);
        }
    }
}

void CMarkerMap::ShiftFrom(size_t first, LONGLONG delta) {
    // One delta for the whole tail keeps its inner order; staying clear of the markers before
    // first is up to the caller, as is the notification.
    for (size_t i = first; i < m_markers.size(); ++i) SetMarkerTime(&m_markers[i], GetMarkerTicks(m_markers[i]) + delta);
}

// ---- Ranges ----------------------------------------------------------------------------------

BOOL CMarkerMap::CopyRange(CMarkerMap* destination, LONGLONG from, LONGLONG to, LONG* copied) const {
    if (!destination) return FALSE;
    BOOL any = FALSE;
    // The range includes from and excludes to. Copying 1000 to 2000 puts a marker at 1500 at 500
    // in the destination and leaves one at 2000 out.
    for (size_t i = LowerBound(from); i < m_markers.size(); ++i) {
        const LONGLONG t = GetMarkerTicks(m_markers[i]);
        if (t >= to) break;
        if (!destination->InsertCopyAt(m_markers[i], t - from)) return FALSE;
        any = TRUE;
    }
    // A flag and not a count. It is left alone when nothing was copied, so the caller has to set
    // it to 0 first.
    if (any && copied) *copied = 1;
    return TRUE;
}

BOOL CMarkerMap::RemoveRange(CMarkerMap* destination, LONGLONG from, LONGLONG to, BOOL shift, LONG* any) {
    // Only the entries of the range itself are copied and removed: a marker before the range
    // belongs to neither the cut nor the paste.
    const size_t first = LowerBound(from);
    BOOL met = FALSE;
    // The index stands still, because each removal brings the next marker into the same slot.
    while (first < m_markers.size()) {
        const LONGLONG t = GetMarkerTicks(m_markers[first]);
        if (t >= to) break;
        // Copied before it is removed, so a failed copy leaves this marker in the map.
        if (destination && !destination->InsertCopyAt(m_markers[first], t - from)) return FALSE;
        met = TRUE;
        RemoveAt(static_cast<LONG>(first));
    }
    // Closes the gap: after cutting 1000 to 2000, a marker at 2500 moves to 1500. The range is
    // empty by now, so nothing shifted lands before from.
    if (shift && to > from) {
        ShiftFrom(first, -(to - from));
        Changed();
    }
    if (met && any) *any = 1;
    return TRUE;
}

BOOL CMarkerMap::PasteRepeated(const CMarkerMap* source, LONGLONG at, LONG count, LONGLONG length, BOOL insert) {
    if (!source) return FALSE;
    // Widened before the multiplication, so a long repeat doesn't overflow 32 bits.
    const LONGLONG span = static_cast<LONGLONG>(count) * length;
    const size_t first = LowerBound(at);
    // Inserting opens a gap of the whole span first, so the pasted markers aren't shifted
    // themselves. Otherwise the markers from at through at + span, that end included, make way.
    if (insert) {
        ShiftFrom(first, span);
        Changed();
    } else {
        while (first < m_markers.size() && GetMarkerTicks(m_markers[first]) <= at + span) RemoveAt(static_cast<LONG>(first));
    }
    for (LONG k = 0; k < count; ++k) {
        // With at 1000, length 500 and two repeats, a source marker at 100 lands at 1100 and 1600.
        // The source has to be another map, since inserting would invalidate this walk.
        for (const MarkerEntry& e : source->m_markers) {
            if (!InsertCopyAt(e, at + k * length + source->GetMarkerTicks(e))) return FALSE;
        }
    }
    return TRUE;
}

BOOL CMarkerMap::RescaleLockedMarkers(double oldRate, double newRate, LONGLONG oldOffset, LONGLONG newOffset) {
    // Written as a negation so that NaN is turned away along with 0 and negative rates.
    if (!(oldRate > 0.0)) return FALSE;  // no rate to scale from
    const double factor = newRate / oldRate;
    BOOL touched = FALSE;
    for (size_t i = m_markers.size(); i-- > 0;) {
        MarkerEntry& e = m_markers[i];
        if (e.timeKind != MARKER_SMPTE && e.timeKind != MARKER_SAMPLES) continue;
        // The offset is part of the position that is scaled, and the new one is taken off
        // afterwards. Going from rate 30 to 25 with offsets 100 and 50, 200 becomes 300 * 25 / 30
        // = 250 and then 200.
        LONGLONG t = TruncToInt64(static_cast<double>(e.time + oldOffset) * factor + 0.5) - newOffset;
        // A marker that would fall before the start is held at 0.
        e.time = t < 0 ? 0 : t;
        touched = TRUE;
    }
    if (touched) Changed();
    return touched;
}

BOOL CMarkerMap::RebaseSmpteMarkers(double oldRate, double newRate, LONGLONG oldOffset, LONGLONG newOffset) {
    if (!(oldRate > 0.0)) return FALSE;
    BOOL touched = FALSE;
    for (size_t i = m_markers.size(); i-- > 0;) {
        MarkerEntry& e = m_markers[i];
        // Sample markers are passed over here, unlike in RescaleLockedMarkers.
        if (e.timeKind != MARKER_SMPTE) continue;
        // Multiplying before dividing keeps whole results exact: 48 frames from rate 24 to 30 give
        // 1440 / 24 = 60.
        const LONGLONG t = TruncToInt64(static_cast<double>(oldOffset + e.time) * newRate / oldRate + 0.5) - newOffset;
        e.time = t < 0 ? 0 : t;
        touched = TRUE;
    }
    if (touched) Changed();
    return touched;
}

// ---- Whole maps ------------------------------------------------------------------------------

BOOL CMarkerMap::IsDifferent(const CMarkerMap& other) const {
    // Only the entries count, compared place by place; the default pitch and the name counters are
    // ignored.
    if (m_markers.size() != other.m_markers.size()) return TRUE;
    for (size_t i = 0; i < m_markers.size(); ++i)
        if (!MarkerEntriesEqual(m_markers[i], other.m_markers[i])) return TRUE;
    return FALSE;
}

// The project and time server stay with their maps, so frame and sample markers are placed by the
// other map's server afterwards. Both sides are notified.
void CMarkerMap::Swap(CMarkerMap& other) {
    if (&other == this) return;
    m_markers.swap(other.m_markers);
    std::swap(m_nAutoNameLetter, other.m_nAutoNameLetter);
    std::swap(m_nAutoNameNumber, other.m_nAutoNameNumber);
    std::swap(m_nDefaultPitch, other.m_nDefaultPitch);
    Changed();
    other.Changed();
}

void CMarkerMap::NextAutoName(WCHAR* buffer, int size) {
    if (!buffer || size <= 0) return;
    // Counted up before use, so letter 0 and number 0 give A1, then A2.
    ++m_nAutoNameNumber;
    swprintf(buffer, static_cast<size_t>(size), u"%c%i", static_cast<int>(u'A' + m_nAutoNameLetter), m_nAutoNameNumber);
}

void CMarkerMap::AdvanceAutoNameLetter() {
    // A letter that hasn't named anything yet is kept, so repeated calls don't skip letters.
    if (m_nAutoNameNumber <= 0) return;
    // Wraps from Z back to A; the next name starts again at 1.
    m_nAutoNameLetter = m_nAutoNameLetter >= 25 ? 0 : m_nAutoNameLetter + 1;
    m_nAutoNameNumber = 0;
}

// ---- Persistence -----------------------------------------------------------------------------

STDMETHODIMP CMarkerMap::Serialize(DWORD tag, CPersistArchive* archive) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    if (archive->IsStoring()) {
        // The load below reads the fields in this same order, so the two have to change together.
        HRESULT hr = archive->SerializeDWord(&m_nDefaultPitch);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nAutoNameLetter);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nAutoNameNumber);
        DWORD n = static_cast<DWORD>(m_markers.size());
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&n);
        for (size_t i = 0; SUCCEEDED(hr) && i < m_markers.size(); ++i) {
            MarkerEntry& e = m_markers[i];
            hr = archive->SerializeInt64(&e.time);
            if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&e.timeKind);
            if (SUCCEEDED(hr)) hr = archive->SerializeString(&e.name);
            if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&e.pitch);
        }
        return hr;
    }

    // Loaded into a scratch list and taken over only when the whole chunk is good.
    LONG pitch = 0, letter = 0, number = 0;
    DWORD n = 0;
    HRESULT hr = archive->SerializeDWord(&pitch);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&letter);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&number);
    if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&n);
    // The count is checked against the data left before any entry is built from it.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(n, kLeastStoredEntry);
    if (FAILED(hr)) return hr;
    // The default pitch indexes twelve names, and a letter above 25 would name markers past Z.
    if (pitch < 0 || pitch > 11 || letter < 0 || letter > 25) return STG_E_DOCFILECORRUPT;
    std::vector<MarkerEntry> loaded;
    for (DWORD i = 0; i < n; ++i) {
        MarkerEntry e;
        hr = archive->SerializeInt64(&e.time);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&e.timeKind);
        if (SUCCEEDED(hr)) hr = archive->SerializeString(&e.name);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&e.pitch);
        if (FAILED(hr)) return hr;
        if (e.timeKind > MARKER_SAMPLES || e.pitch < -1 || e.pitch > 11) return STG_E_DOCFILECORRUPT;
        // Frame and sample markers are placed by the ticks the time server gives at this moment,
        // so its maps should already be in their final state.
        if (!InsertSorted(*this, &loaded, e)) return E_OUTOFMEMORY;
    }
    // The swap can't fail, so the entries and the three values below change together.
    m_markers.swap(loaded);
    m_nDefaultPitch = pitch;
    m_nAutoNameLetter = letter;
    m_nAutoNameNumber = number;
    Changed();
    return S_OK;
}
