// Threads that signal and wait on objects of their own while others make and close unrelated
// handles as fast as they can: no wake-up is lost, a wait for all takes its objects together,
// and a closed handle never reaches the object a later handle got. Run under both sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

namespace {

constexpr DWORD kHung = 30000;  // a wait this long means a lost wake-up

TEST(SyncStress, OwnObjectsWhileOthersCreateAndCloseHandles) {
    std::atomic<bool> stop{false};
    std::atomic<long> churned{0};
    std::atomic<long> staleReached{0};
    std::vector<std::thread> churners;
    for (int c = 0; c < 3; ++c)
        churners.emplace_back([&] {
            while (!stop.load()) {
                HANDLE made[4] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateSemaphoreW(nullptr, 0, 4, nullptr),
                                  CreateMutexW(nullptr, FALSE, nullptr), nullptr};
                DuplicateHandle(GetCurrentProcess(), made[0], GetCurrentProcess(), &made[3], 0, FALSE,
                                DUPLICATE_SAME_ACCESS);
                SetEvent(made[3]);
                if (WaitForSingleObject(made[0], 0) != WAIT_OBJECT_0) staleReached.fetch_add(1);
                for (HANDLE h : made) CloseHandle(h);
                // The closed values answer as closed, though new handles keep taking slots.
                if (SetEvent(made[0]) || GetLastError() != ERROR_INVALID_HANDLE) staleReached.fetch_add(1);
                if (ReleaseSemaphore(made[1], 1, nullptr)) staleReached.fetch_add(1);
                churned.fetch_add(1);
            }
        });

    constexpr int kPairs = 4;
    constexpr int kRounds = 3000;
    std::atomic<long> failures{0};
    std::vector<std::thread> players;
    std::vector<HANDLE> own;
    for (int p = 0; p < kPairs; ++p) {
        HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        own.push_back(ping);
        own.push_back(pong);
        players.emplace_back([&, ping, pong] {
            for (int i = 0; i < kRounds; ++i) {
                SetEvent(ping);
                if (WaitForSingleObject(pong, kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
            }
        });
        players.emplace_back([&, ping, pong] {
            for (int i = 0; i < kRounds; ++i) {
                if (WaitForSingleObject(ping, kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
                SetEvent(pong);
            }
        });
    }

    // A counter kept under a kernel mutex by three threads, each round handed on by a semaphore.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE tokens = CreateSemaphoreW(nullptr, 0, 1 << 20, nullptr);
    long counter = 0;
    for (int t = 0; t < 3; ++t)
        players.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                if (WaitForSingleObject(mutex, kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
                ++counter;
                ReleaseMutex(mutex);
                ReleaseSemaphore(tokens, 1, nullptr);
            }
        });
    long taken = 0;
    players.emplace_back([&] {
        for (; taken < 3 * kRounds; ++taken)
            if (WaitForSingleObject(tokens, kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
    });

    // A wait for all of two auto-reset events, each set by a thread of its own per round: it
    // returns only with both taken, so neither is left set behind it.
    HANDLE both[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    HANDLE again[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<long> halfTaken{0};
    for (int side = 0; side < 2; ++side)
        players.emplace_back([&, side] {
            for (int i = 0; i < kRounds; ++i) {
                SetEvent(both[side]);
                if (WaitForSingleObject(again[side], kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
            }
        });
    players.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForMultipleObjects(2, both, TRUE, kHung) != WAIT_OBJECT_0) failures.fetch_add(1);
            if (WaitForSingleObject(both[0], 0) == WAIT_OBJECT_0 || WaitForSingleObject(both[1], 0) == WAIT_OBJECT_0)
                halfTaken.fetch_add(1);
            SetEvent(again[0]);
            SetEvent(again[1]);
        }
    });

    for (auto& t : players) t.join();
    stop.store(true);
    for (auto& t : churners) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, 3 * kRounds);
    EXPECT_EQ(halfTaken.load(), 0);
    EXPECT_EQ(staleReached.load(), 0);
    EXPECT_GT(churned.load(), 0);
    for (HANDLE h : {mutex, tokens, both[0], both[1], again[0], again[1]}) own.push_back(h);
    for (HANDLE h : own) EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
