// The snap grid: where a time placed or dragged in an editor lands. It holds the user's snap
// settings (a musical step laid out from each barline, an absolute step in real time, the points
// of the markers, of the current track's events or of its clips, a tolerance, snap-to or snap-by)
// and the buffer of the zero-crossing search while that is on. A plain member of the view that
// owns it; user-interface thread only.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CAudClip;
class CFenwirthDoc;
class CStream;
struct ITimeConvert;

enum ESnapMode : LONG {
    SnapMusical = 0,
    SnapSamples = 1,
    SnapSeconds = 2,
    SnapFrames = 3,
    SnapMarkers = 4,
    SnapEvents = 5,
    SnapClips = 6,
};

// Fixed-point times (ticks x 65536), kept sorted; duplicates allowed.
class CSnapPointList {
public:
    LONG GetCount() const { return LONG(m_points.size()); }
    LONGLONG GetAt(LONG i) const { return m_points[size_t(i)]; }
    // E_OUTOFMEMORY when the point cannot be kept.
    HRESULT Add(LONGLONG t);
    void RemoveAll() { m_points.clear(); }
    void Sort();
    // The nearest point (a tie goes to the later one); t itself without points.
    LONGLONG FindNearest(LONGLONG t) const;
    // The first point after t (before it when backward) that differs from t; the nearest end of
    // the list when there is none that way; t itself without points.
    LONGLONG FindAdjacent(LONGLONG t, BOOL backward) const;

private:
    // The binary search: the index of a point equal to t (exact set), else of the last point
    // before t (0 when every point is later).
    LONG Search(LONGLONG t, BOOL* exact) const;
    std::vector<LONGLONG> m_points;
};

class CSnapGrid {
public:
    // The two flags say which first entries the settings page offers (step 0, step -1).
    CSnapGrid(BOOL offerZeroStep = FALSE, BOOL offerStepMinusOne = FALSE);

    void SetSnapDocument(CFenwirthDoc* doc) { m_doc = doc; }
    CFenwirthDoc* GetSnapDocument() const { return m_doc; }

    // On for a step above 1 or of -1, off otherwise.
    void SetSnapStep(LONG step);
    LONG GetSnapStep() const { return m_step; }
    void EnableSnap(BOOL on) { m_enabled = on ? TRUE : FALSE; }
    BOOL IsSnapEnabled() const { return m_enabled; }
    // Empties the points.
    void SetSnapMode(LONG mode);
    LONG GetSnapMode() const { return m_mode; }
    LONG GetSnapTolerance() const { return m_tolerance; }
    void SetSnapTolerance(LONG tolerance) { m_tolerance = tolerance; }
    // 100-ns units; snapping in the absolute modes needs at least 2.
    LONGLONG GetAbsoluteStep() const { return m_absoluteStep; }
    void SetAbsoluteStep(LONGLONG step) { m_absoluteStep = step; }
    // TRUE: a dragged object's new position lands on the grid; FALSE: the distance it moves is
    // a whole number of steps.
    BOOL IsSnapTo() const { return m_snapTo; }
    void SetSnapTo(BOOL on) { m_snapTo = on ? TRUE : FALSE; }
    BOOL OffersZeroStep() const { return m_offerZeroStep; }
    BOOL OffersStepMinusOne() const { return m_offerStepMinusOne; }

    // The search buffer exists exactly while this is on.
    void SetZeroCrossingSnap(BOOL on);
    BOOL IsZeroCrossingSnap() const { return m_zeroCrossing; }
    BOOL HasSampleBuffer() const { return m_buffer.capacity() > 0; }

    // A fixed time snapped by the mode; with snapping off (force overrides only that) or no
    // musical step, the time rounded to a whole sample. The time unchanged without a document.
    LONGLONG SnapTime(LONGLONG fixed, BOOL force = FALSE);
    // Whole ticks snapped (half a tick up); unchanged while snapping is off.
    LONG SnapTicks(LONG ticks);
    // Snapped only when the grid point lies within unit x tolerance (-1: the grid's tolerance).
    LONG SnapTicksNear(LONG ticks, LONG unit, LONG tolerance = -1);
    LONGLONG SnapTimeNear(LONGLONG fixed, LONGLONG unit, LONG tolerance = -1);
    // Where an object first at `from` lands when dragged to `to`: on the grid (snap-to), or moved
    // by whole steps (snap-by; the point modes move it by the distance between the points nearest
    // both ends). Never before 0; rounded to a sample as SnapTime while snapping is off.
    LONGLONG SnapDragTime(LONGLONG from, LONGLONG to);
    // One step's length in ticks at the time, cut to what is left of its measure; 0 when off.
    LONG GetSnapStepTicks(LONG ticks);
    // The next snap point after the time (before it when backward), never below 0.
    LONGLONG GetAdjacentSnapTime(LONGLONG fixed, BOOL backward);

    // The points of the marker mode, or of the track's events or clips.
    void RefreshSnapPoints(LONG trackKey);
    void OnSnapTrackChanged(LONG trackKey);
    void RebuildSnapPoints();
    void InvalidateSnapPoints() { m_pointsValid = FALSE; }
    BOOL ArePointsValid() const { return m_pointsValid; }
    const CSnapPointList& GetSnapPoints() const { return m_points; }

    // A sample frame of the audio moved to its nearest zero crossing while that snap is on.
    LONG SnapToZeroCrossing(const CAudClip* audio, LONG samplePosition);
    // A time on an audio clip moved to the nearest zero crossing of its audio, while on.
    LONGLONG SnapTicksToZeroCrossing(CStream* clip, LONGLONG fixed);

private:
    ITimeConvert* TimeServer() const;
    LONGLONG RoundToSample(LONGLONG fixed) const;
    LONGLONG SnapMusicalTime(LONGLONG fixed, BOOL force);
    LONG SnapTicksToGrid(LONG ticks, BOOL force);
    LONGLONG SnapAbsoluteTime(LONGLONG fixed, BOOL force);
    LONGLONG SnapToPoints(LONGLONG fixed) const;
    void CollectMarkerPoints();
    void CollectTrackPoints(LONG trackKey);
    BOOL MusicalGridOn(BOOL force) const { return (m_enabled || force) && m_step > 1; }

    CFenwirthDoc* m_doc = nullptr;
    LONG m_step = -1;
    LONGLONG m_absoluteStep = -1;
    LONG m_tolerance = 6;
    BOOL m_enabled = TRUE;
    BOOL m_offerZeroStep;
    BOOL m_zeroCrossing = FALSE;
    BOOL m_offerStepMinusOne;
    std::vector<LONG> m_buffer;
    LONG m_mode = SnapMusical;
    CSnapPointList m_points;
    LONG m_pointsTrack = -1;
    BOOL m_pointsValid = FALSE;
    BOOL m_snapTo = TRUE;
};
