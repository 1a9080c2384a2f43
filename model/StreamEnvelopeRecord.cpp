// Recording automation into a shape stream: the envelope connection reports each value change,
// the stream keeps the values with their times in a point buffer (punch markers among them), and
// when recording ends every pass is written as jump segments over the range it covered. The
// drawing tool feeds the same buffer in overwrite mode. Also the copy of an envelope range from
// one stream into another.
#include <algorithm>
#include <atomic>
#include <vector>

#include "model/engine/ParamConnection.h"
#include "foundation/props/TimeHost.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/EnvelopeRecordLink.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "model/TimeInterfaces.h"

namespace {


// Connections of this type record nothing.
constexpr GUID kNoEnvelopeType = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
// Doubles as "not set". OnInitRecord puts it in both bounds: as the start it makes RecordPoint
// drop earlier points until a punch sets a real start, and as the end it sets no limit.
constexpr LONGLONG kNoRange = 0x7FFFFFFFFFFFFFFFLL;
constexpr LONGLONG kDayRefTime = 864000000000LL;  // 24 hours in 100-ns units
constexpr LONGLONG kPunchCancelRefTime = 500000;  // a punch-in this soon after a punch-out cancels it

using Point = CStream::CoordPair;

// The time goes through an unsigned type so that a low half with its top bit set is not
// sign-extended into the high half. MakePoint is the exact inverse.
LONGLONG TimeOf(const Point& p) { return static_cast<LONGLONG>((static_cast<ULONGLONG>(p.timeHi) << 32) | p.timeLo); }
Point MakePoint(LONGLONG t, double v) {
    return Point{static_cast<DWORD>(static_cast<ULONGLONG>(t)), static_cast<DWORD>(static_cast<ULONGLONG>(t) >> 32), v};
}
bool IsPunchIn(const Point& p) { return p.value == CStream::kPunchInMark; }
bool IsPunchOut(const Point& p) { return p.value == CStream::kPunchOutMark; }
// Markers share the buffer with real values and differ only in the value field, compared exactly.
// Code that reads a point's value as automation has to rule them out first.
bool IsMarker(const Point& p) { return IsPunchIn(p) || IsPunchOut(p); }

CXTime SecondsTime(ITimeConvert* conv, double seconds) {
    CXTime t;
    t.InitSeconds(conv, seconds);
    return t;
}

CXTime RefTimeToTime(ITimeConvert* conv, LONGLONG refTime) { return SecondsTime(conv, static_cast<double>(refTime) / 1e7); }

// Multiplies before dividing so that fractions of a second survive: 22050 samples at 44100 Hz give
// 5000000 units, half a second. A rate of zero or less gives 0 instead of dividing.
LONGLONG SamplesToRefTime(LONGLONG samples, LONG rate) { return rate > 0 ? samples * 10000000LL / rate : 0; }

// A segment's value at an absolute time in seconds.
double ValueAt(const CShapeEvent& s, double start, double end, double t) {
    // A jump holds its start value, so it is evaluated with zero duration and the start value at
    // both ends. If the evaluation returns E_FAIL, the start value stands in.
    const bool jump = s.GetCurve() == MP_CURVE_JUMP;
    double v = s.GetStartValue();
    if (EvaluateCurve(&v, t, s.GetCurve(), start, jump ? 0.0 : end - start, s.GetStartValue(),
                      jump ? s.GetStartValue() : s.GetEndValue()) == E_FAIL)
        v = s.GetStartValue();
    return v;
}

}  // namespace


// ---- the notifications of the connection ----

STDMETHODIMP CStream::OnInitRecord() {
    // The connection obtained here is released on both ways out below, including the one taken
    // when the reserve fails.
    IParamConnectionEnvelope* connection = nullptr;
    HRESULT hr = GetEnvelopeConnection(&connection);
    if (FAILED(hr)) return hr;
    GUID type = GUID_NULL;
    connection->GetConnectionType(&type);
    if (type != kNoEnvelopeType) {
        m_recordState = kRecordIdle;
        m_recordedPoints.clear();
        try {
            m_recordedPoints.reserve(1000);
        } catch (const std::bad_alloc&) {
            connection->Release();
            return E_OUTOFMEMORY;
        }
        // The pass starts with no range and no last point. A negative m_lastPointSeconds means
        // "none yet", and RecordPoint tests for that before it compares times.
        m_coveredStart = m_coveredEnd = kNoRange;
        m_lastPointSeconds = -1.0;
        m_passWord = 0;
        LONG mode = 0;
        hr = ProjectServicesOf(GetProject()).envelopeRecord->GetRecordMode(GetProject(), &mode);
        if (SUCCEEDED(hr)) {
            m_recordMode = mode;
            m_recordState = kRecordPrepared;
            // A punch-in that came before the stream was prepared was only counted, and is carried
            // out now. The count goes down first because OnPunchIn counts a punch with bit 1
            // again.
            if (m_pendingPunches > 0) {
                --m_pendingPunches;
                OnPunchIn(0, PUNCH_NOW);
            }
            hr = S_OK;
        }
    }
    connection->Release();
    return hr;
}

