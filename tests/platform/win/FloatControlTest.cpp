// The floating-point control word: the exception masks set through one word reach both the x87
// unit and SSE, and masking everything undoes what a plug-in unmasked.
#include "platform/win/FloatControl.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace {

unsigned short X87() {
    unsigned short cw = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

TEST(FloatControl, MasksReachBothUnitsAndAreRestored) {
    const unsigned int saved = _control87(0, 0);
    EXPECT_EQ(_control87(0, _EM_ZERODIVIDE | _EM_INVALID) & (_EM_ZERODIVIDE | _EM_INVALID), 0u);
    EXPECT_EQ(_mm_getcsr() & 0x0280u, 0u) << "SSE divide-by-zero and invalid unmasked";
    EXPECT_EQ(X87() & 0x0005u, 0u) << "x87 divide-by-zero and invalid unmasked";
    EXPECT_EQ(_control87(0, 0) & _EM_OVERFLOW, _EM_OVERFLOW) << "bits outside the mask keep their state";
    MaskAllFloatExceptions();
    EXPECT_EQ(_control87(0, 0) & _MCW_EM, _MCW_EM);
    EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
    EXPECT_EQ(X87() & 0x003Fu, 0x003Fu);
    // A division by zero now gives infinity instead of a trap.
    volatile double zero = 0.0;
    EXPECT_TRUE(__builtin_isinf(1.0 / zero));
    _control87(saved, _MCW_EM);
}

}  // namespace
