// What the MIDI jitter benchmarks share: the arrival times of note-ons at a virtual input, taken
// in its callback, and a percentile of the lateness figures.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/mm/Midi.h"

namespace jitterbench {

using Clock = std::chrono::steady_clock;

struct Arrivals {
    std::vector<Clock::time_point> times;  // reserved up front: the callback never allocates
    std::atomic<size_t> count{0};
};

inline void CALLBACK OnInput(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != MIM_DATA) return;
    const DWORD msg = static_cast<DWORD>(param1);
    if ((msg & 0xF0) != 0x90 || ((msg >> 16) & 0x7F) == 0) return;
    auto* a = reinterpret_cast<Arrivals*>(instance);
    const size_t i = a->count.load(std::memory_order_relaxed);
    if (i < a->times.size()) {
        a->times[i] = Clock::now();
        a->count.store(i + 1, std::memory_order_release);
    }
}

inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

}  // namespace jitterbench
