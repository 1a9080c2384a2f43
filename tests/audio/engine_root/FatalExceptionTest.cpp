// The fatal-exception report: descriptions by code, the module and ELF section of an address
// (checked against readelf), and a real fault reported on the standard error before the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "audio/engine/FatalException.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "tests/support/RunTool.h"

namespace {

std::string FatalNarrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
    return out;
}

class FatalExceptionTest : public ::testing::Test {
protected:
    // The program makes the resource library the resource handle; so does the test, once for the
    // whole program (the library stays loaded).
    void SetUp() override {
        static HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
        module = library;
        AfxSetResourceHandle(module);
    }
    HMODULE module = nullptr;
};

__attribute__((noinline)) void FatalTestTrap() { __builtin_trap(); }

}  // namespace

TEST_F(FatalExceptionTest, DescriptionsByCode) {
    EXPECT_EQ(FatalExceptionStringId(0xC0000005), 27030u);
    EXPECT_EQ(FatalExceptionStringId(0xC0000094), 27044u);
    EXPECT_EQ(FatalExceptionStringId(0xC000013A), 27048u);
    EXPECT_EQ(FatalExceptionStringId(0x12345678), 27049u);
    EXPECT_EQ(ExceptionCodeOfSignal(11, 0), 0xC0000005u);
}

TEST_F(FatalExceptionTest, TheReportNamesModuleAndSection) {
    ASSERT_NE(module, nullptr);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xC0000094;
    record.ExceptionAddress = reinterpret_cast<void*>(&FatalTestTrap);
    EXCEPTION_POINTERS info{&record, nullptr};
    const std::string text = FatalNarrow(FormatFatalExceptionReport(&info));
    EXPECT_NE(text.find("3221225620"), std::string::npos) << text;
    EXPECT_NE(text.find("integer division by zero"), std::string::npos) << text;
    char exe[4096] = {};
    int section = 0;
    ULONG_PTR offset = 0;
    ASSERT_TRUE(FindAddressSection(reinterpret_cast<void*>(&FatalTestTrap), exe, sizeof exe, &section, &offset));
    EXPECT_NE(text.find(exe), std::string::npos) << text;
    // readelf, independently: the section of that number is the code section.
    TALVO_REQUIRE_COMMAND("readelf");
    const talvotest::ToolRun run = talvotest::RunTool(std::string("readelf -SW '") + exe + "' | sed -n 's/^ *\\[ *" +
                                                      std::to_string(section) + "\\] *\\([^ ]*\\).*/\\1/p'");
    ASSERT_TRUE(run.Ok());
    EXPECT_EQ(run.out, ".text\n");
    EXPECT_NE(text.find("section " + std::to_string(section)), std::string::npos) << text;

    // An address in a shared library names that library, and its code section there.
    void (*terminate)() = &std::terminate;
    char library[4096] = {};
    int librarySection = 0;
    ASSERT_TRUE(FindAddressSection(reinterpret_cast<void*>(terminate), library, sizeof library, &librarySection, &offset));
    EXPECT_NE(std::string(library).find("libstdc++.so"), std::string::npos) << library;
    const talvotest::ToolRun lib = talvotest::RunTool(std::string("readelf -SW '") + library + "' | sed -n 's/^ *\\[ *" +
                                                      std::to_string(librarySection) + "\\] *\\([^ ]*\\).*/\\1/p'");
    ASSERT_TRUE(lib.Ok());
    EXPECT_EQ(lib.out, ".text\n") << library << " section " << librarySection;
}

TEST_F(FatalExceptionTest, ARealFaultIsReportedAndEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            InstallFatalExceptionReport();
            FatalTestTrap();
        },
        "Fatal Exception\n.*illegal instruction.*\n.*audio_engine_root_tests\n.*section [1-9]");
}
