// The time-conversion face of a project's time server. Every CXTime of a project holds one; the
// automation library reaches the time server through it too, so the slot order is fixed.
#pragma once

#include "platform/com/Unknown.h"

struct ITimerCallback;

extern const IID IID_ITimeConvert;  // {C975EBE0-3A20-11D4-8ECE-00104BC92503}

struct ITimeConvert : public IUnknown {
    // Fixed-point ticks (ticks x 65536, 960 per quarter) of the stretch of real time that begins
    // at startSeconds and lasts seconds.
    STDMETHOD_(LONGLONG, ToUTicks)(double seconds, double startSeconds) PURE;
    // Seconds of the musical stretch that begins at startTicks and lasts ticks (both fixed-point).
    STDMETHOD_(double, ToSeconds)(LONGLONG ticks, LONGLONG startTicks) PURE;
    // The current MIDI time in 100-ns units.
    STDMETHOD(GetMidiRefTime)(LONGLONG* refTime) PURE;
    // The current MIDI time in fixed-point ticks.
    STDMETHOD(GetMidiUTicks)(LONGLONG* ticks) PURE;
    // E_INVALIDARG below 1.
    STDMETHOD(SetSampleRate)(LONG rate) PURE;
    STDMETHOD_(LONG, GetSampleRate)() PURE;
    // Sample position of a 100-ns time; 0x7FFFFFFF for 24 hours or more.
    STDMETHOD_(LONG, RefTime2Sample)(LONGLONG refTime) PURE;
    // One pending timer per (callback, cookie); a negative delay only cancels it.
    STDMETHOD(SetTimer)(ITimerCallback* callback, void* cookie, int timeoutMsecs) PURE;
    // Either pointer may be null.
    STDMETHOD(GetMidiClockTimes)(LONGLONG* clockRefTime, LONGLONG* pumpRefTime) PURE;

protected:
    ~ITimeConvert() = default;
};
