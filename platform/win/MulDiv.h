// MulDiv as the system gives it: a * b / c with a 64-bit product, rounded half away from zero;
// -1 when c is 0 or the result does not fit 32 bits.
#pragma once

#include "platform/win/Types.h"

inline int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    const long long p = static_cast<long long>(number) * numerator;
    const long long d = denominator;
    const bool negative = (p < 0) != (d < 0);
    const unsigned long long up = static_cast<unsigned long long>(p < 0 ? -p : p);
    const unsigned long long ud = static_cast<unsigned long long>(d < 0 ? -d : d);
    const unsigned long long q = (up + ud / 2) / ud;
    if (q > (negative ? 2147483648ULL : 2147483647ULL)) return -1;
    return negative ? static_cast<int>(-static_cast<long long>(q)) : static_cast<int>(q);
}
