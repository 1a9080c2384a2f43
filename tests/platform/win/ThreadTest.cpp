#include "platform/win/Thread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include "platform/win/Errors.h"

namespace {

struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    ~Gate() { CloseHandle(go); }
};

DWORD WINAPI WaitThenReturn(LPVOID p) {
    auto* g = static_cast<Gate*>(p);
    g->seenId = GetCurrentThreadId();
    g->ran = true;
    WaitForSingleObject(g->go, INFINITE);
    return 42;
}

TEST(Thread, HandleIsSignalledWhenTheThreadEndsWithItsExitCode) {
    Gate g;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(t), id);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 2), WAIT_TIMEOUT);
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(g.seenId.load(), id);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(CloseHandle(t));
}

struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
};

std::atomic<bool> g_unwound{false};

DWORD WINAPI ExitEarly(LPVOID) {
    Flag f{&g_unwound};
    ExitThread(7);
}

TEST(Thread, ExitThreadGivesItsCodeAndUnwinds) {
    HANDLE t = CreateThread(nullptr, 64 * 1024, ExitEarly, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(g_unwound);
    CloseHandle(t);
}

TEST(Thread, CreatedSuspendedStartsWhenTheCountReachesZero) {
    Gate g;
    SetEvent(g.go);
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SuspendThread(t), 1u);
    EXPECT_EQ(ResumeThread(t), 2u);
    EXPECT_EQ(WaitForSingleObject(t, 5), WAIT_TIMEOUT);
    EXPECT_FALSE(g.ran);
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(g.ran);
    EXPECT_EQ(ResumeThread(t), 0u);
    CloseHandle(t);
}

DWORD WINAPI SuspendSelf(LPVOID p) {
    SuspendThread(GetCurrentThread());
    static_cast<std::atomic<bool>*>(p)->store(true);
    return 0;
}

TEST(Thread, ARunningThreadCanSuspendItselfUntilResumed) {
    std::atomic<bool> after{false};
    HANDLE t = CreateThread(nullptr, 0, SuspendSelf, &after, 0, nullptr);
    DWORD previous = 0;
    for (int i = 0; i < 5000 && previous == 0; ++i) {
        previous = ResumeThread(t);  // 0 until the thread has suspended itself
        if (previous == 0) Sleep(1);
    }
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(after);
    CloseHandle(t);
}

DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

TEST(Thread, WaitForAllOfSeveralThreads) {
    HANDLE threads[4];
    for (uintptr_t i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(i + 100), 0, nullptr);
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (uintptr_t i = 0; i < 4; ++i) {
        DWORD code = 0;
        GetExitCodeThread(threads[i], &code);
        EXPECT_EQ(code, 100 + i);
        CloseHandle(threads[i]);
    }
    Sleep(0);
    EXPECT_TRUE(SwitchToThread());
    EXPECT_EQ(SleepEx(1, TRUE), 0u);
}

unsigned __stdcall CrtRoutine(void* p) { return *static_cast<unsigned*>(p) + 1; }

TEST(Thread, BeginThreadEx) {
    unsigned value = 9, id = 0;
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtRoutine, &value, 0, &id));
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 10u);
    CloseHandle(h);
}

DWORD WINAPI DuplicateOwnHandle(LPVOID p) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), static_cast<HANDLE*>(p), 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    return 3;
}

TEST(Thread, PseudoHandleDuplicatesToARealOne) {
    HANDLE own = nullptr;
    HANDLE t = CreateThread(nullptr, 0, DuplicateOwnHandle, &own, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(own, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(own);
    CloseHandle(t);
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // pseudo-handles need no closing
    EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
}

TEST(Thread, PrioritiesAreRememberedAndNeverFailForLackOfPrivilege) {
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, 0, nullptr);
    const int valid[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                         THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                         THREAD_PRIORITY_TIME_CRITICAL};
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    for (int p : valid) {
        EXPECT_TRUE(SetThreadPriority(t, p)) << p;
        EXPECT_EQ(GetThreadPriority(t), p);
    }
    for (int bad : {16, -16, 100}) {
        EXPECT_FALSE(SetThreadPriority(t, bad)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_TIME_CRITICAL);
    SetEvent(g.go);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Thread, PriorityClassOfTheProcess) {
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(REALTIME_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(nullptr, NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(nullptr), 0u);
}

TEST(Thread, AffinityMasks) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_NE(process, 0u);
    EXPECT_EQ(process & ~system, 0u);
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, 0, nullptr);
    DWORD_PTR lowest = process & (~process + 1);
    EXPECT_EQ(SetThreadAffinityMask(t, lowest), process);
    EXPECT_EQ(SetThreadAffinityMask(t, process), lowest);
    EXPECT_EQ(SetThreadAffinityMask(t, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetEvent(g.go);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
}

TEST(Thread, UnsupportedAndInvalidCalls) {
    EXPECT_FALSE(TerminateThread(GetCurrentThread(), 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ResumeThread(nullptr), static_cast<DWORD>(-1));
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

TEST(System, ProcessorAndVersionProbes) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_GE(si.dwNumberOfProcessors, 1u);
    EXPECT_EQ(si.dwProcessorType, static_cast<DWORD>(PROCESSOR_INTEL_PENTIUM));
    EXPECT_NE(si.dwPageSize, 0u);

    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof(v);
    ASSERT_TRUE(GetVersionExW(&v));
    EXPECT_EQ(v.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_GE(v.dwMajorVersion, 5u);
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof(ex);
    EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwOSVersionInfoSize, sizeof(ex));
    v.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&v));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
