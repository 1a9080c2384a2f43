/*
 * Registers strings and version blocks, then reads them back through the Win32 calls, checking
 * returned lengths, buffer contents and error codes. The string and handle tests share one module
 * that is filled on first use, so a test that changes shared state puts it back. Version data is
 * read in a fixed order: ask for the size, copy the block into a buffer of that size, then query
 * the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"
#include "tests/support/TempDir.h"

namespace {

HINSTANCE testModule() {
    // The static's initializer runs once, so later calls return the same handle without
    // registering again and undoing a test's changes.
    static HINSTANCE module = [] {
        HINSTANCE m = ResourceModuleHandle(u"ResourceTest.dll");
        const ResourceString strings[] = {{1, u"Hello"}, {2, u""}, {0xE000, u"Title text"}};
        ResourceRegisterStrings(m, strings, 3);
        return m;
    }();
    return module;
}

}  // namespace

TEST(Resource, LoadStringCases) {
    HINSTANCE m = testModule();
    WCHAR buffer[16];

    EXPECT_EQ(LoadStringW(m, 1, buffer, 16), 5);
    EXPECT_EQ(std::u16string(buffer), u"Hello");

    // Cut to the buffer, always terminated.
    std::memset(buffer, 0x55, sizeof buffer);
    // Room for 3 holds two characters and the terminator, so the result is 2; room for 1 holds the
    // terminator alone and gives 0. The 0x55 fill exposes a terminator that was not written.
    EXPECT_EQ(LoadStringW(m, 1, buffer, 3), 2);
    EXPECT_EQ(std::u16string(buffer), u"He");
    EXPECT_EQ(LoadStringW(m, 1, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);

    // Size 0: a read-only pointer to the text, and its full length.
    LPCWSTR text = nullptr;
    // With size 0 the buffer argument is the address of a pointer, hence the cast. The returned
    // length bounds the comparison, which then needs no terminator.
    EXPECT_EQ(LoadStringW(m, 0xE000, reinterpret_cast<LPWSTR>(&text), 0), 10);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text, 10), u"Title text");

    // Missing and empty strings give 0 and an empty buffer.
    buffer[0] = u'x';
    EXPECT_EQ(LoadStringW(m, 99, buffer, 16), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // String 2 is registered but empty, so 0 is its real length here and no error code is checked.
    EXPECT_EQ(LoadStringW(m, 2, buffer, 16), 0);
    EXPECT_EQ(LoadStringW(ResourceModuleHandle(u"NoStrings.dll"), 1, buffer, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(LoadStringW(m, 1, nullptr, 16), 0);

    // Replacing a text keeps pointers handed out before valid.
    const ResourceString again[] = {{1, u"Hello"}};
    ResourceRegisterStrings(m, again, 1);
    LPCWSTR before = nullptr;
    LoadStringW(m, 1, reinterpret_cast<LPWSTR>(&before), 0);
    const ResourceString replaced[] = {{1, u"Bye"}};
    ResourceRegisterStrings(m, replaced, 1);
    // This reads up to a terminator, so the old text must stay both alive and terminated.
    EXPECT_EQ(std::u16string(before), u"Hello");
    EXPECT_EQ(LoadStringW(m, 1, buffer, 16), 3);
    // Puts "Hello" back, since the module outlives this test and a repeated run starts by
    // expecting it.
    ResourceRegisterStrings(m, again, 1);
}

TEST(Resource, ModuleHandlesByName) {
    EXPECT_EQ(ResourceModuleHandle(u"Same.DLL"), ResourceModuleHandle(u"same.dll"));
    EXPECT_NE(ResourceModuleHandle(u"same.dll"), ResourceModuleHandle(u"other.dll"));
    HINSTANCE saved = AfxGetResourceHandle();
    AfxSetResourceHandle(testModule());
    EXPECT_EQ(AfxGetResourceHandle(), testModule());
    AfxSetResourceHandle(saved);
}

TEST(Resource, VersionBlockQueries) {
    const ResourceVersionValue values[] = {{u"FileVersion", u"14.0.0.0"}, {u"ProductName", u"Talvo"}};
    ResourceVersionBlock block = {};
    block.fileVersionMS = 0x000E0001;
    block.fileVersionLS = 0x00020003;
    block.fileType = VFT_APP;
    block.values = values;
    block.valueCount = 2;
    ASSERT_TRUE(ResourceRegisterVersion(u"C:\\Program\\talvo.exe", block));

    // Starts nonzero so that the check for 0 proves the call wrote it. The query also uses forward
    // slashes against a path registered with backslashes.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(u"C:/Program/talvo.exe", &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> data(size);
    EXPECT_FALSE(GetFileVersionInfoW(u"C:\\Program\\talvo.exe", 0, size - 1, data.data()));
    ASSERT_TRUE(GetFileVersionInfoW(u"C:\\Program\\talvo.exe", 0, size, data.data()));
    // The block starts with its own length, and the first key is VS_VERSION_INFO.
    EXPECT_EQ(data[0] | (data[1] << 8), static_cast<int>(size));
    // Three 16-bit fields come before the key, which puts its first character at byte 6.
    EXPECT_EQ(data[6], 'V');

    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
    EXPECT_EQ(length, 9u);  // characters with the terminator
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"14.0.0.0");
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\stringfileinfo\\040904B0\\productname", &value, &length));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"Talvo");
    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\040904b0\\Comments", &value, &length));
    EXPECT_FALSE(VerQueryValueW(data.data(), u"\\StringFileInfo\\04070000\\FileVersion", &value, &length));

    // The root query gives its length in bytes, unlike the string queries above, which count
    // characters.
    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x000E0001u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00020003u);
    EXPECT_EQ(fixed->dwFileType, VFT_APP);

    ASSERT_TRUE(VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    DWORD translation;
    std::memcpy(&translation, value, 4);
    // The low word is the language and the high word the code page, the same pair that spells the
    // table name 040904b0.
    EXPECT_EQ(LOWORD(translation), 0x0409);
    EXPECT_EQ(HIWORD(translation), 0x04B0);
}

TEST(Resource, FilesWithoutVersionBlockFail) {
    talvotest::TempDir dir;
    std::string plain = dir.file("plain.txt");
    // Opened and closed without a write, this leaves an empty file, which must fail differently
    // from a path that does not exist.
    FILE* f = fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::u16string wide(plain.begin(), plain.end());
    EXPECT_EQ(GetFileVersionInfoSizeW(wide.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    std::u16string missing = wide + u".missing";
    EXPECT_EQ(GetFileVersionInfoSizeW(missing.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    BYTE data[64];
    EXPECT_FALSE(GetFileVersionInfoW(missing.c_str(), 0, sizeof data, data));
}

TEST(Resource, NullModuleIsTheProgram) {
    const ResourceString strings[] = {{7, u"program text"}};
    ASSERT_TRUE(ResourceRegisterStrings(nullptr, strings, 1));
    WCHAR buffer[32];
    // The text was registered under a null module, so the program's own handle and null must both
    // lead to it.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 7, buffer, 32), 12);
    EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 32), 12);
    EXPECT_EQ(std::u16string(buffer), u"program text");
}
