/*
 * Exercises the Windows thread calls on top of Linux threads: handles, exit codes, suspend counts,
 * priorities, affinity and a few system queries. Several tests start a thread that parks at a
 * Gate, look at it through its handle, then open the gate, wait for the thread and close the
 * handle. That order matters because the thread holds a pointer to an object on the test's stack.
 * Priorities are checked against the schedule the library reports and, in two tests, against the
 * kernel's own figures in /proc. The test without privilege runs in a child process, since what it
 * gives up cannot be regained.
 */
#include "platform/win/Thread.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

// A manual-reset event that starts closed and, once set, stays open for later waits. The
// destructor closes the handle, so a thread using the gate must have ended before the Gate goes
// away.
struct Gate {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    std::atomic<bool> ran{false};
    ~Gate() { CloseHandle(go); }
};

// Notes its id and that it ran before it blocks, so a test can tell a thread that never started
// from one parked at the gate. The exit code 42 appears once the gate is open.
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
    // The thread is parked at the gate, so a short wait must time out; the handle is not signalled
    // while the thread lives.
    EXPECT_EQ(WaitForSingleObject(t, 2), WAIT_TIMEOUT);
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    // Read after the wait, when the thread has surely stored its id.
    EXPECT_EQ(g.seenId.load(), id);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(CloseHandle(t));
}

// Its destructor leaves a mark, which shows whether the stack of an exiting thread was unwound.
struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
};

std::atomic<bool> g_unwound{false};

// Needs no return statement, as ExitThread does not come back. The local Flag is destroyed on the
// way out, and that sets g_unwound.
DWORD WINAPI ExitEarly(LPVOID) {
    Flag f{&g_unwound};
    ExitThread(7);
}

TEST(Thread, ExitThreadGivesItsCodeAndUnwinds) {
    HANDLE t = CreateThread(nullptr, 64 * 1024, ExitEarly, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // Waiting first makes sure the thread is through with its unwinding before the flag is read.
    ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(g_unwound);
    CloseHandle(t);
}

TEST(Thread, CreatedSuspendedStartsWhenTheCountReachesZero) {
    Gate g;
    // Opened before the thread exists, so that nothing but the suspend count can hold it back.
    SetEvent(g.go);
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    // Both calls return the count from before the change. Created suspended, the thread has count
    // 1; this raises it to 2, the next line returns 2 and leaves 1, so the thread is still held.
    // The resume further down returns 1, reaches 0 and lets it go.
    EXPECT_EQ(SuspendThread(t), 1u);
    EXPECT_EQ(ResumeThread(t), 2u);
    // The gate is open: a thread let go would run and end, so one that sleeps is still held.
    EXPECT_TRUE(talvotest::WaitUntil([&] { return talvotest::ThreadAsleep(pid_t(GetThreadId(t))); }));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(g.ran);
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(g.ran);
    // Resuming a thread that has ended returns 0 and is no error.
    EXPECT_EQ(ResumeThread(t), 0u);
    CloseHandle(t);
}

// The store comes after the suspend call, so the flag stays false until another thread resumes
// this one.
DWORD WINAPI SuspendSelf(LPVOID p) {
    SuspendThread(GetCurrentThread());
    static_cast<std::atomic<bool>*>(p)->store(true);
    return 0;
}

TEST(Thread, ARunningThreadCanSuspendItselfUntilResumed) {
    std::atomic<bool> after{false};
    HANDLE t = CreateThread(nullptr, 0, SuspendSelf, &after, 0, nullptr);
    DWORD previous = 0;
    // The new thread may not have suspended itself yet, and a resume that comes too early returns
    // 0 and changes nothing, so the loop tries again. The round that returns 1 is the one that
    // woke it. The loop gives up after 5000 rounds of about a millisecond.
    for (int i = 0; i < 5000 && previous == 0; ++i) {
        previous = ResumeThread(t);  // 0 until the thread has suspended itself
        if (previous == 0) Sleep(1);
    }
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(after);
    CloseHandle(t);
}

// The number travels inside the pointer itself, so the threads share no storage and the loop
// variable may change freely.
DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

TEST(Thread, WaitForAllOfSeveralThreads) {
    HANDLE threads[4];
    for (uintptr_t i = 0; i < 4; ++i)
        threads[i] = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(i + 100), 0, nullptr);
    // With TRUE the wait ends when all four threads have ended, so the exit codes 100 to 103 are
    // final when they are read below.
    EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    for (uintptr_t i = 0; i < 4; ++i) {
        DWORD code = 0;
        GetExitCodeThread(threads[i], &code);
        EXPECT_EQ(code, 100 + i);
        CloseHandle(threads[i]);
    }
    Sleep(0);
    EXPECT_TRUE(SwitchToThread());
    // Returns 0 because the time ran out; a queued callback would have given another value.
    EXPECT_EQ(SleepEx(1, TRUE), 0u);
}

