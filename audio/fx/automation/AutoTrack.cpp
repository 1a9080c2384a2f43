/*
 * Keeps automation envelopes as sorted points in sample time and evaluates them at a moving play
 * position, with one list holding several tracks and the merged times at which any of them
 * changes. Envelopes arrive as reference-time segments, become points, and are read as a value
 * plus per-frame steps. Tracks in a list share its recursive lock. Calls that must not wait only
 * try that lock; when it is taken they read a small published copy and mark their position stale,
 * and the next holder finds the point again. A held value overrides the points during capture,
 * before the first point and when there are none.
 */
#include "audio/fx/automation/AutoTrack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/props/FaderTaper.h"

using Guard = std::lock_guard<std::recursive_mutex>;

// Curves without a shape of their own, sine among them, become linear. Such a curve therefore
// comes back from ShapeToCurve as linear.
LONG CurveToShape(int32_t curve) {
    switch (curve) {
        case autoparam::kCurveJump: return AUTOSHAPE_JUMP;
        case autoparam::kCurveSquare: return AUTOSHAPE_SQUARE;
        case autoparam::kCurveInvSquare: return AUTOSHAPE_INVSQUARE;
        default: return AUTOSHAPE_LINEAR;
    }
}

int32_t ShapeToCurve(LONG shape) {
    switch (shape) {
        case AUTOSHAPE_SQUARE: return autoparam::kCurveSquare;
        case AUTOSHAPE_JUMP: return autoparam::kCurveJump;
        case AUTOSHAPE_INVSQUARE: return autoparam::kCurveInvSquare;
        default: return autoparam::kCurveLinear;
    }
}

// Reference time counts 10000000 units a second, so 5000000 at a rate of 48000 is sample 24000.
// Times from the day limit on, and results too large for a LONG, become kNoTime.
LONG RefTimeToSampleCount(int64_t time, DWORD rate, BOOL round) {
    if (time >= autoparam::kDayRefTime) return autoparam::kNoTime;
    if (round) {
        // Adding one half before the cut rounds to the nearest sample: time 150 at 48000 is 0.72
        // samples, giving 1 here and 0 in the truncating branch below.
        const double v = double(time) * double(rate) * 1e-7 + 0.5;
        if (v > 2147483647.0) return autoparam::kNoTime;
        return LONG(int64_t(v));
    }
    const int64_t v = time * int64_t(rate) / 10000000;
    return v > 0x7FFFFFFF ? autoparam::kNoTime : LONG(v);
}

int64_t SamplesToRefTime(LONG samples, DWORD rate) {
    // The multiplication comes first to keep the fraction of a second: 24000 samples at 48000 give
    // 5000000. A rate of 0 gives 0 instead of a division by zero.
    return rate ? int64_t(samples) * 10000000 / int64_t(rate) : 0;
}

// ---- CAutoTrack ----

CAutoTrack::CAutoTrack(float defaultValue) : m_default(defaultValue) {
    // Stored before Rewind, which takes the value to hold from here when the track has no points.
    m_currentValue.store(MapValue(defaultValue));
    Rewind();
    m_currentCopy.time = -1;
    Rewind();
}

CAutoTrack::CAutoTrack(const CAutoTrack& o)
    : m_insideCapture(o.m_insideCapture),
      m_captureNow(o.m_captureNow),
      m_points(o.m_points),
      m_parent(o.m_parent),
      m_current(o.m_current),
      m_position(o.GetPosition()),
      m_currentValue(o.m_currentValue.load()),
      m_held(o.m_held.load()),
      m_heldValue(o.m_heldValue.load()),
      m_follow(o.m_follow),
      m_min(o.m_min),
      m_max(o.m_max),
      m_kind(o.m_kind),
      m_default(o.m_default),
      m_windowStart(o.m_windowStart),
      m_windowEnd(o.m_windowEnd),
      m_currentCopy(o.m_currentCopy),
      m_lastEnvelopeStart(o.m_lastEnvelopeStart),
      m_outOfOrder(o.m_outOfOrder),
      m_backwardSeek(o.m_backwardSeek),
      m_stale(o.m_stale.load()) {
    // The published words are read as one consistent set and written again through the new track's
    // own copy. If the read fails, the new track starts without them.
    uint32_t words[kCopyWords] = {};
    if (o.m_copy.Read(words)) {
        m_copy.BeginWrite();
        for (int i = 0; i < kCopyWords; ++i) m_copy.Set(i, words[i]);
        m_copy.EndWrite();
    }
}

// Inside a list every track uses the list's lock, so points and change times are guarded together.
// A track on its own falls back to m_ownLock.
std::recursive_mutex& CAutoTrack::Lock() const { return m_parent ? m_parent->LockObject() : m_ownLock; }

LONG CAutoTrack::ToSamples(int64_t time) const {
    // With no host there is no rate, and the conversion with rate 0 puts every time below the day
    // limit at sample 0.
    if (!m_parent || !m_parent->GetHost()) return RefTimeToSampleCount(time, 0, FALSE);
    return m_parent->GetHost()->RefTimeToSamples(time);
}

// Points the track already has are reported to the list, so their times join the merged change
// times.
void CAutoTrack::SetParent(CAutoTrackList* list) {
    m_parent = list;
    if (list)
        for (const AutoTrackPoint& p : m_points) list->OnPointAdded(this, p.time);
}

