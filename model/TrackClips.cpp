// A track's clip list: the primitive list operations, the order by start, the walks that answer a
// question about all clips, and the queries that find clips by time.
#include <algorithm>
#include <climits>
#include <vector>

#include "model/CachedTime.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/Unknown.h"

namespace {

// Whole ticks of fixed-point ticks, a half tick rounding up.
LONGLONG RoundFixed(LONGLONG fixed) { return (fixed >> 16) + ((fixed & 0xFFFF) > 32767 ? 1 : 0); }

LONGLONG StartFixed(CStream* clip) { return clip->GetAbsStart().GetFixedTicks(); }

LONGLONG LengthFixed(CStream* clip) { return clip->GetLength().GetFixedTicks(&clip->GetAbsStart()); }

// A clip's place in the order: its start, and the longer window first among equal starts.
struct ClipOrderKey {
    LONGLONG start, length;
    CStream* clip;
};

bool PlacedBefore(const ClipOrderKey& a, const ClipOrderKey& b) {
    return a.start != b.start ? a.start < b.start : a.length > b.length;
}

void RangeFixed(CStream* clip, LONG mode, LONGLONG* start, LONGLONG* end) {
    ITimeConvert* conv = clip->GetAbsoluteStart().PeekConverter();
    CXTime s(conv, 0), e(conv, 0);
    clip->GetTimeRange(&s, &e, mode);
    *start = s.GetFixedTicks();
    *end = e.GetFixedTicks();
}

}  // namespace

// ---- primitive list operations ----

BOOL CTrack::InsertClipAt(LONG index, CStream* stream) {
    if (index < 0) return FALSE;
    CSeqContLock lock(this);
    if (FAILED(m_clips.Insert(index, stream))) return FALSE;
    m_eventCountCache = -1;
    NoteWindowChange();
    NoteClipListEdit();
    return TRUE;
}

BOOL CTrack::RemoveClipAt(LONG index) {
    if (index < 0) return FALSE;
    CSeqContLock lock(this);
    if (FAILED(m_clips.Remove(index))) return FALSE;
    m_eventCountCache = -1;
    NoteWindowChange();
    NoteClipListEdit();
    return TRUE;
}

