// Waiting on a condition, never on a time: the condition is looked at again until it holds.
#pragma once

#include <chrono>
#include <thread>

namespace talvotest {

// Polls 'done' until it holds, for at most 'seconds' of real time.
template <class F>
bool WaitUntil(F done, int seconds = 10) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace talvotest
