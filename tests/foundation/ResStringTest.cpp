#include <gtest/gtest.h>

#include <string>

#include "foundation/Abbreviate.h"
#include "foundation/ResString.h"
#include "platform/win/Resource.h"

namespace {

HINSTANCE StringModule() {
    static HINSTANCE module = [] {
        HINSTANCE m = ResourceModuleHandle(u"ResStringTest.dll");
        static std::u16string longText(600, u'x');
        static std::u16string numbered[40];
        ResourceString table[48];
        size_t n = 0;
        for (int i = 0; i < 40; ++i) {
            numbered[i] = u"text " + std::u16string(1, static_cast<char16_t>(u'A' + i));
            table[n++] = {static_cast<UINT>(100 + i), numbered[i].c_str()};
        }
        table[n++] = {1, longText.c_str()};
        table[n++] = {2, u"MIDI files^*.mid^"};
        table[n++] = {3, u"one^two^three"};
        table[n++] = {4, u"all^*.*"};
        ResourceRegisterStrings(m, table, n);
        return m;
    }();
    return module;
}

}  // namespace

TEST(ResString, RingKeepsThirtyTwoTexts) {
    HINSTANCE m = StringModule();
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(m);
    LPCWSTR first = LoadResString(100);
    EXPECT_EQ(std::u16string(first), u"text A");
    LPCWSTR kept[32] = {first};
    for (int i = 1; i < 32; ++i) kept[i] = LoadResString(100 + i);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(std::u16string(kept[i]), u"text " + std::u16string(1, u'A' + i));
    LPCWSTR thirtyThird = LoadResString(132);
    EXPECT_EQ(thirtyThird, first);
    EXPECT_EQ(std::u16string(first), std::u16string(u"text ") + char16_t(u'A' + 32));

    // Missing strings: an empty text, never null.
    LPCWSTR missing = LoadResString(9999);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing[0], 0);
    EXPECT_EQ(std::u16string(LoadStringInst(ResourceModuleHandle(u"Nothing.dll"), 100)), u"");
    EXPECT_EQ(std::u16string(LoadStringToRing(nullptr, m, 100)), u"");

    // Cut to 511 characters.
    EXPECT_EQ(std::u16string(LoadResString(1)), std::u16string(511, u'x'));
    AfxSetResourceHandle(saved);
}

TEST(ResString, MultiStringParts) {
    HINSTANCE m = StringModule();
    WCHAR buffer[64];
    ASSERT_TRUE(LoadMultiString(m, 2, buffer, 64));
    EXPECT_EQ(std::u16string(buffer), u"MIDI files");
    EXPECT_EQ(std::u16string(buffer + 11), u"*.mid");
    EXPECT_EQ(buffer[16], 0);
    EXPECT_EQ(buffer[17], 0);

    EXPECT_FALSE(LoadMultiString(m, 3, buffer, 64));  // three parts
    EXPECT_EQ(std::u16string(buffer + 8), u"three");
    EXPECT_EQ(buffer[14], 0);

    ASSERT_TRUE(LoadMultiString(m, 4, buffer, 64));  // closing '^' left out: terminator added
    EXPECT_EQ(std::u16string(buffer + 4), u"*.*");
    EXPECT_EQ(buffer[8], 0);
    // No room for the second terminator.
    EXPECT_FALSE(LoadMultiString(m, 4, buffer, 8));
    EXPECT_FALSE(LoadMultiString(m, 9999, buffer, 64));
}

TEST(Abbreviate, CharacterClasses) {
    struct Case {
        WCHAR c, previous;
        int expected;
    } cases[] = {
        {u'7', u'a', 4}, {u'b', 0, 3},    {u'b', u' ', 3}, {u'b', u'a', 2}, {u'B', u'a', 2},
        {u'a', u'b', 1}, {u'U', u'x', 1}, {u'y', u'2', 2}, {u'.', u'a', 0}, {u' ', u'a', 0},
        {u'x', u'-', 3}, {0xE9, u'r', 0},  // a letter of neither list
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyAbbrevChar(c.c, c.previous), c.expected) << char(c.c);
    EXPECT_EQ(CapitalizeWordInitial(u'b', u' '), u'B');
    EXPECT_EQ(CapitalizeWordInitial(u'b', u'a'), u'b');
    EXPECT_EQ(CapitalizeWordInitial(u'b', u'1'), u'b');
    EXPECT_EQ(CapitalizeWordInitial(u'5', u' '), u'5');
}

TEST(Abbreviate, Texts) {
    struct Case {
        std::u16string text;
        int maxLength;
        std::u16string expected;
    } cases[] = {
        {u"bass drum 2", 5, u"BssD2"},
        {u"bass drum 2", 3, u"BD2"},
        {u"bass drum 2", 2, u"b2"},  // initials as the cut class are written as they are
        {u"bass drum 2", 1, u"2"},
        {u"bass drum 2", 8, u"BassDrm2"},  // vowels: the leftmost wins
        {u"Piano", 8, u"Piano..."},        // short texts are padded
        {u"Strings 12", 4, u"St12"},
    };
    for (const Case& c : cases) {
        std::u16string out(static_cast<size_t>(c.maxLength), u'#');
        AbbreviateText(c.text.c_str(), static_cast<int>(c.text.size()), out.data(), c.maxLength, u'.');
        EXPECT_EQ(out, c.expected) << c.maxLength;
    }
}
