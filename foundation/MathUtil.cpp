#include "foundation/MathUtil.h"

#include <cstdint>

LONG MulDivTrunc(LONG a, LONG b, LONG c) {
    if (c == 0) return 0;
    // |a x b| <= 2^62, so the product and the quotient fit in 64 bits.
    int64_t q = static_cast<int64_t>(a) * b / c;
    if (q > INT32_MAX) return INT32_MAX;
    if (q < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(q);
}

void FillWords(BYTE* destination, DWORD pattern, DWORD byteCount) {
    if (!destination) return;
    for (DWORD i = 0; i < byteCount; ++i) destination[i] = static_cast<BYTE>(pattern >> (8 * (i & 3)));
}
