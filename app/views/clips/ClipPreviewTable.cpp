/*
 * Holds proposed positions and fades for streams in a table of its own, so that a changed layout
 * can be measured and its crossfades worked out without writing to the streams. Put enters an
 * edited stream's window; the position and fade getters then answer from the entry, or from the
 * stream where it has none. ComputeCrossfades takes the streams entered by Put, measures them
 * against neighbours on the same track and lane through SpanOf and PlanCrossfade, and writes the
 * resulting fades back into the table. Put therefore has to come first. Own enters neighbours with
 * the window mark off, which keeps them from counting as edited.
 */
#include "app/views/clips/ClipPreviewTable.h"

#include <algorithm>

#include "app/views/clips/ClipsView.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

// Both lengths are zero unless the stream is of kind 1, has a clip and the clip gives its fades.
// GetClip hands over a reference, released here once the fades are read.
void OwnFades(CStream* s, LONG* in, LONG* out) {
    *in = *out = 0;
    IClip* clip = nullptr;
    if (!s || s->GetStreamKind() != 1 || FAILED(s->GetClip(&clip)) || !clip) return;
    if (FAILED(clip->GetFadeLengths(in, out))) *in = *out = 0;
    clip->Release();
}

// The other fade of a clip made to fit beside a crossfade of the given length.
LONG FitBeside(LONG other, LONGLONG window, LONGLONG crossfade) {
    // With a window of 1000 and a crossfade of 700, a fade of 400 is cut to 300; a crossfade
    // longer than the window leaves 0.
    return static_cast<LONG>(std::clamp<LONGLONG>(other, 0, std::max<LONGLONG>(0, window - crossfade)));
}

// A time taken in seconds rounded to 100 ns, as a sample position.
LONGLONG RoundedSamples(const CXTime& t) {
    CXTime s;
    s.InitSeconds(t.PeekConverter(), static_cast<double>(t.GetRefTime()) / 1e7);
    return s.GetSamples();
}

// The other fade beside an overlap: cut so that the two fit in the window, never below 0.
LONG Beside(LONG fade, LONGLONG length, LONGLONG overlap) {
    if (fade + overlap <= length) return fade;
    return static_cast<LONG>(std::max<LONGLONG>(0, length - overlap));
}

}  // namespace

// Plans the crossfade of an edited clip e with another clip o. Only a partial overlap counts:
// equal starts, equal ends, or one clip inside the other give 0. Returns 1 when the edited clip is
// the later one, 2 when it is the earlier. Edited 800 to 2000 against other 0 to 1000 overlaps by
// 200: the edited clip fades in and the other out over 200, and a fade-in of 900 on the other is
// cut to 800.
int PlanCrossfade(const CrossfadeSpan& e, const CrossfadeSpan& o, int sideMode, BOOL* left, BOOL* right,
                  CrossfadeFades* out) {
    const bool editedLater = e.start > o.start && e.start < o.end && e.end > o.end;
    const bool otherLater = !editedLater && o.start > e.start && o.start < e.end && o.end > e.end;
    if (!editedLater && !otherLater) return 0;
    *(editedLater ? left : right) = TRUE;
    // The side is marked before this test, so an overlap that the side mode leaves out still
    // counts as found for the caller's search.
    if (sideMode == (editedLater ? 2 : 1)) return 0;
    // The earlier clip fades out over the overlap, the later one fades in.
    const CrossfadeSpan& earlier = editedLater ? o : e;
    const CrossfadeSpan& later = editedLater ? e : o;
    // The order test above uses the plain sample positions, the length the rounded ones; the floor
    // at zero covers an overlap that rounding takes away.
    const LONGLONG overlap = std::max<LONGLONG>(0, earlier.roundedEnd - later.roundedStart);
    const LONG fade = static_cast<LONG>(overlap);
    const LONG earlierIn = Beside(earlier.fadeIn, earlier.length, overlap);
    const LONG laterOut = Beside(later.fadeOut, later.length, overlap);
    if (editedLater) *out = CrossfadeFades{fade, laterOut, earlierIn, fade};
    else *out = CrossfadeFades{earlierIn, fade, fade, laterOut};
    return editedLater ? 1 : 2;
}

// Replaces whatever entry the stream had and clears its proposed curves. The start is relative to
// the origin, so the window begins at origin plus start.
void ClipPreviewTable::Put(CStream* s, const CXTime& origin, const CXTime& start, const CXTime& length, LONG fadeIn,
                           LONG fadeOut) {
    if (!s) return;
    Entry& e = m_entries[s];
    e.origin = origin;
    e.start = start;
    e.length = length;
    e.fadeIn = fadeIn;
    e.fadeOut = fadeOut;
    e.curveIn = e.curveOut = 0;
    e.window = true;
}

std::vector<CStream*> ClipPreviewTable::Streams() const {
    std::vector<CStream*> out;
    out.reserve(m_entries.size());
    for (const auto& [s, e] : m_entries) out.push_back(s);
    return out;
}

