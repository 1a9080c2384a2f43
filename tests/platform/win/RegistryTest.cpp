/*
 * Runs registry calls against the store files that hold each root key as text in the settings
 * folder, then checks both the answers and the file. Fixture tests work under a key of their own
 * in HKEY_CURRENT_USER, while the store tests damage or block the files of other roots directly.
 * RegistryReloadFromDisk() separates what the process remembers from what was saved, so checks
 * placed after it prove that the file is right. The store files, the settings folder and the
 * process-wide limits are shared between tests, which therefore have to put back what they change.
 */
#include "platform/win/Registry.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Takes a view so that embedded NULs survive and no terminator is added: u"abc" gives 6 bytes.
// Callers that want a terminated REG_SZ append u'\0' themselves.
std::string Bytes(std::u16string_view s) {  // UTF-16LE bytes of s, without adding anything
    std::string b;
    for (char16_t c : s) {
        b += char(c & 0xFF);
        b += char(c >> 8);
    }
    return b;
}

// Each root has its own file, so StoreFile("HKEY_USERS") ends in "/HKEY_USERS.registry" and damage
// to it leaves the fixture's root alone.
std::string StoreFile(const char* root) { return talvo::SettingsFolder() + "/" + root + ".registry"; }

// Returns an empty string when the file cannot be opened.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh key below HKEY_CURRENT_USER, removed afterwards.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::u16string name = u"Software\\Test\\";
        for (char c : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) name += char16_t(c);
        m_name = name;
        // A run that was broken off may have left the key behind, and the check for a newly
        // created key below would then fail. The result is ignored because the key is normally
        // absent.
        RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                                  &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    }
    void TearDown() override {
        // Closes the handle before the tree goes. A test must not close m_key itself, since a
        // second close of a handle is an error.
        RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
    }
    // Asks for the size first and then reads into a buffer of exactly that many bytes, so
    // terminators and odd lengths are returned as stored. Any failure of the first call, including
    // a denied one, reads as "<missing>".
    std::string Get(HKEY key, LPCWSTR name, DWORD* type = nullptr) {
        DWORD size = 0;
        if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
        std::string data(size, '\0');
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size),
                  ERROR_SUCCESS);
        return data;
    }
    std::u16string m_name;
    HKEY m_key = nullptr;
};

// The data holds raw bytes, with a terminator only where the row adds one, because the store must
// not add or strip anything.
struct TypedValue {
    const char16_t* name;
    DWORD type;
    std::string data;
};

// Covers what a text format could lose: every byte value, control characters, quotes and
// backslashes in names and data, an unknown type, and strings or numbers whose length does not
// suit their type.
std::vector<TypedValue> ValueTable() {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    return {
        {u"Text", REG_SZ, Bytes(std::u16string(u"h\u00e9llo w\u00f6rld") + u'\0')},
        {u"Empty", REG_SZ, Bytes(std::u16string(1, u'\0'))},
        {u"OneByte", REG_SZ, std::string(1, '\0')},
        {u"Unterminated", REG_SZ, Bytes(u"abc")},
        {u"Escapes", REG_SZ, Bytes(std::u16string(u"q\"b\\n\nt\tcr\r\x01\x7f\U0001F3B9 \xD800x") + u'\0')},
        {u"Path", REG_EXPAND_SZ, Bytes(std::u16string(u"%HOME%\\x") + u'\0')},
        {u"List", REG_MULTI_SZ, Bytes(std::u16string(u"one\0two\0\0", 9))},
        {u"EmptyList", REG_MULTI_SZ, Bytes(std::u16string(u"\0\0", 2))},
        {u"Count", REG_DWORD, std::string("\x2a\x00\x00\x80", 4)},
        {u"ShortDword", REG_DWORD, std::string("\x01\x02", 2)},
        {u"Big", REG_QWORD, std::string("\x01\x02\x03\x04\x05\x06\x07\xf8", 8)},
        {u"Blob", REG_BINARY, all},
        {u"Nothing", REG_NONE, std::string()},
        {u"Odd type", 0x12345u, std::string("xyz")},
        {u"we\"ird\\na\nme\u00e9", REG_SZ, Bytes(std::u16string(u"v") + u'\0')},
        {u"", REG_SZ, Bytes(std::u16string(u"default") + u'\0')},
    };
}

