// The C runtime's pseudo-random generator as Windows programs know it: 15-bit values (0 to
// kRand15Max) from a linear congruential sequence, the same sequence from the same seed (1 at
// start). The host's own rand() gives 31 bits, so code that scales by the 15-bit range uses this.
// One sequence per module; not thread-safe, as the original is per thread.
#pragma once

#include <cstdint>

inline constexpr int kRand15Max = 32767;

inline uint32_t& Rand15State() {
    static uint32_t state = 1;
    return state;
}
inline void SRand15(uint32_t seed) { Rand15State() = seed; }
inline int Rand15() {
    uint32_t& s = Rand15State();
    s = s * 214013u + 2531011u;
    return int((s >> 16) & 0x7FFFu);
}
