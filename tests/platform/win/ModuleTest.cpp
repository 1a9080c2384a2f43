#include "platform/win/Module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

using String = std::u16string;

std::string ExePath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf));
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

String ModulePath(HMODULE m) {
    WCHAR buf[4096];
    DWORD n = GetModuleFileNameW(m, buf, 4096);
    return String(buf, n);
}

TEST(Module, ProgramPathAndTruncation) {
    String exe = TalvoWidePath(ExePath());
    EXPECT_EQ(ModulePath(nullptr), exe);
    EXPECT_EQ(ModulePath(GetModuleHandleW(nullptr)), exe);
    WCHAR small[5];
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(String(small), exe.substr(0, 4));
    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&ExePath), &fromAddress));
    EXPECT_EQ(fromAddress, GetModuleHandleW(nullptr));
}

TEST(Module, SystemLibraryFunctionsByName) {
    HMODULE m = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(m, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(m, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(m, "no_such_function_here"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(12))), nullptr);  // ordinal
    String path = ModulePath(m);
    EXPECT_NE(path.find(u"libm"), String::npos);
    EXPECT_EQ(path[0], u'/');

    HMODULE owner = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(cosine), &owner));
    EXPECT_EQ(ModulePath(owner), path);
    EXPECT_TRUE(FreeLibrary(owner));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(Module, MissingLibrariesAndFunctions) {
    for (const char16_t* name : {u"WININET.DLL", u"RASAPI32.DLL", u"USER32", u"", u"C:\\Windows\\nothing.dll"}) {
        EXPECT_EQ(LoadLibraryW(name), nullptr) << Utf16ToUtf8(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << Utf16ToUtf8(name);
    }
    EXPECT_EQ(GetModuleHandleW(u"USER32.DLL"), nullptr);
    EXPECT_EQ(GetProcAddress(GetModuleHandleW(nullptr), "FlashWindowEx"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(Module, OwnLibrariesAreFoundBesideTheProgram) {
    // Stand a copy of a real shared library beside the program under our naming rule.
    HMODULE m = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(m, nullptr);
    std::string source = Utf16ToUtf8(ModulePath(m));
    FreeLibrary(m);
    std::filesystem::path folder = std::filesystem::path(ExePath()).parent_path();
    std::filesystem::path copy = folder / "libTalvoProbe14.so";
    std::error_code ec;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) GTEST_SKIP() << "program folder not writable";
    for (const char16_t* name : {u"TalvoProbe14.dll", u"TALVOPROBE14.DLL", u"talvoprobe14"}) {
        HMODULE probe = LoadLibraryW(name);
        EXPECT_NE(probe, nullptr) << Utf16ToUtf8(name);
        if (!probe) continue;
        EXPECT_NE(GetProcAddress(probe, "sin"), nullptr);
        EXPECT_EQ(ModulePath(probe), TalvoWidePath(copy.string()));
        EXPECT_EQ(GetModuleHandleW(name), probe);
        FreeLibrary(probe);
    }
    std::filesystem::remove(copy, ec);
}

TEST(Module, CommandLineStartsWithTheProgram) {
    String line = GetCommandLineW();
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.find(u'\0'), String::npos);
    EXPECT_NE(line.find(u"platform_win_tests"), String::npos);
    EXPECT_EQ(GetCommandLineW(), GetCommandLineW());
}

}  // namespace
