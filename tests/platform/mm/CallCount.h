// Calls made so far by a thread under test, for a hook that holds up another thread (inside a
// device's open or close) until the calls went on meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

struct CallCount {
    std::mutex lock;
    std::condition_variable changed;
    long calls = 0;
    bool stuck = false;  // once calls hung, later holds do not wait for them again

    void Add() {
        std::lock_guard<std::mutex> guard(lock);
        ++calls;
        changed.notify_all();
    }
    // Whether `more` calls went through after this one began. Calls that do not wait on the
    // caller take microseconds; the limit only ends a test whose calls hang.
    bool WaitForMore(long more) {
        std::unique_lock<std::mutex> guard(lock);
        if (stuck) return false;
        const long target = calls + more;
        stuck = !changed.wait_for(guard, std::chrono::seconds(20), [&] { return calls >= target; });
        return !stuck;
    }
};