HRESULT CAutoTrack::SetRange(float minimum, float maximum, LONG kind) {
    Guard g(Lock());
    m_min = minimum;
    m_max = maximum;
    m_kind = kind;
    // The default is stored unmapped, so a new range or kind means mapping it again.
    m_currentValue.store(MapValue(m_default), std::memory_order_relaxed);
    // Without points the held value is the default, which must follow the new mapping too.
    if (m_points.empty()) Hold(m_currentValue.load(std::memory_order_relaxed));
    Rewind();
    return S_OK;
}

void CAutoTrack::SetDefault(double value) {
    Guard g(Lock());
    m_default = float(value);
    m_currentValue.store(MapValue(m_default), std::memory_order_relaxed);
    if (m_points.empty()) Hold(m_currentValue.load(std::memory_order_relaxed));
    Rewind();
}

float CAutoTrack::MapValue(double v) const {
    v = std::clamp(v, double(m_min), double(m_max));
    switch (m_kind) {
        case PARAMKIND_FADER: return FaderPositionToGain(float(v));
        case PARAMKIND_SWITCH: return v < 0.5 ? 0.0f : 1.0f;
        default: return float(v);
    }
}

void CAutoTrack::Hold(float v) {
    // The value is stored before the flag, whose release pairs with the acquire in GetValue: a
    // reader that sees the flag also sees this value.
    m_heldValue.store(v, std::memory_order_relaxed);
    m_held.store(TRUE, std::memory_order_release);
}

// The set value is held and so wins over the envelope until the hold is released. Before the first
// point it also becomes the current value, which is what a later hold would take up.
HRESULT CAutoTrack::SetValue(double v) {
    Guard g(Lock());
    const float mapped = MapValue(v);
    Hold(mapped);
    if (m_current < 0) m_currentValue.store(mapped, std::memory_order_relaxed);
    return S_OK;
}

float CAutoTrack::GetValue() const {
    return m_held.load(std::memory_order_acquire) ? m_heldValue.load(std::memory_order_relaxed)
                                                  : m_currentValue.load(std::memory_order_relaxed);
}

void CAutoTrack::ReleaseHeld() {
    // Without points there is no envelope to go back to, so the hold stays.
    if (!m_points.empty()) m_held.store(FALSE, std::memory_order_release);
}

// Gives the index of the last point at or before t, or -1 if t lies before the first. With points
// at 100, 200 and 300, t = 50 gives -1, 200 and 250 give 1, and 300 or more gives 2.
LONG CAutoTrack::FindPoint(LONG t) const {
    if (m_points.empty() || t < m_points.front().time) return -1;
    if (t >= m_points.back().time) return LONG(m_points.size()) - 1;
    auto it = std::upper_bound(m_points.begin(), m_points.end(), t,
                               [](LONG v, const AutoTrackPoint& p) { return v < p.time; });
    return LONG(it - m_points.begin()) - 1;
}

double CAutoTrack::Evaluate(LONG t, LONG i) const {
    if (m_points.empty()) return m_currentValue.load(std::memory_order_relaxed);
    if (i < 0 || size_t(i) >= m_points.size()) return 0.0;
    const AutoTrackPoint& p = m_points[size_t(i)];
    // The last point has nothing to run towards, so its value holds whatever its shape.
    if (p.shape == AUTOSHAPE_JUMP || size_t(i) + 1 == m_points.size()) return p.value;
    const AutoTrackPoint& q = m_points[size_t(i) + 1];
    if (q.time == p.time) return p.value;
    const double x = double(t - p.time) / double(q.time - p.time);
    const double a = p.value, b = q.value;
    // Halfway from 0 to 1 the linear shape gives 0.5, square 0.25 and inverse square 0.75. Shape
    // -1 is treated as linear.
    switch (p.shape) {
        case AUTOSHAPE_LINEAR:
        case -1: return a + (b - a) * x;
        case AUTOSHAPE_SQUARE: return a + (b - a) * x * x;
        case AUTOSHAPE_INVSQUARE: return b - (b - a) * (x - 1) * (x - 1);
        default: return 0.0;
    }
}

double CAutoTrack::ValueAt(LONG t, LONG* index) {
    Guard g(Lock());
    const LONG i = FindPoint(t);
    if (index) *index = i;
    if (m_points.empty()) return m_currentValue.load(std::memory_order_relaxed);
    if (i < 0) return 0.0;
    if (t >= m_points.back().time) return m_points.back().value;
    return Evaluate(t, i);
}

// Does not wait for the lock: if another thread has it, the value comes from the published copy
// or, failing that, from the last known value.
double CAutoTrack::TryValueAt(LONG t) {
    std::unique_lock<std::recursive_mutex> l(Lock(), std::try_to_lock);
    if (!l.owns_lock()) {
        double v = 0.0, d1 = 0.0, d2 = 0.0;
        StepsFromCopy(t, &v, &d1, &d2);
        return v;
    }
    return ValueAt(t);
}

