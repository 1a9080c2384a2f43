// Clip layers of a track: the layer count (the next ordinal), muted layers, the solo layer, and
// the packing that gives overlapping clips different layers.
#include "foundation/RangeSet.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

// Keeps a track's layer state consistent and spreads overlapping clips over layers. m_nextOrdinal
// is the layer count, so valid layers run from 0 to one below it; the mute set and the solo layer
// (-1 for none) refer to those numbers and must move when layers are inserted or removed.
// Automatic layout starts in SetTag or AssignClipLayers: AssignLayers collects the clips' time
// ranges, PackLayers numbers them, and AssignClipLayers writes the result back. It needs a nonzero
// tag.
bool InLayerRange(LONG layer, LONG count) { return layer >= 0 && layer < count; }

}  // namespace

HRESULT CTrack::IsLayerMuted(LONG layer, bool* out) const {
    if (!out) return E_POINTER;
    // Solo overrides the mute set without changing it, so the earlier mutes apply again once the
    // solo ends.
    if (m_soloLayer != -1) *out = layer != m_soloLayer;
    else *out = m_mutedLayers.count(static_cast<DWORD>(layer)) != 0;
    return S_OK;
}

HRESULT CTrack::SetLayerMute(LONG layer, bool mute) {
    if (!InLayerRange(layer, m_nextOrdinal)) return E_INVALIDARG;
    if (mute) m_mutedLayers.insert(static_cast<DWORD>(layer));
    else m_mutedLayers.erase(static_cast<DWORD>(layer));
    return S_OK;
}

HRESULT CTrack::SetLayerSolo(LONG layer, bool solo) {
    if (!InLayerRange(layer, m_nextOrdinal)) return E_INVALIDARG;
    m_soloLayer = solo ? layer : -1;
    return S_OK;
}

HRESULT CTrack::InsertLayer(LONG at) {
    std::set<DWORD> shifted;
    for (DWORD v : m_mutedLayers) {
        const LONG layer = static_cast<LONG>(v);
        // The shifted values go into a new set because set elements cannot be changed in place.
        // With mutes 1 and 3, inserting at 2 gives 1 and 4.
        shifted.insert(layer >= at && layer < INT32_MAX ? static_cast<DWORD>(layer + 1) : v);
    }
    m_mutedLayers.swap(shifted);
    if (m_soloLayer != -1 && m_soloLayer >= at && m_soloLayer < INT32_MAX) ++m_soloLayer;
    return S_OK;
}

HRESULT CTrack::RemoveLayer(LONG at) {
    std::set<DWORD> shifted;
    for (DWORD v : m_mutedLayers) {
        const LONG layer = static_cast<LONG>(v);
        // A mute on the removed layer itself moves to the layer below: with mutes 1 and 3,
        // removing 3 leaves 1 and 2.
        if (layer < at) shifted.insert(v);
        else if (layer > 0) shifted.insert(static_cast<DWORD>(layer - 1));
        // Layer 0 removed at 0 has no layer below it to become.
    }
    m_mutedLayers.swap(shifted);
    if (m_soloLayer != -1 && m_soloLayer >= at) --m_soloLayer;
    if (m_soloLayer < -1) m_soloLayer = -1;
    return S_OK;
}

HRESULT CTrack::MoveClipToLayer(CStream* clip, LONG layer) {
    if (!clip || layer < 0) return E_INVALIDARG;
    bool mine = false;
    for (CStream* c : m_clips) mine = mine || c == clip;
    if (!mine) return E_INVALIDARG;
    SetClipLayer(clip, layer);
    return S_OK;
}

HRESULT CTrack::SetLayerCount(LONG n) {
    // Refuses a count that would leave a clip on a layer outside it. The highest layer is at least
    // 0, so zero and negative counts fail here as well.
    if (n <= GetMaxClipLayer()) return E_INVALIDARG;
    m_nextOrdinal = n;
    // A single layer has nothing to be soloed against, so solo and mutes are cleared entirely;
    // otherwise only those at n or above go.
    if (m_soloLayer >= n || n == 1) m_soloLayer = -1;
    if (n == 1) m_mutedLayers.clear();
    else m_mutedLayers.erase(m_mutedLayers.lower_bound(static_cast<DWORD>(n)), m_mutedLayers.end());
    return S_OK;
}

