#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/Intern.h"

namespace {

TEST(InternString, EqualTextsShareOnePointer) {
    EXPECT_EQ(InternString(nullptr), nullptr);
    std::u16string a = u"Volume";
    std::u16string b = u"Volume";
    ASSERT_NE(a.c_str(), b.c_str());
    LPCWSTR first = InternString(a.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, a.c_str());  // the table's own copy
    EXPECT_EQ(InternString(b.c_str()), first);
    a[0] = u'X';  // the caller's buffer may change afterwards
    EXPECT_EQ(std::u16string(first), u"Volume");
    // Ordinal: case and a longer text are different entries; the empty text is one too.
    LPCWSTR others[] = {InternString(u"volume"), InternString(u"Volume2"), InternString(u""), InternString(u"\xFFFF")};
    for (LPCWSTR other : others) {
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, first);
    }
    EXPECT_EQ(InternString(u"Volume"), first);
    EXPECT_EQ(InternString(u""), others[2]);
}

GUID Numbered(unsigned n) {
    // Ascending in memory order, so the table appends.
    GUID g = {0x6a1f0c3du, 0x11aa, 0x4bcd, {0x80, 0, 0, 0, 0, 0, 0, 0}};
    g.Data4[5] = static_cast<BYTE>(n >> 16);
    g.Data4[6] = static_cast<BYTE>(n >> 8);
    g.Data4[7] = static_cast<BYTE>(n);
    return g;
}

TEST(InternGuid, RoundTripAndNullIsZero) {
    EXPECT_EQ(InternGuid(&GUID_NULL), 0);
    EXPECT_EQ(*GuidFromInternedId(0), GUID_NULL);
    const GUID a = {0xf35a36a3u, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
    const GUID b = {0xdbe36498u, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};
    const WORD idA = InternGuid(&a);
    const WORD idB = InternGuid(&b);
    EXPECT_NE(idA, 0);
    EXPECT_EQ(idB, idA + 1);  // the next id in first-interned order
    EXPECT_EQ(InternGuid(&a), idA);
    EXPECT_EQ(*GuidFromInternedId(idA), a);
    EXPECT_EQ(*GuidFromInternedId(idB), b);
    EXPECT_EQ(GuidFromInternedId(idA), GuidFromInternedId(idA));  // a stable pointer
    EXPECT_EQ(*GuidFromInternedId(0xFFF0), GUID_NULL);             // never given
    EXPECT_EQ(InternGuid(nullptr), INTERNED_GUID_NONE);
}

// Fills the table to its last id and checks it holds there; what went wrong, or nothing.
std::string FillToTheLimit() {
    const GUID first = Numbered(0);
    const WORD firstId = InternGuid(&first);
    if (firstId == INTERNED_GUID_NONE) return "the first GUID got no id";
    WORD last = firstId;
    unsigned n = 1;
    for (; n < 0x10000; ++n) {
        const GUID g = Numbered(n);
        const WORD id = InternGuid(&g);
        if (id == INTERNED_GUID_NONE) break;
        if (id != last + 1) return "GUID " + std::to_string(n) + " got id " + std::to_string(id);
        last = id;
    }
    std::string problems;
    if (last != 0xFFFE) problems += "the last id given was " + std::to_string(last) + "; ";
    const GUID more = Numbered(0x20000);
    if (InternGuid(&more) != INTERNED_GUID_NONE) problems += "a GUID past the limit got an id; ";
    if (*GuidFromInternedId(INTERNED_GUID_NONE) != GUID_NULL) problems += "the none id has a GUID; ";
    // Known GUIDs keep their ids once the table is full.
    if (InternGuid(&first) != firstId) problems += "the first GUID lost its id; ";
    if (InternGuid(&GUID_NULL) != 0) problems += "GUID_NULL lost id 0; ";
    if (*GuidFromInternedId(0xFFFE) != Numbered(n - 1)) problems += "the last id holds another GUID; ";
    return problems;
}

TEST(InternGuid, FailsAtTheLimitInsteadOfWrapping) {
    // The table is the process's and only grows: it is filled in a child, so the tests that run
    // after this one in the same program still find free ids.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string problems = FillToTheLimit();
            std::fputs(problems.c_str(), stderr);
            std::fflush(stderr);
            std::_Exit(problems.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