namespace {

// The value at t of the segment from p to q and its first and second differences per frame.
void SegmentSteps(const AutoTrackPoint& p, const AutoTrackPoint& q, LONG t, double* value, double* d1, double* d2) {
    const double D = double(q.time) - double(p.time);
    // A jump, or two points without distance, is constant; returning here also keeps 1.0 / D from
    // dividing by zero.
    if (p.shape == AUTOSHAPE_JUMP || D <= 0.0) {
        *value = p.value;
        *d1 = *d2 = 0.0;
        return;
    }
    double dv = double(q.value) - double(p.value);
    const double k = 1.0 / D;
    double x = (double(t) - double(p.time)) * k;
    switch (p.shape) {
        // The steps are exact forward differences, so a caller can add d1 to the value and then d2
        // to d1 for each frame. From 0 to 1 over 4 frames, d1 starts at 0.0625 and d2 is 0.125,
        // giving 0, 0.0625, 0.25, 0.5625 and 1.
        case AUTOSHAPE_SQUARE:
            *value = dv * x * x + p.value;
            *d1 = k * dv * (2 * x + k);
            *d2 = 2 * dv / (D * D);
            break;
        // The same parabola measured back from the end point: x runs from -1 to 0 and dv changes
        // sign. From 0 to 1 over 4 frames the first step is 0.25 * -1 * (-2 + 0.25) = 0.4375.
        case AUTOSHAPE_INVSQUARE:
            x -= 1;
            dv = -dv;
            *value = dv * x * x + q.value;
            *d1 = k * dv * (2 * x + k);
            *d2 = 2 * dv / (D * D);
            break;
        default:
            *value = p.value + x * dv;
            *d1 = k * dv;
            *d2 = 0.0;
            break;
    }
}

}  // namespace

void CAutoTrack::GetSegmentSteps(LONG t, LONG i, double* value, double* d1, double* d2) const {
    const LONG last = LONG(m_points.size()) - 1;
    // Outside a running segment, or while a value is held, the steps are zero. The last point
    // counts as outside because no segment follows it.
    if (i < 0 || i >= last || m_held.load(std::memory_order_acquire)) {
        // Before the first point the track holds a value, which the callers take themselves.
        *value = m_points.empty() ? MapValue(m_default) : i < 0 ? GetValue() : m_points.back().value;
        *d1 = *d2 = 0.0;
        return;
    }
    SegmentSteps(m_points[size_t(i)], m_points[size_t(i) + 1], t, value, d1, d2);
}

// Word 0 is the number of points, followed by three words for each: time, value and shape. The
// first point takes words 1 to 3, the second 4 to 6. While a value is held the count is 0, which
// sends readers to GetValue.
void CAutoTrack::PublishSegment() {
    int n = 0;
    m_copy.BeginWrite();
    if (!m_held.load(std::memory_order_relaxed))
        for (LONG i = m_current; i >= 0 && size_t(i) < m_points.size() && n < kCopied; ++i, ++n) {
            const AutoTrackPoint& p = m_points[size_t(i)];
            uint32_t value = 0;
            // Copies the bits of the float, not a converted number; ReadCopy reverses it the same
            // way.
            std::memcpy(&value, &p.value, 4);
            m_copy.Set(1 + 3 * n, uint32_t(p.time));
            m_copy.Set(2 + 3 * n, value);
            m_copy.Set(3 + 3 * n, uint32_t(p.shape));
        }
    m_copy.Set(0, uint32_t(n));
    m_copy.EndWrite();
}

bool CAutoTrack::ReadCopy(AutoTrackPoint (&points)[kCopied], int* count) const {
    uint32_t words[kCopyWords];
    *count = 0;
    // Fails when no consistent set can be read. *count is then already 0, so a caller finds no
    // points to use.
    if (!m_copy.Read(words)) return false;
    const int n = int(words[0]) < kCopied ? int(words[0]) : kCopied;
    for (int k = 0; k < n; ++k) {
        points[k].time = LONG(words[1 + 3 * k]);
        std::memcpy(&points[k].value, &words[2 + 3 * k], 4);
        points[k].shape = LONG(words[3 + 3 * k]);
    }
    *count = n;
    return true;
}

void CAutoTrack::StepsFromCopy(LONG t, double* value, double* d1, double* d2) const {
    *d1 = *d2 = 0.0;
    AutoTrackPoint points[kCopied];
    int n = 0;
    // A copy being rewritten by the lock's holder at this moment: the last value holds for now.
    if (!ReadCopy(points, &n)) {
        *value = GetValue();
        return;
    }
    int k = -1;
    // Finds the last copied point at or before t. The position may have moved past the first one
    // since the copy was made.
    for (int i = 0; i < n && points[i].time <= t; ++i) k = i;
    if (m_held.load(std::memory_order_acquire) || k < 0) {
        *value = GetValue();
        return;
    }
    const AutoTrackPoint& p = points[k];
    if (k + 1 >= n) {
        *value = p.value;  // what follows is not known without the lock
        return;
    }
    SegmentSteps(p, points[k + 1], t, value, d1, d2);
}

void CAutoTrack::TryGetSteps(double* value, double* d1, double* d2) {
    std::unique_lock<std::recursive_mutex> l(Lock(), std::try_to_lock);
    if (!l.owns_lock()) {
        StepsFromCopy(GetPosition(), value, d1, d2);
        return;
    }
    // A relative move of 0 with m_stale set takes the branch that searches for the point, so the
    // position stays where TrySeek left it.
    if (m_stale) SeekLocked(0, TRUE);  // a move missed meanwhile: find the point again
    GetSegmentSteps(GetPosition(), m_current, value, d1, d2);
    // Refreshes the copy while the lock is held, so the next call that misses the lock starts from
    // the current segment.
    PublishSegment();
}

BOOL CAutoTrack::IsConstant() {
    Guard g(Lock());
    if (m_points.empty() || m_current < 0) return TRUE;  // held before the first point
    if (size_t(m_current) + 1 >= m_points.size()) return TRUE;
    // Only the two end values are compared, which is enough: the shapes run between their ends, so
    // equal ends give a flat segment.
    return m_points[size_t(m_current)].value == m_points[size_t(m_current) + 1].value;
}

