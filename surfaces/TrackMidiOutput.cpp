/*
 * Turns the values of an automation group into MIDI for one track parameter. A changed value
 * arrives at OnNotify, which applies the offset and sends short messages to the track's port at
 * once. During play the owner opens a window with a sink, and OnAddEnvelope turns the envelope
 * segments falling inside it into timed events. The message kind chooses the resolution and the
 * form in both paths. GetRecord and ApplyRecord carry the same settings to and from the project
 * file.
 */
#include "surfaces/TrackMidiOutput.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/Event.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqEngineSettings.h"
#include "model/Strip.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"
#include "foundation/props/FaderTaper.h"
#include "model/XTime.h"
#include "platform/com/Unknown.h"

HRESULT CTrackMidiOutput::Create(IUnknown* document, CTrackMidiOutput** out, const GUID& id) {
    return CreateRegistered(document, out, [] { return new (std::nothrow) CTrackMidiOutput; }, id);
}

CTrackMidiOutput::CTrackMidiOutput() = default;

namespace {

// The 14-bit kinds: NRPN, RPN and the wheel.
bool FourteenBit(LONG kind) { return kind == 1 || kind == 2 || kind == 6; }

}  // namespace

HRESULT CTrackMidiOutput::SetMessageKind(LONG kind) {
    m_kind = kind;
    // Only the 14-bit kinds sample; the settings file is read for them alone (the four
    // controllers of every track are made by the thousand as a file loads).
    if (FourteenBit(kind)) {
        // The smallest change of value worth an event between the ends of a segment, as a fraction
        // of the full range: 128 levels would give 1/128.
        m_minStep = 1.0 / ReadSeqOption(kOptDecimationMaxLevels);
        // The whole division gives 0 for a frequency above 1000, and the sampling needs a step of
        // at least one tick. A setting of 100 gives 10, one of 2000 gives 1.
        m_tickStep = std::max(1, 1000 / ReadSeqOption(kOptDecimationMaxFrequency));
    }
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

namespace {

// Rounds to the nearest step after clamping, so values outside 0 to 1 cannot spill into other bits
// of a message: 0.5 gives 64 and 1.2 gives 127.
LONG SevenBit(double value) { return LONG(std::lround(std::clamp(value, 0.0, 1.0) * 127.0)); }
// Adding 0.5 before cutting off the fraction rounds to nearest: 0.5 becomes 8191.5 + 0.5 = 8192,
// the wheel's centre, and 1.0 becomes 16383.
LONG FourteenBits(double value) { return LONG(std::clamp(value, 0.0, 1.0) * 16383.0 + 0.5); }

}  // namespace

double CTrackMidiOutput::WithOffset(double value, double offset) const {
    // Volume offsets combine as gains, so both fader positions are converted, multiplied and
    // converted back. The other parameters shift linearly around 0.5: a value of 0.3 with offset
    // 0.75 becomes 0.3 + 0.5 = 0.8. Either result is clamped to 0 to 1.
    if (m_kind == 0 && m_controller == 7)
        value = GainToFaderPosition(FaderPositionToGain(float(value)) * FaderPositionToGain(float(offset)));
    else
        value += 2.0 * (offset - 0.5);
    return std::clamp(value, 0.0, 1.0);
}

// Fills at most four messages, so the caller's array must have room for four, and returns how many
// there are. A kind without a message gives 0.
int CTrackMidiOutput::ValueMessages(double value, LONG channel, DWORD* messages) const {
    const DWORD status = DWORD(channel & 0x0F);
    auto cc = [&](DWORD number, DWORD v) { return 0xB0 | status | number << 8 | (v & 0x7F) << 16; };
    switch (m_kind) {
        case 0: messages[0] = cc(m_controller & 0x7F, DWORD(SevenBit(value))); return 1;
        case 1:
        case 2: {
            // Parameter and value are each split into two 7-bit halves, and the parameter must be
            // selected before its value is sent. Number 300 goes out as 2 and 44, since 2 * 128 +
            // 44 = 300; cc masks off the higher bits of the low half.
            const DWORD number = m_kind == 1 ? m_first : m_second, v = DWORD(FourteenBits(value));
            const DWORD msb = m_kind == 1 ? 99 : 101, lsb = m_kind == 1 ? 98 : 100;
            messages[0] = cc(msb, number >> 7);
            messages[1] = cc(lsb, number);
            messages[2] = cc(6, v >> 7);
            messages[3] = cc(38, v);
            return 4;
        }
        case 6: {
            const DWORD v = DWORD(FourteenBits(value));
            // The wheel carries its low seven bits first: the centre, 8192, is sent as 0 and then
            // 64.
            messages[0] = 0xE0 | status | (v & 0x7F) << 8 | (v >> 7 & 0x7F) << 16;
            return 1;
        }
        case 9: messages[0] = 0xD0 | status | DWORD(SevenBit(value)) << 8; return 1;
        default: return 0;
    }
}

// The group's value (with its offset where the parameter takes one) goes to the track's output at
// once, on the track's channel, unless the track is silenced; only the project the sequencer holds
// sends. Synth ports are not reached from here: their synths hear the value at the next play.
STDMETHODIMP CTrackMidiOutput::OnNotify(double) {
    if (m_inactive || m_pendingRemoval) return S_FALSE;
    IParamConnectionGroup* group = nullptr;
    if (GetConnectionGroup(&group) != S_OK || !group) {
        if (group) group->Release();
        return S_FALSE;
    }
    // 0.5 is the offset that changes nothing for the parameters that shift linearly.
    double value = 0.0, offset = 0.5;
    HRESULT hr = group->GetValue(&value);
    if (SUCCEEDED(hr)) hr = group->GetOffsetValue(&offset);
    group->Release();
    if (FAILED(hr)) return hr;
    if (IsOffsetable() == S_OK) value = WithOffset(value, offset);
    // Kept before the mute and port checks, so GetRecord saves the newest value even when nothing
    // was sent.
    m_lastValue = value;
    if (!m_track) return S_OK;
    CStrip& strip = m_track->GetStrip();
    BYTE mute = 0;
    strip.GetMuteStateBits(&mute);
    if (mute || strip.IsMutedBySolo()) return S_OK;
    CSeq* project = m_track->GetProject();
    const LONG port = strip.GetOutput();
    // A track without a port, or in a project the engine does not hold, sends nothing, yet the
    // notification counts as handled.
    if (!project || port < 0 || ProjectServicesOf(project).engineObjects->GetEngineSeq() != project) return S_OK;
    const LONG channel = strip.GetChannel() >= 0 && strip.GetChannel() < 16 ? strip.GetChannel() : m_channel;
    DWORD messages[4];
    const int n = ValueMessages(value, channel, messages);
    ISeqTrackServices* tracks = project->GetServices().seqTracks;
    for (int i = 0; i < n && tracks; ++i) tracks->SendShortMsgToPort(port, messages[i]);
    return S_OK;
}

void CTrackMidiOutput::OpenPlayWindow(LONG from, LONG to, BOOL restart, IConnectionEventSink* sink) {
    m_window.Open(m_track, from, to, sink);
    // Played values are 0 or more, so -1 matches none of them and the first value after a restart
    // is delivered even if it equals the last one before.
    if (restart) m_playedValue = -1;
}

CEvent CTrackMidiOutput::MakeEvent(double value) const {
    CEvent e;
    switch (m_kind) {
        case 0: e = CEvent(static_cast<BYTE>(EventKind::CONTROL), m_controller, SevenBit(value)); break;
        case 1: e = CEvent(static_cast<BYTE>(EventKind::NRPN), m_first, FourteenBits(value)); break;
        case 2: e = CEvent(static_cast<BYTE>(EventKind::RPN), m_second, FourteenBits(value)); break;
        case 6: e = CEvent(static_cast<BYTE>(EventKind::WHEEL), FourteenBits(value)); break;
        // Stands for kind 9. OnAddEnvelope turns away the kinds without a message before it gets
        // here.
        default: e = CEvent(static_cast<BYTE>(EventKind::CHANAFT), SevenBit(value)); break;
    }
    e.SetChannel(static_cast<BYTE>(m_channel & 0x0F));
    return e;
}

STDMETHODIMP CTrackMidiOutput::OnAddEnvelope(DWORD count, _MP_ENVELOPE_SEGMENT* segments, LONGLONG start, LONGLONG) {
    // Without a sink from SinkHere there is nowhere to deliver, so the envelope is declined.
    IConnectionEventSink* sink = m_window.SinkHere();
    if (!sink || m_inactive || m_pendingRemoval || !segments) return S_FALSE;
    const bool fine = FourteenBit(m_kind);
    if (m_kind != 0 && m_kind != 9 && !fine) return S_FALSE;  // kinds without a message
    CSeq* project = m_track->GetProject();
    ITimeConvert* time = project ? project->GetTimeServer() : nullptr;
    if (!time) return S_FALSE;
    auto play = [&](LONG tick, double level) {
        const LONG value = fine ? FourteenBits(level) : SevenBit(level);
        // Compared in message steps, not as levels: two levels that round to the same step give
        // one event. The level is kept as well, because the sampling below measures its change in
        // fractions.
        if (value == m_playedValue) return;
        CEvent e = MakeEvent(level);
        sink->DeliverEvent(m_track, tick, e);
        m_playedValue = value;
        m_playedTick = tick;
        m_playedLevel = level;
    };
    const LONG from = m_window.From(), to = m_window.To();
    for (DWORD i = 0; i < count; ++i) {
        const _MP_ENVELOPE_SEGMENT& seg = segments[i];
        // The end is never before the start, even if the two times convert to ticks in the wrong
        // order, so the loops below do not run backwards.
        const double x0 = m_window.TickOf(time, seg.rtStart, start),
                     x1 = std::max(m_window.TickOf(time, seg.rtEnd, start), x0);
        const LONG t0 = LONG(x0), t1 = LONG(x1);
        // A segment that starts at or after the window's end finishes the walk, which relies on
        // the segments coming in time order.
        if (t0 >= to) break;
        if (!fine && seg.iCurve != MP_CURVE_JUMP && t1 != t0) {
            // One message where the curve's 7-bit value changes, tick by tick.
            for (LONG t = std::max(t0, from), last = std::min(t1, to - 1); t <= last; ++t)
                play(t, EnvelopeCurveAt(seg, x0, x1, t));
            continue;
        }
        // The ends always; between them, at the multiples of the step (the renderer may hand a
        // segment over in pieces), a value that moved by more than the smallest step (the first
        // after a restart whatever it is).
        SampleEnvelopeSegment(seg, x0, x1, from, to, m_tickStep, [&](LONG t, double v, bool end) {
            if (end || m_playedValue < 0 || std::abs(v - m_playedLevel) > m_minStep) play(t, v);
        });
    }
    return S_OK;
}

HRESULT CTrackMidiOutput::GetRecord(MidiOutRecord* r) {
    if (!r) return E_POINTER;
    *r = m_kept;
    // The record starts as a copy of the one last applied, and the live settings are written over
    // it, so fields not set below go back to the file as they were read.
    r->msgType = DWORD(m_kind);
    r->controller = m_controller;
    r->nrpn = m_first;
    r->rpn = m_second;
    r->channel = m_channel;
    r->port = WORD(m_port);
    r->inactive = m_inactive.load() ? 1 : 0;
    // A value below 0 is stored as 0.
    r->lastValue = m_lastValue < 0.0 ? 0.0 : m_lastValue;
    r->builtIn = m_builtIn ? 1 : 0;
    LPWSTR name = nullptr;
    HRESULT hr = GetName(&name);
    if (SUCCEEDED(hr)) r->name = name ? std::u16string(name) : std::u16string();
    // The name was copied into the record above, so the returned string can be freed here on every
    // path.
    CoTaskMemFree(name);
    if (SUCCEEDED(hr)) hr = GetConnectionType(&r->connectionType);
    if (SUCCEEDED(hr)) hr = GetContainerAttributes(&r->container, &r->containerNumber, &r->object);
    if (SUCCEEDED(hr)) hr = GetCategoryAttributes(&r->category, &r->categoryClass);
    if (SUCCEEDED(hr)) hr = GetParameterAttributes(&r->parameterType, &r->parameterNumber);
    if (SUCCEEDED(hr)) hr = GetNeutralValue(&r->neutral);
    return hr;
}

HRESULT CTrackMidiOutput::ApplyRecord(const MidiOutRecord& r) {
    m_kept = r;
    // Goes through the setter so that a 14-bit kind also gets its sampling steps; assigning m_kind
    // alone would leave them as they were.
    SetMessageKind(LONG(r.msgType));
    m_controller = r.controller;
    m_first = r.nrpn;
    m_second = r.rpn;
    m_channel = r.channel;
    m_port = r.port;
    m_lastValue = r.lastValue;
    m_builtIn = r.builtIn ? TRUE : FALSE;
    std::u16string name = r.name;
    GUID connectionType = r.connectionType, container = r.container, object = r.object;
    // A record without a category is filed under the track category, the one the built-in
    // connections use. The copies are needed because the setters take pointers to values they
    // could change, and the record is const.
    GUID category = r.category == GUID_NULL ? CATEGORY_TRACK : r.category, categoryClass = r.categoryClass;
    GUID parameterType = r.parameterType;
    HRESULT hr = Lock(TRUE);
    if (SUCCEEDED(hr)) hr = SetName(name.data());
    if (SUCCEEDED(hr)) hr = SetConnectionType(&connectionType);
    if (SUCCEEDED(hr)) hr = SetContainerAttributes(&container, r.containerNumber, &object);
    if (SUCCEEDED(hr)) hr = SetCategoryAttributes(&category, &categoryClass);
    if (SUCCEEDED(hr)) hr = SetParameterAttributes(&parameterType, r.parameterNumber);
    if (SUCCEEDED(hr)) hr = SetNeutralValue(r.neutral);
    const HRESULT unlock = Lock(FALSE);
    // The unlock has run either way, and the first failure is the one reported.
    return FAILED(hr) ? hr : unlock;
}
