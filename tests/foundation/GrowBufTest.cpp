/*
 * Tests an untyped growable array whose constructor takes the element size, the growth quantum and
 * whether the block shrinks with the count. Ints and Fill move whole int vectors in and out, so
 * contents can be compared after each resize, insert, removal or copy. Capacity is the count
 * rounded up to a multiple of the quantum, and failed calls leave the contents as they were.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/GrowBuf.h"

namespace {

std::vector<int> Ints(const CGrowBuf& b) {
    std::vector<int> out(b.GetCount());
    // An empty buffer may have no block at all, so the copy is skipped.
    if (!out.empty()) std::memcpy(out.data(), b.GetData(), out.size() * sizeof(int));
    return out;
}

void Fill(CGrowBuf& b, std::vector<int> values) {
    ASSERT_TRUE(b.SetSize(static_cast<int>(values.size())));
    if (!values.empty()) std::memcpy(b.GetData(), values.data(), values.size() * sizeof(int));
}

TEST(GrowBuf, SizeInsertRemoveAndCopy) {
    CGrowBuf b(sizeof(int), 4, FALSE);
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_EQ(b.GetCapacity(), 0);
    Fill(b, {1, 2, 3});
    ASSERT_TRUE(b.SetSize(1));
    // Three elements were rounded up to a quantum of 4, and with shrinking off the block stays
    // that size.
    EXPECT_EQ(b.GetCapacity(), 4);
    ASSERT_TRUE(b.SetSize(3));  // elements gained above the count are zeroed, even in the old block
    EXPECT_EQ(Ints(b), (std::vector<int>{1, 0, 0}));

    Fill(b, {1, 2, 3});
    ASSERT_TRUE(b.InsertAt(1, 2));
    EXPECT_EQ(Ints(b), (std::vector<int>{1, 0, 0, 2, 3}));
    // 3 + 2 makes 5 elements, rounded up to 8.
    EXPECT_EQ(b.GetCapacity(), 8);
    EXPECT_FALSE(b.InsertAt(6, 1));
    EXPECT_FALSE(b.InsertAt(0, -1));
    ASSERT_TRUE(b.RemoveAt(1, 2));
    EXPECT_EQ(Ints(b), (std::vector<int>{1, 2, 3}));
    // Two elements from index 2 would end at 4, past the count of 3.
    EXPECT_FALSE(b.RemoveAt(2, 2));
    EXPECT_EQ(Ints(b), (std::vector<int>{1, 2, 3}));

    // Overlapping copy inside one buffer, growing it.
    ASSERT_TRUE(b.CopyFrom(2, &b, 0, 3));
    EXPECT_EQ(Ints(b), (std::vector<int>{1, 2, 1, 2, 3}));
    // The last two arguments are a start and an exclusive end: elements 1 to 3, which are 2, 1, 2,
    // move to the front and the tail stays.
    ASSERT_TRUE(b.CopyFrom(0, &b, 1, 4));
    EXPECT_EQ(Ints(b), (std::vector<int>{2, 1, 2, 2, 3}));
    EXPECT_FALSE(b.CopyFrom(0, &b, 3, 6));  // past the source's count
    EXPECT_FALSE(b.CopyFrom(0, &b, 2, 1));
    EXPECT_FALSE(b.CopyFrom(-1, &b, 0, 1));
    EXPECT_FALSE(b.CopyFrom(0, nullptr, 0, 0));

    CGrowBuf other(sizeof(int), 2, TRUE);
    ASSERT_TRUE(other.CopyFrom(3, &b, 0, 2));  // the gap below destIndex is zeroed
    EXPECT_EQ(Ints(other), (std::vector<int>{0, 0, 0, 2, 1}));
    // Three gap elements plus two copied make 5, rounded up to 6 by the quantum of 2.
    EXPECT_EQ(other.GetCapacity(), 6);
    ASSERT_TRUE(other.SetSize(1));
    EXPECT_EQ(other.GetCapacity(), 2);
    ASSERT_TRUE(other.SetSize(0));
    EXPECT_EQ(other.GetData(), nullptr);
}

TEST(GrowBuf, AssignTakesElementSizeAndShrinkButKeepsQuantum) {
    CGrowBuf wide(16, 3, TRUE);
    ASSERT_TRUE(wide.SetSize(2));
    std::memset(wide.GetData(), 0xAB, 32);

    CGrowBuf narrow(4, 8, FALSE);
    Fill(narrow, {1, 2, 3});  // a 32-byte block
    // The source's 2 elements of 16 bytes fill exactly the 32 bytes of the old block of 8
    // four-byte elements.
    ASSERT_TRUE(narrow.Assign(wide));
    EXPECT_EQ(narrow.GetElementSize(), 16);
    EXPECT_TRUE(narrow.IsShrink());
    EXPECT_EQ(narrow.GetGrowQuantum(), 8);
    EXPECT_EQ(narrow.GetCount(), 2);
    EXPECT_EQ(std::memcmp(narrow.GetData(), wide.GetData(), 32), 0);
    // Self-assignment must keep the contents, not release them before copying.
    EXPECT_TRUE(narrow.Assign(narrow));
    EXPECT_EQ(narrow.GetCount(), 2);

    CGrowBuf empty(4, 4, FALSE);
    ASSERT_TRUE(narrow.Assign(empty));
    EXPECT_EQ(narrow.GetCount(), 0);
    EXPECT_EQ(narrow.GetElementSize(), 4);
}

}  // namespace
