// The allocation count of this test program (its operator new is in SeqCoreThreadTest.cpp):
// allocations on the watched thread are counted while counting is on.
#pragma once

#include <atomic>
#include <thread>

namespace talvotest {
extern std::atomic<std::thread::id> g_watchedThread;
extern std::atomic<bool> g_counting;
extern std::atomic<long> g_watchedAllocations;
}  // namespace talvotest
