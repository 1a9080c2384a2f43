/*
 * Keeps a clip's slice markers sorted by position and rebuilds them from the loop settings and the
 * user's edits. A rebuild first collects the edits out of the current list, then makes the grid
 * and transient candidates, and last merges these side lists. Collecting has to precede merging,
 * because the merge empties the list the edits are read from. Single edits change the current list
 * directly and reach a rebuild through the collected copies. Conversions between samples and ticks
 * take their rate from the loop settings.
 */
#include "model/LoopMarkerManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/AudEvent.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"

namespace {
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// One stored marker takes 4 + 8 + 4 + 4 + 1 + 8 bytes; this has to change together with the fields
// in Serialize.
constexpr DWORD kMarkerBytes = 29;
// 960 ticks to a beat with 16 fraction bits, 62,914,560 units.
constexpr LONGLONG kFixedBeat = 960LL * 65536;
// Marks a source list that has run out during the merge: as the largest value it loses each
// comparison with a remaining candidate.
constexpr LONGLONG kExhausted = std::numeric_limits<LONGLONG>::max();

// Two positions name the same marker when they lie within one fixed-point unit of each other.
bool SamePlace(LONGLONG a, LONGLONG b) { return a > b ? a - b < 2 : b - a < 2; }
}  // namespace

CLoopMarkerManager::CLoopMarkerManager(CStream* stream, CStreamLoopRemix* remix)
    : COVKPersistObject(PERSIST_CLoopMarkerManager.Tag()), m_pStream(stream), m_pRemix(remix) {}

// The copy refers to the same stream and loop settings as its original until SetOwners or CopyFrom
// gives it others.
CLoopMarkerManager::CLoopMarkerManager(const CLoopMarkerManager& other)
    : COVKPersistObject(other),
      m_pStream(other.m_pStream),
      m_pRemix(other.m_pRemix),
      m_markers(other.m_markers),
      m_disabled(other.m_disabled),
      m_grid(other.m_grid),
      m_transientMarkers(other.m_transientMarkers),
      m_userMarkers(other.m_userMarkers),
      m_nTicksPerSampleAtEnable(other.m_nTicksPerSampleAtEnable) {}

void CLoopMarkerManager::CopyFrom(const CLoopMarkerManager& other, CStream* stream, CStreamLoopRemix* remix) {
    if (&other != this) {
        m_markers = other.m_markers;
        m_disabled = other.m_disabled;
        m_grid = other.m_grid;
        m_transientMarkers = other.m_transientMarkers;
        m_userMarkers = other.m_userMarkers;
        m_nTicksPerSampleAtEnable = other.m_nTicksPerSampleAtEnable;
    }
    // Outside the self-copy test, so that copying a manager onto itself still changes its owners.
    SetOwners(stream, remix);
}

double CLoopMarkerManager::TicksPerSample() const { return m_pRemix ? m_pRemix->GetFixedTicksPerSample() : 0.0; }

namespace {
// A position out of range (a rate or position read from a file) is held at the ends of the range.
LONGLONG RoundHeld(double x) {
    // The cast below cuts toward zero, so one half is added first: 2.6 becomes 3.1 and then 3.
    x += 0.5;
    // NaN fails both range comparisons and would reach the cast, where its result is undefined.
    if (std::isnan(x)) return 0;
    // The limit lies a little below 2^63, about 9.223e18, so a value that gets past both tests
    // fits the result type.
    if (x >= 9.2e18) return LLONG_MAX;
    if (x <= -9.2e18) return LLONG_MIN;
    return static_cast<LONGLONG>(x);
}
}  // namespace

LONGLONG CLoopMarkerManager::SamplesToFixedTicks(LONGLONG samples) const {
    return RoundHeld(static_cast<double>(samples) * TicksPerSample());
}

LONGLONG CLoopMarkerManager::FixedTicksToSamples(LONGLONG ticks) const {
    const double tps = TicksPerSample();
    // The rate is 0 without loop settings, and the test keeps it out of the division.
    return tps > 0.0 ? RoundHeld(static_cast<double>(ticks) / tps) : 0;
}

