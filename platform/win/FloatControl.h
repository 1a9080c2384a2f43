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

// The same word through the run-time's other name (it leaves the denormal-operand mask alone on
// Windows as well; here both names keep every mask bit).
inline unsigned int _controlfp(unsigned int value, unsigned int mask) { return _control87(value, mask); }

// Sets the exception masks for a scope and puts the caller's word back at its end, so a
// plug-in's mask never leaks into the host's thread.
class CFloatMaskScope {
public:
    explicit CFloatMaskScope(unsigned int value = _MCW_EM, unsigned int mask = _MCW_EM) : m_saved(_control87(0, 0)) {
        _control87(value, mask);
    }
    ~CFloatMaskScope() { _control87(m_saved, _MCW_EM); }
    CFloatMaskScope(const CFloatMaskScope&) = delete;
    CFloatMaskScope& operator=(const CFloatMaskScope&) = delete;

private:
    unsigned int m_saved;
};

// The thread's floating-point modes as a whole (SSE rounding, flush-to-zero, denormals-are-zero
// and masks; the x87 control word), kept for a scope. A shared library built for fast maths sets
// flush-to-zero and denormals-are-zero from its start-up code on the thread that loads it, and
// every thread started from there inherits them: loads go inside this scope.
class CFloatModesKeeper {
public:
    CFloatModesKeeper();
    ~CFloatModesKeeper();
    CFloatModesKeeper(const CFloatModesKeeper&) = delete;
    CFloatModesKeeper& operator=(const CFloatModesKeeper&) = delete;

private:
    unsigned int m_csr = 0;
    unsigned short m_cw = 0;
};
