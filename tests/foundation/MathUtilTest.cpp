/*
 * Pins down two helpers with tables of inputs: a multiplication and division that truncates and
 * saturates, and a fill that repeats a four-byte pattern.
 */
#include <gtest/gtest.h>

#include <climits>

#include "foundation/MathUtil.h"

// The limits matter at the edges: INT32_MIN times -1 is one more than a LONG holds and gives
// INT32_MAX, while a zero divisor gives 0.
TEST(MathUtil, MulDivTruncTruncatesTowardZeroAndSaturates) {
    struct Case {
        LONG a, b, c, expected;
    } cases[] = {
        {7, 3, 2, 10},  // 10.5: MulDiv would give 11
        {-7, 3, 2, -10},
        {7, -3, -2, 10},
        {-7, -3, 2, 10},
        {480, 192, 960, 96},       // 480 ticks at 960 per quarter shown at 192
        {959, 120, 960, 119},      // 119.875
        {100000, 30000, 7, 428571428},  // product beyond 32 bits, quotient within
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, 2, 1, INT32_MAX},
        {INT32_MIN, 2, 1, INT32_MIN},
        {INT32_MIN, -1, 1, INT32_MAX},
        {5, 5, 0, 0},
    };
    for (const Case& t : cases)
        EXPECT_EQ(MulDivTrunc(t.a, t.b, t.c), t.expected) << t.a << " * " << t.b << " / " << t.c;
}

TEST(MathUtil, FillWordsRepeatsTheLittleEndianPatternOverAnyCount) {
    for (DWORD count : {0u, 1u, 2u, 3u, 4u, 7u, 9u}) {
        // The buffer is longer than the largest count, 9, so bytes past the count can be checked
        // for the untouched 0xEE.
        BYTE buffer[12];
        for (BYTE& b : buffer) b = 0xEE;
        FillWords(buffer, 0x44332211u, count);
        const BYTE pattern[4] = {0x11, 0x22, 0x33, 0x44};
        for (DWORD i = 0; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], i < count ? pattern[i % 4] : 0xEE) << "count " << count << " byte " << i;
    }
    FillWords(nullptr, 1, 4);  // nothing to write into
}