BOOL CTrack::FindClipIndex(CStream* stream, LONG* index) {
    CSeqContLock lock(this);
    // From the back: clips leave mostly from the end (an undo of new clips, a track destroyed),
    // and a clip is in the list once.
    for (LONG i = m_clips.GetSize() - 1; i >= 0; --i) {
        if (m_clips[i] == stream) {
            if (index) *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CTrack::RemoveClip(CStream* stream) {
    CSeqContLock lock(this);
    LONG i = -1;
    return FindClipIndex(stream, &i) && RemoveClipAt(i);
}

LONG CTrack::GetClipCount() { return m_clips.GetSize(); }

CStream* CTrack::GetClipAt(LONG index) {
    CStream* clip = nullptr;
    return SUCCEEDED(m_clips.Get(index, &clip)) ? clip : nullptr;
}

void CTrack::ClearClips() {
    CSeqContLock lock(this);
    m_clips.Clear();
    m_eventCountCache = -1;
    NoteWindowChange();
    NoteClipListEdit();
}

void CTrack::NoteClipListEdit() {
    if (CSeq* project = GetProject()) project->NoteClipEnvelopeEdit();
}

void CTrack::InvalidateEventCount() { m_eventCountCache = -1; }

// ---- order ----

void CTrack::SortClips() {
    CSeqContLock lock(this);
    const LONG n = m_clips.GetSize();
    // Stable: clips of the same start and length keep the order they had, so a project opened
    // again lists them as it saved them.
    std::vector<ClipOrderKey> keys;
    keys.reserve(size_t(n));
    for (LONG i = 0; i < n; ++i) keys.push_back({StartFixed(m_clips[i]), LengthFixed(m_clips[i]), m_clips[i]});
    std::stable_sort(keys.begin(), keys.end(), PlacedBefore);
    for (LONG i = 0; i < n; ++i) m_clips[i] = keys[size_t(i)].clip;
    if (n > 0)
        if (CSeq* project = GetProject())
            if (CSeqAudBridge* bridge = project->GetAudioBridge()) bridge->OnFirstClipChanged(m_clips[0]);
}

LONG CTrack::SortClipsByStart() {
    SortClips();
    return 1;
}

// ---- walks over all clips ----

HRESULT CTrack::SetTimeConverter(ITimeConvert* converter) {
    CSeqContLock lock(this);
    HRESULT hr = CBaseSeqCont::SetTimeConverter(converter);
    for (CStream* clip : m_clips) {
        const HRESULT c = clip->SetTimeConverter(converter);
        if (FAILED(c) && SUCCEEDED(hr)) hr = c;
    }
    return hr;
}

void CTrack::InvalidateTimes() {
    CBaseSeqCont::InvalidateTimes();
    for (CStream* clip : m_clips)
        if (clip) clip->InvalidateTimes();
}

LONG CTrack::GetTotalEventCount() {
    if (m_eventCountCache == -1) {
        LONGLONG total = 0;
        for (CStream* clip : m_clips) total += clip->GetEventCount();
        // Stores hold below 2^31 events each; a sum beyond that is held at the top.
        m_eventCountCache = static_cast<LONG>(std::min<LONGLONG>(total, INT32_MAX));
    }
    return m_eventCountCache;
}

LONG CTrack::GetLastEventTicks(BOOL withinWindow) {
    LONGLONG best = 0;
    for (CStream* clip : m_clips) {
        const LONG i = clip->GetLastEventIndex(withinWindow);
        if (i < 0) continue;
        CXTime t(clip->GetAbsoluteStart().PeekConverter(), 0);
        clip->GetEventTime(i, &t);
        best = std::max(best, t.GetFixedTicks());
    }
    return static_cast<LONG>(std::min<LONGLONG>(RoundFixed(best), INT32_MAX));
}

CXTime* CTrack::GetEnd(CXTime* out, BOOL windowEnds) {
    if (!out) return nullptr;
    out->SetConverter(m_origin.PeekConverter());
    out->SetFixedTicks(0);
    for (CStream* clip : m_clips) {
        CXTime candidate(m_origin.PeekConverter(), 0);
        if (windowEnds) candidate = clip->GetAbsEnd();
        else clip->GetContentEnd(&candidate, 1, FALSE);
        if (candidate.IsAfter(*out)) out->SetRaw(candidate.GetRaw());
    }
    return out;
}

LONGLONG CTrack::GetWindowEndFixed() {
    // The song's end is asked on every edit (the navigator refits to it once per update, and an
    // edit sends several): kept until any window, time scale or clip list changes anywhere, and
    // then read from each clip's own kept end, with no conversion or time copy per clip.
    const unsigned long long generation = WindowGeneration();
    if (m_windowEndValid && m_windowEndGeneration == generation) return m_windowEndFixed;
    LONGLONG end = 0;
    for (CStream* clip : m_clips) end = std::max(end, clip->GetAbsEndIn(CCachedTime::kMusical).GetFixedTicks());
    m_windowEndFixed = end;
    m_windowEndGeneration = generation;
    m_windowEndValid = true;
    return end;
}

LONG CTrack::GetContentEndTicks() {
    CXTime end;
    GetEnd(&end, FALSE);
    return end.GetRoundedTicks();
}

// ---- lookups ----

CStream* CTrack::FindClipByEnvelope(IUnknown* connection) {
    if (!connection) return nullptr;
    IUnknown* identity = nullptr;
    if (FAILED(connection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return nullptr;
    CStream* found = nullptr;
    for (CStream* clip : m_clips) {
        if (!clip->HasEnvelopeConnection()) continue;
        IUnknown* other = GetEnvelopeIdentity(clip);
        if (!other) continue;
        if (other == identity) found = clip;  // the last match wins
        other->Release();
    }
    identity->Release();
    return found;
}

LONG CTrack::GetLinkedClips(const GUID* clipId, std::vector<CStream*>* out) {
    if (!out) return 0;
    out->clear();
    if (!clipId) return 0;
    for (CStream* clip : m_clips) {
        if (GetClipObjectId(clip) == *clipId) {
            GetClipStreams(clip, out);
            break;
        }
    }
    return static_cast<LONG>(out->size());
}

void CTrack::CollectUnboundClipEnvelopes() {
    CSeq* project = GetProject();
    if (!project) return;
    for (CStream* clip : m_clips)
        if (clip->GetStreamKind() == 2 && IsClipContainerEnvelope(clip) && !GetClipContentStream(clip))
            project->AddToStreamSet(clip);
}

// ---- clips by time ----

BOOL CTrack::GetClipsAt(const LONGLONG* t, std::vector<CStream*>* out, LONG mode, LONG kind, DWORD options) {
    if (!out) return FALSE;
    out->clear();
    if (!t) return FALSE;
    for (CStream* clip : m_clips) {
        if ((options & kSkipLayoutExempt) && IsLayoutExempt(clip)) continue;
        if ((options & kSkipEnvelopes) && clip->GetStreamKind() == 2) continue;
        if (!clip->IsStreamKind(kind)) continue;
        LONGLONG start = 0, end = 0;
        RangeFixed(clip, mode, &start, &end);
        if (start <= *t && *t < end) out->push_back(clip);
    }
    return out->empty() ? FALSE : TRUE;
}

CStream* CTrack::FindClipAt(const LONGLONG* t, LONG kind, BOOL exactEdges, CStream* exclude, DWORD options) {
    if (!t || m_clips.IsEmpty()) return nullptr;
    std::vector<CStream*> at;
    if (GetClipsAt(t, &at, 1, -1, options)) {
        if (kind == -1) return at.front();
        for (CStream* clip : at)
            if (clip != exclude && clip->IsStreamKind(kind)) return clip;
    }

    // No clip holds the time: the nearest edge within the measure in effect there.
    ITimeConvert* conv = m_origin.PeekConverter();
    const LONGLONG ticks = (*t >> 16) + ((*t >> 15) & 1);
    const LONG wholeTicks = static_cast<LONG>(std::clamp<LONGLONG>(ticks, INT32_MIN, INT32_MAX));
    CSeq* project = GetProject();
    CMeterMap* meters = project ? project->GetMeterMap() : nullptr;
    const LONGLONG limit = meters ? static_cast<LONGLONG>(meters->GetMeasureLengthAt(wholeTicks)) * 65536 : 0;
    CStream* best = nullptr;
    LONGLONG bestDistance = 0x00007FFFFFFF0000LL;
    for (CStream* clip : m_clips) {
        if (GetPatternValue(clip) != 0 || clip == exclude) continue;
        if ((options & kSkipLayoutExempt) && IsLayoutExempt(clip)) continue;
        if ((options & kSkipEnvelopes) && clip->GetStreamKind() == 2) continue;
        CXTime wStart(conv, 0), wEnd(conv, 0), cStart(conv, 0), cEnd(conv, 0);
        clip->GetTimeRange(&wStart, &wEnd, 1);
        clip->GetTimeRange(&cStart, &cEnd, 0);
        // A trimmed edge (window inside the content) is not snapped to unless asked.
        if (exactEdges || !wStart.IsAfter(cStart)) {
            const LONGLONG d = wStart.GetFixedTicks() - *t;
            if (d >= 0 && d <= limit && d < bestDistance) {
                best = clip;
                bestDistance = d;
            }
        }
        if (exactEdges || !wEnd.IsBeforeRounded(cEnd)) {
            const LONGLONG d = *t - wEnd.GetFixedTicks();
            if (d >= 0 && d <= limit && d < bestDistance) {
                best = clip;
                bestDistance = d;
            }
        }
    }
    return best && best->IsStreamKind(kind) ? best : nullptr;
}
