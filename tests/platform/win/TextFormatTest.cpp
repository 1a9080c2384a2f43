/*
 * Checks that the printf family formats as Windows does, in wide and narrow form. W and N format
 * into a fixed buffer and return the text, so most tests compare whole strings; AppendW does the
 * same for the appending form. The last test calls the entry points directly on small buffers,
 * because they differ in terminator, return value and what is left behind when the text is too
 * long.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <string>

#include "platform/win/Text.h"

namespace {

// The text must fit 512 units with its terminator. Arguments pass through the variable list
// unconverted, so their types must be the ones the format reads.
std::u16string W(const WCHAR* format, ...) {
    WCHAR buffer[512];
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, 512, format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    return buffer;
}

std::string N(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsprintf_s(buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    return buffer;
}

// Adds to what out already holds, since AppendFormatWideV does not clear it.
void AppendW(std::u16string& out, const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatWideV(out, format, args);
    va_end(args);
}

}  // namespace

TEST(TextFormat, StringAndCharacterArgumentsFollowTheWindowsMeanings) {
    // %s means the width of the function's own format, so wide here and narrow in N, and %S means
    // the other one. %hs is narrow and %ls and %ws are wide in both.
    EXPECT_EQ(W(u"%s|%ls|%ws|%hs|%S", u"w1", u"w2", u"w3", "n1", "n2"), u"w1|w2|w3|n1|n2");
    EXPECT_EQ(W(u"%c%C%lc%hc%wc", u'\u00E9', 'A', u'\u00DF', 'b', u'\u20AC'), u"\u00E9A\u00DFb\u20AC");
    EXPECT_EQ(W(u"%hs", "\x80\xE9\x9F"), u"\u20AC\u00E9\u0178");  // through code page 1252
    // A null string prints as (null), and a precision cuts that text like any other, here to its
    // first 3 characters.
    EXPECT_EQ(W(u"[%s][%.3hs][%S]", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr),
                static_cast<const char*>(nullptr)),
              u"[(null)][(nu][(null)]");
    EXPECT_EQ(W(u"[%6s][%-6s][%.2s][%.2hs]", u"abc", u"abc", u"abc", "xyz"), u"[   abc][abc   ][ab][xy]");

    EXPECT_EQ(N("%s|%hs|%S|%ls|%ws", "a", "b", u"c", u"d", u"e"), "a|b|c|d|e");
    EXPECT_EQ(N("%S|%C%c|%lc", u"\u20AC\u00E9", u'\u20AC', 'x', u'\u0178'), "\x80\xE9|\x80x|\x9F");
    EXPECT_EQ(N("%S", u"a\u4E2Db"), "a?b");  // not in 1252
    EXPECT_EQ(N("[%.1S][%5S][%s]", u"\u20AC\u00E9", u"ab", static_cast<const char*>(nullptr)), "[\x80][   ab][(null)]");
}

TEST(TextFormat, IntegerSizesAreThoseOfWindows) {
    // LONG and DWORD have 32 bits, so %ld and %lu must read 32 bits, although long has 64 on
    // 64-bit Linux.
    EXPECT_EQ(W(u"%ld %lu %lx %li", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u),
                static_cast<DWORD>(0xDEADBEEF), static_cast<LONG>(INT32_MIN)),
              u"-5 4000000000 deadbeef -2147483648");
    EXPECT_EQ(W(u"%I64d %I64u %I64X %lld %llu", static_cast<__int64>(-9000000000LL), UINT64_MAX,
                static_cast<ULONGLONG>(0x123456789ABCull), 1234567890123LL, 1ull << 63),
              u"-9000000000 18446744073709551615 123456789ABC 1234567890123 9223372036854775808");
    // Values are cut to the size named: 70000 - 65536 is 4464, 300 - 256 is 44, and 0x12345 keeps
    // its low 16 bits.
    EXPECT_EQ(W(u"%hd %hu %hhd %hx %I32d", 70000, 70000, 300, 0x12345, -3), u"4464 4464 44 2345 -3");
    EXPECT_EQ(W(u"%Id %Iu %zd %zu %Ix", static_cast<intptr_t>(-1), SIZE_MAX, static_cast<ptrdiff_t>(-2),
                static_cast<size_t>(1) << 40, static_cast<uintptr_t>(0xABCDEF012345ull)),
              u"-1 18446744073709551615 -2 1099511627776 abcdef012345");
    EXPECT_EQ(N("%ld %I64d %u %d", static_cast<LONG>(-1), static_cast<__int64>(1) << 40, 3000000000u, INT32_MIN),
              "-1 1099511627776 3000000000 -2147483648");
    // A 32-bit %ld followed by another argument: nothing is skipped.
    EXPECT_EQ(N("%ld,%d", static_cast<LONG>(7), 8), "7,8");
}

TEST(TextFormat, FlagsWidthsAndPrecisions) {
    EXPECT_EQ(W(u"[%5d][%-5d][%05d][%+d][% d][%.3d][%8.3d][%-+6d]", 42, 42, 42, 42, 42, 7, -7, 3),
              u"[   42][42   ][00042][+42][ 42][007][    -007][+3    ]");
    // A negative width taken from the arguments means left-aligned, so -4 with 9 prints the digit
    // and three blanks.
    EXPECT_EQ(W(u"[%*d][%-*d][%.*f][%*.*s][%*d]", 6, 1, 4, 2, 2, 3.14159, 5, 2, u"abcdef", -4, 9),
              u"[     1][2   ][3.14][   ab][9   ]");
    // The # prefix is left out for a value of 0.
    EXPECT_EQ(W(u"%#x %#X %#o %#x %x %o", 255, 255, 8, 0, 0, 8), u"0xff 0XFF 010 0 0 10");
    // Zero with precision 0 prints no digits. A precision or a minus sign switches off zero
    // padding, and the 0x prefix counts towards the width of 6.
    EXPECT_EQ(W(u"[%.0d][%.0u][%05.2d][%-05d][%+05d][%#06x]", 0, 0u, 3, 4, 5, 10), u"[][][   03][4    ][+0005][0x000a]");
    EXPECT_EQ(W(u"%02u:%03u:%02X:%0*d", 5u, 7u, 10u, 5, 42), u"05:007:0A:00042");
    EXPECT_EQ(W(u"100%%"), u"100%");
    // The 0 flag pads strings with zeros too, where glibc's printf uses blanks.
    EXPECT_EQ(W(u"[%05s][%-3c]", u"ab", u'x'), u"[000ab][x  ]");
    // Pointers print as 16 upper-case digits without a prefix; a greater width adds blanks.
    EXPECT_EQ(W(u"%p", reinterpret_cast<void*>(0x1234ABCDull)), u"000000001234ABCD");
    EXPECT_EQ(W(u"[%20p]", reinterpret_cast<void*>(0xFFull)), u"[    00000000000000FF]");
}

TEST(TextFormat, FloatingConversionsUseWindowsExponents) {
    // Exponents have at least three digits, where glibc writes two.
    EXPECT_EQ(W(u"%e|%E|%.2e|%e|%e", 1.0, 12345.678, -0.000123, 1e100, 1e-300),
              u"1.000000e+000|1.234568E+004|-1.23e-004|1.000000e+100|1.000000e-300");
    EXPECT_EQ(W(u"%g|%g|%g|%G|%g|%#g", 0.0001, 1e20, 123456789.0, 1e-5, 100.0, 1.0),
              u"0.0001|1e+020|1.23457e+008|1E-005|100|1.00000");
    // 1.005 prints as 1.00 because the nearest double lies just below it. With # the decimal point
    // stays even when no decimals follow.
    EXPECT_EQ(W(u"%f|%.1f|%08.3f|%4.6lf|%+.2f|%10.4f|%-8.2f|%.0f|%#.0f", 3.14159265, 2.26, -3.5, 1.5, 0.0, M_PI,
                1.005, 2.75, 3.0),
              u"3.141593|2.3|-003.500|1.500000|+0.00|    3.1416|1.00    |3|3.");
    EXPECT_EQ(W(u"%012.3e|%+e|% E", -1234.56, 0.5, 2.0), u"-01.235e+003|+5.000000e-001| 2.000000E+000");
    // Without a precision all 13 hexadecimal digits of a double's fraction are written. The L
    // modifier still reads a plain double, as long double is no wider on Windows.
    EXPECT_EQ(W(u"%a|%.2A|%La", 1.0, 0.5, 2.0), u"0x1.0000000000000p+0|0X1.00P-1|0x1.0000000000000p+1");
    // Our choice for the non-finite values: the C99 words, padded with blanks even under '0'.
    EXPECT_EQ(W(u"%f|%f|%E|%08f|%-6f|%+f", INFINITY, -INFINITY, NAN, INFINITY, INFINITY, INFINITY),
              u"inf|-inf|NAN|     inf|inf   |+inf");
    EXPECT_EQ(N("%e|%.3f|%g", 0.0, 2.0 / 3.0, 1e-10), "0.000000e+000|0.667|1e-010");
    // One digit, the point and 40 decimals: the precision is not capped.
    EXPECT_EQ(W(u"%.40f", 1.0).size(), 42u);
}

TEST(TextFormat, TextsOfTheProgram) {
    EXPECT_EQ(W(u"%hs(%d)['%ls']: Assertion '%hs' failed.\r\n", "seq.cpp", 42, u"AudioEngine", "x > 0"),
              u"seq.cpp(42)['AudioEngine']: Assertion 'x > 0' failed.\r\n");
    EXPECT_EQ(W(u"%s Took %.8f Sec\n", u"CTrackView::OnToggleFolder", 0.5),
              u"CTrackView::OnToggleFolder Took 0.50000000 Sec\n");
    EXPECT_EQ(W(u"%I64d + %d", static_cast<__int64>(-5000000000LL), 12), u"-5000000000 + 12");
}

TEST(TextFormat, BufferSemanticsOfEachEntryPoint) {
    WCHAR w[8];
    char c[8];
    // The filler marks what a call did not write, so a missing terminator or a write past the
    // limit shows.
    auto fillW = [&] { std::fill(std::begin(w), std::end(w), u'#'); };
    auto fillC = [&] { std::fill(std::begin(c), std::end(c), '#'); };

    // _snwprintf: no terminator when the text fills the count exactly, -1 when longer.
    fillW();
    EXPECT_EQ(_snwprintf(w, 6, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(w), u"12345");
    fillW();
    // The text fills the count of 5 exactly, so no terminator is written and the sixth unit is
    // still the filler. The result is compared with an explicit length for that reason.
    EXPECT_EQ(_snwprintf(w, 5, u"%d", 12345), 5);
    EXPECT_EQ(std::u16string(w, 6), u"12345#");
    fillW();
    EXPECT_EQ(_snwprintf(w, 3, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(w, 4), u"123#");
    fillC();
    EXPECT_EQ(_snprintf(c, 3, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(c, 4), "abc#");
    // With no buffer and a size of 0 the call returns the length needed.
    EXPECT_EQ(_snprintf(nullptr, 0, "%d", 123456), 6);

    // swprintf: always terminated, -1 when cut.
    fillW();
    EXPECT_EQ(swprintf(w, 3, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(w), u"12");
    // This form takes the size from the array's type, so it does not work on a bare pointer.
    EXPECT_EQ(swprintf(w, u"%d-%d", 1, 2), 3);  // array form
    EXPECT_EQ(std::u16string(w), u"1-2");

    // The _s forms empty the buffer when the text does not fit.
    fillC();
    EXPECT_EQ(sprintf_s(c, 4, "%d", 12345), -1);
    EXPECT_EQ(c[0], '\0');
    EXPECT_EQ(sprintf_s(c, "%d", 123), 3);
    EXPECT_STREQ(c, "123");
    fillW();
    EXPECT_EQ(swprintf_s(w, 8, u"%s", u"too long text"), -1);
    EXPECT_EQ(w[0], 0);

    // wsprintf stops at 1023 characters.
    std::u16string big(2000, u'x');
    // wsprintf is given no size, so the buffer itself must hold the 1023 characters and the
    // terminator.
    WCHAR large[1100];
    EXPECT_EQ(wsprintfW(large, u"%s", big.c_str()), 1023);
    EXPECT_EQ(wcslen(large), 1023u);
    char largeA[1100];
    EXPECT_EQ(wsprintfA(largeA, "%d %S", 7, u"x"), 3);
    EXPECT_STREQ(largeA, "7 x");

    // The _sc forms write nothing and return the length, without a terminator: "123-ab" is 6.
    EXPECT_EQ(_scwprintf(u"%d-%s", 123, u"ab"), 6);
    EXPECT_EQ(_scprintf("%I64d", static_cast<__int64>(-1)), 2);

    std::u16string out = u"n=";
    AppendW(out, u"%d/%hs", 4, "x");
    EXPECT_EQ(out, u"n=4/x");
}
