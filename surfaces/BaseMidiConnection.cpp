/*
 * Converts a parameter value to MIDI data and back. ValueToEvent bends the value through the
 * curve, scales it to 7 or 14 bits and fills an event; PositionToValue undoes the curve for input.
 * The edge margin is a separate step that the caller applies. The setters and FromRecord refuse
 * ranges the conversions could not work with, so the conversions do not test them again.
 */
#include "surfaces/BaseMidiConnection.h"

#include <cmath>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/win/Errors.h"

namespace {

double Clamp01(double x) {
    if (!(x > 0.0)) return 0.0;  // also what is not a number
    return x < 1.0 ? x : 1.0;
}

// Positions are clamped before they are scaled, so nothing out of range reaches the conversion.
int Scaled(double position, int top) { return static_cast<int>(Clamp01(position) * top + 0.5); }

}  // namespace

// With braces each frame starts as one zero byte; parentheses would make it empty.
CBaseMidiConnection::CBaseMidiConnection() : m_prefix{0}, m_suffix{0} {}

HRESULT CBaseMidiConnection::SetMsgType(DWORD type) {
    if (type > MT_CHANNEL_AFTERTOUCH) return E_INVALIDARG;
    m_msgType = type;
    return S_OK;
}

// The number is kept whole and unchecked, as in the three setters below.
HRESULT CBaseMidiConnection::SetCtrlNum(WORD number) {
    m_ctrlNum = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetNoteNum(WORD number) {
    m_noteNum = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetNrpnNum(WORD number) {
    m_nrpnNum = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetRpnNum(WORD number) {
    m_rpnNum = number;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetChannel(WORD channel) {
    // A channel of 16 would turn the status byte into another message.
    if (channel > 15) return E_INVALIDARG;
    m_channel = channel;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetPort(WORD port) {
    m_port = port;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetSysxPrefix(const BYTE* bytes, DWORD count) {
    // A null pointer is accepted with a count of 0, which empties the frame. Each frame is limited
    // on its own; ValueToEvent checks their sum.
    if (count > kMaxFrameBytes || (count && !bytes)) return E_INVALIDARG;
    m_prefix.assign(bytes, bytes + count);
    return S_OK;
}

HRESULT CBaseMidiConnection::SetSysxSuffix(const BYTE* bytes, DWORD count) {
    if (count > kMaxFrameBytes || (count && !bytes)) return E_INVALIDARG;
    m_suffix.assign(bytes, bytes + count);
    return S_OK;
}

HRESULT CBaseMidiConnection::SetCurve(DWORD curve) {
    m_curve = curve;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetDbRange(LONG dbMin, LONG dbMax) {
    if (dbMin >= dbMax) return E_INVALIDARG;
    m_dbMin = dbMin;
    m_dbMax = dbMax;
    return S_OK;
}

HRESULT CBaseMidiConnection::SetEdgeMargin(double margin) {
    // Written as a negated test so that a margin that is not a number is refused too.
    if (!(margin >= 0.0 && margin < 0.5)) return E_INVALIDARG;
    m_edgeMargin = margin;
    return S_OK;
}

double CBaseMidiConnection::ValueToPosition(double v) const {
    switch (m_curve) {
    case CURVE_DB: {
        if (!(v > 0.0)) return 0.0;  // no gain sits at the bottom, not at minus infinity
        // Widened to double before subtracting, so distant limits cannot overflow a LONG.
        const double range = static_cast<double>(m_dbMax) - m_dbMin;
        return Clamp01((20.0 * std::log10(v) + range) / range);
    }
    case CURVE_LINEAR: return Clamp01(v);
    case CURVE_TAPER:
        v = Clamp01(v);
        // Three straight pieces that meet at 0.77 and 0.83. The middle one is steep: values
        // 0.79487 to 0.79567 take up 0.06 of the travel, and 0.795 gives about 0.78.
        // PositionToValue holds the same break points and the inverse slopes, so change both
        // together.
        if (v < 0.79487) return v * 0.9687118648332432;
        if (v < 0.79567) return (v - 0.79487) * 74.99999999999778 + 0.77;
        return Clamp01((v - 0.79567) * 0.831987471247492 + 0.83);
    default: return 0.0;
    }
}

double CBaseMidiConnection::PositionToValue(double p) const {
    p = Clamp01(p);
    switch (m_curve) {
    case CURVE_DB: {
        const double range = static_cast<double>(m_dbMax) - m_dbMin;
        // Position 0 gives the foot of the range, about 0.000016 for 96 dB, rather than 0.
        return Clamp01(std::pow(10.0, (range * p - range) * 0.05));
    }
    case CURVE_LINEAR: return p;
    case CURVE_TAPER:
        if (p < 0.77) return p * 1.0322987012987013;
        if (p < 0.83) return (p - 0.77) * 0.013333333333333728 + 0.79487;
        return Clamp01((p - 0.83) * 1.201941176470588 + 0.79567);
    default: return 0.0;
    }
}

double CBaseMidiConnection::RemoveEdgeMargin(double x) const {
    const double d = m_edgeMargin;
    if (d == 0.0) return x;
    // With a margin of 0.1, 0.1 becomes 0, 0.5 stays and 0.9 becomes 1; anything beyond is
    // clamped. A margin of 0 returns x above without clamping it.
    return Clamp01((x - d) / (1.0 - 2.0 * d));
}

double CBaseMidiConnection::AddEdgeMargin(double x) const {
    const double d = m_edgeMargin;
    if (d == 0.0) return x;
    // The inverse: with a margin of 0.1, 0 becomes 0.1 and 1 becomes 0.9.
    return Clamp01((1.0 - 2.0 * d) * x + d);
}

HRESULT CBaseMidiConnection::ValueToEvent(double value, CEvent* event, double* position) const {
    if (!event) return E_POINTER;
    if (m_msgType == MT_NOTE_TOGGLE || m_msgType > MT_CHANNEL_AFTERTOUCH) return E_NOTIMPL;
    const double p = ValueToPosition(value);
    // Set before the event is built, so the caller has it even if a system-exclusive frame then
    // fails.
    if (position) *position = p;
    // Rounded to the nearest step: a position of 0.5 gives 64 of 127 and 8192 of 16383.
    const int value7 = Scaled(p, 127);
    const int value14 = Scaled(p, 16383);
    const BYTE channel = static_cast<BYTE>(m_channel & 0x0F);
    switch (m_msgType) {
    case MT_CONTROLLER:
        event->InitWithKind(EventKind::CONTROL);
        event->SetCtrlNum(m_ctrlNum);
        event->SetCtrlVal(value7);
        break;
    case MT_NRPN:
    case MT_RPN:
        event->InitWithKind(m_msgType == MT_NRPN ? EventKind::NRPN : EventKind::RPN);
        event->SetCtrlNum(m_msgType == MT_NRPN ? m_nrpnNum : m_rpnNum);
        event->SetCtrlVal(value14);
        break;
    case MT_WHEEL:
        event->InitWithKind(EventKind::WHEEL);
        event->SetValue14(value14);
        break;
    case MT_NOTE_GATE:
        event->InitWithKind(EventKind::NOTE);
        // The value goes out as the note's second data byte, so 0 gives a velocity of 0.
        event->SetData1ClearFlag(m_noteNum & 0xFF);
        event->SetData2(value7);
        break;
    case MT_CHANNEL_AFTERTOUCH:
        event->InitWithKind(EventKind::CHANAFT);
        event->SetAftVal(value7);
        break;
    default: {
        // Holds the longest prefix, 253 bytes, plus two value bytes, so nothing before the suffix
        // needs a length check.
        BYTE bytes[255];
        DWORD n = 0;
        for (BYTE b : m_prefix) bytes[n++] = b;
        if (m_msgType == MT_SYSX_7BIT) {
            bytes[n++] = static_cast<BYTE>(value7);
        } else {
            // Seven bits each, as MIDI data bytes must stay below 0x80: 8192 splits into 64 and 0.
            const BYTE high = static_cast<BYTE>(value14 >> 7), low = static_cast<BYTE>(value14 & 0x7F);
            bytes[n++] = m_msgType == MT_SYSX_14BIT_MSB_FIRST ? high : low;
            bytes[n++] = m_msgType == MT_SYSX_14BIT_MSB_FIRST ? low : high;
        }
        // Checked before copying: a prefix of 200, one value byte and a suffix of 60 make 261,
        // which is refused.
        if (n + m_suffix.size() > sizeof bytes) return E_INVALIDARG;
        for (BYTE b : m_suffix) bytes[n++] = b;
        // Built in a local event, so a payload that cannot be stored leaves the caller's event as
        // it was.
        CEvent sysx(EventKind::SYSXDATA);
        if (!sysx.SetSysxData(bytes, static_cast<int>(n))) return E_OUTOFMEMORY;
        *event = sysx;
        return S_OK;
    }
    }
    // Reached by channel messages only; system-exclusive ones have returned above.
    event->SetChannel(channel);
    return S_OK;
}

// Fills only the fields this class owns; the name and the parameter's attributes are left to the
// caller, and m_independent is not saved.
void CBaseMidiConnection::ToRecord(MidiOutRecord* r) const {
    r->msgType = m_msgType;
    r->controller = m_ctrlNum;
    r->nrpn = m_nrpnNum;
    r->rpn = m_rpnNum;
    r->prefix = m_prefix;
    r->suffix = m_suffix;
    r->channel = m_channel;
    r->port = m_port;
    r->note = m_noteNum;
    r->inactive = m_inactive;
    r->lastValue = m_lastValue;
    r->curve = m_curve;
    r->dbMin = m_dbMin;
    r->dbMax = m_dbMax;
    r->toggleValue = m_toggleValue;
    r->edgeMargin = m_edgeMargin;
}

BOOL CBaseMidiConnection::IsRecordSound(const MidiOutRecord& r) {
    // A margin that is not a number fails these comparisons. The curve is not tested, since an
    // unknown one is allowed.
    return r.msgType <= MT_CHANNEL_AFTERTOUCH && r.channel <= 15 && r.dbMin < r.dbMax && r.edgeMargin >= 0.0 &&
           r.edgeMargin < 0.5 && std::isfinite(r.lastValue) && r.prefix.size() <= kMaxFrameBytes &&
           r.suffix.size() <= kMaxFrameBytes;
}

HRESULT CBaseMidiConnection::FromRecord(const MidiOutRecord& r) {
    if (!IsRecordSound(r)) return E_INVALIDARG;
    // The members are set directly, not through the virtual setters, so no derived override runs
    // while the description is half replaced.
    m_msgType = r.msgType;
    m_ctrlNum = r.controller;
    m_nrpnNum = r.nrpn;
    m_rpnNum = r.rpn;
    m_prefix = r.prefix;
    m_suffix = r.suffix;
    m_channel = r.channel;
    m_port = r.port;
    m_noteNum = r.note;
    m_inactive = r.inactive ? TRUE : FALSE;
    m_lastValue = r.lastValue;
    m_curve = r.curve;
    m_dbMin = r.dbMin;
    m_dbMax = r.dbMax;
    m_toggleValue = r.toggleValue;
    m_edgeMargin = r.edgeMargin;
    return S_OK;
}
