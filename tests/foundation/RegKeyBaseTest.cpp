#include "foundation/RegKeyBase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/mfc/String.h"
#include "platform/win/Registry.h"

namespace {

const char16_t kBase[] = u"Software\\TalvoTest\\RegKeyBase";

class RegKeyBaseTest : public ::testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kBase); }
    void TearDown() override {
        g_registryOff = FALSE;
        RegDeleteTreeW(HKEY_CURRENT_USER, kBase);
    }
};

TEST_F(RegKeyBaseTest, ReadsGiveTheValueOrTheDefault) {
    {
        CRegKeyBase missing(kBase, 0, HKEY_CURRENT_USER, FALSE);
        EXPECT_EQ(missing.GetKey(), nullptr);
        EXPECT_EQ(missing.ReadDWord(u"x", 17u), 17u);
        EXPECT_EQ(missing.WriteDWord(u"x", 1), ERROR_INVALID_HANDLE);  // dropped, but said so
        CString s;
        missing.ReadString(u"x", u"dflt", &s);
        EXPECT_EQ(s, u"dflt");
    }
    CRegKeyBase key(kBase, 1, HKEY_CURRENT_USER, FALSE);
    ASSERT_NE(key.GetKey(), nullptr);
    EXPECT_EQ(key.WriteDWord(u"Count", 0x80000001u), ERROR_SUCCESS);
    EXPECT_EQ(key.WriteString(u"Name", u"Talvo"), ERROR_SUCCESS);
    const BYTE twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(key.WriteBinary(u"Blob", twelve, 12), ERROR_SUCCESS);
    BYTE zero = 0;
    RegSetValueExW(key.GetKey(), u"OneByte", 0, REG_SZ, &zero, 1);
    RegSetValueExW(key.GetKey(), u"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"abc"), 6);

    EXPECT_EQ(key.ReadDWord(u"Count", 0), 0x80000001u);
    EXPECT_EQ(key.ReadDWord(u"Name", 5), 5u);  // another type
    struct {
        const char16_t* name;
        std::u16string expected;
    } const strings[] = {{u"Name", u"Talvo"},   {u"Count", u"dflt"}, {u"Blob", u"dflt"},
                         {u"OneByte", u""},     {u"Missing", u"dflt"}, {u"Unterminated", u"abc"}};
    for (const auto& c : strings) {
        CString s(u"junk");
        key.ReadString(c.name, u"dflt", &s);
        EXPECT_EQ(std::u16string(s.GetString()), c.expected);
    }
    key.ReadString(u"Name", u"d", nullptr);  // nothing happens

    WCHAR buf[8];
    EXPECT_EQ(key.ReadStringBuf(u"Name", u"d", buf, sizeof buf), 11u);  // 12 bytes minus one
    EXPECT_EQ(std::u16string(buf), u"Talvo");
    EXPECT_EQ(key.ReadStringBuf(u"Missing", u"a long default", buf, sizeof buf), 7u);
    EXPECT_EQ(std::u16string(buf), u"a long ");
    EXPECT_EQ(key.ReadStringBuf(u"Name", u"d", buf, 8), 1u);  // too large for 4 characters
    EXPECT_EQ(std::u16string(buf), u"d");

    EXPECT_EQ(key.GetBinarySize(u"Blob"), 12u);
    EXPECT_EQ(key.GetBinarySize(u"Name"), 0u);
    BYTE sixteen[16];
    std::memset(sixteen, 0xEE, sizeof sixteen);
    EXPECT_EQ(key.ReadBinary(u"Blob", sixteen, 16), 12u);
    for (BYTE b : sixteen) EXPECT_EQ(b, 0xEE);  // untouched
    EXPECT_EQ(key.ReadBinary(u"Blob", sixteen, 12), 12u);
    EXPECT_EQ(std::memcmp(sixteen, twelve, 12), 0);
    EXPECT_EQ(key.ReadBinary(u"Missing", sixteen, 12), 0u);
}

TEST_F(RegKeyBaseTest, RootCodesAndTheRegistrySwitch) {
    {
        CRegKeyBase key(kBase, u"Sub", 1, -2, FALSE);
        ASSERT_NE(key.GetKey(), nullptr);
        key.WriteDWord(u"v", 9);
    }
    CRegKeyBase again(u"Software\\TalvoTest\\RegKeyBase\\Sub", 0, HKEY_CURRENT_USER, FALSE);
    EXPECT_EQ(again.ReadDWord(u"v", 0), 9u);
    CRegKeyBase noSub(kBase, u"", 0, -2, FALSE);
    EXPECT_NE(noSub.GetKey(), nullptr);
    for (INT code : {0, -4, 1}) {
        CRegKeyBase bad(kBase, nullptr, 1, code, FALSE);
        EXPECT_EQ(bad.GetKey(), nullptr);
    }
    g_registryOff = TRUE;
    CRegKeyBase off(kBase, u"Sub", 1, -2, FALSE);
    EXPECT_EQ(off.GetKey(), nullptr);
    EXPECT_EQ(off.ReadDWord(u"v", 3), 3u);
    CRegKeyBase forced(kBase, u"Sub", 0, -2, TRUE);
    EXPECT_EQ(forced.ReadDWord(u"v", 3), 9u);
}

// Everything below a key, as text, read through the system functions only.
void Dump(HKEY key, const std::u16string& prefix, std::map<std::u16string, std::string>& out) {
    WCHAR name[400];
    BYTE data[512];
    for (DWORD i = 0;; ++i) {
        DWORD chars = 400, type = 0, size = sizeof data;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out[prefix + u"/" + name] = std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size);
    }
    for (DWORD i = 0;; ++i) {
        DWORD chars = 400, classChars = 400;
        WCHAR cls[400];
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, cls, &classChars, nullptr) != ERROR_SUCCESS) break;
        out[prefix + u"\\" + name] = "class:" + std::string(cls, cls + classChars);
        HKEY sub;
        ASSERT_EQ(RegOpenKeyExW(key, name, 0, KEY_READ, &sub), ERROR_SUCCESS);
        Dump(sub, prefix + u"\\" + name, out);
        RegCloseKey(sub);
    }
}