STDMETHODIMP CStream::OnNotify(double value) {
    // Values count only in the kRecording state, markers included. OnPunchIn therefore sets the
    // state before it sends its marker, and OnPunchOut sends its marker before it leaves the
    // state.
    if (m_recordState != kRecording) return S_OK;
    CSeq* project = GetProject();
    CXTime now;
    if (project) project->GetNowTime(&now);
    now.MakeSeconds();
    // Beside the reported value goes the connection group's present value. RecordPoint stores it
    // next to a punch marker, since the marker itself carries no automation value.
    double current = value;
    if (m_envelope) {
        IParamConnectionGroup* group = nullptr;
        if (m_envelope->GetConnectionGroup(&group) == S_OK && group) {
            group->GetCurrentValue(&current);
            group->Release();
        }
    }
    RecordPoint(current, value, now);
    return S_OK;
}

// The bits of punchType choose the path. Bit 2 starts drawing from any state. Bit 1 means "now"
// and ignores the time passed in. Bit 4 is what mode 1 demands before its first pass may start.
// Without bit 2, recording starts only from kRecordPrepared.
STDMETHODIMP CStream::OnPunchIn(LONGLONG start, PUNCH_TYPE punchType) {
    if (punchType & 2) {
        m_coveredStart = start;
        ++m_pendingPunches;
        m_recordState = kRecordOverwrite;
        return S_OK;
    }
    if (punchType & 1) {
        start = 0;
        // Counted before the state is checked, so that a punch arriving too early is remembered
        // for OnInitRecord.
        ++m_pendingPunches;
    }
    if (m_recordState != kRecordPrepared) return S_OK;
    if (m_recordMode == 1 && m_passWord == 0) {
        if (!(punchType & 4)) return S_OK;
        if (punchType & 1) {
            CXTime now;
            if (CSeq* project = GetProject()) project->GetNowTime(&now);
            // The start is set before OnNotify sends the marker, because RecordPoint drops
            // whatever lies before m_coveredStart.
            m_coveredStart = now.GetRefTime();
        } else {
            m_coveredStart = start;
        }
        m_recordState = kRecording;
        OnNotify(kPunchInMark);
        return S_OK;
    }
    if (punchType & 1) {
        if (m_recordMode != 2) m_coveredStart = 0;
        m_recordState = kRecording;
        OnNotify(kPunchInMark);
    } else {
        // A punch at a given time stores no marker. The run then begins with a plain value, and
        // outside mode 2 WriteRecordedRuns has to find the start of the stretch another way.
        m_coveredStart = start;
        m_recordState = kRecording;
    }
    return S_OK;
}

// Mirrors OnPunchIn. With bit 2 only the end of the range is noted: the state stays
// kRecordOverwrite, and the drawn points are written by OnEndRecord. A punch-out with bit 1 and no
// counted punch-in is ignored.
STDMETHODIMP CStream::OnPunchOut(LONGLONG end, PUNCH_TYPE punchType) {
    if (punchType & 2) {
        if (m_pendingPunches > 0) {
            --m_pendingPunches;
            m_coveredEnd = end;
        }
        return S_OK;
    }
    if (punchType & 1) {
        if (m_pendingPunches <= 0) return S_OK;
        --m_pendingPunches;
    }
    if (m_recordState != kRecording && m_recordState != kRecordOverwrite) return S_OK;
    if (m_recordMode == 1 && m_passWord == 0) {
        if (!(punchType & 4)) return S_OK;
        m_coveredEnd = end;
        OnNotify(kPunchOutMark);
        // Marks the first pass of mode 1 as done. Later punches then skip this branch and the one
        // in OnPunchIn, and follow the general path.
        m_passWord = 1;
        if (m_pendingPunches == 0) m_recordState = kRecordPrepared;
        return S_OK;
    }
    if (punchType & 1) {
        // A full day as the end keeps the present time inside the range, so that the marker sent
        // next is not dropped by RecordPoint.
        if (m_recordMode != 2) m_coveredEnd = kDayRefTime;
        OnNotify(kPunchOutMark);
    } else {
        m_coveredEnd = end;
    }
    m_recordState = kRecordPrepared;
    return S_OK;
}

