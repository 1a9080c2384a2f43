#include <gtest/gtest.h>

#include <map>

#include "platform/mfc/Map.h"

namespace {

template <class M, class K, class V>
std::map<K, V> Contents(const M& map) {
    std::map<K, V> out;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        K key{};
        V value{};
        map.GetNextAssoc(pos, key, value);
        EXPECT_TRUE(out.emplace(key, value).second) << "visited twice";
    }
    return out;
}

TEST(Map, SetLookupRemoveAndIterate) {
    CMap<int, int, int, int> map(3);
    int value = -1;
    EXPECT_FALSE(map.Lookup(1, value));
    EXPECT_EQ(-1, value);  // untouched when absent
    EXPECT_EQ(nullptr, map.GetStartPosition());
    EXPECT_FALSE(map.RemoveKey(1));

    for (int k = 0; k < 100; ++k) EXPECT_TRUE(map.SetAt(k, k * k));
    EXPECT_TRUE(map.SetAt(10, -10));  // replaces
    EXPECT_EQ(100, map.GetCount());
    EXPECT_EQ(17u, map.GetHashTableSize());
    EXPECT_TRUE(map.Lookup(10, value));
    EXPECT_EQ(-10, value);
    EXPECT_EQ(0, map[500]);  // made, value-initialised
    map[500] += 5;
    EXPECT_EQ(5, map[500]);
    EXPECT_EQ(101, map.GetCount());
    EXPECT_TRUE(map.RemoveKey(500));
    EXPECT_FALSE(map.RemoveKey(500));

    std::map<int, int> expected;
    for (int k = 0; k < 100; ++k) expected[k] = k == 10 ? -10 : k * k;
    EXPECT_EQ(expected, (Contents<decltype(map), int, int>(map)));

    // Re-hashing keeps every entry.
    EXPECT_TRUE(map.InitHashTable(211));
    EXPECT_EQ(211u, map.GetHashTableSize());
    EXPECT_EQ(expected, (Contents<decltype(map), int, int>(map)));
    EXPECT_FALSE(map.InitHashTable(0));

    for (int k = 0; k < 100; ++k) EXPECT_TRUE(map.RemoveKey(k));
    EXPECT_TRUE(map.IsEmpty());
    EXPECT_EQ(nullptr, map.GetStartPosition());
    map[1] = 2;
    EXPECT_EQ(1, map.GetCount());
    map.RemoveAll();
    EXPECT_EQ(0, map.GetCount());
    POSITION stale = nullptr;
    int k = 7;
    map.GetNextAssoc(stale, k, value);  // no entry: nothing given, no crash
    EXPECT_EQ(7, k);
}

TEST(Map, PointerWordAndStringMaps) {
    int a = 0, b = 0;
    CMapPtrToPtr hooks(10);
    EXPECT_TRUE(hooks.SetAt(&a, &b));
    void* found = nullptr;
    EXPECT_TRUE(hooks.Lookup(&a, found));
    EXPECT_EQ(&b, found);
    EXPECT_FALSE(hooks.Lookup(&b, found));
    EXPECT_TRUE(hooks.IsKindOf(RUNTIME_CLASS(CMapPtrToPtr)));

    CMapWordToPtr words;
    words[7] = &a;
    CMapPtrToWord ptrs;
    ptrs[&a] = 7;
    WORD w = 0;
    EXPECT_TRUE(ptrs.Lookup(&a, w));
    EXPECT_EQ(7, w);
    EXPECT_EQ(&a, words[7]);

    CMapStringToPtr byName;
    byName.SetAt(u"Piano", &a);
    byName.SetAt(nullptr, &b);  // a null name is the empty one
    EXPECT_TRUE(byName.Lookup(u"", found));
    EXPECT_EQ(&b, found);
    EXPECT_FALSE(byName.Lookup(u"piano", found));  // case matters
    EXPECT_TRUE(byName.Lookup(CString(u"Piano"), found));
    EXPECT_EQ(&a, found);
    EXPECT_TRUE(byName.RemoveKey(nullptr));
    EXPECT_EQ(1, byName.GetCount());

    CMapStringToString texts;
    texts[u"k1"] = u"v1";
    texts.SetAt(u"k2", u"v2");
    std::map<std::u16string, std::u16string> seen;
    for (POSITION pos = texts.GetStartPosition(); pos;) {
        CString key, value;
        texts.GetNextAssoc(pos, key, value);
        seen[key.GetString()] = value.GetString();
    }
    EXPECT_EQ((std::map<std::u16string, std::u16string>{{u"k1", u"v1"}, {u"k2", u"v2"}}), seen);

    CMap<CString, const CString&, int, int> counts;
    counts[CString(u"x")] += 2;
    counts[CString(u"x")] += 1;
    EXPECT_EQ(3, counts[CString(u"x")]);
}

TEST(Map, EntriesThatCannotBeHadLeaveTheMap) {
    CMap<int, int, int, int> map(static_cast<INT_PTR>(static_cast<size_t>(-1) / 4));
    EXPECT_FALSE(map.SetAt(1, 2));
    map[3] = 4;  // goes to the stand-in
    EXPECT_EQ(0, map.GetCount());
    int value = 0;
    EXPECT_FALSE(map.Lookup(3, value));
    EXPECT_EQ(nullptr, map.GetStartPosition());
}

struct Window {
    int id;
};
struct Hook {
    int depth;
};

TEST(Map, TypedPointerMaps) {
    Window w1{1}, w2{2};
    Hook h1{10}, h2{20};
    CTypedPtrMap<CMapPtrToPtr, Window*, Hook*> hooks;
    EXPECT_TRUE(hooks.SetAt(&w1, &h1));
    hooks[&w2] = &h2;
    Hook* hook = nullptr;
    EXPECT_TRUE(hooks.Lookup(&w2, hook));
    EXPECT_EQ(20, hook->depth);
    int total = 0;
    for (POSITION pos = hooks.GetStartPosition(); pos;) {
        Window* window = nullptr;
        hooks.GetNextAssoc(pos, window, hook);
        total += window->id * hook->depth;
    }
    EXPECT_EQ(1 * 10 + 2 * 20, total);
    EXPECT_TRUE(hooks.RemoveKey(&w1));
    EXPECT_FALSE(hooks.Lookup(&w1, hook));

    CTypedPtrMap<CMapStringToPtr, CString, Hook*> named;
    named.SetAt(u"deep", &h2);
    EXPECT_TRUE(named.Lookup(u"deep", hook));
    EXPECT_EQ(&h2, hook);
}

}  // namespace
