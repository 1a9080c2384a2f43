/*
 * Tests CIniFile, which reads and writes numbers and text in an INI file through the single method
 * Access, and SettingsFileNameOf, which derives the file's name from a module's path. The first
 * argument of Access selects writing or reading, and the kind argument is either a number type or,
 * for text, a size in characters. The fixture points the object at a temporary file, and the
 * profile API is called directly to plant values or to see what was really written.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"

namespace {

class IniFileTest : public ::testing::Test {
protected:
    IniFileTest() : m_ini(nullptr) { m_ini.SetPath(Utf8ToUtf16(m_dir.file("app.INI")).c_str()); }
    std::u16string Raw(LPCWSTR key) {
        WCHAR buf[300];
        GetPrivateProfileStringW(u"S", key, u"<none>", buf, 300, m_ini.GetPath());
        return buf;
    }
    talvotest::TempDir m_dir;
    CIniFile m_ini;
};

TEST_F(IniFileTest, NumbersRoundTripAsTheyAreWritten) {
    struct {
        INT kind;
        // Every value is held as its 32-bit pattern, so one comparison serves signed, unsigned and
        // float kinds.
        uint32_t bits;
        std::u16string text;
    } const cases[] = {
        {CIniFile::kInt, uint32_t(-42), u"-42"},
        {CIniFile::kLong, 0x7FFFFFFFu, u"2147483647"},
        {CIniFile::kUInt, 3000000000u, u"3000000000"},  // 2^31 and above come back whole
        {CIniFile::kULong, 0xFFFFFFFFu, u"4294967295"},
        {CIniFile::kFloat, 0x3FC00000u, u"1.500000"},  // 1.5f
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        uint32_t v = c.bits;
        ASSERT_TRUE(m_ini.Access(TRUE, u"S", u"K", c.kind, &v, nullptr));
        EXPECT_EQ(Raw(u"K"), c.text);
        // Neither 0 nor 7 occurs among the cases, so a match must have come from the file.
        uint32_t back = 0, def = 7;
        EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"K", c.kind, &back, &def));
        EXPECT_EQ(back, c.bits);
    }
}

TEST_F(IniFileTest, ReadsDefaultsAndText) {
    WritePrivateProfileStringW(u"S", u"Word", u"abc", m_ini.GetPath());
    WritePrivateProfileStringW(u"S", u"Empty", u"", m_ini.GetPath());
    float f = 9.0f;
    // The key exists, so the call succeeds; the failed scan gives 0 and overwrites the 9.
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Word", CIniFile::kFloat, &f, nullptr));
    EXPECT_EQ(f, 0.0f);  // text that does not scan
    int32_t i = 1, def = 55;
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Missing", CIniFile::kInt, &i, &def));
    EXPECT_EQ(i, 55);
    i = 1;
    // For a number, an empty value counts as missing and the default is used.
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Empty", CIniFile::kInt, &i, &def));
    EXPECT_EQ(i, 55);
    i = 1;
    // Without a default the variable keeps its value, though the call still returns TRUE.
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Missing", CIniFile::kInt, &i, nullptr));
    EXPECT_EQ(i, 1);

    WCHAR text[4];
    // The size 3 includes the terminator, which leaves room for two characters.
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Word", 3, text, u"dflt"));
    EXPECT_EQ(std::u16string(text), u"ab");  // n - 1 characters
    // The default is cut to the size as well: 4 leaves \"dfl\".
    EXPECT_TRUE(m_ini.Access(FALSE, u"S", u"Missing", 4, text, u"dflt"));
    EXPECT_EQ(std::u16string(text), u"dfl");
    const std::u16string longText(400, u'x');
    EXPECT_TRUE(m_ini.Access(TRUE, u"S", u"Long", 0, const_cast<char16_t*>(longText.c_str()), nullptr));
    EXPECT_EQ(Raw(u"Long").size(), 255u);
    WCHAR four[4] = {u'a', u'b', u'c', u'd'};  // not terminated: only its 4 characters are read
    EXPECT_TRUE(m_ini.Access(TRUE, u"S", u"Four", 4, four, nullptr));
    EXPECT_EQ(Raw(u"Four"), u"abcd");

    // A kind that is not recognised fails for reading and writing alike.
    EXPECT_FALSE(m_ini.Access(FALSE, u"S", u"Word", -6, &i, &def));
    EXPECT_FALSE(m_ini.Access(TRUE, u"S", u"Word", -6, &i, &def));
    // A write that cannot reach its file says so.
    CIniFile nowhere(nullptr);
    nowhere.SetPath(Utf8ToUtf16(m_dir.file("missing/folder/x.INI")).c_str());
    EXPECT_FALSE(nowhere.Access(TRUE, u"S", u"K", CIniFile::kInt, &i, nullptr));
    // Reading from a file that cannot be opened is no failure: the default is delivered and the
    // call returns TRUE.
    EXPECT_TRUE(nowhere.Access(FALSE, u"S", u"K", CIniFile::kInt, &i, &def));
    EXPECT_EQ(i, 55);
}

TEST(IniFileName, FollowsTheModuleName) {
    const std::u16string longFolder = u"/opt/" + std::u16string(200, u'f');
    struct {
        std::u16string module;
        std::u16string expected;
    } const cases[] = {
        {u"C:\\Program Files\\Talvo\\AUDIO.DLL", u"C:\\Program Files\\Talvo\\AUDIO.INI"},
        {u"/opt/talvo.d/talvoapp", u"/opt/talvo.d/talvoapp.INI"},
        {u"/opt/talvo/libStretch.so", u"/opt/talvo/libStretch.INI"},
        {longFolder + u"/tool.exe", longFolder + u"/tool.INI"},
        {u"", u""},
    };
    // Only a dot in the last path component starts an extension. The one in \"talvo.d\" is passed
    // over and \".INI\" is appended, and an empty name stays empty.
    for (const auto& c : cases) EXPECT_EQ(SettingsFileNameOf(c.module), c.expected);

    WCHAR program[4096];
    DWORD n = GetModuleFileNameW(nullptr, program, 4096);
    ASSERT_GT(n, 0u);
    // A null module stands for the running program.
    CIniFile ini(nullptr);
    EXPECT_EQ(std::u16string(ini.GetPath()), SettingsFileNameOf(std::u16string(program, n)));
    // Were the two names equal, writing a setting would go to the program file itself.
    EXPECT_NE(std::u16string(ini.GetPath()), std::u16string(program, n));
}

}  // namespace