LONG CTrack::GetMaxClipLayer() {
    LONG most = 0;
    for (CStream* clip : m_clips)
        if (!IsLayoutExempt(clip) && clip->GetOrdinal() > most) most = clip->GetOrdinal();
    return most;
}

BOOL CTrack::RangesOverlap(const CTemplateRangeSet<LONGLONG>& placed, const LONGLONG* start, const LONGLONG* end) {
    if (!start || !end) return FALSE;
    const LONGLONG s = *start, e = *end;
    if (s == e) return TRUE;
    if (s > e) return FALSE;
    // The +1 and -1 make ranges that merely touch not overlap: with 0-10 placed, 10-20 looks for
    // an end at 11 or later and finds none.
    const int lo = placed.FindEndAtOrAfter(s + 1);
    const int hi = placed.FindStartAtOrBefore(e - 1);
    const int n = placed.GetCount();
    return lo >= 0 && hi >= 0 && lo < n && hi < n && lo <= hi ? TRUE : FALSE;
}

LONG CTrack::PackLayers(const std::vector<LayerCandidate>& candidates, std::map<CStream*, LONG>* out) {
    std::vector<const LayerCandidate*> remaining;
    remaining.reserve(candidates.size());
    for (const LayerCandidate& c : candidates) remaining.push_back(&c);
    LONG layer = 0;
    // Each pass fills one layer, in candidate order, and defers what collides. The first remaining
    // candidate meets an empty set and is placed, so the loop ends. For 0-10, 5-15 and 10-20,
    // layer 0 takes the first and third, layer 1 the second, and 2 is returned.
    while (!remaining.empty()) {
        CTemplateRangeSet<LONGLONG> placed;
        std::vector<const LayerCandidate*> later;
        for (const LayerCandidate* c : remaining) {
            // The length test comes first because RangesOverlap answers TRUE for an empty range,
            // which would then be deferred on every pass without end.
            if (c->start != c->end && RangesOverlap(placed, &c->start, &c->end)) {
                later.push_back(c);
                continue;
            }
            if (c->end > c->start) placed.AddRange(c->start, c->end);
            for (CStream* s : c->streams) out->emplace(s, layer);  // the first layer given stays
        }
        remaining.swap(later);
        ++layer;
    }
    return layer;
}

HRESULT CTrack::AssignLayers(std::map<CStream*, LONG>* out, LONG* layerCount) {
    if (!out || !layerCount) return E_POINTER;
    if (m_tag == 0) return E_UNEXPECTED;
    if (m_clips.IsEmpty()) return S_FALSE;
    std::vector<LayerCandidate> candidates;
    for (CStream* clip : m_clips) {
        if (clip->GetStreamKind() == 2 || !HasClipObject(clip) || IsLayoutExempt(clip)) continue;
        ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
        CXTime s(conv, 0), e(conv, 0);
        clip->GetTimeRange(&s, &e, 1);
        LayerCandidate c{s.GetSamples(), e.GetSamples(), {}};
        GetClipStreams(clip, &c.streams);
        candidates.push_back(std::move(c));
    }
    const LONG passes = PackLayers(candidates, out);
    // With no candidate left after the filter, the caller's count stays as it was.
    if (passes > 0) *layerCount = passes;
    return S_OK;
}

LONG CTrack::SetTag(LONG tag) {
    m_tag = tag;
    // Lays out only while there is a single layer, so an existing layering is kept. The return
    // value is then the HRESULT of the layout, not the tag.
    if (tag != 0 && m_nextOrdinal == 1) return AssignClipLayers();
    return tag;
}

HRESULT CTrack::AssignClipLayers() {
    if (m_tag == 0) return E_UNEXPECTED;
    if (m_clips.IsEmpty()) return S_FALSE;
    std::map<CStream*, LONG> layers;
    LONG count = m_nextOrdinal;
    const HRESULT hr = AssignLayers(&layers, &count);
    if (FAILED(hr)) return hr;
    // Nothing is written to the clips until the whole layout has succeeded.
    for (const auto& [stream, layer] : layers) SetClipLayer(stream, layer);
    m_nextOrdinal = count;
    return S_OK;
}