const ClipPreviewTable::Entry* ClipPreviewTable::Find(CStream* s) const {
    if (m_entries.empty()) return nullptr;
    auto it = m_entries.find(s);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Returns the stream's entry, first making one from its present placement and fades if needed.
// Such an entry leaves the stream's position as it was and only gives the fades a place to be
// changed.
ClipPreviewTable::Entry* ClipPreviewTable::Own(CStream* s) {
    auto it = m_entries.find(s);
    if (it != m_entries.end()) return &it->second;
    Entry e;
    e.origin = s->GetAbsoluteStart();
    e.start = s->GetStart();
    e.length = s->GetLength();
    OwnFades(s, &e.fadeIn, &e.fadeOut);
    e.window = false;
    return &m_entries.emplace(s, e).first->second;
}

LONGLONG ClipPreviewTable::GetAbsStartTicks(CStream* s) const {
    const Entry* e = Find(s);
    return e ? (e->origin + e->start).GetFixedTicks() : s->GetAbsStart().GetFixedTicks();
}

LONGLONG ClipPreviewTable::GetAbsEndTicks(CStream* s) const {
    const Entry* e = Find(s);
    return e ? (e->origin + e->start + e->length).GetFixedTicks() : s->GetAbsEnd().GetFixedTicks();
}

void ClipPreviewTable::GetAbsSamples(CStream* s, LONGLONG* start, LONGLONG* end) const {
    if (const Entry* e = Find(s)) {
        *start = (e->origin + e->start).GetSamples();
        *end = std::max(*start, (e->origin + e->start + e->length).GetSamples());
        return;
    }
    *start = s->GetAbsStart().GetSamples();
    *end = s->GetAbsEnd().GetSamples();
}

void ClipPreviewTable::GetFades(CStream* s, LONG* fadeIn, LONG* fadeOut) const {
    if (const Entry* e = Find(s)) {
        *fadeIn = e->fadeIn;
        *fadeOut = e->fadeOut;
        return;
    }
    OwnFades(s, fadeIn, fadeOut);
}

// For a window entered by Put this is the origin relative to the window's start: an origin at
// sample 10000 with the window starting at 12000 gives -2000. An origin not in seconds gives 0.
// Entries made by Own fall through to the clip's own offset.
LONGLONG ClipPreviewTable::GetSnapOffset(CStream* s) const {
    if (const Entry* e = Find(s); e && e->window)
        return e->origin.IsSeconds() ? e->origin.GetSamples() - (e->origin + e->start).GetSamples() : 0;
    LONG offset = 0;
    IClip* object = nullptr;
    if (SUCCEEDED(s->GetClip(&object)) && object) {
        if (CClip* clip = dynamic_cast<CClip*>(object)) clip->GetStartOffsetSamples(&offset);
        object->Release();
    }
    return offset;
}

CEvent* ClipPreviewTable::GetEventAt(CStream* s, LONG index, LONGLONG* absTicks) const {
    CEvent* ev = s->GetEventAt(index, absTicks);
    // The stream reports the event at its present place, so the distance from the stream's start
    // to the proposed origin is added.
    if (const Entry* e = Find(s); e && absTicks)
        *absTicks += e->origin.GetFixedTicks() - s->GetAbsoluteStart().GetFixedTicks();
    return ev;
}

CEvent* ClipPreviewTable::GetAudioSampleRange(CStream* s, LONG index, LONGLONG* first, LONGLONG* end) const {
    DWORD a = 0, b = 0;
    CEvent* ev = s->GetEventSampleRange(index, &a, &b);
    LONGLONG shift = 0;
    // Zero without an entry; otherwise the distance the contents move, which does not depend on
    // where the window is trimmed.
    if (const Entry* e = Find(s)) shift = e->origin.GetSamples() - s->GetAbsoluteStart().GetSamples();
    // The range is unsigned: a clip whose contents begin before time 0 wraps.
    *first = LONGLONG(LONG(a)) + shift;
    *end = LONGLONG(LONG(b)) + shift;
    return ev;
}

void ClipPreviewTable::SetCrossfade(LONG length, CStream* later, CStream* earlier) {
    if (!later || !earlier) return;
    const LONG fade = std::max<LONG>(0, length);
    // Both entries must exist before the fades are written; making them leaves the measured
    // positions unchanged.
    Entry* e = Own(earlier);
    Entry* l = Own(later);
    LONGLONG ea = 0, eb = 0, la = 0, lb = 0;
    GetAbsSamples(earlier, &ea, &eb);
    GetAbsSamples(later, &la, &lb);
    e->fadeOut = fade;
    e->fadeIn = FitBeside(e->fadeIn, eb - ea, fade);
    l->fadeIn = fade;
    l->fadeOut = FitBeside(l->fadeOut, lb - la, fade);
}

// With side 2 the partner follows the clip, with any other value it precedes it. Without a usable
// overlap SetCrossfade still runs with 0, which clears the two facing fades, and the result is
// FALSE.
BOOL ClipPreviewTable::CrossfadePartners(CStream* clip, int side, CStream* partner) {
    if (!clip || clip->GetStreamKind() != 1 || !partner || partner->GetStreamKind() != 1) return FALSE;
    CStream* earlier = side == 2 ? clip : partner;
    CStream* later = side == 2 ? partner : clip;
    LONGLONG ea = 0, eb = 0, la = 0, lb = 0;
    GetAbsSamples(earlier, &ea, &eb);
    GetAbsSamples(later, &la, &lb);
    // Earlier 0 to 1000 and later 800 to 2000 give 200. A later clip at 100 to 500 would give 900,
    // more than its own 400, and so ends as 0.
    LONGLONG overlap = std::max<LONGLONG>(0, eb - la);
    // A window shorter than the crossfade gets none.
    if (overlap > eb - ea || overlap > lb - la) overlap = 0;
    SetCrossfade(static_cast<LONG>(overlap), later, earlier);
    return overlap > 0 ? TRUE : FALSE;
}

CrossfadeSpan ClipPreviewTable::SpanOf(CStream* s) {
    CrossfadeSpan span;
    GetAbsSamples(s, &span.start, &span.end);
    const Entry* e = Find(s);
    const CXTime start = e ? e->origin + e->start : s->GetAbsStart();
    const CXTime end = e ? e->origin + e->start + e->length : s->GetAbsEnd();
    span.roundedStart = RoundedSamples(start);
    span.roundedEnd = RoundedSamples(end);
    span.length = span.end - span.start;
    GetFades(s, &span.fadeIn, &span.fadeOut);
    return span;
}

void ClipPreviewTable::ComputeCrossfades(int sideMode, LONG fadeInCurve, LONG fadeOutCurve,
                                         std::vector<Crossfade>* partners) {
    // Gathered beforehand, because Own adds entries to the table while the loop below runs.
    std::vector<CStream*> edited;
    for (const auto& [s, e] : m_entries)
        if (e.window && s->GetStreamKind() == 1) edited.push_back(s);
    for (CStream* clip : edited) {
        CTrack* track = clip->GetTrack();
        if (!track) continue;
        const LONG lane = ClipsRowLane(clip);
        BOOL left = FALSE, right = FALSE;
        // The search ends once overlaps were met on both sides.
        for (LONG i = 0; i < track->GetClipCount() && !(left && right); ++i) {
            CStream* other = track->GetClipAt(i);
            if (!other || other == clip || other->GetStreamKind() != 1 || other->TestClipFlags(kClipFlagExempt))
                continue;
            // Two edited clips are not crossfaded with each other here.
            if (const Entry* e = Find(other); e && e->window) continue;
            if (ClipsRowLane(other) != lane) continue;
            CrossfadeFades fades;
            // The spans are read afresh for each neighbour, so fades set beside one limit the
            // next. In a clip of 1000, a fade-in of 300 from a left overlap is cut to 200 by a
            // right overlap of 800.
            const int kind = PlanCrossfade(SpanOf(clip), SpanOf(other), sideMode, &left, &right, &fades);
            if (kind == 0) continue;
            Crossfade known;
            known.neighbour = other;
            // Read from the stream and not from the table, so the saved fades are those from
            // before any proposal, even if another edited clip already changed the neighbour's
            // entry.
            OwnFades(other, &known.savedIn, &known.savedOut);
            Entry* mine = Own(clip);
            Entry* theirs = Own(other);
            // A fade that starts from nothing takes the crossfade's curve.
            Entry* fadingIn = kind == 1 ? mine : theirs;
            Entry* fadingOut = kind == 1 ? theirs : mine;
            // These tests need the previous fades, so they stand ahead of the assignments below.
            if (fadingIn->fadeIn == 0) fadingIn->curveIn = fadeInCurve;
            if (fadingOut->fadeOut == 0) fadingOut->curveOut = fadeOutCurve;
            mine->fadeIn = fades.editedIn;
            mine->fadeOut = fades.editedOut;
            theirs->fadeIn = fades.otherIn;
            theirs->fadeOut = fades.otherOut;
            if (!partners) continue;
            // A neighbour that meets several edited clips is listed once; entries already in the
            // caller's list stay.
            auto seen = std::find_if(partners->begin(), partners->end(),
                                     [other](const Crossfade& k) { return k.neighbour == other; });
            if (seen == partners->end()) partners->push_back(known);
        }
    }
}

// A stream without an entry gives 0 for both curves.
void ClipPreviewTable::GetProposedCurves(CStream* s, LONG* fadeInCurve, LONG* fadeOutCurve) const {
    const Entry* e = Find(s);
    *fadeInCurve = e ? e->curveIn : 0;
    *fadeOutCurve = e ? e->curveOut : 0;
}
