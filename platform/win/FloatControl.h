// The floating-point control word as the Windows run-time offers it: one word whose bits mask the
// exceptions, applied to both the x87 unit and SSE (MXCSR). Only the exception masks are kept;
// the other bits of the Windows word (precision, rounding, infinity) are answered as the
// defaults and not changed.
#pragma once

#include "platform/win/Types.h"

inline constexpr unsigned int _EM_INEXACT = 0x00000001;
inline constexpr unsigned int _EM_UNDERFLOW = 0x00000002;
inline constexpr unsigned int _EM_OVERFLOW = 0x00000004;
inline constexpr unsigned int _EM_ZERODIVIDE = 0x00000008;
inline constexpr unsigned int _EM_INVALID = 0x00000010;
inline constexpr unsigned int _EM_DENORMAL = 0x00080000;
inline constexpr unsigned int _MCW_EM = 0x0008001F;

// Sets the bits of mask to those of value and answers the new word (x87 and SSE agree after it).
unsigned int _control87(unsigned int value, unsigned int mask);

// Masks every floating-point exception: the bracket around creating a plug-in.
inline void MaskAllFloatExceptions() { _control87(_MCW_EM, _MCW_EM); }
