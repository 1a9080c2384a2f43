/*
 * Tests the Win32 synchronisation calls of the platform layer with real threads. State is mostly
 * probed by a wait with timeout 0, which polls without blocking. Such a poll also takes an
 * auto-reset event, a semaphore count or a mutex level when it succeeds, so the order of the
 * checks within a test matters. Tests that need a sleeping thread have it publish its thread id
 * and call WaitsOrEnded before they signal. What other threads found is read through atomics or
 * after their join.
 */
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Thread.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

// Once the thread has gone to sleep in its wait (or, having returned from it wrongly, ended).
bool WaitsOrEnded(const std::atomic<pid_t>& tid) {
    // An id of 0 means the thread has not stored its own yet, so the poll goes on. 'S' is the
    // letter Linux gives a thread in interruptible sleep. Accepting 0 as well lets a test go on to
    // its own checks when the waiter came back early, instead of polling for a sleep that will not
    // come.
    return talvotest::WaitUntil([&] {
        const pid_t id = tid.load();
        if (!id) return false;
        const char state = talvotest::ThreadState(id);
        return state == 'S' || state == 0;
    });
}

TEST(CriticalSection, IsRecursiveAndRefusesOtherThreadsUntilFullyLeft) {
    CRITICAL_SECTION cs;
    InitializeCriticalSectionAndSpinCount(&cs, 100);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // owner enters again
    // The try needs a thread of its own, because on the owner's thread it would succeed by
    // recursion. What it gets it leaves at once, so the probe does not change the section's state,
    // and the join makes got readable without a lock.
    auto tryFromOther = [&] {
        BOOL got = FALSE;
        std::thread t([&] {
            got = TryEnterCriticalSection(&cs);
            if (got) LeaveCriticalSection(&cs);
        });
        t.join();
        return got;
    };
    // The main thread is two levels deep here. Each leave takes off one level, 2 to 1 to 0, and
    // another thread gets in only at 0.
    EXPECT_FALSE(tryFromOther());
    LeaveCriticalSection(&cs);
    EXPECT_FALSE(tryFromOther());  // still held once
    LeaveCriticalSection(&cs);
    EXPECT_TRUE(tryFromOther());
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesWriters) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    // A plain variable, so the section alone keeps the 4 x 5000 increments from overwriting each
    // other. One lost update would leave the total below 20000.
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
    DeleteCriticalSection(&cs);
}

TEST(Event, ManualAndAutoResetStates) {
    struct Case {
        BOOL manual, initial;
        DWORD first, second;  // two polls after creation
    } cases[] = {
        {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const Case& c : cases) {
        HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
        ASSERT_NE(e, nullptr);
        // The first poll sees the initial state and, on an auto-reset event, uses it up. The row
        // {FALSE, TRUE} therefore gives WAIT_OBJECT_0 and then WAIT_TIMEOUT, while a manual-reset
        // event answers both polls alike.
        EXPECT_EQ(WaitForSingleObject(e, 0), c.first) << c.manual << c.initial;
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << c.manual << c.initial;
        ASSERT_TRUE(SetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
        // Only the manual-reset rows are still set here; in the others the poll before has already
        // taken the signal. The wait of 2 ms that follows takes the timed path instead of the
        // plain poll.
        ResetEvent(e);
        EXPECT_EQ(WaitForSingleObject(e, 2), WAIT_TIMEOUT);
        EXPECT_TRUE(CloseHandle(e));
    }
}

TEST(Event, WaiterDoesNotReturnBeforeSignal) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> signalled{false};
    std::atomic<bool> sawSignal{false};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = talvotest::CurrentThreadId();
        DWORD r = WaitForSingleObject(e, INFINITE);
        // signalled is set before SetEvent, so a wait that returned too early reads false here and
        // fails the test even if its result was WAIT_OBJECT_0.
        sawSignal = r == WAIT_OBJECT_0 && signalled.load();
    });
    // Without this the event could be set before the waiter reached its wait, and the test would
    // pass with nothing ever having blocked.
    EXPECT_TRUE(WaitsOrEnded(tid));
    signalled = true;
    SetEvent(e);
    waiter.join();
    EXPECT_TRUE(sawSignal);
    CloseHandle(e);
}

TEST(Event, PulseReleasesTheWaiterAndLeavesTheEventReset) {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        WaitForSingleObject(e, INFINITE);
        done = true;
    });
    // A pulse reaches only threads that are waiting at that moment, so one sent before the waiter
    // sleeps has no effect on it. Hence the repetition until done is set, with a pause in each
    // round for the waiter to run.
    for (int i = 0; i < 5000 && !done; ++i) {
        PulseEvent(e);
        Sleep(1);
    }
    waiter.join();
    EXPECT_TRUE(done);
    // The event is manual-reset, so after a SetEvent this poll would succeed; the timeout shows
    // that the pulse left it reset.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

