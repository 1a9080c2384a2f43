/*
 * Turns the group's mute value into play state along two paths. A notification stores the value
 * and has the sequencer refresh the project's play state. An envelope counts only while a pump
 * window is open on the calling thread: its segments become sampled points, and a point that
 * crosses 0.5 goes to the window's sink. Both paths share the last value, so a crossing is
 * measured against whatever either path saw last.
 */
#include "surfaces/TwoStateParamConnection.h"

#include <cmath>
#include <new>

#include "model/Seq.h"
#include "model/SeqEngineSettings.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/SeqTrackServices.h"
#include "platform/com/Unknown.h"

HRESULT CTwoStateParamConnection::Create(IUnknown* document, CTwoStateParamConnection** out) {
    const HRESULT hr = CreateRegistered(document, out, [] { return new (std::nothrow) CTwoStateParamConnection; });
    // A frequency of 25 gives a step of 40; one above 1000 would divide to 0, so the step is held
    // to at least 1.
    if (SUCCEEDED(hr)) (*out)->m_tickStep = std::max(1, 1000 / ReadSeqOption(kOptDecimationMaxFrequency));
    return hr;
}

STDMETHODIMP CTwoStateParamConnection::GetParamInfo(_MP_PARAMINFO* info) {
    return FillUnitParamInfo(info, MPT_BOOL, u'%');
}

// The sequencer re-sends the track's mute state, which reads the group's value: only for the
// project the sequencer holds (the service asks).
STDMETHODIMP CTwoStateParamConnection::OnNotify(double value) {
    if (m_passive.load()) {
        m_lastValue.store(value);
        return S_OK;
    }
    CSeq* project = m_track ? m_track->GetProject() : nullptr;
    if (!project) return S_OK;
    m_lastValue.store(value);
    if (ISeqTrackServices* tracks = project->GetServices().seqTracks) tracks->RefreshProjectPlayState(project);
    return S_OK;
}

LONG CTwoStateParamConnection::TickOfRefTime(LONGLONG ref) const {
    CSeq* project = m_track ? m_track->GetProject() : nullptr;
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time) return -1;
    // Reference time counts units of 100 ns, so 10,000,000 is one second.
    return LONG(std::lround(double(time->ToUTicks(double(ref) * 1e-7, 0.0)) / double(xtime::kFixedPerTick)));
}

STDMETHODIMP CTwoStateParamConnection::OnPunchIn(LONGLONG start, PUNCH_TYPE) {
    m_punchStart.store(TickOfRefTime(start));
    m_punched.store(TRUE);
    return S_OK;
}

STDMETHODIMP CTwoStateParamConnection::OnPunchOut(LONGLONG end, PUNCH_TYPE) {
    m_punchEnd.store(TickOfRefTime(end));
    m_punched.store(FALSE);
    double v = 0.0;
    // Points inside the punch made no events, so the current value is sent again to bring the
    // sequencer up to date.
    if (SUCCEEDED(GetCurrentValue(&v))) OnNotify(v);
    return S_OK;
}

STDMETHODIMP CTwoStateParamConnection::OnEndRecord() {
    m_punchStart.store(-1);
    m_punchEnd.store(-1);
    return S_OK;
}

void CTwoStateParamConnection::Point(IConnectionEventSink* sink, LONG tick, double value) {
    // During a punch every point is held back; afterwards only ticks from start up to but not
    // including end. The reset values -1 and -1 hold back none.
    if (m_punched.load() || (m_punchStart.load() <= tick && tick < m_punchEnd.load())) {
        m_lastValue.store(value);
        return;
    }
    const bool on = value > 0.5;
    // Going from 0.9 to 0.6 stays on the same side and makes no event; exactly 0.5 is off.
    if (on == (m_lastValue.load() > 0.5)) return;
    m_lastValue.store(value);
    if (m_passive.load()) return;
    sink->DeliverMuteState(m_track, tick, on ? TRUE : FALSE);  // a full queue is not reported
}

STDMETHODIMP CTwoStateParamConnection::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start,
                                                     LONGLONG) {
    IConnectionEventSink* sink = m_window.SinkHere();
    if (!sink || !segments || !m_track) return S_FALSE;
    CSeq* project = m_track->GetProject();
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time) return S_FALSE;
    const LONG from = m_window.From(), to = m_window.To();
    for (DWORD i = 0; i < count; ++i) {
        const _MP_ENVELOPE_SEGMENT& seg = segments[i];
        const double x0 = m_window.TickOf(time, seg.rtStart, start),
                     x1 = std::max(m_window.TickOf(time, seg.rtEnd, start), x0);
        // Leaving the loop here relies on segments that come in time order.
        if (LONG(x0) >= to) break;
        SampleEnvelopeSegment(seg, x0, x1, from, to, m_tickStep,
                              [&](LONG t, double v, bool) { Point(sink, t, v); });
    }
    return S_OK;
}
