/*
 * Replaces the containers' allocation functions with ones that spend a shared atomic budget before
 * calling malloc or realloc, and return null once it is used up.
 */
#include "tests/support/AllocationFault.h"

#include <atomic>
#include <cstdlib>

#include "foundation/Collection.h"

namespace {

// -1: every allocation passes; n >= 0: n more pass, then all fail.
std::atomic<int> g_allocationsAllowed{-1};

bool AllocationAllowed() {
    int allowed = g_allocationsAllowed.load(std::memory_order_relaxed);
    while (allowed >= 0) {
        if (allowed == 0) return false;
        // A failed exchange reloads allowed, so two threads can't spend the same unit.
        if (g_allocationsAllowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) return true;
    }
    return true;
}

}  // namespace

void* FWMalloc(size_t bytes) { return AllocationAllowed() ? std::malloc(bytes) : nullptr; }

void* FWRealloc(void* block, size_t bytes) { return AllocationAllowed() ? std::realloc(block, bytes) : nullptr; }

// Negatives become 0, since -1 would mean unlimited.
void FWSetAllocationFault(int allowed) { g_allocationsAllowed.store(allowed < 0 ? 0 : allowed); }

void FWClearAllocationFault() { g_allocationsAllowed.store(-1); }
