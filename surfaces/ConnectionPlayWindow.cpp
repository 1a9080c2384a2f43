/*
 * Places envelope segment times on the ticks of one play window and reads curve values there. Open
 * must succeed before TickOf, which measures from the reference time stored for the window's first
 * tick.
 */
#include "surfaces/ConnectionPlayWindow.h"

#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"

void CConnectionPlayWindow::Open(CTrack* track, LONG from, LONG to, IConnectionEventSink* sink) {
    CSeq* project = track ? track->GetProject() : nullptr;
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time || !sink || to <= from) {
        m_sink = nullptr;
        return;
    }
    m_from = from;
    m_to = to;
    m_beginRef = SecondsToRefTime(time->ToSeconds(LONGLONG(from) * xtime::kFixedPerTick, 0));
    m_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_sink = sink;
}

double CConnectionPlayWindow::TickOf(ITimeConvert* time, LONGLONG ref, LONGLONG start) const {
    const LONGLONG shift = start - m_beginRef;
    // A ref equal to start gives m_beginRef, the window's first tick; 1e-7 turns 100-nanosecond
    // units into seconds.
    return double(time->ToUTicks(double(ref - shift) * 1e-7, 0.0)) / double(xtime::kFixedPerTick);
}

double EnvelopeCurveAt(const _MP_ENVELOPE_SEGMENT& seg, double x0, double x1, LONG t) {
    if (x1 <= x0) return seg.valStart;
    const double x = std::clamp((double(t) - x0) / (x1 - x0), 0.0, 1.0);
    const double d = double(seg.valEnd) - seg.valStart;
    switch (seg.iCurve) {
        case MP_CURVE_LINEAR: return seg.valStart + d * x;
        case MP_CURVE_SQUARE: return seg.valStart + d * x * x;
        // From 0 to 1, x = 0.5 gives 0.75 here and 0.25 on MP_CURVE_SQUARE.
        case MP_CURVE_INVSQUARE: return seg.valEnd - d * (x - 1) * (x - 1);
        default: return seg.valStart;
    }
}
