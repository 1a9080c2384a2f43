/*
 * Checks how two find-data records are ordered by name and by each of their three times, looking
 * only at the sign of the result. Records are built so that one chosen name or half of a time
 * decides each comparison.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Win32FindData.h"

namespace {

Win32FindData Record(const std::u16string& name, DWORD writeHigh, DWORD accessLow, DWORD creationHigh) {
    Win32FindData d{};
    // Copies no terminator: the zeroed record supplies it, so the name must be shorter than the
    // array.
    std::copy(name.begin(), name.end(), d.cFileName);
    d.ftLastWriteTime = {0, writeHigh};
    d.ftLastAccessTime = {accessLow, 1};
    d.ftCreationTime = {0xFFFFFFFFu, creationHigh};
    return d;
}

TEST(Win32FindData, OrderingsByNameAndTimes) {
    const Win32FindData a = Record(u"Take1.wav", 5, 0x80000000u, 2);
    const Win32FindData b = Record(u"take1.WAV", 5, 7, 1);
    const Win32FindData c = Record(u"Take10.wav", 4, 0xFFFFFFFFu, 3);
    EXPECT_EQ(CompareFindDataName(&a, &b), 0);
    EXPECT_LT(CompareFindDataName(&a, &c), 0);  // "." sorts before "0"
    EXPECT_GT(CompareFindDataName(&c, &b), 0);
    EXPECT_EQ(CompareFindDataWriteTime(&a, &b), 0);
    EXPECT_GT(CompareFindDataWriteTime(&a, &c), 0);
    // The low parts compare unsigned.
    EXPECT_GT(CompareFindDataAccessTime(&a, &b), 0);
    EXPECT_LT(CompareFindDataAccessTime(&a, &c), 0);
    // The low parts are equal, so the high parts decide: 2 against 1.
    EXPECT_GT(CompareFindDataCreationTime(&a, &b), 0);
    EXPECT_LT(CompareFindDataCreationTime(&a, &c), 0);

    Win32FindData full{};
    // With no zero to stop at, the comparison has to end at the array's bound.
    std::fill(std::begin(full.cFileName), std::end(full.cFileName), u'A');  // no terminator
    Win32FindData same = full;
    EXPECT_EQ(CompareFindDataName(&full, &same), 0);
}

}  // namespace