STDMETHODIMP CStream::OnEndRecord() {
    m_pendingPunches = 0;
    // WriteRecordedRuns and AppendPoint recognise drawing by the state kRecordOverwrite, so it
    // must last until the runs are written. An ordinary recording goes idle first. The buffer is
    // cleared last because the runs are read from it.
    const BOOL drawing = m_recordState == kRecordOverwrite ? TRUE : FALSE;
    if (!drawing) m_recordState = kRecordIdle;
    WriteRecordedRuns();
    if (drawing) m_recordState = kRecordPrepared;
    CommitEdit();
    m_recordedPoints.clear();
    return S_OK;
}

// ---- the point buffer ----

HRESULT CStream::RecordPoint(double current, double value, const CXTime& nowIn) {
    if (!IsShapeStream()) return E_UNEXPECTED;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    CXTime now(nowIn);
    if (!now.PeekConverter()) now.SetConverter(conv);
    const LONGLONG t = now.GetRefTime();
    const double seconds = now.GetSeconds();
    CSeq* project = GetProject();
    LONG rate = project ? project->GetTimePropertyHost()->GetSampleRate() : 0;
    // The project's sample rate comes first, the converter's second. With neither, the interval is
    // zero and the "within one sample" tests below never hold.
    if (rate <= 0 && conv) rate = conv->GetSampleRate();
    const double interval = rate > 0 ? 1.0 / rate : 0.0;
    const bool drawing = m_recordState == kRecordOverwrite;
    std::vector<Point>& buf = m_recordedPoints;

    // The pen may move left of where drawing began, so the range grows to the left. An ordinary
    // recording keeps its start and loses earlier points.
    if (drawing && t < m_coveredStart) m_coveredStart = t;
    if (t < m_coveredStart || t > m_coveredEnd) return S_OK;
    if (m_lastPointSeconds >= 0.0 && seconds < m_lastPointSeconds) {
        // A loop pass starts again.
        if (drawing) {
            // The point is appended before m_lastPointSeconds moves, because AppendPoint needs the
            // old time to know which stretch the pen has passed over.
            AppendPoint(MakePoint(t, value));
            if (value >= 0.0) m_lastPointSeconds = seconds;
            return S_OK;
        }
        // Recording has wrapped round the loop. The finished pass is closed with a punch-out at
        // the loop end and the new one opened with a punch-in at the loop start, so both reach the
        // loop's edges even if no value changed there. A pass already closed by a punch-out needs
        // neither.
        if (!buf.empty() && !IsPunchOut(buf.back())) {
            LONGLONG loopStart = 0, loopEnd = 0;
            if (SUCCEEDED(ProjectServicesOf(project).envelopeRecord->GetLoopSamples(project, &loopStart, &loopEnd))) {
                AppendPoint(MakePoint(SamplesToRefTime(loopEnd, rate), kPunchOutMark));
                AppendPoint(MakePoint(SamplesToRefTime(loopStart, rate), kPunchInMark));
            }
        }
    }
    const bool soon = m_lastPointSeconds >= 0.0 && seconds >= m_lastPointSeconds && seconds - m_lastPointSeconds < interval;
    // Changes less than one sample apart collapse into the newest. At 44100 Hz a sample is about
    // 226.8 units, so a value 100 units after the last replaces it. The reference time moves along
    // with each replacement, and a marker is never replaced this way.
    if (value >= 0.0 && !drawing && soon && !buf.empty() && !IsMarker(buf.back())) {
        buf.back() = MakePoint(t, value);
        m_lastPointSeconds = seconds;
        return S_OK;
    }
    // A repeated punch-out moves the marker already there to the later time instead of adding a
    // second.
    if (value == kPunchOutMark && !buf.empty() && IsPunchOut(buf.back())) {
        buf.back() = MakePoint(t, kPunchOutMark);
        return S_OK;
    }
    // A punch-in leaves two entries, marker and value, so the previous marker is looked for two
    // places from the end. A second punch-in within one sample of it is ignored.
    if (value == kPunchInMark && buf.size() >= 2 && IsPunchIn(buf[buf.size() - 2]) &&
        t >= TimeOf(buf[buf.size() - 2]) && static_cast<double>(t - TimeOf(buf[buf.size() - 2])) < interval * 1e7)
        return S_OK;
    // The value always goes inside the pair: after a punch-in, before a punch-out. A stretch cut
    // from marker to marker thus has a value at both edges.
    if (value == kPunchInMark) {
        AppendPoint(MakePoint(t, kPunchInMark));
        AppendPoint(MakePoint(t, current));
    } else if (value == kPunchOutMark) {
        AppendPoint(MakePoint(t, current));
        AppendPoint(MakePoint(t, kPunchOutMark));
    } else {
        AppendPoint(MakePoint(t, value));
    }
    if (value >= 0.0) m_lastPointSeconds = seconds;
    return S_OK;
}