LONG CAutoTrack::NextPointTime() {
    Guard g(Lock());
    // Before the first point m_current is -1, so the next point is the first one, at index 0.
    if (size_t(m_current + 1) >= m_points.size()) return autoparam::kNoTime;
    return m_points[size_t(m_current + 1)].time;
}

// Without points, the position and the envelope order start afresh and the current value is held.
// With points, only the last one is touched: it must be a jump, since no segment follows it.
void CAutoTrack::Rewind() {
    if (m_points.empty()) {
        m_position.store(0, std::memory_order_relaxed);
        m_lastEnvelopeStart = 0;
        m_outOfOrder = m_backwardSeek = FALSE;
        if (!m_held.load(std::memory_order_relaxed)) {
            Hold(m_currentValue.load(std::memory_order_relaxed));
            m_currentCopy.time = -1;
        }
    } else if (m_points.back().shape != AUTOSHAPE_JUMP) {
        m_points.back().shape = AUTOSHAPE_JUMP;
    }
}

// Times are unique: a point already at t is returned instead of a second one. A new point starts
// as a jump to 0, so the caller has to set its value before the lock is given up.
LONG CAutoTrack::InsertPoint(LONG t, BOOL* inserted) {
    *inserted = FALSE;
    const LONG i = FindPoint(t);
    if (i >= 0 && m_points[size_t(i)].time == t) return i;
    m_points.insert(m_points.begin() + (i + 1), AutoTrackPoint{t, 0.0f, AUTOSHAPE_JUMP});
    *inserted = TRUE;
    // An insertion at or before the position shifts the current point up by one. With m_current at
    // -1, the new point itself becomes the current one.
    if (t <= GetPosition()) ++m_current;
    if (m_parent) m_parent->OnPointAdded(this, t);
    return i + 1;
}

void CAutoTrack::PutPoint(LONG t, float value, LONG shape) {
    BOOL inserted = FALSE;
    const LONG i = InsertPoint(t, &inserted);
    m_points[size_t(i)].value = value;
    m_points[size_t(i)].shape = shape;
}

void CAutoTrack::ErasePoints(LONG first, LONG n) {
    if (n <= 0) return;
    m_points.erase(m_points.begin() + first, m_points.begin() + first + n);
    // If the current point was erased, the one before the gap takes over; if it lay behind the
    // gap, its index moves down. Erasing 3 points from index 2 turns 5 into 2, and 3 into 1.
    if (m_current >= first && m_current < first + n) m_current = first - 1;
    else if (m_current >= first + n) m_current -= n;
    // No point is left at or before the position, so the last value is held to avoid a jump.
    // m_follow lets the track return to the envelope once it reaches a point again.
    if (m_current < 0 && !m_held.load(std::memory_order_relaxed)) {
        Hold(m_currentValue.load(std::memory_order_relaxed));
        m_follow = TRUE;
        m_currentCopy.time = -1;
    }
}

void CAutoTrack::EraseRange(LONG s, LONG e) {
    if (s == e || m_points.empty() || s > m_points.back().time || e <= m_points.front().time) return;
    LONG i = FindPoint(s);
    LONG j = FindPoint(e);
    // The point at e is outside the range and survives.
    if (j >= 0 && m_points[size_t(j)].time == e) --j;
    // When s cuts a segment, its value there is kept as a jump point, and both indices move up by
    // one for it. With points at 0, 60 and 100, erasing 50 to 100 adds one at 50, removes the one
    // at 60 and keeps 0, 50 and 100.
    if (i >= 0 && m_points[size_t(i)].time < s) {
        const float v = float(Evaluate(s, i));
        PutPoint(s, v, AUTOSHAPE_JUMP);
        ++i;
        ++j;
    } else if (i == 0 && m_points[0].time == s) {
        i = -1;
    }
    if (j > i) ErasePoints(i + 1, j - i);
}

