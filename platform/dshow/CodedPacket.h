// What the media-file source puts before a coded packet's bytes in each sample it delivers; its
// decoders read it back.
#pragma once

#include "platform/win/Types.h"

// What precedes a packet's bytes in a coded sample.
struct PacketHeader {
    LONGLONG pts;
    DWORD skipStart;   // frames the decoder drops at the front of this packet's output
    DWORD discardEnd;  // and at its end
    DWORD hasSkip;
    DWORD size;
    // The frames of the run, in the stream's time base: the decoder drops what lies outside.
    DWORD window;  // kWindowStart, kWindowStop
    LONGLONG windowStart;
    LONGLONG windowStop;
    LONGLONG origin;  // media time 0
};

inline constexpr DWORD kWindowStart = 1;
inline constexpr DWORD kWindowStop = 2;
