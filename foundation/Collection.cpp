#include "foundation/Collection.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

// -1: no fault set.
std::atomic<int> g_allocationsAllowed{-1};

bool FaultRefuses() {
    int allowed = g_allocationsAllowed.load(std::memory_order_relaxed);
    while (allowed >= 0) {
        if (allowed == 0) return true;
        if (g_allocationsAllowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

}  // namespace

void* FWMalloc(size_t bytes) { return FaultRefuses() ? nullptr : std::malloc(bytes); }

void* FWRealloc(void* block, size_t bytes) { return FaultRefuses() ? nullptr : std::realloc(block, bytes); }

void FWSetAllocationFault(int allowed) { g_allocationsAllowed.store(allowed < 0 ? 0 : allowed); }

void FWClearAllocationFault() { g_allocationsAllowed.store(-1); }

int FWRoundUpToQuantum(int n, int quantum) {
    if (quantum < 1) quantum = 1;
    const long long rounded = (static_cast<long long>(n) + quantum - 1) / quantum * quantum;
    return rounded > INT_MAX ? -1 : static_cast<int>(rounded);
}
