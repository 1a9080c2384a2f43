// The unhandled-exception filter over the fatal signals: the filter sees a fault first, and the
// fault then reaches what took the signal before (a sanitizer's report reads the faulting
// instruction's own context, so the stack it prints is the fault's).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/win/Exception.h"

namespace {

LONG WINAPI NoteFault(PEXCEPTION_POINTERS info) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "filter: code %lx address %p\n",
                                static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode),
                                reinterpret_cast<void*>(info->ExceptionRecord->ExceptionInformation[1]));
    if (n > 0) (void)!write(2, line, size_t(n));
    return EXCEPTION_EXECUTE_HANDLER;
}

void EarlierHandler(int signal, siginfo_t* info, void*) {
    char line[96];
    const int n = std::snprintf(line, sizeof line, "earlier: signal %d address %p code %d\n", signal, info->si_addr, info->si_code);
    if (n > 0) (void)!write(2, line, size_t(n));
    _exit(3);
}

void InstallEarlier(int signal) {
    struct sigaction a {};
    a.sa_sigaction = &EarlierHandler;
    a.sa_flags = SA_SIGINFO;
    sigemptyset(&a.sa_mask);
    sigaction(signal, &a, nullptr);
}

__attribute__((noinline)) int ReadAt(const volatile int* base, int index) { return base[index]; }

TEST(UnhandledExceptionFilter, AFaultGoesFromTheFilterToTheSignalsEarlierActionWithItsOwnAddress) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An indexed read through a null base, as a torn-down table gives.
    EXPECT_EXIT(
        {
            InstallEarlier(SIGSEGV);
            SetUnhandledExceptionFilter(&NoteFault);
            SetUnhandledExceptionFilter(&NoteFault);  // again over itself: the earlier action stays
            std::exit(ReadAt(nullptr, 0xd48 / int(sizeof(int))));
        },
        ::testing::ExitedWithCode(3), "filter: code c0000005 address 0xd48\nearlier: signal 11 address 0xd48 code [1-9]");
    // A signal sent by someone goes on too, sent again.
    EXPECT_EXIT(
        {
            InstallEarlier(SIGBUS);
            SetUnhandledExceptionFilter(&NoteFault);
            raise(SIGBUS);
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), "filter: code c0000006.*\nearlier: signal 7 address .* code -6");
}

TEST(UnhandledExceptionFilter, UninstallingGivesTheSignalsTheirEarlierActionsAgain) {
    struct sigaction saved {};
    sigaction(SIGFPE, nullptr, &saved);
    InstallEarlier(SIGFPE);
    SetUnhandledExceptionFilter(&NoteFault);
    struct sigaction now {};
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_NE(now.sa_sigaction, &EarlierHandler);
    SetUnhandledExceptionFilter(nullptr);
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_EQ(now.sa_sigaction, &EarlierHandler);
    sigaction(SIGFPE, &saved, nullptr);
}

}  // namespace