// An auto-reset event's pulse releases at most one of the threads waiting on it alone, and never
// leaves the event set, whether a thread waits or not.
TEST(Event, AnAutoResetPulseReleasesOneWaiterAtATime) {
    HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    PulseEvent(e);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            // The limit of 20 seconds lets the joins return even if the pulses release nobody; the
            // count of released threads then shows the failure.
            if (WaitForSingleObject(e, 20000) == WAIT_OBJECT_0) released.fetch_add(1);
        });
    int pulses = 0;
    for (; pulses < 20000 && released.load() < 2; ++pulses) {
        PulseEvent(e);
        Sleep(1);
        // pulses is raised only after the loop body, so at this point pulses + 1 have been sent.
        // After the first pulse released may be 0 or 1, but not 2.
        EXPECT_LE(released.load(), pulses + 1);
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), 2);
    // Two releases take two pulses. If the second pulse frees the second thread at once, the loop
    // ends with pulses at exactly 2.
    EXPECT_GE(pulses, 2);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
}

TEST(Wait, MultipleAnyGivesLowestSignalledIndex) {
    HANDLE h[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr),
                   CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 3), WAIT_TIMEOUT);
    SetEvent(h[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
    // h[2] is manual-reset and still set, so two events are now signalled. The answer is the lower
    // index, 1, although h[2] was set first.
    SetEvent(h[1]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Wait, MultipleAllWaitsForEveryObjectAndTakesThemTogether) {
    HANDLE h[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateSemaphoreW(nullptr, 0, 5, nullptr)};
    SetEvent(h[0]);
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 3), WAIT_TIMEOUT);
    // The auto-reset event was not consumed by the failed wait.
    std::atomic<bool> released{false};
    std::atomic<DWORD> result{0};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = talvotest::CurrentThreadId();
        // One ReleaseSemaphore can end this wait only if h[0] is still set from the start, so the
        // waiter's return also proves that the timed-out wait took nothing.
        DWORD r = WaitForMultipleObjects(2, h, TRUE, INFINITE);
        // A wait that ended before the semaphore was released is turned into WAIT_FAILED, so the
        // check after the join catches it.
        result = released.load() ? r : WAIT_FAILED;
    });
    EXPECT_TRUE(WaitsOrEnded(tid));
    released = true;
    ReleaseSemaphore(h[1], 1, nullptr);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);  // event consumed
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_TIMEOUT);  // count back at 0
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Wait, BadArgumentsFail) {
    // Manual-reset and set from the start, so a successful wait does not change what the later
    // ones see.
    HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE twice[2] = {e, e};
    // The same handle twice is refused when waiting for all, but accepted when waiting for any,
    // where the first index is reported.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    // More than MAXIMUM_WAIT_OBJECTS handles are waited on like any other set.
    std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, e);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(many.size()), many.data(), FALSE, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(e));
    // e is now only a stale value. The wait, the second close and SetEvent must all report
    // failure.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(SetEvent(e));
}

TEST(Handle, DuplicateKeepsTheObjectAliveAfterTheOriginalCloses) {
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // The copy has a handle value of its own. Closing e gives up one of two handles to the event,
    // which lives on through the other.
    EXPECT_NE(copy, e);
    CloseHandle(e);
    EXPECT_TRUE(SetEvent(copy));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    HANDLE moved = nullptr;
    // DUPLICATE_CLOSE_SOURCE closes copy as part of the call, so the event passes to moved. It is
    // still set, which shows that it is the same object.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), copy, GetCurrentProcess(), &moved, 0, FALSE, DUPLICATE_CLOSE_SOURCE));
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(moved, 0), WAIT_OBJECT_0);
    CloseHandle(moved);
}

TEST(Handle, NamedObjectsAreSharedWithinTheProcess) {
    HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Talvo.Test.Ready");
    // The last error after a successful create tells a new object from an opened one. It has to be
    // read before another call can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, u"Talvo.Test.Ready");  // opens, state unchanged
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_NE(b, nullptr);
    // Had the arguments given for b counted, it would be set and this poll would succeed. It
    // opened the event made for a, which is unset.
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    // Events and mutexes share one set of names, so a mutex cannot take the name of a live event.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Talvo.Test.Ready"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(a);
    CloseHandle(b);
    HANDLE c = CreateEventW(nullptr, TRUE, FALSE, u"Talvo.Test.Ready");  // the name went with the last handle
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(c);
}

