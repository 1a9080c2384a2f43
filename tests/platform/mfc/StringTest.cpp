/*
 * Checks the wide and narrow string classes through their public calls, comparing whole results
 * with literals. Most cases sit at the edges: null pointers, negative or oversized positions,
 * empty search texts and characters that code page 1252 lacks. Many checks edit one string step by
 * step, so each expected value depends on the lines before it. The last test also switches the
 * framework's resource handle, which is shared state, and puts it back when it ends.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/mfc/String.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {
// Copies by GetLength instead of stopping at the first null, so a wrong stored length shows up as
// a difference even where the characters look right.
std::u16string U(const CString& s) { return std::u16string(s.GetString(), static_cast<size_t>(s.GetLength())); }
}  // namespace

TEST(String, ConstructionConversionAndAssignment) {
    EXPECT_EQ(U(CString()), u"");
    EXPECT_EQ(U(CString(u"abc")), u"abc");
    EXPECT_EQ(U(CString("\x80 caf\xE9")), u"\u20AC caf\u00E9");  // ANSI code page 1252
    EXPECT_EQ(U(CString(u'-', 3)), u"---");
    EXPECT_EQ(U(CString(u"abcdef", 2)), u"ab");
    // The cast picks the wide-pointer constructor; a null pointer gives the empty string.
    EXPECT_EQ(U(CString(static_cast<LPCWSTR>(nullptr))), u"");
    CStringA a(u"\u20AC\u4E2D");
    // U+20AC has the byte 0x80 in the code page, but U+4E2D has none and becomes '?'. The loss is
    // final: converting back yields the question mark.
    EXPECT_STREQ(a.GetString(), "\x80?");
    CString back(a);
    EXPECT_EQ(U(back), u"\u20AC?");
    CStringA fromWide = CString(u"\u00E9t\u00E9");
    EXPECT_STREQ(fromWide, "\xE9t\xE9");

    CString s = u"x";
    s += u"yz";
    s += u'!';
    s += CString(u"?");
    s += "\xE9";
    EXPECT_EQ(U(s), u"xyz!?\u00E9");
    CString moved = std::move(s);
    // x, y, z, !, ? and the accented e make six characters. From here s is only assigned to, as
    // its value after the move is not relied on.
    EXPECT_EQ(moved.GetLength(), 6);
    s = "narrow";
    EXPECT_EQ(U(s), u"narrow");
    s = u'c';
    EXPECT_EQ(U(s), u"c");
    EXPECT_EQ(U(CString(u"a") + u"b" + u'c' + CString(u"d")), u"abcd");
    EXPECT_EQ(U(u"<" + CString(u"x") + u">"), u"<x>");
    EXPECT_EQ(U(u'(' + CString(u"x")), u"(x");

    LPCWSTR p = moved;  // implicit, as the framework has
    EXPECT_EQ(wcslen(p), 6u);
    EXPECT_FALSE(moved.IsEmpty());
    moved.Empty();
    EXPECT_TRUE(moved.IsEmpty());
}

TEST(String, AccessCompareAndOrder) {
    CString s = u"Hello";
    EXPECT_EQ(s.GetAt(1), u'e');
    EXPECT_EQ(s[4], u'o');
    // The text has five characters, so index 5 is just past the end. Both that and a negative
    // index read as 0.
    EXPECT_EQ(s.GetAt(5), 0);
    EXPECT_EQ(s.GetAt(-1), 0);
    s.SetAt(0, u'J');
    s.SetAt(9, u'X');  // out of range: ignored
    EXPECT_EQ(U(s), u"Jello");

    EXPECT_TRUE(s == u"Jello");
    EXPECT_TRUE(u"Jello" == s);
    EXPECT_TRUE(s != u"jello");
    EXPECT_TRUE(CString(u"B") < CString(u"a"));  // ordinal
    EXPECT_TRUE(CString(u"abc") < u"abd");
    EXPECT_TRUE(u"abd" > CString(u"abc"));
    EXPECT_TRUE(CString(u"ab") <= u"ab");
    EXPECT_TRUE(CString(u"ab") >= CString(u"a"));
    EXPECT_EQ(CString(u"abc").Compare(u"abd"), -1);
    EXPECT_EQ(CString(u"b").Compare(u"a"), 1);
    EXPECT_EQ(CString(u"\u00C9cole").CompareNoCase(u"\u00E9COLE"), 0);
    // With case ignored, a sorts before B, the reverse of the ordinal comparison above, where B
    // (0x42) precedes a (0x61).
    EXPECT_LT(CString(u"a").CompareNoCase(u"B"), 0);
    EXPECT_EQ(CString(u"x").Compare(nullptr), 1);
    EXPECT_TRUE(CStringA("\xE9") > CStringA("z"));  // bytes compare unsigned
    EXPECT_EQ(CStringA("\xC9T\xC9").CompareNoCase("\xE9t\xE9"), 0);

    std::map<CString, int> byName{{u"b", 2}, {u"a", 1}};
    EXPECT_EQ(byName.begin()->second, 1);
}

TEST(String, ExtractAndSearch) {
    CString s = u"one two three";
    EXPECT_EQ(U(s.Left(3)), u"one");
    EXPECT_EQ(U(s.Left(-2)), u"");
    EXPECT_EQ(U(s.Left(99)), u"one two three");
    EXPECT_EQ(U(s.Mid(4)), u"two three");
    EXPECT_EQ(U(s.Mid(4, 3)), u"two");
    // A negative start becomes 0 and the count stays 3, so the result is the first three
    // characters rather than none.
    EXPECT_EQ(U(s.Mid(-3, 3)), u"one");
    EXPECT_EQ(U(s.Mid(10, 99)), u"ree");
    EXPECT_EQ(U(s.Mid(99)), u"");
    EXPECT_EQ(U(s.Mid(2, -1)), u"");
    // Start plus count would overflow an int here, so the count has to be limited without forming
    // that sum first.
    EXPECT_EQ(U(s.Mid(1, INT32_MAX)), u"ne two three");
    EXPECT_EQ(U(s.Right(5)), u"three");
    EXPECT_EQ(U(s.Right(99)), u"one two three");

    EXPECT_EQ(s.Find(u't'), 4);
    EXPECT_EQ(s.Find(u't', 5), 8);
    EXPECT_EQ(s.Find(u"three"), 8);
    EXPECT_EQ(s.Find(u"o", 3), 6);
    EXPECT_EQ(s.Find(u"x"), -1);
    EXPECT_EQ(s.Find(u't', 99), -1);
    // The text is 13 long, and an empty search text is found at the very end.
    EXPECT_EQ(s.Find(u"", 13), 13);
    EXPECT_EQ(s.ReverseFind(u'e'), 12);
    EXPECT_EQ(s.ReverseFind(u'z'), -1);
    EXPECT_EQ(s.FindOneOf(u"wx"), 5);
    EXPECT_EQ(s.FindOneOf(u"xyz"), -1);

    EXPECT_EQ(U(CString(u"  12ab").SpanIncluding(u" 0123456789")), u"  12");
    EXPECT_EQ(U(CString(u"name=value").SpanExcluding(u"=;")), u"name");

    CString list = u",,a,,bc;d,";
    int pos = 0;
    std::u16string seen;
    // Runs of delimiters count as one and the trailing comma yields no empty token. The position
    // turns -1 only on the call that finds nothing more, so it is tested after each call and the
    // last real token, d, is still collected.
    for (CString t = list.Tokenize(u",;", pos); pos != -1; t = list.Tokenize(u",;", pos)) seen += U(t) + u"|";
    EXPECT_EQ(seen, u"a|bc|d|");
    pos = 0;
    EXPECT_EQ(U(list.Tokenize(u"", pos)), U(list));  // no delimiters: the rest, then the end
    EXPECT_EQ(U(list.Tokenize(u"", pos)), u"");
    EXPECT_EQ(pos, -1);
}

TEST(String, EditInPlace) {
    CString s = u"a-b-c";
    EXPECT_EQ(s.Replace(u'-', u'+'), 2);
    EXPECT_EQ(U(s), u"a+b+c");
    EXPECT_EQ(s.Replace(u"+", u"<>"), 2);
    EXPECT_EQ(U(s), u"a<>b<>c");
    EXPECT_EQ(s.Replace(u"<>", nullptr), 2);
    EXPECT_EQ(U(s), u"abc");
    // An empty search text matches nothing, and the string stays as it was.
    EXPECT_EQ(s.Replace(u"", u"x"), 0);
    CString overlap = u"aaaa";
    // Matches are taken left to right without overlap, and the replacement is not searched again:
    // aaaa holds two pairs and becomes aa, not a.
    EXPECT_EQ(overlap.Replace(u"aa", u"a"), 2);
    EXPECT_EQ(U(overlap), u"aa");
    EXPECT_EQ(s.Remove(u'b'), 1);
    EXPECT_EQ(U(s), u"ac");
    // Positions are clamped: 99 appends to abc and -5 inserts at the front. Each call returns the
    // new length, so the values run 3, 5, 6.
    EXPECT_EQ(s.Insert(1, u'b'), 3);
    EXPECT_EQ(s.Insert(99, u"de"), 5);
    EXPECT_EQ(s.Insert(-5, u">"), 6);
    EXPECT_EQ(U(s), u">abcde");
    EXPECT_EQ(s.Delete(0), 5);
    // Only the two characters from index 3 on exist, so abcde shrinks to abc. The next call starts
    // past the end and removes nothing.
    EXPECT_EQ(s.Delete(3, 99), 3);
    EXPECT_EQ(s.Delete(7, 1), 3);
    EXPECT_EQ(U(s), u"abc");

    CString cased = u"Stra\u00DFe \u00E9t\u00E9";
    // Case is mapped one character to one, so the sharp s stays instead of growing into SS.
    EXPECT_EQ(U(cased.MakeUpper()), u"STRA\u00DFE \u00C9T\u00C9");
    EXPECT_EQ(U(cased.MakeLower()), u"stra\u00DFe \u00E9t\u00E9");
    // The emoji takes two UTF-16 units. They must keep their order when the text is reversed, or
    // the pair would no longer form a character.
    CString rev = u"ab\U0001F600c";
    EXPECT_EQ(U(rev.MakeReverse()), u"c\U0001F600ba");
    CStringA narrow = "caf\xE9";
    EXPECT_STREQ(narrow.MakeUpper(), "CAF\xC9");

    CString t = u" \t value \r\n";
    // Trim edits the string it is called on, so each check works on a copy and t keeps its blanks.
    EXPECT_EQ(U(CString(t).Trim()), u"value");
    EXPECT_EQ(U(CString(t).TrimLeft()), u"value \r\n");
    EXPECT_EQ(U(CString(t).TrimRight()), u" \t value");
    EXPECT_EQ(U(CString(u"xxaxx").Trim(u'x')), u"a");
    EXPECT_EQ(U(CString(u"xxaxx").TrimLeft(u'x')), u"axx");
    // The argument is a set of characters to strip, not a sequence, so their order in the text
    // does not matter.
    EXPECT_EQ(U(CString(u"<[a]>").Trim(u"<>[]")), u"a");
    EXPECT_EQ(U(CString(u"<[a]>").TrimRight(u"<>[]")), u"<[a");
    EXPECT_EQ(U(CString(u"   ").Trim()), u"");
    EXPECT_STREQ(CStringA("  a b  ").Trim(), "a b");
}

TEST(String, FormatAndBuffers) {
    CString s;
    s.Format(u"%d %u %ld %lu %s %ls %hs", -1, 2u, static_cast<LONG>(-3), static_cast<DWORD>(4), u"w", u"l", "n");
    EXPECT_EQ(U(s), u"-1 2 -3 4 w l n");
    // The star takes its width, 4, from the arguments and pads 7 to 0007. The width in %4.6lf is a
    // minimum, so the eight characters of 0.500000 are not cut.
    s.Format(u"%02u:%03u %02X %0.3f %.1f %4.6lf %0*d %I64d %lld %%", 5u, 7u, 255u, 1.5, 2.26, 0.5, 4, 7,
             static_cast<__int64>(-8000000000LL), 9LL);
    EXPECT_EQ(U(s), u"05:007 FF 1.500 2.3 0.500000 0007 -8000000000 9 %");
    s.Format(u"[%s]", s.Left(2).GetString());
    EXPECT_EQ(U(s), u"[05]");
    s.AppendFormat(u"+%c", u'x');
    EXPECT_EQ(U(s), u"[05]+x");
    CStringA a;
    // In the narrow class %S takes a wide string and converts it, here to the byte 0x80.
    a.Format("%s/%S/%ld", "n", u"\u20AC", static_cast<LONG>(-1));
    EXPECT_STREQ(a, "n/\x80/-1");
    std::u16string longText(3000, u'z');
    s.Format(u"%s", longText.c_str());
    EXPECT_EQ(s.GetLength(), 3000);

    CString b;
    LPWSTR p = b.GetBuffer(512);
    wcscpy(p, u"from a call");
    b.ReleaseBuffer();
    EXPECT_EQ(U(b), u"from a call");
    p = b.GetBuffer(4);  // never smaller than the text
    EXPECT_EQ(std::u16string(p), u"from a call");
    p[4] = 0;
    // Without a length, ReleaseBuffer measures up to the null just written at index 4.
    b.ReleaseBuffer();
    EXPECT_EQ(U(b), u"from");
    p = b.GetBufferSetLength(3);
    p[0] = u'X';
    b.ReleaseBuffer();
    EXPECT_EQ(U(b), u"Xro");
    p = b.GetBuffer(10);
    wcscpy(p, u"abcdefgh");
    // An explicit length wins over the terminator: eight characters were written and two are kept.
    b.ReleaseBuffer(2);
    EXPECT_EQ(U(b), u"ab");
    b.ReleaseBuffer(50);
    EXPECT_EQ(U(b), u"ab");
    b.Truncate(1);
    EXPECT_EQ(U(b), u"a");
    EXPECT_EQ(b.LockBuffer()[0], u'a');
    b.UnlockBuffer();
}

TEST(String, LoadsFromTheResourceModule) {
    HINSTANCE module = ResourceModuleHandle(u"StringTestModule");
    const ResourceString table[] = {{101, u"Tracks: %d"}, {102, u"\u20AC caf\u00E9"}};
    ASSERT_TRUE(ResourceRegisterStrings(module, table, 2));
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);

    CString s = u"keep";
    // A missing id returns FALSE and leaves the old text in place.
    EXPECT_FALSE(s.LoadString(999));
    EXPECT_EQ(U(s), u"keep");
    EXPECT_TRUE(s.LoadString(102));
    EXPECT_EQ(U(s), u"\u20AC caf\u00E9");
    CStringA a;
    EXPECT_TRUE(a.LoadString(module, 102));
    EXPECT_STREQ(a, "\x80 caf\xE9");
    // An unsigned first argument is a string id: entry 101 is loaded and serves as the format.
    s.Format(101u, 16);
    EXPECT_EQ(U(s), u"Tracks: 16");
    // A small integer passed as a pointer is taken as a string id, not as an address.
    CString byId(reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(102)));
    EXPECT_EQ(U(byId), u"\u20AC caf\u00E9");

    AfxSetResourceHandle(previous);
}