unsigned __stdcall CrtRoutine(void* p) { return *static_cast<unsigned*>(p) + 1; }

TEST(Thread, BeginThreadEx) {
    unsigned value = 9, id = 0;
    // _beginthreadex returns an integer, 0 on failure, so it is cast before the check against
    // null. The thread reads value from this stack frame, which the wait below keeps alive: 9 + 1
    // gives exit code 10.
    auto h = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, CrtRoutine, &value, 0, &id));
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    EXPECT_EQ(code, 10u);
    CloseHandle(h);
}

// GetCurrentThread returns a pseudo-handle that means whichever thread uses it. Duplicating it
// here, on the thread itself, gives a real handle that other threads can use for this one.
DWORD WINAPI DuplicateOwnHandle(LPVOID p) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), static_cast<HANDLE*>(p), 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    return 3;
}

TEST(Thread, PseudoHandleDuplicatesToARealOne) {
    HANDLE own = nullptr;
    HANDLE t = CreateThread(nullptr, 0, DuplicateOwnHandle, &own, 0, nullptr);
    // The thread writes own, so it must have ended before the test reads it.
    WaitForSingleObject(t, INFINITE);
    ASSERT_NE(own, nullptr);
    // The duplicate names the same thread, so it is signalled and gives the same exit code. It is
    // a handle of its own and is closed separately from t.
    EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(own, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(own);
    CloseHandle(t);
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));  // pseudo-handles need no closing
    // The pseudo-handle still works after being closed, and the calling thread is of course still
    // running.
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
        TalvoThreadSchedule s;
        ASSERT_TRUE(TalvoGetThreadSchedule(t, &s));
        EXPECT_EQ(s.requested, p);
        // Where the system refused (no privilege), the thread says what it really has.
        if (!s.refused) {
            EXPECT_EQ(GetThreadPriority(t), p) << s.text;
        }
        EXPECT_EQ(GetThreadPriority(t), s.effective);
    }
    // The valid range ends at -15 (idle) and 15 (time critical), so 16 and -16 are the first
    // values outside it.
    for (int bad : {16, -16, 100}) {
        EXPECT_FALSE(SetThreadPriority(t, bad)) << bad;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    TalvoThreadSchedule s;
    ASSERT_TRUE(TalvoGetThreadSchedule(t, &s));
    // The refused values left the last valid request, time critical, in place.
    EXPECT_EQ(s.requested, THREAD_PRIORITY_TIME_CRITICAL);
    SetEvent(g.go);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    // Failure has a value of its own, because 0 is the normal priority.
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

// The kernel's own account of a thread: policy (field 41) and real-time priority (field 40) of
// /proc/self/task/<tid>/stat, and its nice level (field 19).
struct KernelView {
    // These defaults mean "not read": nice runs from -20 to 19, so 99 cannot be a real level, and
    // no policy is negative.
    int policy = -1, rtPriority = -1, nice = 99;
};

// Returns the defaults when the file cannot be read or is too short, so a comparison with real
// values then fails instead of passing by chance.
KernelView ReadKernelView(DWORD tid) {
    KernelView v;
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread name stands in parentheses and may itself hold blanks or a ')', so splitting
    // starts after the last one.
    size_t close = all.rfind(')');
    if (close == std::string::npos) return v;
    std::istringstream rest(all.substr(close + 2));
    // Two fillers stand for the fields cut off above, so field n is at index n - 1: nice, field
    // 19, is fields[18].
    std::vector<std::string> fields{"pid", "comm"};
    for (std::string f; rest >> f;) fields.push_back(f);
    if (fields.size() < 41) return v;
    v.nice = std::stoi(fields[18]);
    v.rtPriority = std::stoi(fields[39]);
    v.policy = std::stoi(fields[40]);
    return v;
}

// Finds out by trying: sets the calling thread to SCHED_FIFO 1 and, if that works, puts its former
// policy back before returning.
bool RealTimeAllowedHere() {
    pthread_t self = pthread_self();
    int policy;
    sched_param saved{};
    pthread_getschedparam(self, &policy, &saved);
    sched_param p{};
    p.sched_priority = 1;
    if (pthread_setschedparam(self, SCHED_FIFO, &p) != 0) return false;
    pthread_setschedparam(self, policy, &saved);
    return true;
}

// A parked thread with its gate. g is declared before t because the thread gets a pointer to it as
// t is made. The destructor opens the gate and waits for the thread; g is destroyed after that
// body, so its event outlives the wait on it.
struct Sched {
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, 0, nullptr);
    ~Sched() {
        SetEvent(g.go);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
};

TEST(Thread, TimeCriticalGetsRealTimeWhereThePrivilegeIsThere) {
    if (!RealTimeAllowedHere()) GTEST_SKIP() << "real-time scheduling is not permitted here";
    Sched s;
    ASSERT_TRUE(SetThreadPriority(s.t, THREAD_PRIORITY_TIME_CRITICAL));
    TalvoThreadSchedule got;
    ASSERT_TRUE(TalvoGetThreadSchedule(s.t, &got));
    EXPECT_FALSE(got.refused) << got.text;
    EXPECT_EQ(got.refusedError, 0);
    EXPECT_EQ(got.policy, SCHED_FIFO);
    EXPECT_EQ(got.realTimePriority, 70);
    EXPECT_STREQ(got.text, "SCHED_FIFO 70");
    EXPECT_EQ(GetThreadPriority(s.t), THREAD_PRIORITY_TIME_CRITICAL);
    // Asks the kernel as well, so a library that merely remembered the request would not pass.
    KernelView k = ReadKernelView(GetThreadId(s.t));
    EXPECT_EQ(k.policy, SCHED_FIFO);
    EXPECT_EQ(k.rtPriority, 70);

    ASSERT_TRUE(SetThreadPriority(s.t, THREAD_PRIORITY_BELOW_NORMAL));
    ASSERT_TRUE(TalvoGetThreadSchedule(s.t, &got));
    EXPECT_EQ(got.policy, SCHED_OTHER);
    // One step below normal is three nice levels, and the thread must also leave the real-time
    // policy.
    EXPECT_EQ(got.nice, 3);
    EXPECT_EQ(GetThreadPriority(s.t), THREAD_PRIORITY_BELOW_NORMAL);
    k = ReadKernelView(GetThreadId(s.t));
    EXPECT_EQ(k.policy, SCHED_OTHER);
    EXPECT_EQ(k.nice, 3);
}

// Without CAP_SYS_NICE and with RLIMIT_RTPRIO and RLIMIT_NICE at 0, as an ordinary user has
// them: the calls succeed, and the thread tells what it got. Runs in a child process that gives
// the privilege up for good.
int RefusedScheduleChild() {
    rlimit zero{0, 0};
    // Lowering a limit needs no privilege. At 0, RLIMIT_RTPRIO allows no real-time priority and
    // RLIMIT_NICE no lowering of the nice level, unless the thread has CAP_SYS_NICE, which goes
    // next.
    if (setrlimit(RLIMIT_RTPRIO, &zero) != 0 || setrlimit(RLIMIT_NICE, &zero) != 0) return 10;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the header spreads the capabilities over two 32-bit words, hence two elements.
    __user_cap_data_struct caps[2] = {};
    if (syscall(SYS_capget, &header, caps) == 0) {
        for (auto& c : caps) {
            c.effective &= ~(1u << CAP_SYS_NICE);
            // Cleared from the permitted set too, or the thread could simply switch the capability
            // on again.
            c.permitted &= ~(1u << CAP_SYS_NICE);
            c.inheritable &= ~(1u << CAP_SYS_NICE);
        }
        if (syscall(SYS_capset, &header, caps) != 0) return 11;
    }
    int failures = 0;
    // Reports a failure and carries on, so one run shows them all. The count becomes the exit code
    // of the child, where 0 means success.
    auto check = [&](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
        }
    };
    // Made after the privilege is dropped: capabilities belong to a thread, and a new one inherits
    // them from its creator.
    Sched s;
    const int startNice = ReadKernelView(GetThreadId(s.t)).nice;  // the test may itself run under nice
    TalvoThreadSchedule got;
    check(SetThreadPriority(s.t, THREAD_PRIORITY_TIME_CRITICAL) == TRUE, "the call succeeds as on Windows");
    check(TalvoGetThreadSchedule(s.t, &got) == TRUE, "schedule");
    // The parent's test matches this line in the child's error output.
    std::fprintf(stderr, "schedule: %s\n", got.text);
    check(got.requested == THREAD_PRIORITY_TIME_CRITICAL, "requested");
    check(got.refused && got.refusedError == EPERM, "refused with EPERM");
    check(got.policy == SCHED_OTHER && got.realTimePriority == 0, "no real-time policy");
    check(got.nice == startNice, "nice unchanged");
    check(std::string(got.text).find("SCHED_FIFO 70 refused: ") != std::string::npos, "reason");
    check(std::string(got.text).find("(RLIMIT_RTPRIO 0)") != std::string::npos, "limit named");
    // Three nice levels to a priority step, to the nearest: nice -1 to 1 are normal, 2 to 4 below
    // normal, 5 to 18 lowest, 19 idle; above, -2 to -4 above normal and from -5 highest (a test
    // started under a negative nice keeps it).
    const int truth = startNice <= -5   ? THREAD_PRIORITY_HIGHEST
                      : startNice <= -2 ? THREAD_PRIORITY_ABOVE_NORMAL
                      : startNice <= 1  ? THREAD_PRIORITY_NORMAL
                      : startNice <= 4  ? THREAD_PRIORITY_BELOW_NORMAL
                      : startNice <= 18 ? THREAD_PRIORITY_LOWEST
                                        : THREAD_PRIORITY_IDLE;
    // Started at nice 0, the thread asked for time critical but must read back as normal, since
    // that is what it really has.
    check(GetThreadPriority(s.t) == truth, "GetThreadPriority tells the truth");
    KernelView k = ReadKernelView(GetThreadId(s.t));
    check(k.policy == SCHED_OTHER && k.nice == startNice, "the kernel agrees");

    // Lowering is always allowed; going back up is not.
    check(SetThreadPriority(s.t, THREAD_PRIORITY_IDLE) == TRUE, "idle");
    TalvoGetThreadSchedule(s.t, &got);
    check(!got.refused && got.nice == 19 && GetThreadPriority(s.t) == THREAD_PRIORITY_IDLE, "idle granted");
    check(SetThreadPriority(s.t, THREAD_PRIORITY_NORMAL) == TRUE, "back to normal");
    TalvoGetThreadSchedule(s.t, &got);
    // Going from nice 19 back to 0 would need the lost privilege, so the request is marked refused
    // and the thread goes on reading as idle, although the call itself returned TRUE.
    check(got.refused && got.nice == 19 && GetThreadPriority(s.t) == THREAD_PRIORITY_IDLE, "still idle");
    return failures;
}

