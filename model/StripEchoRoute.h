// A strip's echo of live MIDI input as plain values: what the echo decision reads, copied out of
// the model so that a thread which must not touch the tracks can route input as the strip would.
#pragma once

#include "platform/win/Types.h"

struct StripEchoRoute {
    // Input ports whose channel filters are copied (the core's input slots). A port is the
    // MIDI input's device id: the number the engine stamps on its messages and the key the
    // strip's filter and the saved project use.
    static constexpr int kInputPorts = 48;
    LONG trackId = -1;
    LONG output = -1;
    LONG channel = -1;  // -1: the message keeps its own
    LONG keyOffset = 0;
    LONG velocityOffset = 0;
    // The track's snap-to-scale play word (0 snaps nothing): echoed keys land in its scale
    // before the key offset moves them, as played ones do.
    DWORD snapWord = 0;
    bool inputEcho = false;
    bool hasFilter = false;
    // The strip's filter passes some input (no filter or an empty one: it passes none).
    bool hasAnyInput = false;
    // The output is a valid MIDI port of the project and no MIDI effect takes the echo.
    bool canSend = false;
    // No MIDI input is open, or every open one has all 16 channels in the filter.
    bool passesAll = false;
    WORD filterMasks[kInputPorts] = {};

    WORD FilterMask(LONG port) const { return port >= 0 && port < kInputPorts ? filterMasks[port] : 0; }
    // The filter passes the port's channel (-1: any channel of the port).
    bool Passes(LONG port, LONG channel) const {
        if (passesAll) return true;
        const WORD mask = FilterMask(port);
        return channel < 0 ? mask != 0 : ((mask >> (channel & 15)) & 1) != 0;
    }
    bool operator==(const StripEchoRoute& other) const;
    bool operator!=(const StripEchoRoute& other) const { return !(*this == other); }
};

// The echo settings of MIDI input that apply to every strip.
struct StripEchoContext {
    WORD portEchoMask = 0xFFFF;  // bit n: channel n of the input port is not echoed
    LONG reservedChannel = -1;
    BOOL echoCurrentOn = FALSE;
    LONG currentTrackId = -1;
};

// The message the strip sends for a short message (status in the low byte) from an input port
// whose channel filter is filterMask; false when it echoes nothing.
bool RouteEcho(const StripEchoRoute& route, WORD filterMask, const StripEchoContext& context, DWORD message,
               DWORD* out);