TEST_F(RegKeyBaseTest, CopyAndDeleteWholeTrees) {
    CRegKeyBase source(u"Software\\TalvoTest\\RegKeyBase\\Source", 1, HKEY_CURRENT_USER, FALSE);
    const std::u16string longName(300, u'n');  // longer than 256 characters
    source.WriteString(longName.c_str(), u"long");
    source.WriteDWord(u"Count", 3);
    source.WriteString(u"", u"default");
    RegSetValueExW(source.GetKey(), u"None", 0, REG_NONE, nullptr, 0);
    HKEY level;
    ASSERT_EQ(RegCreateKeyExW(source.GetKey(), u"One", 0, const_cast<LPWSTR>(u"Cls"), 0, KEY_ALL_ACCESS, nullptr,
                              &level, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(level);
    ASSERT_EQ(RegCreateKeyW(source.GetKey(), u"One\\Two\\Three", &level), ERROR_SUCCESS);
    BYTE bytes[3] = {1, 2, 3};
    RegSetValueExW(level, u"Deep", 0, REG_BINARY, bytes, 3);
    RegCloseKey(level);
    RegCreateKeyW(source.GetKey(), u"Other", &level);
    RegCloseKey(level);

    CRegKeyBase destination(u"Software\\TalvoTest\\RegKeyBase\\Copy", 1, HKEY_CURRENT_USER, FALSE);
    EXPECT_EQ(CopyRegistryTree(source.GetKey(), destination.GetKey()), ERROR_SUCCESS);
    std::map<std::u16string, std::string> a, b;
    Dump(source.GetKey(), u"", a);
    Dump(destination.GetKey(), u"", b);
    EXPECT_EQ(a.size(), 9u);
    EXPECT_EQ(a, b);

    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, u"Software\\TalvoTest\\RegKeyBase\\Copy"), ERROR_SUCCESS);
    HKEY gone;
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\TalvoTest\\RegKeyBase\\Copy", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(source.DeleteSubTree(u"One"), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyW(source.GetKey(), u"One", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyW(source.GetKey(), u"Other", &level), ERROR_SUCCESS);
    EXPECT_EQ(source.DeleteSubTree(u"One"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DeleteRegistryTree(source.GetKey(), nullptr), ERROR_BADKEY);
    EXPECT_EQ(DeleteRegistryTree(source.GetKey(), u""), ERROR_BADKEY);
}

}  // namespace
