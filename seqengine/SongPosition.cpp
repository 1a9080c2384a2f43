#include "seqengine/SongPosition.h"

#include <algorithm>

#include "seqengine/MidiDevices.h"

// A position past the last one the message can carry is sent as the last, never wrapped round
// to the start of the song.
LONG SendSongPositionToPorts(LONG* tick, BOOL roundToSixteenth, const int* ports, int portCount) {
    if (!tick) return 0;
    const LONG sixteenths = std::clamp<LONG>(*tick / 240, 0, kMaxSongPosition);
    if (roundToSixteenth) *tick = sixteenths * 240;
    for (int i = 0; ports && i < portCount; ++i)
        SendShortMsg3ToPort(ports[i], 0xF2, static_cast<BYTE>(sixteenths & 0x7F), static_cast<BYTE>((sixteenths >> 7) & 0x7F));
    return sixteenths;
}
