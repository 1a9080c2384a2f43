// Kind bytes of the event record, under the keywords the event filter and the macro language
// show. The channel kinds carry the MIDI channel in their low nibble.
#pragma once

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

namespace EventKind {
enum : BYTE {
    EMPTY = 0,
    TEXT = 1,
    LYRIC = 2,
    MCI = 3,
    WAVE = 4,
    EXPRESSION = 5,
    HAIRPIN = 6,
    CHORD = 7,
    SYSXDATA = 8,
    SYSX_BANK2 = 9,  // no keyword: a bank reference handled exactly like SYSX
    SHAPE = 10,
    SMF_META = 0x5F,  // no keyword: a Standard MIDI File meta event kept verbatim
    RPN = 0x60,
    NRPN = 0x70,
    NOTE = 0x90,
    KEYAFT = 0xA0,
    CONTROL = 0xB0,
    PATCH = 0xC0,
    CHANAFT = 0xD0,
    WHEEL = 0xE0,
    SYSX = 0xF0,
};
}  // namespace EventKind

// A persisted event or chord diagram of a version this build does not know.
inline constexpr HRESULT E_EVENT_VERSION = MAKE_HRESULT(1, 0xCA2, 8);
