/*
 * Moves a time placed or dragged in an editor onto a grid: musical steps counted from each
 * barline, steps of real time, or a sorted list of points taken from markers, events or clips.
 * SnapTime is the hub: it tests the switch and the step, then branches on the mode, and the tick,
 * tolerance and snap-to drag variants go through it. Fixed times hold whole ticks above their low
 * 16 bits. The time server comes from the document's sequence, and without one SnapTime returns
 * its input. In the point modes RefreshSnapPoints has to follow a mode change, which leaves the
 * list empty.
 */
#include "app/views/SnapGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ZeroCrossing.h"
#include "app/views/track/ruler/TimeRulerScale.h"
#include "foundation/TimeConvert.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/StreamLoopRemix.h"
#include "model/Track.h"
#include "model/XTime.h"

using rulerscale::RoundedTicks;

namespace {

// The zero-crossing search reads at most 4096 frames of two 32-bit channels, plus a little.
constexpr size_t kSampleBufferBytes = 0x10010;

}  // namespace

// ---- Points ----

HRESULT CSnapPointList::Add(LONGLONG t) {
    try {
        // Appends without keeping order, so a caller has to run Sort before any search. A failed
        // push_back leaves the list as it was.
        m_points.push_back(t);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CSnapPointList::Sort() { std::stable_sort(m_points.begin(), m_points.end()); }

LONG CSnapPointList::Search(LONGLONG t, BOOL* exact) const {
    // With points 10, 20, 20, 30: t = 20 gives index 1 and exact, t = 25 gives index 2, and t = 5
    // gives 0 without exact. That last 0 looks the same as "the first point lies before t", so the
    // caller has to compare t with the first point itself.
    const auto it = std::lower_bound(m_points.begin(), m_points.end(), t);
    *exact = it != m_points.end() && *it == t ? TRUE : FALSE;
    if (*exact) return LONG(it - m_points.begin());
    return it == m_points.begin() ? 0 : LONG(it - m_points.begin()) - 1;
}

LONGLONG CSnapPointList::FindNearest(LONGLONG t) const {
    const LONG n = GetCount();
    if (n == 0) return t;
    if (n == 1) return m_points[0];
    BOOL exact = FALSE;
    const LONG i = Search(t, &exact);
    if (exact) return t;
    // Must come before i is used as the point before t, because Search also answers 0 when every
    // point is later.
    if (t < m_points[0]) return m_points[0];
    if (i >= n - 1) return m_points[size_t(n - 1)];
    const LONGLONG before = m_points[size_t(i)], after = m_points[size_t(i + 1)];
    // A tie goes to the later point.
    return t - before >= after - t ? after : before;
}

LONGLONG CSnapPointList::FindAdjacent(LONGLONG t, BOOL backward) const {
    const LONG n = GetCount();
    if (n == 0) return t;
    // A lone point is returned whichever side of t it lies on, just as the ends of a longer list
    // are when nothing lies further that way. A backward search can therefore return a later time.
    if (n == 1) return m_points[0];
    if (backward) {
        const auto it = std::lower_bound(m_points.begin(), m_points.end(), t);
        return it == m_points.begin() ? m_points.front() : *(it - 1);
    }
    // upper_bound steps over every duplicate of t, as lower_bound less one does going backward;
    // repeated calls would otherwise stick on a doubled point.
    const auto it = std::upper_bound(m_points.begin(), m_points.end(), t);
    return it == m_points.end() ? m_points.back() : *it;
}

// ---- Settings ----

CSnapGrid::CSnapGrid(BOOL offerZeroStep, BOOL offerStepMinusOne)
    : m_offerZeroStep(offerZeroStep ? TRUE : FALSE), m_offerStepMinusOne(offerStepMinusOne ? TRUE : FALSE) {}

void CSnapGrid::SetSnapStep(LONG step) {
    m_step = step;
    // Overwrites whatever EnableSnap set before. A step of -1 turns the switch on, yet SnapTime
    // still treats it as no step and just rounds to a sample.
    m_enabled = step > 1 || step == -1 ? TRUE : FALSE;
}

void CSnapGrid::SetSnapMode(LONG mode) {
    m_mode = mode;
    // Points collected for one mode mean nothing in another. While the list is empty, FindNearest
    // hands the time back, so the point modes move nothing but negative times, which become 0.
    m_points.RemoveAll();
}

void CSnapGrid::SetZeroCrossingSnap(BOOL on) {
    m_zeroCrossing = on ? TRUE : FALSE;
    if (!m_zeroCrossing) {
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity,
        // which HasSampleBuffer reads.
        std::vector<LONG>().swap(m_buffer);
    } else if (m_buffer.capacity() == 0) {
        try {
            m_buffer.reserve(kSampleBufferBytes / sizeof(LONG));
        } catch (const std::bad_alloc&) {
            // Without the buffer each search sizes its own.
        }
    }
}

// ---- Snapping ----

ITimeConvert* CSnapGrid::TimeServer() const {
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    return seq ? seq->GetTimeServer() : nullptr;
}

LONGLONG CSnapGrid::RoundToSample(LONGLONG fixed) const { return rulerscale::RoundToSample(TimeServer(), fixed); }

LONGLONG CSnapGrid::SnapTime(LONGLONG fixed, BOOL force) {
    if (!TimeServer()) return fixed;
    // This test comes before the mode is looked at, so the real-time and point modes also need a
    // musical step above 1. Force gets past the switch but not past the step.
    if ((!m_enabled && !force) || m_step <= 1) return RoundToSample(fixed);
    switch (m_mode) {
    case SnapMusical:
        return SnapMusicalTime(fixed, force);
    case SnapSamples:
    case SnapSeconds:
    case SnapFrames:
        return SnapAbsoluteTime(fixed, force);
    case SnapMarkers:
    case SnapEvents:
    case SnapClips:
        return SnapToPoints(fixed);
    default:
        return fixed;
    }
}

LONGLONG CSnapGrid::SnapMusicalTime(LONGLONG fixed, BOOL force) {
    // The fraction of a tick is rounded away first, so the result is a whole tick with its low 16
    // bits zero. Negative ticks are raised to 0 before the shift.
    return LONGLONG(SnapTicksToGrid(RoundedTicks(fixed), force)) << 16;
}

LONG CSnapGrid::SnapTicksToGrid(LONG ticks, BOOL force) {
    if (ticks < 0) ticks = 0;
    if (!MusicalGridOn(force)) return ticks;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters) return ticks;
    const LONG m = meters->TicksToMeasure(ticks);
    const LONG length = meters->GetMeasureLengthAt(ticks);
    LONG s = 0, n = 0;
    meters->MbtToTicks(&s, m, 1, 0);
    meters->GetNextMeasureTicks(&n, ticks);
    // A step longer than the measure is cut to it, so such a grid has lines at the barlines alone.
    const LONGLONG g = std::min<LONG>(m_step, length);
    if (g <= 0) return ticks;
    // The grid restarts at each barline and never passes the next.
    const LONGLONG r = LONGLONG(s) + ((LONGLONG(ticks) - s + g / 2) / g) * g;
    // Rounding up can overshoot the barline. In a measure of 1920 ticks with a step of 700, tick
    // 1750 rounds to 2100 and is brought back to 1920. Tick 1680 rounds to 1400, but lies 240 from
    // the barline against 280 from the line, so the next test sends it to 1920 as well.
    if (r >= n) return n;
    // A step that does not divide the measure leaves a short last gap: the barline ends it, and
    // a time nearer the barline than the line before goes there (a tie to the barline, as half a
    // step rounds up).
    if (r <= ticks && LONGLONG(n) - ticks <= LONGLONG(ticks) - r) return n;
    return LONG(r);
}

LONGLONG CSnapGrid::SnapAbsoluteTime(LONGLONG fixed, BOOL force) {
    if ((!m_enabled && !force) || m_absoluteStep < 2) return fixed;
    ITimeConvert* conv = TimeServer();
    if (!conv) return fixed;
    const LONGLONG r = SecondsToRefTime(conv->ToSeconds(fixed, 0));
    // Counts steps from time 0 in 100-ns units, half a step going up: with a step of 10,000,000
    // (one second), 2.6 s gives 3.1, cut to 3, so the time lands at 3 s.
    const LONGLONG k = LONGLONG(double(r) / double(m_absoluteStep) + 0.5);
    return conv->ToUTicks(double(k * m_absoluteStep) * 1e-7, 0.0);
}

LONGLONG CSnapGrid::SnapToPoints(LONGLONG fixed) const {
    const LONGLONG t = m_points.FindNearest(fixed);
    return t <= 0 ? 0 : t;
}

LONG CSnapGrid::SnapTicks(LONG ticks) {
    if (!m_enabled || m_step <= 1) return ticks;
    return RoundedTicks(SnapTime(LONGLONG(ticks) << 16, FALSE));
}

LONG CSnapGrid::SnapTicksNear(LONG ticks, LONG unit, LONG tolerance) {
    if (tolerance == -1) tolerance = m_tolerance;
    const LONG s = SnapTicks(ticks);
    // Widened to 64 bits so that neither the difference nor the product can overflow. With a unit
    // of 10 and a tolerance of 6, a grid line up to 60 ticks away attracts.
    return std::llabs(LONGLONG(s) - ticks) <= LONGLONG(unit) * tolerance ? s : ticks;
}

LONGLONG CSnapGrid::SnapTimeNear(LONGLONG fixed, LONGLONG unit, LONG tolerance) {
    if (tolerance == -1) tolerance = m_tolerance;
    const LONGLONG s = SnapTime(fixed, FALSE);
    const LONGLONG distance = s > fixed ? s - fixed : fixed - s;
    if (distance <= LONGLONG(tolerance) * unit) return s;
    // Out of reach of the grid, the time is still put on a whole sample, as it would be with
    // snapping off.
    return TimeServer() ? RoundToSample(fixed) : fixed;
}

LONG CSnapGrid::GetSnapStepTicks(LONG ticks) {
    if (ticks < 0) ticks = 0;
    if (!m_enabled || m_step <= 1) return 0;
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CMeterMap* meters = seq ? seq->GetMeterMap() : nullptr;
    if (!meters) return 0;
    LONG s = 0, n = 0;
    meters->MbtToTicks(&s, meters->TicksToMeasure(ticks), 1, 0);
    meters->GetNextMeasureTicks(&n, ticks);
    // The full measure from barline to barline, wherever in it the ticks lie. It caps the step in
    // every mode.
    const LONG measure = n - s;
    if (m_mode == SnapMusical) return std::min(m_step, measure);
    ITimeConvert* conv = TimeServer();
    if (!conv) return 0;
    // A step from a saved record may be far longer than any measure: cut before narrowing.
    const LONGLONG fixed = conv->ToUTicks(double(m_absoluteStep) * 1e-7, 0.0);
    // Rounds to the nearest tick by adding the top bit of the fraction: 1.5 ticks, 0x18000, gives
    // 1 + 1 = 2. The lower bound turns an unset, negative step into 0.
    const LONGLONG step = std::clamp<LONGLONG>((fixed >> 16) + ((fixed >> 15) & 1), 0, INT32_MAX);
    return LONG(std::min<LONGLONG>(step, measure));
}

LONGLONG CSnapGrid::SnapDragTime(LONGLONG from, LONGLONG to) {
    ITimeConvert* conv = TimeServer();
    // From here on the object moves by whole steps and keeps its offset from the grid. Snap-to,
    // and any state in which no step applies, uses SnapTime on the target instead.
    if (m_snapTo || !conv || !m_enabled || m_step <= 1) return std::max<LONGLONG>(0, SnapTime(to, FALSE));
    LONGLONG at = from;
    switch (m_mode) {
    case SnapMusical: {
        const LONGLONG step = LONGLONG(GetSnapStepTicks(RoundedTicks(std::max<LONGLONG>(from, 0)))) << 16;
        if (step <= 0) return std::max<LONGLONG>(0, to);
        // From 100 to 700 with a step of 480 is 1.25 steps, rounded to 1, so the object lands at
        // 580. The step is measured once, at the starting time.
        at = from + LONGLONG(std::llround(double(to - from) / double(step))) * step;
        // Moved left past 0: as many whole steps as fit.
        if (at < 0) at = from - (from / step) * step;
        break;
    }
    case SnapSamples:
    case SnapSeconds:
    case SnapFrames: {
        if (m_absoluteStep < 2) return std::max<LONGLONG>(0, to);
        // Whole steps of real time, so the distance follows the tempo.
        const double start = conv->ToSeconds(from, 0), step = double(m_absoluteStep) * 1e-7;
        double k = std::round((conv->ToSeconds(to, 0) - start) / step);
        // Same limit as in the musical case, in seconds: from 2.5 with a step of 1, at most two
        // steps left, ending at 0.5 rather than being cut to 0 and losing the offset.
        if (start + k * step < 0) k = -std::floor(start / step);
        at = conv->ToUTicks(start + k * step, 0.0);
        break;
    }
    case SnapMarkers:
    case SnapEvents:
    // Both ends are snapped and the object moves by their difference. With a single point in the
    // list both ends meet on it and the object stays where it was.
    case SnapClips: at = from + (SnapToPoints(to) - SnapToPoints(from)); break;
    default: at = to; break;
    }
    return std::max<LONGLONG>(0, at);
}

// Works on the list alone: neither the switch nor the step is consulted, and with an empty list
// the time comes back, raised to 0 if negative.
LONGLONG CSnapGrid::GetAdjacentSnapTime(LONGLONG fixed, BOOL backward) {
    const LONGLONG t = m_points.FindAdjacent(fixed, backward);
    return t <= 0 ? 0 : t;
}

// ---- Points of the markers, events and clips ----

void CSnapGrid::RefreshSnapPoints(LONG trackKey) {
    // Remembered so that OnSnapTrackChanged can skip a change to the same track. The valid flag
    // says that a collection was made, not that it found points.
    m_pointsTrack = trackKey;
    m_pointsValid = TRUE;
    if (m_mode == SnapMarkers)
        CollectMarkerPoints();
    else
        CollectTrackPoints(trackKey);
}

void CSnapGrid::OnSnapTrackChanged(LONG trackKey) {
    // Marker points do not depend on the track, and points not currently valid are left for a
    // later RefreshSnapPoints.
    if (m_pointsValid && trackKey != m_pointsTrack && (m_mode == SnapEvents || m_mode == SnapClips))
        RefreshSnapPoints(trackKey);
}

void CSnapGrid::RebuildSnapPoints() {
    // Markers can be gathered without a track key; event and clip points stay empty until a
    // refresh names the track.
    if (m_mode == SnapMarkers)
        CollectMarkerPoints();
    else
        m_points.RemoveAll();
}

void CSnapGrid::CollectMarkerPoints() {
    if (m_mode != SnapMarkers) return;
    m_points.RemoveAll();
    CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
    CMarkerMap* markers = seq ? seq->GetMarkerMap() : nullptr;
    if (markers) {
        // A point that cannot be kept is passed over; the rest still snap.
        for (LONG i = 0; i < markers->GetCount(); ++i) (void)m_points.Add(markers->GetMarkerTicks(markers->GetMarker(i)));
    }
    m_points.Sort();
}

void CSnapGrid::CollectTrackPoints(LONG trackKey) {
    m_points.RemoveAll();
    if (!m_doc) return;
    CTrack* track = nullptr;
    // The key is a track id, not an index, so the tracks are searched for it. When none matches,
    // the list stays empty.
    for (LONG i = 0; i < m_doc->GetTrackCount(FALSE) && !track; ++i)
        if (m_doc->TrackIndexToId(i) == trackKey) track = m_doc->GetTrackAt(i);
    if (track && (m_mode == SnapClips || m_mode == SnapEvents)) {
        ITimeConvert* conv = TimeServer();
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip) continue;
            if (m_mode == SnapClips) {
                (void)m_points.Add(CXTime(clip->GetAbsStart()).GetFixedTicks());
                (void)m_points.Add(CXTime(clip->GetAbsEnd()).GetFixedTicks());
                continue;
            }
            CXTime windowStart(conv, 0), windowEnd(conv, 0);
            clip->GetTimeRange(&windowStart, &windowEnd, 1);
            const LONGLONG ws = windowStart.GetFixedTicks(), we = windowEnd.GetFixedTicks();
            const CStreamLoopRemix* loop = clip->FindLoopRemix();
            const BOOL beatMode = loop && loop->IsBeatMode();
            for (LONG i = 0; i < clip->GetEventCount(); ++i) {
                CXTime at(conv, 0);
                CEvent* ev = clip->GetEventTime(i, &at);
                if (!ev) continue;
                LONGLONG t = at.GetFixedTicks();
                // Ends the clip at the first event past its window, which relies on the events
                // coming in time order.
                if (t > we) break;
                const BYTE kind = ev->GetKind();
                const BOOL hasEnd = kind == EventKind::NOTE || kind == EventKind::WAVE || kind == EventKind::HAIRPIN ||
                                    kind == EventKind::SHAPE;
                // Kinds without a length count as instants: their end equals their start and they
                // add one point.
                LONGLONG e = t;
                if (hasEnd) {
                    CXTime length(conv, 0);
                    ev->GetDurationTime(&length, conv, FALSE);
                    CXTime end(at);
                    end += length;
                    e = end.GetFixedTicks();
                }
                // Judged by the end, so an event that starts before the window but reaches into it
                // is kept.
                if (e < ws) continue;
                // Audio outside beat mode is cut to the clip's window; other events keep their own
                // ends. With a window of 1000 to 2000, a wave from 500 to 1300 gives points 1000
                // and 1300, while a note there gives 500 and 1300.
                if (kind == EventKind::WAVE && !beatMode) {
                    t = std::max(t, ws);
                    e = std::min(e, we);
                }
                (void)m_points.Add(t);
                if (hasEnd) (void)m_points.Add(e);
            }
        }
    }
    // Clips may overlap and long events end after later ones start, so the points arrive out of
    // order, and the binary searches need them sorted.
    m_points.Sort();
}

// ---- Zero crossings ----

LONG CSnapGrid::SnapToZeroCrossing(const CAudClip* audio, LONG samplePosition) {
    if (!m_zeroCrossing) return samplePosition;
    // The buffer is lent to the search so that repeated calls while dragging can reuse its memory.
    return FindZeroCrossing(audio, samplePosition, &m_buffer);
}

LONGLONG CSnapGrid::SnapTicksToZeroCrossing(CStream* clip, LONGLONG fixed) {
    if (!m_zeroCrossing) return fixed;
    // The leading :: picks the free function; a plain name would find this two-argument member and
    // not compile.
    return ::SnapTicksToZeroCrossing(clip, fixed, &m_buffer);
}