HRESULT CAutoTrack::AddEnvelope(DWORD count, const AutoEnvelopeSegment* segments) {
    Guard g(Lock());
    // An empty envelope adds nothing but still drops the points already passed, keeping the
    // current one.
    if (count == 0 || !segments) {
        if (m_current > 0) ErasePoints(0, m_current);
        return S_OK;
    }
    const AutoEnvelopeSegment& lastSegment = segments[count - 1];
    const LONG s0 = ToSamples(segments[0].rtStart);
    // A jump takes effect at its start, so its end time does not widen the range that is cleared.
    const LONG e0 = ToSamples(lastSegment.iCurve == autoparam::kCurveJump ? lastSegment.rtStart : lastSegment.rtEnd);
    // An envelope that starts before the previous one is noted as out of order. The first one that
    // runs forward again puts the track back at its first point, unless a seek backwards was seen
    // in between.
    if (s0 < m_lastEnvelopeStart) {
        m_outOfOrder = TRUE;
        m_backwardSeek = FALSE;
    } else if (m_outOfOrder) {
        if (!m_backwardSeek && !m_points.empty()) SeekLocked(m_points.front().time, FALSE);
        m_outOfOrder = FALSE;
    }
    m_lastEnvelopeStart = s0;
    const BOOL wasHeld = m_held.load(std::memory_order_relaxed);
    if (m_current > 0) {
        // Points before the current one are finished. Dropping them keeps the track short, and the
        // current point moves to index 0.
        ErasePoints(0, m_current);
        if (m_parent) m_parent->OnPointsPassed();
    }
    if (s0 < e0) EraseRange(s0, e0);
    for (DWORD n = 0; n < count; ++n) {
        const AutoEnvelopeSegment& seg = segments[n];
        const LONG s = ToSamples(seg.rtStart);
        const LONG e = ToSamples(seg.rtEnd);
        // A segment whose ends fall on the same sample becomes a jump. The next line then takes
        // its end value, the one that would hold afterwards.
        const LONG shape = e > s ? CurveToShape(seg.iCurve) : AUTOSHAPE_JUMP;
        const float startValue = MapValue(shape != AUTOSHAPE_JUMP ? seg.valStart : seg.valEnd);
        if (m_kind == PARAMKIND_SWITCH && shape != AUTOSHAPE_JUMP) {
            PutPoint(s, startValue, AUTOSHAPE_JUMP);
            const bool highStart = seg.valStart >= 0.5f, highEnd = seg.valEnd >= 0.5f;
            const bool crosses = seg.iCurve == autoparam::kCurveLinear || seg.iCurve == autoparam::kCurveSquare ||
                                 seg.iCurve == autoparam::kCurveInvSquare;
            if (highStart != highEnd && crosses) {
                // The fraction of the segment at which a straight line meets 0.5: from 0.4 to 0.9
                // it is -0.1 / -0.5 = 0.2. The ends lie on different sides of 0.5, so the divisor
                // is not 0.
                const double f = (double(seg.valStart) - 0.5) / (double(seg.valStart) - double(seg.valEnd));
                const int64_t crossing = seg.rtStart + int64_t(double(seg.rtEnd - seg.rtStart) * f);
                PutPoint(ToSamples(crossing), MapValue(seg.valEnd), AUTOSHAPE_JUMP);
            }
        } else {
            PutPoint(s, startValue, shape);
            if (shape != AUTOSHAPE_JUMP) {
                const LONG at = FindPoint(e);
                // A point already at e keeps its value; otherwise the end is closed with a jump.
                // If the next segment starts at e, its own PutPoint overwrites that point with the
                // new shape.
                if (!(at >= 0 && m_points[size_t(at)].time == e)) PutPoint(e, MapValue(seg.valEnd), AUTOSHAPE_JUMP);
            }
        }
    }
    // A window that came after the position passed its start erased the point under the position
    // and put it back: the track follows it from here rather than holding the last value.
    if (!wasHeld && m_held.load(std::memory_order_relaxed) && m_follow) RefindLocked();
    return S_OK;
}

HRESULT CAutoTrack::FlushEnvelope(int64_t start, int64_t end) {
    {
        Guard g(Lock());
        LONG s = ToSamples(start);
        const LONG e = ToSamples(end);
        // A flush from 0 also takes points at negative times, which would otherwise be left in
        // front of the cleared range.
        if (s == 0 && !m_points.empty() && m_points.front().time < 0) s = m_points.front().time;
        EraseRange(s, e);
        // The erase may leave a curve as the last point, and Rewind turns it into a jump.
        Rewind();
        if (m_points.empty()) {
            m_lastEnvelopeStart = 0;
            m_outOfOrder = FALSE;
        }
    }
    // The change times are built anew because another track may still have a point at an erased
    // time, so they cannot simply be removed one by one.
    if (m_parent) m_parent->Rebuild(this);
    return S_OK;
}

HRESULT CAutoTrack::GetEnvelope(DWORD* count, AutoEnvelopeSegment* segments) {
    if (!count) return E_POINTER;
    Guard g(Lock());
    // Without an array the capacity is 0, so nothing is written and *count comes back as 0.
    const DWORD capacity = segments ? *count : 0;
    DWORD written = 0;
    for (size_t i = 0; i < m_points.size() && written < capacity;) {
        const AutoTrackPoint& p = m_points[i];
        if (p.shape < -2 || p.shape > 2) {
            *count = written;
            return E_INVALIDARG;
        }
        AutoEnvelopeSegment& s = segments[written++];
        s = AutoEnvelopeSegment{};
        s.rtStart = m_parent && m_parent->GetHost() ? m_parent->GetHost()->SamplesToRefTime(p.time) : 0;
        s.valStart = p.value;
        // A jump or the last point is written as a segment without length.
        if (p.shape == AUTOSHAPE_JUMP || i + 1 == m_points.size()) {
            s.rtEnd = s.rtStart;
            s.valEnd = p.value;
            s.iCurve = autoparam::kCurveJump;
            ++i;
        } else {
            const AutoTrackPoint& q = m_points[i + 1];
            s.rtEnd = m_parent && m_parent->GetHost() ? m_parent->GetHost()->SamplesToRefTime(q.time) : 0;
            s.valEnd = q.value;
            s.iCurve = ShapeToCurve(p.shape);
            i += 2;
        }
    }
    *count = written;
    return S_OK;
}

void CAutoTrack::CopyCurrent() {
    if (m_current >= 0) m_currentCopy = m_points[size_t(m_current)];
    else m_currentCopy = AutoTrackPoint{-1, 0.0f, 0};
}

