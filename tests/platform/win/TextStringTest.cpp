/*
 * Pins down the string functions of Text.h: parsing and formatting numbers, searching, bounded
 * copying, comparing and changing case. The tests do not depend on each other, but inside a test
 * the buffers and pointers carry over from line to line, so statement order matters. Two orderings
 * are checked: the wcs and str comparisons go by character code, after lower-casing where case is
 * ignored, while lstrcmpW sorts as words.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/win/Text.h"

TEST(TextString, WtoiReadsLikeTheRuntime) {
    // Leading white space is skipped, the ideographic space U+3000 included. A sign must touch its
    // digits, so "- 5" gives 0, and reading stops at the first character that is no decimal digit,
    // so "0x1A" gives 0. Values out of range clamp to INT_MAX or INT_MIN.
    const struct {
        const WCHAR* text;
        int value;
    } cases[] = {
        {u"42", 42},           {u"  -17abc", -17},       {u"+8", 8},         {u"\t\n 5", 5},
        {u"abc", 0},           {u"", 0},                 {u"- 5", 0},        {u"0x1A", 0},
        {u"12.9", 12},         {u"007", 7},              {u"99999999999", INT_MAX},
        {u"-99999999999", INT_MIN}, {u"-2147483648", INT_MIN}, {u"\u3000" u"9", 9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_wtoi(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(_wtol(c.text), c.value);
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(_wtoi64(u"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(u" 12345678901x"), 12345678901LL);
    EXPECT_EQ(_wtoi64(u"99999999999999999999"), INT64_MAX);
}

TEST(TextString, WcstoFamilyEndsAndRanges) {
    WCHAR* end = nullptr;
    const WCHAR* s = u"0x1Fz";
    EXPECT_EQ(wcstol(s, &end, 16), 31);
    // The end pointer stops at the z, after the four characters of "0x1F".
    EXPECT_EQ(end, s + 4);
    EXPECT_EQ(wcstol(u"010", nullptr, 0), 8);
    EXPECT_EQ(wcstol(u"0x10", nullptr, 0), 16);
    // Base 36 counts z as 35: 35 * 36 + 35 = 1295.
    EXPECT_EQ(wcstol(u"zz", nullptr, 36), 1295);
    s = u"  x";
    EXPECT_EQ(wcstol(s, &end, 10), 0);
    // With no digits found, end goes back to the very start, not to the x after the blanks.
    EXPECT_EQ(end, s);
    // A successful call leaves errno alone, so it is cleared first; otherwise an old ERANGE could
    // pass for a new one.
    errno = 0;
    EXPECT_EQ(wcstol(u"-2147483649", nullptr, 10), INT32_MIN);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(wcstoul(u"4294967295", nullptr, 10), 0xFFFFFFFFu);
    // The minus sign negates in 32 bits, so -1 wraps to the largest value.
    EXPECT_EQ(wcstoul(u"-1", nullptr, 10), 0xFFFFFFFFu);
    errno = 0;
    EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 0xFFFFFFFFu);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(_wcstoi64(u"-8000000000", nullptr, 10), -8000000000LL);
    EXPECT_EQ(_wcstoui64(u"FFFFFFFFFFFFFFFF", nullptr, 16), UINT64_MAX);

    s = u"  1.5e3xyz";
    EXPECT_DOUBLE_EQ(wcstod(s, &end), 1500.0);
    // Two blanks and the five characters of "1.5e3" make 7.
    EXPECT_EQ(end, s + 7);
    s = u"abc";
    EXPECT_EQ(wcstod(s, &end), 0.0);
    EXPECT_EQ(end, s);
    EXPECT_DOUBLE_EQ(_wtof(u"-0.25dB"), -0.25);
    EXPECT_DOUBLE_EQ(_wtof(u"3.\u00E9"), 3.0);
}

TEST(TextString, NumbersToText) {
    // Room for the longest possible result, 64 binary digits and a terminator.
    WCHAR w[72];
    char c[72];
    EXPECT_EQ(std::u16string(_itow(-255, w, 10)), u"-255");
    // Only base 10 writes a minus sign; other bases show the 32-bit pattern, so -1 in hex is eight
    // f's.
    EXPECT_EQ(std::u16string(_itow(-1, w, 16)), u"ffffffff");
    EXPECT_EQ(std::u16string(_itow(255, w, 2)), u"11111111");
    EXPECT_EQ(std::u16string(_ltow(INT32_MIN, w, 10)), u"-2147483648");
    EXPECT_EQ(std::u16string(_ultow(4000000000u, w, 10)), u"4000000000");
    EXPECT_EQ(std::u16string(_i64tow(INT64_MIN, w, 10)), u"-9223372036854775808");
    EXPECT_EQ(std::u16string(_ui64tow(UINT64_MAX, w, 36)), u"3w5e11264sgsf");
    EXPECT_STREQ(_itoa(-42, c, 10), "-42");
    EXPECT_STREQ(_i64toa(1LL << 40, c, 16), "10000000000");
    EXPECT_STREQ(_itoa(0, c, 10), "0");
}

TEST(TextString, SearchCopyAndCompare) {
    const WCHAR* s = u"a,b;c,d";
    EXPECT_EQ(wcschr(s, u';'), s + 3);
    // The terminator counts as part of the string, so a search for 0 finds it at index 7.
    EXPECT_EQ(wcschr(s, 0), s + 7);
    EXPECT_EQ(wcsrchr(s, u','), s + 5);
    EXPECT_EQ(wcschr(s, u'x'), nullptr);
    EXPECT_EQ(wcsstr(s, u"c,d"), s + 4);
    EXPECT_EQ(wcsstr(s, u""), s);
    EXPECT_EQ(wcsstr(s, u"dd"), nullptr);
    EXPECT_EQ(wcspbrk(s, u";,"), s + 1);
    EXPECT_EQ(wcsspn(u"  \tx", u" \t"), 3u);
    EXPECT_EQ(wcscspn(u"abc;d", u";"), 3u);

    WCHAR buf[16];
    wcscpy(buf, u"ab");
    wcscat(buf, u"cd");
    wcsncat(buf, u"efgh", 2);
    EXPECT_EQ(std::u16string(buf), u"abcdef");
    // The count includes the terminator: 4 leaves room for three characters.
    EXPECT_EQ(std::u16string(lstrcpynW(buf, u"abcdef", 4)), u"abc");
    EXPECT_EQ(lstrlenW(nullptr), 0);
    // Lengths are in UTF-16 units, so one emoji, a surrogate pair, counts as 2.
    EXPECT_EQ(lstrlenW(u"\U0001F600"), 2);

    // Four characters and a terminator do not fit in 4, so the call fails and empties the buffer.
    // With _TRUNCATE, below, the part that fits is kept and STRUNCATE tells of the cut.
    EXPECT_EQ(wcscpy_s(buf, 4, u"abcd"), ERANGE);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(wcsncpy_s(buf, 4, u"abcdef", _TRUNCATE), STRUNCATE);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(wcsncpy_s(buf, u"abcdef", 2), 0);
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(wcscat_s(buf, u"cd"), 0);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    // "abcd" and "efg" need 8 elements with the terminator. On failure the text already in the
    // buffer is lost too.
    EXPECT_EQ(wcscat_s(buf, 6, u"efg"), ERANGE);
    EXPECT_EQ(buf[0], 0);
    WCHAR* dup = _wcsdup(u"dup");
    EXPECT_EQ(std::u16string(dup), u"dup");
    // The copy comes from the C heap and belongs to the caller.
    std::free(dup);

    EXPECT_LT(wcscmp(u"B", u"a"), 0);
    EXPECT_GT(wcsncmp(u"abd", u"abc", 3), 0);
    EXPECT_EQ(wcsncmp(u"abd", u"abc", 2), 0);
    EXPECT_EQ(_wcsicmp(u"Hello", u"hELLO"), 0);
    EXPECT_EQ(_wcsicmp(u"\u00C9COLE \u0178", u"\u00E9cole \u00FF"), 0);
    EXPECT_LT(_wcsicmp(u"a", u"B"), 0);
    // The underscore (0x5F) lies between A (0x41) and a (0x61), so folding to upper case instead
    // would turn this result round.
    EXPECT_LT(_wcsicmp(u"_", u"A"), 0);  // compared in lower case
    EXPECT_EQ(_wcsnicmp(u"abcX", u"ABCy", 3), 0);
    EXPECT_EQ(_stricmp("ABC", "abc"), 0);
    EXPECT_EQ(_stricmp("\xC9t\xE9", "\xE9T\xC9"), 0);  // Latin letters of 1252
    EXPECT_LT(_strnicmp("abc", "ABD", 3), 0);

    // The system's word order: case and accents only break ties.
    EXPECT_LT(lstrcmpW(u"a", u"B"), 0);
    EXPECT_LT(lstrcmpW(u"a", u"A"), 0);
    EXPECT_LT(lstrcmpW(u"\u00E9t\u00E9", u"f"), 0);
    EXPECT_LT(lstrcmpW(u"10", u"a"), 0);
    EXPECT_LT(lstrcmpW(u"Track 1", u"track 2"), 0);
    EXPECT_EQ(lstrcmpiW(u"abc", u"ABC"), 0);
    EXPECT_GT(lstrcmpiW(u"b", u"A"), 0);
    EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
    // A null string equals another null and sorts before an empty one.
    EXPECT_LT(lstrcmpW(nullptr, u""), 0);
}

TEST(TextString, CaseAndClasses) {
    EXPECT_EQ(towupper(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(towupper(u'\u00FF'), u'\u0178');
    // The sharp s has no single upper-case character, so it stays as it is.
    EXPECT_EQ(towupper(u'\u00DF'), u'\u00DF');
    EXPECT_EQ(towlower(u'\u03A9'), u'\u03C9');
    EXPECT_EQ(towlower(u'\u0416'), u'\u0436');
    EXPECT_EQ(towupper(u'1'), u'1');
    EXPECT_TRUE(iswspace(u' '));
    EXPECT_TRUE(iswspace(u'\u3000'));
    EXPECT_FALSE(iswspace(u'x'));
    EXPECT_TRUE(iswalpha(u'\u00E9'));
    EXPECT_FALSE(iswalpha(u'1'));
    EXPECT_TRUE(iswdigit(u'7'));
    EXPECT_FALSE(iswdigit(u'\u0663'));

    // Both conversions below work in place, so the text is a writable array, and the second starts
    // from what the first left.
    WCHAR text[] = u"Stra\u00DFe \u00E0 \u00FF";
    EXPECT_EQ(std::u16string(_wcsupr(text)), u"STRA\u00DFE \u00C0 \u0178");
    EXPECT_EQ(std::u16string(CharLowerW(text)), u"stra\u00DFe \u00E0 \u00FF");
    // A pointer value that fits in 16 bits is taken as a character, and the result comes back the
    // same way.
    LPWSTR one = CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'q')));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(one), static_cast<uintptr_t>(u'Q'));
    const WCHAR* pair = u"a\U0001F600b";
    // Steps move by whole characters: from the high surrogate at 1 past the low one at 2 to the b
    // at 3, and back again.
    EXPECT_EQ(CharNextW(pair + 1), pair + 3);
    EXPECT_EQ(CharPrevW(pair, pair + 3), pair + 1);
    EXPECT_EQ(CharPrevW(pair, pair), pair);
    char narrow[] = "\xE9t\xE9 abc";
    EXPECT_STREQ(_strupr(narrow), "\xC9T\xC9 ABC");
}
