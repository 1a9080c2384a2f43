// The resource library read as a data file gives the same resources as the library loaded, and
// never enters the process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/win/Errors.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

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
    EXPECT_NE(data, loaded);
    const struct {
        WORD type, id;
    } samples[] = {{2, 16021}, {2, 16022}};
    for (const auto& s : samples) {
        HRSRC a = FindResourceW(loaded, MAKEINTRESOURCEW(s.id), MAKEINTRESOURCEW(s.type));
        HRSRC b = FindResourceW(data, MAKEINTRESOURCEW(s.id), MAKEINTRESOURCEW(s.type));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(SizeofResource(loaded, a), SizeofResource(data, b));
        EXPECT_EQ(std::string(static_cast<const char*>(LockResource(LoadResource(loaded, a))), SizeofResource(loaded, a)),
                  std::string(static_cast<const char*>(LockResource(LoadResource(data, b))), SizeofResource(data, b)));
    }
    WCHAR a[512], b[512];
    int n = LoadStringW(loaded, 16204, a, 512);
    ASSERT_GT(n, 0);
    EXPECT_EQ(LoadStringW(data, 16204, b, 512), n);
    EXPECT_EQ(std::u16string(a), std::u16string(b));
    EXPECT_TRUE(FreeLibrary(data));
    EXPECT_TRUE(FreeLibrary(loaded));

    // Read on its own, the library is not mapped into the process.
    std::string native(path.begin(), path.end());  // the build folder's name is ASCII
    ASSERT_EQ(dlopen(native.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr) << "still loaded by another test";
    data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(FindResourceW(data, MAKEINTRESOURCEW(16021), MAKEINTRESOURCEW(2)), nullptr);
    EXPECT_EQ(dlopen(native.c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    EXPECT_TRUE(FreeLibrary(data));
}

}  // namespace
