/*
 * Checks the ordered set for 32-bit values, pointers and 16-bit integers. Elements are added out
 * of order and read back by index, which shows both the sort order and that duplicates are
 * dropped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/TypedCollection.h"

namespace {

template <class T>
std::vector<T> Contents(const CSet<T>& s) {
    std::vector<T> out;
    for (int i = 0; i < s.GetCount(); ++i) out.push_back(s.GetAt(i));
    return out;
}

TEST(PtrSet, SignedOrderNoDuplicatesAndAddResults) {
    // The constructor argument is small on purpose of growth: five distinct values go in, so the
    // set must hold more than 2.
    CSet<DWORD> set(2);
    struct Step {
        DWORD value;
        BOOL failIfPresent;
        BOOL result;
    };
    const Step steps[] = {
        {5, TRUE, TRUE},
        {static_cast<DWORD>(-3), TRUE, TRUE},
        {0x80000000u, FALSE, TRUE},
        {5, TRUE, FALSE},  // present: !failIfPresent, nothing inserted
        {5, FALSE, TRUE},
        {0x7FFFFFFFu, TRUE, TRUE},
        {0, TRUE, TRUE},
    };
    for (const Step& s : steps) EXPECT_EQ(set.Add(s.value, s.failIfPresent), s.result) << s.value;
    // Signed 32-bit order: 0x80000000 first, then -3, 0, 5, 0x7FFFFFFF.
    EXPECT_EQ(Contents(set), (std::vector<DWORD>{0x80000000u, 0xFFFFFFFDu, 0, 5, 0x7FFFFFFFu}));

    struct Bound {
        DWORD value;
        int index;
    };
    // LowerBound gives the index of the first element not less than the value. For example, 1 lies
    // between 0 at index 2 and 5 at index 3, so the answer is 3.
    const Bound bounds[] = {{0x80000000u, 0}, {0x80000001u, 1}, {static_cast<DWORD>(-1), 2}, {0, 2},
                            {1, 3},           {5, 3},           {6, 4},                     {0x7FFFFFFFu, 4}};
    for (const Bound& b : bounds) EXPECT_EQ(set.LowerBound(b.value), b.index) << b.value;
    CSet<DWORD> empty(4);
    EXPECT_EQ(empty.LowerBound(7), 0);

    // Removal reports whether anything was removed, so repeating it on an absent value or an empty
    // set gives FALSE.
    EXPECT_TRUE(set.Remove(0));
    EXPECT_FALSE(set.Remove(0));
    EXPECT_TRUE(set.RemoveRange(0, 2));
    EXPECT_EQ(Contents(set), (std::vector<DWORD>{5, 0x7FFFFFFFu}));
    EXPECT_TRUE(set.RemoveAll());
    EXPECT_FALSE(set.RemoveAll());
}

TEST(PtrSet, PointersOrderByAddressAndIntegersOfEveryWidthRoundTrip) {
    int items[3];
    CSet<int*> pointers(16);
    EXPECT_TRUE(pointers.Add(&items[2], TRUE));
    EXPECT_TRUE(pointers.Add(&items[0], TRUE));
    EXPECT_TRUE(pointers.Add(&items[1], TRUE));
    EXPECT_FALSE(pointers.Add(&items[1], TRUE));
    ASSERT_EQ(pointers.GetCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pointers.GetAt(i), &items[i]);
    EXPECT_EQ(*pointers.GetElementPtr(1), &items[1]);
    // An index equal to the count is already out of range and gives null.
    EXPECT_EQ(pointers.GetElementPtr(3), nullptr);

    CSet<short> shorts(4);
    // Negative shorts keep their sign, so -32768 sorts before -1.
    for (short v : {short(-1), short(300), short(-32768)}) EXPECT_TRUE(shorts.Add(v, TRUE));
    EXPECT_EQ(Contents(shorts), (std::vector<short>{-32768, -1, 300}));

    // Unsigned 16-bit keys are zero-extended: 0xFFFF is large, not -1.
    CSet<WORD> words(4);
    for (WORD v : {WORD(0xFFFF), WORD(1)}) EXPECT_TRUE(words.Add(v, TRUE));
    EXPECT_EQ(Contents(words), (std::vector<WORD>{1, 0xFFFF}));
}

}  // namespace
