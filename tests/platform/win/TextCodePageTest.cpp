/*
 * Checks the conversions between code pages, UTF-8 and UTF-16, both through the Win32 calls and
 * through the layer's own helpers. Expected values are written out by hand, with glibc's iconv as
 * a second source for code page 1252 and for UTF-8. CP_ACP stands for a code page that can be set
 * and that the tests share. They count on 1252, so a test that changes it does so through a guard
 * that puts 1252 back.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "platform/win/Errors.h"
#include "platform/win/Text.h"

namespace {

// The length is passed explicitly, so no terminator is converted or counted. A failed call gives
// an empty string, and so does a text of more than 64 units.
std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    WCHAR out[64] = {};
    int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out, 64);
    return std::u16string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

// used and def go straight to the call. def must stay null with CP_UTF8, which refuses a default
// character.
std::string ToBytes(UINT cp, const std::u16string& text, BOOL* used = nullptr, LPCSTR def = nullptr) {
    char out[64] = {};
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out, 64, def, used);
    return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}

// glibc's decoding of one byte of a code page, or 0 when it has none.
WCHAR IconvByte(const char* name, unsigned char byte) {
    // Naming the byte order keeps iconv from writing a byte order mark in front of the character.
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // Exactly one UTF-16 unit is wanted, so 2 of the 4 output bytes must be left over. The low
    // byte comes first: 0x80 in CP1252 gives AC 20, which is put together as 0x20AC.
    return r == static_cast<size_t>(-1) || ol != 2 ? 0 : static_cast<WCHAR>(out[0] | out[1] << 8);
}

// Sets the ANSI code page for a scope. The destructor goes back to 1252, not to the page that was
// set before, and does so even when an ASSERT leaves the test early.
struct AnsiCodePage {
    explicit AnsiCodePage(UINT cp) { EXPECT_TRUE(SetAnsiCodePage(cp)); }
    ~AnsiCodePage() { SetAnsiCodePage(1252); }
};

}  // namespace

TEST(TextCodePage, Windows1252EveryHighByteBothWays) {
    // 0x80..0x9F by hand from the code page chart; the five holes are the C1 controls.
    const WCHAR expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    EXPECT_EQ(GetACP(), 1252u);
    for (int b = 0x80; b < 0x100; ++b) {
        std::string byte(1, static_cast<char>(b));
        // From 0xA0 up the byte is its own code point, as in Latin-1. Below that the table
        // decides: 0x85 is entry 5, 0x2026.
        WCHAR want = b < 0xA0 ? expected[b - 0x80] : static_cast<WCHAR>(b);
        EXPECT_EQ(ToWide(CP_ACP, byte, MB_ERR_INVALID_CHARS), std::u16string(1, want)) << b;
        WCHAR glibc = IconvByte("CP1252", static_cast<unsigned char>(b));
        // Where glibc has no mapping IconvByte gives 0, and the byte is checked against the table
        // alone.
        if (glibc) {
            EXPECT_EQ(glibc, want) << b;
        }
        // Starts as TRUE so that the check below fails unless the call clears it.
        BOOL used = TRUE;
        EXPECT_EQ(ToBytes(1252, std::u16string(1, want), &used), byte) << b;
        EXPECT_FALSE(used);
    }
}

TEST(TextCodePage, SizesTerminatorsAndErrors) {
    WCHAR w[8];
    // A length of -1 means up to and including the terminator, so "abc" counts 4. An output size
    // of 0 only asks for the room needed.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 4), 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, w, 8), 3);  // no terminator counted
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A length of 0 is an error and not an empty text, so callers have to handle empty strings
    // themselves.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "abc", 3, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    char c[8];
    // The euro sign is a single byte in 1252, so with the x and the terminator 3 bytes are needed;
    // the buffer of 2 further down is too small.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACx", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACx", -1, c, 3, nullptr, nullptr), 3);
    EXPECT_STREQ(c, "\x80x");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20ACx", -1, c, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, c, 8, "?", nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A flag that does not go with UTF-8 has its own error code, unlike the unsuitable default
    // character above.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    // Unmappable characters take the default character and raise the flag.
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(CP_ACP, u"a\u4E2Db", &used), "a?b");
    EXPECT_TRUE(used);
    EXPECT_EQ(ToBytes(CP_ACP, u"a\u0100\U0001F600b", &used, "*"), "a**b");  // a pair is one character
    EXPECT_EQ(ToBytes(CP_OEMCP, u"\u00E9\u2591"), "\x82\xB0");  // code page 437
}

TEST(TextCodePage, Utf8SurrogatesAndIllFormedInput) {
    // One character of each UTF-8 length from 1 to 4 bytes. The last is a surrogate pair, so 5
    // units become 10 bytes, and back.
    EXPECT_EQ(ToBytes(CP_UTF8, u"A\u00E9\u20AC\U0001F600"), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(ToWide(CP_UTF8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"A\u00E9\u20AC\U0001F600");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\U0001F600", 2, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, nullptr, 0), 2);

    // Lone surrogates become U+FFFD unless the caller asks for an error.
    EXPECT_EQ(ToBytes(CP_UTF8, u"\xD800x"), "\xEF\xBF\xBDx");
    char c[8];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDC00", 1, c, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    // Each maximal ill-formed part gives one U+FFFD.
    EXPECT_EQ(ToWide(CP_UTF8, "\xC3\x28"), u"\uFFFD(");
    EXPECT_EQ(ToWide(CP_UTF8, "\xC0\xAF"), u"\uFFFD\uFFFD");
    // After E0 the next byte must be at least A0, so 80 does not belong to it. No two bytes form a
    // valid beginning, and each is replaced alone.
    EXPECT_EQ(ToWide(CP_UTF8, "\xE0\x80\xAF"), u"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(ToWide(CP_UTF8, "\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
    // E2 82 is a valid beginning that is cut short, so both bytes together give one U+FFFD.
    EXPECT_EQ(ToWide(CP_UTF8, "x\xE2\x82"), u"x\uFFFD");
    EXPECT_EQ(ToWide(CP_UTF8, "\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");  // above U+10FFFF
    WCHAR w[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\x28", 2, w, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    EXPECT_EQ(Utf16ToUtf8(u"F\u00FCr \U0001D11E"), "F\xC3\xBCr \xF0\x9D\x84\x9E");
    EXPECT_EQ(Utf8ToUtf16("F\xC3\xBCr \xF0\x9D\x84\x9E"), u"F\u00FCr \U0001D11E");
    EXPECT_EQ(AnsiToUtf16("\x80\xFF"), u"\u20AC\u00FF");
    EXPECT_EQ(Utf16ToAnsi(u"\u20AC\u00FF\u4E2D"), "\x80\xFF?");
}

TEST(TextCodePage, ShiftJisAsTheAnsiCodePage) {
    // An unknown code page is refused and the current one stays in force.
    EXPECT_FALSE(SetAnsiCodePage(4242));
    EXPECT_EQ(GetACP(), 1252u);
    AnsiCodePage japanese(932);
    EXPECT_EQ(GetACP(), 932u);
    // The OEM code page follows the ANSI one here, where the box-drawing check above got 437 under
    // 1252.
    EXPECT_EQ(GetOEMCP(), 932u);
    const std::string nihon = "\x93\xFA\x96\x7B";  // two kanji
    // One-byte and two-byte characters mixed: 9 bytes become 6 units. B1 is a half-width katakana,
    // a high byte that stands alone and is no lead byte.
    EXPECT_EQ(ToWide(CP_ACP, "a\x82\xA0\\\xB1" + nihon), u"a\u3042\\\uFF71\u65E5\u672C");
    EXPECT_EQ(ToBytes(CP_ACP, u"a\u3042\\\uFF71\u65E5\u672C"), "a\x82\xA0\\\xB1" + nihon);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nihon.c_str(), -1, nullptr, 0), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u65E5", 1, nullptr, 0, nullptr, nullptr), 2);
    char c[2];
    // The text needs 3 bytes. With room for 2 the call fails and does not report half a kanji as
    // success.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a\u65E5", 2, c, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(IsDBCSLeadByte(0x82));
    EXPECT_FALSE(IsDBCSLeadByte('a'));

    // Characters with several codes take the one the system writes.
    EXPECT_EQ(ToBytes(932, u"\u2252\u2235\u2170\uFFE2"), "\x81\xE0\x81\xE6\xFA\x40\x81\xCA");
    // Reading accepts the other codes too: EE EF gives U+2170, which is written as FA 40, and 87
    // 90 gives U+2252, written as 81 E0. Bytes converted to wide and back can therefore differ
    // from the original.
    EXPECT_EQ(ToWide(932, "\xEE\xEF\x87\x90"), u"\u2170\u2252");

    // A lead byte without its trail byte.
    EXPECT_EQ(ToWide(CP_ACP, "a\x82"), u"a\u30FB");
    WCHAR w[4];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x82", 2, w, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    BOOL used = FALSE;
    EXPECT_EQ(ToBytes(CP_ACP, u"\u00E9", &used), "?");
    EXPECT_TRUE(used);
    EXPECT_EQ(AnsiToUtf16(nihon), u"\u65E5\u672C");

    // Narrow formatting and case mapping leave double-byte characters whole.
    char buf[16];
    // The precision of %S counts bytes here. The second kanji would need bytes 3 and 4, so with a
    // limit of 3 only the first is written: 2 bytes, the bar and 2 more make 5.
    EXPECT_EQ(sprintf_s(buf, "%.3S|%hs", u"\u65E5\u672C", "\x82\x61"), 5);
    EXPECT_STREQ(buf, "\x93\xFA|\x82\x61");
    // The trail byte 0x61 is also the code of 'a'. Mapping byte by byte would make it 0x41 and so
    // turn the character into another one.
    char mixed[] = "a\x82\x61z";
    EXPECT_STREQ(_strupr(mixed), "A\x82\x61Z");
}

namespace {

// The layer's one codec, checked sequence by sequence against glibc's UTF-8 decoder: what iconv
// refuses, DecodeUtf8At refuses, and what it takes decodes to the same code point.
TEST(TextCodePage, OneUtf8CodecAgreesWithIconv) {
    // The first five are well formed, up to U+10FFFF. The rest are overlong forms, an encoded
    // surrogate, values out of range, a stray continuation byte, cut sequences and a byte UTF-8
    // never uses.
    const std::string samples[] = {"A", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB5", "\xF4\x8F\xBF\xBF",
                                   "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
                                   "\x80", "\xC3", "\xE2\x82", "\xFF"};
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (const std::string& s : samples) {
        SCOPED_TRACE(testing::PrintToString(s));
        char32_t cp = 0;
        size_t bad = 0;
        // The result is the number of bytes taken, or 0 for a refusal, in which case bad holds the
        // length of the ill-formed part.
        size_t n = talvo::win::DecodeUtf8At(s, 0, &cp, &bad);
        std::string in = s;
        char* ip = in.data();
        size_t il = in.size();
        unsigned char out[8] = {};
        char* op = reinterpret_cast<char*>(out);
        size_t ol = sizeof out;
        // Puts the shared converter back in its initial state, so a refused sample cannot affect
        // the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        bool iconvTakes = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
        EXPECT_EQ(n != 0, iconvTakes);
        if (n && iconvTakes) {
            EXPECT_EQ(n, s.size());
            EXPECT_EQ(cp, static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24));
            std::string back;
            talvo::win::AppendUtf8(back, cp);
            EXPECT_EQ(back, s);
        } else {
            // At least 1, so that a caller who skips the ill-formed part moves forward, and no
            // more than there is.
            EXPECT_GE(bad, 1u);
            EXPECT_LE(bad, s.size());
        }
    }
    iconv_close(cd);
    // Strict forms refuse what the lenient ones replace.
    std::string narrow;
    EXPECT_FALSE(talvo::win::Utf16ToUtf8Strict(std::u16string(1, char16_t(0xDC00)), &narrow));
    std::u16string wide;
    EXPECT_FALSE(talvo::win::Utf8ToUtf16Strict("a\xC0\xAF", &wide));
    EXPECT_TRUE(talvo::win::Utf8ToUtf16Strict("a\xF0\x9F\x8E\xB5", &wide));
    EXPECT_EQ(wide, u"a\U0001F3B5");
    std::u16string pair;
    // U+1F3B5 lies above U+FFFF and takes two units. CodePointAt reports how many it read, which a
    // caller needs to step to the next character.
    talvo::win::AppendUtf16(pair, 0x1F3B5);
    size_t units = 0;
    EXPECT_EQ(talvo::win::CodePointAt(pair, 0, &units), 0x1F3B5u);
    EXPECT_EQ(units, 2u);
}

}  // namespace
