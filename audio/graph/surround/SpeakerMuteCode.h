// The speaker mute code of a surround panner: a 16-bit set of speaker-position bits carried in a
// double parameter value. 0xFFF7 mutes every speaker but the low-frequency one; a code with bit
// 15 set is a one-speaker solo.
#pragma once

#include "platform/win/Types.h"

constexpr DWORD kMuteCodeLfeOnly = 0xFFF7;
constexpr DWORD kMuteCodeSolo = 0x8000;

// The solo code of a speaker bit: every other speaker muted, and the solo mark.
inline DWORD SoloMuteCode(DWORD speakerBit) { return (~speakerBit & 0x7FFF) | kMuteCodeSolo; }

// The code as an integer-valued double, which clamping to 0..65535, flush-to-zero and
// denormals-are-zero all leave alone (the code in bits 16-31 of the pattern was a subnormal
// number, which they turn into 0 or another code).
double PackCodeInDouble(DWORD code);
// Reads both the integer form and the bit-pattern form older values were stored in; anything
// else (a value interpolated between two codes, a negative one) reads as the nearest code
// within 0..0xFFFF.
DWORD UnpackCodeFromDouble(double value);
// The code a panner's control sends through its parameter: the control's value (the code, on a
// range of 0..65535) normalized to 0..1 as every parameter value is; a value in the older
// bit-pattern form reads as that.
DWORD SpeakerCodeOfParamValue(double value);