void CAutoTrack::SeekLocked(LONG samples, BOOL relative) {
    const LONG old = GetPosition();
    if (m_points.empty()) {
        m_current = -1;
        if (!relative) {
            if (samples < old) m_backwardSeek = TRUE;
            m_position.store(samples, std::memory_order_relaxed);
        } else {
            const LONG p = old + samples;
            m_position.store(p <= 0 ? 0 : p, std::memory_order_relaxed);
        }
        m_stale = FALSE;
        return;
    }
    // An absolute move, or one after a missed move, searches all the points. An ordinary relative
    // move only walks on from the current point, which is short for block-sized steps.
    if (!relative || m_stale) {
        // A move missed while the lock was taken elsewhere: find the point again.
        const LONG target = relative ? std::max<LONG>(0, old + samples) : samples;
        if (!relative && samples < old) m_backwardSeek = TRUE;
        FindCurrentPoint(target);
        m_position.store(target, std::memory_order_relaxed);
        m_stale = FALSE;
    } else {
        LONG p = old + samples;
        if (p <= 0) p = 0;
        m_position.store(p, std::memory_order_relaxed);
        if (samples > 0) {
            while (size_t(m_current + 1) < m_points.size() && m_points[size_t(m_current + 1)].time <= p) ++m_current;
        } else {
            while (m_current >= 0 && m_points[size_t(m_current)].time > p) --m_current;
        }
    }
    SettleAtCurrentPoint();
}

void CAutoTrack::FindCurrentPoint(LONG position) {
    // The points must not be empty here, since the hold below reads the first one; both callers
    // check that before.
    m_current = FindPoint(position);
    // Before the first point the envelope's first value holds (a value set directly gives way to
    // it, as it does once playback reaches a point), unless a capture keeps its own.
    if (m_current < 0 && (!m_held.load(std::memory_order_relaxed) || m_follow)) Hold(m_points.front().value);
}

void CAutoTrack::RefindLocked() {
    if (m_points.empty()) {
        m_current = -1;
        return;
    }
    // The position is the audio thread's to move: read, never written back, and a move it made
    // meanwhile without the lock stays marked for its next read under the lock.
    FindCurrentPoint(GetPosition());
    SettleAtCurrentPoint();
}

void CAutoTrack::SettleAtCurrentPoint() {
    const LONG position = GetPosition();
    // Reaching a point ends a hold, but only while m_follow is set. Capture clears m_follow, so a
    // captured value outlasts the points it passes.
    if (m_held.load(std::memory_order_relaxed) && m_current >= 0 && m_follow)
        m_held.store(FALSE, std::memory_order_release);
    if (m_current < 0) {
        if (!m_held.load(std::memory_order_relaxed)) Hold(m_currentValue.load(std::memory_order_relaxed));
    } else {
        m_currentValue.store(float(Evaluate(position, m_current)), std::memory_order_relaxed);
    }
    // Comes after the value has been updated, because entering the window holds m_currentValue,
    // which must be the one at this position.
    EnterOrLeaveWindow(false);
    CopyCurrent();
    PublishSegment();
}

// Acts only when the position crosses a bound of the window, so repeated calls inside it change
// nothing. The start belongs to the window and the end does not.
void CAutoTrack::EnterOrLeaveWindow(bool leaveNeedsCurrentPoint) {
    const LONG position = GetPosition();
    const bool valid = m_windowStart >= 0 && m_windowStart < m_windowEnd;
    const bool inside = valid && m_windowStart <= position && position < m_windowEnd;
    if (!m_insideCapture && inside) {
        m_insideCapture = 1;
        m_follow = FALSE;
        if (!m_held.load(std::memory_order_relaxed)) Hold(m_currentValue.load(std::memory_order_relaxed));
    } else if (m_insideCapture && !inside) {
        m_insideCapture = 0;
        // An immediate punch still in force keeps the hold when the window ends.
        if (!m_captureNow) {
            if (!leaveNeedsCurrentPoint || m_current >= 0) ReleaseHeld();
            m_follow = TRUE;
        }
    }
}

void CAutoTrack::Seek(LONG samples, BOOL relative) {
    Guard g(Lock());
    SeekLocked(samples, relative);
}

void CAutoTrack::TrySeek(LONG samples, BOOL relative) {
    std::unique_lock<std::recursive_mutex> l(Lock(), std::try_to_lock);
    if (l.owns_lock()) {
        SeekLocked(samples, relative);
        return;
    }
    const LONG p = relative ? GetPosition() + samples : samples;
    // A relative move stops at 0, as it does in SeekLocked.
    m_position.store(p <= 0 && relative ? 0 : p, std::memory_order_relaxed);
    m_stale = TRUE;  // written without the lock only here; read by the next move, which has it
    // The value read meanwhile follows the kept segment.
    AutoTrackPoint kept[kCopied];
    int keptCount = 0;
    if (!m_held.load(std::memory_order_acquire) && ReadCopy(kept, &keptCount) && keptCount > 0) {
        double v = 0.0, d1 = 0.0, d2 = 0.0;
        StepsFromCopy(GetPosition(), &v, &d1, &d2);
        m_currentValue.store(float(v), std::memory_order_relaxed);
    }
}

HRESULT CAutoTrack::BeginCapture(int64_t time, DWORD punch) {
    Guard g(Lock());
    // An immediate punch ignores the time: it holds the present value at once and leaves the
    // window's bounds alone.
    if (punch & autoparam::kPunchNow) {
        m_captureNow = 1;
        m_follow = FALSE;
        if (!m_held.load(std::memory_order_relaxed)) Hold(m_currentValue.load(std::memory_order_relaxed));
        return S_OK;
    }
    // A negative time stores -1, which makes the window invalid. If the position was inside, the
    // call below then leaves it.
    m_windowStart = time < 0 ? -1 : ToSamples(time);
    EnterOrLeaveWindow(false);
    return S_OK;
}

