// The program's unhandled-exception filter in front of the engine's fatal-exception report.
#include <gtest/gtest.h>

#include "app/AppExceptionFilter.h"
#include "audio/engine/FatalException.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace {

int g_filterSeen = 0;
LONG WINAPI FilterTestPrevious(PEXCEPTION_POINTERS) {
    ++g_filterSeen;
    return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) void FilterTestTrap() { __builtin_trap(); }

TEST(AppExceptionFilter, OwnExceptionsSearchOnAndOthersGoToTheFilterBefore) {
    SetUnhandledExceptionFilter(&FilterTestPrevious);
    InstallAppExceptionFilter();
    InstallAppExceptionFilter();  // installed twice: it does not become its own previous filter
    struct Case {
        DWORD code;
        LONG answer;
        int seen;
    } cases[] = {
        {kProgramExceptionCode, EXCEPTION_CONTINUE_SEARCH, 0},
        {EXCEPTION_ACCESS_VIOLATION, EXCEPTION_EXECUTE_HANDLER, 1},
        {EXCEPTION_STACK_OVERFLOW, EXCEPTION_EXECUTE_HANDLER, 1},
    };
    for (const Case& c : cases) {
        g_filterSeen = 0;
        EXCEPTION_RECORD record{};
        record.ExceptionCode = c.code;
        EXCEPTION_POINTERS info{&record, nullptr};
        EXPECT_EQ(AppUnhandledExceptionFilter(&info), c.answer) << std::hex << c.code;
        EXPECT_EQ(g_filterSeen, c.seen) << std::hex << c.code;
    }
    // With no filter before it the search goes on.
    SetUnhandledExceptionFilter(nullptr);
    InstallAppExceptionFilter();
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    EXCEPTION_POINTERS info{&record, nullptr};
    EXPECT_EQ(AppUnhandledExceptionFilter(&info), EXCEPTION_CONTINUE_SEARCH);
    SetUnhandledExceptionFilter(nullptr);
}

// As the program installs them: the engine's report first, the program's filter in front.
TEST(AppExceptionFilter, AFaultReachesTheEnginesReportThroughTheProgramsFilter) {
    static HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            InstallFatalExceptionReport();
            InstallAppExceptionFilter();
            FilterTestTrap();
        },
        "Fatal Exception\n.*illegal instruction.*\n.*app_audio_tests\n.*section [1-9]");
}

}  // namespace
