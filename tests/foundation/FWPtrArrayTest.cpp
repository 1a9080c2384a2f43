/*
 * Pins down the growth and shrink rules of the raw byte array, and then the insert, find and
 * remove behaviour of the cell array. The raw tests look at capacity, block address and leftover
 * bytes, since callers depend on when memory moves and when it is zeroed. The cell array tests run
 * a sequence of calls on one array and compare the whole contents after each, so a refused call is
 * also shown to change nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

#include "foundation/FWPtrArray.h"
#include "foundation/RawArray.h"

namespace {

std::vector<FWCELL> Contents(const FWPtrArray& a) {
    std::vector<FWCELL> out;
    for (int i = 0; i < a.GetCount(); ++i) out.push_back(a.GetAt(i));
    return out;
}

TEST(RawArray, CapacityFollowsQuantumAndShrinkFlag) {
    struct Case {
        int quantum;
        BOOL shrink;
        int initial;
        std::vector<int> sizes;
        std::vector<int> capacities;  // after each size
    };
    // Capacity is the size rounded up to a multiple of the quantum: 10 with quantum 8 gives 16.
    // Going down to 2 keeps 16, or gives 8 with the shrink flag. An initial size of 10 with
    // quantum 4 reserves 12, which still serves size 1, and 13 then needs 16.
    const Case cases[] = {
        {8, FALSE, 0, {10, 2}, {16, 16}},  // never shrinks
        {8, TRUE, 0, {10, 2}, {16, 8}},
        {8, TRUE, 0, {10, 0}, {16, 0}},    // size 0 with shrink frees the block
        {8, FALSE, 0, {10, 0}, {16, 16}},
        {4, FALSE, 10, {1, 13}, {12, 16}}, // the initial size reserves capacity
        {1, TRUE, 0, {3, 3, 1}, {3, 3, 1}},
        {0, FALSE, 0, {3}, {3}},           // a quantum of 0 is taken as 1
    };
    for (const Case& c : cases) {
        CRawArray raw;
        // Elements are 4 bytes wide. The initial size reserves room but leaves the count at 0.
        raw.Init(4, c.quantum, c.initial, c.shrink);
        EXPECT_EQ(raw.GetCount(), 0);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            ASSERT_TRUE(raw.SetSize(c.sizes[i]));
            EXPECT_EQ(raw.GetCount(), c.sizes[i]);
            EXPECT_EQ(raw.GetCapacity(), c.capacities[i]) << "quantum " << c.quantum << " step " << i;
        }
    }
}

TEST(RawArray, OnlyNewMemoryIsZeroedAndBadSizesChangeNothing) {
    CRawArray raw;
    raw.Init(4, 4, 0, FALSE);
    ASSERT_TRUE(raw.SetSize(3));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(i)), 0);
        *reinterpret_cast<int*>(raw.GetElement(i)) = i + 1;
    }
    ASSERT_TRUE(raw.SetSize(1));
    ASSERT_TRUE(raw.SetSize(3));  // same block: the old bytes come back
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(1)), 2);
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(2)), 3);
    ASSERT_TRUE(raw.InsertGap(0, 1));  // the opened element keeps what was there
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(0)), 1);
    // The gap shifts 1, 2, 3 up to give 1, 1, 2, 3, so whoever opens a gap must write the new
    // element itself.
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(1)), 1);
    EXPECT_EQ(raw.GetCount(), 4);

    EXPECT_FALSE(raw.SetSize(-1));
    EXPECT_FALSE(raw.SetSize(INT_MAX));  // rounding up to the quantum overflows
    // The count, 4, is the last index a gap may open at.
    EXPECT_FALSE(raw.InsertGap(5, 1));
    EXPECT_FALSE(raw.InsertGap(0, -1));
    // The start must lie below the count even when nothing is to be removed.
    EXPECT_FALSE(raw.RemoveRange(4, 0));
    // Elements 2 to 4 are asked for, but the last one is 3.
    EXPECT_FALSE(raw.RemoveRange(2, 3));
    EXPECT_EQ(raw.GetCount(), 4);
    EXPECT_EQ(raw.GetCapacity(), 4);
    EXPECT_EQ(raw.GetElement(4), nullptr);

    // Taking two elements out at 1 turns 1, 1, 2, 3 into 1, 3.
    ASSERT_TRUE(raw.RemoveRange(1, 2));
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(1)), 3);
    // Free gives the block back even though the shrink flag is off.
    raw.Free();
    EXPECT_EQ(raw.GetCapacity(), 0);
    EXPECT_EQ(raw.GetData(), nullptr);
}

// Room taken ahead keeps the count and the bytes, and the growth up to it stays in that block.
TEST(RawArray, ReservedRoomKeepsTheContentsAndTakesTheGrowthInOneBlock) {
    CRawArray raw;
    raw.Init(4, 4, 0, FALSE);
    ASSERT_TRUE(raw.SetSize(3));
    for (int i = 0; i < 3; ++i) *reinterpret_cast<int*>(raw.GetElement(i)) = i + 1;
    ASSERT_TRUE(raw.Reserve(1000));
    EXPECT_EQ(raw.GetCount(), 3);
    EXPECT_EQ(raw.GetCapacity(), 1000);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(i)), i + 1);
    // Taken after Reserve, which may itself have moved the block. From here on the address must
    // not change.
    const BYTE* block = raw.GetData();
    // Inserting at the count appends, so these 997 calls fill the reserved room exactly.
    for (int n = 3; n < 1000; ++n) ASSERT_TRUE(raw.InsertGap(n, 1));
    EXPECT_EQ(raw.GetData(), block);
    EXPECT_EQ(raw.GetCapacity(), 1000);
    EXPECT_TRUE(raw.Reserve(10));  // less than there is: nothing to do
    EXPECT_EQ(raw.GetCapacity(), 1000);
    EXPECT_FALSE(raw.Reserve(-1));
    EXPECT_FALSE(raw.Reserve(INT_MAX));  // rounding up to the quantum overflows
    EXPECT_EQ(raw.GetCount(), 1000);
    EXPECT_EQ(raw.GetCapacity(), 1000);
    EXPECT_EQ(*reinterpret_cast<int*>(raw.GetElement(2)), 3);
}

TEST(FWPtrArray, InsertFindRemoveWalk) {
    FWPtrArray a(2);
    // The operations are stored as callables and run by the loop, one after another on the same
    // array, so each step builds on the contents the previous one left.
    struct Step {
        const char* what;
        std::function<BOOL()> op;
        BOOL result;
        std::vector<FWCELL> after;
    };
    const Step steps[] = {
        {"append 10", [&] { return a.InsertAt(-1, 10); }, TRUE, {10}},
        {"insert 5 at 0", [&] { return a.InsertAt(0, 5); }, TRUE, {5, 10}},
        {"index == count appends", [&] { return a.InsertAt(2, 7); }, TRUE, {5, 10, 7}},
        {"past the end", [&] { return a.InsertAt(4, 1); }, FALSE, {5, 10, 7}},
        {"other negative index", [&] { return a.InsertAt(-2, 1); }, FALSE, {5, 10, 7}},
        {"duplicates allowed", [&] { return a.InsertAt(-1, 10); }, TRUE, {5, 10, 7, 10}},
        {"remove takes the first", [&] { return a.Remove(10); }, TRUE, {5, 7, 10}},
        {"remove absent", [&] { return a.Remove(99); }, FALSE, {5, 7, 10}},
        {"remove at count", [&] { return a.RemoveAt(3); }, FALSE, {5, 7, 10}},
        {"remove at -1", [&] { return a.RemoveAt(-1); }, FALSE, {5, 7, 10}},
        {"remove at 0", [&] { return a.RemoveAt(0); }, TRUE, {7, 10}},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.op(), step.result) << step.what;
        EXPECT_EQ(Contents(a), step.after) << step.what;
    }
    // A read past the end gives 0, which a stored 0 would give too. ElementPtr tells the two apart
    // by returning null.
    EXPECT_EQ(a.GetAt(5), 0u);
    EXPECT_EQ(a.ElementPtr(2), nullptr);
}

TEST(FWPtrArray, FindStartsAtTheGivenIndex) {
    FWPtrArray a(4);
    for (FWCELL v : {3, 1, 3, 2}) ASSERT_TRUE(a.InsertAt(-1, v));
    // The index goes in as the place to start and comes out as the place found.
    int index = 0;
    EXPECT_TRUE(a.Find(3, &index));
    EXPECT_EQ(index, 0);
    index = 1;
    EXPECT_TRUE(a.Find(3, &index));
    EXPECT_EQ(index, 2);
    index = 3;
    EXPECT_FALSE(a.Find(3, &index));
    EXPECT_EQ(index, 3);  // untouched on failure
    EXPECT_TRUE(a.RemoveAll());
    // Emptying an array that is already empty reports FALSE.
    EXPECT_FALSE(a.RemoveAll());
}

}  // namespace
