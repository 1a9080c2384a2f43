// The time-conversion face of a project's time server and the target of its one-shot timers. The
// project's time values hold it and the automation server is handed it, so the server's type library
// and the model share this one declaration; the slot order is fixed. Header only: the automation
// server, which links no foundation code, includes it too.
#pragma once

#include "platform/com/Unknown.h"

inline constexpr IID IID_ITimeConvert = {0xC975EBE0, 0x3A20, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}};
inline constexpr IID IID_ITimerCallback = {0x5E03583B, 0x427F, 0x44C4, {0xA4, 0x84, 0xB2, 0xD9, 0xFA, 0xC6, 0x83, 0x45}};

// A one-shot timer's target. The cookie is the value given to SetTimer.
struct ITimerCallback : public IUnknown {
    STDMETHOD(TimeExpired)(void* cookie) PURE;

protected:
    ~ITimerCallback() = default;
};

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
    // One pending timer per (callback, cookie): a new call replaces the earlier one with a deadline
    // of now plus timeoutMsecs; a negative delay only cancels it.
    STDMETHOD(SetTimer)(ITimerCallback* callback, void* cookie, int timeoutMsecs) PURE;
    // Either pointer may be null.
    STDMETHOD(GetMidiClockTimes)(LONGLONG* clockRefTime, LONGLONG* pumpRefTime) PURE;

protected:
    ~ITimeConvert() = default;
};