TEST(Thread, RefusedRealTimeIsReportedNotHidden) {
    // In this style the child starts the test program afresh instead of going on from a bare fork,
    // which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(RefusedScheduleChild()), ::testing::ExitedWithCode(0), "schedule: SCHED_OTHER nice ");
}

TEST(Thread, PriorityClassOfTheProcess) {
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(REALTIME_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x12345));
    // The class belongs to the whole process, so it is set back to normal for the tests that
    // follow.
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
    EXPECT_FALSE(SetPriorityClass(nullptr, NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(GetPriorityClass(nullptr), 0u);
}

TEST(Thread, AffinityMasks) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    EXPECT_NE(process, 0u);
    // The process may not claim a processor the system lacks.
    EXPECT_EQ(process & ~system, 0u);
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, WaitThenReturn, &g, 0, nullptr);
    // Keeps just the lowest set bit: for 1100 in binary, ~process + 1 ends in 0100, and the AND
    // leaves 0100.
    DWORD_PTR lowest = process & (~process + 1);
    // The return value is the former mask, so the next call, which returns lowest, proves that
    // this one took effect. That is also why 0 can stand for failure.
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
    // Failure is -1, as 0 is a valid suspend count.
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
    // The size set by the caller tells which structure was passed, so the larger one goes through
    // a cast to the smaller type. A size that fits neither, such as 12 below, is refused.
    EXPECT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwOSVersionInfoSize, sizeof(ex));
    v.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&v));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

}  // namespace
