// The MIDI message a remote-control connection stands for, shared by the input and output
// connections: which message (controller, numbered parameter, system exclusive, wheel, note or
// channel aftertouch), on which channel and port, and how a parameter value in [0, 1] maps to the
// message's data (value curve, decibel range, edge margin). It converts between values and MIDI
// positions, builds the outgoing event for a value, and reads and writes its part of a saved
// connection. The setters belong to the user-interface thread; a connection that takes input
// hands its input thread a copy of the description, never this one while it can change.
#pragma once

#include <vector>

#include "platform/win/Types.h"
#include "surfaces/MidiOutRecord.h"

class CEvent;

class CBaseMidiConnection {
public:
    enum eMsgType : DWORD {
        MT_CONTROLLER = 0,
        MT_NRPN = 1,
        MT_RPN = 2,
        MT_SYSX_7BIT = 3,
        MT_SYSX_14BIT_MSB_FIRST = 4,
        MT_SYSX_14BIT_LSB_FIRST = 5,
        MT_WHEEL = 6,
        MT_NOTE_TOGGLE = 7,
        MT_NOTE_GATE = 8,
        MT_CHANNEL_AFTERTOUCH = 9,
    };
    enum : DWORD { CURVE_DB = 0, CURVE_LINEAR = 1, CURVE_TAPER = 2 };
    // A system-exclusive frame longer than this cannot go into one event with its value bytes.
    static constexpr DWORD kMaxFrameBytes = 253;

    CBaseMidiConnection();
    virtual ~CBaseMidiConnection() = default;
    CBaseMidiConnection(const CBaseMidiConnection&) = default;
    CBaseMidiConnection& operator=(const CBaseMidiConnection&) = default;

    // E_INVALIDARG for a type above 9 or a channel above 15.
    virtual HRESULT SetMsgType(DWORD type);
    virtual HRESULT SetCtrlNum(WORD number);
    virtual HRESULT SetNoteNum(WORD number);
    virtual HRESULT SetNrpnNum(WORD number);
    virtual HRESULT SetRpnNum(WORD number);
    virtual HRESULT SetChannel(WORD channel);
    WORD GetChannel() const { return m_channel; }
    virtual HRESULT SetPort(WORD port);
    LONG SetToggleValue(LONG value) { return m_toggleValue = value; }
    // E_INVALIDARG for a frame longer than kMaxFrameBytes (the old frame stays).
    virtual HRESULT SetSysxPrefix(const BYTE* bytes, DWORD count);
    HRESULT SetSysxSuffix(const BYTE* bytes, DWORD count);
    const std::vector<BYTE>& GetSysxPrefix() const { return m_prefix; }
    const std::vector<BYTE>& GetSysxSuffix() const { return m_suffix; }
    // A curve the conversion does not know maps every value to position 0 and back.
    HRESULT SetCurve(DWORD curve);
    // E_INVALIDARG unless min < max: an empty range would divide by zero.
    HRESULT SetDbRange(LONG dbMin, LONG dbMax);
    // E_INVALIDARG outside [0, 0.5): half the range or more leaves nothing between the margins.
    HRESULT SetEdgeMargin(double margin);
    virtual double GetLastValue() const { return m_lastValue; }
    virtual void SetLastValue(double value) { m_lastValue = value; }
    BOOL IsIndependent() const { return m_independent; }
    BOOL SetIndependent(BOOL independent) { return m_independent = independent ? TRUE : FALSE; }
    BOOL IsInactive() const { return m_inactive; }
    void SetInactive(BOOL inactive) { m_inactive = inactive ? TRUE : FALSE; }

    DWORD GetMsgType() const { return m_msgType; }
    WORD GetCtrlNum() const { return m_ctrlNum; }
    WORD GetNoteNum() const { return m_noteNum; }
    WORD GetNrpnNum() const { return m_nrpnNum; }
    WORD GetRpnNum() const { return m_rpnNum; }
    WORD GetPort() const { return m_port; }
    LONG GetToggleValue() const { return m_toggleValue; }
    DWORD GetCurve() const { return m_curve; }
    LONG GetDbMin() const { return m_dbMin; }
    LONG GetDbMax() const { return m_dbMax; }
    double GetEdgeMargin() const { return m_edgeMargin; }

    static BOOL IsChannelMsgType(DWORD type) { return type < 3 || type >= 6; }
    BOOL IsChannelMsgType() const { return IsChannelMsgType(m_msgType); }

    // The value curve: a parameter value to a MIDI position and back, both in [0, 1] (a value
    // that is not a number gives 0).
    double ValueToPosition(double value) const;
    double PositionToValue(double position) const;
    // The edge margin: the first and last margin of the MIDI range reach the ends of the
    // parameter range.
    double RemoveEdgeMargin(double x) const;
    double AddEdgeMargin(double x) const;
    // The message for a value on the description's channel. E_NOTIMPL (event untouched) for a
    // toggling note, which has no output form; E_OUTOFMEMORY when the system-exclusive payload
    // cannot be stored.
    HRESULT ValueToEvent(double value, CEvent* event, double* position = nullptr) const;

    // The description's fields of a saved connection, and a saved one taken back. Taking back
    // refuses (E_INVALIDARG, nothing changed) what no setter would accept: a type above 9, a
    // channel above 15, an empty decibel range, an edge margin outside
    // [0, 0.5), a last value that is not a number or frames too long for an event.
    void ToRecord(MidiOutRecord* record) const;
    HRESULT FromRecord(const MidiOutRecord& record);
    static BOOL IsRecordSound(const MidiOutRecord& record);

private:
    DWORD m_msgType = MT_CONTROLLER;
    WORD m_ctrlNum = 0;
    std::vector<BYTE> m_prefix;
    std::vector<BYTE> m_suffix;
    WORD m_nrpnNum = 0;
    WORD m_rpnNum = 0;
    WORD m_noteNum = 0;
    WORD m_channel = 0;
    WORD m_port = 0;
    BOOL m_inactive = TRUE;
    LONG m_toggleValue = 0;
    LONG m_dbMin = -96;
    LONG m_dbMax = 0;
    DWORD m_curve = CURVE_LINEAR;
    double m_lastValue = 0.0;
    double m_edgeMargin = 0.0;
    BOOL m_independent = FALSE;
};
