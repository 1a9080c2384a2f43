#pragma once
// Fault injection for the containers' allocator: after `allowed` more successful allocations,
// every one fails until FWClearAllocationFault.
#include <atomic>

#include "foundation/Collection.h"

namespace talvotest {

inline std::atomic<int> g_allocationsAllowed{-1};

inline bool AllocationAllowed() {
    int allowed = g_allocationsAllowed.load(std::memory_order_relaxed);
    while (allowed >= 0) {
        if (allowed == 0) return false;
        if (g_allocationsAllowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

}  // namespace talvotest

inline void FWSetAllocationFault(int allowed) {
    talvotest::g_allocationsAllowed.store(allowed < 0 ? 0 : allowed);
    FWSetAllocGate(&talvotest::AllocationAllowed);
}

inline void FWClearAllocationFault() {
    FWSetAllocGate(nullptr);
    talvotest::g_allocationsAllowed.store(-1);
}
