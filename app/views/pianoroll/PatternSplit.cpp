/*
 * Collects a song's markers and notes as time-sorted copies in whole ticks, cuts the notes into
 * one pattern per marker range, and lays a pattern's notes repeatedly over a span. The sorting
 * matters further on: the range search and the early exits both count on time order. Times are
 * rounded by one shared function, so that a note and a marker at the same fixed time land on the
 * same tick. Sums and differences of ticks are worked out in 64 bits before they are narrowed.
 */
#include "app/views/pianoroll/PatternSplit.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace patternsplit {

// Adding half a tick before the shift rounds to the nearest tick, halves upward: 1.5 ticks gives 2
// and -1.5 gives -1.
LONG WholeTicks(LONGLONG fixed) {
    const LONGLONG t = (fixed + xtime::kFixedPerTick / 2) >> 16;
    return static_cast<LONG>(std::clamp<LONGLONG>(t, INT32_MIN, INT32_MAX));
}

// Every note of the song, at its absolute time in whole ticks, in time order.
std::vector<CEvent> SongNotes(CSeq* song) {
    std::vector<CEvent> out;
    for (LONG t = 0, n = song->GetTrackCount(FALSE); t < n; ++t) {
        CTrack* track = nullptr;
        if (FAILED(song->GetTrack(t, &track)) || !track || track->IsAudioTrack()) continue;
        for (LONG c = 0, clips = track->GetClipCount(); c < clips; ++c) {
            CStream* stream = track->GetClipAt(c);
            if (!stream || stream->GetStreamKind() == 2) continue;  // not an envelope
            for (LONG i = 0, events = stream->GetEventCount(); i < events; ++i) {
                LONGLONG abs = 0;
                CEvent* e = stream->GetEventAt(i, &abs);
                if (!e || e->GetKind() != EventKind::NOTE) continue;
                CEvent copy(*e);
                // The time is set on the copy, so the song's own event keeps its place.
                copy.SetTicks(WholeTicks(abs));
                out.push_back(copy);
            }
        }
    }
    // Stable, so notes on the same tick stay in track, clip and event order. NotesInRange searches
    // this order by halving.
    std::stable_sort(out.begin(), out.end(),
                     [](const CEvent& a, const CEvent& b) { return a.GetFixedTicks() < b.GetFixedTicks(); });
    return out;
}

std::vector<SongMarker> SongMarkers(CSeq* song) {
    std::vector<SongMarker> out;
    CMarkerMap* map = song->GetMarkerMap();
    // A song without a marker map yields an empty list.
    for (LONG i = 0, n = map ? map->GetCount() : 0; i < n; ++i) {
        const MarkerEntry& m = map->GetMarker(i);
        out.push_back({WholeTicks(map->GetMarkerTicks(m)), PatternNameOfMarker(m.pitch, m.name)});
    }
    std::stable_sort(out.begin(), out.end(), [](const SongMarker& a, const SongMarker& b) { return a.ticks < b.ticks; });
    return out;
}

// The notes with from <= time < to, moved to start at from.
std::vector<CEvent> NotesInRange(const std::vector<CEvent>& notes, LONG from, LONG to) {
    std::vector<CEvent> out;
    auto first = std::lower_bound(notes.begin(), notes.end(), from,
                                  [](const CEvent& e, LONG t) { return WholeTicks(e.GetFixedTicks()) < t; });
    for (auto it = first; it != notes.end(); ++it) {
        const LONG t = WholeTicks(it->GetFixedTicks());
        if (t >= to) break;
        CEvent copy(*it);
        // With from 480, a note at 500 moves to 20. The difference is taken in 64 bits because
        // from may be negative.
        copy.SetTicks(static_cast<LONG>(static_cast<LONGLONG>(t) - from));
        out.push_back(copy);
    }
    return out;
}

// The latest end, which need not belong to the note that starts last: one at 0 lasting 960
// outlasts one at 480 lasting 120. No notes give 0.
LONG SongEnd(const std::vector<CEvent>& notes) {
    LONGLONG end = 0;
    for (const CEvent& e : notes)
        end = std::max<LONGLONG>(end, static_cast<LONGLONG>(WholeTicks(e.GetFixedTicks())) + e.GetDurationTicks());
    return static_cast<LONG>(std::min<LONGLONG>(end, INT32_MAX));
}

}  // namespace patternsplit

