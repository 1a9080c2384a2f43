/*
 * Feeds literal text to the wide and narrow scanf functions and checks two things: the returned
 * count of stored fields (or EOF), then the stored values. Variables such as a, b, c and w are
 * reused from call to call, so each value check belongs to the scan just above it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/win/Text.h"

TEST(TextScan, ConversionsSizesAndCounts) {
    int a = 0, b = 0;
    unsigned x = 0;
    EXPECT_EQ(swscanf(u"12 -7 ff", u"%d %d %x", &a, &b, &x), 3);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(x, 0xFFu);

    double d = 0;
    float f = 0;
    EXPECT_EQ(swscanf(u" -3.5e1 0.25", u"%lf %f", &d, &f), 2);
    EXPECT_DOUBLE_EQ(d, -35.0);
    EXPECT_FLOAT_EQ(f, 0.25f);

    __int64 big = 0;
    EXPECT_EQ(swscanf(u"9000000000 + 12", u"%I64d + %d", &big, &a), 2);
    EXPECT_EQ(big, 9000000000LL);
    EXPECT_EQ(a, 12);

    // %ld stores 32 bits, as on Windows.
    struct {
        LONG value;
        LONG guard;
    } l = {0, 0x5A5A5A5A};
    EXPECT_EQ(swscanf(u"-1", u"%ld", &l.value), 1);
    EXPECT_EQ(l.value, -1);
    EXPECT_EQ(l.guard, 0x5A5A5A5A);
    // %hd keeps the low 16 bits: 70000 - 65536 = 4464.
    short h = 0;
    EXPECT_EQ(swscanf(u"70000", u"%hd", &h), 1);
    EXPECT_EQ(h, 4464);

    // Input that ends before the first conversion gives EOF; a character that does not fit, as in
    // "abc", gives 0.
    EXPECT_EQ(swscanf(u"", u"%d", &a), EOF);
    EXPECT_EQ(swscanf(u"   ", u"%d", &a), EOF);
    EXPECT_EQ(swscanf(u"abc", u"%d", &a), 0);
    EXPECT_EQ(swscanf(u"1,2", u"%d;%d", &a, &b), 1);
    EXPECT_EQ(swscanf(u"7", u"%d %d", &a, &b), 1);
    EXPECT_EQ(swscanf(u"12345", u"%2d%3d", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 345);
    // %i takes the base from the prefix: 0x1f is hex 31, 017 is octal 15, 9 is decimal.
    EXPECT_EQ(swscanf(u"0x1f 017 9", u"%i %i %i", &a, &b, &x), 3);
    EXPECT_EQ(a, 31);
    EXPECT_EQ(b, 15);
    EXPECT_EQ(x, 9u);
    int n = 0;
    // Neither %*s nor %n counts towards the result; %n stores the 8 characters read so far.
    EXPECT_EQ(swscanf(u"5 skip 6", u"%d %*s %d%n", &a, &b, &n), 2);
    EXPECT_EQ(b, 6);
    EXPECT_EQ(n, 8);
    EXPECT_EQ(swscanf(u"50%", u"%d%%", &a), 1);
}

TEST(TextScan, TextFields) {
    WCHAR w[16] = {};
    char c[16] = {};
    EXPECT_EQ(swscanf(u"name=val rest", u"name=%s %hs", w, c), 2);
    EXPECT_EQ(std::u16string(w), u"val");
    EXPECT_STREQ(c, "rest");
    WCHAR c1 = 0, c2 = 0;
    EXPECT_EQ(swscanf(u"xy", u"%c%c", &c1, &c2), 2);
    EXPECT_EQ(c1, u'x');
    EXPECT_EQ(c2, u'y');
    int v = 0;
    // The euro sign narrows to one byte, 0x80 in code page 1252.
    EXPECT_EQ(swscanf(u"\u20AC5", u"%hc%d", &c[0], &v), 2);
    EXPECT_EQ(c[0], '\x80');
    EXPECT_EQ(v, 5);

    EXPECT_EQ(sscanf_s("abc 12", "%s %d", c, static_cast<unsigned>(sizeof c), &v), 2);
    EXPECT_STREQ(c, "abc");
    EXPECT_EQ(v, 12);
    char small[3] = "zz";
    EXPECT_EQ(sscanf_s("abcdef", "%s", small, 3u), 0);  // too long: emptied, nothing assigned
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(sscanf_s("\xE9t\xE9", "%S", w, 16u), 1);
    EXPECT_EQ(std::u16string(w), u"\u00E9t\u00E9");
    LONG l = 0;
    __int64 i64 = 0;
    EXPECT_EQ(sscanf_s("-5 -6", "%ld %I64d", &l, &i64), 2);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(i64, -6);
    // "ab" needs three elements with its terminator, so a size of 2 fails the field.
    EXPECT_EQ(swscanf_s(u"ab", u"%s", w, 2u), 0);
}
