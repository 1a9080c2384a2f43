/*
 * Tests how LanguageSetting turns a language name in the registry into an index, a character set
 * and a code page. Each test writes the name under its own key, reopens that key and calls Load,
 * which only reads, or Apply, which also puts the setting into effect. The code page is
 * process-wide and the key persists, so the fixture undoes both after each test.
 */
#include <gtest/gtest.h>

#include "foundation/Language.h"
#include "foundation/RegKeyBase.h"
#include "platform/win/Errors.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

const WCHAR* kAppKey = u"Software\\Talvo Test\\LanguageSetting";

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override {
        DeleteRegistryTree(HKEY_CURRENT_USER, kAppKey);
        // Applying Japanese changes the code page to 932, which would otherwise carry over into
        // later tests.
        SetAnsiCodePage(1252);
    }
    // The application key, created, with "Language" set (or left out when value is null).
    void Write(LPCWSTR value) {
        CRegKeyBase key(kAppKey, nullptr, 1, -2, TRUE);
        // A failed assertion here returns from Write only; the calling test goes on.
        ASSERT_NE(key.GetKey(), nullptr);
        if (value) {
            ASSERT_EQ(key.WriteString(u"Language", value), ERROR_SUCCESS);
        }
    }
};

}  // namespace

TEST_F(LanguageTest, NamesMatchIgnoringCase) {
    struct Case {
        LPCWSTR value;
        INT index;
    } cases[] = {{u"English", 0},    {u"japanese", 1}, {u"GERMAN", 2},    {u"French", 3},
                 {u"spanish", 4},    {u"Portuguese", 5}, {u"Italian", 6}, {nullptr, 0}};
    for (const Case& t : cases) {
        // Removes the previous case's value; otherwise the null case would read \"Italian\"
        // instead of finding nothing.
        DeleteRegistryTree(HKEY_CURRENT_USER, kAppKey);
        Write(t.value);
        CRegKeyBase key(kAppKey, nullptr, 0, -2, FALSE);
        LanguageSetting setting;
        EXPECT_EQ(setting.Load(&key), S_OK);  // a missing value reads as "English"
        EXPECT_EQ(setting.GetLanguage(), t.index);
        EXPECT_TRUE(setting.IsLoaded());
    }
}

TEST_F(LanguageTest, JapaneseSelectsShiftJisAndItsDefaults) {
    Write(u"japanese");
    CRegKeyBase key(kAppKey, nullptr, 0, -2, FALSE);
    LanguageSetting setting;
    // Load is not called first: Apply reads the key itself.
    setting.Apply(&key);
    EXPECT_EQ(setting.GetLanguage(), 1);
    EXPECT_EQ(setting.GetCharSet(), 128);
    EXPECT_EQ(setting.GetDoubleByte(), 1);
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(setting.DefaultBaseOctave(), -1);
    EXPECT_EQ(setting.DefaultRpnMsbLsb(), 1u);
}

TEST_F(LanguageTest, UnknownNameOrNoKeyKeepsTheDefaults) {
    // Fresh setting, no key: nothing loaded, single-byte English defaults.
    {
        // Opened without the create flag, so the key stays absent and GetKey gives null.
        CRegKeyBase missing(kAppKey, nullptr, 0, -2, FALSE);
        ASSERT_EQ(missing.GetKey(), nullptr);
        LanguageSetting setting;
        EXPECT_EQ(setting.Load(&missing), E_FAIL);
        EXPECT_EQ(setting.Load(nullptr), E_FAIL);
        setting.Apply(&missing);
        EXPECT_FALSE(setting.IsLoaded());
        EXPECT_EQ(setting.GetLanguage(), 0);
        EXPECT_EQ(setting.GetCharSet(), 0);
        EXPECT_EQ(setting.GetDoubleByte(), 0);
        EXPECT_EQ(GetACP(), 1252u);
        EXPECT_EQ(setting.DefaultBaseOctave(), 0);
        EXPECT_EQ(setting.DefaultRpnMsbLsb(), 0u);
    }
    // A name not in the list leaves the index as it was.
    Write(u"Klingon");
    CRegKeyBase key(kAppKey, nullptr, 0, -2, FALSE);
    LanguageSetting setting;
    // The key exists but its name matches no language, so Load fails just as it does with no key.
    EXPECT_EQ(setting.Load(&key), E_FAIL);
    setting.Apply(&key);
    EXPECT_EQ(setting.GetLanguage(), 0);
    EXPECT_EQ(setting.GetCharSet(), 0);
    EXPECT_EQ(setting.GetDoubleByte(), 0);
    EXPECT_FALSE(setting.IsLoaded());
}