BOOL CLoopMarkerManager::AddMarker(const LoopMarker& marker) {
    // The search needs the list sorted. A marker whose position is already taken goes in front of
    // the ones there.
    auto at = std::lower_bound(m_markers.begin(), m_markers.end(), marker.position,
                               [](const LoopMarker& m, LONGLONG p) { return m.position < p; });
    try {
        m_markers.insert(at, marker);
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

LONG CLoopMarkerManager::AddMarker(DWORD kind, LONGLONG position, BOOL disabled, BOOL moved, LONGLONG movedFrom) {
    LoopMarker m;
    m.kind = kind;
    m.position = position;
    // The merge places a user marker by its sample position and not by its ticks, so it has to be
    // set here.
    m.samplePosition = kind == kUser ? static_cast<LONG>(FixedTicksToSamples(position)) : 0;
    m.disabled = disabled ? 1 : 0;
    m.moved = moved ? TRUE : FALSE;
    m.movedFromPosition = movedFrom;
    // The same search as the insertion makes, done beforehand to learn the index: adding 20 to 10,
    // 20, 20 gives 1.
    const auto at = std::lower_bound(m_markers.begin(), m_markers.end(), position,
                                     [](const LoopMarker& x, LONGLONG p) { return x.position < p; });
    const LONG index = static_cast<LONG>(at - m_markers.begin());
    return AddMarker(m) ? index : -1;
}

LONG CLoopMarkerManager::FindMarkerInRange(LONGLONG from, LONGLONG to) const {
    for (size_t i = 0; i < m_markers.size(); ++i)
        if (m_markers[i].position >= from && m_markers[i].position <= to) return static_cast<LONG>(i);
    return -1;
}

BOOL CLoopMarkerManager::DisableMarker(LONG index) {
    if (index < 0 || index >= GetMarkerCount()) return FALSE;
    m_markers[index].disabled = 1;
    return TRUE;
}

BOOL CLoopMarkerManager::DeleteMarker(LONG index) {
    if (index < 0 || index >= GetMarkerCount()) return FALSE;
    // An automatic marker that was erased would come back from the grid or the transients at the
    // next rebuild; the flag is what lets the merge hold it off.
    if (m_markers[index].kind == kAutomatic) m_markers[index].disabled = 1;
    else m_markers.erase(m_markers.begin() + index);
    return TRUE;
}

BOOL CLoopMarkerManager::MoveMarker(LONG index, LONGLONG newPosition) {
    if (index < 0 || index >= GetMarkerCount()) return FALSE;
    // Copied by value, since the erase below ends the life of the element.
    const LoopMarker old = m_markers[index];
    BOOL moved = old.moved;
    LONGLONG from = old.movedFromPosition;
    // Only the first move of an automatic marker records the origin. Moved from 1000 to 1200 and
    // then to 1500, it still remembers 1000, which is the candidate the merge must suppress.
    if (!old.moved && old.kind == kAutomatic) {
        moved = TRUE;
        from = old.position;
    }
    m_markers.erase(m_markers.begin() + index);
    if (newPosition > 0) AddMarker(kUser, newPosition, FALSE, moved, from);
    return TRUE;
}

void CLoopMarkerManager::PurgeMarkers() {
    // Runs from the back, so an erase shifts only markers already looked at.
    for (LONG i = GetMarkerCount() - 1; i >= 0; --i)
        if (m_markers[i].disabled || m_markers[i].moved) m_markers.erase(m_markers.begin() + i);
}

LONG CLoopMarkerManager::FindSliceForMarker(LONG index) const {
    if (index < 0 || index >= GetMarkerCount() || !m_pStream || !m_pRemix || !m_pRemix->IsLooping()) return -1;
    const LONGLONG position = m_markers[index].position;
    // A length of 0 turns off the end test in the walk below.
    const LONGLONG loop = m_pRemix->GetBeats() != 0 ? m_pRemix->GetLoopLength() : 0;
    LONG slice = 0;
    for (LONG i = 0; i < m_pStream->GetEventCount(); ++i) {
        const CEvent* e = m_pStream->GetEventAt(i);
        const CAudEvent* audio = e ? e->GetAudEvent() : nullptr;
        if (!audio) continue;
        const LONGLONG source = audio->GetSourcePosition();
        // Tested before the loop end, so an event starting exactly at the marker is found even at
        // or past the loop length.
        if (source == position) return slice;
        if (loop > 0 && source >= loop) return -1;
        // Only audio events are counted; other events in the stream don't raise the slice index.
        ++slice;
    }
    return -1;
}

void CLoopMarkerManager::CollectEditedMarkers() {
    CollectUserMarkers();
    CollectDisabledMarkers();
}

void CLoopMarkerManager::CollectUserMarkers() {
    m_userMarkers.clear();
    for (const LoopMarker& m : m_markers)
        if (m.kind == kUser) {
            LoopMarker u = m;
            // A user marker takes part in the merge switched on.
            u.disabled = 0;
            m_userMarkers.push_back(u);
        }
}

void CLoopMarkerManager::CollectDisabledMarkers() {
    m_disabled.clear();
    for (const LoopMarker& m : m_markers)
        if (m.disabled) {
            // Built afresh with only the position, since the merge matches switched-off markers by
            // place alone.
            LoopMarker d;
            d.kind = kAutomatic;
            d.position = m.position;
            d.disabled = 1;
            m_disabled.push_back(d);
        }
}

void CLoopMarkerManager::BuildGridMarkers() {
    m_grid.clear();
    if (!m_pRemix) return;
    const LONG r = static_cast<LONG>(m_pRemix->GetSliceResolution());
    const double beats = m_pRemix->GetBeats();
    if (r < 1) return;
    // Each step of the resolution doubles the density: 3 gives one slice a beat, 4 gives two, 1
    // gives one in four beats.
    const double perBeat = std::ldexp(1.0, r - 3);
    const LONGLONG n = static_cast<LONGLONG>(beats * perBeat);
    // Fewer than two slices have no boundary between them. This also keeps a beat count of 0 away
    // from the division below.
    if (n < 2) return;
    const double total = beats * static_cast<double>(kFixedBeat);
    const double step = 1.0 / (beats * perBeat);
    // Start and end get no marker. With 8 beats at resolution 4, n is 16 and markers 1 to 15 stand
    // half a beat, 31,457,280 units, apart.
    for (LONGLONG i = 1; i < n; ++i) {
        LoopMarker m;
        m.kind = kAutomatic;
        m.position = static_cast<LONGLONG>(static_cast<double>(i) * total * step + 0.5);
        m_grid.push_back(m);
    }
}

void CLoopMarkerManager::BuildTransientMarkers() {
    m_transientMarkers.clear();
    if (!m_pRemix) return;
    // Sensitivity lowers the bar: 100 admits strengths above 0, 30 only those above 70.
    const float threshold = 100.0f - static_cast<float>(m_pRemix->GetTransientSensitivity());
    const double tps = TicksPerSample();
    // The result keeps the order of GetTransients, and the merge reads it as ascending.
    for (const CStreamLoopRemix::Transient& t : m_pRemix->GetTransients())
        if (t.strength > threshold) {
            LoopMarker m;
            m.kind = kAutomatic;
            m.position = static_cast<LONGLONG>(tps * t.position);
            m.samplePosition = t.position;
            m_transientMarkers.push_back(m);
        }
}

void CLoopMarkerManager::MergeMarkerLists() {
    m_markers.clear();
    const double tps = TicksPerSample();
    // Ticks per sample times samples per second, over 15, is a fifteenth of a second in ticks: at
    // two beats a second, 8,388,608.
    const LONGLONG minGap = static_cast<LONGLONG>(tps * (m_pRemix ? m_pRemix->GetSampleRate() : 0) / 15.0);
    size_t g = 0, t = 0, u = 0;
    // Starting at -1 makes the gap count from the clip start too, so candidates very close to it
    // are dropped.
    LONGLONG last = -1;
    // The edits looked up by position, so a rebuild stays n log n however many markers it has.
    std::vector<LONGLONG> movedFrom;
    for (const LoopMarker& x : m_userMarkers)
        if (x.moved) movedFrom.push_back(x.movedFromPosition);
    std::sort(movedFrom.begin(), movedFrom.end());
    std::vector<LoopMarker> disabled(m_disabled);
    std::stable_sort(disabled.begin(), disabled.end(),
                     [](const LoopMarker& a, const LoopMarker& b) { return a.position < b.position; });
    // SamePlace accepts one unit either way, so searches begin at m - 1. The smallest value has
    // nothing below it and would overflow.
    const auto near = [](LONGLONG m) { return m == std::numeric_limits<LONGLONG>::min() ? m : m - 1; };
    for (;;) {
        const LONGLONG gc = g < m_grid.size() ? m_grid[g].position : kExhausted;
        const LONGLONG tc = t < m_transientMarkers.size() ? m_transientMarkers[t].position : kExhausted;
        // Recomputed from the sample position at the current rate, so a user marker stays on its
        // spot in the audio when the tempo changes.
        const LONGLONG uc = u < m_userMarkers.size() ? SamplesToFixedTicks(m_userMarkers[u].samplePosition) : kExhausted;
        if (gc == kExhausted && tc == kExhausted && uc == kExhausted) break;
        const LONGLONG m = std::min(gc, tc);
        // User markers win ties and skip the gap test. An exhausted uc can't get here, because m
        // would be exhausted too and the loop would have ended.
        if (uc <= m) {
            LoopMarker user = m_userMarkers[u++];
            user.kind = kUser;
            user.position = uc;
            user.disabled = 0;
            AddMarker(user);
            last = uc;
            continue;
        }
        // The transient wins a tie with the grid.
        if (m == tc) ++t;
        else ++g;
        // A candidate needs more than the gap on both sides. With a gap of 100, the last marker at
        // 1000 and the next user marker at 1250, only 1101 to 1149 pass.
        if (!(m - last > minGap && (uc == kExhausted || uc - m > minGap))) continue;
        bool movedAway = false, switchedOff = false;
        const auto from = std::lower_bound(movedFrom.begin(), movedFrom.end(), near(m));
        if (from != movedFrom.end() && SamePlace(*from, m)) movedAway = true;
        auto off = std::lower_bound(disabled.begin(), disabled.end(), near(m),
                                    [](const LoopMarker& x, LONGLONG p) { return x.position < p; });
        // Switched-off markers return to the list still flagged, so the next collection finds them
        // again.
        for (; off != disabled.end() && SamePlace(off->position, m); ++off) {
            AddMarker(*off);
            switchedOff = true;
        }
        // The last position stays as it was, so a suppressed marker doesn't hold back its
        // neighbours.
        if (movedAway || switchedOff) continue;
        LoopMarker a;
        a.kind = kAutomatic;
        a.position = m;
        AddMarker(a);
        last = m;
    }
}

STDMETHODIMP CLoopMarkerManager::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    const BOOL storing = ar->IsStoring();
    DWORD n = static_cast<DWORD>(m_markers.size());
    HRESULT hr = ar->SerializeDWord(&n);
    // The count comes from the file, so it is checked against the remaining data before any marker
    // is read.
    if (SUCCEEDED(hr) && !storing) hr = ar->CheckRemaining(n, kMarkerBytes);
    if (FAILED(hr)) return hr;
    std::vector<LoopMarker> loaded;
    for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
        // Storing works on a copy too, because the archive takes pointers for both directions.
        LoopMarker m = storing ? m_markers[i] : LoopMarker();
        // The flag takes one byte in the chunk but is a wider BOOL in memory, so it passes through
        // a local.
        BYTE moved = m.moved ? 1 : 0;
        hr = ar->SerializeDWord(&m.kind);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m.position);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m.samplePosition);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m.disabled);
        if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &moved);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m.movedFromPosition);
        if (SUCCEEDED(hr) && !storing) {
            m.moved = moved ? TRUE : FALSE;
            try {
                loaded.push_back(m);
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
    }
    if (FAILED(hr) || storing) return hr;
    m_markers.clear();
    // Sorted insertion restores the order the searches rely on, whatever order the chunk had.
    for (const LoopMarker& m : loaded)
        if (!AddMarker(m)) return E_OUTOFMEMORY;
    return S_OK;
}
