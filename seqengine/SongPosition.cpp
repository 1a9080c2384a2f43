#include "seqengine/SongPosition.h"

#include <algorithm>

#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiOutputs.h"

// A position past the last one the message can carry is sent as the last, never wrapped round
// to the start of the song.
LONG SendSongPositionToPorts(COpenMidiOutputs* outputs, LONG* tick, BOOL roundToSixteenth, const int* ports,
                             int portCount) {
    if (!tick) return 0;
    const LONG sixteenths = std::clamp<LONG>(*tick / 240, 0, kMaxSongPosition);
    if (roundToSixteenth) *tick = sixteenths * 240;
    const DWORD message = 0xF2u | static_cast<DWORD>(sixteenths & 0x7F) << 8 | static_cast<DWORD>((sixteenths >> 7) & 0x7F) << 16;
    for (int i = 0; outputs && ports && i < portCount; ++i)
        if (CMidiOutDev* dev = outputs->GetAt(ports[i])) dev->SendShortMsg(message);
    return sixteenths;
}
