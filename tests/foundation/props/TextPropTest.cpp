/*
 * Exercises the text properties along their two input routes, Parse for typed text and SetVariant
 * for variants, and checks what is stored and what is shown. A refused input has to leave the
 * former content in place. Lyrics store a line feed but show a pilcrow; hex and sysx properties
 * turn typed digits into bytes, and sysx also completes the frame of F0 and F7. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/props/PropHexText.h"
#include "foundation/props/PropText.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::BstrText;
using proptest::Text;
using proptest::Utf8;
using proptest::Var;

TEST(TextProps, TextAndLyric) {
    struct Case {
        bool lyric;
        const char16_t* text;
        bool ok;
        const char16_t* stored;
        const char16_t* shown;
    };
    // Both kinds are made with the limit 4, which counts characters: abcd fits, abcde is refused
    // and leaves the starting text old. A pilcrow typed into a lyric is stored as a line feed.
    const Case cases[] = {
        {false, u"abcd", true, u"abcd", u"abcd"},
        {false, u"abcde", false, u"old", u"old"},
        {false, u"", true, u"", u""},
        {false, u"\u00E9\u00B6", true, u"\u00E9\u00B6", u"\u00E9\u00B6"},  // no pilcrow rule in plain text
        {true, u"a\u00B6b", true, u"a\nb", u"a\u00B6b"},
        {true, u"a\nbc", true, u"a\nbc", u"a\u00B6bc"},
        {true, u"abcde", false, u"old", u"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        std::unique_ptr<CPropTextBase> p;
        if (c.lyric)
            p.reset(new CPropLyric(u"old", 4));
        else
            p.reset(new CPropText(u"old", 4));
        EXPECT_EQ(p->Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(std::u16string(p->GetText()), c.stored);
        EXPECT_EQ(Text(*p), c.shown);
    }
    CPropLyric lyric(u"la\nla", 10);
    VARIANT v;
    lyric.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(BstrText(v), u"la\nla");  // the stored text, not the shown one
    VariantClear(&v);
}

// SetVariant stores five characters despite the limit of 4, where Parse refuses the same text.
// Numbers are converted to text first, so 42 arrives as its two digits.
TEST(TextProps, TextVariantSkipsTheLengthTest) {
    CPropText p(u"old", 4);
    std::unique_ptr<Var> s(Var::Str(u"abcde"));
    EXPECT_TRUE(p.SetVariant(s->v));
    EXPECT_EQ(Text(p), u"abcde");
    std::unique_ptr<Var> n(Var::I4(42));
    EXPECT_TRUE(p.SetVariant(n->v));
    EXPECT_EQ(Text(p), u"42");
    std::unique_ptr<Var> null(Var::Null());
    EXPECT_FALSE(p.SetVariant(null->v));  // nothing to convert
    EXPECT_EQ(Text(p), u"42");
}

namespace {

// Copies exactly GetCount bytes, so comparing the vectors checks the length as well as the
// content.
std::vector<BYTE> Bytes(const CPropHexText& p) {
    return std::vector<BYTE>(p.GetBytes(), p.GetBytes() + p.GetCount());
}

}  // namespace

TEST(TextProps, HexAndSysx) {
    struct Case {
        bool sysx;
        std::u16string text;
        bool ok;
        std::vector<BYTE> bytes;
        const char16_t* shown;
    };
    // Starting content of every property in the table; a refused row must still show 01 02.
    const std::vector<BYTE> old = {0x01, 0x02};
    // Sysx adds the missing ends: F7 alone gains F0 in front and no second F7, while a further F0
    // or F7 inside the message gets it refused.
    const Case cases[] = {
        {false, u"f0 7e 7f", true, {0xF0, 0x7E, 0x7F}, u"F0 7E 7F"},
        {false, u"123", true, {0x23}, u"23"},  // a long run keeps its last two digits
        {false, u"  0a\t0B  ", true, {0x0A, 0x0B}, u"0A 0B"},
        {false, u"", true, {}, u""},
        {false, u"f0,7e", false, old, u"01 02"},
        {false, u"g", false, old, u"01 02"},
        {false, u"0\u00E9", false, old, u"01 02"},
        {true, u"41 10 42", true, {0xF0, 0x41, 0x10, 0x42, 0xF7}, u"F0 41 10 42 F7"},
        {true, u"F0 41 F7", true, {0xF0, 0x41, 0xF7}, u"F0 41 F7"},
        {true, u"F0 41 F7 F7", false, old, u"01 02"},
        {true, u"F0 F0 41 F7", false, old, u"01 02"},
        {true, u"41 F0 42", false, old, u"01 02"},  // the supplied F0 counts
        {true, u"", true, {}, u""},
        {true, u"F7", true, {0xF0, 0xF7}, u"F0 F7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.sysx ? "sysx '" : "hex '") + Utf8(c.text.c_str()) + "'");
        std::unique_ptr<CPropHexText> p(c.sysx ? new CPropSysx(2, old.data()) : new CPropHexText(2, old.data()));
        EXPECT_EQ(p->Parse(c.text.c_str()) != FALSE, c.ok);
        EXPECT_EQ(Bytes(*p), c.bytes);
        EXPECT_EQ(Text(*p), c.shown);
    }
}

// Parse stops at 255 bytes and still reports success, although 300 were typed. The constructor
// goes one further, to 256.
TEST(TextProps, HexTakesAtMost255Bytes) {
    std::u16string text;
    for (int i = 0; i < 300; ++i) text += u"11 ";
    CPropHexText hex(0, nullptr);
    ASSERT_TRUE(hex.Parse(text.c_str()));
    EXPECT_EQ(hex.GetCount(), 255u);

    // 255 message bytes leave no room for the closing F7.
    std::u16string sysx = u"F0";
    for (int i = 0; i < 300; ++i) sysx += u" 11";
    CPropSysx message(0, nullptr);
    EXPECT_FALSE(message.Parse(sysx.c_str()));
    EXPECT_EQ(message.GetCount(), 0u);

    std::vector<BYTE> full(300, 0x55);
    CPropHexText big(300, full.data());  // cut to the buffer
    EXPECT_EQ(big.GetCount(), 256u);
    // A null source with a count gives that many zero bytes and replaces the 256 held before.
    big.SetBytes(nullptr, 3);
    EXPECT_EQ(Bytes(big), (std::vector<BYTE>{0, 0, 0}));
}

// The result of SetVariant is that of parsing the text: zz holds no hex digits, so it is refused
// and 01 FF stays.
TEST(TextProps, HexVariantReportsTheParse) {
    CPropHexText hex(0, nullptr);
    std::unique_ptr<Var> good(Var::Str(u"01 ff"));
    EXPECT_TRUE(hex.SetVariant(good->v));
    EXPECT_EQ(Text(hex), u"01 FF");
    std::unique_ptr<Var> bad(Var::Str(u"zz"));
    EXPECT_FALSE(hex.SetVariant(bad->v));
    EXPECT_EQ(Text(hex), u"01 FF");
    VARIANT v;
    hex.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(BstrText(v), u"01 FF");
    VariantClear(&v);
}