void CStream::AppendPoint(const CoordPair& point) {
    std::vector<Point>& buf = m_recordedPoints;
    try {
        if (buf.empty()) {
            buf.push_back(point);
            return;
        }
        const LONGLONG t = TimeOf(point);
        // While drawing, the buffer stays sorted and grows only at its ends. A time between the
        // first and last stored points adds no point and only changes values already there.
        if (m_recordState == kRecordOverwrite) {
            if (t > TimeOf(buf.front()) && t >= TimeOf(buf.back())) buf.push_back(point);
            else if (t <= TimeOf(buf.front())) buf.insert(buf.begin(), point);
            // Drawn back, the pen overwrites what it passes on its way from the last stored time.
            const LONGLONG last = m_lastPointSeconds >= 0.0 ? SecondsToRefTime(m_lastPointSeconds) : t;
            // With points at 10, 20, 30 and 40 and the pen last at 40, moving back to 15 gives the
            // points at 20 and 30 the new value. The one at 40 is the pen's previous position and
            // keeps its own.
            for (Point& p : buf)
                if (!IsMarker(p) && TimeOf(p) >= t && TimeOf(p) < last) p.value = point.value;
            return;
        }
        // Instead of storing the punch-in, the punch-out is taken away and the stretch goes on.
        // Out at 10000000 and in at 10300000 are 300000 units apart, so they cancel. The pair
        // written at a loop wrap survives because its punch-in is earlier than its punch-out.
        if (IsPunchIn(point) && IsPunchOut(buf.back()) && t >= TimeOf(buf.back()) &&
            t - TimeOf(buf.back()) < kPunchCancelRefTime) {
            buf.pop_back();
            return;
        }
        // Two values at one time become one, the later. The value right after a punch-in is the
        // exception: it is kept and the new one added behind it, and WriteRecordedRun picks the
        // last of them.
        if (!IsMarker(point) && !IsMarker(buf.back()) && t == TimeOf(buf.back()) &&
            (buf.size() < 2 || !IsPunchIn(buf[buf.size() - 2]))) {
            buf.back().value = point.value;
            return;
        }
        buf.push_back(point);
    } catch (const std::bad_alloc&) {
        // The point is lost; what was recorded stays.
    }
}

// ---- writing the passes ----

