// The sink of the MIDI a track's connection envelopes play in a window of the playback pump, and
// the words the pump hands a track's connection holder for such a window.
#pragma once

#include "platform/win/Types.h"

class CEvent;
class CTrack;

// Where the playback pump takes the MIDI a track's connection envelopes play in its window (the
// track's queues); called on the play thread only.
struct IConnectionEventSink {
    virtual BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event) = 0;
    // The track's automated mute turned on or off at the tick.
    virtual BOOL DeliverMuteState(CTrack* track, LONG tick, BOOL on) = 0;

protected:
    ~IConnectionEventSink() = default;
};

// The five words of a pump window for PlayConnectionEvents: the window's first and end ticks, the
// flags, and the sink's address in two words (low, high). Open: the envelopes sent from now on
// play into the window; closed (no open flag): they play nowhere until the next window opens.
// Restart: playback started, jumped or wrapped, so the first value is played even when it is the
// one played last.
inline constexpr DWORD kConnectionWindowOpen = 1, kConnectionWindowRestart = 2;
inline DWORD ConnectionSinkWord(IConnectionEventSink* sink, int high) {
    const auto bits = reinterpret_cast<unsigned long long>(sink);
    return static_cast<DWORD>(high ? bits >> 32 : bits & 0xFFFFFFFFull);
}
inline IConnectionEventSink* ConnectionSinkOf(DWORD low, DWORD high) {
    return reinterpret_cast<IConnectionEventSink*>((static_cast<unsigned long long>(high) << 32) | low);
}