TEST_F(RegistryTest, ValuesOfEachTypeKeepTheirBytesAcrossAReload) {
    const auto table = ValueTable();
    for (const auto& v : table) {
        ASSERT_EQ(RegSetValueExW(m_key, v.name, 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                                 static_cast<DWORD>(v.data.size())),
                  ERROR_SUCCESS);
    }
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass reads what the process holds, the second what was saved to the file and
        // parsed again.
        if (pass == 1) talvo::RegistryReloadFromDisk();
        for (const auto& v : table) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " value " << v.data.size() << " bytes");
            // Starts with a type that is in no row, so a call that fails to set it cannot pass.
            DWORD type = 0xFFFF, size = 0;
            ASSERT_EQ(RegQueryValueExW(m_key, v.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
            EXPECT_EQ(type, v.type);
            EXPECT_EQ(size, v.data.size());
            EXPECT_EQ(Get(m_key, v.name), v.data);
            // The empty value is skipped because size - 1 would wrap to 4294967295.
            if (size > 0) {
                std::string buf(size - 1, 'K');
                DWORD shortSize = size - 1;
                EXPECT_EQ(RegQueryValueExW(m_key, v.name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf.data()),
                                           &shortSize),
                          ERROR_MORE_DATA);
                // A buffer that is too small is answered with the full size needed, so a caller
                // can retry.
                EXPECT_EQ(shortSize, size);
            }
        }
    }
    // A null name is the default value too.
    EXPECT_EQ(Get(m_key, nullptr), Bytes(std::u16string(u"default") + u'\0'));
    EXPECT_EQ(RegQueryValueExW(m_key, u"Absent", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    DWORD size = 4;
    // With neither buffer nor size the call merely tests that the value exists.
    EXPECT_EQ(RegQueryValueExW(m_key, u"Count", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(m_key, u"x", 0, REG_BINARY, nullptr, 3), ERROR_NOACCESS);
    // A buffer without a size is refused, as the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(m_key, u"Count", nullptr, nullptr, reinterpret_cast<BYTE*>(&size), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationKeepsCreationOrderAndSpelling) {
    // The empty name in the list shows that the default value takes its place in the order like
    // the others.
    const char16_t* names[] = {u"Zeta", u"alpha", u"Mid", u"", u"BETA"};
    DWORD one = 1;
    for (auto* n : names) RegSetValueExW(m_key, n, 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
    // Setting an existing value under another spelling keeps its place and first spelling.
    RegSetValueExW(m_key, u"ZETA", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"z"), 4);
    // Deleting gives up the place, so the value set again on the next line comes last.
    RegDeleteValueW(m_key, u"mid");
    RegSetValueExW(m_key, u"Mid", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4);
    const std::u16string expected[] = {u"Zeta", u"alpha", u"", u"BETA", u"Mid"};
    WCHAR name[64];
    DWORD index = 0;
    for (const auto& want : expected) {
        DWORD chars = 64, type = 0;
        ASSERT_EQ(RegEnumValueW(m_key, index++, name, &chars, nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
        // On success the count comes back without the terminator, which is why it can be used as
        // the string's length.
        EXPECT_EQ(std::u16string(name, chars), want);
        EXPECT_EQ(type, want == u"Zeta" ? REG_SZ : REG_DWORD);
    }
    DWORD chars = 64;
    // The index now equals the number of values, and this result is what ends an enumeration loop.
    EXPECT_EQ(RegEnumValueW(m_key, index, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    chars = 4;  // "Zeta" needs 5 with its terminator
    EXPECT_EQ(RegEnumValueW(m_key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // The name now fits exactly, so the failure comes from the data buffer, and the size needed
    // for the data is reported.
    chars = 5;
    DWORD dataSize = 1;
    BYTE data[4];
    EXPECT_EQ(RegEnumValueW(m_key, 0, name, &chars, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
    EXPECT_EQ(dataSize, 4u);

    // Subkeys come sorted by their upper-cased names, with the case they were created with.
    for (auto* n : {u"delta", u"Charlie", u"ECHO", u"bravo\\inner"}) {
        HKEY sub;
        ASSERT_EQ(RegCreateKeyW(m_key, n, &sub), ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    HKEY withClass;
    // The class is given when the key is created, and the other subkeys report an empty one.
    RegCreateKeyExW(m_key, u"alpha", 0, const_cast<LPWSTR>(u"MyClass"), 0, KEY_READ, nullptr, &withClass, nullptr);
    RegCloseKey(withClass);
    const std::u16string keys[] = {u"alpha", u"bravo", u"Charlie", u"delta", u"ECHO"};
    for (DWORD i = 0; i < 5; ++i) {
        DWORD n = 64, c = 64;
        WCHAR cls[64];
        ASSERT_EQ(RegEnumKeyExW(m_key, i, name, &n, nullptr, cls, &c, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, n), keys[i]);
        EXPECT_EQ(std::u16string(cls, c), i == 0 ? u"MyClass" : u"");
    }
    DWORD n = 64;
    EXPECT_EQ(RegEnumKeyExW(m_key, 5, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    n = 7;  // "Charlie" needs 8
    EXPECT_EQ(RegEnumKeyExW(m_key, 2, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);

    DWORD subKeys, maxSub, maxClass, values, maxValueName, maxValue;
    ASSERT_EQ(RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values,
                               &maxValueName, &maxValue, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 5u);
    // The maxima count characters without a terminator: 7 for "Charlie", 7 for "MyClass" and 5 for
    // "alpha". A caller has to add one when sizing a buffer. The largest data is 4 bytes.
    EXPECT_EQ(maxSub, 7u);
    EXPECT_EQ(maxClass, 7u);
    EXPECT_EQ(values, 5u);
    EXPECT_EQ(maxValueName, 5u);
    EXPECT_EQ(maxValue, 4u);
}

TEST_F(RegistryTest, NamesOpenWhateverTheirCase) {
    HKEY sub;
    // Creates the missing parent "Mixed" as well as the last key.
    ASSERT_EQ(RegCreateKeyW(m_key, u"Mixed\\Case\u00c9", &sub), ERROR_SUCCESS);
    RegSetValueExW(sub, u"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    RegCloseKey(sub);
    // Differs in case, in a non-ASCII letter too, and ends in a backslash, which an open accepts.
    std::u16string upper = m_name + u"\\MIXED\\case\u00e9\\";
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, upper.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(Get(sub, u"VALUE"), Bytes(std::u16string(u"x") + u'\0'));
    RegCloseKey(sub);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(m_key, u"mixed", 0, nullptr, 0, KEY_READ, nullptr, &sub, &disposition), ERROR_SUCCESS);
    // Creating under another spelling opens the key that is there, and its first spelling stays,
    // as the enumeration below shows.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(sub);
    WCHAR name[16];
    DWORD n = 16;
    ASSERT_EQ(RegEnumKeyExW(m_key, 0, name, &n, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, n), u"Mixed");

    struct {
        const char16_t* path;
        LONG result;
    } const bad[] = {{u"\\Mixed", ERROR_BAD_PATHNAME}, {u"Mixed\\\\Case", ERROR_BAD_PATHNAME},
                     {u"Missing", ERROR_FILE_NOT_FOUND}};
    for (const auto& b : bad) {
        // Set to a value that is not null, so the check proves that a failed open clears the
        // handle.
        sub = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExW(m_key, b.path, 0, KEY_READ, &sub), b.result);
        EXPECT_EQ(sub, nullptr);
    }
}

TEST_F(RegistryTest, HandlesAndAccessRights) {
    HKEY reader;
    // Rights belong to the handle and not to the key: this one may read, while m_key, open on the
    // same key, may write.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, KEY_READ, &reader), ERROR_SUCCESS);
    DWORD v = 7;
    EXPECT_EQ(RegSetValueExW(reader, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
    HKEY child;
    EXPECT_EQ(RegCreateKeyExW(reader, u"child", 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    // The write went through the other handle, so both have to look at one shared key.
    EXPECT_EQ(Get(reader, u"v"), std::string("\x07\0\0\0", 4));
    HKEY writer;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, KEY_WRITE, &writer), ERROR_SUCCESS);
    // Write access does not include reading, not even a test that the value exists.
    EXPECT_EQ(RegQueryValueExW(writer, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(writer);
    EXPECT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
    // A closed handle is recognised as such, for a second close as well as for a query.
    EXPECT_EQ(RegCloseKey(reader), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(reader, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(nullptr, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_INVALID_HANDLE);
    // Closing a predefined root does nothing and succeeds, so code may close whatever handle it
    // was given.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    HKEY same;
    // A null path gives back the very handle passed in. It is not closed here because TearDown
    // closes it.
    ASSERT_EQ(RegOpenKeyW(m_key, nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, m_key);
}

TEST_F(RegistryTest, DeletingKeys) {
    HKEY deep;
    ASSERT_EQ(RegCreateKeyW(m_key, u"a\\b\\c", &deep), ERROR_SUCCESS);
    DWORD v = 1;
    RegSetValueExW(deep, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    EXPECT_EQ(RegDeleteKeyW(m_key, u"a"), ERROR_ACCESS_DENIED);  // has subkeys
    // Deletes the innermost key and leaves "a\\b", while the handle to the deleted key stays open
    // for the next check.
    EXPECT_EQ(RegDeleteKeyW(m_key, u"a\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(deep, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_KEY_DELETED);
    // A new key of the same name is another key: the old handle stays dead.
    HKEY again;
    ASSERT_EQ(RegCreateKeyW(m_key, u"a\\b\\c", &again), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(deep, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
    // The query gets as far as looking for the value, so the new handle works, and the old key's
    // value has not come back with the name.
    EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(deep);
    RegCloseKey(again);
    EXPECT_EQ(RegDeleteKeyW(m_key, u"missing"), ERROR_FILE_NOT_FOUND);
    // The tree deletion takes the subkeys that stopped RegDeleteKeyW above, and it matches the
    // name in any case.
    EXPECT_EQ(RegDeleteTreeW(m_key, u"A"), ERROR_SUCCESS);
    HKEY gone;
    EXPECT_EQ(RegOpenKeyW(m_key, u"a", &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTreeW(m_key, u"a"), ERROR_FILE_NOT_FOUND);

    RegCreateKeyW(m_key, u"x\\y", &deep);
    RegCloseKey(deep);
    RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    EXPECT_EQ(RegDeleteTreeW(m_key, nullptr), ERROR_SUCCESS);  // empties the key, keeps it
    // The counts start at 9 so that outputs left unset would not pass for zero.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(RegDeleteValueW(m_key, u"v"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, StoreFollowsTheFileOnDisk) {
    DWORD v = 5;
    RegSetValueExW(m_key, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    HKEY vol;
    ASSERT_EQ(RegCreateKeyExW(m_key, u"Volatile", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &vol,
                              nullptr),
              ERROR_SUCCESS);
    HKEY child;
    // A key that is saved cannot lie below one that is not, since its parent would be missing from
    // the file.
    EXPECT_EQ(RegCreateKeyExW(vol, u"Solid", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    RegSetValueExW(vol, u"Session", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    std::string text = ReadFile(file);
    EXPECT_NE(text.find("\"Kept\" dword 0x00000005"), std::string::npos) << text;
    // The volatile key's value must not reach the file.
    EXPECT_EQ(text.find("Session"), std::string::npos) << text;

    // The handle stays valid across a reload; the volatile key lives on in this process.
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"Kept"), std::string("\x05\0\0\0", 4));
    EXPECT_EQ(Get(vol, u"Session"), std::string("\x05\0\0\0", 4));
    RegCloseKey(vol);

    // Another writer replaces the file: the change is seen without a reload.
    size_t at = text.find("\"Kept\" dword 0x00000005");
    // The edited text is the copy read before the reload. Its length stays the same, since one
    // digit changes, so size alone would not reveal the change.
    text.replace(at, std::string("\"Kept\" dword 0x00000005").size(), "\"Kept\" dword 0x00000006");
    // Replaces the whole file in one step, so the store cannot come upon half of the new text.
    ASSERT_EQ(talvo::ReplaceFileAtomically(file, text), ERROR_SUCCESS);
    EXPECT_EQ(Get(m_key, u"Kept"), std::string("\x06\0\0\0", 4));
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread has its own subkey, but they share one root and so one store file. A write
        // that started from a stale state would drop another thread's values.
        threads.emplace_back([this, t] {
            HKEY sub;
            std::u16string name = u"T";
            name += char16_t(u'0' + t);
            // A thread that cannot create its key just ends, and the checks after the join notice
            // the missing key.
            if (RegCreateKeyW(m_key, name.c_str(), &sub) != ERROR_SUCCESS) return;
            for (DWORD i = 0; i < 25; ++i) {
                // The names run from "va" to "vy", 25 per thread.
                std::u16string value = u"v" + std::u16string(1, char16_t(u'a' + i));
                RegSetValueExW(sub, value.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4);
            }
            RegCloseKey(sub);
        });
    }
    for (auto& th : threads) th.join();
    // Reloading makes the counts below speak for the file and not for the memory of this process.
    talvo::RegistryReloadFromDisk();
    for (int t = 0; t < 4; ++t) {
        HKEY sub;
        std::u16string name = u"T";
        name += char16_t(u'0' + t);
        ASSERT_EQ(RegOpenKeyW(m_key, name.c_str(), &sub), ERROR_SUCCESS);
        DWORD values = 0;
        RegQueryInfoKeyW(sub, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        EXPECT_EQ(values, 25u);
        RegCloseKey(sub);
    }
}

TEST(RegistryStore, AStoreThatCannotBeReadIsNeverReplaced) {
    const std::string file = StoreFile("HKEY_CLASSES_ROOT");
    ASSERT_TRUE(std::filesystem::create_directories(file + "/inside"));  // something we cannot read as a store
    // Makes the store look at the path again, where it now finds a directory.
    talvo::RegistryReloadFromDisk();
    testing::internal::CaptureStderr();
    HKEY key;
    // Reading treats the store as empty, but writing is refused, because a write would replace
    // something whose content is unknown.
    EXPECT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, u"Anything", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"New", &key), ERROR_ACCESS_DENIED);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
    // The first and last match being the same means that a single message was printed for both
    // calls.
    EXPECT_EQ(err.find("talvo:"), err.rfind("talvo:")) << err;
    EXPECT_TRUE(std::filesystem::is_directory(file + "/inside"));
    std::filesystem::remove_all(file);
    // Works again as soon as the obstacle is gone, without a reload.
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"New", &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// A store unreadable from the start holds nothing, even when the store read before it, in the
// folder the settings were in until now, had keys: those were another store's.
TEST(RegistryStore, AnUnreadableStoreInAMovedFolderHoldsNoKeysOfTheOneBefore) {
    HKEY key;
    // Puts a key in the store of the present folder first, so there is something that could
    // wrongly be carried over.
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Before", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string before = talvo::SettingsFolder();
    talvotest::TempDir moved;
    ASSERT_TRUE(std::filesystem::create_directories(moved.path() + "/HKEY_CLASSES_ROOT.registry/inside"));
    // The settings folder follows this variable. It is changed for the whole process, so it has to
    // be set back for the tests that run later.
    setenv("TALVO_HOME", moved.path().c_str(), 1);
    talvo::RegistryReloadFromDisk();
    testing::internal::CaptureStderr();
    EXPECT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, u"Before", &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, u"Before", &key), ERROR_ACCESS_DENIED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
    setenv("TALVO_HOME", before.c_str(), 1);
    talvo::RegistryReloadFromDisk();
    // The key can be found again, so the failed create in the other folder did no harm to this
    // store.
    ASSERT_EQ(RegOpenKeyW(HKEY_CLASSES_ROOT, u"Before", &key), ERROR_SUCCESS);  // still there at home
    RegCloseKey(key);
}

TEST(RegistryStore, DamagedFileIsSetAsideAndReportedOnce) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyW(HKEY_USERS, u"Damage", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string file = StoreFile("HKEY_USERS");
    // Damage that leaves nothing to read (no header, or no key line that reads) sets the store aside
    // whole; a line of a store that reads otherwise is shown further down.
    const char* damages[] = {"talvo-registry 1\nkey \"Damage\n", "garbage\x01\x02",
                             "talvo-registry 1\nkey \"Damage\n  \"v\" dword 0x12\n",
                             "talvo-registry 1\n  \"v\" sz \"\xc3\x28\"\n"};
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << damage;
        }
        talvo::RegistryReloadFromDisk();
        testing::internal::CaptureStderr();
        EXPECT_EQ(RegOpenKeyW(HKEY_USERS, u"Damage", &key), ERROR_FILE_NOT_FOUND);
        // The second open must stay silent: the damage was dealt with by the first one.
        EXPECT_EQ(RegOpenKeyW(HKEY_USERS, u"Damage", &key), ERROR_FILE_NOT_FOUND);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("is damaged"), std::string::npos);
        EXPECT_EQ(err.find("talvo:"), err.rfind("talvo:")) << err;  // once
        // A store with no header is gone whole; one whose lines all failed keeps only its header.
        if (std::filesystem::exists(file)) {
            // rfind with position 0 tests for a prefix. A file still present is accepted just for
            // damage that began with a good header.
            EXPECT_EQ(std::string(damage).rfind("talvo-registry 1\n", 0), 0u);
        }
        ASSERT_EQ(RegCreateKeyW(HKEY_USERS, u"Damage", &key), ERROR_SUCCESS);  // a fresh store works
        RegCloseKey(key);
    }
    // Found by a write: set aside too, and the write goes to a fresh store.
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // Here no read comes first, so the create itself has to discover the damage before it
        // saves.
        out << "junk";
    }
    talvo::RegistryReloadFromDisk();
    testing::internal::CaptureStderr();
    ASSERT_EQ(RegCreateKeyW(HKEY_USERS, u"Fresh", &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);
    EXPECT_EQ(RegOpenKeyW(HKEY_USERS, u"Damage", &key), ERROR_FILE_NOT_FOUND);
    int asides = 0;
    for (const auto& e : std::filesystem::directory_iterator(talvo::SettingsFolder()))
        asides += e.path().filename().string().rfind("HKEY_USERS.registry.damaged-", 0) == 0;
    // Four from the loop and one from the junk found by a write. The count needs a settings folder
    // without earlier ones for HKEY_USERS, and the next test adds more there, so it has to run
    // after this one.
    EXPECT_EQ(asides, 5);
}

// One line the reader does not take (a value type it does not know, a dword of 9 hex digits, a
// quote left open, a key line it cannot read with its values) costs that line alone: the rest of
// the store stays in use and is the store from then on, and the whole file is set aside with a
// message naming the first line.
TEST(RegistryStore, ALineThatCannotBeReadCostsThatLineAlone) {
    const std::string file = StoreFile("HKEY_USERS");
    // The last case spans two lines: the value below the unreadable key must be dropped with it
    // and must not end up in "Keep", the key read before.
    const char* damages[] = {"  \"odd\" qword2 12\n", "  \"odd\" dword 0x123456789\n", "  \"odd\" sz \"open\n",
                             "key \"Bad\n  \"odd\" dword 0x00000001\n"};
    for (const char* damage : damages) {
        SCOPED_TRACE(damage);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << "talvo-registry 1\nkey \"Keep\"\n  \"before\" dword 0x00000007\n" << damage
                << "key \"Keep\" \"Later\"\n  \"after\" sz \"kept\"\n";
        }
        talvo::RegistryReloadFromDisk();
        testing::internal::CaptureStderr();
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyW(HKEY_USERS, u"Keep", &key), ERROR_SUCCESS);
        DWORD v = 0, size = sizeof v;
        EXPECT_EQ(RegQueryValueExW(key, u"before", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        EXPECT_EQ(v, 7u);
        // In the last case this also shows that the value did not attach itself to the preceding
        // key.
        EXPECT_EQ(RegQueryValueExW(key, u"odd", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
        RegCloseKey(key);
        // In the file a path is written as one quoted name per level, so "Keep" "Later" is the
        // subkey Later of Keep.
        ASSERT_EQ(RegOpenKeyW(HKEY_USERS, u"Keep\\Later", &key), ERROR_SUCCESS);
        WCHAR text[16] = {};
        // The size is in bytes, 32 for the 16 characters.
        size = sizeof text;
        EXPECT_EQ(RegQueryValueExW(key, u"after", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(text), u"kept");
        RegCloseKey(key);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("is damaged (line 4"), std::string::npos) << err;
        EXPECT_NE(err.find("the rest stays in use"), std::string::npos) << err;
        // The store written again holds what was read, and reads cleanly.
        std::ifstream in(file, std::ios::binary);
        const std::string now((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(now.find("\"before\""), std::string::npos) << now;
        // The bad line is left out of the rewritten store, so the next reload has nothing to
        // complain about.
        EXPECT_EQ(now.find("odd"), std::string::npos) << now;
        talvo::RegistryReloadFromDisk();
        testing::internal::CaptureStderr();
        ASSERT_EQ(RegOpenKeyW(HKEY_USERS, u"Keep", &key), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("damaged"), std::string::npos);
    }
}

TEST_F(RegistryTest, ChangesReplaceTheFileAndAFailedWriteKeepsTheOldState) {
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    const std::string link = file + ".link";
    // Keeps the old file reachable under a second name after it has been replaced, so it can be
    // checked for changes.
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    const std::string before = ReadFile(file);
    struct stat st1, st2;
    ::stat(file.c_str(), &st1);
    v = 2;
    ASSERT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    ::stat(file.c_str(), &st2);
    EXPECT_NE(st1.st_ino, st2.st_ino);   // replaced, not rewritten in place
    EXPECT_EQ(ReadFile(link), before);  // the old file was never touched
    ::unlink(link.c_str());

    // A write that fails (file size limit) leaves file and store as they were.
    const std::string good = ReadFile(file);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Ignoring the signal turns a write past the limit into an error instead of the end of the
    // process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Leaves 64 bytes of room: too little for the 4096-byte value, but enough to change one digit
    // of "v". That the second write succeeds shows that the failed value is not still waiting to
    // be saved.
    small.rlim_cur = good.size() + 64;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string big(4096, 'x');
    LONG r = RegSetValueExW(m_key, u"big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()), 4096);
    v = 3;
    LONG r2 = RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    // The limit covers every file this process writes, so it is lifted before the results are
    // checked.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, ERROR_CANTWRITE);
    EXPECT_EQ(r2, ERROR_SUCCESS);  // small enough to fit
    EXPECT_EQ(RegQueryValueExW(m_key, u"big", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"v"), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(RegQueryValueExW(m_key, u"big", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // A failed write must also remove its temporary file.
    for (const auto& e : std::filesystem::directory_iterator(talvo::SettingsFolder()))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

// A value set again to the type and bytes it holds leaves the store file alone (not replaced);
// the same bytes under another type, or a name spelled otherwise with other bytes, are written.
TEST_F(RegistryTest, SettingAValueToWhatItHoldsWritesNothing) {
    const std::string text = Bytes(std::u16string(u"same") + u'\0');
    const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
    const DWORD size = static_cast<DWORD>(text.size());
    ASSERT_EQ(RegSetValueExW(m_key, u"Name", 0, REG_SZ, bytes, size), ERROR_SUCCESS);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    struct stat before, after;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    const std::string held = ReadFile(file);
    ASSERT_EQ(RegSetValueExW(m_key, u"Name", 0, REG_SZ, bytes, size), ERROR_SUCCESS);
    // A different spelling alone is no change either, since the first spelling of a name is the
    // one kept.
    ASSERT_EQ(RegSetValueExW(m_key, u"NAME", 0, REG_SZ, bytes, size), ERROR_SUCCESS);
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A replacement would have brought a new inode, so this catches a rewrite with identical
    // bytes, which a comparison of contents would miss.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(file), held);
    DWORD type = 0;
    EXPECT_EQ(Get(m_key, u"Name", &type), text);
    EXPECT_EQ(type, DWORD(REG_SZ));

    // The same bytes as another type are a change.
    ASSERT_EQ(RegSetValueExW(m_key, u"name", 0, REG_EXPAND_SZ, bytes, size), ERROR_SUCCESS);
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"Name", &type), text);
    EXPECT_EQ(type, DWORD(REG_EXPAND_SZ));
    // Other bytes too, one byte shorter.
    ASSERT_EQ(RegSetValueExW(m_key, u"Name", 0, REG_EXPAND_SZ, bytes, size - 1), ERROR_SUCCESS);
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"Name"), text.substr(0, size - 1));
}

// In a write batch the changes are read back at once but reach the file together when the last
// batch ends, in one replacement holding them all; a nested batch's end writes nothing.
TEST_F(RegistryTest, AWriteBatchWritesItsChangesOnceAtItsEnd) {
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    const std::string before = ReadFile(file);
    struct stat st0, st1;
    ASSERT_EQ(::stat(file.c_str(), &st0), 0);
    {
        talvo::RegistryWriteBatch outer;
        {
            talvo::RegistryWriteBatch inner;
            for (DWORD i = 1; i <= 20; ++i) {
                // Counting from 1 gives the names "vb" to "vu", so "vk" holds 10 and "vu" holds
                // 20.
                const std::u16string name = u"v" + std::u16string(1, char16_t(u'a' + i));
                ASSERT_EQ(RegSetValueExW(m_key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4), ERROR_SUCCESS);
            }
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyExW(m_key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
            RegCloseKey(sub);
            EXPECT_EQ(Get(m_key, u"vk"), std::string("\x0a\0\0\0", 4));
            // Success here says nothing about the file: the outer batch is still open, and the
            // checks below find the file untouched.
            EXPECT_EQ(inner.End(), ERROR_SUCCESS);
        }
        EXPECT_EQ(ReadFile(file), before);
        ASSERT_EQ(::stat(file.c_str(), &st1), 0);
        EXPECT_EQ(st1.st_ino, st0.st_ino);
    }
    ASSERT_EQ(::stat(file.c_str(), &st1), 0);
    // The outer batch was ended by its destructor, without a call to End().
    EXPECT_NE(st1.st_ino, st0.st_ino);
    // What the file holds now is the whole batch.
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"vb"), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Get(m_key, u"vu"), std::string("\x14\0\0\0", 4));
    HKEY sub = nullptr;
    EXPECT_EQ(RegOpenKeyExW(m_key, u"Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
}

// A batch that only sets values to what they hold and creates keys that are there leaves the file
// alone; one real change among them writes the file once, holding it.
TEST_F(RegistryTest, AWriteBatchOfNoChangesLeavesTheFileAlone) {
    DWORD v = 7;
    ASSERT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(m_key, u"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    const std::string held = ReadFile(file);
    struct stat before, after;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Both rounds compare with the state before the loop. The round without a change comes first,
    // as the other one replaces the file.
    for (bool change : {false, true}) {
        {
            talvo::RegistryWriteBatch batch;
            // Sets the value it already holds, under another spelling, and the next call opens a
            // key that exists. Neither may mark the batch as having something to write.
            ASSERT_EQ(RegSetValueExW(m_key, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
            ASSERT_EQ(RegCreateKeyExW(m_key, u"sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
            RegCloseKey(sub);
            DWORD w = 8;
            if (change) {
                ASSERT_EQ(RegSetValueExW(m_key, u"w", 0, REG_DWORD, reinterpret_cast<BYTE*>(&w), 4), ERROR_SUCCESS);
            }
            // An unchanged set after the real one must not cancel the need to write.
            ASSERT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
            EXPECT_EQ(batch.End(), ERROR_SUCCESS);
        }
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // One check serves both rounds: the inode differs exactly when a change was made.
        EXPECT_EQ(after.st_ino != before.st_ino, change);
        EXPECT_EQ(ReadFile(file) != held, change);
    }
    talvo::RegistryReloadFromDisk();
    EXPECT_EQ(Get(m_key, u"w"), std::string("\x08\0\0\0", 4));
    EXPECT_EQ(Get(m_key, u"v"), std::string("\x07\0\0\0", 4));
}

// A batch whose changes come back to what the file held writes nothing; another writer's change
// of the file meanwhile is still seen after it (the batch must not take that file's stamp as
// read).
TEST_F(RegistryTest, ABatchThatWritesNothingStillSeesAnotherWritersChangeMadeMeanwhile) {
    DWORD v = 5;
    ASSERT_EQ(RegSetValueExW(m_key, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    std::string text = ReadFile(file);
    const std::string five = "\"Kept\" dword 0x00000005";
    const size_t at = text.find(five);
    ASSERT_NE(at, std::string::npos) << text;
    {
        talvo::RegistryWriteBatch batch;
        DWORD w = 9;
        // A real change to 9, undone by the next call, so at the end the batch holds what the file
        // held when it began.
        ASSERT_EQ(RegSetValueExW(m_key, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&w), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(m_key, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
        text.replace(at, five.size(), "\"Kept\" dword 0x00000006");
        // The other writer comes in while the batch is open, after the store last read the file.
        ASSERT_EQ(talvo::ReplaceFileAtomically(file, text), ERROR_SUCCESS);
        EXPECT_EQ(batch.End(), ERROR_SUCCESS);
    }
    // Had the batch written its own state, the file would hold 5 again and the other writer's 6
    // would be lost.
    EXPECT_EQ(ReadFile(file), text);
    EXPECT_EQ(Get(m_key, u"Kept"), std::string("\x06\0\0\0", 4));
}

// A batch whose file cannot be written at its end says so and keeps nothing of its changes.
TEST_F(RegistryTest, AWriteBatchThatCannotBeWrittenLosesItsChangesAndSaysSo) {
    DWORD v = 1;
    ASSERT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
    const std::string file = StoreFile("HKEY_CURRENT_USER");
    const std::string good = ReadFile(file);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    LONG ended = ERROR_SUCCESS;
    {
        talvo::RegistryWriteBatch batch;
        std::string big(4096, 'x');
        // Succeeds because nothing is written yet. In a batch, the failure to save shows up at its
        // end and not at the call that caused it.
        EXPECT_EQ(RegSetValueExW(m_key, u"big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()), 4096), ERROR_SUCCESS);
        v = 2;
        EXPECT_EQ(RegSetValueExW(m_key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
        struct rlimit small = old;
        // Set after the changes and just before the end, so the write of the whole batch is what
        // meets the limit.
        small.rlim_cur = good.size() + 64;
        setrlimit(RLIMIT_FSIZE, &small);
        // Kept in a variable and checked after the limit is lifted.
        ended = batch.End();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ended, ERROR_CANTWRITE);
    EXPECT_EQ(ReadFile(file), good);
    EXPECT_EQ(RegQueryValueExW(m_key, u"big", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    // The change to "v" would have fitted on its own, but it shared the batch with the large
    // value, so it is undone too and the old 1 is back.
    EXPECT_EQ(Get(m_key, u"v"), std::string("\x01\0\0\0", 4));
}

}  // namespace