void CStream::WriteRecordedRuns() {
    const std::vector<Point>& buf = m_recordedPoints;
    if (buf.empty()) return;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    BOOL clipEnvelope = FALSE;
    if (m_envelope) {
        GUID container = GUID_NULL, id = GUID_NULL;
        LONG number = 0;
        if (SUCCEEDED(m_envelope->GetContainerAttributes(&container, &number, &id)))
            clipEnvelope = container == CONTAINER_CLIP ? TRUE : FALSE;
    }
    // Each loop pass is a run: a point earlier than the run's first starts the next one.
    std::vector<std::pair<int, int>> runs;
    // A run is stored as first index and count. Times 5, 9, 7, 2, 6 give {0, 3} and {3, 2}: 7
    // stays in the first run because it is not earlier than 5, while 2 opens a new one.
    for (int i = 0; i < static_cast<int>(buf.size()); ++i) {
        if (runs.empty() || TimeOf(buf[static_cast<size_t>(i)]) < TimeOf(buf[static_cast<size_t>(runs.back().first)]))
            runs.push_back({i, 0});
        ++runs.back().second;
    }
    const bool drawing = m_recordState == kRecordOverwrite;
    CSeq* project = GetProject();
    IEnvelopeRecordLink* link = ProjectServicesOf(project).envelopeRecord;
    const LONG rate = conv ? conv->GetSampleRate() : 0;
    auto write = [&](int first, int count, LONGLONG from, LONGLONG to) {
        if (count > 0) WriteRecordedRun(first, count, RefTimeToTime(conv, from), RefTimeToTime(conv, to), clipEnvelope);
    };

    // In mode 2 only the last pass is written, over the whole covered range. If there was just
    // one, the range ends at the present time at the latest, so that automation not yet reached is
    // not erased.
    if (m_recordMode == 2 && !drawing) {
        const auto [first, count] = runs.back();
        LONGLONG to = m_coveredEnd;
        if (runs.size() == 1 && project) {
            CXTime now;
            project->GetNowTime(&now);
            to = std::min(to, now.GetRefTime());
        }
        write(first, count, m_coveredStart, to);
        return;
    }
    for (const auto& [first, count] : runs) {
        if (m_recordMode == 1 && !drawing) {
            write(first, count, TimeOf(buf[static_cast<size_t>(first)]),
                  TimeOf(buf[static_cast<size_t>(first + count - 1)]));
            // Only the first run is written whole, from its first point to its last. With the mode
            // back at 0, the remaining runs are cut into stretches like any others.
            m_recordMode = 0;
            continue;
        }
        // Stretches between a punch-in (or the run start) and the next punch-out (or the run end).
        int i = first;
        const int end = first + count;
        while (i < end) {
            int stretchStart = i;
            LONGLONG from = 0;
            if (IsPunchIn(buf[static_cast<size_t>(i)])) {
                from = TimeOf(buf[static_cast<size_t>(i)]);
            } else {
                // Without a punch-in the link is asked for the start of the stretch. A negative
                // answer means none, and the first point's own time is used. The end below is
                // found the same way with argument 1.
                const LONGLONG bound = link->GetStretchBoundSample(0);
                from = bound >= 0 ? SamplesToRefTime(bound, rate) : TimeOf(buf[static_cast<size_t>(i)]);
            }
            int j = i;
            while (j < end && !IsPunchOut(buf[static_cast<size_t>(j)])) ++j;
            LONGLONG to = 0;
            if (j < end) {
                to = TimeOf(buf[static_cast<size_t>(j)]);
            } else {
                const LONGLONG bound = link->GetStretchBoundSample(1);
                to = bound >= 0 ? SamplesToRefTime(bound, rate) : TimeOf(buf[static_cast<size_t>(end - 1)]);
            }
            // The closing punch-out belongs to the stretch. For in(10), v(10), v(20), out(25),
            // in(40), v(40) the first call covers four entries from 10 to 25, and the next stretch
            // starts at index 4.
            write(stretchStart, (j < end ? j + 1 : end) - stretchStart, from, to);
            // On to the next punch-in.
            i = j + 1;
            while (i < end && !IsPunchIn(buf[static_cast<size_t>(i)])) ++i;
        }
    }
}