TEST(Mutex, OwnershipIsRecursiveAndPerThread) {
    // TRUE makes the creating thread the owner at once, which is the first level.
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second level
    // Tries the mutex from a fresh thread and returns the result of the wait. If it got the mutex
    // it must release it, since a thread that ends as owner abandons it. If not, it tries a
    // release all the same, which has to fail.
    auto otherGets = [&] {
        DWORD r = 0;
        BOOL releasedByOther = TRUE;
        std::thread t([&] {
            r = WaitForSingleObject(m, 0);
            if (r == WAIT_OBJECT_0) ReleaseMutex(m);
            else releasedByOther = ReleaseMutex(m);
        });
        t.join();
        EXPECT_FALSE(r != WAIT_OBJECT_0 && releasedByOther);  // a non-owner cannot release
        return r;
    };
    EXPECT_EQ(otherGets(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherGets(), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherGets(), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(m);
}

TEST(Mutex, OwnerThreadEndingAbandonsIt) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    // The thread takes the mutex and ends without releasing it. The next wait then gets the mutex
    // with WAIT_ABANDONED_0 instead of timing out.
    std::thread t([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
    t.join();
    EXPECT_EQ(WaitForSingleObject(m, 10), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));  // the waiter owns it now
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // and the abandonment is reported once
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(Semaphore, CountsAndLimits) {
    EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 0, nullptr), nullptr);
    HANDLE s = CreateSemaphoreW(nullptr, 2, 3, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 1), WAIT_TIMEOUT);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    // The count is 2 and the limit 3, so adding 2 is refused as a whole and not cut down to 1. The
    // release after it shows this by reporting a previous count of 2.
    EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 2);
    CloseHandle(s);
}

TEST(Semaphore, NoWakeUpIsLostBetweenManyProducersAndConsumers) {
    // The limit of 1048576 is far above the 8000 releases, so none is refused for being one too
    // many.
    HANDLE s = CreateSemaphoreW(nullptr, 0, 1 << 20, nullptr);
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < 4; ++c)
        threads.emplace_back([&] {
            // The semaphore is at index 0, so any other result ends the consumer early and leaves
            // taken below 8000. The stop event is never set; it makes each wait one on two
            // objects.
            HANDLE both[2] = {s, stop};
            for (int i = 0; i < 2000; ++i) {
                if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) return;
                ++taken;
            }
        });
    for (int p = 0; p < 4; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) ReleaseSemaphore(s, 1, nullptr);
        });
    // Producers and consumers balance at 4 x 2000, so each thread ends by itself. A lost wake-up
    // would leave a consumer in its infinite wait, and this join would not return.
    for (auto& t : threads) t.join();
    EXPECT_EQ(taken.load(), 8000);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    CloseHandle(s);
    CloseHandle(stop);
}

TEST(Interlocked, ResultsOfEachOperation) {
    LONG v = 5;
    // Increment and decrement return the new value; the other operations return the value from
    // before.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 12);  // no match: unchanged
    EXPECT_EQ(v, 12);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
    EXPECT_EQ(v, 1);
    // 1 | 6 is 7, which the next call returns as its old value, and 7 & 3 leaves 3.
    EXPECT_EQ(InterlockedOr(&v, 6), 1);
    EXPECT_EQ(InterlockedAnd(&v, 3), 7);
    EXPECT_EQ(v, 3);
    LONG top = 0x7FFFFFFF;
    EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000));  // wraps like the CPU

    // The value needs more than 32 bits, so work on the low half alone would show. Adding -2 to
    // 0x100000001 gives 0xFFFFFFFF, a borrow across the halves.
    LONGLONG w = 0x100000000LL;
    EXPECT_EQ(InterlockedIncrement64(&w), 0x100000001LL);
    EXPECT_EQ(InterlockedExchangeAdd64(&w, -2), 0x100000001LL);
    EXPECT_EQ(InterlockedCompareExchange64(&w, 7, 0xFFFFFFFFLL), 0xFFFFFFFFLL);
    EXPECT_EQ(w, 7);

    int a = 0, b = 0;
    PVOID p = &a;
    // The comparand is the last argument. p holds &a and not null, so nothing is stored; the old
    // pointer comes back either way, which is why p is checked separately.
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, nullptr), &a);
    EXPECT_EQ(p, &a);
    EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
    EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);
    EXPECT_EQ(p, nullptr);
}

TEST(Interlocked, ConcurrentIncrementsAreNotLost) {
    LONG count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) InterlockedIncrement(&count);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, 80000);
}

}  // namespace
