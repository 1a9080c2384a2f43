#include "app/views/clips/ClipPreviewTable.h"

#include <algorithm>

#include "app/views/clips/ClipsView.h"
#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

void OwnFades(CStream* s, LONG* in, LONG* out) {
    *in = *out = 0;
    IClip* clip = nullptr;
    if (!s || s->GetStreamKind() != 1 || FAILED(s->GetClip(&clip)) || !clip) return;
    if (FAILED(clip->GetFadeLengths(in, out))) *in = *out = 0;
    clip->Release();
}

// The other fade of a clip made to fit beside a crossfade of the given length.
LONG FitBeside(LONG other, LONGLONG window, LONGLONG crossfade) {
    return static_cast<LONG>(std::clamp<LONGLONG>(other, 0, std::max<LONGLONG>(0, window - crossfade)));
}

}  // namespace

void ClipPreviewTable::Put(CStream* s, const CXTime& origin, const CXTime& start, const CXTime& length, LONG fadeIn,
                           LONG fadeOut) {
    if (!s) return;
    Entry& e = m_entries[s];
    e.origin = origin;
    e.start = start;
    e.length = length;
    e.fadeIn = fadeIn;
    e.fadeOut = fadeOut;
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
    if (const Entry* e = Find(s); e && absTicks)
        *absTicks += e->origin.GetFixedTicks() - s->GetAbsoluteStart().GetFixedTicks();
    return ev;
}

CEvent* ClipPreviewTable::GetAudioSampleRange(CStream* s, LONG index, LONGLONG* first, LONGLONG* end) const {
    DWORD a = 0, b = 0;
    CEvent* ev = s->GetEventSampleRange(index, &a, &b);
    LONGLONG shift = 0;
    if (const Entry* e = Find(s)) shift = e->origin.GetSamples() - s->GetAbsoluteStart().GetSamples();
    // The range is unsigned: a clip whose contents begin before time 0 wraps.
    *first = LONGLONG(LONG(a)) + shift;
    *end = LONGLONG(LONG(b)) + shift;
    return ev;
}

void ClipPreviewTable::SetCrossfade(LONG length, CStream* later, CStream* earlier) {
    if (!later || !earlier) return;
    const LONG fade = std::max<LONG>(0, length);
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

BOOL ClipPreviewTable::ComputeAutoCrossfades(CStream* clip, int side, CStream* partner, std::vector<Crossfade>* out) {
    if (!clip || clip->GetStreamKind() != 1) return FALSE;
    LONGLONG a = 0, b = 0;
    GetAbsSamples(clip, &a, &b);
    if (partner) {
        if (partner->GetStreamKind() != 1) return FALSE;
        CStream* earlier = side == 2 ? clip : partner;
        CStream* later = side == 2 ? partner : clip;
        LONGLONG ea = 0, eb = 0, la = 0, lb = 0;
        GetAbsSamples(earlier, &ea, &eb);
        GetAbsSamples(later, &la, &lb);
        LONGLONG overlap = std::max<LONGLONG>(0, eb - la);
        // A window shorter than the crossfade gets none.
        if (overlap > eb - ea || overlap > lb - la) overlap = 0;
        SetCrossfade(static_cast<LONG>(overlap), later, earlier);
        return overlap > 0 ? TRUE : FALSE;
    }
    CTrack* track = clip->GetTrack();
    if (!track) return FALSE;
    const LONG lane = ClipsRowLane(clip);
    CStream* best = nullptr;
    LONGLONG overlap = 0;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* n = track->GetClipAt(i);
        if (!n || n == clip || n->GetStreamKind() != 1 || n->TestClipFlags(kClipFlagExempt)) continue;
        if (const Entry* e = Find(n); e && e->window) continue;
        if (ClipsRowLane(n) != lane) continue;
        const LONGLONG na = n->GetAbsStart().GetSamples(), nb = n->GetAbsEnd().GetSamples();
        LONGLONG ov = 0;
        if (side == 1 && na < a && nb > a && nb < b) ov = nb - a;
        if (side == 2 && na > a && na < b && nb > b) ov = b - na;
        if (ov > overlap) {
            best = n;
            overlap = ov;
        }
    }
    if (!best) return FALSE;
    Crossfade c;
    c.neighbour = best;
    OwnFades(best, &c.savedIn, &c.savedOut);
    if (side == 1) SetCrossfade(static_cast<LONG>(overlap), clip, best);
    else SetCrossfade(static_cast<LONG>(overlap), best, clip);
    if (out) {
        auto known = std::find_if(out->begin(), out->end(), [best](const Crossfade& k) { return k.neighbour == best; });
        if (known == out->end()) out->push_back(c);
    }
    return TRUE;
}