using namespace patternsplit;

CString GetChordRootName(LONG rootIndex) {
    static const char16_t* roots[12] = {u"A", u"A#", u"B", u"C", u"C#", u"D", u"D#", u"E", u"F", u"F#", u"G", u"G#"};
    return rootIndex >= 0 && rootIndex <= 11 ? CString(roots[rootIndex]) : CString();
}

CString PatternNameOfMarker(LONG rootIndex, const CString& text) {
    CString name = GetChordRootName(rootIndex);
    if (!name.IsEmpty() && !text.IsEmpty()) name += u" ";
    name += text;
    return name;
}

std::vector<PatternSpan> SplitSongAtMarkers(CSeq* song) {
    std::vector<PatternSpan> out;
    if (!song) return out;
    // Notes before the first marker, or from the last marker on, fall in no pattern; fewer than
    // two markers give no patterns at all.
    const std::vector<SongMarker> markers = SongMarkers(song);
    const std::vector<CEvent> notes = SongNotes(song);
    // The same half-open range as a pattern's own load: a note on the next marker belongs to the
    // next pattern, so every listed pattern paints something.
    for (size_t i = 0; i + 1 < markers.size(); ++i) {
        const LONG from = markers[i].ticks, to = markers[i + 1].ticks;
        // Of several markers on one tick only the last opens a range, so that one names the
        // pattern.
        if (to <= from) continue;
        std::vector<CEvent> range = NotesInRange(notes, from, to);
        if (range.empty()) continue;
        out.push_back(PatternSpan{from, to - from, markers[i].name, std::move(range)});
    }
    return out;
}

void TilePatternEvents(const std::vector<CEvent>& notes, LONG length, LONG from, LONG to, BOOL dropMinusOne,
                       std::vector<CEvent>* out, size_t maxEvents) {
    if (!out || length < 1 || notes.empty() || to <= from) return;
    const LONGLONG L = length;
    // Floor division, so that a span starting before 0 still tiles from its own repetition.
    auto floorDiv = [](LONGLONG a, LONGLONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // With length 480, from -100 lies in repetition -1, at 380 within it; plain division would
    // give repetition 0.
    const LONGLONG firstRep = floorDiv(from, L), lastRep = floorDiv(to, L);
    // Where from falls inside its repetition. Length 480, from 600, to 1000: repetitions 1 and 2,
    // within 120. Notes at 0 and 240 then give 720 and 960; the one at 480 is skipped and the one
    // at 1200 ends the loop.
    const LONGLONG within = from - firstRep * L;
    size_t added = 0;
    for (LONGLONG r = firstRep; r <= lastRep; ++r) {
        for (const CEvent& e : notes) {
            const LONGLONG own = WholeTicks(e.GetFixedTicks());
            if (r == firstRep && own < within) continue;
            const LONGLONG t = r * L + own;
            // Ending here instead of skipping needs notes in time order with times below length,
            // as SplitSongAtMarkers delivers them.
            if (t >= to) return;
            if (dropMinusOne && t == -1) continue;
            // The limit counts what this call adds, not what out already held.
            if (t < INT32_MIN || t > INT32_MAX || added >= maxEvents) return;
            CEvent copy(e);
            copy.SetTicks(static_cast<LONG>(t));
            out->push_back(copy);
            ++added;
        }
    }
}


void DropRepeatedNotes(std::vector<CEvent>* notes, const std::vector<CEvent>& existing) {
    if (!notes) return;
    using Identity = std::tuple<LONG, int, DWORD, int>;
    auto identity = [](const CEvent& e) {
        // Velocity is not compared, so two notes that differ in nothing else count as repeats.
        return Identity{WholeTicks(e.GetFixedTicks()), e.GetKey(), e.GetDurationTicks(), e.GetChannel()};
    };
    std::set<Identity> seen;
    for (const CEvent& e : existing)
        if (e.GetKind() == EventKind::NOTE) seen.insert(identity(e));
    // insert both tests and records: it reports false for a note already seen. The set is captured
    // by reference, so copies the algorithm makes of the predicate share it.
    notes->erase(std::remove_if(notes->begin(), notes->end(),
                                [&](const CEvent& e) { return !seen.insert(identity(e)).second; }),
                 notes->end());
}