HRESULT CAutoTrack::EndCapture(int64_t time, DWORD punch) {
    Guard g(Lock());
    if (punch & autoparam::kPunchNow) {
        if (!m_captureNow) return S_OK;
        m_captureNow = 0;
        // Inside the window the hold stays, and leaving the window releases it later.
        if (!m_insideCapture) {
            // On a jump point the hold is kept for now. With m_follow set, the next move that
            // settles on a point releases it.
            if (m_current >= 0 && m_points[size_t(m_current)].shape != AUTOSHAPE_JUMP) ReleaseHeld();
            m_follow = TRUE;
        }
        return S_OK;
    }
    m_windowEnd = time < 0 ? -1 : ToSamples(time);
    EnterOrLeaveWindow(true);
    return S_OK;
}

// ---- CAutoTrackList ----

CAutoTrackList::CAutoTrackList(CAutoTrackHost* host, LONG tracks) : m_host(host) {
    m_changeTimes.reserve(16);
    for (LONG i = 0; i < tracks; ++i) AddTrack(0.0f);
}

// The list owns its tracks through plain pointers, so a pointer to a track must not outlive the
// list or a RemoveTrack of that track.
CAutoTrackList::~CAutoTrackList() {
    for (CAutoTrack* t : m_tracks) delete t;
}

HRESULT CAutoTrackList::AddTrack(float defaultValue) {
    auto* t = new (std::nothrow) CAutoTrack(defaultValue);
    if (!t) return E_OUTOFMEMORY;
    Guard g(m_lock);
    try {
        m_tracks.push_back(t);
    } catch (const std::bad_alloc&) {
        delete t;
        return E_OUTOFMEMORY;
    }
    // From here on the track uses the list's lock instead of its own, so this belongs inside the
    // guarded part.
    t->SetParent(this);
    return S_OK;
}

HRESULT CAutoTrackList::RemoveTrack(LONG index) {
    Guard g(m_lock);
    if (index < 0 || index >= TrackCount()) return E_INVALIDARG;
    delete m_tracks[size_t(index)];
    // Tracks behind the removed one move down, so their indices change by one.
    m_tracks.erase(m_tracks.begin() + index);
    return S_OK;
}

// Keeps the times sorted and free of duplicates. m_cursor is the index of the last time at or
// before the position, so an insertion there moves it up by one.
void CAutoTrackList::AddChangeTime(LONG time) {
    auto it = std::lower_bound(m_changeTimes.begin(), m_changeTimes.end(), time);
    if (it != m_changeTimes.end() && *it == time) return;
    m_changeTimes.insert(it, time);
    if (time <= GetPosition()) ++m_cursor;
}

void CAutoTrackList::OnPointsPassed() {
    Guard g(m_lock);
    bool any = false;
    LONG first = 0;
    for (CAutoTrack* t : m_tracks) {
        if (t->m_points.empty()) continue;
        first = any ? std::min(first, t->m_points.front().time) : t->m_points.front().time;
        any = true;
    }
    if (!any) return;
    // Times before the earliest point left in any track are finished. If two tracks now begin at
    // 300 and 500, the times below 300 go.
    auto end = std::lower_bound(m_changeTimes.begin(), m_changeTimes.end(), first);
    // The capture window's bounds stay while the window does.
    if (m_windowStart >= 0 && m_windowEnd > m_windowStart)
        end = std::min(end, std::lower_bound(m_changeTimes.begin(), m_changeTimes.end(), m_windowStart));
    const LONG gone = LONG(end - m_changeTimes.begin());
    if (gone <= 0) return;
    m_changeTimes.erase(m_changeTimes.begin(), end);
    // Takes away as many places as were erased in front; -1 means no change time has been reached
    // yet.
    m_cursor = std::max<LONG>(-1, m_cursor - gone);
}

void CAutoTrackList::OnPointAdded(CAutoTrack*, LONG time) {
    Guard g(m_lock);
    AddChangeTime(time);
}

void CAutoTrackList::Rebuild(CAutoTrack*) {
    Guard g(m_lock);
    // Starts from nothing, so times whose points have gone disappear too. The bounds of a valid
    // capture window are put back below, since no track has points for them.
    m_changeTimes.clear();
    m_cursor = -1;
    for (CAutoTrack* t : m_tracks)
        for (const AutoTrackPoint& p : t->m_points) {
            auto it = std::lower_bound(m_changeTimes.begin(), m_changeTimes.end(), p.time);
            if (it == m_changeTimes.end() || *it != p.time) m_changeTimes.insert(it, p.time);
        }
    if (m_windowStart >= 0 && m_windowEnd > m_windowStart) {
        for (LONG t : {m_windowStart, m_windowEnd}) {
            auto it = std::lower_bound(m_changeTimes.begin(), m_changeTimes.end(), t);
            if (it == m_changeTimes.end() || *it != t) m_changeTimes.insert(it, t);
        }
    }
    SeekCursorLocked(GetPosition());
}

void CAutoTrackList::SeekCursorLocked(LONG position) {
    auto it = std::upper_bound(m_changeTimes.begin(), m_changeTimes.end(), position);
    // With times 0, 100 and 200, position 150 gives 1, position 100 also gives 1, and a position
    // before 0 gives -1.
    m_cursor = LONG(it - m_changeTimes.begin()) - 1;
    m_cursorStale = FALSE;
    PublishNextChanges();
}

