/*
 * Decides whether one strip echoes a live MIDI message and, if so, rewrites it to the strip's key,
 * velocity and channel settings. RouteEcho takes its settings from the values it is handed, tests
 * the blocked channels first, then the strip's reasons to echo, and alters the bytes last.
 */
#include "model/StripEchoRoute.h"

#include <cstring>

#include "model/MidiArith.h"
#include "model/PitchSnapper.h"

bool StripEchoRoute::operator==(const StripEchoRoute& o) const {
    return trackId == o.trackId && output == o.output && channel == o.channel && keyOffset == o.keyOffset &&
           velocityOffset == o.velocityOffset && snapWord == o.snapWord && inputEcho == o.inputEcho && hasFilter == o.hasFilter &&
           hasAnyInput == o.hasAnyInput && canSend == o.canSend && passesAll == o.passesAll &&
           std::memcmp(filterMasks, o.filterMasks, sizeof filterMasks) == 0;
}

bool RouteEcho(const StripEchoRoute& route, WORD filterMask, const StripEchoContext& context, DWORD message,
               DWORD* out) {
    const DWORD status = message & 0xF0;
    const LONG channel = static_cast<LONG>(message & 0x0F);
    if ((context.portEchoMask >> channel) & 1) return false;
    if (channel == context.reservedChannel) return false;

    const bool passes = route.passesAll || ((filterMask >> channel) & 1) != 0;
    bool echo = false;
    // The current track echoes even when its filter passes no input at all; once the filter passes
    // some, the message has to match it.
    if (context.echoCurrentOn && context.currentTrackId == route.trackId) echo = !route.hasAnyInput || passes;
    if (route.inputEcho && passes) echo = true;
    if (!echo || !route.canSend) return false;

    DWORD low = message & 0xFF;
    DWORD d1 = (message >> 8) & 0xFF;
    DWORD d2 = (message >> 16) & 0xFF;
    // Note-offs and key pressure get the same key changes as note-ons, so they reach the key that
    // sounds.
    const bool keyed = status == 0x90 || status == 0x80 || status == 0xA0;
    if (keyed && route.snapWord != 0) {
        LONG key = static_cast<LONG>(d1);
        if (CPitchSnapper::SnapKeyByWord(route.snapWord, &key)) d1 = static_cast<DWORD>(key);
    }
    if (keyed && route.keyOffset != 0)
        d1 = static_cast<DWORD>(TransposeKey(static_cast<int>(d1), route.keyOffset));
    if (status == 0x90 && route.velocityOffset != 0)
        d2 = static_cast<DWORD>(OffsetVelocity(static_cast<int>(d2), route.velocityOffset));
    // Only the channel nibble is replaced: 0x93 with route channel 5 becomes 0x95.
    if (route.channel != -1) low = status | static_cast<DWORD>(route.channel);
    *out = (message & 0xFF000000u) | (d2 << 16) | (d1 << 8) | low;
    return true;
}