HRESULT CStream::WriteRecordedRun(int first, int count, const CXTime& fromIn, const CXTime& toIn, BOOL clipEnvelope) {
    if (!m_store) return E_UNEXPECTED;
    const std::vector<Point>& buf = m_recordedPoints;
    if (first < 0 || count < 0 || static_cast<size_t>(first) + static_cast<size_t>(count) > buf.size()) return E_INVALIDARG;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    CXTime from(fromIn), to(toIn);
    if (!from.PeekConverter()) from.SetConverter(conv);
    if (!to.PeekConverter()) to.SetConverter(conv);
    const LONGLONG fromRef = from.GetRefTime(), toRef = to.GetRefTime();
    // The whole run is checked before anything is erased, so that a bad run leaves the old
    // automation of its range as it was.
    for (int i = first; i < first + count; ++i) {
        const Point& p = buf[static_cast<size_t>(i)];
        if (!IsMarker(p) && (TimeOf(p) < fromRef || TimeOf(p) > toRef)) return E_UNEXPECTED;
    }

    CSeqContLock lock(this);
    // The erase returns the index at which the new segments go in. From here on, index moves past
    // each segment that is placed.
    LONG index = EraseEnvelopeRangeCore(from, to);
    if (index < 0) index = 0;
    if (!clipEnvelope && !GetStart().IsZero()) {
        MoveOrigin(GetAbsStart());
        CXTime end;
        GetContentEnd(&end, 0, FALSE);
        SetLength(CXTime(conv, std::max<LONGLONG>(0, end.GetFixedTicks() - GetAbsStart().GetFixedTicks())), 0);
    }
    // The neighbours are looked at before anything is placed, while index still lies between them.
    // They decide whether the first node is left out and which value the run ends on.
    bool previousEndsAtFrom = false, nextNoted = false;
    double nextValue = 0.0;
    CXTime s, e;
    if (index > 0 && SegmentSpan(index - 1, &s, &e) && e.GetRefTime() == fromRef) previousEndsAtFrom = true;
    if (index < GetEventCount() && SegmentSpan(index, &s, &e) && s.GetRefTime() == toRef) {
        nextNoted = true;
        nextValue = m_store->GetEventAt(index)->GetShapeEvent()->GetStartValue();
    }
    const LONG firstWritten = index;

    CShapeEvent* shape = CShapeEvent::Create(conv);
    if (!shape) return E_OUTOFMEMORY;
    // Read after the possible MoveOrigin above, since relative() measures each node from it.
    const CXTime origin(GetAbsoluteStart());
    auto relative = [&](double absSeconds) {
        if (GetStart().IsSeconds()) return SecondsTime(conv, absSeconds - origin.GetSeconds());
        return CXTime(conv, SecondsTime(conv, absSeconds).GetFixedTicks() - origin.GetFixedTicks());
    };
    auto place = [&](double absSeconds, double value) {
        const CXTime at = relative(absSeconds);
        // Each node is a jump without a length that holds its value. The one shape is filled again
        // for every node and deleted after the last.
        shape->SetCurve(MP_CURVE_JUMP);
        shape->SetStart(at);
        shape->SetStartValue(value);
        shape->SetEndValue(value);
        CEvent ev;
        if (!ev.InitAsShape(shape)) return;
        ev.SetTime(at);
        if (PlaceEvent(index, &ev)) ++index;
    };
    BeginBulkLoad();
    bool dropFirst = previousEndsAtFrom;
    double lastSeconds = -1.0, lastValue = 0.0;
    bool any = false;
    for (int i = first; i < first + count; ++i) {
        const Point& p = buf[static_cast<size_t>(i)];
        if (IsMarker(p)) continue;
        // Values at one instant (a snapshot's punch-in, value and punch-out) are one node: the last.
        int next = i + 1;
        while (next < first + count && IsMarker(buf[static_cast<size_t>(next)])) ++next;
        // A value is skipped if the next value, markers aside, has the same time. In in(10),
        // 0.3(10), 0.7(10), out(20) only 0.7 becomes a node.
        if (next < first + count && TimeOf(buf[static_cast<size_t>(next)]) == TimeOf(p)) continue;
        if (dropFirst) {
            dropFirst = false;
            continue;
        }
        lastSeconds = static_cast<double>(TimeOf(p)) / 1e7;
        lastValue = p.value;
        any = true;
        place(lastSeconds, lastValue);
    }
    // If the last node already lies at the end of the range, it takes over the value of the
    // segment starting there: with 0.8 following at 2 s, a node at 2 s becomes 0.8. Otherwise a
    // closing node is placed at the end, holding the following segment's value or, without one,
    // the last recorded value.
    if (any && !to.IsAfter(SecondsTime(conv, lastSeconds))) {
        if (nextNoted && index > 0)
            if (CShapeEvent* last = m_store->GetEventAt(index - 1)->GetShapeEvent()) {
                last->SetStartValue(nextValue);
                last->SetEndValue(nextValue);
            }
    } else if (any || nextNoted) {
        place(to.GetSeconds(), nextNoted ? nextValue : lastValue);
    }
    EndBulkLoad();
    CShapeEvent::SafeDelete(shape);
    MarkContentStale();
    TellClipEnvelopeEdited();  // the last segment may have been edited in place

    HRESULT hr = S_OK;
    const LONG written = index - firstWritten;
    IEnvelopeRecordLink* link = ProjectServicesOf(GetProject()).envelopeRecord;
    if (written > 0) {
        // Mode 1 decimates, except in a clip envelope, whose segments are only joined. Mode 2
        // joins in both cases.
        if (m_decimationMode == 1) hr = clipEnvelope ? link->JoinRecordedSegments(this, firstWritten, written)
                                                     : link->DecimateRecordedSegments(this, firstWritten, written);
        else if (m_decimationMode == 2) hr = link->JoinRecordedSegments(this, firstWritten, written);
        if (hr < 0) return hr;
    }
    // Only a run written at the very end of the stream can push the content past the stream's end.
    // The length then grows to fit and is never shortened here.
    if (written > 0 && index >= GetEventCount()) {
        m_changed1 = TRUE;
        CXTime end;
        GetContentEnd(&end, 0, FALSE);
        const CXTime& absStart = GetAbsStart();
        if (absStart.IsBeforeRounded(end) && GetAbsEnd().IsBeforeRounded(end))
            SetLength(CXTime(conv, end.GetFixedTicks() - absStart.GetFixedTicks()), 0);
    }
    return S_OK;
}