// Word 0 is the count and the following words are the next change times after the cursor.
// GetNextChangeTime reads them when it cannot have the lock.
void CAutoTrackList::PublishNextChanges() {
    int n = 0;
    m_nextChangeCopy.BeginWrite();
    for (size_t i = size_t(m_cursor + 1); i < m_changeTimes.size() && n < kNextCopied; ++i, ++n)
        m_nextChangeCopy.Set(1 + n, uint32_t(m_changeTimes[i]));
    m_nextChangeCopy.Set(0, uint32_t(n));
    m_nextChangeCopy.EndWrite();
}

void CAutoTrackList::Refind() {
    Guard g(m_lock);
    SeekCursorLocked(GetPosition());
    m_cursorStale = TRUE;  // the audio thread's next read under the lock seeks from its own position
    for (CAutoTrack* t : m_tracks) t->RefindLocked();
}

void CAutoTrackList::SeekCursor(LONG position) {
    Guard g(m_lock);
    SeekCursorLocked(position);
}

BOOL CAutoTrackList::SetPosition(LONG samples, BOOL relative) {
    LONG p = relative ? GetPosition() + samples : samples;
    if (p <= 0) p = 0;
    m_position.store(p, std::memory_order_relaxed);
    {
        // Only tried, so a move never waits for a thread that is editing. The inner scope gives
        // the lock back before each track tries it for itself.
        std::unique_lock<std::recursive_mutex> l(m_lock, std::try_to_lock);
        if (l.owns_lock()) SeekCursorLocked(p);
        else m_cursorStale = TRUE;  // the next change-time read under the lock seeks again
    }
    // The tracks get the original arguments, not p: each keeps its own position and adds a
    // relative move to that.
    for (CAutoTrack* t : m_tracks) t->TrySeek(samples, relative);
    return TRUE;
}

LONG CAutoTrackList::GetChangeTime() {
    std::unique_lock<std::recursive_mutex> l(m_lock, std::try_to_lock);
    if (!l.owns_lock()) return m_changeCopy.load(std::memory_order_relaxed);
    if (m_cursorStale) SeekCursorLocked(GetPosition());
    // The answer is the last change at or before the position, 0 if none has been reached, and
    // kNoTime if there are none at all.
    const LONG t = m_changeTimes.empty() ? autoparam::kNoTime : m_cursor < 0 ? 0 : m_changeTimes[size_t(m_cursor)];
    m_changeCopy.store(t, std::memory_order_relaxed);
    return t;
}

// While the lock is taken the first of the changes last read that lies ahead answers.
LONG CAutoTrackList::GetNextChangeTime() {
    std::unique_lock<std::recursive_mutex> l(m_lock, std::try_to_lock);
    if (!l.owns_lock()) {
        uint32_t words[1 + kNextCopied];
        // With neither the lock nor a readable copy, the answer is that no change is known.
        if (!m_nextChangeCopy.Read(words)) return autoparam::kNoTime;
        const LONG position = GetPosition();
        const int n = int(words[0]) < kNextCopied ? int(words[0]) : kNextCopied;
        for (int i = 0; i < n; ++i)
            if (LONG(words[1 + i]) > position) return LONG(words[1 + i]);
        return autoparam::kNoTime;
    }
    if (m_cursorStale) SeekCursorLocked(GetPosition());
    const LONG t = m_changeTimes.empty() || size_t(m_cursor + 1) >= m_changeTimes.size()
                       ? autoparam::kNoTime
                       : m_changeTimes[size_t(m_cursor + 1)];
    PublishNextChanges();
    return t;
}

// Returns a copy made under the lock, so the caller can walk it while the list changes.
std::vector<LONG> CAutoTrackList::ChangeTimes() {
    Guard g(m_lock);
    return m_changeTimes;
}

// The caller holds the lock. While the two bounds form no valid window, the rebuild leaves both
// out of the change times.
void CAutoTrackList::SetWindowBound(LONG* bound, int64_t time) {
    *bound = time < 0 ? -1 : m_host->RefTimeToSamples(time);
    // Both bounds: the first one set found no valid window to join.
    if (m_windowStart >= 0 && m_windowStart < m_windowEnd) {
        AddChangeTime(m_windowStart);
        AddChangeTime(m_windowEnd);
    } else {
        Rebuild();
    }
}

HRESULT CAutoTrackList::BeginCapture(LONG index, int64_t time, DWORD punch) {
    Guard g(m_lock);
    // The list keeps the bounds for its change times, and the track keeps its own for holding the
    // value. Both convert the time through the same host, so they agree on the sample.
    if (!(punch & autoparam::kPunchNow)) SetWindowBound(&m_windowStart, time);
    CAutoTrack* t = Track(index);
    return t ? t->BeginCapture(time, punch) : E_INVALIDARG;
}

HRESULT CAutoTrackList::EndCapture(LONG index, int64_t time, DWORD punch) {
    Guard g(m_lock);
    if (!(punch & autoparam::kPunchNow)) SetWindowBound(&m_windowEnd, time);
    CAutoTrack* t = Track(index);
    return t ? t->EndCapture(time, punch) : E_INVALIDARG;
}

BOOL CAutoTrackList::IsInCaptureWindow(LONG position) const {
    // For a window of 100 to 200, position 100 is inside and 200 is not. A bound of -1 or an empty
    // window contains nothing.
    return m_windowStart >= 0 && m_windowStart < m_windowEnd && m_windowStart <= position && position < m_windowEnd;
}
