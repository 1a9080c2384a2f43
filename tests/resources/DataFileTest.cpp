// The resource library read as a data file gives the same resources as the library loaded, and
// never enters the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

// Gives the path a loaded module came from, so the tests can open the same file again as data and
// ask dlopen about it. The returned count sets the length, so a failed call, which returns 0,
// gives an empty string.
std::u16string LibraryPath(HMODULE loaded) {
    WCHAR path[4096];
    DWORD n = GetModuleFileNameW(loaded, path, 4096);
    return std::u16string(path, n);
}

TEST(ResourceLibraryAsData, SameResourcesWithoutLoading) {
    HMODULE loaded = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(loaded, nullptr) << "the resource library is not beside the test program";
    std::u16string path = LibraryPath(loaded);
    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    // Were both handles the same module, the comparisons below would only compare the library with
    // itself.
    EXPECT_NE(data, loaded);
    const struct {
        WORD type, id;
    } samples[] = {{2, 16021}, {2, 16022}};
    for (const auto& s : samples) {
        HRSRC a = FindResourceW(loaded, MAKEINTRESOURCEW(s.id), MAKEINTRESOURCEW(s.type));
        HRSRC b = FindResourceW(data, MAKEINTRESOURCEW(s.id), MAKEINTRESOURCEW(s.type));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Sizes are settled first, because each string below is built from a pointer and its size;
        // the explicit length keeps zero bytes in the comparison.
        ASSERT_EQ(SizeofResource(loaded, a), SizeofResource(data, b));
        EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(loaded, a))), SizeofResource(loaded, a)),
                  std::string(static_cast<const char*>(LockResource(LoadResource(data, b))), SizeofResource(data, b)));
    }
    WCHAR a[512], b[512];
    int n = LoadStringW(loaded, 16204, a, 512);
    ASSERT_GT(n, 0);
    EXPECT_EQ(LoadStringW(data, 16204, b, 512), n);
    EXPECT_EQ(std::u16string(a), std::u16string(b));
    // Both handles are given back before the next part, which needs a process that does not hold
    // the library.
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(FreeLibrary(loaded));

    // Read on its own, the library is not mapped into the process.
    std::string native(path.begin(), path.end());  // the build folder's name is ASCII
    // RTLD_NOLOAD loads nothing: dlopen gives a handle only for a library already mapped. Null
    // here sets the starting point, so a handle from the same call further down could only come
    // from the open in between.
    ASSERT_EQ(dlopen(native.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "still loaded by another test";
    data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(FindResourceW(data, MAKEINTRESOURCEW(16021), MAKEINTRESOURCEW(2)), nullptr);
    EXPECT_EQ(dlopen(native.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_TRUE(FreeLibrary(data));
}

// Every resource and text of the library's own tables comes the same through the loaded library as
// from the file's section, and what was handed out stays readable once the library is unmapped; a
// new load finds them all again.
TEST(ResourceLibraryAsData, EveryEntryOfTheLoadedTablesMatchesTheFileAndOutlivesTheLibrary) {
    HMODULE loaded = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(loaded, nullptr) << "the resource library is not beside the test program";
    const std::u16string path = LibraryPath(loaded);
    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr) << GetLastError();
    // The library exports functions that hand out its own tables and their counts, so the loops
    // below follow what the library holds, not a list kept here.
    auto entriesOf = reinterpret_cast<ResourceModuleTableProc>(GetProcAddress(loaded, "TalvoModuleResources"));
    auto stringsOf = reinterpret_cast<ResourceModuleStringsProc>(GetProcAddress(loaded, "TalvoModuleStrings"));
    ASSERT_NE(entriesOf, nullptr);
    ASSERT_NE(stringsOf, nullptr);
    size_t entryCount = 0, stringCount = 0;
    const ResourceModuleEntry* entries = entriesOf(&entryCount);
    const ResourceString* strings = stringsOf(&stringCount);
    // Without a lower bound, the loops would pass on empty tables having checked nothing.
    ASSERT_GT(entryCount, 10u);
    ASSERT_GT(stringCount, 10u);

    // One resource as the loaded library gave it: bytes is the raw pointer, read again after the
    // unmapping, and expected is a copy of the file's bytes to hold it against.
    struct Kept {
        WORD type, id;
        const char* bytes;
        std::string expected;
    };
    std::vector<Kept> kept;
    for (size_t i = 0; i < entryCount; ++i) {
        SCOPED_TRACE(testing::Message() << "type " << entries[i].type << " id " << entries[i].id);
        HRSRC a = FindResourceW(loaded, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(entries[i].type));
        HRSRC b = FindResourceW(data, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(entries[i].type));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        const std::string fromFile(static_cast<const char*>(LockResource(LoadResource(data, b))), SizeofResource(data, b));
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(loaded, a)));
        ASSERT_EQ(std::string(bytes, SizeofResource(loaded, a)), fromFile);
        // Found again, the same resource.
        EXPECT_EQ(FindResourceW(loaded, MAKEINTRESOURCEW(entries[i].id), MAKEINTRESOURCEW(entries[i].type)), a);
        kept.push_back({entries[i].type, entries[i].id, bytes, fromFile});
    }
    // The same for a text. The text pointer is read by the length of expected, not up to a
    // terminating null.
    struct KeptText {
        UINT id;
        LPCWSTR text;
        std::u16string expected;
    };
    std::vector<KeptText> texts;
    for (size_t i = 0; i < stringCount; ++i) {
        SCOPED_TRACE(strings[i].id);
        LPCWSTR a = nullptr, b = nullptr;
        // With a buffer size of 0, LoadStringW copies nothing and stores a pointer to the
        // resource's own text where the buffer argument points, hence the cast of &a. It returns
        // the length, which both strings below are built from.
        const int n = LoadStringW(loaded, strings[i].id, reinterpret_cast<LPWSTR>(&a), 0);
        ASSERT_EQ(LoadStringW(data, strings[i].id, reinterpret_cast<LPWSTR>(&b), 0), n);
        // An empty text returns 0 through both handles and leaves nothing to compare or keep.
        if (n == 0) continue;
        ASSERT_EQ(std::u16string(a, n), std::u16string(b, n));
        texts.push_back({strings[i].id, a, std::u16string(b, n)});
    }
    // A name the table does not have, of a type it has and of one it has not.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(loaded, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(entries[0].type)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(loaded, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(0x7777)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    // Starts as null, so the check after the call shows that a failed lookup hands out no pointer.
    LPCWSTR none = nullptr;
    EXPECT_EQ(LoadStringW(loaded, 0xFFFF, reinterpret_cast<LPWSTR>(&none), 0), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));

    // Only the loaded handle goes; the data handle stays open to the end. The dlopen check that
    // follows proves the unmapping, without which the reads after it would show nothing.
    EXPECT_TRUE(FreeLibrary(loaded));
    std::string native(path.begin(), path.end());  // the build folder's name is ASCII
    ASSERT_EQ(dlopen(native.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "still loaded by another test";
    // Reads through the pointers taken before the library was freed.
    for (const Kept& k : kept) ASSERT_EQ(std::string(k.bytes, k.expected.size()), k.expected) << k.type << " " << k.id;
    for (const KeptText& t : texts) ASSERT_EQ(std::u16string(t.text, t.expected.size()), t.expected) << t.id;

    loaded = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(loaded, nullptr);
    // The new load may lie at other addresses, so each resource is looked up afresh by type and
    // id.
    for (const Kept& k : kept) {
        HRSRC a = FindResourceW(loaded, MAKEINTRESOURCEW(k.id), MAKEINTRESOURCEW(k.type));
        ASSERT_NE(a, nullptr) << k.type << " " << k.id;
        ASSERT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(loaded, a))), SizeofResource(loaded, a)),
                  k.expected);
    }
    for (const KeptText& t : texts) {
        WCHAR buffer[2048];
        // A real buffer needs room for the terminating null, so at most 2047 units of 2048 are
        // text: a text of 10 returns 10, one of 3000 would return 2047.
        ASSERT_EQ(LoadStringW(loaded, t.id, buffer, 2048), int(std::min<size_t>(t.expected.size(), 2047)));
    }
    EXPECT_TRUE(FreeLibrary(loaded));
    EXPECT_TRUE(FreeLibrary(data));
}

}  // namespace
