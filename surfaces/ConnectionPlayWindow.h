// A pump window as a track's connection sees it (the ticks it covers, the reference time of its
// first tick and the sink that takes what the window plays), and the walk that turns the envelope
// segments sent for it into sampled points. Shared by the connections that play envelopes.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>

#include "model/ConnectionEventSink.h"
#include "model/engine/ParamConnection.h"

class CTrack;
struct ITimeConvert;

class CConnectionPlayWindow {
public:
    // On the play thread. Closed when the track's project has no time server, there is no sink
    // or the window is empty.
    void Open(CTrack* track, LONG from, LONG to, IConnectionEventSink* sink);
    void Close() { m_sink = nullptr; }
    // The sink while open, asked on the thread that opened it; null otherwise (a resend from
    // another thread plays nothing: the next window's send carries the envelope).
    IConnectionEventSink* SinkHere() const {
        return m_thread.load(std::memory_order_relaxed) == std::this_thread::get_id() ? m_sink : nullptr;
    }
    LONG From() const { return m_from; }
    LONG To() const { return m_to; }
    // The tick (with its fraction) of a segment time on the render clock of a send that began at
    // start; the clock runs on over a loop's wrap, the window's start is its time at the first tick.
    double TickOf(ITimeConvert* time, LONGLONG ref, LONGLONG start) const;

private:
    LONG m_from = 0, m_to = 0;
    LONGLONG m_beginRef = 0;
    IConnectionEventSink* m_sink = nullptr;
    std::atomic<std::thread::id> m_thread{};
};

// A segment's value at tick t of its span x0..x1 (ticks with their fractions).
double EnvelopeCurveAt(const _MP_ENVELOPE_SEGMENT& seg, double x0, double x1, LONG t);

// The points of one segment inside the window [from, to): a jump (or a segment of no length) once
// at its first tick in the window; otherwise its start when inside, every multiple of step between
// and its end when inside. at (tick, value, end) is told each; end marks the segment's own ends.
template <class At>
void SampleEnvelopeSegment(const _MP_ENVELOPE_SEGMENT& seg, double x0, double x1, LONG from, LONG to, LONG step, At&& at) {
    const LONG t0 = LONG(x0), t1 = LONG(x1);
    if (t0 >= to) return;
    const LONG first = std::max(t0, from);
    if (seg.iCurve == MP_CURVE_JUMP || t1 == t0) {
        at(first, seg.iCurve == MP_CURVE_JUMP ? double(seg.valStart) : double(seg.valEnd), true);
        return;
    }
    const LONG last = std::min(t1, to - 1);
    if (t0 >= from) at(t0, double(seg.valStart), true);
    for (LONG t = (first + step - 1) / step * step; t <= last; t += step) {
        if (t == t0 || t == t1) continue;
        at(t, EnvelopeCurveAt(seg, x0, x1, t), false);
    }
    if (t1 <= last) at(t1, double(seg.valEnd), true);
}