HRESULT CStream::CopyEnvelopeRange(const CXTime& fromIn, const CXTime& toIn, CStream* destination, const CXTime& offset) {
    if (!destination || !m_store || !destination->m_store) return E_POINTER;
    ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
    CXTime from(fromIn), to(toIn);
    if (!from.PeekConverter()) from.SetConverter(conv);
    if (!to.PeekConverter()) to.SetConverter(conv);
    LONG first = 0;
    const LONG n = FindEventsInRange(from, to, FALSE, &first);
    // An empty source range returns before the erase, so the destination keeps what it has.
    if (n <= 0) return S_OK;
    // An offset not given in seconds is converted at the start of the range, and that one figure
    // then shifts every segment equally.
    const double offsetSeconds = offset.IsSeconds() ? offset.GetSeconds() : offset.GetSeconds(&from);
    ITimeConvert* destConv = destination->GetAbsoluteStart().PeekConverter();
    CSeqContLock lock(destination);
    LONG index = destination->EraseEnvelopeRange(SecondsTime(destConv, from.GetSeconds() + offsetSeconds),
                                                 SecondsTime(destConv, to.GetSeconds() + offsetSeconds));
    if (index < 0) index = 0;
    const double a = from.GetSeconds(), b = to.GetSeconds();
    // Paired with ReleaseSegmentLinks after the loop. Failures inside the loop use break rather
    // than return so that the release is still reached.
    destination->HoldSegmentLinks();
    for (LONG i = first; i < first + n; ++i) {
        CXTime s, e;
        if (!SegmentSpan(i, &s, &e)) continue;
        const CShapeEvent& src = *m_store->GetEventAt(i)->GetShapeEvent();
        double start = s.GetSeconds(), end = e.GetSeconds();
        double startValue = src.GetStartValue();
        double endValue = src.GetCurve() == MP_CURVE_JUMP ? src.GetStartValue() : src.GetEndValue();
        // Segments that stick out of the range are cut, and the new edge values come from the
        // uncut span. A linear segment from 0 to 1 over 0 s to 4 s, copied from 1 s to 3 s, starts
        // at 0.25 and ends at 0.75.
        if (start < a) {
            startValue = ValueAt(src, s.GetSeconds(), e.GetSeconds(), a);
            start = a;
        }
        if (end > b) {
            endValue = ValueAt(src, s.GetSeconds(), e.GetSeconds(), b);
            end = b;
        }
        CShapeEvent* copy = CShapeEvent::Create(destConv);
        if (!copy) break;
        copy->SetCurve(src.GetCurve());
        const CXTime at = SecondsTime(destConv, start + offsetSeconds);
        copy->SetStart(at);
        copy->SetStartValue(startValue);
        copy->SetEndValue(endValue);
        if (src.GetCurve() != MP_CURVE_JUMP) {
            const CXTime length = SecondsTime(destConv, std::max(0.0, end - start));
            copy->SetLength(&length);
        }
        CEvent ev;
        const BOOL made = ev.InitAsShape(copy);
        CShapeEvent::SafeDelete(copy);
        if (!made) break;
        ev.SetTime(at);
        if (destination->PlaceEvent(index, &ev)) ++index;
    }
    destination->ReleaseSegmentLinks();
    return S_OK;
}
