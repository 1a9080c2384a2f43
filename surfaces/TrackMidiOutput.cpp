#include "surfaces/TrackMidiOutput.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/Event.h"
#include "model/Seq.h"
#include "model/XTime.h"

#include "foundation/DebugLog.h"

HRESULT CTrackMidiOutput::Create(IUnknown* document, CTrackMidiOutput** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!document) return E_POINTER;
    auto* c = new (std::nothrow) CTrackMidiOutput;
    if (!c) return E_OUTOFMEMORY;
    if (!c->IsUsable()) {
        delete c;
        return E_OUTOFMEMORY;
    }
    c->AddRef();
    const HRESULT hr = c->Initialize(GUID_NULL, document);
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

HRESULT CTrackMidiOutput::SetMessageKind(LONG kind) {
    m_kind = kind;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetControllerNumber(WORD number) {
    m_controller = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetFirstParamNumber(WORD number) {
    m_first = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetSecondParamNumber(WORD number) {
    m_second = number;
    return S_OK;
}
HRESULT CTrackMidiOutput::SetChannel(WORD channel) {
    m_channel = channel;
    return S_OK;
}

STDMETHODIMP CTrackMidiOutput::OnNotify(double value) {
    if (m_inactive || m_pendingRemoval) return S_FALSE;
    m_lastValue = value;
    static std::atomic<bool> logged{false};
    LogAbsentOnce(logged, g_sequencerEngineLog, "track MIDI output: values are kept, not sent (no MIDI output path)");
    return S_OK;
}

void CTrackMidiOutput::OpenPlayWindow(LONG from, LONG to, BOOL restart, IConnectionEventSink* sink) {
    CSeq* project = m_track ? m_track->GetProject() : nullptr;
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time || !sink || to <= from) {
        m_window.sink = nullptr;
        return;
    }
    m_window.from = from;
    m_window.to = to;
    m_window.beginRef = SecondsToRefTime(time->ToSeconds(LONGLONG(from) * xtime::kFixedPerTick, 0));
    m_windowThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_window.sink = sink;
    if (restart) m_playedValue = -1;
}

namespace {

LONG SevenBit(double value) { return LONG(std::lround(std::clamp(value, 0.0, 1.0) * 127.0)); }

}  // namespace

STDMETHODIMP CTrackMidiOutput::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG) {
    if (m_windowThread.load(std::memory_order_relaxed) != std::this_thread::get_id()) return S_FALSE;
    IConnectionEventSink* sink = m_window.sink;
    if (!sink || m_inactive || m_pendingRemoval || !segments) return S_FALSE;
    if (m_kind != 0) return S_FALSE;  // only controllers are played
    CSeq* project = m_track->GetProject();
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time) return S_FALSE;
    // The segments come on the render clock, which runs on over a loop's wrap; the window's
    // start is the clock's time at the window's first tick.
    const LONGLONG shift = start - m_window.beginRef;
    auto tickOf = [&](LONGLONG ref) {
        return LONG(time->ToUTicks(double(ref - shift) * 1e-7, 0.0) / xtime::kFixedPerTick);
    };
    auto play = [&](LONG tick, LONG value) {
        if (value == m_playedValue) return;
        CEvent e(static_cast<BYTE>(EventKind::CONTROL));
        e.SetChannel(static_cast<BYTE>(m_channel & 0x0F));
        e.SetCtrlNum(m_controller);
        e.SetCtrlVal(value);
        sink->DeliverEvent(m_track, tick, e);
        m_playedValue = value;
        m_playedTick = tick;
    };
    const LONG from = m_window.from, to = m_window.to;
    for (DWORD i = 0; i < count; ++i) {
        const _MP_ENVELOPE_SEGMENT& seg = segments[i];
        const LONG t0 = tickOf(seg.rtStart), t1 = std::max(tickOf(seg.rtEnd), t0);
        if (t0 >= to) break;
        const LONG first = std::max(t0, from);
        if (seg.iCurve == MP_CURVE_JUMP || t1 == t0) {
            play(first, SevenBit(seg.iCurve == MP_CURVE_JUMP ? seg.valStart : seg.valEnd));
            continue;
        }
        // One message where the curve's 7-bit value changes, tick by tick.
        const double span = double(t1 - t0);
        const double d = double(seg.valEnd) - seg.valStart;
        const LONG last = std::min(t1, to - 1);
        for (LONG t = first; t <= last; ++t) {
            const double x = double(t - t0) / span;
            double v = seg.valStart;
            switch (seg.iCurve) {
                case MP_CURVE_LINEAR: v = seg.valStart + d * x; break;
                case MP_CURVE_SQUARE: v = seg.valStart + d * x * x; break;
                case MP_CURVE_INVSQUARE: v = seg.valEnd - d * (x - 1) * (x - 1); break;
                default: break;
            }
            play(t, SevenBit(v));
        }
    }
    return S_OK;
}
