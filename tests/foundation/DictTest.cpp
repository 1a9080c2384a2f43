/*
 * Checks that CDict and CGuidDict keep one entry per key in sorted order, and that index access,
 * lookup and removal agree on that order. Contents reads the keys and values by index, while Walk
 * goes through the CTypedCollection base and also tries the index just past the end. Add refuses
 * an existing key where SetAt replaces its value, so the value found afterwards shows which of the
 * two rules applied.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "foundation/TypedCollection.h"

namespace {

template <class K, class V>
std::vector<std::pair<K, V>> Contents(const CDict<K, V>& d) {
    std::vector<std::pair<K, V>> out;
    for (int i = 0; i < d.GetCount(); ++i) out.emplace_back(d.GetKeyAt(i), d.GetAt(i));
    return out;
}

// The index walk every facade offers, through the common base.
template <class T>
std::vector<T> Walk(CTypedCollection<T>& c) {
    std::vector<T> out;
    for (int i = 0; i < c.GetCount(); ++i) {
        EXPECT_EQ(*c.GetElementPtr(i), c.GetElement(i));
        out.push_back(c.GetElement(i));
    }
    // Past the end the pointer is null and the value a default one; neither call fails.
    EXPECT_EQ(c.GetElementPtr(c.GetCount()), nullptr);
    EXPECT_EQ(c.GetElement(c.GetCount()), T());
    return out;
}

TEST(PtrToPtrDict, UniqueKeysInSignedOrder) {
    CDict<UINT, int> dict(8, 8, FALSE);
    EXPECT_TRUE(dict.Add(7, 70));
    // Read as a signed number this key is -2147483648, so it sorts before 2.
    EXPECT_TRUE(dict.Add(0x80000000u, 1));
    EXPECT_TRUE(dict.Add(2, 20));
    EXPECT_FALSE(dict.Add(7, 71));  // existing key: refused, value kept
    int value = 0;
    EXPECT_TRUE(dict.Lookup(7, &value));
    EXPECT_EQ(value, 70);
    EXPECT_TRUE(dict.SetAt(7, 72));  // replaces
    EXPECT_TRUE(dict.SetAt(5, 50));  // inserts
    EXPECT_EQ(Contents(dict), (std::vector<std::pair<UINT, int>>{{0x80000000u, 1}, {2, 20}, {5, 50}, {7, 72}}));
    EXPECT_EQ(Walk<int>(dict), (std::vector<int>{1, 20, 50, 72}));  // values in key order

    value = -1;
    EXPECT_FALSE(dict.Lookup(6, &value));
    EXPECT_EQ(value, -1);  // untouched when absent
    EXPECT_TRUE(dict.Lookup(2, nullptr));

    struct Bound {
        UINT key;
        int index;
    };
    // The result is the index of the first key not below the one asked for: 3 gives 2, where key 5
    // lies, and 8 gives 4, the count.
    for (const Bound& b : {Bound{0x80000000u, 0}, Bound{0, 1}, Bound{3, 2}, Bound{7, 3}, Bound{8, 4}})
        EXPECT_EQ(dict.LowerBound(b.key), b.index) << b.key;

    EXPECT_TRUE(dict.RemoveKey(2));
    EXPECT_FALSE(dict.RemoveKey(2));
    EXPECT_TRUE(dict.RemoveAt(0));
    // Only keys 5 and 7 are left, so index 2 is out of range.
    EXPECT_FALSE(dict.RemoveAt(2));
    EXPECT_EQ(Contents(dict), (std::vector<std::pair<UINT, int>>{{5, 50}, {7, 72}}));
    *dict.GetElementPtr(1) = 73;
    EXPECT_TRUE(dict.Lookup(7, &value));
    EXPECT_EQ(value, 73);
    EXPECT_EQ(dict.GetElementPtr(2), nullptr);
    EXPECT_TRUE(dict.RemoveAll());
    EXPECT_FALSE(dict.RemoveAll());
}

TEST(PtrToPtrDict, PointerKeysAndValues) {
    int a[4];
    CDict<int*, const int*> dict(16, 0, TRUE);
    // Added from the highest address down, so the ascending order read below comes from the
    // dictionary. Only the addresses of a are used.
    for (int i = 3; i >= 0; --i) EXPECT_TRUE(dict.Add(&a[i], &a[3 - i]));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dict.GetKeyAt(i), &a[i]);
        const int* v = nullptr;
        EXPECT_TRUE(dict.Lookup(&a[i], &v));
        EXPECT_EQ(v, &a[3 - i]);
    }
}

GUID MakeGuid(DWORD data1, BYTE last) {
    GUID g{};
    g.Data1 = data1;
    // The last byte in memory, so it decides only between keys that are otherwise equal.
    g.Data4[7] = last;
    return g;
}

TEST(GuidToPtrDict, OrdersByTheKeyBytesInMemory) {
    // In memory Data1 lies low byte first, so 0x00000100 (00 01 00 00) sorts before 0x00000001
    // (01 00 00 00), unlike a numeric field comparison.
    const GUID g100 = MakeGuid(0x100, 0);
    const GUID g1 = MakeGuid(0x1, 0);
    const GUID g1b = MakeGuid(0x1, 9);
    EXPECT_TRUE(GuidLess(g100, g1));
    EXPECT_FALSE(GuidLess(g1, g100));
    EXPECT_TRUE(GuidGreater(g1b, g1));
    EXPECT_FALSE(GuidLess(g1, g1));
    EXPECT_FALSE(GuidGreater(g1, g1));

    CGuidDict<int> dict(16);
    EXPECT_TRUE(dict.Add(g1b, 3));
    EXPECT_TRUE(dict.Add(g1, 2));
    EXPECT_TRUE(dict.Add(g100, 1));
    EXPECT_TRUE(dict.Add(GUID_NULL, 0));
    EXPECT_FALSE(dict.Add(g1, 5));
    ASSERT_EQ(dict.GetCount(), 4);
    const GUID* order[] = {&GUID_NULL, &g100, &g1, &g1b};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dict.GetKeyAt(i), *order[i]) << i;
        EXPECT_EQ(dict.GetAt(i), i);
    }
    // Last byte 5 falls between g1 with 0 and g1b with 9, which gives the index of g1b.
    EXPECT_EQ(dict.LowerBound(MakeGuid(0x1, 5)), 3);
    EXPECT_TRUE(dict.SetAt(g1, 7));
    int v = 0;
    EXPECT_TRUE(dict.Lookup(g1, &v));
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(dict.Lookup(MakeGuid(0x2, 0), &v));
    // Index 4 is past the end and yields GUID_NULL, which is also a stored key here, so the value
    // alone does not tell a miss.
    EXPECT_EQ(dict.GetKeyAt(4), GUID_NULL);
    EXPECT_TRUE(dict.RemoveAll());
    EXPECT_EQ(dict.GetCount(), 0);
}

}  // namespace
